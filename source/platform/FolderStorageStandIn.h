#pragma once
// Stand-ins for a file-system folder's storage (IStorage of a folder), used where the platform binds no
// storage to a folder. Each keeps the contract of the storage call it replaces and answers an HRESULT the
// same way; element names are single names inside the folder (no delimiters, not "." or "..").

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <string_view>

namespace platform {

// Whether `name` names one element directly inside a folder: not empty, no "\", "/" or ":", not "." or "..".
bool IsSingleElementName(std::wstring_view pName) noexcept;

// IStorage::CreateStorage(STGM_FAILIFTHERE) on a folder: creates the sub-folder; STG_E_FILEALREADYEXISTS
// when a file or folder of that name exists.
HRESULT CreateFolderElement(const std::wstring& pFolderPath, const std::wstring& pName);

// IStorage::DestroyElement on a folder: removes the file or folder (with its content) permanently, without
// the recycle bin and without asking.
HRESULT DestroyFolderElement(const std::wstring& pFolderPath, const std::wstring& pName);

// IStorage::RenameElement on a folder. A rename that changes only letter case goes through a temporary
// name, so that file systems that ignore case see the change.
HRESULT RenameFolderElement(const std::wstring& pFolderPath, const std::wstring& pOldName,
                            const std::wstring& pNewName);

// IContextMenu::InvokeCommand of a verb for one item, where the menu cannot run the verb: the shell runs
// it on the item's identifier list (ShellExecuteExW with SEE_MASK_INVOKEIDLIST). A null verb is the
// item's default verb.
HRESULT InvokeVerbOnIdList(PCIDLIST_ABSOLUTE pItem, HWND pOwner, const wchar_t* pVerb, const wchar_t* pDirectory,
                           int pShow = SW_SHOWNORMAL);

// The form of a path that file calls accept beyond the classic length limit ("\\?\", "\\?\UNC\").
std::wstring LongPathForm(const std::wstring& pPath);

} // namespace platform
