/*
 * Exercises the queue that carries calls from worker threads to the main thread, with the test
 * body itself acting as the main thread. Workers hand over calls through Queue, QueueBatched or
 * Synchronize, and the calls run when the test drains the queue with CheckSynchronize, sleeps in
 * SleepRunningQueuedCalls or dispatches window messages. The tests share one queue, and some check
 * PendingCount exactly, so a test must leave no calls behind. Queued lambdas hold references to
 * the test's locals, which is a second reason to drain before returning.
 */
#include "classlib/ExceptionHandler.h"
#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "support/TickWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

using namespace classlib;

namespace {

// Runs queued calls on the main thread until `done` holds or about ten seconds pass.
template <class Pred>
bool PumpUntil(Pred done)
{
    // The predicate is tested before each wait, so a condition that already holds runs no queued
    // calls at all.
    for (int i = 0; i < 1000 && !done(); ++i)
        CheckSynchronize(10);
    // Asked once more because the last pass may have fulfilled it; the caller gets the final state
    // rather than a timeout flag.
    return done();
}

// Installs an exception handler for one scope. The initialiser swaps the handlers and keeps the
// earlier one, and the destructor puts it back even when a failed ASSERT leaves the test early.
struct HandlerScope {
    explicit HandlerScope(TExceptionHandler h) : previous(SetExceptionHandler(std::move(h))) {}
    ~HandlerScope() { SetExceptionHandler(previous); }
    TExceptionHandler previous;
};

} // namespace

TEST(MainThread, QueueRunsInOrderOnTheMainThreadAndNeverBlocks)
{
    EXPECT_TRUE(IsMainThread());
    std::vector<int> order;
    std::atomic<bool> workerQueued{false};
    std::thread worker([&] {
        EXPECT_FALSE(IsMainThread());
        // The index is captured by value because the loop is over before the calls run, while
        // order outlives them. Only the main thread touches order, so it needs no lock.
        for (int i = 0; i < 100; ++i)
            Queue([&order, i] {
                EXPECT_TRUE(IsMainThread());
                order.push_back(i);
            });
        workerQueued = true; // reached while the main thread is not running the queue
    });
    // Joining before any drain is the proof that Queue does not block: if it waited for the main
    // thread, this join would never return.
    worker.join();
    EXPECT_TRUE(workerQueued);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(PumpUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(MainThread, WorkerQueuesWhileMainWaitsInCheckSynchronize)
{
    std::atomic<int> ran{0};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            Queue([&] { ++ran; });
            Sleep(1);
        }
    });
    // The pauses in the worker spread the 50 calls over many waits, so calls arrive both during a
    // wait and between two of them.
    EXPECT_TRUE(PumpUntil([&] { return ran == 50; }));
    worker.join();
}

TEST(MainThread, SynchronizeFromAWorkerRunsOnMainAndReturnsItsException)
{
    std::atomic<bool> finished{false};
    DWORD ranOn = 0;
    bool rethrown = false;
    std::thread worker([&] {
        Synchronize([&] { ranOn = GetCurrentThreadId(); });
        try {
            // The exception is thrown on the main thread but caught by its own type on the worker,
            // with its message intact.
            Synchronize([] { throw EInvalidOpException(L"inside"); });
        } catch (const EInvalidOpException& e) {
            rethrown = e.Message() == L"inside";
        }
        finished = true;
    });
    // Pumping has to come before the join, since the worker stays blocked in Synchronize until
    // this thread runs its call.
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, MainThreadId());
    EXPECT_TRUE(rethrown);
}

TEST(MainThread, SynchronizeOnMainRunsAtOnce)
{
    bool ran = false;
    // No drain follows, so a call that was merely queued would leave ran false.
    Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(MainThread, ExceptionInQueuedCallReachesTheHandlerAndLaterCallsStillRun)
{
    std::vector<std::wstring> handled;
    // Declared after handled, so the handler that refers to the vector is removed before the
    // vector is destroyed.
    HandlerScope scope([&](std::exception_ptr e) { handled.push_back(ExceptionMessage(e)); });
    bool after = false;
    Queue([] { throw Exception(L"boom"); });
    Queue([&] { after = true; });
    EXPECT_TRUE(PumpUntil([&] { return after; }));
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], L"boom");
}

