// TKivBaseShellListView: icons and captions loaded when a row is painted, the icon sizes, and the inbox
// through which every background result for the items reaches them.
//
// Icons, thumbnails, item data and check states are computed by work items on the pools, under the item's
// own token. A work item calls its viewer on the main thread only while its token is not cancelled, and an
// item cancels its token when it is destroyed, so the item pointer that travels as the tag is alive when
// the viewer is called. The viewer does not apply the result there: it goes into the view's inbox with the
// item's token and generation, and the drain, a slice of about 20 ms with one repaint of the changed
// visible rows, applies what is still current.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "coupling/KivSelectionList.h"
#include "navora/Navora.SystemImageList.h"
#include "platform/Pidl.h"

#include <shlobj.h>
#include "threading/ThreadPool.h"

namespace navora {

HRESULT STDMETHODCALLTYPE TKivBaseShellListView::TViewers::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IIconViewer)) {
        *ppv = static_cast<IIconViewer*>(this);
        return S_OK;
    }
    if (riid == __uuidof(IThumbnailViewer)) {
        *ppv = static_cast<IThumbnailViewer*>(this);
        return S_OK;
    }
    if (riid == __uuidof(IItemIDListViewer)) {
        *ppv = static_cast<IItemIDListViewer*>(this);
        return S_OK;
    }
    if (riid == __uuidof(ICheckBoxViewer)) {
        *ppv = static_cast<ICheckBoxViewer*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

void STDMETHODCALLTYPE TKivBaseShellListView::TViewers::SetItemImage(int pIconIndex, TKivIconType pIconType,
                                                                      std::intptr_t pTag)
{
    TViewResult result;
    result.Kind = TResultKind::Icon;
    result.Index = pIconIndex;
    result.IconType = pIconType;
    fView->PushResult(std::move(result), pTag);
}

void STDMETHODCALLTYPE TKivBaseShellListView::TViewers::ThumbnailReady(classlib::TBitmap* pBitmap, int pIndex,
                                                                        std::intptr_t pTag)
{
    TViewResult result;
    result.Kind = TResultKind::Thumbnail;
    result.Bitmap.reset(pBitmap);
    result.Index = pIndex;
    fView->PushResult(std::move(result), pTag);
}

void STDMETHODCALLTYPE TKivBaseShellListView::TViewers::ItemDataLoaded(
    const platform::ComPtr<IItemIdListWorkItem>& pWorkItem)
{
    if (!pWorkItem)
        return;
    TViewResult result;
    result.Kind = TResultKind::ItemData;
    result.WorkItem = pWorkItem;
    fView->PushResult(std::move(result), pWorkItem->GetTag());
}

void STDMETHODCALLTYPE TKivBaseShellListView::TViewers::CheckStateResolved(TCheckBoxWorkItem* pWorkItem)
{
    if (!pWorkItem)
        return;
    TViewResult result;
    result.Kind = TResultKind::CheckState;
    result.State = pWorkItem->CheckState();
    fView->PushResult(std::move(result), pWorkItem->Tag());
}

// ---------------------------------------------------------------------------------------------------------
// The inbox and the generations

void TKivBaseShellListView::MakeResultInbox(classlib::TInboxOptions pOptions)
{
    if (fResultInbox)
        fResultInbox->Close();
    classlib::TInbox<TViewResult>::THandlers handlers;
    handlers.Apply = [this](TViewResult& pResult) { ApplyResult(pResult); };
    handlers.SliceBegin = [this] { BeginRowRedrawBatch(); };
    handlers.SliceEnd = [this] { EndRowRedrawBatch(); };
    fResultInbox = classlib::TInbox<TViewResult>::Create(std::move(handlers), std::move(pOptions));
}

void TKivBaseShellListView::SetResultInboxOptions(classlib::TInboxOptions pOptions)
{
    MakeResultInbox(std::move(pOptions));
}

void TKivBaseShellListView::NewGeneration()
{
    ++fGeneration;
}

void TKivBaseShellListView::ItemsCleared()
{
    NewGeneration();
}

platform::ComPtr<ICancellationIndicator> TKivBaseShellListView::RequestToken(TKivCheckableListItem* pItem)
{
    if (!pItem)
        return nullptr;
    pItem->fGeneration = fGeneration;
    return pItem->CancellationToken();
}

void TKivBaseShellListView::PushResult(TViewResult pResult, std::intptr_t pTag)
{
    auto* listItem = reinterpret_cast<classlib::TListItem*>(pTag);
    if (!listItem || listItem->Owner() != &Items())
        return;
    auto* item = dynamic_cast<TKivCheckableListItem*>(listItem);
    if (!item) {
        // An application's own item class has no token to tell whether it still lives later: at once.
        if (pResult.Kind == TResultKind::Icon)
            SetItemImage(pResult.Index, pResult.IconType, listItem);
        else if (pResult.Kind == TResultKind::Thumbnail)
            ThumbnailReady(pResult.Bitmap.release(), pResult.Index, listItem);
        else if (pResult.Kind == TResultKind::ItemData)
            ItemDataLoaded(pResult.WorkItem);
        return;
    }
    pResult.Item = item;
    pResult.Token = item->CancellationToken();
    pResult.Generation = item->fGeneration;
    fResultInbox->Push(std::move(pResult));
}

void TKivBaseShellListView::ApplyResult(TViewResult& pResult)
{
    // Work asked for before the last navigation or clearing, or for an item destroyed since.
    if (pResult.Generation != fGeneration || !pResult.Token || pResult.Token->IsCancellationRequested() ||
        pResult.Item->Owner() != &Items())
        return;
    switch (pResult.Kind) {
    case TResultKind::Icon: SetItemImage(pResult.Index, pResult.IconType, pResult.Item); break;
    case TResultKind::Thumbnail: ThumbnailReady(pResult.Bitmap.release(), pResult.Index, pResult.Item); break;
    case TResultKind::ItemData: ItemDataLoaded(pResult.WorkItem); break;
    case TResultKind::CheckState: CheckStateResolved(pResult.Item, pResult.State); break;
    case TResultKind::Texts: StoreTexts(pResult.Item, pResult.Texts); break;
    }
}

void TKivBaseShellListView::ItemDataLoaded(const platform::ComPtr<IItemIdListWorkItem>&) {}

void TKivBaseShellListView::CheckStateResolved(TKivCheckableListItem* pItem, TKivSelectionState pState)
{
    // Only while the selection list still decides the marks.
    if (!pItem || !fCheckBoxes || fCheckMode != TKivCheckMode::SelectionList || !fShellLink)
        return;
    if (pItem->StateIndex() == static_cast<int>(TKivSelectionState::ssDisabled))
        return;
    pItem->SetCheckState(pState);
}

void TKivBaseShellListView::LoadCheckState(TKivCheckableListItem* pItem)
{
    if (!pItem || !fCheckBoxes || pItem->StateIndex() == static_cast<int>(TKivSelectionState::ssDisabled))
        return;
    TKivSelectionList* list = fCheckMode == TKivCheckMode::SelectionList && fShellLink ? fShellLink->SelectionList() : nullptr;
    if (list)
        if (IItemIdListPtr id = pItem->AbsoluteItemIdList()) {
            auto work = platform::ComPtr<IWorkItem>::Adopt(
                new TCheckBoxWorkItem(id, list, &fViewers,
                                      reinterpret_cast<std::intptr_t>(static_cast<classlib::TListItem*>(pItem)),
                                      RequestToken(pItem)));
            TWorkerPool::GlobalInstance()->AddWorkItem(work, TPriority::Normal);
        }
    if (pItem->StateIndex() < 0)
        pItem->SetStateIndex(static_cast<int>(TKivSelectionState::ssUnChecked));
}

void TKivBaseShellListView::SetItemImage(int pIconIndex, TKivIconType pIconType, classlib::TListItem* pItem)
{
    if (!pItem || pItem->Owner() != &Items())
        return;
    switch (pIconType) {
    case TKivIconType::itNormal:
        if (!fThumbnails && pIconIndex >= 0)
            pItem->SetImageIndex(pIconIndex);
        break;
    case TKivIconType::itOverlay:
        pItem->SetOverlayIndex(pIconIndex > 0 ? pIconIndex - 1 : -1);
        break;
    default:
        break;
    }
}

bool TKivBaseShellListView::IsChildOfRoot(IItemIdList* pItemIdList) const
{
    IItemIdList* root = RootFolder();
    return root && pItemIdList && root->WindowsPointer() && pItemIdList->WindowsPointer() &&
           ILIsParent(root->WindowsPointer(), pItemIdList->WindowsPointer(), TRUE);
}

std::wstring TKivBaseShellListView::ItemDisplayName(TKivCheckableListItem* pItem)
{
    IItemIdListPtr id = pItem->AbsoluteItemIdList();
    if (!id)
        return {};
    // A child of the view's folder is named by that folder: the item's own shell item would bind every
    // folder from the desktop down first (about 80 ms a row under Wine in a folder of 20,000 files).
    if (IsChildOfRoot(id.Get()))
        if (platform::ComPtr<IShellFolder> folder = fNavora->ShellFolder())
            if (IItemIdListPtr child = pItem->RelativePIDL(); child && child->WindowsPointer()) {
                const auto pidl = reinterpret_cast<PCUITEMID_CHILD>(child->WindowsPointer());
                STRRET name{};
                if (SUCCEEDED(folder->GetDisplayNameOf(pidl, SHGDN_INFOLDER, &name)))
                    if (std::wstring text = platform::StrRetToString(name, pidl); !text.empty())
                        return text;
            }
    return id->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
}

void TKivBaseShellListView::DoData(classlib::TListItem* Item)
{
    LoadCaption(dynamic_cast<TKivCheckableListItem*>(Item));
    classlib::TCustomListView::DoData(Item);
}

void TKivBaseShellListView::GetItemName(TKivCheckableListItem*, std::wstring&) {}

void TKivBaseShellListView::DoGetImageIndex(classlib::TListItem* Item)
{
    auto* item = dynamic_cast<TKivCheckableListItem*>(Item);
    if (item && !item->Initialized() && !fThumbnails) {
        item->SetInitialized(true);
        if (IItemIdListPtr id = item->AbsoluteItemIdList()) {
            auto work = platform::ComPtr<IWorkItem>::Adopt(
                new TIconWorkItem(id, {TKivIconType::itNormal, TKivIconType::itOverlay}, &fViewers,
                                  reinterpret_cast<std::intptr_t>(Item), RequestToken(item)));
            TWorkerPool::GlobalInstance()->AddWorkItem(work, TPriority::Normal);
        }
        LoadCheckState(item);
    }
    classlib::TCustomListView::DoGetImageIndex(Item);
}

void TKivBaseShellListView::SetIconSpacingValue(int Value)
{
    fIconSpacing = Value;
    if (Value < 0) {
        SetIconSpacing(-1, -1);
        return;
    }
    classlib::TCustomImageList* images = LargeImages() ? LargeImages() : fThumbNailImages.get();
    SetIconSpacing(images->Width() + Value, images->Height() + Value);
}

void TKivBaseShellListView::CreateWnd()
{
    ApplySystemImages(false);
    if (!fSystemFontApplied && fUseSystemFont && !ParentFont())
        SetUseSystemFont(true);
    if (fThumbnails)
        SetLargeImages(fThumbNailImages.get());
    classlib::TCustomListView::CreateWnd();
    if (fIconSpacing >= 0)
        SetIconSpacingValue(fIconSpacing);
    if (ExplorerTheme() != fUseSystemStyles)
        SetExplorerTheme(fUseSystemStyles);
    RegisterDropTarget();
    if (fRestoreStateNeeded)
        RestoreState();
}

} // namespace navora

