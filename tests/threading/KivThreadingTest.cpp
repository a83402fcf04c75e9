/*
 * Checks the threading layer from cancellation tokens up to the worker pool. A work item learns of
 * cancellation through the indicator it was given, a pool thread runs its body, and its finishing
 * is normally queued to the main thread. The test body is that main thread, so it must pump before
 * it can see such a callback, and it drains the queue before claiming that one did not come.
 * Counters shared with workers are atomic, and locals captured by reference must outlive the items
 * using them.
 */
#include "threading/Kiv.Threading.h"
#include "threading/ThreadPool.h"

#include "ThreadingTestSupport.h"
#include "classlib/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace navora;
using platform::ComPtr;
using threadingtest::Latch;
using threadingtest::PumpUntil;

namespace {

// A work item whose body and Terminate calls the test sees.
class ProbeItem : public TBasicWorkItem {
public:
    explicit ProbeItem(ComPtr<ICancellationIndicator> pToken = nullptr, std::function<void()> pBody = nullptr,
                       TWorkDoneEvent pOnWorkDone = nullptr)
        : TBasicWorkItem(std::move(pToken), std::move(pOnWorkDone)), fBody(std::move(pBody))
    {
    }
    void STDMETHODCALLTYPE DoWork() override
    {
        ++doWorkCount;
        if (fBody)
            fBody();
    }
    void STDMETHODCALLTYPE Terminate() override
    {
        // Counts, then forwards, because the base does the cancelling that the tests read back
        // through the status.
        ++terminateCount;
        TBasicWorkItem::Terminate();
    }
    // False makes Finished call DoFinished on the calling thread instead of queueing it to the
    // main thread.
    void SetSynchronized(bool pValue) { fFireOnWorkDoneSynchronized = pValue; }
    bool Check() { return CheckCanceled(); }

    std::atomic<int> doWorkCount{0};
    std::atomic<int> terminateCount{0};
    std::atomic<int> finishedCount{0};
    // Starts true and is only ever cleared, so it means something only once finishedCount is above
    // zero.
    std::atomic<bool> finishedOnMain{true};

protected:
    void DoFinished() override
    {
        // Does not call the base, yet the tests still expect the work-done event, so that event
        // must not depend on the base's DoFinished.
        ++finishedCount;
        if (!classlib::IsMainThread())
            finishedOnMain = false;
    }

private:
    std::function<void()> fBody;
};

ComPtr<ProbeItem> MakeProbe(ComPtr<ICancellationIndicator> pToken = nullptr, std::function<void()> pBody = nullptr,
                            TWorkDoneEvent pOnWorkDone = nullptr)
{
    return ComPtr<ProbeItem>::Adopt(new ProbeItem(std::move(pToken), std::move(pBody), std::move(pOnWorkDone)));
}

// Records the delay slices instead of sleeping; can cancel a token during a given slice.
class SlicedDelay : public TDelayedProcedure {
public:
    using TDelayedProcedure::TDelayedProcedure;
    std::vector<DWORD> slices;
    ComPtr<ICancellationToken> cancelDuringFirstSlice;

protected:
    void DelaySleep(DWORD pMilliseconds) override
    {
        slices.push_back(pMilliseconds);
        // The size is 1 only just after the first slice was recorded, so the cancellation arrives
        // in the middle of the delay, as if another thread had sent it.
        if (slices.size() == 1 && cancelDuringFirstSlice)
            cancelDuringFirstSlice->Cancel();
    }
};

} // namespace

TEST(CancellationTokens, CustomTokenCancelsOnceAndAnswersAsIndicator)
{
    ComPtr<ICancellationToken> token = TCustomCancellationToken::Construct();
    EXPECT_FALSE(token->IsCancellationRequested());
    auto indicator = token.As<ICancellationIndicator>();
    ASSERT_TRUE(indicator);
    // Cancelling through one interface must show through the other, since both belong to one
    // object; the second Cancel shows that repeating it is harmless.
    token->Cancel();
    EXPECT_TRUE(indicator->IsCancellationRequested());
    token->Cancel();
    EXPECT_TRUE(token->IsCancellationRequested());
}

