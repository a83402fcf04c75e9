#pragma once
// Stand-in for the shell's freely scaled system image list (list index -1 of SHGetImageList, resized with
// IImageList2::Resize) where the shell gives no such list or cannot resize it. Contract kept: a list whose
// icon size is chosen freely and whose image i is the system icon i at that size. The images are drawn from
// a system list of at least that size (the largest one when none is); icons that the shell adds later are
// copied by Update.

#include "platform/UniqueAny.h"

#include <windows.h>

#include <commctrl.h>

#include <memory>

namespace platform {

class ScaledImageList {
public:
    // `pSource` is a system list (used, never destroyed); `pPixels` the icon size of the new list. Null when
    // the platform cannot make the list.
    static std::unique_ptr<ScaledImageList> Create(HIMAGELIST pSource, int pPixels);
    ScaledImageList(const ScaledImageList&) = delete;
    ScaledImageList& operator=(const ScaledImageList&) = delete;

    HIMAGELIST Handle() const noexcept { return fList.Get(); }
    HIMAGELIST Source() const noexcept { return fSource; }
    int Pixels() const noexcept { return fPixels; }
    // Copies the images the source gained since the last call. An image that cannot be drawn stays blank,
    // so that the indices keep matching the source's.
    void Update();

private:
    ScaledImageList(HIMAGELIST pSource, int pPixels, HIMAGELIST pList) noexcept
        : fSource(pSource), fPixels(pPixels), fList(pList)
    {
    }

    HIMAGELIST fSource;
    int fPixels;
    UniqueImageList fList;
};

} // namespace platform
