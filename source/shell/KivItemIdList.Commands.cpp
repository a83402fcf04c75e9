// How one item carries out a command, renames itself and creates a folder inside itself.
#include "shell/KivItemIdList.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "platform/FileSystem.h"
#include "platform/FolderStorageStandIn.h"
#include "platform/PathText.h"
#include "platform/ShellNamespace.h"
#include "platform/UniqueAny.h"
#include "shell/ContextMenuCommand.h"
#include "shell/NavoraErrors.h"
#include "shell/ShellLinkHelper.h"
#include "shell/Shell_Win32.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace navora {

namespace {

using platform::ComPtr;
using platform::OwnedPidl;

// Declared ahead because InvokeCommand calls it, while its body follows in the second unnamed
// namespace.
void InvokeThroughContextMenu(IItemIdList& pItem, const TShellCommand& pCommand, HWND pOwner);

const wchar_t kNoFileSystemObject[] = L"Only for file system objects a command promnpt can be opened.";

// The text after the last delimiter, where a colon counts too: "C:\a\b.txt" gives "b.txt" and
// "C:x" gives "x". A path that ends in a delimiter gives an empty name.
std::wstring FileNamePart(const std::wstring& pPath)
{
    std::size_t at = pPath.find_last_of(L"\\/:");
    return at == std::wstring::npos ? pPath : pPath.substr(at + 1);
}

// The text before the last delimiter: "C:\a\b.txt" gives "C:\a", while "C:\b.txt" gives "C:\"
// because "C:" alone would mean the drive's current directory. Empty without a delimiter.
std::wstring FolderPart(const std::wstring& pPath)
{
    std::size_t at = pPath.find_last_of(L"\\/");
    if (at == std::wstring::npos)
        return {};
    // A drive root keeps its delimiter.
    if (at == 2 && pPath.size() > 1 && pPath[1] == L':')
        return pPath.substr(0, 3);
    return pPath.substr(0, at);
}

// The extension with its dot, or empty. A dot in a folder name does not count: in "a.b\c" the dot
// at 1 lies before the delimiter at 3.
std::wstring ExtensionOf(const std::wstring& pName)
{
    std::size_t dot = pName.find_last_of(L'.');
    std::size_t delimiter = pName.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (delimiter != std::wstring::npos && dot < delimiter))
        return {};
    return pName.substr(dot);
}

// The name of a file as the file system spells it; empty when it does not exist.
std::wstring SpelledOnDisk(const std::wstring& pPath)
{
    // The data found holds the last element's name only, so the result is to be compared with a
    // name and not with a path.
    WIN32_FIND_DATAW data;
    if (!platform::FindFirst(pPath, data))
        return {};
    return data.cFileName;
}

bool IsDriveRootPath(const std::wstring& pPath)
{
    return pPath.size() == 3 && platform::StartsWithDriveLetter(pPath) && pPath[2] == L'\\';
}

// The parent folder as storage; null when the folder has none.
ComPtr<IStorage> ParentStorage(PCIDLIST_ABSOLUTE pItem)
{
    // ILRemoveLastID shortens a list in place, so it works on a copy and the item's own list stays
    // whole. It fails on the empty list of the desktop, which has no parent.
    OwnedPidl parent = OwnedPidl::Clone(pItem);
    if (!parent || !ILRemoveLastID(parent.Get()))
        return {};
    ComPtr<IStorage> storage;
    if (FAILED(DesktopFolder()->BindToStorage(parent.Get(), nullptr, IID_IStorage, storage.PutVoid())))
        storage.Reset();
    return storage;
}

// The item itself as storage, for creating elements inside it. Null sends CreateNewFolder to the
// file API route.
ComPtr<IStorage> OwnStorage(PCIDLIST_ABSOLUTE pItem)
{
    ComPtr<IStorage> storage;
    if (FAILED(DesktopFolder()->BindToStorage(pItem, nullptr, IID_IStorage, storage.PutVoid())))
        storage.Reset();
    return storage;
}

// "CMD.EXE /C <command> <path>" for the drive-unlock command, quoted so that each stays one argument.
std::wstring UnlockParameters(const std::wstring& pCommand, const std::wstring& pPath)
{
    // cmd drops the first and the last quote of what follows /C; the outer pair keeps the inner ones.
    return L" /C \"" + QuoteArgument(pCommand) + L" " + QuoteArgument(pPath) + L"\"";
}

} // namespace

