/*
 * Implements threads for the pool: a Win32 thread wrapper, a pausable thread with a task status,
 * the worker that runs queued items, and a one-shot thread with its own COM apartment. An OS
 * thread is created suspended; Start lets ThreadProc run Execute, then DoTerminate, which reports
 * the end to the owning pool, and finally delete the object if it frees itself. Stopping is
 * cooperative: Terminate sets a flag and an event that the running code has to look at. Pool and
 * worker share the worker's status and current item; nested locks are taken in the order pool,
 * queue, item.
 */
#include "threading/ThreadPool.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"

#include <process.h>

namespace navora {

namespace {

int ToWin32Priority(TThreadPriority pPriority)
{
    switch (pPriority) {
    case TThreadPriority::tpIdle:
        return THREAD_PRIORITY_IDLE;
    case TThreadPriority::tpLowest:
        return THREAD_PRIORITY_LOWEST;
    case TThreadPriority::tpLower:
        return THREAD_PRIORITY_BELOW_NORMAL;
    case TThreadPriority::tpNormal:
        return THREAD_PRIORITY_NORMAL;
    case TThreadPriority::tpHigher:
        return THREAD_PRIORITY_ABOVE_NORMAL;
    case TThreadPriority::tpHighest:
        return THREAD_PRIORITY_HIGHEST;
    case TThreadPriority::tpTimeCritical:
        return THREAD_PRIORITY_TIME_CRITICAL;
    }
    return THREAD_PRIORITY_NORMAL;
}

// Values without a case of their own become tpNormal, and so does the error value
// GetThreadPriority returns on failure.
TThreadPriority FromWin32Priority(int pPriority)
{
    switch (pPriority) {
    case THREAD_PRIORITY_IDLE:
        return TThreadPriority::tpIdle;
    case THREAD_PRIORITY_LOWEST:
        return TThreadPriority::tpLowest;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return TThreadPriority::tpLower;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return TThreadPriority::tpHigher;
    case THREAD_PRIORITY_HIGHEST:
        return TThreadPriority::tpHighest;
    case THREAD_PRIORITY_TIME_CRITICAL:
        return TThreadPriority::tpTimeCritical;
    default:
        return TThreadPriority::tpNormal;
    }
}

} // namespace

// --- TThread -----------------------------------------------------------------------------------------------

TThread::TThread()
{
    // Manual-reset: once Terminate has set the event it stays set, so later waits on it return at
    // once.
    fWakeEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    unsigned id = 0;
    // Created suspended because ThreadProc makes virtual calls, which must not happen before the
    // derived constructors have finished.
    fHandle.Reset(
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &TThread::ThreadProc, this, CREATE_SUSPENDED, &id)));
    if (!fHandle) {
        DWORD error = GetLastError();
        throw classlib::EOSError(L"Thread creation error: " + classlib::SysErrorMessage(error), error);
    }
    fThreadID = id;
}

TThread::~TThread()
{
    // No wait for a thread that has finished or was killed, nor when the object is deleted on its
    // own thread, which would wait for itself forever.
    if (fHandle && !fFinished.load() && !fKilled && GetCurrentThreadId() != fThreadID) {
        Terminate();
        // A thread that was never started has to run once, or the wait below would not return;
        // ThreadProc sees the flag and skips Execute.
        if (fSuspended.exchange(false))
            ResumeThread(fHandle.Get());
        WaitForSingleObject(fHandle.Get(), INFINITE);
    }
}

void TThread::Start()
{
    // The exchange lets a single caller resume the thread; further calls do nothing.
    if (fSuspended.exchange(false))
        ResumeThread(fHandle.Get());
}

void TThread::Terminate()
{
    // The flag goes first, so that a waiter woken by the event already finds Terminated() true.
    fTerminated.store(true);
    SetEvent(fWakeEvent.Get());
}

TThreadPriority TThread::Priority() const
{
    return FromWin32Priority(GetThreadPriority(fHandle.Get()));
}

void TThread::SetPriority(TThreadPriority pValue)
{
    SetThreadPriority(fHandle.Get(), ToWin32Priority(pValue));
}

