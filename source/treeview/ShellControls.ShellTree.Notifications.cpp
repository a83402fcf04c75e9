// The shell tree's change handling: notifications of the change notifier and of background enumerations go
// through the tree's inbox, with icon results of the work items, and are applied on the main thread.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/MainThread.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.h"
#include "treeview/ShellControls.ShellTree.Internal.h"

#include <shlobj.h>

#include <cstring>

namespace navora {

namespace {

bool SameByDisplay(IItemIdList* a, IItemIdList* b)
{
    return a && b && a->Equals(b, TItemIdListComparison::ilcDisplay);
}

std::wstring_view WithoutTrailingSeparator(std::wstring_view pPath)
{
    while (pPath.size() > 3 && (pPath.back() == L'\\' || pPath.back() == L'/'))
        pPath.remove_suffix(1);
    return pPath;
}

// The node of a file-system item the shell can no longer resolve (it is gone), found by the path the item
// keeps. Only nodes whose path leads to it are descended into, and their items are never bound: a gone item
// has nothing left to bind, and the nodes' own paths come from their lists.
TKivShellTreeNode* NodeWithPath(TKivShellTreeNode* pFirst, std::wstring_view pPath)
{
    pPath = WithoutTrailingSeparator(pPath);
    if (pPath.size() < 3 || pPath.substr(0, 2) == L"::")
        return nullptr;
    for (TKivShellTreeNode* node = pFirst; node; node = node->getNextSibling()) {
        IItemIdList* item = node->IsGap() ? nullptr : node->AbsoluteItemIdList();
        if (!item || item->IsInvalid())
            continue;
        const std::wstring own = item->Path();
        const std::wstring_view path = WithoutTrailingSeparator(own);
        if (path.empty())
            continue;
        if (path.size() == pPath.size() && platform::EqualsOrdinalNoCase(path, pPath))
            return node;
        const bool leadsThere = path.size() < pPath.size() &&
                                platform::EqualsOrdinalNoCase(path, pPath.substr(0, path.size())) &&
                                (path.back() == L'\\' || pPath[path.size()] == L'\\');
        if (leadsThere)
            if (TKivShellTreeNode* found = NodeWithPath(node->getFirstChild(), pPath))
                return found;
    }
    return nullptr;
}

} // namespace

void TKivShellTree::OnChangePIDL(classlib::TObject* /*Sender*/, TNotificationEvent Event, const IItemIdListPtr& pidl1,
                                 const IItemIdListPtr& pidl2)
{
    ChangeNotificationAsync(Event, pidl1, pidl2);
}

void TKivShellTree::ChangeNotificationAsync(TNotificationEvent pEvent, const IItemIdListPtr& pidl1,
                                            const IItemIdListPtr& pidl2)
{
    platform::ComPtr<ICancellationToken> token = fCancellationToken.Token();
    if (!token || token->IsCancellationRequested() || !fInbox)
        return;
    TChange change{};
    change.Event = pEvent;
    change.Item1 = pidl1;
    change.Item2 = pidl2;
    // An enumerated object belongs to the load of its folder's node that runs now; the background
    // enumeration hands its objects over on the main thread, where the nodes may be read.
    if ((pEvent == TNotificationEvent::neAsyncResult || pEvent == TNotificationEvent::nePopulated) && pidl1 &&
        classlib::IsMainThread()) {
        // Compared as raw lists: the background enumeration hands over thousands of objects in one call.
        const bool async = pEvent == TNotificationEvent::neAsyncResult;
        PCIDLIST_ABSOLUTE item = pidl1->WindowsPointer();
        const auto belongs = [&](TKivShellTreeNode* pNode) {
            IItemIdList* folder = pNode->AbsoluteItemIdList();
            if (!pNode->IsLoading() || !folder || !item)
                return false;
            if (StartsWithList(folder->WindowsPointer(), item, async ? 1 : 0))
                return true;
            return async ? ILIsParent(folder->WindowsPointer(), item, TRUE) != FALSE
                         : ILIsEqual(folder->WindowsPointer(), item) != FALSE;
        };
        TKivShellTreeNode* cached = NodeById(fLastLoadingNodeId);
        if (!cached || !belongs(cached)) {
            cached = nullptr;
            for (const auto& [id, node] : fNodesById)
                if (belongs(node)) {
                    cached = node;
                    fLastLoadingNodeId = id;
                    break;
                }
        }
        if (cached) {
            change.NodeId = cached->Id();
            change.LoadSerial = cached->LoadSerial();
        }
        if (!change.NodeId)
            return;
    }
    fInbox->Push(std::move(change));
}

void TKivShellTree::ApplyChange(TChange& pChange)
{
    if (fDestroying || fCancellationToken.Token()->IsCancellationRequested())
        return;
    if (pChange.IsIcon) {
        TKivShellTreeNode* node = NodeById(pChange.NodeId);
        if (!node || !HandleAllocated())
            return;
        switch (pChange.IconType) {
        case TKivIconType::itNormal:
            if (node->ImageIndex() != pChange.IconIndex) {
                node->SetImageIndex(pChange.IconIndex);
                fIconChanged = true;
            }
            break;
        case TKivIconType::itSelected:
            if (node->SelectedIndex() != pChange.IconIndex)
                node->SetSelectedIndex(pChange.IconIndex);
            break;
        case TKivIconType::itOverlay:
            if (node->OverlayIndex() != pChange.IconIndex)
                node->SetOverlayIndex(pChange.IconIndex);
            break;
        }
        return;
    }
    if (ComponentState().Contains(classlib::csLoading) || fIsRenaming > 0)
        return;
    if (pChange.NodeId) {
        // A result of a background enumeration: only for the load that is still running.
        TKivShellTreeNode* node = NodeById(pChange.NodeId);
        if (!node || !node->IsLoading() || node->LoadSerial() != pChange.LoadSerial)
            return;
    }
    if (pChange.NodeId && pChange.Event == TNotificationEvent::neAsyncResult) {
        AddEnumeratedChild(NodeById(pChange.NodeId), pChange.Item1.Get());
        return;
    }
    if (pChange.NodeId && pChange.Event == TNotificationEvent::nePopulated) {
        EndLoading(NodeById(pChange.NodeId), false);
        return;
    }
    ApplyNotification(pChange.Event, pChange.Item1.Get(), pChange.Item2.Get());
}

void TKivShellTree::AddEnumeratedChild(TKivShellTreeNode* pNode, IItemIdList* pItem)
{
    if (!pNode || !pItem)
        return;
    // The loading node's navigator stands on the folder already: the object becomes its current one
    // without binding the folder from the Desktop again.
    std::unique_ptr<TNavora> own;
    TNavora* navigator = pNode->fNavora.get();
    try {
        if (navigator) {
            navigator->SetItemIdList(pItem->GetLastPart());
        } else {
            own = std::make_unique<TNavora>(*fNavora);
            own->SetAbsoluteItemIdList(IItemIdListPtr(pItem));
            navigator = own.get();
        }
        TNavora& navora = *navigator;
        // Each object of a load arrives once (a restarted load has a new serial).
        if (AcceptChild(pNode, navora, false) && AddChildNode(pNode, navora, TKivShellTreeNode::nfUnfiltered, true) &&
            !pNode->Expanded())
            // The expansion that started the load opens the node with its first child.
            pNode->Expand(false);
    } catch (const ENavoraError&) {
    }
}

void TKivShellTree::ApplyNotification(TNotificationEvent pEvent, IItemIdList* pItem1, IItemIdList* pItem2)
{
    if (!pItem1)
        return;
    // An item the shell could not resolve any more (gone before it was turned into a list) still names
    // the node that must go or follow by its path; any other change to it locates nothing.
    const bool gone = pItem1->IsInvalid();
    if (gone) {
        switch (pEvent) {
        case TNotificationEvent::neFileDelete:
        case TNotificationEvent::neDriveRemove:
        case TNotificationEvent::neFolderDelete:
            if (TKivShellTreeNode* node = NodeWithPath(fShellNodes.GetFirstNode(), pItem1->Path()))
                ApplyAction(node, TLocateAction::laDelete, true);
            break;
        case TNotificationEvent::neFileRename:
        case TNotificationEvent::neFolderRename: {
            bool ended = false;
            RenameNode(pItem1, pItem2, ended);
            break;
        }
        default:
            break;
        }
        return;
    }
    bool ended = false;
    switch (pEvent) {
    case TNotificationEvent::neFileCreate:
        if (ShowFiles())
            Locate(pItem1, TLocateAction::laAddIfLoaded);
        break;
    case TNotificationEvent::neFileDelete:
    case TNotificationEvent::neDriveRemove:
    case TNotificationEvent::neFolderDelete:
        Locate(pItem1, TLocateAction::laDelete);
        break;
    case TNotificationEvent::neFileRename:
    case TNotificationEvent::neFolderRename:
        RenameNode(pItem1, pItem2, ended);
        break;
    case TNotificationEvent::neFolderCreate:
        if (!Locate(pItem1, TLocateAction::laAddIfLoaded) && fMultipleRoots == TMultipleRoots::mrFirstLevel &&
            fFirstLevelRoot && SameByDisplay(pItem1->GetParent().Get(), fFirstLevelRoot.Get()))
            AddRoot(pItem1, false);
        break;
    case TNotificationEvent::neFolderUpdate:
    case TNotificationEvent::neNetShare:
        Locate(pItem1, TLocateAction::laRefresh);
        break;
    case TNotificationEvent::neAsyncResult:
        if (pItem1->IsFolder() || ShowFiles()) {
            IItemIdListPtr parent = pItem1->GetParent();
            TKivShellTreeNode* node = Locate(parent.Get(), TLocateAction::laFind);
            if (node && node->IsLoading()) {
                AddEnumeratedChild(node, pItem1);
            } else {
                Locate(pItem1, TLocateAction::laAddUnfiltered);
            }
        }
        break;
    case TNotificationEvent::nePopulated:
        if (TKivShellTreeNode* node = Locate(pItem1, TLocateAction::laFind); node && node->IsLoading())
            EndLoading(node, false);
        break;
    default:
        break;
    }
    if (!ended && pEvent != TNotificationEvent::neAsyncResult && pEvent != TNotificationEvent::nePopulated &&
        pItem1->Depth() == 0) {
        IItemIdListPtr desktopFolder = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOPDIRECTORY);
        if (desktopFolder && !desktopFolder->IsInvalid() && desktopFolder->Depth() > 0)
            ApplyNotification(pEvent, desktopFolder.Get(), nullptr);
    }
}

