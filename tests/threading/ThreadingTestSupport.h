#pragma once
// Helpers of the background-work tests: pumping the main thread's queue while waiting, latches, a scoped
// exception handler and a scoped debug-output sink.

#include "classlib/ExceptionHandler.h"
#include "classlib/MainThread.h"
#include "threading/ThreadPool.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace threadingtest {

// Runs queued main-thread calls (and the thread's messages) until `done` holds or about 30 s pass.
template <class Pred>
bool PumpUntil(Pred done, DWORD pLimitMs = 30000)
{
    const ULONGLONG start = GetTickCount64();
    while (!done()) {
        if (GetTickCount64() - start > pLimitMs)
            return done();
        HANDLE sync = classlib::SyncEvent();
        MsgWaitForMultipleObjects(1, &sync, FALSE, 5, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        classlib::CheckSynchronize();
    }
    return true;
}

// A manual-reset event: Set once, Wait from any thread.
class Latch {
public:
    Latch() : fEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Latch() { CloseHandle(fEvent); }
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;
    void Set() { SetEvent(fEvent); }
    bool IsSet() const { return WaitForSingleObject(fEvent, 0) == WAIT_OBJECT_0; }
    // Waits up to pLimitMs; on the main thread queued calls keep running meanwhile.
    bool Wait(DWORD pLimitMs = 30000) const
    {
        if (classlib::IsMainThread())
            return PumpUntil([this] { return IsSet(); }, pLimitMs);
        return WaitForSingleObject(fEvent, pLimitMs) == WAIT_OBJECT_0;
    }

private:
    HANDLE fEvent;
};

struct HandlerScope {
    explicit HandlerScope(classlib::TExceptionHandler pHandler)
        : fPrevious(classlib::SetExceptionHandler(std::move(pHandler)))
    {
    }
    ~HandlerScope() { classlib::SetExceptionHandler(fPrevious); }
    classlib::TExceptionHandler fPrevious;
};

// Collects debug output while it lives.
class DebugSink {
public:
    DebugSink()
        : fPrevious(navora::SetDebugOutput([this](const std::wstring& m) {
              std::lock_guard lock(fLock);
              fMessages.push_back(m);
          }))
    {
    }
    ~DebugSink() { navora::SetDebugOutput(fPrevious); }
    std::vector<std::wstring> Messages()
    {
        std::lock_guard lock(fLock);
        return fMessages;
    }

private:
    std::mutex fLock;
    std::vector<std::wstring> fMessages;
    navora::TDebugOutput fPrevious;
};

} // namespace threadingtest
