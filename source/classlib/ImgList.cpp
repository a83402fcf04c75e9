/*
 * Wraps a common controls image list, creating the native list on first need from the size, colour
 * depth and mask settings held in fields. Edits go to the native list and then to Change, which
 * tells the registered links and OnChange, or only notes the change while an update is open.
 * fShareImages decides ownership: a shared native list is neither destroyed nor rebuilt here.
 * fOverlays maps overlay numbers to image indexes and has to be kept in step whenever images are
 * removed or the list is emptied or swapped.
 */
#include <windows.h>

#include <commctrl.h>

#include "classlib/ImgList.h"
#include "platform/UniqueAny.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace classlib {

namespace {

// The two special colours have their own image list constants and must be caught before
// ColorToRGB, which handles the rest.
COLORREF ImageListColor(TColor Color) noexcept
{
    if (Color == clNone)
        return CLR_NONE;
    if (Color == clDefault)
        return CLR_DEFAULT;
    return ColorToRGB(Color);
}


} // namespace

// ---------------------------------------------------------------------------------------------------------
// TChangeLink

TChangeLink::~TChangeLink()
{
    // Leaving the list here keeps it from calling a destroyed link later. fSender is null when the
    // link was never registered or its list has gone first.
    if (fSender)
        fSender->UnRegisterChanges(this);
}

void TChangeLink::Change()
{
    if (OnChange)
        OnChange(fSender);
}

// ---------------------------------------------------------------------------------------------------------
// TCustomImageList

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::TCustomImageList(int AWidth, int AHeight, TComponent* AOwner) : TComponent(AOwner)
{
    if (AWidth <= 0 || AHeight <= 0)
        throw EArgumentOutOfRangeException(L"Image list size must be positive");
    fWidth = AWidth;
    fHeight = AHeight;
}

TCustomImageList::~TCustomImageList()
{
    // Senders are cleared directly, not through UnRegisterChanges, which would erase from fLinks
    // during this loop. Links that outlive the list then see a null sender and do not call back
    // into it.
    for (TChangeLink* link : fLinks)
        link->SetSender(nullptr);
    fLinks.clear();
    FreeHandle();
}

void TCustomImageList::FreeHandle() noexcept
{
    // The field is emptied first, so the object holds no stale handle whether or not the list is
    // destroyed. A shared list is merely forgotten.
    HIMAGELIST handle = std::exchange(fHandle, nullptr);
    if (!fShareImages) {
        platform::UniqueImageList own(handle);
    }
}

// Builds the flags for a new native list from the current fields; cdDefault is treated as 32-bit
// colour. A later change of depth or mask therefore needs a new list, which RecreateKeepingImages
// makes.
UINT TCustomImageList::CreationFlags() const noexcept
{
    UINT flags = fMasked ? ILC_MASK : 0;
    switch (fColorDepth) {
    case cdDeviceDependent: flags |= ILC_COLORDDB; break;
    case cd4Bit: flags |= ILC_COLOR4; break;
    case cd8Bit: flags |= ILC_COLOR8; break;
    case cd16Bit: flags |= ILC_COLOR16; break;
    case cd24Bit: flags |= ILC_COLOR24; break;
    case cdDefault:
    case cd32Bit: flags |= ILC_COLOR32; break;
    }
    return flags;
}

HIMAGELIST TCustomImageList::CreateList(int Initial) const
{
    // Room is made for at least 4 images, and the list grows by 4 at a time. The caller owns the
    // result.
    HIMAGELIST list = ImageList_Create(fWidth, fHeight, CreationFlags(), std::max(Initial, 4), 4);
    if (!list)
        RaiseLastOSError();
    if (fBkColor != clNone)
        ImageList_SetBkColor(list, ImageListColor(fBkColor));
    return list;
}

// Creates the list on first use, so asking for the handle of an empty object allocates one. Count
// and the drawing methods read fHandle directly and do not cause this.
HIMAGELIST TCustomImageList::Handle()
{
    if (!fHandle)
        fHandle = CreateList(4);
    return fHandle;
}

