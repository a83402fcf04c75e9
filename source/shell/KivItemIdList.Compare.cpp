// TKivItemIdList: comparison, relations, attributes and the classification queries.
#include "shell/KivItemIdList.h"

#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.Internal.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

namespace navora {

using platform::ComPtr;
using platform::OwnedPidl;
using namespace itemidlist;

namespace {

bool IsSame(TKivItemIdList* self, IItemIdList* other)
{
    // Equal pointers settle it cheaply; different pointers may still belong to one object, which
    // SameObject decides.
    return static_cast<IItemIdList*>(self) == other || platform::SameObject(static_cast<IItemIdList*>(self), other);
}

// Both items not the Desktop and both with a path: whether the paths name the same item. No value when the
// rule does not apply.
std::optional<bool> SameByPath(IItemIdList* a, IItemIdList* b)
{
    if (a->IsSpecialFolder(TKivShellFolder::SF_DESKTOP) || b->IsSpecialFolder(TKivShellFolder::SF_DESKTOP))
        return std::nullopt;
    std::wstring pathA = a->Path();
    if (pathA.empty())
        return std::nullopt;
    std::wstring pathB = b->Path();
    if (pathB.empty())
        return std::nullopt;
    return SamePath(pathA, pathB);
}

bool ParentIsQuickAccess(IItemIdList* item)
{
    // The depth is tested first, so a parent is fetched only for items two levels deep.
    return item->Depth() == 2 && item->GetParent()->IsSpecialFolder(TKivShellFolder::SF_QUICKACCESS);
}

// Control Panel as its class identifier names it; its items three levels deep are not browsable.
IItemIdListPtr ControlPanel()
{
    // Created on the first call and shared from then on. If creation throws, the next call tries
    // again.
    static const IItemIdListPtr controlPanel = TKivItemIdList::Create(L"::{26EE0668-A00A-44D7-9371-BEB064C98683}");
    return controlPanel;
}

} // namespace

// True for the same object. Under the display comparison two known paths decide alone; otherwise
// both depths must match and CompareTo must answer 0.
bool STDMETHODCALLTYPE TKivItemIdList::Equals(IItemIdList* pItemIdList2, TItemIdListComparison pComparison)
{
    if (!pItemIdList2)
        return false;
    if (IsSame(this, pItemIdList2))
        return true;
    if (pComparison == TItemIdListComparison::ilcDisplay) {
        // This comes before any depth test because one folder can be reached at different depths,
        // for example through the desktop and through its drive.
        if (auto same = SameByPath(this, pItemIdList2))
            return *same;
    } else if (Depth() != pItemIdList2->Depth())
        return false;
    // A failure code from CompareTo is not 0 either, so items that cannot be compared count as
    // different.
    return CompareTo(pItemIdList2, pComparison) == 0;
}

HRESULT STDMETHODCALLTYPE TKivItemIdList::CompareTo(IItemIdList* pItemIdList2, TItemIdListComparison pComparison)
{
    if (!pItemIdList2)
        return -1;
    if (IsSame(this, pItemIdList2))
        return 0;
    SICHINTF hint = SICHINT_CANONICAL;
    if (pComparison == TItemIdListComparison::ilcDisplay) {
        auto same = SameByPath(this, pItemIdList2);
        // Equal paths end the comparison, but different ones do not: the shell still has to supply
        // the order.
        if (same && *same)
            return 0;
        hint = SICHINT_DISPLAY;
        try {
            // Two direct children of Quick Access are compared by identity and not by display. If
            // a parent cannot be determined, the exception is swallowed and the display hint
            // stays.
            if (ParentIsQuickAccess(this) && ParentIsQuickAccess(pItemIdList2))
                hint = SICHINT_CANONICAL;
        } catch (const ENavoraError&) {
        }
    }
    LPITEMIDLIST mine = WindowsPointer();
    LPITEMIDLIST theirs = pItemIdList2->WindowsPointer();
    if (!mine || !theirs) {
        // An item without a list (kept by its path only) has no shell order: such items order by path text,
        // after every item that has a list.
        if (mine)
            return -1;
        if (theirs)
            return 1;
        int order = CompareStringOrdinal(Path().c_str(), -1, pItemIdList2->Path().c_str(), -1, TRUE);
        return order == CSTR_EQUAL ? 0 : order == CSTR_LESS_THAN ? -1 : 1;
    }
    // The shell items are asked first. If one is missing or the comparison fails, the desktop
    // folder compares the lists with the same hint.
    if (ComPtr<IShellItem> item = ShellItem()) {
        if (ComPtr<IShellItem> other = pItemIdList2->ShellItem()) {
            int order = 0;
            if (SUCCEEDED(item->Compare(other.Get(), hint, &order)))
                return order;
        }
    }
    ComPtr<IShellFolder> desktop = DesktopFolder();
    if (!desktop)
        return E_FAIL;
    // The hint can be passed on as it is because SICHINT_CANONICAL has the same value as
    // SHCIDS_CANONICALONLY.
    return desktop->CompareIDs(static_cast<LPARAM>(hint), mine, theirs);
}

bool STDMETHODCALLTYPE TKivItemIdList::IsParentOf(IItemIdList* pChildItemIdList, bool pAcceptsEquals,
                                                  TItemIdListComparison pComparisonType)
{
    if (!pChildItemIdList)
        return false;
    LPITEMIDLIST mine = WindowsPointer();
    LPITEMIDLIST child = pChildItemIdList->WindowsPointer();
    if (mine && child) {
        if (PCUIDLIST_RELATIVE rest = platform::FindChild(mine, child))
            if (pAcceptsEquals || rest->mkid.cb != 0)
                return true;
    }
    // Only the display comparison may go on to the paths; for the others the lists have the last
    // word.
    if (pComparisonType != TItemIdListComparison::ilcDisplay)
        return false;
    std::wstring path = Path();
    if (path.empty())
        return false;
    std::wstring childPath = pChildItemIdList->Path();
    return (!path.empty() && platform::IsSubPathOf(path, childPath)) || (pAcceptsEquals && !childPath.empty() && SamePath(path, childPath));
}

// Browsable alone is answered by rules here, and file system alone first tries the stored path.
// Other masks, including combinations with these two, go straight to the shell item.
bool STDMETHODCALLTYPE TKivItemIdList::HasAttributes(ULONG pAttributes)
{
    if (pAttributes == SFGAO_BROWSABLE) {
        if (IsInvalid() || !IsFolder())
            return false;
        if (IsParentOf(TKivShellFolder::SF_BITBUCKET, this, false))
            return false;
        // The depth test comes first, so the Control Panel item is not needed for other depths.
        if (Depth() == 3 && ControlPanel()->IsParentOf(this, false, TItemIdListComparison::ilcExact))
            return false;
        return true;
    }
    if (pAttributes == SFGAO_FILESYSTEM) {
        std::wstring stored = StoredPath();
        // An existing stored path is enough for a yes. A missing one is no answer yet, and the
        // shell item is asked.
        if (stored.size() > 1 && stored != L"-" && PathExists(stored))
            return true;
    }
    ComPtr<IShellItem> item = ShellItem();
    if (!item)
        return false;
    SFGAOF attributes = 0;
    // One matching bit is enough: a mask of SFGAO_FOLDER | SFGAO_STREAM is true if either is set.
    return SUCCEEDED(item->GetAttributes(pAttributes, &attributes)) && (attributes & pAttributes) != 0;
}

bool STDMETHODCALLTYPE TKivItemIdList::IsFolder()
{
    return HasAttributes(SFGAO_FOLDER);
}

bool STDMETHODCALLTYPE TKivItemIdList::IsAbsolute()
{
    // Only an item at depth 1 can be relative: it counts as absolute if it is a known special
    // folder and not a plain file system folder.
    if (Depth() != 1)
        return true;
    TKivShellFolder folder = SpecialFolder();
    return folder != TKivShellFolder::SF_FILESYSTEMFOLDER && folder != TKivShellFolder::SF_UNKNOWN;
}

bool STDMETHODCALLTYPE TKivItemIdList::IsSlow()
{
    if (IsInvalid())
        return false;
    // Equality is not accepted, so the network folder itself is not slow by this test, only what
    // lies directly below it.
    if (Depth() <= 2 && IsParentOf(TKivShellFolder::SF_NETWORK, this, false))
        return true;
    if (IsParentOf(TKivShellFolder::SF_NETHOOD, this, true))
        return true;
    std::wstring path = Path();
    // Only a root is checked for a remote drive: "Z:\" can be slow, whereas "Z:\docs" answers
    // false.
    if (IsRoot(path)) {
        std::wstring root(DrivePart(path));
        // GetDriveType expects the trailing backslash, so "Z:" is passed as "Z:\".
        root += L'\\';
        return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
    }
    return false;
}

} // namespace navora
