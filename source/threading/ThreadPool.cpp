/*
 * Runs work items on a set of threads that grows with the load and shrinks when workers stay idle.
 * Adding an item raises a counter, queues the item, wakes an idle worker and may create another;
 * workers take items from the queue and lower the counter, and the one that reaches zero fires
 * OnAllWorkItemsDone. The base pool owns the thread list, limits and shutdown, which asks threads
 * to end, waits, and kills those that overrun the time limit. Locks nest in the order pool, queue,
 * item. A process-wide instance and a reference-counted variant build on the same pool.
 */
#include "threading/ThreadPool.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace navora {

namespace {

constexpr wchar_t kUnit[] = L"ThreadPool";

} // namespace

// --- TWorkItemsQueue ---------------------------------------------------------------------------------------

TWorkItemsQueue::TWorkItemsQueue() = default;

TWorkItemsQueue::~TWorkItemsQueue()
{
    TakeAll();
}

// The caller holds fLock. Items are taken from the back, so Highest goes next and the rest queue
// up in order: Normal A, Normal B, then Highest C gives [B, A, C] and runs C, A, B.
void TWorkItemsQueue::EnqueueLocked(const platform::ComPtr<IWorkItem>& pWorkItem, TPriority pPriority)
{
    if (pPriority == TPriority::Highest)
        fItems.push_back(pWorkItem);
    else
        fItems.push_front(pWorkItem);
}

void TWorkItemsQueue::Enqueue(const platform::ComPtr<IWorkItem>& pWorkItem, TPriority pPriority)
{
    // Set before the item is queued; afterwards a worker may already have it, and this would
    // overwrite Running.
    pWorkItem->SetStatus(TTaskStatus::WaitingToRun);
    bool wake;
    {
        auto lock = fLock.Lock();
        EnqueueLocked(pWorkItem, pPriority);
        wake = ClaimWakeLocked();
    }
    // Sent after the lock is released, so the woken worker does not run straight into it.
    if (wake)
        WakeConditionVariable(&fNewWorkItem);
}

platform::ComPtr<IWorkItem> TWorkItemsQueue::Dequeue()
{
    platform::ComPtr<IWorkItem> item;
    bool wakeNext;
    {
        auto lock = fLock.Lock();
        item = TakeLastLocked(wakeNext);
    }
    if (wakeNext)
        WakeConditionVariable(&fNewWorkItem);
    return item;
}

// The caller holds fLock. When pWakeNext comes back true, the wake-up is already counted in
// fWakesPending, so the caller must send it once the lock is released.
platform::ComPtr<IWorkItem> TWorkItemsQueue::TakeLastLocked(bool& pWakeNext)
{
    pWakeNext = false;
    if (fItems.empty())
        return nullptr;
    platform::ComPtr<IWorkItem> item = std::move(fItems.back());
    fItems.pop_back();
    // While items remain, the next idle worker takes over: one wake-up per item, only when someone waits.
    pWakeNext = ClaimWakeLocked();
    return item;
}

// Waits until an item is there, pStop returns true or the time is up; null stands for the last
// two. pStop runs under the queue lock, and only while the queue is empty, so a queued item wins
// over a stop.
platform::ComPtr<IWorkItem> TWorkItemsQueue::WaitAndDequeue(DWORD pTimeoutMs, const std::function<bool()>& pStop,
                                                            bool& pWaiting)
{
    platform::ComPtr<IWorkItem> item;
    bool wakeNext = false;
    {
        auto lock = fLock.Lock();
        ++fWaiting;
        // Tells KillThreadLocked, which reads it under this same lock, that the worker is merely
        // idle.
        pWaiting = true;
        const std::uint64_t start = GetTickCount64();
        bool stopped = false;
        while (fItems.empty() && !(stopped = pStop())) {
            const std::uint64_t elapsed = GetTickCount64() - start;
            // Tested before the subtraction below, which therefore cannot wrap. A worker woken
            // after 480 of 500 ms without finding an item sleeps for the remaining 20.
            if (elapsed >= pTimeoutMs)
                break;
            SleepConditionVariableCS(&fNewWorkItem, &fLock.Native(), static_cast<DWORD>(pTimeoutMs - elapsed));
            // Woken or timed out, this waiter no longer stands for a wake-up that was sent.
            if (fWakesPending > 0)
                --fWakesPending;
        }
        pWaiting = false;
        --fWaiting;
        if (!stopped)
            item = TakeLastLocked(wakeNext);
    }
    if (wakeNext)
        WakeConditionVariable(&fNewWorkItem);
    return item;
}

// The caller holds fLock and must send the wake-up if this returns true. With 3 waiting, 2 items
// and 1 wake-up pending it claims a second; the next call finds 2 items against 2 pending and
// returns false.
bool TWorkItemsQueue::ClaimWakeLocked()
{
    // Only an idle worker needs a wake-up, and only for an item that no wake-up sent earlier will take.
    if (fWaiting <= fWakesPending || static_cast<int>(fItems.size()) <= fWakesPending)
        return false;
    ++fWakesPending;
    return true;
}

