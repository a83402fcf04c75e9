/*
 * Checks an inbox that takes items from any thread and applies them in timed slices on one thread.
 * Most tests replace its clock and its scheduler, so time moves only when a test or an applied
 * item moves it, and wake-ups are recorded instead of delivered. Such a test pushes, calls Drain
 * itself and compares the applied items with the requests made. The last test uses the real
 * scheduler and a message loop, because only there can timers and painting compete with the
 * drains.
 */
#include "classlib/ExceptionHandler.h"
#include "classlib/Exceptions.h"
#include "classlib/Inbox.h"
#include "classlib/MainThread.h"
#include "support/TickWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace classlib;

namespace {

// Tests push only values from 0 up, so this marker in the applied items can only have come from
// Fold.
constexpr int kReload = -1;

// An inbox of ints on a fake clock whose drains are asked of the test: it records every request and the
// items applied.
struct FakeInbox {
    // The clock and scheduler in the options are overwritten here, so callers set only limits. The
    // callbacks capture this, so a fixture must stay at the address where it was built.
    explicit FakeInbox(TInboxOptions pOptions = {}, std::uint64_t pItemCostMs = 0)
    {
        pOptions.Clock = [this] { return nowUs; };
        pOptions.Scheduler = [this](TInboxWake pWake) { asked.push_back(pWake); };
        inbox = TInbox<int>::Create({.Apply =
                                         [this, pItemCostMs](int& pItem) {
                                             applied.push_back(pItem);
                                             // Applying an item is what passes time: a cost of 5
                                             // ms moves the microsecond clock by 5000. With the
                                             // default cost of 0 a slice never runs out.
                                             nowUs += pItemCostMs * 1000;
                                         },
                                     .Fold = [](std::deque<int>& pBacklog) { pBacklog = {kReload}; },
                                     .SliceBegin = [this] { ++slices; },
                                     .SliceEnd = [this] { ++sliceEnds; }},
                                    std::move(pOptions));
    }
    std::uint64_t nowUs = 1'000'000;
    std::vector<TInboxWake> asked;
    std::vector<int> applied;
    int slices = 0, sliceEnds = 0;
    // Declared last so that it is released first, while the members its callbacks write to still
    // exist.
    std::shared_ptr<TInbox<int>> inbox;
};

// Installs an exception handler for one scope and puts the previous one back on exit, even when an
// assertion leaves the test early.
struct HandlerScope {
    explicit HandlerScope(TExceptionHandler h) : previous(SetExceptionHandler(std::move(h))) { }
    ~HandlerScope() { SetExceptionHandler(previous); }
    TExceptionHandler previous;
};

} // namespace

TEST(Inbox, PushesFromManyThreadsAskForOneDrain)
{
    FakeInbox fake;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                fake.inbox->Push(t * 1000 + i);
        });
    for (auto& thread : threads)
        thread.join();
    // Only the push into the empty inbox asks for a drain; the other 3999 find one already
    // pending.
    EXPECT_EQ(fake.asked, (std::vector<TInboxWake>{TInboxWake::Post}));
    EXPECT_EQ(fake.inbox->Count(), 4000u);
    EXPECT_FALSE(fake.inbox->Drain()) << "no time passes on the fake clock: one slice takes everything";
    EXPECT_EQ(fake.applied.size(), 4000u);
    EXPECT_EQ(fake.slices, 1);
    EXPECT_EQ(fake.sliceEnds, 1);
    // Each thread's items keep their order.
    for (int t = 0; t < 8; ++t) {
        int last = -1;
        // Items are t * 1000 + i with i below 500, so the division gives back the pushing thread:
        // 3042 is item 42 of thread 3.
        for (int item : fake.applied)
            if (item / 1000 == t) {
                EXPECT_GT(item, last);
                last = item;
            }
    }
    EXPECT_EQ(fake.asked.size(), 1u) << "an emptied inbox asks for nothing";
    fake.inbox->Push(1);
    EXPECT_EQ(fake.asked, (std::vector<TInboxWake>{TInboxWake::Post, TInboxWake::Post}));
}

