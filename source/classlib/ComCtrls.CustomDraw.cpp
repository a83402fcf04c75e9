#include "classlib/ComCtrls.CustomDraw.h"

namespace classlib {

TCustomDrawCanvasScope::TCustomDrawCanvasScope(TCanvas& Canvas, HDC DC, const TFont& Font, TColor Color)
    : fCanvas(Canvas), fDC(DC), fOuterDC(Canvas.HandleAllocated() ? Canvas.Handle() : nullptr)
{
    fCanvas.SetHandle(nullptr);
    // Only a different description makes a new platform font: items are drawn often.
    if (!fCanvas.Font().Equals(Font))
        fCanvas.Font().Assign(Font);
    fCanvas.Brush().SetColor(Color);
    fCanvas.Brush().SetStyle(bsSolid);
    fCanvas.SetHandle(DC);
    fStartFont.Assign(fCanvas.Font());
    fStartBrushColor = fCanvas.Brush().Color();
    fStartBrushStyle = fCanvas.Brush().Style();
}

TCustomDrawCanvasScope::~TCustomDrawCanvasScope()
{
    // Letting the canvas go puts the context's own tools back; the item's font goes in after that.
    fCanvas.SetHandle(nullptr);
    if (fSelectFont)
        SelectObject(fDC, fCanvas.Font().Handle());
    if (fOuterDC)
        fCanvas.SetHandle(fOuterDC);
}

bool TCustomDrawCanvasScope::ApplyItemColors(COLORREF& TextColor, COLORREF& BackgroundColor)
{
    if (fCanvas.Font().Equals(fStartFont) && fCanvas.Brush().Color() == fStartBrushColor &&
        fCanvas.Brush().Style() == fStartBrushStyle)
        return false;
    TextColor = ColorToRGB(fCanvas.Font().Color());
    BackgroundColor = fCanvas.Brush().Style() == bsClear ? CLR_NONE : ColorToRGB(fCanvas.Brush().Color());
    fSelectFont = true;
    return true;
}

} // namespace classlib
