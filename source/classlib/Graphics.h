#pragma once
// Colours and fonts.

#include <windows.h>

#include "classlib/Classes.h"

#include <cstdint>
#include <string>

namespace classlib {

// An RGB value (0x00BBGGRR), or a system colour (0xFF000000 | COLOR_xxx), or one of the special values.
using TColor = std::int32_t;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
inline constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
inline constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
inline constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;
inline constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
inline constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
inline constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;
inline constexpr TColor clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT;
inline constexpr TColor clGrayText = clSystemColor | COLOR_GRAYTEXT;
inline constexpr TColor clInfoBk = clSystemColor | COLOR_INFOBK;
inline constexpr TColor clInfoText = clSystemColor | COLOR_INFOTEXT;

// The RGB value of a colour (system colours resolved; clNone and clDefault give black).
COLORREF ColorToRGB(TColor Color) noexcept;

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// A font description with its platform font made on demand. Height is in pixels at PixelsPerInch
// (negative: the character height, as the platform's LOGFONT); Size is in points.
class TFont : public TPersistent {
public:
    TFont();
    ~TFont() override;

    void Assign(const TPersistent& Source) override;

    const std::wstring& Name() const noexcept { return fName; }
    void SetName(const std::wstring& Value);
    int Height() const noexcept { return fHeight; }
    void SetHeight(int Value);
    int Size() const noexcept;
    void SetSize(int Points);
    TFontStyles Style() const noexcept { return fStyle; }
    void SetStyle(TFontStyles Value);
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor Value);
    int PixelsPerInch() const noexcept { return fPixelsPerInch; }
    // Sets the resolution without changing Height (what the height is measured at).
    void SetPixelsPerInch(int Value) noexcept { fPixelsPerInch = Value; }
    // Changes the resolution and scales Height with it.
    void ScaleForPPI(int NewPPI);

    // The platform font; owned by this object and replaced when the description changes.
    HFONT Handle() const;
    bool Equals(const TFont& Other) const noexcept;

    TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    void FreeHandle() const noexcept;

    std::wstring fName = L"Tahoma";
    int fHeight = -11;
    TFontStyles fStyle;
    TColor fColor = clWindowText;
    int fPixelsPerInch = 96;
    mutable HFONT fHandle = nullptr;
};

} // namespace classlib
