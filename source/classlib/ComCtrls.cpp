// TPageControl and TTabSheet.
#include <windows.h>

#include <commctrl.h>

#include "classlib/ComCtrls.h"

#include <algorithm>

namespace classlib {

// ---------------------------------------------------------------------------------------------------------
// TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner)
{
    SetColor(clBtnFace);
    // A sheet starts hidden; ShowActivePage shows it once it becomes the active page.
    TControl::SetVisible(false);
}

// Takes the sheet out of the page list, which holds plain pointers. The link is already null when
// the page control was destroyed first, since its destructor clears it.
TTabSheet::~TTabSheet()
{
    if (fPageControl)
        fPageControl->RemovePage(this);
}

void TTabSheet::SetParent(TWinControl* AParent)
{
    // A page control as parent also has to list the sheet, so that case goes through
    // SetPageControl. Any other parent, null included, first takes the sheet off its old page
    // control.
    if (auto* pc = dynamic_cast<TPageControl*>(AParent)) {
        SetPageControl(pc);
        return;
    }
    if (fPageControl)
        fPageControl->RemovePage(this);
    TWinControl::SetParent(AParent);
}

void TTabSheet::SetPageControl(TPageControl* Value)
{
    if (fPageControl == Value)
        return;
    if (fPageControl)
        fPageControl->RemovePage(this);
    // The qualified call skips this class's override, which would lead straight back here. The
    // parent is set before InsertPage, because that may show and align the sheet at once.
    TWinControl::SetParent(Value);
    if (Value)
        Value->InsertPage(this);
}

int TTabSheet::PageIndex() const
{
    if (!fPageControl)
        return -1;
    auto& pages = fPageControl->fPages;
    auto it = std::find(pages.begin(), pages.end(), this);
    return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

void TTabSheet::SetPageIndex(int Value)
{
    if (!fPageControl)
        return;
    auto& pages = fPageControl->fPages;
    auto it = std::find(pages.begin(), pages.end(), this);
    if (it == pages.end())
        return;
    pages.erase(it);
    // Clamped after the erase, so the upper limit is the end of the shortened list: with three
    // pages, a Value of 5 becomes 2 and the page goes last. The active page stays the same object,
    // and UpdateTabs selects it again at its new position.
    Value = std::clamp(Value, 0, static_cast<int>(pages.size()));
    pages.insert(pages.begin() + Value, this);
    fPageControl->UpdateTabs();
}

int TTabSheet::TabIndex() const
{
    if (!fPageControl || !fTabVisible)
        return -1;
    // Counts the visible tabs before this one, the same numbering UpdateTabs gives the control.
    // With pages A, B (hidden) and C, C has page index 2 but tab index 1.
    int index = 0;
    for (TTabSheet* p : fPageControl->fPages) {
        if (p == this)
            return index;
        if (p->fTabVisible)
            ++index;
    }
    return -1;
}

void TTabSheet::SetTabVisible(bool Value)
{
    if (fTabVisible == Value)
        return;
    // Only the tab goes or comes back. The page keeps its place in the list and, if it is active,
    // stays active with a TabIndex of -1.
    fTabVisible = Value;
    if (fPageControl)
        fPageControl->UpdateTabs();
}

void TTabSheet::SetImageIndex(int Value)
{
    if (fImageIndex == Value)
        return;
    fImageIndex = Value;
    if (fPageControl)
        fPageControl->UpdateTabs();
}

void TTabSheet::TextChanged()
{
    if (fPageControl)
        fPageControl->UpdateTabs();
}

// ---------------------------------------------------------------------------------------------------------
// TPageControl

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner)
{
    SetTabStop(true);
    SetColor(clBtnFace);
    TControl::UpdateBounds(0, 0, 289, 193);
    fImageChangeLink.OnChange = [this](TObject*) { ApplyImages(); };
}

TPageControl::~TPageControl()
{
    // The pages outlive this part of the object (the base destroys its children): let them go free.
    for (TTabSheet* p : fPages)
        p->fPageControl = nullptr;
    fPages.clear();
    fActivePage = nullptr;
    // The change link is a member of this object, so the image list must drop its pointer to it
    // before it goes.
    if (fImages) {
        fImages->UnRegisterChanges(&fImageChangeLink);
        fImages->RemoveFreeNotification(this);
    }
}

TTabSheet* TPageControl::Pages(int Index) const
{
    if (Index < 0 || Index >= PageCount())
        throw EListError(L"List index out of bounds (" + std::to_wstring(Index) + L")");
    return fPages[static_cast<size_t>(Index)];
}

void TPageControl::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.WinClassName = WC_TABCONTROLW;
    Params.Style |= TCS_TABS | TCS_FOCUSONBUTTONDOWN;
}

