/*
 * Runs the worker pool, its queue and the COM threads through small scenarios and checks run
 * order, growth, retirement, termination, error messages and apartments. Most tests put items on a
 * pool whose bodies signal that they started and then block, so the pool is in a known state when
 * counts and statuses are read. Tests about time or CPU load replace the pool's sources with
 * values they set themselves and move the clock by hand. Items and callbacks run on other threads,
 * so results come back through atomics and latches, and a test waits for a latch, an item or a
 * pumped condition before it checks them.
 */
#include "threading/ThreadPool.h"

#include "ThreadingTestSupport.h"
#include "classlib/Exceptions.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace navora;
using platform::ComPtr;
using threadingtest::DebugSink;
using threadingtest::HandlerScope;
using threadingtest::Latch;
using threadingtest::PumpUntil;

namespace {

// Runs a body on the pool; by default it blocks until released or cancelled.
class TestItem : public TBasicWorkItem {
public:
    explicit TestItem(std::function<void(TestItem&)> pBody, std::intptr_t pTag = 0)
        : fBody(std::move(pBody))
    {
        fTag = pTag;
    }
    void STDMETHODCALLTYPE DoWork() override
    {
        // Set before the body runs: a test that has waited for this latch knows that a thread took
        // the item and is busy with it. An item without a body returns from DoWork right after
        // this.
        started.Set();
        if (fBody)
            fBody(*this);
    }
    // Gives bodies, which are lambdas outside the class, a way to call CheckCanceled.
    bool Cancelled() { return CheckCanceled(); }
    // Blocks until the latch is set or the item is cancelled.
    void BlockUntil(const Latch& pRelease)
    {
        // Polls every 2 ms instead of waiting on the latch, because cancellation does not set the
        // latch. With a latch that no one sets, cancellation is the one way out of the loop.
        while (!pRelease.IsSet() && !Cancelled())
            Sleep(2);
    }
    Latch started;

private:
    // The body receives its item as an argument. A body that captured a counted pointer to its own
    // item would keep that item alive forever.
    std::function<void(TestItem&)> fBody;
};

ComPtr<TestItem> Item(std::function<void(TestItem&)> pBody = nullptr, std::intptr_t pTag = 0)
{
    return ComPtr<TestItem>::Adopt(new TestItem(std::move(pBody), pTag));
}

// Converts for the pool's interface while the test keeps its own pointer, so the status can still
// be read after the pool is done with the item.
ComPtr<IWorkItem> AsItem(const ComPtr<TestItem>& pItem)
{
    return ComPtr<IWorkItem>(pItem.Get());
}

// A reference-counted pool the test can reach by class, destroyed with the last reference.
struct TestPool {
    // The object is held twice: by class, to reach members that the interface lacks, and by
    // interface, which is what owns it.
    TestPool(int pMin, int pMax)
    {
        TWorkerPoolConfig config = TWorkerPoolConfig::Create();
        config.MaxRunningThreads = pMax;
        config.MinRunningThreads = pMin;
        pool = new TWorkerThreadPoolRefCounted(config);
        ref = ComPtr<IWorkerThreadPool>(static_cast<IWorkerThreadPool*>(pool));
    }
    TWorkerThreadPoolRefCounted* operator->() const { return pool; }
    // Owns nothing and is valid only while a reference to the pool exists, normally the one in
    // ref.
    TWorkerThreadPoolRefCounted* pool;
    ComPtr<IWorkerThreadPool> ref;
};

// Sets a latch when it goes, so that blocked items end before the pool declared earlier is destroyed.
struct ReleaseOnExit {
    explicit ReleaseOnExit(Latch& pLatch) : fLatch(pLatch) {}
    ~ReleaseOnExit() { fLatch.Set(); }
    // Held by reference, so the latch has to be declared before the guard. The guard also runs
    // when a failed ASSERT leaves the test early, where blocked items would otherwise go on
    // waiting.
    Latch& fLatch;
};

} // namespace

