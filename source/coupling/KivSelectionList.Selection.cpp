// The selection list: normal form of entries, the tri-state derivation, adding with folding, removing with
// splitting, renames and the totals.
#include <windows.h>

#include "coupling/KivSelectionList.Entries.h"
#include "coupling/KivSelectionList.Walk.h"
#include "coupling/KivSelectionList.h"
#include "coupling/ShellLink.h"

#include "navora/Navora.h"
#include "platform/PathText.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.h"

#include <array>

namespace navora {

namespace {

constexpr wchar_t kDelimiter = L'\\';
constexpr std::wstring_view kAllBelow = L"\\*";
constexpr std::size_t kMaxLongPath = 32767;

bool IsDriveRoot(const std::wstring& pPath) noexcept
{
    return platform::StartsWithDriveLetter(pPath) &&
           (pPath.size() == 2 || (pPath.size() == 3 && pPath[2] == kDelimiter));
}

bool SamePath(const std::wstring& pLeft, const std::wstring& pRight)
{
    return SelectionKey(pLeft) == SelectionKey(pRight);
}

// Names the platform keeps for devices, in any folder and with any extension.
bool IsDeviceName(std::wstring_view pComponent)
{
    std::wstring base(pComponent.substr(0, pComponent.find(L'.')));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    base = platform::UpperCase(base);
    static constexpr std::array<std::wstring_view, 4> kPlain = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (std::wstring_view name : kPlain)
        if (base == name)
            return true;
    if (base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT"))) {
        const wchar_t digit = base[3];
        return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
    }
    return base == L"CONIN$" || base == L"CONOUT$";
}

bool IsWellFormedComponent(std::wstring_view pComponent)
{
    if (pComponent.empty() || pComponent == L"." || pComponent == L"..")
        return false;
    for (wchar_t c : pComponent)
        if (c < 32 || std::wstring_view(L"<>:\"/|?*").find(c) != std::wstring_view::npos)
            return false;
    // The platform drops trailing dots and blanks: such a name would name another item.
    if (pComponent.back() == L'.' || pComponent.back() == L' ')
        return false;
    return !IsDeviceName(pComponent);
}

// An absolute drive path ("C:", "C:\...") or a share path ("\\server\share\..."), without trailing
// delimiter, whose every component names an item rather than a device, a parent or a wildcard.
bool IsWellFormedPath(const std::wstring& pPath)
{
    if (pPath.size() > kMaxLongPath)
        return false;
    std::size_t from;
    if (platform::StartsWithDriveLetter(pPath)) {
        if (pPath.size() == 2)
            return true;
        if (pPath[2] != kDelimiter)
            return false;
        from = 3;
    } else if (pPath.size() > 2 && pPath[0] == kDelimiter && pPath[1] == kDelimiter) {
        from = 2;
        // A server alone is no folder that can be selected: a share must follow.
        const std::size_t server = pPath.find(kDelimiter, 2);
        if (server == std::wstring::npos || server + 1 >= pPath.size())
            return false;
    } else {
        return false;
    }
    while (from < pPath.size()) {
        std::size_t end = pPath.find(kDelimiter, from);
        if (end == std::wstring::npos)
            end = pPath.size();
        if (!IsWellFormedComponent(std::wstring_view(pPath).substr(from, end - from)))
            return false;
        from = end + 1;
    }
    return pPath.back() != kDelimiter;
}

bool Attributes(const std::wstring& pPath, WIN32_FILE_ATTRIBUTE_DATA& pData)
{
    // A drive root is asked as "C:\": its long form "\\?\C:" names the volume, not its root folder.
    const std::wstring path = IsDriveRoot(pPath) ? pPath.substr(0, 2) + L"\\" : platform::LongPathForm(pPath);
    TKivFsRedirectionGuard guard;
    platform::CriticalErrorsSuppressed noErrorBoxes;
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &pData) != FALSE;
}

// The drive of an entry: "C:" or, for a share path, "\\server\share".
std::wstring DriveOf(const std::wstring& pPath)
{
    if (platform::StartsWithDriveLetter(pPath))
        return platform::UpperCase(pPath.substr(0, 2));
    if (pPath.size() >= 2 && pPath[0] == kDelimiter && pPath[1] == kDelimiter) {
        std::size_t server = pPath.find(kDelimiter, 2);
        std::size_t share = server == std::wstring::npos ? server : pPath.find(kDelimiter, server + 1);
        return platform::UpperCase(share == std::wstring::npos ? pPath : pPath.substr(0, share));
    }
    return {};
}

} // namespace

