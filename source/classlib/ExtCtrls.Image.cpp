// TImage: a control that shows a picture.
#include <windows.h>

#include "classlib/ExtCtrls.h"

#include <algorithm>

namespace classlib {

TImage::TImage(TComponent* AOwner) : TWinControl(AOwner), fPicture(std::make_unique<TPicture>())
{
    SetParentColor(true);
    TControl::UpdateBounds(0, 0, 105, 105);
    fPicture->OnChange = [this](TObject*) { PictureChanged(); };
}

TImage::~TImage() = default;

void TImage::PictureChanged()
{
    if (fAutoSize)
        SetBounds(Left(), Top(), Width(), Height());
    Invalidate();
}

void TImage::SetStretch(bool Value)
{
    fStretch = Value;
    Invalidate();
}

void TImage::SetProportional(bool Value)
{
    fProportional = Value;
    Invalidate();
}

void TImage::SetCenter(bool Value)
{
    fCenter = Value;
    Invalidate();
}

void TImage::SetAutoSize(bool Value)
{
    fAutoSize = Value;
    if (Value)
        SetBounds(Left(), Top(), Width(), Height());
}

void TImage::AdjustSize(int& AWidth, int& AHeight) const
{
    if (!fAutoSize || fPicture->Empty())
        return;
    AWidth = fPicture->Width();
    AHeight = fPicture->Height();
}

TRect TImage::DestRect() const
{
    int pw = fPicture->Width(), ph = fPicture->Height();
    if (pw <= 0 || ph <= 0)
        return TRect(0, 0, 0, 0);
    TRect client = ClientRect();
    int cw = client.Width(), ch = client.Height();
    int w = pw, h = ph;
    if (fStretch || (fProportional && (pw > cw || ph > ch))) {
        if (fProportional && cw > 0 && ch > 0) {
            // The largest size of the picture's shape that fits.
            if (static_cast<long long>(pw) * ch > static_cast<long long>(ph) * cw) {
                w = cw;
                h = static_cast<int>(static_cast<long long>(ph) * cw / pw);
            } else {
                h = ch;
                w = static_cast<int>(static_cast<long long>(pw) * ch / ph);
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    int x = 0, y = 0;
    if (fCenter) {
        x = (cw - w) / 2;
        y = (ch - h) / 2;
    }
    return TRect(x, y, x + w, y + h);
}

void TImage::Paint(HDC DC)
{
    TGraphic* graphic = fPicture->Graphic();
    if (!graphic || graphic->Empty())
        return;
    fCanvas.SetHandle(DC);
    try {
        graphic->Draw(fCanvas, DestRect());
    } catch (...) {
        fCanvas.SetHandle(nullptr);
        throw;
    }
    fCanvas.SetHandle(nullptr);
}

} // namespace classlib
