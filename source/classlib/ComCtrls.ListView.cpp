// TCustomListView: construction, items and their states, sorting and image lists.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.ListView.h"
#include "classlib/ComCtrls.Common.h"
#include "platform/PathText.h"

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// ---------------------------------------------------------------------------------------------------------
// TCustomListView: construction, items and their states

TCustomListView::TCustomListView(TComponent* AOwner)
    : TWinControl(AOwner), fItems(std::make_unique<TListItems>(this)),
      fColumns(std::make_unique<TListColumns>(this)), fIconOptions(this)
{
    SetTabStop(true);
    UpdateBounds(0, 0, 250, 150);
    // The system hands out the same number for the same string for the whole session, and no other
    // registered string gets it, so the message cannot collide with the control's own messages.
    fColumnOrderMessage = RegisterWindowMessageW(L"classlib.ListView.ColumnOrder");
    // Each link re-sends its own list when that list reports a change, because the control stores
    // only the raw handle it was last given.
    fLargeChangeLink.OnChange = [this](TObject*) { ApplyImageList(LVSIL_NORMAL); };
    fSmallChangeLink.OnChange = [this](TObject*) { ApplyImageList(LVSIL_SMALL); };
    fStateChangeLink.OnChange = [this](TObject*) { ApplyImageList(LVSIL_STATE); };
}

TCustomListView::~TCustomListView()
{
    // The image lists belong to others and may outlive the view, so each is told to forget it;
    // otherwise a list destroyed later would notify a dead object.
    for (TCustomImageList* list : {fLargeImages, fSmallImages, fStateImages})
        if (list)
            list->RemoveFreeNotification(this);
}

// The handler receives a factory preset to plain TListItem and may replace it. A handler that
// leaves it alone gets a plain item; one that empties it, or whose factory returns null, ends in
// the exception, so the caller never receives a null item.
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

// Keeps an item's flag, the selection count, the focused item and the control in step. The flag
// and the counters change first, then the control is told, and the notifications come last, so
// handlers already see the new state.
void TCustomListView::ItemStateChanged(TListItem* Item, std::uint8_t Flag, bool Value)
{
    // A flag that already has the wanted value ends the call here, so fSelCount is not counted
    // twice. With fFlags 3, Flag kFocused (2) and Value true, nothing happens.
    if (((Item->fFlags & Flag) != 0) == Value)
        return;
    // In single selection the other selected items are released before this one is marked. The
    // count check saves the walk over all items when nothing is selected.
    if (Flag == TListItem::kSelected && Value && !fMultiSelect && fSelCount > 0)
        for (const auto& other : *fItems)
            if (other.get() != Item && other->Selected())
                other->SetSelected(false);
    // The old holder has to lose the focus before the new one is stored: clearing a focus flag
    // sets fFocusedItem to null, which would wipe out the new entry if it came second.
    if (Flag == TListItem::kFocused && Value && fFocusedItem && fFocusedItem != Item)
        fFocusedItem->SetFocused(false);
    // Only the one bit changes: clearing kSelected (1) in flags 5 leaves 4, so a check mark
    // survives.
    if (Value)
        Item->fFlags |= Flag;
    else
        Item->fFlags &= static_cast<std::uint8_t>(~Flag);
    if (Flag == TListItem::kSelected)
        fSelCount += Value ? 1 : -1;
    if (Flag == TListItem::kFocused)
        fFocusedItem = Value ? Item : nullptr;

    // While MirrorStates is sending, the items are the source of the states, so nothing may be
    // echoed to the control from here.
    if (HandleAllocated() && !fMirroring) {
        if (Flag == TListItem::kSelected || Flag == TListItem::kFocused) {
            UINT mask = Flag == TListItem::kSelected ? LVIS_SELECTED : LVIS_FOCUSED;
            LVITEMW lv{};
            lv.stateMask = mask;
            lv.state = Value ? mask : 0;
            // The control answers with a change notification, which finds the item already in this state.
            fApplying = true;
            SendMessageW(HandleValue(), LVM_SETITEMSTATE, static_cast<WPARAM>(Item->fIndex), reinterpret_cast<LPARAM>(&lv));
            fApplying = false;
        } else {
            // Check, cut and drop marks are not pushed to the control; repainting the row makes it
            // ask for them again.
            RedrawItem(Item->fIndex);
        }
    }
    if (Flag == TListItem::kSelected)
        DoSelectItem(Item, Value);
    Change(Item, ctState);
}

void TCustomListView::ItemsChanged(bool Shifted)
{
    (void)Shifted;
    ItemCountChanged();
}

// Marks the control's count as out of date instead of sending it; SyncItemCount does the sending.
// Without a window there is nothing to bring up to date, so the mark is dropped.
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

