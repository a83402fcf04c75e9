// TKivItemIdList: construction, lazy resolution, the list operations, reloading, delegation and debug text.
#include "shell/KivItemIdList.h"

#include "classlib/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "classlib/MainThread.h"
#include "platform/Guids.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.Internal.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <shlwapi.h>

#include <cstring>

namespace navora {

using platform::ComPtr;
using platform::OwnedPidl;
using namespace itemidlist;

namespace {

const wchar_t kGetStartItemIdListMessage[] =
    L"TKivItemIdList.GetStartItemIdList: The paramter pFragments must be greater or equal 0.";

// Text longer than the longest path the platform knows names no item; it is never handed to the shell.
constexpr std::size_t kLongestPath = 32767;

// Names the shell parses into items of its own making: a folder class identifier or a "shell:" location.
bool IsShellLocationName(const std::wstring& name)
{
    // "shell:" has to be at the start, but "::{" may stand anywhere, since a class identifier can
    // follow a parent, as in "::{A}\::{B}".
    return platform::StartsWithAsciiNoCase(name, L"shell:") || name.find(L"::{") != std::wstring::npos;
}

// Some shells answer unknown "shell:" and "::{…}" names with success and an item that cannot be used (no
// name, no folder). Such an item is accepted only when it binds as a folder or has a name.
bool ItemBinds(PCIDLIST_ABSOLUTE pidl)
{
    // Binding is tried first; the name is the second chance for an item that is no folder. Success
    // with a null folder does not count as bound.
    ComPtr<IShellFolder> folder;
    if (SUCCEEDED(BindToFolder(pidl, folder)) && folder)
        return true;
    return !platform::ShellItemDisplayName(platform::CreateShellItem(pidl).Get(), SIGDN_NORMALDISPLAY).empty();
}

// The first mount point of a volume ("C:\" or a folder), from its name "\\?\Volume{GUID}\"; empty when
// the volume is unknown or mounted nowhere.
std::wstring MountPointOf(const std::wstring& volumeName)
{
    // The first try uses a buffer that is enough for common mount points; if it is too small, the
    // call reports the length needed and is repeated once with that.
    std::wstring names(MAX_PATH + 1, L'\0');
    DWORD length = 0;
    if (!GetVolumePathNamesForVolumeNameW(volumeName.c_str(), names.data(), static_cast<DWORD>(names.size()),
                                          &length)) {
        if (GetLastError() != ERROR_MORE_DATA || length == 0)
            return {};
        names.assign(length, L'\0');
        if (!GetVolumePathNamesForVolumeNameW(volumeName.c_str(), names.data(), length, &length))
            return {};
    }
    return std::wstring(names.c_str()); // the first of the zero-separated list
}

// \\?\Volume{GUID}\rest: the volume's mount point followed by the rest, resolved as an ordinary path. A
// volume mounted nowhere gets the hand-built item below This PC, but nothing is parsed below that item:
// some shells fail on it in ways a caller cannot catch (no structured exceptions), so the rest is left to
// the file-system route of ResolvePath.
OwnedPidl ResolveVolumeGuidPath(const std::wstring& path)
{
    // The prefix is 10 characters long, and ResolvePath has already checked that "{" follows it. A
    // braced GUID has 38 characters, so the closing brace is at 47 and the text cut out below is
    // 47 - 10 + 1 = 38 long.
    const std::size_t prefix = std::wcslen(L"\\\\?\\volume");
    std::size_t close = path.find(L'}', prefix);
    if (close == std::wstring::npos)
        return {};
    auto guid = platform::GuidFromString(std::wstring_view(path).substr(prefix, close - prefix + 1));
    if (!guid)
        return {};
    // Only the end of the text or a backslash may follow the brace; "{GUID}x" is not a volume
    // name.
    if (close + 1 < path.size() && path[close + 1] != L'\\')
        return {};
    // Skips the brace and the backslash: with the brace at 47, the rest of "...}\dir" starts at 49
    // and is "dir". A lone trailing backslash leaves the rest empty.
    std::wstring rest = close + 2 < path.size() ? path.substr(close + 2) : std::wstring();
    // The Windows call wants the volume name with its trailing backslash, so it is added whether
    // or not the path had one.
    std::wstring mountPoint = MountPointOf(path.substr(0, close + 1) + L'\\');
    if (!mountPoint.empty()) {
        // A drive root such as "D:\" ends in a backslash already, while a name without one would
        // run into the rest.
        if (mountPoint.back() != L'\\')
            mountPoint += L'\\';
        std::wstring mapped = mountPoint + rest;
        OwnedPidl result = platform::CreateIdListFromPath(mapped);
        if (!result)
            platform::ShellParseDisplayName(mapped, nullptr, result);
        return result;
    }
    if (!rest.empty())
        return {};
    return VolumeGuidItem(*guid);
}

// Find data of an existing item through the long-path form (so that paths beyond the classic limit are
// found too); no value when nothing is found or the text is a search pattern.
bool FindItem(const std::wstring& path, WIN32_FIND_DATAW& data)
{
    std::wstring_view body(path);
    // The prefix contains a question mark itself, so it is taken off before the search for
    // wildcards; otherwise each long-form path would look like a pattern. The search for the item
    // still uses the whole path.
    if (platform::StartsWithAsciiNoCase(body, L"\\\\?\\"))
        body.remove_prefix(4);
    if (body.find_first_of(L"*?") != std::wstring_view::npos)
        return false;
    return static_cast<bool>(platform::FindFirst(path, data));
}

} // namespace

// --- construction ---------------------------------------------------------------------------------------

TKivItemIdList::TKivItemIdList(PCUIDLIST_RELATIVE aItemIdList, TItemIdListOwnership pOwnsPointer)
    : fOwnsPointer(pOwnsPointer)
{
    // Nothing is set for a null list. With no path and no shell item to resolve from, the first
    // WindowsPointer() call then marks the item invalid; EmptyItem() relies on this.
    if (!aItemIdList)
        return;
    auto raw = const_cast<LPITEMIDLIST>(reinterpret_cast<LPCITEMIDLIST>(aItemIdList));
    // Owned memory is freed with the item. Foreign memory is just pointed to, so the caller must
    // keep it alive and unchanged as long as the item exists. A copy leaves the caller's list
    // untouched, and a copy that fails makes the item invalid.
    switch (pOwnsPointer) {
    case TItemIdListOwnership::iloOwnsMemory:
        fOwnedLists.push_back(OwnedPidl::Adopt(raw));
        fItemIdList = raw;
        break;
    case TItemIdListOwnership::iloForeignOwned:
        fItemIdList = raw;
        break;
    case TItemIdListOwnership::iloCopyMemory:
        SetResolved(OwnedPidl::Clone(aItemIdList));
        break;
    }
}

TKivItemIdList::TKivItemIdList(const std::wstring& pPath, IShellFolder* pShellFolder, HWND pWindowHandleForLogonDialog)
{
    // An empty path means This PC and "\\*" the network root. Both are resolved at once, as
    // neither text is meant for the parser.
    if (pPath.empty()) {
        OwnedPidl drives;
        platform::SpecialFolderLocation(CSIDL_DRIVES, drives);
        SetResolved(std::move(drives));
    } else if (pPath == L"\\\\*") {
        OwnedPidl network;
        platform::SpecialFolderLocation(CSIDL_NETWORK, network);
        SetResolved(std::move(network));
    } else if (pShellFolder || pWindowHandleForLogonDialog) {
        // Folder and window are not stored, so this is the one moment they can be used. A plain
        // path is not parsed here; it waits for WindowsPointer().
        SetResolved(ResolvePath(pPath, pShellFolder, pWindowHandleForLogonDialog));
    }
    // A name relative to a folder means nothing without that folder, so "-" is stored in its
    // place, and WindowsPointer() knows not to parse that.
    fPath = pShellFolder ? std::wstring(L"-") : StoredPathOf(pPath);
}

TKivItemIdList::TKivItemIdList(IShellFolder* pShellFolder, PCUIDLIST_RELATIVE pRelativeIdList)
{
    // The folder's own absolute list is put in front of the relative one. A folder that cannot
    // give its list makes the item invalid.
    OwnedPidl folder;
    if (FAILED(platform::IdListFromObject(pShellFolder, folder)) || !folder)
        SetResolved({});
    else
        SetResolved(OwnedPidl::Combine(folder.Get(), pRelativeIdList));
}

TKivItemIdList::TKivItemIdList(IShellItem* pShellItem)
{
    classlib::Assert(pShellItem != nullptr,
                     L"TKivItemIdList cannot be create with a ShellItem that is not assigned.", L"KivItemIdList");
    // Kept as the source for WindowsPointer(), which is called at the end of this constructor, so
    // the item is resolved from the start. fShellItem is set on the main thread alone.
    fSourceShellItem = pShellItem;
    if (classlib::IsMainThread())
        fShellItem = pShellItem;
    WindowsPointer();
}

TKivItemIdList::TKivItemIdList(InvalidTag, const std::wstring& pPath) : fPath(pPath)
{
    // The mark differs from null: null means "not resolved yet" and would start a parse on first
    // use, while the mark settles that there is no list. The path is still kept, for instance for
    // GetInfo().
    fItemIdList = InvalidMark();
}

TKivItemIdList::TKivItemIdList(SimpleTag, const std::wstring& pPath) : fPath(StoredPathOf(pPath))
{
    if (pPath.size() <= kLongestPath)
        SetResolved(platform::SimpleIdListFromPath(pPath));
    else
        SetResolved({});
}

TKivItemIdList::~TKivItemIdList() = default;

IItemIdListPtr TKivItemIdList::Create(PCUIDLIST_RELATIVE aItemIdList, TItemIdListOwnership pOwnsPointer)
{
    return platform::MakeCom<TKivItemIdList, IItemIdList>(aItemIdList, pOwnsPointer);
}

IItemIdListPtr TKivItemIdList::Create(const std::wstring& pPath, IShellFolder* pShellFolder,
                                      HWND pWindowHandleForLogonDialog)
{
    return platform::MakeCom<TKivItemIdList, IItemIdList>(pPath, pShellFolder, pWindowHandleForLogonDialog);
}

IItemIdListPtr TKivItemIdList::Create(IShellFolder* pShellFolder, PCUIDLIST_RELATIVE pRelativeIdList)
{
    return platform::MakeCom<TKivItemIdList, IItemIdList>(pShellFolder, pRelativeIdList);
}

IItemIdListPtr TKivItemIdList::Create(IShellItem* pShellItem)
{
    return platform::MakeCom<TKivItemIdList, IItemIdList>(pShellItem);
}

IItemIdListPtr TKivItemIdList::CreateSimpleIdList(const std::wstring& pPath)
{
    return IItemIdListPtr::Adopt(new TKivItemIdList(SimpleTag{}, pPath));
}

IItemIdListPtr TKivItemIdList::EmptyItem()
{
    // One shared item for the whole process. Despite its name it is an invalid item and not the
    // Desktop's empty list.
    static const IItemIdListPtr empty = Create(nullptr, TItemIdListOwnership::iloForeignOwned);
    return empty;
}

IItemIdListPtr CreateInvalidItem(const std::wstring& pPath)
{
    return TKivItemIdListAccess::CreateInvalid(pPath);
}

IItemIdListPtr TKivItemIdListAccess::CreateInvalid(const std::wstring& pPath)
{
    return IItemIdListPtr::Adopt(new TKivItemIdList(TKivItemIdList::InvalidTag{}, pPath));
}

void TKivItemIdListAccess::SetSpecialFolder(IItemIdList* pItem, TKivShellFolder pFolder)
{
    // Null, or another implementation of IItemIdList, is passed over silently, so callers need no
    // check of their own.
    if (auto* object = dynamic_cast<TKivItemIdList*>(pItem))
        object->fSpecialFolder = pFolder;
}

void TKivItemIdListAccess::SetStoredPath(IItemIdList* pItem, const std::wstring& pPath)
{
    if (auto* object = dynamic_cast<TKivItemIdList*>(pItem))
        object->SetStoredPath(pPath);
}

// Returns a pointer into the given list, not a copy, so it lives as long as that list. With
// elements of 20 and 30 bytes, skipping 1 gives offset 20, and skipping 2 gives 50, the
// terminator; skipping 5 gives 50 as well.
PCUIDLIST_RELATIVE TKivItemIdList::GetElementNo(PCUIDLIST_RELATIVE pIdList, int pElementsToSkip)
{
    if (pElementsToSkip < 0)
        throw classlib::EInvalidArgument(kGetStartItemIdListMessage);
    auto bytes = reinterpret_cast<const BYTE*>(pIdList);
    if (!bytes)
        return nullptr;
    for (int i = 0; i < pElementsToSkip; ++i) {
        USHORT cb = reinterpret_cast<const SHITEMID*>(bytes)->cb;
        // A size of zero is the terminator. Without this stop, a larger count would keep going
        // round on the same spot.
        if (cb == 0)
            break;
        bytes += cb;
    }
    return reinterpret_cast<PCUIDLIST_RELATIVE>(bytes);
}

std::wstring TKivItemIdList::StoredPathOf(const std::wstring& pPath)
{
    // "C:\" keeps its backslash, because "C:" alone means the current directory of that drive.
    // Longer paths lose theirs, so that "C:\dir\" and "C:\dir" are stored alike.
    if (pPath.size() <= 3 && platform::StartsWithDriveLetter(pPath))
        return pPath;
    return std::wstring(WithoutTrailingDelimiter(pPath));
}

// --- resolution -----------------------------------------------------------------------------------------

OwnedPidl TKivItemIdList::ResolvePath(const std::wstring& pPath, IShellFolder* pShellFolder, HWND pWindow)
{
    // Tries several routes in turn, each one running only if those before it gave nothing: the
    // direct conversion, the shell's parser, the volume route, and last the file system. An empty
    // result means that none of them worked; it is the caller that turns this into the invalid
    // mark.
    OwnedPidl result;
    if (pPath.empty()) {
        platform::SpecialFolderLocation(CSIDL_DRIVES, result);
        return result;
    }
    // Shell functions stop at the first zero character, so a text with one inside would resolve to
    // a shorter path than the one given.
    if (pPath.size() > kLongestPath || pPath.find(L'\0') != std::wstring::npos)
        return result;
    std::wstring path = pPath;
    // As above, a bare drive would mean its current directory; the root is what is wanted.
    if (path.size() == 2 && platform::StartsWithDriveLetter(path))
        path += L'\\';

    // Both objects act until the end of their scope, so they have to be declared before the first
    // parse and cover the later routes too.
    platform::CriticalErrorsSuppressed noErrorBoxes;
    platform::FsRedirectionGuard redirection;

    // With a window but no folder, parsing starts at the Desktop. The window reaches the parser on
    // this route alone.
    if (pShellFolder || pWindow)
        platform::ParseDisplayName(pShellFolder ? pShellFolder : DesktopFolder().Get(), pWindow, nullptr, path, result);
    else {
        result = platform::CreateIdListFromPath(path);
        if (!result)
            platform::ShellParseDisplayName(path, nullptr, result);
    }
    // Dropping the item lets the routes below have a try. For a name such as "shell:nothing" they
    // do not apply, so it stays without a result.
    if (result && !pShellFolder && IsShellLocationName(path) && !ItemBinds(result.Absolute()))
        result.Reset();
    if (!result && platform::StartsWithAsciiNoCase(path, L"\\\\?\\volume{"))
        result = ResolveVolumeGuidPath(path);
    // The last route looks the item up on disk and gives the parser what was found through the
    // bind context. The backslash is required because a bare word would be searched in the current
    // directory.
    if (!result && path.find(L'\\') != std::wstring::npos) {
        WIN32_FIND_DATAW data{};
        if (FindItem(path, data))
            if (ComPtr<IBindCtx> context = CreateFileSystemBindContext(data))
                platform::ShellParseDisplayName(path, context.Get(), result);
    }
    return result;
}

// Replaced lists are kept in fOwnedLists until the item dies, so a pointer handed out by
// WindowsPointer() stays valid after Reload(). The price is one more list for each successful
// reload. After construction, callers hold fPIDLLock.
void TKivItemIdList::SetResolved(OwnedPidl pPidl)
{
    if (!pPidl) {
        fItemIdList.store(InvalidMark(), std::memory_order_release);
        return;
    }
    LPITEMIDLIST raw = pPidl.Get();
    // Stored before the pointer is published: should push_back throw, no reader has seen a list
    // that is about to be freed.
    fOwnedLists.push_back(std::move(pPidl));
    fItemIdList.store(raw, std::memory_order_release);
}

// Resolves the item on first use and returns null when it is invalid. The list belongs to the
// item; callers must not free it. The outcome is kept either way, so a path that did not exist at
// the first call stays invalid in this item even if it is created later.
LPITEMIDLIST STDMETHODCALLTYPE TKivItemIdList::WindowsPointer()
{
    LPITEMIDLIST current = CurrentPointer();
    if (!current) {
        std::lock_guard lock(fPIDLLock);
        // Asked again under the lock, since another thread may have resolved the item while this
        // one waited.
        current = CurrentPointer();
        if (!current) {
            OwnedPidl resolved;
            // This takes fPathLock inside fPIDLLock. Code that holds fPathLock must not call
            // WindowsPointer(), or two threads could block each other.
            std::wstring path = StoredPath();
            try {
                if (!path.empty() && path != L"-")
                    resolved = ResolvePath(path, nullptr, nullptr);
                else if (fSourceShellItem) {
                    if (FAILED(platform::IdListFromObject(fSourceShellItem.Get(), resolved)))
                        resolved = ResolvePath(
                            platform::ShellItemDisplayName(fSourceShellItem.Get(), SIGDN_DESKTOPABSOLUTEPARSING),
                            nullptr, nullptr);
                }
            } catch (const std::bad_alloc&) {
                // Running out of memory makes the item invalid for good. Any other exception
                // leaves it unresolved and goes to the caller, so the next call tries again.
                resolved.Reset();
            }
            SetResolved(std::move(resolved));
            current = CurrentPointer();
        }
    }
    return current == InvalidMark() ? nullptr : current;
}

bool STDMETHODCALLTYPE TKivItemIdList::IsInvalid()
{
    // Resolves the item if need be, so this harmless-looking question can cost a shell call.
    // IsResolved() does not, and it is also true for an item resolved as invalid.
    return WindowsPointer() == nullptr;
}

bool STDMETHODCALLTYPE TKivItemIdList::IsResolved()
{
    return CurrentPointer() != nullptr;
}

std::wstring TKivItemIdList::StoredPath() const
{
    // Returns a copy made under the lock, because SetStoredPath() may replace the string from
    // another thread.
    std::lock_guard lock(fPathLock);
    return fPath;
}

void TKivItemIdList::SetStoredPath(const std::wstring& pPath)
{
    std::lock_guard lock(fPathLock);
    fPath = pPath;
}

// --- list operations ------------------------------------------------------------------------------------

IItemIdListPtr STDMETHODCALLTYPE TKivItemIdList::Concat(IItemIdList* pItemIdList2)
{
    // Nothing to append gives this very object back, not a copy.
    if (!pItemIdList2)
        return IItemIdListPtr(this);
    OwnedPidl combined = OwnedPidl::Combine(WindowsPointer(), pItemIdList2->WindowsPointer());
    return Create(combined.Detach(), TItemIdListOwnership::iloOwnsMemory);
}

IItemIdListPtr STDMETHODCALLTYPE TKivItemIdList::GetStartItemIdList(int pFragments)
{
    // A negative count raises before anything is resolved, whereas an invalid item gives an
    // invalid result without raising.
    if (pFragments < 0)
        throw classlib::EInvalidArgument(kGetStartItemIdListMessage);
    LPITEMIDLIST pidl = WindowsPointer();
    if (!pidl)
        return CreateInvalidItem(std::wstring());
    return Create(OwnedPidl::Prefix(pidl, pFragments).Detach(), TItemIdListOwnership::iloOwnsMemory);
}

IItemIdListPtr STDMETHODCALLTYPE TKivItemIdList::GetParent()
{
    // Raises for an invalid item and for the Desktop, which has no parent, so callers test first
    // or catch. At depth 3 the parent is the prefix of 2 elements.
    LPITEMIDLIST pidl = WindowsPointer();
    if (!pidl)
        RaiseMessage(L"Could not get the parent ItemIdList for invalid ItemIdList: ",
                     static_cast<IHasDebugInfo*>(this));
    int depth = OwnedPidl::ElementCount(pidl);
    if (depth == 0)
        RaiseMessage(L"Could not get the parent ItemIdList for: ", static_cast<IHasDebugInfo*>(this));
    return Create(OwnedPidl::Prefix(pidl, depth - 1).Detach(), TItemIdListOwnership::iloOwnsMemory);
}

IItemIdListPtr STDMETHODCALLTYPE TKivItemIdList::GetLastPart()
{
    LPITEMIDLIST pidl = WindowsPointer();
    if (!pidl)
        return CreateInvalidItem(std::wstring());
    // ILFindLastID points into this item's list, so the part is cloned to give the new item memory
    // of its own. The result is relative to the parent and does not say where the item lives.
    LPITEMIDLIST last = ILFindLastID(pidl);
    return Create(OwnedPidl::Clone(last).Detach(), TItemIdListOwnership::iloOwnsMemory);
}

int STDMETHODCALLTYPE TKivItemIdList::Depth()
{
    return OwnedPidl::ElementCount(WindowsPointer());
}

bool TKivItemIdList::IsDesktopList()
{
    // Looks at the pointer as it stands and does not resolve. Reload() calls IsInvalid()
    // beforehand, which takes care of that.
    LPITEMIDLIST current = CurrentPointer();
    return current && current != InvalidMark() && OwnedPidl::ElementCount(current) == 0;
}

// False means that the item is invalid or no fresh list could be had; in the second case the old
// list stays in use. True also covers the cases where there was nothing to refresh.
bool STDMETHODCALLTYPE TKivItemIdList::Reload()
{
    if (IsInvalid())
        return false;
    // The Desktop's empty list cannot go stale, and its parsing name is the Desktop directory's: parsing
    // it again would turn this item (often the shared one of the special-folder cache) into another item.
    if (IsDesktopList())
        return true;
    ComPtr<IShellItem> item = ShellItem();
    ComPtr<IShellItem2> item2 = item.As<IShellItem2>();
    if (!item2)
        return true;
    // Keeps WindowsPointer() and other reloads from adding to fOwnedLists at the same time.
    std::lock_guard lock(fPIDLLock);
    HRESULT hr = item2->Update(nullptr);
    if (hr == E_NOINTERFACE)
        return true;
    OwnedPidl fresh;
    if (hr == E_NOTIMPL) {
        // Where the shell item cannot refresh itself, the list is parsed again from the item's parsing name:
        // the same contract (a fresh list for the same item).
        std::wstring name = platform::ShellItemDisplayName(item.Get(), SIGDN_DESKTOPABSOLUTEPARSING);
        if (name.empty() || FAILED(platform::ShellParseDisplayName(name, nullptr, fresh)))
            return false;
    } else if (FAILED(hr) || FAILED(platform::IdListFromObject(item2.Get(), fresh)))
        return false;
    // Readers get the new list from here on. The stored path and the special-folder mark are left
    // as they were.
    SetResolved(std::move(fresh));
    return true;
}

// --- delegation -----------------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE TKivItemIdList::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Delegated interfaces are made on request; a failure to make them means the item does not offer them.
    try {
        if (riid == IID_IShellFolder) {
            *ppv = nullptr;
            ComPtr<IShellFolder> folder;
            LPITEMIDLIST pidl = WindowsPointer();
            if (!pidl || FAILED(BindToFolder(pidl, folder)) || !folder)
                return E_NOINTERFACE;
            return folder.CopyTo(reinterpret_cast<IShellFolder**>(ppv));
        }
        if (riid == IID_IStream || riid == IID_ISequentialStream) {
            *ppv = nullptr;
            ComPtr<IStream> stream = OpenContentStream();
            if (!stream)
                return E_NOINTERFACE;
            return stream->QueryInterface(riid, ppv);
        }
    } catch (...) {
        return E_NOINTERFACE; // no exception may leave a COM method
    }
    return ComObject::QueryInterface(riid, ppv);
}

