// The thumbnail stand-in: image files decoded and scaled by the imaging component where the shell's image
// factory gives no thumbnail (see ThumbnailStandIn.h for the contract it keeps).
#include "platform/ThumbnailStandIn.h"

#include "platform/ComObject.h"
#include "platform/PathText.h"
#include "platform/UniqueAny.h"
#include "platform/ServiceMissing.h"

#include <commoncontrols.h>
#include <shellapi.h>
#include <thumbcache.h>
#include <wincodec.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <tuple>
#include <vector>

// The decoder's scaling interface, which the MinGW headers lack (declared from its documented layout).
struct IWICBitmapSourceTransformStandIn : public IUnknown {
    // Calls go through the virtual table by position, so the order and signatures of these methods
    // must match the real interface exactly. Reordering or inserting one would call the wrong
    // function in the decoder.
    virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* prc, UINT uiWidth, UINT uiHeight,
                                                 WICPixelFormatGUID* pguidDstFormat,
                                                 WICBitmapTransformOptions dstTransform, UINT nStride,
                                                 UINT cbBufferSize, BYTE* pbBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* puiWidth, UINT* puiHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* pguidDstFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions dstTransform,
                                                           BOOL* pfIsSupported) = 0;
};

namespace platform {

namespace {

// IImageList of the common controls (the MinGW import libraries lack its identifier).
constexpr IID kIIDImageList = {0x46EB5926, 0x582E, 0x4017, {0x9F, 0xDF, 0xE8, 0x99, 0x8D, 0xAA, 0x09, 0x50}};
// The interface declared above has no identifier attached to it, so Decode passes this one to
// QueryInterface explicitly.
constexpr IID kIIDBitmapSourceTransform = {
    0x3B16811B, 0x6A43, 0x4EC9, {0xB7, 0x13, 0x3D, 0x5A, 0x0C, 0x13, 0xB9, 0x40}};

// Upper limit for the pixels the cache holds. A 256 x 256 bitmap takes 256 * 256 * 4 = 262144
// bytes, so 128 of them fill it.
constexpr std::size_t kCacheBudgetBytes = 32u * 1024 * 1024;

// Set once the platform's factory has answered a request with its empty stub: from then on the stand-in
// answers at once, which spares a useless round trip per thumbnail.
std::atomic<bool> gPlatformFactoryIsStub{false};

// Makes a 32-bit bitmap whose pixels can be written directly through pBits. At four bytes per
// pixel a row needs no padding (10 pixels are 40 bytes), and the code below relies on that when it
// computes strides and sizes. The pointer is valid only as long as the bitmap lives. Null when the
// bitmap cannot be created.
UniqueBitmap NewDibSection(int pWidth, int pHeight, void** pBits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = pWidth;
    info.bmiHeader.biHeight = pHeight; // bottom-up, the form the class library's bitmaps take over as it is
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return UniqueBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, pBits, nullptr, 0));
}

bool BitmapSize(HBITMAP pBitmap, SIZE& pSize)
{
    BITMAP bm{};
    if (!pBitmap || GetObjectW(pBitmap, sizeof bm, &bm) == 0)
        return false;
    // The height is made positive, so callers get a size whichever way the rows are ordered.
    pSize = {bm.bmWidth, bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight};
    return true;
}

