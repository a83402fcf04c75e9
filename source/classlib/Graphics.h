#pragma once
// Colours, fonts, pens and brushes, the canvas that draws with them on a device context, and the
// graphics: bitmaps (DIB sections), icons and the picture that holds either.

#include <windows.h>

#include "classlib/Classes.h"
#include "classlib/Types.h"
#include "platform/UniqueAny.h"

#include <cstdint>
#include <memory>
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
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clLtGray = 0xC0C0C0;
inline constexpr TColor clDkGray = 0x808080;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clScrollBar = clSystemColor | COLOR_SCROLLBAR;
inline constexpr TColor clBackground = clSystemColor | COLOR_BACKGROUND;
inline constexpr TColor clActiveCaption = clSystemColor | COLOR_ACTIVECAPTION;
inline constexpr TColor clInactiveCaption = clSystemColor | COLOR_INACTIVECAPTION;
inline constexpr TColor clMenu = clSystemColor | COLOR_MENU;
inline constexpr TColor clWindowFrame = clSystemColor | COLOR_WINDOWFRAME;
inline constexpr TColor clMenuText = clSystemColor | COLOR_MENUTEXT;
inline constexpr TColor clCaptionText = clSystemColor | COLOR_CAPTIONTEXT;
inline constexpr TColor clActiveBorder = clSystemColor | COLOR_ACTIVEBORDER;
inline constexpr TColor clInactiveBorder = clSystemColor | COLOR_INACTIVEBORDER;
inline constexpr TColor clAppWorkSpace = clSystemColor | COLOR_APPWORKSPACE;
inline constexpr TColor clInactiveCaptionText = clSystemColor | COLOR_INACTIVECAPTIONTEXT;
inline constexpr TColor cl3DDkShadow = clSystemColor | COLOR_3DDKSHADOW;
inline constexpr TColor cl3DLight = clSystemColor | COLOR_3DLIGHT;
inline constexpr TColor clHotLight = clSystemColor | COLOR_HOTLIGHT;
inline constexpr TColor clGradientActiveCaption = clSystemColor | COLOR_GRADIENTACTIVECAPTION;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | COLOR_GRADIENTINACTIVECAPTION;
inline constexpr TColor clMenuHighlight = clSystemColor | COLOR_MENUHILIGHT;
inline constexpr TColor clMenuBar = clSystemColor | COLOR_MENUBAR;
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
// Whether the colour is one of the system's (clSystemColor | COLOR_xxx).
constexpr bool IsSystemColor(TColor Color) noexcept
{
    return (static_cast<std::uint32_t>(Color) & 0xFF000000u) == 0xFF000000u;
}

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
    mutable platform::UniqueFont fHandle;
};

// ---------------------------------------------------------------------------------------------------------
// Pens and brushes

// A drawing tool described by properties, with its platform object made on demand and replaced when a
// property changes (after OnChange, so that a canvas can take the old one out of its device context).
class TGraphicsObject : public TPersistent {
public:
    TNotifyEvent OnChange;

protected:
    virtual void Changed();
};

enum TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

class TPen : public TGraphicsObject {
public:
    TPen() = default;
    ~TPen() override;
    void Assign(const TPersistent& Source) override;
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor Value);
    int Width() const noexcept { return fWidth; }
    void SetWidth(int Value);
    TPenStyle Style() const noexcept { return fStyle; }
    void SetStyle(TPenStyle Value);
    HPEN Handle() const;

protected:
    void Changed() override;

private:
    TColor fColor = clBlack;
    int fWidth = 1;
    TPenStyle fStyle = psSolid;
    mutable platform::UniqueGdiObject<HPEN> fHandle;
};

enum TBrushStyle : std::uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross,
                                  bsDiagCross };

class TBrush : public TGraphicsObject {
public:
    TBrush() = default;
    ~TBrush() override;
    void Assign(const TPersistent& Source) override;
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor Value);
    TBrushStyle Style() const noexcept { return fStyle; }
    void SetStyle(TBrushStyle Value);
    // The platform brush; bsClear (or clNone) gives the hollow stock brush.
    HBRUSH Handle() const;

protected:
    void Changed() override;

private:
    TColor fColor = clWhite;
    TBrushStyle fStyle = bsSolid;
    mutable platform::UniqueBrush fHandle;
};

// ---------------------------------------------------------------------------------------------------------
// The canvas

class TGraphic;

