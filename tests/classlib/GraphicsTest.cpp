// Pens, brushes and the canvas on bitmaps; BMP files written and read back; icons; pictures; JPEG and
// PNG through the imaging component; the screen and the style services.
#include "classlib/Forms.h"
#include "classlib/Graphics.h"
#include "classlib/JPEG.h"
#include "classlib/Screen.h"
#include "classlib/Streams.h"
#include "classlib/Themes.h"

#include "support/Foreground.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace classlib;

namespace {

// Draws known colours, sends them through files, streams or another canvas, and compares single
// pixels afterwards. Drawn supplies the shared test picture; PixelAt reads the raw 32-bit value
// with its alpha byte, while the canvas's Pixel is used for plain colours. The BMP and icon files
// are also opened with LoadImageW, so a mistake shared by the library's writer and reader would
// still show. The last tests query the screen and the style services, whose answers depend on the
// machine, so they check limits and relations more than fixed values.
std::uint32_t PixelAt(TBitmap& b, int x, int y)
{
    return static_cast<std::uint32_t*>(b.ScanLine(y))[x];
}

// A 32-bit bitmap: red left half, blue right half, a green line across row 5, half-transparent bottom row.
std::unique_ptr<TBitmap> Drawn(int w, int h)
{
    auto owned = std::make_unique<TBitmap>(w, h);
    TBitmap& b = *owned;
    TCanvas& c = b.Canvas();
    c.Brush().SetColor(clRed);
    // Rectangles leave out their right and bottom edges, so the halves meet without a gap: at
    // width 33 red takes columns 0 to 15 and blue 16 to 32.
    c.FillRect(Rect(0, 0, w / 2, h));
    c.Brush().SetColor(clBlue);
    c.FillRect(Rect(w / 2, 0, w, h));
    c.Pen().SetColor(clLime);
    c.MoveTo(0, 5);
    // LineTo does not draw its end point, so ending at w still colours the last column, w - 1.
    c.LineTo(w, 5);
    // Written straight into the pixels because pens and brushes set no alpha, and last because the
    // fills cover this row too. The value reads as alpha 80, red 40, green 20, blue 10 in
    // hexadecimal.
    for (int x = 0; x < w; ++x)
        static_cast<std::uint32_t*>(b.ScanLine(h - 1))[x] = 0x80402010u;
    return owned;
}

} // namespace

TEST(Canvas, DrawsWithItsToolsAndMeasuresText)
{
    TBitmap b(40, 20);
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    TCanvas& c = b.Canvas();
    c.Brush().SetColor(clWhite);
    c.FillRect(Rect(0, 0, 40, 20));
    c.Pen().SetColor(clBlack);
    c.Brush().SetColor(clYellow);
    // Covers columns and rows 2 to 9, which is why (10, 10) is still white.
    c.Rectangle(2, 2, 10, 10);
    EXPECT_EQ(c.Pixel(2, 2), clBlack) << "outline in the pen's colour";
    EXPECT_EQ(c.Pixel(5, 5), clYellow) << "inside in the brush's colour";
    EXPECT_EQ(c.Pixel(10, 10), clWhite) << "right and bottom lie outside";
    c.Brush().SetColor(clNavy);
    // Draws a border one pixel wide with the brush, not the pen: (20, 7) lies on the left edge,
    // (25, 7) in the untouched inside.
    c.FrameRect(Rect(20, 2, 30, 12));
    EXPECT_EQ(c.Pixel(20, 7), clNavy);
    EXPECT_EQ(c.Pixel(25, 7), clWhite);
    c.SetPixel(39, 19, clRed);
    EXPECT_EQ(c.Pixel(39, 19), clRed);
    // Changing a tool while it is selected: the new one is used, the old one is not leaked in the DC.
    c.Pen().SetColor(clGreen);
    c.MoveTo(0, 15);
    c.LineTo(40, 15);
    EXPECT_EQ(c.Pixel(30, 15), clGreen);

    TSize one = c.TextExtent(L"W");
    TSize three = c.TextExtent(L"WWW");
    EXPECT_GT(one.cx, 0);
    EXPECT_GT(one.cy, 0);
    EXPECT_EQ(three.cy, one.cy);
    EXPECT_GT(three.cx, 2 * one.cx);
    // A negative height asks GDI for the height of the characters, here 24 pixels, without the
    // internal leading.
    c.Font().SetHeight(-24);
    EXPECT_GT(c.TextHeight(L"W"), one.cy) << "a font change is taken at once";
    c.Brush().SetColor(clWhite);
    c.Font().SetColor(clBlack);
    // Full blocks fill their cell, so the scan does not depend on letter shapes. Row 10 lies just
    // below the rectangle drawn earlier, whose black outline ends at row 9, so black found there
    // comes from the text.
    c.TextOut(0, 0, L"\x2588\x2588");
    bool inked = false;
    for (int x = 0; x < 20 && !inked; ++x)
        inked = c.Pixel(x, 10) == clBlack;
    EXPECT_TRUE(inked) << "text drawn in the font's colour";
}

