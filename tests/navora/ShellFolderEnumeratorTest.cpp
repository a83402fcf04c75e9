#include "navora/Navora.FolderEnumerator.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "platform/ComObject.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using navora::CancellationToken;
using navora::ICancellationIndicator;
using navora::IItemIdList;
using navora::IItemIdListPtr;
using navora::IWorkItem;
using navora::TEnumResult;
using navora::TKivItemIdList;
using navora::TNavora;
using navora::TNotificationEvent;
using navora::TShellFolderEnumeratorWorkItem;
using testsupport::PumpUntil;

namespace {

// Only an upper bound for waits that are expected to succeed. Waits for silence use 300 or 1000
// ms, because their condition never holds and they take their full time.
constexpr DWORD kGenerousMs = 30000;

// Recorded and expected paths both pass through here, so a difference in case between the shell
// and the file system cannot split one object into two map keys.
std::wstring Lower(std::wstring text)
{
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

struct Event {
    // Compared as an address only, so it does not matter whether the item still exists when a test
    // looks at it.
    classlib::TObject* sender;
    TNotificationEvent event;
    std::wstring path1;
    // Kept beside the text so that the depth of the list can be checked after the enumeration has
    // ended.
    IItemIdListPtr pidl1;
    bool pidl2Empty;
    bool onMainThread;
};

// A notifier that only hands out its OnChangePIDL handler, which records every call.
class CollectingNotifier : public navora::IKivShellChangeNotifier {
public:
    // Without a handler the notifier returns an empty function, the case the assertion test needs.
    // The handler captures this, so the notifier has to outlive every item that may still call it.
    explicit CollectingNotifier(bool pWithHandler = true)
    {
        if (pWithHandler)
            handler = [this](classlib::TObject* sender, TNotificationEvent event, const IItemIdListPtr& pidl1,
                             const IItemIdListPtr& pidl2) {
                // The event is stored before onEvent runs, so a callback that terminates the item
                // still leaves its own event counted. The second list is compared by identity with
                // the shared empty item, not by content.
                events.push_back({sender, event, Lower(pidl1->Path()), pidl1,
                                  pidl2.Get() == TKivItemIdList::EmptyItem().Get(), classlib::IsMainThread()});
                if (onEvent)
                    onEvent();
            };
    }
    void AddItemIdList(IItemIdList*, bool, navora::TNotificationEvents) override {}
    platform::ComPtr<ICancellationIndicator> CancellationIndicator() override { return token; }
    void HandleChange(TNotificationEvent, IItemIdList*, IItemIdList*, bool) override {}
    navora::TKivShellNotifierEventPIDL ChangePIDLHandler() override { return handler; }

    // The events need no lock: the handler appends to them on the main thread, where the pump also
    // evaluates this condition.
    bool Populated() const
    {
        for (const Event& e : events)
            if (e.event == TNotificationEvent::nePopulated)
                return true;
        return false;
    }
    // How often each path arrived as an enumerated object.
    std::map<std::wstring, int> Objects() const
    {
        std::map<std::wstring, int> counts;
        // The end marker is left out because its path is the folder itself. An object reported
        // twice gets a count of 2, so comparing with a map of ones finds missing and repeated
        // objects alike.
        for (const Event& e : events)
            if (e.event != TNotificationEvent::nePopulated)
                ++counts[e.path1];
        return counts;
    }

    CancellationToken token;
    navora::TKivShellNotifierEventPIDL handler;
    std::vector<Event> events;
    std::function<void()> onEvent;
};

// A real folder that calls itself a network share and slow, so that it is enumerated in the background.
class SlowFolderItem : public TKivItemIdList {
public:
    explicit SlowFolderItem(const std::wstring& pPath) : TKivItemIdList(pPath, navora::DesktopFolder().Get()) {}
    // Only the answers about the item are changed. The base still holds the local path, so
    // enumerating it finds the sample's real objects.
    std::wstring STDMETHODCALLTYPE DisplayPath() override { return L"\\\\server\\share"; }
    bool STDMETHODCALLTYPE IsSlow() override { return true; }
};

// Five objects, four files and one folder, each expected once.
struct Sample {
    testsupport::TempFolder temp;
    std::map<std::wstring, int> all;
    Sample()
    {
        for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.log", L"d.txt"})
            all[Lower(temp.MakeFile(name, "x").wstring())] = 1;
        all[Lower(temp.MakeFolder(L"sub").wstring())] = 1;
    }
    IItemIdListPtr SlowFolder() const { return platform::MakeCom<SlowFolderItem, IItemIdList>(temp.Str()); }
};

// Runs queued items one at a time, so that an item added after another runs after it.
platform::ComPtr<navora::IWorkerThreadPool> SingleThreadPool()
{
    navora::TWorkerPoolConfig config = navora::TWorkerPoolConfig::Create();
    // DrainPool relies on this limit: with a second thread its sentinel could finish while an
    // enumeration is still running.
    config.MaxRunningThreads = 1;
    config.MinRunningThreads = 1;
    return navora::TWorkerPool::CreateInstance(config);
}

// Adds a sentinel behind everything queued on the pool and pumps until it ran.
void DrainPool(const platform::ComPtr<navora::IWorkerThreadPool>& pPool)
{
    // Atomic because the pool thread sets it while the main thread polls it.
    std::atomic<bool> ran{false};
    platform::ComPtr<IWorkItem> sentinel =
        navora::TAsyncProcedure::CreateNoAdd([&ran] { ran = true; }, nullptr, nullptr, 0);
    // The same priority as the tests' items, so that the sentinel cannot overtake them.
    pPool->AddWorkItem(sentinel, navora::TPriority::Normal);
    // Pumping instead of blocking lets the enumeration deliver its events to the main thread in
    // the meantime.
    ASSERT_TRUE(PumpUntil([&] { return ran.load(); }, kGenerousMs));
}

} // namespace

TEST(ShellFolderEnumerator, ReportsEveryObjectOnceOnTheMainThreadThenTheEnd)
{
    Sample sample;
    classlib::TComponent owner(nullptr);
    TNavora navora(&owner);
    navora.SetFolder(sample.temp.Str());
    navora.SetFilter(L"*.txt");
    CollectingNotifier notifier;

    // Created without being queued, so the tag can be checked before anything runs. The tag is the
    // address of the navigator's owner, not of the navigator.
    platform::ComPtr<TShellFolderEnumeratorWorkItem> item =
        TShellFolderEnumeratorWorkItem::CreateNoAdd(&notifier, &navora);
    EXPECT_EQ(item->GetTag(), reinterpret_cast<std::intptr_t>(&owner));
    navora::TWorkerPool::GlobalInstance()->AddWorkItem(platform::ComPtr<IWorkItem>(item), navora::TPriority::Normal);
    ASSERT_TRUE(PumpUntil([&] { return notifier.Populated(); }, kGenerousMs));

    // The copy enumerates under the navigator's filter: folders and the .txt files, each once.
    std::map<std::wstring, int> expected = sample.all;
    // Leaves four objects, a.txt, b.txt, d.txt and sub, so five events arrive with the end marker.
    expected.erase(Lower((sample.temp.Path() / L"c.log").wstring()));
    EXPECT_EQ(notifier.Objects(), expected);
    for (const Event& e : notifier.events) {
        EXPECT_EQ(e.sender, static_cast<classlib::TObject*>(item.Get()));
        EXPECT_TRUE(e.onMainThread);
        EXPECT_TRUE(e.pidl2Empty);
    }
    const Event& last = notifier.events.back();
    EXPECT_EQ(last.event, TNotificationEvent::nePopulated);
    EXPECT_EQ(last.path1, Lower(sample.temp.Str()));
    // Written as i + 1 < size to leave out the final event without subtracting from an unsigned
    // size.
    for (size_t i = 0; i + 1 < notifier.events.size(); ++i) {
        EXPECT_EQ(notifier.events[i].event, TNotificationEvent::neAsyncResult);
        // Absolute item id lists: their parent is the folder.
        EXPECT_EQ(notifier.events[i].pidl1->Depth(), navora.FolderIdList()->Depth() + 1);
    }
    // The source navigator was left as it was.
    EXPECT_EQ(navora.Filter(), L"*.txt");
    EXPECT_TRUE(navora.ShowErrorMessages());
}

TEST(ShellFolderEnumerator, NextWithANotifierEnumeratesSlowFoldersInTheBackgroundAndFastOnesAtOnce)
{
    Sample sample;
    CollectingNotifier notifier;

    // A fast local folder: objects at once, nothing through the notifier.
    TNavora fast;
    fast.SetFolder(sample.temp.Str());
    int count = 0;
    // The step runs only after an sbnOK, so the final sbnNoMoreItems is not counted and the result
    // is 5. Any other result, sbnAsync included, fails the test at once.
    for (TEnumResult r; (r = fast.Next(&notifier)) != TEnumResult::sbnNoMoreItems; ++count)
        ASSERT_EQ(r, TEnumResult::sbnOK);
    EXPECT_EQ(count, static_cast<int>(sample.all.size()));
    EXPECT_TRUE(notifier.events.empty());

    // A slow one: sbnAsync. A second Next before the first reports ends the first, so every object still
    // arrives once, all from the second item.
    TNavora slow;
    slow.SetFolderIdList(sample.SlowFolder());
    EXPECT_EQ(slow.Next(&notifier), TEnumResult::sbnAsync);
    // Nothing is pumped between the two calls, so no event of the first item can reach the main
    // thread before the second call ends it.
    EXPECT_EQ(slow.Next(&notifier), TEnumResult::sbnAsync);
    ASSERT_TRUE(PumpUntil([&] { return notifier.Populated(); }, kGenerousMs));
    // Gives late events of the first item time to arrive; they would raise a count to 2 or show a
    // second sender.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(notifier.Objects(), sample.all);
    ASSERT_FALSE(notifier.events.empty());
    for (const Event& e : notifier.events)
        EXPECT_EQ(e.sender, notifier.events.front().sender);
    EXPECT_EQ(notifier.events.back().event, TNotificationEvent::nePopulated);

    // Destroying the navigator ends its enumeration before anything is reported.
    notifier.events.clear();
    {
        TNavora doomed;
        doomed.SetFolderIdList(sample.SlowFolder());
        EXPECT_EQ(doomed.Next(&notifier), TEnumResult::sbnAsync);
    }
    // The navigator was destroyed at the end of the block above, with its item still pending, so
    // this whole second has to pass without an event.
    PumpUntil([] { return false; }, 1000);
    EXPECT_TRUE(notifier.events.empty());
}

TEST(ShellFolderEnumerator, TerminatedItemsReportNothingMore)
{
    Sample sample;
    TNavora navora;
    navora.SetFolder(sample.temp.Str());
    platform::ComPtr<navora::IWorkerThreadPool> pool = SingleThreadPool();

    // Before it runs.
    CollectingNotifier before;
    platform::ComPtr<IWorkItem> early = TShellFolderEnumeratorWorkItem::CreateNoAdd(&before, &navora);
    early->Terminate();
    // Queued although already terminated: the pool has to pass over it and go on to the sentinel.
    pool->AddWorkItem(early, navora::TPriority::Normal);
    DrainPool(pool);
    EXPECT_TRUE(before.events.empty());

    // While it runs: the handler of the first object terminates it.
    CollectingNotifier running;
    platform::ComPtr<IWorkItem> item = TShellFolderEnumeratorWorkItem::CreateNoAdd(&running, &navora);
    // Set before the item is queued, so the first object cannot be missed. Without the termination
    // six events would arrive, five objects and the end marker.
    running.onEvent = [&] { item->Terminate(); };
    pool->AddWorkItem(item, navora::TPriority::Normal);
    DrainPool(pool);
    EXPECT_EQ(running.events.size(), 1u);

    // Through the notifier's own cancellation (Create takes it as the item's).
    CollectingNotifier cancelled;
    // Cancelled before the item exists, so its status must already be Canceled when Create
    // returns.
    cancelled.token.Token()->Cancel();
    platform::ComPtr<IWorkItem> gone = TShellFolderEnumeratorWorkItem::Create(&cancelled, &navora, 0);
    EXPECT_EQ(gone->GetStatus(), navora::TTaskStatus::Canceled);
    // An item queued behind it runs to its end meanwhile.
    CollectingNotifier later;
    platform::ComPtr<IWorkItem> probe = TShellFolderEnumeratorWorkItem::CreateAndQueue(&later, &navora);
    ASSERT_TRUE(PumpUntil([&] { return later.Populated(); }, kGenerousMs));
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(cancelled.events.empty());
}

TEST(ShellFolderEnumerator, AFolderThatCannotBeEnumeratedStillReportsTheEnd)
{
    Sample sample;
    TNavora navora;
    navora.SetFolder(sample.temp.Str());
    CollectingNotifier notifier;
    platform::ComPtr<IWorkItem> item = TShellFolderEnumeratorWorkItem::CreateNoAdd(&notifier, &navora);
    std::error_code ignored;
    // The navigator and the item were built while the folder existed, so the failure falls into
    // the enumeration itself. The error code is ignored because the next line checks the result.
    std::filesystem::remove_all(sample.temp.Path(), ignored);
    ASSERT_FALSE(std::filesystem::exists(sample.temp.Path()));
    navora::TWorkerPool::GlobalInstance()->AddWorkItem(item, navora::TPriority::Normal);
    ASSERT_TRUE(PumpUntil([&] { return notifier.Populated(); }, kGenerousMs));
    EXPECT_EQ(notifier.events.size(), 1u);
    // The end marker is sent while the item is still running, so the status is final only after
    // this wait.
    item->WaitFor();
    EXPECT_EQ(item->GetStatus(), navora::TTaskStatus::Completed);
}

TEST(ShellFolderEnumerator, ANotifierWithoutOnChangePidlIsAnAssertion)
{
    Sample sample;
    CollectingNotifier silent(false);
    const std::wstring expected = L"It makes no sense to call this work item with a TKivShellChangeNotifier that "
                                  L"has no OnChangePIDL event handler assigned";
    TNavora navora;
    // A slow folder is needed for the second way, since Next enumerates a fast one directly
    // without using the notifier.
    navora.SetFolderIdList(sample.SlowFolder());
    for (int way = 0; way < 2; ++way) {
        try {
            if (way == 0)
                TShellFolderEnumeratorWorkItem::CreateAndQueue(&silent, &navora);
            else
                navora.Next(&silent);
            ADD_FAILURE() << "no assertion, way " << way;
        } catch (const classlib::EAssertionFailed& e) {
            EXPECT_EQ(e.Message(), expected);
        }
    }
    // A navigator without a folder is refused when the item is created, even though this notifier
    // has its handler.
    TNavora empty;
    CollectingNotifier notifier;
    EXPECT_THROW(TShellFolderEnumeratorWorkItem::CreateNoAdd(&notifier, &empty), classlib::EInvalidOpException);
}

TEST(ShellFolderEnumerator, NetworkRoundsStopWhenTheContentStopsGrowing)
{
    // Here found is the count of this round and before that of the previous one. The time limit is
    // exclusive, 1500 ms goes on and 1501 ends, and it applies in round 2 as well, even with
    // growth from 1 to 9.
    struct Case {
        int round;
        std::uint64_t ms;
        int found, before;
        bool last;
    } cases[] = {
        {1, 10, 5, 0, false},  {2, 10, 5, 5, false},   {3, 10, 3, 5, false}, // rounds 1 to 3 always run
        {4, 10, 5, 5, true},   {4, 10, 4, 5, true},    {4, 10, 6, 5, false}, // from round 4: no growth ends
        {5, 10, 0, 0, false},  {9, 10, 7, 6, false},   {10, 10, 8, 7, true}, // nothing found goes on; ten at most
        {2, 1501, 9, 1, true}, {2, 1500, 9, 1, false}, // a round over 1500 ms ends
    };
    for (const Case& c : cases)
        EXPECT_EQ(navora::IsLastEnumerationRound(c.round, c.ms, c.found, c.before), c.last)
            << "round " << c.round << " ms " << c.ms << " found " << c.found << " before " << c.before;
}

TEST(ShellFolderEnumerator, ChunksGoFirstAtOneHundredObjectsOrFiftyMsThenAtFiveHundredOrEveryTwoHundredMs)
{
    struct Case {
        std::size_t pending;
        bool first;
        std::uint64_t ms;
        bool due;
    } cases[] = {
        {0, true, 1000, false},   {0, false, 1000, false}, // nothing to hand over
        {99, true, 49, false},    {100, true, 0, true},      {1, true, 50, true}, // the first chunk: early
        {100, false, 199, false}, {499, false, 199, false}, {1, false, 200, true}, // then by time,
        {500, false, 0, true},    {5000, false, 10, true}, // and bounded by count
    };
    for (const Case& c : cases)
        EXPECT_EQ(navora::IsChunkDue(c.pending, c.first, c.ms), c.due)
            << c.pending << " pending, first " << c.first << ", " << c.ms << " ms";
}

namespace {

// Records how many objects each main-thread call delivered.
class ChunkRecordingEnumerator : public TShellFolderEnumeratorWorkItem {
public:
    ChunkRecordingEnumerator(CollectingNotifier* pNotifier, TNavora* pNavora)
        : TShellFolderEnumeratorWorkItem(pNotifier, pNavora), fNotifier(pNotifier)
    {
    }
    std::vector<std::size_t> chunks;

protected:
    void RunOnMainThread(const std::function<void()>& pCall) override
    {
        TShellFolderEnumeratorWorkItem::RunOnMainThread([this, &pCall] {
            const std::size_t before = fNotifier->events.size();
            pCall();
            chunks.push_back(fNotifier->events.size() - before);
        });
    }

private:
    CollectingNotifier* fNotifier;
};

} // namespace

TEST(ShellFolderEnumerator, ObjectsArriveInChunksInEnumerationOrderWithTheEndLast)
{
    testsupport::TempFolder temp;
    constexpr int kFiles = 1200;
    for (int i = 0; i < kFiles; ++i)
        temp.MakeFile(L"f" + std::to_wstring(i) + L".txt");
    TNavora navora;
    navora.SetFolder(temp.Str());
    std::vector<std::wstring> order;
    {
        TNavora copy(navora);
        while (copy.Next())
            order.push_back(Lower(copy.AbsoluteItemIdList()->Path()));
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(kFiles));

    CollectingNotifier notifier;
    auto item = platform::ComPtr<ChunkRecordingEnumerator>::Adopt(new ChunkRecordingEnumerator(&notifier, &navora));
    navora::TWorkerPool::GlobalInstance()->AddWorkItem(platform::ComPtr<IWorkItem>(item), navora::TPriority::Normal);
    ASSERT_TRUE(PumpUntil([&] { return notifier.Populated(); }, kGenerousMs));

    ASSERT_EQ(notifier.events.size(), order.size() + 1);
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(notifier.events[i].path1, order[i]) << "object " << i;
        EXPECT_TRUE(notifier.events[i].onMainThread);
    }
    EXPECT_EQ(notifier.events.back().event, TNotificationEvent::nePopulated);
    // The chunks, then the end on its own call.
    ASSERT_GE(item->chunks.size(), 2u);
    EXPECT_EQ(item->chunks.back(), 1u);
    EXPECT_LE(item->chunks.front(), 100u) << "the first chunk comes early";
    EXPECT_LE(*std::max_element(item->chunks.begin(), item->chunks.end()), 500u) << "no chunk is unbounded";
    EXPECT_LT(item->chunks.size(), static_cast<size_t>(kFiles) / 10) << "one call per chunk, not per object";
}

