// The shell tree's nodes: the node class, the typed node collection, construction of the tree, node ids,
// captions, the child-accepting rule, adding child nodes and loading a node's data (icons in work items).
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Exceptions.h"
#include "classlib/Screen.h"
#include "navora/Navora.ShellControlHelper.h"
#include "navora/Navora.SystemImageList.h"
#include "platform/FileSystem.h"
#include "shell/KivItemIdList.h"
#include "threading/Kiv.Threading.h"

#include <shlobj.h>

namespace navora {

using classlib::TTreeNode;

// ----- TKivShellTreeNode

TKivShellTreeNode::TKivShellTreeNode(classlib::TTreeNodes* AOwner) : TTreeNode(AOwner)
{
}

// Undoes what the tree and its notifier hold about this node. Both are reached through
// ShellTree(), so they must still exist; ~TKivShellTree clears the items in its body for that
// reason, since its own members would be gone by the time the base class destructor ran.
TKivShellTreeNode::~TKivShellTreeNode()
{
    fCancellationToken.Reset();
    if (fBackgroundWork)
        fBackgroundWork->Terminate();
    fNavora.reset();
    if (TKivShellTree* tree = ShellTree()) {
        // Only nodes flagged nfRegistered gave their item to the notifier, so only these take it
        // back.
        if ((fFlags & nfRegistered) && fAbsoluteItemIdList && tree->fShellChangeNotifier)
            tree->fShellChangeNotifier->RemoveItemIdList(fAbsoluteItemIdList.Get());
        // From here NodeById no longer finds the id, so an icon result that arrives late meets a
        // null and not a dangling pointer.
        tree->UnregisterNode(this);
        // The tree keeps raw pointers to the nodes under a drag and drop. They are cleared here
        // because nothing else tells the tree that the node is gone.
        if (tree->fDropItem == this) {
            tree->fDropItem = nullptr;
            tree->fItemDropTarget = nullptr;
        }
        if (tree->fDragNode == this)
            tree->fDragNode = nullptr;
    }
}

// The cast is unchecked: these nodes must live in a TKivShellTree. The result can be null, and
// callers test it before use.
TKivShellTree* TKivShellTreeNode::ShellTree() const noexcept
{
    return static_cast<TKivShellTree*>(TreeView());
}

// Takes both lists by value and moves them in. The relative list is the item as seen from its
// parent folder, the absolute one starts at the Desktop; Compare needs the two to describe the
// same item.
void TKivShellTreeNode::SetItemIdLists(IItemIdListPtr pRelative, IItemIdListPtr pAbsolute)
{
    fRelativeItemIdList = std::move(pRelative);
    fAbsoluteItemIdList = std::move(pAbsolute);
}

void TKivShellTreeNode::Refresh(bool Recursive)
{
    if (TKivShellTree* tree = ShellTree())
        tree->RefreshNode(this, Recursive, true);
}

// Expands the node through the base class without its recursion, then walks the children itself so
// that only folders are expanded further.
void TKivShellTreeNode::Expand(bool Recurse)
{
    classlib::TCursor saved = classlib::Screen().Cursor();
    classlib::Screen().SetCursor(classlib::crHourGlass);
    TKivShellTree* tree = ShellTree();
    // Marks the node as having children before the base class expands it, even if an earlier check
    // cleared the mark. Direct children of Quick Access are left out, as they are kept without an
    // expand button.
    if (!(GetParent() && tree && tree->IsQuickAccess(GetParent())))
        SetHasChildren(true);
    TTreeNode::Expand(false);
    // A recursive expansion goes on while expanding added nodes: each child folder in turn.
    if (Recurse)
        for (int i = 0; i < Count(); ++i)
            if (GetItem(i)->IsFolder())
                GetItem(i)->Expand(true);
    classlib::Screen().SetCursor(saved);
}

// Orders two nodes: negative, zero or positive as in a comparison function, despite the HRESULT
// type. A missing node or item list counts as equal. Siblings are compared by the shell folder
// when a navigator is given, and pNavora must then stand in their common parent, because relative
// ids mean nothing elsewhere.
HRESULT TKivShellTreeNode::Compare(TKivShellTreeNode* pNode, TNavora* pNavora)
{
    if (!pNode || !pNode->fAbsoluteItemIdList || !fAbsoluteItemIdList)
        return 0;
    if (pNavora && pNode->Parent() == Parent() && fRelativeItemIdList && pNode->fRelativeItemIdList) {
        platform::ComPtr<IShellFolder> folder = pNavora->ShellFolder();
        if (folder) {
            HRESULT hr = folder->CompareIDs(0, fRelativeItemIdList->WindowsPointer(),
                                            pNode->fRelativeItemIdList->WindowsPointer());
            // CompareIDs puts its answer in the low 16 bits as a signed number, so the cast to
            // short is what restores the sign: a code of 0xFFFF becomes -1, where without the cast
            // it would read as 65535. A failed comparison counts as equal.
            return SUCCEEDED(hr) ? static_cast<short>(HRESULT_CODE(hr)) : 0;
        }
    }
    // Reached for nodes with different parents, or when no navigator or folder is at hand;
    // absolute lists can be compared without a common folder.
    return fAbsoluteItemIdList->CompareTo(pNode->fAbsoluteItemIdList.Get(), TItemIdListComparison::ilcDisplay);
}

HRESULT TKivShellTreeNode::Compare(IItemIdList* pAbsoluteItemIdList)
{
    if (!fAbsoluteItemIdList || !pAbsoluteItemIdList)
        return 0;
    return fAbsoluteItemIdList->CompareTo(pAbsoluteItemIdList, TItemIdListComparison::ilcDisplay);
}

// Asks the shell for the item's drop target. Null means that the node takes no drop: no tree, no
// item, an ENavoraError on the way, or an object without the interface. Other exceptions pass
// through.
platform::ComPtr<IDropTarget> TKivShellTreeNode::GetDropTarget()
{
    TKivShellTree* tree = ShellTree();
    if (!tree || !fAbsoluteItemIdList)
        return nullptr;
    try {
        // Works on a copy, so that the tree's own navigator is not the one sent to this item.
        TNavora navora(*tree->fNavora);
        navora.SetAbsoluteItemIdList(fAbsoluteItemIdList);
        platform::ComPtr<IUnknown> unknown = navora.GetUIObject(IID_IDropTarget);
        platform::ComPtr<IDropTarget> target;
        if (unknown)
            unknown->QueryInterface(IID_PPV_ARGS(target.Put()));
        return target;
    } catch (const ENavoraError&) {
        return nullptr;
    }
}

TKivShellFolder TKivShellTreeNode::SpecialFolder() const
{
    return fAbsoluteItemIdList ? fAbsoluteItemIdList->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

// Prefers the physical path, and gives an empty string for a node without an item, so callers need
// no null test.
std::wstring TKivShellTreeNode::FullPath() const
{
    return fAbsoluteItemIdList ? fAbsoluteItemIdList->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical)
                               : std::wstring();
}

// ----- TKivShellTreeNodes

TKivShellTreeNode* TKivShellTreeNodes::AddShellNode(TKivShellTreeNode* pParent, const std::wstring& pCaption)
{
    // A null parent makes a root node. The cast below holds because CreateNode refuses node
    // classes that don't derive from TKivShellTreeNode.
    TTreeNode* node = pParent ? fTree->Items().AddChild(pParent, pCaption) : fTree->Items().Add(nullptr, pCaption);
    return static_cast<TKivShellTreeNode*>(node);
}

// An index outside 0 to Count() - 1 gives null instead of reaching the base collection.
TKivShellTreeNode* TKivShellTreeNodes::GetNodeFromIndex(int Index) const
{
    if (Index < 0 || Index >= fTree->Items().Count())
        return nullptr;
    return static_cast<TKivShellTreeNode*>(fTree->Items().Item(Index));
}

TKivShellTreeNode* TKivShellTreeNodes::GetFirstNode() const
{
    return static_cast<TKivShellTreeNode*>(fTree->Items().GetFirstNode());
}

int TKivShellTreeNodes::Count() const
{
    return fTree->Items().Count();
}

void TKivShellTreeNodes::Clear()
{
    fTree->Items().Clear();
}

void TKivShellTreeNodes::BeginUpdate()
{
    fTree->Items().BeginUpdate();
}

void TKivShellTreeNodes::EndUpdate()
{
    fTree->Items().EndUpdate();
}

// ----- TKivShellTree: construction

TKivShellTree::TKivShellTree(classlib::TComponent* AOwner) : TCustomTreeView(AOwner)
{
    SetWidth(200);
    SetHeight(300);
    SetHideSelection(false);
    TCustomTreeView::SetChangeDelay(0);
    SetShowLines(false);
    SetDoubleBuffered(true);
    SetRightClickSelect(true);
    fNavora = std::make_unique<TNavora>();
    fNavora->SetShowErrorMessages(false);
    fNavora->SetForNavigation(true);
    fNavora->SetFileSystemOnly(false);
    // OnContextMenuSelect is looked up at the time of the call, so a handler assigned after
    // construction is still reached.
    fNavora->OnContextMenuSelect = [this](const std::wstring& pCommand, bool& pExecute) {
        if (OnContextMenuSelect)
            OnContextMenuSelect(pCommand, pExecute);
    };
    // The Desktop is the root until other roots are set.
    fRoots.push_back(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP));
    fShellChangeNotifier = std::make_unique<TKivShellChangeNotifier>(nullptr);
    fShellChangeNotifier->SetNotifyAsynchronously(true);
    fShellChangeNotifier->OnChangePIDL = [this](classlib::TObject* pSender, TNotificationEvent pEvent,
                                                const IItemIdListPtr& p1,
                                                const IItemIdListPtr& p2) { OnChangePIDL(pSender, pEvent, p1, p2); };
    // File creation and renaming are absent from this starting set; SetShowOptions adds or removes
    // them as files are shown or hidden.
    TNotificationEvents filter{TNotificationEvent::neFileDelete,   TNotificationEvent::neDriveAdd,
                               TNotificationEvent::neDriveRemove,  TNotificationEvent::neShellDriveAdd,
                               TNotificationEvent::neMediaInsert,  TNotificationEvent::neMediaRemove,
                               TNotificationEvent::neFolderCreate, TNotificationEvent::neFolderDelete,
                               TNotificationEvent::neFolderRename, TNotificationEvent::neFolderUpdate,
                               TNotificationEvent::neNetShare};
    fShellChangeNotifier->SetEventFilter(filter);
    fHistory = TPidlHistory::Create();
    fCancellationToken.Token();
    EnsureInbox();
}

