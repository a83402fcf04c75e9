#pragma once
// The background enumeration of a folder that is slow to enumerate: an own copy of the navigator enumerates
// it on a pool thread, and every object reaches the notifier's OnChangePIDL handler on the main thread
// (neAsyncResult), followed by the end of the enumeration (nePopulated). The network folders, whose content
// grows while the network is browsed, are enumerated in several rounds until it stops growing.

#include "classlib/Classes.h"
#include "navora/Navora.Notifier.h"
#include "navora/Navora.h"
#include "platform/ComPtr.h"
#include "threading/Kiv.Threading.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace navora {

// Whether a network folder's enumeration ends after round pRound (1 to 10), which took pRoundMs and found
// pFound objects where the round before found pFoundBefore: after the tenth round, after a round of more
// than 1500 ms, and from the fourth round on once a round found objects and no more than the one before.
bool IsLastEnumerationRound(int pRound, std::uint64_t pRoundMs, int pFound, int pFoundBefore) noexcept;

// Whether the objects gathered since the last hand-over (pPending of them, pSinceLastMs ago; the start of
// the enumeration counts as one) go to the main thread now: the first chunk early, at 100 objects or after
// 50 ms, so that the first screen fills at once; every further one after 200 ms or at 500 objects, whichever
// comes first.
bool IsChunkDue(std::size_t pPending, bool pFirstChunk, std::uint64_t pSinceLastMs) noexcept;

// The handlers receive the work item as Sender. Objects reach the main thread in chunks, one blocking call
// per chunk that calls the handler for each object in order. When the shell keeps the enumeration waiting
// for its next object, a timer hands over what is gathered once it is due, so that a slow folder still
// shows what it has. Finishing is not synchronised: the objects were already delivered from DoWork.
class TShellFolderEnumeratorWorkItem : public TBasicWorkItem, public classlib::TObject {
public:
    // Copies the notifier's OnChangePIDL handler (asserts that there is one) and the navigator's settings and
    // folder, with error messages off; the tag is the navigator's owner. No cancellation indicator.
    TShellFolderEnumeratorWorkItem(IKivShellChangeNotifier* pShellChangeNotifier, TNavora* pNavora);

    static platform::ComPtr<TShellFolderEnumeratorWorkItem> CreateNoAdd(IKivShellChangeNotifier* pShellChangeNotifier,
                                                                        TNavora* pNavora);
    // Queued on the global pool with priority Normal.
    static platform::ComPtr<IWorkItem> CreateAndQueue(IKivShellChangeNotifier* pShellChangeNotifier, TNavora* pNavora);
    // As CreateAndQueue, and the notifier's cancellation indicator cancels the item (pIgnore has no effect).
    static platform::ComPtr<IWorkItem> Create(IKivShellChangeNotifier* pShellChangeNotifier, TNavora* pNavora,
                                              int pIgnore);

    void STDMETHODCALLTYPE DoWork() override;

protected:
    // The blocking call on the main thread through which every chunk and the end are delivered.
    virtual void RunOnMainThread(const std::function<void()>& pCall);
    // The copy's next object (TNavora::Next).
    virtual bool NextObject();

private:
    struct TPendingObject {
        TNotificationEvent event;
        IItemIdListPtr itemIdList;
    };

    // One enumeration of the folder, its objects handed over in chunks; the number found. Raises what the
    // enumeration raises (the objects gathered until then are handed over first).
    int EnumerateRound(bool pNetworkFolder);
    // Hands the gathered objects to the handler, in order, by a blocking call on the main thread.
    void DeliverChunk();
    // On the main thread: takes what is gathered and calls the handler for each object; nothing once the
    // item is cancelled.
    void DrainChunk();
    // Arranges that what is gathered reaches the main thread in pInMs even while the enumeration waits for
    // the shell; one such delivery is pending at a time.
    void ArmChunkTimer(std::uint64_t pInMs);
    // A blocking call of the handler on the main thread; nothing once the item is cancelled.
    void Report(TNotificationEvent pEvent, const IItemIdListPtr& pItemIdList);
    // Waits pMilliseconds in short slices; false when the item was cancelled meanwhile.
    bool PauseUnlessCanceled(unsigned pMilliseconds);

    TKivShellNotifierEventPIDL fChangeEvent;
    std::unique_ptr<TNavora> fNavora;
    // The folder the copy enumerates; bound on the pool thread, which owns the shell objects of the copy.
    IItemIdListPtr fFolderIdList;
    // Filled by the pool thread, drained on the main thread.
    std::mutex fChunkLock;
    std::vector<TPendingObject> fChunk;
    std::atomic<bool> fFirstChunkDelivered{false};
    std::atomic<std::uint64_t> fLastDelivery{0};
    std::atomic<bool> fChunkTimerArmed{false};
};

} // namespace navora