TEST(CancellationTokens, RecordCreatesOneTokenLazilyEvenUnderRace)
{
    CancellationToken record;
    record.Cancel(); // nothing to cancel yet
    // The conversion creates the token, and the Cancel made before it must not carry over.
    ComPtr<ICancellationToken> first = record;
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->IsCancellationRequested());
    ComPtr<ICancellationIndicator> again = record;
    // Two interfaces of one object can have different addresses, so identity is compared rather
    // than the raw pointers.
    EXPECT_TRUE(platform::SameObject(first.Get(), again.Get()));

    // Many threads converting a fresh record at once all receive the same token.
    for (int round = 0; round < 5; ++round) {
        CancellationToken shared;
        std::vector<ComPtr<ICancellationToken>> seen(8);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                // A spinning barrier: no thread converts until all eight have arrived. Without it
                // the first could finish before the last starts, and there would be no race to
                // test.
                while (ready.load() < 8) {
                }
                // Each thread writes only its own slot, so the vector needs no lock; i is captured
                // by value because the loop goes on changing it.
                seen[i] = shared;
            });
        for (auto& t : threads)
            t.join();
        for (auto& token : seen)
            EXPECT_EQ(token.Get(), seen[0].Get());
    }
}

TEST(CancellationTokens, ResetCancelsTheOldGenerationAndStartsAFreshOne)
{
    CancellationToken record;
    ComPtr<ICancellationIndicator> oldToken = record;
    // The item holds the old token, so the reset has to reach it even though the record has moved
    // on to a new generation.
    auto item = MakeProbe(oldToken);
    record.Reset();
    EXPECT_TRUE(oldToken->IsCancellationRequested());
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Canceled);
    ComPtr<ICancellationIndicator> fresh = record;
    EXPECT_FALSE(fresh->IsCancellationRequested());
    EXPECT_FALSE(platform::SameObject(fresh.Get(), oldToken.Get()));
    // Cancel acts on the current generation, which is now the fresh token.
    record.Cancel();
    EXPECT_TRUE(fresh->IsCancellationRequested());
}

TEST(CancellationTokens, ConcurrentResetAndConversionNeverSeeADeadToken)
{
    CancellationToken record;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<int> conversions{0};
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                ComPtr<ICancellationIndicator> token = record;
                // The call itself is the check, as it goes through the token just received. Its
                // answer is ignored because a reset may cancel the token at any moment.
                token->IsCancellationRequested();
                ++conversions;
            }
        });
    // Resets run while the readers convert, until both sides have done plenty.
    int resets = 0;
    // Both counts must reach 20000. A limit on resets alone could end the loop before the readers
    // were even scheduled.
    while (resets < 20000 || conversions.load() < 20000) {
        record.Reset();
        ++resets;
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    // With the loop over, no reset can follow, so the token obtained now must be uncancelled.
    ComPtr<ICancellationIndicator> last = record;
    EXPECT_FALSE(last->IsCancellationRequested());
}

TEST(WorkItemStatus, StatusReadWithoutTokenNeverChangesTheStatus)
{
    // Canceled is left out because setting it terminates the item, which the next test covers.
    for (TTaskStatus status : {TTaskStatus::Created, TTaskStatus::WaitingToRun, TTaskStatus::Running,
                               TTaskStatus::Paused, TTaskStatus::Completed}) {
        auto item = MakeProbe();
        item->SetStatus(status);
        EXPECT_EQ(item->GetStatus(), status);
        // The second read would expose a first one that altered the status.
        EXPECT_EQ(item->GetStatus(), status);
        EXPECT_FALSE(item->IsCancellationRequested());
        EXPECT_EQ(item->terminateCount.load(), 0);
    }
}

TEST(WorkItemStatus, CancellationIsFinalAndTerminatesOnce)
{
    ComPtr<ICancellationToken> token = TCustomCancellationToken::Construct();
    auto item = MakeProbe(ComPtr<ICancellationIndicator>(token));
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Created);
    EXPECT_EQ(item->GetTag(), 0);
    token->Cancel();
    // Asks the token's state before any status read, so the answer cannot depend on the status
    // having been updated.
    EXPECT_TRUE(item->IsCancellationRequested());
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Canceled); // the read turns the token's state into the status
    EXPECT_EQ(item->terminateCount.load(), 1);
    // The item is already cancelled, so setting the same status again must not call Terminate a
    // second time.
    item->SetStatus(TTaskStatus::Canceled);
    EXPECT_EQ(item->terminateCount.load(), 1);
    // A late write of the worker never revives a cancelled item.
    item->SetStatus(TTaskStatus::Completed);
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Canceled);

    auto other = MakeProbe();
    // Without a token the status write itself has to terminate the item and make it answer as
    // cancelled.
    other->SetStatus(TTaskStatus::Canceled);
    EXPECT_EQ(other->terminateCount.load(), 1);
    EXPECT_TRUE(other->IsCancellationRequested());
}

