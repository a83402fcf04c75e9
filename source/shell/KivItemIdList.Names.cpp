// TKivItemIdList: path, names, the shell item and the link target.
#include "shell/KivItemIdList.h"
#include "shell/ShellLinkHelper.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.Internal.h"
#include "shell/Shell_Win32.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/NavoraErrors.h"


namespace navora {

using platform::ComPtr;
using platform::OwnedPidl;
using namespace itemidlist;

namespace {

const wchar_t kQuickAccessParsingName[] = L"::{679f85cb-0220-4080-b29b-5540cc05aab6}";

// The folder that a library saves into by default; empty when the item is no library.
std::wstring LibraryDefaultSaveFolder(IShellItem* item)
{
    if (!item)
        return {};
    ComPtr<IShellLibrary> library;
    if (FAILED(CoCreateInstance(CLSID_ShellLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLibrary, library.PutVoid())) ||
        FAILED(library->LoadLibraryFromItem(item, STGM_READ)))
        return {};
    ComPtr<IShellItem> folder;
    if (FAILED(library->GetDefaultSaveFolder(DSFT_DETECT, IID_IShellItem, folder.PutVoid())))
        return {};
    return platform::ShellItemDisplayName(folder.Get(), SIGDN_FILESYSPATH);
}

} // namespace

// Tries three sources in order: the file-system path of the list, the default save folder if the
// item is a library, and the editing name if it is a bare UNC server. The result is empty when
// none of them applies or when anything throws.
std::wstring TKivItemIdList::ComputePath()
{
    try {
        LPITEMIDLIST pidl = WindowsPointer();
        if (auto path = platform::PathFromIdList(pidl))
            return *path;
        ComPtr<IShellItem> item = ShellItem();
        // Lists with fewer than two elements skip the library lookup, which has to create a COM
        // object and load the library.
        if (OwnedPidl::ElementCount(pidl) >= 2) {
            std::wstring saveFolder = LibraryDefaultSaveFolder(item.Get());
            if (!saveFolder.empty())
                return saveFolder;
        }
        // Editing names other than a server are dropped, since they may be display text and not a
        // path.
        std::wstring editing = platform::ShellItemDisplayName(item.Get(), SIGDN_DESKTOPABSOLUTEEDITING);
        if (platform::IsUncServer(editing))
            return editing;
    } catch (...) {
        // The path is a query: a failure while computing it means there is none.
    }
    return {};
}

// Works as a cache over the stored text. An empty text is returned at once, so an item once found
// to have no path is not computed again. A text such as "C:\Temp" is returned unchanged, while
// "-", "::{...}", "file:..." or a text without a backslash is replaced by the computed path if the
// item is valid.
std::wstring STDMETHODCALLTYPE TKivItemIdList::Path()
{
    std::wstring stored = StoredPath();
    if (stored.empty())
        return stored;
    if (stored != L"-" && stored.find(L"::") == std::wstring::npos && !platform::StartsWithAsciiNoCase(stored, L"file:") &&
        stored.find(L'\\') != std::wstring::npos)
        return stored;
    if (!IsInvalid()) {
        std::wstring computed = ComputePath();
        SetStoredPath(computed);
        return computed;
    }
    // For an invalid item "-" carries no information and becomes empty, while other text is kept
    // so that callers can still see which path was asked for.
    if (stored == L"-") {
        SetStoredPath(std::wstring());
        return {};
    }
    return stored;
}

// The held item is read and written on the main thread only, so fShellItem needs no lock here.
// Other threads create a new shell item on each call. The result is null when there is no list.
ComPtr<IShellItem> STDMETHODCALLTYPE TKivItemIdList::ShellItem()
{
    LPITEMIDLIST pidl = WindowsPointer();
    if (!pidl)
        return {};
    const bool mainThread = classlib::IsMainThread();
    if (mainThread && fShellItem)
        return fShellItem;
    ComPtr<IShellItem> item = platform::CreateShellItem(pidl);
    if (item && mainThread) {
        // Quick Access changes its content behind a held item, so its item is never kept.
        TKivShellFolder known = fSpecialFolder.load();
        // When the stored identity is SF_INVALID, a list of one element is still compared by its
        // parsing name. The element count is tested before that, which spares deeper items the
        // extra shell call.
        bool quickAccess = known == TKivShellFolder::SF_QUICKACCESS ||
                           (known == TKivShellFolder::SF_INVALID && OwnedPidl::ElementCount(pidl) == 1 &&
                            platform::EqualsAsciiNoCase(platform::ShellItemDisplayName(item.Get(), SIGDN_DESKTOPABSOLUTEPARSING),
                                          kQuickAccessParsingName));
        if (!quickAccess)
            fShellItem = item;
    }
    return item;
}

std::wstring TKivItemIdList::ShellDisplayName(TItemIdListDisplayNameFormat pDisplayFormat)
{
    // An access violation inside the shell cannot be caught here; a failing call gives an empty name.
    ComPtr<IShellItem> item = ShellItem();
    if (!item)
        return {};
    return TrimSchemeHostSlash(platform::ShellItemDisplayName(item.Get(), ShellDisplayNameForm(pDisplayFormat)));
}

// Some formats call this method again with dnfPath. That ends there, because dnfPath takes the
// default branch and falls back to Path(), which does not call DisplayName.
std::wstring STDMETHODCALLTYPE TKivItemIdList::DisplayName(TItemIdListDisplayNameFormat pDisplayFormat)
{
    using F = TItemIdListDisplayNameFormat;
    std::wstring name;
    switch (pDisplayFormat) {
    case F::dnfPreferPhysical:
        name = Path();
        if (name.empty())
            name = DisplayName(F::dnfPath);
        break;
    case F::dnfForExplorer: {
        int depth = Depth();
        // Each prefix of the list adds one part, so a depth of 3 gives "first\second\third". A
        // part keeps its parsing name if that is a folder class identifier or a USB device path;
        // otherwise the in-folder name replaces it.
        for (int i = 1; i <= depth; ++i) {
            IItemIdListPtr prefix = GetStartItemIdList(i);
            std::wstring part = prefix->DisplayName(F::dnfRelativeParsing);
            if (!platform::IsFolderClassId(part) && !platform::IsUsbDevicePath(part))
                part = prefix->DisplayName(F::dnfInFolder);
            if (i > 1)
                name += L'\\';
            name += part;
        }
        break;
    }
    default:
        name = ShellDisplayName(pDisplayFormat);
        // A missing shell name is replaced by the path for dnfPath and by the last path part for
        // other formats. A physical path that begins with "{" is an identifier, so the dnfPath
        // form is used instead.
        if (name.empty())
            name = pDisplayFormat == F::dnfPath ? Path() : Name();
        else if (pDisplayFormat == F::dnfPhysicalPath && name.front() == L'{')
            name = DisplayName(F::dnfPath);
        break;
    }
    // Roots such as "C:\" rightly end in a backslash. The text tests come first, so the item
    // itself is queried only for names that end in one.
    if (!name.empty() && name.back() == L'\\' && !IsRoot(name) && !IsInvalid() && !IsFolder())
        classlib::Assert(false, L"A file path should not end with a path delimiter: " + name, L"KivItemIdList");
    return name;
}

std::wstring STDMETHODCALLTYPE TKivItemIdList::Name()
{
    std::wstring name;
    if (ComPtr<IShellItem> item = ShellItem())
        name = platform::ShellItemDisplayName(item.Get(), SIGDN_FILESYSPATH);
    if (name.empty())
        name = Path();
    // A root stays whole because FileNamePart would return an empty text for both "C:" and "C:\".
    if (!IsRoot(name))
        name = std::wstring(FileNamePart(name));
    return name;
}

std::wstring STDMETHODCALLTYPE TKivItemIdList::DisplayPath()
{
    std::wstring path = DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical);
    if (path.empty()) {
        std::wstring stored = StoredPath();
        // The length test keeps the one-character placeholder "-" from being shown as a path.
        if (stored.size() > 1)
            path = stored;
    }
    return path;
}

// Items below Quick Access are parsed again from their display path, which leads to the item at
// its real place. A link that cannot be resolved, like an item that is no link, gives the item
// itself; callers therefore compare the result with the item to learn whether there was a target.
IItemIdListPtr STDMETHODCALLTYPE TKivItemIdList::LinkTarget()
{
    if (IsWindows10OrLater() && IsParentOf(TKivShellFolder::SF_QUICKACCESS, this, false))
        return Parse(DisplayPath());
    if (HasAttributes(SFGAO_LINK))
        if (IItemIdListPtr target = TShellLinkHelper::Resolve(this))
            return target;
    return IItemIdListPtr(this);
}

} // namespace navora
