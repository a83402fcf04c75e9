// TKivBaseShellListView: items, check boxes and check modes, the delayed selection-change report.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Exceptions.h"
#include "coupling/KivSelectionList.h"
#include "shell/NavoraErrors.h"

#include <commctrl.h>

namespace navora {

namespace {

// Milliseconds between the first selection change of a burst and its report, until SetChangeDelay
// sets another wait.
constexpr UINT kDefaultChangeDelay = 200;

// Unused and disabled states take no part in toggling. ToggleCheck, the space key and the
// selection mirror in DoSelectItem ask this before they change a state, for the item itself and
// for the others that follow it.
bool IsToggleable(TKivSelectionState pState)
{
    return pState != TKivSelectionState::ssUnused && pState != TKivSelectionState::ssDisabled;
}

} // namespace

// The timer works as a one-shot: its handler switches it off before reporting. DoSelectItem starts
// the timer only while it is off, so a selection change made during the report can start a new
// wait; switching off afterwards would cancel that wait.
void TKivBaseShellListView::InitItemsPart()
{
    fChangeTimer = std::make_unique<classlib::TTimer>(nullptr);
    fChangeTimer->SetEnabled(false);
    fChangeTimer->SetInterval(kDefaultChangeDelay);
    fChangeTimer->OnTimer = [this](classlib::TObject*) {
        fChangeTimer->SetEnabled(false);
        DoSelectionChange(true);
    };
    IconOptions().SetAutoArrange(true);
    SetDoubleBuffered(true);
    MakeResultInbox({});
}

// The default factory is set up first and OnCreateItemClass runs before it is used. Code elsewhere
// in the class casts items dynamically and copes with ones that are not TKivCheckableListItem.
std::unique_ptr<classlib::TListItem> TKivBaseShellListView::CreateListItem()
{
    classlib::TListItemClass itemClass = [](classlib::TListItems* pOwner) -> std::unique_ptr<classlib::TListItem> {
        return std::make_unique<TKivShellListItem>(pOwner);
    };
    if (OnCreateItemClass)
        OnCreateItemClass(this, itemClass);
    return itemClass(&Items());
}

// ---------------------------------------------------------------------------------------------------------
// Items' data

void TKivBaseShellListView::FillSubItems(TKivCheckableListItem* pItem, int)
{
    IItemIdListPtr id = pItem ? pItem->AbsoluteItemIdList() : nullptr;
    if (!id)
        return;
    // The caption column has no sub-item, so there is one slot fewer than columns: 4 columns give
    // slots 0 to 2. Without columns the clamp gives 0; a -1 cast to size_t would ask for a huge
    // vector.
    const int slots = std::max(0, fShellColumns.Count() - 1);
    std::vector<std::wstring> texts(static_cast<size_t>(slots));
    std::vector<platform::OwnedVariant> values(static_cast<size_t>(slots));
    // A navigator of its own: the view's one stands on the view's folder, and an item may live elsewhere
    // (the parent-folder row). An item the shell cannot read (a file that vanished) shows empty texts.
    if (!fItemNavora)
        fItemNavora = std::make_unique<TNavora>();
    try {
        // A child of the view's folder is read through that folder, bound once; positioning on any other
        // item binds its parent from the desktop down.
        IItemIdListPtr child = IsChildOfRoot(id.Get()) ? pItem->RelativePIDL() : nullptr;
        if (child) {
            // The pointers are compared, so a run of items from the same folder binds it once. The
            // view's already bound shell folder is handed over after the id list, which spares a
            // second binding.
            if (fItemNavora->FolderIdList().Get() != RootFolder()) {
                fItemNavora->SetFolderIdList(IItemIdListPtr(RootFolder()));
                fItemNavora->SetShellFolder(fNavora->ShellFolder());
            }
            fItemNavora->SetItemIdList(child);
        } else {
            fItemNavora->SetAbsoluteItemIdList(id);
        }
        for (int i = 0; i < fShellColumns.Count(); ++i) {
            TKivShellListColumn* column = fShellColumns[i];
            const int slot = column->SubItemIndex();
            // Custom columns are not read from the shell and their slot stays empty. The upper
            // bound keeps a column whose sub-item index does not fit the count from writing past
            // both vectors.
            if (column->IsCustom() || slot >= slots)
                continue;
            // A negative slot is the caption. It is fetched only when the item has none yet, so a
            // caption set earlier survives the fill.
            if (slot < 0) {
                if (!pItem->IsCaptionSet())
                    pItem->SetCaption(fItemNavora->GetColumnText(0, false));
                continue;
            }
            platform::OwnedVariant value;
            texts[static_cast<size_t>(slot)] = fItemNavora->GetColumnText(column->ShColumnId(), false, value);
            values[static_cast<size_t>(slot)] = std::move(value);
        }
    } catch (const classlib::Exception&) {
        // The texts read so far stay; the rest are empty.
    }
    // The qualified call names the base class's string list directly, whatever the item class
    // itself does under the name SubItems. The list is replaced as a whole, so no text of an
    // earlier column layout is left.
    classlib::TStrings& subItems = pItem->classlib::TListItem::SubItems();
    subItems.BeginUpdate();
    subItems.Clear();
    for (const std::wstring& text : texts)
        subItems.Add(text);
    subItems.EndUpdate();
    pItem->fVariantColumnTexts = std::move(values);
    // Set after a failed read too, so an unreadable item is not asked for again at each paint. If
    // the second of three columns throws, the item keeps its first text and two empty ones.
    pItem->SetSubItemsFilled(true);
}

void TKivBaseShellListView::LoadSubItemsAsync(TKivCheckableListItem* pItem)
{
    // Asked for every cell the control paints: the cheap answers first.
    if (!pItem || pItem->SubItemsFilled() || pItem->fTextsQueued)
        return;
    IItemIdListPtr id = pItem->AbsoluteItemIdList();
    if (!id)
        return;
    // The column ids are copied here because the worker must not touch fShellColumns, which can
    // change while the request is waiting.
    auto texts = std::make_shared<std::vector<TColumnText>>();
    for (int i = 0; i < fShellColumns.Count(); ++i)
        if (TKivShellListColumn* column = fShellColumns[i]; !column->IsCustom() && column->SubItemIndex() >= 0)
            texts->push_back({column->ShColumnId(), {}, {}});
    // Set before queueing, so that painting the item's other cells does not queue the same work
    // again; StoreTexts clears it.
    pItem->fTextsQueued = true;
    const std::weak_ptr<bool> alive = fAlive;
    // The cast to TListItem* comes before the one to an integer, so the tag holds the address of
    // the base part. Code that compares or converts it must use the same pointer type.
    const auto tag = reinterpret_cast<std::intptr_t>(static_cast<classlib::TListItem*>(pItem));
    TAsyncProcedure::CreateAndQueue(
        [id, texts] {
            // A file that vanished or that the shell cannot read gives empty texts from there on.
            try {
                // The worker has a navigator of its own, since fItemNavora belongs to the
                // synchronous path in FillSubItems.
                TNavora navigator(id.Get());
                for (TColumnText& column : *texts)
                    column.Text = navigator.GetColumnText(column.Key, false, column.Value);
            } catch (const classlib::Exception&) {
            }
        },
        RequestToken(pItem),
        // On the main thread, only while the item's token is not cancelled: the item is alive.
        [this, alive, texts, tag] {
            // Tested before anything is reached through the captured this, as the list may be gone
            // by the time the answer arrives.
            if (alive.expired())
                return;
            TViewResult result;
            result.Kind = TResultKind::Texts;
            result.Texts = std::move(*texts);
            PushResult(std::move(result), tag);
        });
}

void TKivBaseShellListView::StoreTexts(TKivCheckableListItem* pItem, std::vector<TColumnText>& pTexts)
{
    // Cleared even when the answer is dropped. If the item was filled some other way in the
    // meantime, those texts win over the late ones.
    pItem->fTextsQueued = false;
    if (pItem->SubItemsFilled())
        return;
    // The slots must exist before the loop, whose bounds test would otherwise discard the texts.
    // Each text is matched by column id and not by position: if the column in slot 1 was removed
    // after the request, its text is dropped and the one from slot 2 lands in slot 1.
    PadSubItems(pItem);
    for (TColumnText& column : pTexts)
        if (TKivShellListColumn* shown = fShellColumns.GetColumnBySHColumnId(column.Key);
            shown && shown->SubItemIndex() >= 0 && shown->SubItemIndex() < pItem->classlib::TListItem::SubItems().Count())
            pItem->SetValue(shown->SubItemIndex(), column.Text, column.Value.Value());
    // The flag goes before Update, because the repaint asks LoadSubItemsAsync again and must find
    // the item filled.
    pItem->SetSubItemsFilled(true);
    pItem->Update();
}

// Reads nothing: it marks the item as filled, which keeps LoadSubItemsAsync from queueing a
// request for it.
void TKivBaseShellListView::GetItemData(TKivCheckableListItem* pItem)
{
    if (pItem)
        pItem->SetSubItemsFilled(true);
}

// Adds only what is missing and leaves existing texts alone: with 4 columns and one text, two
// empty ones are appended. The values are resized to the same slot count so that both can be
// indexed alike.
void TKivBaseShellListView::PadSubItems(TKivCheckableListItem* pItem)
{
    const int slots = std::max(0, fShellColumns.Count() - 1);
    classlib::TStrings& subItems = pItem->classlib::TListItem::SubItems();
    while (subItems.Count() < slots)
        subItems.Add(std::wstring());
    pItem->ResizeValues(slots);
}

// Calls may nest, and each needs its EndViewUpdate. The coupled selection list is held as well, so
// a change to many items is bracketed there too.
void TKivBaseShellListView::BeginViewUpdate()
{
    ++fIsUpdating;
    Items().BeginUpdate();
    if (fShellLink && fShellLink->SelectionList())
        fShellLink->SelectionList()->BeginUpdate();
}

void TKivBaseShellListView::EndViewUpdate()
{
    // Released in the reverse order of BeginViewUpdate. The counter drops last, so whatever the
    // two EndUpdate calls set off still sees an update in progress.
    if (fShellLink && fShellLink->SelectionList())
        fShellLink->SelectionList()->EndUpdate();
    Items().EndUpdate();
    if (fIsUpdating > 0)
        --fIsUpdating;
}

bool TKivBaseShellListView::IsItemSelected(int pIndex) const
{
    if (pIndex < 0 || pIndex >= Items().Count())
        return false;
    // Once the window exists the control itself is asked; before that the item's own flag is the
    // only source. An index out of range counts as not selected.
    if (HandleAllocated())
        return (SendMessageW(HandleValue(), LVM_GETITEMSTATE, static_cast<WPARAM>(pIndex), LVIS_SELECTED) &
                LVIS_SELECTED) != 0;
    return Items()[pIndex]->Selected();
}

void TKivBaseShellListView::SelectAll()
{
    classlib::TCustomListView::SelectAll();
    if (HandleAllocated() && IsWindowVisible(HandleValue()))
        SetFocus();
}

void TKivBaseShellListView::DoListItemEvent(TKivCheckableListItem* pItem, TKivListItemAction pAction)
{
    if (fOnListItemEvent)
        fOnListItemEvent(this, pItem, pAction);
}

// ---------------------------------------------------------------------------------------------------------
// Check boxes

void TKivBaseShellListView::SetCheckboxes(bool Value)
{
    // The mode is settled before the early return, so it is right even if the boxes are already in
    // the wanted state. Switching on keeps a mode chosen earlier and turns only None into
    // SelectionList; switching off always ends in None.
    if (Value && fCheckMode == TKivCheckMode::None)
        fCheckMode = TKivCheckMode::SelectionList;
    else if (!Value)
        fCheckMode = TKivCheckMode::None;
    if (fCheckBoxes == Value)
        return;
    fCheckBoxes = Value;
    ApplyCheckboxes();
}

void TKivBaseShellListView::SetCheckMode(TKivCheckMode Value)
{
    if (fCheckMode == Value)
        return;
    fCheckMode = Value;
    const bool boxes = Value != TKivCheckMode::None;
    // Going from one mode with boxes to another changes only the mode; the pictures are touched
    // when boxes appear or vanish.
    if (fCheckBoxes != boxes) {
        fCheckBoxes = boxes;
        ApplyCheckboxes();
    }
}

void TKivBaseShellListView::ApplyCheckboxes()
{
    // The control's own check boxes stay off: the states are drawn from the selection-state pictures.
    if (ComponentState().Contains(classlib::csLoading))
        return;
    if (fCheckBoxes) {
        if (!fStateImageList) {
            fStateImageList = std::make_unique<TKivSelectionStateImageList>(nullptr);
            fStateImageList->SetBkColor(Color());
        }
        SetStateImages(fStateImageList.get());
        Items().BeginUpdate();
        // Only items without a state become unchecked, so states set before the boxes were shown
        // are kept.
        for (const auto& entry : Items())
            if (entry->StateIndex() < 0)
                entry->SetStateIndex(static_cast<int>(TKivSelectionState::ssUnChecked));
        Items().EndUpdate();
    } else {
        // The list is detached before it is destroyed, or the control would keep a dangling
        // pointer. A different state image list is left in place.
        if (StateImages() == fStateImageList.get())
            SetStateImages(nullptr);
        fStateImageList.reset();
    }
    if (HandleAllocated())
        InvalidateRect(HandleValue(), nullptr, TRUE);
}

void TKivBaseShellListView::ToggleCheck(classlib::TListItem* Item)
{
    auto* item = dynamic_cast<TKivCheckableListItem*>(Item);
    if (!item) {
        classlib::TCustomListView::ToggleCheck(Item);
        return;
    }
    if (!IsToggleable(item->CheckState()))
        return;
    // The new value comes from the toggled item and is given to the whole selection, not flipped
    // for each item. With one checked and two unchecked items selected, toggling the checked one
    // leaves all three unchecked.
    const bool value = !item->Checked();
    HCURSOR former = ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    BeginViewUpdate();
    try {
        // One of several selected items: all of them follow it (in AutoCheckSelect the selection is the check).
        if (fCheckMode != TKivCheckMode::AutoCheckSelect && item->Selected() && SelCount() > 1) {
            for (const auto& entry : Items())
                if (entry->Selected())
                    if (auto* other = dynamic_cast<TKivCheckableListItem*>(entry.get());
                        other && IsToggleable(other->CheckState()))
                        other->SetChecked(value);
        } else {
            item->SetChecked(value);
        }
    } catch (...) {
        // The update lock and the cursor are restored here as well, since a failing SetChecked
        // would otherwise leave the list locked; the exception then goes on to the caller.
        EndViewUpdate();
        ::SetCursor(former);
        throw;
    }
    EndViewUpdate();
    ::SetCursor(former);
}

void TKivBaseShellListView::DoCheckStateChanged(TKivCheckableListItem* pItem)
{
    // States restored around a re-creation of the window are no changes of the user's.
    if (fRestoreStateNeeded)
        return;
    if (OnCheckStateChanged)
        OnCheckStateChanged(this, pItem->Index(), pItem->Path(), pItem->CheckState());
}

bool TKivBaseShellListView::HandleItemMessage(classlib::TMessage& Message)
{
    switch (Message.Msg) {
    case WM_LBUTTONDOWN: {
        if (!fCheckBoxes)
            return false;
        LVHITTESTINFO hit{};
        // The words are cast to short because coordinates are signed: -5 arrives as 65531 and must
        // become -5 again.
        hit.pt = {static_cast<short>(LOWORD(Message.LParam)), static_cast<short>(HIWORD(Message.LParam))};
        const int index =
            static_cast<int>(SendMessageW(HandleValue(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        // Only a click on the state picture is consumed. One on the caption, the icon or empty
        // space returns false and is left to the usual handling.
        if (index < 0 || index >= Items().Count() || !(hit.flags & LVHT_ONITEMSTATEICON))
            return false;
        ToggleCheck(Items()[index]);
        Message.Result = 0;
        return true;
    }
    case WM_KEYDOWN:
        if (fCheckBoxes && Message.WParam == VK_SPACE && !IsEditing() && GetKeyState(VK_CONTROL) >= 0 &&
            GetKeyState(VK_SHIFT) >= 0) {
            if (classlib::TListItem* focused = ItemFocused()) {
                auto* item = dynamic_cast<TKivCheckableListItem*>(focused);
                // The group is handled here whatever the check mode, while ToggleCheck changes a
                // single item in AutoCheckSelect. The space key is consumed even when no item has
                // the focus.
                if (item && item->Selected() && SelCount() > 1 && IsToggleable(item->CheckState())) {
                    const bool value = !item->Checked();
                    BeginViewUpdate();
                    for (const auto& entry : Items())
                        if (auto* other = dynamic_cast<TKivCheckableListItem*>(entry.get());
                            other && other->Selected() && IsToggleable(other->CheckState()))
                            other->SetChecked(value);
                    EndViewUpdate();
                } else {
                    ToggleCheck(focused);
                }
            }
            Message.Result = 0;
            return true;
        }
        return false;
    case WM_KEYUP:
        if (Message.WParam == 'E' && !IsEditing() && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) < 0 &&
            GetKeyState(VK_MENU) < 0)
            throw ENavoraError(std::wstring(L"Test exception"), static_cast<IUnknown*>(nullptr));
        return false;
    case WM_TIMER:
        return HandleEditTimer(Message.WParam);
    case WM_CONTEXTMENU:
        return HandleContextMenu(Message);
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Selection changes

void TKivBaseShellListView::SetChangeDelay(int Value)
{
    // Stopping the timer drops a report that is still waiting; the next selection change starts
    // with the new delay. Negative values become 0, and a delay below 1 makes DoSelectItem report
    // at once.
    fChangeTimer->SetEnabled(false);
    fChangeTimer->SetInterval(static_cast<UINT>(Value < 0 ? 0 : Value));
}

void TKivBaseShellListView::DoSelectItem(classlib::TListItem* Item, bool Selected)
{
    classlib::TCustomListView::DoSelectItem(Item, Selected);
    // This comes before the fIgnoreChanges test, so checks follow the selection even while reports
    // are held back. Comparing with Checked first avoids setting a state the item already has.
    if (fCheckMode == TKivCheckMode::AutoCheckSelect)
        if (auto* item = dynamic_cast<TKivCheckableListItem*>(Item);
            item && IsToggleable(item->CheckState()) && item->Checked() != Selected)
            item->SetCheckState(Selected ? TKivSelectionState::ssChecked : TKivSelectionState::ssUnChecked);
    if (fIgnoreChanges || ComponentState().Contains(classlib::csLoading))
        return;
    // The first change of a burst starts the timer; it is not restarted by the ones that follow.
    if (ChangeDelay() >= 1) {
        // With a delay of 200, changes at 0, 50 and 150 ms give one report at about 200 ms, which
        // reads the selection as it is then.
        if (!fChangeTimer->Enabled())
            fChangeTimer->SetEnabled(true);
    } else {
        DoSelectionChange(false);
    }
}

void TKivBaseShellListView::DoSelectionChange(bool pFromTimer)
{
    IItemIdListPtr id;
    if (classlib::TListItem* selected = Selected()) {
        // With nothing selected a null id is reported, which tells listeners the selection is
        // empty. A selected item of a foreign class ends a timed report, but an immediate one goes
        // out with a null id.
        auto* item = dynamic_cast<TKivCheckableListItem*>(selected);
        if (!item && pFromTimer)
            return;
        if (item)
            id = item->AbsoluteItemIdList();
    }
    // The handler is told before the link. The local id keeps the list alive through both calls,
    // even if the handler changes the items.
    if (OnSelectionChanged)
        OnSelectionChanged(this, id.Get());
    NotifyLinkOfSelection(id.Get());
}

} // namespace navora