TEST(Bitmap, SavedAsBmpAndReadBackWithEveryPixel)
{
    testsupport::TempFolder temp;
    auto drawn = Drawn(33, 17); // an odd width: rows are padded in the file
    TBitmap& source = *drawn;
    source.SetTransparent(false);
    std::wstring file = temp.Str() + L"\\drawn.bmp";
    source.SaveToFile(file);

    TBitmap loaded;
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Width(), 33);
    ASSERT_EQ(loaded.Height(), 17);
    EXPECT_EQ(loaded.PixelFormat(), pf32bit);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x)
            ASSERT_EQ(PixelAt(loaded, x, y) & 0xFFFFFF, PixelAt(source, x, y) & 0xFFFFFF) << x << "," << y;
    // The loop above masks the alpha byte out; this pixel is in the bottom row, the one with a
    // known alpha.
    EXPECT_EQ(PixelAt(loaded, 3, 16), 0x80402010u) << "the alpha byte survives";
    EXPECT_EQ(loaded.Canvas().Pixel(3, 5), clLime);
    EXPECT_EQ(loaded.Canvas().Pixel(30, 8), clBlue);

    // The platform reads the same file (it is a real BMP).
    HBITMAP platform = static_cast<HBITMAP>(LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    // LoadImageW returns null when it can't read the file, so this must hold before the size is
    // asked for.
    ASSERT_NE(platform, nullptr);
    BITMAP bm{};
    GetObjectW(platform, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 33);
    EXPECT_EQ(bm.bmHeight, 17);
    DeleteObject(platform);

    // 24 and 8 bits per pixel go through the file as well.
    for (TPixelFormat format : {pf24bit, pf8bit, pf16bit}) {
        // A row of 33 pixels takes 99, 33 or 66 bytes in these formats and is padded to 100, 36 or
        // 68, as BMP rows end on a four-byte boundary; the 32-bit rows above need no padding.
        TBitmap copy;
        copy.Assign(source);
        copy.SetPixelFormat(format);
        TMemoryStream stream;
        copy.SaveToStream(stream);
        // Saving leaves the position at the end, so it goes back to the start before reading.
        stream.SetPosition(0);
        TBitmap back;
        back.LoadFromStream(stream);
        EXPECT_EQ(back.PixelFormat(), format);
        // Row 8 keeps clear of the green line at 5 and the special bottom row at 16; pure red and
        // blue can be held exactly even in the smaller formats.
        EXPECT_EQ(back.Canvas().Pixel(3, 8), clRed) << format;
        EXPECT_EQ(back.Canvas().Pixel(30, 8), clBlue) << format;
    }
}

