#pragma once
// The worker thread pool: a self-sizing set of threads that runs work items, the process-wide pool and
// reference-counted pools, and a one-shot thread with its own COM apartment.
//
// Lock order: a pool's lock, then its queue's lock, then a worker's item lock.

#include <windows.h>

#include "platform/ComObject.h"
#include "platform/UniqueAny.h"
#include "threading/Kiv.Threading.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace navora {

// Debug output. Messages go to OutputDebugStringW unless a sink is installed (tests install one); an empty
// sink restores the default. Returns the previous sink.
using TDebugOutput = std::function<void(const std::wstring& pMessage)>;
TDebugOutput SetDebugOutput(TDebugOutput pSink);
void DebugOutput(const std::wstring& pMessage);

// A millisecond clock; pools read the time of their growth throttle and idle retirement from it.
using TTickSource = std::function<std::uint64_t()>;
// Machine CPU usage in whole percent.
using TCpuUsageSource = std::function<int()>;

// Whether this code runs inside a library rather than a program.
bool IsInsideLibrary();

class TCustomThreadPool;
class TWorkerThreadPool;

// A platform thread: created suspended, started by Start; frees itself when it ends if FreeOnTerminate.
class TThread {
public:
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    // A thread that has not ended is asked to terminate and waited for.
    virtual ~TThread();

    void Start();
    // Sets Terminated; Execute is expected to look at it and return.
    virtual void Terminate();
    bool Terminated() const noexcept { return fTerminated.load(); }
    bool Suspended() const noexcept { return fSuspended.load(); }
    bool Finished() const noexcept { return fFinished.load(); }
    HANDLE Handle() const noexcept { return fHandle.Get(); }
    DWORD ThreadID() const noexcept { return fThreadID; }
    bool ExternalThread() const noexcept { return false; }
    bool FreeOnTerminate() const noexcept { return fFreeOnTerminate; }
    void SetFreeOnTerminate(bool pValue) noexcept { fFreeOnTerminate = pValue; }
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority pValue);
    // Waits for the end of a thread that does not free itself; on the main thread queued calls keep running.
    DWORD WaitFor();

    // Runs on the main thread (a blocking call) when Execute has returned.
    std::function<void(TThread* pSender)> OnTerminate;
    // An exception that escaped Execute.
    std::exception_ptr FatalException() const { return fFatalException; }

    // Names the calling thread for debuggers.
    static void NameThreadForDebugging(const std::wstring& pName);

protected:
    TThread();
    virtual void Execute() = 0;
    // The termination step after Execute.
    virtual void DoTerminate();
    // A wake-up event set by Terminate, for threads that wait.
    HANDLE WakeEvent() const noexcept { return fWakeEvent.Get(); }

private:
    static unsigned __stdcall ThreadProc(void* pThread);
    friend class TCustomThreadPool;

    platform::UniqueHandle fHandle;
    platform::UniqueHandle fWakeEvent;
    DWORD fThreadID = 0;
    std::atomic<bool> fTerminated{false};
    std::atomic<bool> fSuspended{true};
    std::atomic<bool> fFinished{false};
    bool fKilled = false;
    bool fFreeOnTerminate = false;
    std::exception_ptr fFatalException;
};

// A pool thread: its status, pause, background mode, an optional cancellation indicator that ends its loop,
// and the pool it belongs to.
class TKivThread : public TThread {
public:
    explicit TKivThread(platform::ComPtr<ICancellationIndicator> pCancellationIndicator = nullptr);

    void Start();
    TTaskStatus Status() const noexcept { return fStatus.load(); }
    bool Paused() const noexcept { return fStatus.load() == TTaskStatus::Paused; }
    // Pauses only from WaitingToRun or Running, resumes only from Paused.
    virtual void SetPaused(bool pValue);
    bool BackgroundMode() const noexcept { return fBackgroundMode; }
    // Switches the calling thread, which must be this one, into or out of background processing mode.
    void SetBackgroundMode(bool pValue);
    TCustomThreadPool* ThreadPool() const noexcept { return fThreadPool; }

protected:
    // Waits while paused, then tells whether the loop should end.
    bool IsTerminatedOrCanceled();
    void DoTerminate() override;

    std::atomic<TTaskStatus> fStatus{TTaskStatus::WaitingToRun};
    bool fBackgroundMode = false;
    platform::ComPtr<ICancellationIndicator> fCancellationIndicator;
    TCustomThreadPool* fThreadPool = nullptr;

private:
    friend class TCustomThreadPool;
    // The pool's own handle of the thread, kept until the thread has ended.
    platform::UniqueHandle fPoolHandle;
};

class TWorkerThread : public TKivThread {
public:
    explicit TWorkerThread(TWorkerThreadPool* pThreadPool);
    ~TWorkerThread() override;