ComPtr<IStream> TKivItemIdList::OpenContentStream()
{
    // An invalid item that still has a path goes on, since the file may open directly even though
    // the shell gave no list for it.
    if (IsInvalid() && Path().empty())
        return {};
    if (!IsInvalid() && IsFolder())
        return {};
    ComPtr<IStream> stream;
    if (ComPtr<IShellItem> item = ShellItem())
        if (SUCCEEDED(item->BindToHandler(nullptr, BHID_Stream, IID_IStream, stream.PutVoid())) && stream)
            return stream;
    // Where the shell cannot open the content, the file is opened directly (shared for reading and writing,
    // as the shell opens it).
    std::wstring path = Path();
    if (path.empty())
        return {};
    platform::FsRedirectionGuard redirection;
    // FALSE asks to open an existing file and not to create one, so a missing file fails and gives
    // null.
    if (FAILED(SHCreateStreamOnFileEx(platform::LongPathForm(path).c_str(), STGM_READ | STGM_SHARE_DENY_NONE,
                                      FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.Put())))
        stream.Reset();
    return stream;
}

void* TKivItemIdList::QueryOther(REFIID riid)
{
    // The pointer leaves as void*, so the cast decides which base the caller will see. It holds as
    // long as ICommandInvokable leads the bases of IItemIdList.
    if (riid == __uuidof(ICommandInvokable))
        return static_cast<IItemIdList*>(this);
    return nullptr;
}