// Tears down in a fixed order: cancel the work and close the inbox first, so that no queued change
// is applied to a tree that is losing its nodes, then leave the shell link, then drop the nodes
// and last the notifier they deregister from.
TKivShellTree::~TKivShellTree()
{
    fDestroying = true;
    fCancellationToken.Cancel();
    if (fInbox)
        fInbox->Close();
    if (FShellLink)
        FShellLink->UnregisterShellControl(this);
    // The nodes reach the notifier and the id map while they go: they go first.
    Items().Clear();
    fShellChangeNotifier.reset();
}

// Builds the queue through which changes, icon results among them, reach the tree. Each slice of
// changes is wrapped in BeginUpdate and EndUpdate, so a burst of icons does not repaint the tree
// once per icon.
void TKivShellTree::EnsureInbox()
{
    classlib::TInbox<TChange>::THandlers handlers;
    handlers.Apply = [this](TChange& pChange) { ApplyChange(pChange); };
    handlers.SliceBegin = [this] { Items().BeginUpdate(); };
    handlers.SliceEnd = [this] { Items().EndUpdate(); };
    fInbox = classlib::TInbox<TChange>::Create(std::move(handlers));
}

HRESULT STDMETHODCALLTYPE TKivShellTree::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // IUnknown is answered through one fixed base, as COM identity requires: the tree has several
    // interface bases with different addresses, and clients compare IUnknown pointers to tell
    // objects apart.
    if (riid == IID_IUnknown || riid == __uuidof(IKivShellControl))
        *ppv = static_cast<IKivShellControl*>(this);
    else if (riid == __uuidof(IKivSupportsFilter))
        *ppv = static_cast<IKivSupportsFilter*>(this);
    else if (riid == __uuidof(IIconViewer))
        *ppv = static_cast<IIconViewer*>(this);
    else if (riid == __uuidof(ICheckBoxViewer))
        *ppv = static_cast<ICheckBoxViewer*>(this);
    else if (riid == __uuidof(IUICommandInvokable))
        *ppv = static_cast<IUICommandInvokable*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

