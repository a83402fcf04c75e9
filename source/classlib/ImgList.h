#pragma once
// Image lists: a component that owns (or, with ShareImages, only uses) a platform image list.
// Controls that show images (tabs, list views, tree views) refer to one and hear of its changes through
// a TChangeLink they register with it.

#include <windows.h>

#include <commctrl.h>

#include "classlib/Classes.h"
#include "classlib/Graphics.h"

#include <array>
#include <cstdint>
#include <vector>

namespace classlib {

class TCustomImageList;

// A control's subscription to an image list's changes. The link unregisters itself when destroyed, and
// the list clears Sender when it goes first, so either may die first.
class TChangeLink : public TObject {
public:
    TChangeLink() = default;
    ~TChangeLink() override;
    TCustomImageList* Sender() const noexcept { return fSender; }
    void SetSender(TCustomImageList* Value) noexcept { fSender = Value; }
    // Fires OnChange (the list calls it after every change).
    virtual void Change();
    TNotifyEvent OnChange;

private:
    TCustomImageList* fSender = nullptr;
};

enum TColorDepth : std::uint8_t { cdDefault, cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit };
// How Draw renders: dsFocus blends 25 % and dsSelected 50 % of BlendColor into the image; dsNormal
// draws over BkColor; dsTransparent draws through the mask.
enum TDrawingStyle : std::uint8_t { dsFocus, dsSelected, dsNormal, dsTransparent };
enum TImageType : std::uint8_t { itImage, itMask };

class TCustomImageList : public TComponent {
public:
    explicit TCustomImageList(TComponent* AOwner);
    TCustomImageList(int AWidth, int AHeight, TComponent* AOwner);
    ~TCustomImageList() override;

    // The platform image list; made on first use at Width × Height with ColorDepth and Masked.
    HIMAGELIST Handle();
    HIMAGELIST HandleValue() const noexcept { return fHandle; }
    bool HandleAllocated() const noexcept { return fHandle != nullptr; }
    // Takes an existing image list (its icon size becomes Width and Height); the list is destroyed with
    // this component unless ShareImages is set. Null frees the current one.
    void SetHandle(HIMAGELIST Value);
    // While set, the handle is only used, never destroyed (a system image list).
    bool ShareImages() const noexcept { return fShareImages; }
    void SetShareImages(bool Value) noexcept { fShareImages = Value; }

    int Width() const noexcept { return fWidth; }
    int Height() const noexcept { return fHeight; }
    void SetWidth(int Value) { SetSize(Value, fHeight); }
    void SetHeight(int Value) { SetSize(fWidth, Value); }
    // A new size empties the list (as the platform does).
    void SetSize(int AWidth, int AHeight);
    // Colour depth and mask are creation parameters: changing them makes a new platform list and carries
    // the images over.
    TColorDepth ColorDepth() const noexcept { return fColorDepth; }
    void SetColorDepth(TColorDepth Value);
    bool Masked() const noexcept { return fMasked; }
    void SetMasked(bool Value);
    TColor BkColor() const noexcept { return fBkColor; }
    void SetBkColor(TColor Value);
    TColor BlendColor() const noexcept { return fBlendColor; }
    void SetBlendColor(TColor Value) noexcept { fBlendColor = Value; }
    TDrawingStyle DrawingStyle() const noexcept { return fDrawingStyle; }
    void SetDrawingStyle(TDrawingStyle Value) noexcept { fDrawingStyle = Value; }
    TImageType ImageType() const noexcept { return fImageType; }
    void SetImageType(TImageType Value) noexcept { fImageType = Value; }
    int Count() const;

    // Adds an image with an optional mask bitmap (both copied); returns its index.
    int Add(HBITMAP Image, HBITMAP Mask);
    int Add(TBitmap& Image, TBitmap* Mask);
    // Adds an image whose pixels of MaskColor become transparent.
    int AddMasked(HBITMAP Image, TColor MaskColor);
    int AddMasked(TBitmap& Image, TColor MaskColor);
    // Adds an icon (copied); returns its index.
    int AddIcon(HICON Icon);
    int AddIcon(TIcon& Icon);
    // Adds every image of another list (drawn at this list's size when the sizes differ).
    void AddImages(TCustomImageList& Source);
    void Replace(int Index, HBITMAP Image, HBITMAP Mask);
    void ReplaceIcon(int Index, HICON Icon);
    void Move(int CurIndex, int NewIndex);
    void Delete(int Index);
    void Clear();
    // Makes image ImageIndex overlay image number Overlay (0..14) for DrawOverlay and the controls'
    // overlay masks.
    bool Overlay(int ImageIndex, int Overlay);

    // Draws image Index at (X, Y) in DrawingStyle; disabled images are drawn greyed.
    void Draw(HDC DC, int X, int Y, int Index, bool Enabled = true);
    void Draw(HDC DC, int X, int Y, int Index, TDrawingStyle Style, TImageType Type, bool Enabled = true);
    // Draws image Index with overlay image number Overlay on top.
    void DrawOverlay(HDC DC, int X, int Y, int ImageIndex, int Overlay, bool Enabled = true);
    void DrawOverlay(HDC DC, int X, int Y, int ImageIndex, int Overlay, TDrawingStyle Style, TImageType Type,
                     bool Enabled = true);

    // A new icon of the image (the caller owns it); raises on a bad index.
    HICON GetIcon(int Index);
    void GetIcon(int Index, TIcon& Image);
    // The image as a 32-bit bitmap of Width × Height with premultiplied alpha (transparent where the
    // image is masked out).
    void GetBitmap(int Index, TBitmap& Image);

    // Controls that use this list register a link; every change fires each link's OnChange.
    void RegisterChanges(TChangeLink* Value);
    void UnRegisterChanges(TChangeLink* Value);
    // Changes between BeginUpdate and EndUpdate are announced once, at the last EndUpdate.
    void BeginUpdate() noexcept { ++fUpdateCount; }
    void EndUpdate();

    TNotifyEvent OnChange;

protected:
    // Tells OnChange and the registered links (or notes it while updating).
    virtual void Change();
    void CheckIndex(int Index) const;

private:
    void FreeHandle() noexcept;
    HIMAGELIST CreateList(int Initial) const;
    // The image list flags of ColorDepth and Masked.
    UINT CreationFlags() const noexcept;
    UINT DrawFlags(TDrawingStyle Style, TImageType Type) const noexcept;
    void DrawIndirect(HDC DC, int X, int Y, int Index, UINT Flags, bool Enabled);
    // Makes a new list with the creation parameters and moves the images into it.
    void RecreateKeepingImages();

    HIMAGELIST fHandle = nullptr;
    bool fShareImages = false;
    int fWidth = 16;
    int fHeight = 16;
    TColorDepth fColorDepth = cd32Bit;
    bool fMasked = true;
    TColor fBkColor = clNone;
    TColor fBlendColor = clNone;
    TDrawingStyle fDrawingStyle = dsNormal;
    TImageType fImageType = itImage;
    // The image of each overlay number, -1 for none.
    std::array<int, 15> fOverlays{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int fUpdateCount = 0;
    bool fChangedWhileUpdating = false;
    std::vector<TChangeLink*> fLinks;
};

class TImageList : public TCustomImageList {
public:
    using TCustomImageList::TCustomImageList;
};

} // namespace classlib
