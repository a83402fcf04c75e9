// Bitmaps as DIB sections, and BMP files.
#include <windows.h>

#include "classlib/Graphics.h"
#include "classlib/Streams.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace classlib {

namespace {

// The largest image a file may ask for (256 megapixels): a bigger header is a damaged or hostile file.
constexpr std::int64_t kMaxPixels = 256LL * 1024 * 1024;

// The 15- and 16-bit formats share one answer, so a bit count alone cannot tell them apart;
// NewImage compares the formats as well before it copies rows. Every format not listed counts as
// 32 bits.
int BitsOf(TPixelFormat Format) noexcept
{
    switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
    }
}

// DIB rows are padded to whole 32-bit words. Five pixels at 24 bits are 120 bits; (120 + 31) / 32
// gives 4 words, so 16 bytes for 15 bytes of colour.
int Stride(int Width, int Bits) noexcept
{
    return ((Width * Bits + 31) / 32) * 4;
}

// BITMAPINFO with room for a full colour table or the three masks.
struct DibInfo {
    // The header must stay first with the colours straight after it: the cast in Get relies on
    // this being the memory layout of BITMAPINFO.
    BITMAPINFOHEADER Header{};
    RGBQUAD Colors[256]{};
    BITMAPINFO* Get() noexcept { return reinterpret_cast<BITMAPINFO*>(this); }
};

// Expects a zeroed table: the 1-bit case writes only white and leaves entry 0 black. If the
// palette cannot be made, n is 0 and the whole table stays black.
void DefaultColorTable(int Bits, RGBQUAD* Table)
{
    if (Bits == 1) {
        Table[1] = {255, 255, 255, 0};
        return;
    }
    // The system's halftone palette serves 4- and 8-bit bitmaps (its first 16 entries are the VGA colours).
    platform::UniqueGdiObject<HPALETTE> palette(CreateHalftonePalette(platform::WindowDC(nullptr).Get()));
    PALETTEENTRY entries[256]{};
    UINT n = palette ? GetPaletteEntries(palette.Get(), 0, 256, entries) : 0;
    // Copies 16 entries for 4 bits and 256 for 8. PALETTEENTRY holds red first and RGBQUAD blue
    // first, hence the reordering.
    for (UINT i = 0; i < std::min<UINT>(n, 1u << Bits); ++i)
        Table[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
}

// A memory DC holding a bitmap for one blit.
class SelectedBitmap {
public:
    // fDC is declared before fOld, so the DC exists when the bitmap is selected. The bitmap must
    // not be in another DC at that moment, as GDI refuses a second selection.
    explicit SelectedBitmap(HBITMAP bitmap) : fDC(CreateCompatibleDC(nullptr)), fOld(SelectObject(fDC.Get(), bitmap))
    {
    }
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;
    // Runs before fDC is destroyed, so the bitmap is out of the DC and can be selected elsewhere
    // or deleted afterwards.
    ~SelectedBitmap() { SelectObject(fDC.Get(), fOld); }
    HDC DC() const noexcept { return fDC.Get(); }

private:
    platform::UniqueDC fDC;
    HGDIOBJ fOld;
};

// Adding 127 rounds the division to the nearest value: colour 200 at alpha 128 gives (25600 + 127)
// / 255 = 100.
std::uint8_t Premultiply(std::uint8_t c, std::uint8_t a) noexcept
{
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

// The inverse of Premultiply, but not exact: 100 at alpha 128 gives (25500 + 64) / 128 = 199, not
// the 200 it came from. Alpha 0 has lost its colour and gives 0; a colour above its alpha is
// capped at 255.
std::uint8_t Unpremultiply(std::uint8_t c, std::uint8_t a) noexcept
{
    return a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
}

} // namespace

// The canvas of a bitmap: a memory DC with the bitmap selected, made when first drawn on.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap& Owner) : fOwner(Owner) {}
    ~TBitmapCanvas() override { FreeContext(); }
    // Lets go of the DC but keeps the canvas object, so a reference from TBitmap::Canvas stays
    // usable and CreateHandle can make a new DC later. Does nothing when there is no DC.
    void FreeContext() noexcept
    {
        if (!fContext)
            return;
        // The canvas drops the handle first, then the bitmap leaves the DC, then the DC is
        // deleted. In another order the canvas could hold a dead handle, or the bitmap could still
        // be selected when its owner deletes it.
        SetHandle(nullptr);
        SelectObject(fContext.Get(), fOldBitmap);
        fContext.Reset();
    }

protected:
    // The DC stays in a local owner until it is set up, so a failure leaves fContext empty. For an
    // empty TBitmap nothing is selected and the DC keeps the default bitmap GDI gave it.
    void CreateHandle() override
    {
        platform::UniqueDC dc(CreateCompatibleDC(nullptr));
        if (!dc)
            RaiseLastOSError();
        HBITMAP bitmap = fOwner.fHandle.Get();
        fOldBitmap = bitmap ? SelectObject(dc.Get(), bitmap) : nullptr;
        fContext = std::move(dc);
        SetHandle(fContext.Get());
    }

private:
    // The bitmap owns this canvas and must outlive it, since CreateHandle reads the owner's handle
    // at each new DC.
    TBitmap& fOwner;
    // The memory DC the canvas draws on, with the bitmap it held before ours was selected.
    platform::UniqueDC fContext;
    HGDIOBJ fOldBitmap = nullptr;
};

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int AWidth, int AHeight)
{
    SetSize(AWidth, AHeight);
}

