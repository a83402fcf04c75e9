#include "classlib/MainThread.h"

#include "classlib/ExceptionHandler.h"
#include "platform/UniqueAny.h"

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace classlib {

namespace {

constexpr UINT WM_NAVORA_WAKE = WM_APP + 0x3A1;

struct QueuedCall {
    TThreadProcedure proc;
    const void* target = nullptr;
    // Set for Synchronize: the caller waits on `done` and takes `failure`.
    std::shared_ptr<struct SyncWaiter> waiter;
    // A batch of QueueBatched calls: batchProc(data) for each data, in order.
    void (*batchProc)(void*) = nullptr;
    std::vector<void*> batch;
};

struct SyncWaiter {
    platform::UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::exception_ptr failure;
};

class MainThreadQueue;
MainThreadQueue& TheQueue();

class MainThreadQueue {
public:
    MainThreadQueue() : fMainThreadId(GetCurrentThreadId()), fEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        // A message-only window on the main thread: posted wake-ups are dispatched by every message loop,
        // modal ones included.
        WNDCLASSEXW wc{sizeof(wc)};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"NavoraMainThreadQueue";
        RegisterClassExW(&wc);
        fWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                  nullptr);
    }

    DWORD MainId() const noexcept { return fMainThreadId; }
    HANDLE Event() const noexcept { return fEvent; }

    // Whenever calls wait, one wake-up message is pending for them, so that a call that opens a modal loop
    // still lets the calls queued behind it run inside that loop. One message per batch (not per call)
    // keeps the round trips to the window system down.
    void Push(QueuedCall call)
    {
        bool post;
        {
            std::lock_guard lock(fLock);
            if (fCalls.empty())
                SetEvent(fEvent);
            fCalls.push_back(std::move(call));
            post = ClaimWakeLocked();
        }
        if (post)
            PostWake();
    }

    void PushBatched(void (*pProc)(void*), void* pData)
    {
        bool post;
        {
            std::lock_guard lock(fLock);
            // The last call has not started (calls leave the queue before they run): it can take one more.
            if (!fCalls.empty() && fCalls.back().batchProc == pProc) {
                fCalls.back().batch.push_back(pData);
                return;
            }
            if (fCalls.empty())
                SetEvent(fEvent);
            QueuedCall call;
            call.batchProc = pProc;
            call.batch.reserve(64);
            call.batch.push_back(pData);
            fCalls.push_back(std::move(call));
            post = ClaimWakeLocked();
        }
        if (post)
            PostWake();
    }

    bool RunPending()
    {
        bool ran = false;
        for (;;) {
            QueuedCall call;
            bool post;
            {
                std::lock_guard lock(fLock);
                if (fCalls.empty()) {
                    ResetEvent(fEvent);
                    return ran;
                }
                call = std::move(fCalls.front());
                fCalls.pop_front();
                post = ClaimWakeLocked();
            }
            if (post)
                PostWake();
            ran = true;
            Run(call);
        }
    }

    void Remove(const void* target)
    {
        std::deque<QueuedCall> dropped;
        {
            std::lock_guard lock(fLock);
            for (auto it = fCalls.begin(); it != fCalls.end();) {
                if (it->target == target) {
                    dropped.push_back(std::move(*it));
                    it = fCalls.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& call : dropped)
            if (call.waiter)
                SetEvent(call.waiter->done.Get());
    }

    size_t Count()
    {
        std::lock_guard lock(fLock);
        size_t count = 0;
        for (const QueuedCall& call : fCalls)
            count += call.batchProc ? call.batch.size() : 1;
        return count;
    }

private:
    // True when calls wait and no wake-up is pending: the caller then posts one.
    bool ClaimWakeLocked()
    {
        if (fWakePending || fCalls.empty() || !fWindow)
            return false;
        fWakePending = true;
        return true;
    }

    void PostWake()
    {
        if (!PostMessageW(fWindow, WM_NAVORA_WAKE, 0, 0)) {
            std::lock_guard lock(fLock);
            fWakePending = false;
        }
    }

    void WakeReceived()
    {
        std::lock_guard lock(fLock);
        fWakePending = false;
    }

    static void Run(QueuedCall& call)
    {
        if (call.batchProc) {
            for (void* data : call.batch)
                call.batchProc(data);
            return;
        }
        try {
            call.proc();
        } catch (...) {
            if (call.waiter)
                call.waiter->failure = std::current_exception();
            else
                HandleException(std::current_exception());
        }
        if (call.waiter)
            SetEvent(call.waiter->done.Get());
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_NAVORA_WAKE) {
            TheQueue().WakeReceived();
            CheckSynchronize();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    DWORD fMainThreadId;
    HANDLE fEvent;
    HWND fWindow = nullptr;
    std::mutex fLock;
    std::deque<QueuedCall> fCalls;
    bool fWakePending = false;
};

MainThreadQueue& TheQueue()
{
    static MainThreadQueue queue;
    return queue;
}

// Creates the queue while static objects are initialised, which happens on the main thread.
const bool kQueueCreated = (TheQueue(), true);

} // namespace

bool IsMainThread() noexcept
{
    return GetCurrentThreadId() == TheQueue().MainId();
}

DWORD MainThreadId() noexcept
{
    return TheQueue().MainId();
}

void Queue(TThreadProcedure pProc, const void* pTarget)
{
    if (pProc)
        TheQueue().Push({std::move(pProc), pTarget, nullptr});
}

void QueueBatched(void (*pProc)(void*), void* pData)
{
    if (pProc)
        TheQueue().PushBatched(pProc, pData);
}

void Synchronize(TThreadProcedure pProc)
{
    if (!pProc)
        return;
    if (IsMainThread()) {
        pProc();
        return;
    }
    auto waiter = std::make_shared<SyncWaiter>();
    TheQueue().Push({std::move(pProc), nullptr, waiter});
    WaitForSingleObject(waiter->done.Get(), INFINITE);
    if (waiter->failure)
        std::rethrow_exception(waiter->failure);
}

bool CheckSynchronize(DWORD pTimeoutMs)
{
    if (!IsMainThread())
        return false;
    if (pTimeoutMs > 0)
        WaitForSingleObject(TheQueue().Event(), pTimeoutMs);
    return TheQueue().RunPending();
}

void SleepRunningQueuedCalls(DWORD pMilliseconds)
{
    if (!IsMainThread()) {
        Sleep(pMilliseconds);
        return;
    }
    const ULONGLONG end = GetTickCount64() + pMilliseconds;
    for (;;) {
        TheQueue().RunPending();
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return;
        WaitForSingleObject(TheQueue().Event(), static_cast<DWORD>(end - now));
    }
}

void RemoveQueuedEvents(const void* pTarget)
{
    TheQueue().Remove(pTarget);
}

HANDLE SyncEvent() noexcept
{
    return TheQueue().Event();
}

size_t PendingCount()
{
    return TheQueue().Count();
}

} // namespace classlib
