// TListItem, TListItems, TListColumn, TListColumns and TCustomListView.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.ListView.h"
#include "classlib/ComCtrls.CustomDraw.h"
#include "platform/UniqueAny.h"
#include "platform/PathText.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>

namespace classlib {

namespace {

// The signed client coordinates of a mouse message (as windowsx.h has them; that header's macros clash
// with member names).
int XOf(LPARAM lp) noexcept
{
    // The cast through short keeps the sign: a low word of 0xFFFF becomes -1, not 65535. Positions
    // left of or above the client area are negative, and the WM_CONTEXTMENU case in WndProc
    // compares against -1.
    return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp)));
}
int YOf(LPARAM lp) noexcept
{
    return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp)));
}

// Builds the message text for the EListError thrown by the index checks of the item and column
// lists.
std::wstring OutOfBounds(int Index)
{
    return L"List index out of bounds (" + std::to_wstring(Index) + L")";
}

// Copies Text into a buffer of the control (cut to its size, always terminated).
void CopyToBuffer(const std::wstring& Text, wchar_t* Buffer, int Size)
{
    if (!Buffer || Size <= 0)
        return;
    // One place is held back for the terminator: with Size 4 and the text "abcdef", n is 3 and the
    // buffer ends up as "abc" plus the zero.
    size_t n = std::min(Text.size(), static_cast<size_t>(Size - 1));
    Text.copy(Buffer, n);
    Buffer[n] = L'\0';
}

} // namespace

// Translates the CDIS_ bits of a custom draw notification into the set that the drawing events
// receive. The bits are tested independently, so a selected and focused item yields both members,
// and a state of zero yields an empty set.
TCustomDrawState CustomDrawStateOf(UINT ItemState) noexcept
{
    TCustomDrawState s;
    if (ItemState & CDIS_SELECTED)
        s.Include(cdsSelected);
    if (ItemState & CDIS_GRAYED)
        s.Include(cdsGrayed);
    if (ItemState & CDIS_DISABLED)
        s.Include(cdsDisabled);
    if (ItemState & CDIS_CHECKED)
        s.Include(cdsChecked);
    if (ItemState & CDIS_FOCUS)
        s.Include(cdsFocused);
    if (ItemState & CDIS_DEFAULT)
        s.Include(cdsDefault);
    if (ItemState & CDIS_HOT)
        s.Include(cdsHot);
    if (ItemState & CDIS_MARKED)
        s.Include(cdsMarked);
    if (ItemState & CDIS_INDETERMINATE)
        s.Include(cdsIndeterminate);
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// TListItem

namespace {

// Blocks for item objects by size class (16-byte steps up to 256 bytes), carved from chunks that are kept
// for reuse. Items of descendant classes take the class of their own size.
class ItemPool {
public:
    // Takes the first block of the free list for the size class and refills that list when it is
    // empty. Sizes of 1 to 16 give class 0, 17 to 32 class 1; 40 bytes give (40 - 1) / 16 = 2, a
    // block of 48 bytes. Zero and sizes above 256 go straight to the global allocator. If a refill
    // throws, the list is unchanged and the guard releases the lock.
    void* Allocate(std::size_t Size)
    {
        if (Size == 0 || Size > kLargest)
            return ::operator new(Size);
        std::size_t cls = (Size - 1) / kGranule;
        std::lock_guard<std::mutex> lock(fLock);
        if (!fFree[cls])
            Refill(cls);
        Block* b = fFree[cls];
        fFree[cls] = b->next;
        return b;
    }
    // Puts the block at the head of its class list, so the next Allocate of that class reuses it
    // first. Size must be the one given to Allocate: it alone decides between the global allocator
    // and a class list, and which list. A wrong size would hand out a block too small for its next
    // object.
    void Release(void* P, std::size_t Size) noexcept
    {
        if (!P)
            return;
        if (Size == 0 || Size > kLargest) {
            ::operator delete(P);
            return;
        }
        std::size_t cls = (Size - 1) / kGranule;
        std::lock_guard<std::mutex> lock(fLock);
        auto* b = static_cast<Block*>(P);
        b->next = fFree[cls];
        fFree[cls] = b;
    }

private:
    // The link lies inside the free block itself, so a free list needs no memory of its own. The
    // contents of a released object are overwritten by it.
    struct Block {
        Block* next;
    };
    static constexpr std::size_t kGranule = 16, kLargest = 256, kPerChunk = 512;
    // Cuts one allocation into 512 blocks of the class size and links them in. Class 2 takes 48 *
    // 512 = 24576 bytes. Walking from the last block to the first leaves the lowest address at the
    // head, so a fresh chunk is handed out in ascending order. The caller must hold fLock.
    void Refill(std::size_t cls)
    {
        std::size_t size = (cls + 1) * kGranule;
        auto* chunk = static_cast<unsigned char*>(::operator new(size * kPerChunk));
        for (std::size_t i = kPerChunk; i-- > 0;) {
            auto* b = reinterpret_cast<Block*>(chunk + i * size);
            b->next = fFree[cls];
            fFree[cls] = b;
        }
    }
    std::mutex fLock;
    // One list head for each 16-byte step, 256 / 16 = 16 in all, empty at the start.
    Block* fFree[kLargest / kGranule] = {};
};

// Never destroyed: items may outlive static destruction order.
ItemPool& Pool()
{
    static ItemPool* pool = new ItemPool;
    return *pool;
}

} // namespace

// Descendants without an operator new of their own come here too, with their own object size, so
// Size may differ from that of TListItem.
void* TListItem::operator new(std::size_t Size)
{
    return Pool().Allocate(Size);
}

// The size passed in leads the block back to the list it was taken from.
void TListItem::operator delete(void* Block, std::size_t Size) noexcept
{
    Pool().Release(Block, Size);
}

TListItem::TListItem(TListItems* AOwner) : fOwner(AOwner) {}

TListItem::~TListItem() = default;

// An item without an owner has no view; the setters then only store their value.
TCustomListView* TListItem::ListView() const noexcept
{
    return fOwner ? fOwner->Owner() : nullptr;
}

// An equal value ends the call before any redraw or event. With a view, the item is redrawn and
// OnChange follows with ctText. RedrawItem ignores a negative index, but the event is raised for
// an item outside the list as well, as long as it has an owner.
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

// The string list is made on first access, so merely reading through this method creates one. Code
// that wants to know whether an item has sub items without creating the list tests fSubItems, as
// Assign does.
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

// An item that has its place in a view goes through ItemStateChanged, which keeps the selection
// count, the focused item, the control and the events in step. Otherwise just the bit is stored;
// for selection and focus, AddItem reports it to the view later. Writing fFlags directly for a
// listed item would leave fSelCount and fFocusedItem behind.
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

// Asks the control for the rectangle of one part of the item, in client coordinates. Without a
// window, for an item outside the list, or when the control refuses, the result is an empty
// rectangle.
TRect TListItem::DisplayRect(TDisplayCode Code) const
{
    TCustomListView* view = ListView();
    if (!view || !view->HandleAllocated() || fIndex < 0)
        return {};
    static constexpr int kCodes[] = {LVIR_BOUNDS, LVIR_ICON, LVIR_LABEL, LVIR_SELECTBOUNDS};
    RECT r{};
    // LVM_GETITEMRECT reads the wanted part from the left member before it overwrites the
    // rectangle. kCodes is indexed by TDisplayCode, so its order has to match that enumeration.
    r.left = kCodes[Code];
    if (!SendMessageW(view->Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(fIndex), reinterpret_cast<LPARAM>(&r)))
        return {};
    return r;
}

// With PartialOK the control does not scroll for an item that is already partly in view.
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
    // LVM_EDITLABELW works only when the control has the focus, so the focus is moved first. The
    // message runs through LVN_BEGINLABELEDITW in HandleNotify, where the edit can still be
    // refused; the result is then null and this method returns false.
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

void TListItem::Delete()
{
    // A negative index means the item is not in the list, so there is nothing to take out and the
    // object stays as it is.
    if (fOwner && fIndex >= 0)
        fOwner->Delete(fIndex); // destroys this object
}

// Uses the setters, so each property that really differs redraws the item and raises its own
// change event. Of the state flags only the check mark is taken over; selection, focus, cut and
// drop highlight remain those of the target. A source of another type is passed to the base class.
void TListItem::Assign(const TPersistent& Source)
{
    auto* src = dynamic_cast<const TListItem*>(&Source);
    if (!src) {
        TPersistent::Assign(Source);
        return;
    }
    SetCaption(src->fCaption);
    // A source without a sub item list empties the target's list but does not create one where
    // none exists.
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

// Valid indexes run from 0 to Count() - 1; others raise EListError instead of returning null.
TListItem* TListItems::Item(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(OutOfBounds(Index));
    return fItems[static_cast<size_t>(Index)].get();
}

// The index -1 makes AddItem append.
TListItem* TListItems::Add()
{
    return AddItem(fOwner->CreateListItem(), -1);
}

// Index may equal Count(), which puts the item at the end; a larger one raises EListError. AddItem
// takes a negative index as a request to append.
TListItem* TListItems::Insert(int Index)
{
    return AddItem(fOwner->CreateListItem(), Index);
}

// Takes ownership of the item, gives it an index, reports the new count and then raises OnInsert,
// so the handler sees the item in its final place. A null item or an index beyond Count() throws
// before the list is touched, and the item passed in is destroyed with the argument.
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
    // Selection and focus are taken off here and set again at the end. ItemStateChanged does
    // nothing when a flag already has the wanted value, so an item inserted with its selected bit
    // on would never be counted in fSelCount or raise OnSelectItem.
    item->fFlags &= static_cast<std::uint8_t>(~(TListItem::kSelected | TListItem::kFocused));
    bool shifted = Index >= 0 && Index < Count();
    if (Index < 0) {
        item->fIndex = Count();
        fItems.push_back(std::move(Item));
    } else {
        fItems.insert(fItems.begin() + Index, std::move(Item));
        // Every item from the insertion point on has moved by one. Inserting at 1 into three items
        // renumbers positions 1, 2 and 3.
        Renumber(static_cast<size_t>(Index));
    }
    fOwner->ItemsChanged(shifted);
    fOwner->Insert(item);
    if (flags & TListItem::kSelected)
        item->SetSelected(true);
    if (flags & TListItem::kFocused)
        item->SetFocused(true);
    return item;
}

// Restores the rule that fItems[i]->fIndex equals i, for positions from From to the end.
// Redrawing, IndexOf and the state messages use fIndex without searching, so each insertion,
// removal or sort has to be followed by this.
void TListItems::Renumber(size_t From) noexcept
{
    for (size_t i = From; i < fItems.size(); ++i)
        fItems[i]->fIndex = static_cast<int>(i);
}

// Raises OnDeletion while the item still has its place and index, then takes it out and renumbers
// those behind it. Index must be in range; Delete checks it.
void TListItems::DeleteItem(size_t Index)
{
    TListItem* item = fItems[Index].get();
    fOwner->Delete(item);
    if (item->Selected())
        --fOwner->fSelCount;
    if (fOwner->fFocusedItem == item)
        fOwner->fFocusedItem = nullptr;
    // The event handler may have deleted items itself: find the item again.
    auto it = std::find_if(fItems.begin(), fItems.end(), [item](const auto& p) { return p.get() == item; });
    if (it == fItems.end())
        return;
    size_t at = static_cast<size_t>(it - fItems.begin());
    // Ownership moves to a local, so the item is destroyed only when this method returns, after
    // the list, the indexes and the pending count already describe the list without it.
    std::unique_ptr<TListItem> owned = std::move(*it);
    fItems.erase(it);
    Renumber(at);
    // From here on the item counts as unlisted, so its setters no longer address a row by index.
    owned->fIndex = -1;
    fOwner->ItemsChanged(true);
}

void TListItems::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        throw EListError(OutOfBounds(Index));
    DeleteItem(static_cast<size_t>(Index));
}

