// TListItem and TListItems.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.ListView.h"
#include "classlib/ComCtrls.Common.h"
#include "classlib/Exceptions.h"
#include "platform/BlockPool.h"

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// ---------------------------------------------------------------------------------------------------------
// TListItem

void* TListItem::operator new(std::size_t Size)
{
    // Items come from a shared pool, and operator delete gives the block back to the same one. A
    // derived class inherits this operator, and Size is then the size of that class.
    return platform::BlockPool::ListItems().Allocate(Size);
}

void TListItem::operator delete(void* Block, std::size_t Size) noexcept
{
    platform::BlockPool::ListItems().Release(Block, Size);
}

TListItem::TListItem(TListItems* AOwner) : fOwner(AOwner) {}

TListItem::~TListItem() = default;

TCustomListView* TListItem::ListView() const noexcept
{
    // Null for an item that has no owner yet. The setters test for this, so an item can be filled
    // in before it is added to a list.
    return fOwner ? fOwner->Owner() : nullptr;
}

// An equal value ends the call with no redraw and no event. Otherwise the caption is stored first,
// so both the redraw and the OnChange handler already see the new text.
void TListItem::SetCaption(const std::wstring& Value)
{
    if (fCaption == Value)
        return;
    fCaption = Value;
    if (TCustomListView* view = ListView()) {
        view->RedrawItem(fIndex);
        view->Change(this, ctText);
    }
}

// The list is created on first use, even if the caller only wants to read it, so items without
// subitems carry just a null pointer.
TStrings& TListItem::SubItems()
{
    if (!fSubItems)
        fSubItems = std::make_unique<TStringList>();
    return *fSubItems;
}

void TListItem::SetImageIndex(int Value)
{
    if (fImageIndex == Value)
        return;
    fImageIndex = Value;
    if (TCustomListView* view = ListView()) {
        view->RedrawItem(fIndex);
        view->Change(this, ctImage);
    }
}

// A negative index means no state image. GetDispInfo passes the others on plus one, because the
// control counts state images from 1.
void TListItem::SetStateIndex(int Value)
{
    if (fStateIndex == Value)
        return;
    fStateIndex = static_cast<std::int16_t>(Value);
    if (TCustomListView* view = ListView()) {
        view->RedrawItem(fIndex);
        view->Change(this, ctState);
    }
}

// Reported as ctImage, the same kind of change as the main image, so an OnChange handler cannot
// tell the two apart by AChange.
void TListItem::SetOverlayIndex(int Value)
{
    if (fOverlayIndex == Value)
        return;
    fOverlayIndex = static_cast<std::int16_t>(Value);
    if (TCustomListView* view = ListView()) {
        view->RedrawItem(fIndex);
        view->Change(this, ctImage);
    }
}

// An item that sits in a view leaves the change to ItemStateChanged, so the view can keep its own
// records in step. Without a view, or with index -1, only the bit is set or cleared; AddItem picks
// such early flags up later.
void TListItem::SetFlag(std::uint8_t Flag, bool Value)
{
    if (TCustomListView* view = ListView(); view && fIndex >= 0)
        view->ItemStateChanged(this, Flag, Value);
    else if (Value)
        fFlags |= Flag;
    else
        fFlags &= static_cast<std::uint8_t>(~Flag);
}

void TListItem::SetChecked(bool Value)
{
    SetFlag(kChecked, Value);
}
void TListItem::SetSelected(bool Value)
{
    SetFlag(kSelected, Value);
}
void TListItem::SetFocused(bool Value)
{
    SetFlag(kFocused, Value);
}
void TListItem::SetCut(bool Value)
{
    SetFlag(kCut, Value);
}
void TListItem::SetDropTarget(bool Value)
{
    SetFlag(kDropHilited, Value);
}

