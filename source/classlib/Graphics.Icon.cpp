// Icons and .ico files.
#include <windows.h>

#include "classlib/Graphics.h"
#include "classlib/Streams.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace classlib {

namespace {

#pragma pack(push, 2)
struct IconDirHeader {
    WORD Reserved;
    WORD Type;
    WORD Count;
};
// One 16-byte directory entry; entry i starts at byte 6 + 16 * i, behind the 6-byte header.
struct IconDirEntry {
    // 0 stands for 256, which a byte cannot hold; the same goes for Height.
    BYTE Width;
    BYTE Height;
    BYTE ColorCount;
    BYTE Reserved;
    WORD Planes;
    WORD BitCount;
    DWORD BytesInRes;
    // Counted from the start of the directory header.
    DWORD ImageOffset;
};
#pragma pack(pop)

// The icon's information with owners for the two bitmaps GetIconInfo hands out.
struct IconBitmaps {
    // Zeroed so that the owners below take null if GetIconInfo fails. The handles in it belong to
    // Color and Mask and are valid only as long as they are; hbmColor is null for a monochrome
    // icon.
    ICONINFO Info{};
    bool Valid = false;
    platform::UniqueBitmap Color;
    platform::UniqueBitmap Mask;
    explicit IconBitmaps(HICON icon)
    {
        Valid = GetIconInfo(icon, &Info) != FALSE;
        Color.Reset(Info.hbmColor);
        Mask.Reset(Info.hbmMask);
    }
};

void IconSize(HICON icon, int& w, int& h)
{
    w = h = 0;
    IconBitmaps bitmaps(icon);
    if (!bitmaps.Valid)
        return;
    BITMAP bm{};
    if (bitmaps.Info.hbmColor && GetObjectW(bitmaps.Info.hbmColor, sizeof(bm), &bm)) {
        w = bm.bmWidth;
        h = bm.bmHeight;
    } else if (bitmaps.Info.hbmMask && GetObjectW(bitmaps.Info.hbmMask, sizeof(bm), &bm)) {
        w = bm.bmWidth;
        // Without a colour bitmap the mask holds the AND and XOR masks one above the other, so a
        // mask of 32 by 64 means an icon of 32 by 32.
        h = bm.bmHeight / 2;
    }
}

} // namespace

TIcon::~TIcon()
{
    FreeHandle();
}

void TIcon::FreeHandle() noexcept
{
    fHandle.Reset();
}

void TIcon::Assign(const TPersistent& Source)
{
    if (&Source == this)
        return;
    if (auto* i = dynamic_cast<const TIcon*>(&Source)) {
        // CopyIcon gives this object an icon of its own, so each of the two can destroy its
        // handle.
        SetHandle(i->fHandle ? CopyIcon(i->fHandle.Get()) : nullptr);
        return;
    }
    TGraphic::Assign(Source);
}

std::unique_ptr<TGraphic> TIcon::Clone() const
{
    auto copy = std::make_unique<TIcon>();
    copy->Assign(*this);
    return copy;
}

void TIcon::SetSize(int AWidth, int AHeight)
{
    fRequestedWidth = AWidth;
    fRequestedHeight = AHeight;
}

void TIcon::SetHandle(HICON Value)
{
    // This protects the icon as well: resetting the owner to the handle it already holds could
    // destroy the icon being kept.
    if (Value == fHandle.Get())
        return;
    fHandle.Reset(Value);
    if (Value)
        IconSize(Value, fWidth, fHeight);
    else
        fWidth = fHeight = 0;
    Changed();
}

HICON TIcon::ReleaseHandle()
{
    HICON h = fHandle.Detach();
    fWidth = fHeight = 0;
    Changed();
    return h;
}

void TIcon::Draw(TCanvas& ACanvas, const TRect& R)
{
    if (fHandle)
        DrawIconEx(ACanvas.Handle(), R.Left, R.Top, fHandle.Get(), R.Width(), R.Height(), 0, nullptr, DI_NORMAL);
}

