/*
 * Merges two sources of change for registered shell items into the OnChange and OnChangePIDL
 * events: the shell's notifications, which arrive at a hidden message window, and folder watches,
 * whose changes come through fInbox. File-system events from both meet in IsEcho, which drops what
 * another source has already told, and go on through Deliver to HandleChangeOf, which drops quick
 * repeats and calls the handlers. The registrations live in fNotificationHandles under fListLock;
 * they can exist without being live, and StartNotification and StopNotification switch them on and
 * off. Additions and removals requested on other threads are queued to the main thread.
 */
#include "coupling/KivShellChangeNotifier.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/MainThread.h"
#include "coupling/KivShellChangeNotifier.FolderWatch.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "platform/PathText.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace navora {

namespace {

using E = TNotificationEvent;
using classlib::IsMainThread;

constexpr const wchar_t* kUnitName = L"KivShellChangeNotifier";
constexpr const wchar_t* kWindowClass = L"TKivShellChangeNotifierWindow";
constexpr std::uint64_t kDuplicateWindowMs = 3000;
constexpr std::uint64_t kEchoWindowMs = 3000;
// Watches identify themselves by their own address (TKivFolderWatch::Id), which is not zero for a
// living object, so zero is free to stand for the shell.
constexpr std::uintptr_t kShellSource = 0;
// The longest the main thread waits for a watch to close a folder the shell reported removed; the watch's
// thread answers at once unless it is listing folders.
constexpr DWORD kReleaseWaitMs = 200;

// Events whose quick repetition for the same item HandleChangeOf drops. The first of them still
// reaches the handlers; only what follows within kDuplicateWindowMs is held back.
bool IsSuppressedEvent(E pEvent)
{
    return pEvent == E::neFileDelete || pEvent == E::neDriveAdd || pEvent == E::neDriveRemove ||
           pEvent == E::neMediaInsert;
}

// The events a folder watch reports as well as the shell.
bool IsFileSystemEvent(E pEvent)
{
    // DispatchShellNotification asks IsEcho only about these. An event outside the list has no
    // second source here, so comparing it would fill the filter for nothing.
    switch (pEvent) {
    case E::neFileCreate:
    case E::neFileDelete:
    case E::neFileChange:
    case E::neFileRename:
    case E::neFolderCreate:
    case E::neFolderDelete:
    case E::neFolderRename:
    case E::neFolderUpdate:
    case E::neDriveRemove:
        return true;
    default:
        return false;
    }
}

// Turns null into the shared notion of an empty item, so that code further down can call methods
// on both items without testing them.
IItemIdListPtr OrEmpty(IItemIdList* pItem)
{
    return pItem ? IItemIdListPtr(pItem) : TKivItemIdList::EmptyItem();
}

// For neImageListChange the shell's second list carries the changed system image index in the 32 bits
// after its size field (the layout of SHChangeDWORDAsIDList).
std::wstring ImageIndexText(IItemIdList* pItem)
{
    if (!pItem)
        return {};
    LPITEMIDLIST raw = pItem->WindowsPointer();
    // The size field counts its own two bytes, so a list that holds the index has a cb of at least
    // 2 + 4 = 6. Anything shorter gives an empty text, and HandleChangeOf then does not call
    // OnChange.
    if (!raw || raw->mkid.cb < sizeof(USHORT) + sizeof(DWORD))
        return {};
    std::int32_t index = 0;
    // The index starts at offset 2, which is not aligned for a 32-bit read, hence the byte copy.
    // An index of 37 comes back as the text "37".
    std::memcpy(&index, reinterpret_cast<const BYTE*>(raw) + sizeof(USHORT), sizeof(index));
    return std::to_wstring(index);
}

} // namespace

// One registration. A NotificationHandle of 0 means the shell is not registered for it, and a null
// Watch means no folder watch runs; StartNotification fills in whichever is missing. Item,
// recursion and filter stay while notification is stopped, so that it can be resumed from them.
struct TKivShellChangeNotifier::TEntry {
    IItemIdListPtr Item;
    TNotificationDetails Details;
    std::shared_ptr<TKivFolderWatch> Watch;
};

// Reports of the last moments, by event and paths, with the sources (the shell, or a folder watch) that
// made them. A report that another source already made once is its echo.
struct TKivShellChangeNotifier::TEchoFilter {
    struct TReport {
        std::uint64_t Tick;
        std::vector<std::uintptr_t> Sources;
    };

    // Returns true when the report repeats one that a different source made. Say watch A reports a
    // creation at 1000: a new report is stored. The shell tells the same at 1100: it is not among
    // that report's sources, so it is added and the call returns true. If A reports again at 1200,
    // it is already listed, so this counts as a second, real change. The shell's next message at
    // 1300 skips the first report, which lists it, and pairs with the second.
    bool IsEcho(const std::wstring& pKey, std::uintptr_t pSource, std::uint64_t pNow)
    {
        Expire(pNow);
        auto& reports = Reports[pKey];
        for (auto& report : reports)
            if (std::find(report.Sources.begin(), report.Sources.end(), pSource) == report.Sources.end()) {
                report.Sources.push_back(pSource);
                return true;
            }
        // Reports and Order must grow together: Expire relies on one Order entry for each stored
        // report.
        reports.push_back({pNow, {pSource}});
        Order.emplace_back(pNow, pKey);
        return false;
    }