    // Also terminates the current work item.
    void Terminate() override;
    // Also pauses or resumes the current work item.
    void SetPaused(bool pValue) override;
    // The item being run, or null.
    platform::ComPtr<IWorkItem> WorkItem();
    bool HasWorkItem();

protected:
    void Execute() override;

private:
    friend class TCustomThreadPool;
    friend class TWorkerThreadPool;
    platform::ComPtr<IWorkItem> GetNextWorkItem();
    void RunWorkItem(IWorkItem* pWorkItem);

    TWorkerThreadPool* fWorkerPool;
    bool fComInitialized = false;
    // True while the thread waits in the queue for an item (read under the queue's lock): a thread in that
    // wait is never ended by force, since the wait's bookkeeping lives on its stack.
    bool fWaitingForWorkItem = false;
    // Guards fWorkItem and the status changes the worker and the pause make on it.
    platform::CriticalSection fItemLock;
    platform::ComPtr<IWorkItem> fWorkItem;
};

// A one-shot thread in its own COM apartment (multi-threaded when pFreeThreaded, else single-threaded).
class TCOMThread : public TThread {
public:
    TCOMThread(TThreadProcedure pExecute, platform::ComPtr<IUnknown> pComObjectToKeepAlive, bool pFreeThreaded,
               bool pFreeOnTerminate);
    // Starts a thread that frees itself; the returned pointer is valid only while it runs.
    static TCOMThread* Run(TThreadProcedure pExecute, platform::ComPtr<IUnknown> pComObjectToKeepAlive,
                           bool pFreeThreaded);

protected:
    void Execute() override;

private:
    platform::ComPtr<IUnknown> fComObjectToKeepAlive;
    bool fFreeThreaded;
    TThreadProcedure fExecute;
};

// The pending work items: the last element is taken next. Idle workers wait on a condition variable of the
// queue's lock rather than on a kernel event: under Wine every event signal and kernel wait is a round trip
// to the server, while these wake-ups stay inside the process.
class TWorkItemsQueue {
public:
    TWorkItemsQueue();
    ~TWorkItemsQueue();
    TWorkItemsQueue(const TWorkItemsQueue&) = delete;
    TWorkItemsQueue& operator=(const TWorkItemsQueue&) = delete;

    // Sets the item WaitingToRun; Highest goes to the end (runs next), Normal to the front. Wakes one idle
    // worker when one waits.
    void Enqueue(const platform::ComPtr<IWorkItem>& pWorkItem, TPriority pPriority);
    // Same without the wake-up, for a caller that holds the lock.
    void EnqueueLocked(const platform::ComPtr<IWorkItem>& pWorkItem, TPriority pPriority);
    platform::ComPtr<IWorkItem> Dequeue();
    // Waits up to pTimeoutMs for an item while pStop (called under the lock) is false, then takes the item.
    // Null after the time-out, after a stop or after WakeAll. pWaiting (a flag of the caller) is true exactly
    // while the caller is inside the wait, read under the lock.
    platform::ComPtr<IWorkItem> WaitAndDequeue(DWORD pTimeoutMs, const std::function<bool()>& pStop,
                                               bool& pWaiting);
    // Wakes one idle worker when one waits and items are queued.
    void WakeOne();
    // Wakes every idle worker (termination, pause); they look at their stop condition again.
    void WakeAll();
    // Removes every item and hands them over (to be released outside the lock).
    std::deque<platform::ComPtr<IWorkItem>> TakeAll();
    int Count();
    // Whether any queued item satisfies the predicate (called under the lock).
    bool Any(const std::function<bool(IWorkItem*)>& pPredicate);
    // Holds the queue's lock for a caller that reads or changes what workers share with it.
    [[nodiscard]] platform::ScopedLock Lock() noexcept { return fLock.Lock(); }

private:
    // Takes the last item; pWakeNext tells whether another idle worker should be woken for the rest.
    platform::ComPtr<IWorkItem> TakeLastLocked(bool& pWakeNext);
    // True when an idle worker is to be woken for the queued items; counts the wake-up as sent.
    bool ClaimWakeLocked();

    // Held for a few instructions by the adder and every worker: a short spin before sleeping saves the
    // sleep and wake-up of a contended lock.
    platform::CriticalSection fLock{4000};
    CONDITION_VARIABLE fNewWorkItem = CONDITION_VARIABLE_INIT;
    int fWaiting = 0;
    // Wake-ups sent to waiters that have not woken yet.
    int fWakesPending = 0;
    std::deque<platform::ComPtr<IWorkItem>> fItems;
};