void TPageControl::CreateWnd()
{
    TWinControl::CreateWnd();
    if (fImages)
        SendMessageW(HandleValue(), TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(fImages->Handle()));
    // Pages added before the window existed have no tabs yet, as UpdateTabs does nothing without a
    // handle.
    UpdateTabs();
}

void TPageControl::InsertPage(TTabSheet* Page)
{
    if (std::find(fPages.begin(), fPages.end(), Page) != fPages.end())
        return;
    fPages.push_back(Page);
    // Must come before SetActivePage, which ignores a page that does not point back to this
    // control.
    Page->fPageControl = this;
    UpdateTabs();
    if (!fActivePage)
        SetActivePage(Page);
    else
        ShowActivePage();
}

void TPageControl::RemovePage(TTabSheet* Page)
{
    auto it = std::find(fPages.begin(), fPages.end(), Page);
    if (it == fPages.end())
        return;
    // The position is kept because the erase invalidates the iterator. In A, B, C, removing an
    // active B (1) activates C, now at 1; removing an active C (2) is limited to 1 and activates
    // B.
    size_t index = static_cast<size_t>(it - fPages.begin());
    fPages.erase(it);
    Page->fPageControl = nullptr;
    if (fActivePage == Page) {
        fActivePage = nullptr;
        // The next page takes its place, or the one before when it was the last.
        if (!fPages.empty())
            fActivePage = fPages[std::min(index, fPages.size() - 1)];
    }
    // During destruction only the list and the pointers are kept right; the tabs and the layout
    // are left alone.
    if (!ComponentState().Contains(csDestroying)) {
        UpdateTabs();
        ShowActivePage();
    }
}

int TPageControl::ActivePageIndex() const
{
    return fActivePage ? fActivePage->PageIndex() : -1;
}

void TPageControl::SetActivePageIndex(int Value)
{
    // An index out of range means no active page, which hides them all.
    SetActivePage(Value >= 0 && Value < PageCount() ? fPages[static_cast<size_t>(Value)] : nullptr);
}

void TPageControl::SetActivePage(TTabSheet* Page)
{
    if (Page && Page->fPageControl != this)
        return;
    // Asks no CanChange and calls no DoChange: those belong to changes by the user and to
    // SelectNextPage.
    fActivePage = Page;
    if (HandleAllocated())
        SendMessageW(HandleValue(), TCM_SETCURSEL, static_cast<WPARAM>(Page ? Page->TabIndex() : -1), 0);
    ShowActivePage();
}

bool TPageControl::SelectNextPage(bool GoForward)
{
    int n = PageCount();
    if (n == 0)
        return false;
    int i = ActivePageIndex();
    for (int step = 0; step < n; ++step) {
        // Steps with wrap-around. With three pages, forward from 2 gives 0 and backward from 0
        // gives 2; with no active page (-1), forward starts at 0 and backward at 2.
        i = GoForward ? (i + 1) % n : (i <= 0 ? n : i) - 1;
        TTabSheet* p = fPages[static_cast<size_t>(i)];
        // Back at the start: no other page has a visible tab.
        if (p == fActivePage)
            return false;
        if (p->TabVisible()) {
            if (!CanChange())
                return false;
            SetActivePage(p);
            DoChange();
            return true;
        }
    }
    return false;
}

void TPageControl::ShowActivePage()
{
    // Walks a copy, so a change of fPages while a page is being hidden cannot upset the loop.
    for (TTabSheet* p : std::vector<TTabSheet*>(fPages))
        if (p != fActivePage)
            p->SetVisible(false);
    if (fActivePage) {
        fActivePage->SetVisible(true);
        fActivePage->BringToFront();
    }
    Realign();
}