    // Forgets reports once they are kEchoWindowMs old: one stored at 10000 goes when pNow reaches
    // 13000. Age counts from the first source, so an echo does not prolong a report's life. Order
    // is oldest first, which lets the loop stop at the first entry that is still young.
    void Expire(std::uint64_t pNow)
    {
        while (!Order.empty() && pNow - Order.front().first >= kEchoWindowMs) {
            auto it = Reports.find(Order.front().second);
            if (it != Reports.end()) {
                // Reports of one key are stored in the same order as their entries in Order, so
                // the front one is the one that expires here.
                it->second.pop_front();
                if (it->second.empty())
                    Reports.erase(it);
            }
            Order.pop_front();
        }
    }

    std::unordered_map<std::wstring, std::deque<TReport>> Reports;
    std::deque<std::pair<std::uint64_t, std::wstring>> Order;
    // Raised by the notifier's IsEcho and read by FolderWatchStatistics, both under the
    // duplication mutex.
    std::uint64_t Echoes = 0;
};

// Asynchronous deliveries pass through it: once the notifier is being destroyed, those that have not begun
// are dropped, and destruction waits for those under way, which use the notifier.
struct TKivShellChangeNotifier::TDeliveryGate {
    // Testing Closed and raising Running happen under one lock. Were they separate, CloseAndWait
    // could find Running at 0 just before a delivery began to use the notifier. Each successful
    // Enter needs one Leave; a refused one must not be followed by it.
    bool Enter()
    {
        std::lock_guard lock(Lock);
        if (Closed)
            return false;
        ++Running;
        return true;
    }

    void Leave()
    {
        std::lock_guard lock(Lock);
        --Running;
    }

    // Once Closed is set, Running can only fall, so finding 0 once is final. A delivery under way
    // counts itself in Running, so an asynchronous handler must not destroy the notifier: the wait
    // would be for itself.
    void CloseAndWait()
    {
        {
            std::lock_guard lock(Lock);
            Closed = true;
        }
        for (;;) {
            {
                // The lock is taken anew for each look and released before the pause, or Leave
                // could never lower the count.
                std::lock_guard lock(Lock);
                if (Running == 0)
                    return;
            }
            if (!IsMainThread()) {
                Sleep(1);
                continue;
            }
            // A handler may be waiting on the main thread: queued calls and sent messages are answered meanwhile.
            HANDLE sync = classlib::SyncEvent();
            // Wakes for a sent message or a queued call, and after 1 ms at the latest: a delivery
            // that ends signals nothing here, so Running has to be looked at again regularly.
            MsgWaitForMultipleObjects(1, &sync, FALSE, 1, QS_SENDMESSAGE);
            MSG message;
            // Peeking lets the system dispatch messages sent by other threads. PM_NOREMOVE with
            // the send-message filter leaves posted messages in the queue, so no ordinary input is
            // handled in the middle of destruction.
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            classlib::CheckSynchronize();
        }
    }

    std::mutex Lock;
    int Running = 0;
    bool Closed = false;
};

// ---------------------------------------------------------------------------------------------------------
// Life

TKivShellChangeNotifier::TKivShellChangeNotifier(classlib::TComponent* AOwner) : TKivBaseComponent(AOwner)
{
    Construct();
}

TKivShellChangeNotifier::TKivShellChangeNotifier(bool pCheckForDuplicates) : TKivBaseComponent(nullptr)
{
    Construct();
    fCheckForDuplicates = pCheckForDuplicates;
}

void TKivShellChangeNotifier::Construct()
{
    // In the designer neither window nor inbox is made. RegisterItemIdList then returns 0 for lack
    // of a window and StartWatch does nothing for lack of an inbox, so items can be held there
    // without being watched.
    if (!ComponentState().Contains(classlib::csDesigning))
        classlib::Synchronize([this] { AllocateHandle(); });
    fDirectories = std::make_unique<TKivShellChangeNotifierList>(this);
    fEchoes = std::make_unique<TEchoFilter>();
    fDeliveries = std::make_shared<TDeliveryGate>();
    // IsEcho, HandleChangeOf and FolderWatchStatistics reach the mutex through this pointer and do
    // without it when it is null; the destructor uses that to switch duplicate checking off.
    fDuplicationLock.store(&fDuplicationMutex);
    classlib::Assert(Enabled(), L"Wrong initial vlaue for Enabled property", kUnitName);
}

TKivShellChangeNotifier::~TKivShellChangeNotifier()
{
    fDuplicationLock.store(nullptr);
    // Additions, removals and clearings still queued from other threads test this token before
    // they touch the notifier; it must be cancelled while the object is whole.
    fCancellationToken.Cancel();
    // Comes before anything else is taken down, because deliveries already under way still use the
    // members and the handlers.
    fDeliveries->CloseAndWait();
    if (fInbox)
        fInbox->Close();
    {
        std::lock_guard lock(fListLock);
        // The shell would go on sending to a window that no longer exists: the registrations end here.
        for (auto& entry : fNotificationHandles) {
            StopWatch(*entry);
            // Exchanging the handle for 0 leaves the entry marked as not registered, so the same
            // registration cannot be ended twice.
            DeregisterItemIdList(std::exchange(entry->Details.NotificationHandle, 0));
        }
    }
    // A window can be destroyed only by the thread that created it, which Construct made the main
    // thread.
    if (fHandle)
        classlib::Synchronize([this] { DeallocateHandle(); });
}