// The canvas goes first because its DC may still have the bitmap selected, and GDI does not delete
// a selected bitmap.
TBitmap::~TBitmap()
{
    fCanvas.reset();
    FreeImage();
}

int TBitmap::BitCount() const noexcept
{
    return BitsOf(fPixelFormat);
}

int TBitmap::BytesPerScanLine() const noexcept
{
    return Stride(fWidth, BitCount());
}

void TBitmap::ReleaseCanvasDC() noexcept
{
    if (fCanvas)
        fCanvas->FreeContext();
}

// Clears the handle and the pixel pointer but not the width, height or format; callers set those
// themselves. fBits points into the section's memory and is invalid once the handle is gone.
void TBitmap::FreeImage() noexcept
{
    ReleaseCanvasDC();
    fHandle.Reset();
    fBits = nullptr;
}

// Replaces the image and records its size and format. The new section is complete before the old
// one is freed, so a throw on the way leaves the present image as it was. With Keep, the
// overlapping top left part is carried over. A zero width or height gives no handle but is still
// recorded. Changed is left to the callers, which may have pixels to fill in first.
void TBitmap::NewImage(int AWidth, int AHeight, TPixelFormat Format, bool Keep)
{
    // Multiplied in 64 bits, as 65536 x 65536 would wrap to 0 in 32. An image of 16384 x 16384 is
    // exactly the limit and is accepted.
    if (AWidth < 0 || AHeight < 0 || static_cast<std::int64_t>(AWidth) * AHeight > kMaxPixels)
        throw EInvalidGraphic(L"Invalid bitmap size");
    int bits = BitsOf(Format);
    platform::UniqueBitmap fresh;
    void* freshBits = nullptr;
    if (AWidth > 0 && AHeight > 0) {
        DibInfo info;
        info.Header.biSize = sizeof(BITMAPINFOHEADER);
        info.Header.biWidth = AWidth;
        info.Header.biHeight = AHeight; // bottom-up
        info.Header.biPlanes = 1;
        info.Header.biBitCount = static_cast<WORD>(bits);
        info.Header.biCompression = BI_RGB;
        // Plain BI_RGB at 16 bits means 5-5-5, which is pf15bit; the 5-6-5 layout has to be
        // spelled out as red, green and blue masks where the colour table would start.
        if (Format == pf16bit) {
            info.Header.biCompression = BI_BITFIELDS;
            auto* masks = reinterpret_cast<DWORD*>(info.Colors);
            masks[0] = 0xF800;
            masks[1] = 0x07E0;
            masks[2] = 0x001F;
        } else if (bits <= 8) {
            info.Header.biClrUsed = 1u << bits;
            DefaultColorTable(bits, info.Colors);
        }
        fresh.Reset(CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, &freshBits, nullptr, 0));
        if (!fresh)
            throw EOutOfResources(L"Out of system resources: cannot make a bitmap");
        // Pixels not copied below stay zero, which at 32 bits also means alpha 0.
        std::memset(freshBits, 0, static_cast<std::size_t>(Stride(AWidth, bits)) * AHeight);
        if (Keep && fHandle) {
            // GDI may still hold drawing calls in its batch; they must reach the memory before it
            // is read directly.
            GdiFlush();
            int w = std::min(AWidth, fWidth), h = std::min(AHeight, fHeight);
            if (bits == BitCount() && Format == fPixelFormat) {
                // Same format: copy the rows as they are (keeps the alpha bytes). Row 0 is the bottom one,
                // and the top rows are the ones kept.
                std::size_t rowBytes = static_cast<std::size_t>(Stride(w, bits));
                for (int y = 0; y < h; ++y) {
                    // Growing from height 2 to 3, the top row (y = 0) moves from memory row 1 to
                    // memory row 2, and memory row 0, the new bottom, stays cleared.
                    auto* src = static_cast<std::uint8_t*>(fBits) + static_cast<std::size_t>(fHeight - 1 - y) * Stride(fWidth, bits);
                    auto* dst = static_cast<std::uint8_t*>(freshBits) + static_cast<std::size_t>(AHeight - 1 - y) * Stride(AWidth, bits);
                    std::memcpy(dst, src, std::min(rowBytes, static_cast<std::size_t>(Stride(fWidth, bits))));
                }
            } else {
                // The bitmap may be selected in the canvas's DC, and it has to leave that before
                // SelectedBitmap can take it.
                ReleaseCanvasDC();
                SelectedBitmap from(fHandle.Get()), to(fresh.Get());
                BitBlt(to.DC(), 0, 0, w, h, from.DC(), 0, 0, SRCCOPY);
                GdiFlush();
                // BitBlt brings no alpha from such a source, so without this step the converted
                // image would be fully transparent once its alpha is used.
                if (bits == 32 && BitCount() != 32) {
                    // Colours from a format without alpha are opaque.
                    auto* p = static_cast<std::uint8_t*>(freshBits);
                    for (std::size_t i = 3; i < static_cast<std::size_t>(AWidth) * AHeight * 4; i += 4)
                        p[i] = 255;
                }
            }
        }
    }
    // Also takes the old bitmap out of the canvas's DC; the next drawing selects the new one.
    FreeImage();
    fHandle = std::move(fresh);
    fBits = freshBits;
    fWidth = AWidth;
    fHeight = AHeight;
    fPixelFormat = Format;
}

