// TCustomTreeView: the event hooks.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.TreeView.h"
#include "classlib/ComCtrls.Common.h"

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// Event hooks

bool TCustomTreeView::CanChange(TTreeNode* Node)
{
    // Stays true when no handler is assigned, so the change is then permitted; a handler refuses
    // it by setting this to false.
    bool allow = true;
    if (OnChanging)
        OnChanging(this, Node, allow);
    return allow;
}

void TCustomTreeView::Change(TTreeNode* Node)
{
    if (OnChange)
        OnChange(this, Node);
}

// TTreeNode::Expand calls this before it looks at the child list, so a handler can still fill in
// or remove children at this point.
bool TCustomTreeView::CanExpand(TTreeNode* Node)
{
    bool allow = true;
    if (OnExpanding)
        OnExpanding(this, Node, allow);
    return allow;
}

// Plain notification without a veto: TTreeNode::Expand calls it once fExpanded is set and the
// control has been told.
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

// Accept stays as the caller set it and is not passed on, so this hook neither accepts nor rejects
// the edit; the handler only gets S.
void TCustomTreeView::Edit(TTreeNode* Node, std::wstring& S, bool& Accept)
{
    (void)Accept;
    if (OnEdited)
        OnEdited(this, Node, S);
}

void TCustomTreeView::DoCancelEdit(TTreeNode* Node)
{
    if (OnCancelEdit)
        OnCancelEdit(this, Node);
}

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

void TCustomTreeView::DoBeginDrag(TTreeNode* Node, TMouseButton Button)
{
    if (OnBeginDrag)
        OnBeginDrag(this, Node, Button);
}

// One assigned handler is enough, whether it draws the whole view or single items.
bool TCustomTreeView::IsCustomDrawn() const
{
    return OnAdvancedCustomDraw || OnAdvancedCustomDrawItem;
}

bool TCustomTreeView::CustomDraw(const TRect& ARect, TCustomDrawStage Stage)
{
    bool defaultDraw = true;
    if (OnAdvancedCustomDraw)
        OnAdvancedCustomDraw(this, ARect, Stage, defaultDraw);
    return defaultDraw;
}

// PaintImages is the caller's own variable and keeps its value when no handler is assigned. The
// result is true in that case, which leaves the item to default drawing.
bool TCustomTreeView::CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage, bool& PaintImages)
{
    bool defaultDraw = true;
    if (OnAdvancedCustomDrawItem)
        OnAdvancedCustomDrawItem(this, Node, State, Stage, PaintImages, defaultDraw);
    return defaultDraw;
}

} // namespace classlib