void TKivShellChangeNotifier::AllocateHandle()
{
    classlib::Assert(IsMainThread(), ClassName() + L".AllocateHandle() must be called from main thread only.",
                     kUnitName);
    // The class is registered once per process and shared by all notifiers. The static initialiser
    // runs a single time even if several threads come here, and a failed registration stays 0, so
    // later notifiers raise an error too.
    static const ATOM windowClass = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &TKivShellChangeNotifier::WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassExW(&wc);
    }();
    if (!windowClass)
        classlib::RaiseLastOSError();
    // A message-only window: it is not shown and gets no broadcasts, but the shell can post to it.
    // The last argument hands the object to WindowProc, which picks it up in WM_NCCREATE.
    fHandle = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                              this);
    if (!fHandle)
        classlib::RaiseLastOSError();
    // The callback holds a bare pointer to the notifier, while running watches share ownership of
    // the inbox and may outlive it. The destructor's call of Close is what stops the inbox from
    // using that pointer.
    fInbox =
        std::make_shared<TKivFolderWatchInbox>([this](TKivWatchedChange& pChange) { ApplyWatchedChange(pChange); });
}

void TKivShellChangeNotifier::DeallocateHandle()
{
    classlib::Assert(IsMainThread(), ClassName() + L".DeallocateHandle() must be called from main thread only.",
                     kUnitName);
    if (fHandle) {
        // Destroying the window sends it further messages. With the pointer cleared first,
        // WindowProc passes them to the default procedure and does not touch the object.
        SetWindowLongPtrW(fHandle, GWLP_USERDATA, 0);
        DestroyWindow(fHandle);
        fHandle = nullptr;
    }
}

void TKivShellChangeNotifier::Loaded()
{
    TKivBaseComponent::Loaded();
    // A recursive notifier with no items of its own watches the drives folder. The item is
    // remembered in fDefaultItemIdList so that RemoveDefaultItemIdList can drop it once a real
    // registration arrives.
    if (Count() == 0 && fRecursive) {
        fDefaultItemIdList = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
        if (fDefaultItemIdList && !fDefaultItemIdList->IsInvalid())
            RegisterEntry(fDefaultItemIdList.Get(), true, fEventFilter);
        else
            fDefaultItemIdList = nullptr;
    }
    // Entries added while the component was loading were only recorded, with handle 0; this makes
    // them live.
    StartNotification();
}

platform::ComPtr<ICancellationIndicator> TKivShellChangeNotifier::CancellationIndicator()
{
    return fCancellationToken;
}

// ---------------------------------------------------------------------------------------------------------
// Registrations

void TKivShellChangeNotifier::AddItemIdList(IItemIdList* pItemIdList, TNotificationEvents pEventFilter)
{
    AddItemIdList(pItemIdList, fRecursive, pEventFilter);
}

// A null item throws, an invalid one is ignored, and an empty filter means the notifier's own. A
// link's target is registered beside the link with the same settings, so that changes in the
// folder behind a shortcut are reported too.
void TKivShellChangeNotifier::AddItemIdList(IItemIdList* pItemIdList, bool pRecursive,
                                            TNotificationEvents pEventFilter)
{
    if (!pItemIdList)
        throw classlib::EInvalidArgument(
            L"TKivShellChangeNotifier.AddItemIdList(): Parameter pItemIdList must not be nil.");
    if (pItemIdList->IsInvalid())
        return;
    if (pEventFilter.Empty())
        pEventFilter = fEventFilter;
    if (!IsMainThread()) {
        // The queued call needs its own reference, as the caller may release the item before the
        // main thread gets to it.
        IItemIdListPtr item(pItemIdList);
        platform::ComPtr<ICancellationToken> token = fCancellationToken.Token();
        classlib::Queue(
            [this, item, pRecursive, pEventFilter, token] {
                if (!token->IsCancellationRequested())
                    AddItemIdList(item.Get(), pRecursive, pEventFilter);
            },
            this);
        return;
    }
    if (fCheckForDuplicates) {
        std::lock_guard lock(fListLock);
        if (fCancellationToken.Token()->IsCancellationRequested())
            return;
        // Only an entry with a live shell registration counts as a duplicate. One with handle 0
        // goes on to RegisterEntry, which reuses the entry and tries again. The lock ends with
        // this block because RegisterEntry takes it itself.
        if (const TEntry* entry = FindEntryLocked(pItemIdList); entry && entry->Details.NotificationHandle != 0)
            return;
    }
    RegisterEntry(pItemIdList, pRecursive, pEventFilter);
    IItemIdListPtr target = pItemIdList->LinkTarget();
    // The comparison with the item itself avoids registering it a second time when it is its own
    // target.
    if (target && target.Get() != pItemIdList && !target->IsInvalid())
        RegisterEntry(target.Get(), pRecursive, pEventFilter);
    RemoveDefaultItemIdList();
    ClearDirectoriesCache();
}

