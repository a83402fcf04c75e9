// Images through the Windows Imaging Component.
#include <windows.h>

#include <wincodec.h>
#include <wrl/client.h>

#include "classlib/JPEG.h"
#include "classlib/Streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace classlib {

namespace {

// Turns a failed COM result into EInvalidGraphic with the code in hex, so E_OUTOFMEMORY ends in
// "(0x8007000E)". Success codes other than S_OK, such as S_FALSE, pass.
void CheckWic(HRESULT hr, const wchar_t* what)
{
    if (FAILED(hr)) {
        wchar_t code[16];
        wsprintfW(code, L"%08X", static_cast<unsigned>(hr));
        throw EInvalidGraphic(std::wstring(what) + L" (0x" + code + L")");
    }
}

// Makes a new factory per call. COM must be initialised on the calling thread beforehand;
// otherwise CoCreateInstance fails and this raises EInvalidGraphic.
ComPtr<IWICImagingFactory> Factory()
{
    ComPtr<IWICImagingFactory> factory;
    CheckWic(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
             L"The imaging component is not available");
    return factory;
}

TWICImageFormat FormatOf(const GUID& container)
{
    if (container == GUID_ContainerFormatBmp) return wifBmp;
    if (container == GUID_ContainerFormatPng) return wifPng;
    if (container == GUID_ContainerFormatJpeg) return wifJpeg;
    if (container == GUID_ContainerFormatGif) return wifGif;
    if (container == GUID_ContainerFormatTiff) return wifTiff;
    if (container == GUID_ContainerFormatWmp) return wifWMPhoto;
    return wifOther;
}

// Not the exact reverse of FormatOf: wifOther has no container here and falls to PNG, so an image
// read from an unlisted format, such as an icon file, is saved as PNG.
const GUID& ContainerOf(TWICImageFormat format)
{
    switch (format) {
    case wifBmp: return GUID_ContainerFormatBmp;
    case wifJpeg: return GUID_ContainerFormatJpeg;
    case wifGif: return GUID_ContainerFormatGif;
    case wifTiff: return GUID_ContainerFormatTiff;
    case wifWMPhoto: return GUID_ContainerFormatWmp;
    default: return GUID_ContainerFormatPng;
    }
}

// Copies a source's pixels, converted to 32-bit premultiplied BGRA, into a bitmap.
void CopyToBitmap(IWICImagingFactory& factory, IWICBitmapSource& source, TBitmap& target)
{
    ComPtr<IWICFormatConverter> converter;
    CheckWic(factory.CreateFormatConverter(&converter), L"Cannot convert the image");
    CheckWic(converter->Initialize(&source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom),
             L"Cannot convert the image");
    UINT w = 0, h = 0;
    CheckWic(converter->GetSize(&w, &h), L"Cannot read the image size");
    // Multiplied in 64 bits so that the product cannot wrap. At the limit of 268,435,456 pixels
    // the buffer takes 2^30 bytes, so stride and size still fit the UINT that CopyPixels takes.
    if (w == 0 || h == 0 || static_cast<std::uint64_t>(w) * h > 256ull * 1024 * 1024)
        throw EInvalidGraphic(L"Image size is not supported");
    // Filled completely before target is assigned, so an error up to that point leaves target with
    // its old picture.
    TBitmap fresh;
    fresh.SetPixelFormat(pf32bit);
    fresh.SetSize(static_cast<int>(w), static_cast<int>(h));
    UINT stride = w * 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * h);
    CheckWic(converter->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data()),
             L"Cannot decode the image");
    for (UINT y = 0; y < h; ++y)
        std::memcpy(fresh.ScanLine(static_cast<int>(y)), pixels.data() + static_cast<std::size_t>(y) * stride, stride);
    fresh.SetAlphaFormat(afPremultiplied);
    target.Assign(fresh);
}

