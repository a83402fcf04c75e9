// TTreeNode.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.TreeView.h"
#include "classlib/ComCtrls.Common.h"

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// ---------------------------------------------------------------------------------------------------------
// TTreeNode

TTreeNode::TTreeNode(TTreeNodes* AOwner) : fOwner(AOwner) {}

TTreeNode::~TTreeNode() = default;

// Yields null for a node without an owner, which is why most methods here test the view before
// using it.
TCustomTreeView* TTreeNode::TreeView() const noexcept
{
    return fOwner ? fOwner->Owner() : nullptr;
}

void TTreeNode::SetText(const std::wstring& Value)
{
    if (fText == Value)
        return;
    fText = Value;
    // A non-null fItemId means the control holds an item for this node, so the view is used
    // without a test. With no item yet, storing the text is enough.
    if (fItemId) {
        // Handing the callback again makes the control measure and paint the new text.
        TVITEMW tv{};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = fItemId;
        tv.pszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(TreeView()->HandleValue(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    }
}

void TTreeNode::SetImageIndex(int Value)
{
    if (fImageIndex == Value)
        return;
    fImageIndex = Value;
    if (fItemId) {
        TVITEMW tv{};
        tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
        tv.hItem = fItemId;
        // Both images go back to the callback value, so the control asks for the selected image
        // again as well as the normal one.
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

// While the node has an item, the control's state is the authority, since it may differ from the
// stored field; fStateIndex answers only when there is no item.
int TTreeNode::StateIndex() const
{
    if (fItemId) {
        TCustomTreeView* view = TreeView();
        UINT state = static_cast<UINT>(SendMessageW(view->HandleValue(), TVM_GETITEMSTATE,
                                                    reinterpret_cast<WPARAM>(fItemId), TVIS_STATEIMAGEMASK));
        // The state image index sits in bits 12 to 15, so a state of 0x3000 gives 3 and the range
        // is 0 to 15.
        int index = static_cast<int>((state & TVIS_STATEIMAGEMASK) >> 12);
        // The control reports "no state image" as 0. If the stored index is negative, that 0 is
        // turned back into -1, so a node that never had a state image does not seem to have index
        // 0.
        return index == 0 && fStateIndex < 0 ? -1 : index;
    }
    return fStateIndex;
}

// The value is narrowed to 16 bits and then pushed through ApplyNodeState. There is no equality
// test, so setting the same index again still reapplies the state to the control.
void TTreeNode::SetStateIndex(int Value)
{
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

void TTreeNode::SetEnabled(bool Value)
{
    if (fEnabled == Value)
        return;
    fEnabled = Value;
    if (TCustomTreeView* view = TreeView()) {
        // The flag is only ever raised here. Enabling a node again leaves it set, so it means that
        // some node has been disabled, not that one still is.
        if (!Value)
            view->fHasDisabledNodes = true;
        view->ApplyNodeState(this);
    }
}

bool TTreeNode::DropTarget() const
{
    TCustomTreeView* view = TreeView();
    return view && view->DropTarget() == this;
}

// Passing false clears the view's drop target only if it is this node, so a target that has
// meanwhile moved to another node is kept.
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

// Sets the stored flag, not the child list, so a node can announce children before they exist. The
// item is set to the callback value, which makes the control ask again whether to show an expand
// button.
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

void TTreeNode::Expand(bool Recurse)
{
    TCustomTreeView* view = TreeView();
    // HasChildren() is asked first and the real list only after CanExpand, so children can be
    // created on demand by the handler. A veto returns at once and also skips the recursion.
    if (!fExpanded && HasChildren()) {
        if (view && !view->CanExpand(this))
            return;
        // The handler may have found that there are no children after all.
        if (!fChildren.empty()) {
            // Set before the control and the Expand hook are called, so code reached from either
            // already sees the node as expanded.
            fExpanded = true;
            if (view) {
                view->ExpandControlItem(this, true);
                view->Expand(this);
            }
        }
    }
    // Runs even if this node was already expanded, so deeper levels still open. The loop walks a
    // copy of the list because handlers called for a child may add nodes to fChildren, which would
    // invalidate its iterators.
    if (Recurse)
        for (TTreeNode* child : std::vector<TTreeNode*>(fChildren))
            child->Expand(true);
}

void TTreeNode::Collapse(bool Recurse)
{
    TCustomTreeView* view = TreeView();
    // Unlike Expand, this does not depend on children being present. A veto leaves the node
    // expanded and stops the recursion below it.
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

// Deselecting acts only if this node is the selected one; otherwise the selection of another node
// would be lost.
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
    // Selected() is false without a view, so the view is followed only when there is one. The
    // handle test comes before GetFocus, because a missing window handle could otherwise equal the
    // null that GetFocus returns when nothing has the focus.
    return Selected() && view->HandleAllocated() && GetFocus() == view->HandleValue();
}

// Only the ancestors' expansion counts: a root is always visible in this sense, even when it is
// scrolled out of the window.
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

// Searches the sibling list from the front, so the cost grows with the number of siblings. Roots
// have no parent and are looked up in the owner's fRoots; a node found in neither list gives -1.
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

int TTreeNode::Level() const noexcept
{
    int level = 0;
    for (TTreeNode* p = fParent; p; p = p->fParent)
        ++level;
    return level;
}

// Counts the nodes VisitAll passes before this one, so the first visited node has index 0.
// Returning false ends the walk at the match, and -1 means the node was not reached.
int TTreeNode::AbsoluteIndex() const
{
    int index = 0, found = -1;
    VisitAll(*fOwner, [&](TTreeNode* Visited) {
        if (Visited == this) {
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
    return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
}

TTreeNode* TTreeNode::GetPrevSibling() const noexcept
{
    const std::vector<TTreeNode*>& siblings = fParent ? fParent->fChildren : fOwner->fRoots;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() || it == siblings.begin() ? nullptr : *(it - 1);
}

// Goes to the first child, else to the next sibling of the nearest ancestor-or-self that has one.
// With roots A and B and children A1 and A2 under A, A2 has no next sibling, so the loop climbs to
// A and returns B.
TTreeNode* TTreeNode::GetNext() const noexcept
{
    if (!fChildren.empty())
        return fChildren.front();
    for (const TTreeNode* n = this; n; n = n->fParent)
        if (TTreeNode* next = n->GetNextSibling())
            return next;
    return nullptr;
}

// Same walk as GetNext, but a collapsed node's children are skipped: with A collapsed the result
// is B, not A1. It does not check that this node is itself visible.
TTreeNode* TTreeNode::GetNextVisible() const
{
    if (fExpanded && !fChildren.empty())
        return fChildren.front();
    for (const TTreeNode* n = this; n; n = n->fParent)
        if (TTreeNode* next = n->GetNextSibling())
            return next;
    return nullptr;
}

// True for an ancestor at any depth, not just the direct parent; a node is not its own parent, and
// null is never one.
bool TTreeNode::HasAsParent(const TTreeNode* Value) const noexcept
{
    if (!Value)
        return false;
    for (TTreeNode* p = fParent; p; p = p->fParent)
        if (p == Value)
            return true;
    return false;
}

// Returns an empty rectangle when there is no item or the control refuses, as it does for an item
// under a collapsed parent. TextOnly limits the result to the label instead of the whole line.
TRect TTreeNode::DisplayRect(bool TextOnly) const
{
    TCustomTreeView* view = TreeView();
    if (!fItemId || !view)
        return {};
    RECT r{};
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
    HWND wnd = view->Handle();
    // Tested after Handle(), not before, so that an item assigned during that call is taken into
    // account.
    if (!fItemId)
        return false;
    // The control must have the focus before TVM_EDITLABELW, or it will not start editing.
    if (GetFocus() != wnd)
        SetFocus(wnd);
    return SendMessageW(wnd, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(fItemId)) != 0;
}

void TTreeNode::EndEdit(bool Cancel)
{
    if (TCustomTreeView* view = TreeView(); view && view->HandleAllocated())
        SendMessageW(view->HandleValue(), TVM_ENDEDITLABELNOW, Cancel ? TRUE : FALSE, 0);
}

void TTreeNode::Delete()
{
    fOwner->Delete(this);
}

// The update bracket is closed on both paths, so an exception from Delete does not leave the owner
// locked in an update.
void TTreeNode::DeleteChildren()
{
    TCustomTreeView* view = TreeView();
    fOwner->BeginUpdate();
    try {
        // Takes children from the back, so no remaining entries have to shift. The loop relies on
        // Delete removing the node from fChildren.
        while (!fChildren.empty())
            fOwner->Delete(fChildren.back());
    } catch (...) {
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
        // TVIS_EXPANDEDONCE is cleared too, because the control stops sending expand notifications
        // for an item that carries it; children added later could then not be announced through
        // them.
        tv.stateMask = TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        tv.state = 0;
        SendMessageW(view->HandleValue(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        SetHasChildren(false);
    }
}

bool TTreeNode::AlphaSort(bool ARecurse)
{
    return CustomSort(nullptr, 0, ARecurse);
}

// An empty SortProc, which is what AlphaSort passes, selects the view's DoCompare. Data reaches
// whichever comparison is used.
bool TTreeNode::CustomSort(const std::function<int(TTreeNode*, TTreeNode*, LPARAM)>& SortProc, LPARAM Data,
                           bool ARecurse)
{
    TCustomTreeView* view = TreeView();
    if (SortProc)
        return view->SortChildren(
            this, [&](TTreeNode* Left, TTreeNode* Right) { return SortProc(Left, Right, Data); }, ARecurse);
    return view->SortChildren(
        this, [&](TTreeNode* Left, TTreeNode* Right) { return view->DoCompare(Left, Right, Data); }, ARecurse);
}

void TTreeNode::MoveTo(TTreeNode* Destination, TNodeAttachMode Mode)
{
    // Checked before anything is changed. Moving a node below its own descendant would cut the
    // subtree off from the roots and make the parent chain a loop.
    if (Destination == this || (Destination && Destination->HasAsParent(this)))
        throw EInvalidOpException(L"A node cannot be moved into itself");
    TCustomTreeView* view = TreeView();
    // Remembers the selection if it is this node or lies below it. This must happen before the
    // item is deleted, since the control then moves its selection elsewhere.
    bool wasSelected = view && view->fSelected && (view->fSelected == this || view->fSelected->HasAsParent(this));
    TTreeNode* selected = wasSelected ? view->fSelected : nullptr;
    // The control gets the subtree again at its new place (with its expansion).
    if (fItemId && view) {
        QuietScope quiet(view->fQuiet);
        // Kept in a local because the walk below clears fItemId across the whole subtree. Clearing
        // first means that notifications sent during the deletion find no node still holding a
        // dying item handle.
        HTREEITEM item = fItemId;
        auto forget = [](TTreeNode* Visited) {
            Visited->fItemId = nullptr;
            return true;
        };
        VisitSubtree(this, forget);
        SendMessageW(view->HandleValue(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
    }
    // Detaching comes before the position is worked out, so the indexes below no longer count this
    // node. Moving X before Z in X, Y, Z leaves Y, Z, where Z has index 1, and inserting there
    // gives Y, X, Z.
    fOwner->Detach(this);
    TTreeNode* parent = nullptr;
    size_t position = 0;
    auto& roots = fOwner->fRoots;
    // The add and insert modes place the node beside Destination, the child modes below it. A null
    // Destination means the root level in every mode, and the "first" modes keep position 0.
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
    if (view && view->HandleAllocated() && fItemId) {
        // The new items get the subtree's expansion and the selection back, as they were.
        QuietScope quiet(view->fQuiet);
        HWND wnd = view->HandleValue();
        auto expand = [wnd](TTreeNode* Visited) {
            // Uses the stored fExpanded, which the move left untouched, and sends the message
            // directly, so neither CanExpand nor the Expand hook is called through
            // TTreeNode::Expand.
            if (Visited->fExpanded && Visited->fItemId)
                SendMessageW(wnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Visited->fItemId));
            return true;
        };
        VisitSubtree(this, expand);
        if (selected && selected->fItemId)
            SendMessageW(wnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(selected->fItemId));
        // Written last, so the remembered node is the view's selection whatever the messages above
        // did to the field.
        if (selected)
            view->fSelected = selected;
    }
}

// Goes through the setters so that an existing item follows each change. Children are not copied,
// only the flag that announces them; a source that is not a tree node is left to the base class.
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
    // Read through StateIndex() rather than the field, so a state image the control holds for the
    // source is the one copied.
    SetStateIndex(src->StateIndex());
    SetOverlayIndex(src->fOverlayIndex);
    SetHasChildren(src->fHasChildren);
}

// ---------------------------------------------------------------------------------------------------------

} // namespace classlib
