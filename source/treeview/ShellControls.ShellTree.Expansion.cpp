// The shell tree's roots and lazy expansion: filling the roots by mode, adding a root, the roots by property,
// loading a node's children (synchronously, or in the background for slow folders), cancelling a
// background load on collapse, and sorting.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Exceptions.h"
#include "classlib/Screen.h"
#include "navora/Navora.ShellControlHelper.h"
#include "navora/Navora.SystemImageList.h"
#include "platform/PathText.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.Internal.h"
#include "shell/KivItemIdList.h"

#include <shlobj.h>

#include <unordered_map>

namespace navora {

using classlib::TTreeNode;

namespace {

// Shows the busy cursor for a scope.
class TBusyCursor {
public:
    // The old cursor is saved before the hourglass replaces it. When scopes nest, the inner one
    // saves the hourglass and puts it back, so the first cursor returns only when the outermost
    // scope ends.
    TBusyCursor() : fSaved(classlib::Screen().Cursor()) { classlib::Screen().SetCursor(classlib::crHourGlass); }
    ~TBusyCursor() { classlib::Screen().SetCursor(fSaved); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    classlib::TCursor fSaved;
};

// Pairs BeginUpdate with EndUpdate over a scope, so that the early returns and exceptions in
// FillRoots and LoadChildren cannot leave the nodes in the updating state.
class TNodesUpdate {
public:
    explicit TNodesUpdate(classlib::TTreeNodes& pNodes) : fNodes(pNodes) { fNodes.BeginUpdate(); }
    ~TNodesUpdate() { fNodes.EndUpdate(); }
    TNodesUpdate(const TNodesUpdate&) = delete;
    TNodesUpdate& operator=(const TNodesUpdate&) = delete;

private:
    // Not owned: the node collection must outlive the scope, because the destructor still calls
    // it.
    classlib::TTreeNodes& fNodes;
};

// A null item counts as not special, so callers can ask without testing the pointer first.
bool IsSpecial(IItemIdList* pItem, TKivShellFolder pFolder)
{
    return pItem && pItem->IsSpecialFolder(pFolder);
}

} // namespace

// ----- Roots

IItemIdListPtr TKivShellTree::SingleRootItem()
{
    // A file-system path wins over whatever fRoots holds, so SetRootedAt has to clear the path
    // before it moves to another kind.
    if (!fRootedAtFileSystemFolder.empty())
        return TKivItemIdList::Create(fRootedAtFileSystemFolder);
    TKivShellFolder folder = fRoots.empty() ? TKivShellFolder::SF_DESKTOP : fRoots.front()->SpecialFolder();
    // These kinds do not say which folder is meant, so no item can be made from the kind alone.
    // The present root is returned itself if it is valid, and the drives stand in for it
    // otherwise.
    if (folder == TKivShellFolder::SF_INVALID || folder == TKivShellFolder::SF_UNKNOWN ||
        folder == TKivShellFolder::SF_FILESYSTEMFOLDER) {
        if (!fRoots.empty() && !fRoots.front()->IsInvalid())
            return fRoots.front();
        folder = TKivShellFolder::SF_DRIVES;
    }
    IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(folder);
    // A folder the system cannot supply falls back to the drives. The result can still be null or
    // invalid, which is why FillRoots asserts on it.
    if (!item || item->IsInvalid())
        item = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
    return item;
}

// Builds the list for automatic mode. The order of the pushes is the order of the nodes in the
// tree; entries may be null or invalid here, since FillRoots skips those.
std::vector<IItemIdListPtr> TKivShellTree::AutoRootItems()
{
    std::vector<IItemIdListPtr> items;
    if (TShellControlHelper::ShellShowFavorites())
        items.push_back(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_QUICKACCESS));
    if (FileSystemOnly() || !TShellControlHelper::ShellShowAllFolders()) {
        // The namespace folders pinned to the navigation pane, in the Desktop's order.
        try {
            TNavora desktop(*fNavora);
            desktop.SetFolderIdList(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP));
            while (desktop.Next()) {
                const std::wstring parsing =
                    desktop.ItemIdList()->DisplayName(TItemIdListDisplayNameFormat::dnfRelativeParsing);
                // Searching backwards from position 0 tests the start of the string only, so this
                // keeps names that begin with a class id and passes over ordinary files and
                // folders.
                if (parsing.rfind(L"::{", 0) != 0)
                    continue;
                IItemIdListPtr absolute = desktop.AbsoluteItemIdList();
                const TKivShellFolder kind = absolute->SpecialFolder();
                // The other special kinds are left out here. The drives, libraries and network are
                // among them and are added below by their own rules, so they do not appear twice.
                if (kind != TKivShellFolder::SF_FILESYSTEMFOLDER && kind != TKivShellFolder::SF_ONEDRIVE)
                    continue;
                // Only the two colons are cut off: "::{X}" is asked about as "{X}", with its
                // braces.
                if (TShellControlHelper::ShellShowNamespace(parsing.substr(2)))
                    items.push_back(absolute);
            }
        } catch (const ENavoraError&) {
        }
        items.push_back(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES));
        if (TShellControlHelper::ShellShowLibraries())
            items.push_back(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_LIBRARIES));
        items.push_back(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_NETWORK));
    } else {
        items.push_back(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP));
    }
    return items;
}

