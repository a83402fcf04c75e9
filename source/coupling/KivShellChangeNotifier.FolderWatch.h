#pragma once
// Direct watches of registered file-system folders (ReadDirectoryChangesW on a thread of their own), and
// the inbox through which their changes reach the notifier's window on the main thread.

#include <windows.h>

#include "classlib/Inbox.h"
#include "navora/Navora.Notifier.h"
#include "platform/OwnedHandle.h"
#include "shell/Kiv.Shell.Types.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace navora {

// One change a watch saw. Its items are made when it is delivered: most changes of a busy folder end up
// in a folder update, and the watch must keep pace with the file system.
struct TKivWatchedChange {
    TNotificationEvent Event = TNotificationEvent::neUnknown;
    std::wstring Path1;
    std::wstring Path2;
    // When the watch saw it (GetTickCount64).
    std::uint64_t Tick = 0;
    // The watch that saw it.
    std::uintptr_t WatchId = 0;
    // The watched folder itself is gone: the change reports it, and the watch has ended.
    bool RootGone = false;
};

// Changes on their way from the watch threads to the main thread, through the class library's inbox: it
// applies them in time slices and hands the thread back between slices. When more changes wait than the
// main thread has taken, or the oldest waited too long, the waiting changes of a folder are replaced by one
// folder-update event for it, and further changes in a folder whose update still waits add nothing, so that
// the main thread never falls behind by more than a bounded amount of work and no change goes unreported.
class TKivFolderWatchInbox {
public:
    static constexpr std::size_t kMaxBacklog = 128;
    // A change that waited this long means the main thread cannot keep up: the waiting ones are coalesced.
    static constexpr std::uint64_t kMaxWaitMs = 500;
    // Time the main thread gives the changes per drain.
    static constexpr std::uint64_t kSliceMs = 20;

    using TApply = std::function<void(TKivWatchedChange&)>;

    // pApply runs on the main thread for each change, oldest first.
    explicit TKivFolderWatchInbox(TApply pApply);
    ~TKivFolderWatchInbox();
    TKivFolderWatchInbox(const TKivFolderWatchInbox&) = delete;
    TKivFolderWatchInbox& operator=(const TKivFolderWatchInbox&) = delete;

    // From a watch thread.
    void Push(TKivWatchedChange pChange);
    // The watch lost track of what happened below pFolder: one folder update stands for all of it.
    void PushFolderUpdate(const std::wstring& pFolder, std::uintptr_t pWatchId, std::uint64_t pLost);
    void CountSeen(std::uint64_t pCount) noexcept;
    // No more changes are applied after this; waiting changes are dropped.
    void Close() noexcept;

    std::uint64_t Seen() const noexcept;
    std::uint64_t Coalesced() const noexcept;

private:
    // Under fLock (the inbox calls it while a push holds it): replaces the waiting changes by one folder
    // update per folder they happened in.
    void Fold(std::deque<TKivWatchedChange>& pBacklog);
    // Under fLock: a folder update for pFolder, unless one waits already.
    void AddUpdateLocked(std::deque<TKivWatchedChange>& pTo, const std::wstring& pFolder, std::uintptr_t pWatchId);

    mutable std::mutex fLock;
    // Upper-case folders with a folder update waiting: further changes below them add nothing.
    std::unordered_set<std::wstring> fPendingUpdates;
    std::uint64_t fSeen = 0;
    std::uint64_t fCoalesced = 0;
    std::shared_ptr<classlib::TInbox<TKivWatchedChange>> fInbox;
};

// Whether the folder (a drive root too) is there.
bool WatchedFolderExists(const std::wstring& pFolder);

// A watch of one folder (and its subfolders when recursive). Changes whose event is not in pEventFilter
// are not reported. The watch runs until Stop, or until the folder disappears, which it reports once.
// A folder on a local drive is watched from the moment Start returns, so that a change made right after
// the registration is seen; a network folder, whose opening may wait on the network, is opened by the
// watch's own thread.
class TKivFolderWatch {
public:
    static std::shared_ptr<TKivFolderWatch> Start(const std::wstring& pFolder, bool pRecursive,
                                                  TNotificationEvents pEventFilter,
                                                  std::shared_ptr<TKivFolderWatchInbox> pInbox);
    ~TKivFolderWatch();
    TKivFolderWatch(const TKivFolderWatch&) = delete;
    TKivFolderWatch& operator=(const TKivFolderWatch&) = delete;

    // Asks the thread to end; never waits for it.
    void Stop() noexcept;
    // Asks the thread to end and waits up to pTimeoutMs for it to close the folder (the thread answers
    // at once unless it is listing folders): a folder that was deleted is gone once no handle holds it.
    void StopAndRelease(DWORD pTimeoutMs) noexcept;
    std::uintptr_t Id() const noexcept { return reinterpret_cast<std::uintptr_t>(this); }
    const std::wstring& Folder() const noexcept { return fFolder; }

private:
    TKivFolderWatch(std::wstring pFolder, bool pRecursive, TNotificationEvents pEventFilter,
                    std::shared_ptr<TKivFolderWatchInbox> pInbox);
    static void Run(std::shared_ptr<TKivFolderWatch> pSelf);
    // Opens the folder and issues the first read; false when the folder cannot be watched.
    bool Arm();
    bool OpenFolder();
    bool IssueRead();
    void CancelRead() noexcept;
    std::uint64_t LastWriteTime() const noexcept;
    void Watch();
    void Report(const FILE_NOTIFY_INFORMATION* pFirst, std::wstring& pRenamedFrom);
    void LearnFolders(const std::wstring& pFolder);
    void LearnParents(const std::wstring& pPath);
    void AdoptNewFolder(const std::wstring& pFolder);
    void RewatchKnownFolders();
    bool ForgetFolder(const std::wstring& pPath);
    bool MoveFolder(const std::wstring& pFrom, const std::wstring& pTo);
    void Emit(TNotificationEvent pEvent, const std::wstring& pPath1, const std::wstring& pPath2);
    void ReportRootGone();
    // Whether the watched folder is still there (pWatched: the watch's own handle of it, or null).
    bool RootExists(HANDLE pWatched = nullptr) const;

    std::wstring fFolder;
    bool fRecursive;
    TNotificationEvents fEventFilter;
    std::shared_ptr<TKivFolderWatchInbox> fInbox;
    platform::OwnedHandle fStopEvent;
    // Set once the thread has closed the folder for good.
    platform::OwnedHandle fReleased;
    platform::OwnedHandle fFolderHandle;
    platform::OwnedHandle fIoDone;
    std::vector<DWORD> fBuffer;
    OVERLAPPED fOverlapped{};
    bool fArmTried = false;
    bool fArmed = false;
    // Upper-case paths of the folders known below the watched one, so that a removal can tell a folder
    // from a file after the item is gone.
    std::unordered_set<std::wstring> fKnownFolders;
};

} // namespace navora