// A copy of a 32-bit DIB section made here.
HBITMAP CopyDib(HBITMAP pSource)
{
    DIBSECTION ds{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns a
    // smaller size, and they are refused here because their pixels cannot be read through a
    // pointer.
    if (GetObjectW(pSource, sizeof ds, &ds) != sizeof ds || !ds.dsBm.bmBits || ds.dsBm.bmBitsPixel != 32)
        return nullptr;
    void* bits = nullptr;
    UniqueBitmap copy = NewDibSection(ds.dsBm.bmWidth, std::abs(ds.dsBm.bmHeight), &bits);
    if (!copy)
        return nullptr;
    // GDI may still hold batched drawing for the source; it has to finish before the pixels are
    // read directly.
    GdiFlush();
    // Both bitmaps have 32 bits per pixel and the same width, hence the same stride, so one block
    // copy moves all rows.
    std::memcpy(bits, ds.dsBm.bmBits, static_cast<std::size_t>(ds.dsBm.bmWidthBytes) * std::abs(ds.dsBm.bmHeight));
    return copy.Detach();
}

// ----- Header sizes, read before a decoder sees the file

class FileReader {
public:
    explicit FileReader(const std::wstring& pPath)
        : fFile(CreateFileW(LongPathForm(pPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
    {
    }
    explicit operator bool() const { return static_cast<bool>(fFile); }
    bool Read(void* pBuffer, DWORD pSize)
    {
        DWORD read = 0;
        // A short read counts as a failure, so a truncated header is never taken for a complete
        // one.
        return ReadFile(fFile.Get(), pBuffer, pSize, &read, nullptr) && read == pSize;
    }
    bool Skip(LONG pBytes)
    {
        // Relative to the current position; a negative count goes back. Moving past the end of the
        // file succeeds, and it is the next Read that fails then.
        return SetFilePointer(fFile.Get(), pBytes, nullptr, FILE_CURRENT) != INVALID_SET_FILE_POINTER;
    }
    bool LastWriteTime(FILETIME& pTime) { return GetFileTime(fFile.Get(), nullptr, nullptr, &pTime) != FALSE; }

private:
    UniqueHandle fFile;
};

// Puts the bytes together with the most significant first: 0x04 0x38 gives 0x0438 = 1080. Four
// bytes are the most that the result can hold.
std::uint32_t BigEndian(const unsigned char* p, int pBytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < pBytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// The size a JPEG's frame header states; false when none is found.
bool JpegFrameSize(FileReader& pFile, std::uint64_t& pWidth, std::uint64_t& pHeight)
{
    // Walks the segments from the start-of-image marker to the first frame header. The limit on
    // their number bounds the work for a file with a very long chain of segments.
    for (int segments = 0; segments < 1000; ++segments) {
        unsigned char marker[2];
        if (!pFile.Read(marker, 2) || marker[0] != 0xFF)
            return false;
        const unsigned char kind = marker[1];
        // These markers stand alone, without a length field, so the next marker follows at once.
        if (kind == 0xD8 || kind == 0x01 || (kind >= 0xD0 && kind <= 0xD7))
            continue;
        unsigned char length[2];
        if (!pFile.Read(length, 2))
            return false;
        const std::uint32_t segmentLength = BigEndian(length, 2);
        // The length counts its own two bytes, so less than 2 is impossible, and the subtraction
        // below would wrap around.
        if (segmentLength < 2)
            return false;
        // 0xC4, 0xC8 and 0xCC lie within the range of the frame headers but mark other segments,
        // which state no size.
        const bool frameHeader = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
        if (frameHeader) {
            unsigned char header[5];
            if (!pFile.Read(header, 5))
                return false;
            // The first of the five bytes is the sample precision; the height comes before the
            // width.
            pHeight = BigEndian(header + 1, 2);
            pWidth = BigEndian(header + 3, 2);
            return true;
        }
        if (!pFile.Skip(static_cast<LONG>(segmentLength - 2)))
            return false;
    }
    return false;
}

// The pixel count the file's header states for the formats whose header is simple; 0 when unknown (the
// decoder's own answer is checked later).
std::uint64_t StatedPixels(const std::wstring& pPath)
{
    FileReader file(pPath);
    // The 26 bytes reach just to the end of the BMP height (offsets 22 to 25), the furthest field
    // read below.
    unsigned char head[26] = {};
    if (!file || !file.Read(head, 2))
        return 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (head[0] == 0xFF && head[1] == 0xD8) {
        // Back to the start, because JpegFrameSize reads the start-of-image marker itself.
        file.Skip(-2);
        if (!JpegFrameSize(file, width, height))
            return 0;
    } else if (!file.Read(head + 2, 24)) {
        return 0;
    } else if (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') {
        // The eight-byte signature and the length and type of the first chunk come before the
        // width, which puts it at offset 16.
        width = BigEndian(head + 16, 4);
        height = BigEndian(head + 20, 4);
    } else if (head[0] == 'G' && head[1] == 'I' && head[2] == 'F') {
        // GIF stores its sizes with the low byte first: 0x40 0x01 is 320.
        width = head[6] | (head[7] << 8);
        height = head[8] | (head[9] << 8);
    } else if (head[0] == 'B' && head[1] == 'M') {
        std::int32_t w = 0;
        std::int32_t h = 0;
        std::memcpy(&w, head + 18, 4);
        std::memcpy(&h, head + 22, 4);
        // A BMP height is negative when its rows run top-down. Widening before abs keeps the most
        // negative 32-bit value representable.
        width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(w)));
        height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(h)));
    }
    // Both factors fit in 32 bits, so the product cannot overflow. An unrecognised format leaves
    // both at 0.
    return width * height;
}

// ----- Decoding

SIZE FitSize(UINT pWidth, UINT pHeight, SIZE pBox)
{
    // The smaller ratio keeps the whole image inside the box with its proportions. For 4000 x 3000
    // in 256 x 256 the ratios are 0.064 and 0.085, which gives 256 x 192. Small images are
    // enlarged. The lower bound of 1 matters for extreme shapes: 10000 x 10 in 100 x 100 would
    // otherwise round to a height of 0. Neither source side may be 0.
    const double factor = std::min(static_cast<double>(pBox.cx) / pWidth, static_cast<double>(pBox.cy) / pHeight);
    return {std::max(1L, std::lround(pWidth * factor)), std::max(1L, std::lround(pHeight * factor))};
}

// The imaging factory, made once: it is free-threaded, and making one per thumbnail costs a registry look-up
// each time. It is kept for the life of the process (never released, so that no release runs after COM has
// gone at exit).
ComPtr<IWICImagingFactory> ImagingFactory()
{
    // The lock covers creation as well, so simultaneous first calls make one factory. A failure is
    // not remembered, and the next call tries again.
    static std::mutex lock;
    static ComPtr<IWICImagingFactory>* kept = nullptr;
    std::lock_guard guard(lock);
    if (!kept) {
        ComPtr<IWICImagingFactory> factory;
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory.Put()))))
            return nullptr;
        kept = new ComPtr<IWICImagingFactory>(std::move(factory));
    }
    return *kept;
}