// Rebuilds all top-level nodes from the mode. The wanted items are gathered first, then the old
// nodes are cleared, each item is filtered and handed to AddRoot, and the selection is made last,
// after the update scope has closed.
void TKivShellTree::FillRoots()
{
    if (NoFillOnStartup() && ComponentState().Contains(classlib::csLoading))
        return;
    // In this mode the roots come one by one through AddRoot, and a refill would throw them away.
    if (fMultipleRoots == TMultipleRoots::mrMultipleRoots)
        return;
    fFilling = true;
    const int changeDelay = TCustomTreeView::ChangeDelay();
    TCustomTreeView::SetChangeDelay(0);
    {
        TBusyCursor busy;
        TNodesUpdate update(Items());
        std::vector<IItemIdListPtr> items;
        if (fMultipleRoots == TMultipleRoots::mrAuto) {
            items = AutoRootItems();
        } else {
            IItemIdListPtr root = SingleRootItem();
            classlib::Assert(root && !root->IsInvalid(),
                             L"The chosen root folder is not valid. " +
                                 (root ? root->Path() : fRootedAtFileSystemFolder),
                             L"ShellControls");
            if (fMultipleRoots == TMultipleRoots::mrFirstLevel) {
                // The root itself gets no node in this mode, only its folders do. It is kept
                // because the notifier below and CreateDir still need to know it.
                fFirstLevelRoot = root;
                try {
                    TNavora navora(*fNavora);
                    navora.SetFolderIdList(root);
                    while (navora.Next())
                        if (navora.IsFolder())
                            items.push_back(navora.AbsoluteItemIdList());
                } catch (const ENavoraError&) {
                }
            } else {
                items.push_back(root);
            }
        }
        // The old roots may go only now, because SingleRootItem reads fRoots.front() to find the
        // new root. AddRoot fills the list again with the items it accepts.
        fRoots.clear();
        Items().Clear();
        for (const IItemIdListPtr& item : items) {
            if (!item || item->IsInvalid())
                continue;
            // The Desktop, at depth 0, is shown whatever the show options say; all deeper items
            // must pass them. An item the navigator cannot stand on is skipped without stopping
            // the others.
            if (item->Depth() > 0) {
                try {
                    TNavora navora(*fNavora);
                    navora.SetAbsoluteItemIdList(item);
                    if (!navora.ShowObjectAccordingShowOptions(fShowOptions))
                        continue;
                } catch (const ENavoraError&) {
                    continue;
                }
            }
            // The network and the libraries stay closed at first, as do all nodes in first-level
            // mode, so filling the tree does not load their children.
            const bool expand = fMultipleRoots != TMultipleRoots::mrFirstLevel &&
                                !IsSpecial(item.Get(), TKivShellFolder::SF_NETWORK) &&
                                !IsSpecial(item.Get(), TKivShellFolder::SF_LIBRARIES);
            if (AddRoot(item.Get(), expand)) {
                // The first accepted Desktop or drives root becomes the initial selection, unless
                // one was set before. With Quick Access, drives and network as roots, the drives
                // are selected although they come second.
                if (!fInitialSelection && (item->Depth() == 0 || IsSpecial(item.Get(), TKivShellFolder::SF_DRIVES)))
                    fInitialSelection = item;
            }
        }
        // AddRoot registers the items that have nodes. The hidden parent has none, so it is
        // registered here for changes directly inside it to be reported.
        if (fMultipleRoots == TMultipleRoots::mrFirstLevel && fFirstLevelRoot)
            fShellChangeNotifier->AddItemIdList(fFirstLevelRoot.Get(), false, {});
    }
    fFilling = false;
    if (fInitialSelection)
        Locate(fInitialSelection.Get(), TLocateAction::laSelect);
    // If there was no initial selection, or it could not be located, the root node is selected so
    // that a filled tree has a selection.
    if (!Selected() && Items().Count() > 0)
        SetSelected(RootNode());
    TCustomTreeView::SetChangeDelay(changeDelay);
}