// The thread list of a pool and the settings that apply to all of its threads. IPausable without reference
// counting: its owner frees it (the reference-counted pool counts for itself).
class TCustomThreadPool : public platform::ComObject<IPausable> {
public:
    TCustomThreadPool();
    virtual ~TCustomThreadPool();
    TCustomThreadPool(const TCustomThreadPool&) = delete;
    TCustomThreadPool& operator=(const TCustomThreadPool&) = delete;

    // Processor count × 3 + 2.
    static int DefaultMaxRunningThreads();
    // NUMBER_OF_PROCESSORS when it is a number, else the system's count of logical processors; read once.
    static int ProcessorCount();
    // The rule behind ProcessorCount, for a given environment value (null when the variable is missing).
    static int ProcessorCountFrom(const wchar_t* pEnvironmentValue, int pSystemCount);

    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }
    bool STDMETHODCALLTYPE GetPaused() override { return fPaused.load(); }
    void STDMETHODCALLTYPE SetPaused(bool pValue) override;
    bool Paused() { return GetPaused(); }

    int MaxRunningThreads() const noexcept { return fMaxRunningThreads.load(); }
    virtual void SetMaxRunningThreads(int pValue);
    TThreadPriority Priority() const noexcept { return fPriority; }
    void SetPriority(TThreadPriority pValue);
    DWORD MaxTimeUntilHardTerminate() const noexcept { return fMaxTimeUntilHardTerminate; }
    void SetMaxTimeUntilHardTerminate(DWORD pValue) noexcept { fMaxTimeUntilHardTerminate = pValue; }
    bool FreeOnLastThreadTermination() const noexcept { return fFreeOnLastThreadTermination; }
    void SetFreeOnLastThreadTermination(bool pValue) noexcept { fFreeOnLastThreadTermination = pValue; }
    bool Terminated() const noexcept { return fTerminated.load(); }

    bool ThreadsActive();
    bool ThreadExists(TKivThread* pThread);
    int Count();

    void TerminateThreads(bool pForce);
    virtual void AddThread(TKivThread* pThread);

    // The clock of growth throttle and idle retirement (GetTickCount64 unless replaced).
    void SetTickSource(TTickSource pSource);
    std::uint64_t Now();

    // Fired on the main thread when a thread of the pool has ended.
    std::function<void(TKivThread* pSender)> OnThreadTerminated;
    // Fired (on a pool thread) when the last thread has gone.
    std::function<void(TCustomThreadPool* pSender)> OnAllThreadsTerminated;

protected:
    virtual void DoAllThreadsTerminated();
    virtual void DoTerminateThreads(bool pForce);
    virtual void RemoveTerminatedThread(TKivThread* pThread);
    // The list part of RemoveTerminatedThread; true when the pool is to be freed with its last thread.
    bool DetachTerminatedThread(TKivThread* pThread);
    // Takes the thread out of the list (the caller holds the lock); when it was the last, fires
    // OnAllThreadsTerminated and clears Terminated. False when the thread was not listed.
    bool RemoveThreadLocked(TKivThread* pThread);
    // Ends a thread that did not end in time, by force; the caller holds the pool lock. Hands back in
    // pOrphan the work item whose reference the thread can no longer drop. False when the thread must not
    // be stopped now because it is about to leave by itself.
    virtual bool KillThreadLocked(TKivThread* pThread, platform::ComPtr<IWorkItem>& pOrphan);
    static void EndThreadByForce(TKivThread* pThread);
    // Waits MaxTimeUntilHardTerminate for the thread to leave the list, then ends it by force.
    void WaitForThreadOrKill(TKivThread* pThread);
    // Called by an ending thread of the pool.
    void ThreadTerminated(TKivThread* pThread);
    // Whether the calling thread is one of the pool's threads.
    bool IsPoolThread();
    // Waits for threads that have left the list until they have really ended (bounded).
    void WaitForRetiredThreads(DWORD pTimeoutMs);
    std::wstring ClassName() const;
    static void RunPendingMainThreadCalls();

    std::atomic<int> fMaxRunningThreads;
    std::atomic<bool> fPaused{false};
    TThreadPriority fPriority = TThreadPriority::tpNormal;
    DWORD fMaxTimeUntilHardTerminate = 3000;
    bool fFreeOnLastThreadTermination = false;
    platform::CriticalSection fLock;
    std::atomic<bool> fTerminated{false};
    std::atomic<bool> fDestroying{false};
    // The list's count, readable without the lock for quick checks.
    std::atomic<int> fThreadCount{0};
    std::vector<TKivThread*> fThreads;

private:
    friend class TKivThread;
    // Handles of threads that have left the list but may still be running their last instructions.
    std::vector<platform::UniqueHandle> fRetiredHandles;
    TTickSource fTickSource;
    std::atomic<bool> fHasTickSource{false};
};

