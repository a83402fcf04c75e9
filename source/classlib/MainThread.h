#pragma once
// The main-thread queue. The main thread is the one that runs the application's message loop (the thread
// that initialised the process's static objects). Calls reach it only through this queue: Queue never
// blocks, Synchronize blocks until the call has run, and every wait on the main thread keeps calling
// CheckSynchronize so that a worker blocked in Synchronize can finish.

#include <windows.h>

#include <functional>

namespace classlib {

using TThreadProcedure = std::function<void()>;

bool IsMainThread() noexcept;
DWORD MainThreadId() noexcept;

// Appends a call to the main thread's queue and returns at once, from any thread (the main thread too).
// Calls run in the order they were queued, also while the main thread is inside a modal loop, except one that
// a queued call opened: the calls behind that call wait until it returns (waits that run the queue
// themselves, as SleepRunningQueuedCalls, still run them). An exception
// escaping a queued call goes to the application's exception handler. `target` tags the call so that
// RemoveQueuedEvents can drop it when its object goes away.
void Queue(TThreadProcedure pProc, const void* pTarget = nullptr);

// Queues pProc(pData) like Queue, for calls made by the thousand (completions of background work): while
// the call at the end of the queue is a batch of the same pProc, the new one joins it, so that many calls
// cost one queue entry and their order among all queued calls is kept. pProc must not raise.
void QueueBatched(void (*pProc)(void*), void* pData);

// Runs a call on the main thread and waits for it; on the main thread it runs at once. An exception
// escaping the call is raised again in the calling thread.
void Synchronize(TThreadProcedure pProc);

// On the main thread: runs the calls queued when it began, for about 20 ms at most (a batch of QueueBatched
// calls in parts of a few hundred); true when any ran. Calls left behind run from a 0 ms timer, after the
// input and paint that wait. Elsewhere it does nothing. With a timeout it first waits up to that many
// milliseconds for a call to arrive.
bool CheckSynchronize(DWORD pTimeoutMs = 0);

// Sleeps pMilliseconds; on the main thread the queued calls keep running meanwhile (as they arrive), so that
// a worker that waits for the main thread in Synchronize cannot deadlock the wait, and window messages are
// dispatched, so that windows paint and answer input. Elsewhere it is Sleep.
void SleepRunningQueuedCalls(DWORD pMilliseconds);

// Drops queued calls tagged with `target` that have not started yet. A Synchronize caller whose call is
// dropped returns without it having run.
void RemoveQueuedEvents(const void* pTarget);

// An event that is set whenever a call is queued; waits on the main thread include it in their handles
// (MsgWaitForMultipleObjects) and call CheckSynchronize when it fires.
HANDLE SyncEvent() noexcept;

// Whether the calling thread has input, a window to paint or an expired timer waiting: work that can be put
// off then lets them go first.
bool InputOrPaintWaiting() noexcept;

// Number of calls waiting to run.
size_t PendingCount();

} // namespace classlib