// Decodes the first frame, scales it to fit pBox, converts it to premultiplied 32-bit pixels and
// returns a bitmap the caller must delete. Any failure gives null. The result has the proportions
// of the image, so it may be smaller than the box in one direction.
HBITMAP Decode(const std::wstring& pFilePath, SIZE pBox)
{
    if (pBox.cx < 1 || pBox.cy < 1 || StatedPixels(pFilePath) > kMaxThumbnailSourcePixels)
        return nullptr;
    ComPtr<IWICImagingFactory> factory = ImagingFactory();
    if (!factory)
        return nullptr;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    UINT width = 0;
    UINT height = 0;
    // The pixel count is checked again with the decoder's own size, because StatedPixels answers 0
    // for formats it does not know. The product is formed in 64 bits, since two large sides would
    // overflow a UINT. Zero sides must stop here because FitSize divides by them.
    if (FAILED(factory->CreateDecoderFromFilename(pFilePath.c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())) || FAILED(frame->GetSize(&width, &height)) || width == 0 ||
        height == 0 || static_cast<std::uint64_t>(width) * height > kMaxThumbnailSourcePixels)
        return nullptr;
    const SIZE target = FitSize(width, height, pBox);

    ComPtr<IWICBitmapSource> source(frame.Get());
    // A decoder that scales while decoding (JPEG by 1/2, 1/4, 1/8) spares most of the full-size work.
    ComPtr<IWICBitmapSourceTransformStandIn> transform;
    if (SUCCEEDED(frame->QueryInterface(kIIDBitmapSourceTransform, reinterpret_cast<void**>(transform.Put())))) {
        UINT closestWidth = static_cast<UINT>(target.cx);
        UINT closestHeight = static_cast<UINT>(target.cy);
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppPBGRA;
        ComPtr<IWICBitmap> reduced;
        // The reduced size is used only if it is really smaller than the frame and still covers
        // the target, so that the scaler below never has to enlarge a reduced picture. For 4000 x
        // 3000 and a target of 256 x 192, a reduction to 500 x 375 qualifies.
        if (SUCCEEDED(transform->GetClosestSize(&closestWidth, &closestHeight)) && closestWidth < width &&
            closestWidth >= static_cast<UINT>(target.cx) && closestHeight >= static_cast<UINT>(target.cy) &&
            SUCCEEDED(transform->GetClosestPixelFormat(&format)) &&
            SUCCEEDED(
                factory->CreateBitmap(closestWidth, closestHeight, format, WICBitmapCacheOnLoad, reduced.Put()))) {
            ComPtr<IWICBitmapLock> lock;
            WICRect all{0, 0, static_cast<INT>(closestWidth), static_cast<INT>(closestHeight)};
            UINT stride = 0;
            UINT size = 0;
            BYTE* pixels = nullptr;
            if (SUCCEEDED(reduced->Lock(&all, WICBitmapLockWrite, lock.Put())) && SUCCEEDED(lock->GetStride(&stride)) &&
                SUCCEEDED(lock->GetDataPointer(&size, &pixels)) &&
                SUCCEEDED(transform->CopyPixels(nullptr, closestWidth, closestHeight, &format,
                                                WICBitmapTransformRotate0, stride, size, pixels))) {
                // The write lock must be given up before the bitmap can be read as a source.
                // Source and size change only after a successful copy; on any failure the full
                // frame is still in place and goes to the scaler.
                lock.Reset();
                source = ComPtr<IWICBitmapSource>(reduced.Get());
                width = closestWidth;
                height = closestHeight;
            }
        }
    }
    if (width != static_cast<UINT>(target.cx) || height != static_cast<UINT>(target.cy)) {
        ComPtr<IWICBitmapScaler> scaler;
        if (FAILED(factory->CreateBitmapScaler(scaler.Put())) ||
            FAILED(scaler->Initialize(source.Get(), static_cast<UINT>(target.cx), static_cast<UINT>(target.cy),
                                      WICBitmapInterpolationModeFant)))
            return nullptr;
        source = ComPtr<IWICBitmapSource>(scaler.Get());
    }
    // The frame or the reduced bitmap may have any pixel format, while the DIB section needs
    // exactly this one.
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(source.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeMedianCut)))
        return nullptr;
    void* bits = nullptr;
    UniqueBitmap bitmap = NewDibSection(target.cx, target.cy, &bits);
    if (!bitmap)
        return nullptr;
    const UINT stride = static_cast<UINT>(target.cx) * 4;
    auto* rows = static_cast<BYTE*>(bits);
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * static_cast<UINT>(target.cy), rows)))
        return nullptr;
    // The imaging component writes top-down; the bitmap keeps its rows bottom-up.
    std::vector<BYTE> swap(stride);
    // Swaps rows from the outside inwards. With three rows, 0 and 2 change places and the middle
    // one stays.
    for (LONG top = 0, bottom = target.cy - 1; top < bottom; ++top, --bottom) {
        std::memcpy(swap.data(), rows + top * stride, stride);
        std::memcpy(rows + top * stride, rows + bottom * stride, stride);
        std::memcpy(rows + bottom * stride, swap.data(), stride);
    }
    return bitmap.Detach();
}