namespace {

// Carries out one action on the item; false hands the command on to the item's context menu.
using TActionHandler = bool (*)(TKivItemIdList& pItem, const TShellCommand& pCommand, HWND pOwner);

// Before Windows 10 Quick Access did not exist: the item is linked into the Links folder instead.
bool PinToHome(TKivItemIdList& pItem, const TShellCommand&, HWND)
{
    if (IsWindows10OrLater())
        return false;
    IItemIdListPtr links = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_LINKS);
    if (!links || links->IsInvalid())
        RaiseWin32(ERROR_PATH_NOT_FOUND, L"Links");
    TShellLinkHelper::AddLinkTo(&pItem, links->Path(), {});
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST | SHCNF_FLUSHNOWAIT, links->WindowsPointer(), nullptr);
    return true;
}

// A drive root opens; anything else opens its folder in Explorer, or its parent where that fails.
bool Explore(TKivItemIdList& pItem, const TShellCommand&, HWND)
{
    if (pItem.Depth() == 2 && IsDriveRootPath(pItem.Path())) {
        pItem.InvokeCommand(TShellAction::saOpen);
        return true;
    }
    HRESULT hr = SHOpenFolderAndSelectItems(pItem.WindowsPointer(), 0, nullptr, 0);
    if (FAILED(hr) && pItem.Depth() > 1)
        pItem.GetParent()->InvokeCommand(TShellAction::saOpen);
    return true;
}

bool RefuseRename(TKivItemIdList&, const TShellCommand&, HWND)
{
    throw classlib::ENotSupportedException(L"saRename not supported. Use Rename instead.");
}

bool CopyPath(TKivItemIdList& pItem, const TShellCommand&, HWND)
{
    SetClipboardText(pItem.DisplayPath());
    return true;
}

bool CreateNewFolderInside(TKivItemIdList& pItem, const TShellCommand& pCommand, HWND)
{
    pItem.CreateNewFolder(pCommand.Destination);
    return true;
}

// A command prompt in the folder, or in the folder of a file.
bool OpenCommandPrompt(TKivItemIdList& pItem, const TShellCommand&, HWND pOwner)
{
    std::wstring folder = pItem.IsFolder() ? pItem.Path() : pItem.GetParent()->Path();
    if (folder.empty())
        RaiseMessage(kNoFileSystemObject);
    auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(pOwner, nullptr, L"CMD.EXE", nullptr, folder.c_str(), SW_SHOWNORMAL));
    if (result <= 32) {
        if (result == 0)
            RaiseWin32(ERROR_OUTOFMEMORY, L"CMD.EXE");
        RaiseLastWin32(L"CMD.EXE");
    }
    return true;
}

// Deletes the item for good through its parent's storage.
bool DeleteNoUndo(TKivItemIdList& pItem, const TShellCommand&, HWND)
{
    if (ComPtr<IStorage> storage = ParentStorage(pItem.WindowsPointer())) {
        std::wstring name = pItem.DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
        CheckHResult(storage->DestroyElement(name.c_str()));
        return true;
    }
    // Stand-in for a folder without storage: the same permanent deletion through the file API.
    std::wstring path = pItem.Path();
    if (path.empty())
        RaiseWin32(ERROR_NOT_SUPPORTED, static_cast<IHasDebugInfo*>(&pItem));
    platform::FsRedirectionGuard guard;
    CheckHResult(platform::DestroyFolderElement(FolderPart(path), FileNamePart(path)));
    return true;
}

// Unlocks an encrypted drive with the system's unlock command; without one the drive's menu offers it.
bool UnlockDrive(TKivItemIdList& pItem, const TShellCommand&, HWND)
{
    std::wstring path = pItem.Path();
    if (path.empty())
        RaiseMessage(kNoFileSystemObject);
    std::wstring command = FindDriveUnlockCommand();
    if (command.empty())
        return false;
    RunProgram(L"CMD.EXE", UnlockParameters(command, path), true);
    return true;
}

struct TActionEntry {
    TShellAction action;
    TActionHandler handler;
};