// A WIC bitmap over a copy of the bitmap's pixels (top-down BGRA, premultiplied unless the alpha is
// ignored, in which case it is made opaque).
ComPtr<IWICBitmap> FromBitmap(IWICImagingFactory& factory, const TBitmap& source)
{
    TBitmap copy;
    copy.Assign(source);
    // Decided before SetPixelFormat, after which the format would read pf32bit whatever the source
    // had.
    bool opaque = copy.PixelFormat() != pf32bit || copy.AlphaFormat() == afIgnored;
    copy.SetPixelFormat(pf32bit);
    if (!opaque)
        copy.SetAlphaFormat(afPremultiplied);
    UINT w = static_cast<UINT>(copy.Width()), h = static_cast<UINT>(copy.Height());
    UINT stride = w * 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * h);
    for (UINT y = 0; y < h; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * stride;
        std::memcpy(row, copy.ScanLine(static_cast<int>(y)), stride);
        // The fourth byte of a BGRA pixel is alpha. With 255 there, premultiplied and plain
        // colours are the same, so the pixels fit the PBGRA format named below.
        if (opaque)
            for (UINT x = 0; x < w; ++x)
                row[x * 4 + 3] = 255;
    }
    ComPtr<IWICBitmap> bitmap;
    CheckWic(factory.CreateBitmapFromMemory(w, h, GUID_WICPixelFormat32bppPBGRA, stride,
                                            static_cast<UINT>(pixels.size()), pixels.data(), &bitmap),
             L"Cannot hand the image to the encoder");
    return bitmap;
}

// A memory stream holding a copy of the bytes (made through CreateStreamOnHGlobal, which hands out its
// reference directly, unlike SHCreateMemStream whose result would need attaching).
ComPtr<IStream> MemoryStreamOf(const std::uint8_t* data, std::size_t size)
{
    ComPtr<IStream> stream;
    CheckWic(CreateStreamOnHGlobal(nullptr, TRUE, &stream), L"Out of memory");
    ULONG written = 0;
    CheckWic(stream->Write(data, static_cast<ULONG>(size), &written), L"Out of memory");
    LARGE_INTEGER zero{};
    // Writing left the position at the end, and the decoder reads from the current position.
    CheckWic(stream->Seek(zero, STREAM_SEEK_SET, nullptr), L"Out of memory");
    return stream;
}

// Reads from the current position, not from the start, and leaves the stream at its end. Nothing
// left, or more than 2^31 bytes, raises EInvalidGraphic; the bound also keeps the size within the
// ULONG that MemoryStreamOf passes on.
std::vector<std::uint8_t> ReadAll(TStream& Stream)
{
    std::int64_t size = Stream.Size() - Stream.Position();
    if (size <= 0 || size > (1LL << 31))
        throw EInvalidGraphic(L"Image data is empty or too large");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    Stream.ReadBuffer(data.data(), size);
    return data;
}

// Yields frame 0, so of an animated GIF or a multi-page TIFF the first picture is used, and
// reports the container through the last parameter. The format is recognised from the content, not
// from a file name.
ComPtr<IWICBitmapFrameDecode> FirstFrame(IWICImagingFactory& factory, IStream* stream, GUID& container)
{
    ComPtr<IWICBitmapDecoder> decoder;
    CheckWic(factory.CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder),
             L"Image data is not in a known format");
    CheckWic(decoder->GetContainerFormat(&container), L"Image data is not in a known format");
    ComPtr<IWICBitmapFrameDecode> frame;
    CheckWic(decoder->GetFrame(0, &frame), L"Image has no frame");
    return frame;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// TWICImage

TWICImage::TWICImage()
{
    fBitmap.SetAlphaFormat(afPremultiplied);
    // Forwards changes of the inner bitmap as changes of this image. The lambda captures this, so
    // it must not be shared between objects; Clone builds a new object whose constructor sets its
    // own.
    fBitmap.OnChange = [this](TObject*) { Changed(); };
}

TWICImage::~TWICImage() = default;

void TWICImage::Assign(const TPersistent& Source)
{
    if (&Source == this)
        return;
    // Matches a TJPEGImage source too. The file format comes along here, whereas a TBitmap below
    // carries none and leaves fImageFormat as it was.
    if (auto* w = dynamic_cast<const TWICImage*>(&Source)) {
        fBitmap.Assign(w->fBitmap);
        fImageFormat = w->fImageFormat;
        return;
    }
    if (auto* b = dynamic_cast<const TBitmap*>(&Source)) {
        // Kept as it is; the encoder is handed premultiplied (or opaque) pixels when writing.
        fBitmap.Assign(*b);
        return;
    }
    TGraphic::Assign(Source);
}