// Returns an empty rectangle when there is no view, no window or no index, and also when the
// control rejects the request.
TRect TListItem::DisplayRect(TDisplayCode Code) const
{
    TCustomListView* view = ListView();
    if (!view || !view->HandleAllocated() || fIndex < 0)
        return {};
    // Indexed by TDisplayCode, so the entries must stay in the order of that enumeration.
    static constexpr int kCodes[] = {LVIR_BOUNDS, LVIR_ICON, LVIR_LABEL, LVIR_SELECTBOUNDS};
    RECT r{};
    // LVM_GETITEMRECT reads the wanted part from the left field before it overwrites the rectangle
    // with the result.
    r.left = kCodes[Code];
    if (!SendMessageW(view->Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(fIndex), reinterpret_cast<LPARAM>(&r)))
        return {};
    return r;
}

void TListItem::MakeVisible(bool PartialOK)
{
    if (TCustomListView* view = ListView(); view && view->HandleAllocated() && fIndex >= 0)
        SendMessageW(view->Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(fIndex), PartialOK ? TRUE : FALSE);
}

bool TListItem::EditCaption()
{
    TCustomListView* view = ListView();
    if (!view || fIndex < 0)
        return false;
    HWND wnd = view->Handle();
    // The control must have the focus before LVM_EDITLABELW, or it does not start the edit.
    if (GetFocus() != wnd)
        SetFocus(wnd);
    return SendMessageW(wnd, LVM_EDITLABELW, static_cast<WPARAM>(fIndex), 0) != 0;
}

void TListItem::CancelEdit()
{
    if (TCustomListView* view = ListView(); view && view->HandleAllocated())
        SendMessageW(view->Handle(), LVM_CANCELEDITLABEL, 0, 0);
}

void TListItem::Update()
{
    if (TCustomListView* view = ListView())
        view->RedrawItem(fIndex);
}

// The caller must not touch the item after this call. An item with no owner or no index is left
// alone.
void TListItem::Delete()
{
    if (fOwner && fIndex >= 0)
        fOwner->Delete(fIndex); // destroys this object
}

// Copies through the setters, so a view is redrawn and told of each value that really differs.
// Selection, focus, cut and drop marks are not copied, as they belong to the item's place in its
// own view.
void TListItem::Assign(const TPersistent& Source)
{
    auto* src = dynamic_cast<const TListItem*>(&Source);
    if (!src) {
        TPersistent::Assign(Source);
        return;
    }
    SetCaption(src->fCaption);
    // Without subitems in the source, an existing list is emptied but none is created just to stay
    // empty.
    if (src->fSubItems)
        SubItems().Assign(*src->fSubItems);
    else if (fSubItems)
        fSubItems->Clear();
    SetImageIndex(src->fImageIndex);
    SetStateIndex(src->fStateIndex);
    SetOverlayIndex(src->fOverlayIndex);
    fData = src->fData;
    SetChecked(src->Checked());
}

// ---------------------------------------------------------------------------------------------------------
// TListItems

TListItems::TListItems(TCustomListView* AOwner) : fOwner(AOwner) {}

TListItems::~TListItems() = default;

TListItem* TListItems::Item(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(OutOfBounds(Index));
    return fItems[static_cast<size_t>(Index)].get();
}

TListItem* TListItems::Add()
{
    return AddItem(fOwner->CreateListItem(), -1);
}

TListItem* TListItems::Insert(int Index)
{
    return AddItem(fOwner->CreateListItem(), Index);
}

