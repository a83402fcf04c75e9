#pragma once
// The one test by which a stand-in is chosen: the platform answered that it does not provide the service at
// all (no such class, interface or entry point, or a method it does not implement). Any other failure is the
// service's own answer and is passed on.

#include <windows.h>

namespace platform {

inline bool IsServiceMissing(HRESULT pResult) noexcept
{
    return pResult == E_NOTIMPL || pResult == REGDB_E_CLASSNOTREG || pResult == CLASS_E_CLASSNOTAVAILABLE ||
           pResult == E_NOINTERFACE || pResult == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) ||
           pResult == HRESULT_FROM_WIN32(ERROR_CALL_NOT_IMPLEMENTED);
}

} // namespace platform