// Changes many entries at once inside an update, so that linked controls refresh their check boxes once
// at its end rather than once per entry.
class TKivSelectionList::BulkChange {
public:
    BulkChange(TKivSelectionList& pList, bool pBulk) : fList(pBulk ? &pList : nullptr)
    {
        if (fList)
            fList->BeginUpdate();
    }
    ~BulkChange()
    {
        if (fList)
            fList->EndUpdate();
    }
    BulkChange(const BulkChange&) = delete;
    BulkChange& operator=(const BulkChange&) = delete;

private:
    TKivSelectionList* fList;
};

struct TKivSelectionList::PathData {
    bool IsFolder = false;
    std::int64_t Size = 0;
};

// ----- The base

TKivBaseSelectionList::TKivBaseSelectionList(classlib::TComponent* aOwner)
    : TComponent(aOwner), fList(std::make_unique<TKivSelectionEntries>()), fParent(aOwner)
{
}

TKivBaseSelectionList::~TKivBaseSelectionList() = default;

std::unique_ptr<classlib::TStringList> TKivBaseSelectionList::Paths() const
{
    auto paths = std::make_unique<classlib::TStringList>();
    ReadLocked lock(fLockObj);
    for (const std::wstring& entry : fList->Items())
        paths->Add(entry);
    return paths;
}

void TKivBaseSelectionList::SetPaths(const classlib::TStrings& pValue)
{
    Clear();
    for (int index = 0; index < pValue.Count(); ++index)
        AddPathToSelection(pValue.Get(index));
}

TKivSelectionState TKivBaseSelectionList::GetSelectionState(const std::wstring&, bool& pIsSubItem)
{
    pIsSubItem = false;
    return TKivSelectionState::ssUnChecked;
}

void TKivBaseSelectionList::SelectionListChanged(const std::wstring&)
{
    DoChange();
}

std::wstring TKivBaseSelectionList::CompletePathSelected(const std::wstring& sFQPath)
{
    return sFQPath;
}

void TKivBaseSelectionList::Clear()
{
    {
        WriteLocked lock(fLockObj);
        fList->Clear();
    }
    SelectionListChanged(std::wstring());
}

int TKivBaseSelectionList::Count() const
{
    ReadLocked lock(fLockObj);
    return fList->Count();
}

std::wstring TKivBaseSelectionList::GetListItem(int Index) const
{
    ReadLocked lock(fLockObj);
    return Index >= 0 && Index < fList->Count() ? (*fList)[Index] : std::wstring();
}

std::int64_t TKivBaseSelectionList::Size() const noexcept
{
    return std::max<std::int64_t>(FSize.load(), 0);
}
int TKivBaseSelectionList::FileCount() const noexcept
{
    return std::max(FFileCount.load(), 0);
}
int TKivBaseSelectionList::FolderCount() const noexcept
{
    return std::max(FFolderCount.load(), 0);
}

void TKivBaseSelectionList::DoInvalidPath(const std::wstring& pPath)
{
    if (OnInvalidPath)
        OnInvalidPath(this, pPath);
}

void TKivBaseSelectionList::DoChange()
{
    if (OnChange)
        OnChange(this);
}

void TKivBaseSelectionList::DoCompletedCalculateFiles()
{
    if (OnCompletedCalculateFiles)
        OnCompletedCalculateFiles(this);
}

// ----- The selection list

TKivSelectionList::TKivSelectionList(classlib::TComponent* aOwner) : TKivBaseSelectionList(aOwner)
{
}

