// TKivBaseShellListView: sorting column by column, and the items' comparisons.
//
// The shell's item comparison (IShellFolder::CompareIDs) is used only where the values would have to be
// loaded first and that is too costly (a slow column of a large list). Everywhere else the view compares
// the captions logically (StrCmpLogicalW: digits as numbers, the shell's name order) and the columns' raw
// values by value: the shell's comparison of some folders ignores the column it is given, and the
// platform's variant comparison is not available everywhere.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Controls.h"
#include "classlib/Exceptions.h"
#include "classlib/Screen.h"
#include "shell/NavoraErrors.h"

#include <propsys.h>
#include <shlwapi.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <typeinfo>
#include <vector>

namespace navora {

namespace {

// More items than this and a slow sort column: compared through the shell, never loaded for the sort.
constexpr int kMaxItemsSortedByValue = 500 * 50;
constexpr DWORD kIntegerType = 0x2; // SHCOLSTATE_TYPE_INT (dates have it too)
constexpr DWORD kSlowColumn = 0x20; // SHCOLSTATE_SLOW

bool IsEmptyValue(const VARIANT& v) noexcept
{
    return v.vt == VT_EMPTY || v.vt == VT_NULL;
}

// Takes the integer kinds that fit a signed 64-bit number. VT_UI8 is left out because values above
// 2^63 - 1 would turn negative; CompareColumnValues handles it separately. When the answer is
// false, n is unchanged.
bool IntegerOf(const VARIANT& v, long long& n) noexcept
{
    switch (v.vt) {
    case VT_I1: n = v.cVal; return true;
    case VT_UI1: n = v.bVal; return true;
    case VT_I2: n = v.iVal; return true;
    case VT_UI2: n = v.uiVal; return true;
    case VT_I4: n = v.lVal; return true;
    case VT_UI4: n = v.ulVal; return true;
    case VT_INT: n = v.intVal; return true;
    case VT_UINT: n = v.uintVal; return true;
    case VT_I8: n = v.llVal; return true;
    // VARIANT_TRUE is -1, which would sort before false; as 1 it comes after it.
    case VT_BOOL: n = v.boolVal ? 1 : 0; return true;
    default: return false;
    }
}

bool RealOf(const VARIANT& v, double& d) noexcept
{
    long long n = 0;
    switch (v.vt) {
    case VT_R4: d = v.fltVal; return true;
    case VT_R8: d = v.dblVal; return true;
    case VT_DATE: d = v.date; return true;
    // A double holds 53 bits exactly, so very large values lose their low digits. Two VT_UI8
    // values therefore never get here from CompareColumnValues.
    case VT_UI8: d = static_cast<double>(v.ullVal); return true;
    // Currency is an integer scaled by 10,000: 12345 stands for 1.2345.
    case VT_CY: d = static_cast<double>(v.cyVal.int64) / 10000.0; return true;
    case VT_DECIMAL: {
        VARIANT copy;
        VariantInit(&copy);
        // The conversion goes into a copy, so the item's stored value keeps its type. The copy
        // holds a plain double and needs no VariantClear.
        if (FAILED(VariantChangeType(&copy, const_cast<VARIANT*>(&v), 0, VT_R8)))
            return false;
        d = copy.dblVal;
        return true;
    }
    default:
        if (!IntegerOf(v, n))
            return false;
        d = static_cast<double>(n);
        return true;
    }
}

// Shows the hourglass while the scope runs.
class THourGlass {
public:
    // Scopes may nest: SetSortColumn holds one while DoSort opens another. The inner one saves the
    // hourglass as the former cursor and puts it back, and the outer one restores the real cursor.
    THourGlass() : fFormer(classlib::Screen().Cursor()) { classlib::Screen().SetCursor(classlib::crHourGlass); }
    ~THourGlass() { classlib::Screen().SetCursor(fFormer); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;

private:
    classlib::TCursor fFormer;
};

// Compares instead of subtracting, since a difference could overflow or, with unsigned values,
// wrap round to a large positive number.
template <class T>
int Sign(T a, T b) noexcept
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int CompareColumnValues(const VARIANT& pValue1, const VARIANT& pValue2) noexcept
{
    // VT_EMPTY and VT_NULL count as the same, so two empty values are equal and the callers go on
    // to the captions.
    const bool empty1 = IsEmptyValue(pValue1), empty2 = IsEmptyValue(pValue2);
    if (empty1 || empty2)
        return empty1 == empty2 ? 0 : (empty1 ? -1 : 1);
    // A null BSTR is a valid empty string, but StrCmpLogicalW needs a real pointer. Such a text is
    // not an empty value: it sorts after VT_EMPTY.
    if (pValue1.vt == VT_BSTR && pValue2.vt == VT_BSTR)
        return StrCmpLogicalW(pValue1.bstrVal ? pValue1.bstrVal : L"", pValue2.bstrVal ? pValue2.bstrVal : L"");
    // The pairs go from exact to approximate: unsigned 64-bit, signed integers, then doubles. A
    // VT_UI8 of 5 against a VT_I4 of -1 fails both integer tests and is compared as 5.0 and -1.0,
    // giving 1.
    if (pValue1.vt == VT_UI8 && pValue2.vt == VT_UI8)
        return Sign(pValue1.ullVal, pValue2.ullVal);
    long long n1 = 0, n2 = 0;
    if (IntegerOf(pValue1, n1) && IntegerOf(pValue2, n2))
        return Sign(n1, n2);
    double d1 = 0, d2 = 0;
    const bool real1 = RealOf(pValue1, d1), real2 = RealOf(pValue2, d2);
    if (real1 && real2)
        return Sign(d1, d2);
    // Numbers before texts, other kinds last.
    if (real1 != real2)
        return real1 ? -1 : 1;
    // Neither value is a number here. Different kinds are ordered by their type number, and two
    // values of the same kind count as equal.
    return Sign(pValue1.vt, pValue2.vt);
}

// ---------------------------------------------------------------------------------------------------------
// Entry points

int TKivBaseShellListView::GetSortColumn()
{
    // During a sort the index comes from the context, which saves searching the columns for each
    // comparison.
    if (fSortContext.fActive)
        return fSortContext.fColumn;
    if (!fViewSettings || fShellColumns.Count() == 0)
        return -1;
    // The settings hold a column key, not an index, so the index is looked up anew. It is -1 when
    // the sort column is not among the view's columns.
    const TShellColumnId sortedBy = fViewSettings->GetSortedBy();
    for (int i = 0; i < fShellColumns.Count(); ++i)
        if (fShellColumns[i]->ShColumnId() == sortedBy)
            return i;
    return -1;
}

void TKivBaseShellListView::SetSortColumn(int Value)
{
    // Only ends the sorted state: the rows stay where they are, and the settings keep their column
    // and direction for a later Sort().
    if (Value == -1) {
        fIsSorted = false;
        return;
    }
    if (Value < 0 || Value >= fShellColumns.Count())
        throw classlib::EArgumentException(L"The column index passed exceeds the range of existing columns.");
    THourGlass hourglass;
    TKivShellListColumn* column = fShellColumns[Value];
    const TShellColumnId key = column->ShColumnId();
    int direction = 1;
    // Choosing the column already sorted by reverses it; another column, or a view not sorted at
    // the moment, starts with the direction natural to its values.
    if (fIsSorted && fViewSettings && fViewSettings->GetSortedBy() == key) {
        direction = ReverseSortOrder() ? 1 : -1;
    } else {
        TColumnInfo info = column->GetColumnInfo();
        // The folder's own description of the column is preferred to the one the view holds. A
        // custom column is not looked up there and keeps the view's.
        if (RootFolder() && !TShellColumns::IsCustomColumnId(key))
            info = fColumnProvider->GetColumnInfo(RootFolder(), key);
        // Numbers and dates start with the largest. Some shells give such columns the text type: the
        // property's display type then tells.
        const int displayType = info.fDisplayType != 255 ? info.fDisplayType : key.GetDisplayType();
        const bool numeric = (info.fFlags & kIntegerType) != 0 || displayType == PDDT_NUMBER ||
                             displayType == PDDT_DATETIME;
        direction = numeric ? -1 : 1;
    }
    Sort(key, direction);
}

bool TKivBaseShellListView::ReverseSortOrder()
{
    return fViewSettings && fViewSettings->GetSortDirection() < 0;
}

void TKivBaseShellListView::SetReverseSortOrder(bool Value)
{
    // Without view settings there is no column to sort by again, and an unchanged direction needs
    // no new sort.
    if (ReverseSortOrder() == Value || !fViewSettings)
        return;
    Sort(fViewSettings->GetSortedBy(), Value ? -1 : 1);
}

void TKivBaseShellListView::Sort(const TShellColumnId& pColumn, int pDirection)
{
    if (pColumn == TShellColumns::Invalid())
        return;
    // Two keys are used from here on: key is what the provider is asked for, pColumn is what the
    // view, its settings and the cached description remember. They differ only for the element
    // type, which is looked up as the type's text.
    TShellColumnId key = pColumn;
    if (key == TShellColumns::ElementType()) {
        const TShellColumnId typeText = TShellColumnId::FromString(L"System.ItemTypeText");
        if (typeText.IsValid())
            key = typeText;
    }
    TColumnInfo info;
    if (TShellColumns::IsCustomColumnId(pColumn)) {
        if (TKivShellListColumn* column = fShellColumns.GetColumnBySHColumnId(pColumn))
            info = column->GetColumnInfo();
        info.fShellColumn = pColumn;
    } else if (RootFolder() && fSortInfoFolder.Get() == RootFolder() && fSortColInfo.fShellColumn == pColumn &&
               fSortColInfo.fShellIndex != -1) {
        // The same column of the same folder again (a reversal, a re-sort): its description is known.
        info = fSortColInfo;
    } else if (RootFolder()) {
        info = fColumnProvider->GetColumnInfo(RootFolder(), key);
        // A folder may not offer the replacement column; the key originally asked for gets a
        // second try before the column counts as unsupported.
        if (info.fShellIndex == -1)
            info = fColumnProvider->GetColumnInfo(RootFolder(), pColumn);
        if (info.fShellIndex == -1) {
            std::wstring diagnostic;
            if (platform::ComPtr<IHasDebugInfo> debug = IItemIdListPtr(RootFolder()).As<IHasDebugInfo>())
                diagnostic = debug->GetInfo(TItemIdListInfoLevel::Normal);
            // Thrown before any member is changed, so the former sort column and direction stay in
            // force.
            throw ENavoraError(L"Column " + key.ToString() + L" is not supported in this view: " + diagnostic,
                               static_cast<IUnknown*>(nullptr));
        }
    } else if (TKivShellListColumn* column = fShellColumns.GetColumnBySHColumnId(pColumn)) {
        info = column->GetColumnInfo();
    }
    // The column of the view keeps the key it was asked for.
    info.fShellColumn = pColumn;
    fSortColInfo = info;
    fSortInfoFolder = RootFolder();
    // Descending is kept as 255 and ascending as 1; DefaultCompare and SortByKeys test for exactly
    // 255. A direction of 0 counts as ascending.
    fCachedSortOrder = pDirection < 0 ? 255 : 1;
    fIsSorted = true;
    if (fViewSettings) {
        fViewSettings->SetSortedBy(pColumn);
        fViewSettings->SetSortDirection(fCachedSortOrder);
    }
    UpdateSortArrows();
    DoSort(0);
}

void TKivBaseShellListView::Sort()
{
    // Sorts again by the column and direction last set, also after SetSortColumn(-1) had ended the
    // sorted state.
    fIsSorted = true;
    UpdateSortArrows();
    DoSort(0);
}

void TKivBaseShellListView::DoSort(LPARAM lParam)
{
    if (!fIsSorted)
        return;
    if (OnSort)
        OnSort(this, ssBeforeSort);
    {
        THourGlass hourglass;
        Items().BeginUpdate();
        // Made once for the whole sort, so the comparisons need not look up the column again. It
        // has to be reset on both ways out, or GetSortColumn would go on answering with this
        // sort's column.
        fSortContext = MakeSortContext();
        try {
            // The keys are used only if no application code takes part in the comparison and raw
            // values decide. When SortByKeys returns false it has not moved any row, and the
            // general sort below does the work.
            if (!fCustomCompareFunc && !OnCompare && fSortContext.fByValues && !fSortContext.fByText &&
                SortByKeys())
                ; // sorted
            else
                CustomSort(fCustomCompareFunc ? fCustomCompareFunc
                                          : classlib::TLVCompare([this](classlib::TListItem* a, classlib::TListItem* b,
                                                                        LPARAM) { return DefaultCompare(a, b); }),
                       lParam);
        } catch (...) {
            fSortContext = {};
            Items().EndUpdate();
            throw;
        }
        fSortContext = {};
        Items().EndUpdate();
    }
    if (OnSort)
        OnSort(this, ssAfterSort);
}

TKivBaseShellListView::TSortContext TKivBaseShellListView::MakeSortContext()
{
    TSortContext context;
    // The context is not active yet, so this searches the columns by the key in the settings.
    context.fColumn = GetSortColumn();
    TKivShellListColumn* column = context.fColumn >= 0 ? fShellColumns[context.fColumn] : nullptr;
    context.fSlot = column ? column->SubItemIndex() : -1;
    context.fCustom = column && column->IsCustom();
    const bool slow = (fSortColInfo.fFlags & kSlowColumn) != 0;
    // Without a sub-item slot neither flag is set, and CompareItems falls through to the captions.
    if (context.fSlot >= 0) {
        // Values are compared unless loading them for the sort is too costly.
        context.fByShell = slow && Items().Count() > kMaxItemsSortedByValue;
        context.fByValues = !context.fByShell;
        // The element type and custom columns are compared by the text shown, not by the raw value
        // in the slot.
        context.fByText = fSortColInfo.fShellColumn == TShellColumns::ElementType() || context.fCustom;
    }
    context.fActive = true;
    return context;
}

// The list's order: the parent-folder row first, then the items' comparison, OnCompare, the direction.
int TKivBaseShellListView::DefaultCompare(classlib::TListItem* Item1, classlib::TListItem* Item2)
{
    // The casts are unchecked for speed: every row of the view has to be a TKivCheckableListItem.
    auto* item1 = static_cast<TKivCheckableListItem*>(Item1);
    auto* item2 = static_cast<TKivCheckableListItem*>(Item2);
    // Returned before the direction is applied, so the parent-folder row stays on top in a
    // descending sort too.
    if (item1->fShellItem && static_cast<TKivShellListItem*>(item1)->GetIsParentFolderItem())
        return -1;
    if (item2->fShellItem && static_cast<TKivShellListItem*>(item2)->GetIsParentFolderItem())
        return 1;
    int result = item1->Compare(item2);
    // The handler runs before the direction is applied, so the result it leaves is negated as well
    // when the order is descending.
    if (OnCompare)
        OnCompare(this, Item1, Item2, 0, result);
    return fCachedSortOrder == 255 ? -result : result;
}

// The pack's own items sorted by a value column: each item's key (its group, its value as a number where
// it is one) is taken once, the keys are sorted, and the items are put into the keys' order at once. The
// result is the one the items' comparison gives; an application's item class (which may compare
// otherwise) never comes here.
bool TKivBaseShellListView::SortByKeys()
{
    struct TKey {
        // fKind tells which member is valid; with kind 0 neither is, and the comparison goes
        // through fValue.
        union {
            std::uint64_t fUnsigned;
            double fReal;
        };
        // Points into the item's own value array, or to the static empty value. The arrays must
        // not be resized until the keys are sorted.
        const VARIANT* fValue;
        TKivShellListItem* fItem;
        std::uint32_t fPosition; // equal keys keep the order they had
        std::uint8_t fGroup; // 0 the parent-folder row, 1 folders, 2 files
        std::uint8_t fKind;  // 0 other, 1 unsigned, 2 real
    };
    static const VARIANT empty{};
    const auto slot = static_cast<size_t>(fSortContext.fSlot);
    std::vector<TKey> keys;
    keys.reserve(static_cast<size_t>(Items().Count()));
    for (const auto& entry : Items()) {
        // The exact class is asked for, not a cast: a derived class would pass a cast although it
        // may override Compare.
        const std::type_info& type = typeid(*entry);
        if (type != typeid(TKivShellListItem) && type != typeid(TKivShellListParentFolderItem))
            return false;
        auto* item = static_cast<TKivShellListItem*>(entry.get());
        TKey key{};
        key.fItem = item;
        key.fPosition = static_cast<std::uint32_t>(keys.size());
        key.fGroup = item->GetIsParentFolderItem() ? 0 : (item->CountsAsFolder() ? 1 : 2);
        // Filled before the value's address is taken, as filling may change the array. The
        // parent-folder row is skipped because its group alone decides its place.
        if (key.fGroup != 0 && !item->SubItemsFilled())
            FillSubItems(item, -1);
        const auto& values = item->Values();
        // A row with fewer slots than the sort column needs counts as empty instead of being read
        // past its end.
        key.fValue = slot < values.size() ? &values[slot].Value() : &empty;
        // The common kinds are unpacked so that most comparisons need not examine the VARIANT.
        // Other kinds, and pairs of different kinds, go through CompareColumnValues.
        if (key.fValue->vt == VT_UI8) {
            key.fKind = 1;
            key.fUnsigned = key.fValue->ullVal;
        } else if (key.fValue->vt == VT_DATE || key.fValue->vt == VT_R8) {
            key.fKind = 2;
            key.fReal = key.fValue->vt == VT_DATE ? key.fValue->date : key.fValue->dblVal;
        }
        keys.push_back(key);
    }
    const bool descending = fCachedSortOrder == 255;
    // The parent-folder row first in both directions; folders before files ascending, after them
    // descending; ties by caption.
    auto order = [descending](const TKey& a, const TKey& b) {
        // Two keys of group 0 give false both ways, as std::sort requires for equal elements.
        if (a.fGroup == 0 || b.fGroup == 0)
            return a.fGroup < b.fGroup;
        int result;
        if (a.fGroup != b.fGroup)
            result = a.fGroup < b.fGroup ? -1 : 1;
        else if (a.fKind == 1 && b.fKind == 1)
            result = a.fUnsigned < b.fUnsigned ? -1 : (b.fUnsigned < a.fUnsigned ? 1 : 0);
        else if (a.fKind == 2 && b.fKind == 2)
            result = a.fReal < b.fReal ? -1 : (b.fReal < a.fReal ? 1 : 0);
        else
            result = CompareColumnValues(*a.fValue, *b.fValue);
        if (result == 0)
            result = StrCmpLogicalW(a.fItem->Caption().c_str(), b.fItem->Caption().c_str());
        // std::sort does not keep the order of equal elements by itself. The position decides
        // before the direction is applied, so full ties keep their former order when descending
        // too.
        if (result == 0)
            return a.fPosition < b.fPosition;
        // A folder against a file has result -1: true when ascending, so the folder comes first;
        // false when descending, so the file does.
        return descending ? result > 0 : result < 0;
    };
    std::sort(keys.begin(), keys.end(), order);
    std::vector<classlib::TListItem*> items;
    items.reserve(keys.size());
    for (const TKey& key : keys)
        items.push_back(key.fItem);
    // The rows are moved only now, in one step, with each item of the list appearing exactly once.
    ReorderItems(items);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Comparisons

int TKivBaseShellListView::CompareItems(TKivShellListItem* pItem1, TKivShellListItem* pItem2)
{
    // Items can be compared outside a sort too; a context is then made for this one call, at the
    // price of a column search.
    TSortContext made;
    if (!fSortContext.fActive)
        made = MakeSortContext();
    const TSortContext& context = fSortContext.fActive ? fSortContext : made;
    int result = 0;
    if (context.fByValues) {
        // Comparing by value needs loaded texts and values, so a row not filled yet is filled
        // here, even in the middle of a sort.
        for (TKivShellListItem* item : {pItem1, pItem2})
            if (!item->SubItemsFilled())
                FillSubItems(item, -1);
        const auto slot = static_cast<size_t>(context.fSlot);
        if (context.fByText) {
            const std::wstring text1 = pItem1->GetColumnTextByKey(fSortColInfo.fShellColumn);
            const std::wstring text2 = pItem2->GetColumnTextByKey(fSortColInfo.fShellColumn);
            result = StrCmpLogicalW(text1.c_str(), text2.c_str());
        } else {
            static const VARIANT empty{};
            const auto& values1 = pItem1->Values();
            const auto& values2 = pItem2->Values();
            result = CompareColumnValues(slot < values1.size() ? values1[slot].Value() : empty,
                                         slot < values2.size() ? values2[slot].Value() : empty);
        }
    } else if (context.fByShell) {
        try {
            // The column -1 stands for the sort column. A failure of the shell counts as a tie, so
            // the captions decide and the sort goes on.
            result = pItem1->Compare(pItem2->RelativePIDL().Get(), -1);
        } catch (const classlib::EOSError&) {
            result = 0;
        }
    } else {
        // The Name column (and a view without sort column): the captions.
        return StrCmpLogicalW(pItem1->Caption().c_str(), pItem2->Caption().c_str());
    }
    return result != 0 ? result : StrCmpLogicalW(pItem1->Caption().c_str(), pItem2->Caption().c_str());
}

int TKivCheckableListItem::BaseCompare(TKivCheckableListItem* pItem2)
{
    // An item outside a shell view, or no second item, compares as equal.
    TKivBaseShellListView* view = ListView();
    if (!view || !pItem2)
        return 0;
    const TColumnInfo& info = view->SortColInfo();
    int result = 0;
    const int column = view->GetSortColumn();
    TKivShellListColumn* sortColumn = column >= 0 ? view->Columns()[column] : nullptr;
    const int slot = sortColumn ? sortColumn->SubItemIndex() : -1;
    // A custom column has no shell index, so its texts are compared. A shell index of 0 enters
    // neither branch and leaves the order to the captions.
    if (info.fShellIndex < 0 && TShellColumns::IsCustomColumnId(info.fShellColumn)) {
        for (TKivCheckableListItem* item : {this, pItem2})
            if (!item->SubItemsFilled())
                view->FillSubItems(item, -1);
        // The base class's SubItems is named explicitly because the override in this class asks
        // the view to fill missing texts. HasSubItems is tested first for the same reason: only
        // texts already there are read.
        const bool has1 = slot >= 0 && HasSubItems() && slot < classlib::TListItem::SubItems().Count();
        const bool has2 = slot >= 0 && pItem2->HasSubItems() && slot < pItem2->classlib::TListItem::SubItems().Count();
        // A missing text sorts before a present one, and two missing texts are a tie.
        if (!has1 || !has2)
            result = has1 == has2 ? 0 : (has1 ? 1 : -1);
        else
            result = StrCmpLogicalW(classlib::TListItem::SubItems()[slot].c_str(),
                                    pItem2->classlib::TListItem::SubItems()[slot].c_str());
    } else if (info.fShellIndex > 0) {
        try {
            // This is the overload taking an item list; it returns 0 in this class, so an item
            // that does not override it is ordered by its captions.
            result = Compare(pItem2->RelativePIDL().Get(), info.fShellIndex);
        } catch (const classlib::EOSError&) {
            const bool has1 = slot >= 0 && HasSubItems() && slot < classlib::TListItem::SubItems().Count();
            const bool has2 =
                slot >= 0 && pItem2->HasSubItems() && slot < pItem2->classlib::TListItem::SubItems().Count();
            // After a failure of the shell the texts already loaded are compared without filling
            // any. lstrcmpiW ignores case but does not read digits as numbers: "10" comes before
            // "9" here.
            if (has1 && has2)
                result = lstrcmpiW(classlib::TListItem::SubItems()[slot].c_str(),
                                   pItem2->classlib::TListItem::SubItems()[slot].c_str());
            else
                result = StrCmpLogicalW(Caption().c_str(), pItem2->Caption().c_str());
        }
    }
    return result != 0 ? result : StrCmpLogicalW(Caption().c_str(), pItem2->Caption().c_str());
}

} // namespace navora
