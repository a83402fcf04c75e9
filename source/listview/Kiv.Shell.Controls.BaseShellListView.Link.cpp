// TKivBaseShellListView: the coupling to a shell link (IKivShellControl) and what the view tells it.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "navora/Navora.ItemIdListCollection.h"

namespace navora {

// IUnknown and both control interfaces get the same pointer, because COM tells whether two
// interfaces belong to one object by comparing their IUnknown addresses.
HRESULT STDMETHODCALLTYPE TKivBaseShellListView::TLinkControl::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IKivShellControl) ||
        riid == __uuidof(IKivMultiSelectShellControl)) {
        *ppv = static_cast<IKivMultiSelectShellControl*>(this);
        return S_OK;
    }
    // The filter interface is a separate base with its own method table, so it needs its own cast;
    // the pointer above would call the wrong methods.
    if (riid == __uuidof(IKivSupportsFilter)) {
        *ppv = static_cast<IKivSupportsFilter*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

void STDMETHODCALLTYPE TKivBaseShellListView::TLinkControl::SetShellLink(TKivShellLink* pShellLink)
{
    fView->SetShellLink(pShellLink);
}

TKivShellLink* STDMETHODCALLTYPE TKivBaseShellListView::TLinkControl::ShellLink()
{
    return fView->ShellLink();
}

void STDMETHODCALLTYPE TKivBaseShellListView::TLinkControl::LinkPathChanged(IItemIdList* pItemIdList)
{
    fView->LinkPathChanged(pItemIdList);
}

void STDMETHODCALLTYPE TKivBaseShellListView::TLinkControl::LinkFileChanged(IItemIdList* FolderPIDL,
                                                                             IItemIdList* FilePIDL)
{
    fView->LinkFileChanged(FolderPIDL, FilePIDL);
}

IItemIdListCollectionPtr STDMETHODCALLTYPE TKivBaseShellListView::TLinkControl::GetSelectedElements()
{
    return fView->LinkSelectedElements();
}

void STDMETHODCALLTYPE TKivBaseShellListView::TLinkControl::LinkFilterChanged(const std::wstring& Filter)
{
    fView->LinkFilterChanged(Filter);
}

// Gives a new, empty collection instead of null; the rows' selection is not read here.
IItemIdListCollectionPtr TKivBaseShellListView::LinkSelectedElements()
{
    return TItemIdListCollection::Create();
}

void TKivBaseShellListView::LinkFilterChanged(const std::wstring&) {}

void STDMETHODCALLTYPE TKivBaseShellListView::TLinkControl::SelectAll()
{
    fView->SelectAll();
}

// The item list argument is dropped: a refresh asked for one element refreshes the whole view at
// the given level.
void STDMETHODCALLTYPE TKivBaseShellListView::TLinkControl::Refresh(TRefreshLevel pRefreshLevel, IItemIdList*)
{
    fView->Refresh(pRefreshLevel);
}

bool STDMETHODCALLTYPE TKivBaseShellListView::TLinkControl::GoUp()
{
    return fView->GoUp();
}

void TKivBaseShellListView::SetShellLink(TKivShellLink* Value)
{
    if (fShellLink == Value)
        return;
    // The former link has to let go of fLinkControl while its pointer is still known; afterwards
    // nothing here could unregister from it.
    if (fShellLink) {
        fShellLink->UnregisterShellControl(&fLinkControl);
        fShellLink->RemoveFreeNotification(this);
    }
    // Set before registering, so that a link calling back from RegisterShellControl finds itself
    // in place, and a nested SetShellLink with the same link returns at once.
    fShellLink = Value;
    if (fShellLink) {
        fShellLink->RegisterShellControl(&fLinkControl);
        fShellLink->FreeNotification(this);
    }
}

void TKivBaseShellListView::Notification(classlib::TComponent* AComponent, classlib::TOperation Operation)
{
    classlib::TCustomListView::Notification(AComponent, Operation);
    // The link is being destroyed, so the pointer is only cleared, without unregistering.
    // NotifyLinkOfSelection would otherwise call into a freed object.
    if (Operation == classlib::opRemove && AComponent == fShellLink)
        fShellLink = nullptr;
}

void TKivBaseShellListView::LinkPathChanged(IItemIdList* pItemIdList)
{
    // A null path is ignored, and so is the folder already shown: setting it again would reload
    // the view for nothing.
    if (pItemIdList && (!RootFolder() || !RootFolder()->Equals(pItemIdList, TItemIdListComparison::ilcExact)))
        SetRootFolder(pItemIdList);
}

void TKivBaseShellListView::LinkFileChanged(IItemIdList* FolderPIDL, IItemIdList* FilePIDL)
{
    // A file reported for another folder than the one shown leaves the selection alone, as does a
    // missing folder or file part.
    if (!FolderPIDL || !FilePIDL || !RootFolder() ||
        !RootFolder()->Equals(FolderPIDL, TItemIdListComparison::ilcDisplay))
        return;
    // The link names the file relative to its folder, while the rows are compared by absolute
    // lists, so the two parts are joined first.
    IItemIdListPtr wanted = FolderPIDL->Concat(FilePIDL);
    // The former value is kept and put back, not simply false, so that a caller that already
    // suppresses changes still does so afterwards.
    const bool ignoring = fIgnoreChanges;
    fIgnoreChanges = true; // the link knows already
    // Rows are tried in list order up to the first match; each row passed may have to load its
    // absolute list. Without a match the selection stays as it was.
    for (const auto& entry : Items())
        if (auto* item = dynamic_cast<TKivCheckableListItem*>(entry.get()))
            if (IItemIdListPtr id = item->AbsoluteItemIdList();
                id && wanted && id->Equals(wanted.Get(), TItemIdListComparison::ilcDisplay)) {
                SetSelected(item);
                item->SetFocused(true);
                item->MakeVisible(false);
                break;
            }
    fIgnoreChanges = ignoring;
}

void TKivBaseShellListView::Refresh(TRefreshLevel pRefreshLevel)
{
    // Only rfFull discards what the rows have loaded; every other level takes the cheaper way.
    if (pRefreshLevel == TRefreshLevel::rfFull)
        FullRefresh();
    else
        SmartRefresh();
}

void TKivBaseShellListView::SmartRefresh()
{
    Items().BeginUpdate();
    // The rows keep their captions, texts and identity; only the mark of being initialized goes.
    for (const auto& entry : Items())
        if (auto* item = dynamic_cast<TKivCheckableListItem*>(entry.get()))
            item->SetInitialized(false);
    Items().EndUpdate();
    if (HandleAllocated())
        InvalidateRect(HandleValue(), nullptr, TRUE);
}

bool TKivBaseShellListView::GoUp()
{
    return false;
}

void TKivBaseShellListView::NotifyLinkOfSelection(IItemIdList* pItemIdList)
{
    if (!fShellLink)
        return;
    // No selection is told as two null lists.
    if (!pItemIdList || pItemIdList->IsInvalid()) {
        fShellLink->FileChanged(&fLinkControl, nullptr, nullptr);
        return;
    }
    // The Desktop itself (no element) is not told.
    if (pItemIdList->Depth() < 1)
        return;
    // The element is split the way LinkFileChanged joins it: a list of depth 2 gives a parent of
    // depth 1 and a single last element. The smart pointers keep both parts alive during the call.
    IItemIdListPtr parent = pItemIdList->GetParent();
    IItemIdListPtr last = pItemIdList->GetLastPart();
    fShellLink->FileChanged(&fLinkControl, parent.Get(), last.Get());
}

} // namespace navora