void TKivShellTree::RenameNode(IItemIdList* pItem1, IItemIdList* pItem2, bool& pEnded)
{
    TKivShellTreeNode* old = nullptr;
    IItemIdListPtr parent1;
    if (pItem1->IsInvalid()) {
        old = NodeWithPath(fShellNodes.GetFirstNode(), pItem1->Path());
        if (old && old->GetParent())
            parent1 = IItemIdListPtr(old->GetParent()->AbsoluteItemIdList());
    } else {
        old = Locate(pItem1, TLocateAction::laFind);
        if (pItem1->Depth() > 0)
            parent1 = pItem1->GetParent();
    }
    if (!old || !pItem2 || pItem2->IsInvalid()) {
        Locate(parent1.Get(), TLocateAction::laRefresh);
        return;
    }
    TKivShellTreeNode* other = Locate(pItem2, TLocateAction::laFind);
    if (other && other != old) {
        TKivShellTreeNode* selected = Selected();
        if (selected && (selected == old || selected->HasAsParent(old)))
            SetSelected(other);
        old->Delete();
        pEnded = true;
        return;
    }
    if (!other) {
        TKivShellTreeNode* parent = old->GetParent();
        SetNodeItem(old, pItem2);
        if (parent && fNodesById.count(parent->Id()))
            Resort(parent);
    }
    if (parent1 && pItem2->Depth() > 0 && !SameByDisplay(parent1.Get(), pItem2->GetParent().Get())) {
        IItemIdListPtr parent2 = pItem2->GetParent();
        Locate(parent2.Get(), TLocateAction::laRefresh);
    }
}

void TKivShellTree::SetNodeItem(TKivShellTreeNode* pNode, IItemIdList* pAbsolute)
{
    TNavora navora(*fNavora);
    try {
        navora.SetAbsoluteItemIdList(IItemIdListPtr(pAbsolute));
        if (!navora.ItemIdList() || !navora.FilterMatch()) {
            pNode->Delete();
            return;
        }
        // Children keep absolute items under the old name: they are loaded again under the new one.
        const bool expanded = pNode->Expanded();
        pNode->SetItemIdLists(navora.ItemIdList(), IItemIdListPtr(pAbsolute));
        if (!(pNode->fFlags & TKivShellTreeNode::nfOwnCaption))
            pNode->SetText(CaptionOf(pAbsolute));
        if (pNode->Count() > 0 && !pNode->IsLoading()) {
            pNode->Collapse(false);
            pNode->DeleteChildren();
            pNode->SetHasChildren(true);
            if (expanded)
                pNode->Expand(false);
        }
    } catch (const ENavoraError&) {
        pNode->Delete();
    }
}

} // namespace navora