void TKivShellChangeNotifier::AddPath(const std::wstring& pPath)
{
    IItemIdListPtr item = TKivItemIdList::Create(pPath);
    AddItemIdList(item.Get(), TNotificationEvents{});
}

void TKivShellChangeNotifier::Add(IItemIdListCollection* pItemIdLists)
{
    if (!pItemIdLists)
        throw classlib::EInvalidArgument(L"TKivShellChangeNotifier.Add(): Parameter pItemIdLists must not be nil.");
    const int count = pItemIdLists->Count();
    // Items are added one by one with the notifier's own recursion and filter. A null element
    // throws, and those before it stay added or queued.
    for (int i = 0; i < count; ++i)
        AddItemIdList(pItemIdLists->GetItem(i).Get(), TNotificationEvents{});
}

// Creates the entry for an item or renews the one it has, so an item is listed once. While the
// notifier is disabled, loading or in the designer, the settings are only stored, with handle 0
// and no watch.
void TKivShellChangeNotifier::RegisterEntry(IItemIdList* pItemIdList, bool pRecursive,
                                            TNotificationEvents pEventFilter)
{
    const bool live = Enabled() && !ComponentState().Contains(classlib::csDesigning) &&
                      !ComponentState().Contains(classlib::csLoading);
    // The new registration is made before the old one ends, so there is no moment in which the
    // shell's events for the item are missed.
    ULONG_PTR handle = live ? RegisterItemIdList(pItemIdList, pRecursive, pEventFilter) : 0;
    std::lock_guard lock(fListLock);
    TEntry* entry = FindEntryLocked(pItemIdList);
    if (entry) {
        // A registration replaced by a new one would otherwise go on delivering every event a second time.
        StopWatch(*entry);
        DeregisterItemIdList(entry->Details.NotificationHandle);
    } else {
        fNotificationHandles.push_back(std::make_unique<TEntry>());
        entry = fNotificationHandles.back().get();
    }
    entry->Item = pItemIdList;
    entry->Details = {handle, pRecursive, pEventFilter};
    if (live) {
        StartWatch(*entry);
        fStarted = true;
    }
}

ULONG_PTR TKivShellChangeNotifier::RegisterItemIdList(IItemIdList* pItemIdList, bool pRecursive,
                                                      TNotificationEvents pEventFilter)
{
    // Zero stands for "not registered" throughout: DeregisterItemIdList ignores it and
    // StartNotification tries such entries again.
    if (!pItemIdList || pItemIdList->IsInvalid() || !fHandle)
        return 0;
    SHChangeNotifyEntry entry{pItemIdList->WindowsPointer(), pRecursive ? TRUE : FALSE};
    // Interrupt level covers events from the file system, shell level those that programs
    // announce. With NewDelivery the message carries a handle to shared memory, which
    // MessageHandler has to lock; without that flag its arguments would mean something else.
    int sources = SHCNRF_InterruptLevel | SHCNRF_ShellLevel | SHCNRF_NewDelivery;
    if (pRecursive)
        sources |= SHCNRF_RecursiveInterrupt;
    return SHChangeNotifyRegister(fHandle, sources, ShellEventMask(pEventFilter), WM_KIV_SHELL_NOTIFY, 1, &entry);
}

void TKivShellChangeNotifier::DeregisterItemIdList(ULONG_PTR pHandle) noexcept
{
    // The shell hands out its registration ids as ULONG, so narrowing the stored value loses
    // nothing.
    if (pHandle != 0)
        SHChangeNotifyDeregister(static_cast<ULONG>(pHandle));
}

// The shell's registration sees only what programs announce to the shell; the watch adds what any program
// does to the folder's files, so that a registration for a file-system folder reports other programs'
// changes as it does on Windows, where the shell watches such folders itself.
void TKivShellChangeNotifier::StartWatch(TEntry& pEntry)
{
    StopWatch(pEntry);
    if (!fInbox || !pEntry.Item)
        return;
    std::wstring path = pEntry.Item->Path();
    // Items without a file-system path have nothing on disk to watch; the shell's registration is
    // their only source.
    if (path.empty())
        return;
    pEntry.Watch = TKivFolderWatch::Start(path, pEntry.Details.Recursive, pEntry.Details.EventFilter, fInbox);
}

void TKivShellChangeNotifier::StopWatch(TEntry& pEntry) noexcept
{
    if (pEntry.Watch) {
        // Stop does not wait, so this can be called under fListLock. The thread's function holds
        // its own reference to the watch, which therefore outlives the reset until the thread has
        // ended.
        pEntry.Watch->Stop();
        pEntry.Watch.reset();
    }
}