// Empties the list inside one update bracket, so the control gets one new count and one repaint.
// An empty list returns at once without touching the window. The catch block closes the bracket
// when a handler throws; otherwise drawing would stay switched off.
void TListItems::Clear()
{
    if (fItems.empty())
        return;
    BeginUpdate();
    try {
        // The walk over the items is needed only for the event and is left out when no handler is
        // set. The size is read again on each turn because the handler may change the list.
        if (fOwner->OnDeletion)
            for (size_t i = 0; i < fItems.size(); ++i)
                fOwner->Delete(fItems[i].get());
        fItems.clear();
        // The items went in bulk, without passing through ItemStateChanged, so the selection count
        // and the focus pointer are reset by hand. No OnSelectItem is raised for them.
        fOwner->fSelCount = 0;
        fOwner->fFocusedItem = nullptr;
        fOwner->ItemsChanged(true);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Answers from the index stored in the item, so the cost does not grow with the list. The slot is
// compared with the item as a cross-check; null, an item of another list or an unlisted one gives
// -1. Value has to point to a living item, as its fields are read.
int TListItems::IndexOf(const TListItem* Value) const noexcept
{
    if (Value && Value->fOwner == this && Value->fIndex >= 0 && Value->fIndex < Count() &&
        fItems[static_cast<size_t>(Value->fIndex)].get() == Value)
        return Value->fIndex;
    return -1;
}

// Calls may be nested. Only the outermost one switches drawing off; while the count is above zero,
// WndProc does not send new item counts and RedrawItem does nothing.
void TListItems::BeginUpdate()
{
    if (fUpdateCount++ == 0 && fOwner->HandleAllocated())
        SendMessageW(fOwner->HandleValue(), WM_SETREDRAW, FALSE, 0);
}

void TListItems::EndUpdate()
{
    // An unmatched call is ignored, and an inner one just lowers the count. With two BeginUpdate
    // calls, the first EndUpdate goes from 2 to 1 and returns.
    if (fUpdateCount == 0 || --fUpdateCount > 0)
        return;
    if (fOwner->HandleAllocated()) {
        HWND wnd = fOwner->HandleValue();
        // The count is sent before drawing is switched on again, so the first paint already asks
        // for the right rows. The full invalidation makes up for the single redraws that were
        // skipped in between.
        fOwner->SyncItemCount();
        SendMessageW(wnd, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(wnd, nullptr, TRUE);
    }
}

// ---------------------------------------------------------------------------------------------------------
// TListColumn

TListColumn::TListColumn(TListColumns* AOwner) : fOwner(AOwner) {}

TListColumn::~TListColumn() = default;

// The place of the column in fColumns, which is its display position from the left. It is searched
// for on each call because moves change it, and is -1 for a column that is not in the list. This
// is a different number from fControlIndex, which names the column inside the control and survives
// moves.
int TListColumn::Index() const
{
    const auto& cols = fOwner->fColumns;
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

// A column that is not in the list is left alone. Move limits Value to the valid range.
void TListColumn::SetIndex(int Value)
{
    int current = Index();
    if (current >= 0 && current != Value)
        fOwner->Move(current, Value);
}

// Pushes the stored properties to the control. A column without an owner, or one whose owner has
// no view, has nothing to update.
void TListColumn::Changed()
{
    if (fOwner && fOwner->fOwner)
        fOwner->fOwner->UpdateControlColumn(this);
}

void TListColumn::SetCaption(const std::wstring& Value)
{
    if (fCaption == Value)
        return;
    fCaption = Value;
    Changed();
}

// The user can drag the header divider, so the control's own width is asked for while there is a
// window. Without one, or before the column is listed, the stored width applies; DestroyWnd saves
// the last widths there.
int TListColumn::Width() const
{
    TCustomListView* view = fOwner ? fOwner->fOwner : nullptr;
    if (view && view->HandleAllocated() && Index() >= 0)
        return static_cast<int>(SendMessageW(view->HandleValue(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(fControlIndex), 0));
    return fWidth;
}

// A limit of zero means no limit. The upper limit is applied last and wins when the two contradict
// each other: with a minimum of 100 and a maximum of 50, 80 becomes 100 and then 50. There is no
// early return for an equal value, because fWidth can lag behind a width dragged by the user.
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

// Negative values become 0, meaning no limit. A column that is now too narrow is widened at once:
// at width 40, a new minimum of 60 sets it to 60.
void TListColumn::SetMinWidth(int Value)
{
    fMinWidth = std::max(0, Value);
    if (fMinWidth > 0 && Width() < fMinWidth)
        SetWidth(fMinWidth);
}

// The counterpart of SetMinWidth: 0 or less lifts the limit, and a column that is too wide is
// narrowed at once.
void TListColumn::SetMaxWidth(int Value)
{
    fMaxWidth = std::max(0, Value);
    if (fMaxWidth > 0 && Width() > fMaxWidth)
        SetWidth(fMaxWidth);
}

// Changes the arrow in the header only; the items are not sorted by this.
void TListColumn::SetSortOrder(TListColumnSortOrder Value)
{
    fSortOrder = Value;
    if (fOwner && fOwner->fOwner)
        fOwner->fOwner->ApplySortArrow(this);
}

// Copies the fields directly and calls Changed once, so the control gets one update rather than
// one per property. The width is read through Width(), which gives the source's current one. The
// sort order is not copied, nor are the owner and the control index, which belong to the place of
// the target.
void TListColumn::Assign(const TPersistent& Source)
{
    auto* src = dynamic_cast<const TListColumn*>(&Source);
    if (!src) {
        TPersistent::Assign(Source);
        return;
    }
    fCaption = src->fCaption;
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

// Index is the display position, not the control index; FindByControlIndex looks up the latter.
TListColumn* TListColumns::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(OutOfBounds(Index));
    return fColumns[static_cast<size_t>(Index)].get();
}

// Appends a column at the right end. CreateListColumn must deliver an object, otherwise nothing is
// added and an exception is raised.
TListColumn* TListColumns::Add()
{
    std::unique_ptr<TListColumn> column = fOwner->CreateListColumn();
    if (!column)
        throw EInvalidOpException(L"The list view made no column");
    column->fOwner = this;
    // The control indexes in use are 0 to Count() - 1 in some order, so the old count is the next
    // free one.
    column->fControlIndex = Count();
    TListColumn* result = column.get();
    fColumns.push_back(std::move(column));
    fOwner->InsertControlColumn(result);
    fOwner->ApplyColumnOrder();
    return result;
}

// Takes the column out of the control first, while its control index is still valid there, then
// out of the list, which destroys it.
void TListColumns::Delete(int Index)
{
    TListColumn* column = Items(Index);
    fOwner->DeleteControlColumn(column);
    // Read before the erase, because the column object no longer exists afterwards.
    int gone = column->fControlIndex;
    fColumns.erase(fColumns.begin() + Index);
    // The control moves later columns down by one, and the stored numbers have to follow. With
    // control indexes 0, 2, 1 from left to right, deleting the last one leaves 0, 2, and the 2
    // becomes 1.
    for (auto& c : fColumns)
        if (c->fControlIndex > gone)
            --c->fControlIndex;
    fOwner->ApplyColumnOrder();
}

void TListColumns::Clear()
{
    // The bracket holds back ApplyColumnOrder, which each Delete would otherwise call. Deleting
    // from the end spares moving the remaining columns.
    BeginUpdate();
    while (!fColumns.empty())
        Delete(Count() - 1);
    EndUpdate();
}

// Changes the display order and nothing else. Control indexes stay as they are, so each column
// keeps its sub item text wherever it is shown. CurIndex must be valid, while NewIndex is limited
// to the range.
void TListColumns::Move(int CurIndex, int NewIndex)
{
    if (CurIndex < 0 || CurIndex >= Count())
        throw EListError(OutOfBounds(CurIndex));
    NewIndex = std::clamp(NewIndex, 0, Count() - 1);
    if (CurIndex == NewIndex)
        return;
    std::unique_ptr<TListColumn> column = std::move(fColumns[static_cast<size_t>(CurIndex)]);
    fColumns.erase(fColumns.begin() + CurIndex);
    // NewIndex is the final position, counted after the removal. Moving 0 to 2 in A B C D gives B
    // C D first and then B C A D.
    fColumns.insert(fColumns.begin() + NewIndex, std::move(column));
    fOwner->ApplyColumnOrder();
}

// Notifications from the control and its header name a column by its control index, which differs
// from the list position once columns have been moved. Returns null when no column has that
// number.
TListColumn* TListColumns::FindByControlIndex(int ControlIndex) const noexcept
{
    for (const auto& c : fColumns)
        if (c->fControlIndex == ControlIndex)
            return c.get();
    return nullptr;
}

// Holds back only the column order message; inserting and deleting columns still reaches the
// control at once.
void TListColumns::BeginUpdate()
{
    ++fUpdateCount;
}

void TListColumns::EndUpdate()
{
    if (fUpdateCount > 0 && --fUpdateCount == 0)
        fOwner->ApplyColumnOrder();
}

// ---------------------------------------------------------------------------------------------------------
// TIconOptions

void TIconOptions::SetArrangement(TIconArrangement Value)
{
    // The field is kept for CreateParams too, because UpdateStyle has no effect while there is no
    // window. The same holds for the other two options.
    if (fArrangement == Value)
        return;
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

// The window style has the opposite sense: LVS_NOLABELWRAP is set when wrapping is off.
void TIconOptions::SetWrapText(bool Value)
{
    if (fWrapText == Value)
        return;
    fWrapText = Value;
    fOwner->UpdateStyle(LVS_NOLABELWRAP, !Value);
}

// ---------------------------------------------------------------------------------------------------------
// TCustomListView: construction, items and their states

TCustomListView::TCustomListView(TComponent* AOwner)
    : TWinControl(AOwner), fItems(std::make_unique<TListItems>(this)),
      fColumns(std::make_unique<TListColumns>(this)), fIconOptions(this)
{
    SetTabStop(true);
    UpdateBounds(0, 0, 250, 150);
    // The number comes from the system and is used to read the column order after a header drag.
    // It is 0 if registration fails, which WndProc checks before comparing.
    fColumnOrderMessage = RegisterWindowMessageW(L"classlib.ListView.ColumnOrder");
    // When the contents of an image list change, the matching list is handed to the control again.
    // The handlers capture this, so the links must not outlive the view.
    fLargeChangeLink.OnChange = [this](TObject*) { ApplyImageList(LVSIL_NORMAL); };
    fSmallChangeLink.OnChange = [this](TObject*) { ApplyImageList(LVSIL_SMALL); };
    fStateChangeLink.OnChange = [this](TObject*) { ApplyImageList(LVSIL_STATE); };
}

// The image lists are not owned and may live on, so they must forget this view before it is gone.
TCustomListView::~TCustomListView()
{
    for (TCustomImageList* list : {fLargeImages, fSmallImages, fStateImages})
        if (list)
            list->RemoveFreeNotification(this);
}

// Makes the object for a new item; it is not in the list yet. A handler of OnCreateItemClass gets
// a factory for plain TListItem objects and may replace it to supply a descendant. An empty
// factory, or one that returns null, raises an exception.
std::unique_ptr<TListItem> TCustomListView::CreateListItem()
{
    if (OnCreateItemClass) {
        TListItemClass itemClass = [](TListItems* Owner) { return std::make_unique<TListItem>(Owner); };
        OnCreateItemClass(this, itemClass);
        if (std::unique_ptr<TListItem> item = itemClass ? itemClass(fItems.get()) : nullptr)
            return item;
        throw EInvalidArgument(L"The item class made no item");
    }
    return std::make_unique<TListItem>(fItems.get());
}

std::unique_ptr<TListColumn> TCustomListView::CreateListColumn()
{
    return std::make_unique<TListColumn>(fColumns.get());
}

// The single path for state changes of listed items, whether they come from code or from the
// control. It keeps three rules: fSelCount equals the number of selected items, at most one item
// has the focus, and without multi-select selecting an item first deselects the others. An
// unchanged value returns at once, which also ends the recursion through the notifications.
void TCustomListView::ItemStateChanged(TListItem* Item, std::uint8_t Flag, bool Value)
{
    if (((Item->fFlags & Flag) != 0) == Value)
        return;
    if (Flag == TListItem::kSelected && Value && !fMultiSelect && fSelCount > 0)
        for (const auto& other : *fItems)
            if (other.get() != Item && other->Selected())
                other->SetSelected(false);
    // This clears fFocusedItem by way of a nested call, and the new item is entered further down.
    // The old item thus gets its own change event before the new one does.
    if (Flag == TListItem::kFocused && Value && fFocusedItem && fFocusedItem != Item)
        fFocusedItem->SetFocused(false);
    if (Value)
        Item->fFlags |= Flag;
    else
        Item->fFlags &= static_cast<std::uint8_t>(~Flag);
    if (Flag == TListItem::kSelected)
        fSelCount += Value ? 1 : -1;
    if (Flag == TListItem::kFocused)
        fFocusedItem = Value ? Item : nullptr;

    // While fMirroring is set, the change came from the control or is being copied to it, so
    // nothing is sent back.
    if (HandleAllocated() && !fMirroring) {
        if (Flag == TListItem::kSelected || Flag == TListItem::kFocused) {
            UINT mask = Flag == TListItem::kSelected ? LVIS_SELECTED : LVIS_FOCUSED;
            LVITEMW lv{};
            lv.stateMask = mask;
            lv.state = Value ? mask : 0;
            // The control answers with a change notification, which finds the item already in this state.
            fApplying = true;
            // While fApplying is set, LVN_ITEMCHANGING does not ask OnChanging, so a change made
            // by code is not put to the handler.
            SendMessageW(HandleValue(), LVM_SETITEMSTATE, static_cast<WPARAM>(Item->fIndex), reinterpret_cast<LPARAM>(&lv));
            fApplying = false;
        } else {
            // Check mark, cut and drop highlight are not stored in the control. It asks for them
            // through GetDispInfo when it paints, so a redraw is enough.
            RedrawItem(Item->fIndex);
        }
    }
    // The events come last, when the flags, the count, the focused item and the control already
    // agree.
    if (Flag == TListItem::kSelected)
        DoSelectItem(Item, Value);
    Change(Item, ctState);
}

void TCustomListView::ItemsChanged(bool Shifted)
{
    (void)Shifted;
    ItemCountChanged();
}

// Only notes that the count is out of date. Without a window there is nothing to tell, since
// CreateWnd sends the count itself.
void TCustomListView::ItemCountChanged()
{
    if (!HandleAllocated()) {
        fCountDirty = false;
        return;
    }
    // The count reaches the control before its next message (at the latest before it paints), so a run
    // of additions costs the control one message.
    if (!fCountDirty && fItems->fUpdateCount == 0)
        InvalidateRect(HandleValue(), nullptr, TRUE);
    fCountDirty = true;
}

// Sends the pending count. The flag is cleared before the message goes out, because WndProc sees
// that message too and would otherwise call this method again. LVSICF_NOSCROLL keeps the scroll
// position.
void TCustomListView::SyncItemCount()
{
    if (!fCountDirty || !HandleAllocated())
        return;
    fCountDirty = false;
    SendMessageW(HandleValue(), LVM_SETITEMCOUNT, static_cast<WPARAM>(fItems->Count()), LVSICF_NOSCROLL);
    // The control keeps selection and focus by row number. After an insertion or removal those
    // numbers may belong to other items, so both are written anew.
    MirrorStates();
}

// Copies selection and focus from the items to the control. Index -1 clears both on all rows, then
// each selected row and the focused one are set. fMirroring stays on meanwhile, so the resulting
// notifications do not change the items or raise events.
void TCustomListView::MirrorStates()
{
    if (!HandleAllocated())
        return;
    HWND wnd = HandleValue();
    fMirroring = true;
    LVITEMW lv{};
    lv.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    lv.state = 0;
    SendMessageW(wnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&lv));
    // The count spares the walk over all items when nothing is selected.
    if (fSelCount > 0) {
        lv.stateMask = LVIS_SELECTED;
        lv.state = LVIS_SELECTED;
        for (const auto& item : *fItems)
            if (item->Selected())
                SendMessageW(wnd, LVM_SETITEMSTATE, static_cast<WPARAM>(item->fIndex), reinterpret_cast<LPARAM>(&lv));
    }
    if (fFocusedItem) {
        lv.stateMask = LVIS_FOCUSED;
        lv.state = LVIS_FOCUSED;
        SendMessageW(wnd, LVM_SETITEMSTATE, static_cast<WPARAM>(fFocusedItem->fIndex), reinterpret_cast<LPARAM>(&lv));
    }
    fMirroring = false;
}

// Redraws one row, with Index as both the first and the last. It is skipped while a new count is
// pending or an update is open, as the whole window is repainted then anyway.
void TCustomListView::RedrawItem(int Index)
{
    if (HandleAllocated() && Index >= 0 && !fCountDirty && fItems->fUpdateCount == 0)
        SendMessageW(HandleValue(), LVM_REDRAWITEMS, static_cast<WPARAM>(Index), Index);
}

// Returns the selected item with the lowest index when there are several, or null when there is
// none.
TListItem* TCustomListView::Selected() const
{
    if (fSelCount == 0)
        return nullptr;
    for (const auto& item : *fItems)
        if (item->Selected())
            return item.get();
    return nullptr;
}

// Replaces the whole selection; null just clears it. An item that was already selected is
// deselected and selected again, with events for both steps.
void TCustomListView::SetSelected(TListItem* Value)
{
    ClearSelection();
    if (Value)
        Value->SetSelected(true);
}

// ItemStateChanged takes the focus from the previous item. Null removes it without giving it to
// another.
void TCustomListView::SetItemFocused(TListItem* Value)
{
    if (Value)
        Value->SetFocused(true);
    else if (fFocusedItem)
        fFocusedItem->SetFocused(false);
}

void TCustomListView::ClearSelection()
{
    if (fSelCount == 0)
        return;
    for (const auto& item : *fItems)
        if (item->Selected())
            item->SetSelected(false);
}

// Without multi-select nothing happens, as each new selection would undo the one before.
// OnSelectItem is raised only for the items that were not selected yet.
void TCustomListView::SelectAll()
{
    if (!fMultiSelect)
        return;
    for (const auto& item : *fItems)
        item->SetSelected(true);
}

// Finds the next item after StartItem that has all the given states, without wrapping round. A
// null StartItem begins before the first item. For sdAll the items' own flags are searched, so no
// window is needed; the four directions depend on the layout and are left to the control.
TListItem* TCustomListView::GetNextItem(TListItem* StartItem, TSearchDirection Direction, TItemStates States) const
{
    int start = StartItem ? StartItem->fIndex : -1;
    if (Direction != sdAll) {
        if (!HandleAllocated())
            return nullptr;
        // Indexed by the value of Direction, so the order has to follow TSearchDirection.
        static constexpr UINT kDirections[] = {LVNI_TOLEFT, LVNI_TORIGHT, LVNI_ABOVE, LVNI_BELOW};
        UINT flags = kDirections[Direction];
        if (States.Contains(isCut))
            flags |= LVNI_CUT;
        if (States.Contains(isDropHilited))
            flags |= LVNI_DROPHILITED;
        if (States.Contains(isFocused))
            flags |= LVNI_FOCUSED;
        if (States.Contains(isSelected))
            flags |= LVNI_SELECTED;
        int i = static_cast<int>(SendMessageW(HandleValue(), LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
        return i >= 0 && i < fItems->Count() ? fItems->Item(i) : nullptr;
    }
    std::uint8_t want = 0;
    if (States.Contains(isCut))
        want |= TListItem::kCut;
    if (States.Contains(isDropHilited))
        want |= TListItem::kDropHilited;
    if (States.Contains(isFocused))
        want |= TListItem::kFocused;
    if (States.Contains(isSelected))
        want |= TListItem::kSelected;
    for (int i = start + 1; i < fItems->Count(); ++i) {
        TListItem* item = fItems->fItems[static_cast<size_t>(i)].get();
        // All wanted bits must be set: looking for selected and cut passes over an item that is
        // only selected. With no states given, want is 0 and the very next item matches.
        if ((item->fFlags & want) == want)
            return item;
    }
    return nullptr;
}

// Searches the captions without regard to case, for the whole caption or, with Partial, its
// beginning. Without Inclusive the search starts behind StartIndex. With five items, StartIndex 2
// and Wrap, the order is 3, 4, 0, 1, 2, so the starting item comes last.
TListItem* TCustomListView::FindCaption(int StartIndex, const std::wstring& Value, bool Partial, bool Inclusive,
                                        bool Wrap) const
{
    int count = fItems->Count();
    if (count == 0)
        return nullptr;
    auto matches = [&](int i) {
        const std::wstring& caption = fItems->fItems[static_cast<size_t>(i)]->Caption();
        return Partial ? platform::StartsWithOrdinalNoCase(caption, Value)
                       : platform::EqualsOrdinalNoCase(caption, Value);
    };
    int first = Inclusive ? std::max(StartIndex, 0) : StartIndex + 1;
    // A StartIndex below -1 makes first negative, hence the test of i before it is used.
    for (int i = first; i < count; ++i)
        if (i >= 0 && matches(i))
            return fItems->Item(i);
    if (Wrap)
        for (int i = 0; i < std::min(first, count); ++i)
            if (matches(i))
                return fItems->Item(i);
    return nullptr;
}

// Compares the stored pointers, not what they point to, in the same order as FindCaption.
// Searching for null finds the first item whose data is null.
TListItem* TCustomListView::FindData(int StartIndex, const void* Value, bool Inclusive, bool Wrap) const
{
    int count = fItems->Count();
    int first = Inclusive ? std::max(StartIndex, 0) : StartIndex + 1;
    for (int i = std::max(first, 0); i < count; ++i)
        if (fItems->Item(i)->Data() == Value)
            return fItems->Item(i);
    if (Wrap)
        for (int i = 0; i < std::min(first, count); ++i)
            if (fItems->Item(i)->Data() == Value)
                return fItems->Item(i);
    return nullptr;
}

// X and Y are client coordinates. LVHT_ONITEM demands a hit on the icon, the label or the state
// image, so empty space gives null.
TListItem* TCustomListView::GetItemAt(int X, int Y)
{
    if (!HandleAllocated())
        return nullptr;
    LVHITTESTINFO hit{};
    hit.pt = {X, Y};
    int i = static_cast<int>(SendMessageW(HandleValue(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return i >= 0 && i < fItems->Count() && (hit.flags & LVHT_ONITEM) ? fItems->Item(i) : nullptr;
}

// The result is the control index of the column, with 0 for the item itself, or -1 outside any
// item. After columns have been moved it is not the display position.
int TCustomListView::GetSubItemAt(int X, int Y)
{
    if (!HandleAllocated())
        return -1;
    LVHITTESTINFO hit{};
    hit.pt = {X, Y};
    if (SendMessageW(HandleValue(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0)
        return -1;
    return hit.iSubItem;
}

TListItem* TCustomListView::TopItem()
{
    if (!HandleAllocated())
        return nullptr;
    int i = static_cast<int>(SendMessageW(Handle(), LVM_GETTOPINDEX, 0, 0));
    return i >= 0 && i < fItems->Count() ? fItems->Item(i) : nullptr;
}

// In the icon views LVM_GETCOUNTPERPAGE reports the number of all items, not the visible ones.
int TCustomListView::VisibleRowCount()
{
    return HandleAllocated() ? static_cast<int>(SendMessageW(Handle(), LVM_GETCOUNTPERPAGE, 0, 0)) : 0;
}

// The units are those of LVM_SCROLL: pixels, except that in the list view DX counts whole columns.
void TCustomListView::Scroll(int DX, int DY)
{
    if (HandleAllocated())
        SendMessageW(Handle(), LVM_SCROLL, static_cast<WPARAM>(DX), DY);
}

bool TCustomListView::IsEditing() const
{
    return HandleAllocated() && SendMessageW(HandleValue(), LVM_GETEDITCONTROL, 0, 0) != 0;
}

// ---------------------------------------------------------------------------------------------------------
// Sorting

bool TCustomListView::SortItems(const std::function<int(TListItem*, TListItem*)>& Compare)
{
    // The sort moves the owning pointers and not the items, so TListItem pointers held elsewhere,
    // fFocusedItem among them, remain valid. Items that compare equal keep their order. Compare
    // has to be consistent, as std::stable_sort requires.
    auto& items = fItems->fItems;
    std::stable_sort(items.begin(), items.end(),
                     [&](const std::unique_ptr<TListItem>& a, const std::unique_ptr<TListItem>& b) {
                         return Compare(a.get(), b.get()) < 0;
                     });
    fItems->Renumber(0);
    if (HandleAllocated()) {
        SyncItemCount();
        // The control still has the states at the old row numbers. If the selected item moved from
        // row 5 to row 0, row 5 must be cleared and row 0 set.
        MirrorStates();
        InvalidateRect(HandleValue(), nullptr, TRUE);
    }
    return true;
}

// A handler of OnCompare replaces the built-in comparison, and one that leaves the result alone
// reports the items as equal. Without a handler the captions are compared by the user's locale,
// ignoring case.
int TCustomListView::DoCompare(TListItem* Item1, TListItem* Item2, LPARAM Data)
{
    if (OnCompare) {
        int result = 0;
        OnCompare(this, Item1, Item2, Data, result);
        return result;
    }
    return lstrcmpiW(Item1->Caption().c_str(), Item2->Caption().c_str());
}

bool TCustomListView::AlphaSort()
{
    return CustomSort(nullptr, 0);
}

// The optional function takes precedence over OnCompare and the caption order. Data is passed
// through unchanged to whichever of the first two is used.
bool TCustomListView::CustomSort(const TLVCompare& SortProc, LPARAM Data)
{
    if (SortProc)
        return SortItems([&](TListItem* a, TListItem* b) { return SortProc(a, b, Data); });
    return SortItems([&](TListItem* a, TListItem* b) { return DoCompare(a, b, Data); });
}

// ---------------------------------------------------------------------------------------------------------
// Properties that live in the window's styles

void TCustomListView::UpdateStyle(DWORD Mask, bool Set)
{
    // Without a window the caller's field is all that is needed, because CreateParams builds the
    // style from those fields.
    if (!HandleAllocated())
        return;
    HWND wnd = HandleValue();
    LONG_PTR style = GetWindowLongPtrW(wnd, GWL_STYLE);
    LONG_PTR next = Set ? (style | static_cast<LONG_PTR>(Mask)) : (style & ~static_cast<LONG_PTR>(Mask));
    // An unchanged style causes no message and no repaint.
    if (next != style) {
        SetWindowLongPtrW(wnd, GWL_STYLE, next);
        InvalidateRect(wnd, nullptr, TRUE);
    }
}

// Switches the view of a living window. LVM_SETVIEW does the change, and the type bits of the
// window style are brought into line with it. Both tables are indexed by TViewStyle and must keep
// its order.
void TCustomListView::SetViewStyle(TViewStyle Value)
{
    if (fViewStyle == Value)
        return;
    fViewStyle = Value;
    if (HandleAllocated()) {
        static constexpr DWORD kViews[] = {LV_VIEW_ICON, LV_VIEW_SMALLICON, LV_VIEW_LIST, LV_VIEW_DETAILS};
        SendMessageW(HandleValue(), LVM_SETVIEW, kViews[Value], 0);
        static constexpr DWORD kStyles[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
        HWND wnd = HandleValue();
        LONG_PTR style = GetWindowLongPtrW(wnd, GWL_STYLE);
        SetWindowLongPtrW(wnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | kStyles[Value]);
        InvalidateRect(wnd, nullptr, TRUE);
    }
}

void TCustomListView::SetMultiSelect(bool Value)
{
    if (fMultiSelect == Value)
        return;
    fMultiSelect = Value;
    if (!Value && fSelCount > 1) {
        // One selected item survives: the focused one if it is selected, otherwise the first. With
        // rows 1, 4 and 7 selected and the focus on 4, row 4 stays. The rest are deselected
        // through the normal path, with their events, before the control's style changes.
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

// LVS_EDITLABELS means the opposite of read-only. HandleNotify checks fReadOnly as well before an
// edit starts.
void TCustomListView::SetReadOnly(bool Value)
{
    fReadOnly = Value;
    UpdateStyle(LVS_EDITLABELS, !Value);
}

// The control hides the selection by default when it loses the focus; LVS_SHOWSELALWAYS turns that
// off, hence the negation.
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

// A null theme name gives the control back its standard look.
void TCustomListView::SetExplorerTheme(bool Value)
{
    if (fExplorerTheme == Value)
        return;
    fExplorerTheme = Value;
    if (HandleAllocated())
        SetWindowTheme(HandleValue(), Value ? L"Explorer" : nullptr, nullptr);
}

// Rebuilds the extended style from the fields, so any setter can call it without knowing the
// others. The mask limits the change to the bits handled here; a new option has to be added to
// both mask and style, or it will not be switched off again. Label tips are always on.
void TCustomListView::UpdateExtendedStyle()
{
    if (!HandleAllocated())
        return;
    DWORD mask = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_TRACKSELECT |
                 LVS_EX_HEADERDRAGDROP | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP | LVS_EX_LABELTIP;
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
    if (HandleAllocated())
        InvalidateRect(HandleValue(), nullptr, TRUE);
}

// A negative value for either direction restores the control's default spacing. The values are
// also kept for CreateWnd, which applies them only when neither is negative.
void TCustomListView::SetIconSpacing(int cx, int cy)
{
    fIconSpacingX = cx;
    fIconSpacingY = cy;
    if (HandleAllocated()) {
        LPARAM spacing = cx < 0 || cy < 0 ? static_cast<LPARAM>(-1) : MAKELPARAM(cx, cy);
        SendMessageW(HandleValue(), LVM_SETICONSPACING, 0, spacing);
        // Existing icons do not move by themselves, so they are arranged again, which makes sense
        // in the two icon views only.
        if (fViewStyle == vsIcon || fViewStyle == vsSmallIcon)
            Arrange();
    }
}

void TCustomListView::Arrange()
{
    if (HandleAllocated())
        SendMessageW(HandleValue(), LVM_ARRANGE, LVA_DEFAULT, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Image lists

void TCustomListView::SetImageList(TCustomImageList*& Field, TChangeLink& Link, TCustomImageList* Value, int Kind)
{
    if (Field == Value)
        return;
    // The old list must drop both registrations before the field changes; otherwise it would go on
    // reporting to this view. The new list gets both: the link reports changed images, the free
    // notification reports that the list is being destroyed.
    if (Field) {
        Field->UnRegisterChanges(&Link);
        Field->RemoveFreeNotification(this);
    }
    Field = Value;
    if (Field) {
        Field->RegisterChanges(&Link);
        Field->FreeNotification(this);
    }
    ApplyImageList(Kind);
}

// Hands the list for Kind to the control, or null to take it away. It runs again after a change in
// the list, a new window, or check boxes being switched off.
void TCustomListView::ApplyImageList(int Kind)
{
    if (!HandleAllocated())
        return;
    TCustomImageList* list = Kind == LVSIL_NORMAL ? fLargeImages : Kind == LVSIL_SMALL ? fSmallImages : fStateImages;
    // With check boxes the control draws its own state images.
    if (Kind == LVSIL_STATE && fCheckboxes)
        return;
    SendMessageW(HandleValue(), LVM_SETIMAGELIST, static_cast<WPARAM>(Kind),
                 reinterpret_cast<LPARAM>(list ? list->Handle() : nullptr));
    InvalidateRect(HandleValue(), nullptr, TRUE);
}

void TCustomListView::SetLargeImages(TCustomImageList* Value)
{
    SetImageList(fLargeImages, fLargeChangeLink, Value, LVSIL_NORMAL);
}
void TCustomListView::SetSmallImages(TCustomImageList* Value)
{
    SetImageList(fSmallImages, fSmallChangeLink, Value, LVSIL_SMALL);
}
void TCustomListView::SetStateImages(TCustomImageList* Value)
{
    SetImageList(fStateImages, fStateChangeLink, Value, LVSIL_STATE);
}

// A destroyed image list is taken out of its field and out of the control, which would otherwise
// go on using its handle. All three fields are tested separately because one list may serve in
// several roles.
void TCustomListView::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == static_cast<TComponent*>(fLargeImages)) {
        fLargeImages = nullptr;
        ApplyImageList(LVSIL_NORMAL);
    }
    if (AComponent == static_cast<TComponent*>(fSmallImages)) {
        fSmallImages = nullptr;
        ApplyImageList(LVSIL_SMALL);
    }
    if (AComponent == static_cast<TComponent*>(fStateImages)) {
        fStateImages = nullptr;
        ApplyImageList(LVSIL_STATE);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Columns in the control

void TCustomListView::InsertControlColumn(TListColumn* Column)
{
    if (!HandleAllocated())
        return;
    // Width, text, alignment and sub item number go in with the insertion. The caption is copied
    // because pszText is not const. The image is requested only when there is one, so other
    // headers reserve no room for it.
    LVCOLUMNW lc{};
    lc.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    static constexpr int kFormats[] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER};
    // Indexed by TAlignment, so the table has to follow its order, as does the one in
    // UpdateControlColumn.
    lc.fmt = kFormats[Column->fAlignment];
    lc.cx = Column->fWidth;
    std::wstring caption = Column->fCaption;
    lc.pszText = caption.data();
    lc.iSubItem = Column->fControlIndex;
    if (Column->fImageIndex >= 0) {
        lc.mask |= LVCF_IMAGE;
        lc.fmt |= LVCFMT_IMAGE;
        lc.iImage = Column->fImageIndex;
    }
    SendMessageW(HandleValue(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(Column->fControlIndex), reinterpret_cast<LPARAM>(&lc));
    if (Column->fAutoSize)
        SendMessageW(HandleValue(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(Column->fControlIndex), LVSCW_AUTOSIZE_USEHEADER);
    ApplySortArrow(Column);
}

void TCustomListView::UpdateControlColumn(TListColumn* Column)
{
    // A column that is not listed yet has no counterpart in the control, and its control index
    // would name another column.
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
    // The format written above carries no sort flags, so the arrow is set again.
    ApplySortArrow(Column);
}

void TCustomListView::DeleteControlColumn(TListColumn* Column)
{
    if (HandleAllocated())
        SendMessageW(HandleValue(), LVM_DELETECOLUMN, static_cast<WPARAM>(Column->fControlIndex), 0);
}

// Tells the control which column stands at each position: entry i is the control index of the
// column shown at place i. After moving the first of four columns to position 2 the array is 1, 2,
// 0, 3. An open update or an empty list skips it.
void TCustomListView::ApplyColumnOrder()
{
    if (!HandleAllocated() || fColumns->fUpdateCount > 0 || fColumns->fColumns.empty())
        return;
    std::vector<int> order;
    for (const auto& c : fColumns->fColumns)
        order.push_back(c->fControlIndex);
    SendMessageW(HandleValue(), LVM_SETCOLUMNORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data()));
    InvalidateRect(HandleValue(), nullptr, TRUE);
}

// The reverse of ApplyColumnOrder: after the user drags a header, fColumns is put into the order
// the control reports. Control indexes do not change.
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
                // Moving the pointer out leaves null in cols, which is why the search tests c
                // first and why an entry cannot be taken twice.
                sorted.push_back(std::move(c));
                break;
            }
    if (sorted.size() != order.size()) { // the control reported something else: keep what we had
        // Columns that were not matched are appended, so none is destroyed by the assignment
        // below.
        for (auto& c : cols)
            if (c)
                sorted.push_back(std::move(c));
    }
    cols = std::move(sorted);
}

// The arrow belongs to the header's item, whose index equals the control index. The format is read
// first and only the two sort bits are changed, so alignment and image flags are preserved. With
// neither order set, the arrow disappears.
void TCustomListView::ApplySortArrow(TListColumn* Column)
{
    if (!HandleAllocated())
        return;
    HWND header = reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETHEADER, 0, 0));
    if (!header)
        return;
    HDITEMW hd{};
    hd.mask = HDI_FORMAT;
    if (!SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(Column->fControlIndex), reinterpret_cast<LPARAM>(&hd)))
        return;
    hd.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (Column->fSortOrder == soAscending)
        hd.fmt |= HDF_SORTUP;
    else if (Column->fSortOrder == soDescending)
        hd.fmt |= HDF_SORTDOWN;
    SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(Column->fControlIndex), reinterpret_cast<LPARAM>(&hd));
}

// ---------------------------------------------------------------------------------------------------------
// The window

void TCustomListView::CreateParams(TCreateParams& Params)
{
    // Gathers the properties set before the window existed into its first style. Each style bit
    // that UpdateStyle can change later must be set here as well, or it would be lost when the
    // window is made anew.
    TWinControl::CreateParams(Params);
    Params.WinClassName = WC_LISTVIEWW;
    static constexpr DWORD kStyles[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
    // With LVS_OWNERDATA the control stores just a row count and asks for texts, images and states
    // through GetDispInfo. LVS_SHAREIMAGELISTS keeps it from destroying the image lists, which
    // belong to others.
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
    // WS_EX_CONTROLPARENT would let keyboard navigation enter the child windows of the control,
    // such as its header.
    Params.ExStyle = (Params.ExStyle & ~static_cast<DWORD>(WS_EX_CONTROLPARENT)) | WS_EX_CLIENTEDGE;
}

// Brings a new window up to the state held in the objects: styles, images, columns, spacing, then
// count and states. It also runs after a window was destroyed and made again.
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
    // Columns must be inserted by ascending control index, so that each one lands at the number it
    // already has, while fColumns is in display order. Control indexes 1, 2, 0 are therefore
    // inserted as 0, 1, 2, and ApplyColumnOrder then restores the display order.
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
    // Marking the count as pending makes SyncItemCount send it, along with selection and focus,
    // even though the list itself has not changed.
    fCountDirty = true;
    SyncItemCount();
    if (fFocusedItem)
        SendMessageW(wnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(fFocusedItem->fIndex), FALSE);
}

// Saves the widths and the display order, which the user may have changed, while the window can
// still be asked. The next CreateWnd starts from them.
void TCustomListView::DestroyWnd()
{
    HWND wnd = HandleValue();
    for (const auto& c : fColumns->fColumns)
        c->fWidth = static_cast<int>(SendMessageW(wnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c->fControlIndex), 0));
    ReadColumnOrder();
    fCountDirty = false;
    TWinControl::DestroyWnd();
}

// Answers the control's request for the data of one cell. The mask tells which parts are wanted,
// and only those are filled in. A row outside the list is left unanswered, since the control may
// still have an older count.
void TCustomListView::GetDispInfo(NMLVDISPINFOW& Info)
{
    LVITEMW& lv = Info.item;
    if (lv.iItem < 0 || lv.iItem >= fItems->Count())
        return;
    TListItem* item = fItems->fItems[static_cast<size_t>(lv.iItem)].get();
    if (lv.mask & LVIF_TEXT) {
        // OnData runs before the text is read, so its handler can fill in the item at the moment
        // it is shown.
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
            // The handler leaves its answer in the item, and the index is read after the call. Sub
            // items get -1, no image.
            DoGetImageIndex(item);
            lv.iImage = item->fImageIndex;
        } else {
            lv.iImage = -1;
        }
    }
    if (lv.mask & LVIF_STATE) {
        // State images and overlays are numbered from 1, with 0 for none. An unchecked box is
        // image 1 and a checked one image 2; a state index of 0 becomes 1. With check boxes on,
        // the item's own state index is not used.
        UINT state = 0;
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
        // Only the bits the control asked for are replaced; the others keep the value it passed
        // in.
        lv.state = (lv.state & ~lv.stateMask) | (state & lv.stateMask);
    }
    if (lv.mask & LVIF_INDENT)
        lv.iIndent = 0;
}

// Column is the control index and at least 1, as 0 is the caption. Column 1 reads sub item 0, and
// a column beyond the item's strings gives an empty text.
std::wstring TCustomListView::GetSubItemText(TListItem* Item, int Column)
{
    TStrings& subItems = Item->SubItems();
    return Column - 1 < subItems.Count() ? subItems.Get(Column - 1) : std::wstring();
}

// Takes over a selection or focus change that the control has already made, for the rows From to
// To inclusive. Only bits that differ between the two states count, and the range is cut to the
// list, as rows may be gone by now. The catch block resets fMirroring, without which later changes
// would no longer reach the control.
void TCustomListView::HandleStateChange(int From, int To, UINT NewState, UINT OldState)
{
    UINT changed = (NewState ^ OldState) & (LVIS_SELECTED | LVIS_FOCUSED);
    if (!changed || fMirroring)
        return;
    fMirroring = true; // the control already shows this state
    try {
        for (int i = std::max(From, 0); i <= To && i < fItems->Count(); ++i) {
            TListItem* item = fItems->fItems[static_cast<size_t>(i)].get();
            if (changed & LVIS_SELECTED)
                ItemStateChanged(item, TListItem::kSelected, (NewState & LVIS_SELECTED) != 0);
            if (changed & LVIS_FOCUSED)
                ItemStateChanged(item, TListItem::kFocused, (NewState & LVIS_FOCUSED) != 0);
        }
    } catch (...) {
        fMirroring = false;
        throw;
    }
    fMirroring = false;
}

// Handles the control's own notifications. The meaning of the return value depends on the code:
// for a few of them TRUE refuses the action, for the rest it is ignored or zero.
LRESULT TCustomListView::HandleNotify(NMHDR& Header)
{
    switch (Header.code) {
    case LVN_GETDISPINFOW:
        GetDispInfo(reinterpret_cast<NMLVDISPINFOW&>(Header));
        return 0;
    case LVN_ODCACHEHINT:
    case LVN_ODFINDITEMW:
        // The control leaves searching by typed letters to the owner of the data; -1 says that no
        // item was found.
        return Header.code == LVN_ODFINDITEMW ? -1 : 0;
    case LVN_ITEMCHANGING: {
        auto& nm = reinterpret_cast<NMLISTVIEW&>(Header);
        // Changes made by this class itself, and those that are not about state, pass without
        // asking. TRUE forbids a change, hence the reversed result of CanChange below.
        if (!(nm.uChanged & LVIF_STATE) || fMirroring || fApplying || nm.iItem < 0 || nm.iItem >= fItems->Count())
            return FALSE;
        if (!((nm.uNewState ^ nm.uOldState) & (LVIS_SELECTED | LVIS_FOCUSED)))
            return FALSE;
        return CanChange(fItems->Item(nm.iItem), ctState) ? FALSE : TRUE;
    }
    case LVN_ITEMCHANGED: {
        auto& nm = reinterpret_cast<NMLISTVIEW&>(Header);
        if (nm.uChanged & LVIF_STATE) {
            // Index -1 stands for all rows, for instance when a click on empty space clears the
            // selection.
            if (nm.iItem < 0)
                HandleStateChange(0, fItems->Count() - 1, nm.uNewState, nm.uOldState);
            else
                HandleStateChange(nm.iItem, nm.iItem, nm.uNewState, nm.uOldState);
        }
        return 0;
    }
    case LVN_ODSTATECHANGED: {
        // Sent for a whole range at once, as when the user extends a selection with Shift.
        auto& nm = reinterpret_cast<NMLVODSTATECHANGE&>(Header);
        HandleStateChange(nm.iFrom, nm.iTo, nm.uNewState, nm.uOldState);
        return 0;
    }
    case LVN_COLUMNCLICK: {
        auto& nm = reinterpret_cast<NMLISTVIEW&>(Header);
        // iSubItem is the control index, so a moved column is still found correctly.
        if (TListColumn* column = fColumns->FindByControlIndex(nm.iSubItem))
            ColClick(column);
        return 0;
    }
    case LVN_BEGINLABELEDITW: {
        auto& nm = reinterpret_cast<NMLVDISPINFOW&>(Header);
        // TRUE stops the edit before its edit box appears.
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
        // A null text means the user cancelled the edit.
        if (!nm.item.pszText) {
            DoCancelEdit(item);
            return FALSE;
        }
        // The text is copied so that the OnEdited handler can alter it before it becomes the
        // caption. SetCaption then redraws the row and raises OnChange if it differs.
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
        // Without LVGIT_UNFOLDED the buffer holds a label that is cut off on screen, and the tip
        // starts with it. If the label is fully visible, the tip starts empty. The handler may
        // replace either.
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

// Handles notifications from the header inside the control. Returning true means that Result is
// the final answer; with false the message goes on to the control, which needs it for its own
// work.
bool TCustomListView::HandleHeaderNotify(NMHDR& Header, LRESULT& Result)
{
    switch (Header.code) {
    case HDN_ITEMCHANGINGW:
    // The header may send either form of the code. Only mask and cxy are read, and they have the
    // same place in both structures.
    case HDN_ITEMCHANGINGA: {
        auto& nm = reinterpret_cast<NMHEADERW&>(Header);
        if (!nm.pitem || !(nm.pitem->mask & HDI_WIDTH))
            return false;
        if (TListColumn* column = fColumns->FindByControlIndex(nm.iItem)) {
            int width = nm.pitem->cxy;
            if (column->fMinWidth > 0 && width < column->fMinWidth)
                width = column->fMinWidth;
            if (column->fMaxWidth > 0 && width > column->fMaxWidth)
                width = column->fMaxWidth;
            // With a minimum of 50, a drag to 30 is refused and a width of 50 is posted. That
            // message comes through here again, finds 50 within the limits and passes. It is
            // posted rather than sent because the header is still in the middle of this change.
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
        POINT screen;
        // The notification carries no position, so the cursor's is taken. It is converted twice:
        // to header coordinates for the hit test and to list view coordinates for the event.
        GetCursorPos(&screen);
        HDHITTESTINFO hit{};
        hit.pt = screen;
        ::ScreenToClient(Header.hwndFrom, &hit.pt);
        int index = static_cast<int>(SendMessageW(Header.hwndFrom, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        POINT client = screen;
        ::ScreenToClient(HandleValue(), &client);
        // A click beyond the last column reports a null column.
        ColRightClick(index >= 0 ? fColumns->FindByControlIndex(index) : nullptr, TPoint(client));
        Result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

// Turns the stages of a custom draw into the drawing events. Each prepaint answer decides which
// later stages the control reports, so a stage not asked for here never arrives. Without a drawing
// handler the default is returned at once and painting costs nothing extra.
LRESULT TCustomListView::HandleCustomDraw(NMLVCUSTOMDRAW& Draw)
{
    if (!IsCustomDrawn())
        return CDRF_DODEFAULT;
    // The previous value is restored on every way out, so a nested draw does not leave a pointer
    // to a structure that is gone.
    NMLVCUSTOMDRAW* outer = fCustomDraw;
    fCustomDraw = &Draw;
    TCustomDrawCanvasScope canvas(fCanvas, Draw.nmcd.hdc, Font(), Color());
    LRESULT result = CDRF_DODEFAULT;
    try {
        DWORD stage = Draw.nmcd.dwDrawStage;
        int index = static_cast<int>(Draw.nmcd.dwItemSpec);
        // dwItemSpec is a row only in the item stages. A value outside the list gives null, and
        // the item stages then fall back to default drawing.
        TListItem* item = index >= 0 && index < fItems->Count() ? fItems->Item(index) : nullptr;
        TCustomDrawState state = CustomDrawStateOf(Draw.nmcd.uItemState);
        switch (stage) {
        case CDDS_PREPAINT:
            // CDRF_NOTIFYITEMDRAW has to be returned here, or the control would report no single
            // items. If the handler declines default drawing, the control draws nothing more
            // itself.
            result = CustomDraw(Draw.nmcd.rc, cdPrePaint) ? (CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT) : CDRF_SKIPDEFAULT;
            break;
        case CDDS_POSTPAINT:
            CustomDraw(Draw.nmcd.rc, cdPostPaint);
            break;
        case CDDS_ITEMPREPAINT:
            if (item) {
                // Sub item stages are requested only when there is a handler for them.
                // CDRF_NEWFONT tells the control to use the font and colours changed by the
                // handler.
                result = CustomDrawItem(item, state, cdPrePaint)
                             ? (CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT | (OnAdvancedCustomDrawSubItem ? CDRF_NOTIFYSUBITEMDRAW : 0))
                             : CDRF_SKIPDEFAULT;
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
    } catch (...) {
        fCustomDraw = outer;
        throw;
    }
    fCustomDraw = outer;
    return result;
}

// Draws the text for an empty list, centred below the top edge. In report view the header's height
// is added: a header 24 pixels high puts the text at 34. Font and selection in DC are restored,
// but only if a font was selected.
void TCustomListView::PaintEmptyText(HDC DC)
{
    RECT client;
    GetClientRect(HandleValue(), &client);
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
    if (old)
        SelectObject(DC, old);
}

void TCustomListView::WndProc(TMessage& Message)
{
    // Items added since the last message reach the control before it handles anything else (never from
    // inside one of its own notifications).
    if (fCountDirty && HandleAllocated() && Message.Msg < CN_BASE && Message.Msg != WM_NOTIFY &&
        Message.Msg != WM_NCDESTROY && Message.Msg != WM_DESTROY && fItems->fUpdateCount == 0)
        SyncItemCount();

    // CN_NOTIFY carries the notifications of the control itself, WM_NOTIFY those that its header
    // sends to it.
    switch (Message.Msg) {
    case CN_NOTIFY:
        Message.Result = HandleNotify(*reinterpret_cast<NMHDR*>(Message.LParam));
        return;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(Message.LParam);
        HWND ownHeader = HandleAllocated() ? reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETHEADER, 0, 0)) : nullptr;
        // Only the header's messages are examined; those that HandleHeaderNotify leaves open go on
        // to the control.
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
    // The second press of a double click arrives as WM_LBUTTONDBLCLK, so both are handled and
    // quick clicking toggles the box every time.
    case WM_LBUTTONDBLCLK:
        if (fCheckboxes) {
            LVHITTESTINFO hit{};
            hit.pt = {XOf(Message.LParam), YOf(Message.LParam)};
            int i = static_cast<int>(SendMessageW(HandleValue(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
            // Only a hit on the box itself counts. The control does not see this click, so
            // selection and focus stay as they are.
            if (i >= 0 && i < fItems->Count() && (hit.flags & LVHT_ONITEMSTATEICON)) {
                // Owner data: the items keep the check marks, so the click is ours alone.
                ToggleCheck(fItems->Item(i));
                Message.Result = 0;
                return;
            }
        }
        break;
    case WM_KEYDOWN:
        // GetKeyState is negative while a key is down, so Space toggles only without Ctrl and
        // Shift. While a label is being edited, the key is left alone. Otherwise it is consumed
        // even if no item has the focus.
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
        TPoint p(XOf(Message.LParam), YOf(Message.LParam));
        // A menu called from the keyboard has the position (-1, -1). It is passed on unchanged so
        // that the handler can tell it from a click; real positions are converted to client
        // coordinates.
        TPoint client = p.X == -1 && p.Y == -1 ? TPoint(-1, -1) : ScreenToClient(p);
        if (DoContextPopup(client))
            return;
        break;
    }
    case WM_PAINT:
        if (fItems->Count() == 0 && !fEmptyText.empty()) {
            // The control paints first and the text goes on top; in the other order its background
            // would cover the text.
            TWinControl::WndProc(Message);
            platform::WindowDC dc(HandleValue());
            PaintEmptyText(dc.Get());
            return;
        }
        break;
    default:
        // Posted by HandleHeaderNotify at the end of a header drag, so the control has applied the
        // new order by now. The second test keeps message 0 from matching when registration
        // failed.
        if (Message.Msg == fColumnOrderMessage && fColumnOrderMessage) {
            ReadColumnOrder();
            DoColumnDragged();
            return;
        }
        break;
    }
    TWinControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------------------------------
// Event hooks

void TCustomListView::Change(TListItem* Item, TItemChange AChange)
{
    if (OnChange)
        OnChange(this, Item, AChange);
}

// Without a handler the change is allowed. The answer counts for changes that start in the
// control, where HandleNotify asks for it.
bool TCustomListView::CanChange(TListItem* Item, TItemChange AChange)
{
    bool allow = true;
    if (OnChanging)
        OnChanging(this, Item, AChange, allow);
    return allow;
}

void TCustomListView::DoSelectItem(TListItem* Item, bool ASelected)
{
    if (OnSelectItem)
        OnSelectItem(this, Item, ASelected);
}

void TCustomListView::Insert(TListItem* Item)
{
    if (OnInsert)
        OnInsert(this, Item);
}

void TCustomListView::Delete(TListItem* Item)
{
    if (OnDeletion)
        OnDeletion(this, Item);
}

void TCustomListView::DoData(TListItem* Item)
{
    if (OnData)
        OnData(this, Item);
}

void TCustomListView::DoGetImageIndex(TListItem* Item)
{
    if (OnGetImageIndex)
        OnGetImageIndex(this, Item);
}

void TCustomListView::ColClick(TListColumn* Column)
{
    if (OnColumnClick)
        OnColumnClick(this, Column);
}

void TCustomListView::ColRightClick(TListColumn* Column, TPoint Point)
{
    if (OnColumnRightClick)
        OnColumnRightClick(this, Column, Point);
}

void TCustomListView::DoColumnDragged()
{
    if (OnColumnDragged)
        OnColumnDragged(this);
}

// Editing is allowed unless a handler of OnEditing says otherwise.
bool TCustomListView::CanEdit(TListItem* Item)
{
    bool allow = true;
    if (OnEditing)
        OnEditing(this, Item, allow);
    return allow;
}

void TCustomListView::Edit(TListItem* Item, std::wstring& S, bool& Accept)
{
    (void)Accept;
    if (OnEdited)
        OnEdited(this, Item, S);
}

void TCustomListView::DoCancelEdit(TListItem* Item)
{
    if (OnCancelEdit)
        OnCancelEdit(this, Item);
}

void TCustomListView::DoInfoTip(TListItem* Item, std::wstring& InfoTip)
{
    if (OnInfoTip)
        OnInfoTip(this, Item, InfoTip);
}

// True means the handler dealt with the menu, and WndProc then does not pass the message on.
bool TCustomListView::DoContextPopup(TPoint MousePos)
{
    bool handled = false;
    if (OnContextPopup)
        OnContextPopup(this, MousePos, handled);
    return handled;
}

// Any one of the three drawing events switches custom drawing on. A new drawing event has to be
// added here, or HandleCustomDraw would return before raising it.
bool TCustomListView::IsCustomDrawn() const
{
    return OnAdvancedCustomDraw || OnAdvancedCustomDrawItem || OnAdvancedCustomDrawSubItem;
}

// The result tells whether the control should still draw by itself. It is true without a handler,
// and HandleCustomDraw uses it only in the prepaint stages.
bool TCustomListView::CustomDraw(const TRect& ARect, TCustomDrawStage Stage)
{
    bool defaultDraw = true;
    if (OnAdvancedCustomDraw)
        OnAdvancedCustomDraw(this, ARect, Stage, defaultDraw);
    return defaultDraw;
}

bool TCustomListView::CustomDrawItem(TListItem* Item, TCustomDrawState State, TCustomDrawStage Stage)
{
    bool defaultDraw = true;
    if (OnAdvancedCustomDrawItem)
        OnAdvancedCustomDrawItem(this, Item, State, Stage, defaultDraw);
    return defaultDraw;
}

bool TCustomListView::CustomDrawSubItem(TListItem* Item, int SubItem, TCustomDrawState State, TCustomDrawStage Stage)
{
    bool defaultDraw = true;
    if (OnAdvancedCustomDrawSubItem)
        OnAdvancedCustomDrawSubItem(this, Item, SubItem, State, Stage, defaultDraw);
    return defaultDraw;
}

// The new value comes from the given item alone and is set on all selected ones, rather than
// flipping each. If a checked item is clicked and the two others selected with it are unchecked,
// all three end up unchecked. An item outside the selection changes alone.
void TCustomListView::ToggleCheck(TListItem* Item)
{
    bool value = !Item->Checked();
    // Space on a selected item, or a click on one of several selected items, sets all of them.
    if (Item->Selected() && fSelCount > 1) {
        for (const auto& other : *fItems)
            if (other->Selected())
                other->SetChecked(value);
    } else {
        Item->SetChecked(value);
    }
}

} // namespace classlib