TEST(Bitmap, RejectsDamagedFilesAndKeepsPixelsOnResize)
{
    auto drawn = Drawn(20, 10);
    TBitmap& b = *drawn;
    TMemoryStream stream;
    b.SaveToStream(stream);
    // Damaged: cut short, wrong signature, a huge size in the header.
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(TMemoryStream&);
    } cases[] = {
        {"short", [](TMemoryStream& s) { s.SetSize(s.Size() - 40); }},
        {"signature", [](TMemoryStream& s) { s.Memory()[0] = 'X'; }},
        {"huge", [](TMemoryStream& s) {
             std::int32_t w = 1 << 20;
             // Width and height follow the 14-byte file header and the 4-byte size field, at
             // offsets 18 and 22. With 1048576 each way and four bytes a pixel, the image would
             // need 2 to the power of 42 bytes, far beyond what 32-bit arithmetic can hold.
             std::memcpy(s.Memory() + 14 + 4, &w, 4);
             std::memcpy(s.Memory() + 14 + 8, &w, 4);
         }},
        {"empty", [](TMemoryStream& s) { s.SetSize(0); }},
    };
    for (auto& c : cases) {
        // Each case damages its own copy, so the original stream stays whole for the next one.
        TMemoryStream damaged;
        damaged.LoadFromStream(stream);
        c.damage(damaged);
        damaged.SetPosition(0);
        TBitmap target;
        EXPECT_THROW(target.LoadFromStream(damaged), EInvalidGraphic) << c.name;
    }
    // Narrows the height from 10 to 4 and widens from 20 to 30, so column 2 is old content and
    // column 25 is new.
    b.SetSize(30, 4);
    EXPECT_EQ(b.Canvas().Pixel(2, 2), clRed) << "the top-left part is kept";
    EXPECT_EQ(b.Canvas().Pixel(25, 2), clBlack) << "new pixels are zero";
}

TEST(Bitmap, DrawsWithAlphaStretchedAndTransparent)
{
    TBitmap target(20, 20);
    target.Canvas().Brush().SetColor(clWhite);
    target.Canvas().FillRect(Rect(0, 0, 20, 20));

    TBitmap halfRed(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            static_cast<std::uint32_t*>(halfRed.ScanLine(y))[x] = 0x80FF0000u; // straight alpha: red at 50 %
    halfRed.SetAlphaFormat(afDefined);
    target.Canvas().Draw(0, 0, halfRed);
    COLORREF c = static_cast<COLORREF>(target.Canvas().Pixel(5, 5));
    EXPECT_EQ(GetRValue(c), 255);
    // Alpha 0x80 is 128 of 255, so white contributes 255 * 127 / 255 = 127 to green and blue,
    // while red gets 128 + 127 = 255. The tolerance allows for rounding.
    EXPECT_NEAR(GetGValue(c), 127, 2);
    EXPECT_NEAR(GetBValue(c), 127, 2);

    TBitmap blue(2, 2);
    blue.Canvas().Brush().SetColor(clBlue);
    blue.Canvas().FillRect(Rect(0, 0, 2, 2));
    target.Canvas().StretchDraw(Rect(10, 10, 20, 20), blue);
    EXPECT_EQ(target.Canvas().Pixel(15, 15), clBlue);
    // The last pixel of the target rectangle shows that the stretch reaches its far corner.
    EXPECT_EQ(target.Canvas().Pixel(19, 19), clBlue);

    TBitmap keyed(4, 4);
    keyed.Canvas().Brush().SetColor(clFuchsia);
    keyed.Canvas().FillRect(Rect(0, 0, 4, 4));
    keyed.Canvas().SetPixel(1, 1, clGreen);
    keyed.SetTransparent(true);
    keyed.SetTransparentColor(clFuchsia);
    target.Canvas().Draw(12, 0, keyed);
    // Drawn at (12, 0), the green pixel (1, 1) lands at (13, 1); the area overlaps neither of the
    // earlier pictures, so the background is still white.
    EXPECT_EQ(target.Canvas().Pixel(13, 1), clGreen);
    EXPECT_EQ(target.Canvas().Pixel(12, 0), clWhite) << "the transparent colour is not drawn";
}

TEST(Icon, SavedAndReadBackAndHandedOver)
{
    testsupport::TempFolder temp;
    TIcon icon;
    // LoadIconW returns a shared icon that must not be destroyed, so the object gets a copy of its
    // own.
    icon.SetHandle(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION)));
    ASSERT_FALSE(icon.Empty());
    int w = icon.Width(), h = icon.Height();
    EXPECT_GT(w, 0);
    std::wstring file = temp.Str() + L"\\app.ico";
    icon.SaveToFile(file);
    TIcon back;
    // Asks for the saved size before loading, so the comparison doesn't rest on a default size.
    back.SetSize(w, h);
    back.LoadFromFile(file);
    EXPECT_EQ(back.Width(), w);
    EXPECT_EQ(back.Height(), h);
    // The platform reads the file too.
    HICON platform = static_cast<HICON>(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, w, h, LR_LOADFROMFILE));
    EXPECT_NE(platform, nullptr);
    DestroyIcon(platform);

    TBitmap canvas(w, h);
    canvas.Canvas().Draw(0, 0, back);
    // The drawing has to come before this, as the icon is empty once its handle is released.
    // DestroyIcon then succeeds only if the handle is still valid.
    HICON released = back.ReleaseHandle();
    EXPECT_TRUE(back.Empty());
    EXPECT_TRUE(DestroyIcon(released)) << "the caller owns a released handle";
    TMemoryStream junk;
    // The count is the text's length without its terminating zero.
    junk.WriteBuffer("not an icon file", 16);
    junk.SetPosition(0);
    EXPECT_THROW(back.LoadFromStream(junk), EInvalidGraphic);
}

