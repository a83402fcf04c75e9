#pragma once
// Images coded by the platform's imaging component (WIC): PNG, GIF, TIFF, JPEG and more (TWICImage),
// and JPEG images with their compression quality (TJPEGImage). The calling thread must have COM
// initialised.

#include "classlib/Graphics.h"

#include <cstdint>
#include <memory>
#include <string>

namespace classlib {

enum TWICImageFormat : std::uint8_t { wifBmp, wifPng, wifJpeg, wifGif, wifTiff, wifWMPhoto, wifOther };

// A decoded image held as a 32-bit bitmap with premultiplied alpha; written in ImageFormat.
class TWICImage : public TGraphic {
public:
    TWICImage();
    ~TWICImage() override;
    void Assign(const TPersistent& Source) override;
    std::unique_ptr<TGraphic> Clone() const override;

    bool Empty() const override { return fBitmap.Empty(); }
    int Width() const override { return fBitmap.Width(); }
    int Height() const override { return fBitmap.Height(); }
    void SetSize(int AWidth, int AHeight) override;
    // The format the image was read in, and is written in.
    TWICImageFormat ImageFormat() const noexcept { return fImageFormat; }
    void SetImageFormat(TWICImageFormat Value) noexcept { fImageFormat = Value; }
    // The pixels (32-bit, premultiplied alpha).
    const TBitmap& Bitmap() const noexcept { return fBitmap; }

    void Draw(TCanvas& ACanvas, const TRect& R) override;
    // Raises EInvalidGraphic for data no installed decoder reads.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

protected:
    // Encoder options for the frame about to be written (JPEG quality).
    virtual void SetEncoderOptions(void* PropertyBag);
    TBitmap fBitmap;
    TWICImageFormat fImageFormat = wifPng;
};

// A JPEG image. CompressionQuality (1..100) is handed to the encoder when the image is written.
class TJPEGImage : public TWICImage {
public:
    TJPEGImage();
    std::unique_ptr<TGraphic> Clone() const override;
    void Assign(const TPersistent& Source) override;
    int CompressionQuality() const noexcept { return fCompressionQuality; }
    // Raises EArgumentOutOfRangeException outside 1..100.
    void SetCompressionQuality(int Value);
    void SaveToStream(TStream& Stream) override;

protected:
    void SetEncoderOptions(void* PropertyBag) override;

private:
    int fCompressionQuality = 90;
};

// Decodes an image file of any format the imaging component reads, scaled down (aspect kept) to fit
// MaxWidth × MaxHeight when it is larger (0: no limit). The result is 32-bit with premultiplied alpha.
// Raises EFOpenError when the file cannot be opened, EInvalidGraphic when it is no image.
std::unique_ptr<TBitmap> DecodeImageFile(const std::wstring& FileName, int MaxWidth, int MaxHeight);

} // namespace classlib