// Adds an empty top-level node that separates two roots. The nfGap flag is what keeps it out of
// loading, commands, the context menu and the duplicate search in AddRoot.
TKivShellTreeNode* TKivShellTree::AddGap()
{
    TKivShellTreeNode* gap = fShellNodes.AddShellNode(nullptr, std::wstring());
    gap->fFlags = TKivShellTreeNode::nfGap;
    gap->SetItemIdLists(TKivItemIdList::EmptyItem(), TKivItemIdList::EmptyItem());
    if (fUseSystemStyles)
        gap->SetEnabled(false);
    return gap;
}

// Adds one top-level node and returns it. A root that is there already is returned as it is,
// neither expanded nor registered again; null means that the item was invalid, could not be read
// or was refused by DoAddFolder.
TKivShellTreeNode* TKivShellTree::AddRoot(IItemIdList* pAbsoluteItemIdList, bool pExpand)
{
    if (!pAbsoluteItemIdList || pAbsoluteItemIdList->IsInvalid())
        return nullptr;
    IItemIdListPtr item(pAbsoluteItemIdList);
    for (TKivShellTreeNode* top = fShellNodes.GetFirstNode(); top; top = top->getNextSibling())
        if (!top->IsGap() && top->AbsoluteItemIdList() &&
            top->AbsoluteItemIdList()->Equals(item.Get(), TItemIdListComparison::ilcExact))
            return top;
    TKivShellTreeNode* gap = nullptr;
    // A gap goes between roots, not before the first. Three roots therefore make five top-level
    // nodes, or three when the roots are single spaced or when lines are drawn without the system
    // styles.
    if (Items().Count() > 0 && !fSingleSpacedRoots && !(ShowLines() && !fUseSystemStyles))
        gap = AddGap();
    TKivShellTreeNode* node = fShellNodes.AddShellNode(nullptr, std::wstring());
    // The flag is set ahead of the registration at the end of this method, and it keeps EndLoading
    // from registering the same folder again.
    node->fFlags = TKivShellTreeNode::nfFolder | TKivShellTreeNode::nfRegistered;
    node->SetItemIdLists(item, item);
    // Undoes a root that failed halfway. The notifier does not know the item yet, so the
    // registered flag is taken off before the node is deleted, and the gap goes too, or two gaps
    // would end up side by side.
    const auto drop = [&]() -> TKivShellTreeNode* {
        node->fFlags &= ~TKivShellTreeNode::nfRegistered;
        node->Delete();
        if (gap)
            gap->Delete();
        return nullptr;
    };
    // The Desktop needs no navigator: its icon and name come from fNavora, and it is taken to have
    // children without asking.
    if (item->Depth() == 0) {
        node->SetImageIndex(fNavora->GetDesktopIconIndex());
        node->SetSelectedIndex(node->ImageIndex());
        node->SetText(fNavora->GetDesktopName());
        node->SetHasChildren(true);
    } else {
        try {
            TNavora navora(*fNavora);
            navora.SetAbsoluteItemIdList(item);
            node->SetImageIndex(navora.IconNumber());
            node->SetSelectedIndex(navora.SelectedIconNumber());
            // The links folder is shown under the name of the Favorites folder, and under its own
            // caption only if that folder cannot be had.
            if (IsSpecial(item.Get(), TKivShellFolder::SF_LINKS)) {
                IItemIdListPtr favorites = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_FAVORITES);
                node->SetText(favorites ? favorites->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder)
                                        : CaptionOf(item.Get()));
                node->SetHasChildren(true);
            } else {
                node->SetText(CaptionOf(item.Get()));
                // When files or hidden items are shown, the expand button is given without
                // looking, which spares the subfolder query. A synchronous load corrects it in
                // EndLoading if the folder turns out to be empty.
                node->SetHasChildren(ShowFiles() || ShowHidden() || navora.HasSubFolders());
            }
        } catch (const ENavoraError&) {
            return drop();
        } catch (const classlib::EInvalidOpException&) {
            return drop();
        }
    }
    if (!DoAddFolder(node))
        return drop();
    // Recorded after the last point where the root can be refused, so fRoots holds no item whose
    // node was dropped.
    fRoots.push_back(item);
    if (pExpand && !ComponentState().Contains(classlib::csLoading) && !NoFillOnStartup())
        node->Expand(false);
    TNotificationEvents filter{};
    // The links folder also listens for files being created and deleted, on top of the notifier's
    // usual events. Other roots pass the empty filter.
    if (IsSpecial(item.Get(), TKivShellFolder::SF_LINKS)) {
        filter = fShellChangeNotifier->EventFilter();
        filter.Include(TNotificationEvent::neFileCreate);
        filter.Include(TNotificationEvent::neFileDelete);
    }
    fShellChangeNotifier->AddItemIdList(item.Get(), filter);
    return node;
}

