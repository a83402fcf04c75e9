// TCustomListView: the window, its notifications and custom drawing.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.ListView.h"
#include "classlib/ComCtrls.Common.h"
#include "classlib/ComCtrls.CustomDraw.h"
#include "platform/UniqueAny.h"

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// ---------------------------------------------------------------------------------------------------------
// The window

void TCustomListView::CreateParams(TCreateParams& Params)
{
    // The base class fills in Params first; the lines below adjust its result, so the order
    // matters.
    TWinControl::CreateParams(Params);
    Params.WinClassName = WC_LISTVIEWW;
    static constexpr DWORD kStyles[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
    // With LVS_OWNERDATA the control holds no items, only a count, and asks for texts, images and
    // states through GetDispInfo. LVS_SHAREIMAGELISTS keeps it from destroying the image lists
    // when its window goes.
    Params.Style |= LVS_OWNERDATA | LVS_SHAREIMAGELISTS | kStyles[fViewStyle];
    if (!fMultiSelect)
        Params.Style |= LVS_SINGLESEL;
    if (!fReadOnly)
        Params.Style |= LVS_EDITLABELS;
    if (!fHideSelection)
        Params.Style |= LVS_SHOWSELALWAYS;
    if (!fShowColumnHeaders)
        Params.Style |= LVS_NOCOLUMNHEADER;
    if (!fColumnClick)
        Params.Style |= LVS_NOSORTHEADER;
    if (fIconOptions.Arrangement() == iaLeft)
        Params.Style |= LVS_ALIGNLEFT;
    if (fIconOptions.AutoArrange())
        Params.Style |= LVS_AUTOARRANGE;
    if (!fIconOptions.WrapText())
        Params.Style |= LVS_NOLABELWRAP;
    Params.ExStyle = (Params.ExStyle & ~static_cast<DWORD>(WS_EX_CONTROLPARENT)) | WS_EX_CLIENTEDGE;
}

// Brings a new window up to the state kept in the fields, because a window can be destroyed and
// made again during the life of the object. Columns come before their order, and the item count
// before scrolling to the focused row.
void TCustomListView::CreateWnd()
{
    TWinControl::CreateWnd();
    HWND wnd = HandleValue();
    // Owner data: the control asks for these parts of an item's state while painting.
    SendMessageW(wnd, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK | LVIS_OVERLAYMASK | LVIS_CUT | LVIS_DROPHILITED, 0);
    UpdateExtendedStyle();
    if (fExplorerTheme)
        SetWindowTheme(wnd, L"Explorer", nullptr);
    ApplyImageList(LVSIL_NORMAL);
    ApplyImageList(LVSIL_SMALL);
    ApplyImageList(LVSIL_STATE);
    // Sorts the columns by their number in the control, which can differ from their order in
    // fColumns. Columns numbered 2, 0, 1 are thus inserted as 0, 1, 2. Empty slots are passed
    // over.
    std::vector<TListColumn*> byControlIndex(fColumns->fColumns.size());
    for (const auto& c : fColumns->fColumns)
        if (c->fControlIndex >= 0 && static_cast<size_t>(c->fControlIndex) < byControlIndex.size())
            byControlIndex[static_cast<size_t>(c->fControlIndex)] = c.get();
    for (TListColumn* c : byControlIndex)
        if (c)
            InsertControlColumn(c);
    ApplyColumnOrder();
    if (fIconSpacingX >= 0 && fIconSpacingY >= 0)
        SendMessageW(wnd, LVM_SETICONSPACING, 0, MAKELPARAM(fIconSpacingX, fIconSpacingY));
    // The new window knows of no rows yet, so the count is marked as pending whatever the old
    // window had been told.
    fCountDirty = true;
    SyncItemCount();
    if (fFocusedItem)
        SendMessageW(wnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(fFocusedItem->fIndex), FALSE);
    if (!fBackgroundImage.empty())
        ApplyBackgroundImage();
}

// Column widths and order may have been changed by the user and are known only to the control, so
// they are read back before the window goes. CreateWnd then starts from these values.
void TCustomListView::DestroyWnd()
{
    HWND wnd = HandleValue();
    for (const auto& c : fColumns->fColumns)
        c->fWidth = static_cast<int>(SendMessageW(wnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c->fControlIndex), 0));
    ReadColumnOrder();
    // A pending count is dropped with the window; CreateWnd marks it again for the next one.
    fCountDirty = false;
    TWinControl::DestroyWnd();
}

