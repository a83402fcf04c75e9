#pragma once
// Style services: whether visual styles are on, the colours a styled control uses, and the drawing of
// themed parts (check boxes, buttons, tree glyphs) through the platform's theme API. The application
// always runs in the system style: style colours are the system colours.

#include <windows.h>

#include <uxtheme.h>

#include "classlib/Graphics.h"
#include "classlib/Set.h"
#include "classlib/Types.h"

#include <cstdint>
#include <map>
#include <string>

namespace classlib {

enum TStyleElement : std::uint8_t { seFont, seClient, seBorder };
using TStyleElements = TSet<TStyleElement>;

enum TStyleColor : std::uint8_t { scBorder, scButtonDisabled, scButtonFocused, scButtonHot, scButtonNormal,
                                  scButtonPressed, scEdit, scEditDisabled, scGrid, scListBox, scListView, scPanel,
                                  scTreeView, scWindow, scGenericBackground, scGenericGradientBase,
                                  scGenericGradientEnd };
enum TStyleFont : std::uint8_t { sfButtonTextDisabled, sfButtonTextFocused, sfButtonTextHot, sfButtonTextNormal,
                                 sfButtonTextPressed, sfEditBoxTextNormal, sfEditBoxTextDisabled,
                                 sfListItemTextNormal, sfListItemTextSelected, sfPanelTextNormal,
                                 sfPanelTextDisabled, sfToolItemTextNormal, sfToolItemTextHot,
                                 sfTreeItemTextNormal, sfTreeItemTextSelected, sfWindowTextNormal };

// A part of a theme class in a state (as the platform's vssym32.h numbers them).
struct TThemedElementDetails {
    std::wstring ClassName;
    int Part = 0;
    int State = 0;
};

enum TElementSize : std::uint8_t { esMinimum, esActual, esStretch };

class TCustomStyleServices {
public:
    TCustomStyleServices() = default;
    TCustomStyleServices(const TCustomStyleServices&) = delete;
    TCustomStyleServices& operator=(const TCustomStyleServices&) = delete;
    ~TCustomStyleServices();

    // Visual styles are on for this application.
    bool Enabled() const;
    // Always true: no custom style is ever active.
    bool IsSystemStyle() const noexcept { return true; }
    std::wstring Name() const { return L"Windows"; }

    // The colour a styled control shows for Color (the system style shows it as it is).
    TColor GetSystemColor(TColor Color) const noexcept { return Color; }
    TColor GetStyleColor(TStyleColor Color) const noexcept;
    TColor GetStyleFontColor(TStyleFont Font) const noexcept;

    TThemedElementDetails GetElementDetails(const std::wstring& ClassName, int Part, int State) const
    {
        return {ClassName, Part, State};
    }
    // False when styles are off or the theme has no such part.
    bool GetElementSize(HDC DC, const TThemedElementDetails& Details, TElementSize ElementSize, TSize& Size,
                        int DPI = 0);
    bool DrawElement(HDC DC, const TThemedElementDetails& Details, const TRect& R, const TRect* ClipRect = nullptr,
                     int DPI = 0);
    bool DrawText(HDC DC, const TThemedElementDetails& Details, const std::wstring& Text, const TRect& R,
                  DWORD Flags);
    bool GetElementColor(const TThemedElementDetails& Details, int PropId, TColor& Color);

    // The theme of a class, opened on first use at a resolution (0: the system's) and kept.
    HTHEME Theme(const std::wstring& ClassName, int DPI = 0);
    // Closes the themes (after WM_THEMECHANGED); they are opened again when next needed.
    void UpdateThemes() noexcept;

private:
    std::map<std::pair<std::wstring, int>, HTHEME> fThemes;
};

TCustomStyleServices& StyleServices();

} // namespace classlib
