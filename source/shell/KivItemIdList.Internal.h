#pragma once
// Helpers shared by the files of the KivItemIdList unit; not part of its interface.

#include "platform/Pidl.h"
#include "shell/KivItemIdList.h"

#include <windows.h>

#include <string>

namespace navora {

// Creates the objects that only the unit itself may make.
class TKivItemIdListAccess {
public:
    static IItemIdListPtr CreateInvalid(const std::wstring& pPath);
    // Records a special-folder identity already known (objects of other classes are left alone).
    static void SetSpecialFolder(IItemIdList* pItem, TKivShellFolder pFolder);
    // Replaces the stored path of an item of this class.
    static void SetStoredPath(IItemIdList* pItem, const std::wstring& pPath);
};

namespace itemidlist {

// The value of a list that was resolved and found invalid.
inline LPITEMIDLIST InvalidMark() noexcept { return reinterpret_cast<LPITEMIDLIST>(static_cast<std::uintptr_t>(1)); }

// The absolute list of a volume given by its GUID: This PC followed by one hand-built item of 41 bytes
// (size, type 0x21, 22 zero bytes, the GUID). Null when This PC has no list.
platform::OwnedPidl VolumeGuidItem(const GUID& pVolume);

// The item as a folder object, through the shared Desktop folder.
HRESULT BindToFolder(PCIDLIST_ABSOLUTE pPidl, platform::ComPtr<IShellFolder>& pResult);

// Whether a file-system path exists: roots by their volume, other paths by find-first (long form).
bool PathExists(const std::wstring& pPath);

// The member a known-folder id stands for (the further ids first, then the table, first match); SF_INVALID
// for other ids.
TKivShellFolder LookupKnownFolder(const GUID& pId);

} // namespace itemidlist

IItemIdListPtr CreateInvalidItem(const std::wstring& pPath);

} // namespace navora