// Makes each node of the tree. A handler of OnCreateNodeClass may swap the class before the node
// is built; the result is then checked and registered under a new id.
std::unique_ptr<TTreeNode> TKivShellTree::CreateNode()
{
    classlib::TTreeNodeClass nodeClass = [](classlib::TTreeNodes* pOwner) -> std::unique_ptr<TTreeNode> {
        return std::make_unique<TKivShellTreeNode>(pOwner);
    };
    if (OnCreateNodeClass)
        OnCreateNodeClass(this, nodeClass);
    std::unique_ptr<TTreeNode> node = nodeClass(&Items());
    // This run-time check is what the unchecked casts to TKivShellTreeNode elsewhere rely on. When
    // it throws, the unique_ptr frees the rejected node, which has not been registered yet.
    auto* shellNode = dynamic_cast<TKivShellTreeNode*>(node.get());
    if (!shellNode)
        throw classlib::EInvalidArgument(
            L"Internal Error: TKivShellTree.OnCreateNodeClass.ItemClass must inherit from TKivShellTreeNode.");
    RegisterNode(shellNode);
    return node;
}

// Gives the node the next number of a rising counter. Work items carry this id instead of a
// pointer, and since a deleted node's number isn't handed to a later node, an old result can't
// land on the wrong one.
void TKivShellTree::RegisterNode(TKivShellTreeNode* pNode)
{
    pNode->fId = fNextNodeId++;
    fNodesById[pNode->fId] = pNode;
}

