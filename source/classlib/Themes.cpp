/*
 * Answers colour questions from fixed system colours, and measures, draws and queries theme parts
 * through uxtheme. The part methods share one path: Enabled is checked, Theme supplies a handle
 * from the cache fThemes, then the uxtheme call runs; a failure at any step gives false, so the
 * caller can draw the part some other way. StyleServices hands out one shared instance, whose
 * handles stay open until UpdateThemes or the destructor closes them.
 */
#include <windows.h>

#include <uxtheme.h>

#include "classlib/Themes.h"

namespace classlib {

namespace {
using OpenThemeDataForDpiFn = HTHEME(WINAPI*)(HWND, LPCWSTR, UINT);
}

TCustomStyleServices& StyleServices()
{
    static TCustomStyleServices services;
    return services;
}

TCustomStyleServices::~TCustomStyleServices()
{
    UpdateThemes();
}

// Both tests are needed: the first asks about the user's session, the second about this
// application.
bool TCustomStyleServices::Enabled() const
{
    return IsThemeActive() && IsAppThemed();
}

TColor TCustomStyleServices::GetStyleColor(TStyleColor Color) const noexcept
{
    switch (Color) {
    case scBorder: return clWindowFrame;
    case scButtonDisabled:
    case scButtonFocused:
    case scButtonHot:
    case scButtonNormal:
    case scButtonPressed:
    case scPanel:
    case scGenericBackground:
    case scGenericGradientBase:
    case scGenericGradientEnd: return clBtnFace;
    case scEditDisabled: return clBtnFace;
    case scGrid: return clBtnShadow;
    // Reached by scEdit, scListBox, scListView, scTreeView and scWindow, and by a value added to
    // the enum without its own case.
    default: return clWindow; // edits, lists, tree views, windows
    }
}

TColor TCustomStyleServices::GetStyleFontColor(TStyleFont Font) const noexcept
{
    switch (Font) {
    case sfButtonTextDisabled:
    case sfEditBoxTextDisabled:
    case sfPanelTextDisabled: return clGrayText;
    case sfButtonTextFocused:
    case sfButtonTextHot:
    case sfButtonTextNormal:
    case sfButtonTextPressed:
    case sfPanelTextNormal:
    case sfToolItemTextNormal: return clBtnText;
    case sfToolItemTextHot: return clHotLight;
    case sfListItemTextSelected:
    case sfTreeItemTextSelected: return clHighlightText;
    default: return clWindowText;
    }
}

// The caller must not close the handle or keep it past UpdateThemes. A class opened at DPI 0 and
// at 96 has two entries, as the DPI is part of the key.
HTHEME TCustomStyleServices::Theme(const std::wstring& ClassName, int DPI)
{
    auto key = std::make_pair(ClassName, DPI);
    auto it = fThemes.find(key);
    if (it != fThemes.end())
        return it->second;
    HTHEME theme = nullptr;
    if (DPI > 0) {
        // OpenThemeDataForDpi exists from Windows 10 1703; asked for by name.
        static const auto forDpi = reinterpret_cast<OpenThemeDataForDpiFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"uxtheme.dll"), "OpenThemeDataForDpi")));
        if (forDpi)
            theme = forDpi(nullptr, ClassName.c_str(), static_cast<UINT>(DPI));
    }
    // Covers DPI 0, a system without the per-DPI function and a failed per-DPI open; the result is
    // still cached under the DPI asked for.
    if (!theme)
        theme = OpenThemeData(nullptr, ClassName.c_str());
    // A failed open is not cached, so the next call tries again.
    if (theme)
        fThemes.emplace(key, theme);
    return theme;
}

void TCustomStyleServices::UpdateThemes() noexcept
{
    for (auto& [key, theme] : fThemes)
        CloseThemeData(theme);
    // Emptied together with the closing, or Theme would go on returning closed handles.
    fThemes.clear();
}

bool TCustomStyleServices::GetElementSize(HDC DC, const TThemedElementDetails& Details, TElementSize ElementSize,
                                          TSize& Size, int DPI)
{
    if (!Enabled())
        return false;
    HTHEME theme = Theme(Details.ClassName, DPI);
    if (!theme)
        return false;
    // Indexed by TElementSize, so the order must match that enum: esMinimum, esActual, esStretch.
    static constexpr THEMESIZE kSizes[] = {TS_MIN, TS_TRUE, TS_DRAW};
    SIZE s{};
    if (FAILED(GetThemePartSize(theme, DC, Details.Part, Details.State, nullptr, kSizes[ElementSize], &s)))
        return false;
    Size = {s.cx, s.cy};
    return true;
}

bool TCustomStyleServices::DrawElement(HDC DC, const TThemedElementDetails& Details, const TRect& R,
                                       const TRect* ClipRect, int DPI)
{
    if (!Enabled())
        return false;
    HTHEME theme = Theme(Details.ClassName, DPI);
    if (!theme)
        return false;
    RECT r = R;
    // Without ClipRect this copy is unused: null goes to the platform and the part is drawn
    // unclipped.
    RECT clip = ClipRect ? RECT(*ClipRect) : r;
    return SUCCEEDED(DrawThemeBackground(theme, DC, Details.Part, Details.State, &r, ClipRect ? &clip : nullptr));
}

bool TCustomStyleServices::DrawText(HDC DC, const TThemedElementDetails& Details, const std::wstring& Text,
                                    const TRect& R, DWORD Flags)
{
    if (!Enabled())
        return false;
    HTHEME theme = Theme(Details.ClassName);
    if (!theme)
        return false;
    RECT r = R;
    return SUCCEEDED(::DrawThemeText(theme, DC, Details.Part, Details.State, Text.c_str(), static_cast<int>(Text.size()),
                                     Flags, 0, &r));
}

// Color is written only on success, so a caller may preset a fallback.
bool TCustomStyleServices::GetElementColor(const TThemedElementDetails& Details, int PropId, TColor& Color)
{
    if (!Enabled())
        return false;
    HTHEME theme = Theme(Details.ClassName);
    COLORREF c = 0;
    if (!theme || FAILED(GetThemeColor(theme, Details.Part, Details.State, PropId, &c)))
        return false;
    Color = static_cast<TColor>(c);
    return true;
}

} // namespace classlib