// Takes ownership and returns a plain pointer that stays valid while the list holds the item. A
// negative Index appends and Index equal to Count inserts at the end. If Index is larger, the
// exception destroys the item, and the list is unchanged.
TListItem* TListItems::AddItem(std::unique_ptr<TListItem> Item, int Index)
{
    if (!Item)
        throw EArgumentNilException(L"Item");
    if (Index > Count())
        throw EListError(OutOfBounds(Index));
    TListItem* item = Item.get();
    item->fOwner = this;
    // A state given before the item belonged to a view is kept as its own; the view learns of it below.
    std::uint8_t flags = item->fFlags;
    item->fFlags &= static_cast<std::uint8_t>(~(TListItem::kSelected | TListItem::kFocused));
    // True only when existing rows move. With five items, Index 2 shifts the old rows 2 to 4,
    // while Index 5 or -1 shifts nothing.
    bool shifted = Index >= 0 && Index < Count();
    if (Index < 0) {
        item->fIndex = Count();
        fItems.push_back(std::move(Item));
    } else {
        fItems.insert(fItems.begin() + Index, std::move(Item));
        Renumber(static_cast<size_t>(Index));
    }
    // The view hears of the new count before OnInsert runs, so the handler finds the item in place
    // with its final index.
    fOwner->ItemsChanged(shifted);
    fOwner->Insert(item);
    // The item now has a view and an index, so SetSelected and SetFocused go through
    // ItemStateChanged instead of merely setting a bit.
    if (flags & TListItem::kSelected)
        item->SetSelected(true);
    if (flags & TListItem::kFocused)
        item->SetFocused(true);
    return item;
}

// Restores the rule that fItems[i]->fIndex equals i. From is the first position that moved; the
// entries before it must already be right.
void TListItems::Renumber(size_t From) noexcept
{
    for (size_t i = From; i < fItems.size(); ++i)
        fItems[i]->fIndex = static_cast<int>(i);
}

void TListItems::DeleteItem(size_t Index)
{
    TListItem* item = fItems[Index].get();
    // The handler runs while the item is still in the list with its old index, so it can read
    // everything about it.
    fOwner->Delete(item);
    if (item->Selected())
        --fOwner->fSelCount;
    if (fOwner->fFocusedItem == item)
        fOwner->fFocusedItem = nullptr;
    // The event handler may have deleted items itself: find the item again.
    auto it = std::find_if(fItems.begin(), fItems.end(), [item](const auto& Owned) { return Owned.get() == item; });
    if (it == fItems.end())
        return;
    size_t at = static_cast<size_t>(it - fItems.begin());
    // Ownership moves to a local, so the item outlives the erase and is destroyed only on return,
    // after the rows are renumbered and the view is told. Deleting row 2 of five turns the old
    // rows 3 and 4 into 2 and 3.
    std::unique_ptr<TListItem> owned = std::move(*it);
    fItems.erase(it);
    Renumber(at);
    owned->fIndex = -1;
    fOwner->ItemsChanged(true);
}

void TListItems::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        throw EListError(OutOfBounds(Index));
    DeleteItem(static_cast<size_t>(Index));
}