void TCustomListView::GetDispInfo(NMLVDISPINFOW& Info)
{
    LVITEMW& lv = Info.item;
    // The control's row count can lag behind the list for a while, so a request for a row that is
    // already gone is left unanswered.
    if (lv.iItem < 0 || lv.iItem >= fItems->Count())
        return;
    TListItem* item = fItems->fItems[static_cast<size_t>(lv.iItem)].get();
    if (lv.mask & LVIF_TEXT) {
        // The handler must run before the text is read, as it may be what supplies the text.
        DoData(item);
        if (lv.iSubItem == 0)
            CopyToBuffer(item->Caption(), lv.pszText, lv.cchTextMax);
        else {
            fDispText = GetSubItemText(item, lv.iSubItem);
            CopyToBuffer(fDispText, lv.pszText, lv.cchTextMax);
        }
    }
    if (lv.mask & LVIF_IMAGE) {
        if (lv.iSubItem == 0) {
            DoGetImageIndex(item);
            lv.iImage = item->fImageIndex;
        } else {
            // Only the first column shows an image; -1 means none.
            lv.iImage = -1;
        }
    }
    if (lv.mask & LVIF_STATE) {
        UINT state = 0;
        // State images count from 1: the check box images are 1 for unchecked and 2 for checked,
        // and a state index of 0 becomes image 1. With check boxes on, the item's own state index
        // is not used.
        if (fCheckboxes)
            state |= INDEXTOSTATEIMAGEMASK(item->Checked() ? 2 : 1);
        else if (item->fStateIndex >= 0)
            state |= INDEXTOSTATEIMAGEMASK(static_cast<UINT>(item->fStateIndex) + 1);
        if (item->fOverlayIndex >= 0)
            state |= INDEXTOOVERLAYMASK(static_cast<UINT>(item->fOverlayIndex) + 1);
        if (item->Cut())
            state |= LVIS_CUT;
        if (item->DropTarget())
            state |= LVIS_DROPHILITED;
        // Only the bits asked for are replaced. If stateMask names just LVIS_CUT, the other bits
        // of lv.state stay as the control sent them.
        lv.state = (lv.state & ~lv.stateMask) | (state & lv.stateMask);
    }
    if (lv.mask & LVIF_INDENT)
        lv.iIndent = 0;
}

// Column counts from 1 here, because column 0 is the caption: column 1 reads subitem 0. A row with
// fewer subitems than there are columns gives an empty text.
std::wstring TCustomListView::GetSubItemText(TListItem* Item, int Column)
{
    TStrings& subItems = Item->SubItems();
    return Column - 1 < subItems.Count() ? subItems.Get(Column - 1) : std::wstring();
}

// Carries selection and focus changes from the control over to the items, for the rows From to To
// inclusive. The range is cut to the existing items.
void TCustomListView::HandleStateChange(int From, int To, UINT NewState, UINT OldState)
{
    // Keeps only the bits that differ. Going from selected to selected and focused leaves
    // LVIS_FOCUSED alone, so the selection is not reported twice.
    UINT changed = (NewState ^ OldState) & (LVIS_SELECTED | LVIS_FOCUSED);
    if (!changed || fMirroring)
        return;
    fMirroring = true; // the control already shows this state
    try {
        // The count is read on every turn, because a handler called on the way may remove items.
        for (int i = std::max(From, 0); i <= To && i < fItems->Count(); ++i) {
            TListItem* item = fItems->fItems[static_cast<size_t>(i)].get();
            if (changed & LVIS_SELECTED)
                ItemStateChanged(item, TListItem::kSelected, (NewState & LVIS_SELECTED) != 0);
            if (changed & LVIS_FOCUSED)
                ItemStateChanged(item, TListItem::kFocused, (NewState & LVIS_FOCUSED) != 0);
        }
    } catch (...) {
        // The flag must be cleared on an exception as well, or every later state change from the
        // control would be ignored.
        fMirroring = false;
        throw;
    }
    fMirroring = false;
}

