// TCustomListView: the picture behind the items.
#include <windows.h>

#include <commctrl.h>

#include "classlib/ComCtrls.ListView.h"
#include "platform/UniqueAny.h"

namespace classlib {

bool TCustomListView::SetBackgroundImage(const std::wstring& FileName, TBackgroundImageStyle Style)
{
    if (FileName.empty()) {
        ClearBackgroundImage();
        return true;
    }
    if (GetFileAttributesW(FileName.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    std::wstring oldName = fBackgroundImage;
    TBackgroundImageStyle oldStyle = fBackgroundImageStyle;
    fBackgroundImage = FileName;
    fBackgroundImageStyle = Style;
    if (!HandleAllocated() || ApplyBackgroundImage())
        return true;
    fBackgroundImage = oldName;
    fBackgroundImageStyle = oldStyle;
    ApplyBackgroundImage();
    return false;
}

void TCustomListView::ClearBackgroundImage()
{
    fBackgroundImage.clear();
    if (HandleAllocated())
        ApplyBackgroundImage();
}

namespace {

HBITMAP LoadBitmapFile(const std::wstring& FileName)
{
    return static_cast<HBITMAP>(
        LoadImageW(nullptr, FileName.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

} // namespace

bool TCustomListView::ApplyBackgroundImage()
{
    HWND wnd = HandleValue();
    COLORREF color = ColorToRGB(Color());
    LVBKIMAGEW image{};
    // A control that answers no question about its background image keeps none: the view then draws the
    // picture itself when the background is erased, and the control paints no background of its own.
    // The placement and the transparent item texts are the same either way.
    LVBKIMAGEW probe{};
    probe.ulFlags = LVBKIF_SOURCE_MASK;
    bool controlKeepsImages = SendMessageW(wnd, LVM_GETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&probe)) != 0;
    if (fBackgroundImage.empty()) {
        fBackgroundStandIn.Reset();
        if (controlKeepsImages) {
            image.ulFlags = LVBKIF_SOURCE_NONE;
            SendMessageW(wnd, LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&image));
        }
        SendMessageW(wnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(color));
        SendMessageW(wnd, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(color));
        InvalidateRect(wnd, nullptr, TRUE);
        return true;
    }
    bool ok = false;
    if (!controlKeepsImages) {
        platform::UniqueBitmap bitmap(LoadBitmapFile(fBackgroundImage));
        ok = bitmap.Get() != nullptr;
        if (ok) {
            fBackgroundStandIn = std::move(bitmap);
            SendMessageW(wnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(CLR_NONE));
        }
    } else {
        ULONG style = fBackgroundImageStyle == bisTiled ? LVBKIF_STYLE_TILE : LVBKIF_STYLE_NORMAL;
        image.xOffsetPercent = image.yOffsetPercent = fBackgroundImageStyle == bisRightBottom ? 100 : 0;
        // A bitmap file is handed over as a bitmap, which the control then owns; other pictures the control
        // loads from the file.
        platform::UniqueBitmap bitmap(LoadBitmapFile(fBackgroundImage));
        if (bitmap) {
            image.ulFlags = LVBKIF_SOURCE_HBITMAP | style;
            image.hbm = bitmap.Get();
            ok = SendMessageW(wnd, LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&image)) != 0;
            if (ok)
                (void)bitmap.Detach();
        } else {
            image.ulFlags = LVBKIF_SOURCE_URL | style;
            image.pszImage = const_cast<wchar_t*>(fBackgroundImage.c_str());
            ok = SendMessageW(wnd, LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&image)) != 0;
        }
    }
    if (ok) {
        SendMessageW(wnd, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(CLR_NONE));
        InvalidateRect(wnd, nullptr, TRUE);
    }
    return ok;
}

// The control scrolls by moving its pixels, the picture with them: after a scroll the whole view is
// painted again, so the picture stays where its style puts it.
void TCustomListView::KeepBackgroundInPlace()
{
    HWND wnd = HandleValue();
    if (!wnd)
        return;
    SCROLLINFO vertical{sizeof(vertical), SIF_POS}, horizontal{sizeof(horizontal), SIF_POS};
    if (!GetScrollInfo(wnd, SB_VERT, &vertical))
        vertical.nPos = 0;
    if (!GetScrollInfo(wnd, SB_HORZ, &horizontal))
        horizontal.nPos = 0;
    TPoint now(horizontal.nPos, vertical.nPos);
    if (now == fBackgroundScroll)
        return;
    fBackgroundScroll = now;
    InvalidateRect(wnd, nullptr, TRUE);
}

void TCustomListView::PaintBackgroundImage(HDC DC)
{
    RECT client;
    GetClientRect(HandleValue(), &client);
    platform::UniqueBrush background(CreateSolidBrush(ColorToRGB(Color())));
    FillRect(DC, &client, background.Get());
    BITMAP info{};
    if (!GetObjectW(fBackgroundStandIn.Get(), sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return;
    platform::UniqueDC source(CreateCompatibleDC(DC));
    HGDIOBJ old = SelectObject(source.Get(), fBackgroundStandIn.Get());
    auto draw = [&](int X, int Y) { BitBlt(DC, X, Y, info.bmWidth, info.bmHeight, source.Get(), 0, 0, SRCCOPY); };
    if (fBackgroundImageStyle == bisTiled) {
        for (int y = 0; y < client.bottom; y += info.bmHeight)
            for (int x = 0; x < client.right; x += info.bmWidth)
                draw(x, y);
    } else if (fBackgroundImageStyle == bisRightBottom) {
        draw(client.right - info.bmWidth, client.bottom - info.bmHeight);
    } else {
        draw(0, 0);
    }
    SelectObject(source.Get(), old);
}

} // namespace classlib
