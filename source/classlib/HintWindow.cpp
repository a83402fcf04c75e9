/*
 * Measures, places and paints a small popup that shows hint text without taking the focus.
 * CalcHintRect gives the size a text needs, ActivateHint moves that rectangle into the monitor's
 * work area and shows the window, and ReleaseHandle hides it again. Paint draws with the font and
 * wrapping flags used for measuring, so the lines break as they were measured.
 */
#include <windows.h>

#include "classlib/HintWindow.h"
#include "classlib/Screen.h"
#include "platform/UniqueAny.h"

#include <algorithm>

namespace classlib {

namespace {
constexpr int kPadding = 4;
}

THintWindow::THintWindow(TComponent* AOwner) : TWinControl(AOwner)
{
    SetVisible(false);
    SetColor(clInfoBk);
    Font().SetColor(clInfoText);
    Screen().GetHintFont(Font());
}

void THintWindow::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.Style = WS_POPUP | WS_BORDER;
    Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    Params.WindowClassStyle |= CS_SAVEBITS | CS_DROPSHADOW;
}

TRect THintWindow::CalcHintRect(int MaxWidth, const std::wstring& AHint)
{
    platform::WindowDC dc(nullptr);
    HGDIOBJ old = SelectObject(dc.Get(), Font().Handle());
    // Only the wrap width matters on input, and it stays at least 1; DT_CALCRECT then writes back
    // the size used. A text measured at 100 by 16 gives a window of 110 by 26.
    RECT r{0, 0, std::max(1, MaxWidth - 2 * kPadding), 0};
    DrawTextW(dc.Get(), AHint.c_str(), static_cast<int>(AHint.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc.Get(), old);
    // The text plus padding and the one-pixel border on each side.
    return Rect(0, 0, r.right + 2 * kPadding + 2, r.bottom + 2 * kPadding + 2);
}

void THintWindow::ActivateHint(const TRect& Rect, const std::wstring& AHint)
{
    SetText(AHint);
    TRect r = Rect;
    TRect work = Screen().MonitorFromPoint(r.TopLeft()).WorkareaRect();
    // Right and bottom go first so that left and top win when the hint is larger than the work
    // area, keeping the start of the text visible.
    if (r.Right > work.Right)
        r.Offset(work.Right - r.Right, 0);
    if (r.Bottom > work.Bottom)
        r.Offset(0, work.Bottom - r.Bottom);
    if (r.Left < work.Left)
        r.Offset(work.Left - r.Left, 0);
    if (r.Top < work.Top)
        r.Offset(0, work.Top - r.Top);
    SetBounds(r.Left, r.Top, r.Width(), r.Height());
    HWND wnd = Handle();
    SetWindowPos(wnd, HWND_TOPMOST, r.Left, r.Top, r.Width(), r.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(wnd, nullptr, TRUE);
    fActive = true;
}

void THintWindow::ReleaseHandle()
{
    // The window is only hidden, so its handle stays allocated for the next ActivateHint.
    if (HandleAllocated())
        ShowWindow(HandleValue(), SW_HIDE);
    fActive = false;
}

void THintWindow::Paint(HDC DC)
{
    RECT r;
    GetClientRect(HandleValue(), &r);
    InflateRect(&r, -kPadding, -kPadding);
    HGDIOBJ old = SelectObject(DC, Font().Handle());
    SetTextColor(DC, ColorToRGB(Font().Color()));
    SetBkMode(DC, TRANSPARENT);
    std::wstring text = Text();
    DrawTextW(DC, text.c_str(), static_cast<int>(text.size()), &r, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(DC, old);
}

void THintWindow::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_NCHITTEST) {
        // Clicks go through to the window below.
        Message.Result = HTTRANSPARENT;
        return;
    }
    if (Message.Msg == WM_MOUSEACTIVATE) {
        Message.Result = MA_NOACTIVATE;
        return;
    }
    TWinControl::WndProc(Message);
}

} // namespace classlib