// ----- The per-process cache

struct CacheKey {
    std::wstring path;
    LONG width;
    LONG height;
    // Part of the key so that a file written again no longer matches its old thumbnail.
    std::uint64_t writeTime;
    bool operator==(const CacheKey& other) const
    {
        return width == other.width && height == other.height && writeTime == other.writeTime && path == other.path;
    }
};

struct CacheEntry {
    CacheKey key;
    UniqueBitmap bitmap;
    std::size_t bytes;
};

// Keeps copies of decoded thumbnails, most recently used first. It owns its bitmaps and hands out
// only copies, so callers may delete what they get at any time. The lock covers every access to
// the list.
class ThumbnailCache {
public:
    HBITMAP Find(const CacheKey& pKey)
    {
        std::lock_guard lock(fLock);
        for (auto entry = fEntries.begin(); entry != fEntries.end(); ++entry)
            if (entry->key == pKey) {
                // Moves the entry to the front without copying it, and the iterator stays valid
                // for the next line. The order decides what Store drops.
                fEntries.splice(fEntries.begin(), fEntries, entry);
                return CopyDib(entry->bitmap.Get());
            }
        return nullptr;
    }
    void Store(CacheKey pKey, HBITMAP pBitmap, SIZE pSize)
    {
        // Copied before the lock is taken, to hold the lock briefly. The caller keeps its own
        // bitmap.
        HBITMAP copy = CopyDib(pBitmap);
        if (!copy)
            return;
        const std::size_t bytes = static_cast<std::size_t>(pSize.cx) * pSize.cy * 4;
        std::lock_guard lock(fLock);
        // Must come before the key is moved into the new entry, because the comparison still reads
        // it.
        fEntries.remove_if([&pKey](const CacheEntry& entry) { return entry.key == pKey; });
        fEntries.push_front(CacheEntry{std::move(pKey), UniqueBitmap(copy), bytes});
        // The total is counted afresh from the newest entry on, so the removal above needs no
        // correction. An entry that would exceed the budget is dropped, but a smaller, older one
        // behind it may still fit. The newest entry stays even if it is larger than the budget by
        // itself.
        fBytes = 0;
        for (auto entry = fEntries.begin(); entry != fEntries.end();) {
            fBytes += entry->bytes;
            if (fBytes > kCacheBudgetBytes && entry != fEntries.begin()) {
                fBytes -= entry->bytes;
                entry = fEntries.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    void Clear()
    {
        std::lock_guard lock(fLock);
        fEntries.clear();
        fBytes = 0;
    }

private:
    std::mutex fLock;
    std::list<CacheEntry> fEntries;
    std::size_t fBytes = 0;
};

ThumbnailCache& Cache()
{
    static ThumbnailCache cache;
    return cache;
}

bool KeyFor(const std::wstring& pPath, SIZE pSize, CacheKey& pKey)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(LongPathForm(pPath).c_str(), GetFileExInfoStandard, &data))
        return false;
    // The path is put in upper case so that spellings differing only in case share an entry. The
    // size is the requested box, not the size of the decoded image, because a later request knows
    // only the box.
    pKey = {UpperCase(pPath), pSize.cx, pSize.cy,
            (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                data.ftLastWriteTime.dwLowDateTime};
    return true;
}

// The file's shell icon from the largest system image list, drawn at pSize on a transparent background.
HBITMAP DrawFileIcon(const std::wstring& pPath, SIZE pSize)
{
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(pPath.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX))
        return nullptr;
    ComPtr<IImageList> list;
    // The icon index is the same in all system image lists, so the smaller list can serve when the
    // largest is not available.
    if (FAILED(SHGetImageList(SHIL_JUMBO, kIIDImageList, reinterpret_cast<void**>(list.Put()))) &&
        FAILED(SHGetImageList(SHIL_EXTRALARGE, kIIDImageList, reinterpret_cast<void**>(list.Put()))))
        return nullptr;
    UniqueIcon icon;
    if (FAILED(list->GetIcon(info.iIcon, ILD_TRANSPARENT, icon.Put())) || !icon)
        return nullptr;
    void* bits = nullptr;
    UniqueBitmap bitmap = NewDibSection(pSize.cx, pSize.cy, &bits);
    UniqueDC dc(CreateCompatibleDC(nullptr));
    if (!bitmap || !dc)
        return nullptr;
    // Zero alpha everywhere leaves the pixels that the icon does not cover transparent.
    std::memset(bits, 0, static_cast<std::size_t>(pSize.cx) * pSize.cy * 4);
    HGDIOBJ old = SelectObject(dc.Get(), bitmap.Get());
    const BOOL drawn = DrawIconEx(dc.Get(), 0, 0, icon.Get(), pSize.cx, pSize.cy, 0, nullptr, DI_NORMAL);
    // The bitmap has to leave the device context before it is handed on, since a bitmap can be
    // selected into only one at a time.
    SelectObject(dc.Get(), old);
    return drawn ? bitmap.Detach() : nullptr;
}

class StandInFactory : public ComObject<IShellItemImageFactory> {
public:
    explicit StandInFactory(std::wstring pPath) : fPath(std::move(pPath)) { }