void TKivShellChangeNotifier::RemoveItemIdList(IItemIdList* pItemIdList)
{
    if (!pItemIdList)
        return;
    if (!IsMainThread()) {
        // Behind the additions this thread queued before, so that its calls take effect in their order.
        IItemIdListPtr item(pItemIdList);
        platform::ComPtr<ICancellationToken> token = fCancellationToken.Token();
        classlib::Queue(
            [this, item, token] {
                if (!token->IsCancellationRequested())
                    RemoveItemIdList(item.Get());
            },
            this);
        return;
    }
    {
        std::lock_guard lock(fListLock);
        // Matches as FindEntryLocked does, by display comparison, so an equal item made
        // separately, as RemovePath does, finds the entry. An item that is not registered changes
        // nothing.
        auto it = std::find_if(fNotificationHandles.begin(), fNotificationHandles.end(),
                               [&](const auto& entry) { return entry->Item->Equals(pItemIdList, TItemIdListComparison::ilcDisplay); });
        if (it != fNotificationHandles.end()) {
            StopWatch(**it);
            DeregisterItemIdList((*it)->Details.NotificationHandle);
            fNotificationHandles.erase(it);
        }
    }
    ClearDirectoriesCache();
}

void TKivShellChangeNotifier::RemovePath(const std::wstring& pPath)
{
    IItemIdListPtr item = TKivItemIdList::Create(pPath);
    RemoveItemIdList(item.Get());
}

void TKivShellChangeNotifier::Clear()
{
    if (!IsMainThread()) {
        platform::ComPtr<ICancellationToken> token = fCancellationToken.Token();
        classlib::Queue(
            [this, token] {
                if (!token->IsCancellationRequested())
                    Clear();
            },
            this);
        return;
    }
    ClearDirectoriesCache();
    std::lock_guard lock(fListLock);
    while (!fNotificationHandles.empty()) {
        TEntry& entry = *fNotificationHandles.front();
        StopWatch(entry);
        DeregisterItemIdList(entry.Details.NotificationHandle);
        fNotificationHandles.erase(fNotificationHandles.begin());
    }
}

// Ends the registration whose watch reported its folder gone, including the shell's part of it.
// The entry is matched by the watch it holds now and not by path, so that a late report of a watch
// already let go is not taken for one about its successor.
void TKivShellChangeNotifier::RemoveWatchedRegistration(std::uintptr_t pWatchId)
{
    IItemIdListPtr item;
    {
        std::lock_guard lock(fListLock);
        for (const auto& entry : fNotificationHandles)
            if (entry->Watch && entry->Watch->Id() == pWatchId)
                item = entry->Item;
    }
    // Done after the lock is released, since RemoveItemIdList takes it itself; the copied pointer
    // keeps the item alive in between.
    if (item)
        RemoveItemIdList(item.Get());
}

void TKivShellChangeNotifier::RemoveDefaultItemIdList()
{
    // A count of 2 is the default beside one entry just added. With a count of 1 the default would
    // be the only registration, and removing it would leave nothing watched.
    if (!fDefaultItemIdList || Count() != 2)
        return;
    IItemIdListPtr defaultItem = std::move(fDefaultItemIdList);
    RemoveItemIdList(defaultItem.Get());
}

// The caller must hold fListLock, and may use the result only while holding it. Entries are held
// by pointer, so growth of the list does not move them, but a removal destroys them.
TKivShellChangeNotifier::TEntry* TKivShellChangeNotifier::FindEntryLocked(IItemIdList* pItemIdList)
{
    for (const auto& entry : fNotificationHandles)
        if (entry->Item->Equals(pItemIdList, TItemIdListComparison::ilcDisplay))
            return entry.get();
    return nullptr;
}

const TKivShellChangeNotifier::TEntry* TKivShellChangeNotifier::FindEntryLocked(IItemIdList* pItemIdList) const
{
    return const_cast<TKivShellChangeNotifier*>(this)->FindEntryLocked(pItemIdList);
}

int TKivShellChangeNotifier::Count() const
{
    std::lock_guard lock(fListLock);
    return static_cast<int>(fNotificationHandles.size());
}

bool TKivShellChangeNotifier::GetDetails(IItemIdList* pItemIdList, TNotificationDetails& pDetails) const
{
    if (!pItemIdList)
        return false;
    std::lock_guard lock(fListLock);
    const TEntry* entry = FindEntryLocked(pItemIdList);
    // The details are copied out under the lock; pDetails keeps its former content when the item
    // is not registered.
    if (entry)
        pDetails = entry->Details;
    return entry != nullptr;
}

void TKivShellChangeNotifier::StartNotification()
{
    if (!Enabled() || ComponentState().Contains(classlib::csDesigning) ||
        ComponentState().Contains(classlib::csLoading))
        return;
    std::lock_guard lock(fListLock);
    for (auto& entry : fNotificationHandles) {
        // Only what is missing is started, so calling this repeatedly does not double a
        // registration. A shell registration that failed earlier is tried again here.
        if (entry->Details.NotificationHandle == 0)
            entry->Details.NotificationHandle =
                RegisterItemIdList(entry->Item.Get(), entry->Details.Recursive, entry->Details.EventFilter);
        if (!entry->Watch)
            StartWatch(*entry);
    }
    fStarted = true;
}

