// TNavora: construction, the folder and the current object, the filter and the window handle for shell
// calls.
#include "navora/Navora.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/MainThread.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"

namespace navora {

using platform::ComPtr;
using platform::OwnedPidl;

TNavora::TNavora(classlib::TComponent* AOwner)
    : TComponent(AOwner)
{
}

TNavora::TNavora(const TNavora& pCopyFrom)
    : TComponent(nullptr)
{
    // Settings go first because SetFolderIdList reads fAcceptSearchFolderPaths to decide whether a
    // search folder is accepted. The current object of pCopyFrom is not taken over: the copy
    // stands on the empty item of the same folder.
    CopySettingsFrom(pCopyFrom);
    if (pCopyFrom.FFolderIdList)
        SetFolderIdList(pCopyFrom.FFolderIdList);
}

TNavora::TNavora(const std::wstring& aObjectPath)
    : TComponent(nullptr)
{
    SetAbsoluteItemIdList(TKivItemIdList::Parse(aObjectPath));
}

TNavora::TNavora(IItemIdList* pAbsoluteItemIdList)
    : TComponent(nullptr)
{
    // A null argument makes the constructor raise EInvalidArgument, and an invalid list raises
    // ERROR_PATH_NOT_FOUND.
    SetAbsoluteItemIdList(IItemIdListPtr(pAbsoluteItemIdList));
}

TNavora::~TNavora()
{
    if (fShellFolderEnumeratorWorkItem)
        fShellFolderEnumeratorWorkItem->Terminate();
    EndEnumeration();
}

// Assigns the fields directly, so no folder is bound and no enumeration is touched. The filter is
// copied as already split patterns.
void TNavora::CopySettingsFrom(const TNavora& pCopyFrom)
{
    fShowErrorMessages = pCopyFrom.fShowErrorMessages;
    FFileSystemOnly = pCopyFrom.FFileSystemOnly;
    fReadOnly = pCopyFrom.fReadOnly;
    fAsyncContextMenuOperations = pCopyFrom.fAsyncContextMenuOperations;
    fShowContextMenuOnTop = pCopyFrom.fShowContextMenuOnTop;
    fForNavigation = pCopyFrom.fForNavigation;
    fAcceptSearchFolderPaths = pCopyFrom.fAcceptSearchFolderPaths;
    FFilter = pCopyFrom.FFilter;
    OnRename = pCopyFrom.OnRename;
    OnContextMenuSelect = pCopyFrom.OnContextMenuSelect;
    OnBeforeShellCommand = pCopyFrom.OnBeforeShellCommand;
    OnBeforeCommand = pCopyFrom.OnBeforeCommand;
}

HWND TNavora::GetWindowHandle(bool pForceHandle)
{
    if (!pForceHandle && !fShowErrorMessages) {
        // Without error messages only a log-on to a network folder near the top may be offered, and only on
        // the main thread while no enumeration runs.
        bool logOnAllowed = !FObjects && FFolderIdList && classlib::IsMainThread() &&
                            FFolderIdList->Depth() <= 3 && TKivItemIdList::IsNetworkPidl(FFolderIdList.Get());
        if (!logOnAllowed)
            return nullptr;
    }
    // The owner's window is preferred over the main form's. HandleAllocated is asked first so that
    // a mere query does not use a control whose window does not exist yet.
    if (auto* control = dynamic_cast<classlib::TWinControl*>(Owner()); control && control->HandleAllocated())
        return control->HandleValue();
    if (classlib::TCustomForm* mainForm = classlib::Application().MainForm(); mainForm && mainForm->HandleAllocated())
        return mainForm->HandleValue();
    return nullptr;
}

// ----- Folder

void TNavora::EndEnumeration()
{
    // A non-null FObjects also marks a running enumeration, which GetWindowHandle tests before it
    // allows a log-on.
    FObjects.Reset();
}

void TNavora::SetCurrentToEmptyItem()
{
    // The empty item is one shared object, recognised by its address in AbsoluteItemIdList. It
    // means "the folder itself", whereas a null list means no current object.
    SetItemIdList(TKivItemIdList::EmptyItem());
}

void TNavora::SetFolderIdList(IItemIdListPtr Value)
{
    // Null clears everything that depends on the folder and leaves a null current object, not the
    // empty item.
    if (!Value) {
        EndEnumeration();
        FShellFolder.Reset();
        fShellFolder2.Reset();
        FTriedIshd = false;
        FMultiObjects.Reset();
        FFolderIdList.Reset();
        fFolderKindKnown = false;
        SetItemIdList({});
        return;
    }
    if (Value->IsInvalid())
        RaiseWin32(ERROR_PATH_NOT_FOUND, static_cast<IUnknown*>(Value.Get()));
    if (!fAcceptSearchFolderPaths && Value->Depth() > 1 && IsSearchUrl(Value->DisplayPath()))
        RaiseWin32(ERROR_PATH_NOT_FOUND, static_cast<IUnknown*>(Value.Get()));
    // Compares the objects, not their contents: an equal list held by another object is bound
    // anew. For the same object the binding and the multiple selection stay, and only enumeration
    // and current object start over.
    if (Value.Get() == FFolderIdList.Get()) {
        EndEnumeration();
        SetCurrentToEmptyItem();
        return;
    }
    FFolderIdList = std::move(Value);
    fFolderKindKnown = false;
    FShellFolder.Reset();
    fShellFolder2.Reset();
    FTriedIshd = false;
    EndEnumeration();
    FMultiObjects.Reset();
    try {
        // Binding now may replace FFolderIdList by the target of a shortcut, so the list read back
        // can differ from the one passed in.
        ShellFolder();
    } catch (const ENavoraError&) {
        // The folder is bound again on its next use; a folder that cannot be bound gives no objects then.
    }
    // Also drops FAbsoluteIdList, which was built from the previous folder and would otherwise
    // still be answered.
    SetCurrentToEmptyItem();
}

ComPtr<IShellFolder> TNavora::ShellFolder()
{
    if (FShellFolder || !FFolderIdList)
        return FShellFolder;
    ComPtr<IShellFolder> folder;
    IItemIdListPtr folderList = FFolderIdList;
    HRESULT hr = FFolderIdList.As(folder);
    if (FAILED(hr) || !folder) {
        // Not a folder itself: a shortcut to one stands for its target.
        IItemIdListPtr target = FFolderIdList->LinkTarget();
        // Without a target the original failure is reported; a call that succeeded but gave no
        // folder counts as E_NOINTERFACE.
        if (!target)
            CheckHResult(FAILED(hr) ? hr : E_NOINTERFACE);
        // A target of depth 0 is the desktop, the root of the namespace, so its folder object is
        // fetched directly.
        if (target->Depth() == 0) {
            folder = DesktopFolder();
        } else {
            hr = target.As(folder);
            if (FAILED(hr) || !folder)
                CheckHResult(FAILED(hr) ? hr : E_NOINTERFACE);
        }
        folderList = target;
    }
    // Reached only after binding succeeded, so a failure above leaves the list and the folder
    // object unchanged. From here on a shortcut's target is the folder, and Folder() answers its
    // path.
    FFolderIdList = folderList;
    fFolderKindKnown = false;
    SetShellFolder(folder);
    return FShellFolder;
}

// With a folder list present only the folder object is exchanged and the current object stays.
// Without one the list is derived from the object itself, so callers that know the list must set
// it first.
void TNavora::SetShellFolder(ComPtr<IShellFolder> Value)
{
    FShellFolder = std::move(Value);
    fShellFolder2.Reset();
    FTriedIshd = false;
    EndEnumeration();
    FMultiObjects.Reset();
    if (!FFolderIdList && FShellFolder) {
        if (ComPtr<IPersistFolder2> persist = FShellFolder.As<IPersistFolder2>()) {
            PIDLIST_ABSOLUTE pidl = nullptr;
            if (SUCCEEDED(persist->GetCurFolder(&pidl)) && pidl) {
                // GetCurFolder allocates the list for its caller; iloOwnsMemory passes that
                // ownership on, so it is not freed here.
                FFolderIdList = TKivItemIdList::Create(pidl, TItemIdListOwnership::iloOwnsMemory);
                fFolderKindKnown = false;
            }
        }
        SetCurrentToEmptyItem();
    }
}

ComPtr<IShellFolder2> TNavora::ShellFolder2()
{
    if (!FTriedIshd) {
        FTriedIshd = true;
        if (ComPtr<IShellFolder> folder = ShellFolder())
            fShellFolder2 = folder.As<IShellFolder2>();
    }
    return fShellFolder2;
}

std::wstring TNavora::Folder()
{
    if (!FFolderIdList)
        return {};
    std::wstring path = FFolderIdList->Path();
    // "C:\" stays as it is and "C:\Windows" becomes "C:\Windows\"; an empty path stays empty
    // instead of turning into "\".
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path;
}

void TNavora::SetFolder(const std::wstring& Value)
{
    if (!Value.empty()) {
        std::wstring current = Folder();
        // Ignores case but not the delimiter: with the folder "C:\Windows\", "c:\windows\" returns
        // here and keeps the current object, while "C:\Windows" sets the folder again.
        if (CompareStringOrdinal(Value.c_str(), static_cast<int>(Value.size()), current.c_str(),
                                 static_cast<int>(current.size()), TRUE) == CSTR_EQUAL)
            return;
    }
    SetFolderIdList(TKivItemIdList::Create(Value, nullptr, GetWindowHandle()));
}

TKivShellFolder TNavora::SpecialFolder()
{
    return FFolderIdList ? FFolderIdList->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

void TNavora::SetSpecialFolder(TKivShellFolder Value)
{
    if (Value == SpecialFolder()) {
        SetCurrentToEmptyItem();
        return;
    }
    // A form stream stores the file-system value for folders given by path; it names no folder of its own.
    if (Value == TKivShellFolder::SF_FILESYSTEMFOLDER && ComponentState().Contains(classlib::csLoading))
        return;
    SetFolderIdList(TKivItemIdList::CreateForSpecialFolder(Value));
}

TKivShellFolder TNavora::FolderKind()
{
    // A separate flag is needed because SF_INVALID is itself an answer, given when there is no
    // folder.
    if (!fFolderKindKnown) {
        fFolderKind = SpecialFolder();
        fFolderKindKnown = true;
    }
    return fFolderKind;
}

bool TNavora::FolderIsDesktop()
{
    return FFolderIdList && !FFolderIdList->IsInvalid() && FFolderIdList->Depth() == 0;
}

// ----- Current object

void TNavora::SetItemIdList(IItemIdListPtr Value)
{
    // Everything below was derived from the previous object, so a new cached answer per object
    // must be reset here too.
    FItemIDList = std::move(Value);
    FAbsoluteIdList.Reset();
    fHasSubFolders = THasSubFolders::hsfUnknown;
    fKnownAttributeMask = 0;
    fKnownAttributes = 0;
    fPhysicalNameKnown = false;
    fPhysicalName.clear();
}

IItemIdListPtr TNavora::AbsoluteItemIdList()
{
    if (FAbsoluteIdList)
        return FAbsoluteIdList;
    // With no current object or the empty item, the folder's own list is the answer, which is null
    // when there is no folder.
    if (FFolderIdList && FItemIDList && FItemIDList.Get() != TKivItemIdList::EmptyItem().Get()) {
        FAbsoluteIdList = FFolderIdList->Concat(FItemIDList.Get());
        return FAbsoluteIdList;
    }
    return FFolderIdList;
}

void TNavora::SetAbsoluteItemIdList(IItemIdListPtr Value)
{
    if (!Value)
        throw classlib::EInvalidArgument(
            L"\"nil\" is not a valid value that can be assigned to TNavora.AbsoluteItemIdList");
    if (Value->IsInvalid())
        RaiseWin32(ERROR_PATH_NOT_FOUND, L"\r\n" + Value->Path());
    const int depth = Value->Depth();
    // The desktop has no parent to stand in, so it becomes the folder with the empty item as
    // current object.
    if (depth == 0) {
        SetSpecialFolder(TKivShellFolder::SF_DESKTOP);
        return;
    }
    ComPtr<IShellFolder> parent;
    PCUITEMID_CHILD child = nullptr;
    // Returns before any field changes: the navigator keeps its former folder and object, and no
    // error is raised.
    if (FAILED(platform::BindToParent(Value->WindowsPointer(), parent, &child)) || !parent)
        return;
    // For depth 3 the first two elements become the folder and the third the current object. The
    // list is set before SetShellFolder, which would otherwise ask the folder object for it.
    FFolderIdList = Value->GetStartItemIdList(depth - 1);
    fFolderKindKnown = false;
    SetShellFolder(parent);
    SetItemIdList(child ? TKivItemIdList::Create(child, TItemIdListOwnership::iloCopyMemory) : Value->GetLastPart());
    // Must follow SetItemIdList, which clears this cache. Keeping the full list spares
    // AbsoluteItemIdList the concatenation.
    FAbsoluteIdList = std::move(Value);
}

PCUITEMID_CHILD TNavora::CurrentChild()
{
    if (!FItemIDList)
        return nullptr;
    LPITEMIDLIST pidl = FItemIDList->WindowsPointer();
    if (!pidl || OwnedPidl::ElementCount(pidl) == 0)
        return nullptr;
    return reinterpret_cast<PCUITEMID_CHILD>(pidl);
}

bool TNavora::SelectParent()
{
    if (FFolderIdList)
        SetAbsoluteItemIdList(FFolderIdList);
    return true;
}

TKivShellFolder TNavora::SpecialObject()
{
    IItemIdListPtr absolute = AbsoluteItemIdList();
    return absolute ? absolute->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

void TNavora::SetSpecialObject(TKivShellFolder Value)
{
    SetAbsoluteItemIdList(TKivItemIdList::CreateForSpecialFolder(Value));
}

TKivShellFolder TNavora::IsSpecialObject()
{
    return SpecialObject();
}

// ----- Filter

void TNavora::SetFilter(const std::wstring& Value)
{
    FFilter.clear();
    if (Value.empty() || Value == L"*")
        return;
    std::wstring text = Value;
    // The added delimiter closes the last pattern, so the loop needs no special case:
    // "*.txt;*.doc" is cut at positions 5 and 11. Spaces are kept, and ";;" gives an empty
    // pattern.
    if (text.back() != L';')
        text += L';';
    std::size_t start = 0;
    for (std::size_t at = text.find(L';'); at != std::wstring::npos; at = text.find(L';', start)) {
        FFilter.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::wstring TNavora::Filter() const
{
    // No patterns stands for "*", matching SetFilter. A trailing ";" is not restored: "*.txt;"
    // reads back as "*.txt".
    if (FFilter.empty())
        return L"*";
    std::wstring text;
    for (std::size_t i = 0; i < FFilter.size(); ++i) {
        if (i > 0)
            text += L';';
        text += FFilter[i];
    }
    return text;
}

} // namespace navora