// The object must outlive this call, since fHandle is read again after the wait; a thread that
// frees itself is therefore no fit target. The result is 0 after a normal end and 1 after
// EndThreadByForce.
DWORD TThread::WaitFor()
{
    if (classlib::IsMainThread()) {
        // The main thread keeps running queued calls while it waits, because the awaited thread
        // may itself be blocked in Synchronize, for example for OnTerminate. The thread handle
        // stands first, so its end wins when both are signalled.
        HANDLE handles[2] = {fHandle.Get(), classlib::SyncEvent()};
        while (MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, 0) != WAIT_OBJECT_0)
            classlib::CheckSynchronize();
    } else {
        WaitForSingleObject(fHandle.Get(), INFINITE);
    }
    DWORD code = 0;
    GetExitCodeThread(fHandle.Get(), &code);
    return code;
}

void TThread::NameThreadForDebugging(const std::wstring& pName)
{
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up once at run time, as older Windows versions lack this function; there the name is
    // simply not set. The name goes to the calling thread.
    static const auto setDescription = reinterpret_cast<SetThreadDescriptionFn>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription"));
    if (setDescription)
        setDescription(GetCurrentThread(), pName.c_str());
}

void TThread::DoTerminate()
{
    if (OnTerminate)
        classlib::Synchronize([this] { OnTerminate(this); });
}

unsigned __stdcall TThread::ThreadProc(void* pThread)
{
    auto* thread = static_cast<TThread*>(pThread);
    try {
        // A thread terminated before its first run skips Execute but still goes through
        // DoTerminate, so its pool hears of the end.
        if (!thread->Terminated())
            thread->Execute();
    } catch (...) {
        // An exception must not leave the thread function, as that would end the process; it is
        // kept in the object instead.
        thread->fFatalException = std::current_exception();
    }
    bool freeThread = thread->fFreeOnTerminate;
    try {
        thread->DoTerminate();
    } catch (...) {
        classlib::HandleException(std::current_exception());
    }
    // Set before the delete, so that the destructor does not try to stop and wait for this thread.
    thread->fFinished.store(true);
    if (freeThread)
        delete thread;
    return 0;
}

// --- TKivThread --------------------------------------------------------------------------------------------

TKivThread::TKivThread(platform::ComPtr<ICancellationIndicator> pCancellationIndicator)
    : fCancellationIndicator(std::move(pCancellationIndicator))
{
}

void TKivThread::Start()
{
    fStatus.store(TTaskStatus::Running);
    TThread::Start();
}

void TKivThread::SetPaused(bool pValue)
{
    // A failed exchange reloads current, so the loop decides again on the fresh status. Completed
    // and Canceled are never overwritten by a pause, and a resume changes nothing but Paused.
    TTaskStatus current = fStatus.load();
    if (pValue) {
        while ((current == TTaskStatus::WaitingToRun || current == TTaskStatus::Running) &&
               !fStatus.compare_exchange_weak(current, TTaskStatus::Paused)) {
        }
    } else {
        while (current == TTaskStatus::Paused && !fStatus.compare_exchange_weak(current, TTaskStatus::Running)) {
        }
    }
}

void TKivThread::SetBackgroundMode(bool pValue)
{
    if (pValue == fBackgroundMode)
        return;
    // Windows accepts the background modes for the calling thread only, so this has to run on the
    // thread itself. The flag follows only a successful change, which keeps begin and end paired.
    if (SetThreadPriority(GetCurrentThread(),
                          pValue ? THREAD_MODE_BACKGROUND_BEGIN : THREAD_MODE_BACKGROUND_END))
        fBackgroundMode = pValue;
}

bool TKivThread::IsTerminatedOrCanceled()
{
    // Blocks for as long as the thread is paused. Terminate sets the event and ends the wait at
    // once; a resume sets nothing and is noticed within about 100 ms. Cancellation is looked at
    // after the pause.
    while (Paused() && !Terminated())
        WaitForSingleObject(WakeEvent(), 100);
    return Terminated() || (fCancellationIndicator && fCancellationIndicator->IsCancellationRequested());
}

void TKivThread::DoTerminate()
{
    if (fStatus.load() != TTaskStatus::Canceled)
        fStatus.store(TTaskStatus::Completed);
    try {
        TThread::DoTerminate();
    } catch (...) {
        // The pool must drop this thread from its list even when OnTerminate fails. In both paths
        // the report comes last, because the pool may delete itself in it.
        if (fThreadPool)
            fThreadPool->ThreadTerminated(this);
        throw;
    }
    if (fThreadPool)
        fThreadPool->ThreadTerminated(this);
}