void TKivShellChangeNotifier::StopNotification()
{
    if (!fStarted)
        return;
    std::lock_guard lock(fListLock);
    fStarted = false;
    for (auto& entry : fNotificationHandles) {
        StopWatch(*entry);
        // The entries stay in the list. A handle of 0 and an empty watch are what
        // StartNotification looks for when it resumes them.
        DeregisterItemIdList(std::exchange(entry->Details.NotificationHandle, 0));
    }
}

bool TKivShellChangeNotifier::Enabled() const
{
    return fEnabled;
}

void TKivShellChangeNotifier::SetEnabled(bool pValue)
{
    if (pValue == fEnabled && Count() > 0)
        return;
    fEnabled = pValue;
    if (pValue)
        StartNotification();
    else
        StopNotification();
}

void TKivShellChangeNotifier::SetEventFilter(TNotificationEvents pValue)
{
    if (pValue == fEventFilter)
        return;
    StopNotification();
    fEventFilter = pValue;
    StartNotification();
}

void TKivShellChangeNotifier::SetRecursive(bool pValue)
{
    if (pValue == fRecursive)
        return;
    fRecursive = pValue;
    if (fStarted) {
        StopNotification();
        StartNotification();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Directories

void TKivShellChangeNotifier::ClearDirectoriesCache()
{
    fDirectoriesStale = true;
}

TKivShellChangeNotifierList* TKivShellChangeNotifier::Directories()
{
    // An empty list is rebuilt on each call, which also covers the default item, as Loaded
    // registers it without marking the list stale. The flag is cleared before the entries are
    // read, so that an invalidation during the rebuild is not lost.
    if (fDirectoriesStale || fDirectories->Count() == 0) {
        fDirectoriesStale = false;
        fDirectories->WithinUpdate([&] {
            fDirectories->Clear();
            std::lock_guard lock(fListLock);
            for (const auto& entry : fNotificationHandles)
                fDirectories->Add(entry->Item->DisplayPath());
        });
        // One path is expected for each registration: the list must keep equal and empty paths
        // instead of merging them. The lock taken in the update has ended by now, as Count takes
        // it again.
        classlib::Assert(fDirectories->Count() == Count(), L"Assertion failure", kUnitName);
    }
    return fDirectories.get();
}

// ---------------------------------------------------------------------------------------------------------
// Delivery

LRESULT CALLBACK TKivShellChangeNotifier::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // WM_NCCREATE brings the pointer passed to CreateWindowExW. It still goes on to DefWindowProcW
    // below, whose result lets the creation continue. Messages that come earlier find no object
    // and get default handling.
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TKivShellChangeNotifier*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self || msg != WM_KIV_SHELL_NOTIFY)
        return DefWindowProcW(hwnd, msg, wp, lp);
    try {
        return self->MessageHandler(msg, wp, lp);
    } catch (...) {
        // An exception must not travel through the system code that called the window procedure,
        // so it is reported here and the message counts as handled.
        classlib::HandleException(std::current_exception());
        return 0;
    }
}

LRESULT TKivShellChangeNotifier::MessageHandler(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_KIV_SHELL_NOTIFY || !Enabled())
        return DefWindowProcW(fHandle, msg, wp, lp);
    // Looked up through a table of entry points; where the function is absent, the message is
    // dropped because its data cannot be read.
    auto lockNotification = ShellEntryPoints().SHChangeNotification_Lock;
    if (!lockNotification)
        return 0;
    PIDLIST_ABSOLUTE* lists = nullptr;
    LONG code = 0;
    HANDLE notificationLock =
        lockNotification(reinterpret_cast<HANDLE>(wp), static_cast<DWORD>(lp), &lists, &code);
    if (!notificationLock)
        return 0;
    // The shell's memory is valid only while the notification is locked: the lists are copied, and the
    // lock ends before any handler runs.
    platform::OwnedPidl list1, list2;
    try {
        if (lists) {
            list1 = platform::OwnedPidl::Clone(lists[0]);
            list2 = platform::OwnedPidl::Clone(lists[1]);
        }
    } catch (...) {
        // A failed copy must not leave the shell's memory locked.
        SHChangeNotification_Unlock(notificationLock);
        throw;
    }
    SHChangeNotification_Unlock(notificationLock);
    DispatchShellNotification(code, list1.Absolute(), list2.Absolute());
    return 0;
}