// The pool of worker threads that run work items. IWorkerThreadPool without reference counting.
class TWorkerThreadPool : public TCustomThreadPool, public IWorkerThreadPool {
public:
    using TNewThreadEvent = std::function<void(TWorkerThreadPool* pSender, TKivThread* pThread)>;

    explicit TWorkerThreadPool(bool aInitializeCOM);
    ~TWorkerThreadPool() override;

    // One COM identity with the base: its QueryInterface also answers IWorkerThreadPool (QueryOther).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return TCustomThreadPool::QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return TCustomThreadPool::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TCustomThreadPool::Release(); }

    // Highest when UseLIFO, else Normal.
    void AddWorkItem(const platform::ComPtr<IWorkItem>& pWorkItem);
    void STDMETHODCALLTYPE AddWorkItem(const platform::ComPtr<IWorkItem>& pWorkItem, TPriority pPriority) override;
    void STDMETHODCALLTYPE AddWorkItems(std::span<const platform::ComPtr<IWorkItem>> pWorkItems,
                                        TPriority pPriority) override;
    bool STDMETHODCALLTYPE ContainsWorkItem(REFGUID pInterfaceID) override;
    // By tag; in the queue a tag of 0 matches any item.
    bool ContainsWorkItem(std::intptr_t pTag);
    void STDMETHODCALLTYPE Dispose() override;
    // Stops every queued and running item; returns how many.
    virtual int TerminateAllWorkItems();

    int QueueLength() { return fWorkerItemsQueue.Count(); }
    int WorkItemsCount() const noexcept { return fWorkItemsCount.load(); }
    bool WorkItemsActive();
    int ActiveThreadCount();

    int MinWorkerThreads() const noexcept { return fMinWorkerThreads.load(); }
    void SetMinWorkerThreads(int pValue);
    bool UseLIFO() const noexcept { return fUseLIFO; }
    void SetUseLIFO(bool pValue) noexcept { fUseLIFO = pValue; }
    DWORD MaxIdleTime() const noexcept { return fMaxIdleTime.load(); }
    void SetMaxIdleTime(DWORD pValue) noexcept { fMaxIdleTime = pValue; }
    int MaxCpuUsage() const noexcept { return fMaxCpuUsage.load(); }
    void SetMaxCpuUsage(int pValue) noexcept;
    // Replaces GetCPUUsage as the pool's source of CPU load (an empty source restores it).
    void SetCpuUsageSource(TCpuUsageSource pSource);

    TAllWorkItemsFinished OnAllWorkItemsDone;
    TNewThreadEvent OnNewThread;

    static int GetCPUUsage();
    // The process-wide pool, created on first use; raises once it has been finalised.
    static TWorkerThreadPool* Instance();
    // Destroys the process-wide pool (registered to run at exit when it is created).
    static void FinalizeInstance();

protected:
    void* QueryOther(REFIID riid) override;
    void AddThread(TKivThread* pThread) override;
    void DoTerminateThreads(bool pForce) override;
    void RemoveTerminatedThread(TKivThread* pThread) override;
    bool KillThreadLocked(TKivThread* pThread, platform::ComPtr<IWorkItem>& pOrphan) override;
    virtual void DoNewThread(TWorkerThread* pThread);
    void CheckAddNewWorkerThread();
    void DoAllWorkItemsDone();
    // Cancels items that left the queue without running and releases them.
    static int DropItems(std::deque<platform::ComPtr<IWorkItem>> pItems);

private:
    friend class TWorkerThread;
    friend class TCustomThreadPool;

    std::atomic<int> fMinWorkerThreads{1};
    bool fUseLIFO = false;
    std::atomic<bool> fIsTerminatingAllWorkitems{false};
    std::atomic<int> fAllWorkItemsDoneEventCount{0};
    TWorkItemsQueue fWorkerItemsQueue;
    std::atomic<DWORD> fMaxIdleTime{60000};
    std::atomic<int> fWorkItemsCount{0};
    std::atomic<std::uint64_t> fLastCheckAddNewWorkerThread{0};
    bool fInitializeCOM;
    std::atomic<int> fMaxCpuUsage{80};
    // Set when the pool is being destroyed: no more threads are created.
    std::atomic<bool> fShuttingDown{false};
    bool fIsGlobal = false;
    TCpuUsageSource fCpuUsageSource;
};

class TWorkerThreadPoolRefCounted : public TWorkerThreadPool {
public:
    TWorkerThreadPoolRefCounted();
    explicit TWorkerThreadPoolRefCounted(const TWorkerPoolConfig& pWorkerPoolConfig);

    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

private:
    std::atomic<LONG> fRefCount{0};
};

} // namespace navora