// --- debug information ----------------------------------------------------------------------------------

std::wstring STDMETHODCALLTYPE TKivItemIdList::GetInfo(TItemIdListInfoLevel pLevel)
{
    // Reads the pointer without resolving, so that writing debug text does not change the item's
    // state. Verbose goes further for valid items and asks for display names.
    LPITEMIDLIST current = CurrentPointer();
    std::wstring info = L"FPath: " + StoredPath() + L", fSpecialFolder: " + ShellFolderName(fSpecialFolder.load()) +
                        L", " + (!current ? L"Not Resolved yet" : current == InvalidMark() ? L"Invalid" : L"Valid");
    if (pLevel == TItemIdListInfoLevel::Verbose && current && current != InvalidMark()) {
        try {
            int depth = OwnedPidl::ElementCount(current);
            std::wstring names;
            // The upper bound is included, since prefix 0 stands for the root: depth 2 gives three
            // names joined by backslashes.
            for (int i = 0; i <= depth; ++i) {
                if (i > 0)
                    names += L'\\';
                names += GetStartItemIdList(i)->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
            }
            info += L", Depth: " + std::to_wstring(depth) + L", " + names;
        } catch (const classlib::Exception& e) {
            // Errors become part of the text because this text is itself used when errors are
            // reported, as in GetParent(). Names collected before the error are lost, as they are
            // appended only after the loop.
            info += L"Collecting information caused an error: " + e.Message();
        } catch (const std::exception& e) {
            info += L"Collecting information caused an error: " + classlib::FromUtf8(e.what());
        }
    }
    return info;
}

} // namespace navora