void TKivShellChangeNotifier::DispatchShellNotification(LONG pEventCode, PCIDLIST_ABSOLUTE pRawList1,
                                                        PCIDLIST_ABSOLUTE pRawList2)
{
    const E event = EventFromShellCode(pEventCode);
    // The notifier's filter applies on top of the one an entry was registered with: an event the
    // entry asked for is still dropped if it is not in fEventFilter.
    if (!fEventFilter.Contains(event))
        return;
    IItemIdListPtr item1;
    IItemIdListPtr item2;
    if (event == E::neDriveSpaceChange) {
        // Here the first list names the drive and not a changed item. The event is passed on only
        // if that drive itself is registered; a registration for a folder on it does not match.
        // The handlers get the registered item.
        const std::wstring root = DriveRootFromFreeSpaceList(pRawList1);
        if (root.empty())
            return;
        IItemIdListPtr drive = TKivItemIdList::CreateSimpleIdList(root);
        {
            std::lock_guard lock(fListLock);
            const TEntry* entry = drive ? FindEntryLocked(drive.Get()) : nullptr;
            if (!entry)
                return;
            item1 = entry->Item;
        }
        item2 = TKivItemIdList::EmptyItem();
    } else {
        auto copy = [](PCIDLIST_ABSOLUTE pRaw) {
            return pRaw ? TKivItemIdList::Create(pRaw, TItemIdListOwnership::iloCopyMemory)
                        : TKivItemIdList::EmptyItem();
        };
        item1 = copy(pRawList1);
        item2 = copy(pRawList2);
        if (IsFileSystemEvent(event) && IsEcho(event, item1->Path(), item2->Path(), kShellSource))
            return;
    }
    Deliver(event, item1, item2);
    if (event == E::neFolderDelete || event == E::neFileDelete || event == E::neDriveRemove)
        ReleaseRemovedWatch(item1.Get());
}

// Where a folder is deleted only once the last handle to it closes, a watch that kept its handle would keep
// the folder (and so its parent) on disk until it noticed by itself. The registration goes, as when a
// watch finds its folder gone; a folder that is still there (reported early, or made again) is watched on.
void TKivShellChangeNotifier::ReleaseRemovedWatch(IItemIdList* pItem)
{
    const std::wstring folder = pItem->Path();
    const std::wstring path = platform::UpperCase(folder);
    if (path.empty())
        return;
    IItemIdListPtr removed;
    {
        std::lock_guard lock(fListLock);
        for (auto& entry : fNotificationHandles) {
            if (!entry->Watch || platform::UpperCase(entry->Watch->Folder()) != path)
                continue;
            // The wait, at most kReleaseWaitMs, happens under fListLock, so other users of the
            // list wait as well.
            entry->Watch->StopAndRelease(kReleaseWaitMs);
            entry->Watch.reset();
            // Asked only after the watch has let go, because a deleted folder can still seem to
            // exist while a handle to it is open.
            if (WatchedFolderExists(folder))
                StartWatch(*entry);
            else
                removed = entry->Item;
            break;
        }
    }
    if (removed)
        RemoveItemIdList(removed.Get());
}

// Called by the inbox on the main thread for one change. Items are made only for changes that pass
// the filter and the echo check, which spares the cost of parsing paths nobody is told about.
void TKivShellChangeNotifier::ApplyWatchedChange(TKivWatchedChange& pChange)
{
    if (fCancellationToken.Token()->IsCancellationRequested())
        return;
    try {
        if (Enabled() && fEventFilter.Contains(pChange.Event) &&
            !IsEcho(pChange.Event, pChange.Path1, pChange.Path2, pChange.WatchId)) {
            // A removed item can no longer be parsed: its list is made from the path alone.
            const bool removed = pChange.Event == E::neFileDelete || pChange.Event == E::neFolderDelete ||
                                 pChange.Event == E::neDriveRemove || pChange.Event == E::neFileRename ||
                                 pChange.Event == E::neFolderRename;
            IItemIdListPtr item1 =
                removed ? TKivItemIdList::CreateSimpleIdList(pChange.Path1) : TKivItemIdList::Create(pChange.Path1);
            IItemIdListPtr item2 = pChange.Path2.empty() ? nullptr : TKivItemIdList::Create(pChange.Path2);
            Deliver(pChange.Event, OrEmpty(item1.Get()), OrEmpty(item2.Get()), true);
        }
    } catch (...) {
        classlib::HandleException(std::current_exception());
    }
    // Stands outside the try block, so the registration of a vanished folder also ends when the
    // event was filtered out, was an echo, or its handler threw.
    if (pChange.RootGone)
        RemoveWatchedRegistration(pChange.WatchId);
}

bool TKivShellChangeNotifier::IsEcho(TNotificationEvent pEvent, const std::wstring& pPath1,
                                     const std::wstring& pPath2, std::uintptr_t pSource)
{
    // Items without a path would all share one key and hide each other, so they are not compared.
    if (pPath1.empty())
        return false;
    std::mutex* lock = fDuplicationLock.load();
    if (!lock)
        return false;
    std::lock_guard guard(*lock);
    // The key is the event's number and both paths in upper case, since the sources may differ in
    // spelling. A report for C:\Temp\a.txt without a second path ends in "|C:\TEMP\A.TXT|". File
    // names cannot contain the separator, so two paths cannot run together into another pair's
    // key.
    std::wstring key = std::to_wstring(static_cast<int>(pEvent)) + L'|' + platform::UpperCase(pPath1) + L'|' +
                       platform::UpperCase(pPath2);
    if (!fEchoes->IsEcho(key, pSource, GetTickCount64()))
        return false;
    ++fEchoes->Echoes;
    return true;
}

