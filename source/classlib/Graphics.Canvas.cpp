// Pens, brushes and the canvas.
#include <windows.h>

#include "classlib/Graphics.h"

namespace classlib {

void TGraphicsObject::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------------------------
// TPen

TPen::~TPen() = default;

// The fields are copied directly instead of through the setters, so OnChange fires once and not
// once per property. The platform pen is not shared: Changed drops this pen's own, and Handle
// makes a new one from the copied fields.
void TPen::Assign(const TPersistent& Source)
{
    auto* p = dynamic_cast<const TPen*>(&Source);
    if (!p) {
        TPersistent::Assign(Source);
        return;
    }
    if (p == this)
        return;
    fColor = p->fColor;
    fWidth = p->fWidth;
    fStyle = p->fStyle;
    Changed();
}

void TPen::SetColor(TColor Value)
{
    if (Value != fColor) {
        fColor = Value;
        Changed();
    }
}

void TPen::SetWidth(int Value)
{
    // Clamped before the comparison, so SetWidth(-3) on a pen of width 0 changes nothing.
    if (Value < 0)
        Value = 0;
    if (Value != fWidth) {
        fWidth = Value;
        Changed();
    }
}

void TPen::SetStyle(TPenStyle Value)
{
    if (Value != fStyle) {
        fStyle = Value;
        Changed();
    }
}

HPEN TPen::Handle() const
{
    if (!fHandle) {
        // Indexed by TPenStyle, so the order must match that enum. clNone overrides the style with
        // PS_NULL, since ColorToRGB would turn it into black.
        static constexpr int kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
        int style = fColor == clNone ? PS_NULL : kStyles[fStyle];
        fHandle.Reset(CreatePen(style, fWidth, ColorToRGB(fColor)));
    }
    return fHandle.Get();
}

void TPen::Changed()
{
    // The old pen goes only after OnChange let a canvas take it out of its device context.
    auto old = std::move(fHandle);
    TGraphicsObject::Changed();
}

// ---------------------------------------------------------------------------------------------------------
// TBrush

TBrush::~TBrush() = default;

void TBrush::Assign(const TPersistent& Source)
{
    auto* b = dynamic_cast<const TBrush*>(&Source);
    if (!b) {
        TPersistent::Assign(Source);
        return;
    }
    if (b == this)
        return;
    fColor = b->fColor;
    fStyle = b->fStyle;
    Changed();
}

void TBrush::SetColor(TColor Value)
{
    if (Value == fColor)
        return;
    fColor = Value;
    // Giving a clear brush a real colour also makes it solid, because Handle returns the hollow
    // brush for bsClear whatever the colour is.
    if (fStyle == bsClear && Value != clNone)
        fStyle = bsSolid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle Value)
{
    if (Value != fStyle) {
        fStyle = Value;
        Changed();
    }
}

HBRUSH TBrush::Handle() const
{
    if (fStyle == bsClear || fColor == clNone)
        return static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
    if (!fHandle) {
        // Indexed by TBrushStyle. The first two entries only keep the positions aligned: bsSolid
        // takes the other branch and bsClear has already returned.
        static constexpr int kHatches[] = {0, 0, HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS};
        fHandle.Reset(fStyle == bsSolid ? CreateSolidBrush(ColorToRGB(fColor))
                                        : CreateHatchBrush(kHatches[fStyle], ColorToRGB(fColor)));
    }
    return fHandle.Get();
}

void TBrush::Changed()
{
    auto old = std::move(fHandle);
    TGraphicsObject::Changed();
}

// ---------------------------------------------------------------------------------------------------------
// TCanvas

TCanvas::TCanvas()
{
    // A changed tool is taken out of the context before its old platform object is deleted.
    auto toolChanged = [this](TObject*) {
        DeselectTools();
        Changed();
    };
    fFont.OnChange = toolChanged;
    fPen.OnChange = toolChanged;
    fBrush.OnChange = toolChanged;
}

TCanvas::~TCanvas()
{
    // Has to run before the members are destroyed, since a GDI object must not be deleted while it
    // is selected into a context.
    DeselectTools();
}

HDC TCanvas::Handle()
{
    // fHandle is private, so an override of CreateHandle has to supply its context through
    // SetHandle. The base version does nothing, and a canvas without a context then raises.
    if (!fHandle)
        CreateHandle();
    if (!fHandle)
        throw EInvalidOpException(L"Canvas does not allow drawing");
    return fHandle;
}

void TCanvas::SetHandle(HDC DC)
{
    if (DC == fHandle)
        return;
    // Must come before fHandle changes, because DeselectTools puts the old objects back into the
    // context in fHandle. It also clears fToolsSelected, so the next drawing call selects the
    // tools into the new context.
    DeselectTools();
    fHandle = DC;
}

// The tools are selected once and stay in until DeselectTools runs; the objects they displace are
// kept for it to put back. The text colour is set here because a platform font carries none.
void TCanvas::RequireTools()
{
    HDC dc = Handle();
    if (fToolsSelected)
        return;
    fOldFont = SelectObject(dc, fFont.Handle());
    fOldPen = SelectObject(dc, fPen.Handle());
    fOldBrush = SelectObject(dc, fBrush.Handle());
    SetTextColor(dc, ColorToRGB(fFont.Color()));
    fToolsSelected = true;
}

void TCanvas::DeselectTools() noexcept
{
    if (!fToolsSelected || !fHandle)
        return;
    SelectObject(fHandle, fOldFont);
    SelectObject(fHandle, fOldPen);
    SelectObject(fHandle, fOldBrush);
    fToolsSelected = false;
}

void TCanvas::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TCanvas::MoveTo(int X, int Y)
{
    RequireTools();
    MoveToEx(fHandle, X, Y, nullptr);
    fPenPos = {X, Y};
}

void TCanvas::LineTo(int X, int Y)
{
    RequireTools();
    // The start comes from fPenPos and not from the context's own position, so a line continues
    // correctly after a change of context. After MoveTo(0, 0) and LineTo(10, 0), LineTo(10, 5)
    // starts at (10, 0).
    MoveToEx(fHandle, fPenPos.X, fPenPos.Y, nullptr);
    ::LineTo(fHandle, X, Y);
    fPenPos = {X, Y};
    Changed();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2)
{
    RequireTools();
    ::Rectangle(fHandle, X1, Y1, X2, Y2);
    Changed();
}

void TCanvas::Ellipse(const TRect& R)
{
    RequireTools();
    ::Ellipse(fHandle, R.Left, R.Top, R.Right, R.Bottom);
    Changed();
}

void TCanvas::FillRect(const TRect& R)
{
    RequireTools();
    RECT r = R;
    ::FillRect(fHandle, &r, fBrush.Handle());
    Changed();
}

void TCanvas::FrameRect(const TRect& R)
{
    RequireTools();
    RECT r = R;
    ::FrameRect(fHandle, &r, fBrush.Handle());
    Changed();
}

void TCanvas::TextOut(int X, int Y, const std::wstring& Text)
{
    RequireTools();
    bool clear = fBrush.Style() == bsClear || fBrush.Color() == clNone;
    SetBkMode(fHandle, clear ? TRANSPARENT : OPAQUE);
    SetBkColor(fHandle, ColorToRGB(fBrush.Color()));
    ExtTextOutW(fHandle, X, Y, 0, nullptr, Text.c_str(), static_cast<UINT>(Text.size()), nullptr);
    // The pen moves to the end of the text: with X = 10 and a text width of 35 it lands at 45.
    // TextRect leaves it where it was.
    fPenPos = {X + TextExtent(Text).cx, Y};
    Changed();
}

void TCanvas::TextRect(const TRect& R, int X, int Y, const std::wstring& Text)
{
    RequireTools();
    bool clear = fBrush.Style() == bsClear || fBrush.Color() == clNone;
    SetBkMode(fHandle, clear ? TRANSPARENT : OPAQUE);
    SetBkColor(fHandle, ColorToRGB(fBrush.Color()));
    RECT r = R;
    // ETO_OPAQUE fills the rectangle with the background colour set above, so even a hatched brush
    // gives a plain fill.
    ExtTextOutW(fHandle, X, Y, ETO_CLIPPED | (clear ? 0 : ETO_OPAQUE), &r, Text.c_str(),
                static_cast<UINT>(Text.size()), nullptr);
    Changed();
}

TSize TCanvas::TextExtent(const std::wstring& Text)
{
    RequireTools();
    SIZE size{};
    GetTextExtentPoint32W(fHandle, Text.c_str(), static_cast<int>(Text.size()), &size);
    return {size.cx, size.cy};
}

void TCanvas::Draw(int X, int Y, TGraphic& Graphic)
{
    // Returns before a context is needed, so an empty graphic does not raise on a canvas that has
    // none.
    if (Graphic.Empty())
        return;
    StretchDraw(Bounds(X, Y, Graphic.Width(), Graphic.Height()), Graphic);
}

void TCanvas::StretchDraw(const TRect& R, TGraphic& Graphic)
{
    if (Graphic.Empty())
        return;
    RequireTools();
    Graphic.Draw(*this, R);
    Changed();
}

TColor TCanvas::Pixel(int X, int Y)
{
    RequireTools();
    COLORREF c = GetPixel(fHandle, X, Y);
    // GetPixel gives CLR_INVALID outside the clipping region; clNone keeps that apart from a black
    // pixel.
    return c == CLR_INVALID ? clNone : static_cast<TColor>(c);
}

void TCanvas::SetPixel(int X, int Y, TColor Color)
{
    RequireTools();
    SetPixelV(fHandle, X, Y, ColorToRGB(Color));
    Changed();
}

} // namespace classlib
