// Many work items from several threads on two pools, with cancellation at every stage, failing items,
// pauses and token resets; afterwards every rule of the completion hand-off is checked item by item.
#include "threading/ThreadPool.h"

#include "ThreadingTestSupport.h"
#include "classlib/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace navora;
using platform::ComPtr;
using threadingtest::DebugSink;
using threadingtest::HandlerScope;
using threadingtest::Latch;
using threadingtest::PumpUntil;

namespace {

enum class Mode {
    Plain,               // never cancelled: must finish exactly once
    CancelledBeforeAdd,  // never runs
    CancelsDuringWork,   // cancels its own token inside DoWork
    Raises,              // DoWork raises
    SharedToken,         // made with a shared token that producers reset
    CancelledBeforeMain, // the main thread cancels it after DoWork, before its Finished runs
    TerminatedByOthers,  // a producer may terminate it at any time
    Count
};

struct Record {
    Mode mode = Mode::Plain;
    std::atomic<int> doWork{0};
    std::atomic<int> finished{0};
    std::atomic<bool> finishedOffMain{false};
    std::atomic<bool> raised{false};
    std::atomic<bool> terminatedByOther{false};
    // Set on the main thread when it cancelled the item while its Finished had not run.
    bool cancelledBeforeFinish = false;
    ComPtr<ICancellationToken> ownToken;
    ComPtr<ICancellationIndicator> token;
};

std::atomic<int> gAlive{0};

class StressItem;

class StressItem : public TBasicWorkItem {
public:
    StressItem(Record& pRecord, ComPtr<ICancellationIndicator> pToken, HANDLE pBlockForever = nullptr)
        : TBasicWorkItem(std::move(pToken),
                         [&pRecord](const ComPtr<IWorkItem>&) {
                             ++pRecord.finished;
                             if (!classlib::IsMainThread())
                                 pRecord.finishedOffMain = true;
                         }),
          fRecord(pRecord), fBlockForever(pBlockForever)
    {
        ++gAlive;
    }
    ~StressItem() override { --gAlive; }

    void STDMETHODCALLTYPE DoWork() override
    {
        if (fBlockForever) {
            started.Set();
            WaitForSingleObject(fBlockForever, INFINITE); // ignores termination
            return;
        }
        if (CheckCanceled())
            return;
        ++fRecord.doWork;
        switch (fRecord.mode) {
        case Mode::CancelsDuringWork:
            fRecord.ownToken->Cancel();
            break;
        case Mode::Raises:
            fRecord.raised = true;
            throw classlib::Exception(L"stress failure");
        case Mode::CancelledBeforeMain: {
            // Queued before this item's Finished, so the main thread cancels it after the work and before
            // the Finished call's turn.
            Record* record = &fRecord;
            classlib::Queue([record] {
                record->cancelledBeforeFinish = record->finished.load() == 0;
                record->ownToken->Cancel();
            });
            break;
        }
        case Mode::TerminatedByOthers:
            for (int i = 0; i < 2000; ++i)
                fSpin.fetch_add(1, std::memory_order_relaxed);
            break;
        default:
            break;
        }
    }

    Latch started;

private:
    Record& fRecord;
    HANDLE fBlockForever;
    std::atomic<int> fSpin{0};
};

constexpr int kProducers = 4;
constexpr int kItemsPerProducer = 5000;

} // namespace