std::unique_ptr<TGraphic> TWICImage::Clone() const
{
    auto copy = std::make_unique<TWICImage>();
    copy->Assign(*this);
    return copy;
}

void TWICImage::SetSize(int AWidth, int AHeight)
{
    fBitmap.SetSize(AWidth, AHeight);
}

void TWICImage::Draw(TCanvas& ACanvas, const TRect& R)
{
    fBitmap.Draw(ACanvas, R);
}

// fImageFormat is set last and CopyToBitmap assigns at its end, so data that cannot be decoded
// leaves both picture and format as they were.
void TWICImage::LoadFromStream(TStream& Stream)
{
    std::vector<std::uint8_t> data = ReadAll(Stream);
    ComPtr<IStream> stream = MemoryStreamOf(data.data(), data.size());
    auto factory = Factory();
    GUID container{};
    auto frame = FirstFrame(*factory.Get(), stream.Get(), container);
    CopyToBitmap(*factory.Get(), *frame.Get(), fBitmap);
    fImageFormat = FormatOf(container);
}

// SaveToStream calls this between creating the frame and initialising it, while encoder options
// can still be set. This version keeps the encoder's defaults; TJPEGImage supplies its quality.
void TWICImage::SetEncoderOptions(void*) {}

// Encodes into memory and writes to Stream at the end, so a failed encode puts nothing into
// Stream. WIC expects the order used here: initialise the encoder, create and initialise the
// frame, set size and format, write the pixels, commit the frame, then the encoder.
void TWICImage::SaveToStream(TStream& Stream)
{
    if (fBitmap.Empty())
        throw EInvalidGraphic(L"Cannot save an empty image");
    auto factory = Factory();
    ComPtr<IStream> stream;
    CheckWic(CreateStreamOnHGlobal(nullptr, TRUE, &stream), L"Out of memory");
    ComPtr<IWICBitmapEncoder> encoder;
    CheckWic(factory->CreateEncoder(ContainerOf(fImageFormat), nullptr, &encoder), L"No encoder for the image format");
    CheckWic(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), L"Cannot start the encoder");
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    CheckWic(encoder->CreateNewFrame(&frame, &options), L"Cannot start the image frame");
    SetEncoderOptions(options.Get());
    CheckWic(frame->Initialize(options.Get()), L"Cannot start the image frame");
    UINT w = static_cast<UINT>(fBitmap.Width()), h = static_cast<UINT>(fBitmap.Height());
    CheckWic(frame->SetSize(w, h), L"Cannot set the image size");
    // The encoder names the pixel format it takes; WriteSource converts to it.
    WICPixelFormatGUID format = fImageFormat == wifJpeg ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGRA;
    // SetPixelFormat may replace format by the closest one the encoder supports, so the converter
    // below is set up with the returned value. JPEG asks for 24 bits because it stores no alpha.
    CheckWic(frame->SetPixelFormat(&format), L"Cannot set the pixel format");
    auto source = FromBitmap(*factory.Get(), fBitmap);
    ComPtr<IWICFormatConverter> converter;
    CheckWic(factory->CreateFormatConverter(&converter), L"Cannot convert the image");
    CheckWic(converter->Initialize(source.Get(), format, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom),
             L"Cannot convert the image");
    CheckWic(frame->WriteSource(converter.Get(), nullptr), L"Cannot encode the image");
    CheckWic(frame->Commit(), L"Cannot encode the image");
    CheckWic(encoder->Commit(), L"Cannot encode the image");
    // Copy the encoded bytes out of the memory stream.
    STATSTG stat{};
    CheckWic(stream->Stat(&stat, STATFLAG_NONAME), L"Cannot read the encoded image");
    LARGE_INTEGER zero{};
    CheckWic(stream->Seek(zero, STREAM_SEEK_SET, nullptr), L"Cannot read the encoded image");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    CheckWic(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), L"Cannot read the encoded image");
    Stream.WriteBuffer(bytes.data(), read);
}