TEST(MainThread, QueuedCallsForARemovedTargetDoNotRun)
{
    int target = 0, other = 0;
    bool targetRan = false, otherRan = false;
    Queue([&] { targetRan = true; }, &target);
    Queue([&] { otherRan = true; }, &other);
    RemoveQueuedEvents(&target);
    // The other call was queued second, so once it has run, the removed one would have had its
    // turn already.
    EXPECT_TRUE(PumpUntil([&] { return otherRan; }));
    EXPECT_FALSE(targetRan);
}

TEST(MainThread, QueueRunsInsideAModalLoop)
{
    // A message loop that is not ours (as a modal dialog's) dispatches the queue's wake-up message.
    bool ran = false;
    std::thread([&] { Queue([&] { ran = true; }); }).join();
    MSG msg;
    for (int i = 0; i < 1000 && !ran; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (!ran)
            Sleep(5);
    }
    EXPECT_TRUE(ran);
}

TEST(MainThread, ModalLoopOpenedByACallLeavesTheRestToTheOuterDrain)
{
    // The first call runs a message loop of its own, as a modal dialog does. The calls behind it wait for it
    // (a drain does not start again inside one of its calls), yet a wait inside it that runs the queue
    // itself still lets a worker's Synchronize through.
    bool secondRan = false, secondRanInsideFirst = true, firstDone = false, workerRanInsideFirst = false;
    auto dispatchFor = [](DWORD pMs, const std::function<bool()>& pDone) {
        const ULONGLONG end = GetTickCount64() + pMs;
        MSG msg;
        while (GetTickCount64() < end && !pDone()) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            Sleep(5);
        }
    };
    Queue([&] {
        // The predicate never holds, so this loop dispatches messages for the full 300 ms and
        // gives the second call ample opportunity to run too early.
        dispatchFor(300, [] { return false; });
        // Recorded before the CheckSynchronize loop below, so it judges the message loop alone.
        // The flag starts as true, so the test also fails if this line is never reached.
        secondRanInsideFirst = secondRan;
        std::atomic<bool> synchronized{false};
        std::thread worker([&] { Synchronize([&] { synchronized = true; }); });
        for (int i = 0; i < 1000 && !synchronized; ++i)
            CheckSynchronize(10);
        workerRanInsideFirst = synchronized;
        worker.join();
        firstDone = true;
    });
    Queue([&] { secondRan = true; });
    dispatchFor(10000, [&] { return firstDone && secondRan; });
    EXPECT_TRUE(firstDone);
    EXPECT_FALSE(secondRanInsideFirst);
    EXPECT_TRUE(workerRanInsideFirst);
    EXPECT_TRUE(secondRan) << "the outer drain goes on after the call";
}

TEST(MainThread, BatchedCallsKeepTheirPlaceAmongAllQueuedCalls)
{
    // Static so that record can reach it without a capture and still convert to a plain function
    // pointer.
    static std::vector<int>* order = nullptr;
    std::vector<int> seen;
    order = &seen;
    // The number travels in the pointer value itself, so there is no allocation to own or free.
    auto record = [](void* pValue) { order->push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(pValue))); };
    auto batched = [&](int pValue) { QueueBatched(record, reinterpret_cast<void*>(static_cast<std::intptr_t>(pValue))); };
    std::thread worker([&] {
        Queue([&] { seen.push_back(100); });
        batched(1);
        batched(2);
        Queue([&] { seen.push_back(200); });
        batched(3);
    });
    worker.join();
    // Two plain and three batched calls make 5: calls in a batch are counted one by one.
    EXPECT_EQ(PendingCount(), 5u);
    CheckSynchronize();
    EXPECT_EQ(seen, (std::vector<int>{100, 1, 2, 200, 3}));
    order = nullptr;
}

TEST(MainThread, SleepingOnTheMainThreadRunsCallsAWorkerWaitsFor)
{
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] { Synchronize([&] { ranOnMain = IsMainThread(); }); });
    // The worker stays blocked in Synchronize unless the sleep runs its call.
    for (int i = 0; i < 600 && !ranOnMain.load(); ++i)
        SleepRunningQueuedCalls(50);
    // Read before the CheckSynchronize below, which could run the call itself and hide that the
    // sleeps did not.
    const bool ranDuringTheSleep = ranOnMain.load();
    CheckSynchronize(); // releases the worker if the sleeps did not
    worker.join();
    EXPECT_TRUE(ranDuringTheSleep);
}

