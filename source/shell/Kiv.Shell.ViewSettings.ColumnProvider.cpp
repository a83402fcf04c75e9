/*
 * Lists the columns a shell folder offers and describes a column as a TColumnInfo. Questions about
 * a folder first bind it to IShellFolder2 in FolderOf, which raises when that fails. Listing asks
 * the column manager of a temporary view and, when that yields nothing, walks the folder's column
 * numbers. Describing walks the same numbers until the key matches and otherwise falls back to the
 * property system. The provider keeps no state of its own, so its methods can be called in any
 * order.
 */
#include "shell/Kiv.Shell.ViewSettings.ColumnProvider.h"
#include "platform/Pidl.h"

#include "classlib/Exceptions.h"
#include "classlib/Screen.h"
#include "platform/Guids.h"
#include "platform/PropertySystem.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <shlobj.h>
#include <shlwapi.h>

namespace navora {

using platform::ComPtr;

namespace {

// Hidden wins over on-by-default: a state of 0x110 (SHCOLSTATE_ONBYDEFAULT 0x10 with
// SHCOLSTATE_HIDDEN 0x100) gives false, 0x10 alone gives true.
bool VisibleByDefault(DWORD pState) noexcept
{
    return (pState & SHCOLSTATE_ONBYDEFAULT) && !(pState & SHCOLSTATE_HIDDEN);
}

TColumnAlignment AlignmentOfFormat(int pFormat) noexcept
{
    // The mask drops the other format bits, which would otherwise keep a right-aligned column from
    // matching. LVCFMT_LEFT is 0 and lands in the default.
    switch (pFormat & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return TColumnAlignment::Right;
    case LVCFMT_CENTER:
        return TColumnAlignment::Center;
    default:
        return TColumnAlignment::Left;
    }
}

std::wstring StrRetText(STRRET& pStrRet)
{
    return platform::StrRetToString(pStrRet);
}

// The column numbers from 0 upward that the folder maps to keys (until the mapping fails), with their keys.
template <class F>
void ForEachColumn(IShellFolder2* pFolder, F&& pVisit)
{
    // There is no column count to go by, so the folder's first failure is the normal end. A
    // visitor must return true to see the next column; false stops the walk.
    for (UINT column = 0;; ++column) {
        SHCOLUMNID key{};
        if (FAILED(pFolder->MapColumnToSCID(column, &key)))
            return;
        if (!pVisit(column, TShellColumnId(key)))
            return;
    }
}

} // namespace

int TColumnInfo::ScaledWidth() const
{
    const int dpi = classlib::Screen().PixelsPerInch();
    // Widths are kept for 96 dpi: 100 becomes 150 at 144 dpi.
    int scaled = MulDiv(fWidth, dpi, 96);
    // Widths grow with the resolution but do not shrink below 96 dpi. The test also catches the -1
    // that MulDiv returns on overflow.
    return scaled < fWidth ? fWidth : scaled;
}

IKivShellColumnProviderPtr TKivShellColumnProvider::Create()
{
    return platform::MakeCom<TKivShellColumnProvider, IKivShellColumnProvider>();
}

ComPtr<IShellFolder2> TKivShellColumnProvider::FolderOf(IItemIdList* pFolder)
{
    ComPtr<IShellFolder2> folder;
    if (pFolder && !pFolder->IsInvalid()) {
        // At depth 0 the item is the desktop itself, so there is nothing below the desktop folder
        // to bind to and its own interface is queried instead.
        HRESULT hr = pFolder->Depth() == 0
                         ? DesktopFolder()->QueryInterface(IID_IShellFolder2, folder.PutVoid())
                         : DesktopFolder()->BindToObject(pFolder->WindowsPointer(), nullptr, IID_IShellFolder2,
                                                         folder.PutVoid());
        if (FAILED(hr))
            folder.Reset();
    }
    // A null item, an invalid item and a failed bind all end here, so callers get a usable folder
    // or an exception and need no null check.
    if (!folder)
        RaiseMessage(L"IShellFolder2 not supported", pFolder);
    return folder;
}

std::vector<TShellColumnId> TKivShellColumnProvider::GetColumns(IShellView* pShellView, bool pAll)
{
    if (!pShellView)
        throw classlib::EArgumentNilException(L"IShellView was not assigned");
    std::vector<TShellColumnId> columns;
    ComPtr<IColumnManager> manager;
    UINT count = 0;
    CM_ENUM_FLAGS flags = pAll ? CM_ENUM_ALL : CM_ENUM_VISIBLE;
    if (FAILED(pShellView->QueryInterface(IID_IColumnManager, manager.PutVoid())) || !manager ||
        FAILED(manager->GetColumnCount(flags, &count)) || count == 0)
        return columns;
    std::vector<PROPERTYKEY> keys(count);
    // The flags must be the ones the count was read with, since the buffer holds exactly that many
    // keys.
    if (FAILED(manager->GetColumns(flags, keys.data(), count)))
        return columns;
    columns.assign(keys.begin(), keys.end());
    return columns;
}

std::vector<TShellColumnId> STDMETHODCALLTYPE TKivShellColumnProvider::GetColumns(IItemIdList* pFolder, bool pAll)
{
    ComPtr<IShellFolder2> folder = FolderOf(pFolder);
    // A default view of the folder knows its columns where the system has a column manager.
    SFV_CREATE create{sizeof(SFV_CREATE), folder.Get(), nullptr, nullptr};
    ComPtr<IShellView> view;
    // Only the view object is made; no window is created for it.
    if (SUCCEEDED(SHCreateShellFolderView(&create, view.Put())) && view) {
        std::vector<TShellColumnId> columns = GetColumns(view.Get(), pAll);
        // An empty list may mean no column manager or a failed call; both go on to the folder's
        // own columns.
        if (!columns.empty())
            return columns;
    }
    // Without one, the folder's own columns answer.
    std::vector<TShellColumnId> columns;
    ForEachColumn(folder.Get(), [&](UINT column, const TShellColumnId& key) {
        SHCOLSTATEF state = 0;
        // With pAll the state is not read at all. Without it, a column whose state cannot be read
        // is left out.
        if (pAll || (SUCCEEDED(folder->GetDefaultColumnState(column, &state)) && VisibleByDefault(state)))
            columns.push_back(key);
        return true;
    });
    return columns;
}

std::vector<TShellColumnId> TKivShellColumnProvider::GetProperties()
{
    std::vector<PROPERTYKEY> keys = platform::EnumeratePropertyKeys();
    return {keys.begin(), keys.end()};
}

TColumnInfo STDMETHODCALLTYPE TKivShellColumnProvider::GetColumnInfo(IItemIdList* pFolder,
                                                                      const TShellColumnId& pShellColumnId)
{
    return ReadColumnInfo(pFolder, pShellColumnId);
}

TColumnInfo TKivShellColumnProvider::ReadColumnInfo(IItemIdList* pFolder, const TShellColumnId& pShellColumnId)
{
    // This column is derived from the free-size column: alignment, width and visibility are taken
    // over, while index, key, title and display type are replaced. A title "Free Space" becomes "%
    // Free Space".
    if (pShellColumnId == TShellColumns::KivDriveListFreePercentage()) {
        TColumnInfo info = ReadColumnInfo(pFolder, TShellColumns::FreeSize());
        info.fShellIndex = KivFreePercentageColumnIndex;
        info.fShellColumn = pShellColumnId;
        info.fTitle = L"% " + info.fTitle;
        info.fDisplayType = PDDT_NUMBER;
        return info;
    }
    TColumnInfo info = TColumnInfo::Default();
    info.fShellColumn = pShellColumnId;
    ComPtr<IShellFolder2> folder = FolderOf(pFolder);
    bool found = false;
    ForEachColumn(folder.Get(), [&](UINT column, const TShellColumnId& key) {
        SHELLDETAILS details{};
        // A column with the right key but no details is passed over, so the walk can still end
        // without a result and leave the answer to the property system.
        if (key != pShellColumnId || FAILED(folder->GetDetailsOf(nullptr, column, &details)))
            return true;
        info.fShellIndex = static_cast<int>(column);
        info.fAlignment = AlignmentOfFormat(details.fmt);
        // cxChar counts characters, taken as 8 pixels each, and column 0 gets 100 more: 20
        // characters give 260 pixels in column 0 and 160 elsewhere.
        info.fWidth = details.cxChar * 8 + (column == 0 ? 100 : 0);
        info.fTitle = StrRetText(details.str);
        SHCOLSTATEF state = 0;
        if (SUCCEEDED(folder->GetDefaultColumnState(column, &state))) {
            info.fFlags = state;
            info.fVisibleByDefault = VisibleByDefault(state);
        }
        found = true;
        return false;
    });
    return found ? info : GetColumnInfoFromPropertySystem(pShellColumnId);
}

TColumnInfo TKivShellColumnProvider::GetColumnInfoFromPropertySystem(const TShellColumnId& pShellColumn)
{
    TColumnInfo info = TColumnInfo::Default();
    info.fShellColumn = pShellColumn;
    auto description = pShellColumn.IsValid() ? platform::DescribeProperty(pShellColumn.Column) : std::nullopt;
    if (!description) {
        info.fTitle = platform::GuidToString(pShellColumn.Column.fmtid) + L"," + std::to_wstring(pShellColumn.Column.pid);
        return info;
    }
    info.fTitle = description->DisplayName;
    info.fWidth = static_cast<int>(description->DefaultColumnWidth) * 8;
    SHCOLSTATEF state = description->ColumnState;
    // Bit 0x2 is tested first, so a state with both bits set aligns right.
    info.fAlignment = (state & 0x2) ? TColumnAlignment::Right
                      : (state & 0x1) ? TColumnAlignment::Center
                                      : TColumnAlignment::Left;
    info.fVisibleByDefault = VisibleByDefault(state);
    // A negative display type leaves the value from TColumnInfo::Default() in place.
    if (description->DisplayType >= 0)
        info.fDisplayType = static_cast<unsigned char>(description->DisplayType);
    return info;
}

} // namespace navora
