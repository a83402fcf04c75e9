// Images of the system image lists as bitmaps, and copies of them into other image lists.
#include "navora/Navora.SystemImageList.h"

#include "classlib/Exceptions.h"
#include "platform/UniqueAny.h"

#include <cstdint>

namespace navora {

namespace {

using classlib::TBitmap;
using classlib::TColor;

// The 32-bit pixel (blue, green, red, alpha) of an opaque colour.
std::uint32_t OpaquePixel(TColor pColor) noexcept
{
    // Resolves the colour first, since a TColor may name a system colour rather than hold RGB
    // values.
    const COLORREF rgb = classlib::ColorToRGB(pColor);
    // COLORREF keeps red in its lowest byte while the pixel keeps blue there, so the two swap
    // places: 0x000080FF (red 255, green 128, blue 0) becomes 0xFFFF8000.
    return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(rgb)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(rgb)) << 8) | GetBValue(rgb);
}

// A 32-bit bitmap filled with the colour; clNone leaves it transparent.
std::unique_ptr<TBitmap> FilledBitmap(int pWidth, int pHeight, TColor pColor)
{
    auto bitmap = std::make_unique<TBitmap>(pWidth, pHeight);
    bitmap->SetPixelFormat(classlib::pf32bit);
    // clNone has to be tested here because OpaquePixel gives alpha 255 to whatever it is passed.
    const std::uint32_t pixel = pColor == classlib::clNone ? 0u : OpaquePixel(pColor);
    for (int y = 0; y < pHeight; ++y) {
        auto* row = static_cast<std::uint32_t*>(bitmap->ScanLine(y));
        std::fill(row, row + pWidth, pixel);
    }
    return bitmap;
}

// Writes one pixel and ignores positions outside the bitmap.
void SetPixel32(TBitmap& pBitmap, int pX, int pY, std::uint32_t pPixel)
{
    if (pX >= 0 && pY >= 0 && pX < pBitmap.Width() && pY < pBitmap.Height())
        static_cast<std::uint32_t*>(pBitmap.ScanLine(pY))[pX] = pPixel;
}

// The outline of the rectangle (1, 1)-(width - 1, height - 1), right and bottom edges excluded.
void DrawFrame(TBitmap& pBitmap, TColor pColor)
{
    const std::uint32_t pixel = OpaquePixel(pColor);
    // Last column and row of the frame: a width of 16 gives 14, so columns 1 to 14 are framed and
    // a one-pixel margin stays free on both sides. A side of 2 or less leaves no room and nothing
    // is drawn.
    const int right = pBitmap.Width() - 2, bottom = pBitmap.Height() - 2;
    if (right < 1 || bottom < 1)
        return;
    for (int x = 1; x <= right; ++x) {
        SetPixel32(pBitmap, x, 1, pixel);
        SetPixel32(pBitmap, x, bottom, pixel);
    }
    for (int y = 1; y <= bottom; ++y) {
        SetPixel32(pBitmap, 1, y, pixel);
        SetPixel32(pBitmap, right, y, pixel);
    }
}

// True as soon as one pixel has a non-zero alpha byte; BitmapFromHBitmap uses it to recognise a
// drawing that left no alpha behind.
bool AnyAlpha(TBitmap& pBitmap)
{
    for (int y = 0; y < pBitmap.Height(); ++y) {
        auto* row = static_cast<std::uint32_t*>(pBitmap.ScanLine(y));
        for (int x = 0; x < pBitmap.Width(); ++x)
            if (row[x] >> 24)
                return true;
    }
    return false;
}

// Sets alpha to 255 and keeps the colours. On an image with real transparency this would turn its
// clear pixels solid, so AnyAlpha is asked first.
void MakeOpaque(TBitmap& pBitmap)
{
    for (int y = 0; y < pBitmap.Height(); ++y) {
        auto* row = static_cast<std::uint32_t*>(pBitmap.ScanLine(y));
        for (int x = 0; x < pBitmap.Width(); ++x)
            row[x] |= 0xFF000000u;
    }
}

} // namespace

