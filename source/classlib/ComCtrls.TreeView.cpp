// TCustomTreeView: construction, selection and sorting.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.TreeView.h"
#include "classlib/ComCtrls.Common.h"

#include <unordered_map>

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// TCustomTreeView

TCustomTreeView::TCustomTreeView(TComponent* AOwner) : TWinControl(AOwner), fNodes(std::make_unique<TTreeNodes>(this))
{
    SetTabStop(true);
    UpdateBounds(0, 0, 121, 97);
    // The same name gives the same number throughout the session, apart from the messages the
    // control uses itself.
    fUndoMessage = RegisterWindowMessageW(L"classlib.TreeView.UndoExpansion");
    // When a list reports a change, its handle is given to the control again, since the list may
    // have made a new one.
    fImagesChangeLink.OnChange = [this](TObject*) { ApplyImageList(TVSIL_NORMAL); };
    fStateChangeLink.OnChange = [this](TObject*) { ApplyImageList(TVSIL_STATE); };
}

TCustomTreeView::~TCustomTreeView()
{
    // The image lists are not owned and may outlive the tree, so they must stop notifying it.
    for (TCustomImageList* list : {fImages, fStateImages})
        if (list)
            list->RemoveFreeNotification(this);
}

// Makes a node that is not yet in the tree; AddNode takes it over. An OnCreateNodeClass handler
// may put in its own factory.
std::unique_ptr<TTreeNode> TCustomTreeView::CreateNode()
{
    if (OnCreateNodeClass) {
        // The handler starts with a working default, so one that changes nothing still gets a
        // plain TTreeNode. Setting the factory to null, or having it return null, ends in the
        // exception.
        TTreeNodeClass nodeClass = [](TTreeNodes* Owner) { return std::make_unique<TTreeNode>(Owner); };
        OnCreateNodeClass(this, nodeClass);
        if (std::unique_ptr<TTreeNode> node = nodeClass ? nodeClass(fNodes.get()) : nullptr)
            return node;
        throw EInvalidArgument(L"The node class made no node");
    }
    return std::make_unique<TTreeNode>(fNodes.get());
}

TTreeNode* TCustomTreeView::NodeFromItem(HTREEITEM Item) const
{
    // A null item or a missing window gives null, so callers can pass the control's answer on
    // unchecked.
    if (!Item || !HandleAllocated())
        return nullptr;
    TVITEMW tv{};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = Item;
    if (!SendMessageW(HandleValue(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)))
        return nullptr;
    return reinterpret_cast<TTreeNode*>(tv.lParam);
}

// Creates the control's item for Node and then for all its descendants. The parent must already
// have an item, which is why Attach tests for it and the recursion goes downwards.
void TCustomTreeView::InsertControlItem(TTreeNode* Node, HTREEITEM After)
{
    TVINSERTSTRUCTW is{};
    is.hParent = Node->fParent ? Node->fParent->fItemId : TVI_ROOT;
    is.hInsertAfter = After;
    TVITEMW& tv = is.item;
    tv.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    // The control keeps the text it is given: it measures every child of an expanded node, and a callback
    // would ask for each of them by notification. SetText hands a changed text over.
    tv.pszText = const_cast<LPWSTR>(Node->fText.c_str());
    // Images and the child count are asked for through TVN_GETDISPINFOW when needed, so changes in
    // the node need no new insertion.
    tv.iImage = tv.iSelectedImage = I_IMAGECALLBACK;
    tv.cChildren = I_CHILDRENCALLBACK;
    tv.lParam = reinterpret_cast<LPARAM>(Node);
    UINT state = 0;
    if (Node->fStateIndex >= 0)
        state |= INDEXTOSTATEIMAGEMASK(static_cast<UINT>(Node->fStateIndex));
    // Overlay numbers start at 1 in the control and at 0 in the node, with a negative value for
    // none: index 0 becomes overlay 1, which is 0x100 in the state.
    if (Node->fOverlayIndex >= 0)
        state |= INDEXTOOVERLAYMASK(static_cast<UINT>(Node->fOverlayIndex) + 1);
    if (Node->fCut)
        state |= TVIS_CUT;
    if (Node->fBold)
        state |= TVIS_BOLD;
    // With no marks at all the state is left out of the mask and the control's default applies.
    if (state) {
        tv.mask |= TVIF_STATE;
        tv.state = state;
        tv.stateMask = TVIS_STATEIMAGEMASK | TVIS_OVERLAYMASK | TVIS_CUT | TVIS_BOLD;
    }
    QuietScope quiet(fQuiet);
    Node->fItemId = reinterpret_cast<HTREEITEM>(SendMessageW(HandleValue(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is)));
    // If the insertion failed the children are skipped, because they would have no parent item to
    // go under.
    if (!Node->fItemId)
        return;
    // A control with check boxes gives every new item the unchecked mark: the node's own state wins.
    if ((state && fCheckBoxes) || !Node->fEnabled)
        ApplyNodeState(Node);
    // Adding each child at the end repeats the order of fChildren.
    for (TTreeNode* child : Node->fChildren)
        InsertControlItem(child, TVI_LAST);
}

