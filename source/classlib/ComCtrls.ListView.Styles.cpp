// TIconOptions and the list view's properties that live in the window's styles.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.ListView.h"
#include "classlib/ComCtrls.Common.h"

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// ---------------------------------------------------------------------------------------------------------
// TIconOptions

void TIconOptions::SetArrangement(TIconArrangement Value)
{
    if (fArrangement == Value)
        return;
    // The field is set even without a window; CreateParams reads it when one is made.
    fArrangement = Value;
    fOwner->UpdateStyle(LVS_ALIGNLEFT, Value == iaLeft);
}

void TIconOptions::SetAutoArrange(bool Value)
{
    if (fAutoArrange == Value)
        return;
    fAutoArrange = Value;
    fOwner->UpdateStyle(LVS_AUTOARRANGE, Value);
}

void TIconOptions::SetWrapText(bool Value)
{
    if (fWrapText == Value)
        return;
    fWrapText = Value;
    // The style switches wrapping off, so the value is inverted here, as it is in CreateParams.
    fOwner->UpdateStyle(LVS_NOLABELWRAP, !Value);
}

// ---------------------------------------------------------------------------------------------------------
// Properties that live in the window's styles

void TCustomListView::UpdateStyle(DWORD Mask, bool Set)
{
    // Without a window there is nothing to change: the setters keep their values in fields, and
    // CreateParams builds the same styles from them. A property added on one side needs its
    // counterpart on the other.
    if (HandleAllocated())
        comctrls::UpdateWindowStyle(HandleValue(), Mask, Set);
}

