// The view-settings stores that keep nothing or keep memory per kind of special folder, and the helpers
// that all stores share.
#include "listview/Kiv.Shell.ViewSettings.h"

#include "classlib/Exceptions.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"

#include <algorithm>
#include <optional>

namespace navora {

namespace {

// Keeps a shell list's sort column and columns in memory and decides which folders may share them.
// Open binds a store to a folder and has to come before columns are read, since without a folder
// the defaults are an empty list. The base class works out sort key and direction through the
// virtual GetSortColumns and SetSortColumns, so a store with its own sort storage overrides just
// those two. Default columns pass through DescribeColumn, which caches descriptions by folder kind
// and class. SharesKindMemory gates both that cache and the column lists remembered per kind.
constexpr GUID kFolderTypeIds[] = {
    {0x5C4F28B5, 0xF869, 0x4E84, {0x8E, 0x60, 0xF1, 0x1D, 0xB9, 0x7C, 0x5C, 0xC7}}, // FOLDERTYPEID_Generic
    {0x7D49D726, 0x3C21, 0x4F05, {0x99, 0xAA, 0xFD, 0xC2, 0xC9, 0x47, 0x46, 0x56}}, // FOLDERTYPEID_Documents
    {0xB3690E58, 0xE961, 0x423B, {0xB6, 0x87, 0x38, 0x6E, 0xBF, 0xD8, 0x32, 0x39}}, // FOLDERTYPEID_Pictures
    {0x94D6DDCC, 0x4A68, 0x4175, {0xA3, 0x74, 0xBD, 0x58, 0x4A, 0x51, 0x0B, 0x78}}, // FOLDERTYPEID_Music
    {0x5FA96407, 0x7E77, 0x483C, {0xAC, 0x93, 0x69, 0x1D, 0x05, 0x85, 0x0D, 0xE8}}, // FOLDERTYPEID_Videos
};
// CLSID_ShellFSFolder.
constexpr GUID kFileSystemFolderClass = {0xF3364BA0, 0x65B9, 0x11CE, {0xA9, 0xBA, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};
// Indexed by the enumeration value, like the table of identifiers above, so both must keep the
// order of TKivPropertyBagViewTemplate.
constexpr const wchar_t* kTemplateNames[] = {L"Generic", L"Documents", L"Pictures", L"Music", L"Videos"};

} // namespace

GUID FolderTypeIdOf(TKivPropertyBagViewTemplate pTemplate) noexcept
{
    // The cast to an unsigned type turns a negative value into a huge index, so the single
    // upper-bound test rejects values on both sides of the enumeration.
    auto index = static_cast<size_t>(pTemplate);
    return index < std::size(kFolderTypeIds) ? kFolderTypeIds[index] : GUID{};
}

std::wstring ViewTemplateName(TKivPropertyBagViewTemplate pTemplate)
{
    auto index = static_cast<size_t>(pTemplate);
    return index < std::size(kTemplateNames) ? kTemplateNames[index] : L"";
}

SORTCOLUMN MakeSortColumn(const TShellColumnId& pColumn, int pDirection) noexcept
{
    SORTCOLUMN result{};
    result.propkey = pColumn.Key();
    result.direction = static_cast<SORTDIRECTION>(pDirection);
    return result;
}

SORTCOLUMN NameAscending() noexcept
{
    return MakeSortColumn(TShellColumns::Name(), SORT_ASCENDING);
}

void MoveNameColumnFirst(std::vector<TColumnInfo>& pColumns)
{
    if (pColumns.empty() || pColumns.front().fShellIndex == 0)
        return;
    auto name = std::find_if(pColumns.begin(), pColumns.end(),
                             [](const TColumnInfo& pColumn) { return pColumn.fShellIndex == 0; });
    // Rotating, unlike swapping, keeps the other columns in their relative order: shell indexes 3,
    // 5, 0, 7 become 0, 3, 5, 7.
    if (name != pColumns.end())
        std::rotate(pColumns.begin(), name, name + 1);
}

bool IsZipFolder(IItemIdList* pFolderIdList)
{
    if (!pFolderIdList)
        return false;
    std::wstring path = pFolderIdList->Path();
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    // The length test comes first because the subtraction would wrap for a shorter path and substr
    // would throw. "C:\a.zip\" loses its delimiter above and then matches. Only the path text is
    // examined, not what lies on disk.
    return path.size() >= 4 && platform::EqualsOrdinalNoCase(std::wstring_view(path).substr(path.size() - 4), L".ZIP");
}

bool IsInLibraries(IItemIdList* pFolderIdList)
{
    return pFolderIdList && (pFolderIdList->SpecialFolder() == TKivShellFolder::SF_LIBRARIES ||
                             TKivItemIdList::IsParentOf(TKivShellFolder::SF_LIBRARIES, pFolderIdList, true));
}

std::optional<GUID> FolderClassOf(IItemIdList* pFolderIdList)
{
    if (!pFolderIdList || pFolderIdList->IsInvalid())
        return std::nullopt;
    // A directory that is neither read-only nor a system directory has its "desktop.ini" ignored, so no
    // other class can handle it: the file-system folder does, and binding it only to ask is slow.
    if (pFolderIdList->SpecialFolder() == TKivShellFolder::SF_FILESYSTEMFOLDER) {
        const std::wstring path = pFolderIdList->Path();
        const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
        // Read-only and system directories may have a "desktop.ini" that names another class, and
        // reparse points are not judged by their own attributes, so these take the slower binding
        // below. So does a path that is empty or whose attributes cannot be read.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT)))
            return kFileSystemFolderClass;
    }
    platform::ComPtr<IShellFolder> desktop = DesktopFolder();
    platform::ComPtr<IPersist> folder;
    // At depth 0 the folder is the desktop itself; there is no child to bind to, so the desktop
    // object is queried directly.
    HRESULT hr = pFolderIdList->Depth() == 0
                     ? desktop->QueryInterface(IID_IPersist, folder.PutVoid())
                     : desktop->BindToObject(pFolderIdList->WindowsPointer(), nullptr, IID_IPersist, folder.PutVoid());
    CLSID id{};
    if (FAILED(hr) || !folder || FAILED(folder->GetClassID(&id)))
        return std::nullopt;
    return id;
}

bool SharesKindMemory(IItemIdList* pFolderIdList)
{
    if (!pFolderIdList)
        return false;
    // The depth test excludes just the server level of the network; folders deeper than 2 are not
    // turned away by it.
    return pFolderIdList->SpecialFolder() != TKivShellFolder::SF_UNKNOWN &&
           !(pFolderIdList->Depth() == 2 && TKivItemIdList::IsNetworkPidl(pFolderIdList)) &&
           !IsZipFolder(pFolderIdList) && !IsInLibraries(pFolderIdList);
}

// ---------------------------------------------------------------------------------------------------------
// TKivBaseViewSettings

TKivBaseViewSettings::TKivBaseViewSettings(IKivShellColumnProviderPtr pColumnProvider)
    : fColumnProvider(pColumnProvider ? std::move(pColumnProvider) : TKivShellColumnProvider::Create())
{
}

TShellColumnId TKivBaseViewSettings::GetSortedBy()
{
    return TShellColumnId(GetSortColumns().propkey);
}

void TKivBaseViewSettings::SetSortedBy(const TShellColumnId& pValue)
{
    // Reads the whole sort column, changes one member and writes it back, so the direction
    // survives a change of key.
    SORTCOLUMN sort = GetSortColumns();
    sort.propkey = pValue.Key();
    SetSortColumns(sort);
}

signed char TKivBaseViewSettings::GetSortDirection()
{
    // A direction of 0, as in a sort column never set, counts as ascending.
    return GetSortColumns().direction == SORT_DESCENDING ? -1 : 1;
}

void TKivBaseViewSettings::SetSortDirection(BYTE pValue)
{
    // The parameter is unsigned, so -1 from GetSortDirection arrives here as 255.
    if (pValue != 1 && pValue != 255)
        throw classlib::EArgumentException(L"Unsupported sort order");
    SORTCOLUMN sort = GetSortColumns();
    sort.direction = pValue == 1 ? SORT_ASCENDING : SORT_DESCENDING;
    SetSortColumns(sort);
}

bool TKivBaseViewSettings::Open(IItemIdList* pFolderIdList, const std::wstring&)
{
    fFolderIdList = pFolderIdList;
    // The cached list belongs to the kind and class of the previous folder. Clearing both members
    // makes the next DescribeColumn choose again, while the lists already gathered stay in
    // fKnownDescriptions for later folders.
    fDescriptionsDecided = false;
    fOpenedDescriptions = nullptr;
    return pFolderIdList != nullptr;
}

std::vector<TColumnInfo> TKivBaseViewSettings::ReadColumnInfo()
{
    return DefaultColumns();
}

std::vector<TColumnInfo> TKivBaseViewSettings::DefaultColumns()
{
    std::vector<TColumnInfo> result;
    if (!fFolderIdList)
        return result;
    for (const TShellColumnId& column : fColumnProvider->GetColumns(fFolderIdList.Get(), false))
        result.push_back(DescribeColumn(column));
    return result;
}

TColumnInfo TKivBaseViewSettings::DescribeColumn(const TShellColumnId& pColumn)
{
    // The choice is made once per Open, at the first column described, because finding the folder
    // class may bind the folder. A failure is remembered too: the flag is set first, so later
    // columns do not try again.
    if (!fDescriptionsDecided) {
        fDescriptionsDecided = true;
        fOpenedDescriptions = nullptr;
        std::optional<GUID> folderClass;
        if (SharesKindMemory(fFolderIdList.Get()))
            folderClass = FolderClassOf(fFolderIdList.Get());
        if (folderClass) {
            const int kind = static_cast<int>(fFolderIdList->SpecialFolder());
            // Kind alone is not enough: two folders of the same kind can be handled by different
            // classes and then have different columns.
            auto known = std::find_if(fKnownDescriptions.begin(), fKnownDescriptions.end(), [&](const auto& k) {
                return k.Kind == kind && IsEqualGUID(k.FolderClass, *folderClass);
            });
            if (known == fKnownDescriptions.end())
                known = fKnownDescriptions.insert(fKnownDescriptions.end(), {kind, *folderClass, {}});
            // Points into an element of fKnownDescriptions, which an insertion may move. That
            // holds because insertion happens only here, just before the pointer is taken anew.
            fOpenedDescriptions = &known->Columns;
        }
    }
    if (!fOpenedDescriptions)
        return fColumnProvider->GetColumnInfo(fFolderIdList.Get(), pColumn);
    for (const TColumnInfo& info : *fOpenedDescriptions)
        if (info.fShellColumn == pColumn)
            return info;
    TColumnInfo info = fColumnProvider->GetColumnInfo(fFolderIdList.Get(), pColumn);
    // Keys the folder has no column for (stored by someone else, any number of them) are not kept.
    if (info.fShellIndex >= 0)
        fOpenedDescriptions->push_back(info);
    return info;
}

// ---------------------------------------------------------------------------------------------------------
// TNoPersistViewSettings

bool TNoPersistViewSettings::Open(IItemIdList* pFolderIdList, const std::wstring& pName)
{
    if (!TKivBaseViewSettings::Open(pFolderIdList, pName))
        return false;
    // Only a sort without a valid key is replaced, so a sort the user chose carries over to the
    // next folder opened.
    if (!GetSortedBy().IsValid())
        fSortColumn = NameAscending();
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// TPerSpecialFolderViewSettings

SORTCOLUMN& TPerSpecialFolderViewSettings::CurrentSort() noexcept
{
    // ZIP folders use a separate slot, so sorting one leaves the sort of its folder kind alone.
    // Servers, libraries and unknown kinds still use the slot of their kind, although their
    // columns are not remembered.
    return fIsZip ? fZipSortOrder : fSortColumns[static_cast<size_t>(fSpecialFolder)];
}

bool TPerSpecialFolderViewSettings::Open(IItemIdList* pFolderIdList, const std::wstring& pName)
{
    if (!TKivBaseViewSettings::Open(pFolderIdList, pName))
        return false;
    fSpecialFolder = pFolderIdList->SpecialFolder();
    fIsZip = IsZipFolder(pFolderIdList);
    fMemoryApplies = SharesKindMemory(pFolderIdList);
    SORTCOLUMN& kindSort = fSortColumns[static_cast<size_t>(fSpecialFolder)];
    // Fills the slot the first time a kind is opened; later folders of that kind find the sort
    // last set there.
    if (!TShellColumnId(kindSort.propkey).IsValid())
        kindSort = NameAscending();
    return true;
}

std::vector<TColumnInfo> TPerSpecialFolderViewSettings::ReadColumnInfo()
{
    std::vector<TColumnInfo> result;
    auto& remembered = fColumns[static_cast<size_t>(fSpecialFolder)];
    if (fMemoryApplies && !remembered.empty()) {
        result = remembered;
    } else {
        result = DefaultColumns();
        // Stores the defaults before the name column is moved, so the remembered list keeps the
        // provider's order and the move is applied to the returned copy on every read.
        if (fMemoryApplies)
            remembered = result;
    }
    MoveNameColumnFirst(result);
    return result;
}

void TPerSpecialFolderViewSettings::WriteColumnInfo(const std::vector<TColumnInfo>& pColumnViewStates)
{
    // For folders without shared memory the columns are dropped, and the next ReadColumnInfo gives
    // the defaults again.
    if (fMemoryApplies)
        fColumns[static_cast<size_t>(fSpecialFolder)] = pColumnViewStates;
}

} // namespace navora