// Uses the queue alone, without a pool or threads, so the order depends on nothing but the calls
// below.
TEST(WorkItemsQueue, HighestRunsNextAndNormalRunsOldestFirst)
{
    TWorkItemsQueue queue;
    std::vector<ComPtr<TestItem>> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(Item(nullptr, i));
    queue.Enqueue(AsItem(items[0]), TPriority::Normal);
    queue.Enqueue(AsItem(items[1]), TPriority::Normal);
    // Goes ahead of 0 and 1. Item 4 later goes ahead of this one, so among Highest items the last
    // one added comes out first, while the Normal ones keep their order: 4, 2, 0, 1, 3.
    queue.Enqueue(AsItem(items[2]), TPriority::Highest);
    queue.Enqueue(AsItem(items[3]), TPriority::Normal);
    queue.Enqueue(AsItem(items[4]), TPriority::Highest);
    EXPECT_EQ(items[0]->GetStatus(), TTaskStatus::WaitingToRun);
    std::vector<std::intptr_t> order;
    // An empty queue returns a null pointer, which ends the loop.
    while (auto item = queue.Dequeue())
        order.push_back(item->GetTag());
    EXPECT_EQ(order, (std::vector<std::intptr_t>{4, 2, 0, 1, 3}));
    EXPECT_EQ(queue.Count(), 0);
}

TEST(ThreadPoolOrder, HighestOvertakesNormalAndLifoRunsTheNewestFirst)
{
    for (bool lifo : {false, true}) {
        // With one thread at most, items run one after another, so the recorded order is the order
        // in which the pool took them.
        TestPool pool(1, 1);
        pool->SetUseLIFO(lifo);
        Latch release;
        ReleaseOnExit guard(release);
        std::mutex orderLock;
        std::vector<std::intptr_t> order;
        auto record = [&](TestItem& item) {
            std::lock_guard lock(orderLock);
            order.push_back(item.GetTag());
        };
        auto blocker = Item([&](TestItem& item) { item.BlockUntil(release); });
        pool->AddWorkItem(AsItem(blocker));
        // The only thread must be inside the blocker before more items are added. Otherwise it
        // could take item 1 before the others are queued, and the order would depend on timing.
        ASSERT_TRUE(blocker->started.Wait());
        std::vector<ComPtr<TestItem>> items;
        for (int i = 1; i <= 4; ++i) {
            items.push_back(Item(record, i));
            // In the LIFO round all four items are Normal, so the reversal comes from the LIFO
            // setting alone. In the other round item 4 is Highest and overtakes 1, 2 and 3.
            if (lifo || i < 4)
                pool->AddWorkItem(AsItem(items.back()));
            else
                pool->AddWorkItem(AsItem(items.back()), TPriority::Highest);
        }
        release.Set();
        // Once every item has ended nothing writes to the vector any more, so it is read below
        // without the lock.
        for (auto& item : items)
            item->WaitFor();
        std::vector<std::intptr_t> expected = lifo ? std::vector<std::intptr_t>{4, 3, 2, 1}
                                                   : std::vector<std::intptr_t>{4, 1, 2, 3};
        EXPECT_EQ(order, expected) << "lifo " << lifo;
    }
}

// Takes one pool from 0 to 10 threads. Each block changes one condition, the thread count, the CPU
// usage or the clock, so that a changed or unchanged count has a single explanation.
TEST(ThreadPoolGrowth, BelowTheMinimumGrowsAtOnceAboveItThrottledAndByCpu)
{
    TestPool pool(8, 16);
    std::atomic<std::uint64_t> clock{1000000};
    // Starts at full load, so the growth up to eight threads cannot be put down to a low CPU
    // reading.
    std::atomic<int> cpu{100};
    pool->SetTickSource([&] { return clock.load(); });
    pool->SetCpuUsageSource([&] { return cpu.load(); });
    Latch release;
    ReleaseOnExit guard(release);
    std::vector<ComPtr<TestItem>> items;
    auto addBusy = [&] {
        items.push_back(Item([&](TestItem& item) { item.BlockUntil(release); }));
        pool->AddWorkItem(AsItem(items.back()));
    };
    for (int i = 0; i < 3; ++i) {
        addBusy();
        // Waiting for each start makes sure that no thread is idle when the next item comes, since
        // an idle thread could take it without any growth.
        ASSERT_TRUE(items.back()->started.Wait());
    }
    EXPECT_EQ(pool->Count(), 3);
    // Below the minimum the pool grows at once, whatever the CPU usage.
    addBusy();
    EXPECT_EQ(pool->Count(), 4);
    // Adds four more items, which brings the pool from 4 threads to its minimum of 8.
    for (int i = 4; i < 8; ++i)
        addBusy();
    EXPECT_EQ(pool->Count(), 8);
    for (auto& item : items)
        ASSERT_TRUE(item->started.Wait());
    // At the minimum the CPU limit applies.
    addBusy();
    EXPECT_EQ(pool->Count(), 8);
    cpu = 10;
    // The ninth thread starts now that usage is low. The item refused a thread above is still
    // queued, so from here on more items than threads are waiting.
    addBusy();
    EXPECT_EQ(pool->Count(), 9);
    // Above the minimum, one decision per 400 ms.
    addBusy();
    EXPECT_EQ(pool->Count(), 9);
    // 399 ms after the ninth thread is still inside the interval, so the count stays at 9.
    clock += 399;
    addBusy();
    EXPECT_EQ(pool->Count(), 9);
    // The clock is now 800 ms past the ninth thread and 401 ms past the refused add, so more than
    // 400 ms have gone by whichever of the two the pool counts from.
    clock += 401;
    addBusy();
    EXPECT_EQ(pool->Count(), 10);
    // A full second rules out the throttle, which leaves the CPU usage as the reason why the pool
    // stays at 10. A usage equal to the limit already prevents growth.
    clock += 1000;
    cpu = 80; // at the limit
    addBusy();
    EXPECT_EQ(pool->Count(), 10);
}

