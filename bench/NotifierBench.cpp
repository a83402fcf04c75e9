// The change notifier under a flood: a thread creates 10,000 files in a watched folder and deletes them again
// while the main thread runs its message loop with a 10 ms timer. The figure is the longest gap between two
// ticks of that timer, from the start of the flood until the last event was delivered; the same flood with no
// notifier is the baseline. It is an absolute figure (the target is under 50 ms), so the machine's load and
// processor count are printed beside it.
#include "BenchHarness.h"
#include "classlib/MainThread.h"
#include "coupling/KivShellChangeNotifier.h"
#include "shell/KivItemIdList.h"

#include <windows.h>

#include <ole2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFiles = 10000;
constexpr int kRounds = 3;

// A message-only window with a 10 ms timer that keeps the longest gap between two of its ticks.
class TimerGap {
public:
    TimerGap()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &TimerGap::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"NavoraBenchTimerGap";
        RegisterClassW(&wc);
        fWindow = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(fWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetTimer(fWindow, 1, 10, nullptr);
    }
    ~TimerGap() { DestroyWindow(fWindow); }
    void Restart()
    {
        fLongestMs = 0;
        fStarted = false;
    }
    double LongestMs() const { return fLongestMs; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        auto* self = reinterpret_cast<TimerGap*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && msg == WM_TIMER) {
            const auto now = std::chrono::steady_clock::now();
            if (self->fStarted)
                self->fLongestMs =
                    std::max(self->fLongestMs, std::chrono::duration<double, std::milli>(now - self->fLast).count());
            self->fStarted = true;
            self->fLast = now;
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    HWND fWindow = nullptr;
    bool fStarted = false;
    std::chrono::steady_clock::time_point fLast;
    double fLongestMs = 0;
};

// The application's loop: messages and queued main-thread calls, until pDone holds.
template <class Pred>
void RunLoopUntil(Pred pDone)
{
    while (!pDone()) {
        HANDLE sync = classlib::SyncEvent();
        MsgWaitForMultipleObjectsEx(1, &sync, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        classlib::CheckSynchronize();
    }
}

void RunLoopFor(DWORD pMs)
{
    const ULONGLONG end = GetTickCount64() + pMs;
    RunLoopUntil([&] { return GetTickCount64() >= end; });
}

std::wstring FileName(const std::wstring& pFolder, int pIndex)
{
    return pFolder + L"\\f" + std::to_wstring(pIndex) + L".txt";
}

struct Round {
    double longestGapMs = 0;
    long events = 0;
};

Round Flood(const std::wstring& pFolder, bool pWithNotifier)
{
    std::unique_ptr<navora::TKivShellChangeNotifier> notifier;
    std::atomic<long> events{0};
    ULONGLONG lastEvent = GetTickCount64();
    if (pWithNotifier) {
        notifier = std::make_unique<navora::TKivShellChangeNotifier>(nullptr);
        // What a view does with an event at the least: look at the item.
        notifier->OnChangePIDL = [&](classlib::TObject*, navora::TNotificationEvent, const navora::IItemIdListPtr& p1,
                                     const navora::IItemIdListPtr&) {
            static_cast<void>(p1->Path());
            ++events;
            lastEvent = GetTickCount64();
        };
        notifier->AddPath(pFolder);
    }
    TimerGap gap;
    RunLoopFor(300);
    gap.Restart();
    std::atomic<bool> done{false};
    std::thread flood([&] {
        for (int i = 0; i < kFiles; ++i)
            CloseHandle(
                CreateFileW(FileName(pFolder, i).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        for (int i = 0; i < kFiles; ++i)
            DeleteFileW(FileName(pFolder, i).c_str());
        done = true;
    });
    RunLoopUntil([&] { return done.load(); });
    flood.join();
    // Until the notifier has delivered what it was told.
    const ULONGLONG floodEnd = GetTickCount64();
    RunLoopUntil([&] {
        const ULONGLONG now = GetTickCount64();
        return now - floodEnd >= 300 && now - lastEvent >= 1500;
    });
    return {gap.LongestMs(), events.load()};
}

std::string LoadText()
{
    // Under Wine the host's load is readable through the Z: drive; elsewhere there is none to print.
    if (FILE* file = std::fopen("Z:\\proc\\loadavg", "r")) {
        char line[128] = {};
        const bool read = std::fgets(line, sizeof(line), file) != nullptr;
        std::fclose(file);
        if (read) {
            double one = 0, five = 0, fifteen = 0;
            if (std::sscanf(line, "%lf %lf %lf", &one, &five, &fifteen) == 3) {
                char text[64];
                std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", one, five, fifteen);
                return text;
            }
        }
    }
    return "unknown";
}

} // namespace

int main()
{
    OleInitialize(nullptr);
    const bench::ScratchFolder scratch(L"navora-notifier-bench");
    const std::wstring folder = scratch.Path().wstring();
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::string loadBefore = LoadText();

    const Round baseline = Flood(folder, false);
    std::vector<Round> rounds;
    for (int i = 0; i < kRounds; ++i)
        rounds.push_back(Flood(folder, true));
    double worst = 0;
    std::string each;
    for (const Round& round : rounds) {
        worst = std::max(worst, round.longestGapMs);
        char text[64];
        std::snprintf(text, sizeof(text), "%s%.1f ms/%ld events", each.empty() ? "" : ", ", round.longestGapMs,
                      round.events);
        each += text;
    }
    std::printf("Notifier flood of 10,000 files: longest UI timer gap: %.1f ms (lower is better, target < 50 ms; worst "
                "of %d rounds: "
                "%s; without a notifier %.1f ms; load %s before, %s after; nproc %lu)\n",
                worst, kRounds, each.c_str(), baseline.longestGapMs, loadBefore.c_str(), LoadText().c_str(),
                static_cast<unsigned long>(system.dwNumberOfProcessors));
    std::fflush(stdout);
    OleUninitialize();
    return 0;
}