void TBitmap::SetSize(int AWidth, int AHeight)
{
    if (AWidth == fWidth && AHeight == fHeight)
        return;
    NewImage(AWidth, AHeight, fPixelFormat, true);
    Changed();
}

// The device and custom formats are stored as 32-bit. With no image yet, only the format is noted,
// and the next NewImage uses it.
void TBitmap::SetPixelFormat(TPixelFormat Value)
{
    if (Value == pfDevice || Value == pfCustom)
        Value = pf32bit;
    if (Value == fPixelFormat)
        return;
    if (fHandle)
        NewImage(fWidth, fHeight, Value, true);
    else
        fPixelFormat = Value;
    // Only 32-bit pixels have an alpha byte, so in other formats the alpha setting falls back to
    // ignored.
    if (Value != pf32bit)
        fAlphaFormat = afIgnored;
    Changed();
}

// Asking for alpha on another format first converts to 32-bit, which makes existing pixels opaque.
void TBitmap::SetAlphaFormat(TAlphaFormat Value)
{
    if (Value == fAlphaFormat)
        return;
    if (fPixelFormat != pf32bit && Value != afIgnored)
        SetPixelFormat(pf32bit);
    // Colours are recalculated only when going between premultiplied and straight alpha. To or
    // from afIgnored the bytes stay as they are and only their meaning changes.
    if (fHandle && (Value == afPremultiplied) != (fAlphaFormat == afPremultiplied) &&
        (Value != afIgnored && fAlphaFormat != afIgnored)) {
        GdiFlush();
        auto* p = static_cast<std::uint8_t*>(fBits);
        bool multiply = Value == afPremultiplied;
        // Each pixel is blue, green, red, alpha; the three colour bytes are scaled by the fourth,
        // which is left alone.
        for (std::size_t i = 0; i < static_cast<std::size_t>(fWidth) * fHeight * 4; i += 4)
            for (int c = 0; c < 3; ++c)
                p[i + c] = multiply ? Premultiply(p[i + c], p[i + 3]) : Unpremultiply(p[i + c], p[i + 3]);
    }
    fAlphaFormat = Value;
    Changed();
}