TEST(ThreadPoolGrowth, MaxCpuUsageZeroStopsAtTheMinimumAndMinimumRaisesMaximum)
{
    TestPool pool(2, 8);
    // With a limit of 0 no reading is low enough for growth above the minimum, so of the four
    // blocked items two run and two stay queued.
    pool->SetMaxCpuUsage(0);
    Latch release;
    ReleaseOnExit guard(release);
    std::vector<ComPtr<TestItem>> items;
    for (int i = 0; i < 4; ++i) {
        items.push_back(Item([&](TestItem& item) { item.BlockUntil(release); }));
        pool->AddWorkItem(AsItem(items.back()));
    }
    EXPECT_TRUE(items[0]->started.Wait());
    EXPECT_TRUE(items[1]->started.Wait());
    EXPECT_EQ(pool->Count(), 2);
    EXPECT_EQ(pool->QueueLength(), 2);

    // Values outside 0 to 100 are clamped, not refused: 150 becomes 100 and -3 becomes 0.
    pool->SetMaxCpuUsage(150);
    EXPECT_EQ(pool->MaxCpuUsage(), 100);
    pool->SetMaxCpuUsage(-3);
    EXPECT_EQ(pool->MaxCpuUsage(), 0);
    // 12 is above the maximum of 8, so the maximum is raised with it. The CPU limit is 0 again at
    // this point, so it is the new minimum that allows further threads.
    pool->SetMinWorkerThreads(12);
    EXPECT_EQ(pool->MaxRunningThreads(), 12);
    // The new minimum lets the waiting items have threads: one per decision, each taken item deciding again.
    EXPECT_TRUE(PumpUntil([&] { return pool->Count() == 4; }));
    EXPECT_TRUE(items[3]->started.Wait());
}

TEST(ThreadPoolGrowth, IdleWorkersRetireAndTheNextAddStartsANewOne)
{
    struct Case {
        const char* name;
        // Added to an unsigned clock. The addition wraps, so -1 moves the clock back by one
        // millisecond.
        std::int64_t step;
    };
    for (const Case& c : {Case{"after the idle time", 60001}, Case{"when the clock goes back", -1}}) {
        TestPool pool(1, 4);
        // Starts far from zero, so that many backward steps of 1 ms do not take the unsigned value
        // below zero.
        std::atomic<std::uint64_t> clock{5000000};
        pool->SetTickSource([&] { return clock.load(); });
        Latch allGone;
        pool->OnAllThreadsTerminated = [&](TCustomThreadPool*) { allGone.Set(); };
        auto first = Item();
        pool->AddWorkItem(AsItem(first));
        first->WaitFor();
        // The worker stays listed after its item has ended. It leaves when the clock tells it to,
        // not when the work runs out.
        EXPECT_EQ(pool->Count(), 1);
        // The clock moves on until the idle worker, whenever it began to wait, sees the step.
        EXPECT_TRUE(PumpUntil([&] {
            clock += c.step;
            return allGone.IsSet();
        })) << c.name;
        EXPECT_EQ(pool->Count(), 0) << c.name;
        // The pool has no thread at all now, so this item completes only if the add starts a new
        // one.
        auto second = Item();
        pool->AddWorkItem(AsItem(second));
        second->WaitFor();
        EXPECT_EQ(second->GetStatus(), TTaskStatus::Completed) << c.name;
    }
}

