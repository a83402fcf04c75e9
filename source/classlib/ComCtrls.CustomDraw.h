#pragma once
// The canvas that a list or tree view lends its custom-draw handlers.

#include "classlib/Graphics.h"

#include <windows.h>

namespace classlib {

// For one custom-draw notification: binds the control's canvas to the notification's device context, set up
// with the control's font and colour, and lets it go at the end (the canvas of an outer notification comes
// back). A font or colour that an item's handler gives the canvas is handed to the control by
// ApplyItemColors, so handlers colour items through the canvas as they draw on it.
class TCustomDrawCanvasScope {
public:
    TCustomDrawCanvasScope(TCanvas& Canvas, HDC DC, const TFont& Font, TColor Color);
    ~TCustomDrawCanvasScope();
    TCustomDrawCanvasScope(const TCustomDrawCanvasScope&) = delete;
    TCustomDrawCanvasScope& operator=(const TCustomDrawCanvasScope&) = delete;

    // After an item's pre-paint handler: when it changed the canvas's font or brush, the text and background
    // colours become the canvas's and its font is selected for the item; true then (the control must be
    // answered with CDRF_NEWFONT).
    bool ApplyItemColors(COLORREF& TextColor, COLORREF& BackgroundColor);

private:
    TCanvas& fCanvas;
    HDC fDC;
    HDC fOuterDC;
    TFont fStartFont;
    TColor fStartBrushColor;
    TBrushStyle fStartBrushStyle;
    bool fSelectFont = false;
};

} // namespace classlib
