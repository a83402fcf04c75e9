#pragma once
// An inbox: results of background work on their way to the main thread.
//
// Any thread pushes items; the main thread applies them, one time slice (about 20 ms) per drain, and hands
// the thread back between slices so that input, paint and other timers run. At most one drain is pending at
// a time: the first push of an idle inbox posts one wake-up to the inbox window (a thread other than the
// main one cannot set the main thread's timers); a drain that used up its slice with items still waiting
// re-arms itself with a 0 ms timer, never with a posted message, because posted messages are taken before
// input and paint and a busy producer would hold those back. The wake-up itself defers to a timer as well
// when input, paint or an expired timer waits.
//
// A backlog past a bound (more items than MaxBacklog, or an oldest item older than MaxWaitMs) is handed to
// the Fold callback, which turns it into fewer items (a list: one "reload"), so that the main thread never
// falls more than a bounded amount of work behind. Close (on navigation, on destruction) drops what waits,
// ends the drain under way after its current item and refuses further pushes; a control that navigates
// closes its inbox and makes a new one, so results of the old folder pushed late land nowhere.
//
// A drain entered again from a modal loop that an item's handler opened returns at once and leaves the rest
// to the outer drain.
//
// Usage:
//   auto inbox = classlib::TInbox<Chunk>::Create({.Apply = [this](Chunk& c) { AddItems(c); },
//                                                 .Fold = [](std::deque<Chunk>& b) { b = {Chunk::Reload()}; },
//                                                 .SliceBegin = [this] { BeginUpdate(); },
//                                                 .SliceEnd = [this] { EndUpdate(); }},
//                                                {.MaxBacklog = 256});
//   worker: inbox->Push(std::move(chunk));          control's destructor: inbox->Close();

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace classlib {

// How an inbox asks for its next drain: a posted wake-up (first push of an idle inbox) or a 0 ms timer
// (re-arm after a full slice, or a wake-up that found input waiting).
enum class TInboxWake { Post, Timer };

struct TInboxOptions {
    // Longest time one drain applies items before it hands the thread back, in milliseconds. A drain always
    // applies at least one item, and takes no further item that would likely end past the slice (one that
    // takes as long as the longest item of the drain so far).
    std::uint64_t SliceMs = 20;
    // More items waiting than this: the backlog is folded. 0: no bound.
    std::size_t MaxBacklog = 0;
    // The oldest waiting item waited this long (ms): the backlog is folded. 0: no bound.
    std::uint64_t MaxWaitMs = 0;
    // A clock in microseconds (tests pass a fake one); null: the steady clock.
    std::function<std::uint64_t()> Clock;
    // When set, called instead of the inbox window's scheduling; whoever sets it calls Drain itself (tests
    // without a window).
    std::function<void(TInboxWake)> Scheduler;
};

// The part of an inbox that does not depend on the item type: drain scheduling, slices, closing.
class TInboxBase : public std::enable_shared_from_this<TInboxBase> {
public:
    virtual ~TInboxBase();
    TInboxBase(const TInboxBase&) = delete;
    TInboxBase& operator=(const TInboxBase&) = delete;

    // Any thread: drops the waiting items; no drain runs after this and pushes are refused.
    void Close() noexcept { CloseAndDrop(); }
    bool IsClosed() const noexcept;
    // Items waiting.
    std::size_t Count() const;
    // Times the backlog was folded.
    std::uint64_t Folds() const;

    // Main thread: one slice of applying items; true when items still wait afterwards (a further drain is
    // then pending). The inbox's own wake-up and timer call it; so does a test with its own Scheduler.
    bool Drain();

protected:
    explicit TInboxBase(TInboxOptions pOptions);

    std::uint64_t NowUs() const;
    std::uint64_t NowMs() const { return NowUs() / 1000; }
    // Under fLock, after an item was added: the caller schedules a wake-up when this says so.
    bool ClaimWakeLocked() noexcept;
    void Schedule(TInboxWake pWake);

    virtual std::size_t CountLocked() const noexcept = 0;
    // Sets fClosed under the lock and drops the waiting items after it.
    virtual void CloseAndDrop() noexcept = 0;
    // Applies the next item (outside the lock); false when none waits.
    virtual bool ApplyNext() = 0;
    virtual void BeginSlice() = 0;
    virtual void EndSlice() = 0;

    mutable std::mutex fLock;
    TInboxOptions fOptions;
    bool fClosed = false;
    std::uint64_t fFolds = 0;

private:
    friend struct TInboxWindow;
    UINT_PTR fId;
    // A drain is posted, armed or running: pushes schedule nothing.
    bool fPending = false;
    // Main thread only: a drain is running (a nested one returns at once).
    bool fDraining = false;
};

template <class T>
class TInbox final : public TInboxBase {
public:
    struct THandlers {
        // Main thread: applies one item. An exception goes to the application's exception handler and the
        // drain goes on with the next item.
        std::function<void(T&)> Apply;
        // Any thread, under the inbox's lock (it must not push to this inbox): the backlog, oldest first, is
        // past a bound; replace it by fewer items. Null: the backlog is kept as it is.
        std::function<void(std::deque<T>&)> Fold;
        // Main thread, around each slice (BeginUpdate/EndUpdate of a control).
        std::function<void()> SliceBegin;
        std::function<void()> SliceEnd;
    };

    static std::shared_ptr<TInbox> Create(THandlers pHandlers, TInboxOptions pOptions = {})
    {
        return std::shared_ptr<TInbox>(new TInbox(std::move(pHandlers), std::move(pOptions)));
    }

    // Any thread: adds an item; false (the item dropped) once the inbox is closed.
    bool Push(T pItem)
    {
        bool wake;
        {
            std::lock_guard lock(fLock);
            if (fClosed)
                return false;
            const std::uint64_t now = NowMs();
            fItems.push_back(std::move(pItem));
            fTicks.push_back(now);
            if ((fOptions.MaxBacklog && fItems.size() > fOptions.MaxBacklog) ||
                (fOptions.MaxWaitMs && now - fTicks.front() >= fOptions.MaxWaitMs))
                FoldLocked(now);
            wake = ClaimWakeLocked();
        }
        if (wake)
            Schedule(TInboxWake::Post);
        return true;
    }

private:
    TInbox(THandlers pHandlers, TInboxOptions pOptions)
        : TInboxBase(std::move(pOptions)), fHandlers(std::move(pHandlers))
    {
    }

    void FoldLocked(std::uint64_t pNow)
    {
        if (!fHandlers.Fold)
            return;
        fHandlers.Fold(fItems);
        // What the fold made stands for changes up to now.
        fTicks.assign(fItems.size(), pNow);
        ++fFolds;
    }

    std::size_t CountLocked() const noexcept override { return fItems.size(); }

    void CloseAndDrop() noexcept override
    {
        // Items may hold references whose release calls out: they go after the lock is left.
        std::deque<T> dropped;
        {
            std::lock_guard lock(fLock);
            fClosed = true;
            dropped.swap(fItems);
            fTicks.clear();
        }
    }

    bool ApplyNext() override
    {
        std::optional<T> item;
        {
            std::lock_guard lock(fLock);
            if (fClosed || fItems.empty())
                return false;
            item.emplace(std::move(fItems.front()));
            fItems.pop_front();
            fTicks.pop_front();
        }
        if (fHandlers.Apply)
            fHandlers.Apply(*item);
        return true;
    }

    void BeginSlice() override
    {
        if (fHandlers.SliceBegin)
            fHandlers.SliceBegin();
    }

    void EndSlice() override
    {
        if (fHandlers.SliceEnd)
            fHandlers.SliceEnd();
    }

    THandlers fHandlers;
    std::deque<T> fItems;
    // When each waiting item was pushed (ms of the inbox's clock).
    std::deque<std::uint64_t> fTicks;
};

} // namespace classlib