// Covers the gap between a thread's decision to retire and its removal from the list, when an add
// sees a full pool although nobody is left to take the item.
TEST(ThreadPoolGrowth, AnItemQueuedWhileTheOnlyThreadRetiresStillRuns)
{
    TestPool pool(1, 1);
    std::atomic<std::uint64_t> clock{5000000};
    pool->SetTickSource([&] { return clock.load(); });
    auto late = Item();
    std::atomic<int> ended{0};
    // Runs while the retiring thread is still listed, so the add itself cannot grow the pool.
    pool->OnThreadTerminated = [&](TKivThread*) {
        // Only the first ending thread adds the item. The thread that runs it ends later too and
        // calls this handler again.
        if (ended++ == 0)
            pool->AddWorkItem(AsItem(late));
    };
    auto first = Item();
    pool->AddWorkItem(AsItem(first));
    first->WaitFor();
    EXPECT_TRUE(PumpUntil([&] {
        clock += 60001;
        return ended.load() > 0;
    }));
    // Nothing more is added from here on, so the item completes only if the pool itself provides a
    // thread for it after the first one has gone.
    EXPECT_TRUE(PumpUntil([&] { return late->GetStatus() == TTaskStatus::Completed; }));
}

TEST(ThreadPoolTermination, TerminateAllWorkItemsStopsQueuedItemsAndReportsOnce)
{
    std::atomic<int> calls{0};
    // Starts as true, so the check for false below also proves that the callback passed false.
    std::atomic<bool> flag{true};
    TestPool pool(1, 2);
    pool->OnAllWorkItemsDone = [&](bool terminated) {
        flag = terminated;
        ++calls;
    };
    pool->SetPaused(true); // threads take nothing while paused
    std::vector<ComPtr<TestItem>> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(Item());
        pool->AddWorkItem(AsItem(items.back()));
    }
    EXPECT_EQ(pool->WorkItemsCount(), 5);
    EXPECT_EQ(pool->TerminateAllWorkItems(), 5);
    // Checked without waiting: the callback has already run when TerminateAllWorkItems returns,
    // since no item was running that had to end first.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(flag.load());
    EXPECT_EQ(pool->WorkItemsCount(), 0);
    EXPECT_EQ(pool->QueueLength(), 0);
    for (auto& item : items)
        EXPECT_EQ(item->GetStatus(), TTaskStatus::Canceled); // nobody waits forever for them
    // With nothing left to terminate the call is harmless and returns 0.
    EXPECT_EQ(pool->TerminateAllWorkItems(), 0);
    pool->SetPaused(false);
}

TEST(ThreadPoolTermination, RunningItemsAreTerminatedAndTheirCountComesBack)
{
    Latch allDone;
    TestPool pool(3, 3);
    pool->OnAllWorkItemsDone = [&](bool) { allDone.Set(); };
    std::vector<ComPtr<TestItem>> items;
    // Stays unset, so the bodies can end only through cancellation.
    Latch never;
    for (int i = 0; i < 3; ++i) {
        items.push_back(Item([&](TestItem& item) { item.BlockUntil(never); }));
        pool->AddWorkItem(AsItem(items.back()));
    }
    for (auto& item : items)
        ASSERT_TRUE(item->started.Wait());
    EXPECT_EQ(pool->ActiveThreadCount(), 3);
    EXPECT_EQ(pool->TerminateAllWorkItems(), 3);
    // Running items end on their own threads, possibly after TerminateAllWorkItems has returned.
    // The count is therefore read only after the pool has reported that all items are done.
    EXPECT_TRUE(allDone.Wait());
    for (auto& item : items)
        EXPECT_EQ(item->GetStatus(), TTaskStatus::Canceled);
    EXPECT_EQ(pool->WorkItemsCount(), 0);
}