void TKivShellChangeNotifier::Deliver(TNotificationEvent pEvent, const IItemIdListPtr& pItemIdList1,
                                      const IItemIdListPtr& pItemIdList2, bool pFresh)
{
    if (fNotifyAsynchronously) {
        // The gate is captured as a shared pointer because the procedure may run after the
        // notifier is gone. Only a successful Enter makes it valid to use the captured object. The
        // items are captured by owning pointers for the same span.
        TAsyncProcedure::CreateAndQueue(
            [this, gate = fDeliveries, pEvent, pItemIdList1, pItemIdList2, pFresh] {
                if (!gate->Enter())
                    return;
                // Leaves the gate even when a handler throws; otherwise CloseAndWait would wait
                // forever.
                struct TLeave {
                    TDeliveryGate& Gate;
                    ~TLeave() { Gate.Leave(); }
                } leave{*gate};
                // Items from a watch were made a moment ago and need no reload. Those from the
                // shell take the path through HandleChange, which reloads both first.
                if (pFresh)
                    HandleChangeOf(pEvent, pItemIdList1.Get(), pItemIdList2.Get(), false);
                else
                    HandleChange(pEvent, pItemIdList1.Get(), pItemIdList2.Get(), true);
            },
            CancellationIndicator());
    } else if (pFresh) {
        HandleChangeOf(pEvent, pItemIdList1.Get(), pItemIdList2.Get(), false);
    } else {
        HandleChange(pEvent, pItemIdList1.Get(), pItemIdList2.Get(), true);
    }
}

void TKivShellChangeNotifier::HandleChange(TNotificationEvent pEvent, IItemIdList* pItemIdList1,
                                           IItemIdList* pItemIdList2, bool /*pAlways*/)
{
    HandleChangeOf(pEvent, pItemIdList1, pItemIdList2, true);
}

void TKivShellChangeNotifier::HandleChangeOf(TNotificationEvent pEvent, IItemIdList* pItemIdList1,
                                             IItemIdList* pItemIdList2, bool pReload)
{
    IItemIdListPtr item1 = OrEmpty(pItemIdList1);
    IItemIdListPtr item2 = OrEmpty(pItemIdList2);
    if (pReload) {
        item1->Reload();
        item2->Reload();
    }
    // A change reported for a folder is told as a folder update. The filter is asked again, since
    // the event that arrived passed it under another name.
    if (pEvent == E::neFileChange && item1->IsFolder()) {
        if (!fEventFilter.Contains(E::neFolderUpdate))
            return;
        pEvent = E::neFolderUpdate;
    }
    if (std::mutex* lock = fDuplicationLock.load()) {
        std::lock_guard guard(*lock);
        if (IsSuppressedEvent(pEvent)) {
            const std::uint64_t now = GetTickCount64();
            // A repeat for the same item returns without moving PrevTicks, so the window runs from
            // the last event let through. With one at 5000, repeats at 6000 and 7500 are dropped
            // and one at 8000 passes. The kind of event is not compared, so a drive removal right
            // after a media insertion for the same item is dropped too.
            if (now - PrevTicks < kDuplicateWindowMs) {
                if (fLastDriveRemoveItemIdList &&
                    item1->Equals(fLastDriveRemoveItemIdList.Get(), TItemIdListComparison::ilcDisplay))
                    return;
            } else {
                fLastDriveRemoveItemIdList = nullptr;
            }
            PrevTicks = now;
            fLastDriveRemoveItemIdList = item1;
        } else {
            // Any other event in between ends the memory, so a file deleted, created and deleted
            // again within the window has both deletions reported.
            fLastDriveRemoveItemIdList = nullptr;
        }
    }
    // The duplication mutex is released before this point, so handlers do not run under it. An
    // event without a first path skips OnChange, except for a free-space change.
    if (OnChange) {
        std::wstring path1;
        if (pEvent == E::neImageListChange)
            path1 = ImageIndexText(item2.Get());
        else if (pEvent != E::neAssociationChange)
            path1 = item1->Path();
        if (!path1.empty() || pEvent == E::neDriveSpaceChange)
            DoChange(pEvent, path1, item2->Path());
    }
    // Runs even if OnChange was skipped, so that items without a path, such as virtual folders,
    // still reach OnChangePIDL with their lists.
    DoChangePIDL(pEvent, item1, item2);
}

void TKivShellChangeNotifier::DoChange(TNotificationEvent pEvent, const std::wstring& pPath1,
                                       const std::wstring& pPath2)
{
    if (OnChange)
        OnChange(this, pEvent, pPath1, pPath2);
}

void TKivShellChangeNotifier::DoChangePIDL(TNotificationEvent pEvent, const IItemIdListPtr& pItemIdList1,
                                           const IItemIdListPtr& pItemIdList2)
{
    if (OnChangePIDL && !pItemIdList1->IsInvalid())
        OnChangePIDL(this, pEvent, pItemIdList1, pItemIdList2);
}

TKivFolderWatchStatistics TKivShellChangeNotifier::FolderWatchStatistics() const
{
    TKivFolderWatchStatistics statistics;
    // Seen and Coalesced stay at their defaults when there is no inbox, as in the designer.
    if (fInbox) {
        statistics.Seen = fInbox->Seen();
        statistics.Coalesced = fInbox->Coalesced();
    }
    if (std::mutex* lock = fDuplicationLock.load()) {
        std::lock_guard guard(*lock);
        statistics.Echoes = fEchoes->Echoes;
    }
    return statistics;
}

} // namespace navora
