// The graphic base (files) and the picture that holds a graphic of any kind.
#include <windows.h>

#include "classlib/Graphics.h"
#include "classlib/JPEG.h"
#include "classlib/Streams.h"

#include <cwctype>

namespace classlib {

void TGraphic::LoadFromFile(const std::wstring& FileName)
{
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::wstring& FileName)
{
    TFileStream stream(FileName, fmCreate);
    SaveToStream(stream);
}

void TGraphic::SetTransparent(bool Value)
{
    if (Value != fTransparent) {
        fTransparent = Value;
        Changed();
    }
}

void TGraphic::Changed()
{
    // Set first, so that a handler already sees Modified() as true; only SetModified(false) clears
    // it.
    fModified = true;
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------------------------
// TPicture

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed()
{
    if (OnChange)
        OnChange(this);
}

// Deletes the old graphic, so pointers and references got from Graphic, Bitmap or Icon are dead
// afterwards. The new graphic's OnChange is overwritten to forward its later changes to the
// picture; the replacement itself is reported once at the end. Null leaves the picture empty.
void TPicture::Take(std::unique_ptr<TGraphic> Graphic)
{
    fGraphic = std::move(Graphic);
    if (fGraphic)
        fGraphic->OnChange = [this](TObject*) { Changed(); };
    Changed();
}

void TPicture::Assign(const TPersistent& Source)
{
    if (&Source == this)
        return;
    if (auto* p = dynamic_cast<const TPicture*>(&Source)) {
        Take(p->fGraphic ? p->fGraphic->Clone() : nullptr);
        return;
    }
    if (auto* g = dynamic_cast<const TGraphic*>(&Source)) {
        // The copy is complete before Take deletes the old graphic, so the source may even be the
        // picture's own graphic.
        Take(g->Clone());
        return;
    }
    TPersistent::Assign(Source);
}

void TPicture::SetGraphic(TGraphic* Value)
{
    if (Value == fGraphic.get())
        return;
    Take(Value ? Value->Clone() : nullptr);
}

TBitmap& TPicture::Bitmap()
{
    // The cast gives null for an empty picture too, so that case also gets a new bitmap. Either
    // way the replacement fires OnChange.
    if (!dynamic_cast<TBitmap*>(fGraphic.get()))
        Take(std::make_unique<TBitmap>());
    return static_cast<TBitmap&>(*fGraphic);
}

TIcon& TPicture::Icon()
{
    if (!dynamic_cast<TIcon*>(fGraphic.get()))
        Take(std::make_unique<TIcon>());
    return static_cast<TIcon&>(*fGraphic);
}

void TPicture::LoadFromFile(const std::wstring& FileName)
{
    std::wstring ext;
    // The separators are searched too, so that a dot in a folder name does not count: in
    // dir.old\photo the last match is the backslash and the extension stays empty.
    auto dot = FileName.find_last_of(L".\\/");
    if (dot != std::wstring::npos && FileName[dot] == L'.')
        ext = FileName.substr(dot + 1);
    for (auto& c : ext)
        c = static_cast<wchar_t>(std::towlower(c));
    std::unique_ptr<TGraphic> graphic;
    if (ext == L"bmp" || ext == L"dib")
        graphic = std::make_unique<TBitmap>();
    else if (ext == L"ico")
        graphic = std::make_unique<TIcon>();
    else if (ext == L"jpg" || ext == L"jpeg" || ext == L"jpe" || ext == L"jfif")
        graphic = std::make_unique<TJPEGImage>();
    else if (ext == L"png" || ext == L"gif" || ext == L"tif" || ext == L"tiff" || ext == L"wdp" || ext == L"jxr")
        graphic = std::make_unique<TWICImage>();
    else
        throw EInvalidGraphic(L"Unknown picture file extension (." + ext + L")");
    // Loaded before Take, so a failed read leaves the current picture in place.
    graphic->LoadFromFile(FileName);
    Take(std::move(graphic));
}

void TPicture::SaveToFile(const std::wstring& FileName)
{
    if (!fGraphic)
        throw EInvalidGraphic(L"Cannot save an empty picture");
    // SaveToStream never gets FileName, so the extension does not choose the format.
    fGraphic->SaveToFile(FileName);
}

} // namespace classlib