// --- TWorkerThread -----------------------------------------------------------------------------------------

TWorkerThread::TWorkerThread(TWorkerThreadPool* pThreadPool) : fWorkerPool(pThreadPool)
{
    classlib::Assert(pThreadPool != nullptr, L"Parameter pThreadPool must not be nil.", L"ThreadPool");
    SetFreeOnTerminate(true);
}

TWorkerThread::~TWorkerThread()
{
    // A killed thread's item was taken out by the pool; otherwise the loop has cleared it.
    fWorkItem.Reset();
}

// Returns a counted reference taken under the lock, so the item stays alive for the caller even if
// the worker lets go of it meanwhile.
platform::ComPtr<IWorkItem> TWorkerThread::WorkItem()
{
    auto lock = fItemLock.Lock();
    return fWorkItem;
}

bool TWorkerThread::HasWorkItem()
{
    auto lock = fItemLock.Lock();
    return static_cast<bool>(fWorkItem);
}

void TWorkerThread::Terminate()
{
    TKivThread::Terminate();
    // An idle worker sleeps on the queue's condition variable, not on the wake event, so it must
    // be woken there to see the flag.
    fWorkerPool->fWorkerItemsQueue.WakeAll();
    if (platform::ComPtr<IWorkItem> item = WorkItem())
        item->Terminate();
}

void TWorkerThread::SetPaused(bool pValue)
{
    // The thread's status changes before the item's. RunWorkItem reads Paused() under the same
    // item lock, so it either sees the new state or has its item corrected here afterwards.
    TKivThread::SetPaused(pValue);
    auto lock = fItemLock.Lock();
    if (fWorkItem) {
        TTaskStatus status = fWorkItem->GetStatus();
        if (pValue && status == TTaskStatus::Running)
            fWorkItem->SetStatus(TTaskStatus::Paused);
        else if (!pValue && status == TTaskStatus::Paused)
            fWorkItem->SetStatus(TTaskStatus::Running);
    }
}

void TWorkerThread::Execute()
{
    TWorkerThreadPool* pool = fWorkerPool;
    try {
        if (!Terminated()) {
            // Under the pool's lock, as the pool's pause walks its threads: a pause or resume that runs
            // meanwhile is then never overwritten with the state read before it.
            {
                auto lock = pool->fLock.Lock();
                fStatus.store(pool->Paused() ? TTaskStatus::Paused : TTaskStatus::Running);
            }
            NameThreadForDebugging(pool->fIsGlobal ? L"TWorkerThread in GlobalThreadPool" : L"TWorkerThread");
            // Called on the worker itself, because COM is initialised per thread; the matching
            // CoUninitialize stands at the end of this method.
            pool->DoNewThread(this);
        }
        while (!IsTerminatedOrCanceled()) {
            platform::ComPtr<IWorkItem> item = GetNextWorkItem();
            if (!item)
                continue;
            // The thread's one reference to the item is fWorkItem, so that a forced end can release it.
            IWorkItem* current = item.Get();
            {
                auto lock = fItemLock.Lock();
                fWorkItem = std::move(item);
            }
            try {
                RunWorkItem(current);
            } catch (...) {
                classlib::HandleException(std::current_exception());
            }
            platform::ComPtr<IWorkItem> done;
            {
                auto lock = fItemLock.Lock();
                done = std::move(fWorkItem);
            }
            // Released outside the lock, as the last release can run the item's own clean-up, and
            // before the count drops, so the worker no longer holds the item when
            // OnAllWorkItemsDone runs.
            done.Reset();
            // The counter covers queued and running items. With two left, the first worker to
            // finish brings it to 1 and the second to 0, and that one reports.
            if (--pool->fWorkItemsCount == 0)
                pool->DoAllWorkItemsDone();
        }
    } catch (...) {
        classlib::HandleException(std::current_exception());
    }
    if (fComInitialized) {
        CoUninitialize();
        fComInitialized = false;
    }
    fStatus.store(TTaskStatus::Completed);
}

