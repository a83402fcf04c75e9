// TCheckBoxWorkItem: the check state of an item in a selection list, read on a pool thread.
#include "threading/KivWorkItems.h"

#include "coupling/KivSelectionList.h"

namespace navora {

TCheckBoxWorkItem::TCheckBoxWorkItem(IItemIdListPtr aPIDL, TKivSelectionList* aSelectionList,
                                     ICheckBoxViewer* aCheckBoxViewer, std::intptr_t aTag,
                                     platform::ComPtr<ICancellationIndicator> pCancellationToken)
    : fPIDL(std::move(aPIDL)), fSelectionList(aSelectionList),
      fListLifetime(aSelectionList ? aSelectionList->Lifetime() : nullptr), fCheckBoxViewer(aCheckBoxViewer)
{
    fTag = aTag;
    fCancellationToken = std::move(pCancellationToken);
}

void TCheckBoxWorkItem::DoWork()
{
    if (CheckCanceled())
        return;
    if (!fListLifetime) {
        Terminate();
        return;
    }
    AcquireSRWLockShared(&fListLifetime->Lock);
    try {
        // The list may have gone since the item was queued: it is then cancelled in effect.
        if (fListLifetime->Alive)
            fSelectionState = fSelectionList->IsPIDLSelected(fPIDL.Get(), fIsSubItemOf);
        else
            Terminate(); // nothing to report
    } catch (...) {
        fSelectionState = TKivSelectionState::ssDisabled;
    }
    ReleaseSRWLockShared(&fListLifetime->Lock);
}

void TCheckBoxWorkItem::DoFinished()
{
    if (ICheckBoxViewer* viewer = fCheckBoxViewer.load())
        viewer->CheckStateResolved(this);
}

void TCheckBoxWorkItem::Terminate()
{
    TBasicWorkItem::Terminate();
    fCheckBoxViewer.store(nullptr);
}

} // namespace navora