void TPageControl::UpdateTabs()
{
    if (!HandleAllocated())
        return;
    HWND wnd = HandleValue();
    // Deleting the tabs also loses the control's selection, so it is set again once they are back.
    SendMessageW(wnd, TCM_DELETEALLITEMS, 0, 0);
    int index = 0;
    for (TTabSheet* p : fPages) {
        if (!p->TabVisible())
            continue;
        // The item needs a writable text pointer, and this local copy stays alive until the insert
        // message returns.
        std::wstring caption = p->Caption();
        TCITEMW item{};
        item.mask = TCIF_TEXT | TCIF_IMAGE;
        item.pszText = caption.data();
        item.iImage = p->ImageIndex();
        SendMessageW(wnd, TCM_INSERTITEMW, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&item));
    }
    if (fActivePage)
        SendMessageW(wnd, TCM_SETCURSEL, static_cast<WPARAM>(fActivePage->TabIndex()), 0);
    Realign();
}

TRect TPageControl::AlignRect() const
{
    if (HandleAllocated()) {
        RECT r;
        GetClientRect(HandleValue(), &r);
        // With FALSE the message turns the window's rectangle into the area left for the pages
        // below the tabs.
        SendMessageW(HandleValue(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // Before the window exists: the tab row is about one line of text plus the tab's frame.
    int tabHeight = std::abs(Font().Height()) + MulDiv(10, CurrentPPI(), 96);
    int border = MulDiv(4, CurrentPPI(), 96);
    // At 96 PPI with a font height of -12, the row is 12 + 10 = 22 and the border 4, so a 289 x
    // 193 control gives {4, 26, 285, 189}. The max calls keep a very small control from yielding a
    // negative width or height.
    return {border, tabHeight + border, std::max(border, Width() - border), std::max(tabHeight + border, Height() - border)};
}

void TPageControl::AlignControls(TControl* AControl, TRect& Rect)
{
    // Hidden pages get the same bounds as the active one, each filling the whole page area.
    for (TTabSheet* p : fPages)
        p->SetBoundsFromLayout(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
    TWinControl::AlignControls(AControl, Rect);
}

void TPageControl::FontChanged()
{
    TWinControl::FontChanged();
    Realign();
}

void TPageControl::SetImages(TCustomImageList* Value)
{
    if (fImages == Value)
        return;
    if (fImages) {
        fImages->UnRegisterChanges(&fImageChangeLink);
        fImages->RemoveFreeNotification(this);
    }
    fImages = Value;
    if (fImages) {
        // The change link reports a new handle or new images; the free notification reports the
        // list's destruction, on which Notification drops the pointer.
        fImages->RegisterChanges(&fImageChangeLink);
        fImages->FreeNotification(this);
    }
    ApplyImages();
}

void TPageControl::ApplyImages()
{
    if (!HandleAllocated())
        return;
    SendMessageW(HandleValue(), TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(fImages ? fImages->Handle() : nullptr));
    // The tab height follows the image size.
    Realign();
    InvalidateRect(HandleValue(), nullptr, TRUE);
}

void TPageControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == static_cast<TComponent*>(fImages)) {
        fImages = nullptr;
        if (HandleAllocated())
            SendMessageW(HandleValue(), TCM_SETIMAGELIST, 0, 0);
    }
}

void TPageControl::WndProc(TMessage& Message)
{
    if (Message.Msg == CN_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(Message.LParam);
        if (hdr->code == TCN_SELCHANGING) {
            // The control reads the result the other way round: TRUE refuses the change.
            Message.Result = CanChange() ? FALSE : TRUE;
            return;
        }
        if (hdr->code == TCN_SELCHANGE) {
            // The control has already switched, so its tab number only has to be matched to a
            // page. That goes by TabIndex, since hidden pages shift the positions; they answer -1,
            // which the test for tab >= 0 keeps from matching when no tab is selected.
            int tab = static_cast<int>(SendMessageW(HandleValue(), TCM_GETCURSEL, 0, 0));
            for (TTabSheet* p : fPages)
                if (p->TabIndex() == tab && tab >= 0) {
                    fActivePage = p;
                    break;
                }
            ShowActivePage();
            DoChange();
            return;
        }
    }
    TWinControl::WndProc(Message);
}

void TPageControl::DoChange()
{
    if (OnChange)
        OnChange(this);
}

bool TPageControl::CanChange()
{
    // Without a handler the change is allowed.
    bool allow = true;
    if (OnChanging)
        OnChanging(this, allow);
    return allow;
}

} // namespace classlib
