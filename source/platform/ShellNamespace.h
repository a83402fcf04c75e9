#pragma once
// The shell namespace operations the pack calls, as the platform provides them, with every returned list,
// string and interface held by its owner. Each function keeps the platform's contract and reports failure
// through its HRESULT (or an empty result); deciding what a failure means is left to the caller.

#include "platform/ComPtr.h"
#include "platform/Pidl.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace platform {

// IShellFolder::ParseDisplayName: `name` relative to `folder`. The window handle is passed for log-on
// dialogs; `attributes` (in/out) may be null.
HRESULT ParseDisplayName(IShellFolder* folder, HWND window, IBindCtx* bindContext, const std::wstring& name,
                         OwnedPidl& result, ULONG* attributes = nullptr);
// The parsing functions refuse text that begins with "/" (E_INVALIDARG or null): no item's parsing name has
// that form, and some shells crash on it.
// SHParseDisplayName: an absolute list for any parsing name.
HRESULT ShellParseDisplayName(const std::wstring& name, IBindCtx* bindContext, OwnedPidl& result);
// ILCreateFromPathW; null when the path does not resolve.
OwnedPidl CreateIdListFromPath(const std::wstring& path);
// SHSimpleIDListFromPath: a list for a path that need not exist; null on failure.
OwnedPidl SimpleIdListFromPath(const std::wstring& path);
// SHGetSpecialFolderLocation (CSIDL) and SHGetKnownFolderIDList (known folder id, default flags).
HRESULT SpecialFolderLocation(int csidl, OwnedPidl& result);
HRESULT KnownFolderIdList(const GUID& folderId, OwnedPidl& result);
// SHGetIDListFromObject (shell items, folders, anything that persists an identifier list).
HRESULT IdListFromObject(IUnknown* object, OwnedPidl& result);

// The file-system path of an absolute list: SHGetPathFromIDListEx (32767 characters), else
// SHGetPathFromIDListW. Some platforms answer virtual folders with their "::{…}" parsing name and success;
// such answers are no path. No value when the item has no file-system path.
std::optional<std::wstring> PathFromIdList(PCIDLIST_ABSOLUTE pidl);

// SHCreateShellItem(null, null, pidl); null on failure.
ComPtr<IShellItem> CreateShellItem(PCIDLIST_ABSOLUTE pidl);
// IShellItem::GetDisplayName; empty on failure (the HRESULT goes to `result` when given).
std::wstring ShellItemDisplayName(IShellItem* item, SIGDN form, HRESULT* result = nullptr);
// IShellFolder::GetDisplayNameOf for a child; empty on failure.
std::wstring FolderDisplayNameOf(IShellFolder* folder, PCUITEMID_CHILD child, SHGDNF flags);
// IShellFolder::GetAttributesOf for one child; `mask` in, the answered attributes out.
HRESULT FolderAttributesOf(IShellFolder* folder, PCUITEMID_CHILD child, SFGAOF& mask);

// The item as a folder object: `desktop` itself for the empty list, otherwise its BindToObject.
HRESULT BindToFolder(IShellFolder* desktop, PCIDLIST_ABSOLUTE pidl, ComPtr<IShellFolder>& result);
// SHBindToParent: the parent folder and a pointer to the last element inside `pidl`.
HRESULT BindToParent(PCIDLIST_ABSOLUTE pidl, ComPtr<IShellFolder>& parent, PCUITEMID_CHILD* child);

// IShellFolder::EnumObjects; calls `onChild` for every child until it returns false. A failing or S_FALSE
// enumeration calls it for none and returns that HRESULT.
HRESULT EnumChildren(IShellFolder* folder, HWND window, SHCONTF flags,
                     const std::function<bool(PCUITEMID_CHILD child)>& onChild);

// ILFindChild: the part of `child` below `parent`, or null when `child` does not lie below it.
PCUIDLIST_RELATIVE FindChild(PCIDLIST_ABSOLUTE parent, PCIDLIST_ABSOLUTE child) noexcept;

// Switches critical-error message boxes off for the calling scope and restores the previous mode.
class CriticalErrorsSuppressed {
public:
    CriticalErrorsSuppressed() noexcept;
    ~CriticalErrorsSuppressed();
    CriticalErrorsSuppressed(const CriticalErrorsSuppressed&) = delete;
    CriticalErrorsSuppressed& operator=(const CriticalErrorsSuppressed&) = delete;

private:
    UINT fPreviousMode;
};

} // namespace platform
