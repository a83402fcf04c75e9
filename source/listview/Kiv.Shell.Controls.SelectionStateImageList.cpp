// The pictures: themed check boxes while visual styles are on, else the classic frame-control check box.
#include "listview/Kiv.Shell.Controls.SelectionStateImageList.h"

#include "classlib/Graphics.h"
#include "classlib/Themes.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <cstdint>

namespace navora {

namespace {

// Fills a 32-bit image list with one check-box picture per selection state, added in rising order
// so that a picture's index equals its state's number. The constructor sets the list up and calls
// Rebuild, which measures the check box, resizes the list and draws every state afresh. A picture
// comes from the theme where possible and otherwise from the classic frame control, whose alpha is
// then filled in by hand.
constexpr int kClassicSize = 16;

// Part state of the BUTTON theme's check box for a selection state; 0 for the blank picture.
int ThemedState(TKivSelectionState pState)
{
    switch (pState) {
    case TKivSelectionState::ssDisabled: return CBS_UNCHECKEDDISABLED;
    case TKivSelectionState::ssChecked: return CBS_CHECKEDNORMAL;
    case TKivSelectionState::ssUnChecked: return CBS_UNCHECKEDNORMAL;
    case TKivSelectionState::ssGrayed: return CBS_CHECKEDDISABLED;
    default: return 0;
    }
}

// Mirrors ThemedState for DrawFrameControl. The 0 for other states is not drawn, because Rebuild
// skips ssUnused.
UINT ClassicState(TKivSelectionState pState)
{
    switch (pState) {
    case TKivSelectionState::ssDisabled: return DFCS_BUTTONCHECK | DFCS_INACTIVE;
    case TKivSelectionState::ssChecked: return DFCS_BUTTONCHECK | DFCS_CHECKED;
    case TKivSelectionState::ssUnChecked: return DFCS_BUTTONCHECK;
    case TKivSelectionState::ssGrayed: return DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE;
    default: return 0;
    }
}

} // namespace

TKivSelectionStateImageList::TKivSelectionStateImageList(classlib::TComponent* AOwner, int pRightMargin)
    : classlib::TCustomImageList(AOwner), fRightMargin(pRightMargin)
{
    SetColorDepth(classlib::cd32Bit);
    SetBkColor(classlib::clDefault);
    Rebuild();
}

void TKivSelectionStateImageList::Rebuild(int pDpi)
{
    classlib::TCustomStyleServices& styles = classlib::StyleServices();
    const bool themed = styles.Enabled();
    const HDC screen = GetDC(nullptr);
    // Scales from 96 DPI with integer division: at 144 DPI the side is 16 * 144 / 96 = 24. It also
    // serves the themed case when the theme reports no usable size, and then no right margin is
    // added.
    int side = kClassicSize * (pDpi > 0 ? pDpi : GetDeviceCaps(screen, LOGPIXELSX)) / 96;
    int width = side;
    if (themed) {
        classlib::TSize size{};
        if (styles.GetElementSize(screen, styles.GetElementDetails(L"BUTTON", BP_CHECKBOX, CBS_UNCHECKEDNORMAL),
                                  classlib::esActual, size, pDpi) &&
            size.cx > 0 && size.cy > 0) {
            // The larger edge keeps the box square. The margin widens only the picture: a 13 x 13
            // check box with a margin of 2 gives 15 x 13.
            side = std::max<int>(size.cx, size.cy);
            width = side + fRightMargin;
        }
    }
    ReleaseDC(nullptr, screen);

    SetSize(width, side); // empties the list
    // The loop needs the states to be numbered without gaps from 0 to ssGrayed. The blank picture
    // is added too, or the later ones would slip down an index.
    for (int state = 0; state <= static_cast<int>(TKivSelectionState::ssGrayed); ++state) {
        const auto selection = static_cast<TKivSelectionState>(state);
        classlib::TBitmap picture(width, side);
        picture.SetPixelFormat(classlib::pf32bit);
        // A fresh DIB section is all zeros: fully transparent where nothing is drawn.
        if (selection != TKivSelectionState::ssUnused) {
            HDC dc = picture.Canvas().Handle();
            const classlib::TRect box{0, 0, side, side};
            bool drawn = themed && styles.DrawElement(
                                       dc, styles.GetElementDetails(L"BUTTON", BP_CHECKBOX, ThemedState(selection)),
                                       box, nullptr, pDpi);
            if (!drawn) {
                RECT r{0, 0, side, side};
                FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
                InflateRect(&r, -1, -1);
                DrawFrameControl(dc, &r, DFC_BUTTON, ClassicState(selection) | DFCS_FLAT);
                // GDI may batch its drawing, so it must be finished before the pixels are changed
                // directly.
                GdiFlush();
                // GDI leaves alpha at 0: the classic picture is opaque.
                for (int y = 0; y < side; ++y) {
                    auto* row = static_cast<std::uint32_t*>(picture.ScanLine(y));
                    // Stops at the box, not at the picture's width, so margin columns stay
                    // transparent.
                    for (int x = 0; x < side; ++x)
                        row[x] |= 0xFF000000u;
                }
            }
        }
        Add(picture, nullptr);
    }
}

} // namespace navora