// The actions the item carries out itself; every other command goes to its context menu.
constexpr TActionEntry kActionHandlers[] = {
    {TShellAction::saPinToHome, &PinToHome},
    {TShellAction::saExplore, &Explore},
    {TShellAction::saRename, &RefuseRename},
    {TShellAction::saCopyPath, &CopyPath},
    {TShellAction::saCreateNewFolder, &CreateNewFolderInside},
    {TShellAction::saOpenCommandPrompt, &OpenCommandPrompt},
    {TShellAction::saDeleteNoUndo, &DeleteNoUndo},
    {TShellAction::saBdeUnlock, &UnlockDrive},
};

TActionHandler HandlerOf(TShellAction pAction)
{
    for (const TActionEntry& entry : kActionHandlers)
        if (entry.action == pAction)
            return entry.handler;
    return nullptr;
}

// The fallback: the command runs through the item's context menu. The system share entry, which only the
// menu offers, says when the system has no share dialog for the item.
void InvokeThroughMenu(TKivItemIdList& pItem, const TShellCommand& pCommand, HWND pOwner)
{
    if (pCommand.fCommand != TShellAction::saUnknown || !pCommand.Equals(std::wstring_view(L"Windows.ModernShare"))) {
        InvokeThroughContextMenu(pItem, pCommand, pOwner);
        return;
    }
    try {
        InvokeThroughContextMenu(pItem, pCommand, pOwner);
    } catch (const ENavoraError& e) {
        RaiseMessage(L"The system share dialog is not available for this item: " + e.Message(),
                     static_cast<IHasDebugInfo*>(&pItem));
    }
}

} // namespace

void STDMETHODCALLTYPE TKivItemIdList::InvokeCommand(const TShellCommand& pCommand)
{
    if (IsInvalid())
        RaiseWin32(ERROR_FILE_NOT_FOUND, StoredPath());
    HWND owner = ApplicationWindow();
    if (TActionHandler handler = HandlerOf(pCommand.fCommand); handler && handler(*this, pCommand, owner))
        return;
    InvokeThroughMenu(*this, pCommand, owner);
}