// Sends all of the node's marks at once. The state mask names the four groups, so a mark the node
// no longer has is cleared, while selection and expansion stay as they are.
void TCustomTreeView::ApplyNodeState(TTreeNode* Node)
{
    if (!Node->fItemId || !HandleAllocated())
        return;
    TVITEMEXW tv{};
    // The extended state greys and locks a disabled node where the control knows it; the tree's own
    // drawing and selection rules do the same everywhere.
    tv.mask = TVIF_STATE | TVIF_HANDLE | (Node->fEnabled && !fHasDisabledNodes ? 0 : TVIF_STATEEX);
    tv.uStateEx = Node->fEnabled ? 0 : TVIS_EX_DISABLED;
    tv.hItem = Node->fItemId;
    tv.stateMask = TVIS_STATEIMAGEMASK | TVIS_OVERLAYMASK | TVIS_CUT | TVIS_BOLD;
    // For example, fStateIndex 2 gives 0x2000, and a bold node adds TVIS_BOLD to it. A negative
    // index contributes 0, which means no image.
    tv.state = (Node->fStateIndex >= 0 ? INDEXTOSTATEIMAGEMASK(static_cast<UINT>(Node->fStateIndex)) : 0) |
               (Node->fOverlayIndex >= 0 ? INDEXTOOVERLAYMASK(static_cast<UINT>(Node->fOverlayIndex) + 1) : 0) |
               (Node->fCut ? TVIS_CUT : 0) | (Node->fBold ? TVIS_BOLD : 0);
    SendMessageW(HandleValue(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    if (fHasDisabledNodes) {
        RECT r;
        std::memcpy(&r, &Node->fItemId, sizeof(HTREEITEM)); // the control reads the item from the rectangle
        // FALSE asks for the whole line, not just the text. The call fails for an item that is not
        // visible, and then there is nothing to repaint.
        if (SendMessageW(HandleValue(), TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&r)))
            InvalidateRect(HandleValue(), &r, TRUE);
    }
}

void TCustomTreeView::ExpandControlItem(TTreeNode* Node, bool DoExpand)
{
    if (!Node->fItemId || !HandleAllocated())
        return;
    // No expansion events are raised, but HandleNotify still updates fExpanded from the control's
    // report.
    QuietScope quiet(fQuiet);
    SendMessageW(HandleValue(), TVM_EXPAND, DoExpand ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(Node->fItemId));
}

// With a window the control does the work: it sends TVN_SELCHANGINGW, where the change can be
// refused, and TVN_SELCHANGEDW, where fSelected is set. If refused, fSelected simply keeps its old
// value.
void TCustomTreeView::SetSelected(TTreeNode* Value)
{
    if (Value == fSelected)
        return;
    if (HandleAllocated() && (!Value || Value->fItemId)) {
        // The control asks OnChanging and reports the change.
        SendMessageW(HandleValue(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Value ? Value->fItemId : nullptr));
        return;
    }
    // Without a window, or for a node without an item, the same steps are done by hand: ask,
    // store, report. Change comes at once here, without fChangeDelay.
    if (!CanChange(Value))
        return;
    fSelected = Value;
    Change(Value);
}

void TCustomTreeView::SetDropTarget(TTreeNode* Value)
{
    // Kept in the field as well, so that CreateWnd can highlight the node again in a new window.
    fDropTarget = Value;
    if (HandleAllocated())
        SendMessageW(HandleValue(), TVM_SELECTITEM, TVGN_DROPHILITE,
                     reinterpret_cast<LPARAM>(Value ? Value->fItemId : nullptr));
}

TTreeNode* TCustomTreeView::TopItem() const
{
    // Without a window the answer is the node saved by DestroyWnd or SetTopItem, which CreateWnd
    // will scroll to.
    if (!HandleAllocated())
        return fSavedTop;
    return NodeFromItem(reinterpret_cast<HTREEITEM>(SendMessageW(HandleValue(), TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)));
}

void TCustomTreeView::SetTopItem(TTreeNode* Value)
{
    fSavedTop = Value;
    if (HandleAllocated() && Value && Value->fItemId)
        SendMessageW(HandleValue(), TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(Value->fItemId));
}

UINT TCustomTreeView::GetHitTestInfoAt(int X, int Y) const
{
    if (!HandleAllocated())
        return TVHT_NOWHERE;
    TVHITTESTINFO hit{};
    hit.pt = {X, Y};
    SendMessageW(HandleValue(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    return hit.flags;
}

TTreeNode* TCustomTreeView::GetNodeAt(int X, int Y) const
{
    if (!HandleAllocated())
        return nullptr;
    TVHITTESTINFO hit{};
    hit.pt = {X, Y};
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(HandleValue(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // A point on the item, its button, its indent or the space to its right counts as the node's
    // line; the empty area below the last item gives null.
    if (!(hit.flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON | TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT)))
        return nullptr;
    return NodeFromItem(item);
}

bool TCustomTreeView::IsEditing() const
{
    return HandleAllocated() && SendMessageW(HandleValue(), TVM_GETEDITCONTROL, 0, 0) != 0;
}

void TCustomTreeView::FullExpand()
{
    // Walks a copy of the list, because expanding can run handlers that add or delete root nodes
    // and so change fRoots during the loop.
    for (TTreeNode* n : std::vector<TTreeNode*>(fNodes->fRoots))
        n->Expand(true);
}

void TCustomTreeView::FullCollapse()
{
    for (TTreeNode* n : fNodes->fRoots)
        n->Collapse(true);
}

// Scrolls one line when the point lies within one item height of the top or bottom edge, for use
// during a drag. The result says whether the view really moved.
bool TCustomTreeView::ScrollForDrag(TPoint ClientPoint)
{
    if (!HandleAllocated())
        return false;
    HWND wnd = HandleValue();
    RECT client;
    GetClientRect(wnd, &client);
    int band = static_cast<int>(SendMessageW(wnd, TVM_GETITEMHEIGHT, 0, 0));
    // A height to work with if the control reports none.
    if (band <= 0)
        band = 16;
    WPARAM code;
    // With a client height of 200 and a band of 18, Y from 0 to 17 scrolls up and from 182 to 199
    // scrolls down. Points between the bands or outside the client area do nothing.
    if (ClientPoint.Y >= client.top && ClientPoint.Y < client.top + band)
        code = SB_LINEUP;
    else if (ClientPoint.Y < client.bottom && ClientPoint.Y >= client.bottom - band)
        code = SB_LINEDOWN;
    else
        return false;
    HTREEITEM before = reinterpret_cast<HTREEITEM>(SendMessageW(wnd, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    SendMessageW(wnd, WM_VSCROLL, code, 0);
    // At either end of the list the first visible item stays the same, so the result is false and
    // the caller can tell that nothing scrolled.
    return reinterpret_cast<HTREEITEM>(SendMessageW(wnd, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)) != before;
}

// ---------------------------------------------------------------------------------------------------------
// Sorting

bool TCustomTreeView::SortChildren(TTreeNode* Parent, const std::function<int(TTreeNode*, TTreeNode*)>& Compare,
                                   bool Recurse)
{
    // A reference to the tree's own list, so the sort changes the order of the node objects
    // themselves. A null Parent means the roots.
    std::vector<TTreeNode*>& children = fNodes->SiblingsOf(Parent);
    // The sort is stable: nodes that compare equal keep their order. Compare must be a consistent
    // ordering, as the standard algorithm requires.
    std::stable_sort(children.begin(), children.end(), [&](TTreeNode* a, TTreeNode* b) { return Compare(a, b) < 0; });
    // The control is brought into line after the objects, as it takes its order from them.
    SortControlChildren(Parent);
    if (Recurse)
        for (TTreeNode* child : children)
            if (!child->fChildren.empty())
                SortChildren(child, Compare, true);
    return true;
}

void TCustomTreeView::SortControlChildren(TTreeNode* Parent)
{
    // Without items there is nothing to sort; they will be inserted in list order later.
    if (!HandleAllocated() || (Parent && !Parent->fItemId))
        return;
    // The control puts its items into the order the node objects already have.
    std::unordered_map<const TTreeNode*, int> order;
    const std::vector<TTreeNode*>& children = fNodes->SiblingsOf(Parent);
    // Each node is mapped to its index. If the list is now B, A, then B has 0 and A has 1, and
    // comparing A with B gives 1, so the control puts A after B.
    for (size_t i = 0; i < children.size(); ++i)
        order[children[i]] = static_cast<int>(i);
    TVSORTCB sort{};
    sort.hParent = Parent ? Parent->fItemId : TVI_ROOT;
    // The address of a local map is enough, because SendMessageW returns only when the sort is
    // finished.
    sort.lParam = reinterpret_cast<LPARAM>(&order);
    // The control needs a plain function pointer, so the lambda captures nothing and gets the map
    // through its third argument.
    sort.lpfnCompare = [](LPARAM a, LPARAM b, LPARAM map) -> int {
        auto& m = *reinterpret_cast<std::unordered_map<const TTreeNode*, int>*>(map);
        return m[reinterpret_cast<const TTreeNode*>(a)] - m[reinterpret_cast<const TTreeNode*>(b)];
    };
    SendMessageW(HandleValue(), TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
}

int TCustomTreeView::DoCompare(TTreeNode* Node1, TTreeNode* Node2, LPARAM Data)
{
    if (OnCompare) {
        // A handler that leaves the result alone makes the two nodes equal, so the stable sort
        // keeps their order.
        int result = 0;
        OnCompare(this, Node1, Node2, Data, result);
        return result;
    }
    // Without a handler the texts are compared without regard to case, by the rules of the user's
    // locale.
    return lstrcmpiW(Node1->fText.c_str(), Node2->fText.c_str());
}

bool TCustomTreeView::AlphaSort(bool ARecurse)
{
    // An empty procedure makes CustomSort fall back on DoCompare, so an OnCompare handler still
    // decides the order and sees 0 as Data.
    return CustomSort(nullptr, 0, ARecurse);
}

bool TCustomTreeView::CustomSort(const std::function<int(TTreeNode*, TTreeNode*, LPARAM)>& SortProc, LPARAM Data,
                                 bool ARecurse)
{
    // Sorting starts at the roots; without ARecurse the children of each root keep their order.
    // SortProc takes precedence over OnCompare, which is then not called.
    if (SortProc)
        return SortChildren(nullptr, [&](TTreeNode* a, TTreeNode* b) { return SortProc(a, b, Data); }, ARecurse);
    return SortChildren(nullptr, [&](TTreeNode* a, TTreeNode* b) { return DoCompare(a, b, Data); }, ARecurse);
}

// ---------------------------------------------------------------------------------------------------------

} // namespace classlib