TEST(WorkItemStatus, ItemServesAsIndicatorAndAnswersItsInterfaces)
{
    auto parent = MakeProbe();
    // The parent takes the place of a token: the child asks it whether cancellation was requested.
    // Terminating the parent therefore cancels the child at the child's next status read, with no
    // call to the child.
    auto child = MakeProbe(ComPtr<ICancellationIndicator>(static_cast<ICancellationIndicator*>(parent.Get())));
    EXPECT_EQ(child->GetStatus(), TTaskStatus::Created);
    ComPtr<ITerminatable> terminatable = ComPtr<IWorkItem>(parent.Get()).As<ITerminatable>();
    ASSERT_TRUE(terminatable);
    terminatable->Terminate();
    EXPECT_EQ(parent->terminateCount.load(), 1);
    EXPECT_EQ(child->GetStatus(), TTaskStatus::Canceled);
    EXPECT_EQ(ClassNameOf(ComPtr<IWorkItem>(parent.Get())->ClassType()), L"ProbeItem");
    EXPECT_TRUE(ComPtr<IWorkItem>(parent.Get()).As<ICancellationIndicator>());
}

TEST(WorkItemStatus, CheckCanceledWaitsWhilePaused)
{
    auto item = MakeProbe();
    item->SetStatus(TTaskStatus::Paused);
    Latch started;
    std::atomic<bool> result{true};
    // result starts as true, so the false expected below can only come from Check.
    std::thread waiter([&] {
        started.Set();
        result = item->Check();
    });
    started.Wait();
    // The latch shows that the thread is about to call Check, not that it is already waiting
    // there. Either way Check must return false: it sees Paused and waits for this write, or sees
    // Running at once.
    item->SetStatus(TTaskStatus::Running);
    waiter.join();
    EXPECT_FALSE(result.load());
    item->Terminate();
    // A terminated item answers true directly, without waiting.
    EXPECT_TRUE(item->Check());
}

TEST(WorkItemFinished, WorkerFinishedIsQueuedToTheMainThreadAndRechecked)
{
    std::atomic<int> workDone{0};
    auto item = MakeProbe(nullptr, nullptr, [&](const ComPtr<IWorkItem>& done) {
        EXPECT_TRUE(classlib::IsMainThread());
        EXPECT_NE(done.Get(), nullptr);
        ++workDone;
    });
    auto cancelled = MakeProbe(nullptr, nullptr, [&](const ComPtr<IWorkItem>&) { ++workDone; });
    // Calls in order what a worker does at the end of an item: the status first, then Finished.
    std::thread worker([&] {
        item->SetStatus(TTaskStatus::Completed);
        item->Finished();
        cancelled->SetStatus(TTaskStatus::Completed);
        cancelled->Finished();
    });
    worker.join(); // the worker did not wait for the main thread
    // Still zero because this thread has not pumped since the worker queued the calls.
    EXPECT_EQ(item->finishedCount.load(), 0);
    cancelled->Terminate(); // cancelled between the worker's completion and the main thread's turn
    EXPECT_TRUE(PumpUntil([&] { return item->finishedCount.load() == 1; }));
    // Drains what is left, so that a wrong callback for the cancelled item would have run before
    // the counts are read.
    PumpUntil([] { return classlib::PendingCount() == 0; });
    // Both events raise the same counter, so 1 means that only the item left uncancelled reported.
    EXPECT_EQ(workDone.load(), 1);
    EXPECT_EQ(cancelled->finishedCount.load(), 0);
    EXPECT_TRUE(item->finishedOnMain.load());

    // Unsynchronised finishing runs on the calling thread.
    auto direct = MakeProbe();
    direct->SetSynchronized(false);
    std::thread other([&] { direct->Finished(); });
    // The join is enough here; nothing was queued, so no pumping is needed.
    other.join();
    EXPECT_EQ(direct->finishedCount.load(), 1);
    EXPECT_FALSE(direct->finishedOnMain.load());
}