// Hangs a thread at two places, inside an item and in OnNewThread before any item is taken, and
// checks that the forced end waits for the bound, reports the right message and leaves a working
// pool.
TEST(ThreadPoolTermination, ForcedTerminationKillsAStubbornThreadOnlyAfterTheBound)
{
    struct Case {
        bool stuckInItem;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        // Every read of the pool's clock advances it by 5 ms: the kill's place on that clock is exact.
        threadingtest::SteppingClock clock(5);
        // Stamps each debug message with the pool's own clock, so its time can be compared with
        // the start value taken below.
        DebugSink sink([&clock] { return clock.Peek(); });
        // A manual-reset event that starts unsignalled and is never set. A thread waiting on it
        // without a timeout cannot return by itself.
        platform::UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::atomic<DWORD> stuckThreadId{0};
        Latch stuck;
        std::atomic<int> removed{0};
        // Declared after the clock, the sink, the event and the counters that its callbacks use,
        // so it is destroyed before them.
        TestPool pool(1, 1);
        pool->SetTickSource(clock.Source());
        pool->SetMaxTimeUntilHardTerminate(300);
        pool->OnThreadTerminated = [&](TKivThread*) { ++removed; };
        if (!c.stuckInItem)
            pool->OnNewThread = [&](TWorkerThreadPool*, TKivThread* thread) {
                // exchange returns the previous id. The first thread gets 0 and hangs; a later
                // thread would get a non-zero id and go on.
                if (stuckThreadId.exchange(thread->ThreadID()) == 0) {
                    stuck.Set();
                    WaitForSingleObject(never.Get(), INFINITE); // ignores termination
                }
            };
        auto stubborn = Item([&](TestItem&) {
            stuckThreadId = GetCurrentThreadId();
            stuck.Set();
            WaitForSingleObject(never.Get(), INFINITE);
        });
        pool->AddWorkItem(AsItem(stubborn));
        ASSERT_TRUE(stuck.Wait());

        const std::uint64_t start = clock.Peek();
        pool->TerminateThreads(true);
        EXPECT_EQ(pool->Count(), 0);
        EXPECT_EQ(pool->WorkItemsCount(), 0);
        // Ending the threads, even by force, does not mark the pool itself as terminated.
        EXPECT_FALSE(pool->Terminated());
        // A thread stuck inside an item is reported by the item's class name, one stuck outside an
        // item by its own class name and thread ID.
        std::wstring expected =
            c.stuckInItem ? L"Terminating worker Thread with work itemTestItem the hard way."
                          : L"Terminating Thread TWorkerThread the hard way. Thread ID: " +
                                std::to_wstring(stuckThreadId.load());
        auto messages = sink.Messages();
        const std::optional<std::uint64_t> killedAt = sink.TimeOf(expected);
        ASSERT_TRUE(killedAt.has_value())
            << (messages.empty() ? std::string("no message") : classlib::ToUtf8(messages[0]));
        // Not before MaxTimeUntilHardTerminate has passed on the pool's clock.
        EXPECT_GE(*killedAt - start, 300u);
        // In one case the item never returned from its body, in the other it never started. Both
        // must end as Canceled, so that nobody waits for it forever.
        EXPECT_EQ(stubborn->GetStatus(), TTaskStatus::Canceled);

        // The pool stays usable after the forced end.
        pool->OnNewThread = nullptr;
        auto after = Item();
        pool->AddWorkItem(AsItem(after));
        after->WaitFor();
        EXPECT_EQ(after->GetStatus(), TTaskStatus::Completed);
    }
}

// Growth creates a thread and adds it; when adding raises, a thread that never got listed is ended once (it
// must not also free itself), and one that was listed and runs is left to free itself.
TEST(ThreadPoolGrowth, AThreadWhoseAddingRaisesIsEndedOnce)
{
    struct FailingPool : TWorkerThreadPool {
        explicit FailingPool(bool pAfterListing) : TWorkerThreadPool(false), fAfterListing(pAfterListing) {}
        // Raises on every call. The flag decides whether the thread is already listed, and so able
        // to run items, when that happens.
        void AddThread(TKivThread* pThread) override
        {
            if (fAfterListing)
                TWorkerThreadPool::AddThread(pThread);
            throw classlib::EOSError(L"no room for the thread", ERROR_NOT_ENOUGH_MEMORY);
        }
        bool fAfterListing;
    };
    {
        FailingPool pool(false);
        // With no thread at all the failure reaches the adder.
        EXPECT_THROW(pool.AddWorkItem(AsItem(Item())), classlib::EOSError);
        EXPECT_EQ(pool.Count(), 0);
    }
    {
        FailingPool pool(true);
        // The listed thread runs the item; the failure is swallowed since the pool has a thread.
        auto item = Item();
        pool.AddWorkItem(AsItem(item));
        item->WaitFor();
        EXPECT_EQ(item->GetStatus(), TTaskStatus::Completed);
        EXPECT_EQ(pool.Count(), 1);
    }
}

