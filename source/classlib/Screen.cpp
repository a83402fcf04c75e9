/*
 * Answers questions about the display, its fonts and the cursor by asking the platform, and keeps
 * what the platform does not tell: the application's forms, the window of the active one and the
 * cursor set for the whole application. Monitors are enumerated anew at each request, so a
 * TMonitor is a snapshot of a handle and its position in that enumeration. Forms enter and leave
 * the list through AddForm and RemoveForm; it holds plain pointers, so a form must leave before it
 * is freed. The active window is atomic because other threads may read it, while only the main
 * thread writes it. The font list is cached until ResetFonts.
 */
#include <windows.h>

#include "classlib/Forms.h"
#include "classlib/MainThread.h"
#include "classlib/Screen.h"
#include "platform/UniqueAny.h"

#include <algorithm>

namespace classlib {

namespace {

// The weight becomes a yes or no at FW_BOLD (700): a face of weight 600 comes out regular, one of
// 900 bold. The style is built from an empty set, so styles the font had before are dropped.
void FontFromLogFont(const LOGFONTW& lf, TFont& Font, int PixelsPerInch)
{
    Font.SetPixelsPerInch(PixelsPerInch);
    Font.SetName(lf.lfFaceName);
    Font.SetHeight(lf.lfHeight);
    TFontStyles style;
    if (lf.lfWeight >= FW_BOLD)
        style.Include(fsBold);
    if (lf.lfItalic)
        style.Include(fsItalic);
    if (lf.lfUnderline)
        style.Include(fsUnderline);
    if (lf.lfStrikeOut)
        style.Include(fsStrikeOut);
    Font.SetStyle(style);
}

// The enumeration finishes before EnumDisplayMonitors returns, so the callback may write to the
// local vector through its address. The order found here defines the monitor numbers.
std::vector<HMONITOR> EnumMonitors()
{
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

} // namespace

HCURSOR CursorHandle(TCursor Cursor) noexcept
{
    LPCWSTR id = IDC_ARROW;
    switch (Cursor) {
    case crNone: return nullptr;
    case crCross: id = IDC_CROSS; break;
    case crIBeam: id = IDC_IBEAM; break;
    case crSizeNESW: id = IDC_SIZENESW; break;
    case crSizeNS: id = IDC_SIZENS; break;
    case crSizeNWSE: id = IDC_SIZENWSE; break;
    case crSizeWE: id = IDC_SIZEWE; break;
    case crUpArrow: id = IDC_UPARROW; break;
    case crHourGlass: id = IDC_WAIT; break;
    case crNo: id = IDC_NO; break;
    case crAppStart: id = IDC_APPSTARTING; break;
    case crHandPoint: id = IDC_HAND; break;
    case crSizeAll: id = IDC_SIZEALL; break;
    default: break;
    }
    // With a null instance this is a shared system cursor, which the caller must not destroy.
    return LoadCursorW(nullptr, id);
}

// ---------------------------------------------------------------------------------------------------------
// TMonitor

bool TMonitor::Primary() const
{
    MONITORINFO info{};
    // GetMonitorInfoW fails unless cbSize tells it which structure it gets.
    info.cbSize = sizeof(info);
    return GetMonitorInfoW(fHandle, &info) && (info.dwFlags & MONITORINFOF_PRIMARY);
}

TRect TMonitor::BoundsRect() const
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // A monitor unplugged since the snapshot was taken makes the call fail; the caller then gets
    // an empty rectangle.
    if (!GetMonitorInfoW(fHandle, &info))
        return {};
    return info.rcMonitor;
}

TRect TMonitor::WorkareaRect() const
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(fHandle, &info))
        return {};
    return info.rcWork;
}