namespace {

// Declared ahead because the function below calls it before its body appears.
bool OpenPdfInExplorer(IItemIdList& pItem);

// Runs the command through the item's context menu in its parent folder.
void InvokeThroughContextMenu(IItemIdList& pItem, const TShellCommand& pCommand, HWND pOwner)
{
    ComPtr<IShellFolder> parent;
    PCUITEMID_CHILD last = nullptr;
    HRESULT hr = platform::BindToParent(pItem.WindowsPointer(), parent, &last);
    ComPtr<IContextMenu> menu;
    // An access violation inside a menu handler cannot be caught here (no structured exceptions); a
    // failure the handler reports is raised.
    if (SUCCEEDED(hr))
        hr = parent->GetUIObjectOf(pOwner, 1, &last, IID_IContextMenu, nullptr, menu.PutVoid());
    // A call that succeeds but delivers no menu is raised as E_NOINTERFACE, so the code below can
    // rely on a menu being there.
    if (FAILED(hr) || !menu)
        RaiseHResult(FAILED(hr) ? hr : E_NOINTERFACE, pItem.DisplayPath());

    // Only default and open can be diverted to Explorer; other commands on a PDF go to the menu as
    // usual.
    bool opening = pCommand.In({TShellAction::saDefault, TShellAction::saOpen});
    if (opening && OpenPdfInExplorer(pItem))
        return;

    std::wstring path = pItem.Path();
    // Files with a path run in their own folder, so further down their Destination becomes
    // FolderPart(path). Folders and items without a path keep what the caller gave.
    bool fileWithPath = !path.empty() && !pItem.IsFolder();
    if (pCommand == TShellAction::saDefault) {
        UINT offset = 0;
        bool hasDefault = false;
        platform::UniqueMenu popup(CreatePopupMenu());
        // The popup is filled only to learn the default entry and is not shown. CMF_DEFAULTONLY
        // asks the handler for just that entry.
        if (popup && SUCCEEDED(menu->QueryContextMenu(popup.Get(), 0, kFirstMenuCommand, kLastMenuCommand,
                                                      CMF_DEFAULTONLY))) {
            UINT id = GetMenuDefaultItem(popup.Get(), FALSE, 0);
            // GetMenuDefaultItem answers -1 when there is no default. An id below the first one is
            // rejected as well, since the unsigned subtraction would wrap. An id equal to
            // kFirstMenuCommand gives offset 0.
            if (id != static_cast<UINT>(-1) && id >= kFirstMenuCommand) {
                offset = id - kFirstMenuCommand;
                hasDefault = true;
            }
        }
        // A menu that answers no default entry opens the item.
        if (!hasDefault) {
            // The second pass carries saOpen and so cannot enter this branch again, which ends the
            // recursion.
            pItem.InvokeCommand(TShellAction::saOpen);
            return;
        }
        TShellCommand command = pCommand;
        if (fileWithPath)
            command.Destination = FolderPart(path);
        RunContextMenuCommandByOffset(menu.Get(), command, offset, pOwner);
        return;
    }

    TShellCommand command = pCommand;
    // Unlike the default command above, a Destination left empty by the caller stays empty here;
    // only a given one is replaced by the file's folder.
    if (!command.Destination.empty() && fileWithPath)
        command.Destination = FolderPart(path);
    try {
        RunContextMenuCommand(menu.Get(), command, pOwner);
    } catch (const ENavoraError&) {
        // Only open has a fallback. A failure of another command goes to the caller as it is.
        if (command != TShellAction::saOpen)
            throw;
        // Stand-in for a menu that cannot run "open": the shell runs the verb on the item's list.
        const wchar_t* directory = command.Destination.empty() ? nullptr : command.Destination.c_str();
        // When the fallback fails too, the rethrow reports the menu's original error and not the
        // fallback's result.
        if (FAILED(platform::InvokeVerbOnIdList(pItem.WindowsPointer(), pOwner, L"open", directory)))
            throw;
    }
}

// Opens a PDF file through Explorer where an administrator's PDF reader would otherwise start elevated from
// the menu; true when Explorer was started.
bool OpenPdfInExplorer(IItemIdList& pItem)
{
    std::wstring name = pItem.DisplayName(TItemIdListDisplayNameFormat::dnfRelativeForAddressBar);
    // The cheap name test comes first, so the registry is read only for PDF files in a process
    // that runs as administrator.
    if (!platform::EqualsOrdinalNoCase(ExtensionOf(name), L".pdf") || !IsUserAnAdmin())
        return false;
    std::wstring handler = ReadRegistryDefaultValue(HKEY_CLASSES_ROOT, L".PDF");
    // Prefixes are compared because program identifiers carry more text after the dot, as in
    // "Acrobat.Document.DC".
    if (!platform::StartsWithOrdinalNoCase(handler, L"Acrobat.") && !platform::StartsWithOrdinalNoCase(handler, L"AcroExch."))
        return false;
    std::wstring target = pItem.Path();
    if (target.empty())
        target = pItem.DisplayName(TItemIdListDisplayNameFormat::dnfForExplorer);
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(ApplicationWindow(), nullptr, L"explorer.exe",
                                                          QuoteArgument(target).c_str(), nullptr, SW_SHOWNORMAL));
    // False when Explorer could not be started, in which case the caller goes on with the item's
    // menu.
    return result > 32;
}

} // namespace