// LVFI_SUBSTRING (the same request as LVFI_PARTIAL), which the MinGW headers lack.
constexpr UINT kFindSubstring = 0x0004;

// An owner-data control asks its parent for the item it is to find (incremental search, LVM_FINDITEM).
int TCustomListView::HandleFindItem(NMLVFINDITEMW& Find)
{
    const LVFINDINFOW& info = Find.lvfi;
    // The flags are tested in this order, so a data search wins over a position search, and that
    // over text. With none of them set, the search is for the exact text.
    TItemFind kind = (info.flags & LVFI_PARAM)                      ? ifData
                     : (info.flags & LVFI_NEARESTXY)                ? ifNearest
                     : (info.flags & (LVFI_PARTIAL | kFindSubstring)) ? ifPartialString
                                                                      : ifExactString;
    // The text is taken only for text searches; a null pointer counts as an empty text.
    std::wstring text = (kind == ifPartialString || kind == ifExactString) && info.psz ? info.psz : L"";
    TSearchDirection direction = info.vkDirection == VK_LEFT    ? sdLeft
                                 : info.vkDirection == VK_RIGHT ? sdRight
                                 : info.vkDirection == VK_UP    ? sdAbove
                                 : info.vkDirection == VK_DOWN  ? sdBelow
                                                                : sdAll;
    // The result goes back to the control as the answer to its notification: the row found, or -1
    // for none.
    return OwnerDataFind(kind, text, TPoint(info.pt.x, info.pt.y), reinterpret_cast<const void*>(info.lParam),
                         Find.iStart, direction, (info.flags & LVFI_WRAP) != 0);
}

LRESULT TCustomListView::HandleNotify(NMHDR& Header)
{
    switch (Header.code) {
    case LVN_GETDISPINFOW:
        GetDispInfo(reinterpret_cast<NMLVDISPINFOW&>(Header));
        return 0;
    case LVN_ODCACHEHINT:
        return 0;
    case LVN_ODFINDITEMW:
        return HandleFindItem(reinterpret_cast<NMLVFINDITEMW&>(Header));
    case LVN_BEGINDRAG:
    case LVN_BEGINRDRAG: {
        auto& nm = reinterpret_cast<NMLISTVIEW&>(Header);
        if (nm.iItem >= 0 && nm.iItem < fItems->Count())
            DoBeginDrag(fItems->Item(nm.iItem), Header.code == LVN_BEGINDRAG ? mbLeft : mbRight);
        return 0;
    }
    case LVN_ITEMCHANGING: {
        auto& nm = reinterpret_cast<NMLISTVIEW&>(Header);
        // Changes made while fMirroring or fApplying is set are let through without asking, and so
        // are those for all rows at once, which come with item -1.
        if (!(nm.uChanged & LVIF_STATE) || fMirroring || fApplying || nm.iItem < 0 || nm.iItem >= fItems->Count())
            return FALSE;
        if (!((nm.uNewState ^ nm.uOldState) & (LVIS_SELECTED | LVIS_FOCUSED)))
            return FALSE;
        // TRUE tells the control to refuse the change, so the answer of CanChange is turned round.
        return CanChange(fItems->Item(nm.iItem), ctState) ? FALSE : TRUE;
    }
    case LVN_ITEMCHANGED: {
        auto& nm = reinterpret_cast<NMLISTVIEW&>(Header);
        if (nm.uChanged & LVIF_STATE) {
            // Item -1 stands for every row, as when the whole selection is cleared at once.
            if (nm.iItem < 0)
                HandleStateChange(0, fItems->Count() - 1, nm.uNewState, nm.uOldState);
            else
                HandleStateChange(nm.iItem, nm.iItem, nm.uNewState, nm.uOldState);
        }
        return 0;
    }
    // An owner-data control reports a range of rows with one notification, for example on a
    // selection with Shift, instead of one for each row.
    case LVN_ODSTATECHANGED: {
        auto& nm = reinterpret_cast<NMLVODSTATECHANGE&>(Header);
        HandleStateChange(nm.iFrom, nm.iTo, nm.uNewState, nm.uOldState);
        return 0;
    }
    case LVN_COLUMNCLICK: {
        auto& nm = reinterpret_cast<NMLISTVIEW&>(Header);
        if (TListColumn* column = fColumns->FindByControlIndex(nm.iSubItem))
            ColClick(column);
        return 0;
    }
    case LVN_BEGINLABELEDITW: {
        auto& nm = reinterpret_cast<NMLVDISPINFOW&>(Header);
        // TRUE stops the edit before the control shows its edit box.
        if (fReadOnly || nm.item.iItem < 0 || nm.item.iItem >= fItems->Count())
            return TRUE;
        bool allow = CanEdit(fItems->Item(nm.item.iItem));
        fEditing = allow;
        return allow ? FALSE : TRUE;
    }
    case LVN_ENDLABELEDITW: {
        auto& nm = reinterpret_cast<NMLVDISPINFOW&>(Header);
        fEditing = false;
        if (nm.item.iItem < 0 || nm.item.iItem >= fItems->Count())
            return FALSE;
        TListItem* item = fItems->Item(nm.item.iItem);
        // A null text means the user gave up the edit; an empty but valid text is a real answer
        // and goes on as the new caption.
        if (!nm.item.pszText) {
            DoCancelEdit(item);
            return FALSE;
        }
        std::wstring text = nm.item.pszText;
        bool accept = true;
        Edit(item, text, accept);
        if (accept)
            item->SetCaption(text);
        return FALSE; // the item keeps its caption itself
    }
    case LVN_GETINFOTIPW: {
        auto& nm = reinterpret_cast<NMLVGETINFOTIPW&>(Header);
        if (nm.iItem < 0 || nm.iItem >= fItems->Count())
            return 0;
        // LVGIT_UNFOLDED means the label is already fully visible, so repeating it is pointless
        // and the tip starts empty. Otherwise it starts with the full text of a label that is cut
        // off. A handler can change either one.
        std::wstring tip = nm.pszText && !(nm.dwFlags & LVGIT_UNFOLDED) ? std::wstring(nm.pszText) : std::wstring();
        DoInfoTip(fItems->Item(nm.iItem), tip);
        CopyToBuffer(tip, nm.pszText, nm.cchTextMax);
        return 0;
    }
    case NM_CUSTOMDRAW:
        return HandleCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW&>(Header));
    case NM_DBLCLK:
        return 0;
    default:
        return 0;
    }
}

