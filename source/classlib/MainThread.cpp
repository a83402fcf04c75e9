#include "classlib/MainThread.h"

#include "classlib/ExceptionHandler.h"
#include "platform/UniqueAny.h"

#include <algorithm>
#include <chrono>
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

    // A drain is asked for once: the first call queued while none is posted, armed or running posts one
    // wake-up (a thread other than the main one cannot set its timers); a drain that leaves calls behind
    // re-arms with a 0 ms timer, so that input and paint, which come before timers but after posted
    // messages, run between two drains however busy the producers are.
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

    // Runs the calls that were queued when it began, for one time slice at most, and re-arms when calls
    // are left. pFromWindow: asked for by the wake-up or the timer. Such a drain entered again from a modal
    // loop that a call opened returns at once and leaves the rest to the outer drain, which goes on after
    // the call; a wait that runs the queue itself (CheckSynchronize) still runs calls, so that a worker
    // blocked in Synchronize can finish.
    bool RunPending(bool pFromWindow)
    {
        size_t budget;
        {
            std::lock_guard lock(fLock);
            if (pFromWindow && fDrainDepth > 0)
                return false;
            ++fDrainDepth;
            budget = CountLocked();
        }
        struct DrainEnd {
            MainThreadQueue& queue;
            ~DrainEnd() { queue.EndDrain(); }
        } drainEnd{*this};
        const auto start = std::chrono::steady_clock::now();
        bool ran = false;
        while (budget > 0) {
            QueuedCall call;
            {
                std::lock_guard lock(fLock);
                if (fCalls.empty())
                    break;
                if (ran && std::chrono::steady_clock::now() - start >= kDrainSlice)
                    break;
                QueuedCall& front = fCalls.front();
                if (front.batchProc && front.batch.size() > kBatchCap) {
                    // A long batch runs in parts, each keeping the place of the rest.
                    call.batchProc = front.batchProc;
                    call.batch.assign(front.batch.begin(), front.batch.begin() + kBatchCap);
                    front.batch.erase(front.batch.begin(), front.batch.begin() + kBatchCap);
                } else {
                    call = std::move(front);
                    fCalls.pop_front();
                }
                const size_t calls = call.batchProc ? call.batch.size() : 1;
                budget -= std::min(budget, calls);
            }
            ran = true;
            Run(call);
        }
        return ran;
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
            // Every freed component comes here: only a removal that emptied the queue resets its event (a
            // kernel call, slow where each one crosses to a server).
            if (!dropped.empty() && fCalls.empty())
                ResetEvent(fEvent);
        }
        for (auto& call : dropped)
            if (call.waiter)
                SetEvent(call.waiter->done.Get());
    }

    size_t Count()
    {
        std::lock_guard lock(fLock);
        return CountLocked();
    }

private:
    static constexpr auto kDrainSlice = std::chrono::milliseconds(20);
    // The most calls of one batch run in one go.
    static constexpr size_t kBatchCap = 256;
    static constexpr UINT_PTR kTimerId = 1;

    size_t CountLocked() const
    {
        size_t count = 0;
        for (const QueuedCall& call : fCalls)
            count += call.batchProc ? call.batch.size() : 1;
        return count;
    }

    // True when calls wait and no drain is posted, armed or running: the caller then posts a wake-up.
    bool ClaimWakeLocked()
    {
        if (fWakePending || fTimerArmed || fDrainDepth > 0 || fCalls.empty() || !fWindow)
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

    // Main thread: calls left behind get the timer, unless a drain is already asked for.
    void ArmLocked()
    {
        if (fCalls.empty()) {
            ResetEvent(fEvent);
            return;
        }
        if (fTimerArmed || fWakePending || !fWindow)
            return;
        fTimerArmed = SetTimer(fWindow, kTimerId, 0, nullptr) != 0;
        if (!fTimerArmed)
            fWakePending = PostMessageW(fWindow, WM_NAVORA_WAKE, 0, 0) != FALSE;
    }

    void EndDrain()
    {
        std::lock_guard lock(fLock);
        --fDrainDepth;
        ArmLocked();
    }

    void WakeReceived()
    {
        {
            std::lock_guard lock(fLock);
            fWakePending = false;
            // Input, paint and due timers go first: the drain then comes as a timer after them.
            if (InputOrPaintWaiting() && fDrainDepth == 0) {
                ArmLocked();
                if (fTimerArmed)
                    return;
            }
        }
        RunPending(true);
    }

    void TimerReceived()
    {
        {
            std::lock_guard lock(fLock);
            KillTimer(fWindow, kTimerId);
            fTimerArmed = false;
        }
        RunPending(true);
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
            return 0;
        }
        if (msg == WM_TIMER && wp == kTimerId) {
            TheQueue().TimerReceived();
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
    bool fTimerArmed = false;
    // Drains running on the main thread (a wait inside a call runs the queue again).
    int fDrainDepth = 0;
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
    return TheQueue().RunPending(false);
}

void SleepRunningQueuedCalls(DWORD pMilliseconds)
{
    if (!IsMainThread()) {
        Sleep(pMilliseconds);
        return;
    }
    // Window messages are dispatched meanwhile, as in every other wait of the main thread, so that windows
    // paint and answer; a quit request is put back for the application's loop, and the rest of the sleep
    // then runs queued calls only.
    const ULONGLONG end = GetTickCount64() + pMilliseconds;
    bool dispatch = true;
    HANDLE event = TheQueue().Event();
    for (;;) {
        TheQueue().RunPending(false);
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return;
        const DWORD remaining = static_cast<DWORD>(end - now);
        if (!dispatch) {
            WaitForSingleObject(event, remaining);
            continue;
        }
        if (MsgWaitForMultipleObjectsEx(1, &event, remaining, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0 + 1)
            continue;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                dispatch = false;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

bool InputOrPaintWaiting() noexcept
{
    return HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_TIMER)) != 0;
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
