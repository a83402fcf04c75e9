/*
 * Turns the common controls' item state bits into a set of flags, and lends a control's canvas to
 * the device context of one custom-draw notification. The scope's constructor remembers the
 * context the canvas had, sets up font and brush, attaches the new context and records that
 * starting look. ApplyItemColors compares the canvas with this record once a handler has run, and
 * the destructor gives the outer context back, so scopes can nest.
 */
#include "classlib/ComCtrls.CustomDraw.h"
#include "classlib/ComCtrls.ListView.h"

#include <commctrl.h>

namespace classlib {

TCustomDrawState CustomDrawStateOf(UINT ItemState) noexcept
{
    TCustomDrawState s;
    if (ItemState & CDIS_SELECTED)
        s.Include(cdsSelected);
    if (ItemState & CDIS_GRAYED)
        s.Include(cdsGrayed);
    if (ItemState & CDIS_DISABLED)
        s.Include(cdsDisabled);
    if (ItemState & CDIS_CHECKED)
        s.Include(cdsChecked);
    if (ItemState & CDIS_FOCUS)
        s.Include(cdsFocused);
    if (ItemState & CDIS_DEFAULT)
        s.Include(cdsDefault);
    if (ItemState & CDIS_HOT)
        s.Include(cdsHot);
    if (ItemState & CDIS_MARKED)
        s.Include(cdsMarked);
    if (ItemState & CDIS_INDETERMINATE)
        s.Include(cdsIndeterminate);
    return s;
}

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
    // Recorded after the setup, so the control's own font and colour don't count as a handler's
    // change.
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
    // Compared by value: a handler that sets the same font and colour again changes nothing.
    if (fCanvas.Font().Equals(fStartFont) && fCanvas.Brush().Color() == fStartBrushColor &&
        fCanvas.Brush().Style() == fStartBrushStyle)
        return false;
    TextColor = ColorToRGB(fCanvas.Font().Color());
    // A clear brush becomes CLR_NONE, which means no background colour.
    BackgroundColor = fCanvas.Brush().Style() == bsClear ? CLR_NONE : ColorToRGB(fCanvas.Brush().Color());
    fSelectFont = true;
    return true;
}

} // namespace classlib
