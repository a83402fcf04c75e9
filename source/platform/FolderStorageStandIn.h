#pragma once
// Stand-ins for a file-system folder's storage (IStorage of a folder), used where the platform binds no
// storage to a folder. Each keeps the contract of the storage call it replaces and answers an HRESULT the
// same way; element names are single names inside the folder (no delimiters, not "." or ".."). New names
// get the platform's own path rules (see ElementNameInFolder), although the calls use the long-path form.

#include "platform/PathText.h"

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <string_view>

namespace platform {

// Whether `name` names one element directly inside a folder: not empty, no "\", "/" or ":", not "." or "..".
bool IsSingleElementName(std::wstring_view pName) noexcept;

// The name a new element called `pName` gets in the folder by the platform's rules for ordinary paths
// (GetFullPathNameW): trailing dots and blanks are dropped; a name that then is empty, that names a device
// ("CON", "NUL", "COM1", and where the platform says so "aux.txt") or that leaves the folder is refused
// with STG_E_INVALIDNAME. The long-path form skips these rules, so the stand-ins apply them first: no
// element is made that ordinary programs cannot open, rename or delete.
HRESULT ElementNameInFolder(const std::wstring& pFolderPath, const std::wstring& pName, std::wstring& pResult);

// IStorage::CreateStorage(STGM_FAILIFTHERE) on a folder: creates the sub-folder under the name that
// ElementNameInFolder gives; STG_E_FILEALREADYEXISTS when a file or folder of that name exists.
HRESULT CreateFolderElement(const std::wstring& pFolderPath, const std::wstring& pName);

// IStorage::DestroyElement on a folder: removes the file or folder (with its content) permanently, without
// the recycle bin and without asking.
HRESULT DestroyFolderElement(const std::wstring& pFolderPath, const std::wstring& pName);

// IStorage::RenameElement on a folder; the new name is the one ElementNameInFolder gives. A rename that
// changes only letter case goes through a temporary name, so that file systems that ignore case see the
// change.
HRESULT RenameFolderElement(const std::wstring& pFolderPath, const std::wstring& pOldName,
                            const std::wstring& pNewName);

// IContextMenu::InvokeCommand of a verb for one item, where the menu cannot run the verb: the shell runs
// it on the item's identifier list (ShellExecuteExW with SEE_MASK_INVOKEIDLIST). A null verb is the
// item's default verb.
HRESULT InvokeVerbOnIdList(PCIDLIST_ABSOLUTE pItem, HWND pOwner, const wchar_t* pVerb, const wchar_t* pDirectory,
                           int pShow = SW_SHOWNORMAL);

} // namespace platform
