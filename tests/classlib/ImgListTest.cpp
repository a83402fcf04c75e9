// Image lists: adding, replacing, moving and deleting images, drawing with overlays and blending,
// sharing a system list, and the change links that controls register.
#include "classlib/ImgList.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <memory>
#include <vector>

using namespace classlib;

namespace {

// A 32-bit top-down DIB section in a memory DC, for making images and reading back what was drawn.
class Surface {
public:
    // Alpha 0 makes an image the platform draws through its mask (AddMasked); 255 an opaque one.
    Surface(int w, int h, COLORREF fill, std::uint8_t alpha = 255) : fW(w), fH(h), fAlpha(alpha)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        fBitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&fBits), nullptr, 0);
        fDC = CreateCompatibleDC(nullptr);
        fOld = SelectObject(fDC, fBitmap);
        Fill(0, 0, w, h, fill);
    }
    ~Surface()
    {
        SelectObject(fDC, fOld);
        DeleteDC(fDC);
        DeleteObject(fBitmap);
    }
    // Opaque pixels of `color` in the rectangle.
    void Fill(int x0, int y0, int x1, int y1, COLORREF color)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                fBits[y * fW + x] = (std::uint32_t{fAlpha} << 24) | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    }
    COLORREF Pixel(int x, int y) const
    {
        GdiFlush();
        std::uint32_t v = fBits[y * fW + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // Takes the bitmap out of the DC so that it can be added to an image list.
    HBITMAP Bitmap()
    {
        SelectObject(fDC, fOld);
        return fBitmap;
    }
    HDC DC()
    {
        SelectObject(fDC, fBitmap);
        return fDC;
    }

private:
    int fW, fH;
    std::uint8_t fAlpha;
    HBITMAP fBitmap = nullptr;
    HDC fDC = nullptr;
    HGDIOBJ fOld = nullptr;
    std::uint32_t* fBits = nullptr;
};

int AddColor(TCustomImageList& list, COLORREF color)
{
    Surface s(list.Width(), list.Height(), color);
    return list.Add(s.Bitmap(), nullptr);
}

COLORREF DrawnColor(TCustomImageList& list, int index, int x = 8, int y = 8)
{
    Surface target(list.Width(), list.Height(), RGB(255, 255, 255));
    list.Draw(target.DC(), 0, 0, index);
    return target.Pixel(x, y);
}

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

} // namespace

TEST(ImageList, AddReplaceMoveDeleteKeepTheImagesInOrder)
{
    TImageList list(nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.HandleAllocated()); // made on first use
    EXPECT_EQ(AddColor(list, kRed), 0);
    EXPECT_EQ(AddColor(list, kGreen), 1);
    {
        Surface magentaOnBlue(16, 16, RGB(255, 0, 255), 0);
        magentaOnBlue.Fill(4, 4, 12, 12, kBlue);
        EXPECT_EQ(list.AddMasked(magentaOnBlue.Bitmap(), RGB(255, 0, 255)), 2);
    }
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(DrawnColor(list, 0), kRed);
    EXPECT_EQ(DrawnColor(list, 1), kGreen);
    EXPECT_EQ(DrawnColor(list, 2), kBlue);
    list.SetDrawingStyle(dsTransparent);
    EXPECT_EQ(DrawnColor(list, 2, 1, 1), RGB(255, 255, 255)) << "the mask colour is transparent";
    list.SetDrawingStyle(dsNormal);
    // Moving goes through icons; under Wine an icon of a masked image without alpha comes back empty,
    // so the moves are made with opaque images.
    list.Delete(2);
    AddColor(list, kBlue);

    list.Move(0, 2); // green, blue, red
    EXPECT_EQ(DrawnColor(list, 0), kGreen);
    EXPECT_EQ(DrawnColor(list, 1), kBlue);
    EXPECT_EQ(DrawnColor(list, 2), kRed);
    list.Move(2, 0); // red, green, blue
    EXPECT_EQ(DrawnColor(list, 0), kRed);
    EXPECT_EQ(DrawnColor(list, 2), kBlue);
    list.Move(1, 2); // red, blue, green
    list.Move(2, 0); // green, red, blue
    list.Move(1, 2); // green, blue, red
    EXPECT_EQ(DrawnColor(list, 0), kGreen);
    EXPECT_EQ(DrawnColor(list, 1), kBlue);
    {
        Surface s(16, 16, kRed);
        list.Replace(0, s.Bitmap(), nullptr);
    }
    EXPECT_EQ(DrawnColor(list, 0), kRed);
    HICON icon = list.GetIcon(1);
    ASSERT_NE(icon, nullptr);
    list.ReplaceIcon(0, icon);
    EXPECT_EQ(DrawnColor(list, 0), kBlue);
    EXPECT_EQ(list.AddIcon(icon), 3);
    DestroyIcon(icon);

    list.Delete(1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(DrawnColor(list, 1), kRed);
    EXPECT_THROW(list.Delete(3), EArgumentOutOfRangeException);
    EXPECT_THROW(list.GetIcon(-1), EArgumentOutOfRangeException);
    EXPECT_THROW(list.Add(nullptr, nullptr), EArgumentNilException);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(ImageList, ColourDepthAndMaskChangesKeepTheImages)
{
    TImageList list(24, 24, nullptr);
    AddColor(list, kRed);
    AddColor(list, kBlue);
    list.SetColorDepth(cd24Bit);
    list.SetMasked(false);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(DrawnColor(list, 0), kRed);
    EXPECT_EQ(DrawnColor(list, 1), kBlue);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list.Handle(), &cx, &cy);
    EXPECT_EQ(cx, 24);
    list.SetSize(32, 32); // as the platform does, a new size empties the list
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.SetSize(0, 16), EArgumentOutOfRangeException);
}

