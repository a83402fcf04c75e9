#pragma once
// Image lists: a component that owns (or, with ShareImages, only uses) a platform image list.
// Controls that show images (tabs, list views, tree views) refer to one and hear of its changes.

#include <windows.h>

#include <commctrl.h>

#include "classlib/Classes.h"

namespace classlib {

class TCustomImageList : public TComponent {
public:
    explicit TCustomImageList(TComponent* AOwner);
    ~TCustomImageList() override;

    // The platform image list; made on first use at Width × Height with 32-bit colour.
    HIMAGELIST Handle();
    bool HandleAllocated() const noexcept { return fHandle != nullptr; }
    // Takes an existing image list; it is destroyed with this component unless ShareImages.
    void SetHandle(HIMAGELIST Value);
    bool ShareImages() const noexcept { return fShareImages; }
    void SetShareImages(bool Value) noexcept { fShareImages = Value; }
    int Width() const noexcept { return fWidth; }
    int Height() const noexcept { return fHeight; }
    void SetSize(int AWidth, int AHeight);
    int Count() const;

    // Adds an icon (copied); returns its index.
    int AddIcon(HICON Icon);
    void Clear();

    TNotifyEvent OnChange;

protected:
    virtual void Change();

private:
    void FreeHandle() noexcept;
    HIMAGELIST fHandle = nullptr;
    bool fShareImages = false;
    int fWidth = 16;
    int fHeight = 16;
};

} // namespace classlib
