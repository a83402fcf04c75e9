// TCustomListView: the event hooks.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.ListView.h"
#include "classlib/ComCtrls.Common.h"

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// ---------------------------------------------------------------------------------------------------------
// Event hooks

void TCustomListView::Change(TListItem* Item, TItemChange AChange)
{
    if (OnChange)
        OnChange(this, Item, AChange);
}

// Asks OnChanging for permission before a change. The answer starts as true, so without a handler
// the change goes ahead. HandleNotify turns the result round, because the control expects TRUE to
// refuse a change.
bool TCustomListView::CanChange(TListItem* Item, TItemChange AChange)
{
    bool allow = true;
    if (OnChanging)
        OnChanging(this, Item, AChange, allow);
    return allow;
}

void TCustomListView::DoSelectItem(TListItem* Item, bool ASelected)
{
    if (OnSelectItem)
        OnSelectItem(this, Item, ASelected);
}

void TCustomListView::Insert(TListItem* Item)
{
    if (OnInsert)
        OnInsert(this, Item);
}

void TCustomListView::Delete(TListItem* Item)
{
    if (OnDeletion)
        OnDeletion(this, Item);
}

// Runs whenever GetDispInfo is asked for text, before the caption or subitem is read, so a handler
// can fill the item in at the last moment. One row can cause several calls, one for each text
// request.
void TCustomListView::DoData(TListItem* Item)
{
    if (OnData)
        OnData(this, Item);
}

// Runs just before GetDispInfo reads the image index. SetImageIndex returns early on an equal
// value, so a handler that sets the same index each time causes no further redraw.
void TCustomListView::DoGetImageIndex(TListItem* Item)
{
    if (OnGetImageIndex)
        OnGetImageIndex(this, Item);
}

void TCustomListView::ColClick(TListColumn* Column)
{
    if (OnColumnClick)
        OnColumnClick(this, Column);
}

// Column is null when the click hit no column. Point is in the list view's client coordinates, not
// the header's.
void TCustomListView::ColRightClick(TListColumn* Column, TPoint Point)
{
    if (OnColumnRightClick)
        OnColumnRightClick(this, Column, Point);
}

// Called after ReadColumnOrder, so a handler already finds the new order in place.
void TCustomListView::DoColumnDragged()
{
    if (OnColumnDragged)
        OnColumnDragged(this);
}

bool TCustomListView::CanEdit(TListItem* Item)
{
    bool allow = true;
    if (OnEditing)
        OnEditing(this, Item, allow);
    return allow;
}

// Runs before the new text is stored: Item still has its old caption here, and the caller passes S
// to SetCaption afterwards.
void TCustomListView::Edit(TListItem* Item, std::wstring& S, bool& Accept)
{
    (void)Accept;
    if (OnEdited)
        OnEdited(this, Item, S);
}

void TCustomListView::DoCancelEdit(TListItem* Item)
{
    if (OnCancelEdit)
        OnCancelEdit(this, Item);
}

void TCustomListView::DoInfoTip(TListItem* Item, std::wstring& InfoTip)
{
    if (OnInfoTip)
        OnInfoTip(this, Item, InfoTip);
}

void TCustomListView::DoBeginDrag(TListItem* Item, TMouseButton Button)
{
    if (OnBeginDrag)
        OnBeginDrag(this, Item, Button);
}

// Looks for a default answer first and then lets OnDataFind see it in index. Only text and data
// searches have a default; for ifNearest, found stays null and index starts at -1, which means no
// match. Direction plays no part in the default search and is only handed to the handler.
int TCustomListView::OwnerDataFind(TItemFind Find, const std::wstring& FindString, TPoint FindPosition,
                                   const void* Data, int StartIndex, TSearchDirection Direction, bool Wrap)
{
    TListItem* found = nullptr;
    if (Find == ifPartialString || Find == ifExactString)
        found = FindCaption(StartIndex, FindString, Find == ifPartialString, true, Wrap);
    else if (Find == ifData)
        found = FindData(StartIndex, Data, true, Wrap);
    int index = found ? found->Index() : -1;
    if (OnDataFind)
        OnDataFind(this, Find, FindString, FindPosition, Data, StartIndex, Direction, Wrap, index);
    return index;
}

// Lets HandleCustomDraw return at once when none of the three handlers is set, so ordinary
// painting pays nothing for a canvas.
bool TCustomListView::IsCustomDrawn() const
{
    return OnAdvancedCustomDraw || OnAdvancedCustomDrawItem || OnAdvancedCustomDrawSubItem;
}

// A false result before painting makes HandleCustomDraw skip the control's own drawing. After
// painting the result is ignored, since nothing is left to suppress.
bool TCustomListView::CustomDraw(const TRect& ARect, TCustomDrawStage Stage)
{
    bool defaultDraw = true;
    if (OnAdvancedCustomDraw)
        OnAdvancedCustomDraw(this, ARect, Stage, defaultDraw);
    return defaultDraw;
}

bool TCustomListView::CustomDrawItem(TListItem* Item, TCustomDrawState State, TCustomDrawStage Stage)
{
    bool defaultDraw = true;
    if (OnAdvancedCustomDrawItem)
        OnAdvancedCustomDrawItem(this, Item, State, Stage, defaultDraw);
    return defaultDraw;
}

bool TCustomListView::CustomDrawSubItem(TListItem* Item, int SubItem, TCustomDrawState State, TCustomDrawStage Stage)
{
    bool defaultDraw = true;
    if (OnAdvancedCustomDrawSubItem)
        OnAdvancedCustomDrawSubItem(this, Item, SubItem, State, Stage, defaultDraw);
    return defaultDraw;
}

// Item must not be null. The new value comes from this item alone, so a mixed selection ends up
// uniform: with three selected items checked, unchecked, unchecked, toggling the first gives false
// and clears all three.
void TCustomListView::ToggleCheck(TListItem* Item)
{
    bool value = !Item->Checked();
    // Space on a selected item, or a click on one of several selected items, sets all of them.
    if (Item->Selected() && fSelCount > 1) {
        for (const auto& other : *fItems)
            if (other->Selected())
                other->SetChecked(value);
    } else {
        Item->SetChecked(value);
    }
}

} // namespace classlib