void TWorkItemsQueue::WakeOne()
{
    bool wake;
    {
        auto lock = fLock.Lock();
        wake = ClaimWakeLocked();
    }
    if (wake)
        WakeConditionVariable(&fNewWorkItem);
}

void TWorkItemsQueue::WakeAll()
{
    // Taking the lock first: a waiter is then either before its look at its stop condition or asleep.
    {
        auto lock = fLock.Lock();
    }
    // This wake-up is not counted in fWakesPending, which is why waiters lower that counter only
    // while it is above zero.
    WakeAllConditionVariable(&fNewWorkItem);
}

// Swaps the whole content out, so the caller can terminate or release the items without holding
// the queue lock.
std::deque<platform::ComPtr<IWorkItem>> TWorkItemsQueue::TakeAll()
{
    std::deque<platform::ComPtr<IWorkItem>> items;
    auto lock = fLock.Lock();
    items.swap(fItems);
    return items;
}

int TWorkItemsQueue::Count()
{
    auto lock = fLock.Lock();
    return static_cast<int>(fItems.size());
}

// The predicate runs under the queue lock, so it should be short and must not wait for a worker.
bool TWorkItemsQueue::Any(const std::function<bool(IWorkItem*)>& pPredicate)
{
    auto lock = fLock.Lock();
    return std::any_of(fItems.begin(), fItems.end(),
                       [&pPredicate](const platform::ComPtr<IWorkItem>& item) { return pPredicate(item.Get()); });
}

// --- TCustomThreadPool -------------------------------------------------------------------------------------

TCustomThreadPool::TCustomThreadPool() : fMaxRunningThreads(DefaultMaxRunningThreads()) {}

TCustomThreadPool::~TCustomThreadPool()
{
    if (ThreadsActive())
        TCustomThreadPool::DoTerminateThreads(true);
    // Threads that have left the list may still be running their last lines, so their real end is
    // awaited within the time limit.
    WaitForRetiredThreads(fMaxTimeUntilHardTerminate);
}

std::wstring TCustomThreadPool::ClassName() const
{
    return ClassNameOf(typeid(*this));
}

void TCustomThreadPool::SetTickSource(TTickSource pSource)
{
    auto lock = fLock.Lock();
    fTickSource = std::move(pSource);
    fHasTickSource.store(static_cast<bool>(fTickSource));
}

std::uint64_t TCustomThreadPool::Now()
{
    // Read on every add and every idle wait: without a replaced clock no lock is taken.
    if (!fHasTickSource.load())
        return GetTickCount64();
    // Copied under the lock and called without it, so the clock's own code never runs inside the
    // pool's lock. The copy may be empty if the source was just removed; then the system tick
    // count serves.
    TTickSource source;
    {
        auto lock = fLock.Lock();
        source = fTickSource;
    }
    return source ? source() : GetTickCount64();
}

bool TCustomThreadPool::ThreadsActive()
{
    auto lock = fLock.Lock();
    return !fThreads.empty();
}

// Compares pointers without following them, so it can also be asked about a thread that has
// already deleted itself.
bool TCustomThreadPool::ThreadExists(TKivThread* pThread)
{
    auto lock = fLock.Lock();
    return std::find(fThreads.begin(), fThreads.end(), pThread) != fThreads.end();
}

int TCustomThreadPool::Count()
{
    auto lock = fLock.Lock();
    return static_cast<int>(fThreads.size());
}

bool TCustomThreadPool::IsPoolThread()
{
    const DWORD self = GetCurrentThreadId();
    auto lock = fLock.Lock();
    return std::any_of(fThreads.begin(), fThreads.end(), [self](TKivThread* t) { return t->ThreadID() == self; });
}

void TCustomThreadPool::SetPaused(bool pValue)
{
    auto lock = fLock.Lock();
    if (pValue == fPaused.load())
        return;
    // Done under the lock that a starting worker takes to read Paused(), so no listed thread
    // misses the change.
    for (TKivThread* thread : fThreads)
        thread->SetPaused(pValue);
    fPaused.store(pValue);
}

void TCustomThreadPool::SetMaxRunningThreads(int pValue)
{
    if (pValue == fMaxRunningThreads.load())
        return;
    fMaxRunningThreads.store(pValue);
    auto lock = fLock.Lock();
    int running = 0;
    // The first pValue running threads in list order are kept and the later ones told to end: with
    // 5 running and a limit of 3, the fourth and fifth go. They leave the list by themselves
    // later.
    for (TKivThread* thread : fThreads) {
        if (thread->Suspended())
            continue;
        if (running < pValue)
            ++running;
        else
            thread->Terminate();
    }
    // Fills the free places with threads that AddThread left suspended: 2 running, 3 suspended and
    // a limit of 4 starts two of them.
    for (TKivThread* thread : fThreads) {
        if (running >= pValue)
            break;
        if (thread->Suspended() && !thread->Terminated()) {
            thread->Start();
            ++running;
        }
    }
}