void TKivShellTree::UnregisterNode(TKivShellTreeNode* pNode) noexcept
{
    fNodesById.erase(pNode->fId);
}

// Null is a normal answer here: the node may have been deleted while its work was under way.
TKivShellTreeNode* TKivShellTree::NodeById(std::uint64_t pId) const
{
    auto found = fNodesById.find(pId);
    return found == fNodesById.end() ? nullptr : found->second;
}

bool TKivShellTree::IsLoadingOrDesigning() const noexcept
{
    return ComponentState().Contains(classlib::csLoading) || ComponentState().Contains(classlib::csDesigning);
}

void TKivShellTree::SetOption(TKivShellShowOption o, bool pValue)
{
    // Changes a copy, because SetShowOptions returns early when the value equals the field;
    // editing fShowOptions directly would suppress the refresh.
    TKivShellShowOptions options = fShowOptions;
    if (pValue)
        options.Include(o);
    else
        options.Exclude(o);
    SetShowOptions(options);
}

void TKivShellTree::SetShowOptions(TKivShellShowOptions pValue)
{
    if (pValue == fShowOptions)
        return;
    // Stored before the steps below, so that the refresh at the end rebuilds the tree under the
    // new options.
    fShowOptions = pValue;
    fNavora->SetShowErrorMessages(false);
    fNavora->SetFileSystemOnly(pValue.Contains(TKivShellShowOption::soFileSystemOnly));
    TNotificationEvents filter = fShellChangeNotifier->EventFilter();
    // Folder updates are wanted without files too: the notifier reports changes that came faster than it
    // could deliver them one by one (new sub-folders among them) as an update of their folder.
    for (TNotificationEvent e : {TNotificationEvent::neFileCreate, TNotificationEvent::neFileRename}) {
        if (ShowFiles())
            filter.Include(e);
        else
            filter.Exclude(e);
    }
    fShellChangeNotifier->SetEventFilter(filter);
    // While the component is being loaded its other properties may still change, so the refresh is
    // left out.
    if (!ComponentState().Contains(classlib::csLoading))
        FullRefresh();
}

void TKivShellTree::SetFileSystemOnly(bool pValue)
{
    SetOption(TKivShellShowOption::soFileSystemOnly, pValue);
}

void TKivShellTree::SetFilter(const std::wstring& pValue)
{
    if (pValue == fNavora->Filter())
        return;
    // The navigator itself holds the filter, there is no second copy in the tree; AcceptChild
    // applies it through FilterMatch.
    fNavora->SetFilter(pValue);
    if (!ComponentState().Contains(classlib::csLoading))
        FullRefresh();
}

bool TKivShellTree::AutomaticRefresh() const
{
    // The notifier's enabled state is the property's only storage.
    return fShellChangeNotifier->Enabled();
}

void TKivShellTree::SetAutomaticRefresh(bool pValue)
{
    fShellChangeNotifier->SetEnabled(pValue);
}

void TKivShellTree::SetUseSystemStyles(bool pValue)
{
    if (pValue == fUseSystemStyles)
        return;
    fUseSystemStyles = pValue;
    // Switching the styles on also selects the system font; switching them off leaves the font as
    // it is.
    if (pValue)
        SetUseSystemFont(true);
    // The style is applied to a window, so without a handle only the field changes.
    if (HandleAllocated() && !ComponentState().Contains(classlib::csLoading))
        TShellControlHelper::ApplyExplorerStyle(this, !pValue);
}

void TKivShellTree::SetShowOverlayIcons(bool pValue)
{
    if (pValue == fShowOverlayIcons)
        return;
    // Overlays are requested in LoadNodeData on a full load, hence the full refresh to bring them
    // in or remove them.
    fShowOverlayIcons = pValue;
    FullRefresh();
}

