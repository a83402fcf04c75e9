// TNavora: the columns of the folder, through its second folder interface; values the folder cannot give
// come from the item's property values (KivItemIdList.Properties.cpp).
#include "navora/Navora.h"
#include "platform/Pidl.h"

#include "classlib/Exceptions.h"
#include "navora/Navora.LocalTime.h"
#include "navora/Navora.ShellControlHelper.h"
#include "platform/PropertySystem.h"
#include "shell/Kiv.Shell.ViewSettings.ColumnProvider.h"

#include <shlwapi.h>

#include <cmath>

namespace navora {

namespace {

// The highest column number GetIndexOfShColumnId looks at.
constexpr int kLastColumnNumber = 319;

// Suppresses critical-error and open-file boxes while the folder reads an item.
class TQuietErrorMode {
public:
    // SetErrorMode replaces the whole mode of the process and returns the old one, which the
    // destructor puts back. Objects should therefore live only around the folder call, and a copy
    // would restore the mode twice.
    TQuietErrorMode() noexcept : fPrevious(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
    ~TQuietErrorMode() { SetErrorMode(fPrevious); }
    TQuietErrorMode(const TQuietErrorMode&) = delete;
    TQuietErrorMode& operator=(const TQuietErrorMode&) = delete;

private:
    UINT fPrevious;
};

// GetDetailsOf as text; false when the folder cannot answer.
bool DetailsText(IShellFolder2* pFolder, PCUITEMID_CHILD pChild, int pColumn, std::wstring& pText)
{
    // A negative column is refused before the cast, which would turn -1 into 4294967295. Callers
    // can so pass the -1 of GetIndexOfShColumnId straight in.
    if (!pFolder || pColumn < 0)
        return false;
    SHELLDETAILS details{};
    {
        TQuietErrorMode quiet;
        if (FAILED(pFolder->GetDetailsOf(pChild, static_cast<UINT>(pColumn), &details)))
            return false;
    }
    platform::TaskString text;
    // The child is needed because the folder may answer with an offset into the item's own list.
    // The call also frees a string the folder allocated, and the new string belongs to `text`.
    if (FAILED(StrRetToStrW(&details.str, pChild, text.Put())))
        return false;
    pText = text.Str();
    return true;
}

// The keys whose values GetColumnValue moves from UTC to local time; dates under other keys pass
// through unchanged.
bool IsTimeColumn(const TShellColumnId& pColumnID)
{
    return pColumnID == TShellColumns::WriteTime() || pColumnID == TShellColumns::CreateTime() ||
           pColumnID == TShellColumns::AccessTime();
}

// A UTC date (VT_DATE, or a file time) as a local VT_DATE.
void UtcToLocal(platform::OwnedVariant& pValue)
{
    platform::OwnedVariant date;
    // The conversion goes into a second variant, so that a value that is no date, or a date that
    // cannot be moved, leaves pValue as it was.
    if (FAILED(VariantChangeType(date.Put(), &pValue.Value(), 0, VT_DATE)))
        return;
    double converted = 0;
    if (UtcDateToLocal(date.Value().date, converted)) {
        VARIANT* out = pValue.Put();
        out->vt = VT_DATE;
        out->date = converted;
    }
}

std::uint64_t UInt64Of(const platform::OwnedVariant& pValue, bool& pOk)
{
    platform::OwnedVariant number;
    // pOk tells a real 0 from a missing value: a full drive has 0 bytes free and still counts as
    // answered.
    pOk = !pValue.IsEmptyOrNull() &&
          SUCCEEDED(VariantChangeType(number.Put(), const_cast<VARIANT*>(&pValue.Value()), 0, VT_UI8));
    return pOk ? number.Value().ullVal : 0;
}

} // namespace

std::wstring TNavora::GetColumnText(int pColumnIndex, bool pHeader)
{
    // The name of the item does not go through the folder's columns. For the rest the folder's own
    // text comes first, and only a number it cannot answer is mapped to a key and read as a
    // property value.
    if (pColumnIndex == 0 && !pHeader)
        return GetShellObjectName(true);
    platform::ComPtr<IShellFolder2> folder = pColumnIndex >= 0 ? ShellFolder2() : nullptr;
    if (!folder)
        return {};
    // A null child asks the folder for the column's title, so a missing item has to end here;
    // otherwise the title would be returned as the item's value.
    PCUITEMID_CHILD child = pHeader ? nullptr : CurrentChild();
    if (!pHeader && !child)
        return {};
    std::wstring text;
    if (DetailsText(folder.Get(), child, pColumnIndex, text))
        return text;
    TShellColumnId id = GetShColumnIdFromColumnNumber(pColumnIndex);
    if (id == TShellColumns::ElementType() || !id.IsValid())
        return {};
    return GetColumnText(id, pHeader);
}

std::wstring TNavora::GetColumnText(const TShellColumnId& pColumnID, bool pHeader)
{
    // For callers that need only the text; the value behind it is dropped.
    platform::OwnedVariant value;
    return GetColumnText(pColumnID, pHeader, value);
}

std::wstring TNavora::GetColumnText(const TShellColumnId& pColumnID, bool pHeader, platform::OwnedVariant& pColumnVariant)
{
    if (pHeader) {
        // The folder has no title for this computed column, so it is put together from the free
        // space column's: "Free Space" becomes "% Free Space".
        if (pColumnID == TShellColumns::KivDriveListFreePercentage())
            return L"% " + GetColumnText(TShellColumns::FreeSize(), true);
        std::wstring text;
        if (DetailsText(ShellFolder2().Get(), nullptr, GetIndexOfShColumnId(pColumnID), text))
            return text;
        // A key the folder shows but cannot map to a column number (This PC's space columns on some systems)
        // is titled as the property system titles it.
        return pColumnID.IsValid() ? pColumnID.DisplayName() : std::wstring();
    }
    // In Quick Access the text is asked of the item itself, by its absolute list. The variant is
    // emptied, so a caller that sorts or compares by value finds none here.
    if (FolderIdList() && FolderIdList()->IsSpecialFolder(TKivShellFolder::SF_QUICKACCESS)) {
        IItemIdListPtr absolute = AbsoluteItemIdList();
        pColumnVariant = platform::OwnedVariant();
        return absolute ? absolute->GetShellInformation({pColumnID}, true) : std::wstring();
    }
    // The value is read under the state key but formatted under the key that was asked for, so the
    // formatting still follows the requested column.
    TShellColumnId key = pColumnID == TShellColumns::StorageProviderUIStatus() ? TShellColumns::StorageProviderState()
                                                                               : pColumnID;
    pColumnVariant = GetColumnValue(key);
    return TShellControlHelper::VariantToString(pColumnVariant.Value(), pColumnID);
}

platform::OwnedVariant TNavora::GetColumnValue(const TShellColumnId& pColumnID)
{
    try {
        if (pColumnID == TShellColumns::KivDriveListFreePercentage()) {
            // The free share of a drive in whole percent.
            bool freeOk = false, totalOk = false;
            std::uint64_t free = UInt64Of(GetColumnValue(TShellColumns::FreeSize()), freeOk);
            std::uint64_t total = UInt64Of(GetColumnValue(TShellColumns::FullCapacity()), totalOk);
            platform::OwnedVariant percentage;
            // 50 GB free of 200 GB gives 25, and 2 of 3 bytes give 67, as lround rounds to the
            // nearest. With either value missing, or a capacity of 0, the result stays empty and
            // nothing is divided by 0.
            if (freeOk && totalOk && total > 0) {
                percentage.Value().vt = VT_I4;
                percentage.Value().lVal = static_cast<LONG>(std::lround(static_cast<double>(free) * 100.0 / total));
            }
            return percentage;
        }
        platform::OwnedVariant value;
        IItemIdListPtr absolute;
        // Only the format identifier is compared, so every key of that property set takes its
        // value from the item and not from the folder.
        if (pColumnID.Column.fmtid == TShellColumns::ItemDate().Column.fmtid) {
            if ((absolute = AbsoluteItemIdList()))
                value = absolute->GetPropertyValue(pColumnID).ToOleVariant();
        } else {
            platform::ComPtr<IShellFolder2> folder = ShellFolder2();
            PCUITEMID_CHILD child = CurrentChild();
            if (!folder || !child)
                return value;
            HRESULT hr;
            {
                TQuietErrorMode quiet;
                hr = folder->GetDetailsEx(child, &pColumnID.Column, value.Put());
            }
            // Where the folder has no property values at all, the item's own values answer.
            if (hr == E_NOTIMPL && (absolute = AbsoluteItemIdList()))
                value = absolute->GetPropertyValue(pColumnID).ToOleVariant();
            else if (FAILED(hr))
                return platform::OwnedVariant();
        }
        // Text is left alone, as only a date value can be shifted. The test stands after both
        // branches, so it covers values from the folder and from the item alike.
        if (IsTimeColumn(pColumnID) && !value.IsEmptyOrNull() && value.Type() != VT_BSTR)
            UtcToLocal(value);
        return value;
    } catch (const classlib::Exception&) {
        // An exception becomes a null value, which IsEmptyOrNull treats like a missing one, so a
        // column that cannot be read does not stop the caller.
        return platform::OwnedVariant::Null();
    }
}

TShellColumnId TNavora::GetShColumnIdFromColumnNumber(int pColumnNumber)
{
    // The computed column is tested first, since the folder does not know its number.
    // GetIndexOfShColumnId makes the same exception in the other direction.
    if (pColumnNumber == KivFreePercentageColumnIndex)
        return TShellColumns::KivDriveListFreePercentage();
    platform::ComPtr<IShellFolder2> folder = pColumnNumber >= 0 ? ShellFolder2() : nullptr;
    SHCOLUMNID key{};
    if (!folder || FAILED(folder->MapColumnToSCID(static_cast<UINT>(pColumnNumber), &key)))
        return TShellColumns::Invalid();
    return TShellColumnId(key);
}

int TNavora::GetIndexOfShColumnId(const TShellColumnId& pColumnID)
{
    if (pColumnID == TShellColumns::Invalid())
        return -1;
    if (pColumnID == TShellColumns::KivDriveListFreePercentage())
        return KivFreePercentageColumnIndex;
    platform::ComPtr<IShellFolder2> folder = ShellFolder2();
    if (!folder)
        return -1;
    // A number the folder refuses does not end the search, as later ones may still be mapped. A
    // key that is not found costs 320 calls into the folder; of duplicates the lowest number wins.
    for (int column = 0; column <= kLastColumnNumber; ++column) {
        SHCOLUMNID key{};
        if (SUCCEEDED(folder->MapColumnToSCID(static_cast<UINT>(column), &key)) && TShellColumnId(key) == pColumnID)
            return column;
    }
    return -1;
}

classlib::TAlignment TNavora::GetColumnInfo(int col, int& Width)
{
    Width = 120;
    platform::ComPtr<IShellFolder2> folder = ShellFolder2();
    if (!folder)
        return classlib::taLeftJustify;
    SHELLDETAILS details{};
    if (col < 0 || FAILED(folder->GetDetailsOf(nullptr, static_cast<UINT>(col), &details))) {
        // A width of 0 stands for a column that is not shown, here because the folder does not
        // know it.
        Width = 0;
        return classlib::taLeftJustify;
    }
    classlib::TAlignment alignment = (details.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? classlib::taRightJustify
                                     : (details.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? classlib::taCenter
                                                                                           : classlib::taLeftJustify;
    // The folder gives its width in characters, taken as 8 pixels each: 20 characters make 160
    // pixels before scaling. The first column gets 100 more, added after the scaling.
    Width = TShellControlHelper::ScaledPixels(details.cxChar * 8) + (col == 0 ? 100 : 0);
    SHCOLSTATEF state = 0;
    // If the state cannot be read, the computed width stays and the column counts as shown.
    if (SUCCEEDED(folder->GetDefaultColumnState(static_cast<UINT>(col), &state)) &&
        !((state & SHCOLSTATE_ONBYDEFAULT) && !(state & SHCOLSTATE_HIDDEN)))
        Width = 0;
    return alignment;
}

void TNavora::GetColumnInfo(int pColumnIndex, TColumnInfo& pColumnInfo)
{
    if (!FolderIdList() || FolderIdList()->IsInvalid())
        throw classlib::EInvalidOpException(L"GetColumnInfo() can only be called if a valid folder was set.");
    platform::ComPtr<IShellFolder2> folder = pColumnIndex >= 0 ? ShellFolder2() : nullptr;
    SHELLDETAILS details{};
    // Where the folder cannot answer, pColumnInfo keeps what the caller put into it.
    if (!folder || FAILED(folder->GetDetailsOf(nullptr, static_cast<UINT>(pColumnIndex), &details)))
        return;
    pColumnInfo.fAlignment = (details.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? TColumnAlignment::Right
                             : (details.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? TColumnAlignment::Center
                                                                                   : TColumnAlignment::Left;
    // Not scaled, unlike the width of the other overload: 20 characters give 160, or 260 for the
    // first column.
    pColumnInfo.fWidth = details.cxChar * 8 + (pColumnIndex == 0 ? 100 : 0);
    platform::TaskString title;
    if (SUCCEEDED(StrRetToStrW(&details.str, nullptr, title.Put())) && title)
        pColumnInfo.fTitle = title.Str();
    SHCOLSTATEF state = 0;
    // A state that cannot be read makes the column hidden by default here.
    pColumnInfo.fVisibleByDefault = SUCCEEDED(folder->GetDefaultColumnState(static_cast<UINT>(pColumnIndex), &state)) &&
                                    (state & SHCOLSTATE_ONBYDEFAULT) && !(state & SHCOLSTATE_HIDDEN);
}

void TNavora::GetColumnInfo(const TShellColumnId& pShellColumn, TColumnInfo& pColumnInfo)
{
    pColumnInfo = TKivShellColumnProvider::GetColumnInfoFromPropertySystem(pShellColumn);
}

SHCOLSTATEF TNavora::GetDefaultColumnState(int colID)
{
    platform::ComPtr<IShellFolder2> folder = colID >= 0 ? ShellFolder2() : nullptr;
    SHCOLSTATEF state = 0;
    // 0 stands both for a column without flags and for one the folder cannot describe.
    if (!folder || FAILED(folder->GetDefaultColumnState(static_cast<UINT>(colID), &state)))
        return 0;
    return state;
}

int TNavora::GetSortColumn() { return 0; }

} // namespace navora