TEST(AsyncProcedure, RequiresAMethod)
{
    try {
        // The missing method is refused on the calling thread, while the item is being created, so
        // the exception can be caught here.
        TAsyncProcedure::CreateAndQueue(nullptr);
        FAIL() << "no assertion";
    } catch (const classlib::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), L"TProcedureWorkItem.Create must be called with a method!");
    }
}

TEST(AsyncProcedure, RunsOnAPoolThreadAndReportsOnTheMainThread)
{
    std::atomic<bool> ranOnWorker{false};
    std::atomic<bool> doneOnMain{false};
    // doneOnMain becomes true only if the body had already run on a worker, so this one flag
    // proves both the threads and the order.
    auto item = TAsyncProcedure::CreateAndQueue([&] { ranOnWorker = !classlib::IsMainThread(); }, nullptr,
                                                [&] { doneOnMain = classlib::IsMainThread() && ranOnWorker.load(); });
    EXPECT_TRUE(PumpUntil([&] { return doneOnMain.load(); }));
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Completed);

    std::atomic<int> tagged{0};
    // CreateNoAdd leaves the item in Created until the caller adds it to a pool. The tag 42 is
    // read from the item here and again in its work-done event.
    auto noAdd = TAsyncProcedure::CreateNoAdd([] {}, nullptr,
                                              [&](const ComPtr<IWorkItem>& done) { tagged = int(done->GetTag()); }, 42);
    EXPECT_EQ(noAdd->GetStatus(), TTaskStatus::Created);
    EXPECT_EQ(noAdd->GetTag(), 42);
    TWorkerPool::GlobalInstance()->AddWorkItem(ComPtr<IWorkItem>(noAdd.Get()), TPriority::Normal);
    EXPECT_TRUE(PumpUntil([&] { return tagged.load() == 42; }));
}

TEST(AsyncProcedure, CancelledBeforeAWorkerTakesItNeverRuns)
{
    CancellationToken record;
    ComPtr<ICancellationIndicator> token = record;
    // Cancelled before the item is queued, so no worker can win a race and run the body.
    record.Cancel();
    std::atomic<bool> ran{false}, done{false};
    auto item = TAsyncProcedure::CreateAndQueue([&] { ran = true; }, token, [&] { done = true; });
    // A follow-up item on the same pool shows the queue has moved past the cancelled one.
    Latch later;
    TAsyncProcedure::CreateAndQueue([&] { later.Set(); });
    EXPECT_TRUE(later.Wait());
    // The follow-up may have run on another worker, so its latch says nothing certain about this
    // item; WaitFor must also return for an item whose body never ran.
    item->WaitFor();
    // Gives a wrongly queued done callback its chance to run before done is checked.
    PumpUntil([] { return classlib::PendingCount() == 0; });
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(done.load());
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Canceled);
}

TEST(DelayedProcedure, SleepsInSlicesAndStopsWhenCancelled)
{
    struct Case {
        int delay;
        std::vector<DWORD> slices;
    };
    // A slice is at most 50 ms: 120 leaves 70, then 20, which is the last slice. Zero and negative
    // delays sleep not at all but still run the procedure once.
    for (const Case& c : {Case{120, {50, 50, 20}}, Case{100, {50, 50}}, Case{30, {30}}, Case{0, {}}, Case{-5, {}}}) {
        std::atomic<int> runs{0};
        auto* raw = new SlicedDelay([&] { ++runs; }, c.delay, true, nullptr);
        auto item = ComPtr<IWorkItem>::Adopt(raw);
        // Called directly, without a pool; the true argument makes the procedure run on this same
        // thread, so runs can be checked at once.
        item->DoWork();
        EXPECT_EQ(raw->slices, c.slices) << c.delay;
        EXPECT_EQ(runs.load(), 1) << c.delay;
    }

    ComPtr<ICancellationToken> token = TCustomCancellationToken::Construct();
    std::atomic<int> runs{0};
    auto* raw = new SlicedDelay([&] { ++runs; }, 120, true, ComPtr<ICancellationIndicator>(token));
    raw->cancelDuringFirstSlice = token;
    auto item = ComPtr<IWorkItem>::Adopt(raw);
    item->DoWork();
    // The token is cancelled during the first 50 ms, so the remaining 70 ms are dropped and the
    // procedure is skipped.
    EXPECT_EQ(raw->slices, std::vector<DWORD>{50});
    EXPECT_EQ(runs.load(), 0);
}