// Drawing on a device context with a font, a pen and a brush. The canvas either draws on a context it is
// given (SetHandle, not owned) or makes its own (a bitmap's canvas). Its tools are selected into the
// context while it is held, and taken out again before the context is let go or a tool changes.
class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;

    HDC Handle();
    bool HandleAllocated() const noexcept { return fHandle != nullptr; }
    // Draws on DC from now on (null lets the current one go, with the tools taken out of it).
    void SetHandle(HDC DC);

    TFont& Font() noexcept { return fFont; }
    TPen& Pen() noexcept { return fPen; }
    TBrush& Brush() noexcept { return fBrush; }

    TPoint PenPos() const noexcept { return fPenPos; }
    void MoveTo(int X, int Y);
    void LineTo(int X, int Y);
    // Outline with the pen, filled with the brush; Right and Bottom lie just outside.
    void Rectangle(int X1, int Y1, int X2, int Y2);
    void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
    void Ellipse(const TRect& R);
    // Fills with the brush, no outline.
    void FillRect(const TRect& R);
    // A one-pixel frame in the brush's colour.
    void FrameRect(const TRect& R);

    // Text in the font; the background is the brush's colour unless the brush is bsClear.
    void TextOut(int X, int Y, const std::wstring& Text);
    // Text clipped to R (the rectangle filled with the brush first unless bsClear).
    void TextRect(const TRect& R, int X, int Y, const std::wstring& Text);
    TSize TextExtent(const std::wstring& Text);
    int TextWidth(const std::wstring& Text) { return TextExtent(Text).cx; }
    int TextHeight(const std::wstring& Text) { return TextExtent(Text).cy; }

    // Draws the graphic at its own size, or stretched into R.
    void Draw(int X, int Y, TGraphic& Graphic);
    void StretchDraw(const TRect& R, TGraphic& Graphic);

    TColor Pixel(int X, int Y);
    void SetPixel(int X, int Y, TColor Color);

    TNotifyEvent OnChange;

protected:
    // Makes the device context when the canvas has none (a bitmap's canvas makes a memory DC).
    virtual void CreateHandle() {}
    // Selects the current tools into the context.
    void RequireTools();
    // Takes the tools out of the context (the stock objects go back in).
    void DeselectTools() noexcept;
    void Changed();

private:
    HDC fHandle = nullptr;
    TFont fFont;
    TPen fPen;
    TBrush fBrush;
    bool fToolsSelected = false;
    HGDIOBJ fOldFont = nullptr, fOldPen = nullptr, fOldBrush = nullptr;
    TPoint fPenPos;
};

// ---------------------------------------------------------------------------------------------------------
// Graphics

class TStream;

// A stream or file that does not hold a graphic of the expected kind, or one too large to hold.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// Something that can be drawn on a canvas and read from and written to a stream or file.
class TGraphic : public TPersistent {
public:
    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetSize(int AWidth, int AHeight) = 0;
    // Draws into R on the canvas (stretching when R differs from the graphic's size).
    virtual void Draw(TCanvas& ACanvas, const TRect& R) = 0;
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
    // Raise EFOpenError (or the stream's errors) when the file cannot be read or written.
    void LoadFromFile(const std::wstring& FileName);
    void SaveToFile(const std::wstring& FileName);
    bool Transparent() const noexcept { return fTransparent; }
    virtual void SetTransparent(bool Value);
    bool Modified() const noexcept { return fModified; }
    void SetModified(bool Value) noexcept { fModified = Value; }
    // A new graphic of the same class holding a copy of this one.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    bool fTransparent = false;
    bool fModified = false;
};

enum TPixelFormat : std::uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
// How the fourth byte of a 32-bit bitmap is drawn: not at all, as straight alpha, or as premultiplied alpha.
enum TAlphaFormat : std::uint8_t { afIgnored, afDefined, afPremultiplied };

class TBitmapCanvas;

