// The item classes of the shell list views: identity, lazily loaded texts and values, check state.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Exceptions.h"
#include "coupling/KivSelectionList.h"
#include "navora/Navora.h"

#include <shlobj.h>

#include <algorithm>

namespace navora {

// ---------------------------------------------------------------------------------------------------------
// TKivCheckableListItem

TKivCheckableListItem::TKivCheckableListItem(classlib::TListItems* AOwner)
    : classlib::TListItem(AOwner),
      fInShellView(AOwner && dynamic_cast<TKivBaseShellListView*>(AOwner->Owner()) != nullptr)
{
    // An item belongs to the generation it was made in until work is asked for it in a later one.
    if (fInShellView)
        fGeneration = static_cast<TKivBaseShellListView*>(AOwner->Owner())->Generation();
}

TKivCheckableListItem::~TKivCheckableListItem()
{
    // Work that holds this token can see from the cancellation that the item is going away.
    fCancellationToken.Cancel();
}

TKivBaseShellListView* TKivCheckableListItem::ListView() const noexcept
{
    // The constructor tested the owner's type once, so a static cast is enough here. In other
    // lists the result is null, and callers have to check for it.
    return fInShellView ? static_cast<TKivBaseShellListView*>(Owner()->Owner()) : nullptr;
}

classlib::TStrings& TKivCheckableListItem::SubItems()
{
    // Texts are fetched on first access, while none are there. fSubItemsGetUpdated stops the
    // recursion that would follow if FillSubItems asked for SubItems again, and it is cleared on
    // an exception too, so a later access can retry. Code in this class that must not start a load
    // calls the base class's SubItems directly.
    if (!fSubItemsFilled && !fSubItemsGetUpdated && (!HasSubItems() || classlib::TListItem::SubItems().Count() == 0)) {
        if (TKivBaseShellListView* view = ListView()) {
            fSubItemsGetUpdated = true;
            try {
                view->FillSubItems(this, -1);
            } catch (...) {
                fSubItemsGetUpdated = false;
                throw;
            }
            fSubItemsGetUpdated = false;
        }
    }
    return classlib::TListItem::SubItems();
}

TKivSelectionState TKivCheckableListItem::CheckState()
{
    // A negative index means the item has no state picture at all, which differs from being
    // unchecked.
    const int state = StateIndex();
    if (state < 0)
        return TKivSelectionState::ssUnused;
    // With a shell link the stored state is returned as it is, capped at ssGrayed.
    TKivBaseShellListView* view = ListView();
    // Only the checked and unchecked pictures follow the check mark: a disabled, blank or partial state is
    // the item's own in every mode.
    if ((view && view->ShellLink()) || (state != static_cast<int>(TKivSelectionState::ssChecked) &&
                                        state != static_cast<int>(TKivSelectionState::ssUnChecked)))
        return static_cast<TKivSelectionState>(std::min(state, static_cast<int>(TKivSelectionState::ssGrayed)));
    // Without a link the control's own check mark decides between checked and unchecked, even
    // where the stored state still says the other.
    return classlib::TListItem::Checked() ? TKivSelectionState::ssChecked : TKivSelectionState::ssUnChecked;
}

void TKivCheckableListItem::SetCheckState(TKivSelectionState Value)
{
    // An item that had no state yet is being set up, not changed, so the view is not notified at
    // the end. The early return needs both the stored state and the check mark to agree with the
    // new value; if one lags behind, both are written again.
    const bool hadState = StateIndex() >= 0;
    if (hadState && StateIndex() == static_cast<int>(Value) &&
        classlib::TListItem::Checked() == (Value == TKivSelectionState::ssChecked))
        return;
    SetStateIndex(static_cast<int>(Value));
    // The base class's check mark knows two values: a grayed item has it off, though Checked()
    // answers true for it.
    classlib::TListItem::SetChecked(Value == TKivSelectionState::ssChecked);
    if (hadState)
        if (TKivBaseShellListView* view = ListView())
            view->DoCheckStateChanged(this);
}

bool TKivCheckableListItem::Checked() const noexcept
{
    // CheckState is not const because a derived item may store the state it looks up. A partly
    // checked item counts as checked here.
    const TKivSelectionState state = const_cast<TKivCheckableListItem*>(this)->CheckState();
    return state == TKivSelectionState::ssChecked || state == TKivSelectionState::ssGrayed;
}

void TKivCheckableListItem::SetChecked(bool Value)
{
    // A disabled state cannot be changed by checking; the parent-folder entry relies on this.
    if (CheckState() == TKivSelectionState::ssDisabled)
        return;
    TKivBaseShellListView* view = ListView();
    // The linked selection is updated before SetCheckState notifies the view, so a handler that
    // looks at the selection finds the new state there.
    if (view && view->CheckMode() == TKivCheckMode::SelectionList && view->ShellLink())
        if (TKivSelectionList* list = view->ShellLink()->SelectionList())
            if (IItemIdListPtr id = AbsoluteItemIdList()) {
                if (Value)
                    list->AddPIDLToSelection(id.Get());
                else
                    list->RemovePIDLFromSelection(id.Get());
            }
    SetCheckState(Value ? TKivSelectionState::ssChecked : TKivSelectionState::ssUnChecked);
    // In this mode selection follows the check mark. It is set only where it differs, which avoids
    // a needless selection change.
    if (view && view->CheckMode() == TKivCheckMode::AutoCheckSelect && Selected() != Value)
        SetSelected(Value);
}

std::wstring TKivCheckableListItem::Path()
{
    IItemIdListPtr id = AbsoluteItemIdList();
    return id ? id->Path() : std::wstring();
}

IItemIdListPtr TKivCheckableListItem::AbsoluteItemIdList()
{
    // Loaded on demand. If LoadItemIdLists cannot work the id out, the result is null and the next
    // call tries again.
    if (!fAbsoluteItemIdList)
        LoadItemIdLists();
    return fAbsoluteItemIdList;
}

void TKivCheckableListItem::SetAbsoluteItemIdList(IItemIdListPtr Value)
{
    // Both ids are replaced together, so the relative one cannot belong to a former item; a null
    // value clears both. The texts no longer count as loaded, since they described the former id.
    fAbsoluteItemIdList = std::move(Value);
    fRelativeItemIdList = fAbsoluteItemIdList ? fAbsoluteItemIdList->GetLastPart() : nullptr;
    fSubItemsFilled = false;
}

IItemIdListPtr TKivCheckableListItem::RelativePIDL()
{
    if (!fRelativeItemIdList)
        LoadItemIdLists();
    return fRelativeItemIdList;
}

void TKivCheckableListItem::SetTextColor(classlib::TColor Value)
{
    if (fTextColor == Value)
        return;
    fTextColor = Value;
    Update();
}

void TKivCheckableListItem::SetCaption(const std::wstring& Value)
{
    classlib::TListItem::SetCaption(Value);
}

void TKivCheckableListItem::SetValue(int pSubItemIndex, const std::wstring& pValue, const VARIANT& pVariantValue)
{
    // Index -1 stands for the caption and 0 for the first text after it. No typed value is kept
    // for the caption.
    if (pSubItemIndex == -1) {
        SetCaption(pValue);
        return;
    }
    classlib::TStrings& texts = classlib::TListItem::SubItems();
    // The text must already have its place: with three texts, 0 to 2 are accepted and 3 throws.
    // SetValueByKey, by contrast, makes room for a missing slot.
    if (pSubItemIndex < 0 || pSubItemIndex >= texts.Count())
        throw classlib::EArgumentException(L"Not enough subitems");
    texts.Put(pSubItemIndex, pValue);
    // A text the application appended beyond the columns gets a value slot of its own.
    if (static_cast<size_t>(pSubItemIndex) >= fVariantColumnTexts.size())
        fVariantColumnTexts.resize(static_cast<size_t>(pSubItemIndex) + 1);
    fVariantColumnTexts[static_cast<size_t>(pSubItemIndex)] = platform::OwnedVariant(pVariantValue);
}

void TKivCheckableListItem::SetValue(int pSubItemIndex, const std::wstring& pValue)
{
    // The text also serves as the typed value, so the slot does not keep a value that belongs to
    // an older text.
    platform::OwnedVariant value = platform::OwnedVariant::FromString(pValue.c_str(), static_cast<UINT>(pValue.size()));
    SetValue(pSubItemIndex, pValue, value.Value());
}

std::wstring TKivCheckableListItem::GetValue(const TShellColumnId& pColumnId, bool pLoaded)
{
    std::wstring text;
    // Texts already in the list are tried first. An empty one leads to a query of the shell unless
    // pLoaded forbids it; that answer is returned but not stored, so a later call asks the shell
    // again.
    if (fSubItemsFilled)
        text = GetColumnTextByKey(pColumnId);
    if (text.empty() && !pLoaded)
        if (IItemIdListPtr id = AbsoluteItemIdList()) {
            TNavora navigator(id.Get());
            text = navigator.GetColumnText(pColumnId, false);
        }
    return text;
}

TKivCheckableListItem* TKivCheckableListItem::GetNextItem(classlib::TSearchDirection Direction,
                                                          classlib::TItemStates States)
{
    TKivBaseShellListView* view = ListView();
    // Null at the end of the search, for an item outside a shell view, and for a found item of
    // another class.
    return view ? dynamic_cast<TKivCheckableListItem*>(view->GetNextItem(this, Direction, States)) : nullptr;
}

void TKivCheckableListItem::FullRefresh()
{
    if (ImageIndex() >= 0)
        SetImageIndex(-1);
    // The base class's list is used because this class's SubItems could start filling the very
    // texts being emptied.
    if (HasSubItems())
        classlib::TListItem::SubItems().Clear();
    // The typed values go with the texts, and the cleared flags let both be loaded again. The ids
    // stay, as the item is still the same one.
    fVariantColumnTexts.clear();
    fSubItemsFilled = false;
    fTextsQueued = false;
    fInitialized = false;
}

int TKivCheckableListItem::Compare(TKivCheckableListItem* pItem2)
{
    // The plain order without folder rules; TKivShellListItem puts its own in front and falls back
    // to this one.
    return BaseCompare(pItem2);
}

int TKivCheckableListItem::Compare(IItemIdList*, int)
{
    // Items of this class have no shell folder to ask, so any id counts as equal.
    return 0;
}

void TKivCheckableListItem::InsertColumnText(TNavora& pNavora, int pShellIndex, int pSubItemIndex)
{
    const std::wstring text = pNavora.GetColumnText(pShellIndex, false);
    classlib::TStrings& texts = classlib::TListItem::SubItems();
    // Inserting moves the later texts up by one; an index outside the present texts appends
    // instead. No typed value is stored on this path.
    if (pSubItemIndex >= 0 && pSubItemIndex < texts.Count())
        texts.Insert(pSubItemIndex, text);
    else
        texts.Add(text);
}

std::wstring TKivCheckableListItem::GetColumnTextByKey(const TShellColumnId& pKey)
{
    TKivBaseShellListView* view = ListView();
    TKivShellListColumn* column = view ? view->Columns().GetColumnBySHColumnId(pKey) : nullptr;
    if (!column)
        return {};
    // A negative slot marks the column that shows the caption. A slot the item has not reached yet
    // gives an empty text, the same as an unknown column.
    const int slot = column->SubItemIndex();
    if (slot < 0)
        return Caption();
    if (!HasSubItems())
        return {};
    classlib::TStrings& texts = classlib::TListItem::SubItems();
    return slot < texts.Count() ? texts[slot] : std::wstring();
}

void TKivCheckableListItem::SetValueByKey(const TShellColumnId& pKey, const std::wstring& pText, const VARIANT& pValue)
{
    TKivBaseShellListView* view = ListView();
    TKivShellListColumn* column = view ? view->Columns().GetColumnBySHColumnId(pKey) : nullptr;
    if (!column)
        return;
    const int slot = column->SubItemIndex();
    if (slot < 0) {
        SetCaption(pText);
        return;
    }
    // One column shows the caption, so four columns make three slots, 0 to 2.
    const int slots = view->Columns().Count() - 1;
    classlib::TStrings& texts = classlib::TListItem::SubItems();
    // An item that has not reached the slot yet gets empty texts before it, so the text lands in its slot.
    if (texts.Count() < slots) {
        // With three slots, no texts yet and slot 2, two empty texts are added and the new one
        // becomes the third. If texts already reach the slot, the insertion moves them up by one.
        while (texts.Count() < slot)
            texts.Add(std::wstring());
        texts.Insert(slot, pText);
    } else if (slot < texts.Count()) {
        texts.Put(slot, pText);
    }
    const auto index = static_cast<size_t>(slot);
    // The typed values grow in the same way as the texts, so an index means the same column in
    // both. The inserted empty value is a placeholder that the last line fills.
    if (fVariantColumnTexts.size() < static_cast<size_t>(slots)) {
        if (fVariantColumnTexts.size() < index)
            fVariantColumnTexts.resize(index);
        fVariantColumnTexts.insert(fVariantColumnTexts.begin() + static_cast<std::ptrdiff_t>(index),
                                   platform::OwnedVariant());
    }
    // Covers a slot beyond the values even though the list already has the usual length.
    if (index >= fVariantColumnTexts.size())
        fVariantColumnTexts.resize(index + 1);
    fVariantColumnTexts[index] = platform::OwnedVariant(pValue);
}

void TKivCheckableListItem::SetValueByKey(const TShellColumnId& pKey, const std::wstring& pText)
{
    platform::OwnedVariant value = platform::OwnedVariant::FromString(pText.c_str(), static_cast<UINT>(pText.size()));
    SetValueByKey(pKey, pText, value.Value());
}

void TKivCheckableListItem::DeleteValue(int pSlot)
{
    // The values after the slot move down by one; an index without a value is ignored. The texts
    // are not touched here, so the caller has to keep them in step.
    if (pSlot >= 0 && static_cast<size_t>(pSlot) < fVariantColumnTexts.size())
        fVariantColumnTexts.erase(fVariantColumnTexts.begin() + pSlot);
}

// ---------------------------------------------------------------------------------------------------------
// TKivShellListItem

void TKivShellListItem::LoadItemIdLists()
{
    // Either id can be derived from the other: the absolute one by appending the relative one to
    // the view's root folder, the relative one as the last part of the absolute. With neither
    // known, or no view or root folder for the first case, the missing id stays null.
    if (!fAbsoluteItemIdList && fRelativeItemIdList)
        if (TKivBaseShellListView* view = ListView())
            if (IItemIdList* folder = view->RootFolder())
                fAbsoluteItemIdList = folder->Concat(fRelativeItemIdList.Get());
    if (!fRelativeItemIdList && fAbsoluteItemIdList)
        fRelativeItemIdList = fAbsoluteItemIdList->GetLastPart();
}

std::wstring TKivShellListItem::Path()
{
    return TKivCheckableListItem::Path();
}

TKivSelectionState TKivShellListItem::CheckState()
{
    TKivBaseShellListView* view = ListView();
    // Until the item is initialized, the linked selection list is asked for its state. A disabled
    // item is left out, so the parent-folder entry does not turn checkable.
    if (!Initialized() && view && view->Checkboxes() && view->CheckMode() == TKivCheckMode::SelectionList &&
        view->ShellLink() && StateIndex() != static_cast<int>(TKivSelectionState::ssDisabled))
        if (TKivSelectionList* list = view->ShellLink()->SelectionList())
            if (IItemIdListPtr id = AbsoluteItemIdList()) {
                bool below = false;
                const TKivSelectionState state = list->IsPIDLSelected(id.Get(), below);
                // Stored through SetStateIndex and not SetCheckState, because finding out a state
                // must not be announced as a change.
                SetStateIndex(static_cast<int>(state));
                return state;
            }
    return TKivCheckableListItem::CheckState();
}

void TKivShellListItem::FullRefresh()
{
    TKivCheckableListItem::FullRefresh();
    // A caption the application set cannot be fetched again from the shell, so it survives the
    // refresh.
    if (!(fFlags & kCaptionByApplication))
        SetCaption(std::wstring());
}

void TKivShellListItem::SetCaption(const std::wstring& Value)
{
    // CountsAsFolderNow compares the caption, so the kept answer is void once the caption changes.
    fFlags = static_cast<std::uint16_t>(fFlags & ~kFolderKnown);
    TKivCheckableListItem::SetCaption(Value);
}

bool TKivShellListItem::CountsAsFolder()
{
    // Asked twice per comparison while sorting: the answer is kept until the caption or the flags change.
    if (fFlags & kFolderKnown)
        return (fFlags & kCountsAsFolder) != 0;
    const bool answer = CountsAsFolderNow();
    // Two bits are needed: one says that an answer is known, the other holds it. A former yes may
    // still be set after kFolderKnown was cleared, so a no has to remove it explicitly.
    fFlags = static_cast<std::uint16_t>(fFlags | kFolderKnown | (answer ? kCountsAsFolder : 0));
    if (!answer)
        fFlags = static_cast<std::uint16_t>(fFlags & ~kCountsAsFolder);
    return answer;
}

bool TKivShellListItem::CountsAsFolderNow()
{
    // The text is read from the shell's own resources once and kept for the process. If it cannot
    // be loaded it stays empty, and the test below then goes by the folder flag alone.
    static const std::wstring folderCaption = [] {
        wchar_t text[256] = {};
        if (HMODULE shell = GetModuleHandleW(L"shell32.dll"))
            LoadStringW(shell, 4161, text, 256);
        return std::wstring(text);
    }();
    if (!IsFolder() && (folderCaption.empty() || Caption() != folderCaption))
        return false;
    // Archives that the shell shows as folders sort with the files; the answer is kept in the flags.
    constexpr std::uint16_t kStreamKnown = 0x100, kStream = 0x200;
    // These bits are separate from kFolderKnown, so a new caption does not cause the attribute to
    // be queried again.
    if (!(fFlags & kStreamKnown)) {
        IItemIdListPtr id = AbsoluteItemIdList();
        fFlags |= kStreamKnown;
        if (id && id->HasAttributes(SFGAO_STREAM))
            fFlags |= kStream;
    }
    return !(fFlags & kStream);
}

int TKivShellListItem::Compare(TKivCheckableListItem* pItem2)
{
    TKivBaseShellListView* view = ListView();
    // IsShellListItem is what permits the static cast below; anything else gets the plain order.
    if (!view || !pItem2 || !pItem2->IsShellListItem())
        return BaseCompare(pItem2);
    auto* other = static_cast<TKivShellListItem*>(pItem2);
    const bool folder1 = CountsAsFolder(), folder2 = other->CountsAsFolder();
    // When just one of the two counts as a folder, that alone decides and the folder comes first.
    // Two folders or two files are ordered by the view.
    if (folder1 != folder2)
        return folder1 ? -1 : 1;
    return view->CompareItems(this, other);
}

int TKivShellListItem::Compare(IItemIdList* pRelativeItemIdList, int pShellIndex)
{
    TKivBaseShellListView* view = ListView();
    if (!view)
        return 0;
    // -1 asks for the view's current sort column. If that is negative too, there is nothing to
    // compare by and the items count as equal.
    if (pShellIndex == -1)
        pShellIndex = view->SortColInfo().fShellIndex;
    if (pShellIndex < 0)
        return 0;
    platform::ComPtr<IShellFolder> folder = view->Navora().ShellFolder();
    IItemIdListPtr own = RelativePIDL();
    if (!folder || !own || !pRelativeItemIdList) {
        // The error code is set first because RaiseLastOSError builds its exception from it.
        SetLastError(ERROR_INVALID_PARAMETER);
        classlib::RaiseLastOSError();
    }
    const HRESULT result = folder->CompareIDs(static_cast<LPARAM>(pShellIndex), own->WindowsPointer(),
                                              pRelativeItemIdList->WindowsPointer());
    if (FAILED(result))
        classlib::RaiseLastOSError(static_cast<std::uint32_t>(result));
    // CompareIDs returns its order as a signed 16-bit number in the code part: 0xFFFF has to
    // become -1, and without the cast it would read as 65535 and reverse the order.
    return static_cast<short>(HRESULT_CODE(result));
}

void TKivShellListItem::InsertColumnText(TNavora& pNavora, int pShellIndex, int pSubItemIndex)
{
    // The parent-folder entry shows no column texts, and an item that has a work item is left
    // alone here.
    if (GetIsParentFolderItem() || ItemIdListWorkItem())
        return;
    TKivBaseShellListView* view = ListView();
    // For a column the view knows, the slot comes from the column and pSubItemIndex is not used;
    // the typed value is kept along with the text. Other columns go to the base class, which
    // inserts just the text at the given index.
    TKivShellListColumn* column = view ? view->Columns().GetColumnByShellIndex(pShellIndex) : nullptr;
    if (!column) {
        TKivCheckableListItem::InsertColumnText(pNavora, pShellIndex, pSubItemIndex);
        return;
    }
    platform::OwnedVariant value;
    const std::wstring text = pNavora.GetColumnText(column->ShColumnId(), false, value);
    SetValueByKey(column->ShColumnId(), text, value.Value());
}

// ---------------------------------------------------------------------------------------------------------
// TKivShellListParentFolderItem

TKivShellListParentFolderItem::TKivShellListParentFolderItem(classlib::TListItems* AOwner, IItemIdListPtr pItemIdList)
    : TKivShellListItem(AOwner)
{
    SetCaption(L" .. ");
    SetImageIndex(-1);
    SetOverlayIndex(-1);
    SetFlags(kFolder);
    // Disabled keeps the entry out of checking: SetChecked returns at once and CheckState does not
    // ask the selection list.
    SetStateIndex(static_cast<int>(TKivSelectionState::ssDisabled));
    SetAbsoluteItemIdList(std::move(pItemIdList));
}

TKivShellListParentFolderItem* TKivShellListParentFolderItem::Create(classlib::TListItems* AOwner,
                                                                     IItemIdListPtr pItemIdList)
{
    // The list takes ownership of the item; the returned pointer is borrowed and good for as long
    // as the list keeps the entry.
    auto item = std::make_unique<TKivShellListParentFolderItem>(AOwner, std::move(pItemIdList));
    return static_cast<TKivShellListParentFolderItem*>(AOwner->AddItem(std::move(item)));
}

} // namespace navora