    HRESULT STDMETHODCALLTYPE GetImage(SIZE size, SIIGBF flags, HBITMAP* phbm) override
    {
        if (!phbm)
            return E_POINTER;
        *phbm = nullptr;
        return StandardComBoundary([&] { return Answer(size, flags, phbm); });
    }

private:
    HRESULT Answer(SIZE size, SIIGBF flags, HBITMAP* phbm)
    {
        // Handles three kinds of request: icon only, which bypasses the cache; cache only, which
        // never decodes; and all others, which decode afresh and store a copy for later cache-only
        // requests.
        if (size.cx < 1 || size.cy < 1)
            return E_INVALIDARG;
        if (fPath.empty())
            return E_FAIL;
        if (flags & SIIGBF_ICONONLY) {
            *phbm = DrawFileIcon(fPath, size);
            return *phbm ? S_OK : E_FAIL;
        }
        CacheKey key;
        // The write time is read before decoding. If the file changes meanwhile, the result is
        // filed under the old time and a later request does not find it.
        const bool keyed = KeyFor(fPath, size, key);
        if (flags & SIIGBF_INCACHEONLY) {
            *phbm = keyed ? Cache().Find(key) : nullptr;
            return *phbm ? S_OK : WTS_E_FAILEDEXTRACTION;
        }
        HBITMAP decoded = Decode(fPath, size);
        if (!decoded)
            return WTS_E_FAILEDEXTRACTION;
        SIZE decodedSize{};
        if (keyed && BitmapSize(decoded, decodedSize))
            Cache().Store(std::move(key), decoded, decodedSize);
        *phbm = decoded;
        return S_OK;
    }

