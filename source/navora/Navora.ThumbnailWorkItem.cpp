// TThumbnailWorkItem: a thumbnail extracted on the thumbnail pool and handed to its viewer.
#include "threading/KivWorkItems.h"

#include "threading/Kiv.Shell.Thumbnail.h"

namespace navora {

TThumbnailWorkItem::TThumbnailWorkItem(IItemIdListPtr absItemIdList, int aWidth, int aHeight,
                                       IThumbnailViewer* aThumbnailViewer, int aIndex, std::intptr_t aTag,
                                       platform::ComPtr<ICancellationIndicator> pCancellationToken, bool pIconInstead,
                                       classlib::TColor pBackgroundColor, bool pCachedOnly)
    : fWidth(aWidth), fHeight(aHeight), fBackgroundColor(pBackgroundColor),
      fAbsoluteItemIdList(std::move(absItemIdList)), fThumbnailViewer(aThumbnailViewer), fIndex(aIndex),
      fIconInstead(pIconInstead), fCachedOnly(pCachedOnly)
{
    fTag = aTag;
    fCancellationToken = std::move(pCancellationToken);
}

// A bitmap that no viewer took (the item was cancelled or terminated first) goes with the item.
TThumbnailWorkItem::~TThumbnailWorkItem() = default;

void TThumbnailWorkItem::DoWork()
{
    TThumbnailOptions options;
    options.Size = {fWidth, fHeight};
    options.IconInstead = fIconInstead;
    options.BackgroundColor = fBackgroundColor;
    options.CachedOnly = fCachedOnly;
    fBitmap = TKivThumbnailExtractor::GetThumbnailBitmap(fAbsoluteItemIdList.Get(), options, this);
}

void TThumbnailWorkItem::DoFinished()
{
    IThumbnailViewer* viewer = fThumbnailViewer.load();
    if (!viewer || CheckCanceled()) {
        fBitmap.reset();
        return;
    }
    viewer->ThumbnailReady(fBitmap.release(), fIndex, fTag);
}

void TThumbnailWorkItem::Terminate()
{
    TBasicWorkItem::Terminate();
    fThumbnailViewer.store(nullptr);
}

} // namespace navora
