// TKivThumbnailExtractor: a thumbnail of an item through the image factory (with the stand-in of image
// files beside it), the legacy extractor of old common controls, the provider hook and the icon fallback.
#include "threading/Kiv.Shell.Thumbnail.h"

#include "classlib/Exceptions.h"
#include "classlib/ExtCtrls.h"
#include "classlib/JPEG.h"
#include "navora/Navora.SystemImageList.h"
#include "navora/Navora.h"
#include "platform/CommonControls.h"
#include "platform/ThumbnailStandIn.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"

#include <shobjidl.h>

namespace navora {

namespace {

constexpr LONG kDefaultSide = 200;
// IEIFLAG_QUALITY | IEIFLAG_SCREEN.
constexpr DWORD kLegacyExtractFlags = 0x220;

// Null tells the caller to ask the provider next. A missing extractor, a failed call and an
// ENavoraError from the navigator all end that way, while other exceptions pass through.
std::unique_ptr<classlib::TBitmap> LegacyThumbnail(IItemIdList* pItemIdList, SIZE pSize)
{
    try {
        TNavora navora(pItemIdList);
        // The caller still has other sources to try, so a failure here is not shown to the user.
        navora.SetShowErrorMessages(false);
        platform::ComPtr<IExtractImage> extractor;
        platform::ComPtr<IUnknown> object = navora.GetUIObject(IID_IExtractImage);
        if (!object || FAILED(object->QueryInterface(IID_IExtractImage, extractor.PutVoid())))
            return nullptr;
        wchar_t location[MAX_PATH] = {};
        DWORD priority = 0;
        DWORD flags = kLegacyExtractFlags;
        // GetLocation has to come before Extract, because it is the call that gives the extractor
        // the size, the colour depth of 24 bits and the flags; Extract takes none of them.
        // E_PENDING does not count as a failure and goes on to Extract.
        const HRESULT result = extractor->GetLocation(location, MAX_PATH, &priority, &pSize, 24, &flags);
        if (FAILED(result) && result != E_PENDING)
            return nullptr;
        HBITMAP bitmap = nullptr;
        if (FAILED(extractor->Extract(&bitmap))) {
            platform::UniqueBitmap discarded(bitmap); // a failing extractor may still have made one
            return nullptr;
        }
        return BitmapFromFactoryAnswer(bitmap);
    } catch (const ENavoraError&) {
        return nullptr;
    }
}

// Null when the shell has no icon for the item, so the caller can end up without any bitmap.
std::unique_ptr<classlib::TBitmap> IconFallback(IItemIdList* pItemIdList, SIZE pSize, classlib::TColor pBackground)
{
    // The index is looked up for the small size but used below in the jumbo list; this works
    // because the system image lists share their indices across sizes.
    const int index = TKivSystemImageList::GetIndexFromItemIdList(pItemIdList, TKivImageListSize::si_Small, false);
    if (index < 0)
        return nullptr;
    // GetAsBitmap takes the height before the width: a size of 120 × 80 (cx × cy) is passed as 80,
    // 120. The jumbo image is stretched to that size without a frame.
    std::unique_ptr<classlib::TBitmap> bitmap =
        TKivSystemImageList::GetAsBitmap(TKivSystemImageList::GetInstance(TKivImageListSize::si_Jumbo), index, pSize.cy,
                                         pSize.cx, classlib::clNone, pBackground, true);
    if (bitmap)
        bitmap->SetTransparentColor(classlib::clSilver);
    return bitmap;
}

} // namespace

// Tries the thumbnail sources first and the icon last. Null means an invalid item, a cancelled
// request or no image from any source used.
std::unique_ptr<classlib::TBitmap> TKivThumbnailExtractor::GetThumbnailBitmap(
    IItemIdList* pItemIdList, const TThumbnailOptions& pThumbnailOptions, ICancellationIndicator* pCancellationToken)
{
    if (!pItemIdList || pItemIdList->IsInvalid())
        return nullptr;
    TThumbnailOptions options = pThumbnailOptions;
    // One bad side replaces both: 0 × 120 becomes 200 × 200, not 200 × 120.
    if (options.Size.cx < 1 || options.Size.cy < 1)
        options.Size = {kDefaultSide, kDefaultSide};
    const std::wstring path = pItemIdList->Path();
    std::unique_ptr<classlib::TBitmap> bitmap;
    // The legacy way needs both old common controls and a wanted icon; without IconInstead the
    // factory is used even with old controls. LegacyThumbnail and AskProvider get neither the
    // token nor CachedOnly, so cancellation shows only at the check below.
    if (!platform::CommonControls6InUse() && options.IconInstead) {
        bitmap = LegacyThumbnail(pItemIdList, options.Size);
        if (!bitmap)
            bitmap = AskProvider(path, options.Size);
    } else {
        platform::ComPtr<IShellItemImageFactory> factory;
        // The factory stays null when there is no shell item or it lacks the interface; the next
        // call receives that null together with the path.
        if (platform::ComPtr<IShellItem> item = pItemIdList->ShellItem())
            item->QueryInterface(IID_IShellItemImageFactory, factory.PutVoid());
        factory = platform::CreateThumbnailImageFactory(factory, path);
        bitmap = GetThumbnailFromImageFactory(factory.Get(), path, options, pCancellationToken);
    }
    // Checked after the extraction, which may have taken long: a bitmap already made is freed
    // here, and no icon is rendered for a request nobody waits for.
    if (pCancellationToken && pCancellationToken->IsCancellationRequested())
        return nullptr;
    if (!bitmap && options.IconInstead)
        bitmap = IconFallback(pItemIdList, options.Size, options.BackgroundColor);
    return bitmap;
}

// Passes no token, so a call through this overload cannot be cancelled.
std::unique_ptr<classlib::TBitmap> TKivThumbnailExtractor::GetThumbnailBitmap(IItemIdList* pItemIdList, int pWidth,
                                                                              int pHeight, bool pIconInstead,
                                                                              classlib::TColor pBackgroundColor,
                                                                              bool pCachedOnly)
{
    TThumbnailOptions options;
    options.Size = {pWidth, pHeight};
    options.IconInstead = pIconInstead;
    options.BackgroundColor = pBackgroundColor;
    options.CachedOnly = pCachedOnly;
    return GetThumbnailBitmap(pItemIdList, options, nullptr);
}

// False leaves the picture as it was. No icon is asked for in place of a thumbnail, and an image
// with a side below 1 gets the default size.
bool TKivThumbnailExtractor::GetThumbnailAsImage(IItemIdList* pItemIdList, classlib::TImage* pImage)
{
    if (!pImage)
        throw classlib::EInvalidArgument(L"GetThumbnailAsImage needs an image to assign the thumbnail to.");
    std::unique_ptr<classlib::TBitmap> bitmap =
        GetThumbnailBitmap(pItemIdList, pImage->Width(), pImage->Height(), false, classlib::clWindow, false);
    if (!bitmap)
        return false;
    pImage->Picture().Bitmap().Assign(*bitmap);
    return true;
}

void TKivThumbnailExtractor::SaveThumbnailToJPEG(const std::wstring& SourceFilename,
                                                 const std::wstring& ThumbnailFilename, int Width, int Height,
                                                 int Quality)
{
    // The smart pointer keeps the item alive while the overload below works with the raw pointer.
    IItemIdListPtr item = TKivItemIdList::Parse(SourceFilename);
    SaveThumbnailToJPEG(item.Get(), ThumbnailFilename, Width, Height, Quality);
}

void TKivThumbnailExtractor::SaveThumbnailToJPEG(IItemIdList* pItemIdList, const std::wstring& ThumbnailFilename,
                                                 int Width, int Height, int Quality)
{
    classlib::TJPEGImage jpeg;
    jpeg.SetCompressionQuality(Quality);
    std::unique_ptr<classlib::TBitmap> bitmap =
        GetThumbnailBitmap(pItemIdList, Width, Height, false, classlib::clWindow, false);
    // A missing thumbnail is an error here, not a quiet false as in GetThumbnailAsImage.
    // RaiseMessage must not return, since the bitmap is dereferenced next; raising before
    // SaveToFile also means no file is written.
    if (!bitmap)
        RaiseMessage(L"There is no thumbnail to save as \"" + ThumbnailFilename + L"\".");
    jpeg.Assign(*bitmap);
    jpeg.SaveToFile(ThumbnailFilename);
}

} // namespace navora