TEST(Inbox, ASliceEndsAfterItsTimeAndReArmsWithATimer)
{
    FakeInbox fake({.SliceMs = 20}, 5);
    for (int i = 0; i < 10; ++i)
        fake.inbox->Push(i);
    EXPECT_TRUE(fake.inbox->Drain());
    // Four items of 5 ms use up the 20 ms exactly; the remaining six need another drain, asked for
    // with a timer rather than a post.
    EXPECT_EQ(fake.applied, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(fake.asked, (std::vector<TInboxWake>{TInboxWake::Post, TInboxWake::Timer}));
    // While that drain is pending, pushes ask for nothing more.
    fake.inbox->Push(10);
    EXPECT_EQ(fake.asked.size(), 2u);
    EXPECT_TRUE(fake.inbox->Drain());
    // The second drain applies 4 to 7 and asks for the third request; the third applies 8 to 10,
    // empties the inbox and so returns false without asking again.
    EXPECT_FALSE(fake.inbox->Drain());
    EXPECT_EQ(fake.applied.size(), 11u);
    EXPECT_EQ(fake.asked.size(), 3u);
    EXPECT_EQ(fake.slices, 3);

    // An item as long as the ones before that would end past the slice waits for the next drain.
    FakeInbox eights({.SliceMs = 20}, 8);
    for (int i = 0; i < 4; ++i)
        eights.inbox->Push(i);
    EXPECT_TRUE(eights.inbox->Drain());
    // After two items 16 ms are gone, and a third of 8 ms would end at 24, past the limit of 20.
    EXPECT_EQ(eights.applied, (std::vector<int>{0, 1}));

    // One slow item still makes a slice, and only one.
    FakeInbox slow({.SliceMs = 20}, 50);
    slow.inbox->Push(1);
    slow.inbox->Push(2);
    EXPECT_TRUE(slow.inbox->Drain());
    EXPECT_EQ(slow.applied, (std::vector<int>{1}));
}

TEST(Inbox, BacklogPastABoundFoldsIntoOneReload)
{
    struct Push {
        std::uint64_t atMs;
        int item;
    };
    // A bound of 0 means no bound. The count must be exceeded to fold, while the age need only be
    // reached: 3 items under a bound of 3 stay, but a backlog 100 ms old under a bound of 100
    // folds. The item whose push triggers the fold is swallowed too. With a bound of 2, item 3
    // folds the backlog to the marker, 4 joins it, and 5 makes three entries and folds again.
    struct Case {
        const char* name;
        std::size_t maxBacklog;
        std::uint64_t maxWaitMs;
        std::vector<Push> pushes;
        std::vector<int> applied;
        std::uint64_t folds;
    } cases[] = {
        {"no bound", 0, 0, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, {1, 2, 3, 4}, 0},
        {"at the bound", 3, 0, {{0, 1}, {0, 2}, {0, 3}}, {1, 2, 3}, 0},
        {"past the bound", 3, 0, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}, {kReload, 5}, 1},
        {"twice past it", 2, 0, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}, {kReload}, 2},
        {"young backlog", 0, 100, {{0, 1}, {50, 2}, {99, 3}}, {1, 2, 3}, 0},
        {"old backlog", 0, 100, {{0, 1}, {50, 2}, {100, 3}, {150, 4}}, {kReload, 4}, 1},
    };
    for (const Case& c : cases) {
        FakeInbox fake({.MaxBacklog = c.maxBacklog, .MaxWaitMs = c.maxWaitMs});
        const std::uint64_t start = fake.nowUs;
        for (const Push& push : c.pushes) {
            // Push times count from the start of the case, not from the previous push, so the
            // clock is set rather than advanced.
            fake.nowUs = start + push.atMs * 1000;
            fake.inbox->Push(push.item);
        }
        fake.inbox->Drain();
        EXPECT_EQ(fake.applied, c.applied) << c.name;
        EXPECT_EQ(fake.inbox->Folds(), c.folds) << c.name;
    }
}