TEST(JPEGImage, WrittenAndReadBackWithTheSameSize)
{
    testsupport::TempFolder temp;
    auto drawn = Drawn(64, 48);
    TBitmap& source = *drawn;
    TJPEGImage jpeg;
    jpeg.Assign(source);
    jpeg.SetCompressionQuality(75);
    EXPECT_THROW(jpeg.SetCompressionQuality(0), EArgumentOutOfRangeException);
    std::wstring file = temp.Str() + L"\\drawn.jpg";
    jpeg.SaveToFile(file);

    TMemoryStream bytes;
    bytes.LoadFromFile(file);
    ASSERT_GT(bytes.Size(), 4);
    EXPECT_EQ(bytes.Memory()[0], 0xFF);
    EXPECT_EQ(bytes.Memory()[1], 0xD8) << "a JPEG stream starts with SOI";

    TJPEGImage back;
    back.LoadFromFile(file);
    EXPECT_EQ(back.Width(), 64);
    EXPECT_EQ(back.Height(), 48);
    EXPECT_EQ(back.ImageFormat(), wifJpeg);
    // Lossy, but the halves keep their colours.
    TBitmap shown(64, 48);
    shown.Canvas().Draw(0, 0, back);
    // Both points lie well away from the colour border at column 32 and the green line at row 5,
    // where compression blurs most; limits replace exact values because the format is lossy.
    COLORREF left = static_cast<COLORREF>(shown.Canvas().Pixel(10, 20));
    COLORREF right = static_cast<COLORREF>(shown.Canvas().Pixel(50, 20));
    EXPECT_GT(GetRValue(left), 200);
    EXPECT_LT(GetBValue(left), 60);
    EXPECT_GT(GetBValue(right), 200);
    EXPECT_LT(GetRValue(right), 60);

    // The picture reads by extension; a bitmap takes the decoded pixels.
    TPicture picture;
    picture.LoadFromFile(file);
    // The cast shows which class the picture chose for the file, not merely that some image was
    // loaded.
    ASSERT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 64);
    TBitmap fromJpeg;
    fromJpeg.Assign(*picture.Graphic());
    EXPECT_EQ(fromJpeg.Width(), 64);
    EXPECT_EQ(fromJpeg.Height(), 48);

    TMemoryStream notJpeg;
    notJpeg.WriteBuffer("plain text, no image", 20);
    notJpeg.SetPosition(0);
    EXPECT_THROW(back.LoadFromStream(notJpeg), EInvalidGraphic);
}

