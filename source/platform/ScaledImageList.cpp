/*
 * Create makes an empty list at the requested size and hands it to Update, which appends the
 * source's images from the current count on.
 */
#include "platform/ScaledImageList.h"

namespace platform {

std::unique_ptr<ScaledImageList> ScaledImageList::Create(HIMAGELIST pSource, int pPixels)
{
    if (pPixels <= 0)
        return nullptr;
    HIMAGELIST list = ImageList_Create(pPixels, pPixels, ILC_COLOR32 | ILC_MASK, 16, 16);
    if (!list)
        return nullptr;
    ImageList_SetBkColor(list, CLR_NONE);
    std::unique_ptr<ScaledImageList> result(new ScaledImageList(pSource, pPixels, list));
    result->Update();
    return result;
}

void ScaledImageList::Update()
{
    if (!fSource)
        return;
    const int have = ImageList_GetImageCount(fList.Get());
    const int want = ImageList_GetImageCount(fSource);
    for (int i = have; i < want; ++i) {
        // ReplaceIcon draws the icon at the list's size, keeping its alpha channel.
        UniqueIcon icon(ImageList_GetIcon(fSource, i, ILD_TRANSPARENT));
        // Growing the count to i + 1 holds slot i for a failed image; with i = 4 the count becomes
        // 5 and the next append gets index 5.
        if (!icon || ImageList_ReplaceIcon(fList.Get(), -1, icon.Get()) < 0)
            ImageList_SetImageCount(fList.Get(), static_cast<UINT>(i + 1));
    }
}

} // namespace platform