void TCustomThreadPool::SetPriority(TThreadPriority pValue)
{
    auto lock = fLock.Lock();
    if (pValue == fPriority)
        return;
    for (TKivThread* thread : fThreads)
        thread->SetPriority(pValue);
    // Kept for threads that join later; AddThread applies it to them.
    fPriority = pValue;
}

void TCustomThreadPool::AddThread(TKivThread* pThread)
{
    auto lock = fLock.Lock();
    classlib::Assert(std::find(fThreads.begin(), fThreads.end(), pThread) == fThreads.end(),
                     L"A thread was added a second time to the thread pool", kUnit);
    // The pool needs a handle of its own, because a thread that frees itself closes its handle
    // before it has really ended. It is made before anything is listed, so a failure leaves the
    // pool unchanged.
    platform::UniqueHandle own;
    if (!DuplicateHandle(GetCurrentProcess(), pThread->Handle(), GetCurrentProcess(), own.Put(), 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        classlib::RaiseLastOSError();
    // Threads that have left the list and since ended need their handles no longer.
    fRetiredHandles.erase(std::remove_if(fRetiredHandles.begin(), fRetiredHandles.end(),
                                         [](const platform::UniqueHandle& h) {
                                             // A timeout of 0 merely asks whether the thread has
                                             // ended. Without this sweep the handles would pile up
                                             // as workers come and go.
                                             return WaitForSingleObject(h.Get(), 0) == WAIT_OBJECT_0;
                                         }),
                          fRetiredHandles.end());
    fThreads.push_back(pThread);
    // A copy of the list's size that CheckAddNewWorkerThread can read without the lock; it has to
    // follow each change of fThreads.
    fThreadCount.store(static_cast<int>(fThreads.size()));
    pThread->fThreadPool = this;
    pThread->fPoolHandle = std::move(own);
    if (fPriority != TThreadPriority::tpNormal)
        pThread->SetPriority(fPriority);
    // The new thread is already counted here: with a limit of 4 the fourth thread starts and a
    // fifth stays suspended until the limit rises.
    if (static_cast<int>(fThreads.size()) <= fMaxRunningThreads.load())
        pThread->Start();
}

// The caller holds fLock. Returns false if the thread is no longer listed, so a second removal
// does no harm.
bool TCustomThreadPool::RemoveThreadLocked(TKivThread* pThread)
{
    auto it = std::find(fThreads.begin(), fThreads.end(), pThread);
    if (it == fThreads.end())
        return false;
    fThreads.erase(it);
    fThreadCount.store(static_cast<int>(fThreads.size()));
    // An unlisted thread is still executing its last lines; the kept handle lets
    // WaitForRetiredThreads wait for its real end.
    if (pThread->fPoolHandle)
        fRetiredHandles.push_back(std::move(pThread->fPoolHandle));
    // Runs under the pool lock once the last thread has gone. Clearing fTerminated afterwards
    // makes the pool usable again, since no worker is added while it is set.
    if (fThreads.empty()) {
        try {
            DoAllThreadsTerminated();
        } catch (...) {
            classlib::HandleException(std::current_exception());
        }
        fTerminated.store(false);
    }
    return true;
}

// The caller holds fLock and removes the thread from the list on true. False means the thread was
// left alone and the caller should go on waiting.
bool TCustomThreadPool::KillThreadLocked(TKivThread* pThread, platform::ComPtr<IWorkItem>& /*pOrphan*/)
{
    DebugOutput(L"Terminating Thread " + ClassNameOf(typeid(*pThread)) + L" the hard way. Thread ID: " +
                std::to_wstring(pThread->ThreadID()));
    EndThreadByForce(pThread);
    return true;
}

void TCustomThreadPool::EndThreadByForce(TKivThread* pThread)
{
    // The target gets no chance to clean up: neither its destructors nor DoTerminate run, so the
    // pool does the removal and the delete in its place.
    TerminateThread(pThread->Handle(), 1);
    // The stop is asynchronous; let it land before the thread's object goes.
    WaitForSingleObject(pThread->Handle(), 1000);
    // Makes the destructor skip its wait, as a killed thread never gets to set fFinished.
    pThread->fKilled = true;
    pThread->fStatus.store(TTaskStatus::Canceled);
}

void TCustomThreadPool::DoAllThreadsTerminated()
{
    if (OnAllThreadsTerminated)
        OnAllThreadsTerminated(this);
}

// Called on the ending thread, which is still listed while the handler runs on the main thread.
// Removal follows even if the handler fails. The pool may be gone on return, so nothing may touch
// it afterwards.
void TCustomThreadPool::ThreadTerminated(TKivThread* pThread)
{
    if (OnThreadTerminated) {
        try {
            classlib::Synchronize([this, pThread] { OnThreadTerminated(pThread); });
        } catch (...) {
            classlib::HandleException(std::current_exception());
        }
    }
    RemoveTerminatedThread(pThread);
}

void TCustomThreadPool::RemoveTerminatedThread(TKivThread* pThread)
{
    if (DetachTerminatedThread(pThread))
        delete this;
}

// Tells the caller whether this was the last thread of a pool that frees itself. The delete is
// left to the caller because the lock released on return is a member of the pool.
bool TCustomThreadPool::DetachTerminatedThread(TKivThread* pThread)
{
    auto lock = fLock.Lock();
    return RemoveThreadLocked(pThread) && fThreads.empty() && fFreeOnLastThreadTermination && !fDestroying.load();
}

// Runs calls that workers have queued for the main thread and may be blocked on; on other threads
// it does nothing.
void TCustomThreadPool::RunPendingMainThreadCalls()
{
    if (!classlib::IsMainThread())
        return;
    try {
        classlib::CheckSynchronize();
    } catch (...) {
        // A queued call that fails during shut-down must not stop it.
    }
}

void TCustomThreadPool::TerminateThreads(bool pForce)
{
    DoTerminateThreads(pForce);
}

void TCustomThreadPool::DoTerminateThreads(bool pForce)
{
    if (ThreadsActive()) {
        fTerminated.store(true);
        {
            auto lock = fLock.Lock();
            for (size_t i = fThreads.size(); i-- > 0;) {
                TKivThread* thread = fThreads[i];
                thread->Terminate();
                // A suspended thread must run to notice the flag and leave the list. The base
                // Start is used so that the status is not set to Running.
                if (thread->Suspended())
                    thread->TThread::Start();
            }
        }
        classlib::SleepRunningQueuedCalls(1);
        RunPendingMainThreadCalls();
    }
    // Without force the threads have been told to end and nobody waits for them.
    if (!pForce)
        return;
    classlib::SleepRunningQueuedCalls(20);
    RunPendingMainThreadCalls();
    // Takes the front thread afresh each round, because threads also leave the list by themselves.
    // The pointer may be stale once the lock is released; WaitForThreadOrKill looks it up again
    // before using it.
    for (;;) {
        TKivThread* first = nullptr;
        {
            auto lock = fLock.Lock();
            if (fThreads.empty())
                break;
            first = fThreads.front();
        }
        WaitForThreadOrKill(first);
    }
}

void TCustomThreadPool::WaitForThreadOrKill(TKivThread* pThread)
{
    platform::UniqueHandle waitHandle;
    {
        auto lock = fLock.Lock();
        if (std::find(fThreads.begin(), fThreads.end(), pThread) == fThreads.end())
            return;
        // Such a thread is done with its work and may just be waiting for its handlers on the main
        // thread.
        if (pThread->Status() == TTaskStatus::Completed)
            RunPendingMainThreadCalls();
        // An external thread is not told to end, but it is waited for and subject to the time
        // limit like the others.
        if (!pThread->ExternalThread())
            pThread->Terminate();
        if (pThread->Suspended())
            pThread->TThread::Start();
        // Another duplicate, since the pool's own handle moves away, and may be closed, when the
        // thread leaves the list during the wait.
        DuplicateHandle(GetCurrentProcess(), pThread->fPoolHandle.Get(), GetCurrentProcess(), waitHandle.Put(), 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    }
    const std::uint64_t start = Now();
    const bool onMainThread = classlib::IsMainThread();
    for (;;) {
        // Leaving the list is what ends the wait, not the end of the OS thread.
        if (!ThreadExists(pThread))
            break;
        // Wakes early when the thread ends or, on the main thread, when a call is queued (a worker blocked in
        // a main-thread call can then finish).
        if (onMainThread) {
            HANDLE handles[2] = {waitHandle.Get(), classlib::SyncEvent()};
            // If the handle could not be duplicated, the wait is on the sync event alone, the
            // second array entry.
            WaitForMultipleObjects(waitHandle ? 2 : 1, waitHandle ? handles : handles + 1, FALSE, 10);
            RunPendingMainThreadCalls();
        } else if (waitHandle) {
            WaitForSingleObject(waitHandle.Get(), 10);
        } else {
            Sleep(10);
        }
        // The wait above lasts at most 10 ms, so the limit is checked often. With a limit of 40,
        // the first check that finds 40 ms or more gone tries to kill the thread.
        if (Now() - start < fMaxTimeUntilHardTerminate)
            continue;

        bool killed = false;
        platform::ComPtr<IWorkItem> orphan;
        {
            auto lock = fLock.Lock();
            if (std::find(fThreads.begin(), fThreads.end(), pThread) != fThreads.end()) {
                // An idle worker about to leave the queue is not killed; the next round looks
                // again.
                if (!KillThreadLocked(pThread, orphan))
                    continue;
                killed = true;
                // Under the same lock as the kill, so nobody finds a dead thread in the list.
                RemoveThreadLocked(pThread);
            }
        }
        // The reference the killed thread can no longer drop, then its object, without waiting for it.
        orphan.Reset();
        // ThreadProc never reached its own delete, so the object is freed here.
        if (killed)
            delete pThread;
        break;
    }
}

void TCustomThreadPool::WaitForRetiredThreads(DWORD pTimeoutMs)
{
    // Waiting happens without the lock, which ending threads may still need. AddThread may close
    // retired handles, so no thread may be added meanwhile; the callers are the pool destructors.
    std::vector<HANDLE> handles;
    {
        auto lock = fLock.Lock();
        for (const platform::UniqueHandle& handle : fRetiredHandles)
            handles.push_back(handle.Get());
    }
    const DWORD self = GetCurrentThreadId();
    const std::uint64_t start = GetTickCount64();
    for (HANDLE handle : handles) {
        // The pool can be destroyed on its own last thread, which must not wait for itself.
        if (GetThreadId(handle) == self)
            continue;
        const std::uint64_t elapsed = GetTickCount64() - start;
        if (elapsed >= pTimeoutMs)
            break;
        // The limit holds for all handles together: of 100 ms, a first wait of 60 leaves 40 for
        // the rest.
        WaitForSingleObject(handle, static_cast<DWORD>(pTimeoutMs - elapsed));
    }
}

// --- TWorkerThreadPool -------------------------------------------------------------------------------------

TWorkerThreadPool::TWorkerThreadPool(bool aInitializeCOM) : fInitializeCOM(aInitializeCOM) {}

TWorkerThreadPool::~TWorkerThreadPool()
{
    // From here on no new worker is created.
    fShuttingDown.store(true);
    // DoTerminateThreads would otherwise delete the pool a second time from inside this
    // destructor.
    fFreeOnLastThreadTermination = false;
    TWorkerThreadPool::DoTerminateThreads(true);
    // Set after the threads have gone: later adds throw, and items accepted until then are
    // cancelled by the next line.
    fDestroying.store(true);
    DropItems(fWorkerItemsQueue.TakeAll());
    // Grants at least 100 ms even if the limit was set lower, since these threads may still touch
    // the pool in their last steps.
    WaitForRetiredThreads(std::max<DWORD>(fMaxTimeUntilHardTerminate, 100));
    OnAllWorkItemsDone = nullptr;
    OnNewThread = nullptr;
}

void* TWorkerThreadPool::QueryOther(REFIID riid)
{
    if (riid == __uuidof(IWorkerThreadPool))
        return static_cast<IWorkerThreadPool*>(this);
    return TCustomThreadPool::QueryOther(riid);
}

void TWorkerThreadPool::AddWorkItem(const platform::ComPtr<IWorkItem>& pWorkItem)
{
    // With LIFO, a new item goes to the end that workers take from and so runs next.
    AddWorkItem(pWorkItem, fUseLIFO ? TPriority::Highest : TPriority::Normal);
}

void TWorkerThreadPool::AddWorkItem(const platform::ComPtr<IWorkItem>& pWorkItem, TPriority pPriority)
{
    if (fDestroying.load())
        throw classlib::EInvalidOpException(L"New workitems cannot be added to a threadpool that is destroying.");
    // Items that arrive while all items are being terminated are dropped without an error, for
    // instance when a cancelled item tries to queue a follow-up.
    if (fIsTerminatingAllWorkitems.load())
        return;
    if (!pWorkItem)
        throw classlib::EArgumentNilException(L"pWorkItem must not be nil.");
    // Counted before it is queued. Otherwise a worker could finish the item first, take the
    // counter below zero and miss the moment when all work is done.
    ++fWorkItemsCount;
    fWorkerItemsQueue.Enqueue(pWorkItem, pPriority);
    CheckAddNewWorkerThread();
}

// Null entries are skipped. With Normal the batch runs in the given order; with Highest the last
// item of the batch is taken first.
void TWorkerThreadPool::AddWorkItems(std::span<const platform::ComPtr<IWorkItem>> pWorkItems, TPriority pPriority)
{
    {
        auto lock = fLock.Lock();
        if (fDestroying.load())
            throw classlib::EInvalidOpException(
                L"New workitems cannot be added to a threadpool that is destroying.");
        for (const auto& item : pWorkItems)
            if (item)
                item->SetStatus(TTaskStatus::WaitingToRun);
        // Held for the entire batch, so no worker takes an item before all are queued and the
        // counter cannot touch zero in between.
        auto queueLock = fWorkerItemsQueue.Lock();
        for (const auto& item : pWorkItems) {
            if (!item)
                continue;
            ++fWorkItemsCount;
            fWorkerItemsQueue.EnqueueLocked(item, pPriority);
        }
    }
    // One wake-up for the batch; each worker that takes an item wakes the next while items remain.
    fWorkerItemsQueue.WakeOne();
    CheckAddNewWorkerThread();
}

bool TWorkerThreadPool::ContainsWorkItem(REFGUID pInterfaceID)
{
    auto supports = [&pInterfaceID](IWorkItem* item) {
        platform::ComPtr<IUnknown> found;
        return item && SUCCEEDED(item->QueryInterface(pInterfaceID, found.PutVoid()));
    };
    // Looks at the waiting items first, then at those the workers are running.
    if (fWorkerItemsQueue.Any(supports))
        return true;
    auto lock = fLock.Lock();
    for (TKivThread* thread : fThreads)
        if (auto* worker = dynamic_cast<TWorkerThread*>(thread))
            if (platform::ComPtr<IWorkItem> item = worker->WorkItem(); item && supports(item.Get()))
                return true;
    return false;
}

bool TWorkerThreadPool::ContainsWorkItem(std::intptr_t pTag)
{
    if (fWorkerItemsQueue.Any([pTag](IWorkItem* item) { return pTag == 0 || item->GetTag() == pTag; }))
        return true;
    auto lock = fLock.Lock();
    for (TKivThread* thread : fThreads)
        if (auto* worker = dynamic_cast<TWorkerThread*>(thread))
            if (platform::ComPtr<IWorkItem> item = worker->WorkItem(); item && item->GetTag() == pTag)
                return true;
    return false;
}

void TWorkerThreadPool::Dispose()
{
    TerminateThreads(false);
}

bool TWorkerThreadPool::WorkItemsActive()
{
    if (fWorkItemsCount.load() <= 0)
        return false;
    // Items without a thread would never finish, so this state is reported as an error instead of
    // letting the caller wait.
    if (!ThreadsActive())
        throw classlib::EInvalidOpException(ClassName() + L" should have worker threads in case it has worker items.");
    return true;
}

int TWorkerThreadPool::ActiveThreadCount()
{
    auto lock = fLock.Lock();
    int count = 0;
    for (TKivThread* thread : fThreads)
        if (auto* worker = dynamic_cast<TWorkerThread*>(thread); worker && worker->HasWorkItem())
            ++count;
    return count;
}

void TWorkerThreadPool::SetMinWorkerThreads(int pValue)
{
    fMinWorkerThreads.store(pValue);
    // The maximum never stays below the minimum: a minimum of 8 with a maximum of 4 raises the
    // maximum to 8. Lowering the minimum leaves the maximum as it is.
    if (pValue > MaxRunningThreads())
        SetMaxRunningThreads(pValue);
    CheckAddNewWorkerThread();
}

void TWorkerThreadPool::SetMaxCpuUsage(int pValue) noexcept
{
    // 150 becomes 100 and -5 becomes 0. The limit holds back growth from the minimum upwards, not
    // the threads already there.
    fMaxCpuUsage.store(std::clamp(pValue, 0, 100));
}

void TWorkerThreadPool::SetCpuUsageSource(TCpuUsageSource pSource)
{
    auto lock = fLock.Lock();
    fCpuUsageSource = std::move(pSource);
}

void TWorkerThreadPool::AddThread(TKivThread* pThread)
{
    classlib::Assert(dynamic_cast<TWorkerThread*>(pThread) != nullptr,
                     L"Only TWorkerThreads may be added to " + ClassName(), kUnit);
    TCustomThreadPool::AddThread(pThread);
}

void TWorkerThreadPool::DoNewThread(TWorkerThread* pThread)
{
    // Runs on the new worker. The result is remembered because Execute may call CoUninitialize
    // only after a successful initialisation.
    if (fInitializeCOM)
        pThread->fComInitialized =
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_SPEED_OVER_MEMORY));
    if (OnNewThread)
        OnNewThread(this, pThread);
}

// Adds at most one worker per call; it is called after each add, by each worker that takes an item
// and when a worker ends, so the pool grows step by step.
void TWorkerThreadPool::CheckAddNewWorkerThread()
{
    // The quick checks without the lock; everything is decided again under it.
    const int threads = fThreadCount.load();
    if (fShuttingDown.load() || threads >= MaxRunningThreads())
        return;
    // Above the minimum, checks within 400 ms of the last completed one are skipped, which limits
    // both the CPU measurements and the growth.
    if (threads > fMinWorkerThreads.load() && Now() - fLastCheckAddNewWorkerThread.load() < 400)
        return;
    {
        auto lock = fLock.Lock();
        const int count = static_cast<int>(fThreads.size());
        if (count < MaxRunningThreads() && fWorkerItemsQueue.Count() > 0 && !Terminated() && !fShuttingDown.load()) {
            bool grow = true;
            // Below the minimum a worker is added whatever the load. With a minimum of 8, the
            // eighth comes without a look at the CPU and the ninth only if usage is under the
            // limit.
            if (count >= fMinWorkerThreads.load())
                grow = (fCpuUsageSource ? fCpuUsageSource() : GetCPUUsage()) < fMaxCpuUsage.load();
            if (grow) {
                TWorkerThread* thread = nullptr;
                try {
                    thread = new TWorkerThread(this);
                    // AddThread takes fLock again while it is held here, so that lock has to be
                    // re-entrant.
                    AddThread(thread);
                } catch (...) {
                    // A listed thread runs (or will run) and frees itself; one that never got listed is
                    // ended here, and must not free itself as well.
                    if (thread && std::find(fThreads.begin(), fThreads.end(), thread) == fThreads.end()) {
                        thread->SetFreeOnTerminate(false);
                        delete thread;
                    }
                    bool osError = false;
                    // Rethrown on the spot just to find out its type; the outer exception stays
                    // current for the throw below.
                    try {
                        throw;
                    } catch (const classlib::EOSError&) {
                        osError = true;
                    } catch (...) {
                    }
                    // A failure of the system to create a thread is tolerated while other workers
                    // can serve the queue. With none, the caller has to learn that its item will
                    // not run.
                    if (!osError || fThreads.empty())
                        throw;
                }
            }
        }
    }
    fLastCheckAddNewWorkerThread.store(Now());
}

void TWorkerThreadPool::RemoveTerminatedThread(TKivThread* pThread)
{
    auto replace = [this] {
        try {
            CheckAddNewWorkerThread();
        } catch (...) {
            classlib::HandleException(std::current_exception());
        }
    };
    // Adding the successor while the ending thread is still listed keeps the list from running
    // empty, which would report all threads as terminated although work is waiting.
    if (QueueLength() > 0)
        replace();
    if (DetachTerminatedThread(pThread)) {
        // No member may be used after this, hence the return.
        delete this;
        return;
    }
    // While still listed, the ending thread may have kept the first check at MaxRunningThreads; without a
    // second one an item queued meanwhile would wait for the next add. (The pool's destruction waits for
    // this thread's real end, so the pool is still there.)
    if (QueueLength() > 0)
        replace();
}

bool TWorkerThreadPool::KillThreadLocked(TKivThread* pThread, platform::ComPtr<IWorkItem>& pOrphan)
{
    // AddThread admits only workers.
    auto* worker = static_cast<TWorkerThread*>(pThread);
    // Holding the pool lock, the queue lock and the item lock, the thread cannot be inside any of them when
    // it is stopped, so the pool stays usable.
    auto queueLock = fWorkerItemsQueue.Lock();
    auto itemLock = worker->fItemLock.Lock();
    if (worker->fWaitingForWorkItem)
        return false; // idle in the queue's wait and told to end: it leaves as soon as it runs
    if (!worker->fWorkItem)
        return TCustomThreadPool::KillThreadLocked(pThread, pOrphan);
    DebugOutput(L"Terminating worker Thread with work item" + ClassNameOf(worker->fWorkItem->ClassType()) +
                L" the hard way.");
    EndThreadByForce(pThread);
    // The killed thread can no longer release its item, so the reference goes to the caller, who
    // drops it outside the locks. The item stays in fWorkItemsCount until DoTerminateThreads
    // clears the counter.
    pOrphan = std::move(worker->fWorkItem);
    return true;
}

void TWorkerThreadPool::DoAllWorkItemsDone()
{
    if (!OnAllWorkItemsDone)
        return;
    // Only the first of overlapping calls runs the handler. While the counter is above zero,
    // GetNextWorkItem hands out nothing, so the handler sees no new item start.
    if (fAllWorkItemsDoneEventCount.fetch_add(1) == 0) {
        try {
            OnAllWorkItemsDone(Terminated());
        } catch (...) {
            classlib::HandleException(std::current_exception());
        }
    }
    --fAllWorkItemsDoneEventCount;
}

// Leaves fWorkItemsCount alone; the callers adjust it. The items are released on return, outside
// the queue lock.
int TWorkerThreadPool::DropItems(std::deque<platform::ComPtr<IWorkItem>> pItems)
{
    // An item that leaves the queue without running is cancelled, so that nobody waits for it forever.
    for (const auto& item : pItems)
        item->Terminate();
    return static_cast<int>(pItems.size());
}

int TWorkerThreadPool::TerminateAllWorkItems()
{
    if (fWorkItemsCount.load() == 0)
        return 0;
    // Must be cleared on every way out, or AddWorkItem would go on dropping items.
    fIsTerminatingAllWorkitems.store(true);
    int result = 0;
    try {
        const int removed = DropItems(fWorkerItemsQueue.TakeAll());
        result = removed;
        // With 3 queued and 2 running items the counter falls from 5 to 2, the running ones are
        // terminated below and the result is 5. Their workers lower the counter themselves. If all
        // 3 were merely queued, it reaches 0 and the event fires here.
        if (removed > 0 && (fWorkItemsCount -= removed) == 0) {
            DoAllWorkItemsDone();
        } else {
            auto lock = fLock.Lock();
            for (TKivThread* thread : fThreads) {
                auto* worker = dynamic_cast<TWorkerThread*>(thread);
                if (!worker)
                    continue;
                if (worker->Suspended())
                    worker->TThread::Start();
                if (platform::ComPtr<IWorkItem> item = worker->WorkItem()) {
                    item->Terminate();
                    ++result;
                }
            }
        }
    } catch (...) {
        fIsTerminatingAllWorkitems.store(false);
        throw;
    }
    fIsTerminatingAllWorkitems.store(false);
    return result;
}

void TWorkerThreadPool::DoTerminateThreads(bool pForce)
{
    // First a round without waiting, so that every worker knows it must end before its item is
    // cancelled and it looks for another. The second round below does the waiting and killing.
    TCustomThreadPool::DoTerminateThreads(false);
    TerminateAllWorkItems();
    fWorkerItemsQueue.WakeAll();
    TCustomThreadPool::DoTerminateThreads(pForce);
    if (pForce) {
        // Catches items that were queued after the first clearing.
        DropItems(fWorkerItemsQueue.TakeAll());
        // What is left belongs to items dropped just now or to killed threads. The exchange resets
        // the counter and reports the end a single time.
        if (fWorkItemsCount.exchange(0) != 0)
            DoAllWorkItemsDone();
    }
    RunPendingMainThreadCalls();
    // Has to stay the last statement, as the pool no longer exists afterwards.
    if (!ThreadsActive() && fFreeOnLastThreadTermination)
        delete this;
}

// --- The process-wide pool ---------------------------------------------------------------------------------

namespace {

std::atomic<TWorkerThreadPool*> gInstance{nullptr};
std::once_flag gInstanceOnce;
// Tells a pool that was already destroyed from one not yet created, as gInstance is null in both
// cases.
std::atomic<bool> gInstanceFinalized{false};

} // namespace

TWorkerThreadPool* TWorkerThreadPool::Instance()
{
    if (TWorkerThreadPool* pool = gInstance.load())
        return pool;
    if (gInstanceFinalized.load())
        throw classlib::EInvalidOpException(L"New workitems cannot be added to a threadpool that is destroying.");
    // Callers that arrive together wait here and share one pool; if creation throws, the next call
    // tries again.
    std::call_once(gInstanceOnce, [] {
        auto* pool = new TWorkerThreadPool(true);
        pool->fIsGlobal = true;
        // With 8 processors the minimum is 16, or 8 inside a library, and the maximum 32. With 2,
        // the base is raised to 4, giving 8 or 4 and 16.
        const int base = std::max(ProcessorCount(), 4);
        pool->SetMinWorkerThreads(base * (IsInsideLibrary() ? 1 : 2));
        pool->SetMaxRunningThreads(base * 4);
        // Published after the set-up, so that the quick path above never returns a half-configured
        // pool.
        gInstance.store(pool);
        // Destroyed at a defined point while the rest of the process still works, not among the static
        // destructors.
        std::atexit(&TWorkerThreadPool::FinalizeInstance);
    });
    // Read again, since the instance may have been finalized in the meantime.
    if (TWorkerThreadPool* pool = gInstance.load())
        return pool;
    throw classlib::EInvalidOpException(L"New workitems cannot be added to a threadpool that is destroying.");
}

void TWorkerThreadPool::FinalizeInstance()
{
    // Set before the pointer is cleared, so a caller that finds the pointer gone also finds this
    // flag.
    gInstanceFinalized.store(true);
    TWorkerThreadPool* pool = gInstance.exchange(nullptr);
    if (!pool)
        return;
    if (IsInsideLibrary()) {
        // Inside a library the wait before threads are killed is kept short, and queued
        // main-thread calls get a moment to run first.
        pool->SetMaxTimeUntilHardTerminate(40);
        classlib::SleepRunningQueuedCalls(200);
    }
    delete pool;
}

// --- TWorkerThreadPoolRefCounted ---------------------------------------------------------------------------

TWorkerThreadPoolRefCounted::TWorkerThreadPoolRefCounted() : TWorkerThreadPool(true) {}

TWorkerThreadPoolRefCounted::TWorkerThreadPoolRefCounted(const TWorkerPoolConfig& pWorkerPoolConfig)
    : TWorkerThreadPoolRefCounted()
{
    // The maximum comes first, because setting the minimum may raise it: 4 and 6 end up as 6 and
    // 6. The reverse order would leave the maximum below the minimum.
    SetMaxRunningThreads(pWorkerPoolConfig.MaxRunningThreads);
    SetMinWorkerThreads(pWorkerPoolConfig.MinRunningThreads);
    SetMaxCpuUsage(pWorkerPoolConfig.MaxCpuUsage);
    SetPriority(pWorkerPoolConfig.ThreadPriority);
    OnAllWorkItemsDone = pWorkerPoolConfig.OnAllWorkItemsFinished;
}

ULONG TWorkerThreadPoolRefCounted::AddRef()
{
    return static_cast<ULONG>(++fRefCount);
}

ULONG TWorkerThreadPoolRefCounted::Release()
{
    // Kept in a local, since the object may be gone by the time the result is returned.
    const LONG count = --fRefCount;
    if (count == 0) {
        if (IsPoolThread()) {
            // The last reference went on one of the pool's own threads, which cannot wait for itself: stop
            // everything and let the last thread free the pool.
            SetFreeOnLastThreadTermination(true);
            // The current thread stays listed until it ends, so the pool outlives this call and is
            // deleted when its last thread leaves.
            DoTerminateThreads(false);
        } else {
            delete this;
        }
    }
    return static_cast<ULONG>(count);
}

} // namespace navora