// A bitmap held as a DIB section (bottom-up rows, as the BMP format stores them), so that its pixels can be
// reached directly (ScanLine) and 32-bit bitmaps keep their alpha channel.
class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int AWidth, int AHeight);
    ~TBitmap() override;

    void Assign(const TPersistent& Source) override;
    std::unique_ptr<TGraphic> Clone() const override;

    bool Empty() const override { return fWidth == 0 || fHeight == 0; }
    int Width() const override { return fWidth; }
    int Height() const override { return fHeight; }
    void SetWidth(int Value) { SetSize(Value, fHeight); }
    void SetHeight(int Value) { SetSize(fWidth, Value); }
    // Keeps the picture's top-left part that still fits; new pixels are zero.
    void SetSize(int AWidth, int AHeight) override;
    TPixelFormat PixelFormat() const noexcept { return fPixelFormat; }
    // Converts the pixels to the new format (pfDevice and pfCustom mean 32 bits here).
    void SetPixelFormat(TPixelFormat Value);
    TAlphaFormat AlphaFormat() const noexcept { return fAlphaFormat; }
    // afPremultiplied multiplies the colours by alpha when coming from afDefined, and back.
    void SetAlphaFormat(TAlphaFormat Value);
    TColor TransparentColor() const noexcept { return fTransparentColor; }
    // clDefault: the bottom-left pixel.
    void SetTransparentColor(TColor Value);

    // The bitmap handle, owned by this object; free to be selected elsewhere until the canvas is next used.
    HBITMAP Handle();
    HBITMAP HandleValue() const noexcept { return fHandle.Get(); }
    bool HandleAllocated() const noexcept { return static_cast<bool>(fHandle); }
    // Takes ownership of a bitmap (copied into a DIB section when it is not one).
    void SetHandle(HBITMAP Value);
    // Gives up the handle to the caller, who then owns it; the bitmap becomes empty.
    HBITMAP ReleaseHandle();
    // The first byte of row Y (0 = top).
    void* ScanLine(int Y);
    int BytesPerScanLine() const noexcept;

    TCanvas& Canvas();

    void Draw(TCanvas& ACanvas, const TRect& R) override;
    // BMP files: BITMAPFILEHEADER, the info header (with colour table or masks) and the pixel rows.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

protected:
    void Changed() override;

private:
    friend class TBitmapCanvas;
    int BitCount() const noexcept;
    // Makes a DIB section of the given size and format; copies the old pixels when Keep.
    void NewImage(int AWidth, int AHeight, TPixelFormat Format, bool Keep);
    void FreeImage() noexcept;
    void ReleaseCanvasDC() noexcept;

    platform::UniqueBitmap fHandle;
    void* fBits = nullptr;
    int fWidth = 0;
    int fHeight = 0;
    TPixelFormat fPixelFormat = pf32bit;
    TAlphaFormat fAlphaFormat = afIgnored;
    TColor fTransparentColor = clDefault;
    std::unique_ptr<TBitmapCanvas> fCanvas;
};

// An icon (HICON) owned by the object; .ico files hold one or more images, the one nearest the asked size
// (or the system's large icon size) is taken.
class TIcon : public TGraphic {
public:
    TIcon() = default;
    ~TIcon() override;
    void Assign(const TPersistent& Source) override;
    std::unique_ptr<TGraphic> Clone() const override;

    bool Empty() const override { return !fHandle; }
    int Width() const override { return fWidth; }
    int Height() const override { return fHeight; }
    // The size wanted when the next file is read (0: the system's icon size).
    void SetSize(int AWidth, int AHeight) override;
    HICON Handle() const noexcept { return fHandle.Get(); }
    // Takes ownership of Value.
    void SetHandle(HICON Value);
    HICON ReleaseHandle();

    void Draw(TCanvas& ACanvas, const TRect& R) override;
    void LoadFromStream(TStream& Stream) override;
    // Writes a one-image .ico file with the icon's colour (32-bit with alpha) and mask.
    void SaveToStream(TStream& Stream) override;

private:
    void FreeHandle() noexcept;
    platform::UniqueIcon fHandle;
    int fWidth = 0;
    int fHeight = 0;
    int fRequestedWidth = 0;
    int fRequestedHeight = 0;
};

// Holds one graphic of any kind; files are read by their extension (.bmp, .ico, .jpg/.jpeg, .png, .gif,
// .tif/.tiff through the imaging component).
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    void Assign(const TPersistent& Source) override;

    TGraphic* Graphic() const noexcept { return fGraphic.get(); }
    // Takes a copy of Value (null empties the picture).
    void SetGraphic(TGraphic* Value);
    // The graphic as a bitmap: replaces another kind with an empty bitmap.
    TBitmap& Bitmap();
    TIcon& Icon();
    int Width() const { return fGraphic ? fGraphic->Width() : 0; }
    int Height() const { return fGraphic ? fGraphic->Height() : 0; }
    bool Empty() const { return !fGraphic || fGraphic->Empty(); }
    void LoadFromFile(const std::wstring& FileName);
    void SaveToFile(const std::wstring& FileName);

    TNotifyEvent OnChange;

protected:
    void Changed();

private:
    void Take(std::unique_ptr<TGraphic> Graphic);
    std::unique_ptr<TGraphic> fGraphic;
};

} // namespace classlib
