/*
 * Turns colour values into RGB and keeps a font description together with the platform font built
 * from it. The setters here call Changed only when a value differs. Changed empties the cached
 * handle before it calls OnChange, and the next Handle call builds a font from the current fields.
 * A handler that asks for Handle therefore gets the new font while the old one still exists.
 */
#include <windows.h>

#include "classlib/Graphics.h"

namespace classlib {

COLORREF ColorToRGB(TColor Color) noexcept
{
    // Without this test clNone would reach the mask below and come out white.
    if (Color == clNone || Color == clDefault)
        return RGB(0, 0, 0);
    if ((static_cast<std::uint32_t>(Color) & 0xFF000000u) == 0xFF000000u)
        return GetSysColor(Color & 0xFF);
    return static_cast<COLORREF>(Color) & 0xFFFFFF;
}

TFont::TFont() = default;

TFont::~TFont()
{
    FreeHandle();
}

void TFont::Assign(const TPersistent& Source)
{
    auto* f = dynamic_cast<const TFont*>(&Source);
    if (!f) {
        TPersistent::Assign(Source);
        return;
    }
    if (f == this || Equals(*f))
        return;
    fName = f->fName;
    fHeight = f->fHeight;
    fStyle = f->fStyle;
    fColor = f->fColor;
    fPixelsPerInch = f->fPixelsPerInch;
    Changed();
}

bool TFont::Equals(const TFont& o) const noexcept
{
    return fName == o.fName && fHeight == o.fHeight && fStyle == o.fStyle && fColor == o.fColor &&
           fPixelsPerInch == o.fPixelsPerInch;
}

void TFont::SetName(const std::wstring& Value)
{
    if (Value.empty() || Value == fName)
        return;
    fName = Value;
    Changed();
}

void TFont::SetHeight(int Value)
{
    if (Value == fHeight)
        return;
    fHeight = Value;
    Changed();
}

int TFont::Size() const noexcept
{
    // A negative height gives a positive size: -11 pixels at 96 per inch is 8.25, rounded to 8
    // points. SetSize(8) gets 10.67 and so returns to -11.
    return -MulDiv(fHeight, 72, fPixelsPerInch);
}

void TFont::SetSize(int Points)
{
    SetHeight(-MulDiv(Points, fPixelsPerInch, 72));
}

void TFont::SetStyle(TFontStyles Value)
{
    if (Value == fStyle)
        return;
    fStyle = Value;
    Changed();
}

void TFont::SetColor(TColor Value)
{
    if (Value == fColor)
        return;
    fColor = Value;
    // The platform font holds no colour, but a canvas sets its text colour only when it selects
    // its tools anew, and this call makes it do so.
    Changed();
}

void TFont::ScaleForPPI(int NewPPI)
{
    if (NewPPI <= 0 || NewPPI == fPixelsPerInch)
        return;
    // A height of -11 at 96 becomes -14 at 120. Both fields are set before Changed, so a handler
    // sees a matching pair.
    fHeight = MulDiv(fHeight, NewPPI, fPixelsPerInch);
    fPixelsPerInch = NewPPI;
    Changed();
}

HFONT TFont::Handle() const
{
    if (!fHandle) {
        LOGFONTW lf{};
        lf.lfHeight = fHeight;
        lf.lfWeight = fStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = fStyle.Contains(fsItalic);
        lf.lfUnderline = fStyle.Contains(fsUnderline);
        lf.lfStrikeOut = fStyle.Contains(fsStrikeOut);
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = DEFAULT_QUALITY;
        // Cuts longer names to the 31 characters that fit before the terminator.
        lstrcpynW(lf.lfFaceName, fName.c_str(), LF_FACESIZE);
        fHandle.Reset(CreateFontIndirectW(&lf));
    }
    return fHandle.Get();
}

void TFont::FreeHandle() const noexcept
{
    fHandle.Reset();
}

void TFont::Changed()
{
    // The old platform font goes only after OnChange let the windows using it switch to the new one.
    platform::UniqueFont old = std::move(fHandle);
    if (OnChange)
        OnChange(this);
}

} // namespace classlib
