// TNavora: thumbnails of the current object, handed to the thumbnail extractor with its absolute list.
#include "navora/Navora.h"

#include "classlib/Exceptions.h"
#include "threading/Kiv.Shell.Thumbnail.h"

namespace navora {

namespace {

// For the methods that must have an object: a null or invalid item raises here, before the
// extractor could report it as a mere missing thumbnail.
IItemIdListPtr CurrentOrRaise(TNavora& pNavora)
{
    IItemIdListPtr item = pNavora.AbsoluteItemIdList();
    if (!item || item->IsInvalid())
        throw classlib::EInvalidOpException(L"No valid shell objects is currently assigned in this instance of " +
                                            pNavora.ClassName());
    return item;
}

} // namespace

std::unique_ptr<classlib::TBitmap> TNavora::GetThumbnailBitmap(int pWidth, int pHeight, bool pIconInstead,
                                                               classlib::TColor pBackgroundColor)
{
    // Not checked through CurrentOrRaise: without a current object the extractor receives null and
    // answers null, so this method does not raise for it.
    IItemIdListPtr item = AbsoluteItemIdList();
    return TKivThumbnailExtractor::GetThumbnailBitmap(item.Get(), pWidth, pHeight, pIconInstead, pBackgroundColor,
                                                      false);
}

bool TNavora::GetThumbnailImage(classlib::TImage* Image)
{
    // The temporary pointer from CurrentOrRaise lives until the end of the full statement, so the
    // raw pointer stays valid throughout the call.
    return TKivThumbnailExtractor::GetThumbnailAsImage(CurrentOrRaise(*this).Get(), Image);
}

void TNavora::SaveThumbnailToJPEG(const std::wstring& ThumbnailFilename, int Width, int Height, int Quality)
{
    TKivThumbnailExtractor::SaveThumbnailToJPEG(CurrentOrRaise(*this).Get(), ThumbnailFilename, Width, Height, Quality);
}

// Static and forwarded to the extractor, so the provider is not tied to one TNavora instance.
void TNavora::SetThumbnailProvider(TOnThumbnailUnavailable pProvider)
{
    TKivThumbnailExtractor::SetThumbnailProvider(std::move(pProvider));
}

} // namespace navora