void TBitmap::SetTransparentColor(TColor Value)
{
    if (Value != fTransparentColor) {
        fTransparentColor = Value;
        Changed();
    }
}

HBITMAP TBitmap::Handle()
{
    // Handed out for use elsewhere (an image list, a menu): a bitmap can be in one DC only, so the canvas
    // lets go of it (and takes it again when next drawn on).
    ReleaseCanvasDC();
    GdiFlush();
    return fHandle.Get();
}

// Takes ownership of Value. A bottom-up section is adopted as it is, with no copy; other bitmaps
// are copied and then deleted. Null empties the bitmap.
void TBitmap::SetHandle(HBITMAP Value)
{
    if (Value == fHandle.Get())
        return;
    if (!Value) {
        FreeImage();
        fWidth = fHeight = 0;
        Changed();
        return;
    }
    DIBSECTION ds{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for a device bitmap it returns
    // the smaller BITMAP size, which is how the two are told apart below.
    int got = GetObjectW(Value, sizeof(ds), &ds);
    if (got == 0)
        throw EInvalidGraphic(L"Not a bitmap handle");
    bool bottomUpDib = got == sizeof(DIBSECTION) && ds.dsBm.bmBits && ds.dsBmih.biHeight > 0;
    TPixelFormat format = pf32bit;
    switch (ds.dsBm.bmBitsPixel) {
    case 1: format = pf1bit; break;
    case 4: format = pf4bit; break;
    case 8: format = pf8bit; break;
    case 16: format = (got == sizeof(DIBSECTION) && ds.dsBmih.biCompression == BI_BITFIELDS && ds.dsBitfields[1] == 0x07E0) ? pf16bit : pf15bit; break;
    case 24: format = pf24bit; break;
    default: format = pf32bit; break;
    }
    if (bottomUpDib && (format != pf16bit || ds.dsBmih.biCompression == BI_BITFIELDS)) {
        FreeImage();
        fHandle.Reset(Value);
        fBits = ds.dsBm.bmBits;
        fWidth = ds.dsBm.bmWidth;
        fHeight = ds.dsBm.bmHeight;
        fPixelFormat = format;
        Changed();
        return;
    }
    // A device bitmap or top-down section: copied into our own bottom-up section, then let go.
    int w = ds.dsBm.bmWidth, h = ds.dsBm.bmHeight;
    // A copied bitmap of 16 bits or fewer becomes 32-bit, so no colour table has to be carried
    // over.
    if (format != pf32bit && format != pf24bit)
        format = pf32bit;
    FreeImage();
    // If this throws, Value has not been taken yet and still belongs to the caller.
    NewImage(w, h, format, false);
    // Ours from here on: let go once copied.
    platform::UniqueBitmap taken(Value);
    // A top-down 32-bit section is copied byte by byte to keep its alpha. Its row y is the y-th
    // from the top, which is also how ScanLine counts.
    if (format == pf32bit && got == sizeof(DIBSECTION) && ds.dsBm.bmBits && ds.dsBm.bmBitsPixel == 32) {
        GdiFlush();
        for (int y = 0; y < h; ++y)
            std::memcpy(ScanLine(y), static_cast<std::uint8_t*>(ds.dsBm.bmBits) + static_cast<std::size_t>(y) * ds.dsBm.bmWidthBytes,
                        static_cast<std::size_t>(w) * 4);
    } else {
        // These two are destroyed at the end of this block, before taken, so Value is out of its
        // DC when it is deleted.
        SelectedBitmap from(Value), to(fHandle.Get());
        BitBlt(to.DC(), 0, 0, w, h, from.DC(), 0, 0, SRCCOPY);
    }
    Changed();
}

// The caller becomes the owner of the returned handle and must delete it. The bitmap is left empty
// but keeps its pixel format.
HBITMAP TBitmap::ReleaseHandle()
{
    ReleaseCanvasDC();
    GdiFlush();
    HBITMAP h = fHandle.Detach();
    fBits = nullptr;
    fWidth = fHeight = 0;
    Changed();
    return h;
}

void* TBitmap::ScanLine(int Y)
{
    if (!fBits || Y < 0 || Y >= fHeight)
        throw EInvalidGraphic(L"Scan line index out of range");
    GdiFlush();
    return static_cast<std::uint8_t*>(fBits) + static_cast<std::size_t>(fHeight - 1 - Y) * BytesPerScanLine();
}

TCanvas& TBitmap::Canvas()
{
    if (!fCanvas)
        fCanvas = std::make_unique<TBitmapCanvas>(*this);
    return *fCanvas;
}

void TBitmap::Changed()
{
    // The canvas's DC must hold the current bitmap: let it go, it is made again on the next drawing.
    if (fCanvas && fCanvas->HandleAllocated()) {
        HDC dc = fCanvas->Handle();
        // When the same bitmap is still selected, as after a mere property change, the DC is kept.
        if (GetCurrentObject(dc, OBJ_BITMAP) != fHandle.Get())
            ReleaseCanvasDC();
    }
    TGraphic::Changed();
}

void TBitmap::Assign(const TPersistent& Source)
{
    if (&Source == this)
        return;
    if (auto* b = dynamic_cast<const TBitmap*>(&Source)) {
        FreeImage();
        fPixelFormat = b->fPixelFormat;
        fAlphaFormat = b->fAlphaFormat;
        fTransparentColor = b->fTransparentColor;
        SetTransparent(b->Transparent());
        NewImage(b->fWidth, b->fHeight, b->fPixelFormat, false);
        if (b->fHandle && fHandle) {
            // Drawing still pending on the source has to land before its memory is read. Both
            // images have the same size and format, hence equal strides, so one block copy is
            // enough.
            GdiFlush();
            std::memcpy(fBits, b->fBits, static_cast<std::size_t>(BytesPerScanLine()) * fHeight);
            if (BitCount() <= 8) {
                RGBQUAD table[256];
                SelectedBitmap from(b->fHandle.Get());
                UINT n = GetDIBColorTable(from.DC(), 0, 256, table);
                SelectedBitmap to(fHandle.Get());
                SetDIBColorTable(to.DC(), 0, n, table);
            }
        }
        Changed();
        return;
    }
    // The source is const and Draw is not, so a clone is drawn. It is made before FreeImage, so a
    // failure in Clone leaves this bitmap unchanged.
    if (auto* g = dynamic_cast<const TGraphic*>(&Source)) {
        // Another kind of graphic is drawn onto a 32-bit bitmap of its size, keeping its alpha.
        auto copy = g->Clone();
        FreeImage();
        fPixelFormat = pf32bit;
        NewImage(copy->Width(), copy->Height(), pf32bit, false);
        fAlphaFormat = afPremultiplied;
        if (fHandle)
            copy->Draw(Canvas(), Rect(0, 0, fWidth, fHeight));
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*this);
    return copy;
}

// Tries alpha first, then the transparent colour, then a plain copy when the size matches, and
// last a stretched copy. A 32-bit bitmap with afIgnored takes the later paths like any other
// format.
void TBitmap::Draw(TCanvas& ACanvas, const TRect& R)
{
    if (!fHandle)
        return;
    HDC dst = ACanvas.Handle();
    HDC src = Canvas().Handle();
    if (fPixelFormat == pf32bit && fAlphaFormat != afIgnored) {
        // The constant alpha of 255 adds no fading, so only the alpha of each pixel counts.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        if (fAlphaFormat == afPremultiplied) {
            AlphaBlend(dst, R.Left, R.Top, R.Width(), R.Height(), src, 0, 0, fWidth, fHeight, blend);
            return;
        }
        // AlphaBlend takes premultiplied colours: blend a premultiplied copy.
        TBitmap premultiplied;
        // The copy is made at each call, so straight alpha costs more to draw than premultiplied.
        premultiplied.Assign(*this);
        premultiplied.SetAlphaFormat(afPremultiplied);
        AlphaBlend(dst, R.Left, R.Top, R.Width(), R.Height(), premultiplied.Canvas().Handle(), 0, 0, fWidth, fHeight, blend);
        return;
    }
    if (Transparent()) {
        // With clDefault, the bottom left pixel supplies the transparent colour.
        COLORREF key = fTransparentColor == clDefault ? GetPixel(src, 0, fHeight - 1) : ColorToRGB(fTransparentColor);
        TransparentBlt(dst, R.Left, R.Top, R.Width(), R.Height(), src, 0, 0, fWidth, fHeight, key);
        return;
    }
    if (R.Width() == fWidth && R.Height() == fHeight) {
        BitBlt(dst, R.Left, R.Top, fWidth, fHeight, src, 0, 0, SRCCOPY);
        return;
    }
    // HALFTONE averages source pixels when shrinking and needs the brush origin set after it. Both
    // settings belong to the target DC and are put back below.
    int oldMode = SetStretchBltMode(dst, HALFTONE);
    POINT oldOrigin;
    SetBrushOrgEx(dst, 0, 0, &oldOrigin);
    StretchBlt(dst, R.Left, R.Top, R.Width(), R.Height(), src, 0, 0, fWidth, fHeight, SRCCOPY);
    SetBrushOrgEx(dst, oldOrigin.x, oldOrigin.y, nullptr);
    SetStretchBltMode(dst, oldMode);
}

