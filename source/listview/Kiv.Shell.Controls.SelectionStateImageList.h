#pragma once
// The check-box pictures of the shell list and tree, one per selection state, in the order of
// TKivSelectionState: 0 blank (ssUnused), 1 unchecked and disabled (ssDisabled), 2 checked (ssChecked),
// 3 unchecked (ssUnChecked), 4 checked and disabled (ssGrayed, the partial state). A control uses the
// state's number as the item's state image index.

#include "classlib/ImgList.h"
#include "shell/Kiv.Shell.Controls.Types.h"

namespace navora {

class TKivSelectionStateImageList : public classlib::TCustomImageList {
public:
    explicit TKivSelectionStateImageList(classlib::TComponent* AOwner) : TKivSelectionStateImageList(AOwner, 0) {}
    // pRightMargin: blank columns right of each picture while visual styles are on (the tree uses 2).
    TKivSelectionStateImageList(classlib::TComponent* AOwner, int pRightMargin);

    static constexpr int ImageIndexOf(TKivSelectionState pState) noexcept { return static_cast<int>(pState); }

    // Draws the pictures again (after a theme or DPI change); DPI 0: the system's.
    void Rebuild(int pDpi = 0);

private:
    int fRightMargin;
};

} // namespace navora