// Layers the result: background, then the image, then the frame on top. A negative height or width
// is replaced, each on its own, by the list's; the caller owns the bitmap.
std::unique_ptr<TBitmap> TKivSystemImageList::GetAsBitmap(classlib::TCustomImageList* pImageList, int aIconNumber,
                                                          int aHeigth, int aWidth, TColor BorderColor,
                                                          TColor BackgroundColor, bool pStretch)
{
    classlib::Assert(pImageList != nullptr,
                     L"TKivSystemImageList.GetAsBitmap(): The supplied ImageList in paramter \"pImageList\" is not "
                     L"assigned.",
                     L"Navora");
    // Must come before the index is compared with Count(), as the update can add images to a
    // scaled list.
    if (auto* systemList = dynamic_cast<TKivSystemImageList*>(pImageList))
        systemList->UpdateImages();
    const int height = aHeigth < 0 ? pImageList->Height() : aHeigth;
    const int width = aWidth < 0 ? pImageList->Width() : aWidth;
    std::unique_ptr<TBitmap> bitmap = FilledBitmap(width, height, BackgroundColor);
    // An index the list does not hold (the shell had no icon) leaves the background alone.
    if (aIconNumber >= 0 && aIconNumber < pImageList->Count() && width > 0 && height > 0) {
        TBitmap image;
        pImageList->GetBitmap(aIconNumber, image); // premultiplied alpha, blended by Draw
        // Unstretched images are centred: a 16-pixel image in a 32-pixel bitmap starts at 8, and a
        // 32-pixel image in a 16-pixel one starts at -8, losing 8 pixels on each side.
        if (pStretch)
            bitmap->Canvas().StretchDraw(classlib::Rect(0, 0, width, height), image);
        else
            bitmap->Canvas().Draw((width - image.Width()) / 2, (height - image.Height()) / 2, image);
        // GDI may batch its drawing; it has to be finished before DrawFrame writes to the pixel
        // memory directly.
        GdiFlush();
    }
    if (BorderColor != classlib::clNone)
        DrawFrame(*bitmap, BorderColor);
    // Background and frame pixels are either 0 or have alpha 255, values that are the same with or
    // without premultiplication, so they agree with the drawn image.
    bitmap->SetAlphaFormat(classlib::afPremultiplied);
    return bitmap;
}

// Takes ownership of the handle: it passes to the returned bitmap for large sizes and is otherwise
// released on leaving, also when an exception is thrown.
std::unique_ptr<TBitmap> TKivSystemImageList::BitmapFromHBitmap(HBITMAP pBmpHandle, int pWidth, int pHeight,
                                                                TColor pBgColor)
{
    if (!pBmpHandle)
        throw classlib::EArgumentNilException(L"BitmapFromHBitmap: no bitmap handle was given");
    platform::UniqueBitmap owned(pBmpHandle);
    // With either side at 256 or more the bitmap is handed on as it is, neither drawn nor resized,
    // and pBgColor has no effect.
    if (pWidth >= 256 || pHeight >= 256) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetHandle(owned.Detach());
        return bitmap;
    }
    if (pWidth <= 0 || pHeight <= 0)
        throw classlib::EArgumentOutOfRangeException(L"BitmapFromHBitmap: the size must be positive");
    // ImageList_Add copies the pixels, so the source bitmap can still be freed on return; it
    // answers -1 on failure.
    platform::UniqueImageList list(ImageList_Create(pWidth, pHeight, ILC_COLOR32, 1, 1));
    if (!list || ImageList_Add(list.Get(), owned.Get(), nullptr) < 0)
        throw classlib::EInvalidOpException(L"BitmapFromHBitmap: the bitmap could not be drawn");
    std::unique_ptr<TBitmap> bitmap = FilledBitmap(pWidth, pHeight, pBgColor);
    ImageList_Draw(list.Get(), 0, bitmap->Canvas().Handle(), 0, 0, ILD_TRANSPARENT);
    // AnyAlpha reads the pixel memory directly, so the drawing must have reached it.
    GdiFlush();
    // A bitmap without alpha drawn onto transparent pixels is opaque.
    if (!AnyAlpha(*bitmap))
        MakeOpaque(*bitmap);
    bitmap->SetAlphaFormat(classlib::afPremultiplied);
    return bitmap;
}

void TKivSystemImageList::ConvertTo32BitImageList(classlib::TCustomImageList& ImageList)
{
    ImageList.SetColorDepth(classlib::cd32Bit);
}

// Returns the index of the new image in the target list, or -1 when the system list does not hold
// the icon.
int TKivSystemImageList::CopySystemImageTo(classlib::TCustomImageList& pImageList, int pIconNumber)
{
    // A shared instance that must not be freed here. Its size can differ from the target's: with a
    // scaled small size of 16, a target height of 18 gets the 16-pixel list, and the image is
    // centred with a margin of 1.
    TKivSystemImageList* source = GetInstance(pImageList.Height());
    // GetInstance refreshes an existing list on the main thread only, so other threads rely on
    // this call for a current Count().
    source->UpdateImages();
    if (pIconNumber < 0 || pIconNumber >= source->Count())
        return -1;
    std::unique_ptr<TBitmap> image = GetAsBitmap(source, pIconNumber, pImageList.Height(), pImageList.Width(),
                                                 classlib::clNone, classlib::clNone, false);
    return pImageList.Add(*image, nullptr);
}

} // namespace navora