TEST(ThreadPoolStress, EveryItemIsAccountedForUnderLoad)
{
    std::atomic<int> handled{0};
    HandlerScope scope([&](std::exception_ptr e) {
        if (classlib::ExceptionMessage(e) == L"stress failure")
            ++handled;
        else
            ADD_FAILURE() << classlib::ToUtf8(classlib::ExceptionMessage(e));
    });

    TWorkerPoolConfig busyConfig = TWorkerPoolConfig::Create();
    busyConfig.MinRunningThreads = 4;
    busyConfig.MaxRunningThreads = 8;
    auto* poolA = new TWorkerThreadPoolRefCounted(busyConfig);
    auto* poolB = new TWorkerThreadPoolRefCounted(TWorkerPoolConfig::Create());
    ComPtr<IWorkerThreadPool> refA(static_cast<IWorkerThreadPool*>(poolA));
    ComPtr<IWorkerThreadPool> refB(static_cast<IWorkerThreadPool*>(poolB));
    std::array<TWorkerThreadPoolRefCounted*, 2> pools{poolA, poolB};

    auto records = std::make_unique<Record[]>(kProducers * kItemsPerProducer);
    std::array<CancellationToken, 4> shared;
    std::atomic<int> producersDone{0};

    auto produce = [&](int producer) {
        std::mt19937 random(1234u + producer);
        std::vector<ComPtr<IWorkItem>> mine;
        mine.reserve(kItemsPerProducer);
        std::vector<ComPtr<IWorkItem>> batch;
        for (int i = 0; i < kItemsPerProducer; ++i) {
            Record& record = records[producer * kItemsPerProducer + i];
            record.mode = static_cast<Mode>(random() % static_cast<unsigned>(Mode::Count));
            switch (record.mode) {
            case Mode::CancelledBeforeAdd:
            case Mode::CancelsDuringWork:
            case Mode::CancelledBeforeMain:
                record.ownToken = TCustomCancellationToken::Construct();
                record.token = ComPtr<ICancellationIndicator>(record.ownToken);
                break;
            case Mode::SharedToken:
                record.token = shared[random() % shared.size()];
                break;
            default:
                break;
            }
            if (record.mode == Mode::CancelledBeforeAdd)
                record.ownToken->Cancel();
            auto item = ComPtr<IWorkItem>::Adopt(new StressItem(record, record.token));
            mine.push_back(item);
            TWorkerThreadPoolRefCounted* pool = pools[random() % 2];
            const TPriority priority = random() % 4 == 0 ? TPriority::Highest : TPriority::Normal;
            if (random() % 10 == 0) {
                batch.push_back(item);
                if (batch.size() == 8) {
                    pool->AddWorkItems(batch, priority);
                    batch.clear();
                }
            } else {
                pool->AddWorkItem(item, priority);
            }
            // Cancellation at a random moment: before, during or after the item's work.
            if (random() % 8 == 0) {
                size_t victim = random() % mine.size();
                Record& other = records[producer * kItemsPerProducer + victim];
                if (other.mode == Mode::TerminatedByOthers) {
                    other.terminatedByOther = true;
                    mine[victim]->Terminate();
                }
            }
            if (random() % 500 == 0)
                shared[random() % shared.size()].Reset();
        }
        if (!batch.empty())
            pools[0]->AddWorkItems(batch, TPriority::Normal);
        ++producersDone;
    };

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back(produce, p);
    std::thread pauser([&] {
        for (int round = 0; round < 10 && producersDone.load() < kProducers; ++round) {
            TWorkerThreadPoolRefCounted* pool = pools[round % 2];
            pool->SetPaused(true);
            Sleep(2);
            pool->SetPaused(false);
            Sleep(25);
        }
    });

    const bool settled = PumpUntil(
        [&] {
            return producersDone.load() == kProducers && poolA->WorkItemsCount() == 0 &&
                   poolB->WorkItemsCount() == 0 && classlib::PendingCount() == 0;
        },
        240000);
    for (auto& t : producers)
        t.join();
    pauser.join();
    ASSERT_TRUE(settled);
    PumpUntil([] { return classlib::PendingCount() == 0; });

    int raised = 0, finishedTotal = 0, cancelledBeforeFinish = 0, cancelledBeforeMainRan = 0,
        terminatedByOthers = 0, sharedCancelled = 0;
    for (int i = 0; i < kProducers * kItemsPerProducer; ++i) {
        Record& r = records[i];
        const int finished = r.finished.load();
        finishedTotal += finished;
        raised += r.raised.load();
        cancelledBeforeFinish += r.cancelledBeforeFinish;
        cancelledBeforeMainRan += r.mode == Mode::CancelledBeforeMain && r.doWork.load() == 1;
        terminatedByOthers += r.terminatedByOther.load();
        sharedCancelled += r.mode == Mode::SharedToken && r.token->IsCancellationRequested();
        ASSERT_LE(finished, 1) << "item " << i;
        ASSERT_FALSE(r.finishedOffMain.load()) << "item " << i;
        ASSERT_LE(r.doWork.load(), 1) << "item " << i;
        switch (r.mode) {
        case Mode::Plain:
            ASSERT_EQ(finished, 1) << "item " << i;
            break;
        case Mode::CancelledBeforeAdd:
            ASSERT_EQ(r.doWork.load(), 0) << "item " << i;
            ASSERT_EQ(finished, 0) << "item " << i;
            break;
        case Mode::CancelsDuringWork:
        case Mode::Raises:
            ASSERT_EQ(finished, 0) << "item " << i;
            break;
        case Mode::SharedToken:
            if (!r.token->IsCancellationRequested()) {
                ASSERT_EQ(finished, 1) << "item " << i;
            }
            break;
        case Mode::CancelledBeforeMain:
            ASSERT_EQ(finished, 0) << "item " << i;
            ASSERT_EQ(r.cancelledBeforeFinish, r.doWork.load() == 1) << "item " << i;
            break;
        case Mode::TerminatedByOthers:
            if (!r.terminatedByOther.load()) {
                ASSERT_EQ(finished, 1) << "item " << i;
            }
            break;
        default:
            break;
        }
    }
    // The run exercised what it claims to.
    EXPECT_GT(finishedTotal, 0);
    EXPECT_GT(raised, 0);
    // Every such item whose work ran was cancelled on the main thread before its Finished (how many ran
    // depends on the other threads; the dedicated item below runs for certain).
    EXPECT_EQ(cancelledBeforeFinish, cancelledBeforeMainRan);
    EXPECT_GT(terminatedByOthers, 0);
    EXPECT_GT(sharedCancelled, 0);
    EXPECT_TRUE(PumpUntil([&] { return handled.load() == raised; }));
    EXPECT_EQ(handled.load(), raised);

    // One item cancelled on the main thread between its work and its Finished, with no other item around:
    // it never notifies.
    {
        Record record;
        record.mode = Mode::CancelledBeforeMain;
        record.ownToken = TCustomCancellationToken::Construct();
        record.token = ComPtr<ICancellationIndicator>(record.ownToken);
        auto item = ComPtr<IWorkItem>::Adopt(new StressItem(record, record.token));
        poolA->AddWorkItem(item);
        ASSERT_TRUE(PumpUntil([&] { return record.ownToken->IsCancellationRequested(); }));
        PumpUntil([&] { return classlib::PendingCount() == 0 && poolA->WorkItemsCount() == 0; });
        EXPECT_EQ(record.doWork.load(), 1);
        EXPECT_TRUE(record.cancelledBeforeFinish);
        EXPECT_EQ(record.finished.load(), 0);
    }

    // Shut-down with one item that ignores termination: the kill comes only after the bound on the pool's
    // clock, with the debug message.
    threadingtest::SteppingClock clock(5);
    poolA->SetTickSource(clock.Source());
    DebugSink sink([&clock] { return clock.Peek(); });
    platform::UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Record stubbornRecord;
    {
        auto* stubborn = new StressItem(stubbornRecord, nullptr, never.Get());
        auto item = ComPtr<IWorkItem>::Adopt(stubborn);
        poolA->SetMaxTimeUntilHardTerminate(300);
        poolB->SetMaxTimeUntilHardTerminate(300);
        poolA->AddWorkItem(item);
        ASSERT_TRUE(stubborn->started.Wait());
    }
    const std::uint64_t start = clock.Peek();
    refA.Reset();
    refB.Reset();
    const std::optional<std::uint64_t> killedAt =
        sink.TimeOf(L"Terminating worker Thread with work itemStressItem the hard way.");
    ASSERT_TRUE(killedAt.has_value());
    EXPECT_GE(*killedAt - start, 300u);

    // Every item is gone once the queued calls have run.
    PumpUntil([] { return classlib::PendingCount() == 0 && gAlive.load() == 0; });
    EXPECT_EQ(gAlive.load(), 0);
}
