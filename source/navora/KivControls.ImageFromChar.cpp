// TKivImageFromChar: one character of a symbol font drawn as a button image.
#include "navora/KivControls.ImageFromChar.h"

namespace navora {

using classlib::StyleServices;

TKivImageFromChar::TKivImageFromChar(classlib::TControl* pStyledControl) : fStyledControl(pStyledControl) {}

bool TKivImageFromChar::Styled() const
{
    return StyleServices().Enabled() && !StyleServices().IsSystemStyle() &&
           (!fStyledControl || fStyledControl->Enabled());
}

classlib::TColor TKivImageFromChar::BackgroundColor() const
{
    if (Styled() && fStyleElements.Contains(classlib::seClient))
        return StyleServices().GetStyleColor(classlib::scPanel);
    return fColorBackground;
}

classlib::TColor TKivImageFromChar::SymbolColor(TKivImageFromCharState pState) const
{
    if (Styled() && fStyleElements.Contains(classlib::seFont)) {
        switch (pState) {
        case bsNormal:
            return StyleServices().GetStyleFontColor(classlib::sfToolItemTextNormal);
        case bsHot:
            return StyleServices().GetStyleFontColor(classlib::sfButtonTextHot);
        case bsPressed:
            return StyleServices().GetStyleFontColor(classlib::sfButtonTextPressed);
        case bsDisabled:
            return StyleServices().GetStyleFontColor(classlib::sfButtonTextDisabled);
        }
    }
    switch (pState) {
    case bsHot:
        return fColorHot;
    case bsPressed:
        return fColorPressed;
    case bsDisabled:
        return fColorDisabled;
    case bsNormal:
        break;
    }
    return fColorNormal;
}

void TKivImageFromChar::Clear()
{
    Canvas().FillRect(classlib::TRect(0, 0, Width(), Height()));
}

void TKivImageFromChar::Paint(wchar_t pSymbol, TKivImageFromCharState pState, int pTop, int pLeft)
{
    classlib::TCanvas& canvas = Canvas();
    canvas.Brush().SetColor(BackgroundColor());
    canvas.Font().SetColor(SymbolColor(pState));
    canvas.Brush().SetStyle(fBrushStyle);
    Clear();
    const std::wstring text(1, pSymbol);
    if (pLeft == 0 && pTop == 0) {
        pLeft = (Width() - canvas.TextWidth(text)) / 2;
        pTop = (Height() - canvas.TextHeight(text)) / 2;
    }
    canvas.TextOut(pLeft, pTop, text);
}

} // namespace navora
