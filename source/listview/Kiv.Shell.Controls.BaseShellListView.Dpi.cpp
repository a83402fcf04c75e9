// TKivBaseShellListView: the icon sizes and the system image lists at the view's resolution, and what a
// change of resolution changes (image lists, check-box pictures, icon spacing, the header's sort arrows).
//
// At the system's resolution the process-wide system lists serve; at any other the view makes lists of
// its own for it, and brings them up to date with the icons the shell added before each paint.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Screen.h"
#include "threading/Kiv.Threading.h"

namespace navora {

namespace {

TKivImageListSize SizeOf(TKivIconSize pSize)
{
    switch (pSize) {
    case TKivIconSize::Small:
        return TKivImageListSize::si_Small;
    case TKivIconSize::ExtraLarge:
        return TKivImageListSize::si_ExtraLarge;
    case TKivIconSize::Jumbo:
        return TKivImageListSize::si_Jumbo;
    default:
        return TKivImageListSize::si_Large;
    }
}

bool IsSystemList(classlib::TCustomImageList* pImages)
{
    return dynamic_cast<TKivSystemImageList*>(pImages) != nullptr;
}

// A list of the view's own for pPPI; null when the shared list of the system's resolution serves.
std::unique_ptr<TKivSystemImageList> ScaledSystemList(TKivImageListSize pSize, int pPPI)
{
    if (pPPI <= 0 || pPPI == classlib::Screen().PixelsPerInch())
        return nullptr;
    return std::unique_ptr<TKivSystemImageList>(TKivSystemImageList::CreateScaled(pSize, pPPI, nullptr));
}

} // namespace

void TKivBaseShellListView::ApplySystemImages(bool pForceLarge)
{
    const int ppi = CurrentPPI();
    if (!SmallImages() || IsSystemList(SmallImages())) {
        std::unique_ptr<TKivSystemImageList> own = ScaledSystemList(TKivImageListSize::si_Small, ppi);
        SetSmallImages(own ? own.get() : TKivSystemImageList::GetInstance(TKivImageListSize::si_Small));
        fSmallSystemImages = std::move(own); // the former list goes once the control no longer shows it
    }
    // In thumbnail mode the large images are the thumbnails; the system list waits for the mode's end.
    classlib::TCustomImageList* large = fThumbnails ? fLargeImagesBeforeThumbnails : LargeImages();
    if (!pForceLarge && large && !IsSystemList(large))
        return;
    std::unique_ptr<TKivSystemImageList> own = ScaledSystemList(SizeOf(fIconSize), ppi);
    TKivSystemImageList* images = own ? own.get() : TKivSystemImageList::GetInstance(SizeOf(fIconSize));
    if (fThumbnails)
        fLargeImagesBeforeThumbnails = images;
    else
        SetLargeImages(images);
    fLargeSystemImages = std::move(own);
    // A freely scaled large list is drawn without double buffering; any other with the application's choice.
    const bool freeScaled = images && images->Size() == TKivImageListSize::si_FreeScaled;
    if (freeScaled) {
        if (!fBufferingSuspended) {
            fCurrentDoubleBuffered = DoubleBuffered();
            fBufferingSuspended = true;
        }
        SetDoubleBuffered(false);
    } else if (fBufferingSuspended) {
        fBufferingSuspended = false;
        SetDoubleBuffered(fCurrentDoubleBuffered);
    }
}

void TKivBaseShellListView::UpdateScaledImages()
{
    if (fSmallSystemImages)
        fSmallSystemImages->UpdateImages();
    if (fLargeSystemImages)
        fLargeSystemImages->UpdateImages();
}

void TKivBaseShellListView::SetIconSize(TKivIconSize Value)
{
    fIconSize = Value;
    ApplySystemImages(true);
    if (fIconSpacing >= 0)
        SetIconSpacingValue(fIconSpacing);
}

void TKivBaseShellListView::ScaleForPPI(int NewPPI)
{
    const int former = CurrentPPI();
    if (NewPPI <= 0 || NewPPI == former) {
        classlib::TCustomListView::ScaleForPPI(NewPPI);
        return;
    }
    // The check-box pictures leave the control while it scales and come back drawn for the new resolution.
    const bool statePictures = fStateImageList && StateImages() == fStateImageList.get();
    if (statePictures)
        SetStateImages(nullptr);
    classlib::TCustomListView::ScaleForPPI(NewPPI);
    if (statePictures) {
        fStateImageList->Rebuild(NewPPI);
        SetStateImages(fStateImageList.get());
    }
    ApplySystemImages(false);
    if (fIconSpacing > 0)
        fIconSpacing = MulDiv(fIconSpacing, NewPPI, former);
    if (fIconSpacing >= 0)
        SetIconSpacingValue(fIconSpacing);
    RedrawSortArrowsLater();
}

void TKivBaseShellListView::RedrawSortArrowsLater()
{
    platform::ComPtr<ICancellationIndicator> token = fCancellationToken;
    std::weak_ptr<bool> alive = fAlive;
    TDelayedProcedure::CreateAndQueue(
        [this, alive, token] {
            auto living = alive.lock();
            if (living && *living && !token->IsCancellationRequested()) {
                UpdateSortArrows();
                RedrawSortArrows();
            }
        },
        300, false, token);
}

} // namespace navora