void TKivShellTree::SetSingleSpacedRoots(bool pValue)
{
    if (pValue == fSingleSpacedRoots)
        return;
    fSingleSpacedRoots = pValue;
    // The roots are rebuilt from nothing, so expanded branches are lost. Without a window there is
    // nothing to rebuild yet.
    if (HandleAllocated() && !ComponentState().Contains(classlib::csLoading)) {
        Items().Clear();
        FillRoots();
    }
}

// ----- Captions, children

std::wstring TKivShellTree::CaptionOf(IItemIdList* pItem)
{
    // A caption must not stop the tree from filling: if the formatted name fails, the plain
    // in-folder name is used, or an empty text without an item.
    try {
        return TShellControlHelper::GetDisplayName(pItem, fFileNameFormat, ShowShellNames());
    } catch (const classlib::Exception&) {
        return pItem ? pItem->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder) : std::wstring();
    }
}

// Judges the parent, not the node: true if the parent lies below the Desktop (depth above 0) and
// is an ordinary directory. Root nodes have no parent and give false. Callers use it to choose a
// cheaper route that avoids asking the shell about each child.
bool TKivShellTree::IsPlainFileSystemChild(TKivShellTreeNode* pNode) const
{
    TKivShellTreeNode* parent = pNode ? pNode->GetParent() : nullptr;
    IItemIdList* parentItem = parent ? parent->AbsoluteItemIdList() : nullptr;
    return parentItem && parentItem->Depth() > 0 && parentItem->SpecialFolder() == TKivShellFolder::SF_FILESYSTEMFOLDER;
}

bool TKivShellTree::IsLinksFolder(TKivShellTreeNode* pNode) const
{
    // A child of a plain file-system folder is the Links folder only by its path: determining its special
    // folder compares it with every special folder where the platform has no known-folder manager.
    if (IsPlainFileSystemChild(pNode)) {
        // Determined once, at the first call, and kept for the life of the process.
        static const std::wstring links = [] {
            IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_LINKS);
            return item && !item->IsInvalid() ? item->Path() : std::wstring();
        }();
        // Without a Links folder the path is empty; this test keeps a child whose own path is
        // empty from matching it.
        if (links.empty())
            return false;
        const std::wstring path = const_cast<TKivShellTree*>(this)->PlainChildPath(pNode);
        // An ordinal comparison that ignores case, as Windows paths do, and does not depend on the
        // user's language.
        return CompareStringOrdinal(path.c_str(), -1, links.c_str(), -1, TRUE) == CSTR_EQUAL;
    }
    // SpecialFolder keeps its answer on the item; IsSpecialFolder compares anew each time it says no.
    return pNode && pNode->AbsoluteItemIdList() &&
           pNode->AbsoluteItemIdList()->SpecialFolder() == TKivShellFolder::SF_LINKS;
}

bool TKivShellTree::IsQuickAccess(TKivShellTreeNode* pNode) const
{
    // Quick Access is a virtual folder of the Desktop, never inside a file-system folder.
    if (IsPlainFileSystemChild(pNode))
        return false;
    return pNode && pNode->AbsoluteItemIdList() &&
           pNode->AbsoluteItemIdList()->SpecialFolder() == TKivShellFolder::SF_QUICKACCESS;
}

// Decides whether the navigator's current item becomes a child of pParent. The tests run in turn
// and the first refusal ends them. pUnfiltered skips only the show options; the Desktop names, the
// Links and Quick Access rules and the filter still apply.
bool TKivShellTree::AcceptChild(TKivShellTreeNode* pParent, TNavora& pNavora, bool pUnfiltered)
{
    IItemIdListPtr relative = pNavora.ItemIdList();
    if (!relative)
        return false;
    // Depth 0 is the Desktop. Two of its entries are recognised by comparing their names with
    // texts from shell32.dll, which come in the system's display language. The first is refused
    // only if it is not a folder, the second in either case. A text that can't be loaded stays
    // empty and is not compared.
    if (pParent->AbsoluteItemIdList() && pParent->AbsoluteItemIdList()->Depth() == 0) {
        static const std::wstring s4161 = [] {
            wchar_t buffer[256] = {};
            LoadStringW(GetModuleHandleW(L"shell32.dll"), 4161, buffer, 256);
            return std::wstring(buffer);
        }();
        static const std::wstring s32012 = [] {
            wchar_t buffer[256] = {};
            LoadStringW(GetModuleHandleW(L"shell32.dll"), 32012, buffer, 256);
            return std::wstring(buffer);
        }();
        const std::wstring name = pNavora.GetShellObjectName(true);
        if ((!s4161.empty() && name == s4161 && !pNavora.IsFolder()) || (!s32012.empty() && name == s32012))
            return false;
    }
    if (!pUnfiltered && !ShownByOptions(pParent, pNavora))
        return false;
    if (IsLinksFolder(pParent) && pNavora.IsHidden())
        return false;
    // The bit test at the end binds tighter than &&, so it is evaluated as a whole. Quick Access
    // lists files beside folders, and SFGAO_STREAM picks out the files.
    if (!ShowFiles() && IsQuickAccess(pParent) && pNavora.GetAttributes(SFGAO_STREAM) & SFGAO_STREAM)
        return false;
    return pNavora.FilterMatch();
}