// Writes file header, info header, masks or colour table, then pixels straight from memory, whose
// bottom-up padded rows are already the BMP layout. For 5 x 2 at 24 bits the stride is 16, the
// pixels take 32 bytes, bfOffBits is 14 + 40 = 54 and bfSize 86.
void TBitmap::SaveToStream(TStream& Stream)
{
    int bits = BitCount();
    DibInfo info;
    info.Header.biSize = sizeof(BITMAPINFOHEADER);
    info.Header.biWidth = fWidth;
    info.Header.biHeight = fHeight;
    info.Header.biPlanes = 1;
    info.Header.biBitCount = static_cast<WORD>(bits);
    info.Header.biCompression = fPixelFormat == pf16bit ? BI_BITFIELDS : BI_RGB;
    std::uint32_t imageSize = static_cast<std::uint32_t>(BytesPerScanLine()) * static_cast<std::uint32_t>(fHeight);
    info.Header.biSizeImage = imageSize;
    std::size_t tableBytes = 0;
    if (fPixelFormat == pf16bit) {
        auto* masks = reinterpret_cast<DWORD*>(info.Colors);
        masks[0] = 0xF800;
        masks[1] = 0x07E0;
        masks[2] = 0x001F;
        tableBytes = 3 * sizeof(DWORD);
    } else if (bits <= 8 && fHandle) {
        info.Header.biClrUsed = GetDIBColorTable(Canvas().Handle(), 0, 256, info.Colors);
        tableBytes = info.Header.biClrUsed * sizeof(RGBQUAD);
    }
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    file.bfOffBits = static_cast<DWORD>(sizeof(file) + sizeof(BITMAPINFOHEADER) + tableBytes);
    file.bfSize = file.bfOffBits + imageSize;
    Stream.WriteBuffer(&file, sizeof(file));
    Stream.WriteBuffer(&info.Header, sizeof(BITMAPINFOHEADER));
    Stream.WriteBuffer(info.Colors, static_cast<std::int64_t>(tableBytes));
    if (fHandle) {
        GdiFlush();
        Stream.WriteBuffer(fBits, imageSize);
    }
}

