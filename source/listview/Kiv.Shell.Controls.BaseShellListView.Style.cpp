// TKivBaseShellListView: the Explorer font, what loading the view's properties applies, and the style hook
// that draws the header's sort arrows under a custom style.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "navora/Navora.ShellControlHelper.h"

#include <commctrl.h>

#include <algorithm>

namespace navora {

namespace {

// The hook is registered once, when the program starts (this file is linked with the view's virtual
// operations, so the registration comes with every program that uses the view).
const bool kStyleHookRegistered = [] {
    classlib::TStyleEngine::RegisterStyleHook<TKivBaseShellListView, TKivListViewStyleHook>();
    return true;
}();

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Fonts and loading

void TKivBaseShellListView::SetUseSystemFont(bool Value)
{
    fUseSystemFont = Value;
    if (!Value || ComponentState().Contains(classlib::csLoading) || ParentFont())
        return;
    classlib::TFont font;
    TShellControlHelper::ApplyExplorerFont(font);
    // The shell measures the font at the system's resolution; the view may stand at another.
    if (font.PixelsPerInch() != CurrentPPI())
        font.ScaleForPPI(CurrentPPI());
    Font().Assign(font);
    fSystemFontApplied = true;
}

void TKivBaseShellListView::SetParentFont(bool Value)
{
    if (Value)
        fUseSystemFont = false;
    classlib::TCustomListView::SetParentFont(Value);
}

void TKivBaseShellListView::Loaded()
{
    classlib::TCustomListView::Loaded();
    if (fUseSystemFont && !ParentFont())
        SetUseSystemFont(true);
    if (!fBufferingSuspended)
        fCurrentDoubleBuffered = DoubleBuffered();
    if (ViewStyle() == classlib::vsIcon && fIconSize == TKivIconSize::Large && !fThumbnails)
        ApplySystemImages(true);
    if (!fRestoreStateNeeded)
        ApplyCheckboxes();
}

// ---------------------------------------------------------------------------------------------------------
// The style hook

void TKivListViewStyleHook::WndProc(classlib::TMessage& Message, bool& Handled)
{
    if (Message.Msg != WM_NOTIFY || !Control()->HandleAllocated())
        return;
    auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(Message.LParam);
    HWND header = reinterpret_cast<HWND>(SendMessageW(Control()->HandleValue(), LVM_GETHEADER, 0, 0));
    if (!draw || !header || draw->hdr.hwndFrom != header || draw->hdr.code != static_cast<UINT>(NM_CUSTOMDRAW))
        return;
    CallDefaultProc(Message);
    Handled = true;
    // Once all sections are painted (the header may not report each section's end), the arrows go on top.
    if (draw->dwDrawStage == CDDS_PREPAINT) {
        Message.Result |= CDRF_NOTIFYPOSTPAINT;
    } else if (draw->dwDrawStage == CDDS_POSTPAINT) {
        const int sections = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < sections; ++i) {
            NMCUSTOMDRAW section = *draw;
            section.dwItemSpec = static_cast<DWORD_PTR>(i);
            if (SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&section.rc)))
                DrawSortArrow(section);
        }
    }
}

void TKivListViewStyleHook::DrawSortArrow(const NMCUSTOMDRAW& pDraw)
{
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    const int section = static_cast<int>(pDraw.dwItemSpec);
    if (!SendMessageW(pDraw.hdr.hwndFrom, HDM_GETITEMW, static_cast<WPARAM>(section), reinterpret_cast<LPARAM>(&item)))
        return;
    const bool up = (item.fmt & HDF_SORTUP) != 0;
    if (!up && !(item.fmt & HDF_SORTDOWN))
        return;
    const int rows = std::max(1, MulDiv(section > 0 ? 6 : 4, Control()->CurrentPPI(), 96));
    const int centre = (pDraw.rc.left + pDraw.rc.right) / 2;
    HBRUSH grey = GetSysColorBrush(COLOR_GRAYTEXT);
    // Row i of an upward arrow is 2i + 1 pixels wide: the tip at the section's top edge.
    for (int i = 0; i < rows; ++i) {
        const int half = up ? i : rows - 1 - i;
        RECT row{centre - half, pDraw.rc.top + i, centre + half + 1, pDraw.rc.top + i + 1};
        FillRect(pDraw.hdc, &row, grey);
    }
}

} // namespace navora