namespace navora {

bool TKivBaseShellListView::IsCustomDrawn() const
{
    // Always on, so that an item's own text colour can be applied.
    return true;
}

bool TKivBaseShellListView::CustomDrawItem(classlib::TListItem* Item, classlib::TCustomDrawState State,
                                           classlib::TCustomDrawStage Stage)
{
    if (Stage == classlib::cdPrePaint)
        if (auto* item = dynamic_cast<TKivCheckableListItem*>(Item);
            item && item->TextColor() != classlib::clWindowText) {
            Canvas().Font().SetColor(item->TextColor());
            Canvas().Brush().SetColor(Color());
        }
    return classlib::TCustomListView::CustomDrawItem(Item, State, Stage);
}

void TKivBaseShellListView::DistributeCustomValues(TKivCheckableListItem* pItem)
{
    if (!pItem || !fShellColumns.HasExtraFields() || !pItem->HasSubItems())
        return;
    classlib::TStrings& texts = pItem->classlib::TListItem::SubItems();
    const int first = fNameColumnFixed ? 1 : 0;
    for (int i = first; i < fShellColumns.Count(); ++i) {
        const int surplusAt = fShellColumns.Count() - 1;
        if (texts.Count() <= surplusAt)
            break;
        TKivShellListColumn* column = fShellColumns[i];
        if (!column->IsCustom())
            continue;
        const std::wstring text = texts[surplusAt];
        texts.Delete(surplusAt);
        pItem->SetValueByKey(column->ShColumnId(), text);
    }
}

} // namespace navora