void TCustomListView::SetViewStyle(TViewStyle Value)
{
    if (fViewStyle == Value)
        return;
    fViewStyle = Value;
    if (HandleAllocated()) {
        // Both tables are indexed by TViewStyle and must follow its order, as must the one in
        // CreateParams.
        static constexpr DWORD kViews[] = {LV_VIEW_ICON, LV_VIEW_SMALLICON, LV_VIEW_LIST, LV_VIEW_DETAILS};
        SendMessageW(HandleValue(), LVM_SETVIEW, kViews[Value], 0);
        static constexpr DWORD kStyles[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
        HWND wnd = HandleValue();
        LONG_PTR style = GetWindowLongPtrW(wnd, GWL_STYLE);
        // The view type is a small number inside the style, not a set of flags, so the old one
        // must be masked out first. Report is 1 and small icon is 2; combining them without the
        // mask would give 3, which is list.
        SetWindowLongPtrW(wnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | kStyles[Value]);
        InvalidateRect(wnd, nullptr, TRUE);
    }
}

void TCustomListView::SetMultiSelect(bool Value)
{
    if (fMultiSelect == Value)
        return;
    fMultiSelect = Value;
    // A single-selection list may hold at most one selected item, so the extra ones are deselected
    // before the style changes. The focused item is kept if it is selected, otherwise the one that
    // Selected() returns. With none or one selected there is nothing to do.
    if (!Value && fSelCount > 1) {
        TListItem* keep = fFocusedItem && fFocusedItem->Selected() ? fFocusedItem : Selected();
        for (const auto& item : *fItems)
            if (item.get() != keep && item->Selected())
                item->SetSelected(false);
    }
    UpdateStyle(LVS_SINGLESEL, !Value);
}

void TCustomListView::SetCheckboxes(bool Value)
{
    if (fCheckboxes == Value)
        return;
    fCheckboxes = Value;
    UpdateExtendedStyle();
    // Turning the boxes on makes the control its own state images; StateImages take their place again.
    if (!Value)
        ApplyImageList(LVSIL_STATE);
}

void TCustomListView::SetReadOnly(bool Value)
{
    fReadOnly = Value;
    // This covers edits the control starts itself; LVN_BEGINLABELEDITW tests fReadOnly as well and
    // refuses.
    UpdateStyle(LVS_EDITLABELS, !Value);
}

void TCustomListView::SetHideSelection(bool Value)
{
    fHideSelection = Value;
    UpdateStyle(LVS_SHOWSELALWAYS, !Value);
}

void TCustomListView::SetShowColumnHeaders(bool Value)
{
    fShowColumnHeaders = Value;
    UpdateStyle(LVS_NOCOLUMNHEADER, !Value);
}

void TCustomListView::SetColumnClick(bool Value)
{
    fColumnClick = Value;
    UpdateStyle(LVS_NOSORTHEADER, !Value);
}

// Like the setters below, this only stores its value and has the whole extended style worked out
// again from the fields.
void TCustomListView::SetRowSelect(bool Value)
{
    fRowSelect = Value;
    UpdateExtendedStyle();
}
void TCustomListView::SetGridLines(bool Value)
{
    fGridLines = Value;
    UpdateExtendedStyle();
}
void TCustomListView::SetHotTrack(bool Value)
{
    fHotTrack = Value;
    UpdateExtendedStyle();
}
void TCustomListView::SetFullDrag(bool Value)
{
    fFullDrag = Value;
    UpdateExtendedStyle();
}
void TCustomListView::SetDoubleBuffered(bool Value)
{
    fDoubleBuffered = Value;
    UpdateExtendedStyle();
}
void TCustomListView::SetShowInfoTips(bool Value)
{
    fShowInfoTips = Value;
    UpdateExtendedStyle();
}

void TCustomListView::SetExplorerTheme(bool Value)
{
    if (fExplorerTheme == Value)
        return;
    fExplorerTheme = Value;
    // A null name takes the window back to its default theme.
    if (HandleAllocated())
        SetWindowTheme(HandleValue(), Value ? L"Explorer" : nullptr, nullptr);
}

// Also called by CreateWnd, since the control's extended styles are set by message and cannot be
// part of CreateParams.
void TCustomListView::UpdateExtendedStyle()
{
    if (!HandleAllocated())
        return;
    // The control changes only the bits named in the mask. Every style handled here must be
    // listed, or switching its property off would leave the bit set; extended styles not listed
    // stay as they are.
    DWORD mask = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_TRACKSELECT |
                 LVS_EX_HEADERDRAGDROP | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP | LVS_EX_LABELTIP;
    // Label tips have no property and stay on at all times.
    DWORD style = LVS_EX_LABELTIP;
    if (fCheckboxes)
        style |= LVS_EX_CHECKBOXES;
    if (fRowSelect)
        style |= LVS_EX_FULLROWSELECT;
    if (fGridLines)
        style |= LVS_EX_GRIDLINES;
    if (fHotTrack)
        style |= LVS_EX_TRACKSELECT;
    if (fFullDrag)
        style |= LVS_EX_HEADERDRAGDROP;
    if (fDoubleBuffered)
        style |= LVS_EX_DOUBLEBUFFER;
    if (fShowInfoTips)
        style |= LVS_EX_INFOTIP;
    SendMessageW(HandleValue(), LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style);
}

void TCustomListView::SetEmptyText(const std::wstring& Value)
{
    if (fEmptyText == Value)
        return;
    fEmptyText = Value;
    // The text is painted only while the list is empty, in WM_PAINT, so a repaint is enough to
    // show the new one.
    if (HandleAllocated())
        InvalidateRect(HandleValue(), nullptr, TRUE);
}

void TCustomListView::SetIconSpacing(int SpacingX, int SpacingY)
{
    fIconSpacingX = SpacingX;
    fIconSpacingY = SpacingY;
    if (HandleAllocated()) {
        // One negative value is enough to return both directions to the default spacing, which the
        // control takes as -1: 75 and -1 send -1, while 75 and 60 are packed as low and high word.
        LPARAM spacing = SpacingX < 0 || SpacingY < 0 ? static_cast<LPARAM>(-1) : MAKELPARAM(SpacingX, SpacingY);
        SendMessageW(HandleValue(), LVM_SETICONSPACING, 0, spacing);
        // New spacing does not move icons already placed, so they are arranged again; the other
        // views have no use for it.
        if (fViewStyle == vsIcon || fViewStyle == vsSmallIcon)
            Arrange();
    }
}

void TCustomListView::Arrange()
{
    if (HandleAllocated())
        SendMessageW(HandleValue(), LVM_ARRANGE, LVA_DEFAULT, 0);
}

} // namespace classlib
