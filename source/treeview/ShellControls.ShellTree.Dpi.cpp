// The shell tree's font and resolution: the Explorer's font while UseSystemFont is on, and on a change of
// resolution the system images (and the check-box pictures) at the new scale.
#include "treeview/ShellControls.ShellTree.h"

#include "navora/Navora.ShellControlHelper.h"
#include "navora/Navora.SystemImageList.h"

#include <commctrl.h>

namespace navora {

void TKivShellTree::ApplySystemFont()
{
    // Taking the font on makes it the control's own, so the parent's font no longer overrides it.
    if (fUseSystemFont)
        TShellControlHelper::ApplyExplorerFont(this);
}

void TKivShellTree::SetUseSystemFont(bool pValue)
{
    if (pValue == fUseSystemFont)
        return;
    fUseSystemFont = pValue;
    if (ComponentState().Contains(classlib::csLoading))
        return;
    if (pValue) {
        ApplySystemFont();
        return;
    }
    SetParentFont(true);
    RecreateWnd();
}

void TKivShellTree::ScaleForPPI(int NewPPI)
{
    const int before = CurrentPPI();
    TCustomTreeView::ScaleForPPI(NewPPI);
    if (CurrentPPI() == before)
        return;
    RescaleImages();
    // The Explorer's style fixes the row height (the control no longer follows font and images): scale it.
    if (fUseSystemStyles && HandleAllocated()) {
        const int height = static_cast<int>(SendMessageW(Handle(), TVM_GETITEMHEIGHT, 0, 0));
        if (height > 0)
            TShellControlHelper::SetTreeNodeHeight(this, MulDiv(height, CurrentPPI(), before), false);
    }
}

void TKivShellTree::RescaleImages()
{
    // Without a window the images are made at the current scale when it is created.
    if (!HandleAllocated()) {
        if (fImages)
            SetImages(nullptr);
        fImages.reset();
        return;
    }
    // The control lets go of the old list before it is freed.
    std::unique_ptr<classlib::TCustomImageList> scaled(
        TKivSystemImageList::CreateScaled(TKivImageListSize::si_Small, CurrentPPI(), nullptr));
    SetImages(scaled.get());
    fImages = std::move(scaled);
    // The check-box pictures are drawn for a resolution too, when they are the pack's.
    if (fStateImageList && StateImages() == fStateImageList.get()) {
        fStateImageList->Rebuild(CurrentPPI());
        SetStateImages(nullptr);
        SetStateImages(fStateImageList.get());
    }
    Invalidate();
}

} // namespace navora