int TMonitor::PixelsPerInch() const
{
    // shcore's GetDpiForMonitor exists from Windows 8.1; asked for by name so older systems still start.
    static const auto getDpi = [] {
        // Looked up once per process. The library stays loaded, because the function pointer is
        // used from then on.
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        return shcore ? reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    UINT x = 0, y = 0;
    if (getDpi && SUCCEEDED(getDpi(fHandle, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && y > 0)
        return static_cast<int>(y);
    return Screen().PixelsPerInch();
}

// ---------------------------------------------------------------------------------------------------------
// TScreen

TScreen::TScreen() = default;
TScreen::~TScreen() = default;

TScreen& Screen()
{
    static TScreen screen;
    return screen;
}

int TScreen::PixelsPerInch() const
{
    // The device context of the null window is that of the whole screen; without a usable answer
    // 96, the platform's standard resolution, is taken.
    platform::WindowDC dc(nullptr);
    int ppi = dc ? GetDeviceCaps(dc.Get(), LOGPIXELSY) : 0;
    return ppi > 0 ? ppi : 96;
}

TRect TScreen::DesktopRect() const
{
    // The origin is negative when a monitor lies left of or above the primary one: with a 1920
    // pixel wide screen on its left, Left is -1920.
    return Bounds(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                  GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

TRect TScreen::WorkAreaRect() const
{
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

void TScreen::SetCursor(TCursor Value)
{
    if (Value == fCursor)
        return;
    // Stored before the message below is sent, so that a window asking for the cursor while it
    // handles WM_SETCURSOR already finds crDefault.
    fCursor = Value;
    if (Value == crDefault) {
        // Each window shows its own cursor again: ask the one under the mouse.
        POINT p;
        if (GetCursorPos(&p))
            if (HWND wnd = WindowFromPoint(p); wnd && GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId())
                SendMessageW(wnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return;
    }
    ::SetCursor(CursorHandle(Value));
}

TCustomForm* TScreen::Forms(int Index) const
{
    if (Index < 0 || Index >= FormCount())
        throw EListError(L"List index out of bounds (" + std::to_wstring(Index) + L")");
    return fForms[static_cast<std::size_t>(Index)];
}

// The stored window answers first; GetActiveWindow, which knows only the calling thread's windows,
// is the fallback. HandleAllocated is tested first, so a form without a window is passed over.
TCustomForm* TScreen::ActiveForm() const
{
    HWND active = ActiveFormWindow();
    if (!active)
        active = GetActiveWindow();
    if (!active)
        return nullptr;
    for (TCustomForm* form : fForms)
        if (form->HandleAllocated() && (form->HandleValue() == active || IsChild(form->HandleValue(), active)))
            return form;
    return nullptr;
}

void TScreen::FormActivated(HWND Wnd, bool Active) noexcept
{
    if (!Wnd || GetCurrentThreadId() != MainThreadId())
        return;
    if (Active) {
        fActiveFormWindow.store(Wnd, std::memory_order_release);
        return;
    }
    // The window losing the activation tells it before the next one gains it; another window's loss
    // changes nothing.
    HWND expected = Wnd;
    // Compares and clears in one step: if B is already stored when A reports its loss, the
    // comparison fails and B stays.
    fActiveFormWindow.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void TScreen::AddForm(TCustomForm* Form)
{
    if (std::find(fForms.begin(), fForms.end(), Form) == fForms.end())
        fForms.push_back(Form);
}

void TScreen::RemoveForm(TCustomForm* Form) noexcept
{
    fForms.erase(std::remove(fForms.begin(), fForms.end(), Form), fForms.end());
}

int TScreen::MonitorCount() const
{
    return static_cast<int>(EnumMonitors().size());
}

TMonitor TScreen::Monitors(int Index) const
{
    // The index is checked against a fresh enumeration, so one below an earlier MonitorCount can
    // still throw when a monitor has gone meanwhile.
    auto monitors = EnumMonitors();
    if (Index < 0 || Index >= static_cast<int>(monitors.size()))
        throw EListError(L"Monitor index out of bounds (" + std::to_wstring(Index) + L")");
    TMonitor m;
    m.fHandle = monitors[static_cast<std::size_t>(Index)];
    m.fMonitorNum = Index;
    return m;
}

TMonitor TScreen::MonitorFromWindow(HWND Wnd) const
{
    // The nearest monitor is taken when the window lies on none. The number is looked up in a
    // separate enumeration and is 0 if the handle is missing there.
    HMONITOR handle = ::MonitorFromWindow(Wnd, MONITOR_DEFAULTTONEAREST);
    auto monitors = EnumMonitors();
    TMonitor m;
    m.fHandle = handle;
    auto it = std::find(monitors.begin(), monitors.end(), handle);
    m.fMonitorNum = it == monitors.end() ? 0 : static_cast<int>(it - monitors.begin());
    return m;
}

TMonitor TScreen::MonitorFromPoint(const TPoint& P) const
{
    HMONITOR handle = ::MonitorFromPoint(POINT(P), MONITOR_DEFAULTTONEAREST);
    auto monitors = EnumMonitors();
    TMonitor m;
    m.fHandle = handle;
    auto it = std::find(monitors.begin(), monitors.end(), handle);
    m.fMonitorNum = it == monitors.end() ? 0 : static_cast<int>(it - monitors.begin());
    return m;
}

TMonitor TScreen::PrimaryMonitor() const
{
    // The primary monitor's upper left corner is the origin of the screen coordinates.
    return MonitorFromPoint({0, 0});
}

void TScreen::GetIconFont(TFont& Font) const
{
    LOGFONTW lf{};
    // If the platform does not answer, the caller's font stays as it was.
    if (SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0))
        FontFromLogFont(lf, Font, PixelsPerInch());
}

void TScreen::GetMenuFont(TFont& Font) const
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        FontFromLogFont(metrics.lfMenuFont, Font, PixelsPerInch());
}

namespace {

int CALLBACK AddFontFace(const LOGFONTW* Font, const TEXTMETRICW*, DWORD, LPARAM List)
{
    // Vertical variants ("@Face") are the same faces turned for vertical writing.
    if (Font->lfFaceName[0] != L'@')
        reinterpret_cast<TStringList*>(List)->Add(Font->lfFaceName);
    // A nonzero result continues the enumeration.
    return 1;
}

} // namespace

const TStringList& TScreen::Fonts()
{
    if (!fFonts) {
        // A face is reported once for each character set it supports, so duplicates must be
        // ignored. The list becomes fFonts after it is filled; the returned reference is valid
        // until ResetFonts.
        auto list = std::make_unique<TStringList>(dupIgnore, true, false);
        platform::WindowDC screen(nullptr);
        LOGFONTW all{};
        all.lfCharSet = DEFAULT_CHARSET; // every face in every character set
        EnumFontFamiliesExW(screen.Get(), &all, AddFontFace, reinterpret_cast<LPARAM>(list.get()), 0);
        fFonts = std::move(list);
    }
    return *fFonts;
}

void TScreen::GetHintFont(TFont& Font) const
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // Hints use the status bar's font, which the platform also uses for tooltips.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        FontFromLogFont(metrics.lfStatusFont, Font, PixelsPerInch());
}

} // namespace classlib