TKivSelectionList::~TKivSelectionList()
{
    // Reads under way on the pool end first (they are in memory); later ones find the list gone.
    AcquireSRWLockExclusive(&fLifetime->Lock);
    fLifetime->Alive = false;
    ReleaseSRWLockExclusive(&fLifetime->Lock);
    fDestroying = true;
    fCancellationToken.Reset();
}

void TKivSelectionList::TakeOwnership(TKivShellLink* pLink)
{
    fParent = pLink;
}

TKivSelectionState TKivSelectionList::BoolToSelectionState(bool pValue) noexcept
{
    return pValue ? TKivSelectionState::ssChecked : TKivSelectionState::ssUnChecked;
}

TKivSelectionState TKivSelectionList::IsPathSelected(const std::wstring& Path)
{
    bool isSubItem = false;
    return GetSelectionState(Path, isSubItem);
}

TKivSelectionState TKivSelectionList::IsPIDLSelected(IItemIdList* PIDL, bool& bIsSubItemOf)
{
    bIsSubItemOf = false;
    if (!PIDL)
        return TKivSelectionState::ssDisabled;
    if (PIDL->IsSpecialFolder(TKivShellFolder::SF_NETWORK))
        return IsUNCPathSelected() ? TKivSelectionState::ssGrayed : TKivSelectionState::ssDisabled;
    if (PIDL->IsSpecialFolder(TKivShellFolder::SF_DRIVES))
        return IsLocalPathSelected() ? TKivSelectionState::ssGrayed : TKivSelectionState::ssDisabled;
    return GetSelectionState(PIDL->Path(), bIsSubItemOf);
}

bool TKivSelectionList::Normalize(std::wstring& pPath, PathData& pData, bool& pWellFormed) const
{
    pWellFormed = false;
    pData = PathData();
    if (pPath.empty() || pPath == L"." || pPath == L"..")
        return false;
    std::wstring p = pPath;
    const bool allBelow = p.back() == L'*';
    if (allBelow)
        p.pop_back();
    if (platform::StartsWithOrdinalNoCase(p, L"\\\\?\\UNC\\"))
        p = L"\\\\" + p.substr(8);
    else if (platform::IsLongPathForm(p))
        p = p.substr(4);
    p = WithoutTrailingDelimiter(std::move(p));
    if (!IsWellFormedPath(p))
        return false;
    pWellFormed = true;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(p, data)) {
        // What is kept of a path that names nothing (see RemoveInvalidPaths) is its cleaned text.
        pPath = allBelow ? p + std::wstring(kAllBelow) : p;
        return false;
    }
    if (IsDriveRoot(p) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        pData.IsFolder = true;
        pPath = p + std::wstring(kAllBelow);
    } else {
        pData.Size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        pPath = p;
    }
    return true;
}

bool TKivSelectionList::NormalizeSelectionPath(std::wstring& pPath)
{
    PathData data;
    bool wellFormed;
    return Normalize(pPath, data, wellFormed);
}

bool TKivSelectionList::IsFolderShortcut(const std::wstring& pPath) const
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(WithoutAllBelow(pPath) + L"\\target.lnk", data) &&
           !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring TKivSelectionList::ResolveFolderShortcut(const std::wstring& pPath) const
{
    return TKivPathList::GetShortcutTarget(WithoutAllBelow(pPath) + L"\\target.lnk");
}

bool TKivSelectionList::IsCoveredBySelection(const std::wstring& pPath) const
{
    if (fList->Contains(pPath))
        return true;
    for (std::wstring folder = ParentSelectionKey(SelectionKey(pPath)); !folder.empty();
         folder = ParentSelectionKey(folder))
        if (fList->Contains(folder + std::wstring(kAllBelow)))
            return true;
    return false;
}