TEST(ThreadPoolErrors, MisuseRaisesTheQuotedMessages)
{
    {
        TWorkerThreadPool pool(false);
        // The add itself raises nothing under a maximum of 0. The item stays queued without a
        // thread, and WorkItemsActive then reports that state as an error.
        pool.SetMaxRunningThreads(0); // no thread can be created
        pool.AddWorkItem(AsItem(Item()));
        try {
            pool.WorkItemsActive();
            FAIL() << "no exception";
        } catch (const classlib::EInvalidOpException& e) {
            EXPECT_EQ(e.Message(), L"TWorkerThreadPool should have worker threads in case it has worker items.");
        }
    }
    {
        // Derived to reach fDestroying, so the refusal can be tested without a race against a real
        // destructor.
        struct DyingPool : TWorkerThreadPool {
            DyingPool() : TWorkerThreadPool(false) {}
            void MarkDestroying(bool pValue) { fDestroying = pValue; }
        } pool;
        pool.MarkDestroying(true);
        const std::wstring message = L"New workitems cannot be added to a threadpool that is destroying.";
        try {
            pool.AddWorkItem(AsItem(Item()));
            // ADD_FAILURE lets the test go on, while FAIL would return at once and destroy the
            // pool with fDestroying still set.
            ADD_FAILURE() << "AddWorkItem raised nothing";
        } catch (const classlib::EInvalidOpException& e) {
            EXPECT_EQ(e.Message(), message);
        }
        std::vector<ComPtr<IWorkItem>> batch{AsItem(Item())};
        try {
            pool.AddWorkItems(batch, TPriority::Normal);
            ADD_FAILURE() << "AddWorkItems raised nothing";
        } catch (const classlib::EInvalidOpException& e) {
            EXPECT_EQ(e.Message(), message);
        }
        // Put back before the pool goes out of scope, so its destructor does not start with the
        // flag already set.
        pool.MarkDestroying(false);
    }
    try {
        // The assertion comes from the constructor, so no thread object exists afterwards and
        // there is nothing to end.
        TWorkerThread thread(nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const classlib::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), L"Parameter pThreadPool must not be nil.");
    }
}

TEST(ThreadPoolErrors, OnlyNewWorkerThreadsMayBeAdded)
{
    struct PlainThread : TKivThread {
        void Execute() override {}
    };
    TestPool pool(1, 1);
    TCustomThreadPool& base = *pool.pool;
    auto* plain = new PlainThread();
    try {
        base.AddThread(plain);
        ADD_FAILURE() << "no assertion";
    } catch (const classlib::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), L"Only TWorkerThreads may be added to TWorkerThreadPoolRefCounted");
    }
    // The pool refused this thread and did not take ownership, so the test deletes it. The worker
    // added below does belong to the pool and is not deleted here.
    delete plain;

    pool->SetMaxRunningThreads(0); // the thread stays suspended
    auto* worker = new TWorkerThread(pool.pool);
    base.AddThread(worker);
    try {
        base.AddThread(worker);
        ADD_FAILURE() << "no assertion";
    } catch (const classlib::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), L"A thread was added a second time to the thread pool");
    }
    // The refused second add has not changed the list, so the thread is counted once.
    EXPECT_EQ(pool->Count(), 1);
    pool->TerminateThreads(true);
    EXPECT_EQ(pool->Count(), 0);
}

// Raises both from an item and from the pool's own callback. With a single thread the second item
// also shows that the worker survives an exception in the work before it.
TEST(ThreadPoolWork, ExceptionsGoToTheHandlerAndTheWorkerGoesOn)
{
    std::atomic<int> handled{0};
    HandlerScope scope([&](std::exception_ptr e) {
        if (classlib::ExceptionMessage(e) == L"work failed" || classlib::ExceptionMessage(e) == L"done failed")
            ++handled;
        else
            ADD_FAILURE() << classlib::ToUtf8(classlib::ExceptionMessage(e));
    });
    TestPool pool(1, 1);
    pool->OnAllWorkItemsDone = [](bool) { throw classlib::Exception(L"done failed"); };
    auto failing = Item([](TestItem&) { throw classlib::Exception(L"work failed"); });
    auto next = Item();
    pool->AddWorkItem(AsItem(failing));
    pool->AddWorkItem(AsItem(next));
    next->WaitFor();
    // An item whose body raises ends as Canceled, not Completed, and WaitFor on it would not hang.
    EXPECT_EQ(failing->GetStatus(), TTaskStatus::Canceled);
    EXPECT_EQ(next->GetStatus(), TTaskStatus::Completed);
    // At least two, because the number varies: the work fails once, but the done callback raises
    // each time the pool runs empty, which may happen after the first item as well as after the
    // second.
    EXPECT_TRUE(PumpUntil([&] { return handled.load() >= 2; }));
}