bool TKivShellTree::ShownByOptions(TKivShellTreeNode* pParent, TNavora& pNavora)
{
    IItemIdList* parentItem = pParent->AbsoluteItemIdList();
    if (!parentItem || parentItem->Depth() < 1 || parentItem->SpecialFolder() != TKivShellFolder::SF_FILESYSTEMFOLDER)
        return pNavora.ShowObjectAccordingShowOptions(fShowOptions);
    // The children of a plain file-system folder: the same rules from the attributes the folder gives at
    // once. The navigator's own test asks the absolute item, which binds its parent from the Desktop again
    // for every child (about 2 ms each under Wine). None of them is a special folder of the first level
    // (network, recycle bin), and a browsable file-system child is a folder.
    const ULONG a =
        pNavora.GetAttributes(SFGAO_FOLDER | SFGAO_HIDDEN | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_STREAM);
    const bool hidden = (a & SFGAO_HIDDEN) != 0;
    // The attributes were fetched in one request above, so this and the following tests cost no
    // further shell calls.
    if (!ShowFiles() && !(a & SFGAO_FOLDER))
        return false;
    if (!ShowHidden() && hidden)
        return false;
    // The name is fetched for hidden items only, which spares the call for most children. The size
    // test comes first because the comparison reads exactly six characters: "Recycler" matches on
    // its first six in either case, while "Recy" is too short and stays.
    if (!ShowRecycleBin() && hidden) {
        const std::wstring name = pNavora.ObjectName();
        if (name.size() >= 6 && CompareStringOrdinal(name.c_str(), 6, L"RECYCL", 6, TRUE) == CSTR_EQUAL)
            return false;
    }
    if (!FileSystemOnly())
        return true;
    // An item passes as part of the file system if it is in it or leads to it.
    if (!(a & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)))
        return false;
    // An archive such as a .zip can carry both the folder and the stream attribute. It passes the
    // folder test above, and is dropped here when files are not shown.
    return ShowFiles() || !(a & SFGAO_STREAM);
}

std::wstring TKivShellTree::ChildCaption(TNavora& pNavora, IItemIdList* pAbsolute)
{
    // The in-folder name is what the caption rule gives for shell names in the Auto format; the navigator
    // asks its bound folder for it.
    if (fFileNameFormat == TKivFileNameFormat::Auto && ShowShellNames())
        return pNavora.GetShellObjectName(true);
    return CaptionOf(pAbsolute);
}