TKivSelectionState TKivSelectionList::GetPathState(const std::wstring& pPath, bool& pIsSubItem) const
{
    pIsSubItem = false;
    if (IsCoveredBySelection(pPath)) {
        pIsSubItem = !fList->Contains(pPath);
        return TKivSelectionState::ssChecked;
    }
    if (pPath.empty())
        return TKivSelectionState::ssUnChecked;
    // Entries are absolute paths in which a drive or share can only stand at the start: an entry that
    // contains the folder prefix is one that begins with it, which the index answers.
    return fList->HasEntryBelow(SelectionKey(pPath)) ? TKivSelectionState::ssGrayed : TKivSelectionState::ssUnChecked;
}

TKivSelectionState TKivSelectionList::GetSelectionState(const std::wstring& pPath, bool& pIsSubItem)
{
    pIsSubItem = false;
    if (pPath.empty())
        return TKivSelectionState::ssDisabled;
    if (IsDriveRoot(pPath) && !TNavora::IsDriveAccessible(pPath))
        return TKivSelectionState::ssDisabled;
    std::wstring path = pPath;
    PathData data;
    bool wellFormed;
    if (!Normalize(path, data, wellFormed))
        return TKivSelectionState::ssDisabled;
    if (data.IsFolder && IsFolderShortcut(path)) {
        if (!fHandleShellLinks)
            return TKivSelectionState::ssDisabled;
        std::wstring target = ResolveFolderShortcut(path);
        if (!target.empty() && !Normalize(target, data, wellFormed))
            return TKivSelectionState::ssDisabled;
        if (!target.empty())
            path = std::move(target);
    }
    ReadLocked lock(fLockObj);
    return GetPathState(path, pIsSubItem);
}

void TKivSelectionList::AddEntry(const std::wstring& pEntry)
{
    fList->Add(pEntry);
    SelectionListChanged(pEntry);
}

void TKivSelectionList::AddToTotals(std::int64_t pSize, int pFiles, int pFolders)
{
    FSize += pSize;
    FFileCount += pFiles;
    FFolderCount += pFolders;
}

void TKivSelectionList::AddPathToSelection(const std::wstring& sFQPath)
{
    if (sFQPath.empty())
        return;
    WriteLocked lock(fLockObj);
    std::wstring path = sFQPath;
    PathData data;
    bool wellFormed;
    bool exists = Normalize(path, data, wellFormed);
    if (exists && data.IsFolder && fHandleShellLinks && IsFolderShortcut(path)) {
        std::wstring target = ResolveFolderShortcut(path);
        if (!target.empty()) {
            path = std::move(target);
            exists = Normalize(path, data, wellFormed);
        }
    }
    if (!exists) {
        DoInvalidPath(sFQPath);
        // Text that is no absolute path is never kept, whatever RemoveInvalidPaths says.
        if (fRemoveInvalidPaths || !wellFormed)
            return;
    }
    bool isSubItem;
    const TKivSelectionState state = GetPathState(path, isSubItem);
    if (state == TKivSelectionState::ssChecked)
        return;
    if (state == TKivSelectionState::ssGrayed)
        RemoveSubPaths(path);
    if (fCalculateSelectedFiles && exists) {
        if (data.IsFolder) {
            PerformSizeCalculation(path, false);
        } else {
            AddToTotals(data.Size, 1, 0);
            if (!fDestroying)
                DoCompletedCalculateFiles();
        }
    }
    AddEntry(path);
    if (!exists)
        return;
    // Folding: the entry may have completed its folder, and that folder its own, and so on upward.
    const std::wstring item = WithoutAllBelow(path);
    const std::wstring complete = FindCompleteFolder(GetParentPathFromPath(item), item);
    if (!SamePath(complete, item))
        AddPathToSelection(complete);
}