void TWorkerThread::RunWorkItem(IWorkItem* pWorkItem)
{
    // An item cancelled while queued is skipped altogether, without Finished. One cancelled during
    // DoWork keeps Canceled but still gets Finished.
    if (pWorkItem->GetStatus() == TTaskStatus::Canceled)
        return;
    // Status changes of the worker and of a pause are made under the item lock, so that a pause never
    // overwrites Completed and the item's status follows the thread's pause.
    {
        auto lock = fItemLock.Lock();
        pWorkItem->SetStatus(Paused() ? TTaskStatus::Paused : TTaskStatus::Running);
    }
    try {
        pWorkItem->DoWork();
    } catch (...) {
        pWorkItem->SetStatus(TTaskStatus::Canceled);
        classlib::HandleException(std::current_exception());
    }
    {
        auto lock = fItemLock.Lock();
        if (pWorkItem->GetStatus() != TTaskStatus::Canceled)
            pWorkItem->SetStatus(TTaskStatus::Completed);
    }
    pWorkItem->Finished();
}

// Returns null when the loop should look at its conditions again, not just when the thread is to
// end.
platform::ComPtr<IWorkItem> TWorkerThread::GetNextWorkItem()
{
    TWorkerThreadPool* pool = fWorkerPool;
    if (IsTerminatedOrCanceled())
        return nullptr;
    if (pool->fAllWorkItemsDoneEventCount.load() > 0) {
        // No item is taken while OnAllWorkItemsDone runs.
        Sleep(1);
        return nullptr;
    }
    platform::ComPtr<IWorkItem> item = pool->fWorkerItemsQueue.Dequeue();
    if (!item) {
        // Paused, stopping or OnAllWorkItemsDone running: the items stay queued and the loop waits first.
        auto stop = [this, pool] {
            return Terminated() || Paused() || pool->fAllWorkItemsDoneEventCount.load() > 0 ||
                   (fCancellationIndicator && fCancellationIndicator->IsCancellationRequested());
        };
        const std::uint64_t waitStart = pool->Now();
        for (;;) {
            const std::uint64_t now = pool->Now();
            // A clock that runs backwards would make the unsigned difference huge; it is caught
            // first and counts as the idle time being over.
            if (now < waitStart || now - waitStart > pool->MaxIdleTime()) {
                Terminate(); // retires
                return nullptr;
            }
            // Waits in slices of 500 ms, since neither the idle limit nor the cancellation
            // indicator signals the queue.
            item = pool->fWorkerItemsQueue.WaitAndDequeue(500, stop, fWaitingForWorkItem);
            if (item)
                break;
            if (stop())
                return nullptr;
        }
    }
    // This worker is now busy, so the pool checks whether the items still queued call for another
    // one. A batch thus brings in its workers one after another.
    pool->CheckAddNewWorkerThread();
    return item;
}

// --- TCOMThread --------------------------------------------------------------------------------------------

TCOMThread::TCOMThread(TThreadProcedure pExecute, platform::ComPtr<IUnknown> pComObjectToKeepAlive,
                       bool pFreeThreaded, bool pFreeOnTerminate)
    : fComObjectToKeepAlive(std::move(pComObjectToKeepAlive)), fFreeThreaded(pFreeThreaded),
      fExecute(std::move(pExecute))
{
    SetFreeOnTerminate(pFreeOnTerminate);
}

// The thread frees itself, so it may already be gone when this returns; the pointer must not be
// relied on afterwards.
TCOMThread* TCOMThread::Run(TThreadProcedure pExecute, platform::ComPtr<IUnknown> pComObjectToKeepAlive,
                            bool pFreeThreaded)
{
    auto* thread = new TCOMThread(std::move(pExecute), std::move(pComObjectToKeepAlive), pFreeThreaded, true);
    thread->Start();
    return thread;
}

void TCOMThread::Execute()
{
    HRESULT hr = CoInitializeEx(nullptr, (fFreeThreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED) |
                                             COINIT_SPEED_OVER_MEMORY);
    try {
        if (fExecute)
            fExecute();
    } catch (...) {
        classlib::HandleException(std::current_exception());
    }
    // The procedure, with whatever it captured, and the kept object are released while COM is
    // still initialised on this thread.
    fExecute = nullptr;
    fComObjectToKeepAlive.Reset();
    // S_FALSE counts as success and needs its CoUninitialize too; a failed initialisation must not
    // be balanced.
    if (SUCCEEDED(hr))
        CoUninitialize();
}

} // namespace navora
