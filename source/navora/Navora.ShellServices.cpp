/*
 * Routes the share and multi-file properties dialogs to a replaceable handler, or to the default
 * when none is installed. Both handlers live in process-wide slots behind one lock, held only
 * while a slot is swapped or copied.
 */
#include "navora/Navora.ShellServices.h"

#include <shlobj.h>

#include <mutex>
#include <utility>

namespace navora {

namespace {

std::mutex gHandlerLock;
TShareHandler gShareHandler;
TMultiFilePropertiesHandler gPropertiesHandler;

template <class T>
T Exchange(T& pSlot, T pValue)
{
    std::lock_guard guard(gHandlerLock);
    // The previous handler is returned, so a caller can put it back later.
    return std::exchange(pSlot, std::move(pValue));
}

template <class T>
T Read(const T& pSlot)
{
    std::lock_guard guard(gHandlerLock);
    // Returning a copy lets the handler run outside the lock: it may install another handler
    // without deadlock, and a replacement during the call does not destroy it.
    return pSlot;
}

} // namespace

TShareHandler SetShareHandler(TShareHandler pHandler)
{
    return Exchange(gShareHandler, std::move(pHandler));
}

void ShowShareUI(const TSharingContract& pContract, const std::function<void()>& pPlatformShare)
{
    if (TShareHandler handler = Read(gShareHandler))
        handler(pContract, pPlatformShare);
    else if (pPlatformShare)
        pPlatformShare();
}

TMultiFilePropertiesHandler SetMultiFilePropertiesHandler(TMultiFilePropertiesHandler pHandler)
{
    return Exchange(gPropertiesHandler, std::move(pHandler));
}

HRESULT ShowMultiFileProperties(IDataObject* pDataObject)
{
    if (TMultiFilePropertiesHandler handler = Read(gPropertiesHandler))
        return handler(pDataObject);
    return SHMultiFileProperties(pDataObject, 0);
}

} // namespace navora