// Reads from the current position to the end of the stream, up to 2 GB, so data following the
// image is consumed too. The header, size and colour layout are checked before FreeImage; a file
// refused there leaves the present image in place.
void TBitmap::LoadFromStream(TStream& Stream)
{
    std::int64_t start = Stream.Position();
    std::int64_t available = Stream.Size() - start;
    BITMAPFILEHEADER file{};
    if (available < static_cast<std::int64_t>(sizeof(file) + sizeof(BITMAPINFOHEADER)))
        throw EInvalidGraphic(L"Bitmap image is not valid");
    Stream.ReadBuffer(&file, sizeof(file));
    if (file.bfType != 0x4D42)
        throw EInvalidGraphic(L"Bitmap image is not valid");
    // The rest of the file; bfSize is not trusted (writers get it wrong), the stream's end is.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min<std::int64_t>(available - sizeof(file), 1LL << 31)));
    Stream.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    BITMAPINFOHEADER header;
    std::memcpy(&header, data.data(), sizeof(header));
    // A negative height marks a top-down file. INT_MIN is refused because it cannot be negated in
    // an int.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > data.size() || header.biWidth <= 0 ||
        header.biHeight == 0 || header.biHeight == INT_MIN || header.biPlanes != 1)
        throw EInvalidGraphic(L"Bitmap image is not valid");
    int w = header.biWidth, h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    bool topDown = header.biHeight < 0;
    if (static_cast<std::int64_t>(w) * h > kMaxPixels)
        throw EInvalidGraphic(L"Bitmap image is too large");
    int bits = header.biBitCount;
    // data begins after the 14-byte file header, so file offsets shrink by that much: 54 becomes
    // 40.
    std::size_t offBits = file.bfOffBits >= sizeof(file) ? file.bfOffBits - sizeof(file) : 0;
    std::size_t stride = static_cast<std::size_t>(Stride(w, bits));
    // A biClrUsed of 0 means a full table, such as 16 entries at 4 bits. Above 8 bits no table is
    // read.
    std::size_t tableEntries = bits <= 8 ? (header.biClrUsed ? std::min<DWORD>(header.biClrUsed, 256) : (1u << bits)) : 0;
    // Run-length and other compressed files are refused, since the rows are later copied as they
    // stand.
    bool plain = (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS) &&
                 (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!plain || offBits > data.size() || stride * h > data.size() - offBits)
        throw EInvalidGraphic(L"Bitmap image is not valid");
    // The masks follow a 40-byte header when BI_BITFIELDS; longer headers hold them inside.
    DWORD masks[3] = {0, 0, 0};
    if (header.biCompression == BI_BITFIELDS) {
        if (sizeof(BITMAPINFOHEADER) + sizeof(masks) > data.size())
            throw EInvalidGraphic(L"Bitmap image is not valid");
        std::memcpy(masks, data.data() + sizeof(BITMAPINFOHEADER), sizeof(masks));
    }
    // At 16 bits without masks, masks[1] is 0 and the format is pf15bit, matching what BI_RGB
    // means there.
    TPixelFormat format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : bits == 24 ? pf24bit
                        : bits == 32 ? pf32bit : (masks[1] == 0x07E0 ? pf16bit : pf15bit);
    bool standardMasks = header.biCompression == BI_RGB || (bits == 16 && (masks[1] == 0x07E0 || masks[1] == 0x03E0)) ||
                         (bits == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF);
    if (!standardMasks)
        throw EInvalidGraphic(L"Bitmap image uses an unsupported colour layout");
    FreeImage();
    // The file says nothing about how alpha is to be used, so a caller wanting it calls
    // SetAlphaFormat after loading.
    fAlphaFormat = afIgnored;
    NewImage(w, h, format, false);
    if (tableEntries) {
        // The colour table starts right after the info header, whose length varies, so biSize and
        // not a fixed 40 locates it.
        std::size_t tableAt = header.biSize;
        if (tableAt + tableEntries * sizeof(RGBQUAD) > data.size())
            throw EInvalidGraphic(L"Bitmap image is not valid");
        RGBQUAD table[256];
        std::memcpy(table, data.data() + tableAt, tableEntries * sizeof(RGBQUAD));
        SetDIBColorTable(Canvas().Handle(), 0, static_cast<UINT>(tableEntries), table);
    }
    GdiFlush();
    for (int y = 0; y < h; ++y) {
        // File row r is from the bottom for bottom-up files; our memory is bottom-up too.
        int fileRow = topDown ? h - 1 - y : y;
        std::memcpy(static_cast<std::uint8_t*>(fBits) + static_cast<std::size_t>(y) * stride,
                    data.data() + offBits + static_cast<std::size_t>(fileRow) * stride, stride);
    }
    Changed();
}

} // namespace classlib