void TKivShellTree::ClearRoots()
{
    // The selection is let go before the nodes are cleared, so it does not point at a node being
    // deleted.
    SetSelected(nullptr);
    fRoots.clear();
    Items().Clear();
    fHistory->Clear();
}

TKivShellFolder TKivShellTree::RootedAt() const
{
    // Automatic mode answers with the Desktop whichever roots are shown, so fRoots is not
    // consulted.
    if (fMultipleRoots == TMultipleRoots::mrAuto)
        return TKivShellFolder::SF_DESKTOP;
    if (fRoots.empty())
        return TKivShellFolder::SF_INVALID;
    return fRoots.front()->SpecialFolder();
}

void TKivShellTree::SetRootedAt(TKivShellFolder pValue)
{
    // Setting the same kind again does nothing, except for a file-system folder: two different
    // paths share that kind, so equality does not mean the root is unchanged.
    if (fMultipleRoots == TMultipleRoots::mrSingleRoot && Items().Count() > 0 && RootedAt() == pValue &&
        pValue != TKivShellFolder::SF_FILESYSTEMFOLDER)
        return;
    // Taken before the nodes are cleared below; FillRoots then tries to select the same folder
    // under the new root.
    if (IItemIdListPtr selected = SelectedItemIdList())
        fInitialSelection = selected;
    // Choosing a root ends automatic mode, but not while the component is being loaded, when the
    // stored mode has to stand.
    if (fMultipleRoots == TMultipleRoots::mrAuto && !ComponentState().Contains(classlib::csLoading))
        fMultipleRoots = TMultipleRoots::mrSingleRoot;
    if (fMultipleRoots == TMultipleRoots::mrSingleRoot || fMultipleRoots == TMultipleRoots::mrFirstLevel) {
        SetSelected(nullptr);
        fRoots.clear();
        Items().Clear();
    }
    if (pValue == TKivShellFolder::SF_FILESYSTEMFOLDER) {
        if (!fRootedAtFileSystemFolder.empty())
            fRoots.push_back(TKivItemIdList::Create(fRootedAtFileSystemFolder));
    } else {
        // Without this SingleRootItem would keep preferring the old path to the kind chosen here.
        fRootedAtFileSystemFolder.clear();
        IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(pValue);
        if (item && !item->IsInvalid())
            fRoots.push_back(item);
    }
    // Before the window exists only the wish is recorded in fRoots, where a later FillRoots reads
    // it through SingleRootItem.
    if (HandleAllocated())
        FillRoots();
}

