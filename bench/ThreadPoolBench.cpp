// The worker pool against a minimal std::thread + mutex + condition-variable queue doing the same tiny work
// and posting the same completion to the main thread; then the pool's hand-off latencies.
#include "BenchHarness.h"
#include "classlib/MainThread.h"
#include "threading/ThreadPool.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace navora;
using platform::ComPtr;

namespace {

constexpr int kItems = 100000;

// Waits like an application's message loop: messages, queued calls, nothing else.
template <class Pred>
void PumpUntil(Pred done)
{
    while (!done()) {
        HANDLE sync = classlib::SyncEvent();
        MsgWaitForMultipleObjects(1, &sync, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        classlib::CheckSynchronize();
    }
}

class BaselineQueue {
public:
    explicit BaselineQueue(int pThreads)
    {
        for (int i = 0; i < pThreads; ++i)
            fThreads.emplace_back([this] { Run(); });
    }
    ~BaselineQueue()
    {
        {
            std::lock_guard lock(fLock);
            fStop = true;
        }
        fWake.notify_all();
        for (auto& t : fThreads)
            t.join();
    }
    void Push(std::function<void()> pJob)
    {
        {
            std::lock_guard lock(fLock);
            fJobs.push_back(std::move(pJob));
        }
        fWake.notify_one();
    }

private:
    void Run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(fLock);
                fWake.wait(lock, [this] { return fStop || !fJobs.empty(); });
                if (fJobs.empty())
                    return;
                job = std::move(fJobs.front());
                fJobs.pop_front();
            }
            job();
        }
    }

    std::mutex fLock;
    std::condition_variable fWake;
    std::deque<std::function<void()>> fJobs;
    bool fStop = false;
    std::vector<std::thread> fThreads;
};

double Seconds(LONGLONG pTicks)
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return static_cast<double>(pTicks) / frequency;
}

LONGLONG Ticks()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double MedianMs(std::vector<LONGLONG> pTicks)
{
    std::sort(pTicks.begin(), pTicks.end());
    return Seconds(pTicks[pTicks.size() / 2]) * 1000.0;
}

} // namespace

int main()
{
    const int threads = std::max(TCustomThreadPool::ProcessorCount(), 4);
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    config.MinRunningThreads = threads;
    config.MaxRunningThreads = threads;
    auto pool = TWorkerPool::CreateInstance(config);
    BaselineQueue baseline(threads);

    std::atomic<long long> work{0};
    int completions = 0;
    auto poolRun = [&](int pCount) {
        completions = 0;
        for (int i = 0; i < pCount; ++i)
            pool->AddWorkItem(ComPtr<IWorkItem>::Adopt(new TAsyncProcedure([&work] { ++work; }, nullptr,
                                                                           [&completions] { ++completions; })),
                              TPriority::Normal);
        PumpUntil([&] { return completions == pCount; });
    };
    auto baselineRun = [&](int pCount) {
        completions = 0;
        for (int i = 0; i < pCount; ++i)
            baseline.Push([&work, &completions] {
                ++work;
                classlib::Queue([&completions] { ++completions; });
            });
        PumpUntil([&] { return completions == pCount; });
    };
    // A full-size warm-up of each first: the pool keeps the memory of its items for reuse, so the first run
    // of a process pays for fresh pages that a running application has long since paid for. Then three
    // interleaved runs of each; the best of each side is compared, as a shared machine only ever adds time.
    poolRun(kItems);
    baselineRun(kItems);
    double poolMs = 1e300, baselineMs = 1e300;
    for (int round = 0; round < 3; ++round) {
        poolMs = std::min(poolMs, bench::TimeMs([&] { poolRun(kItems); }));
        baselineMs = std::min(baselineMs, bench::TimeMs([&] { baselineRun(kItems); }));
    }
    std::printf("ThreadPool 100000 tiny items to main-thread completion (%d threads): %.3f (case %.3f ms, "
                "baseline %.3f ms: a minimal std::thread queue doing the same; lower is better)\n",
                threads, poolMs / baselineMs, poolMs, baselineMs);
    std::fflush(stdout);

    // Latencies on an idle pool: its threads wait for work, the main thread waits in its loop.
    std::vector<LONGLONG> toDoWork, toFinished;
    for (int i = 0; i < 301; ++i) {
        std::atomic<LONGLONG> started{0}, ended{0};
        LONGLONG finishedAt = 0;
        bool done = false;
        Sleep(2); // let every worker go back to waiting
        const LONGLONG added = Ticks();
        pool->AddWorkItem(ComPtr<IWorkItem>::Adopt(new TAsyncProcedure(
                              [&] {
                                  started = Ticks();
                                  ended = Ticks();
                              },
                              nullptr,
                              [&] {
                                  finishedAt = Ticks();
                                  done = true;
                              })),
                          TPriority::Normal);
        PumpUntil([&] { return done; });
        toDoWork.push_back(started - added);
        toFinished.push_back(finishedAt - ended);
    }
    bench::Report("ThreadPool median AddWorkItem to DoWork on an idle pool", MedianMs(toDoWork), "ms");
    bench::Report("ThreadPool median DoWork end to Finished on the main thread", MedianMs(toFinished), "ms");
    return 0;
}