TEST(ThreadPoolWork, PauseHoldsItemsAndRunningItemsFollowThePool)
{
    TestPool pool(1, 1);
    Latch proceed;
    Latch sawPause;
    std::atomic<bool> finishedBody{false};
    auto item = Item([&](TestItem& self) {
        // Holds the body until the pool has been paused, so the status check after it is certain
        // to come during the pause.
        proceed.Wait();
        if (self.GetStatus() == TTaskStatus::Paused)
            sawPause.Set();
        self.Cancelled(); // waits while paused
        finishedBody = true;
    });
    pool->AddWorkItem(AsItem(item));
    ASSERT_TRUE(item->started.Wait());
    ComPtr<IPausable> pausable = ComPtr<IWorkerThreadPool>(pool.ref).As<IPausable>();
    ASSERT_TRUE(pausable);
    pausable->SetPaused(true);
    EXPECT_TRUE(pausable->GetPaused());
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Paused);
    auto queued = Item();
    pool->AddWorkItem(AsItem(queued));
    proceed.Set();
    EXPECT_TRUE(sawPause.Wait());
    // The body has signalled the pause and is now held in Cancelled. If that call did not wait,
    // the flag could already be set here.
    EXPECT_FALSE(finishedBody.load());
    EXPECT_EQ(queued->GetStatus(), TTaskStatus::WaitingToRun);
    pausable->SetPaused(false);
    item->WaitFor();
    queued->WaitFor();
    EXPECT_TRUE(finishedBody.load());
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Completed);
    EXPECT_EQ(queued->GetStatus(), TTaskStatus::Completed);
}

// Searches by tag and by interface, first for the item the only thread is running and then for a
// future that has to wait behind it in the queue.
TEST(ThreadPoolWork, ContainsWorkItemFindsQueuedAndRunningItems)
{
    TestPool pool(1, 1);
    Latch release;
    ReleaseOnExit guard(release);
    auto running = Item([&](TestItem& item) { item.BlockUntil(release); }, 7);
    pool->AddWorkItem(AsItem(running));
    ASSERT_TRUE(running->started.Wait());
    EXPECT_TRUE(pool->ContainsWorkItem(std::intptr_t(7)));
    EXPECT_FALSE(pool->ContainsWorkItem(std::intptr_t(8)));
    EXPECT_TRUE(pool->ContainsWorkItem(__uuidof(IWorkItem)));
    EXPECT_FALSE(pool->ContainsWorkItem(__uuidof(IFuture<bool>)));

    auto future = TFuture<bool>::Construct([] { return true; }, nullptr);
    pool->AddWorkItem(future.As<IWorkItem>());
    EXPECT_TRUE(pool.ref->ContainsWorkItem(__uuidof(IFuture<bool>)));
    EXPECT_TRUE(pool->ContainsWorkItem(std::intptr_t(0))); // in the queue a tag of 0 matches any item
    release.Set();
    EXPECT_TRUE(future->GetResult());
    running->WaitFor();
    // WaitFor can return slightly before the worker lets go of its item, so the test waits for the
    // thread to become inactive before it checks that finished items are no longer found.
    EXPECT_TRUE(PumpUntil([&] { return pool->ActiveThreadCount() == 0; }));
    EXPECT_FALSE(pool->ContainsWorkItem(__uuidof(IFuture<bool>)));
}

TEST(ThreadPoolWork, LoweringMaxRunningThreadsEndsSurplusThreadsAndTheirItems)
{
    TestPool pool(3, 3);
    Latch never;
    std::vector<ComPtr<TestItem>> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(Item([&](TestItem& item) { item.BlockUntil(never); }));
        pool->AddWorkItem(AsItem(items.back()));
    }
    for (auto& item : items)
        ASSERT_TRUE(item->started.Wait());
    // The minimum goes down first, so that it does not stand above the new maximum of one.
    pool->SetMinWorkerThreads(1);
    pool->SetMaxRunningThreads(1);
    EXPECT_TRUE(PumpUntil([&] { return pool->Count() == 1; }));
    int cancelled = 0;
    for (auto& item : items)
        cancelled += item->GetStatus() == TTaskStatus::Canceled;
    // The surplus threads take their running items with them: two of the three are cancelled, and
    // the third goes on blocking on the remaining thread.
    EXPECT_EQ(cancelled, 2);
}

TEST(ThreadPoolThreads, WorkersAreSingleThreadedApartmentsWithThePoolPriority)
{
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    config.ThreadPriority = TThreadPriority::tpLower;
    auto pool = TWorkerPool::CreateInstance(config);
    // APTTYPE_STA is 0, so the start value has to differ from it. Otherwise a failed query would
    // look like the expected result.
    std::atomic<int> apartment{-1};
    std::atomic<int> priority{0};
    auto item = Item([&](TestItem&) {
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        if (SUCCEEDED(CoGetApartmentType(&type, &qualifier)))
            apartment = type;
        // Has to be read inside the body, because GetCurrentThread refers to whichever thread
        // calls it.
        priority = GetThreadPriority(GetCurrentThread());
    });
    pool->AddWorkItem(AsItem(item), TPriority::Normal);
    item->WaitFor();
    EXPECT_EQ(apartment.load(), APTTYPE_STA);
    EXPECT_EQ(priority.load(), THREAD_PRIORITY_BELOW_NORMAL);
}

