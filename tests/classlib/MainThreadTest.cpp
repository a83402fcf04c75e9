/*
 * Checks how work reaches the main thread, which here is the thread that runs the tests. Calls go
 * in through Queue, QueueBatched or Synchronize and run when the main thread pumps, by
 * CheckSynchronize, by SleepRunningQueuedCalls or by dispatching its window messages. A worker
 * that only queues can be joined before pumping, but one that waits in Synchronize must be served
 * first, or the join would never return. The calls capture test locals by reference, so a test has
 * to see them run before it ends.
 */
#include "classlib/ExceptionHandler.h"
#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using namespace classlib;

namespace {

// Runs queued calls on the main thread until `done` holds or about ten seconds pass.
template <class Pred>
bool PumpUntil(Pred done)
{
    // The condition is asked before each wait, so one that already holds costs no wait.
    for (int i = 0; i < 1000 && !done(); ++i)
        CheckSynchronize(10);
    // Asked once more, because the last round may have made it true after the loop's own test.
    return done();
}

// Restores the former handler on scope exit, also when an ASSERT leaves the test early. It relies
// on SetExceptionHandler returning the handler it replaces.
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
        for (int i = 0; i < 100; ++i)
            Queue([&order, i] {
                EXPECT_TRUE(IsMainThread());
                order.push_back(i);
            });
        workerQueued = true; // reached while the main thread is not running the queue
    });
    // Joining before any pumping is part of the test: if Queue waited for its call to run, the
    // worker would never finish.
    worker.join();
    EXPECT_TRUE(workerQueued);
    // The main thread has done nothing but wait in join, so no call can have run yet. Since the
    // calls push on the main thread, `order` needs no lock.
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(PumpUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(MainThread, WorkerQueuesWhileMainWaitsInCheckSynchronize)
{
    std::atomic<int> ran{0};
    std::thread worker([&] {
        // The pauses spread the calls over time, so that some arrive while the main thread is
        // already waiting.
        for (int i = 0; i < 50; ++i) {
            Queue([&] { ++ran; });
            Sleep(1);
        }
    });
    EXPECT_TRUE(PumpUntil([&] { return ran == 50; }));
    worker.join();
}

TEST(MainThread, SynchronizeFromAWorkerRunsOnMainAndReturnsItsException)
{
    std::atomic<bool> finished{false};
    // The plain variables are written before the worker ends and read after join, which orders the
    // accesses. Only the flag polled during the pumping has to be atomic.
    DWORD ranOn = 0;
    bool rethrown = false;
    std::thread worker([&] {
        Synchronize([&] { ranOn = GetCurrentThreadId(); });
        try {
            // Thrown on the main thread, the exception must come out of Synchronize on the worker
            // with its type kept, or the catch below would not match.
            Synchronize([] { throw EInvalidOpException(L"inside"); });
        } catch (const EInvalidOpException& e) {
            rethrown = e.Message() == L"inside";
        }
        finished = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, MainThreadId());
    EXPECT_TRUE(rethrown);
}

TEST(MainThread, SynchronizeOnMainRunsAtOnce)
{
    bool ran = false;
    Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(MainThread, ExceptionInQueuedCallReachesTheHandlerAndLaterCallsStillRun)
{
    std::vector<std::wstring> handled;
    // Declared after `handled`, so the handler is taken out before the vector it writes to is
    // destroyed.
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
    // The removed call was queued first, so once the other has run, the queue is past the point
    // where the removed one would have run.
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
        // A null window handle takes messages for every window of this thread, including one whose
        // window procedure runs the queue.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (!ran)
            Sleep(5);
    }
    EXPECT_TRUE(ran);
}

TEST(MainThread, CallQueuedBehindOneThatOpensAModalLoopRunsInsideIt)
{
    // The first call runs a message loop of its own, as a modal dialog does; the call queued behind it must
    // not wait for that loop to end.
    bool secondRan = false, secondRanInsideFirst = false, firstDone = false;
    // The flag is taken by reference, so the loop sees it change when a call it dispatches sets
    // it.
    auto dispatchUntil = [](const bool& pDone) {
        MSG msg;
        for (int i = 0; i < 1000 && !pDone; ++i) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            if (!pDone)
                Sleep(5);
        }
    };
    // The outer loop below dispatches this call, which then loops itself. If the queue held the
    // second call back until this one returned, the inner loop would give up after 1000 rounds and
    // record false.
    Queue([&] {
        dispatchUntil(secondRan);
        secondRanInsideFirst = secondRan;
        firstDone = true;
    });
    Queue([&] { secondRan = true; });
    dispatchUntil(firstDone);
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(secondRanInsideFirst);
}

TEST(MainThread, BatchedCallsKeepTheirPlaceAmongAllQueuedCalls)
{
    // Static, so that `record` can reach the vector without capturing anything.
    static std::vector<int>* order = nullptr;
    std::vector<int> seen;
    order = &seen;
    // The number travels in the pointer value itself; nothing is pointed to or freed.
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
    // Batched calls count one by one: two queued plus three batched make five. The count also
    // needs earlier tests to have left the queue empty.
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
    // Read before the next line, which could run the call itself and so hide that the sleeps did
    // not.
    const bool ranDuringTheSleep = ranOnMain.load();
    CheckSynchronize(); // releases the worker if the sleeps did not
    worker.join();
    EXPECT_TRUE(ranDuringTheSleep);
}
