// The icon indices and type names by extension, path and item, with the two process-wide caches, and the
// unit's start-up.
#include "navora/Navora.Startup.h"
#include "navora/Navora.SystemImageList.Internal.h"
#include "navora/Navora.SystemImageList.h"

#include "classlib/MainThread.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/UniqueAny.h"
#include "shell/Shell_Win32.h"

#include <float.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace navora {

namespace {

std::atomic<systemimagelist::TFileInfoQuery> gFileInfoQuery{&SHGetFileInfoW};

// Critical-error boxes (a drive without medium) are suppressed for the calling thread only: the caches are
// asked from worker threads too, and the process-wide mode would be restored out of order.
class ThreadCriticalErrorsSuppressed {
public:
    ThreadCriticalErrorsSuppressed() noexcept
    {
        fSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &fPrevious) != FALSE;
    }
    ~ThreadCriticalErrorsSuppressed()
    {
        if (fSet)
            SetThreadErrorMode(fPrevious, nullptr);
    }
    ThreadCriticalErrorsSuppressed(const ThreadCriticalErrorsSuppressed&) = delete;
    ThreadCriticalErrorsSuppressed& operator=(const ThreadCriticalErrorsSuppressed&) = delete;

private:
    DWORD fPrevious = 0;
    bool fSet = false;
};

// The shell's answer for a path (or, with SHGFI_PIDL, an item), without error boxes; false when it has none.
// The shell reads at most MAX_PATH characters of a path, so a longer one is never handed to it.
bool AskShell(LPCWSTR pPathOrItem, DWORD pAttributes, UINT pFlags, SHFILEINFOW& pInfo)
{
    if (!(pFlags & SHGFI_PIDL) && wcslen(pPathOrItem) >= MAX_PATH)
        return false;
    ThreadCriticalErrorsSuppressed noErrorBoxes;
    pInfo = SHFILEINFOW{};
    return gFileInfoQuery.load()(pPathOrItem, pAttributes, &pInfo, sizeof(pInfo), pFlags) != 0;
}

UINT SizeFlag(TKivImageListSize pSize) noexcept
{
    return pSize == TKivImageListSize::si_Large ? 0u : static_cast<UINT>(SHGFI_SMALLICON);
}

// A dictionary and the lock that guards it (and the shell query of a miss).
template <class Value>
struct TCache {
    platform::CriticalSection lock;
    std::unordered_map<std::wstring, Value> entries;
};

TCache<int>& IconIndexCache()
{
    static TCache<int> cache;
    return cache;
}

TCache<std::wstring>& TypeNameCache()
{
    static TCache<std::wstring> cache;
    return cache;
}

// The extension with its "." ("" stays empty), after a drive root, "test", the size's ordinal and the
// opened flag: the cache key and the name the shell is asked about.
std::wstring ExtensionProbe(const std::wstring& pExtension, TKivImageListSize pSize, bool pOpened)
{
    std::wstring probe = SystemDriveRoot();
    probe += L"test";
    probe += std::to_wstring(static_cast<int>(pSize));
    probe += pOpened ? L"-1" : L"0";
    if (!pExtension.empty() && pExtension.front() != L'.')
        probe += L'.';
    probe += pExtension;
    return probe;
}

// The extension of a path's last part, with its "."; empty when it has none.
std::wstring ExtensionOfPath(const std::wstring& pPath)
{
    const std::size_t at = pPath.find_last_of(L".\\/:");
    if (at == std::wstring::npos || pPath[at] != L'.')
        return {};
    return pPath.substr(at);
}

std::wstring Trimmed(const std::wstring& pText)
{
    const auto isSpace = [](wchar_t c) { return c <= L' '; };
    auto first = std::find_if_not(pText.begin(), pText.end(), isSpace);
    auto last = std::find_if_not(pText.rbegin(), pText.rend(), isSpace).base();
    return first < last ? std::wstring(first, last) : std::wstring();
}

bool IsExistingFolder(const std::wstring& pPath)
{
    if (pPath.empty())
        return false;
    platform::FsRedirectionGuard redirection;
    const DWORD attributes = GetFileAttributesW(platform::LongPathForm(pPath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder whose icon is the folder icon: the temporary folder, else the Windows directory.
std::wstring FolderIconProbe()
{
    wchar_t buffer[MAX_PATH + 1]{};
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length > 0 && length <= MAX_PATH && IsExistingFolder(buffer))
        return buffer;
    length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH)
        return buffer;
    return L"C:\\Windows";
}

int ComputeFolderIcon(bool pOpened)
{
    SHFILEINFOW info;
    const std::wstring folder = FolderIconProbe();
    if (!AskShell(folder.c_str(), 0, SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (pOpened ? SHGFI_OPENICON : 0u), info))
        return -1;
    return info.iIcon;
}

} // namespace

namespace systemimagelist {

TFileInfoQuery SetFileInfoQuery(TFileInfoQuery pQuery) noexcept
{
    return gFileInfoQuery.exchange(pQuery ? pQuery : &SHGetFileInfoW);
}

} // namespace systemimagelist

const std::wstring& SystemDriveRoot()
{
    static const std::wstring root = [] {
        wchar_t windows[MAX_PATH + 1]{};
        const UINT length = GetWindowsDirectoryW(windows, MAX_PATH + 1);
        if (length >= 2 && length <= MAX_PATH && platform::StartsWithDriveLetter(windows))
            return std::wstring(windows, 2) + L'\\';
        return std::wstring(L"C:\\");
    }();
    return root;
}

