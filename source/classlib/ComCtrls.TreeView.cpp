// TTreeNode, TTreeNodes and TCustomTreeView.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.TreeView.h"
#include "classlib/ComCtrls.CustomDraw.h"
#include "platform/UniqueAny.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace classlib {

namespace {

// The signed client coordinates of a mouse message (as windowsx.h has them; that header's macros clash
// with member names).
int XOf(LPARAM lp) noexcept
{
    // The cast to short keeps the sign: a low word of 0xFFFF becomes -1, not 65535, so points left
    // of the client area and the keyboard's (-1, -1) come out right.
    return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp)));
}
int YOf(LPARAM lp) noexcept
{
    return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp)));
}

// SetTimer, KillTimer and the WM_TIMER test share this id; a timer with another id goes on to the
// inherited WndProc.
constexpr UINT_PTR kChangeTimerId = 0x4B56;

// Builds the message for the EListError that both Item methods throw.
std::wstring OutOfBounds(int Index)
{
    return L"List index out of bounds (" + std::to_wstring(Index) + L")";
}

// Fills a buffer owned by the control. The text is cut to Size - 1 characters so that the
// terminator fits: with Size 4, "Hello" becomes "Hel" and a null. A null buffer or a size below 1
// leaves everything untouched.
void CopyToBuffer(const std::wstring& Text, wchar_t* Buffer, int Size)
{
    if (!Buffer || Size <= 0)
        return;
    // The test above makes Size at least 1, so Size - 1 cannot go below zero and wrap when it is
    // turned into size_t.
    size_t n = std::min(Text.size(), static_cast<size_t>(Size - 1));
    Text.copy(Buffer, n);
    Buffer[n] = L'\0';
}

// Counts the tree's own changes of the control, whose notifications then report nothing new.
struct QuietScope {
    // Refers to the view's fQuiet. Nested scopes add up, so code tests for a value above zero, and
    // the destructor restores the count when an exception leaves the scope as well.
    int& counter;
    explicit QuietScope(int& c) : counter(c) { ++counter; }
    ~QuietScope() { --counter; }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;
};

// Visits Node and its descendants depth first (parents before children); Visit returns false to stop.
template <class F>
bool VisitSubtree(TTreeNode* Node, F& Visit)
{
    // A false result travels up through every level of the recursion, so one refusal ends the
    // whole walk. Visit is taken by reference, which is why callers name their lambdas first and
    // why captured counters carry on across levels.
    if (!Visit(Node))
        return false;
    // Count() is read again on each turn and children are taken by index, so the walk holds no
    // iterator into the child vector.
    for (int i = 0; i < Node->Count(); ++i)
        if (!VisitSubtree(Node->Item(i), Visit))
            return false;
    return true;
}

