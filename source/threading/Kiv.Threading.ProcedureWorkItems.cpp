/*
 * Wraps plain procedures as work items for a worker pool and hands out the pools themselves. The
 * queueing factories build an item, add it to the process-wide pool at normal priority and return
 * it, while CreateNoAdd leaves the queueing to its caller. DoWork consults the cancellation state
 * before it calls the procedure, either directly or, for a delayed item that is not asynchronous,
 * through a call queued to the main thread. Pools are either the one shared instance or new ones
 * built from a configuration.
 */
#include "threading/Kiv.Threading.h"
#include "threading/ThreadPool.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"

namespace navora {

namespace {

constexpr wchar_t kUnit[] = L"Kiv.Threading";

void AddToGlobalPool(const platform::ComPtr<IWorkItem>& pWorkItem)
{
    TWorkerPool::GlobalInstance()->AddWorkItem(pWorkItem, TPriority::Normal);
}

} // namespace

TAsyncProcedure::TAsyncProcedure(TProc pMethod, platform::ComPtr<ICancellationIndicator> pCancellationToken,
                                 TProc pOnWorkDone)
    : TBasicWorkItem(std::move(pCancellationToken)), fProcedure(std::move(pMethod)),
      fWorkDone(std::move(pOnWorkDone))
{
    // Tests the field because pMethod has already been moved from here. An empty procedure would
    // otherwise surface only in DoWork, as std::bad_function_call.
    classlib::Assert(static_cast<bool>(fProcedure), L"TProcedureWorkItem.Create must be called with a method!",
                     kUnit);
}

platform::ComPtr<TAsyncProcedure> TAsyncProcedure::CreateNoAdd(
    TProc pMethod, platform::ComPtr<ICancellationIndicator> pCancellationToken, TWorkDoneEvent pOnWorkDone,
    std::intptr_t pTag)
{
    auto item = platform::ComPtr<TAsyncProcedure>::Adopt(
        new TAsyncProcedure(std::move(pMethod), std::move(pCancellationToken)));
    // Set after construction, as the constructor takes only the parameterless fWorkDone. This
    // event is a separate callback that receives the item.
    item->fOnWorkDone = std::move(pOnWorkDone);
    item->fTag = pTag;
    return item;
}

platform::ComPtr<IWorkItem> TAsyncProcedure::CreateAndQueue(
    TProc pMethod, platform::ComPtr<ICancellationIndicator> pCancellationToken, TProc pOnWorkDone)
{
    auto item = platform::ComPtr<IWorkItem>::Adopt(
        new TAsyncProcedure(std::move(pMethod), std::move(pCancellationToken), std::move(pOnWorkDone)));
    // The item may already be running, or even done, when the caller receives it.
    AddToGlobalPool(item);
    return item;
}

void TAsyncProcedure::DoWork()
{
    // Blocks while the item is paused, so a pause before the start holds the procedure back and a
    // cancellation during it skips the call.
    if (!CheckCanceled())
        fProcedure();
}

void TAsyncProcedure::DoFinished()
{
    if (fWorkDone)
        fWorkDone();
}

TDelayedProcedure::TDelayedProcedure(TThreadProcedure pMethod, int pDelay, bool pExecuteAsynchronous,
                                     platform::ComPtr<ICancellationIndicator> pCancellationToken)
    : TBasicWorkItem(std::move(pCancellationToken)), fDelay(pDelay), fMethod(std::move(pMethod)),
      fExecuteAsynchronous(pExecuteAsynchronous)
{
    fFireOnWorkDoneSynchronized = false;
}

platform::ComPtr<IWorkItem> TDelayedProcedure::CreateAndQueue(
    TThreadProcedure pMethod, int pDelay, bool pExecuteAsynchronous,
    platform::ComPtr<ICancellationIndicator> pCancellationToken)
{
    auto item = platform::ComPtr<IWorkItem>::Adopt(
        new TDelayedProcedure(std::move(pMethod), pDelay, pExecuteAsynchronous, std::move(pCancellationToken)));
    AddToGlobalPool(item);
    return item;
}

platform::ComPtr<IWorkItem> TDelayedProcedure::CreateAndQueue(
    TThreadProcedure pMethod, platform::ComPtr<ICancellationIndicator> pCancellationToken)
{
    return CreateAndQueue(std::move(pMethod), 0, true, std::move(pCancellationToken));
}

// Virtual, so a subclass can replace the real wait while DoWork keeps its slicing.
void TDelayedProcedure::DelaySleep(DWORD pMilliseconds)
{
    Sleep(pMilliseconds);
}

void TDelayedProcedure::DoWork()
{
    if (fDelay > 0) {
        // Slices of 50 ms, so that a cancellation ends the wait soon.
        for (int slice = 0; slice < fDelay / 50; ++slice) {
            DelaySleep(50);
            if (CheckCanceled())
                return;
        }
        // A delay of 120 makes two slices of 50 and a rest of 20; a delay of 30 has no full slice
        // and sleeps only here.
        if (fDelay % 50 > 0)
            DelaySleep(static_cast<DWORD>(fDelay % 50));
    }
    if (fExecuteAsynchronous) {
        if (!CheckCanceled())
            fMethod();
        return;
    }
    // The procedure runs on the main thread; the item itself completes now. The token is consulted again
    // when the main thread's turn comes.
    platform::ComPtr<IWorkItem> self(static_cast<IWorkItem*>(this));
    // The lambda uses the raw this, so the captured self must hold a reference until the main
    // thread has run it; the pool may drop the item before that.
    classlib::Queue([this, self] {
        while (GetStatus() == TTaskStatus::Paused)
            classlib::SleepRunningQueuedCalls(100);
        if (GetStatus() != TTaskStatus::Canceled)
            fMethod();
    });
}

// Gives the default initializer in TWorkerPoolConfig its figure without the header having to know
// TCustomThreadPool.
int DefaultWorkerPoolMaxRunningThreads()
{
    return TCustomThreadPool::DefaultMaxRunningThreads();
}

TWorkerPoolConfig TWorkerPoolConfig::Create()
{
    TWorkerPoolConfig config;
    config.MaxCpuUsage = 80;
    config.MaxRunningThreads = TCustomThreadPool::DefaultMaxRunningThreads();
    config.MinRunningThreads = 1;
    config.ThreadPriority = TThreadPriority::tpNormal;
    config.OnAllWorkItemsFinished = nullptr;
    return config;
}

platform::ComPtr<IWorkerThreadPool> TWorkerPool::GlobalInstance()
{
    return platform::ComPtr<IWorkerThreadPool>(static_cast<IWorkerThreadPool*>(TWorkerThreadPool::Instance()));
}

platform::ComPtr<IWorkerThreadPool> TWorkerPool::CreateInstance(const TWorkerPoolConfig& pWorkerPoolConfig)
{
    return platform::ComPtr<IWorkerThreadPool>(
        static_cast<IWorkerThreadPool*>(new TWorkerThreadPoolRefCounted(pWorkerPoolConfig)));
}

platform::ComPtr<IWorkerThreadPool> TWorkerPool::CreateInstance(TAllWorkItemsFinished pAllWorkItemsFinished)
{
    // Starts from the defaults so that only the callback differs.
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    config.OnAllWorkItemsFinished = std::move(pAllWorkItemsFinished);
    return CreateInstance(config);
}

} // namespace navora