TEST(WICImage, PngKeepsAlphaAndDecodesScaledForThumbnails)
{
    testsupport::TempFolder temp;
    TBitmap source(200, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            static_cast<std::uint32_t*>(source.ScanLine(y))[x] = x < 100 ? 0xFF00FF00u : 0x00000000u;
    // Fully opaque and fully transparent black pixels are the same with straight and premultiplied
    // alpha, so the values written above already fit this format.
    source.SetAlphaFormat(afPremultiplied);
    TWICImage png;
    png.Assign(source);
    png.SetImageFormat(wifPng);
    std::wstring file = temp.Str() + L"\\half.png";
    png.SaveToFile(file);

    TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_EQ(picture.Width(), 200);
    auto* decoded = dynamic_cast<TWICImage*>(picture.Graphic());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->ImageFormat(), wifPng);
    TBitmap pixels;
    pixels.Assign(decoded->Bitmap());
    // The shift leaves the alpha byte alone: column 10 is in the opaque half, column 150 in the
    // transparent one.
    EXPECT_EQ(PixelAt(pixels, 10, 10) >> 24, 0xFFu);
    EXPECT_EQ(PixelAt(pixels, 150, 10) >> 24, 0u) << "transparent half stays transparent";

    // Fitting 200 by 100 into 50 by 50 takes the smaller scale, a quarter, which gives 50 by 25.
    auto thumb = DecodeImageFile(file, 50, 50);
    EXPECT_EQ(thumb->Width(), 50);
    EXPECT_EQ(thumb->Height(), 25) << "aspect kept";
    // Zero for both limits means no scaling.
    auto full = DecodeImageFile(file, 0, 0);
    EXPECT_EQ(full->Width(), 200);
    EXPECT_THROW(DecodeImageFile(temp.Str() + L"\\missing.png", 10, 10), EFOpenError);
}

TEST(Screen, ResolutionMonitorsFormsAndCursor)
{
    TScreen& screen = Screen();
    EXPECT_GE(screen.PixelsPerInch(), 96);
    ASSERT_GE(screen.MonitorCount(), 1);
    TMonitor primary = screen.PrimaryMonitor();
    EXPECT_TRUE(primary.Primary());
    EXPECT_GT(primary.Width(), 0);
    EXPECT_GE(primary.PixelsPerInch(), 96);
    // The count itself is the first index past the end.
    EXPECT_THROW(screen.Monitors(screen.MonitorCount()), EListError);
    TFont font;
    screen.GetIconFont(font);
    EXPECT_FALSE(font.Name().empty());
    EXPECT_NE(font.Height(), 0);

    // Forms are listed while they exist; the shown and activated one is the active form.
    Application().Initialize();
    // Other forms may already exist, so counts are compared with this one; the new form is added
    // at the end, at index forms.
    int forms = screen.FormCount();
    auto* form = new TForm(nullptr);
    ASSERT_EQ(screen.FormCount(), forms + 1);
    EXPECT_EQ(screen.Forms(forms), form);
    form->Show();
    // Another test's window may hold the foreground; without it the form is never activated.
    EXPECT_TRUE(testsupport::TakeForeground(form->HandleValue()));
    Application().ProcessMessages();
    EXPECT_EQ(screen.ActiveForm(), form);
    Free(form);
    EXPECT_EQ(screen.FormCount(), forms);

    screen.SetCursor(crHourGlass);
    EXPECT_EQ(screen.Cursor(), crHourGlass);
    // LoadCursorW returns the same shared handle for a system cursor each time, so the handles can
    // be compared directly.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    // Puts the default back, so the hourglass does not stay on for the tests that follow.
    screen.SetCursor(crDefault);
    EXPECT_EQ(CursorHandle(crNone), nullptr);
}

TEST(StyleServices, SystemStyleColoursAndThemedParts)
{
    TCustomStyleServices& styles = StyleServices();
    EXPECT_TRUE(styles.IsSystemStyle());
    // The system style hands the colour constant back as it is, not turned into an RGB value.
    EXPECT_EQ(styles.GetSystemColor(clBtnFace), clBtnFace);
    EXPECT_EQ(styles.GetStyleColor(scTreeView), clWindow);
    EXPECT_EQ(styles.GetStyleFontColor(sfTreeItemTextNormal), clWindowText);
    // A check box part, as the selection list's state images draw it (when styles are on).
    TBitmap b(32, 32);
    auto details = styles.GetElementDetails(L"BUTTON", 3 /* BP_CHECKBOX */, 5 /* CBS_CHECKEDNORMAL */);
    TSize size;
    // Whether this succeeds depends on the machine's themes, so both outcomes are checked below
    // against Enabled().
    bool sized = styles.GetElementSize(b.Canvas().Handle(), details, esActual, size);
    if (styles.Enabled()) {
        ASSERT_TRUE(sized);
        EXPECT_GT(size.cx, 0);
        EXPECT_TRUE(styles.DrawElement(b.Canvas().Handle(), details, Rect(0, 0, size.cx, size.cy)));
    } else {
        EXPECT_FALSE(sized) << "no themed parts while styles are off";
    }
}
