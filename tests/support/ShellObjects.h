#pragma once
// The shell's own objects for files the tests make, and what the tests read back from the clipboard.

#include "platform/ComPtr.h"

#include <ole2.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace testsupport {

// The object the folder hands out for some of its children (in the order given); null when the folder or
// a name does not parse or the folder has no such object.
void ShellUIObjectOf(const std::wstring& pFolder, const std::vector<std::wstring>& pNames, REFIID pInterfaceId,
                     void** pObject);

template <class Interface>
platform::ComPtr<Interface> ShellUIObject(const std::wstring& pFolder, const std::vector<std::wstring>& pNames)
{
    platform::ComPtr<Interface> object;
    ShellUIObjectOf(pFolder, pNames, __uuidof(Interface), object.PutVoid());
    return object;
}

platform::ComPtr<IDataObject> ClipboardDataObject();
// The "Preferred DropEffect" a data object offers; none when it offers none.
DWORD PreferredDropEffect(IDataObject* pData);

} // namespace testsupport
