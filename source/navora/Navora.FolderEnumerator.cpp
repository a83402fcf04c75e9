// The background enumeration of slow folders (TShellFolderEnumeratorWorkItem).
#include "navora/Navora.FolderEnumerator.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"

#include <algorithm>

namespace navora {

namespace {

constexpr wchar_t kUnit[] = L"KivWorkItems";
constexpr int kMaxRounds = 10;
constexpr std::uint64_t kMaxRoundMs = 1500;
constexpr unsigned kPauseBetweenRoundsMs = 3000;
constexpr unsigned kPauseSliceMs = 100;
constexpr std::size_t kFirstChunkObjects = 100;
constexpr std::uint64_t kFirstChunkMs = 50;
constexpr std::uint64_t kChunkMs = 200;
// A fast enumeration gathers thousands of objects within kChunkMs: a chunk is also handed over once it has
// this many, so that no single main-thread call applies thousands of objects.
constexpr std::size_t kMaxChunkObjects = 500;

bool IsNetworkFolder(IItemIdList* pFolderIdList)
{
    if (!pFolderIdList)
        return false;
    const TKivShellFolder kind = pFolderIdList->SpecialFolder();
    return kind == TKivShellFolder::SF_NETHOOD || kind == TKivShellFolder::SF_NETWORK;
}

// Releases the copy's folder and enumeration on the thread that bound them.
struct FolderRelease {
    TNavora& navora;
    ~FolderRelease()
    {
        try {
            navora.SetFolderIdList(nullptr);
        } catch (...) {
            // Dropping a folder raises nothing the enumeration could still act on.
        }
    }
};

} // namespace

// Rounds 1 to 3 end the scan only by taking longer than 1500 ms. From round 4 on, a count that has
// stopped growing ends it too: 5 found after 5 is the last round, 6 after 5 goes on. While nothing
// is found, scanning continues up to round 10.
bool IsLastEnumerationRound(int pRound, std::uint64_t pRoundMs, int pFound, int pFoundBefore) noexcept
{
    if (pRound >= kMaxRounds || pRoundMs > kMaxRoundMs)
        return true;
    return pRound >= 4 && pFound > 0 && pFound <= pFoundBefore;
}

bool IsChunkDue(std::size_t pPending, bool pFirstChunk, std::uint64_t pSinceLastMs) noexcept
{
    if (pPending == 0)
        return false;
    if (pFirstChunk)
        return pPending >= kFirstChunkObjects || pSinceLastMs >= kFirstChunkMs;
    return pPending >= kMaxChunkObjects || pSinceLastMs >= kChunkMs;
}

// Runs on the caller's thread and rejects a nil notifier, a nil navigator, a notifier without a
// handler and a navigator without a folder, so DoWork can use all of them unchecked.
TShellFolderEnumeratorWorkItem::TShellFolderEnumeratorWorkItem(IKivShellChangeNotifier* pShellChangeNotifier,
                                                               TNavora* pNavora)
{
    if (!pShellChangeNotifier)
        throw classlib::EArgumentNilException(L"TShellFolderEnumeratorWorkItem: pShellChangeNotifier must not be nil.");
    if (!pNavora)
        throw classlib::EArgumentNilException(L"TShellFolderEnumeratorWorkItem: pNavora must not be nil.");
    fChangeEvent = pShellChangeNotifier->ChangePIDLHandler();
    classlib::Assert(static_cast<bool>(fChangeEvent),
                     L"It makes no sense to call this work item with a TKivShellChangeNotifier that has no "
                     L"OnChangePIDL event handler assigned",
                     kUnit);
    if (!pNavora->FolderIdList())
        throw classlib::EInvalidOpException(
            L"TShellFolderEnumeratorWorkItem: the navigator has no folder to enumerate.");
    // The settings are taken here, while the source cannot change; the folder is bound by DoWork, so that
    // no shell call of a slow folder waits on this thread.
    fNavora = std::make_unique<TNavora>();
    fNavora->CopySettingsFrom(*pNavora);
    fNavora->SetShowErrorMessages(false);
    fFolderIdList = pNavora->FolderIdList();
    fTag = reinterpret_cast<std::intptr_t>(pNavora->Owner());
    fFireOnWorkDoneSynchronized = false;
}

platform::ComPtr<TShellFolderEnumeratorWorkItem> TShellFolderEnumeratorWorkItem::CreateNoAdd(
    IKivShellChangeNotifier* pShellChangeNotifier, TNavora* pNavora)
{
    return platform::ComPtr<TShellFolderEnumeratorWorkItem>::Adopt(
        new TShellFolderEnumeratorWorkItem(pShellChangeNotifier, pNavora));
}

platform::ComPtr<IWorkItem> TShellFolderEnumeratorWorkItem::CreateAndQueue(
    IKivShellChangeNotifier* pShellChangeNotifier, TNavora* pNavora)
{
    platform::ComPtr<IWorkItem> item = CreateNoAdd(pShellChangeNotifier, pNavora);
    TWorkerPool::GlobalInstance()->AddWorkItem(item, TPriority::Normal);
    return item;
}

platform::ComPtr<IWorkItem> TShellFolderEnumeratorWorkItem::Create(IKivShellChangeNotifier* pShellChangeNotifier,
                                                                   TNavora* pNavora, int /*pIgnore*/)
{
    platform::ComPtr<TShellFolderEnumeratorWorkItem> item = CreateNoAdd(pShellChangeNotifier, pNavora);
    // The token is set before the item is queued, because a worker may start on it at once.
    item->fCancellationToken = pShellChangeNotifier->CancellationIndicator();
    platform::ComPtr<IWorkItem> result = item;
    TWorkerPool::GlobalInstance()->AddWorkItem(result, TPriority::Normal);
    return result;
}

void TShellFolderEnumeratorWorkItem::DoWork()
{
    if (CheckCanceled())
        return;
    FolderRelease release{*fNavora};
    try {
        const bool network = IsNetworkFolder(fFolderIdList.Get());
        fNavora->SetFolderIdList(fFolderIdList);
        fLastDelivery = GetTickCount64();
        int foundBefore = 0;
        for (int round = 1;; ++round) {
            const std::uint64_t start = GetTickCount64();
            const int found = EnumerateRound(network);
            if (CheckCanceled() || !network ||
                IsLastEnumerationRound(round, GetTickCount64() - start, found, foundBefore))
                break;
            foundBefore = found;
            if (!PauseUnlessCanceled(kPauseBetweenRoundsMs))
                break;
        }
    } catch (const ENavoraError&) {
        // The shell refused the folder or its enumeration: what was found stands, and the end is reported.
    } catch (...) {
        if (IsCancellationRequested())
            return;
        throw;
    }
    Report(TNotificationEvent::nePopulated, fFolderIdList);
}

int TShellFolderEnumeratorWorkItem::EnumerateRound(bool pNetworkFolder)
{
    int found = 0;
    try {
        while (NextObject()) {
            if (CheckCanceled())
                break;
            TNotificationEvent event = TNotificationEvent::neAsyncResult;
            if (pNetworkFolder)
                event = fNavora->IsFolder() ? TNotificationEvent::neFolderCreate : TNotificationEvent::neFileCreate;
            std::size_t pending = 0;
            {
                std::lock_guard lock(fChunkLock);
                fChunk.push_back({event, fNavora->AbsoluteItemIdList()});
                pending = fChunk.size();
            }
            ++found;
            const bool first = !fFirstChunkDelivered.load();
            const std::uint64_t since = GetTickCount64() - fLastDelivery.load();
            if (IsChunkDue(pending, first, since))
                DeliverChunk();
            else if (pending == 1)
                ArmChunkTimer((first ? kFirstChunkMs : kChunkMs) - std::min(since, first ? kFirstChunkMs : kChunkMs));
        }
    } catch (...) {
        DeliverChunk();
        throw;
    }
    DeliverChunk();
    return found;
}

void TShellFolderEnumeratorWorkItem::DeliverChunk()
{
    {
        std::lock_guard lock(fChunkLock);
        if (fChunk.empty())
            return;
    }
    if (IsCancellationRequested())
        return;
    RunOnMainThread([this] { DrainChunk(); });
}

void TShellFolderEnumeratorWorkItem::DrainChunk()
{
    std::vector<TPendingObject> chunk;
    {
        std::lock_guard lock(fChunkLock);
        chunk.swap(fChunk);
    }
    if (chunk.empty())
        return;
    fFirstChunkDelivered.store(true);
    fLastDelivery.store(GetTickCount64());
    const IItemIdListPtr empty = TKivItemIdList::EmptyItem();
    for (const TPendingObject& object : chunk) {
        // A handler may terminate the item; Terminate may also have come while the call waited.
        if (IsCancellationRequested())
            return;
        fChangeEvent(this, object.event, object.itemIdList, empty);
    }
}

void TShellFolderEnumeratorWorkItem::ArmChunkTimer(std::uint64_t pInMs)
{
    if (fChunkTimerArmed.exchange(true))
        return;
    // The delayed call keeps the item alive; by the time it runs the enumeration may have handed the chunk
    // over itself, and the drain then finds nothing. A cancelled item cancels it.
    platform::ComPtr<IWorkItem> self(static_cast<IWorkItem*>(this));
    TDelayedProcedure::CreateAndQueue(
        [self, this] {
            fChunkTimerArmed.store(false);
            DrainChunk();
        },
        static_cast<int>(std::max<std::uint64_t>(pInMs, 1)), false,
        platform::ComPtr<ICancellationIndicator>(static_cast<ICancellationIndicator*>(this)));
}

bool TShellFolderEnumeratorWorkItem::NextObject()
{
    return fNavora->Next();
}

void TShellFolderEnumeratorWorkItem::Report(TNotificationEvent pEvent, const IItemIdListPtr& pItemIdList)
{
    if (IsCancellationRequested())
        return;
    const IItemIdListPtr empty = TKivItemIdList::EmptyItem();
    RunOnMainThread([this, pEvent, &pItemIdList, &empty] {
        // Terminate may have come while the call waited in the queue.
        if (!IsCancellationRequested())
            fChangeEvent(this, pEvent, pItemIdList, empty);
    });
}

void TShellFolderEnumeratorWorkItem::RunOnMainThread(const std::function<void()>& pCall)
{
    classlib::Synchronize(pCall);
}

// Sleeps in short slices so that a cancellation is noticed within about 100 ms: 3000 ms becomes 30
// slices, and 250 ms would become 100, 100 and 50. The check at the end covers a cancellation
// during the last slice.
bool TShellFolderEnumeratorWorkItem::PauseUnlessCanceled(unsigned pMilliseconds)
{
    for (unsigned waited = 0; waited < pMilliseconds; waited += kPauseSliceMs) {
        if (CheckCanceled())
            return false;
        Sleep(std::min(kPauseSliceMs, pMilliseconds - waited));
    }
    return !CheckCanceled();
}

} // namespace navora
