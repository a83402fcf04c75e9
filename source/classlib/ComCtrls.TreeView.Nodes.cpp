// TTreeNodes.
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

// TTreeNodes

TTreeNodes::TTreeNodes(TCustomTreeView* AOwner) : fOwner(AOwner) {}

// Frees the node objects only: no deletion events are raised and the control is not told. Destroy
// leaves the list that held the node alone, so the roots are cleared here afterwards.
TTreeNodes::~TTreeNodes()
{
    for (TTreeNode* n : fRoots)
        Destroy(n);
    fRoots.clear();
}

// Frees a whole subtree, children before their parent, and lowers fCount once for each node. The
// caller must take Node out of its sibling list, as Delete does through Detach, or clear that list
// after the loop, as Clear does; otherwise a dangling pointer stays behind.
void TTreeNodes::Destroy(TTreeNode* Node)
{
    for (TTreeNode* child : Node->fChildren)
        Destroy(child);
    Node->fChildren.clear();
    --fCount;
    delete Node;
}

// Walks the nodes and counts them, so the cost grows with Index; a loop over all indexes is
// quadratic. For Index 2 the first two visits see i as 0 and 1 and go on, and the third matches
// and stops the walk. A negative index skips the walk, and like one past the end it raises
// EListError.
TTreeNode* TTreeNodes::Item(int Index) const
{
    TTreeNode* found = nullptr;
    int i = 0;
    if (Index >= 0)
        VisitAll(*this, [&](TTreeNode* Visited) {
            if (i++ == Index) {
                found = Visited;
                return false;
            }
            return true;
        });
    if (!found)
        throw EListError(OutOfBounds(Index));
    return found;
}

// All the Add and Insert methods end here. Mode turns Relative into a parent and a position: the
// sibling modes take Relative's parent, the child modes take Relative itself, and a null Relative
// means the root level.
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
        // The new node takes Relative's place and pushes it down: with Relative at index 2 the new
        // node gets 2 and Relative becomes 3. Without Relative the node goes to the end of the
        // roots.
        position = Relative ? static_cast<size_t>(Relative->Index()) : fRoots.size();
        break;
    }
    // Until here the unique_ptr owns the node, so the exceptions above free it. From now on the
    // sibling list holds it as a raw pointer and Destroy deletes it.
    TTreeNode* node = Node.release();
    node->fOwner = this;
    Attach(node, parent, position);
    fOwner->Added(node);
    return node;
}

// Links Node into the list first and only then shows it in the control, because InsertControlItem
// reads fParent to find the parent item.
void TTreeNodes::Attach(TTreeNode* Node, TTreeNode* Parent, size_t Position)
{
    std::vector<TTreeNode*>& siblings = SiblingsOf(Parent);
    Position = std::min(Position, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(Position), Node);
    Node->fParent = Parent;
    // The whole subtree is counted, since a node may arrive with children of its own; Destroy
    // takes the same nodes off again.
    auto count = [this](TTreeNode*) {
        ++fCount;
        return true;
    };
    VisitSubtree(Node, count);
    // Without a window, or under a parent that has no item yet, only the objects are linked.
    // InsertControlItem adds children along with their parent, so the node gets its item when the
    // parent does.
    if (fOwner->HandleAllocated() && (!Parent || Parent->fItemId)) {
        // The list already contains Node here. With three siblings and Position 3 its size is now
        // 4, so 3 + 1 matches and TVI_LAST is used; Position 1 inserts after the item of
        // siblings[0].
        HTREEITEM after = Position == 0                     ? TVI_FIRST
                          : Position + 1 == siblings.size() ? TVI_LAST
                                                            : siblings[Position - 1]->fItemId;
        fOwner->InsertControlItem(Node, after);
    }
}

// Unlinks only: fCount, the control's item and the node object stay as they are, and the caller
// sees to them.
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

