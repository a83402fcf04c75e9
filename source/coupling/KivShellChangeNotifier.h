#pragma once
// The shell change notifier: registers items with the shell's change-notification service, receives its
// notifications on a hidden window of the main thread, maps them to TNotificationEvent values, suppresses
// duplicates and fires OnChange (paths) and OnChangePIDL (item identifier lists). Registered file-system
// folders are also watched directly, so that changes made by other programs arrive as well.

#include <windows.h>

#include "coupling/KivSelectionList.h"
#include "coupling/ShellLink.h"
#include "navora/Navora.Notifier.h"
#include "shell/Kiv.Shell.Types.Collection.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace navora {

class TKivShellChangeNotifier;
class TKivFolderWatchInbox;
struct TKivWatchedChange;

using TKivShellNotifierEvent = std::function<void(classlib::TObject* Sender, TNotificationEvent Event,
                                                  const std::wstring& path1, const std::wstring& path2)>;

// One registration: the shell's handle (0 while not registered), and the settings it was made with.
struct TNotificationDetails {
    ULONG_PTR NotificationHandle = 0;
    bool Recursive = false;
    TNotificationEvents EventFilter;
};

// Every event from neAssociationChange to neImageListChange (524287).
inline constexpr TNotificationEvents kDefaultNotificationEvents = TNotificationEvents::FromBits(0x7FFFF);
// The message the shell sends to the hidden window for each notification (WM_USER + 987).
inline constexpr UINT WM_KIV_SHELL_NOTIFY = WM_USER + 987;

// The union of the shell event flags (SHCNE_) the members of the filter register for.
LONG ShellEventMask(TNotificationEvents pEvents) noexcept;
// The member a shell event code maps back to: each single flag to its member, SHCNE_NETSHARE and
// SHCNE_NETUNSHARE to neNetShare, anything else (combined codes too) to neUnknown.
TNotificationEvent EventFromShellCode(LONG pCode) noexcept;
// The root ("X:\") of the lowest drive in the bit mask that a free-space notification carries in the 32
// bits after the size field of its first list (bit 0 = A); empty when there is none.
std::wstring DriveRootFromFreeSpaceList(PCUIDLIST_RELATIVE pRawList) noexcept;

// The paths of the notifier's registrations. Adding a path (outside BeginUpdate/EndUpdate) registers it,
// removing one deregisters it.
class TKivShellChangeNotifierList : public TKivPathList {
public:
    explicit TKivShellChangeNotifierList(TKivShellChangeNotifier* pOwner);
    using TKivPathList::Assign;
    // Clears the list and registers every path of pValue with the owner.
    void Assign(const TKivPathList& pValue);

protected:
    void DoAdd(const std::wstring& pPath, int pIndex) override;
    void DoRemove(const std::wstring& pPath, int pIndex) override;

private:
    TKivShellChangeNotifier* fOwner;
};

// Counters of the direct folder watches, for diagnostics.
struct TKivFolderWatchStatistics {
    // Changes the watches read from the file system.
    std::uint64_t Seen = 0;
    // Changes replaced by a folder-update event because they came faster than they could be delivered, or
    // the file system dropped its record of them.
    std::uint64_t Coalesced = 0;
    // Changes that the shell had already reported (or reported afterwards) and that arrived once.
    std::uint64_t Echoes = 0;
};

class TKivShellChangeNotifier : public TKivBaseComponent, public IKivShellChangeNotifier {
public:
    explicit TKivShellChangeNotifier(classlib::TComponent* AOwner);
    // Create(nil) with duplicate checking switched on or off; off registers anew on every call.
    explicit TKivShellChangeNotifier(bool pCheckForDuplicates);
    ~TKivShellChangeNotifier() override;

    // Registers the item (ignored when invalid; raises EInvalidArgument for null); an empty filter is the
    // component's EventFilter. From another thread the registration is queued to the main thread.
    void AddItemIdList(IItemIdList* pItemIdList, bool pRecursive, TNotificationEvents pEventFilter) override;
    void AddItemIdList(IItemIdList* pItemIdList, TNotificationEvents pEventFilter = {});
    void AddPath(const std::wstring& pPath);
    // Registers every item of the collection, in its order, each with the component's EventFilter (raises
    // EInvalidArgument for null).
    void Add(IItemIdListCollection* pItemIdLists);
    // From another thread the removal is queued to the main thread, behind that thread's additions.
    void RemoveItemIdList(IItemIdList* pItemIdList);
    void RemovePath(const std::wstring& pPath);
    void Clear();