void TCustomImageList::SetHandle(HIMAGELIST Value)
{
    if (Value == fHandle)
        return;
    // Whether the previous list is destroyed depends on fShareImages as it stands at this moment,
    // so the flag must still describe the old handle here.
    FreeHandle();
    fHandle = Value;
    // Overlay indexes referred to images of the previous list and mean nothing in the new one.
    fOverlays.fill(-1);
    if (Value) {
        int cx = 0, cy = 0;
        // The size fields follow the adopted list, since GetBitmap and any later list are sized
        // from them.
        if (ImageList_GetIconSize(Value, &cx, &cy)) {
            fWidth = cx;
            fHeight = cy;
        }
    }
    Change();
}

void TCustomImageList::SetSize(int AWidth, int AHeight)
{
    if (AWidth <= 0 || AHeight <= 0)
        throw EArgumentOutOfRangeException(L"Image list size must be positive");
    if (AWidth == fWidth && AHeight == fHeight)
        return;
    fWidth = AWidth;
    fHeight = AHeight;
    // With no list yet, or a shared one, only the fields change, and they apply to the next list
    // created here.
    if (fHandle && !fShareImages) {
        ImageList_SetIconSize(fHandle, AWidth, AHeight); // empties the list
        fOverlays.fill(-1);
    }
    Change();
}

// Rebuilds the native list with the current depth and mask by copying each image across as an
// icon. The old list stays in place until every copy has succeeded, so an exception leaves the
// images untouched and the calling setter only has to restore its field. Images are appended in
// order, so indexes and fOverlays remain valid.
void TCustomImageList::RecreateKeepingImages()
{
    if (!fHandle || fShareImages)
        return; // a shared list is not ours to replace; the new parameters apply to the next own list
    int count = ImageList_GetImageCount(fHandle);
    platform::UniqueImageList fresh(CreateList(count));
    for (int i = 0; i < count; ++i) {
        platform::UniqueIcon icon(ImageList_GetIcon(fHandle, i, ILD_TRANSPARENT));
        if (!icon || ImageList_ReplaceIcon(fresh.Get(), -1, icon.Get()) < 0)
            throw EInvalidOpException(L"Failed to carry the images over to the new image list");
    }
    // The new handle is installed and the old one passes to a local owner that frees it on leaving
    // the function.
    platform::UniqueImageList old(std::exchange(fHandle, fresh.Detach()));
}

void TCustomImageList::SetColorDepth(TColorDepth Value)
{
    if (Value == fColorDepth)
        return;
    TColorDepth old = fColorDepth;
    // The field must change before the rebuild because CreationFlags reads it there.
    fColorDepth = Value;
    try {
        RecreateKeepingImages();
    } catch (...) {
        fColorDepth = old;
        throw;
    }
    Change();
}

void TCustomImageList::SetMasked(bool Value)
{
    if (Value == fMasked)
        return;
    fMasked = Value;
    try {
        RecreateKeepingImages();
    } catch (...) {
        // Value differed from fMasked on entry, so its negation is the former setting.
        fMasked = !Value;
        throw;
    }
    Change();
}

void TCustomImageList::SetBkColor(TColor Value)
{
    if (Value == fBkColor)
        return;
    fBkColor = Value;
    // A shared list keeps its own background: Draw passes BkColor on each call instead.
    if (fHandle && !fShareImages)
        ImageList_SetBkColor(fHandle, ImageListColor(Value));
    Change();
}

int TCustomImageList::Count() const
{
    return fHandle ? ImageList_GetImageCount(fHandle) : 0;
}

// Count is 0 without a native list, so every index fails then. Callers can rely on a non-null
// fHandle after this check and use it without going through Handle.
void TCustomImageList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EArgumentOutOfRangeException(L"Image list index out of bounds (" + std::to_wstring(Index) + L")");
}

int TCustomImageList::Add(HBITMAP Image, HBITMAP Mask)
{
    if (!Image)
        throw EArgumentNilException(L"No bitmap to add to the image list");
    // Handle creates the native list if this is the first image, fixing size, depth and mask from
    // the current fields.
    int index = ImageList_Add(Handle(), Image, Mask);
    if (index < 0)
        throw EInvalidOpException(L"Failed to add a bitmap to the image list");
    Change();
    return index;
}

int TCustomImageList::AddMasked(HBITMAP Image, TColor MaskColor)
{
    if (!Image)
        throw EArgumentNilException(L"No bitmap to add to the image list");
    int index = ImageList_AddMasked(Handle(), Image, ColorToRGB(MaskColor));
    if (index < 0)
        throw EInvalidOpException(L"Failed to add a bitmap to the image list");
    Change();
    return index;
}