TEST(ImageList, DrawsOverlaysAndBlends)
{
    TImageList list(nullptr);
    AddColor(list, kRed);
    {
        // Blue in the bottom-left quarter, the rest masked out.
        Surface overlay(16, 16, RGB(255, 0, 255), 0);
        overlay.Fill(0, 8, 8, 16, kBlue);
        list.AddMasked(overlay.Bitmap(), RGB(255, 0, 255));
    }
    EXPECT_TRUE(list.Overlay(1, 0));
    Surface target(16, 16, RGB(255, 255, 255));
    list.DrawOverlay(target.DC(), 0, 0, 0, 0);
    EXPECT_EQ(target.Pixel(2, 13), kBlue);
    EXPECT_EQ(target.Pixel(12, 3), kRed);
    EXPECT_THROW(list.DrawOverlay(target.DC(), 0, 0, 0, 15), EArgumentOutOfRangeException);

    // Selected images are blended half with the blend colour.
    list.SetBlendColor(kBlue);
    Surface blended(16, 16, RGB(255, 255, 255));
    list.Draw(blended.DC(), 0, 0, 0, dsSelected, itImage);
    COLORREF c = blended.Pixel(8, 8);
    EXPECT_NE(c, kRed);
    EXPECT_GT(GetBValue(c), 0) << std::hex << c;
    EXPECT_GT(GetRValue(c), 0) << std::hex << c;
    // A disabled image is drawn greyed.
    Surface grey(16, 16, RGB(255, 255, 255));
    list.Draw(grey.DC(), 0, 0, 0, false);
    c = grey.Pixel(8, 8);
    EXPECT_EQ(GetRValue(c), GetGValue(c)) << std::hex << c;
}

TEST(ImageList, ChangeLinksHearEveryChangeOnceAndOutliveEitherSide)
{
    auto list = std::make_unique<TImageList>(nullptr);
    TChangeLink link;
    std::vector<TObject*> senders;
    link.OnChange = [&](TObject* sender) { senders.push_back(sender); };
    list->RegisterChanges(&link);
    EXPECT_EQ(link.Sender(), list.get());
    int onChange = 0;
    list->OnChange = [&](TObject*) { ++onChange; };

    AddColor(*list, kRed);
    AddColor(*list, kGreen);
    list->Delete(0);
    list->SetBkColor(clWhite);
    EXPECT_EQ(senders, std::vector<TObject*>(4, list.get()));
    EXPECT_EQ(onChange, 4);

    list->BeginUpdate();
    AddColor(*list, kBlue);
    list->Clear();
    EXPECT_EQ(senders.size(), 4u) << "nothing while updating";
    list->EndUpdate();
    EXPECT_EQ(senders.size(), 5u) << "one announcement at the end";

    {
        TChangeLink shortLived;
        list->RegisterChanges(&shortLived);
    } // unregisters itself
    list->Clear();
    EXPECT_EQ(senders.size(), 6u);

    // A handler that drops its own link in the middle of an announcement.
    TChangeLink dropping;
    dropping.OnChange = [&](TObject*) { list->UnRegisterChanges(&link); };
    list->RegisterChanges(&dropping);
    list->UnRegisterChanges(&link);
    list->RegisterChanges(&link);
    list->Clear();
    EXPECT_EQ(dropping.Sender(), list.get());

    list.reset();
    EXPECT_EQ(dropping.Sender(), nullptr) << "the list tells its links that it is gone";
}