    bool Enabled() const override;
    void SetEnabled(bool pValue) override;
    // Default for new registrations; true at creation.
    bool Recursive() const noexcept { return fRecursive; }
    void SetRecursive(bool pValue);
    // The events delivered; 524287 at creation.
    TNotificationEvents EventFilter() const noexcept { return fEventFilter; }
    void SetEventFilter(TNotificationEvents pValue);
    // When set, events fire on a pool thread.
    bool NotifyAsynchronously() const noexcept { return fNotifyAsynchronously; }
    void SetNotifyAsynchronously(bool pValue) noexcept { fNotifyAsynchronously = pValue; }
    // The display paths of the registrations.
    TKivShellChangeNotifierList* Directories();
    // The hidden window (null at design time).
    HWND Handle() const noexcept { return fHandle; }
    int Count() const;
    // The stored settings of the item's registration; false when it is not registered.
    bool GetDetails(IItemIdList* pItemIdList, TNotificationDetails& pDetails) const;
    TKivFolderWatchStatistics FolderWatchStatistics() const;

    platform::ComPtr<ICancellationIndicator> CancellationIndicator() override;
    void HandleChange(TNotificationEvent pEvent, IItemIdList* pItemIdList1, IItemIdList* pItemIdList2,
                      bool pAlways) override;
    TKivShellNotifierEventPIDL ChangePIDLHandler() override { return OnChangePIDL; }

    TKivShellNotifierEvent OnChange;
    TKivShellNotifierEventPIDL OnChangePIDL;

protected:
    void Loaded() override;
    virtual void DoChange(TNotificationEvent pEvent, const std::wstring& pPath1, const std::wstring& pPath2);
    virtual void DoChangePIDL(TNotificationEvent pEvent, const IItemIdListPtr& pItemIdList1,
                              const IItemIdListPtr& pItemIdList2);
    // Steps after the shell's notification lock: mapping, filter, the item pair, delivery. The lists are
    // the two the lock handed out (the second may be null).
    void DispatchShellNotification(LONG pEventCode, PCIDLIST_ABSOLUTE pRawList1, PCIDLIST_ABSOLUTE pRawList2);
    void StartNotification();
    void StopNotification();

private:
    struct TEntry;
    struct TEchoFilter;
    struct TDeliveryGate;

    void Construct();
    void AllocateHandle();
    void DeallocateHandle();
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT MessageHandler(UINT msg, WPARAM wp, LPARAM lp);
    void RegisterEntry(IItemIdList* pItemIdList, bool pRecursive, TNotificationEvents pEventFilter);
    ULONG_PTR RegisterItemIdList(IItemIdList* pItemIdList, bool pRecursive, TNotificationEvents pEventFilter);
    static void DeregisterItemIdList(ULONG_PTR pHandle) noexcept;
    void StartWatch(TEntry& pEntry);
    void StopWatch(TEntry& pEntry) noexcept;
    void RemoveDefaultItemIdList();
    void ClearDirectoriesCache();
    TEntry* FindEntryLocked(IItemIdList* pItemIdList);
    const TEntry* FindEntryLocked(IItemIdList* pItemIdList) const;
    // Main thread: delivers one change a folder watch saw.
    void ApplyWatchedChange(TKivWatchedChange& pChange);
    void RemoveWatchedRegistration(std::uintptr_t pWatchId);
    // The shell reported pItem removed: a watch of it lets go of the folder at once.
    void ReleaseRemovedWatch(IItemIdList* pItem);
    // Whether another source (the shell: 0, or a folder watch: its id) reported the same change a moment ago.
    bool IsEcho(TNotificationEvent pEvent, const std::wstring& pPath1, const std::wstring& pPath2,
                std::uintptr_t pSource);
    // pFresh: the items were made from their paths a moment ago, so reloading them would only parse them again.
    void Deliver(TNotificationEvent pEvent, const IItemIdListPtr& pItemIdList1, const IItemIdListPtr& pItemIdList2,
                 bool pFresh = false);
    void HandleChangeOf(TNotificationEvent pEvent, IItemIdList* pItemIdList1, IItemIdList* pItemIdList2, bool pReload);

    CancellationToken fCancellationToken;
    HWND fHandle = nullptr;
    bool fRecursive = true;
    TNotificationEvents fEventFilter = kDefaultNotificationEvents;
    std::uint64_t PrevTicks = 0;
    IItemIdListPtr fDefaultItemIdList;
    IItemIdListPtr fLastDriveRemoveItemIdList;
    bool fNotifyAsynchronously = false;
    std::vector<std::unique_ptr<TEntry>> fNotificationHandles;
    bool fStarted = false;
    bool fCheckForDuplicates = true;
    std::unique_ptr<TKivShellChangeNotifierList> fDirectories;
    // The path view no longer matches the registrations; it is rebuilt when next asked for.
    bool fDirectoriesStale = true;
    // Null once destruction began: a late HandleChange then skips duplicate suppression.
    std::atomic<std::mutex*> fDuplicationLock{nullptr};
    std::mutex fDuplicationMutex;
    mutable std::recursive_mutex fListLock;
    std::unique_ptr<TEchoFilter> fEchoes;
    std::shared_ptr<TKivFolderWatchInbox> fInbox;
    std::shared_ptr<TDeliveryGate> fDeliveries;
};

} // namespace navora