void TKivSelectionList::AddPIDLToSelection(IItemIdList* PIDL)
{
    if (!PIDL)
        return;
    BeginUpdate();
    try {
        AddPathToSelection(PIDL->Path());
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TKivSelectionList::RemovePIDLFromSelection(IItemIdList* PIDL)
{
    if (!PIDL)
        return;
    BeginUpdate();
    try {
        RemovePathFromSelection(PIDL->Path());
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TKivSelectionList::RemovePathFromSelection(const std::wstring& sFQPath)
{
    if (sFQPath.empty())
        return;
    {
        WriteLocked lock(fLockObj);
        std::wstring path = sFQPath;
        PathData data;
        bool wellFormed;
        const bool exists = Normalize(path, data, wellFormed);
        if (!wellFormed)
            return;
        if (exists && data.IsFolder && fHandleShellLinks && IsFolderShortcut(path)) {
            std::wstring target = ResolveFolderShortcut(path);
            PathData targetData;
            if (!target.empty() && Normalize(target, targetData, wellFormed))
                path = std::move(target);
        }
        bool isSubItem;
        switch (GetPathState(path, isSubItem)) {
        case TKivSelectionState::ssGrayed:
            RemoveSubPaths(path);
            break;
        case TKivSelectionState::ssChecked:
            if (!isSubItem) {
                DeleteEntry(fList->IndexOf(path), true);
            } else {
                const std::wstring item = WithoutAllBelow(path);
                BulkChange bulk(*this, true);
                int expandedFolders = 0;
                const std::wstring top = ExpandSelection(GetParentPathFromPath(item), item, expandedFolders);
                // The folders that were expanded no longer count as selected folders; what they held but the
                // path is still selected, through the entries that replaced them.
                if (fCalculateSelectedFiles)
                    FFolderCount -= expandedFolders;
                PerformSizeCalculation(path, true);
                DeleteEntry(fList->IndexOf(WithoutTrailingDelimiter(top) + std::wstring(kAllBelow)), false);
            }
            break;
        default:
            break;
        }
    }
    if (Count() == 0)
        ResetSizeCalculation();
}

std::wstring TKivSelectionList::ExpandSelection(const std::wstring& pFolder, const std::wstring& pExcluded,
                                                int& pExpandedFolders)
{
    const std::wstring current = WithoutTrailingDelimiter(pFolder);
    if (SamePath(current, pExcluded))
        return current;
    WIN32_FIND_DATAW data;
    TKivFindHandle find = FindFirstFile(current + L"\\*", data);
    if (find) {
        do {
            if (IsFolderToIgnore(data.cFileName))
                continue;
            const std::wstring child = current + kDelimiter + data.cFileName;
            if (SamePath(child, pExcluded))
                continue;
            AddEntry((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? child + std::wstring(kAllBelow) : child);
        } while (find.FindNext(data));
    }
    ++pExpandedFolders;
    const std::wstring parent = WithoutTrailingDelimiter(GetParentPathFromPath(current));
    if (!parent.empty() && !SamePath(parent, current) && IsCoveredBySelection(parent + std::wstring(kAllBelow)))
        return ExpandSelection(parent, current, pExpandedFolders);
    return current;
}

void TKivSelectionList::RemoveSubPaths(const std::wstring& pPath)
{
    const std::wstring superior = WithoutAllBelow(pPath);
    const std::vector<std::wstring> deleted =
        fList->DeleteIf([&](const std::wstring& pEntry) { return platform::IsSubPathOf(superior, pEntry); });
    BulkChange bulk(*this, deleted.size() > 1);
    for (const std::wstring& entry : deleted) {
        PerformSizeCalculation(entry, true);
        SelectionListChanged(entry);
    }
}

void TKivSelectionList::DeleteEntry(int pIndex, bool pSubtract)
{
    if (pIndex < 0 || pIndex >= fList->Count())
        return;
    const std::wstring entry = (*fList)[pIndex];
    if (pSubtract)
        PerformSizeCalculation(entry, true);
    fList->Delete(pIndex);
    SelectionListChanged(entry);
}

bool TKivSelectionList::AreAllChildrenSelected(const std::wstring& pPath)
{
    const std::wstring folder = WithoutTrailingDelimiter(pPath);
    if (fList->Contains(folder) || fList->Contains(folder + std::wstring(kAllBelow)))
        return true;
    // A folder with children needs entries at or below it to have them all selected (and one without is
    // not selected this way): no need to read it.
    if (!fList->HasEntryAtOrBelow(SelectionKey(folder)) || !MayBeComplete(folder, 0))
        return false;
    WIN32_FIND_DATAW data;
    TKivFindHandle find = FindFirstFile(folder + L"\\*", data);
    if (!find)
        return false;
    bool anyChild = false;
    do {
        if (IsFolderToIgnore(data.cFileName))
            continue;
        anyChild = true;
        const std::wstring child = folder + kDelimiter + data.cFileName;
        const bool selected = (EntryAttributes(folder, data) & FILE_ATTRIBUTE_DIRECTORY) ? AreAllChildrenSelected(child)
                                                                                         : fList->Contains(child);
        if (!selected)
            return false;
    } while (find.FindNext(data));
    return anyChild;
}

std::wstring TKivSelectionList::FindCompleteFolder(const std::wstring& pFolder, const std::wstring& pItem)
{
    const std::wstring current = WithoutTrailingDelimiter(pFolder);
    // The item counts as selected whether or not it has an entry yet.
    const std::wstring itemKey = SelectionKey(pItem);
    const bool itemIsChild = ParentSelectionKey(itemKey) == SelectionKey(current);
    if (current.empty() || !MayBeComplete(current, itemIsChild && !fList->HasEntryAtOrBelow(itemKey) ? 1 : 0))
        return pItem;
    WIN32_FIND_DATAW data;
    TKivFindHandle find = FindFirstFile(current + L"\\*", data);
    // A folder that cannot be read is not known to be complete.
    if (!find)
        return pItem;
    do {
        if (IsFolderToIgnore(data.cFileName))
            continue;
        const std::wstring child = current + kDelimiter + data.cFileName;
        if (SamePath(child, pItem))
            continue;
        const bool selected = (EntryAttributes(current, data) & FILE_ATTRIBUTE_DIRECTORY)
                                  ? AreAllChildrenSelected(child)
                                  : fList->Contains(child);
        if (!selected)
            return pItem;
    } while (find.FindNext(data));
    find.Close();
    if (!SamePath(current, pItem))
        return FindCompleteFolder(GetParentPathFromPath(current), current);
    return pItem + kDelimiter;
}

bool TKivSelectionList::MayBeComplete(const std::wstring& pFolder, int pChildrenSelectedBesides)
{
    return fList->ChildrenWithEntries(SelectionKey(pFolder)) + pChildrenSelectedBesides >= ChildCount(pFolder);
}

int TKivSelectionList::ChildCount(const std::wstring& pFolder)
{
    // Counted once per folder and again only when the folder's modification time says its entries
    // changed, so that selecting the files of a folder one by one does not enumerate it for each file.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!Attributes(pFolder, attributes))
        return 0;
    const std::wstring key = SelectionKey(pFolder);
    auto cached = fChildCounts.find(key);
    if (cached != fChildCounts.end() && CompareFileTime(&cached->second.LastWrite, &attributes.ftLastWriteTime) == 0)
        return cached->second.Count;
    int count = 0;
    WIN32_FIND_DATAW data;
    TKivFindHandle find = FindFirstFile(pFolder + L"\\*", data);
    if (find) {
        do {
            if (!IsFolderToIgnore(data.cFileName))
                ++count;
        } while (find.FindNext(data));
    }
    fChildCounts[key] = ChildCountEntry{attributes.ftLastWriteTime, count};
    return count;
}

DWORD TKivSelectionList::EntryAttributes(const std::wstring&, const WIN32_FIND_DATAW& pData) const
{
    return pData.dwFileAttributes;
}

std::wstring TKivSelectionList::CompletePathSelected(const std::wstring& sFQPath)
{
    WriteLocked lock(fLockObj);
    const std::wstring item = WithoutTrailingDelimiter(sFQPath);
    return FindCompleteFolder(GetParentPathFromPath(item), item);
}

IItemIdListPtr TKivSelectionList::CompletePIDLSelected(IItemIdList* PIDL)
{
    if (!PIDL)
        return {};
    const std::wstring path = PIDL->Path();
    if (path.empty())
        return IItemIdListPtr(PIDL);
    return TKivItemIdList::Create(WithoutTrailingDelimiter(CompletePathSelected(path)));
}

void TKivSelectionList::Clear()
{
    ResetSizeCalculation();
    std::vector<std::wstring> entries;
    {
        WriteLocked lock(fLockObj);
        entries = fList->Items();
        fList->Clear();
        fChildCounts.clear();
    }
    BeginUpdate();
    for (const std::wstring& entry : entries)
        SelectionListChanged(entry);
    FSize = 0;
    FFileCount = 0;
    FFolderCount = 0;
    EndUpdate();
}

void TKivSelectionList::SetPaths(const classlib::TStrings& pValue)
{
    ResetSizeCalculation();
    BeginUpdate();
    try {
        Clear();
        for (int index = 0; index < pValue.Count(); ++index)
            AddPathToSelection(pValue.Get(index));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TKivSelectionList::PathWasRenamed(const std::wstring& pOldPath, const std::wstring& pNewPath)
{
    bool changed = false;
    {
        WriteLocked lock(fLockObj);
        const std::wstring oldPath = WithoutTrailingDelimiter(pOldPath);
        const std::wstring newPath = WithoutTrailingDelimiter(pNewPath);
        const std::wstring oldPrefix = oldPath + kDelimiter;
        for (int index = 0; index < fList->Count(); ++index) {
            const std::wstring& entry = (*fList)[index];
            if (platform::EqualsOrdinalNoCase(entry, oldPath)) {
                fList->Replace(index, newPath);
                changed = true;
            } else if (entry.starts_with(oldPrefix)) {
                fList->Replace(index, newPath + entry.substr(oldPath.size()));
                changed = true;
            }
        }
        if (changed)
            fChildCounts.clear();
    }
    if (changed)
        SelectionListChanged(std::wstring());
}

void TKivSelectionList::BeginUpdate()
{
    ++fIsUpdating;
}

void TKivSelectionList::EndUpdate()
{
    int expected = fIsUpdating.load();
    while (expected > 0 && !fIsUpdating.compare_exchange_weak(expected, expected - 1)) {
    }
    if (expected == 1)
        SelectionListChanged(std::wstring());
}

void TKivSelectionList::SelectionListChanged(const std::wstring& pPath)
{
    ResetFindNext();
    if (fDestroying)
        return;
    DoChange();
    auto* link = dynamic_cast<TKivShellLink*>(fParent);
    if (!link || fIsUpdating.load() > 0 || link->ShellControlCount() == 0)
        return;
    IItemIdListPtr item;
    if (!pPath.empty())
        item = TKivItemIdList::Create(WithoutAllBelow(pPath));
    link->Refresh(nullptr, TRefreshLevel::rfCheckboxes, item.Get());
}

bool TKivSelectionList::DifferentDrives() const
{
    ReadLocked lock(fLockObj);
    if (fList->Count() < 2)
        return false;
    const std::wstring first = DriveOf((*fList)[0]);
    for (const std::wstring& entry : fList->Items())
        if (DriveOf(entry) != first)
            return true;
    return false;
}

bool TKivSelectionList::IsLocalPathSelected() const
{
    ReadLocked lock(fLockObj);
    for (const std::wstring& entry : fList->Items())
        if (entry.size() >= 2 && entry[1] == L':')
            return true;
    return false;
}

bool TKivSelectionList::IsUNCPathSelected() const
{
    ReadLocked lock(fLockObj);
    for (const std::wstring& entry : fList->Items())
        if (entry.starts_with(L"\\\\"))
            return true;
    return false;
}

std::wstring TKivSelectionList::ToString() const
{
    ReadLocked lock(fLockObj);
    std::wstring text;
    for (const std::wstring& entry : fList->Items())
        text += entry + L"\r\n";
    return text;
}

} // namespace navora
