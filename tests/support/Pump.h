#pragma once
// Waiting on the test's main thread the way the application's loop does: window messages and queued
// main-thread calls keep running while the condition is polled.

#include "classlib/MainThread.h"

#include <windows.h>

namespace testsupport {

// Runs the thread's messages and queued main-thread calls until `done` holds or `pLimitMs` pass; the
// condition's last value.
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

} // namespace testsupport