// Sends a pending count and then the states. The mark is cleared before the message goes out, so a
// nested call made while the control handles it returns at once.
void TCustomListView::SyncItemCount()
{
    if (!fCountDirty || !HandleAllocated())
        return;
    fCountDirty = false;
    SendMessageW(HandleValue(), LVM_SETITEMCOUNT, static_cast<WPARAM>(fItems->Count()), LVSICF_NOSCROLL);
    // The control remembers selection and focus by index. After an insertion or deletion those
    // indexes may belong to other items, so the states are written again from the item objects.
    MirrorStates();
}

// Makes the control's selection and focus match the items: first everything the control holds is
// cleared, then the items' own states are set. fMirroring stays on throughout, so ItemStateChanged
// sends nothing back meanwhile.
void TCustomListView::MirrorStates()
{
    if (!HandleAllocated())
        return;
    HWND wnd = HandleValue();
    fMirroring = true;
    LVITEMW lv{};
    lv.state = 0;
    // Clearing the states of every item at once visits every item (25 ms for 100,000 under Wine): the
    // control's few selected and focused items are cleared one by one, a large selection all at once.
    constexpr int kClearEachUpTo = 64;
    int selected = static_cast<int>(SendMessageW(wnd, LVM_GETSELECTEDCOUNT, 0, 0));
    if (selected > kClearEachUpTo) {
        lv.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        // Index -1 addresses all items with a single message.
        SendMessageW(wnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&lv));
    } else {
        lv.stateMask = LVIS_SELECTED;
        std::vector<int> indexes;
        // The search stops once as many indexes are found as the control reported. With rows 2, 5
        // and 9 selected out of 100,000 it ends at 9 and does not scan the rest.
        for (int i = -1; static_cast<int>(indexes.size()) < selected &&
                         (i = static_cast<int>(SendMessageW(wnd, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))) >= 0;)
            indexes.push_back(i);
        for (int i : indexes)
            SendMessageW(wnd, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&lv));
        // The focused item need not be selected, so the loop above may have missed it and it is
        // looked up separately.
        int focused = static_cast<int>(SendMessageW(wnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
        if (focused >= 0) {
            lv.stateMask = LVIS_FOCUSED;
            SendMessageW(wnd, LVM_SETITEMSTATE, static_cast<WPARAM>(focused), reinterpret_cast<LPARAM>(&lv));
        }
    }
    // With nothing selected the pass over all items is skipped.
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

void TCustomListView::RedrawItem(int Index)
{
    // During a batch the row is only noted, even when it is already in the list, so fDirtyRows may
    // hold duplicates.
    if (fRedrawBatch > 0) {
        if (Index >= 0)
            fDirtyRows.push_back(Index);
        return;
    }
    // While a new count is pending the control may not know this index yet: the eleventh item has
    // index 10 while the control still counts 10 rows.
    if (HandleAllocated() && Index >= 0 && !fCountDirty && fItems->fUpdateCount == 0)
        SendMessageW(HandleValue(), LVM_REDRAWITEMS, static_cast<WPARAM>(Index), Index);
}

// Walks the items in index order, so the result is the selected item with the lowest index, and
// the cost grows with its position. Only an empty selection is answered without a walk.
TListItem* TCustomListView::Selected() const
{
    if (fSelCount == 0)
        return nullptr;
    for (const auto& item : *fItems)
        if (item->Selected())
            return item.get();
    return nullptr;
}

// The whole selection is cleared first, even when Value is already part of it, so that item is
// deselected and selected again. Null just leaves nothing selected.
void TCustomListView::SetSelected(TListItem* Value)
{
    ClearSelection();
    if (Value)
        Value->SetSelected(true);
}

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

void TCustomListView::SelectAll()
{
    // In single selection each item would push out the one before it, leaving the last one
    // selected.
    if (!fMultiSelect)
        return;
    for (const auto& item : *fItems)
        item->SetSelected(true);
}

// sdAll searches the item objects in index order and works without a window. The other directions
// depend on the layout on screen, so the control answers them, and without a window the result is
// null. isNone and isActivating put no condition on the search.
TListItem* TCustomListView::GetNextItem(TListItem* StartItem, TSearchDirection Direction, TItemStates States) const
{
    int start = StartItem ? StartItem->fIndex : -1;
    if (Direction != sdAll) {
        if (!HandleAllocated())
            return nullptr;
        // Indexed by TSearchDirection, so the entries must follow the order sdLeft, sdRight,
        // sdAbove, sdBelow; sdAll has no entry and is excluded above.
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
        // The control's count can lag behind the collection, so its index is checked before use.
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
        // All wanted bits must be present. For focused and selected, want is 3: flags 1 fail,
        // flags 7 pass. With no states asked for, want is 0 and the next item matches.
        if ((item->fFlags & want) == want)
            return item;
    }
    return nullptr;
}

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
    // With five items, StartIndex 2 and Wrap, an exclusive search visits 3, 4, 0, 1, 2, so the
    // start item comes last; an inclusive one visits 2, 3, 4, 0, 1. StartIndex -1 begins at the
    // first item either way.
    int first = Inclusive ? std::max(StartIndex, 0) : StartIndex + 1;
    for (int i = first; i < count; ++i)
        if (i >= 0 && matches(i))
            return fItems->Item(i);
    // The bound keeps a StartIndex past the end in range: 9 in a list of five skips the first loop
    // and searches 0 to 4 here.
    if (Wrap)
        for (int i = 0; i < std::min(first, count); ++i)
            if (matches(i))
                return fItems->Item(i);
    return nullptr;
}