// Reads everything from the current position to the end of the stream, so data behind the icon is
// consumed too. The current icon stays in place until SetHandle at the end, so a failed load
// leaves it unchanged.
void TIcon::LoadFromStream(TStream& Stream)
{
    std::int64_t size = Stream.Size() - Stream.Position();
    if (size < static_cast<std::int64_t>(sizeof(IconDirHeader)) || size > (1LL << 30))
        throw EInvalidGraphic(L"Icon image is not valid");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    Stream.ReadBuffer(data.data(), size);
    IconDirHeader dir;
    std::memcpy(&dir, data.data(), sizeof(dir));
    // The whole directory must fit: three images need at least 6 + 3 * 16 = 54 bytes.
    if (dir.Reserved != 0 || dir.Type != 1 || dir.Count == 0 ||
        sizeof(dir) + static_cast<std::size_t>(dir.Count) * sizeof(IconDirEntry) > data.size())
        throw EInvalidGraphic(L"Icon image is not valid");
    int wantW = fRequestedWidth > 0 ? fRequestedWidth : GetSystemMetrics(SM_CXICON);
    int wantH = fRequestedHeight > 0 ? fRequestedHeight : GetSystemMetrics(SM_CYICON);
    // The image nearest the wanted size, the deepest colour among equals.
    int best = -1;
    long bestDistance = LONG_MAX;
    int bestBits = -1;
    for (int i = 0; i < dir.Count; ++i) {
        IconDirEntry e;
        std::memcpy(&e, data.data() + sizeof(dir) + static_cast<std::size_t>(i) * sizeof(e), sizeof(e));
        // The length is compared with what remains behind the offset, since adding the two DWORDs
        // could wrap. A bad entry is skipped so that the others can still be used.
        if (e.ImageOffset > data.size() || e.BytesInRes > data.size() - e.ImageOffset || e.BytesInRes == 0)
            continue;
        int w = e.Width ? e.Width : 256, h = e.Height ? e.Height : 256;
        // With 32 by 32 wanted, square images of 16, 48 and 256 pixels are 32, 32 and 448 away.
        // The first two tie, so the deeper one wins, and at equal depth the earlier one.
        long distance = std::labs(static_cast<long>(w - wantW)) + std::labs(static_cast<long>(h - wantH));
        if (distance < bestDistance || (distance == bestDistance && e.BitCount > bestBits)) {
            best = i;
            bestDistance = distance;
            bestBits = e.BitCount;
        }
    }
    if (best < 0)
        throw EInvalidGraphic(L"Icon image is not valid");
    IconDirEntry e;
    std::memcpy(&e, data.data() + sizeof(dir) + static_cast<std::size_t>(best) * sizeof(e), sizeof(e));
    int w = e.Width ? e.Width : 256, h = e.Height ? e.Height : 256;
    // The size passed is the one in the directory entry, so the image is not stretched to the
    // wanted size.
    HICON icon = CreateIconFromResourceEx(data.data() + e.ImageOffset, e.BytesInRes, TRUE, 0x00030000, w, h, LR_DEFAULTCOLOR);
    if (!icon)
        throw EInvalidGraphic(L"Icon image is not valid");
    SetHandle(icon);
}