TEST(ImageList, SharesTheSystemListWithoutDestroyingIt)
{
    SHFILEINFOW info{};
    auto system = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    ASSERT_NE(system, nullptr);
    int before = ImageList_GetImageCount(system);
    ASSERT_GT(before, 0);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(system, &cx, &cy);
    COLORREF systemBk = ImageList_GetBkColor(system);
    {
        TImageList list(nullptr);
        list.SetShareImages(true);
        list.SetHandle(system);
        EXPECT_EQ(list.Handle(), system);
        EXPECT_EQ(list.Width(), cx);
        EXPECT_EQ(list.Height(), cy);
        EXPECT_EQ(list.Count(), before);
        list.SetBkColor(clWhite); // drawn with, not put into the shared list
        EXPECT_EQ(ImageList_GetBkColor(system), systemBk);
        Surface target(cx, cy, RGB(1, 2, 3));
        list.Draw(target.DC(), 0, 0, info.iIcon);
    }
    EXPECT_EQ(ImageList_GetImageCount(system), before) << "the shared list is still alive";
}

TEST(ImageList, BitmapsAndIconsGoInAndComeOutAtTheListsSize)
{
    // Not square, so that a swapped width and height shows.
    constexpr int w = 24, h = 16;
    TImageList list(nullptr);
    list.SetSize(w, h);
    TBitmap red(w, h);
    red.Canvas().Brush().SetColor(clRed);
    red.Canvas().FillRect(Rect(0, 0, w, h));
    EXPECT_EQ(list.Add(red, nullptr), 0);
    TBitmap keyed(w, h);
    keyed.Canvas().Brush().SetColor(clFuchsia);
    keyed.Canvas().FillRect(Rect(0, 0, w, h));
    keyed.Canvas().Brush().SetColor(clBlue);
    keyed.Canvas().FillRect(Rect(4, 4, 12, 12));
    EXPECT_EQ(list.AddMasked(keyed, clFuchsia), 1);
    // Half-transparent green with its own alpha: the list keeps straight alpha and blends it on drawing,
    // so the bitmap out has it premultiplied.
    TBitmap translucent(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<std::uint32_t*>(translucent.ScanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = 0x8000FF00u;
    }
    EXPECT_EQ(list.Add(translucent, nullptr), 2);

    struct Case {
        int index, x, y;
        std::uint32_t pixel; // premultiplied BGRA as read from the scan line
        const char* what;
    };
    const Case cases[] = {
        {0, 0, 0, 0xFFFF0000u, "opaque red in the corner"},
        {0, w - 1, h - 1, 0xFFFF0000u, "opaque red in the far corner"},
        {1, 8, 8, 0xFF0000FFu, "opaque blue inside the key"},
        {1, 1, 1, 0x00000000u, "transparent where masked out"},
        {1, w - 2, h - 2, 0x00000000u, "transparent where masked out, far side"},
        {2, 10, 10, 0x80008000u, "the image's own alpha"},
    };
    for (const Case& c : cases) {
        TBitmap out;
        list.GetBitmap(c.index, out);
        ASSERT_EQ(out.Width(), w) << c.what;
        ASSERT_EQ(out.Height(), h) << c.what;
        EXPECT_EQ(out.PixelFormat(), pf32bit) << c.what;
        std::uint32_t got = static_cast<std::uint32_t*>(out.ScanLine(c.y))[c.x];
        for (int shift = 0; shift < 32; shift += 8) // blending may round by one
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.pixel >> shift) & 0xFF), 1)
                << c.what << std::hex << ": got " << got;
    }
    TBitmap unchanged;
    EXPECT_THROW(list.GetBitmap(3, unchanged), Exception) << "a bad index raises";

    TIcon icon;
    list.GetIcon(0, icon);
    EXPECT_EQ(icon.Width(), w);
    EXPECT_EQ(icon.Height(), h);
    EXPECT_EQ(list.AddIcon(icon), 3);
    EXPECT_EQ(DrawnColor(list, 3), kRed);
    // The bitmaps handed over stay drawable on their own canvases.
    red.Canvas().Brush().SetColor(clLime);
    red.Canvas().FillRect(Rect(0, 0, 1, 1));
    EXPECT_EQ(static_cast<std::uint32_t*>(red.ScanLine(0))[0] & 0xFFFFFFu, 0x00FF00u);
}