void TKivShellTree::SetRootedAtFileSystemFolder(const std::wstring& pValue)
{
    // An empty path only forgets the stored one; the roots shown stay as they are until the next
    // fill.
    if (pValue.empty()) {
        fRootedAtFileSystemFolder.clear();
        return;
    }
    // The check comes before any change, so a file or a missing path raises and leaves the present
    // root alone.
    const DWORD attributes = GetFileAttributesW(pValue.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        RaiseMessage(L"TKivShellTree cannot be rooted at a file or non existing folder. Path: " + pValue);
    // SetRootedAt reads this member to create the root item, so it has to be set first.
    fRootedAtFileSystemFolder = pValue;
    SetRootedAt(TKivShellFolder::SF_FILESYSTEMFOLDER);
}

void TKivShellTree::SetMultipleRoots(TMultipleRoots pValue)
{
    if (pValue == fMultipleRoots)
        return;
    fMultipleRoots = pValue;
    // FillRoots returns at once in this mode, so the old nodes have to be cleared here. In the
    // other modes it clears them itself.
    if (pValue == TMultipleRoots::mrMultipleRoots) {
        SetSelected(nullptr);
        fRoots.clear();
        Items().Clear();
    }
    if (HandleAllocated())
        FillRoots();
}

// ----- Expansion

TEnumResult TKivShellTree::StartEnumeration(TKivShellTreeNode* /*pNode*/, TNavora& pNavora)
{
    // The first step passes the notifier and may answer that the folder is read in the background.
    // The later steps in LoadChildren call Next without it and run in place.
    return pNavora.Next(fShellChangeNotifier.get());
}

// A node holds one piece of background work at a time; the earlier one is terminated before the
// new one takes its place.
void TKivShellTree::KeepBackgroundWork(TKivShellTreeNode* pNode, platform::ComPtr<IWorkItem> pWork)
{
    if (pNode->fBackgroundWork)
        pNode->fBackgroundWork->Terminate();
    pNode->fBackgroundWork = std::move(pWork);
}

namespace {

// Resets the pointer as well, so calling it again, or on a node without background work, does
// nothing.
void TerminateWork(platform::ComPtr<IWorkItem>& pWork)
{
    if (pWork) {
        pWork->Terminate();
        pWork.Reset();
    }
}

} // namespace

// Fills a node on its first expansion. A quick folder is read and finished here; for a slow one
// the method returns with the loading flag set and the navigator kept in the node, until
// EndLoading or CancelLoading releases it.
void TKivShellTree::LoadChildren(TKivShellTreeNode* Node)
{
    // A node that has children or is loading is left alone, so expanding it again does not read
    // the folder twice.
    if (!Node->IsFolder() || Node->IsGap() || Node->IsLoading() || Node->Count() > 0 || !Node->AbsoluteItemIdList())
        return;
    if (FShellLink && !FShellLink->CanNavigate(this, Node->AbsoluteItemIdList()))
        return;
    TBusyCursor busy;
    TNodesUpdate update(Items());
    classlib::Assert(!Node->fNavora, L"fNavora should not be assigned here, otherwise we create a mem leak.",
                     L"ShellControls");
    Node->fNavora = std::make_unique<TNavora>(*fNavora);
    TNavora& navora = *Node->fNavora;
    try {
        navora.SetFolderIdList(IItemIdListPtr(Node->AbsoluteItemIdList()));
        // Kept so that PlainChildPath can name the children from this folder without binding it
        // again for each of them.
        RememberBoundFolder(Node, navora.ShellFolder());
        // The rules for the children ask the node's kind: a plain folder learns it with its path at once.
        if (IsPlainFileSystemChild(Node))
            PlainChildPath(Node);
        switch (StartEnumeration(Node, navora)) {
        case TEnumResult::sbnAsync:
            Node->fFlags |= TKivShellTreeNode::nfLoading;
            // A new serial for each background load lets objects from an earlier load of the same
            // node be told apart.
            ++Node->fLoadSerial;
            return;
        case TEnumResult::sbnOK:
            // StartEnumeration has already stepped onto the first item, so the loop handles an
            // item before it moves on. A plain while loop would lose the first child.
            do {
                if (AcceptChild(Node, navora, false))
                    AddChildNode(Node, navora, 0);
            } while (navora.Next());
            EndLoading(Node, true);
            return;
        case TEnumResult::sbnNoMoreItems:
            EndLoading(Node, true);
            return;
        }
    } catch (const ENavoraError&) {
        // A folder that fails midway keeps none of its children, and the navigator is released so
        // that the assertion above holds at the next attempt.
        Node->DeleteChildren();
        Node->fNavora.reset();
    }
}

void TKivShellTree::EndLoading(TKivShellTreeNode* Node, bool pSynchronous)
{
    Node->fFlags &= ~TKivShellTreeNode::nfLoading;
    // A background load placed each child in order as it came.
    if (pSynchronous || OnCompare) {
        Resort(Node);
    } else {
        // No sorting is needed, but both stages are still announced, so handlers see the same pair
        // after every load.
        DoSort(TSortStage::ssBeforeSort);
        DoSort(TSortStage::ssAfterSort);
    }
    TerminateWork(Node->fBackgroundWork);
    // Resort takes the bound folder from this navigator, so it may be released only after the
    // sort.
    Node->fNavora.reset();
    if (pSynchronous)
        Node->SetHasChildren(Node->Count() > 0);
    IItemIdList* item = Node->AbsoluteItemIdList();
    // Network paths and folders near the top, at depth 2 or less, are watched on their own once
    // loaded. Level 0 is left out because AddRoot registers those nodes, and the flag prevents a
    // second registration.
    if (Node->Level() > 0 && item && !(Node->fFlags & TKivShellTreeNode::nfRegistered)) {
        const std::wstring path = item->Path();
        if (platform::IsUncPath(path) || item->Depth() <= 2) {
            fShellChangeNotifier->AddItemIdList(item, false, {});
            Node->fFlags |= TKivShellTreeNode::nfRegistered;
        }
    }
}

void TKivShellTree::CancelLoading(TKivShellTreeNode* Node)
{
    Node->fFlags &= ~TKivShellTreeNode::nfLoading;
    // Freeing the navigator terminates its background enumeration; objects it handed over already are
    // stale by the load serial.
    TerminateWork(Node->fBackgroundWork);
    Node->fNavora.reset();
    // If the load ran under serial 5, the count is now 6, and anything still arriving with 5 no
    // longer matches.
    ++Node->fLoadSerial;
    Node->DeleteChildren();
    // With no children left and the button shown, the next expansion passes the checks in
    // LoadChildren and starts afresh.
    Node->SetHasChildren(true);
}

bool TKivShellTree::CanExpand(TTreeNode* Node)
{
    if (!TCustomTreeView::CanExpand(Node))
        return false;
    auto* node = static_cast<TKivShellTreeNode*>(Node);
    if (node->IsGap())
        return false;
    // The children are loaded before the expansion is allowed. The answer is true even if none
    // have come yet, so a node loading in the background can open and fill while it is open.
    LoadChildren(node);
    return true;
}

bool TKivShellTree::CanCollapse(TTreeNode* Node)
{
    if (!TCustomTreeView::CanCollapse(Node))
        return false;
    auto* node = static_cast<TKivShellTreeNode*>(Node);
    // Only an unfinished load is thrown away; a node that is fully loaded keeps its children when
    // it closes.
    if (node->IsLoading())
        CancelLoading(node);
    return true;
}

namespace {

std::wstring LowerPath(std::wstring pPath)
{
    // Works in place on the copy passed by value and keeps the length, so the map's keys and the
    // paths looked up are lowered the same way.
    CharLowerBuffW(pPath.data(), static_cast<DWORD>(pPath.size()));
    return pPath;
}

// The kind of a file-system folder by its path: the first special folder with that path, in the order the
// item's own determination compares them; an ordinary file-system folder otherwise.
TKivShellFolder SpecialFolderOfPath(const std::wstring& pPath)
{
    // Built once, at the first call, because creating every special folder is costly. A special
    // folder moved to another path later is not noticed.
    static const std::unordered_map<std::wstring, TKivShellFolder> byPath = [] {
        std::unordered_map<std::wstring, TKivShellFolder> paths;
        // Relies on the order of the enumeration: every kind between these two is tried, and the
        // order decides which wins a shared path.
        for (int i = static_cast<int>(TKivShellFolder::SF_BITBUCKET); i <= static_cast<int>(TKivShellFolder::SF_QUICKLAUNCH);
             ++i) {
            try {
                const auto kind = static_cast<TKivShellFolder>(i);
                IItemIdListPtr special = TKivItemIdList::CreateForSpecialFolder(kind, true);
                if (!special || special->IsInvalid() || special->Depth() == 0)
                    continue;
                const std::wstring path = special->Path();
                // A path already present is not replaced by emplace, so the first kind wins. A
                // Desktop item that has a path is entered as the Desktop directory, since a path
                // names the file-system folder and not the top of the namespace.
                if (!path.empty())
                    paths.emplace(LowerPath(path), kind == TKivShellFolder::SF_DESKTOP
                                                       ? TKivShellFolder::SF_DESKTOPDIRECTORY
                                                       : kind);
            } catch (const std::exception&) {
            }
        }
        return paths;
    }();
    auto found = byPath.find(LowerPath(pPath));
    return found == byPath.end() ? TKivShellFolder::SF_FILESYSTEMFOLDER : found->second;
}

} // namespace

void TKivShellTree::RememberBoundFolder(TKivShellTreeNode* pNode, platform::ComPtr<IShellFolder> pFolder)
{
    // The limit on bound folders kept, so that browsing a large tree does not hold every folder
    // object open.
    constexpr std::size_t kKept = 32;
    if (!pFolder || !pNode->AbsoluteItemIdList())
        return;
    // The node's old entry goes first, which keeps one entry for each node and moves a renewed one
    // to the end. With 32 entries, renewing one leaves 31 and evicts nothing, while a new node
    // pushes out the front, the oldest.
    std::erase_if(fBoundFolders, [&](const TBoundFolder& b) { return b.NodeId == pNode->Id(); });
    if (fBoundFolders.size() >= kKept)
        fBoundFolders.erase(fBoundFolders.begin());
    fBoundFolders.push_back({pNode->Id(), IItemIdListPtr(pNode->AbsoluteItemIdList()), std::move(pFolder)});
}

platform::ComPtr<IShellFolder> TKivShellTree::BoundFolderOf(TKivShellTreeNode* pNode)
{
    // Node ids never come back; a renamed node keeps its id but has a new item.
    for (auto it = fBoundFolders.rbegin(); it != fBoundFolders.rend(); ++it)
        if (it->NodeId == pNode->Id() && it->Item.Get() == pNode->AbsoluteItemIdList())
            return it->Folder;
    // On a miss the folder is bound and remembered, so the node's siblings and children find it
    // next time. A failure to bind leaves as ENavoraError, which PlainChildPath catches.
    TNavora navora(*fNavora);
    navora.SetFolderIdList(IItemIdListPtr(pNode->AbsoluteItemIdList()));
    platform::ComPtr<IShellFolder> folder = navora.ShellFolder();
    RememberBoundFolder(pNode, folder);
    return folder;
}

std::wstring TKivShellTree::PlainChildPath(TKivShellTreeNode* pNode)
{
    TKivShellTreeNode* parent = pNode->GetParent();
    IItemIdList* relative = pNode->RelativeItemIdList();
    if (parent && relative && parent->AbsoluteItemIdList()) {
        try {
            if (platform::ComPtr<IShellFolder> folder = BoundFolderOf(parent)) {
                std::wstring path =
                    platform::FolderDisplayNameOf(folder.Get(), relative->WindowsPointer(), SHGDN_FORPARSING);
                // Only a drive or network path is stored in the item. Any other parsing name is
                // ignored, and the item is asked for its path below.
                if (platform::StartsWithDriveLetter(path) || platform::IsUncPath(path)) {
                    // The item keeps what was learnt: its path, and its special-folder kind by that path (a
                    // child of a plain folder is a special one only as a file-system folder); determining the
                    // kind otherwise compares it with every special folder where the platform has no
                    // known-folder manager, milliseconds a folder under Wine.
                    IItemIdList* item = pNode->AbsoluteItemIdList();
                    TKivItemIdListAccess::SetStoredPath(item, path);
                    TKivItemIdListAccess::SetSpecialFolder(item, SpecialFolderOfPath(path));
                    return path;
                }
            }
        } catch (const ENavoraError&) {
        }
    }
    return pNode->AbsoluteItemIdList()->Path();
}

// ----- Sorting

void TKivShellTree::Resort(TKivShellTreeNode* aNode)
{
    // Nothing to order with fewer than two children, or with no node; the two stages are announced
    // all the same.
    if (!aNode || aNode->Count() < 2) {
        DoSort(TSortStage::ssBeforeSort);
        DoSort(TSortStage::ssAfterSort);
        return;
    }
    DoSort(TSortStage::ssBeforeSort);
    try {
        // The navigator that loaded the children stands on the folder already; binding it again from the
        // Desktop costs a few milliseconds a level.
        platform::ComPtr<IShellFolder> folder;
        // The navigator's folder is used only if it stands on this very item; after the load is
        // over, or for a renamed node, the folder is bound anew.
        if (aNode->fNavora && aNode->fNavora->FolderIdList().Get() == aNode->AbsoluteItemIdList())
            folder = aNode->fNavora->ShellFolder();
        if (!folder) {
            TNavora navora(*fNavora);
            navora.SetFolderIdList(IItemIdListPtr(aNode->AbsoluteItemIdList()));
            folder = navora.ShellFolder();
        }
        aNode->CustomSort(
            [&](TTreeNode* a, TTreeNode* b, LPARAM) {
                auto* left = static_cast<TKivShellTreeNode*>(a);
                auto* right = static_cast<TKivShellTreeNode*>(b);
                int result = 0;
                if (folder && left->RelativeItemIdList() && right->RelativeItemIdList()) {
                    const HRESULT hr = folder->CompareIDs(0, left->RelativeItemIdList()->WindowsPointer(),
                                                          right->RelativeItemIdList()->WindowsPointer());
                    // The order comes as a signed 16-bit number in the low word. A code of 0xFFFF
                    // means -1, "before", but without the cast it would read as 65535, "after". A
                    // failed comparison counts as equal.
                    result = SUCCEEDED(hr) ? static_cast<short>(HRESULT_CODE(hr)) : 0;
                } else {
                    result = left->Compare(right, nullptr);
                }
                // The handler is called after the shell's comparison and is given its result.
                if (OnCompare)
                    OnCompare(this, a, b, 0, result);
                return result;
            },
            0, false);
    } catch (...) {
        // The closing stage is announced on failure too, so a handler that began something in the
        // first stage can end it; the exception then goes on to the caller.
        DoSort(TSortStage::ssAfterSort);
        throw;
    }
    DoSort(TSortStage::ssAfterSort);
}

int TKivShellTree::DoCompare(TTreeNode* Node1, TTreeNode* Node2, LPARAM Data)
{
    auto* left = static_cast<TKivShellTreeNode*>(Node1);
    // Compares through the nodes themselves, without the bound parent folder that Resort uses for
    // its shell comparison.
    int result = left->Compare(static_cast<TKivShellTreeNode*>(Node2), nullptr);
    if (OnCompare)
        OnCompare(this, Node1, Node2, Data, result);
    return result;
}

} // namespace navora
