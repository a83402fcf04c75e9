// The shell tree's navigation: locating the node of an item (the operation behind selection, refresh and
// change handling), following and reporting the selection, the selected folder and special folder, and the
// refreshes of nodes and of the whole tree.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "classlib/Screen.h"
#include "navora/Navora.ShellControlHelper.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "treeview/ShellControls.ShellTree.Internal.h"

#include <shlobj.h>

#include <cwctype>
#include <unordered_map>

namespace navora {

using classlib::TTreeNode;

namespace {

// A null on either side counts as different, so callers can pass the list of a gap node unchecked.
bool SameByDisplay(IItemIdList* a, IItemIdList* b)
{
    return a && b && a->Equals(b, TItemIdListComparison::ilcDisplay);
}

// Folds case one character at a time, for the name keys in RefreshChildren() and the captions in
// SelectSubFolder().
std::wstring Lower(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Whether a file-system item of the list has gone from the disk (items without a path cannot tell).
bool VanishedFromDisk(IItemIdList* pItem)
{
    const std::wstring path = pItem->Path();
    // Paths shorter than three characters and those starting with "::", the form of virtual shell
    // items, are not looked up on the disk and count as present.
    if (path.empty() || path.size() < 3 || path.rfind(L"::", 0) == 0)
        return false;
    // Only "file not found" and "path not found" prove the item gone. Another failure, such as a
    // denied access, leaves the node in the tree.
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
           (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}

} // namespace

// ----- Locating

TKivShellTreeNode* TKivShellTree::SortedChild(TKivShellTreeNode* pParent, IItemIdList* pTarget, bool& pSearched)
{
    // pSearched tells the caller how to read a null result: true means the search ran to its end
    // and the target has no node here, false means nothing was settled and the siblings must be
    // compared one by one.
    pSearched = false;
    try {
        TNavora navora(*fNavora);
        navora.SetFolderIdList(IItemIdListPtr(pParent->AbsoluteItemIdList()));
        platform::ComPtr<IShellFolder> folder = navora.ShellFolder();
        IItemIdListPtr relative = pTarget->GetLastPart();
        if (!folder || !relative)
            return nullptr;
        const auto compare = [&](TKivShellTreeNode* pSibling) {
            // A sibling without a list counts as sorting before the target, so the search moves on
            // to the right of it. A failed comparison is treated the same way.
            if (!pSibling->RelativeItemIdList())
                return 1;
            const HRESULT hr =
                folder->CompareIDs(0, relative->WindowsPointer(), pSibling->RelativeItemIdList()->WindowsPointer());
            // CompareIDs puts a signed 16-bit order into the low word of the HRESULT. The cast to
            // short restores the sign: 0xFFFF becomes -1, where the plain code would read as
            // 65535.
            return SUCCEEDED(hr) ? static_cast<int>(static_cast<short>(HRESULT_CODE(hr))) : 1;
        };
        // The first sibling the target does not sort after: its node when it has one (the siblings are in
        // the folder's order).
        int low = 0, high = pParent->Count();
        // Example with four children and the target at index 2: middle 2 compares equal, so high
        // becomes 2; middle 1 sorts before the target, so low becomes 2. The loop ends and the
        // comparison below confirms index 2.
        while (low < high) {
            const int middle = (low + high) / 2;
            if (compare(pParent->GetItem(middle)) > 0)
                low = middle + 1;
            else
                high = middle;
        }
        pSearched = true;
        if (low < pParent->Count() && compare(pParent->GetItem(low)) == 0)
            return pParent->GetItem(low);
    } catch (const ENavoraError&) {
        pSearched = false;
    }
    return nullptr;
}

// Wraps LocateCore() with what selecting needs: the wait cursor and one redraw for the levels that
// open. The other actions go straight through. A null result means that the item has no node, even
// if an ancestor was selected or refreshed in its place.
TKivShellTreeNode* TKivShellTree::Locate(IItemIdList* pItemIdList, TLocateAction pAction)
{
    classlib::Assert(classlib::IsMainThread(), L"This method must be called from UI thread only", L"ShellControls");
    if (pAction != TLocateAction::laSelect)
        return LocateCore(pItemIdList, pAction, 0);
    const classlib::TCursor saved = classlib::Screen().Cursor();
    classlib::Screen().SetCursor(classlib::crHourGlass);
    TKivShellTreeNode* result = nullptr;
    // The levels open with the redraw off (each would otherwise re-measure and scroll the control on its
    // own); the selection is scrolled into view once the control is drawn again.
    Items().BeginUpdate();
    try {
        result = LocateCore(pItemIdList, pAction, 0);
    } catch (...) {
        // BeginUpdate() and the cursor are undone on this path as well; otherwise an exception
        // would leave the control without redraw and the hourglass showing.
        Items().EndUpdate();
        classlib::Screen().SetCursor(saved);
        throw;
    }
    Items().EndUpdate();
    // The change handling may have moved the selection on to the target of a shortcut. The node
    // located here is then no longer the selected one and must not be scrolled to.
    if (result && result == Selected())
        result->MakeVisible();
    classlib::Screen().SetCursor(saved);
    return result;
}

// Finds the first root that contains the target, descends from it one level at a time, and applies
// the action to the node found or to the deepest ancestor reached. Where the action allows it,
// missing nodes are created on the way by calling itself for the parent first. pDepthGuard grows
// with each such call and ends the recursion after 64.
TKivShellTreeNode* TKivShellTree::LocateCore(IItemIdList* pTarget, TLocateAction pAction, int pDepthGuard)
{
    if (!pTarget || pTarget->IsInvalid() || Items().Count() == 0 || pDepthGuard > 64)
        return nullptr;
    const std::wstring displayPath = pTarget->DisplayPath();
    if (platform::StartsWithOrdinalNoCase(displayPath, L"search-ms:"))
        return nullptr;
    // Selecting what is already selected ends here, without opening levels or reporting the change
    // again.
    if (pAction == TLocateAction::laSelect && Selected() && SameByDisplay(Selected()->AbsoluteItemIdList(), pTarget))
        return Selected();

    const int targetDepth = pTarget->Depth();
    // The desktop's list is empty, so its depth is 0 and no depth comparison can bound a descent
    // towards it. Such a search goes by targetIsDesktop and is stopped by the level check further
    // down.
    const bool targetIsDesktop = targetDepth == 0;
    TKivShellTreeNode* deepest = nullptr;
    TKivShellTreeNode* hit = nullptr;
    bool anyRootContains = false;

    for (TKivShellTreeNode* root = fShellNodes.GetFirstNode(); root && !hit; root = root->getNextSibling()) {
        if (root->IsGap() || !root->AbsoluteItemIdList())
            continue;
        IItemIdList* rootItem = root->AbsoluteItemIdList();
        // The root itself counts as containing the target. A root showing the drives is also
        // accepted for the desktop, although the desktop is not below it in the namespace.
        const bool contains = rootItem->IsParentOf(pTarget, true, TItemIdListComparison::ilcExact) ||
                              (targetIsDesktop && rootItem->IsSpecialFolder(TKivShellFolder::SF_DRIVES));
        if (!contains)
            continue;
        anyRootContains = true;
        if (SameByDisplay(rootItem, pTarget)) {
            hit = root;
            break;
        }
        const int rootDepth = rootItem->Depth();
        TKivShellTreeNode* current = root;
        // Level plus root depth gives the depth of the current node. With a root at depth 2 and a
        // target at depth 5, the nodes at levels 0, 1 and 2 have their children searched; a node
        // at level 3 would already be as deep as the target.
        while (current && (current->Level() + rootDepth < targetDepth || targetIsDesktop)) {
            deepest = current;
            // Selecting opens the levels it passes. A collapsed node that is still loading and
            // already has children is opened for the other actions too, so that the branch below
            // does not drop the children that have arrived.
            if (pAction == TLocateAction::laSelect ||
                (current->IsLoading() && current->Count() > 0 && !current->Expanded())) {
                if (!current->Expanded()) {
                    current->SetHasChildren(true);
                    current->Expand(false);
                    // The node stayed closed, has no children and is not loading. If CanExpand()
                    // refuses as well, the whole search ends with null and no action is applied,
                    // not even to the ancestors.
                    if (!current->Expanded() && current->Count() == 0 && !current->IsLoading())
                        if (!CanExpand(current))
                            return nullptr;
                }
            } else if (!current->Expanded() && current->Count() > 0) {
                // Not loaded for the user: its children are dropped and reload when it is expanded.
                current->DeleteChildren();
                current->SetHasChildren(true);
            }
            // The passes below set one of two results: hit is the target's own node, next is the
            // child to descend into.
            TKivShellTreeNode* next = nullptr;
            // Most targets are built on the very bytes of the tree's lists: a child whose list the target
            // starts with is found without naming every sibling.
            for (TKivShellTreeNode* child = current->getFirstChild(); child; child = child->getNextSibling()) {
                IItemIdList* childItem = child->AbsoluteItemIdList();
                // The number of elements the target has beyond the child. For a target at depth 5
                // a child at depth 5 gives 0 and can be the hit, one at depth 3 gives 2 and can be
                // the next step. A negative value rules the child out.
                const int extra = childItem ? targetDepth - childItem->Depth() : -1;
                if (extra >= 0 && StartsWithList(childItem->WindowsPointer(), pTarget->WindowsPointer(), extra)) {
                    (extra == 0 ? hit : next) = child;
                    break;
                }
            }
            // Among many children, a direct child's node is found where the folder's order puts it: naming
            // every sibling for each of thousands of new sub-folders kept the thread busy for minutes.
            bool searched = false;
            // The order search holds only for the folder's own order, so an OnCompare handler
            // excludes it. The last condition makes sure that the target lies directly below the
            // current node.
            if (!hit && !next && current->Count() > kSortedSearchMinimum && !OnCompare &&
                current->AbsoluteItemIdList() &&
                StartsWithList(current->AbsoluteItemIdList()->WindowsPointer(), pTarget->WindowsPointer(), 1)) {
                hit = SortedChild(current, pTarget, searched);
                // A finished search is conclusive even without a hit, so the slow pass is skipped
                // and the code after the loop treats the target as having no node.
                if (searched)
                    break;
            }
            // The slow pass, by the shell's comparison, for lists that name the same item with
            // different bytes. It runs only when the passes above found nothing.
            for (TKivShellTreeNode* child = current->getFirstChild(); child && !hit && !next;
                 child = child->getNextSibling()) {
                IItemIdList* childItem = child->AbsoluteItemIdList();
                if (!childItem)
                    continue;
                if (SameByDisplay(childItem, pTarget)) {
                    hit = child;
                    break;
                }
                // The second test accepts a child that displays the same as the target's parent
                // although the exact comparison fails. It applies only directly above the target,
                // and not when the target is the quick access folder.
                if (childItem->IsParentOf(pTarget, false, TItemIdListComparison::ilcExact) ||
                    (targetDepth == childItem->Depth() + 1 &&
                     !pTarget->IsSpecialFolder(TKivShellFolder::SF_QUICKACCESS) &&
                     SameByDisplay(pTarget->GetParent().Get(), childItem))) {
                    next = child;
                    break;
                }
            }
            if (hit || !next)
                break;
            current = next;
            if (targetIsDesktop && current->Level() > 8)
                break;
        }
        if (hit)
            break;
        // The loop did not run when the root is already as deep as the target without being the
        // same item; the root then stands in as the deepest node.
        if (!deepest)
            deepest = root;

        // The descent stopped short of the target.
        if (pAction == TLocateAction::laRefreshParent)
            pAction = TLocateAction::laRefresh;
        if (pAction == TLocateAction::laDelete) {
            // Without a node for the target there is nothing to delete. Clearing deepest keeps
            // ApplyAction() from being called for an ancestor.
            deepest = nullptr;
            break;
        }
        if (pAction == TLocateAction::laSelect || pAction == TLocateAction::laAddIfLoaded ||
            pAction == TLocateAction::laAddUnfiltered) {
            IItemIdList* deepestItem = deepest->AbsoluteItemIdList();
            const int deepestDepth = deepestItem->Depth();
            // More than one level is missing. Example: target depth 5, deepest node at depth 3.
            // The parent at depth 4 is located first and created below the deepest node; the
            // second call then finds it and creates the target there. Selecting passes
            // laAddUnfiltered for the parent, so that the selection does not stop at the levels
            // between.
            if (deepestDepth < targetDepth - 1) {
                const TLocateAction parentAction =
                    pAction == TLocateAction::laSelect ? TLocateAction::laAddUnfiltered : pAction;
                IItemIdListPtr parent = pTarget->GetParent();
                if (LocateCore(parent.Get(), parentAction, pDepthGuard + 1))
                    return LocateCore(pTarget, pAction, pDepthGuard + 1);
            } else if (deepestDepth == targetDepth - 1) {
                // No node is inserted while a caption is being edited.
                if (IsEditing())
                    return nullptr;
                // The folder is known to have children but they have not been read. Adding this
                // one alone would make the folder look loaded, so it is left to the next
                // expansion.
                if (pAction == TLocateAction::laAddIfLoaded && deepest->HasChildren() && deepest->Count() == 0 &&
                    !deepest->IsLoading())
                    return nullptr;
                // An item that was asked for explicitly, by laSelect or laAddUnfiltered, gets its
                // node without regard to the filter; laAddIfLoaded respects it.
                hit = CreateNodeFor(deepest, pTarget,
                                    pAction == TLocateAction::laSelect || pAction == TLocateAction::laAddUnfiltered);
                if (hit)
                    break;
            }
        }
        // The first root that contains the target settles the search; later roots are not tried
        // even if nothing was found.
        break;
    }

    // Only selecting may add a root, only in the modes that allow several, and only if the link
    // lets the tree go there. The desktop, at depth 0, is excluded.
    if (!anyRootContains && pAction == TLocateAction::laSelect && fMultipleRoots != TMultipleRoots::mrSingleRoot &&
        fMultipleRoots != TMultipleRoots::mrFirstLevel && targetDepth > 0 &&
        (!FShellLink || FShellLink->CanNavigate(this, pTarget))) {
        // The new root is the first element of the target's path, from which the second call
        // descends. With mrMultipleRoots a target below the drives becomes a root itself, so that
        // the drives folder is not added for it.
        IItemIdListPtr first = pTarget->GetStartItemIdList(1);
        if (fMultipleRoots == TMultipleRoots::mrMultipleRoots && first->IsSpecialFolder(TKivShellFolder::SF_DRIVES))
            first = IItemIdListPtr(pTarget);
        if (AddRoot(first.Get(), false))
            return LocateCore(pTarget, pAction, pDepthGuard + 1);
    }

    // Without a hit the action goes to the deepest ancestor, so laSelect selects the closest
    // folder there is while the caller still gets null.
    if (TKivShellTreeNode* node = hit ? hit : deepest)
        ApplyAction(node, pAction, hit != nullptr);
    return hit;
}

// Builds the node of a single item below its parent. A refusal by AcceptChild() and a shell error
// both give null, after which LocateCore() falls back to the deepest ancestor.
TKivShellTreeNode* TKivShellTree::CreateNodeFor(TKivShellTreeNode* pParent, IItemIdList* pTarget, bool pUnfiltered)
{
    try {
        TNavora navora(*fNavora);
        navora.SetAbsoluteItemIdList(IItemIdListPtr(pTarget));
        if (!navora.ItemIdList() || !AcceptChild(pParent, navora, pUnfiltered))
            return nullptr;
        // With an OnCompare handler the folder's order does not give the place of the new node, so
        // the parent's children are sorted again afterwards.
        const bool inOrder = !OnCompare;
        TKivShellTreeNode* node =
            AddChildNode(pParent, navora, pUnfiltered ? TKivShellTreeNode::nfUnfiltered : std::uint16_t{0}, inOrder);
        if (node && !inOrder)
            Resort(pParent);
        return node;
    } catch (const ENavoraError&) {
        return nullptr;
    }
}

// pNode is the target's node when pExactHit is true, otherwise just the nearest ancestor. Deleting
// has to check this, or a missing item would take its parent folder along.
void TKivShellTree::ApplyAction(TKivShellTreeNode* pNode, TLocateAction pAction, bool pExactHit)
{
    switch (pAction) {
    case TLocateAction::laSelect:
        // Without a delay the change is reported at once instead of after the pause meant for
        // keyboard browsing.
        TCustomTreeView::SetChangeDelay(0);
        SetSelected(pNode);
        break;
    case TLocateAction::laRefresh:
        // In a tree rooted at a file-system folder, nodes below the root are refreshed with their
        // expanded children; elsewhere the refresh stops at the node's direct children.
        RefreshNode(pNode, !fRootedAtFileSystemFolder.empty() && pNode->Level() > 0, true);
        break;
    case TLocateAction::laRefreshRecursive:
        RefreshNode(pNode, true, true);
        break;
    case TLocateAction::laRefreshParent:
        if (pNode->GetParent())
            RefreshNode(pNode->GetParent(), false, true);
        break;
    case TLocateAction::laDelete:
        if (pExactHit) {
            TKivShellTreeNode* selected = Selected();
            if (selected && (selected == pNode || selected->HasAsParent(pNode))) {
                TCustomTreeView::SetChangeDelay(0);
                // The selection moves to the nearest node that stays.
                SetSelected(pNode->GetParent() ? pNode->GetParent() : nullptr);
            }
            pNode->Delete();
        }
        break;
    case TLocateAction::laAddIfLoaded:
    case TLocateAction::laAddUnfiltered:
    case TLocateAction::laFind:
        break;
    }
}

// ----- Selection

void TKivShellTree::SetSelected(TKivShellTreeNode* pNode)
{
    // Clearing a selection that is already empty is skipped while there is no window.
    if (!pNode && !HandleAllocated() && !TCustomTreeView::Selected())
        return;
    TCustomTreeView::SetSelected(pNode);
    if (pNode)
        pNode->MakeVisible();
}

bool TKivShellTree::CanChange(TTreeNode* Node)
{
    if (!TCustomTreeView::CanChange(Node))
        return false;
    auto* node = static_cast<TKivShellTreeNode*>(Node);
    // A negative selected index means that the icon for the selected state has not been fetched.
    // The normal icon stands in, and the work is queued at the first selection of the node instead
    // of when it is created.
    if (node && !node->IsGap() && node->AbsoluteItemIdList() && node->SelectedIndex() < 0) {
        node->SetSelectedIndex(node->ImageIndex());
        QueueIconWork(node, TKivIconTypes{TKivIconType::itSelected});
    }
    return true;
}

void TKivShellTree::Change(TTreeNode* Node)
{
    // The delay of keyboard browsing ends with the change it delayed.
    TCustomTreeView::SetChangeDelay(0);
    TCustomTreeView::Change(Node);
    SelectionChanged(static_cast<TKivShellTreeNode*>(Node));
}

void TKivShellTree::DoSelectionChanged(IItemIdList* pItemIdList)
{
    if (OnSelectionChanged)
        OnSelectionChanged(this, pItemIdList);
}

// Carries a new selection to the history, the event and the link. Nothing is reported while the
// tree is being destroyed or a caption is edited.
void TKivShellTree::SelectionChanged(TKivShellTreeNode* pNode)
{
    if (fDestroying || IsEditing())
        return;
    // Inside the recent, links and quick access folders the selection jumps to the real place of
    // the item, if the shell is set to expand to the current folder. The nested Locate() runs this
    // method again for the node found there, so this call must return and not report the shortcut
    // as well. If no other node is found, the shortcut itself is handled below.
    if (pNode && pNode->GetParent() && TShellControlHelper::ShellExpandToCurrentFolder()) {
        TKivShellTreeNode* parent = pNode->GetParent();
        const TKivShellFolder kind = parent->SpecialFolder();
        if (kind == TKivShellFolder::SF_RECENT || kind == TKivShellFolder::SF_LINKS ||
            kind == TKivShellFolder::SF_QUICKACCESS) {
            IItemIdListPtr target = pNode->AbsoluteItemIdList()->LinkTarget();
            if (target && !target->IsInvalid())
                if (TKivShellTreeNode* located = Locate(target.Get(), TLocateAction::laSelect);
                    located && located != pNode)
                    return;
        }
    }
    // A linked tree leaves the history to the link. While MoveInHistory() runs, nothing is added
    // either, or going back would record the place as a new visit.
    if (!FShellLink && !fIsMoving && pNode && pNode->AbsoluteItemIdList())
        fHistory->Add(pNode->AbsoluteItemIdList());
    if (pNode && !pNode->IsGap() && pNode->AbsoluteItemIdList()) {
        IItemIdList* item = pNode->AbsoluteItemIdList();
        if (FShellLink)
            FShellLink->SetShowParentFolderItem(pNode->Level() > 0);
        // During filling and loading the selection is set by the tree itself, so neither the event
        // nor the link hears of it.
        if (fFilling || ComponentState().Contains(classlib::csLoading)) {
            TCustomTreeView::SetChangeDelay(0);
            return;
        }
        IItemIdListPtr linkTarget;
        bool folder = pNode->IsFolder() || item->HasAttributes(SFGAO_BROWSABLE);
        // A shortcut to a folder is treated like a folder. Its target is resolved only when the
        // item is not a folder already, and kept for the report below.
        if (!folder && item->HasAttributes(SFGAO_LINK)) {
            linkTarget = item->LinkTarget();
            folder = linkTarget && linkTarget->HasAttributes(SFGAO_BROWSABLE | SFGAO_FOLDER);
        }
        if (folder) {
            TKivShellTreeNode* parent = pNode->GetParent();
            const TKivShellFolder kind = parent ? parent->SpecialFolder() : TKivShellFolder::SF_INVALID;
            // For children of these three folders the link is given the target, so the controls
            // coupled to it show the real folder. Where the target is not known yet, it is
            // resolved inside the condition; without one the item itself is reported.
            if ((kind == TKivShellFolder::SF_RECENT || kind == TKivShellFolder::SF_LINKS ||
                 kind == TKivShellFolder::SF_QUICKACCESS) &&
                (linkTarget || (linkTarget = item->LinkTarget()))) {
                if (FShellLink)
                    FShellLink->PathChanged(this, linkTarget.Get());
            } else {
                DoSelectionChanged(item);
                if (FShellLink)
                    FShellLink->PathChanged(this, item);
            }
        } else if (pNode->GetParent()) {
            DoSelectionChanged(item);
            if (FShellLink) {
                // A file is not a path for the link: it gets the parent folder first, then the
                // file as a list relative to that folder.
                IItemIdList* parentItem = pNode->GetParent()->AbsoluteItemIdList();
                FShellLink->PathChanged(this, parentItem);
                FShellLink->FileChanged(this, parentItem, pNode->RelativeItemIdList());
            }
        }
        if (fExpandOnSelected) {
            // A root has no parent, so its siblings start at the first node of the tree. Open
            // siblings are closed, which leaves one branch open per level.
            TTreeNode* first = pNode->Parent() ? pNode->Parent()->GetFirstChild() : Items().GetFirstNode();
            for (TTreeNode* sibling = first; sibling; sibling = sibling->GetNextSibling())
                if (sibling != pNode && sibling->Expanded())
                    sibling->Collapse(false);
            // The high bit of GetKeyState() is set while the button is held down; the node is not
            // opened here in that case.
            if (!(GetKeyState(VK_LBUTTON) & 0x8000))
                pNode->Expand(false);
        }
    }
    TCustomTreeView::SetChangeDelay(0);
}

IItemIdListPtr TKivShellTree::SelectedItemIdList() const
{
    TKivShellTreeNode* node = Selected();
    if (!node || node->IsGap() || !node->AbsoluteItemIdList() || node->AbsoluteItemIdList()->IsInvalid())
        return nullptr;
    return IItemIdListPtr(node->AbsoluteItemIdList());
}

void TKivShellTree::SetSelectedItemIdList(IItemIdList* pValue)
{
    if (!pValue)
        return;
    // The link can refuse the item, in which case the selection stays where it is.
    if (FShellLink && !FShellLink->CanNavigate(this, pValue))
        return;
    Locate(pValue, TLocateAction::laSelect);
}

std::wstring TKivShellTree::SelectedFolder()
{
    // While loading or designing, the property works on the stored item, since the nodes may not
    // exist. Loaded() later selects what was stored.
    if (IsLoadingOrDesigning())
        return fInitialSelection ? fInitialSelection->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical)
                                 : std::wstring();
    std::wstring path;
    if (TKivShellTreeNode* node = Selected(); node && !node->IsGap() && node->AbsoluteItemIdList())
        path = node->FullPath();
    // A virtual folder may have no path of its own. Its special folder is looked up instead; the
    // three excluded values do not name a particular folder, so nothing could be created for them.
    if (path.empty()) {
        const TKivShellFolder special = SpecialFolder();
        if (special != TKivShellFolder::SF_INVALID && special != TKivShellFolder::SF_UNKNOWN &&
            special != TKivShellFolder::SF_FILESYSTEMFOLDER)
            if (IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(special))
                path = item->Path();
    }
    return path;
}

void TKivShellTree::SetSelectedFolder(const std::wstring& pValue)
{
    if (IsLoadingOrDesigning()) {
        fInitialSelection = pValue.empty() ? nullptr : TKivItemIdList::Parse(pValue);
        return;
    }
    if (pValue.empty()) {
        // At run time an empty path selects the drives folder, while during loading it clears the
        // stored selection.
        IItemIdListPtr drives = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
        Locate(drives.Get(), TLocateAction::laSelect);
        return;
    }
    IItemIdListPtr item = TKivItemIdList::Parse(ExpandMacros(pValue));
    if (!item || item->IsInvalid()) {
        if (ShowErrorMessages())
            MessageBoxW(HandleAllocated() ? Handle() : nullptr, (GetErrorText(3) + L": " + pValue).c_str(), nullptr,
                        MB_OK | MB_ICONERROR);
        return;
    }
    Locate(item.Get(), TLocateAction::laSelect);
}

TKivShellFolder TKivShellTree::SpecialFolder()
{
    if (IsLoadingOrDesigning())
        return fInitialSelection ? fInitialSelection->SpecialFolder() : TKivShellFolder::SF_INVALID;
    IItemIdListPtr selected = SelectedItemIdList();
    return selected ? selected->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

void TKivShellTree::SetSpecialFolder(TKivShellFolder pValue)
{
    // These values describe a kind of result and not a folder that could be opened, so setting
    // them changes nothing.
    if (pValue == TKivShellFolder::SF_FILESYSTEMFOLDER || pValue == TKivShellFolder::SF_UNKNOWN ||
        pValue == TKivShellFolder::SF_INVALID)
        return;
    IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(pValue);
    if (IsLoadingOrDesigning()) {
        fInitialSelection = item;
        return;
    }
    if (item && !item->IsInvalid())
        Locate(item.Get(), TLocateAction::laSelect);
}

TKivShellFolder TKivShellTree::IsSpecialObject(TKivShellTreeNode* Node)
{
    return Node ? Node->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

TKivShellFolder TKivShellTree::IsSpecialObject(int nodeindex)
{
    return IsSpecialObject(fShellNodes.GetNodeFromIndex(nodeindex));
}

TKivShellTreeNode* TKivShellTree::AddHiddenItem(const std::wstring& aPath)
{
    if (aPath.empty())
        return nullptr;
    IItemIdListPtr item = TKivItemIdList::Parse(aPath);
    if (!item || item->IsInvalid())
        return nullptr;
    TKivShellTreeNode* node = Locate(item.Get(), TLocateAction::laAddUnfiltered);
    // The flag is also put on a node that existed before. RefreshNode() skips nodes that carry it,
    // and RefreshChildren() keeps them even when the enumeration does not deliver them.
    if (node)
        node->fFlags |= TKivShellTreeNode::nfUnfiltered;
    return node;
}

// Selects the child of the selected node by its caption, ignoring case. The result tells whether
// the node has children after expanding, so it is true even if none of them has the wanted name.
bool TKivShellTree::SelectSubFolder(const std::wstring& foldername)
{
    TKivShellTreeNode* selected = Selected();
    if (!selected)
        return false;
    selected->Expand(false);
    if (selected->Count() == 0)
        return false;
    const std::wstring wanted = Lower(foldername);
    for (TKivShellTreeNode* child = selected->getFirstChild(); child; child = child->getNextSibling())
        if (Lower(child->Text()) == wanted) {
            SetSelected(child);
            break;
        }
    return true;
}

// ----- History

void TKivShellTree::MoveInHistory(int Delta)
{
    // Keeps SelectionChanged() from adding the visited item to the history. The flag must be reset
    // on the exception path too, or later selections would no longer be recorded.
    fIsMoving = true;
    try {
        // The direction is in the sign: -1 becomes MoveBack(1). The count is passed as a byte, so
        // a step may not exceed 255.
        if (Delta <= 0)
            fHistory->MoveBack(static_cast<std::uint8_t>(-Delta));
        else
            fHistory->MoveForward(static_cast<std::uint8_t>(Delta));
        IItemIdListPtr current = fHistory->GetCurrentItemIDList();
        if (current)
            SetSelectedItemIdList(current.Get());
    } catch (...) {
        fIsMoving = false;
        throw;
    }
    fIsMoving = false;
}

bool TKivShellTree::IsMovePossible(int Delta)
{
    return fHistory->IsMovePossible(Delta);
}

// ----- Refresh

void STDMETHODCALLTYPE TKivShellTree::Refresh(TRefreshLevel pRefreshLevel, IItemIdList* pItemIdList)
{
    if (ComponentState().Contains(classlib::csLoading) || !HandleAllocated())
        return;
    switch (pRefreshLevel) {
    case TRefreshLevel::rfFull:
        FullRefresh();
        return;
    case TRefreshLevel::rfSmart:
        SmartRefresh();
        return;
    case TRefreshLevel::rfCheckboxes:
        // With an item and a link that has a selection list, just the branch of that item is
        // refreshed. Otherwise the data of the existing nodes is loaded again, without enumerating
        // folders.
        if (pItemIdList && FShellLink && FShellLink->SelectionList())
            Locate(pItemIdList, TLocateAction::laRefreshRecursive);
        else
            for (int i = 0; i < Items().Count(); ++i)
                if (auto* node = fShellNodes.GetNodeFromIndex(i); node && !node->IsGap())
                    LoadNodeData(node, false);
        return;
    }
    // The cases above return, so only a value outside the enumeration gets here.
    throw classlib::EInvalidOpException(L"Unknown TRefreshLevel");
}

void TKivShellTree::FullRefresh()
{
    if (ComponentState().Contains(classlib::csLoading) || !Enabled() || !HandleAllocated())
        return;
    const classlib::TCursor saved = classlib::Screen().Cursor();
    classlib::Screen().SetCursor(classlib::crHourGlass);
    fIconChanged = false;
    Items().BeginUpdate();
    try {
        if (Items().Count() == 0) {
            FillRoots();
        } else {
            // The roots are collected first, because RefreshNode() can delete a root and a walk
            // along the siblings would then lose its way.
            std::vector<TKivShellTreeNode*> tops;
            for (TKivShellTreeNode* top = fShellNodes.GetFirstNode(); top; top = top->getNextSibling())
                if (!top->IsGap())
                    tops.push_back(top);
            for (TKivShellTreeNode* top : tops)
                RefreshNode(top, true, true);
        }
    } catch (...) {
        Items().EndUpdate();
        classlib::Screen().SetCursor(saved);
        throw;
    }
    Items().EndUpdate();
    classlib::Screen().SetCursor(saved);
    // RefreshNode() sets fIconChanged when a node's image index changed; the flag was cleared
    // before the refresh, so it speaks for this run alone.
    if (fIconChanged)
        Invalidate();
}

void TKivShellTree::SmartRefresh()
{
    TKivShellTreeNode* selected = Selected();
    if (selected) {
        // A selected node without a caption is not refreshed itself; its parent is.
        TKivShellTreeNode* node = selected->Text().empty() && selected->GetParent() ? selected->GetParent() : selected;
        RefreshNode(node, true, false);
    }
    // Without automatic refresh, the folders of nodes marked as cut are checked as well, since
    // their items may have been moved away. The parents are gathered before refreshing, which can
    // delete nodes and shift the indexes of this loop.
    if (!AutomaticRefresh()) {
        std::vector<TKivShellTreeNode*> parents;
        for (int i = 0; i < Items().Count(); ++i)
            if (auto* node = fShellNodes.GetNodeFromIndex(i); node && node->Cut() && node->GetParent())
                parents.push_back(node->GetParent());
        for (TKivShellTreeNode* parent : parents)
            if (fNodesById.count(parent->Id()))
                RefreshNode(parent, false, false);
    }
    RefreshSelectedCheckStates();
}

void TKivShellTree::RefreshNode(int Index, bool Recursive, bool pFullRefresh)
{
    RefreshNode(fShellNodes.GetNodeFromIndex(Index), Recursive, pFullRefresh);
}

// Checks that the item still exists and passes the filter, reloads its data, then brings its
// children up to date. A node that fails the check is deleted, so the caller must not rely on Node
// afterwards. Nodes added without the filter are left out, as the check would remove them.
void TKivShellTree::RefreshNode(TKivShellTreeNode* Node, bool Recursive, bool pFullRefresh)
{
    if (ComponentState().Contains(classlib::csLoading) || !Node || Node->IsGap() ||
        (Node->fFlags & TKivShellTreeNode::nfUnfiltered) || !Node->AbsoluteItemIdList())
        return;
    IItemIdList* item = Node->AbsoluteItemIdList();
    bool valid = true;
    TNavora navora(*fNavora);
    try {
        // The desktop, at depth 0, is taken as valid without a check.
        if (item->Depth() > 0) {
            navora.SetAbsoluteItemIdList(IItemIdListPtr(item));
            valid = navora.CheckIfValid(false) && !VanishedFromDisk(item);
            // A changed filter removes nodes just like a vanished item does. Roots have no parent
            // and are not filtered.
            if (valid && Node->GetParent() && !AcceptChild(Node->GetParent(), navora, false))
                valid = false;
        }
    } catch (const ENavoraError&) {
        valid = false;
    }
    if (!valid) {
        TKivShellTreeNode* selected = Selected();
        // The selection leaves the branch before it is deleted; for a root the parent is null and
        // the selection is cleared.
        if (selected && (selected == Node || selected->HasAsParent(Node)))
            SetSelected(Node->GetParent());
        Node->Delete();
        return;
    }
    const int image = Node->ImageIndex();
    LoadNodeData(Node, pFullRefresh);
    if (Node->ImageIndex() != image)
        fIconChanged = true;
    if (Node->Expanded())
        RefreshChildren(Node, Recursive, pFullRefresh);
    else if (Node->Count() > 0 && !Node->IsLoading()) {
        // The children of a collapsed node are not compared but dropped, and read afresh at the
        // next expansion. The mark below keeps the node expandable although it is empty now. A
        // node still loading keeps what it has.
        Node->DeleteChildren();
        Node->SetHasChildren(true);
    }
}

// Merges a new enumeration into the existing children, so that nodes still present keep their own
// branches and state. Children are matched by their lower-case parsing name and marked through
// fTag. Large folders and background enumerations do not go through the merge and start over.
void TKivShellTree::RefreshChildren(TKivShellTreeNode* Node, bool Recursive, bool pFullRefresh)
{
    constexpr int kMergeLimit = 500;
    TKivShellTreeNode* selected = Selected();
    const bool selectionBelow = selected && selected != Node && selected->HasAsParent(Node);
    // Drops the children and expands the node again, re-selecting the caption that was selected below it.
    const auto reload = [&] {
        std::wstring caption;
        if (selectionBelow) {
            // The selection may lie several levels down. The walk goes up to the child directly
            // below Node, as that is the level whose captions SelectSubFolder() can search.
            TKivShellTreeNode* child = selected;
            while (child->GetParent() != Node)
                child = child->GetParent();
            caption = child->Text();
            SetSelected(Node);
        }
        // An enumeration still held by the node is given up together with its loading flag, so
        // that Expand() starts a new one.
        Node->fNavora.reset();
        Node->fFlags &= ~TKivShellTreeNode::nfLoading;
        Node->Collapse(false);
        Node->DeleteChildren();
        Node->Expand(false);
        // SelectSubFolder() searches below the selected node, which is Node since the selection
        // was moved up above.
        if (!caption.empty())
            SelectSubFolder(caption);
    };
    // Exactly 500 children are still merged; from 501 on the node is reloaded.
    if (Node->Count() > kMergeLimit) {
        reload();
        return;
    }
    std::unordered_map<std::wstring, TKivShellTreeNode*> byName;
    for (TKivShellTreeNode* child = Node->getFirstChild(); child; child = child->getNextSibling()) {
        // 0 means not seen in the new enumeration, 1 means seen. If two children share a key,
        // emplace() keeps the first, so the second stays at 0 and is removed below.
        child->fTag = 0;
        if (child->RelativeItemIdList())
            byName.emplace(
                Lower(child->RelativeItemIdList()->DisplayName(TItemIdListDisplayNameFormat::dnfRelativeParsing)),
                child);
    }
    bool added = false;
    try {
        auto navora = std::make_unique<TNavora>(*fNavora);
        navora->SetFolderIdList(IItemIdListPtr(Node->AbsoluteItemIdList()));
        if (!Node->IsLoading()) {
            const TEnumResult first = StartEnumeration(Node, *navora);
            // The items will arrive later, so there is nothing to compare with now. The filtered
            // children are dropped, and the node takes over the enumeration, which must outlive
            // this method.
            if (first == TEnumResult::sbnAsync) {
                std::vector<TKivShellTreeNode*> drop;
                for (TKivShellTreeNode* child = Node->getFirstChild(); child; child = child->getNextSibling())
                    if (!(child->fFlags & TKivShellTreeNode::nfUnfiltered))
                        drop.push_back(child);
                for (TKivShellTreeNode* child : drop)
                    child->Delete();
                Node->fNavora = std::move(navora);
                Node->fFlags |= TKivShellTreeNode::nfLoading;
                ++Node->fLoadSerial;
                return;
            }
            int shown = 0;
            // The start has already placed the first item in navora, so the body runs once before
            // Next() is called.
            for (bool more = first == TEnumResult::sbnOK; more; more = navora->Next()) {
                if (!AcceptChild(Node, *navora, false))
                    continue;
                // A folder that grew past the limit (another program made thousands of sub-folders) is
                // reloaded too: merging them would re-sort thousands of new children, which costs the control
                // seconds.
                if (++shown > kMergeLimit)
                    break;
                const std::wstring key =
                    Lower(navora->ItemIdList()->DisplayName(TItemIdListDisplayNameFormat::dnfRelativeParsing));
                auto found = byName.find(key);
                if (found != byName.end()) {
                    // A known item keeps its node; its data is refreshed further down if the
                    // refresh is recursive and the node is expanded.
                    found->second->fTag = 1;
                    continue;
                }
                if (!IsEditing()) {
                    if (TKivShellTreeNode* child = AddChildNode(Node, *navora, 0)) {
                        child->fTag = 1;
                        added = true;
                    }
                }
            }
            if (shown > kMergeLimit) {
                reload();
                return;
            }
        }
    } catch (const ENavoraError&) {
        // After a shell error it is unknown which children still exist, so they are all removed.
        Node->DeleteChildren();
        return;
    }
    std::vector<TKivShellTreeNode*> gone, kept;
    for (TKivShellTreeNode* child = Node->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->fTag == 0 && !(child->fFlags & TKivShellTreeNode::nfUnfiltered))
            gone.push_back(child);
        else
            kept.push_back(child);
    }
    for (TKivShellTreeNode* child : gone) {
        if (selected && (selected == child || selected->HasAsParent(child))) {
            // The selection moves to Node before the child goes. Updating the local variable
            // matters too: the next turns would otherwise test a node that was deleted with its
            // parent.
            SetSelected(Node);
            selected = Node;
        }
        child->Delete();
    }
    if (Recursive)
        for (TKivShellTreeNode* child : kept)
            if (fNodesById.count(child->Id()) && child->Expanded())
                RefreshNode(child, true, pFullRefresh);
    if (Node->Count() == 0)
        Node->SetHasChildren(false);
    // New children are sorted once at the end instead of after each insertion; without additions
    // the order has not changed.
    if (added)
        Resort(Node);
}

} // namespace navora