namespace {

// An enumeration that the shell keeps waiting after its third object, until the first three have reached
// the handler (or five seconds have passed).
class StallingEnumerator : public TShellFolderEnumeratorWorkItem {
public:
    StallingEnumerator(CollectingNotifier* pNotifier, TNavora* pNavora)
        : TShellFolderEnumeratorWorkItem(pNotifier, pNavora)
    {
    }
    std::atomic<int> arrived{0};
    std::atomic<bool> shownWhileWaiting{false};

protected:
    bool NextObject() override
    {
        if (++fCalls == 4) {
            const ULONGLONG start = GetTickCount64();
            while (arrived.load() < 3 && GetTickCount64() - start < 5000)
                Sleep(5);
            shownWhileWaiting = arrived.load() == 3;
        }
        return TShellFolderEnumeratorWorkItem::NextObject();
    }

private:
    int fCalls = 0;
};

} // namespace

TEST(ShellFolderEnumerator, WhatIsGatheredReachesTheHandlerWhileTheShellKeepsTheEnumerationWaiting)
{
    Sample sample;
    TNavora navora;
    navora.SetFolder(sample.temp.Str());
    CollectingNotifier notifier;
    auto item = platform::ComPtr<StallingEnumerator>::Adopt(new StallingEnumerator(&notifier, &navora));
    notifier.onEvent = [&] { ++item->arrived; };
    navora::TWorkerPool::GlobalInstance()->AddWorkItem(platform::ComPtr<IWorkItem>(item), navora::TPriority::Normal);
    ASSERT_TRUE(PumpUntil([&] { return notifier.Populated(); }, kGenerousMs));
    EXPECT_TRUE(item->shownWhileWaiting.load());
    EXPECT_EQ(notifier.Objects(), sample.all);
    EXPECT_EQ(notifier.events.back().event, TNotificationEvent::nePopulated);
}

TEST(ShellFolderEnumerator, PoolThreadsThatEnumeratedAndEndedLeaveTheProcessSound)
{
    // Each round enumerates on a pool of its own, whose one thread names special folders on the way and
    // then ends with the pool. What such a thread made in its apartment must go before the apartment does:
    // released later, from the thread's exit, it corrupted the heap or hung the process's exit.
    Sample sample;
    for (int round = 0; round < 12; ++round) {
        TNavora navora;
        navora.SetFolderIdList(sample.SlowFolder());
        CollectingNotifier notifier;
        {
            platform::ComPtr<navora::IWorkerThreadPool> pool = SingleThreadPool();
            pool->AddWorkItem(TShellFolderEnumeratorWorkItem::CreateNoAdd(&notifier, &navora),
                              navora::TPriority::Normal);
            ASSERT_TRUE(PumpUntil([&] { return notifier.Populated(); }, kGenerousMs)) << "round " << round;
        }
        EXPECT_EQ(notifier.Objects(), sample.all) << "round " << round;
        // Heap traffic that meets any damage at once.
        std::vector<std::wstring> churn(2000, std::wstring(64, L'x'));
        churn.clear();
    }
}