TEST(ThreadPoolThreads, ComThreadEntersTheRequestedApartment)
{
    // Reports its own destruction, which shows when the thread has released the reference it was
    // given.
    struct KeepAlive : platform::ComObject<IUnknown> {
        explicit KeepAlive(std::atomic<bool>& pGone) : fGone(pGone) {}
        ~KeepAlive() override { fGone = true; }
        std::atomic<bool>& fGone;
    };
    for (bool freeThreaded : {false, true}) {
        std::atomic<int> apartment{-1};
        std::atomic<bool> gone{false};
        Latch ran;
        auto keepAlive = platform::MakeCom<KeepAlive, IUnknown>(gone);
        TCOMThread::Run([&] {
            APTTYPE type;
            APTTYPEQUALIFIER qualifier;
            if (SUCCEEDED(CoGetApartmentType(&type, &qualifier)))
                apartment = type;
            ran.Set();
        }, keepAlive, freeThreaded);
        // Drops the test's reference, so the flag can be set only once the thread has let go of
        // its own.
        keepAlive.Reset();
        EXPECT_TRUE(ran.Wait());
        EXPECT_EQ(apartment.load(), freeThreaded ? APTTYPE_MTA : APTTYPE_STA);
        EXPECT_TRUE(PumpUntil([&] { return gone.load(); }));
    }

    std::atomic<bool> handled{false};
    // Stays false for any other message, in which case the wait at the end of the test fails.
    HandlerScope scope([&](std::exception_ptr e) { handled = classlib::ExceptionMessage(e) == L"com failed"; });
    auto* thread = new TCOMThread([] { throw classlib::Exception(L"com failed"); }, nullptr, false, false);
    thread->Start();
    thread->WaitFor();
    delete thread;
    EXPECT_TRUE(PumpUntil([&] { return handled.load(); }));
}

TEST(ThreadPoolThreads, PoolWhoseLastReferenceGoesOnItsOwnThreadFreesItself)
{
    Latch allGone;
    auto* pool = new TWorkerThreadPoolRefCounted();
    auto ref = ComPtr<IWorkerThreadPool>(static_cast<IWorkerThreadPool*>(pool));
    pool->OnAllThreadsTerminated = [&](TCustomThreadPool*) { allGone.Set(); };
    Latch go;
    // The item holds the last reference and drops it on the worker when it is released there.
    auto holder = std::make_shared<ComPtr<IWorkerThreadPool>>(ref);
    auto item = Item([holder, &go](TestItem&) {
        go.Wait();
        holder->Reset();
    });
    ref->AddWorkItem(AsItem(item), TPriority::Normal);
    // Must come before go is set, so that the Reset in the body releases the last reference. Once
    // go is set the raw pool pointer must not be used any more.
    ref.Reset();
    go.Set();
    // The pool is torn down on its own worker here. If that thread waited for its own end it would
    // hang, and this latch would never be set.
    EXPECT_TRUE(allGone.Wait());
}

TEST(ThreadPoolSystem, ProcessorCountAndCpuUsage)
{
    struct Case {
        const wchar_t* env;
        int system;
        int expected;
    };
    // A positive number in the environment wins even over a smaller system count: 16 against 2
    // gives 16. Null, empty text, letters, zero and a number with trailing text fall back to the
    // system count, so 3x gives 2 and not 3.
    for (const Case& c : {Case{L"4", 8, 4}, Case{nullptr, 8, 8}, Case{L"", 6, 6}, Case{L"abc", 6, 6},
                          Case{L"3x", 2, 2}, Case{L"0", 5, 5}, Case{L"16", 2, 16}})
        EXPECT_EQ(TCustomThreadPool::ProcessorCountFrom(c.env, c.system), c.expected);
    wchar_t buffer[32];
    if (GetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", buffer, 32)) {
        EXPECT_EQ(TCustomThreadPool::ProcessorCount(), _wtoi(buffer));
    }
    int usage = TWorkerThreadPool::GetCPUUsage();
    EXPECT_GE(usage, 0);
    EXPECT_LE(usage, 100);
    EXPECT_FALSE(IsInsideLibrary());
}