void TIcon::SaveToStream(TStream& Stream)
{
    if (!fHandle)
        throw EInvalidGraphic(L"Cannot save an empty icon");
    IconBitmaps bitmaps(fHandle.Get());
    if (!bitmaps.Valid)
        RaiseLastOSError();
    int w = fWidth, h = fHeight;
    if (w <= 0 || h <= 0 || w > 256 || h > 256)
        throw EInvalidGraphic(L"Icon size cannot be saved");
    // Colour as 32 bits with alpha, mask as 1 bit, both bottom-up as the .ico format stores them.
    std::vector<std::uint32_t> color(static_cast<std::size_t>(w) * h, 0);
    // Rows are padded to 4 bytes: 32 pixels take 4 bytes, 48 take 8.
    int maskStride = ((w + 31) / 32) * 4;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(maskStride) * h, 0);
    platform::WindowDC screen(nullptr);
    HDC dc = screen.Get();
    // GetDIBits writes a colour table behind the header for the 1-bit mask, so room for its two
    // entries is needed.
    struct {
        BITMAPINFOHEADER Header;
        RGBQUAD Colors[2];
    } bi{};
    bi.Header.biSize = sizeof(BITMAPINFOHEADER);
    bi.Header.biWidth = w;
    bi.Header.biHeight = h;
    bi.Header.biPlanes = 1;
    bi.Header.biBitCount = 32;
    bool haveColor = bitmaps.Info.hbmColor &&
                     GetDIBits(dc, bitmaps.Info.hbmColor, 0, h, color.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS) == h;
    bi.Header.biBitCount = 1;
    bi.Header.biClrUsed = 0;
    // A monochrome icon's mask bitmap holds the AND mask in its top half.
    int maskRows = bitmaps.Info.hbmColor ? h : 2 * h;
    std::vector<std::uint8_t> maskAll(static_cast<std::size_t>(maskStride) * maskRows, 0);
    bi.Header.biHeight = maskRows;
    bool haveMask = GetDIBits(dc, bitmaps.Info.hbmMask, 0, maskRows, maskAll.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS) == maskRows;
    if (!haveMask)
        throw EInvalidGraphic(L"Icon mask cannot be read");
    // Bottom-up: for a monochrome icon the AND mask (top half) is in the upper rows of the buffer.
    std::memcpy(mask.data(), maskAll.data() + (maskRows - h) * static_cast<std::size_t>(maskStride), mask.size());
    if (!haveColor) {
        // Monochrome: the XOR half (bottom rows) gives white or black.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
                bool on = (maskAll[static_cast<std::size_t>(y) * maskStride + x / 8] >> (7 - x % 8)) & 1;
                color[static_cast<std::size_t>(y) * w + x] = on ? 0xFFFFFF : 0;
            }
    }
    // Colours without any alpha would be wholly transparent if saved as they are, so alpha then
    // comes from the mask: 255 where the mask bit is 0. A single nonzero alpha byte is enough to
    // keep the values as read.
    bool anyAlpha = false;
    for (auto c : color)
        anyAlpha |= (c >> 24) != 0;
    if (!anyAlpha)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool transparent = (mask[static_cast<std::size_t>(y) * maskStride + x / 8] >> (7 - x % 8)) & 1;
                if (!transparent)
                    color[static_cast<std::size_t>(y) * w + x] |= 0xFF000000u;
            }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = w;
    // The format counts the colour and mask rows together.
    header.biHeight = 2 * h;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biSizeImage = static_cast<DWORD>(color.size() * 4 + mask.size());
    IconDirHeader dir{0, 1, 1};
    IconDirEntry entry{};
    entry.Width = static_cast<BYTE>(w == 256 ? 0 : w);
    entry.Height = static_cast<BYTE>(h == 256 ? 0 : h);
    entry.Planes = 1;
    entry.BitCount = 32;
    // For 32 by 32 pixels this is 40 + 4096 + 128 = 4264 bytes, starting at offset 6 + 16 = 22.
    entry.BytesInRes = static_cast<DWORD>(sizeof(header) + header.biSizeImage);
    entry.ImageOffset = sizeof(dir) + sizeof(entry);
    // The order of the writes has to match ImageOffset and the header. The conversion is finished
    // before the first one, so a failure in it writes nothing.
    Stream.WriteBuffer(&dir, sizeof(dir));
    Stream.WriteBuffer(&entry, sizeof(entry));
    Stream.WriteBuffer(&header, sizeof(header));
    Stream.WriteBuffer(color.data(), static_cast<std::int64_t>(color.size() * 4));
    Stream.WriteBuffer(mask.data(), static_cast<std::int64_t>(mask.size()));
}

} // namespace classlib