// Creates a folder inside this one through its storage or, without storage, through the file API,
// and returns the new item. A taken name is retried with a number. The result comes from the
// created object if possible, else from parsing the name, else from the path.
IItemIdListPtr STDMETHODCALLTYPE TKivItemIdList::CreateNewFolder(const std::wstring& pNewFolderName)
{
    if (IsInvalid())
        RaiseWin32(ERROR_FILE_NOT_FOUND, StoredPath());
    std::wstring baseName = pNewFolderName.empty() ? ShellCaptions().NewFolder : pNewFolderName;
    // Names from outside stay inside this folder.
    if (!platform::IsSingleElementName(baseName))
        RaiseWin32(ERROR_INVALID_NAME, baseName);

    ComPtr<IStorage> storage = OwnStorage(WindowsPointer());
    // The path is read only when there is no storage. With neither, there is no place to create in
    // and the failure is raised before the loop.
    std::wstring folderPath = storage ? std::wstring() : Path();
    // Raises the general caption unless the folder has both the file system and the storage
    // attribute; then the exact error is raised. Callers pass only failing codes and count on it
    // not returning.
    auto raiseFailure = [this](HRESULT pResult) {
        const std::wstring& message = ShellCaptions().CannotCreateFolder;
        // The attributes are asked one by one because HasAttributes is satisfied by a single bit
        // of a combined mask.
        bool storageFolder = HasAttributes(SFGAO_FILESYSTEM) && HasAttributes(SFGAO_STORAGE);
        if (!storageFolder && !message.empty())
            RaiseMessage(message);
        CheckHResult(pResult);
    };
    if (!storage && folderPath.empty())
        raiseFailure(E_NOINTERFACE);

    std::wstring name = baseName;
    // The first pass tries the plain name. If "New folder" is taken, the second tries "New folder
    // (1)" and the third "New folder (2)".
    for (int attempt = 1;; ++attempt) {
        HRESULT hr;
        ComPtr<IStorage> created;
        // STGM_FAILIFTHERE turns an existing name into an error instead of replacing the element;
        // the numbering depends on that.
        if (storage)
            hr = storage->CreateStorage(name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_FAILIFTHERE, 0, 0,
                                        created.Put());
        else {
            platform::FsRedirectionGuard guard; // stand-in: no storage for this folder
            // The name the platform's path rules give ("x." becomes "x"), so that the new item is found
            // under the name it got.
            std::wstring given;
            hr = platform::ElementNameInFolder(folderPath, name, given);
            if (SUCCEEDED(hr)) {
                name = given;
                hr = platform::CreateFolderElement(folderPath, name);
            }
        }
        // Tested before the general failure check because it is a failing code itself. The number
        // is added to baseName and not to name, so suffixes do not pile up.
        if (hr == STG_E_FILEALREADYEXISTS) {
            name = baseName + L" (" + std::to_wstring(attempt) + L")";
            continue;
        }
        if (FAILED(hr))
            raiseFailure(hr);
        if (created) {
            // A storage that is also a shell folder can name its own list, which saves parsing.
            if (auto asFolder = created.As<IShellFolder>()) {
                OwnedPidl pidl;
                // Detach hands the list to the new item, which owns it from then on.
                if (SUCCEEDED(SHGetIDListFromObject(asFolder.Get(), pidl.Put())) && pidl)
                    return Create(pidl.Detach(), TItemIdListOwnership::iloOwnsMemory);
            }
        }
        break;
    }
    // The new folder's list, parsed relative to this folder.
    ComPtr<IShellFolder> folder;
    OwnedPidl child;
    // The parsed list is relative to this folder, so it is appended to this folder's own list to
    // make it absolute.
    if (SUCCEEDED(DesktopFolder()->BindToObject(WindowsPointer(), nullptr, IID_IShellFolder, folder.PutVoid())) &&
        SUCCEEDED(folder->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, child.Put(), nullptr)))
        return Create(OwnedPidl::Combine(WindowsPointer(), child.Get()).Detach(), TItemIdListOwnership::iloOwnsMemory);
    std::wstring fullPath = Path();
    // A drive root such as "C:\" already ends in a delimiter and must not get a second one.
    if (!fullPath.empty() && fullPath.back() != L'\\')
        fullPath += L'\\';
    return Create(fullPath + name);
}

