#pragma once
// The screen: resolution, monitors, the forms of the application, the active form and the cursor that
// the application shows over all of its windows (the hourglass while it works).

#include <windows.h>

#include "classlib/Classes.h"
#include "classlib/Graphics.h"
#include "classlib/Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace classlib {

class TCustomForm;

using TCursor = std::int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

// The platform cursor of a cursor value (null for crNone; the arrow for unknown values).
HCURSOR CursorHandle(TCursor Cursor) noexcept;

class TMonitor {
public:
    HMONITOR Handle() const noexcept { return fHandle; }
    int MonitorNum() const noexcept { return fMonitorNum; }
    bool Primary() const;
    TRect BoundsRect() const;
    TRect WorkareaRect() const;
    int Left() const { return BoundsRect().Left; }
    int Top() const { return BoundsRect().Top; }
    int Width() const { return BoundsRect().Width(); }
    int Height() const { return BoundsRect().Height(); }
    // The monitor's effective resolution (the system's when the platform cannot tell per monitor).
    int PixelsPerInch() const;

private:
    friend class TScreen;
    HMONITOR fHandle = nullptr;
    int fMonitorNum = 0;
};

class TScreen : public TObject {
public:
    TScreen();
    ~TScreen() override;

    // The system's resolution in pixels per inch.
    int PixelsPerInch() const;
    int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
    int Height() const { return GetSystemMetrics(SM_CYSCREEN); }
    TRect DesktopRect() const;
    TRect WorkAreaRect() const;

    // The cursor shown over the application's windows; crDefault lets each control show its own.
    // Setting it shows it at once.
    TCursor Cursor() const noexcept { return fCursor; }
    void SetCursor(TCursor Value);

    // The forms that exist, in creation order.
    int FormCount() const noexcept { return static_cast<int>(fForms.size()); }
    TCustomForm* Forms(int Index) const;
    // The form whose window (or a window inside it) is the active window, or null.
    TCustomForm* ActiveForm() const;
    // The window of the form that is active on the main thread, as the forms' activation messages told it
    // (any thread may ask); null when none of the application's forms is active, and then only the platform
    // knows which window is. Asking the platform each time is a round trip to the window server.
    HWND ActiveFormWindow() const noexcept { return fActiveFormWindow.load(std::memory_order_acquire); }

    // Monitors as the platform enumerates them now.
    int MonitorCount() const;
    TMonitor Monitors(int Index) const;
    TMonitor MonitorFromWindow(HWND Wnd) const;
    TMonitor MonitorFromPoint(const TPoint& P) const;
    TMonitor PrimaryMonitor() const;

    // The font the shell uses for icon titles, at the system's resolution.
    void GetIconFont(TFont& Font) const;
    // The font of menus and of hints (tooltips), at the system's resolution.
    void GetMenuFont(TFont& Font) const;
    void GetHintFont(TFont& Font) const;

    // The face names of the fonts installed, sorted without regard to case, each once. Read from the
    // system on first use; ResetFonts reads them again (after a font was installed).
    const TStringList& Fonts();
    void ResetFonts() noexcept { fFonts.reset(); }

    // Called by forms when they are made and destroyed.
    void AddForm(TCustomForm* Form);
    void RemoveForm(TCustomForm* Form) noexcept;
    // Called by forms on the main thread when their window gains or loses the activation, and when it goes.
    void FormActivated(HWND Wnd, bool Active) noexcept;

private:
    std::atomic<HWND> fActiveFormWindow{nullptr};
    std::vector<TCustomForm*> fForms;
    TCursor fCursor = crDefault;
    std::unique_ptr<TStringList> fFonts;
};

// The screen object of the process.
TScreen& Screen();

} // namespace classlib
