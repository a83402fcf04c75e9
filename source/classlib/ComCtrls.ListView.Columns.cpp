// TListColumn, TListColumns and the columns of the control.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.ListView.h"
#include "classlib/ComCtrls.Common.h"
#include "classlib/Themes.h"
#include "platform/UniqueAny.h"

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// ---------------------------------------------------------------------------------------------------------
// TListColumn

TListColumn::TListColumn(TListColumns* AOwner) : fOwner(AOwner) {}

TListColumn::~TListColumn() = default;

// Searches the list by address, so the result is the display position, which can differ from
// fControlIndex once columns have moved. A column that isn't in the list gets -1.
int TListColumn::Index() const
{
    const auto& cols = fOwner->fColumns;
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

// A column outside the list is left alone; a Value out of range is clamped by Move.
void TListColumn::SetIndex(int Value)
{
    int current = Index();
    if (current >= 0 && current != Value)
        fOwner->Move(current, Value);
}

// Sends the column's settings to the control. Without an owner, or before the window exists, the
// fields just keep the values until the column is inserted.
void TListColumn::Changed()
{
    if (fOwner && fOwner->fOwner)
        fOwner->fOwner->UpdateControlColumn(this);
}

void TListColumn::SetCaption(const std::wstring& Value)
{
    // An equal value stops here because Changed sends everything again: format, text, image, width
    // and arrow.
    if (fCaption == Value)
        return;
    fCaption = Value;
    Changed();
}

// Asks the control when there is one, since dragging a header divider or auto-sizing can make the
// real width differ from fWidth. The control is addressed by fControlIndex, not by display
// position.
int TListColumn::Width() const
{
    TCustomListView* view = fOwner ? fOwner->fOwner : nullptr;
    if (view && view->HandleAllocated() && Index() >= 0)
        return static_cast<int>(SendMessageW(view->HandleValue(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(fControlIndex), 0));
    return fWidth;
}

// A limit of 0 means no limit. The maximum is applied last and so wins over a larger minimum: with
// minimum 100 and maximum 80, a Value of 50 becomes 100 and then 80.
void TListColumn::SetWidth(int Value)
{
    if (fMinWidth > 0)
        Value = std::max(Value, fMinWidth);
    if (fMaxWidth > 0)
        Value = std::min(Value, fMaxWidth);
    fWidth = Value;
    Changed();
}

void TListColumn::SetAlignment(TAlignment Value)
{
    if (fAlignment == Value)
        return;
    fAlignment = Value;
    Changed();
}

void TListColumn::SetAutoSize(bool Value)
{
    if (fAutoSize == Value)
        return;
    // fWidth stays untouched while auto-size is on, and UpdateControlColumn sends it again once
    // that is turned off.
    fAutoSize = Value;
    Changed();
}

void TListColumn::SetImageIndex(int Value)
{
    if (fImageIndex == Value)
        return;
    fImageIndex = Value;
    Changed();
}

// Negative limits count as 0. The test uses the width on screen, so a column at 50 given a minimum
// of 80 is widened at once.
void TListColumn::SetMinWidth(int Value)
{
    fMinWidth = std::max(0, Value);
    if (fMinWidth > 0 && Width() < fMinWidth)
        SetWidth(fMinWidth);
}

void TListColumn::SetMaxWidth(int Value)
{
    fMaxWidth = std::max(0, Value);
    if (fMaxWidth > 0 && Width() > fMaxWidth)
        SetWidth(fMaxWidth);
}

// Changes only the arrow in the header; no items are sorted here.
void TListColumn::SetSortOrder(TListColumnSortOrder Value)
{
    fSortOrder = Value;
    if (fOwner && fOwner->fOwner)
        fOwner->fOwner->ApplySortArrow(this);
}

void TListColumn::Assign(const TPersistent& Source)
{
    auto* src = dynamic_cast<const TListColumn*>(&Source);
    if (!src) {
        TPersistent::Assign(Source);
        return;
    }
    fCaption = src->fCaption;
    // Takes the source's width on screen, not its stored one. Fields are set directly so that a
    // single Changed sends them together; sort order, owner and control index stay this column's
    // own.
    fWidth = src->Width();
    fMinWidth = src->fMinWidth;
    fMaxWidth = src->fMaxWidth;
    fImageIndex = src->fImageIndex;
    fTag = src->fTag;
    fAlignment = src->fAlignment;
    fAutoSize = src->fAutoSize;
    Changed();
}

// ---------------------------------------------------------------------------------------------------------
// TListColumns

TListColumns::TListColumns(TCustomListView* AOwner) : fOwner(AOwner) {}

TListColumns::~TListColumns() = default;

TListColumn* TListColumns::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(OutOfBounds(Index));
    return fColumns[static_cast<size_t>(Index)].get();
}

TListColumn* TListColumns::Add()
{
    std::unique_ptr<TListColumn> column = fOwner->CreateListColumn();
    if (!column)
        throw EInvalidOpException(L"The list view made no column");
    column->fOwner = this;
    // Control indexes run from 0 to Count() - 1 without gaps, in whatever order the columns are
    // shown, so the count before the insertion is the next free one.
    column->fControlIndex = Count();
    TListColumn* result = column.get();
    fColumns.push_back(std::move(column));
    fOwner->InsertControlColumn(result);
    fOwner->ApplyColumnOrder();
    return result;
}

// The control is told first, while the column and its index still exist. It then renumbers its
// later columns, and the loop does the same here: with control indexes 2, 0, 1 in display order,
// Delete(1) removes index 0 and the remaining 2, 1 become 1, 0.
void TListColumns::Delete(int Index)
{
    TListColumn* column = Items(Index);
    fOwner->DeleteControlColumn(column);
    int gone = column->fControlIndex;
    fColumns.erase(fColumns.begin() + Index);
    for (auto& c : fColumns)
        if (c->fControlIndex > gone)
            --c->fControlIndex;
    fOwner->ApplyColumnOrder();
}

void TListColumns::Clear()
{
    // Holds back the column order, which would otherwise be sent and repainted after each
    // deletion.
    BeginUpdate();
    while (!fColumns.empty())
        Delete(Count() - 1);
    EndUpdate();
}

// Changes only the display order; control indexes stay. NewIndex is the position after the move:
// for A, B, C, Move(0, 2) gives B, C, A, and the control receives the order 1, 2, 0. A bad
// CurIndex throws, while NewIndex is clamped.
void TListColumns::Move(int CurIndex, int NewIndex)
{
    if (CurIndex < 0 || CurIndex >= Count())
        throw EListError(OutOfBounds(CurIndex));
    NewIndex = std::clamp(NewIndex, 0, Count() - 1);
    if (CurIndex == NewIndex)
        return;
    // The pointer is taken out first, so that erasing its slot doesn't destroy the column.
    std::unique_ptr<TListColumn> column = std::move(fColumns[static_cast<size_t>(CurIndex)]);
    fColumns.erase(fColumns.begin() + CurIndex);
    fColumns.insert(fColumns.begin() + NewIndex, std::move(column));
    fOwner->ApplyColumnOrder();
}

// Translates an index the control uses into a column, whatever its display position; null when
// there is none.
TListColumn* TListColumns::FindByControlIndex(int ControlIndex) const noexcept
{
    for (const auto& c : fColumns)
        if (c->fControlIndex == ControlIndex)
            return c.get();
    return nullptr;
}

void TListColumns::BeginUpdate()
{
    // Only ApplyColumnOrder waits for the end of the update; added and deleted columns still reach
    // the control immediately.
    ++fUpdateCount;
}

void TListColumns::EndUpdate()
{
    // Calls nest, and the outermost one sends the order. A surplus EndUpdate does nothing.
    if (fUpdateCount > 0 && --fUpdateCount == 0)
        fOwner->ApplyColumnOrder();
}

// ---------------------------------------------------------------------------------------------------------
// Columns in the control

void TCustomListView::InsertControlColumn(TListColumn* Column)
{
    if (!HandleAllocated())
        return;
    LVCOLUMNW lc{};
    lc.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    // Indexed by the alignment's value, so the entries must keep the order of TAlignment.
    static constexpr int kFormats[] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER};
    lc.fmt = kFormats[Column->fAlignment];
    lc.cx = Column->fWidth;
    std::wstring caption = Column->fCaption;
    lc.pszText = caption.data();
    // Ties the column to the subitem of the same number, so its texts follow it when the display
    // order changes.
    lc.iSubItem = Column->fControlIndex;
    if (Column->fImageIndex >= 0) {
        lc.mask |= LVCF_IMAGE;
        lc.fmt |= LVCFMT_IMAGE;
        lc.iImage = Column->fImageIndex;
    }
    SendMessageW(HandleValue(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(Column->fControlIndex), reinterpret_cast<LPARAM>(&lc));
    // Auto-size is a special value of LVM_SETCOLUMNWIDTH, so it needs a second message once the
    // column exists.
    if (Column->fAutoSize)
        SendMessageW(HandleValue(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(Column->fControlIndex), LVSCW_AUTOSIZE_USEHEADER);
    ApplySortArrow(Column);
}

void TCustomListView::UpdateControlColumn(TListColumn* Column)
{
    // The control index of a column outside the list could name a different column in the control.
    if (!HandleAllocated() || Column->Index() < 0)
        return;
    LVCOLUMNW lc{};
    lc.mask = LVCF_FMT | LVCF_TEXT | LVCF_IMAGE;
    static constexpr int kFormats[] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER};
    lc.fmt = kFormats[Column->fAlignment] | (Column->fImageIndex >= 0 ? LVCFMT_IMAGE : 0);
    std::wstring caption = Column->fCaption;
    lc.pszText = caption.data();
    lc.iImage = Column->fImageIndex;
    HWND wnd = HandleValue();
    SendMessageW(wnd, LVM_SETCOLUMNW, static_cast<WPARAM>(Column->fControlIndex), reinterpret_cast<LPARAM>(&lc));
    int width = Column->fAutoSize ? LVSCW_AUTOSIZE_USEHEADER : Column->fWidth;
    SendMessageW(wnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(Column->fControlIndex), width);
    // The format just sent carries no sort flags, so the arrow is set again.
    ApplySortArrow(Column);
}

void TCustomListView::DeleteControlColumn(TListColumn* Column)
{
    if (HandleAllocated())
        SendMessageW(HandleValue(), LVM_DELETECOLUMN, static_cast<WPARAM>(Column->fControlIndex), 0);
}

void TCustomListView::ApplyColumnOrder()
{
    if (!HandleAllocated() || fColumns->fUpdateCount > 0 || fColumns->fColumns.empty())
        return;
    // Entry i is the control index of the column shown at position i.
    std::vector<int> order;
    for (const auto& c : fColumns->fColumns)
        order.push_back(c->fControlIndex);
    SendMessageW(HandleValue(), LVM_SETCOLUMNORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data()));
    InvalidateRect(HandleValue(), nullptr, TRUE);
}