int TCustomImageList::AddIcon(HICON Icon)
{
    if (!Icon)
        throw EArgumentNilException(L"No icon to add to the image list");
    // Index -1 makes ImageList_ReplaceIcon append; ReplaceIcon below passes a real index to
    // overwrite an image instead.
    int index = ImageList_ReplaceIcon(Handle(), -1, Icon);
    if (index < 0)
        throw EInvalidOpException(L"Failed to add an icon to the image list");
    Change();
    return index;
}

void TCustomImageList::AddImages(TCustomImageList& Source)
{
    if (&Source == this)
        throw EInvalidOpException(L"An image list cannot add its own images");
    int count = Source.Count();
    if (count == 0)
        return;
    // The update bracket joins the notifications of the single AddIcon calls into one at the end.
    BeginUpdate();
    try {
        for (int i = 0; i < count; ++i) {
            platform::UniqueIcon icon(Source.GetIcon(i));
            AddIcon(icon.Get());
        }
    } catch (...) {
        // The update must be closed on failure too, or later changes would stay unannounced.
        // Images added before the failure remain and are reported by this call.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCustomImageList::Replace(int Index, HBITMAP Image, HBITMAP Mask)
{
    CheckIndex(Index);
    if (!Image)
        throw EArgumentNilException(L"No bitmap to put into the image list");
    if (!ImageList_Replace(fHandle, Index, Image, Mask))
        throw EInvalidOpException(L"Failed to replace an image of the image list");
    Change();
}

void TCustomImageList::ReplaceIcon(int Index, HICON Icon)
{
    CheckIndex(Index);
    if (!Icon)
        throw EArgumentNilException(L"No icon to put into the image list");
    if (ImageList_ReplaceIcon(fHandle, Index, Icon) < 0)
        throw EInvalidOpException(L"Failed to replace an image of the image list");
    Change();
}

// Moves one image and shifts those between by one place; images outside the range keep their
// indexes. fOverlays is not adjusted, so an overlay number stays with its index, not with the
// image.
void TCustomImageList::Move(int CurIndex, int NewIndex)
{
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    if (CurIndex == NewIndex)
        return;
    // The images between the two places are put back in their new order as icons (ImageList_Copy's swap
    // loses 32-bit images under Wine; icons keep their alpha on every platform).
    int low = std::min(CurIndex, NewIndex), high = std::max(CurIndex, NewIndex);
    std::vector<platform::UniqueIcon> icons;
    // All icons are taken before anything is written, because the writes below overwrite the same
    // places.
    for (int i = low; i <= high; ++i)
        icons.emplace_back(GetIcon(i));
    // For images A B C D, moving 1 to 3 turns B C D into C D B. Moving 3 to 1 rotates through
    // reverse iterators and gives D B C.
    if (CurIndex < NewIndex)
        std::rotate(icons.begin(), icons.begin() + 1, icons.end());
    else
        std::rotate(icons.rbegin(), icons.rbegin() + 1, icons.rend());
    for (int i = low; i <= high; ++i)
        if (ImageList_ReplaceIcon(fHandle, i, icons[static_cast<std::size_t>(i - low)].Get()) < 0)
            throw EInvalidOpException(L"Failed to move an image of the image list");
    Change();
}

void TCustomImageList::Delete(int Index)
{
    CheckIndex(Index);
    // Later images move down by one. After deleting image 2, an overlay on image 2 becomes -1
    // (none) and one on image 5 becomes 4.
    if (!ImageList_Remove(fHandle, Index))
        throw EInvalidOpException(L"Failed to delete an image of the image list");
    // Overlay numbers follow their images.
    for (int& overlay : fOverlays)
        if (overlay == Index)
            overlay = -1;
        else if (overlay > Index)
            --overlay;
    Change();
}

void TCustomImageList::Clear()
{
    if (fHandle)
        ImageList_RemoveAll(fHandle);
    fOverlays.fill(-1);
    Change();
}

// Overlay numbers run from 0 to 14 here but from 1 to 15 in the native list, hence the + 1. The
// index is also kept in fOverlays, which is what DrawOverlay reads.
bool TCustomImageList::Overlay(int ImageIndex, int Overlay)
{
    if (Overlay < 0 || Overlay > 14)
        throw EArgumentOutOfRangeException(L"Overlay number out of bounds (" + std::to_wstring(Overlay) + L")");
    CheckIndex(ImageIndex);
    fOverlays[static_cast<std::size_t>(Overlay)] = ImageIndex;
    return ImageList_SetOverlayImage(fHandle, ImageIndex, Overlay + 1) != FALSE;
}

UINT TCustomImageList::DrawFlags(TDrawingStyle Style, TImageType Type) const noexcept
{
    UINT flags = ILD_NORMAL;
    switch (Style) {
    case dsFocus: flags = ILD_FOCUS; break;
    case dsSelected: flags = ILD_SELECTED; break;
    case dsNormal: flags = ILD_NORMAL; break;
    case dsTransparent: flags = ILD_TRANSPARENT; break;
    }
    // The mask flag is added to the style, not put in its place.
    if (Type == itMask)
        flags |= ILD_MASK;
    return flags;
}

// All drawing to a caller's device context ends here. An index outside the list, such as -1, draws
// nothing and raises no error, unlike the editing methods, which throw.
void TCustomImageList::DrawIndirect(HDC DC, int X, int Y, int Index, UINT Flags, bool Enabled)
{
    if (!fHandle || Index < 0 || Index >= Count())
        return; // nothing to draw, as for a control's empty image slot
    IMAGELISTDRAWPARAMS p{};
    p.cbSize = sizeof(p);
    p.himl = fHandle;
    p.i = Index;
    p.hdcDst = DC;
    p.x = X;
    p.y = Y;
    p.rgbBk = ImageListColor(fBkColor);
    p.rgbFg = ImageListColor(fBlendColor);
    p.fStyle = Flags;
    // A disabled image is drawn desaturated by the native list, so no separate grey images are
    // needed.
    p.fState = Enabled ? ILS_NORMAL : ILS_SATURATE;
    ImageList_DrawIndirect(&p);
}

void TCustomImageList::Draw(HDC DC, int X, int Y, int Index, bool Enabled)
{
    Draw(DC, X, Y, Index, fDrawingStyle, fImageType, Enabled);
}

void TCustomImageList::Draw(HDC DC, int X, int Y, int Index, TDrawingStyle Style, TImageType Type, bool Enabled)
{
    DrawIndirect(DC, X, Y, Index, DrawFlags(Style, Type), Enabled);
}

void TCustomImageList::DrawOverlay(HDC DC, int X, int Y, int ImageIndex, int Overlay, bool Enabled)
{
    DrawOverlay(DC, X, Y, ImageIndex, Overlay, fDrawingStyle, fImageType, Enabled);
}

void TCustomImageList::DrawOverlay(HDC DC, int X, int Y, int ImageIndex, int Overlay, TDrawingStyle Style,
                                   TImageType Type, bool Enabled)
{
    if (Overlay < 0 || Overlay > 14)
        throw EArgumentOutOfRangeException(L"Overlay number out of bounds (" + std::to_wstring(Overlay) + L")");
    // The overlay is drawn as a second, transparent image: the platform's own overlay drawing
    // (INDEXTOOVERLAYMASK) is not honoured for every kind of image under Wine.
    DrawIndirect(DC, X, Y, ImageIndex, DrawFlags(Style, Type), Enabled);
    // -1 means that no image is assigned to this overlay number, and then only the base image
    // appears.
    int overlayImage = fOverlays[static_cast<std::size_t>(Overlay)];
    if (overlayImage >= 0)
        DrawIndirect(DC, X, Y, overlayImage, DrawFlags(dsTransparent, Type), Enabled);
}

// Each call makes a new icon that the caller must destroy; the loops in this class hold it in a
// UniqueIcon for that.
HICON TCustomImageList::GetIcon(int Index)
{
    CheckIndex(Index);
    HICON icon = ImageList_GetIcon(fHandle, Index, ILD_TRANSPARENT);
    if (!icon)
        throw EInvalidOpException(L"Failed to make an icon of an image list image");
    return icon;
}

void TCustomImageList::GetIcon(int Index, TIcon& Image)
{
    Image.SetHandle(GetIcon(Index));
}

// Renders the image and its mask into two 32-bit bitmaps and derives an alpha channel where the
// image brought none.
void TCustomImageList::GetBitmap(int Index, TBitmap& Image)
{
    CheckIndex(Index);
    TBitmap colour(fWidth, fHeight), mask(fWidth, fHeight);
    colour.SetPixelFormat(pf32bit);
    mask.SetPixelFormat(pf32bit);
    {
        IMAGELISTDRAWPARAMS p{};
        p.cbSize = sizeof(p);
        p.himl = fHandle;
        p.i = Index;
        p.rgbBk = CLR_NONE;
        p.rgbFg = CLR_NONE;
        p.hdcDst = colour.Canvas().Handle();
        p.fStyle = ILD_TRANSPARENT;
        ImageList_DrawIndirect(&p);
        // The mask bitmap starts out white, which reads as transparent, so only pixels the mask
        // drawing turns black count as opaque.
        mask.Canvas().Brush().SetColor(clWhite);
        mask.Canvas().FillRect(Rect(0, 0, fWidth, fHeight));
        p.hdcDst = mask.Canvas().Handle();
        p.fStyle = ILD_MASK;
        ImageList_DrawIndirect(&p);
    }
    // An image with alpha brought it along (premultiplied by the blend onto transparent black); one
    // without is opaque where its mask is black.
    bool anyAlpha = false;
    // One pixel with a non-zero top byte is enough to treat the alpha of the whole image as real,
    // and both loops stop there.
    for (int y = 0; y < fHeight && !anyAlpha; ++y) {
        auto* row = static_cast<std::uint32_t*>(colour.ScanLine(y));
        for (int x = 0; x < fWidth && !anyAlpha; ++x)
            anyAlpha = (row[x] >> 24) != 0;
    }
    // With a black mask pixel, 0x00102030 becomes 0xFF102030; with any other mask colour the pixel
    // becomes 0. Both results are valid premultiplied values, so the alpha format set below fits
    // either case.
    if (!anyAlpha)
        for (int y = 0; y < fHeight; ++y) {
            auto* row = static_cast<std::uint32_t*>(colour.ScanLine(y));
            auto* m = static_cast<std::uint32_t*>(mask.ScanLine(y));
            for (int x = 0; x < fWidth; ++x)
                row[x] = (m[x] & 0xFFFFFF) == 0 ? (row[x] | 0xFF000000u) : 0;
        }
    colour.SetAlphaFormat(afPremultiplied);
    Image.Assign(colour);
}

int TCustomImageList::Add(TBitmap& Image, TBitmap* Mask)
{
    return Add(Image.Handle(), Mask ? Mask->Handle() : nullptr);
}

int TCustomImageList::AddMasked(TBitmap& Image, TColor MaskColor)
{
    return AddMasked(Image.Handle(), MaskColor);
}

int TCustomImageList::AddIcon(TIcon& Icon)
{
    return AddIcon(Icon.Handle());
}

// A link belongs to one list at a time: registering it here removes it from its former list. Null
// and repeated registrations are ignored, so a link is not notified twice for one change.
void TCustomImageList::RegisterChanges(TChangeLink* Value)
{
    if (!Value || std::find(fLinks.begin(), fLinks.end(), Value) != fLinks.end())
        return;
    if (Value->Sender() && Value->Sender() != this)
        Value->Sender()->UnRegisterChanges(Value);
    Value->SetSender(this);
    fLinks.push_back(Value);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* Value)
{
    // A link that is not registered here is left alone, so its sender, possibly another list, is
    // not cleared by mistake.
    auto it = std::find(fLinks.begin(), fLinks.end(), Value);
    if (it == fLinks.end())
        return;
    fLinks.erase(it);
    Value->SetSender(nullptr);
}

void TCustomImageList::EndUpdate()
{
    // Updates nest, and only the outermost call notifies, once, if something changed. Surplus
    // calls do nothing. The flag is cleared before Change so that handlers can open an update of
    // their own.
    if (fUpdateCount > 0 && --fUpdateCount == 0 && fChangedWhileUpdating) {
        fChangedWhileUpdating = false;
        Change();
    }
}

void TCustomImageList::Change()
{
    if (fUpdateCount > 0) {
        fChangedWhileUpdating = true;
        return;
    }
    // A handler may unregister links (a control that drops the list): walk a copy, skip the gone.
    std::vector<TChangeLink*> links = fLinks;
    // The search compares pointers without following them, so a link destroyed by an earlier
    // handler is skipped without being touched. Links registered during the walk wait for the next
    // change.
    for (TChangeLink* link : links)
        if (std::find(fLinks.begin(), fLinks.end(), link) != fLinks.end())
            link->Change();
    if (OnChange)
        OnChange(this);
}

} // namespace classlib
