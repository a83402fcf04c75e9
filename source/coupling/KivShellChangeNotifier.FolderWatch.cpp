#include "coupling/KivShellChangeNotifier.FolderWatch.h"

#include "coupling/KivSelectionList.h"
#include "platform/PathText.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace navora {

namespace {

constexpr DWORD kBufferBytes = 64 * 1024; // the most a network folder hands over in one read
constexpr DWORD kRootCheckMs = 500;
constexpr DWORD kReopenMs = 5000;
// The most folders listed for one folder that appears below a recursive watch.
constexpr std::size_t kAdoptLimit = 64;
// The most known folders opened again after the watch opened its folder again.
constexpr std::size_t kRewatchLimit = 256;
constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE;

std::wstring ParentOf(const std::wstring& pPath)
{
    return TKivSelectionList::GetParentPathFromPath(pPath);
}

std::wstring Join(const std::wstring& pFolder, const std::wstring& pName)
{
    if (!pFolder.empty() && pFolder.back() == L'\\')
        return pFolder + pName;
    return pFolder + L'\\' + pName;
}

bool IsDriveRoot(const std::wstring& pPath)
{
    return pPath.size() == 3 && pPath[1] == L':' && pPath[2] == L'\\';
}

// The long-path form of a path for the file calls. A drive root keeps its backslash: without it ("\\?\C:")
// the name is the volume device, which is no folder, and a watched root would count as gone.
std::wstring ApiPath(const std::wstring& pPath)
{
    if (IsDriveRoot(pPath))
        return L"\\\\?\\" + pPath;
    return TKivSelectionList::GetUnicodeAPICallPath(pPath);
}

DWORD AttributesOf(const std::wstring& pPath)
{
    return GetFileAttributesW(ApiPath(pPath).c_str());
}

// Whether opening the folder may wait on the network.
bool IsRemote(const std::wstring& pPath)
{
    if (pPath.size() < 3 || pPath[1] != L':')
        return true;
    const wchar_t root[] = {pPath[0], L':', L'\\', 0};
    return GetDriveTypeW(root) == DRIVE_REMOTE;
}

// Whether the upper-case pPath lies below the upper-case pFolder.
bool IsBelow(const std::wstring& pPath, const std::wstring& pFolder)
{
    if (pFolder.empty() || pPath.size() <= pFolder.size() || pPath.compare(0, pFolder.size(), pFolder) != 0)
        return false;
    return pFolder.back() == L'\\' || pPath[pFolder.size()] == L'\\';
}

bool IsDirectory(const std::wstring& pPath)
{
    DWORD attributes = AttributesOf(pPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether a folder deleted while a watch holds it stays visible, and its watch is told nothing, until the
// watch lets go (Windows hides it at once and ends the watch's read). Asked once, of the platform itself:
// a folder in the temporary folder is opened as a watch opens it and then deleted.
bool DeletedFolderStaysWhileWatched()
{
    static const bool stays = [] {
        wchar_t temp[MAX_PATH + 1];
        if (!GetTempPathW(MAX_PATH, temp))
            return false;
        const std::wstring probe = Join(temp, L"navora-watch-probe-" + std::to_wstring(GetCurrentProcessId()) +
                                                   L"-" + std::to_wstring(GetTickCount64()));
        if (!CreateDirectoryW(probe.c_str(), nullptr))
            return false;
        platform::OwnedHandle held(CreateFileW(probe.c_str(), FILE_LIST_DIRECTORY,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        const bool removed = RemoveDirectoryW(probe.c_str()) != FALSE;
        const bool visible = GetFileAttributesW(probe.c_str()) != INVALID_FILE_ATTRIBUTES;
        held = platform::OwnedHandle();
        if (!removed)
            RemoveDirectoryW(probe.c_str());
        return removed && visible;
    }();
    return stays;
}

class ComApartment {
public:
    ComApartment() noexcept : fInitialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment()
    {
        if (fInitialized)
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool fInitialized;
};

} // namespace

bool WatchedFolderExists(const std::wstring& pFolder)
{
    return IsDirectory(pFolder);
}

// ---------------------------------------------------------------------------------------------------------
// Inbox

TKivFolderWatchInbox::TKivFolderWatchInbox(TApply pApply)
{
    using Inbox = classlib::TInbox<TKivWatchedChange>;
    fInbox = Inbox::Create({.Apply =
                                [this, apply = std::move(pApply)](TKivWatchedChange& pChange) {
                                    // From here on a change in the folder needs a folder update of its own.
                                    if (pChange.Event == TNotificationEvent::neFolderUpdate) {
                                        std::lock_guard lock(fLock);
                                        fPendingUpdates.erase(platform::UpperCase(pChange.Path1));
                                    }
                                    apply(pChange);
                                },
                            .Fold = [this](std::deque<TKivWatchedChange>& pBacklog) { Fold(pBacklog); }},
                           {.SliceMs = kSliceMs, .MaxBacklog = kMaxBacklog, .MaxWaitMs = kMaxWaitMs});
}

TKivFolderWatchInbox::~TKivFolderWatchInbox()
{
    fInbox->Close();
}

void TKivFolderWatchInbox::Push(TKivWatchedChange pChange)
{
    std::lock_guard lock(fLock);
    if (fInbox->IsClosed())
        return;
    if (!pChange.RootGone) {
        const std::wstring parent = platform::UpperCase(ParentOf(pChange.Path1));
        const bool covered1 = fPendingUpdates.count(parent) != 0;
        const bool covered2 =
            pChange.Path2.empty() || fPendingUpdates.count(platform::UpperCase(ParentOf(pChange.Path2))) != 0;
        if (covered1 && covered2) {
            ++fCoalesced;
            return;
        }
    }
    fInbox->Push(std::move(pChange));
}

void TKivFolderWatchInbox::PushFolderUpdate(const std::wstring& pFolder, std::uintptr_t pWatchId,
                                            std::uint64_t pLost)
{
    std::lock_guard lock(fLock);
    if (fInbox->IsClosed())
        return;
    fCoalesced += pLost;
    if (fPendingUpdates.insert(platform::UpperCase(pFolder)).second) {
        TKivWatchedChange update;
        update.Event = TNotificationEvent::neFolderUpdate;
        update.Path1 = pFolder;
        update.Tick = GetTickCount64();
        update.WatchId = pWatchId;
        fInbox->Push(std::move(update));
    }
}

void TKivFolderWatchInbox::AddUpdateLocked(std::deque<TKivWatchedChange>& pTo, const std::wstring& pFolder,
                                           std::uintptr_t pWatchId)
{
    if (!fPendingUpdates.insert(platform::UpperCase(pFolder)).second)
        return;
    TKivWatchedChange update;
    update.Event = TNotificationEvent::neFolderUpdate;
    update.Path1 = pFolder;
    update.Tick = GetTickCount64();
    update.WatchId = pWatchId;
    pTo.push_back(std::move(update));
}

void TKivFolderWatchInbox::Fold(std::deque<TKivWatchedChange>& pBacklog)
{
    std::deque<TKivWatchedChange> kept;
    for (auto& change : pBacklog) {
        if (change.RootGone || (change.Event == TNotificationEvent::neFolderUpdate &&
                                fPendingUpdates.count(platform::UpperCase(change.Path1)))) {
            kept.push_back(std::move(change));
            continue;
        }
        AddUpdateLocked(kept, ParentOf(change.Path1), change.WatchId);
        if (!change.Path2.empty())
            AddUpdateLocked(kept, ParentOf(change.Path2), change.WatchId);
        ++fCoalesced;
    }
    pBacklog.swap(kept);
}

void TKivFolderWatchInbox::CountSeen(std::uint64_t pCount) noexcept
{
    std::lock_guard lock(fLock);
    fSeen += pCount;
}

void TKivFolderWatchInbox::Close() noexcept
{
    fInbox->Close();
    std::lock_guard lock(fLock);
    fPendingUpdates.clear();
}

std::uint64_t TKivFolderWatchInbox::Seen() const noexcept
{
    std::lock_guard lock(fLock);
    return fSeen;
}

std::uint64_t TKivFolderWatchInbox::Coalesced() const noexcept
{
    std::lock_guard lock(fLock);
    return fCoalesced;
}

// ---------------------------------------------------------------------------------------------------------
// Watch

TKivFolderWatch::TKivFolderWatch(std::wstring pFolder, bool pRecursive, TNotificationEvents pEventFilter,
                                 std::shared_ptr<TKivFolderWatchInbox> pInbox)
    : fFolder(std::move(pFolder)), fRecursive(pRecursive), fEventFilter(pEventFilter), fInbox(std::move(pInbox)),
      fStopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), fReleased(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

TKivFolderWatch::~TKivFolderWatch()
{
    // Armed by Start but never run: the read must end before its buffer does.
    CancelRead();
}

std::shared_ptr<TKivFolderWatch> TKivFolderWatch::Start(const std::wstring& pFolder, bool pRecursive,
                                                        TNotificationEvents pEventFilter,
                                                        std::shared_ptr<TKivFolderWatchInbox> pInbox)
{
    std::shared_ptr<TKivFolderWatch> watch(new TKivFolderWatch(pFolder, pRecursive, pEventFilter, std::move(pInbox)));
    if (!watch->fStopEvent || !watch->fReleased)
        return nullptr;
    // Registrations start their watches on the main thread, which lives as long as the read it issues here.
    if (!IsRemote(pFolder))
        watch->Arm();
    // The thread holds the watch while it runs: stopping never waits for it, the thread ends on its own.
    std::thread(&TKivFolderWatch::Run, watch).detach();
    return watch;
}

void TKivFolderWatch::Stop() noexcept
{
    SetEvent(fStopEvent.Get());
}

void TKivFolderWatch::StopAndRelease(DWORD pTimeoutMs) noexcept
{
    Stop();
    WaitForSingleObject(fReleased.Get(), pTimeoutMs);
}

void TKivFolderWatch::Run(std::shared_ptr<TKivFolderWatch> pSelf)
{
    try {
        ComApartment apartment;
        pSelf->Watch();
    } catch (...) {
        // A watch that fails ends quietly: the shell's own registration goes on.
    }
    pSelf->CancelRead();
    pSelf->fFolderHandle = platform::OwnedHandle();
    SetEvent(pSelf->fReleased.Get());
}

bool TKivFolderWatch::RootExists(HANDLE pWatched) const
{
    if (!IsDirectory(fFolder))
        return false;
    // A folder whose deletion waits only for the watch's own handle to close still answers its attributes.
    FILE_STANDARD_INFO info{};
    if (pWatched && GetFileInformationByHandleEx(pWatched, FileStandardInfo, &info, sizeof(info)) && info.DeletePending)
        return false;
    platform::OwnedHandle probe(CreateFileW(ApiPath(fFolder).c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (probe)
        return true;
    const DWORD error = GetLastError();
    return error != ERROR_ACCESS_DENIED && error != ERROR_DELETE_PENDING && error != ERROR_FILE_NOT_FOUND &&
           error != ERROR_PATH_NOT_FOUND;
}

bool TKivFolderWatch::OpenFolder()
{
    fFolderHandle =
        platform::OwnedHandle(CreateFileW(ApiPath(fFolder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    return static_cast<bool>(fFolderHandle);
}

bool TKivFolderWatch::IssueRead()
{
    ResetEvent(fIoDone.Get());
    fOverlapped = OVERLAPPED{};
    fOverlapped.hEvent = fIoDone.Get();
    return ReadDirectoryChangesW(fFolderHandle.Get(), fBuffer.data(), kBufferBytes, fRecursive, kNotifyFilter,
                                 nullptr, &fOverlapped, nullptr) != FALSE;
}

void TKivFolderWatch::CancelRead() noexcept
{
    if (!fArmed || !fFolderHandle)
        return;
    CancelIoEx(fFolderHandle.Get(), &fOverlapped);
    DWORD ignored = 0;
    GetOverlappedResult(fFolderHandle.Get(), &fOverlapped, &ignored, TRUE);
    fArmed = false;
}

bool TKivFolderWatch::Arm()
{
    fArmTried = true;
    if (!fIoDone)
        fIoDone = platform::OwnedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (fBuffer.empty())
        fBuffer.resize(kBufferBytes / sizeof(DWORD));
    fArmed = fIoDone && OpenFolder() && IssueRead();
    if (!fArmed)
        fFolderHandle = platform::OwnedHandle();
    return fArmed;
}

std::uint64_t TKivFolderWatch::LastWriteTime() const noexcept
{
    FILETIME time{};
    GetFileTime(fFolderHandle.Get(), nullptr, nullptr, &time);
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void TKivFolderWatch::Watch()
{
    if (!fArmed && (fArmTried || !Arm())) {
        // Not a folder, or the file system cannot watch it: the shell's registration is all there is.
        if (!RootExists())
            ReportRootGone();
        return;
    }
    std::vector<DWORD> received(kBufferBytes / sizeof(DWORD));

    // Folders present before the watch began, so that their later removal is told apart from a file's.
    LearnFolders(fFolder);

    std::wstring renamedFrom;
    DWORD quietMs = 0;
    // The folder's write time at the last quiet moment, and whether any record came since: a flood made by
    // another program can be lost on its way without a word of overflow (Wine's file-system events), and a
    // folder whose entries changed while no record came is read again.
    std::uint64_t quietWriteTime = LastWriteTime();
    bool recordsSinceQuiet = false;
    for (;;) {
        HANDLE handles[2] = {fStopEvent.Get(), fIoDone.Get()};
        DWORD signalled = WaitForMultipleObjects(2, handles, FALSE, kRootCheckMs);
        if (signalled == WAIT_OBJECT_0) {
            CancelRead();
            return;
        }
        if (signalled != WAIT_OBJECT_0 + 1) {
            // Some file systems never complete the read when the watched folder itself goes away.
            if (!RootExists(fFolderHandle.Get())) {
                CancelRead();
                ReportRootGone();
                return;
            }
            if (const std::uint64_t written = LastWriteTime(); written != quietWriteTime) {
                if (!recordsSinceQuiet)
                    fInbox->PushFolderUpdate(fFolder, Id(), 0);
                quietWriteTime = written;
            }
            recordsSinceQuiet = false;
            quietMs += kRootCheckMs;
            if (quietMs < kReopenMs || !DeletedFolderStaysWhileWatched())
                continue;
            quietMs = 0;
            // Where a folder is deleted only when its last handle closes and its watchers are told nothing, the
            // watch lets go of the folder after a quiet while, so that such a deletion completes and is seen. A
            // change of the folder's own entries in that moment shows in its write time: it is read again then.
            const std::uint64_t before = LastWriteTime();
            CancelRead();
            fFolderHandle = platform::OwnedHandle();
            if (!RootExists()) {
                ReportRootGone();
                return;
            }
            if (!Arm()) {
                if (!RootExists())
                    ReportRootGone();
                return;
            }
            if (LastWriteTime() != before)
                fInbox->PushFolderUpdate(fFolder, Id(), 0);
            quietWriteTime = LastWriteTime();
            RewatchKnownFolders();
            continue;
        }
        quietMs = 0;
        DWORD bytes = 0;
        const BOOL ok = GetOverlappedResult(fFolderHandle.Get(), &fOverlapped, &bytes, FALSE);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (ok && bytes > 0)
            std::memcpy(received.data(), fBuffer.data(), bytes);
        // The next read is under way before this one's changes are handled, so that none slips between.
        fArmed = IssueRead();
        if (ok && bytes > 0) {
            recordsSinceQuiet = true;
            Report(reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(received.data()), renamedFrom);
        } else if ((ok && bytes == 0) || error == ERROR_NOTIFY_ENUM_DIR) {
            // The system's buffer overflowed: what happened is unknown, the folder must be read again.
            fInbox->PushFolderUpdate(fFolder, Id(), 0);
        }
        if (!fArmed || !ok) {
            if (!RootExists(fFolderHandle.Get())) {
                CancelRead();
                ReportRootGone();
                return;
            }
            if (!fArmed)
                return;
        }
        if (WaitForSingleObject(fStopEvent.Get(), 0) == WAIT_OBJECT_0) {
            CancelRead();
            return;
        }
    }
}

// The subfolders of pFolder become known as folders.
void TKivFolderWatch::LearnFolders(const std::wstring& pFolder)
{
    WIN32_FIND_DATAW data;
    TKivFindHandle find(FindFirstFileExW(TKivSelectionList::GetUnicodeAPICallPath(Join(pFolder, L"*")).c_str(),
                                         FindExInfoBasic, &data, FindExSearchLimitToDirectories, nullptr, 0));
    if (!find)
        return;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !TKivSelectionList::IsFolderToIgnore(data.cFileName))
            fKnownFolders.insert(platform::UpperCase(Join(pFolder, data.cFileName)));
    } while (find.FindNext(data));
}

void TKivFolderWatch::Report(const FILE_NOTIFY_INFORMATION* pFirst, std::wstring& pRenamedFrom)
{
    std::uint64_t seen = 0;
    for (const FILE_NOTIFY_INFORMATION* info = pFirst;;) {
        ++seen;
        const std::wstring path = Join(fFolder, std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t)));
        LearnParents(path);
        switch (info->Action) {
        case FILE_ACTION_ADDED: {
            const bool folder = IsDirectory(path);
            if (folder)
                fKnownFolders.insert(platform::UpperCase(path));
            else
                ForgetFolder(path);
            Emit(folder ? TNotificationEvent::neFolderCreate : TNotificationEvent::neFileCreate, path, {});
            if (folder && fRecursive)
                AdoptNewFolder(path);
            break;
        }
        case FILE_ACTION_REMOVED:
            // The record does not say what was removed: a folder only where the watch knows it as one.
            Emit(ForgetFolder(path) ? TNotificationEvent::neFolderDelete : TNotificationEvent::neFileDelete, path, {});
            break;
        case FILE_ACTION_MODIFIED:
            // A folder's own time changes with every change inside it, which is reported by itself.
            if (!fKnownFolders.count(platform::UpperCase(path)))
                Emit(TNotificationEvent::neFileChange, path, {});
            break;
        case FILE_ACTION_RENAMED_OLD_NAME:
            pRenamedFrom = path;
            break;
        case FILE_ACTION_RENAMED_NEW_NAME: {
            const bool folder = (!pRenamedFrom.empty() && MoveFolder(pRenamedFrom, path)) || IsDirectory(path);
            if (folder)
                fKnownFolders.insert(platform::UpperCase(path));
            if (pRenamedFrom.empty()) {
                // Moved in from outside the watched folder.
                Emit(folder ? TNotificationEvent::neFolderCreate : TNotificationEvent::neFileCreate, path, {});
                if (folder && fRecursive)
                    AdoptNewFolder(path);
            } else {
                Emit(folder ? TNotificationEvent::neFolderRename : TNotificationEvent::neFileRename, pRenamedFrom, path);
            }
            pRenamedFrom.clear();
            break;
        }
        default:
            break;
        }
        if (info->NextEntryOffset == 0)
            break;
        info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(reinterpret_cast<const BYTE*>(info) +
                                                                info->NextEntryOffset);
    }
    fInbox->CountSeen(seen);
}

// Every folder between the watched one and a reported item is a folder, whatever happens to it later.
void TKivFolderWatch::LearnParents(const std::wstring& pPath)
{
    const std::wstring root = platform::UpperCase(fFolder);
    for (std::wstring parent = platform::UpperCase(ParentOf(pPath)); IsBelow(parent, root); parent = ParentOf(parent))
        if (!fKnownFolders.insert(parent).second)
            break;
}

// A folder that appeared below a recursive watch. Its content may have been written before the file system
// watched it (some watch a new subfolder only once they have seen it appear), and a folder moved in arrives
// with its content and no change for that. Listing the folder opens it, which on such file systems also
// starts watching it, so whatever it holds by then is found here and whatever comes later is reported: a
// folder update stands for what was found, and its subfolders are known as folders from then on.
void TKivFolderWatch::AdoptNewFolder(const std::wstring& pFolder)
{
    std::vector<std::wstring> pending{pFolder};
    for (std::size_t listed = 0; !pending.empty() && listed < kAdoptLimit; ++listed) {
        const std::wstring folder = std::move(pending.back());
        pending.pop_back();
        WIN32_FIND_DATAW data;
        TKivFindHandle find(FindFirstFileExW(TKivSelectionList::GetUnicodeAPICallPath(Join(folder, L"*")).c_str(),
                                             FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
        if (!find)
            continue;
        bool hasContent = false;
        do {
            if (TKivSelectionList::IsFolderToIgnore(data.cFileName))
                continue;
            hasContent = true;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                std::wstring child = Join(folder, data.cFileName);
                fKnownFolders.insert(platform::UpperCase(child));
                pending.push_back(std::move(child));
            }
        } while (find.FindNext(data));
        find.Close();
        if (hasContent)
            Emit(TNotificationEvent::neFolderUpdate, folder, {});
    }
}

// The watch opened its folder again. Some file systems watch the subfolders of a recursive watch one by one,
// as they see them appear or be opened, and forget them with the watch's handle; a subfolder further down
// may even stay behind with a watch of its own that reports to nobody until a watch is made and ended on
// it. So each known folder, parents first, gets such a short watch and is then opened afresh, which puts
// it under the folder's new watch again.
void TKivFolderWatch::RewatchKnownFolders()
{
    if (!fRecursive || fKnownFolders.empty())
        return;
    std::vector<std::wstring> folders(fKnownFolders.begin(), fKnownFolders.end());
    std::sort(folders.begin(), folders.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() < b.size(); });
    if (folders.size() > kRewatchLimit)
        folders.resize(kRewatchLimit);
    platform::OwnedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done)
        return;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (const std::wstring& folder : folders) {
        const std::wstring path = ApiPath(folder);
        {
            platform::OwnedHandle handle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, kShare, nullptr, OPEN_EXISTING,
                                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
            if (!handle)
                continue;
            DWORD buffer[64];
            OVERLAPPED overlapped{};
            overlapped.hEvent = done.Get();
            ResetEvent(done.Get());
            if (ReadDirectoryChangesW(handle.Get(), buffer, sizeof(buffer), FALSE, FILE_NOTIFY_CHANGE_DIR_NAME, nullptr,
                                      &overlapped, nullptr)) {
                CancelIoEx(handle.Get(), &overlapped);
                DWORD ignored = 0;
                GetOverlappedResult(handle.Get(), &overlapped, &ignored, TRUE);
            }
        }
        platform::OwnedHandle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, kShare, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
}

// A removed item: whether it was a known folder. Known folders below it are gone with it.
bool TKivFolderWatch::ForgetFolder(const std::wstring& pPath)
{
    const std::wstring upper = platform::UpperCase(pPath);
    if (fKnownFolders.erase(upper) == 0)
        return false;
    for (auto it = fKnownFolders.begin(); it != fKnownFolders.end();)
        it = IsBelow(*it, upper) ? fKnownFolders.erase(it) : std::next(it);
    return true;
}

// A renamed item: whether it was a known folder. Known folders below it move with it.
bool TKivFolderWatch::MoveFolder(const std::wstring& pFrom, const std::wstring& pTo)
{
    const std::wstring from = platform::UpperCase(pFrom), to = platform::UpperCase(pTo);
    if (fKnownFolders.erase(from) == 0)
        return false;
    std::vector<std::wstring> moved;
    for (auto it = fKnownFolders.begin(); it != fKnownFolders.end();) {
        if (IsBelow(*it, from)) {
            moved.push_back(to + it->substr(from.size()));
            it = fKnownFolders.erase(it);
        } else {
            ++it;
        }
    }
    fKnownFolders.insert(moved.begin(), moved.end());
    fKnownFolders.insert(to);
    return true;
}

void TKivFolderWatch::Emit(TNotificationEvent pEvent, const std::wstring& pPath1, const std::wstring& pPath2)
{
    if (!fEventFilter.Contains(pEvent))
        return;
    TKivWatchedChange change;
    change.Event = pEvent;
    change.Path1 = pPath1;
    change.Path2 = pPath2;
    change.Tick = GetTickCount64();
    change.WatchId = Id();
    fInbox->Push(std::move(change));
}

void TKivFolderWatch::ReportRootGone()
{
    TKivWatchedChange change;
    change.Event = IsDriveRoot(fFolder) ? TNotificationEvent::neDriveRemove : TNotificationEvent::neFolderDelete;
    change.Path1 = fFolder;
    change.Tick = GetTickCount64();
    change.WatchId = Id();
    change.RootGone = true;
    fInbox->Push(std::move(change));
}

} // namespace navora