// The reverse of ApplyColumnOrder: rearranges the list to match the order the control shows. Only
// the owning pointers move, so pointers to columns stay valid.
void TCustomListView::ReadColumnOrder()
{
    auto& cols = fColumns->fColumns;
    if (!HandleAllocated() || cols.empty())
        return;
    std::vector<int> order(cols.size());
    if (!SendMessageW(HandleValue(), LVM_GETCOLUMNORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data())))
        return;
    std::vector<std::unique_ptr<TListColumn>> sorted;
    for (int controlIndex : order)
        for (auto& c : cols)
            if (c && c->fControlIndex == controlIndex) {
                // Leaves a null pointer in the old list, which is why the searches test c first.
                sorted.push_back(std::move(c));
                break;
            }
    // A reported order of 0, 0, 1 finds only columns 0 and 1; column 2 is then appended, so no
    // column is lost.
    if (sorted.size() != order.size()) { // the control reported something else: keep what we had
        for (auto& c : cols)
            if (c)
                sorted.push_back(std::move(c));
    }
    cols = std::move(sorted);
}

// With visual styles the header draws the sort arrow itself; without them (the classic look) it shows a
// bitmap on the right of the caption, drawn here once per direction.
void TCustomListView::ApplySortArrow(TListColumn* Column)
{
    if (!HandleAllocated())
        return;
    HWND header = reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETHEADER, 0, 0));
    if (!header)
        return;
    HDITEMW hd{};
    // The format is read, changed and written back, which keeps the alignment and other flags.
    hd.mask = HDI_FORMAT | HDI_BITMAP;
    if (!SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(Column->fControlIndex), reinterpret_cast<LPARAM>(&hd)))
        return;
    bool drawn = !StyleServices().Enabled();
    bool hadArrow = (hd.fmt & HDF_BITMAP) && (hd.hbm == fSortArrows[0].Get() || hd.hbm == fSortArrows[1].Get());
    // Both kinds of arrow come off before one is set, so a new direction or a switch of visual
    // styles leaves no old arrow. A bitmap other than the two arrows stays.
    hd.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (hadArrow) {
        hd.fmt &= ~(HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
        hd.hbm = nullptr;
    }
    if (Column->fSortOrder != soNone) {
        bool up = Column->fSortOrder == soAscending;
        if (drawn) {
            hd.fmt |= HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
            hd.hbm = SortArrowBitmap(up);
        } else {
            hd.fmt |= up ? HDF_SORTUP : HDF_SORTDOWN;
        }
    }
    SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(Column->fControlIndex), reinterpret_cast<LPARAM>(&hd));
}