// Compares the pointers themselves, not what they point to, in the same visiting order as
// FindCaption. A null Value finds an item without data.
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

TListItem* TCustomListView::GetItemAt(int X, int Y)
{
    if (!HandleAllocated())
        return nullptr;
    LVHITTESTINFO hit{};
    hit.pt = {X, Y};
    int i = static_cast<int>(SendMessageW(HandleValue(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // The flag test demands a hit on the item's icon, label or state image; an index alone is not
    // enough.
    return i >= 0 && i < fItems->Count() && (hit.flags & LVHT_ONITEM) ? fItems->Item(i) : nullptr;
}

int TCustomListView::GetSubItemAt(int X, int Y)
{
    if (!HandleAllocated())
        return -1;
    LVHITTESTINFO hit{};
    hit.pt = {X, Y};
    // The message returns the row's index, so a point below the last row gives -1 even when it
    // lies under a column.
    if (SendMessageW(HandleValue(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0)
        return -1;
    return hit.iSubItem;
}

TListItem* TCustomListView::TopItem()
{
    if (!HandleAllocated())
        return nullptr;
    int i = static_cast<int>(SendMessageW(Handle(), LVM_GETTOPINDEX, 0, 0));
    // In an empty view the control reports 0, which the comparison with Count turns into null.
    return i >= 0 && i < fItems->Count() ? fItems->Item(i) : nullptr;
}

int TCustomListView::VisibleRowCount()
{
    // In the icon views the control answers with the total number of items, not with those that
    // fit.
    return HandleAllocated() ? static_cast<int>(SendMessageW(Handle(), LVM_GETCOUNTPERPAGE, 0, 0)) : 0;
}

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
    auto& items = fItems->fItems;
    // Sorting moves the owning pointers, not the items, so fFocusedItem and other pointers to
    // items stay valid. Equal items keep their order. Compare must be a consistent ordering and
    // must not read or change the collection, whose slots may be empty in the middle of the sort.
    std::stable_sort(items.begin(), items.end(),
                     [&](const std::unique_ptr<TListItem>& a, const std::unique_ptr<TListItem>& b) {
                         return Compare(a.get(), b.get()) < 0;
                     });
    ItemsReordered();
    return true;
}

// A handler that leaves the result at 0 declares the two items equal, and they keep their order.
// Without a handler the captions are compared by the user's locale, ignoring case, unlike the
// ordinal comparison in FindCaption.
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
    // The null SortProc sends CustomSort to DoCompare, so a handler in OnCompare also decides this
    // sort.
    return CustomSort(nullptr, 0);
}

bool TCustomListView::CustomSort(const TLVCompare& SortProc, LPARAM Data)
{
    if (SortProc)
        return SortItems([&](TListItem* a, TListItem* b) { return SortProc(a, b, Data); });
    return SortItems([&](TListItem* a, TListItem* b) { return DoCompare(a, b, Data); });
}

// ---------------------------------------------------------------------------------------------------------
// Image lists

void TCustomListView::SetImageList(TCustomImageList*& Field, TChangeLink& Link, TCustomImageList* Value, int Kind)
{
    // Field is one of the view's three list members. Setting the same list again does nothing;
    // changes inside it arrive through Link.
    if (Field == Value)
        return;
    if (Field) {
        Field->UnRegisterChanges(&Link);
        Field->RemoveFreeNotification(this);
    }
    Field = Value;
    if (Field) {
        Field->RegisterChanges(&Link);
        Field->FreeNotification(this);
    }
    // ApplyImageList reads the list back from the member that belongs to Kind, so Field has to be
    // assigned before this call.
    ApplyImageList(Kind);
}

// Hands the control the current list for Kind, or null to take its images away. Without a window
// the member alone keeps the choice.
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

// Reacts when an image list is being removed. Only its address is compared, and the member is set
// to null before ApplyImageList runs, so the dying list is not asked for its handle. The three
// tests are independent because one list may serve in several roles.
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

} // namespace classlib
