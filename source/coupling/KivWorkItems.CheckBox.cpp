// TCheckBoxWorkItem: the check state of an item in a selection list, read on a pool thread.
#include "threading/KivWorkItems.h"

#include "coupling/KivSelectionList.h"

namespace navora {

TCheckBoxWorkItem::TCheckBoxWorkItem(IItemIdListPtr aPIDL, TKivSelectionList* aSelectionList,
                                     ICheckBoxViewer* aCheckBoxViewer, std::intptr_t aTag,
                                     platform::ComPtr<ICancellationIndicator> pCancellationToken)
    : fPIDL(std::move(aPIDL)), fSelectionList(aSelectionList), fCheckBoxViewer(aCheckBoxViewer)
{
    fTag = aTag;
    fCancellationToken = std::move(pCancellationToken);
}

void TCheckBoxWorkItem::DoWork()
{
    if (CheckCanceled())
        return;
    try {
        fSelectionState = fSelectionList->IsPIDLSelected(fPIDL.Get(), fIsSubItemOf);
    } catch (...) {
        fSelectionState = TKivSelectionState::ssDisabled;
    }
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
