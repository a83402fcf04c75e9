// TKivBaseShellListView: icons and captions loaded when a row is painted, the icon sizes.
//
// An icon is looked up by an icon work item on the pool, under the item's own token: an item deleted or
// reset meanwhile has cancelled its token, so its result is never applied; the item pointer travels as
// the work item's tag only for that reason.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "navora/Navora.SystemImageList.h"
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
    *ppv = nullptr;
    return E_NOINTERFACE;
}

void STDMETHODCALLTYPE TKivBaseShellListView::TViewers::SetItemImage(int pIconIndex, TKivIconType pIconType,
                                                                      std::intptr_t pTag)
{
    fView->SetItemImage(pIconIndex, pIconType, reinterpret_cast<classlib::TListItem*>(pTag));
}

void STDMETHODCALLTYPE TKivBaseShellListView::TViewers::ThumbnailReady(classlib::TBitmap* pBitmap, int pIndex,
                                                                        std::intptr_t pTag)
{
    auto* item = reinterpret_cast<classlib::TListItem*>(pTag);
    // An item that left the list meanwhile takes nothing (its bitmap is freed).
    if (!item || item->Owner() != &fView->Items()) {
        delete pBitmap;
        return;
    }
    fView->ThumbnailReady(pBitmap, pIndex, item);
}

void STDMETHODCALLTYPE TKivBaseShellListView::TViewers::ItemDataLoaded(
    const platform::ComPtr<IItemIdListWorkItem>& pWorkItem)
{
    fView->ItemDataLoaded(pWorkItem);
}

void TKivBaseShellListView::ItemDataLoaded(const platform::ComPtr<IItemIdListWorkItem>&) {}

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
            platform::ComPtr<ICancellationIndicator> token = item->CancellationToken();
            auto work = platform::ComPtr<IWorkItem>::Adopt(
                new TIconWorkItem(id, {TKivIconType::itNormal, TKivIconType::itOverlay}, &fViewers,
                                  reinterpret_cast<std::intptr_t>(Item), token));
            TWorkerPool::GlobalInstance()->AddWorkItem(work, TPriority::Normal);
        }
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