// ---------------------------------------------------------------------------------------------------------
// Bounded drains

TEST(MainThread, DrainRunsOnlyTheCallsPresentWhenItBegan)
{
    std::vector<int> order;
    // The first drain runs 1 and 2; the 3 queued during it stays pending for the second drain, and
    // the third finds nothing and returns false.
    Queue([&] {
        order.push_back(1);
        Queue([&] { order.push_back(3); });
    });
    Queue([&] { order.push_back(2); });
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(PendingCount(), 1u);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(CheckSynchronize());
}

TEST(MainThread, DrainStopsAfterItsTimeSliceAndABatchRunsInParts)
{
    // 60 calls of about 2 ms need some 120 ms, so the slice must be shorter than that for the
    // check below to hold.
    constexpr int kCalls = 60;
    int ran = 0;
    for (int i = 0; i < kCalls; ++i)
        Queue([&] {
            ++ran;
            Sleep(2);
        });
    CheckSynchronize();
    EXPECT_GT(ran, 0);
    EXPECT_LT(ran, kCalls) << "a drain hands the thread back after its slice";
    EXPECT_TRUE(PumpUntil([&] { return ran == kCalls; }));

    // A batch of slow calls: one drain runs a part of it, and the rest keeps its place before later calls.
    static std::vector<int>* order = nullptr;
    std::vector<int> seen;
    order = &seen;
    auto record = [](void* pValue) {
        order->push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(pValue)));
        Sleep(1);
    };
    constexpr int kBatched = 600;
    std::thread([&] {
        for (int i = 0; i < kBatched; ++i)
            QueueBatched(record, reinterpret_cast<void*>(static_cast<std::intptr_t>(i)));
        // The marker is queued behind the batch and must come out last, as entry 601, although the
        // batch is split over several drains.
        Queue([&] { seen.push_back(-1); });
    }).join();
    CheckSynchronize();
    EXPECT_GT(seen.size(), 0u);
    EXPECT_LT(seen.size(), static_cast<size_t>(kBatched));
    EXPECT_TRUE(PumpUntil([&] { return seen.size() == kBatched + 1u; }));
    for (int i = 0; i < kBatched; ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_EQ(seen.back(), -1);
    order = nullptr;
}

TEST(MainThread, TimersAndPaintRunWhileAProducerFloodsTheQueue)
{
    // Three seconds of queued work at once, and more while it runs: the thread's own timer and its paints
    // must keep coming between drains, not wait until the queue is empty.
    testsupport::TickWindow window;
    std::atomic<int> ran{0};
    constexpr int kCalls = 3000;
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        for (int i = 0; i < kCalls && !stop; ++i) {
            Queue([&] {
                ++ran;
                Sleep(1);
            });
            if (i > kCalls / 2)
                Sleep(0);
        }
    });
    testsupport::RunMessageLoopFor(50);
    window.Reset();
    long ticksWhileBusy = 0, paintsWhileBusy = 0;
    window.OnTick = [&] {
        // Ticks count only while calls are still waiting, so ticks on an idle queue cannot make
        // the test pass.
        if (PendingCount() > 0)
            ++ticksWhileBusy;
        paintsWhileBusy = window.Paints;
    };
    // The 3000 calls take at least about 3 s, so the queue outlasts this 1.5 s measurement.
    testsupport::RunMessageLoopFor(1500);
    window.OnTick = nullptr;
    stop = true;
    producer.join();
    EXPECT_GT(ticksWhileBusy, 10) << "ticks " << window.Ticks << ", calls run " << ran;
    EXPECT_GT(paintsWhileBusy, 10);
    EXPECT_GT(ran, 0);
    // The remaining calls refer to ran, a local, and would also disturb the pending counts of
    // later tests.
    PumpUntil([] { return PendingCount() == 0; });
}

TEST(MainThread, SleepOnTheMainThreadLetsAWindowPaint)
{
    testsupport::TickWindow window;
    testsupport::RunMessageLoopFor(50);
    window.Reset();
    // Invalidating only marks the window; the paint comes when messages are dispatched, which here
    // has to happen inside the sleep.
    InvalidateRect(window.Handle(), nullptr, TRUE);
    SleepRunningQueuedCalls(300);
    EXPECT_GT(window.Paints, 0);
    EXPECT_GT(window.Ticks, 5) << "its timer ran during the sleep";
}
