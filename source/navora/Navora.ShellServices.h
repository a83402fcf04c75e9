#pragma once
// Shell services that a collection of items hands its items to: the share dialog (sharing contract) and
// the multi-file property sheet. Each is the platform's; a program (or a test) may put its own in place.

#include <objidl.h>

#include <functional>
#include <string>
#include <vector>

namespace navora {

// What is shared: the files, the sharing program's name, a description, a data text and a title.
struct TSharingContract {
    std::vector<std::wstring> Files;
    std::wstring ApplicationName;
    std::wstring Description;
    std::wstring DataText;
    std::wstring DataTitle;
};

// Shows a sharing contract. `pPlatformShare` is the platform's share for the same files (the share entry of
// their context menu); it raises ENavoraError when the platform has no share dialog.
using TShareHandler = std::function<void(const TSharingContract& pContract, const std::function<void()>& pPlatformShare)>;
// Puts a handler in place of the platform's share (an empty one restores it); returns the previous one.
TShareHandler SetShareHandler(TShareHandler pHandler);
// Shows the contract through the handler in place, or through `pPlatformShare`.
void ShowShareUI(const TSharingContract& pContract, const std::function<void()>& pPlatformShare);

// Shows the property sheet of the items of a data object; answers the HRESULT of the sheet.
using TMultiFilePropertiesHandler = std::function<HRESULT(IDataObject* pDataObject)>;
// Puts a handler in place of SHMultiFileProperties (an empty one restores it); returns the previous one.
TMultiFilePropertiesHandler SetMultiFilePropertiesHandler(TMultiFilePropertiesHandler pHandler);
// The handler in place, else SHMultiFileProperties (flags 0).
HRESULT ShowMultiFileProperties(IDataObject* pDataObject);

} // namespace navora