    std::wstring fPath;
};

class FallbackFactory : public ComObject<IShellItemImageFactory> {
public:
    FallbackFactory(ComPtr<IShellItemImageFactory> pPlatform, ComPtr<IShellItemImageFactory> pStandIn)
        : fPlatform(std::move(pPlatform)), fStandIn(std::move(pStandIn))
    {
    }

    HRESULT STDMETHODCALLTYPE GetImage(SIZE size, SIIGBF flags, HBITMAP* phbm) override
    {
        if (!phbm)
            return E_POINTER;
        *phbm = nullptr;
        return StandardComBoundary([&] { return Answer(size, flags, phbm); });
    }

private:
    HRESULT Answer(SIZE size, SIIGBF flags, HBITMAP* phbm)
    {
        if (fPlatform && !gPlatformFactoryIsStub.load()) {
            HRESULT result = fPlatform->GetImage(size, flags, phbm);
            // Affects this request only; the process-wide flag is set by the empty stub answer
            // alone.
            if (IsServiceMissing(result))
                return fStandIn->GetImage(size, flags, phbm);
            // Genuine failures and real bitmaps both go back to the caller unchanged.
            if (FAILED(result) || !IsEmptyStubAnswer(*phbm, size))
                return result;
            DeleteObject(*phbm);
            *phbm = nullptr;
            gPlatformFactoryIsStub.store(true);
        }
        return fStandIn->GetImage(size, flags, phbm);
    }

    ComPtr<IShellItemImageFactory> fPlatform;
    ComPtr<IShellItemImageFactory> fStandIn;
};

} // namespace

// A 1 x 1 bitmap counts as empty only when more was asked for: it is a stub answer to 96 x 96 but
// a proper answer to 1 x 1. Null is not an empty answer.
bool IsEmptyStubAnswer(HBITMAP pBitmap, SIZE pRequested)
{
    SIZE size{};
    return BitmapSize(pBitmap, size) && size.cx == 1 && size.cy == 1 && (pRequested.cx > 1 || pRequested.cy > 1);
}

// Goes straight to the decoder, without reading or filling the cache. The caller owns the bitmap.
HBITMAP DecodeImageFileToFit(const std::wstring& pFilePath, SIZE pBox)
{
    return Decode(pFilePath, pBox);
}

// An empty path still yields a factory, whose GetImage then fails with E_FAIL for any valid size.
ComPtr<IShellItemImageFactory> CreateThumbnailStandIn(const std::wstring& pFilePath)
{
    return MakeCom<StandInFactory, IShellItemImageFactory>(pFilePath);
}

ComPtr<IShellItemImageFactory> CreateThumbnailImageFactory(ComPtr<IShellItemImageFactory> pPlatform,
                                                           const std::wstring& pFilePath)
{
    // Without a file the stand-in has nothing to decode, but it still turns the stub's empty answers into
    // failures.
    if (!pPlatform && pFilePath.empty())
        return nullptr;
    return MakeCom<FallbackFactory, IShellItemImageFactory>(std::move(pPlatform), CreateThumbnailStandIn(pFilePath));
}

// Cache-only requests fail after this until an image has been decoded again. Bitmaps already
// handed out are copies and stay valid.
void ClearThumbnailStandInCache()
{
    Cache().Clear();
}

} // namespace platform
