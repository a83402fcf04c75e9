#include <windows.h>

#include <commctrl.h>

#include "classlib/ImgList.h"

namespace classlib {

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::~TCustomImageList()
{
    FreeHandle();
}

void TCustomImageList::FreeHandle() noexcept
{
    if (fHandle && !fShareImages)
        ImageList_Destroy(fHandle);
    fHandle = nullptr;
}

HIMAGELIST TCustomImageList::Handle()
{
    if (!fHandle) {
        fHandle = ImageList_Create(fWidth, fHeight, ILC_COLOR32 | ILC_MASK, 4, 4);
        if (!fHandle)
            RaiseLastOSError();
    }
    return fHandle;
}

void TCustomImageList::SetHandle(HIMAGELIST Value)
{
    if (Value == fHandle)
        return;
    FreeHandle();
    fHandle = Value;
    if (Value) {
        int cx = 0, cy = 0;
        if (ImageList_GetIconSize(Value, &cx, &cy)) {
            fWidth = cx;
            fHeight = cy;
        }
    }
    Change();
}

void TCustomImageList::SetSize(int AWidth, int AHeight)
{
    if (AWidth == fWidth && AHeight == fHeight)
        return;
    fWidth = AWidth;
    fHeight = AHeight;
    if (fHandle && !fShareImages)
        ImageList_SetIconSize(fHandle, AWidth, AHeight); // empties the list
    Change();
}

int TCustomImageList::Count() const
{
    return fHandle ? ImageList_GetImageCount(fHandle) : 0;
}

int TCustomImageList::AddIcon(HICON Icon)
{
    int index = ImageList_ReplaceIcon(Handle(), -1, Icon);
    if (index < 0)
        throw EInvalidOpException(L"Failed to add an icon to the image list");
    Change();
    return index;
}

void TCustomImageList::Clear()
{
    if (fHandle)
        ImageList_RemoveAll(fHandle);
    Change();
}

void TCustomImageList::Change()
{
    if (OnChange)
        OnChange(this);
}

} // namespace classlib