// Runs in a fixed order: events while the nodes are still whole, then the view's references, the
// control's item, the links and last the memory. A null node or one from another tree is ignored.
void TTreeNodes::Delete(TTreeNode* Node)
{
    if (!Node || Node->fOwner != this)
        return;
    TCustomTreeView* view = fOwner;
    // Deletion events for the children first, then the node (as the control reports them).
    std::vector<TTreeNode*> subtree;
    auto collect = [&subtree](TTreeNode* Visited) {
        subtree.push_back(Visited);
        return true;
    };
    VisitSubtree(Node, collect);
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
        view->Delete(*it);
    // Has to be found out before the control deletes the item, because the control may move the
    // selection then and HandleNotify would update fSelected.
    bool hadSelection = view->fSelected && (view->fSelected == Node || view->fSelected->HasAsParent(Node));
    if (view->fDropTarget && (view->fDropTarget == Node || view->fDropTarget->HasAsParent(Node)))
        view->fDropTarget = nullptr;
    if (view->fSavedTop && (view->fSavedTop == Node || view->fSavedTop->HasAsParent(Node)))
        view->fSavedTop = nullptr;
    if (view->fPendingChange && (view->fPendingChange == Node || view->fPendingChange->HasAsParent(Node)))
        view->fPendingChange = nullptr;
    if (Node->fItemId && view->HandleAllocated()) {
        // Deleting the item can make the control select another one. Quiet holds back the change
        // event, which is raised once at the end, when the node is gone.
        QuietScope quiet(view->fQuiet);
        SendMessageW(view->HandleValue(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(Node->fItemId));
    }
    // Detach sets fParent to null, so the parent is remembered first.
    TTreeNode* parent = Node->fParent;
    Detach(Node);
    Destroy(Node);
    // A parent that lost its last child has nothing left to show and no longer counts as expanded.
    if (parent && parent->fChildren.empty())
        parent->fExpanded = false;
    if (hadSelection) {
        // The control moved the selection on (or cleared it) while the node went.
        TTreeNode* now = nullptr;
        if (view->HandleAllocated())
            now = view->NodeFromItem(reinterpret_cast<HTREEITEM>(
                SendMessageW(view->HandleValue(), TVM_GETNEXTITEM, TVGN_CARET, 0)));
        view->fSelected = now;
        view->Change(now);
    }
}

void TTreeNodes::Clear()
{
    // An empty tree raises no events and does not repaint.
    if (fRoots.empty())
        return;
    BeginUpdate();
    try {
        if (fOwner->OnDeletion)
            VisitAll(*this, [this](TTreeNode* Visited) {
                fOwner->Delete(Visited);
                return true;
            });
        if (fOwner->HandleAllocated()) {
            QuietScope quiet(fOwner->fQuiet);
            SendMessageW(fOwner->HandleValue(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        }
        bool hadSelection = fOwner->fSelected != nullptr;
        // All four references are dropped before the nodes are freed, so that none of them points
        // at a deleted node when Change runs.
        fOwner->fSelected = fOwner->fDropTarget = fOwner->fSavedTop = fOwner->fPendingChange = nullptr;
        for (TTreeNode* n : fRoots)
            Destroy(n);
        fRoots.clear();
        fCount = 0;
        if (hadSelection)
            fOwner->Change(nullptr);
    } catch (...) {
        // A handler may throw; the update count must still come down, or the control would stay
        // without redrawing.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TTreeNodes::BeginUpdate()
{
    // Calls nest: only the step from 0 to 1 turns redrawing off, and only the matching last
    // EndUpdate turns it on again.
    if (fUpdateCount++ == 0 && fOwner->HandleAllocated())
        SendMessageW(fOwner->HandleValue(), WM_SETREDRAW, FALSE, 0);
}

void TTreeNodes::EndUpdate()
{
    // A call without a matching BeginUpdate is ignored, so the count does not go below zero.
    if (fUpdateCount == 0 || --fUpdateCount > 0)
        return;
    if (fOwner->HandleAllocated()) {
        SendMessageW(fOwner->HandleValue(), WM_SETREDRAW, TRUE, 0);
        // Turning redrawing on does not paint what changed in the meantime, so the whole client
        // area is invalidated.
        InvalidateRect(fOwner->HandleValue(), nullptr, TRUE);
    }
}

// ---------------------------------------------------------------------------------------------------------

} // namespace classlib