TEST(Inbox, ClosedInboxDropsWhatWaitsAndRefusesMore)
{
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watched = held;
    auto inbox = TInbox<std::shared_ptr<int>>::Create({.Apply = [](std::shared_ptr<int>&) { FAIL(); }},
                                                      {.Scheduler = [](TInboxWake) {}});
    // The pointer is moved in so that the inbox holds the sole reference; a copy kept here would
    // stop the weak pointer from expiring.
    EXPECT_TRUE(inbox->Push(std::move(held)));
    inbox->Close();
    EXPECT_TRUE(watched.expired()) << "dropped at once";
    EXPECT_TRUE(inbox->IsClosed());
    EXPECT_FALSE(inbox->Push(std::make_shared<int>(8)));
    EXPECT_EQ(inbox->Count(), 0u);
    EXPECT_FALSE(inbox->Drain());

    // Closed by its own handler (a navigation): the drain ends after that item.
    std::vector<int> applied;
    std::shared_ptr<TInbox<int>> closing;
    closing = TInbox<int>::Create({.Apply =
                                       [&](int& pItem) {
                                           applied.push_back(pItem);
                                           if (pItem == 2)
                                               closing->Close();
                                       }},
                                  {.Scheduler = [](TInboxWake) {}});
    for (int i = 1; i <= 4; ++i)
        closing->Push(i);
    // False although 3 and 4 were still queued: closing dropped them, so no further drain is due.
    EXPECT_FALSE(closing->Drain());
    EXPECT_EQ(applied, (std::vector<int>{1, 2}));
}

TEST(Inbox, FailingItemsReachTheHandlerAndNestedDrainsReturnAtOnce)
{
    std::vector<std::wstring> handled;
    HandlerScope scope([&](std::exception_ptr e) { handled.push_back(ExceptionMessage(e)); });
    std::vector<int> applied;
    // Starts as true so that the false expected below can only come from the nested call.
    bool nestedResult = true;
    std::shared_ptr<TInbox<int>> inbox;
    inbox = TInbox<int>::Create({.Apply =
                                     [&](int& pItem) {
                                         if (pItem == 2)
                                             throw Exception(L"bad item");
                                         if (pItem == 3)
                                             nestedResult = inbox->Drain(); // as from a modal loop
                                         // Recorded after the nested drain on purpose: had that
                                         // drain applied the waiting 4, the order would be 1, 4,
                                         // 3.
                                         applied.push_back(pItem);
                                     }},
                                {.Scheduler = [](TInboxWake) {}});
    for (int i = 1; i <= 4; ++i)
        inbox->Push(i);
    EXPECT_FALSE(inbox->Drain());
    EXPECT_EQ(applied, (std::vector<int>{1, 3, 4}));
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(handled, (std::vector<std::wstring>{L"bad item"}));
}

TEST(Inbox, TimersAndPaintRunWhileAProducerFloodsIt)
{
    // A real inbox on the main thread's window: every item costs a millisecond and a thread pushes faster
    // than that. The window's own 10 ms timer and its paints keep coming meanwhile.
    testsupport::TickWindow window;
    std::vector<int> applied;
    auto inbox = TInbox<int>::Create({.Apply = [&](int& pItem) {
        applied.push_back(pItem);
        Sleep(1);
    }});
    constexpr int kItems = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) {
            inbox->Push(i);
            if (i % 4 == 0)
                Sleep(1);
        }
    });
    // Lets the flood get going before the counters are reset, so that start-up is not measured.
    testsupport::RunMessageLoopFor(50);
    window.Reset();
    long ticksWhileBusy = 0;
    window.OnTick = [&] {
        // Ticks count only while items wait; those on an idle inbox would prove nothing.
        if (inbox->Count() > 0)
            ++ticksWhileBusy;
    };
    testsupport::RunMessageLoopFor(1200);
    window.OnTick = nullptr;
    producer.join();
    EXPECT_GT(ticksWhileBusy, 10) << "ticks " << window.Ticks << ", applied " << applied.size();
    EXPECT_GT(window.Paints, 10);
    // Works off what is left in rounds of 10 ms, at most 1000 of them, so a stalled inbox fails
    // the size check below instead of hanging the test.
    for (int i = 0; i < 1000 && applied.size() < kItems; ++i)
        testsupport::RunMessageLoopFor(10);
    ASSERT_EQ(applied.size(), static_cast<size_t>(kItems));
    for (int i = 0; i < kItems; ++i)
        ASSERT_EQ(applied[i], i);

    // The last reference goes while a wake-up is on its way: nothing runs, nothing breaks.
    bool ran = false;
    auto dropped = TInbox<int>::Create({.Apply = [&](int&) { ran = true; }});
    // Joining ensures the push is complete before the reset, and no messages are pumped in
    // between, so the item cannot be applied early.
    std::thread([&] { dropped->Push(1); }).join();
    dropped.reset();
    testsupport::RunMessageLoopFor(50);
    EXPECT_FALSE(ran);
}