// SortArrowBitmap keeps its bitmaps, with the size and system colours they were drawn in; this
// makes it draw them anew.
void TCustomListView::RedrawSortArrows()
{
    // The header still shows the old bitmaps: they are taken away with the arrows before they are freed.
    std::vector<TListColumn*> sorted;
    for (int i = 0; i < fColumns->Count(); ++i)
        if (TListColumn* column = fColumns->Items(i); column->fSortOrder != soNone) {
            const TListColumnSortOrder order = column->fSortOrder;
            // With soNone, ApplySortArrow takes the arrow off. It recognises the arrow by its
            // handle, so this has to happen before the bitmaps are reset.
            column->fSortOrder = soNone;
            ApplySortArrow(column);
            column->fSortOrder = order;
            sorted.push_back(column);
        }
    fSortArrows[0].Reset();
    fSortArrows[1].Reset();
    for (TListColumn* column : sorted)
        ApplySortArrow(column);
}

// A small grey triangle on the button face (which the header's face makes look transparent), 8 pixels at
// 96 DPI, pointing up for ascending and down for descending.
HBITMAP TCustomListView::SortArrowBitmap(bool Up)
{
    platform::UniqueBitmap& slot = fSortArrows[Up ? 0 : 1];
    if (slot)
        return slot.Get();
    // At 144 DPI this gives 12 pixels; it never goes below 4.
    int size = std::max(MulDiv(8, CurrentPPI(), 96), 4);
    platform::WindowDC screen(nullptr);
    platform::UniqueDC dc(CreateCompatibleDC(screen.Get()));
    slot.Reset(CreateCompatibleBitmap(screen.Get(), size, size));
    if (!dc || !slot)
        return nullptr;
    HGDIOBJ old = SelectObject(dc.Get(), slot.Get());
    RECT all{0, 0, size, size};
    FillRect(dc.Get(), &all, GetSysColorBrush(COLOR_BTNFACE));
    platform::UniqueBrush grey(CreateSolidBrush(GetSysColor(COLOR_GRAYTEXT)));
    // For size 8 there are 4 rows from y = 2. Pointing up, the first row covers x 3 to 4 and the
    // last one x 0 to 7.
    int rows = size / 2;
    int top = (size - rows) / 2;
    for (int i = 0; i < rows; ++i) {
        int half = Up ? i : rows - 1 - i; // the tip is one pixel pair wide, the base the whole width
        RECT row{size / 2 - 1 - half, top + i, size / 2 + 1 + half, top + i + 1};
        FillRect(dc.Get(), &row, grey.Get());
    }
    // The bitmap has to leave this context before the header can draw it from another one.
    SelectObject(dc.Get(), old);
    return slot.Get();
}

} // namespace classlib
