#include "classlib/Inbox.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/MainThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <unordered_map>

namespace classlib {

namespace {

constexpr UINT WM_NAVORA_INBOX_WAKE = WM_APP + 0x3A2;

std::atomic<UINT_PTR> gNextInboxId{1};

} // namespace

// The message-only window on the main thread that receives the inboxes' wake-ups and timers; the message's
// wParam and the timer's id name the inbox.
struct TInboxWindow {
    static TInboxWindow& Instance()
    {
        static TInboxWindow window;
        return window;
    }

    void Register(UINT_PTR pId, std::weak_ptr<TInboxBase> pInbox)
    {
        std::lock_guard lock(fLock);
        fInboxes.try_emplace(pId, std::move(pInbox));
    }

    void Unregister(UINT_PTR pId)
    {
        std::lock_guard lock(fLock);
        fInboxes.erase(pId);
    }

    std::shared_ptr<TInboxBase> Find(UINT_PTR pId)
    {
        std::lock_guard lock(fLock);
        auto it = fInboxes.find(pId);
        return it == fInboxes.end() ? nullptr : it->second.lock();
    }

    HWND Window = nullptr;

private:
    TInboxWindow()
    {
        WNDCLASSEXW wc{sizeof(wc)};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"NavoraInbox";
        RegisterClassExW(&wc);
        Window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_TIMER) {
            // Every drain timer fires once; a drain that needs another arms it again.
            KillTimer(hwnd, wp);
            if (auto inbox = Instance().Find(wp))
                inbox->Drain();
            return 0;
        }
        if (msg == WM_NAVORA_INBOX_WAKE) {
            auto inbox = Instance().Find(wp);
            if (!inbox)
                return 0;
            // Input, paint and due timers go first: the drain then comes as a timer after them.
            if (InputOrPaintWaiting() && SetTimer(hwnd, wp, 0, nullptr))
                return 0;
            inbox->Drain();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    std::mutex fLock;
    std::unordered_map<UINT_PTR, std::weak_ptr<TInboxBase>> fInboxes;
};

namespace {
// Made while static objects are initialised, which happens on the main thread.
const bool kInboxWindowCreated = (TInboxWindow::Instance(), true);
} // namespace

TInboxBase::TInboxBase(TInboxOptions pOptions) : fOptions(std::move(pOptions)), fId(gNextInboxId++)
{
    if (!fOptions.Scheduler && !IsMainThread())
        Synchronize([] { TInboxWindow::Instance(); });
}

TInboxBase::~TInboxBase()
{
    if (fOptions.Scheduler)
        return;
    TInboxWindow& window = TInboxWindow::Instance();
    window.Unregister(fId);
    // Elsewhere the timer, if armed, fires once more and finds no inbox.
    if (IsMainThread())
        KillTimer(window.Window, fId);
}

bool TInboxBase::IsClosed() const noexcept
{
    std::lock_guard lock(fLock);
    return fClosed;
}

std::size_t TInboxBase::Count() const
{
    std::lock_guard lock(fLock);
    return CountLocked();
}

std::uint64_t TInboxBase::Folds() const
{
    std::lock_guard lock(fLock);
    return fFolds;
}

std::uint64_t TInboxBase::NowUs() const
{
    if (fOptions.Clock)
        return fOptions.Clock();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool TInboxBase::ClaimWakeLocked() noexcept
{
    if (fPending || fClosed)
        return false;
    fPending = true;
    return true;
}

void TInboxBase::Schedule(TInboxWake pWake)
{
    bool scheduled = false;
    if (fOptions.Scheduler) {
        fOptions.Scheduler(pWake);
        return;
    }
    TInboxWindow& window = TInboxWindow::Instance();
    window.Register(fId, weak_from_this());
    if (pWake == TInboxWake::Timer && IsMainThread())
        scheduled = SetTimer(window.Window, fId, 0, nullptr) != 0;
    if (!scheduled)
        scheduled = PostMessageW(window.Window, WM_NAVORA_INBOX_WAKE, fId, 0) != FALSE;
    if (!scheduled) {
        // The next push tries again.
        std::lock_guard lock(fLock);
        fPending = false;
    }
}

bool TInboxBase::Drain()
{
    if (fDraining)
        return false;
    // A handler may drop the last reference to the inbox: it lives until the drain ends.
    std::shared_ptr<TInboxBase> self = shared_from_this();
    {
        std::lock_guard lock(fLock);
        if (fClosed || CountLocked() == 0) {
            fPending = false;
            return false;
        }
    }
    fDraining = true;
    const std::uint64_t start = NowUs();
    const std::uint64_t slice = fOptions.SliceMs * 1000;
    try {
        BeginSlice();
    } catch (...) {
        HandleException(std::current_exception());
    }
    // An item that would likely run past the end of the slice (it takes as long as the longest so far) waits
    // for the next drain, so that a slice overruns its time by little.
    std::uint64_t previous = start, longest = 0;
    for (;;) {
        bool applied = true;
        try {
            applied = ApplyNext();
        } catch (...) {
            HandleException(std::current_exception());
        }
        const std::uint64_t now = NowUs();
        longest = std::max(longest, now - previous);
        previous = now;
        if (!applied || now - start + longest > slice)
            break;
    }
    try {
        EndSlice();
    } catch (...) {
        HandleException(std::current_exception());
    }
    fDraining = false;
    bool more;
    {
        std::lock_guard lock(fLock);
        more = !fClosed && CountLocked() > 0;
        fPending = more;
    }
    if (more)
        Schedule(TInboxWake::Timer);
    return more;
}

} // namespace classlib