void TListItems::Clear()
{
    if (fItems.empty())
        return;
    BeginUpdate();
    try {
        // The items stay in the list while their deletion is reported. The size is read again on
        // every turn, so the loop stops in time if a handler shortens the list.
        if (fOwner->OnDeletion)
            for (size_t i = 0; i < fItems.size(); ++i)
                fOwner->Delete(fItems[i].get());
        fItems.clear();
        fOwner->fSelCount = 0;
        fOwner->fFocusedItem = nullptr;
        fOwner->ItemsChanged(true);
        fOwner->ItemsCleared();
    } catch (...) {
        // The update bracket must be closed on an exception too; otherwise fUpdateCount would stay
        // above zero and the window would no longer repaint.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Uses the stored index instead of searching, then checks that this very object sits there. Null,
// an item of another list or an item without an index gives -1. Value is read, so it must point to
// a living item.
int TListItems::IndexOf(const TListItem* Value) const noexcept
{
    if (Value && Value->fOwner == this && Value->fIndex >= 0 && Value->fIndex < Count() &&
        fItems[static_cast<size_t>(Value->fIndex)].get() == Value)
        return Value->fIndex;
    return -1;
}

// Brackets can be nested, and only the outermost one switches redrawing off. Each call needs a
// matching EndUpdate.
void TListItems::BeginUpdate()
{
    if (fUpdateCount++ == 0 && fOwner->HandleAllocated())
        SendMessageW(fOwner->HandleValue(), WM_SETREDRAW, FALSE, 0);
}

// After two BeginUpdate calls the first EndUpdate only lowers the count to 1, and the second does
// the work. A surplus call is ignored.
void TListItems::EndUpdate()
{
    if (fUpdateCount == 0 || --fUpdateCount > 0)
        return;
    if (fOwner->HandleAllocated()) {
        HWND wnd = fOwner->HandleValue();
        // The count is brought up to date while redrawing is still off, so the control paints
        // once, with the final rows.
        fOwner->SyncItemCount();
        SendMessageW(wnd, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(wnd, nullptr, TRUE);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Reordering and batched row redraws (TCustomListView)

void TCustomListView::ItemsReordered()
{
    // The indexes must be right before anything below talks to the control, which knows rows only
    // by number.
    fItems->Renumber(0);
    if (HandleAllocated()) {
        SyncItemCount();
        MirrorStates();
        InvalidateRect(HandleValue(), nullptr, TRUE);
    }
}

// NewOrder must name every item exactly once. All of it is checked before the first item moves, so
// a bad order throws and leaves the list as it was.
void TCustomListView::ReorderItems(const std::vector<TListItem*>& NewOrder)
{
    auto& items = fItems->fItems;
    if (NewOrder.size() != items.size())
        throw EInvalidArgument(L"The new order does not name every item once");
    // Equal sizes, known items and no repeats together prove a full permutation. For items A, B,
    // C, the order A, A, C has the right size but fails at the second A, whose slot is already
    // taken.
    std::vector<bool> taken(items.size());
    for (const TListItem* item : NewOrder) {
        const int index = fItems->IndexOf(item);
        if (index < 0 || taken[static_cast<size_t>(index)])
            throw EInvalidArgument(L"The new order does not name every item once");
        taken[static_cast<size_t>(index)] = true;
    }
    std::vector<std::unique_ptr<TListItem>> reordered;
    reordered.reserve(items.size());
    // fIndex still holds the old position here, since renumbering waits until after the swap. That
    // makes it the place to move each item from.
    for (TListItem* item : NewOrder)
        reordered.push_back(std::move(items[static_cast<size_t>(item->fIndex)]));
    items.swap(reordered);
    ItemsReordered();
}

void TCustomListView::EndRowRedrawBatch()
{
    if (fRedrawBatch == 0 || --fRedrawBatch > 0)
        return;
    std::vector<int> rows;
    // The swap empties fDirtyRows before any of the early returns, so rows from this batch cannot
    // turn up in the next one.
    rows.swap(fDirtyRows);
    // A pending count change or an update bracket repaints everything anyway.
    if (rows.empty() || !HandleAllocated() || fCountDirty || fItems->fUpdateCount > 0)
        return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    HWND wnd = HandleValue();
    int first = 0, last = fItems->Count() - 1;
    // Report and list views show a known range of rows; the icon views are laid out freely.
    if (fViewStyle == vsReport || fViewStyle == vsList) {
        first = static_cast<int>(SendMessageW(wnd, LVM_GETTOPINDEX, 0, 0));
        // LVM_GETCOUNTPERPAGE counts only fully visible rows, so this range takes in one more for
        // a row cut off at the bottom: first 10 with 20 per page gives 10 to 30.
        last = first + static_cast<int>(SendMessageW(wnd, LVM_GETCOUNTPERPAGE, 0, 0));
    }
    // Joins neighbouring rows into one redraw request: 3, 4, 5, 9 become 3 to 5 and 9 to 9. Each
    // run is cut to the visible range, so with first at 10 a run of 8 to 12 becomes 10 to 12, and
    // a run wholly outside is dropped. The joining relies on the rows being sorted and unique.
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        const int from = std::max(rows[i], first), to = std::min(rows[j], last);
        if (from <= to)
            SendMessageW(wnd, LVM_REDRAWITEMS, static_cast<WPARAM>(from), to);
        i = j + 1;
    }
}

} // namespace classlib
