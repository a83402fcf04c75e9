#include "dragdrop/KivControls.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace navora;
using namespace classlib;

namespace {

struct Drawn {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1; // the box of the pixels that are not background
    int nearest = 1 << 20; // the smallest distance of a pixel to the symbol's colour
};

int Distance(COLORREF a, COLORREF b)
{
    return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
           std::abs(GetBValue(a) - GetBValue(b));
}

Drawn Examine(TKivImageFromChar& pImage, TColor pBackground, TColor pSymbol)
{
    Drawn d;
    for (int y = 0; y < pImage.Height(); ++y)
        for (int x = 0; x < pImage.Width(); ++x) {
            const COLORREF pixel = ColorToRGB(pImage.Canvas().Pixel(x, y));
            d.nearest = std::min(d.nearest, Distance(pixel, ColorToRGB(pSymbol)));
            if (pixel != ColorToRGB(pBackground)) {
                d.left = std::min(d.left, x);
                d.top = std::min(d.top, y);
                d.right = std::max(d.right, x + 1);
                d.bottom = std::max(d.bottom, y + 1);
            }
        }
    return d;
}

} // namespace

TEST(KivImageFromChar, EachStateDrawsTheCharacterCentredInItsColourOnTheBackground)
{
    TKivImageFromChar image(nullptr);
    EXPECT_EQ(image.ColorBackground(), clBtnFace);
    EXPECT_EQ(image.BrushStyle(), bsSolid);
    EXPECT_TRUE(image.StyleElements().Contains(seFont));
    image.SetSize(32, 32);
    image.Canvas().Font().SetName(L"Tahoma");
    image.Canvas().Font().SetHeight(-24);
    image.SetColorBackground(clWhite);

    const struct {
        TKivImageFromCharState state;
        TColor colour;
    } cases[] = {{bsNormal, clGray}, {bsHot, clRed}, {bsPressed, clBlue}, {bsDisabled, clLime}};
    image.SetColorHot(clRed);
    image.SetColorPressed(clBlue);
    image.SetColorDisabled(clLime);
    for (const auto& c : cases) {
        image.Paint(L'H', c.state);
        const Drawn d = Examine(image, clWhite, c.colour);
        EXPECT_LE(d.nearest, 30) << "state " << c.state << ": no pixel in the state's colour";
        ASSERT_LT(d.left, d.right) << "state " << c.state << ": nothing drawn";
        // Centred: the glyph's box is as far from the left edge as from the right, within the glyph's bearing.
        EXPECT_LE(std::abs(d.left - (32 - d.right)), 3) << "state " << c.state;
        EXPECT_LE(std::abs(d.top - (32 - d.bottom)), 6) << "state " << c.state;
    }

    // At a given place the character starts there, and the rest is cleared.
    image.Paint(L'H', bsNormal, 1, 1);
    const Drawn placed = Examine(image, clWhite, clGray);
    EXPECT_LE(placed.left, 4);
    EXPECT_LE(placed.right, 20);
}
