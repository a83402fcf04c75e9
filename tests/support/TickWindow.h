#pragma once
// A visible window on the test's main thread with a 10 ms timer that repaints it on every tick: it counts
// its timer ticks and paints and keeps the longest gap between two ticks, so that a test can tell whether
// timers and paint kept running while the thread was busy with something else.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace testsupport {

class TickWindow {
public:
    explicit TickWindow(UINT pIntervalMs = 10)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &TickWindow::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = L"NavoraTestTickWindow";
        RegisterClassW(&wc);
        fWindow = CreateWindowW(wc.lpszClassName, L"ticks", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 120, nullptr,
                                nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(fWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetTimer(fWindow, 1, pIntervalMs, nullptr);
    }
    ~TickWindow() { DestroyWindow(fWindow); }
    TickWindow(const TickWindow&) = delete;
    TickWindow& operator=(const TickWindow&) = delete;

    HWND Handle() const noexcept { return fWindow; }
    // Forgets what was counted so far; the next tick starts the gaps.
    void Reset()
    {
        Ticks = Paints = 0;
        LongestGapMs = 0;
        fStarted = false;
    }

    long Ticks = 0;
    long Paints = 0;
    double LongestGapMs = 0;
    // Called on every tick (after counting it).
    std::function<void()> OnTick;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        auto* self = reinterpret_cast<TickWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && msg == WM_TIMER && wp == 1) {
            const auto now = std::chrono::steady_clock::now();
            if (self->fStarted)
                self->LongestGapMs =
                    std::max(self->LongestGapMs, std::chrono::duration<double, std::milli>(now - self->fLast).count());
            self->fStarted = true;
            self->fLast = now;
            ++self->Ticks;
            InvalidateRect(hwnd, nullptr, TRUE);
            if (self->OnTick)
                self->OnTick();
            return 0;
        }
        if (self && msg == WM_PAINT) {
            PAINTSTRUCT paint;
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            ++self->Paints;
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    HWND fWindow = nullptr;
    bool fStarted = false;
    std::chrono::steady_clock::time_point fLast;
};

// Runs the thread's message loop (messages only, as an application's GetMessage loop) for pMs.
inline void RunMessageLoopFor(DWORD pMs)
{
    const ULONGLONG end = GetTickCount64() + pMs;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (GetTickCount64() < end && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

} // namespace testsupport