// True means the notification is settled and Result is the answer; false lets WndProc pass it on
// to the base class.
bool TCustomListView::HandleHeaderNotify(NMHDR& Header, LRESULT& Result)
{
    switch (Header.code) {
    case HDN_ITEMCHANGINGW:
    case HDN_ITEMCHANGINGA: {
        auto& nm = reinterpret_cast<NMHEADERW&>(Header);
        if (!nm.pitem || !(nm.pitem->mask & HDI_WIDTH))
            return false;
        if (TListColumn* column = fColumns->FindByControlIndex(nm.iItem)) {
            int width = nm.pitem->cxy;
            // A limit of zero or less means no limit. The maximum is applied last and so wins if
            // the two contradict each other.
            if (column->fMinWidth > 0 && width < column->fMinWidth)
                width = column->fMinWidth;
            if (column->fMaxWidth > 0 && width > column->fMaxWidth)
                width = column->fMaxWidth;
            // With a minimum of 50, a drag to 30 is refused and a width of 50 is posted. That
            // message comes through here again, but 50 is already within the limits, so it passes
            // and nothing repeats.
            if (width != nm.pitem->cxy) {
                // Refuse this step and apply the limit instead.
                PostMessageW(HandleValue(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nm.iItem), width);
                Result = TRUE;
                return true;
            }
        }
        return false;
    }
    case HDN_ENDDRAG:
        // The control applies the new order after this notification: read it afterwards.
        PostMessageW(HandleValue(), fColumnOrderMessage, 0, 0);
        return false;
    case NM_RCLICK: {
        // Where the button went up, not where the pointer is now: it may have moved on since, and under Wine
        // the cursor position can still be an earlier one for a moment.
        const DWORD at = GetMessagePos();
        // The casts to short keep the sign: coordinates are negative on a monitor left of or above
        // the main one.
        POINT screen{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
        HDHITTESTINFO hit{};
        hit.pt = screen;
        ::ScreenToClient(Header.hwndFrom, &hit.pt);
        int index = static_cast<int>(SendMessageW(Header.hwndFrom, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        POINT client = screen;
        ::ScreenToClient(HandleValue(), &client);
        // The hit test gives -1 beside the columns, and the event then gets a null column. The
        // point is converted a second time because the header and the list view have different
        // client origins.
        ColRightClick(index >= 0 ? fColumns->FindByControlIndex(index) : nullptr, TPoint(client));
        Result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

// Runs once for each stage of a paint. What one stage returns decides which later stages the
// control reports, so item and subitem events depend on the flags chosen before them.
LRESULT TCustomListView::HandleCustomDraw(NMLVCUSTOMDRAW& Draw)
{
    if (!IsCustomDrawn())
        return CDRF_DODEFAULT;
    TCustomDrawCanvasScope canvas(fCanvas, Draw.nmcd.hdc, Font(), Color());
    // Makes the current draw data reachable through fCustomDraw for the length of this call, so
    // methods called by a handler can use it.
    ScopedValue<NMLVCUSTOMDRAW*> current(fCustomDraw, &Draw);
    LRESULT result = CDRF_DODEFAULT;
    DWORD stage = Draw.nmcd.dwDrawStage;
    int index = static_cast<int>(Draw.nmcd.dwItemSpec);
    // Null for stages that concern the whole control or a row that no longer exists; the item
    // stages below test for it and leave the default result.
    TListItem* item = index >= 0 && index < fItems->Count() ? fItems->Item(index) : nullptr;
    TCustomDrawState state = CustomDrawStateOf(Draw.nmcd.uItemState);
    switch (stage) {
    case CDDS_PREPAINT:
        // Item stages are requested here. If the handler declines default drawing, the control
        // paints nothing itself and no item events follow.
        result = CustomDraw(Draw.nmcd.rc, cdPrePaint) ? (CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT) : CDRF_SKIPDEFAULT;
        break;
    case CDDS_POSTPAINT:
        CustomDraw(Draw.nmcd.rc, cdPostPaint);
        break;
    case CDDS_ITEMPREPAINT:
        if (item) {
            // Subitem stages are requested only when there is a handler for them, which spares a
            // round of notifications for every cell.
            result =
                CustomDrawItem(item, state, cdPrePaint)
                    ? (CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT | (OnAdvancedCustomDrawSubItem ? CDRF_NOTIFYSUBITEMDRAW : 0))
                    : CDRF_SKIPDEFAULT;
            // Colours the handler set on the canvas must be copied into the notification, since
            // the control draws the text itself with those.
            if (result != CDRF_SKIPDEFAULT)
                canvas.ApplyItemColors(Draw.clrText, Draw.clrTextBk);
        }
        break;
    case CDDS_ITEMPOSTPAINT:
        if (item)
            CustomDrawItem(item, state, cdPostPaint);
        break;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        if (item) {
            result = CustomDrawSubItem(item, Draw.iSubItem, state, cdPrePaint) ? CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT
                                                                               : CDRF_SKIPDEFAULT;
            if (result != CDRF_SKIPDEFAULT)
                canvas.ApplyItemColors(Draw.clrText, Draw.clrTextBk);
        }
        break;
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM:
        if (item)
            CustomDrawSubItem(item, Draw.iSubItem, state, cdPostPaint);
        break;
    default:
        break;
    }
    return result;
}

void TCustomListView::PaintEmptyText(HDC DC)
{
    RECT client;
    GetClientRect(HandleValue(), &client);
    // The text starts 10 pixels from the top, or that far below a visible header: a header 24
    // pixels high moves it to 34.
    int top = 10;
    if (fViewStyle == vsReport && fShowColumnHeaders)
        if (HWND header = reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETHEADER, 0, 0))) {
            RECT hr;
            if (IsWindowVisible(header) && GetWindowRect(header, &hr))
                top += hr.bottom - hr.top;
        }
    RECT r{client.left, top, client.right, client.bottom};
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(HandleValue(), WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(DC, font) : nullptr;
    SetBkMode(DC, TRANSPARENT);
    SetTextColor(DC, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(DC, fEmptyText.c_str(), static_cast<int>(fEmptyText.size()), &r,
              DT_CENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX | DT_TOP);
    // The old font goes back into the DC, because the selected font belongs to the window and the
    // DC to the caller.
    if (old)
        SelectObject(DC, old);
}

// Cases that return have dealt with the message completely; those that break hand it on to the
// base class at the end.
void TCustomListView::WndProc(TMessage& Message)
{
    // Items added since the last message reach the control before it handles anything else (never from
    // inside one of its own notifications).
    if (fCountDirty && HandleAllocated() && Message.Msg < CN_BASE && Message.Msg != WM_NOTIFY &&
        Message.Msg != WM_NCDESTROY && Message.Msg != WM_DESTROY && fItems->fUpdateCount == 0)
        SyncItemCount();

    switch (Message.Msg) {
    case CN_NOTIFY:
        Message.Result = HandleNotify(*reinterpret_cast<NMHDR*>(Message.LParam));
        return;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(Message.LParam);
        // The header is a child of the list view, so its notifications arrive here as WM_NOTIFY.
        // Only those of the view's own header are taken.
        HWND ownHeader = HandleAllocated() ? reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETHEADER, 0, 0)) : nullptr;
        if (header && header->hwndFrom == ownHeader && ownHeader) {
            LRESULT result = 0;
            if (HandleHeaderNotify(*header, result)) {
                Message.Result = result;
                return;
            }
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (fCheckboxes) {
            LVHITTESTINFO hit{};
            hit.pt = {XOf(Message.LParam), YOf(Message.LParam)};
            int i = static_cast<int>(SendMessageW(HandleValue(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
            if (i >= 0 && i < fItems->Count() && (hit.flags & LVHT_ONITEMSTATEICON)) {
                // Owner data: the items keep the check marks, so the click is ours alone.
                ToggleCheck(fItems->Item(i));
                // The control never sees this click, so a click on a check box leaves selection
                // and focus alone.
                Message.Result = 0;
                return;
            }
        }
        break;
    case WM_KEYDOWN:
        // GetKeyState is negative while a key is down, so this accepts Space only without Ctrl or
        // Shift. With those keys the control gets it for its own selection handling.
        if (fCheckboxes && Message.WParam == VK_SPACE && !IsEditing() && GetKeyState(VK_CONTROL) >= 0 &&
            GetKeyState(VK_SHIFT) >= 0) {
            if (fFocusedItem)
                ToggleCheck(fFocusedItem);
            Message.Result = 0;
            return;
        }
        break;
    case WM_CONTEXTMENU: {
        HWND ownHeader = reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETHEADER, 0, 0));
        if (ownHeader && reinterpret_cast<HWND>(Message.WParam) == ownHeader)
            return; // the header's right click was reported as a column right click
        break;
    }
    case WM_ERASEBKGND:
        if (fBackgroundStandIn) {
            PaintBackgroundImage(reinterpret_cast<HDC>(Message.WParam));
            // A result of 1 tells Windows that the background is already erased.
            Message.Result = 1;
            return;
        }
        break;
    case WM_PAINT:
        if (fItems->Count() == 0 && !fEmptyText.empty()) {
            // The control paints first and validates the window; the text then goes on top through
            // a separate DC. In the opposite order the control would paint over it.
            TWinControl::WndProc(Message);
            platform::WindowDC dc(HandleValue());
            PaintEmptyText(dc.Get());
            return;
        }
        break;
    default:
        // The message number is a variable, so it cannot be a case label. The test for zero keeps
        // an unset number from matching message 0.
        if (Message.Msg == fColumnOrderMessage && fColumnOrderMessage) {
            // The order is read before the event, so OnColumnDragged already sees the columns
            // where the user dropped them.
            ReadColumnOrder();
            DoColumnDragged();
            return;
        }
        break;
    }
    TWinControl::WndProc(Message);
    // Any message the control has just handled may have scrolled or resized it, so this follows
    // the base class call.
    if (fBackgroundStandIn)
        KeepBackgroundInPlace();
}

} // namespace classlib