namespace {

std::atomic<bool> gUnitStarted{false};

} // namespace

void NavoraUnitStartup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (classlib::IsMainThread()) {
            // Shell extensions and drivers loaded into the process must not see these conditions raised.
            unsigned int control = 0;
            _controlfp_s(&control, _EM_INVALID | _EM_ZERODIVIDE, _EM_INVALID | _EM_ZERODIVIDE);
        }
        ShellIdListArrayFormat();
        SystemDriveRoot();
        IconIndexCache();
        TypeNameCache();
        gUnitStarted.store(true);
    });
}

bool NavoraUnitStarted() noexcept
{
    return gUnitStarted.load();
}

bool StartNavoraUnitWithProcess() noexcept
{
    // A library's static initialisers run inside the loader lock, where the start-up's window-system calls
    // must not be made: there the first use starts the unit.
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&gUnitStarted), &self) ||
        self != GetModuleHandleW(nullptr))
        return false;
    try {
        NavoraUnitStartup();
    } catch (...) {
        return false; // the first use tries again and reports the failure
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Icon indices

int TKivSystemImageList::GetIndexFromExtension(const std::wstring& Extension, TKivImageListSize aSize, bool Opened)
{
    const std::wstring probe = ExtensionProbe(Extension, aSize, Opened);
    TCache<int>& cache = IconIndexCache();
    platform::ScopedLock lock = cache.lock.Lock();
    if (auto found = cache.entries.find(probe); found != cache.entries.end())
        return found->second;
    SHFILEINFOW info;
    const UINT flags = SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SizeFlag(aSize) | (Opened ? SHGFI_OPENICON : 0u);
    const int index = AskShell(probe.c_str(), FILE_ATTRIBUTE_NORMAL, flags, info) ? info.iIcon : -1;
    cache.entries.emplace(probe, index);
    return index;
}

int TKivSystemImageList::GetIndexFromPath(const std::wstring& pFullPath, TKivImageListSize pSize, bool pOpened)
{
    if (!pFullPath.empty()) {
        SHFILEINFOW info;
        platform::FsRedirectionGuard redirection;
        if (AskShell(pFullPath.c_str(), 0, SHGFI_SYSICONINDEX | SizeFlag(pSize), info) && info.iIcon >= 0)
            return info.iIcon;
    }
    if (pFullPath == L"*" || IsExistingFolder(pFullPath))
        return GetFolderIconNumber(false);
    return GetIndexFromPathByExt(pFullPath, pSize, pOpened);
}

int TKivSystemImageList::GetIndexFromPathByExt(const std::wstring& Path, TKivImageListSize aSize, bool Opened)
{
    if (!Path.empty()) {
        // A folder path, a UNC server ("\\server") or share ("\\server\share").
        if (Path.back() == L'\\' || (Path.front() == L'\\' && std::count(Path.begin(), Path.end(), L'\\') <= 3))
            return GetFolderIconNumber(Opened);
    }
    return GetIndexFromExtension(ExtensionOfPath(Path), aSize, Opened);
}

int TKivSystemImageList::GetIndexFromItemIdList(IItemIdList* AbsoluteItemIdList, TKivImageListSize aSize,
                                                bool Opened)
{
    if (!AbsoluteItemIdList || AbsoluteItemIdList->IsInvalid())
        return -1;
    LPITEMIDLIST pidl = AbsoluteItemIdList->WindowsPointer();
    if (!pidl)
        return -1;
    SHFILEINFOW info;
    const UINT flags = SHGFI_PIDL | SHGFI_SYSICONINDEX | SizeFlag(aSize) | (Opened ? SHGFI_OPENICON : 0u);
    return AskShell(reinterpret_cast<LPCWSTR>(pidl), 0, flags, info) ? info.iIcon : -1;
}

int TKivSystemImageList::GetFolderIconNumber(bool opened)
{
    static std::once_flag once[2];
    static int icons[2] = {-1, -1};
    const std::size_t state = opened ? 1 : 0;
    std::call_once(once[state], [state] { icons[state] = ComputeFolderIcon(state == 1); });
    return icons[state];
}

int TKivSystemImageList::GetUnknownFileIconNumber()
{
    static const int icon =
        GetIndexFromExtension(L"lxvbf_unknown_extension", TKivImageListSize::si_Small, false);
    return icon;
}

// ---------------------------------------------------------------------------------------------------------
// Type names

std::wstring TKivSystemImageList::GetFileType(const std::wstring& pExtension)
{
    std::wstring probe = SystemDriveRoot() + L"test";
    if (!pExtension.empty() && pExtension.front() != L'.')
        probe += L'.';
    probe = platform::UpperCase(probe + pExtension);
    TCache<std::wstring>& cache = TypeNameCache();
    platform::ScopedLock lock = cache.lock.Lock();
    if (auto found = cache.entries.find(probe); found != cache.entries.end())
        return found->second;
    SHFILEINFOW info;
    if (!AskShell(probe.c_str(), FILE_ATTRIBUTE_NORMAL, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES, info))
        return {};
    std::wstring name = Trimmed(info.szTypeName);
    // No name is no answer: asked again next time.
    if (!name.empty())
        cache.entries.emplace(probe, name);
    return name;
}

} // namespace navora