// ---------------------------------------------------------------------------------------------------------
// TJPEGImage

TJPEGImage::TJPEGImage()
{
    fImageFormat = wifJpeg;
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const
{
    auto copy = std::make_unique<TJPEGImage>();
    copy->Assign(*this);
    return copy;
}

// The base takes over the format of a TWICImage source, which may be PNG, so it is set back to
// JPEG afterwards. Quality comes from another TJPEGImage; other sources leave it unchanged.
void TJPEGImage::Assign(const TPersistent& Source)
{
    if (auto* j = dynamic_cast<const TJPEGImage*>(&Source))
        fCompressionQuality = j->fCompressionQuality;
    TWICImage::Assign(Source);
    fImageFormat = wifJpeg;
}

void TJPEGImage::SetCompressionQuality(int Value)
{
    if (Value < 1 || Value > 100)
        throw EArgumentOutOfRangeException(L"JPEG compression quality must lie between 1 and 100");
    fCompressionQuality = Value;
}

// WIC takes the quality as a float from 0 to 1, so 75 is written as 0.75. A null bag is accepted
// and leaves the encoder's default.
void TJPEGImage::SetEncoderOptions(void* PropertyBag)
{
    auto* bag = static_cast<IPropertyBag2*>(PropertyBag);
    if (!bag)
        return;
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R4;
    value.fltVal = static_cast<float>(fCompressionQuality) / 100.0f;
    // An encoder without the option still writes a valid JPEG at its own quality.
    bag->Write(1, &option, &value);
}

// Loading may have set fImageFormat to the container it found, for example PNG; the reset makes
// the base pick the JPEG encoder.
void TJPEGImage::SaveToStream(TStream& Stream)
{
    fImageFormat = wifJpeg;
    TWICImage::SaveToStream(Stream);
}

// ---------------------------------------------------------------------------------------------------------

std::unique_ptr<TBitmap> DecodeImageFile(const std::wstring& FileName, int MaxWidth, int MaxHeight)
{
    TMemoryStream file;
    file.LoadFromFile(FileName);
    ComPtr<IStream> stream = MemoryStreamOf(file.Memory(), file.Bytes().size());
    auto factory = Factory();
    GUID container{};
    auto frame = FirstFrame(*factory.Get(), stream.Get(), container);
    UINT w = 0, h = 0;
    CheckWic(frame->GetSize(&w, &h), L"Cannot read the image size");
    ComPtr<IWICBitmapSource> source = frame;
    // One factor serves both sides, so proportions are kept, and it never exceeds 1; a limit of 0
    // or less is ignored. For 4000 × 3000 with limits 800 × 300 the width gives 0.2, then a height
    // of 600 > 300 lowers it to 0.1, which makes 400 × 300.
    double scale = 1.0;
    if (MaxWidth > 0 && w > static_cast<UINT>(MaxWidth))
        scale = static_cast<double>(MaxWidth) / w;
    if (MaxHeight > 0 && h * scale > MaxHeight)
        scale = static_cast<double>(MaxHeight) / h;
    if (scale < 1.0) {
        // Adding 0.5 rounds to the nearest pixel, and the minimum of 1 keeps a very flat image
        // from losing a side: 10000 × 1 at 0.01 becomes 100 × 1.
        UINT sw = std::max<UINT>(1, static_cast<UINT>(w * scale + 0.5)), sh = std::max<UINT>(1, static_cast<UINT>(h * scale + 0.5));
        ComPtr<IWICBitmapScaler> scaler;
        CheckWic(factory->CreateBitmapScaler(&scaler), L"Cannot scale the image");
        CheckWic(scaler->Initialize(frame.Get(), sw, sh, WICBitmapInterpolationModeFant), L"Cannot scale the image");
        source = scaler;
    }
    auto bitmap = std::make_unique<TBitmap>();
    // When the image was scaled, source is the scaler, so the size limit in CopyToBitmap applies
    // to the reduced picture and not to the one in the file.
    CopyToBitmap(*factory.Get(), *source.Get(), *bitmap);
    return bitmap;
}

} // namespace classlib