TEST(DelayedProcedure, SynchronousProcedureRunsOnTheMainThreadUnlessCancelledFirst)
{
    std::atomic<int> runs{0};
    std::atomic<bool> onMain{false};
    // The false argument sends the procedure to the main thread after the 10 ms delay, so it runs
    // only because this thread pumps.
    auto item = TDelayedProcedure::CreateAndQueue([&] {
        onMain = classlib::IsMainThread();
        ++runs;
    }, 10, false, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return runs.load() == 1; }));
    EXPECT_TRUE(onMain.load());

    // Cancelled after the worker queued the call but before the main thread's turn.
    ComPtr<ICancellationToken> token = TCustomCancellationToken::Construct();
    std::atomic<int> cancelledRuns{0};
    auto delayed = ComPtr<IWorkItem>::Adopt(
        new TDelayedProcedure([&] { ++cancelledRuns; }, 0, false, ComPtr<ICancellationIndicator>(token)));
    std::thread worker([&] {
        // DoWork has to return without waiting for the main thread; otherwise the join below,
        // which does not pump, would deadlock.
        delayed->DoWork();
        // Even the Completed status must not let the queued call through once the token is
        // cancelled.
        delayed->SetStatus(TTaskStatus::Completed);
    });
    worker.join();
    token->Cancel();
    PumpUntil([] { return classlib::PendingCount() == 0; });
    EXPECT_EQ(cancelledRuns.load(), 0);
}

TEST(Futures, ConstructDoesNotQueueAndCreateAndQueueComputes)
{
    auto constructed = TFuture<bool>::Construct([] { return true; }, nullptr);
    EXPECT_EQ(constructed->GetStatus(), TTaskStatus::Created);
    // The future also answers as a work item, the interface a pool accepts.
    EXPECT_TRUE(ComPtr<IFuture<bool>>(constructed).As<IWorkItem>());

    // The function returns true only off the main thread, so the result also proves that a worker
    // computed it.
    auto future = TFuture<bool>::CreateAndQueue([] { return !classlib::IsMainThread(); }, nullptr);
    EXPECT_TRUE(future->GetResult());
    EXPECT_EQ(future->GetStatus(), TTaskStatus::Completed);
    bool result = false;
    // Asking again after GetResult must give the same value; the result is not used up by reading
    // it.
    EXPECT_EQ(future->WaitForResult(1000, result), TTaskStatus::Completed);
    EXPECT_TRUE(result);
}

TEST(Futures, TimeOutGivesRunningAndFalseAndCancellationGivesFalse)
{
    Latch release;
    auto slow = TFuture<bool>::CreateAndQueue([&] {
        release.Wait();
        return true;
    }, nullptr);
    // Starts true, so the false after the time-out must have been written by WaitForResult.
    bool result = true;
    // The latch keeps the function from ending, so the 50 ms must run out. The caller tells this
    // false from a computed one by the status.
    EXPECT_EQ(slow->WaitForResult(50, result), TTaskStatus::Running);
    EXPECT_FALSE(result);
    // Has to come before GetResult, which waits for a function that is itself waiting for this
    // latch.
    release.Set();
    EXPECT_TRUE(slow->GetResult());

    ComPtr<ICancellationToken> token = TCustomCancellationToken::Construct();
    token->Cancel();
    auto cancelled = TFuture<bool>::CreateAndQueue([] { return true; }, ComPtr<ICancellationIndicator>(token));
    // The function would return true, so false shows that it was never used.
    EXPECT_FALSE(cancelled->GetResult());
    EXPECT_EQ(cancelled->WaitForResult(10, result), TTaskStatus::Canceled);
    EXPECT_FALSE(result);
}

TEST(WorkerPoolFacade, GlobalInstanceIsOnePoolAndConfigHasTheDefaults)
{
    EXPECT_EQ(TWorkerPool::GlobalInstance().Get(), TWorkerPool::GlobalInstance().Get());
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    EXPECT_EQ(config.MaxCpuUsage, 80);
    EXPECT_EQ(config.MinRunningThreads, 1);
    EXPECT_EQ(config.ThreadPriority, TThreadPriority::tpNormal);
    EXPECT_FALSE(config.OnAllWorkItemsFinished);
}

