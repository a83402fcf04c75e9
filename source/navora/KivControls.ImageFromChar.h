#pragma once
// A symbol font's glyph drawn as a button image (a search box's magnifying glass, a clear symbol). It lives
// below the controls that draw such buttons (the search edit of the list view, the drag and drop
// components), which all reach it through their own headers.

#include "classlib/Controls.h"
#include "classlib/Graphics.h"
#include "classlib/Themes.h"

#include <cstdint>

namespace navora {

enum TKivImageFromCharState : std::uint8_t { bsNormal, bsHot, bsPressed, bsDisabled };

// A bitmap that shows one character of its canvas font (a symbol font's glyph) as a button image in a state:
// the colours are the properties', or the active style's where the styled control follows one.
class TKivImageFromChar : public classlib::TBitmap {
public:
    explicit TKivImageFromChar(classlib::TControl* pStyledControl);

    // Fills the whole bitmap with the canvas brush.
    void Clear();
    // Clears the bitmap and writes the character at (pLeft, pTop); at (0, 0) it is centred.
    void Paint(wchar_t pSymbol, TKivImageFromCharState pState, int pTop = 0, int pLeft = 0);

    classlib::TBrushStyle BrushStyle() const noexcept { return fBrushStyle; }
    void SetBrushStyle(classlib::TBrushStyle Value) noexcept { fBrushStyle = Value; }
    classlib::TColor ColorBackground() const noexcept { return fColorBackground; }
    void SetColorBackground(classlib::TColor Value) noexcept { fColorBackground = Value; }
    classlib::TColor ColorNormal() const noexcept { return fColorNormal; }
    void SetColorNormal(classlib::TColor Value) noexcept { fColorNormal = Value; }
    classlib::TColor ColorDisabled() const noexcept { return fColorDisabled; }
    void SetColorDisabled(classlib::TColor Value) noexcept { fColorDisabled = Value; }
    classlib::TColor ColorHot() const noexcept { return fColorHot; }
    void SetColorHot(classlib::TColor Value) noexcept { fColorHot = Value; }
    classlib::TColor ColorPressed() const noexcept { return fColorPressed; }
    void SetColorPressed(classlib::TColor Value) noexcept { fColorPressed = Value; }
    classlib::TStyleElements StyleElements() const noexcept { return fStyleElements; }
    void SetStyleElements(classlib::TStyleElements Value) noexcept { fStyleElements = Value; }

private:
    classlib::TColor BackgroundColor() const;
    classlib::TColor SymbolColor(TKivImageFromCharState pState) const;
    bool Styled() const;

    classlib::TStyleElements fStyleElements{classlib::seFont, classlib::seClient, classlib::seBorder};
    classlib::TColor fColorBackground = classlib::clBtnFace;
    classlib::TColor fColorDisabled = classlib::clInactiveCaption;
    classlib::TColor fColorNormal = classlib::clGray;
    classlib::TColor fColorHot = classlib::clHighlight;
    classlib::TColor fColorPressed = classlib::clHotLight;
    classlib::TBrushStyle fBrushStyle = classlib::bsSolid;
    classlib::TControl* fStyledControl;
};

} // namespace navora
