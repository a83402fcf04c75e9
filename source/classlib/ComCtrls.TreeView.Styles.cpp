// TCustomTreeView: styles and images.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.TreeView.h"
#include "classlib/ComCtrls.Common.h"

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// Styles, images

void TCustomTreeView::UpdateStyle(DWORD Mask, bool Set)
{
    // Without a window nothing is sent. The setters store their field first, and CreateParams
    // builds the same style bits from those fields when the window is made.
    if (HandleAllocated())
        comctrls::UpdateWindowStyle(HandleValue(), Mask, Set);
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
// The style has the opposite sense: label editing is on when the tree is not read-only.
// HandleNotify also tests fReadOnly when an edit begins.
void TCustomTreeView::SetReadOnly(bool Value)
{
    fReadOnly = Value;
    UpdateStyle(TVS_EDITLABELS, !Value);
}
// Opposite sense again: the control has a style for always showing the selection, so hiding it
// means clearing that bit.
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
    // Recreating the window is costly and rebuilds every item, so an unchanged value stops here.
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
    // The first argument is the mask of bits to change and the second their new values, so other
    // extended styles stay untouched and 0 switches double buffering off.
    if (HandleAllocated())
        SendMessageW(HandleValue(), TVM_SETEXTENDEDSTYLE, TVS_EX_DOUBLEBUFFER, fDoubleBuffered ? TVS_EX_DOUBLEBUFFER : 0);
}

void TCustomTreeView::SetExplorerTheme(bool Value)
{
    if (fExplorerTheme == Value)
        return;
    fExplorerTheme = Value;
    // A null theme name takes the window back to its default theme.
    if (HandleAllocated())
        SetWindowTheme(HandleValue(), Value ? L"Explorer" : nullptr, nullptr);
}

int TCustomTreeView::Indent() const
{
    // A live control is asked, so the result can differ from fIndent, for example while fIndent is
    // negative and the control uses its own default.
    return HandleAllocated() ? static_cast<int>(SendMessageW(HandleValue(), TVM_GETINDENT, 0, 0)) : fIndent;
}

void TCustomTreeView::SetIndent(int Value)
{
    fIndent = Value;
    // A negative value means that no indent is set. It is stored but not sent, so a live control
    // keeps its present indent, and CreateWnd makes the same test.
    if (HandleAllocated() && Value >= 0)
        SendMessageW(HandleValue(), TVM_SETINDENT, static_cast<WPARAM>(Value), 0);
}

// Shared by both image properties. Field, Link and Kind must belong together, because
// ApplyImageList picks the list by Kind and not by Field.
void TCustomTreeView::SetImageList(TCustomImageList*& Field, TChangeLink& Link, TCustomImageList* Value, int Kind)
{
    if (Field == Value)
        return;
    // The old list must let go of the link before Field changes; otherwise its later changes would
    // still reach this tree.
    if (Field) {
        Field->UnRegisterChanges(&Link);
        Field->RemoveFreeNotification(this);
    }
    Field = Value;
    if (Field) {
        Field->RegisterChanges(&Link);
        Field->FreeNotification(this);
    }
    // Comes after the assignment, since ApplyImageList reads the field again.
    ApplyImageList(Kind);
}

void TCustomTreeView::ApplyImageList(int Kind)
{
    // CreateWnd applies both kinds once the window exists.
    if (!HandleAllocated())
        return;
    TCustomImageList* list = Kind == TVSIL_NORMAL ? fImages : fStateImages;
    if (Kind == TVSIL_STATE && fCheckBoxes && !list)
        return; // keep the control's own check-box images
    // A null handle takes the image list away from the control.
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

void TCustomTreeView::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // The list is being destroyed: the field is cleared first so that ApplyImageList sends null
    // and does not ask the dying list for its handle. The two tests are independent because one
    // list may serve both purposes.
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

} // namespace classlib