// Run by the case below in a program of its own whose NUMBER_OF_PROCESSORS is 2 or 6, so that the counts
// come from a known processor count: the values are the sizing rules' results for it.
TEST(WorkerPoolFacade, DISABLED_SizesForAKnownProcessorCount)
{
    struct Expected {
        int processors, defaultMaxRunning, globalMin, globalMax;
    };
    const int processors = TCustomThreadPool::ProcessorCount();
    std::optional<Expected> expected;
    for (const Expected& e : {Expected{2, 8, 8, 16}, Expected{6, 20, 12, 24}})
        if (e.processors == processors)
            expected = e;
    // Any other processor count fails here, which also catches an environment variable that had no
    // effect.
    ASSERT_TRUE(expected.has_value()) << processors;
    EXPECT_EQ(TCustomThreadPool::DefaultMaxRunningThreads(), expected->defaultMaxRunning);
    EXPECT_EQ(TWorkerPoolConfig::Create().MaxRunningThreads, expected->defaultMaxRunning);
    auto* global = TWorkerThreadPool::Instance();
    EXPECT_EQ(global->MinWorkerThreads(), expected->globalMin);
    EXPECT_EQ(global->MaxRunningThreads(), expected->globalMax);
}

TEST(WorkerPoolFacade, PoolSizesFollowTheProcessorCount)
{
    // The child program's exit code is its test result, so 0 means that the expectations for this
    // processor count held.
    for (const wchar_t* processors : {L"2", L"6"})
        EXPECT_EQ(threadingtest::RunThisProgramWith(L"WorkerPoolFacade.DISABLED_SizesForAKnownProcessorCount",
                                                    L"NUMBER_OF_PROCESSORS", processors),
                  0u)
            << classlib::ToUtf8(processors);
}

TEST(WorkerPoolFacade, CreateInstanceReportsWhenAllItemsAreDone)
{
    std::atomic<int> calls{0};
    // Starts true so that the false expected later must come from the callback.
    std::atomic<bool> terminatedFlag{true};
    Latch allDone;
    {
        // The callback refers to the locals declared before this block, so the pool is released
        // before they go out of scope. It sets the latch last, so flag and count are already
        // written when Wait returns.
        auto pool = TWorkerPool::CreateInstance([&](bool terminated) {
            terminatedFlag = terminated;
            ++calls;
            allDone.Set();
        });
        std::vector<ComPtr<IWorkItem>> items;
        for (int i = 0; i < 5; ++i)
            items.push_back(ComPtr<IWorkItem>(MakeProbe().Get()));
        pool->AddWorkItems(items, TPriority::Normal);
        EXPECT_TRUE(allDone.Wait());
        EXPECT_FALSE(terminatedFlag.load());
        for (auto& item : items)
            EXPECT_EQ(item->GetStatus(), TTaskStatus::Completed);
    }
    // Only a lower bound: the test does not fix how often the pool reports.
    EXPECT_GE(calls.load(), 1);
}

// A work item whose DoWork needs the main thread (Synchronize) while the main thread waits for it: every wait
// there keeps running queued calls, so none of them deadlocks.
TEST(WorkItemWaits, WaitsOnTheMainThreadKeepRunningQueuedCalls)
{
    auto needsMainThread = [] {
        bool onMain = false;
        // Synchronize returns only after the main thread has run the call, so capturing the local
        // by reference is sound. The worker is blocked until then.
        classlib::Synchronize([&onMain] { onMain = classlib::IsMainThread(); });
        return onMain;
    };
    std::atomic<bool> ranOnMain{false};
    auto item = ComPtr<IWorkItem>::Adopt(new TAsyncProcedure([&] { ranOnMain = needsMainThread(); }, nullptr));
    TWorkerPool::GlobalInstance()->AddWorkItem(item, TPriority::Normal);
    // A plain blocking wait here would never end: the worker waits for this thread's turn while
    // this thread waits for the worker.
    item->WaitFor();
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Completed);
    EXPECT_TRUE(ranOnMain.load());

    EXPECT_TRUE(TFuture<bool>::CreateAndQueue(needsMainThread, nullptr)->GetResult());
    bool result = false;
    // The two minutes are a limit, not an expected duration; a deadlock would show up as a wrong
    // status instead of a hang.
    EXPECT_EQ(TFuture<bool>::CreateAndQueue(needsMainThread, nullptr)->WaitForResult(120000, result),
              TTaskStatus::Completed);
    EXPECT_TRUE(result);
}