// Finds by binary search the sibling before which the new item belongs, or null for the end. The
// siblings must already be in the order CompareIDs gives for column 0.
TKivShellTreeNode* TKivShellTree::SortedPosition(TKivShellTreeNode* pParent, TNavora& pNavora)
{
    platform::ComPtr<IShellFolder> folder = pNavora.ShellFolder();
    IItemIdListPtr relative = pNavora.ItemIdList();
    if (!folder || !relative || pParent->Count() == 0)
        return nullptr;
    // True if the new item sorts before the sibling. A sibling without an item, or a failed
    // comparison, counts as not before, which moves the search to the right; equal items therefore
    // go after the existing one.
    const auto less = [&](TKivShellTreeNode* pSibling) {
        if (!pSibling->RelativeItemIdList())
            return false;
        const HRESULT hr =
            folder->CompareIDs(0, relative->WindowsPointer(), pSibling->RelativeItemIdList()->WindowsPointer());
        return SUCCEEDED(hr) && static_cast<short>(HRESULT_CODE(hr)) < 0;
    };
    // The first sibling the new item sorts before (the siblings are in order).
    int low = 0, high = pParent->Count();
    // With siblings A, C, E, G and a new D: middle 2 is E, D sorts before it, high becomes 2;
    // middle 1 is C, it does not, low becomes 2. The search ends and E is returned, so D goes in
    // between C and E.
    while (low < high) {
        const int middle = (low + high) / 2;
        if (less(pParent->GetItem(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low < pParent->Count() ? pParent->GetItem(low) : nullptr;
}

// Turns the navigator's current item into a node under pParent. Null means that the item had no
// absolute id list or that OnAddFolder refused it. AcceptChild is not called here; that test is
// the caller's.
TKivShellTreeNode* TKivShellTree::AddChildNode(TKivShellTreeNode* pParent, TNavora& pNavora, std::uint16_t pFlags,
                                               bool pInSortOrder)
{
    IItemIdListPtr absolute = pNavora.AbsoluteItemIdList();
    if (!absolute)
        return nullptr;
    // With an OnCompare handler the siblings may follow another order, in which the shell's
    // comparison can't find a place, so the node is appended.
    TKivShellTreeNode* before = pInSortOrder && !OnCompare ? SortedPosition(pParent, pNavora) : nullptr;
    const std::wstring caption = ChildCaption(pNavora, absolute.Get());
    TKivShellTreeNode* node = before ? static_cast<TKivShellTreeNode*>(Items().Insert(before, caption))
                                     : fShellNodes.AddShellNode(pParent, caption);
    node->fTextColor = classlib::clWindowText;
    node->fTag = 1;
    // With files hidden, each added item is taken for a folder without asking the shell.
    const bool folder = !ShowFiles() || pNavora.IsFolder();
    node->fFlags = pFlags | (folder ? TKivShellTreeNode::nfFolder : 0);
    // Must come before DoAddFolder, whose event handler is given the path read from these lists.
    node->SetItemIdLists(pNavora.ItemIdList(), absolute);
    if (!DoAddFolder(node)) {
        // The node was already in the tree when the handler refused it; deleting it also removes
        // its id through the destructor.
        node->Delete();
        return nullptr;
    }
    // A folder offers an expand button until its data is loaded (when it is first painted), which asks the
    // shell whether it has sub-folders: asking for every child of a large folder here would cost more than
    // the enumeration itself.
    if (folder && !IsQuickAccess(pParent))
        node->SetHasChildren(true);
    // The node's data (icons, the precise child mark) is loaded when the control first paints it and asks
    // for its image: a folder of thousands of children pays for the rows on screen only.
    return node;
}

bool TKivShellTree::DoAddFolder(TKivShellTreeNode* Node)
{
    bool canAdd = true;
    // The handler may change the node's text as well as refuse it. A changed text sets
    // nfOwnCaption, which keeps a later full load from writing the shell's name over it.
    if (OnAddFolder) {
        const std::wstring caption = Node->Text();
        OnAddFolder(Node, Node->FullPath(), canAdd);
        if (canAdd && Node->Text() != caption)
            Node->fFlags |= TKivShellTreeNode::nfOwnCaption;
    }
    return canAdd;
}

void TKivShellTree::DoUpdatedFolder(TKivShellTreeNode* Node)
{
    if (OnUpdatedFolder)
        OnUpdatedFolder(this, Node);
}

void TKivShellTree::DoSort(TSortStage pStage)
{
    if (OnSort)
        OnSort(this, pStage);
}

// ----- Node data and icons

void TKivShellTree::LoadNodeData(TKivShellTreeNode* Node, bool pFull)
{
    if (!Node)
        throw classlib::EInvalidArgument(L"Node must not be null");
    // Gap nodes and nodes without an item have nothing to load, and are passed over without an
    // error.
    if (Node->IsGap() || !Node->AbsoluteItemIdList())
        return;
    if (Node->ImageIndex() < 0)
        Node->SetImageIndex(Node->IsFolder() ? TKivSystemImageList::GetFolderIconNumber(false)
                                             : TKivSystemImageList::GetIndexFromPathByExt(
                                                   Node->FullPath(), TKivImageListSize::si_Small, false));
    TKivIconTypes types{TKivIconType::itNormal};
    if (Node->Selected())
        types.Include(TKivIconType::itSelected);
    // Overlays are left to the full load, so the load started by painting doesn't ask for them.
    if (pFull && fShowOverlayIcons && !IsLinksFolder(Node->GetParent()))
        types.Include(TKivIconType::itOverlay);
    QueueIconWork(Node, types);
    TKivShellTreeNode* parent = Node->GetParent();
    // The expand mark is reconsidered only for folders below the root level that have no child
    // nodes and aren't loading. HasSubFolders stands last in the condition below, since it may
    // read the disk: with files shown, the mark is set without looking.
    if (parent && IsQuickAccess(parent))
        Node->SetHasChildren(false);
    else if (Node->IsFolder() && Node->Count() == 0 && !Node->IsLoading() && Node->Level() > 0)
        Node->SetHasChildren(ShowFiles() || IsLinksFolder(Node) || IsQuickAccess(Node) || HasSubFolders(Node));
    if (pFull) {
        // Root captions and captions set by the OnAddFolder handler are kept.
        if (Node->Level() > 0 && !(Node->fFlags & TKivShellTreeNode::nfOwnCaption))
            Node->SetText(CaptionOf(Node->AbsoluteItemIdList()));
        const bool dim = Node->AbsoluteItemIdList()->HasAttributes(SFGAO_HIDDEN | SFGAO_GHOSTED);
        Node->SetCut(dim);
    }
    LoadColorFlags(Node);
    LoadCheckState(Node, pFull);
    DoUpdatedFolder(Node);
}

bool TKivShellTree::HasSubFolders(TKivShellTreeNode* Node)
{
    // A plain file-system folder answers from one directory read: the shell's sub-folder attribute binds the
    // item from the Desktop and took about 20 ms a folder under Wine.
    IItemIdList* item = Node->AbsoluteItemIdList();
    // The same test as in IsPlainFileSystemChild, here to choose between the directory read and
    // the shell's attribute.
    TKivShellTreeNode* parent = Node->GetParent();
    if (parent && parent->AbsoluteItemIdList() && parent->AbsoluteItemIdList()->Depth() > 0 &&
        parent->AbsoluteItemIdList()->SpecialFolder() == TKivShellFolder::SF_FILESYSTEMFOLDER) {
        const std::wstring path = PlainChildPath(Node);
        // Only paths with a drive letter, like C:\Work, are read directly; network paths and empty
        // ones go to the shell attribute at the end.
        if (path.size() > 2 && path[1] == L':') {
            WIN32_FIND_DATAW data;
            platform::FindHandle find = platform::FindFirst(path + L"\\*", data);
            // A directory that can't be listed counts as having no sub-folders, so it gets no
            // expand button.
            if (!find)
                return false;
            bool found = false;
            do {
                // Skips the entries "." and "..", which are directories too and would make an
                // empty folder look filled. A name such as ".git" is kept, because its second
                // character is neither the end nor a dot.
                const bool dots = data.cFileName[0] == L'.' &&
                                  (data.cFileName[1] == 0 || (data.cFileName[1] == L'.' && data.cFileName[2] == 0));
                // Hidden directories count only when hidden items are shown; otherwise the button
                // would open an empty branch. The loop ends at the first match.
                found = !dots && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                        (ShowHidden() || !(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN));
            } while (!found && find.FindNext(data));
            return found;
        }
    }
    return item->HasAttributes(SFGAO_HASSUBFOLDER);
}

void TKivShellTree::QueueIconWork(TKivShellTreeNode* Node, TKivIconTypes pTypes)
{
    // The work item gets the node's id as its tag and no pointer to the node, which may be deleted
    // before the icon is ready. The answer comes back through SetItemImage.
    auto item = platform::ComPtr<IWorkItem>::Adopt(new TIconWorkItem(IItemIdListPtr(Node->AbsoluteItemIdList()), pTypes,
                                                                     this, static_cast<std::intptr_t>(Node->Id()),
                                                                     Node->fCancellationToken));
    TWorkerPool::GlobalInstance()->AddWorkItem(item, TPriority::Normal);
}

void STDMETHODCALLTYPE TKivShellTree::SetItemImage(int pIconIndex, TKivIconType pIconType, std::intptr_t pTag)
{
    if (pIconIndex < 0 || !fInbox)
        return;
    TChange change{};
    change.IsIcon = true;
    change.IconIndex = pIconIndex;
    change.IconType = pIconType;
    change.NodeId = static_cast<std::uint64_t>(pTag);
    fInbox->Push(std::move(change));
}

void TKivShellTree::GetImageIndex(TTreeNode* Node)
{
    auto* node = static_cast<TKivShellTreeNode*>(Node);
    // A negative image index marks a node whose data has not been loaded, so this is where the
    // delayed load begins.
    if (node->ImageIndex() < 0 && !node->IsGap() && node->AbsoluteItemIdList())
        LoadNodeData(node, false);
    TCustomTreeView::GetImageIndex(Node);
}

void TKivShellTree::Delete(TTreeNode* Node)
{
    TCustomTreeView::Delete(Node);
}

} // namespace navora
