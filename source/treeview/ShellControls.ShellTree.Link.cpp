// The shell tree's window and its couplings: window creation (images, style, the first fill), loading, the
// history buttons of the mouse, and the tree's side of the shell link.
#include "treeview/ShellControls.ShellTree.h"

#include "navora/Navora.ShellControlHelper.h"
#include "navora/Navora.SystemImageList.h"
#include "shell/KivItemIdList.h"

#include <windowsx.h>

namespace navora {

// ----- Window

void TKivShellTree::CreateWnd()
{
    // A tree made in code is never loaded: it takes the Explorer's font with its first window.
    if (!FInitialized && !ComponentState().Contains(classlib::csLoading))
        ApplySystemFont();
    TCustomTreeView::CreateWnd();
    SetIndent(19);
    if (!fImages)
        fImages.reset(TKivSystemImageList::CreateScaled(TKivImageListSize::si_Small, CurrentPPI(), nullptr));
    SetImages(fImages.get());
    if (!ComponentState().Contains(classlib::csLoading))
        TShellControlHelper::ApplyExplorerStyle(this, !fUseSystemStyles);
    RegisterDropTarget();
    // A window made anew while the tree still holds two or more nodes keeps them; with none or a
    // single one the roots are filled again, unless filling at startup is turned off.
    if (Items().Count() <= 1 && !NoFillOnStartup())
        FillRoots();
    if (!FInitialized) {
        FInitialized = true;
        if (TKivShellTreeNode* selected = Selected())
            selected->MakeVisible();
    } else if (FShellLink) {
        FShellLink->RegisterShellControl(this);
    }
}

void TKivShellTree::DestroyWnd()
{
    // Read before the base class destroys the window. Without a valid selection the earlier
    // fInitialSelection stays as it was.
    if (IItemIdListPtr selected = SelectedItemIdList())
        fInitialSelection = selected;
    RevokeDropTarget();
    TCustomTreeView::DestroyWnd();
}

void TKivShellTree::Loaded()
{
    TCustomTreeView::Loaded();
    ApplySystemFont();
    if (!NoFillOnStartup() && !ComponentState().Contains(classlib::csDesigning)) {
        // A selection stored while loading can be located only once the window exists. A hit at
        // level 0 is a root, which is opened as well. Otherwise the current selection is reported
        // instead.
        if (fInitialSelection && HandleAllocated()) {
            if (TKivShellTreeNode* node = Locate(fInitialSelection.Get(), TLocateAction::laSelect);
                node && node->Level() == 0)
                node->Expand(false);
        } else {
            SelectionChanged(Selected());
        }
        if (Items().Count() > 0 && fMultipleRoots != TMultipleRoots::mrFirstLevel)
            if (TKivShellTreeNode* root = RootNode())
                root->Expand(false);
    }
}

void TKivShellTree::WndProc(classlib::TMessage& Message)
{
    if (HandleInteractionMessage(Message))
        return;
    switch (Message.Msg) {
    case WM_XBUTTONDOWN:
        if (GET_XBUTTON_WPARAM(Message.WParam) == XBUTTON1) {
            if (IsMovePossible(-1))
                MoveInHistory(-1);
        } else if (GET_XBUTTON_WPARAM(Message.WParam) == XBUTTON2) {
            if (IsMovePossible(1))
                MoveInHistory(1);
        }
        // Windows expects TRUE for a handled X button message. It is set even when the history has
        // no step in that direction, and the base class does not see the message.
        Message.Result = TRUE;
        return;
    default:
        break;
    }
    TCustomTreeView::WndProc(Message);
}

void TKivShellTree::Notification(classlib::TComponent* AComponent, classlib::TOperation Operation)
{
    TCustomTreeView::Notification(AComponent, Operation);
    // The link is going away, so the pointer is dropped without calling into it. The history was
    // the link itself and has to be replaced by one of the tree's own.
    if (Operation == classlib::opRemove && FShellLink && AComponent == static_cast<classlib::TComponent*>(FShellLink)) {
        FShellLink = nullptr;
        fHistory = TPidlHistory::Create();
    }
}

// ----- Shell link

void STDMETHODCALLTYPE TKivShellTree::SetShellLink(TKivShellLink* pShellLink)
{
    if (pShellLink == FShellLink)
        return;
    // The old link is left while FShellLink still points to it. FreeNotification on the new one
    // makes Notification() run when that link is destroyed, which keeps the pointer from dangling.
    if (FShellLink)
        FShellLink->UnregisterShellControl(this);
    FShellLink = pShellLink;
    if (FShellLink) {
        FShellLink->FreeNotification(this);
        FShellLink->RegisterShellControl(this);
        // A linked tree uses the link as its history, so SelectionChanged() adds nothing itself
        // while a link is set.
        fHistory = IKivShellHistoryPtr(static_cast<IKivShellHistory*>(FShellLink));
    } else {
        fHistory = TPidlHistory::Create();
    }
}

void STDMETHODCALLTYPE TKivShellTree::LinkPathChanged(IItemIdList* pItemIdList)
{
    if (!Enabled() || fIsRenaming > 0 || !pItemIdList)
        return;
    if (ComponentState().Contains(classlib::csDesigning)) {
        fInitialSelection = IItemIdListPtr(pItemIdList);
        return;
    }
    TKivShellTreeNode* node = nullptr;
    // A tree without files has no node for a file, so the folder that holds it is selected.
    if (!ShowFiles() && !pItemIdList->IsFolder()) {
        IItemIdListPtr parent = pItemIdList->GetParent();
        node = Locate(parent.Get(), TLocateAction::laSelect);
    } else if (!FShellLink || FShellLink->CanNavigate(this, pItemIdList)) {
        node = Locate(pItemIdList, TLocateAction::laSelect);
    }
    // Locate() may have selected the nearest ancestor and still returned null; the selection is
    // cleared then, so that the tree does not show a different folder as the link's path.
    if (!node)
        SetSelected(nullptr);
}

void STDMETHODCALLTYPE TKivShellTree::LinkFileChanged(IItemIdList* FolderPIDL, IItemIdList* FilePIDL)
{
    if (!Enabled() || !FolderPIDL)
        return;
    TKivShellTreeNode* folder = Locate(FolderPIDL, TLocateAction::laSelect);
    if (ShowFiles() && folder && folder->Expanded() && FilePIDL && !FilePIDL->IsInvalid()) {
        // FilePIDL is relative to the folder, so the two are joined into an absolute list first.
        // laFind leaves the selection on the folder.
        IItemIdListPtr file = FolderPIDL->Concat(FilePIDL);
        Locate(file.Get(), TLocateAction::laFind);
    }
}

} // namespace navora