// Walks the whole tree in the order that AbsoluteIndex and TTreeNodes::Item number it: each root,
// followed by its descendants. The next root is looked up after the visit, so the visitor must
// leave the current root alive and in the tree.
template <class F>
void VisitAll(const TTreeNodes& Nodes, F&& Visit)
{
    for (TTreeNode* n = Nodes.GetFirstNode(); n;) {
        if (!VisitSubtree(n, Visit))
            return;
        // Roots are few: finding the next one by search costs little.
        n = n->GetNextSibling();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// TTreeNode

TTreeNode::TTreeNode(TTreeNodes* AOwner) : fOwner(AOwner) {}

TTreeNode::~TTreeNode() = default;

// The view is reached through the owning TTreeNodes, so a node without an owner yields null and
// the setters that test for it then change just the node's own fields.
TCustomTreeView* TTreeNode::TreeView() const noexcept
{
    return fOwner ? fOwner->Owner() : nullptr;
}

void TTreeNode::SetText(const std::wstring& Value)
{
    // Equal text returns early, which saves the control a new measurement and repaint.
    if (fText == Value)
        return;
    fText = Value;
    // A null fItemId means the control has no item for this node, because there is no window or
    // the parent has no item. The text then stays in the node, and InsertControlItem asks for it
    // by callback later.
    if (fItemId) {
        // Handing the callback again makes the control measure and paint the new text.
        TVITEMW tv{};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = fItemId;
        tv.pszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(TreeView()->HandleValue(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    }
}

// Both images are handed back as callbacks, because the control asks for the normal and the
// selected image separately through TVN_GETDISPINFO. The node's fields remain the source of both
// numbers.
void TTreeNode::SetImageIndex(int Value)
{
    if (fImageIndex == Value)
        return;
    fImageIndex = Value;
    if (fItemId) {
        TVITEMW tv{};
        tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
        tv.hItem = fItemId;
        tv.iImage = tv.iSelectedImage = I_IMAGECALLBACK;
        SendMessageW(TreeView()->HandleValue(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    }
}

void TTreeNode::SetSelectedIndex(int Value)
{
    if (fSelectedIndex == Value)
        return;
    fSelectedIndex = Value;
    if (fItemId) {
        TVITEMW tv{};
        tv.mask = TVIF_SELECTEDIMAGE | TVIF_HANDLE;
        tv.hItem = fItemId;
        tv.iSelectedImage = I_IMAGECALLBACK;
        SendMessageW(TreeView()->HandleValue(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    }
}

// While an item exists the control holds the current value, since a click on a check box changes
// it there without going through SetStateIndex. Without an item the stored field answers.
int TTreeNode::StateIndex() const
{
    if (fItemId) {
        TCustomTreeView* view = TreeView();
        UINT state = static_cast<UINT>(SendMessageW(view->HandleValue(), TVM_GETITEMSTATE,
                                                    reinterpret_cast<WPARAM>(fItemId), TVIS_STATEIMAGEMASK));
        // The state image sits in bits 12 to 15, so a state of 0x2000 gives index 2.
        int index = static_cast<int>((state & TVIS_STATEIMAGEMASK) >> 12);
        // Zero in the control means no state image. It is reported as -1 if the node never had an
        // index set, but as 0 if the node's own field holds zero or more.
        return index == 0 && fStateIndex < 0 ? -1 : index;
    }
    return fStateIndex;
}

void TTreeNode::SetStateIndex(int Value)
{
    // The field is written before the control is told, because ApplyNodeState builds the item's
    // state from the fields. It also keeps the value for a window created later.
    fStateIndex = static_cast<std::int16_t>(Value);
    if (TCustomTreeView* view = TreeView())
        view->ApplyNodeState(this);
}

void TTreeNode::SetOverlayIndex(int Value)
{
    fOverlayIndex = static_cast<std::int16_t>(Value);
    if (TCustomTreeView* view = TreeView())
        view->ApplyNodeState(this);
}

void TTreeNode::SetCut(bool Value)
{
    fCut = Value;
    if (TCustomTreeView* view = TreeView())
        view->ApplyNodeState(this);
}

void TTreeNode::SetBold(bool Value)
{
    fBold = Value;
    if (TCustomTreeView* view = TreeView())
        view->ApplyNodeState(this);
}

bool TTreeNode::DropTarget() const
{
    TCustomTreeView* view = TreeView();
    return view && view->DropTarget() == this;
}

// Passing false clears the view's drop target only when this node is the target, so switching one
// node off does not remove the highlight of another.
void TTreeNode::SetDropTarget(bool Value)
{
    TCustomTreeView* view = TreeView();
    if (!view)
        return;
    if (Value)
        view->SetDropTarget(this);
    else if (view->DropTarget() == this)
        view->SetDropTarget(nullptr);
}

// Lets a node show an expand button before its children exist. The control gets the callback again
// and asks HandleNotify for the new answer, which decides whether a button is drawn.
void TTreeNode::SetHasChildren(bool Value)
{
    fHasChildren = Value;
    if (fItemId) {
        TVITEMW tv{};
        tv.mask = TVIF_CHILDREN | TVIF_HANDLE;
        tv.hItem = fItemId;
        tv.cChildren = I_CHILDRENCALLBACK;
        SendMessageW(TreeView()->HandleValue(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    }
}

void TTreeNode::SetExpanded(bool Value)
{
    if (Value)
        Expand(false);
    else
        Collapse(false);
}

// Asks CanExpand, then updates the node, then the control, then reports through the view's Expand.
// A refusal returns at once, so with Recurse the descendants are not visited either. A node that
// is already expanded raises no events but still passes the recursion on.
void TTreeNode::Expand(bool Recurse)
{
    TCustomTreeView* view = TreeView();
    // fChildren is tested only after CanExpand has run, so an OnExpanding handler can fill in the
    // children on demand.
    if (!fExpanded && HasChildren()) {
        if (view && !view->CanExpand(this))
            return;
        // The handler may have found that there are no children after all.
        if (!fChildren.empty()) {
            // Set before the control is told: when TVN_ITEMEXPANDED arrives, the control's state
            // already equals fExpanded and no change is seen.
            fExpanded = true;
            if (view) {
                // The control expands inside a QuietScope, so it raises no events of its own; the
                // call to view->Expand below is the one report of this change.
                view->ExpandControlItem(this, true);
                view->Expand(this);
            }
        }
    }
    // The loop runs over a copy, since an event handler may add nodes and a growing vector would
    // invalidate the iterators.
    if (Recurse)
        for (TTreeNode* child : std::vector<TTreeNode*>(fChildren))
            child->Expand(true);
}

// Mirrors Expand: a veto ends the call for the whole branch, and the flag changes before the
// control does. With Recurse the node itself closes first and its descendants after it, so they
// are closed too when the node is opened again.
void TTreeNode::Collapse(bool Recurse)
{
    TCustomTreeView* view = TreeView();
    if (fExpanded) {
        if (view && !view->CanCollapse(this))
            return;
        fExpanded = false;
        if (view) {
            view->ExpandControlItem(this, false);
            view->Collapse(this);
        }
    }
    if (Recurse)
        for (TTreeNode* child : fChildren)
            child->Collapse(true);
}

bool TTreeNode::Selected() const
{
    TCustomTreeView* view = TreeView();
    return view && view->Selected() == this;
}

// Passing false clears the selection only if this node holds it; otherwise deselecting one node
// would drop the selection of another.
void TTreeNode::SetSelected(bool Value)
{
    TCustomTreeView* view = TreeView();
    if (!view)
        return;
    if (Value)
        view->SetSelected(this);
    else if (view->Selected() == this)
        view->SetSelected(nullptr);
}

bool TTreeNode::Focused() const
{
    TCustomTreeView* view = TreeView();
    // Selected() comes first because it is false for a null view, which guards the two uses of
    // view after it.
    return Selected() && view->HandleAllocated() && GetFocus() == view->HandleValue();
}

// Visible here means that every ancestor is expanded. Whether the row is scrolled into the window
// plays no part, and a root is visible in this sense at any time.
bool TTreeNode::IsVisible() const
{
    for (TTreeNode* p = fParent; p; p = p->fParent)
        if (!p->fExpanded)
            return false;
    return true;
}

TTreeNode* TTreeNode::Item(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(OutOfBounds(Index));
    return fChildren[static_cast<size_t>(Index)];
}

// The position is searched for, not stored, so it costs time in proportion to the number of
// siblings but needs no upkeep on insert, move or sort. A root is looked up in the owner's fRoots,
// which means a node without a parent must have an owner.
int TTreeNode::Index() const noexcept
{
    const std::vector<TTreeNode*>& siblings = fParent ? fParent->fChildren : fOwner->fRoots;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

int TTreeNode::IndexOf(const TTreeNode* Value) const noexcept
{
    auto it = std::find(fChildren.begin(), fChildren.end(), Value);
    return it == fChildren.end() ? -1 : static_cast<int>(it - fChildren.begin());
}

// Counts the ancestors: a root is at level 0, its child at 1.
int TTreeNode::Level() const noexcept
{
    int level = 0;
    for (TTreeNode* p = fParent; p; p = p->fParent)
        ++level;
    return level;
}

// Counts the nodes visited before this one in a depth-first walk. With roots A and B, where A has
// a child C, the indexes are A 0, C 1 and B 2. The cost grows with the position, and -1 means the
// walk did not meet the node.
int TTreeNode::AbsoluteIndex() const
{
    int index = 0, found = -1;
    VisitAll(*fOwner, [&](TTreeNode* n) {
        if (n == this) {
            found = index;
            return false;
        }
        ++index;
        return true;
    });
    return found;
}

TTreeNode* TTreeNode::GetNextSibling() const noexcept
{
    const std::vector<TTreeNode*>& siblings = fParent ? fParent->fChildren : fOwner->fRoots;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    // The order of the tests matters: it + 1 may be formed only once it is known not to be the
    // end.
    return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
}

TTreeNode* TTreeNode::GetPrevSibling() const noexcept
{
    const std::vector<TTreeNode*>& siblings = fParent ? fParent->fChildren : fOwner->fRoots;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() || it == siblings.begin() ? nullptr : *(it - 1);
}

// Gives the next node in depth-first order whether branches are open or not: the first child, or
// else the next sibling of the nearest node, going upwards, that has one. The last node of the
// tree gives null.
TTreeNode* TTreeNode::GetNext() const noexcept
{
    if (!fChildren.empty())
        return fChildren.front();
    for (const TTreeNode* n = this; n; n = n->fParent)
        if (TTreeNode* next = n->GetNextSibling())
            return next;
    return nullptr;
}

// Differs from GetNext in entering the children only when this node is expanded. It looks at no
// ancestor's flag, so it steps through the open rows correctly when started from a node that is
// itself visible.
TTreeNode* TTreeNode::GetNextVisible() const
{
    if (fExpanded && !fChildren.empty())
        return fChildren.front();
    for (const TTreeNode* n = this; n; n = n->fParent)
        if (TTreeNode* next = n->GetNextSibling())
            return next;
    return nullptr;
}

// True for an ancestor at any depth, not just the direct parent. A node is not its own ancestor,
// so callers that mean a whole subtree compare the node itself as well.
bool TTreeNode::HasAsParent(const TTreeNode* Value) const noexcept
{
    if (!Value)
        return false;
    for (TTreeNode* p = fParent; p; p = p->fParent)
        if (p == Value)
            return true;
    return false;
}

// Returns an empty rectangle when the node has no item or the control reports none, as it does for
// items under a collapsed parent. TextOnly limits the result to the label.
TRect TTreeNode::DisplayRect(bool TextOnly) const
{
    TCustomTreeView* view = TreeView();
    if (!fItemId || !view)
        return {};
    RECT r{};
    // TVM_GETITEMRECT uses one structure for both directions: the item handle goes in at the start
    // and the coordinates come back over it. Copying the bytes avoids writing a handle through a
    // pointer of the wrong type.
    std::memcpy(&r, &fItemId, sizeof(fItemId)); // the control reads the item from the rectangle
    if (!SendMessageW(view->HandleValue(), TVM_GETITEMRECT, TextOnly ? TRUE : FALSE, reinterpret_cast<LPARAM>(&r)))
        return {};
    return r;
}

void TTreeNode::MakeVisible()
{
    if (TCustomTreeView* view = TreeView(); view && fItemId)
        SendMessageW(view->HandleValue(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(fItemId));
}

bool TTreeNode::EditText()
{
    TCustomTreeView* view = TreeView();
    if (!view)
        return false;
    // The item is tested after Handle() is called, so an item that comes into being during that
    // call is seen.
    HWND wnd = view->Handle();
    if (!fItemId)
        return false;
    // The control starts label editing only while it has the focus, so the focus has to move
    // first.
    if (GetFocus() != wnd)
        SetFocus(wnd);
    return SendMessageW(wnd, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(fItemId)) != 0;
}

// Cancel true drops the typed text, false keeps it. Either way the control answers with
// TVN_ENDLABELEDIT, where HandleNotify calls DoCancelEdit or Edit.
void TTreeNode::EndEdit(bool Cancel)
{
    if (TCustomTreeView* view = TreeView(); view && view->HandleAllocated())
        SendMessageW(view->HandleValue(), TVM_ENDEDITLABELNOW, Cancel ? TRUE : FALSE, 0);
}

void TTreeNode::Delete()
{
    fOwner->Delete(this);
}

// Removes the children one by one through TTreeNodes::Delete, so each gets its deletion events and
// the selection is looked after, with painting held back for the whole run.
void TTreeNode::DeleteChildren()
{
    TCustomTreeView* view = TreeView();
    fOwner->BeginUpdate();
    try {
        // Taking the last child leaves the vector's other elements where they are.
        while (!fChildren.empty())
            fOwner->Delete(fChildren.back());
    } catch (...) {
        // The update count has to be balanced on failure too, or the control would stay with
        // redrawing switched off.
        fOwner->EndUpdate();
        throw;
    }
    fOwner->EndUpdate();
    fExpanded = false;
    fHasChildren = false;
    if (fItemId && view) {
        TVITEMW tv{};
        tv.mask = TVIF_STATE | TVIF_HANDLE;
        tv.hItem = fItemId;
        // The control remembers that an item was expanded once and then sends no further expanding
        // notifications for TVM_EXPAND. Clearing both bits makes it treat the node as one that was
        // never opened, which matters when children are filled in on demand.
        tv.stateMask = TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        tv.state = 0;
        SendMessageW(view->HandleValue(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        SetHasChildren(false);
    }
}

// With no sort function given, CustomSort falls back to the view's DoCompare.
bool TTreeNode::AlphaSort(bool ARecurse)
{
    return CustomSort(nullptr, 0, ARecurse);
}

// Sorts the children of this node, not the node among its siblings. Data is bound into the
// comparison here, so SortChildren deals with two nodes only.
bool TTreeNode::CustomSort(const std::function<int(TTreeNode*, TTreeNode*, LPARAM)>& SortProc, LPARAM Data,
                           bool ARecurse)
{
    TCustomTreeView* view = TreeView();
    if (SortProc)
        return view->SortChildren(this, [&](TTreeNode* a, TTreeNode* b) { return SortProc(a, b, Data); }, ARecurse);
    return view->SortChildren(this, [&](TTreeNode* a, TTreeNode* b) { return view->DoCompare(a, b, Data); }, ARecurse);
}

// Moves the node object with its subtree, so pointers to the nodes stay valid. The control cannot
// move an item: the old items are deleted, new ones are inserted by Attach, and expansion and
// selection are put back afterwards. All of this runs quietly, so a move raises no change or
// expansion events.
void TTreeNode::MoveTo(TTreeNode* Destination, TNodeAttachMode Mode)
{
    // Attaching a node below itself would cut the branch off from the roots and make a loop that
    // the parent walks never leave.
    if (Destination == this || (Destination && Destination->HasAsParent(this)))
        throw EInvalidOpException(L"A node cannot be moved into itself");
    TCustomTreeView* view = TreeView();
    bool wasSelected = view && view->fSelected && (view->fSelected == this || view->fSelected->HasAsParent(this));
    // The pointer is kept because deleting the items makes the control move its selection, and the
    // resulting TVN_SELCHANGED rewrites fSelected even while quiet.
    TTreeNode* selected = wasSelected ? view->fSelected : nullptr;
    // The control gets the subtree again at its new place (with its expansion).
    if (fItemId && view) {
        QuietScope quiet(view->fQuiet);
        HTREEITEM item = fItemId;
        auto forget = [](TTreeNode* n) {
            n->fItemId = nullptr;
            return true;
        };
        // The handles must be cleared for the whole subtree, since deleting an item deletes its
        // descendants in the control too. The top handle was saved first because the delete
        // message still needs it.
        VisitSubtree(this, forget);
        SendMessageW(view->HandleValue(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
    }
    // Detaching comes before the position is worked out, so the sibling counts and indexes below
    // no longer include this node.
    fOwner->Detach(this);
    TTreeNode* parent = nullptr;
    size_t position = 0;
    auto& roots = fOwner->fRoots;
    switch (Mode) {
    case naAdd:
        parent = Destination ? Destination->fParent : nullptr;
        position = fOwner->SiblingsOf(parent).size();
        break;
    case naAddFirst:
        parent = Destination ? Destination->fParent : nullptr;
        break;
    case naAddChild:
        parent = Destination;
        position = fOwner->SiblingsOf(parent).size();
        break;
    case naAddChildFirst:
        parent = Destination;
        break;
    case naInsert:
        parent = Destination ? Destination->fParent : nullptr;
        // With roots A, B and C, moving A to before C first leaves B and C; C then has index 1,
        // and inserting there gives B, A, C. A null Destination puts the node at the end of the
        // roots.
        position = Destination ? static_cast<size_t>(Destination->Index()) : roots.size();
        break;
    }
    int count = 0;
    auto counter = [&count](TTreeNode*) {
        ++count;
        return true;
    };
    VisitSubtree(this, counter);
    fOwner->fCount -= count; // Attach counts the subtree again
    fOwner->Attach(this, parent, position);
    // Attach makes an item only when the window exists and the new parent has one. Otherwise the
    // flags wait in the nodes for CreateWnd.
    if (view && view->HandleAllocated() && fItemId) {
        // The new items get the subtree's expansion and the selection back, as they were.
        QuietScope quiet(view->fQuiet);
        HWND wnd = view->HandleValue();
        auto expand = [wnd](TTreeNode* n) {
            if (n->fExpanded && n->fItemId)
                SendMessageW(wnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(n->fItemId));
            return true;
        };
        // Expansion follows the insertion of the whole subtree, because the control expands an
        // item only when it has children.
        VisitSubtree(this, expand);
        if (selected && selected->fItemId)
            SendMessageW(wnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(selected->fItemId));
        if (selected)
            view->fSelected = selected;
    }
}

// Copies the node's own properties but not its children, its place in the tree or its expansion.
// fData is copied as a bare pointer, so both nodes then refer to the same data.
void TTreeNode::Assign(const TPersistent& Source)
{
    auto* src = dynamic_cast<const TTreeNode*>(&Source);
    if (!src) {
        TPersistent::Assign(Source);
        return;
    }
    SetText(src->fText);
    fData = src->fData;
    SetImageIndex(src->fImageIndex);
    SetSelectedIndex(src->fSelectedIndex);
    // Uses the getter where the other lines read fields, so that a check mark set by the user in
    // the control is copied.
    SetStateIndex(src->StateIndex());
    SetOverlayIndex(src->fOverlayIndex);
    SetHasChildren(src->fHasChildren);
}

// ---------------------------------------------------------------------------------------------------------
// TTreeNodes

TTreeNodes::TTreeNodes(TCustomTreeView* AOwner) : fOwner(AOwner) {}

// Frees the node objects alone: no deletion events are raised and nothing is sent to the control.
TTreeNodes::~TTreeNodes()
{
    for (TTreeNode* n : fRoots)
        Destroy(n);
    fRoots.clear();
}

// Frees a subtree, children first. It does not take the node out of its parent's vector, so the
// caller must detach it or clear that vector, as Delete and Clear do.
void TTreeNodes::Destroy(TTreeNode* Node)
{
    for (TTreeNode* child : Node->fChildren)
        Destroy(child);
    Node->fChildren.clear();
    --fCount;
    delete Node;
}

// Finds a node by its depth-first number, the inverse of AbsoluteIndex. Each call walks from the
// first root, so a loop over all indexes costs quadratic time; GetNext steps from node to node
// without that. A negative or too large index throws.
TTreeNode* TTreeNodes::Item(int Index) const
{
    TTreeNode* found = nullptr;
    int i = 0;
    if (Index >= 0)
        VisitAll(*this, [&](TTreeNode* n) {
            if (i++ == Index) {
                found = n;
                return false;
            }
            return true;
        });
    if (!found)
        throw EListError(OutOfBounds(Index));
    return found;
}

// Every Add and Insert variant ends here. Relative is a sibling for naAdd, naAddFirst and naInsert
// and the parent for the two child modes; null means the root level. Until release() the
// unique_ptr owns the node, so the exceptions above it free the node.
TTreeNode* TTreeNodes::AddNode(std::unique_ptr<TTreeNode> Node, TTreeNode* Relative, TNodeAttachMode Mode)
{
    if (!Node)
        throw EArgumentNilException(L"Node");
    if (Relative && Relative->fOwner != this)
        throw EInvalidOpException(L"The node belongs to another tree");
    TTreeNode* parent = nullptr;
    size_t position = 0;
    switch (Mode) {
    case naAdd:
        parent = Relative ? Relative->fParent : nullptr;
        position = SiblingsOf(parent).size();
        break;
    // Position stays 0 in this mode and in naAddChildFirst, which puts the node in front.
    case naAddFirst:
        parent = Relative ? Relative->fParent : nullptr;
        break;
    case naAddChild:
        parent = Relative;
        position = SiblingsOf(parent).size();
        break;
    case naAddChildFirst:
        parent = Relative;
        break;
    case naInsert:
        parent = Relative ? Relative->fParent : nullptr;
        // The new node takes the index of Relative and pushes it one place on.
        position = Relative ? static_cast<size_t>(Relative->Index()) : fRoots.size();
        break;
    }
    // From here the tree owns the node, and Destroy is what frees it.
    TTreeNode* node = Node.release();
    node->fOwner = this;
    Attach(node, parent, position);
    // Reported after Attach, so an OnAddition handler finds the node in its final place and, if
    // the window exists, normally with an item.
    fOwner->Added(node);
    return node;
}

// Links a node, with any subtree below it, into the sibling list, adds the subtree to fCount and
// mirrors it in the control. Callers that move a node must first take its subtree off fCount.
void TTreeNodes::Attach(TTreeNode* Node, TTreeNode* Parent, size_t Position)
{
    std::vector<TTreeNode*>& siblings = SiblingsOf(Parent);
    // A position past the end is brought back to the end.
    Position = std::min(Position, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(Position), Node);
    Node->fParent = Parent;
    auto count = [this](TTreeNode*) {
        ++fCount;
        return true;
    };
    VisitSubtree(Node, count);
    // Under a parent without an item nothing is inserted: the node comes in with its parent's item
    // later, because InsertControlItem works through the children itself.
    if (fOwner->HandleAllocated() && (!Parent || Parent->fItemId)) {
        // siblings already contains the new node here. With three siblings and Position 1 the size
        // is now 4, so neither end applies and the node goes after siblings[0]. At Position 3 the
        // test 3 + 1 == 4 selects TVI_LAST.
        HTREEITEM after = Position == 0                     ? TVI_FIRST
                          : Position + 1 == siblings.size() ? TVI_LAST
                                                            : siblings[Position - 1]->fItemId;
        fOwner->InsertControlItem(Node, after);
    }
}

// Unlinks the node from its siblings without touching fCount, the control's item or the node's own
// children; the callers take care of those.
void TTreeNodes::Detach(TTreeNode* Node)
{
    std::vector<TTreeNode*>& siblings = SiblingsOf(Node->fParent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), Node), siblings.end());
    Node->fParent = nullptr;
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const std::wstring& S)
{
    return AddObject(Sibling, S, nullptr);
}

TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, const std::wstring& S, void* Ptr)
{
    // Nodes come from the view's CreateNode, so a class chosen in OnCreateNodeClass applies to all
    // the ways of adding. Text and data are set before AddNode, so an OnAddition handler sees
    // them.
    std::unique_ptr<TTreeNode> node = fOwner->CreateNode();
    node->fText = S;
    node->fData = Ptr;
    return AddNode(std::move(node), Sibling, naAdd);
}

TTreeNode* TTreeNodes::AddFirst(TTreeNode* Sibling, const std::wstring& S)
{
    std::unique_ptr<TTreeNode> node = fOwner->CreateNode();
    node->fText = S;
    return AddNode(std::move(node), Sibling, naAddFirst);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::wstring& S)
{
    return AddChildObject(Parent, S, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const std::wstring& S, void* Ptr)
{
    std::unique_ptr<TTreeNode> node = fOwner->CreateNode();
    node->fText = S;
    node->fData = Ptr;
    return AddNode(std::move(node), Parent, naAddChild);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, const std::wstring& S)
{
    std::unique_ptr<TTreeNode> node = fOwner->CreateNode();
    node->fText = S;
    return AddNode(std::move(node), Parent, naAddChildFirst);
}

TTreeNode* TTreeNodes::Insert(TTreeNode* Sibling, const std::wstring& S)
{
    std::unique_ptr<TTreeNode> node = fOwner->CreateNode();
    node->fText = S;
    return AddNode(std::move(node), Sibling, naInsert);
}

// Removes a node with its subtree. The order is: events while the nodes are intact, then the
// view's pointers into the subtree, then the control's items, then the objects, and last the
// report of the new selection. A null node or one of another tree is ignored.
void TTreeNodes::Delete(TTreeNode* Node)
{
    if (!Node || Node->fOwner != this)
        return;
    TCustomTreeView* view = fOwner;
    // Deletion events for the children first, then the node (as the control reports them).
    std::vector<TTreeNode*> subtree;
    auto collect = [&subtree](TTreeNode* n) {
        subtree.push_back(n);
        return true;
    };
    VisitSubtree(Node, collect);
    // The list has parents before children, so going through it backwards reports children first:
    // for A with children B and C the events come as C, B, A.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
        view->Delete(*it);
    // Taken before the control deletes the item, since the notification that follows already
    // changes fSelected.
    bool hadSelection = view->fSelected && (view->fSelected == Node || view->fSelected->HasAsParent(Node));
    // This and the next two blocks drop pointers to nodes about to be freed, which the view would
    // otherwise use in CreateWnd or when it asks for its drop target or top node.
    if (view->fDropTarget && (view->fDropTarget == Node || view->fDropTarget->HasAsParent(Node)))
        view->fDropTarget = nullptr;
    if (view->fSavedTop && (view->fSavedTop == Node || view->fSavedTop->HasAsParent(Node)))
        view->fSavedTop = nullptr;
    if (view->fPendingChange && (view->fPendingChange == Node || view->fPendingChange->HasAsParent(Node)))
        view->fPendingChange = nullptr;
    if (Node->fItemId && view->HandleAllocated()) {
        QuietScope quiet(view->fQuiet);
        // The items go while the node objects still exist, because the control may ask for text or
        // images through lParam while it selects another item. Deleting the top item takes its
        // descendants with it.
        SendMessageW(view->HandleValue(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(Node->fItemId));
    }
    TTreeNode* parent = Node->fParent;
    Detach(Node);
    Destroy(Node);
    // An expanded flag on a node with no children would be replayed to the control by CreateWnd
    // and would make a later Expand do nothing.
    if (parent && parent->fChildren.empty())
        parent->fExpanded = false;
    if (hadSelection) {
        // The control moved the selection on (or cleared it) while the node went.
        TTreeNode* now = nullptr;
        // The control chose the new selection quietly, so it is read back and reported here once.
        // Without a window the selection becomes null.
        if (view->HandleAllocated())
            now = view->NodeFromItem(reinterpret_cast<HTREEITEM>(
                SendMessageW(view->HandleValue(), TVM_GETNEXTITEM, TVGN_CARET, 0)));
        view->fSelected = now;
        view->Change(now);
    }
}

// Empties the tree with one delete message for the root instead of one for each node. An empty
// tree returns at once and raises no events.
void TTreeNodes::Clear()
{
    if (fRoots.empty())
        return;
    BeginUpdate();
    try {
        // The walk over the tree is worth its cost only if a handler listens.
        if (fOwner->OnDeletion)
            VisitAll(*this, [this](TTreeNode* n) {
                fOwner->Delete(n);
                return true;
            });
        if (fOwner->HandleAllocated()) {
            QuietScope quiet(fOwner->fQuiet);
            SendMessageW(fOwner->HandleValue(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        }
        bool hadSelection = fOwner->fSelected != nullptr;
        // All four pointers refer to nodes that are freed next, so they are cleared before the
        // objects go.
        fOwner->fSelected = fOwner->fDropTarget = fOwner->fSavedTop = fOwner->fPendingChange = nullptr;
        for (TTreeNode* n : fRoots)
            Destroy(n);
        fRoots.clear();
        fCount = 0;
        if (hadSelection)
            fOwner->Change(nullptr);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Calls nest: only the first one turns redrawing off, and only the matching last EndUpdate turns
// it on again. Two BeginUpdate calls followed by one EndUpdate leave painting off.
void TTreeNodes::BeginUpdate()
{
    if (fUpdateCount++ == 0 && fOwner->HandleAllocated())
        SendMessageW(fOwner->HandleValue(), WM_SETREDRAW, FALSE, 0);
}

void TTreeNodes::EndUpdate()
{
    // A call without a BeginUpdate is ignored, so the count cannot go negative.
    if (fUpdateCount == 0 || --fUpdateCount > 0)
        return;
    if (fOwner->HandleAllocated()) {
        SendMessageW(fOwner->HandleValue(), WM_SETREDRAW, TRUE, 0);
        // Switching redraw on again does not repaint what changed meanwhile, so the whole client
        // area is marked for painting.
        InvalidateRect(fOwner->HandleValue(), nullptr, TRUE);
    }
}

// ---------------------------------------------------------------------------------------------------------
// TCustomTreeView

TCustomTreeView::TCustomTreeView(TComponent* AOwner) : TWinControl(AOwner), fNodes(std::make_unique<TTreeNodes>(this))
{
    SetTabStop(true);
    UpdateBounds(0, 0, 121, 97);
    // A registered message number is unique among registered names, so it does not collide with
    // the control's own messages. WndProc compares against it, and zero means the registration
    // failed.
    fUndoMessage = RegisterWindowMessageW(L"classlib.TreeView.UndoExpansion");
    // The links let an image list report its changes, after which its handle is passed to the
    // control again. The lambdas capture this, so they are tied to the lifetime of the view.
    fImagesChangeLink.OnChange = [this](TObject*) { ApplyImageList(TVSIL_NORMAL); };
    fStateChangeLink.OnChange = [this](TObject*) { ApplyImageList(TVSIL_STATE); };
}

TCustomTreeView::~TCustomTreeView()
{
    for (TCustomImageList* list : {fImages, fStateImages})
        if (list)
            list->RemoveFreeNotification(this);
}

// Makes the node object for the Add methods. A handler may replace the factory, which starts out
// as the plain TTreeNode one. An empty factory or one that returns null throws, so callers can use
// the result without a test.
std::unique_ptr<TTreeNode> TCustomTreeView::CreateNode()
{
    if (OnCreateNodeClass) {
        TTreeNodeClass nodeClass = [](TTreeNodes* Owner) { return std::make_unique<TTreeNode>(Owner); };
        OnCreateNodeClass(this, nodeClass);
        if (std::unique_ptr<TTreeNode> node = nodeClass ? nodeClass(fNodes.get()) : nullptr)
            return node;
        throw EInvalidArgument(L"The node class made no node");
    }
    return std::make_unique<TTreeNode>(fNodes.get());
}

// Each item carries its TTreeNode in lParam, put there by InsertControlItem, so no lookup table is
// needed. A null item, a missing window or a failed query gives null.
TTreeNode* TCustomTreeView::NodeFromItem(HTREEITEM Item) const
{
    if (!Item || !HandleAllocated())
        return nullptr;
    TVITEMW tv{};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = Item;
    if (!SendMessageW(HandleValue(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)))
        return nullptr;
    return reinterpret_cast<TTreeNode*>(tv.lParam);
}

// Creates the item for a node and then for its descendants. The parent's item must exist already.
// Text, images and the child mark are callbacks, so the control keeps no copies and asks
// HandleNotify for them; state bits are stored in the control and must be sent.
void TCustomTreeView::InsertControlItem(TTreeNode* Node, HTREEITEM After)
{
    TVINSERTSTRUCTW is{};
    is.hParent = Node->fParent ? Node->fParent->fItemId : TVI_ROOT;
    is.hInsertAfter = After;
    TVITEMW& tv = is.item;
    tv.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    tv.pszText = LPSTR_TEXTCALLBACKW;
    tv.iImage = tv.iSelectedImage = I_IMAGECALLBACK;
    tv.cChildren = I_CHILDRENCALLBACK;
    tv.lParam = reinterpret_cast<LPARAM>(Node);
    UINT state = 0;
    if (Node->fStateIndex >= 0)
        state |= INDEXTOSTATEIMAGEMASK(static_cast<UINT>(Node->fStateIndex));
    // In the state bits an overlay of zero means none, so indexes are shifted by one:
    // fOverlayIndex 0 is sent as overlay 1. A negative index leaves the bits clear.
    if (Node->fOverlayIndex >= 0)
        state |= INDEXTOOVERLAYMASK(static_cast<UINT>(Node->fOverlayIndex) + 1);
    if (Node->fCut)
        state |= TVIS_CUT;
    if (Node->fBold)
        state |= TVIS_BOLD;
    if (state) {
        tv.mask |= TVIF_STATE;
        tv.state = state;
        tv.stateMask = TVIS_STATEIMAGEMASK | TVIS_OVERLAYMASK | TVIS_CUT | TVIS_BOLD;
    }
    // Inserting can make the control send notifications, which must not look like actions of the
    // user.
    QuietScope quiet(fQuiet);
    Node->fItemId = reinterpret_cast<HTREEITEM>(SendMessageW(HandleValue(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is)));
    // A failed insert leaves the node without an item, so there is nothing its children could be
    // placed under.
    if (!Node->fItemId)
        return;
    // A control with check boxes gives every new item the unchecked mark: the node's own state wins.
    if (state && fCheckBoxes)
        ApplyNodeState(Node);
    // The children are in order already, so adding each one last keeps that order.
    for (TTreeNode* child : Node->fChildren)
        InsertControlItem(child, TVI_LAST);
}

// Sends state image, overlay, cut and bold together from the node's fields. The mask covers all
// four, so a field that is off clears its bits in the control. Expansion and selection lie outside
// the mask and stay as they are.
void TCustomTreeView::ApplyNodeState(TTreeNode* Node)
{
    if (!Node->fItemId || !HandleAllocated())
        return;
    TVITEMW tv{};
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = Node->fItemId;
    tv.stateMask = TVIS_STATEIMAGEMASK | TVIS_OVERLAYMASK | TVIS_CUT | TVIS_BOLD;
    tv.state = (Node->fStateIndex >= 0 ? INDEXTOSTATEIMAGEMASK(static_cast<UINT>(Node->fStateIndex)) : 0) |
               (Node->fOverlayIndex >= 0 ? INDEXTOOVERLAYMASK(static_cast<UINT>(Node->fOverlayIndex) + 1) : 0) |
               (Node->fCut ? TVIS_CUT : 0) | (Node->fBold ? TVIS_BOLD : 0);
    SendMessageW(HandleValue(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

// Changes the control alone: the caller has already asked for permission and set fExpanded, and it
// raises the event itself.
void TCustomTreeView::ExpandControlItem(TTreeNode* Node, bool DoExpand)
{
    if (!Node->fItemId || !HandleAllocated())
        return;
    QuietScope quiet(fQuiet);
    SendMessageW(HandleValue(), TVM_EXPAND, DoExpand ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(Node->fItemId));
}

// With a window the change goes through the control, whose TVN_SELCHANGING and TVN_SELCHANGED lead
// to CanChange and to fSelected being set. Without one, or for a node that has no item, the same
// steps are done here directly. After a veto fSelected is unchanged, so callers should read it
// back.
void TCustomTreeView::SetSelected(TTreeNode* Value)
{
    if (Value == fSelected)
        return;
    if (HandleAllocated() && (!Value || Value->fItemId)) {
        // The control asks OnChanging and reports the change.
        SendMessageW(HandleValue(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Value ? Value->fItemId : nullptr));
        return;
    }
    if (!CanChange(Value))
        return;
    fSelected = Value;
    Change(Value);
}

// The field is kept beside the control's highlight so that CreateWnd can show it again in a new
// window.
void TCustomTreeView::SetDropTarget(TTreeNode* Value)
{
    fDropTarget = Value;
    if (HandleAllocated())
        SendMessageW(HandleValue(), TVM_SELECTITEM, TVGN_DROPHILITE,
                     reinterpret_cast<LPARAM>(Value ? Value->fItemId : nullptr));
}

// Without a window the answer is the node saved by DestroyWnd or set by SetTopItem, which
// CreateWnd scrolls to.
TTreeNode* TCustomTreeView::TopItem() const
{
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

// Returns the TVHT_ flags for a point in client coordinates. Points outside the client area get
// flags such as TVHT_ABOVE or TVHT_TOLEFT.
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
    // Any part of a row counts: icon, label, button, indent or the space to its right. The empty
    // area below the last item gives null.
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
    // The roots are copied because OnExpanding and OnExpanded handlers may add roots while the
    // loop runs.
    for (TTreeNode* n : std::vector<TTreeNode*>(fNodes->fRoots))
        n->Expand(true);
}

void TCustomTreeView::FullCollapse()
{
    for (TTreeNode* n : fNodes->fRoots)
        n->Collapse(true);
}

// Meant to be called repeatedly during a drag. It scrolls one line when the point lies within one
// item height of the top or bottom edge, and returns true only if the view really moved.
bool TCustomTreeView::ScrollForDrag(TPoint ClientPoint)
{
    if (!HandleAllocated())
        return false;
    HWND wnd = HandleValue();
    RECT client;
    GetClientRect(wnd, &client);
    int band = static_cast<int>(SendMessageW(wnd, TVM_GETITEMHEIGHT, 0, 0));
    // A height of zero or less would leave no band to hit, so a fixed one is used.
    if (band <= 0)
        band = 16;
    WPARAM code;
    // In a client area 97 high with items of 16, Y from 0 to 15 scrolls up and Y from 81 to 96
    // scrolls down. In a very low window both bands may overlap, and the upper one wins.
    if (ClientPoint.Y >= client.top && ClientPoint.Y < client.top + band)
        code = SB_LINEUP;
    else if (ClientPoint.Y < client.bottom && ClientPoint.Y >= client.bottom - band)
        code = SB_LINEDOWN;
    else
        return false;
    HTREEITEM before = reinterpret_cast<HTREEITEM>(SendMessageW(wnd, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    SendMessageW(wnd, WM_VSCROLL, code, 0);
    // At the end of the range the scroll message changes nothing, so the first visible item is
    // compared before and after.
    return reinterpret_cast<HTREEITEM>(SendMessageW(wnd, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)) != before;
}

// ---------------------------------------------------------------------------------------------------------
// Sorting

bool TCustomTreeView::SortChildren(TTreeNode* Parent, const std::function<int(TTreeNode*, TTreeNode*)>& Compare,
                                   bool Recurse)
{
    std::vector<TTreeNode*>& children = fNodes->SiblingsOf(Parent);
    // Nodes that compare as equal keep their order. Compare must be consistent, for example never
    // say both a before b and b before a, as the standard sort requires.
    std::stable_sort(children.begin(), children.end(), [&](TTreeNode* a, TTreeNode* b) { return Compare(a, b) < 0; });
    SortControlChildren(Parent);
    if (Recurse)
        for (TTreeNode* child : children)
            if (!child->fChildren.empty())
                SortChildren(child, Compare, true);
    return true;
}

void TCustomTreeView::SortControlChildren(TTreeNode* Parent)
{
    if (!HandleAllocated() || (Parent && !Parent->fItemId))
        return;
    // The control puts its items into the order the node objects already have.
    std::unordered_map<const TTreeNode*, int> order;
    const std::vector<TTreeNode*>& children = fNodes->SiblingsOf(Parent);
    for (size_t i = 0; i < children.size(); ++i)
        order[children[i]] = static_cast<int>(i);
    TVSORTCB sort{};
    sort.hParent = Parent ? Parent->fItemId : TVI_ROOT;
    // The map is local, which works because SendMessage returns only after the control has
    // finished sorting.
    sort.lParam = reinterpret_cast<LPARAM>(&order);
    sort.lpfnCompare = [](LPARAM a, LPARAM b, LPARAM map) -> int {
        auto& m = *reinterpret_cast<std::unordered_map<const TTreeNode*, int>*>(map);
        // A node at index 2 against one at index 5 gives -3, so it comes first. The differences
        // stay within int, since both indexes are non-negative.
        return m[reinterpret_cast<const TTreeNode*>(a)] - m[reinterpret_cast<const TTreeNode*>(b)];
    };
    SendMessageW(HandleValue(), TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
}

int TCustomTreeView::DoCompare(TTreeNode* Node1, TTreeNode* Node2, LPARAM Data)
{
    if (OnCompare) {
        int result = 0;
        // The handler replaces the text comparison completely. If it leaves result alone, the zero
        // means equal and the two nodes keep their order.
        OnCompare(this, Node1, Node2, Data, result);
        return result;
    }
    // Compares without regard to case and by the rules of the user's locale, not by character
    // code.
    return lstrcmpiW(Node1->fText.c_str(), Node2->fText.c_str());
}

bool TCustomTreeView::AlphaSort(bool ARecurse)
{
    return CustomSort(nullptr, 0, ARecurse);
}

bool TCustomTreeView::CustomSort(const std::function<int(TTreeNode*, TTreeNode*, LPARAM)>& SortProc, LPARAM Data,
                                 bool ARecurse)
{
    if (SortProc)
        return SortChildren(nullptr, [&](TTreeNode* a, TTreeNode* b) { return SortProc(a, b, Data); }, ARecurse);
    return SortChildren(nullptr, [&](TTreeNode* a, TTreeNode* b) { return DoCompare(a, b, Data); }, ARecurse);
}

// ---------------------------------------------------------------------------------------------------------
// Styles, images

void TCustomTreeView::UpdateStyle(DWORD Mask, bool Set)
{
    if (!HandleAllocated())
        return;
    HWND wnd = HandleValue();
    LONG_PTR style = GetWindowLongPtrW(wnd, GWL_STYLE);
    LONG_PTR next = Set ? (style | static_cast<LONG_PTR>(Mask)) : (style & ~static_cast<LONG_PTR>(Mask));
    if (next != style) {
        SetWindowLongPtrW(wnd, GWL_STYLE, next);
        InvalidateRect(wnd, nullptr, TRUE);
    }
}

void TCustomTreeView::SetShowLines(bool Value)
{
    fShowLines = Value;
    UpdateStyle(TVS_HASLINES, Value);
}
void TCustomTreeView::SetShowRoot(bool Value)
{
    fShowRoot = Value;
    UpdateStyle(TVS_LINESATROOT, Value);
}
void TCustomTreeView::SetShowButtons(bool Value)
{
    fShowButtons = Value;
    UpdateStyle(TVS_HASBUTTONS, Value);
}
void TCustomTreeView::SetReadOnly(bool Value)
{
    fReadOnly = Value;
    // The style says that editing is allowed, so it is the opposite of the property. The same
    // holds for SetHideSelection.
    UpdateStyle(TVS_EDITLABELS, !Value);
}
void TCustomTreeView::SetHideSelection(bool Value)
{
    fHideSelection = Value;
    UpdateStyle(TVS_SHOWSELALWAYS, !Value);
}
void TCustomTreeView::SetHotTrack(bool Value)
{
    fHotTrack = Value;
    UpdateStyle(TVS_TRACKSELECT, Value);
}
void TCustomTreeView::SetRowSelect(bool Value)
{
    fRowSelect = Value;
    UpdateStyle(TVS_FULLROWSELECT, Value);
}
void TCustomTreeView::SetAutoExpand(bool Value)
{
    fAutoExpand = Value;
    UpdateStyle(TVS_SINGLEEXPAND, Value);
}
void TCustomTreeView::SetShowInfoTips(bool Value)
{
    fShowInfoTips = Value;
    UpdateStyle(TVS_INFOTIP, Value);
}

void TCustomTreeView::SetCheckBoxes(bool Value)
{
    if (fCheckBoxes == Value)
        return;
    fCheckBoxes = Value;
    // The control makes its check-box images only when the style comes with the window.
    RecreateWnd();
}

void TCustomTreeView::SetDoubleBuffered(bool Value)
{
    fDoubleBuffered = Value;
    UpdateExtendedStyle();
}

void TCustomTreeView::UpdateExtendedStyle()
{
    // The first argument is a mask, so the control's other extended styles are left as they are.
    if (HandleAllocated())
        SendMessageW(HandleValue(), TVM_SETEXTENDEDSTYLE, TVS_EX_DOUBLEBUFFER, fDoubleBuffered ? TVS_EX_DOUBLEBUFFER : 0);
}

void TCustomTreeView::SetExplorerTheme(bool Value)
{
    if (fExplorerTheme == Value)
        return;
    fExplorerTheme = Value;
    // A null name gives the control its normal theme back.
    if (HandleAllocated())
        SetWindowTheme(HandleValue(), Value ? L"Explorer" : nullptr, nullptr);
}

// A live control answers for itself, as it applies its own minimum; otherwise the stored wish is
// returned.
int TCustomTreeView::Indent() const
{
    return HandleAllocated() ? static_cast<int>(SendMessageW(HandleValue(), TVM_GETINDENT, 0, 0)) : fIndent;
}

void TCustomTreeView::SetIndent(int Value)
{
    fIndent = Value;
    // A negative value stands for the control's default. It is stored but not sent, so a live
    // window keeps its present indent and the default returns with the next window.
    if (HandleAllocated() && Value >= 0)
        SendMessageW(HandleValue(), TVM_SETINDENT, static_cast<WPARAM>(Value), 0);
}

// Shared by both lists: Field and Link say which one is meant, Kind which slot of the control. The
// old list is released before the field changes, so its later changes or destruction no longer
// reach this field.
void TCustomTreeView::SetImageList(TCustomImageList*& Field, TChangeLink& Link, TCustomImageList* Value, int Kind)
{
    if (Field == Value)
        return;
    if (Field) {
        Field->UnRegisterChanges(&Link);
        Field->RemoveFreeNotification(this);
    }
    Field = Value;
    if (Field) {
        Field->RegisterChanges(&Link);
        // Asks the list to announce its destruction, which arrives in Notification.
        Field->FreeNotification(this);
    }
    // Runs for a null list too, so that the control lets go of the old handle.
    ApplyImageList(Kind);
}

void TCustomTreeView::ApplyImageList(int Kind)
{
    if (!HandleAllocated())
        return;
    TCustomImageList* list = Kind == TVSIL_NORMAL ? fImages : fStateImages;
    if (Kind == TVSIL_STATE && fCheckBoxes && !list)
        return; // keep the control's own check-box images
    SendMessageW(HandleValue(), TVM_SETIMAGELIST, static_cast<WPARAM>(Kind),
                 reinterpret_cast<LPARAM>(list ? list->Handle() : nullptr));
    InvalidateRect(HandleValue(), nullptr, TRUE);
}

void TCustomTreeView::SetImages(TCustomImageList* Value)
{
    SetImageList(fImages, fImagesChangeLink, Value, TVSIL_NORMAL);
}

void TCustomTreeView::SetStateImages(TCustomImageList* Value)
{
    SetImageList(fStateImages, fStateChangeLink, Value, TVSIL_STATE);
}

// An image list is being destroyed: the field is cleared before ApplyImageList reads it, so the
// control is not given a handle of the dying list. The two tests are independent because one list
// may serve both purposes.
void TCustomTreeView::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == static_cast<TComponent*>(fImages)) {
        fImages = nullptr;
        ApplyImageList(TVSIL_NORMAL);
    }
    if (AComponent == static_cast<TComponent*>(fStateImages)) {
        fStateImages = nullptr;
        ApplyImageList(TVSIL_STATE);
    }
}

// ---------------------------------------------------------------------------------------------------------
// The window

void TCustomTreeView::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.WinClassName = WC_TREEVIEWW;
    if (fShowLines)
        Params.Style |= TVS_HASLINES;
    if (fShowRoot)
        Params.Style |= TVS_LINESATROOT;
    if (fShowButtons)
        Params.Style |= TVS_HASBUTTONS;
    if (!fReadOnly)
        Params.Style |= TVS_EDITLABELS;
    if (!fHideSelection)
        Params.Style |= TVS_SHOWSELALWAYS;
    if (fHotTrack)
        Params.Style |= TVS_TRACKSELECT;
    if (fRowSelect)
        Params.Style |= TVS_FULLROWSELECT;
    if (fAutoExpand)
        Params.Style |= TVS_SINGLEEXPAND;
    if (fShowInfoTips)
        Params.Style |= TVS_INFOTIP;
    if (fCheckBoxes)
        Params.Style |= TVS_CHECKBOXES;
    // A tree view holds no child controls to tab through, so the container style set for window
    // controls is taken off; the other one gives the sunken border.
    Params.ExStyle = (Params.ExStyle & ~static_cast<DWORD>(WS_EX_CONTROLPARENT)) | WS_EX_CLIENTEDGE;
}

// Rebuilds the control from the node objects, which outlive the window. The order counts: styles
// and images, then items, then expansion, and last the selection, drop highlight and scroll
// position, which depend on the rows being there.
void TCustomTreeView::CreateWnd()
{
    TWinControl::CreateWnd();
    fDestroyingWnd = false;
    HWND wnd = HandleValue();
    // Covers the whole rebuild, so restoring expansion and selection raises no OnExpanding,
    // OnChanging or OnChange.
    QuietScope quiet(fQuiet);
    UpdateExtendedStyle();
    if (fExplorerTheme)
        SetWindowTheme(wnd, L"Explorer", nullptr);
    ApplyImageList(TVSIL_NORMAL);
    ApplyImageList(TVSIL_STATE);
    if (fIndent >= 0)
        SendMessageW(wnd, TVM_SETINDENT, static_cast<WPARAM>(fIndent), 0);
    if (fCheckBoxes) {
        // Some controls make their check-box images at the first paint and then mark every item unchecked
        // (Wine does): have that happen now, before the nodes bring their own marks.
        platform::WindowDC screen(wnd);
        platform::UniqueDC dc(CreateCompatibleDC(screen.Get()));
        SendMessageW(wnd, WM_PAINT, reinterpret_cast<WPARAM>(dc.Get()), 0);
    }
    if (fNodes->fRoots.empty())
        return;
    // Painting is held back so that a large tree is not drawn again for each inserted item.
    SendMessageW(wnd, WM_SETREDRAW, FALSE, 0);
    for (TTreeNode* root : fNodes->fRoots)
        InsertControlItem(root, TVI_LAST);
    // Expansion after all items exist (a parent expands only with its children in place).
    VisitAll(*fNodes, [wnd](TTreeNode* n) {
        if (n->fExpanded && n->fItemId)
            SendMessageW(wnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(n->fItemId));
        return true;
    });
    if (fSelected && fSelected->fItemId)
        SendMessageW(wnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(fSelected->fItemId));
    if (fDropTarget && fDropTarget->fItemId)
        SendMessageW(wnd, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(fDropTarget->fItemId));
    // Comes last because expanding and selecting can scroll the control.
    if (fSavedTop && fSavedTop->fItemId)
        SendMessageW(wnd, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(fSavedTop->fItemId));
    SendMessageW(wnd, WM_SETREDRAW, TRUE, 0);
}

// Saves what only the control knows before the window goes: the top row and the state images. The
// nodes remain and are shown again by CreateWnd.
void TCustomTreeView::DestroyWnd()
{
    fSavedTop = TopItem();
    // The check marks live in the control: keep them, and forget the control's items.
    VisitAll(*fNodes, [](TTreeNode* n) {
        if (n->fItemId)
            n->fStateIndex = static_cast<std::int16_t>(n->StateIndex());
        n->fItemId = nullptr;
        return true;
    });
    // A pending delayed change loses its timer with the window.
    KillTimer(HandleValue(), kChangeTimerId);
    // While the window is destroyed the control may still send notifications for its items;
    // HandleNotify ignores them from here until CreateWnd clears the flag.
    fDestroyingWnd = true;
    TWinControl::DestroyWnd();
}

// Receives the control's notifications, which the parent window passes back as CN_NOTIFY. The node
// is taken from lParam in each case. While fQuiet is above zero the nodes still follow the
// control, but the selection and expansion events are not raised.
LRESULT TCustomTreeView::HandleNotify(NMHDR& Header)
{
    if (fDestroyingWnd)
        return 0;
    switch (Header.code) {
    case TVN_GETDISPINFOW: {
        auto& nm = reinterpret_cast<NMTVDISPINFOW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.item.lParam);
        if (!node)
            return 0;
        if (nm.item.mask & TVIF_TEXT)
            CopyToBuffer(node->fText, nm.item.pszText, nm.item.cchTextMax);
        if (nm.item.mask & TVIF_IMAGE) {
            // The event runs first, so a handler may set the index on the node just before it is
            // read. The image is thus chosen when it is about to be shown.
            GetImageIndex(node);
            nm.item.iImage = node->fImageIndex;
        }
        if (nm.item.mask & TVIF_SELECTEDIMAGE) {
            GetSelectedIndex(node);
            nm.item.iSelectedImage = node->fSelectedIndex;
        }
        if (nm.item.mask & TVIF_CHILDREN)
            nm.item.cChildren = node->HasChildren() ? 1 : 0;
        return 0;
    }
    // Here TRUE forbids the change. A quiet change is let through unasked, since Expand and
    // Collapse have already asked.
    case TVN_ITEMEXPANDINGW: {
        auto& nm = reinterpret_cast<NMTREEVIEWW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.itemNew.lParam);
        if (fQuiet > 0 || !node)
            return FALSE;
        bool expand = (nm.action & TVE_EXPAND) != 0;
        if (!expand && !(nm.action & TVE_COLLAPSE))
            return FALSE;
        if (expand ? CanExpand(node) : CanCollapse(node))
            return FALSE;
        // The refusal is remembered so that TVN_ITEMEXPANDEDW can recognize a change that happened
        // in spite of it.
        fVetoedItem = nm.itemNew.hItem;
        fVetoedExpand = expand;
        return TRUE;
    }
    case TVN_ITEMEXPANDEDW: {
        auto& nm = reinterpret_cast<NMTREEVIEWW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.itemNew.lParam);
        if (!node)
            return 0;
        // The control is asked for the real state instead of relying on the action, which may be a
        // toggle.
        bool expanded = (SendMessageW(HandleValue(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(node->fItemId),
                                      TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        if (nm.itemNew.hItem == fVetoedItem && expanded == fVetoedExpand && fQuiet == 0) {
            // Some controls (Wine's, for a collapse by the user) go on after a refusal: undo it once
            // the control is done.
            fVetoedItem = nullptr;
            // Posted, not sent, because the control is still in the middle of its own change.
            // fExpanded has not been touched, so after the undo node and control agree again and
            // no event is raised.
            PostMessageW(HandleValue(), fUndoMessage, expanded ? TVE_COLLAPSE : TVE_EXPAND,
                         reinterpret_cast<LPARAM>(nm.itemNew.hItem));
            return 0;
        }
        fVetoedItem = nullptr;
        // When the change came from TTreeNode::Expand or Collapse the flag is already right, so
        // the events fire only for changes made through the control.
        bool changed = expanded != node->fExpanded;
        node->fExpanded = expanded;
        if (changed && fQuiet == 0) {
            if (expanded)
                Expand(node);
            else
                Collapse(node);
        }
        return 0;
    }
    case TVN_SELCHANGINGW: {
        auto& nm = reinterpret_cast<NMTREEVIEWW&>(Header);
        if (fQuiet > 0)
            return FALSE;
        // The node may be null when the selection is being cleared, and OnChanging is asked then
        // too.
        return CanChange(reinterpret_cast<TTreeNode*>(nm.itemNew.lParam)) ? FALSE : TRUE;
    }
    case TVN_SELCHANGEDW: {
        auto& nm = reinterpret_cast<NMTREEVIEWW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.itemNew.lParam);
        // Updated in quiet mode as well, so the field follows the control; only the report is held
        // back.
        fSelected = node;
        if (fQuiet == 0)
            SelectionChanged(node);
        return 0;
    }
    case TVN_BEGINLABELEDITW: {
        auto& nm = reinterpret_cast<NMTVDISPINFOW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.item.lParam);
        // The setter removes TVS_EDITLABELS, and this test refuses an edit that begins in spite of
        // that.
        if (fReadOnly || !node)
            return TRUE;
        return CanEdit(node) ? FALSE : TRUE;
    }
    case TVN_ENDLABELEDITW: {
        auto& nm = reinterpret_cast<NMTVDISPINFOW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.item.lParam);
        if (!node)
            return FALSE;
        // A null text is how the control reports that editing was cancelled.
        if (!nm.item.pszText) {
            DoCancelEdit(node);
            return FALSE;
        }
        // A copy, so an OnEdited handler can change the text, even to a longer one, before it goes
        // into the node.
        std::wstring text = nm.item.pszText;
        bool accept = true;
        Edit(node, text, accept);
        if (accept)
            node->SetText(text);
        return FALSE; // the node keeps its text itself; the control goes on asking for it
    }
    case NM_CUSTOMDRAW:
        return HandleCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW&>(Header));
    default:
        return 0;
    }
}

// With a delay, quick movement through the tree gives one event. Setting a timer with the same id
// restarts it: with a delay of 200 ms, selections at 0, 100 and 150 ms lead to a single Change at
// about 350 ms.
void TCustomTreeView::SelectionChanged(TTreeNode* Node)
{
    if (fChangeDelay > 0 && HandleAllocated()) {
        fPendingChange = Node;
        SetTimer(HandleValue(), kChangeTimerId, static_cast<UINT>(fChangeDelay), nullptr);
        fChangeTimerOn = true;
        return;
    }
    Change(Node);
}

// Ends the delay and reports the selection as it is now, which need not be the node that started
// the timer. The timer is stopped because Windows timers repeat, and the state is cleared before
// the handler runs, so a selection made inside it can start a new delay.
void TCustomTreeView::FireChange()
{
    if (fChangeTimerOn && HandleAllocated())
        KillTimer(HandleValue(), kChangeTimerId);
    fChangeTimerOn = false;
    fPendingChange = nullptr;
    Change(fSelected);
}

// Runs the drawing events for the control's paint stages. The return value steers the control: it
// sends item stages and a post-paint stage only if they were asked for in the stage before.
LRESULT TCustomTreeView::HandleCustomDraw(NMTVCUSTOMDRAW& Draw)
{
    if (!IsCustomDrawn())
        return CDRF_DODEFAULT;
    // The previous pointer is kept because a handler can cause another paint before this one is
    // done; it is restored on both ways out.
    NMTVCUSTOMDRAW* outer = fCustomDraw;
    fCustomDraw = &Draw;
    TCustomDrawCanvasScope canvas(fCanvas, Draw.nmcd.hdc, Font(), Color());
    LRESULT result = CDRF_DODEFAULT;
    try {
        auto* node = reinterpret_cast<TTreeNode*>(Draw.nmcd.lItemlParam);
        TCustomDrawState state = CustomDrawStateOf(Draw.nmcd.uItemState);
        bool paintImages = true;
        switch (Draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            // If the handler refuses default drawing, the control paints nothing more itself and
            // no item stages follow.
            result = CustomDraw(Draw.nmcd.rc, cdPrePaint) ? (CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT) : CDRF_SKIPDEFAULT;
            break;
        case CDDS_POSTPAINT:
            CustomDraw(Draw.nmcd.rc, cdPostPaint);
            break;
        case CDDS_ITEMPREPAINT:
            if (node) {
                // CDRF_NEWFONT tells the control to use the font and colours chosen for this item.
                result = CustomDrawItem(node, state, cdPrePaint, paintImages) ? (CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT)
                                                                             : CDRF_SKIPDEFAULT;
                if (result != CDRF_SKIPDEFAULT)
                    canvas.ApplyItemColors(Draw.clrText, Draw.clrTextBk);
            }
            break;
        case CDDS_ITEMPOSTPAINT:
            if (node)
                CustomDrawItem(node, state, cdPostPaint, paintImages);
            break;
        default:
            break;
        }
    } catch (...) {
        fCustomDraw = outer;
        throw;
    }
    fCustomDraw = outer;
    return result;
}

void TCustomTreeView::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case CN_NOTIFY:
        Message.Result = HandleNotify(*reinterpret_cast<NMHDR*>(Message.LParam));
        // Notifications end here, so the result from HandleNotify reaches the control unchanged by
        // the inherited WndProc.
        return;
    case WM_TIMER:
        if (Message.WParam == kChangeTimerId) {
            FireChange();
            return;
        }
        break;
    case WM_RBUTTONDOWN:
        // The control by itself only highlights a row on a right click. Selecting it here, before
        // the inherited handling, lets a context menu act on the clicked node.
        if (fRightClickSelect)
            if (TTreeNode* node = GetNodeAt(XOf(Message.LParam), YOf(Message.LParam)))
                SetSelected(node);
        break;
    case WM_CONTEXTMENU: {
        TPoint p(XOf(Message.LParam), YOf(Message.LParam));
        // The keyboard menu key sends (-1, -1), which is no position and must not be converted;
        // the handler can recognize it by that value. A mouse position arrives in screen
        // coordinates and is made relative to the client area.
        TPoint client = p.X == -1 && p.Y == -1 ? TPoint(-1, -1) : ScreenToClient(p);
        if (DoContextPopup(client))
            return;
        break;
    }
    default:
        if (Message.Msg == fUndoMessage && fUndoMessage) {
            auto item = reinterpret_cast<HTREEITEM>(Message.LParam);
            // The message was posted, so the tree may have changed since. The expansion is undone
            // only if the item leads to a node that still names it as its own.
            if (TTreeNode* node = NodeFromItem(item); node && node->fItemId == item) {
                QuietScope quiet(fQuiet);
                SendMessageW(HandleValue(), TVM_EXPAND, Message.WParam, Message.LParam);
            }
            return;
        }
        break;
    }
    TWinControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------------------------------
// Event hooks

bool TCustomTreeView::CanChange(TTreeNode* Node)
{
    bool allow = true;
    // Allowed unless a handler says no, and likewise in CanExpand, CanCollapse and CanEdit.
    if (OnChanging)
        OnChanging(this, Node, allow);
    return allow;
}

void TCustomTreeView::Change(TTreeNode* Node)
{
    if (OnChange)
        OnChange(this, Node);
}

bool TCustomTreeView::CanExpand(TTreeNode* Node)
{
    bool allow = true;
    if (OnExpanding)
        OnExpanding(this, Node, allow);
    return allow;
}

// Only reports: the node and the control have already changed. TTreeNode::Expand is what does the
// expanding.
void TCustomTreeView::Expand(TTreeNode* Node)
{
    if (OnExpanded)
        OnExpanded(this, Node);
}

bool TCustomTreeView::CanCollapse(TTreeNode* Node)
{
    bool allow = true;
    if (OnCollapsing)
        OnCollapsing(this, Node, allow);
    return allow;
}

void TCustomTreeView::Collapse(TTreeNode* Node)
{
    if (OnCollapsed)
        OnCollapsed(this, Node);
}

bool TCustomTreeView::CanEdit(TTreeNode* Node)
{
    bool allow = true;
    if (OnEditing)
        OnEditing(this, Node, allow);
    return allow;
}

void TCustomTreeView::Edit(TTreeNode* Node, std::wstring& S, bool& Accept)
{
    (void)Accept;
    // The handler gets S by reference, and HandleNotify stores what it leaves there. Accept is not
    // touched here, so it keeps the caller's true.
    if (OnEdited)
        OnEdited(this, Node, S);
}

void TCustomTreeView::DoCancelEdit(TTreeNode* Node)
{
    if (OnCancelEdit)
        OnCancelEdit(this, Node);
}

// Only raises the event; removal is done by TTreeNodes::Delete and Clear, which call this while
// the node still exists.
void TCustomTreeView::Delete(TTreeNode* Node)
{
    if (OnDeletion)
        OnDeletion(this, Node);
}

void TCustomTreeView::Added(TTreeNode* Node)
{
    if (OnAddition)
        OnAddition(this, Node);
}

void TCustomTreeView::GetImageIndex(TTreeNode* Node)
{
    if (OnGetImageIndex)
        OnGetImageIndex(this, Node);
}

void TCustomTreeView::GetSelectedIndex(TTreeNode* Node)
{
    if (OnGetSelectedIndex)
        OnGetSelectedIndex(this, Node);
}

bool TCustomTreeView::DoContextPopup(TPoint MousePos)
{
    bool handled = false;
    // A handler that sets handled stops the message from reaching the inherited WndProc.
    if (OnContextPopup)
        OnContextPopup(this, MousePos, handled);
    return handled;
}

bool TCustomTreeView::IsCustomDrawn() const
{
    // Without either handler HandleCustomDraw returns at once, so the control paints by itself and
    // sends no notification for each item.
    return OnAdvancedCustomDraw || OnAdvancedCustomDrawItem;
}

bool TCustomTreeView::CustomDraw(const TRect& ARect, TCustomDrawStage Stage)
{
    bool defaultDraw = true;
    if (OnAdvancedCustomDraw)
        OnAdvancedCustomDraw(this, ARect, Stage, defaultDraw);
    return defaultDraw;
}

bool TCustomTreeView::CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage, bool& PaintImages)
{
    // Starts as true, so with only one of the two drawing events in use the other stage still gets
    // the control's own drawing.
    bool defaultDraw = true;
    if (OnAdvancedCustomDrawItem)
        OnAdvancedCustomDrawItem(this, Node, State, Stage, PaintImages, defaultDraw);
    return defaultDraw;
}

} // namespace classlib