// Renames through the shell folder or, for long paths and calls without a window, through storage
// or the file API. With pUpdatePidl the item then takes on the new name and drops what it had
// cached; without it the item still describes the old name.
void STDMETHODCALLTYPE TKivItemIdList::Rename(const std::wstring& pNewName, HWND pWindowHandle, bool pUpdatePidl)
{
    if (!HasAttributes(SFGAO_CANRENAME))
        RaiseMessage(L"Element cannot be renamed");
    if (!platform::IsSingleElementName(pNewName))
        RaiseWin32(ERROR_INVALID_NAME, pNewName);

    LPITEMIDLIST pidl = WindowsPointer();
    ComPtr<IShellFolder> parent;
    PCUITEMID_CHILD last = nullptr;
    CheckHResult(platform::BindToParent(pidl, parent, &last));
    // The parent's list is copied up front, to be joined with the new child list once the rename
    // is done.
    OwnedPidl parentPidl = OwnedPidl::Clone(pidl);
    ILRemoveLastID(parentPidl.Get());

    // Read before the rename, because the steps below still need the old name.
    std::wstring oldPath = Path();
    std::wstring parentPath = FolderPart(oldPath);
    if (parentPath.empty())
        parentPath = GetParent()->Path();
    // Adds a delimiter only where one is missing: "C:\" and "b" give "C:\b", "C:\a" and "b" give
    // "C:\a\b".
    std::wstring newPath = parentPath + (parentPath.empty() || parentPath.back() == L'\\' ? L"" : L"\\") + pNewName;
    bool caseOnly = platform::EqualsOrdinalNoCase(pNewName, Name());
    // A change of case alone takes the shell route even without a window or with a long path.
    bool shellRoute = (pWindowHandle && oldPath.size() < 261 && newPath.size() < 261) || caseOnly;

    OwnedPidl newChild;
    if (shellRoute) {
        SHGDNF flags = SHGDN_INFOLDER | SHGDN_FORPARSING;
        // With extensions shown, a new name without one, such as "notes", is passed without the
        // parsing flag; "notes.txt" keeps both flags.
        if (ShellShowsExtensions() && ExtensionOf(pNewName).empty())
            flags = SHGDN_INFOLDER;
        CheckHResult(parent->SetNameOf(pWindowHandle, last, pNewName.c_str(), flags, newChild.Put()));
        // Stand-in for a folder that answers a case-only rename with success but keeps the old spelling:
        // the file API renames in two steps.
        if (caseOnly && !oldPath.empty() && !parentPath.empty() && SpelledOnDisk(newPath) != pNewName) {
            platform::FsRedirectionGuard guard;
            CheckHResult(platform::RenameFolderElement(parentPath, FileNamePart(oldPath), pNewName));
            // The list from SetNameOf may still carry the old spelling, so it is dropped and the
            // name is parsed again.
            newChild.Reset();
            parent->ParseDisplayName(pWindowHandle, nullptr, const_cast<LPWSTR>(pNewName.c_str()), nullptr,
                                     newChild.Put(), nullptr);
        }
    } else {
        std::wstring oldName = FileNamePart(DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical));
        std::wstring givenName = pNewName;
        classlib::Assert(!oldName.empty(), L"LName must not be empty", L"KivItemIdList");
        if (ComPtr<IStorage> storage = ParentStorage(pidl)) {
            CheckHResult(storage->RenameElement(oldName.c_str(), pNewName.c_str()));
        } else {
            // Stand-in for a folder without storage: the same rename through the file API.
            if (parentPath.empty())
                RaiseWin32(ERROR_NOT_SUPPORTED, static_cast<IHasDebugInfo*>(this));
            {
                // The inner block ends the guard before the shell is notified.
                platform::FsRedirectionGuard guard;
                CheckHResult(platform::ElementNameInFolder(parentPath, pNewName, givenName));
                CheckHResult(platform::RenameFolderElement(parentPath, oldName, givenName));
            }
            // Built again from the name actually given, since "x." becomes "x" and the
            // notification must carry the real path.
            newPath = parentPath + (parentPath.back() == L'\\' ? L"" : L"\\") + givenName;
            bool folder = IsFolder();
            std::wstring from = parentPath + L"\\" + oldName;
            SHChangeNotify(folder ? SHCNE_RENAMEFOLDER : SHCNE_RENAMEITEM, SHCNF_PATHW | SHCNF_FLUSHNOWAIT,
                           from.c_str(), newPath.c_str());
        }
        // A failed parse is not raised, because the rename itself has already succeeded; newChild
        // then stays empty.
        if (pUpdatePidl)
            parent->ParseDisplayName(pWindowHandle, nullptr, givenName.data(), nullptr, newChild.Put(), nullptr);
    }

    if (!pUpdatePidl)
        return;
    // Without a new child list the resolved list is left as it was.
    if (newChild)
        SetResolved(OwnedPidl::Combine(parentPidl.Get(), newChild.Get()));
    fSpecialFolder.store(TKivShellFolder::SF_INVALID, std::memory_order_release);
    // A stored "-" stands for no path: HasAttributes skips it when it looks for an existing stored
    // path.
    SetStoredPath(L"-");
    // The cached shell item belongs to the main thread.
    if (classlib::IsMainThread()) {
        fShellItem.Reset();
    } else {
        IItemIdListPtr self(this);
        // The captured self keeps this item alive until the main thread has run the reset; without
        // it the item could be gone by then.
        classlib::Queue([self, this] { fShellItem.Reset(); });
    }
}

} // namespace navora
