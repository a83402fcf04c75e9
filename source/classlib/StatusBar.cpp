/*
 * Wraps the platform's status window and keeps panels, simple text and mode in the object, so they
 * can be set before a window exists and outlive its re-creation. Each change is stored first and
 * then sent by UpdatePanels, which does nothing without a window. CreateWnd and UpdateBounds call
 * it too, so a new or resized window gets the whole state again.
 */
#include <windows.h>

#include <commctrl.h>

#include "classlib/StatusBar.h"

#include <algorithm>

namespace classlib {

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner)
{
    SetColor(clBtnFace);
    TControl::UpdateBounds(0, 0, 200, DefaultHeight());
    SetAlign(alBottom);
}

int TStatusBar::DefaultHeight() const
{
    // The text height may be negative, hence abs; 10 pixels at 96 PPI are added as a margin. A
    // font height of -12 at 96 PPI gives 22, and -18 at 144 PPI gives 18 + 15 = 33.
    return std::abs(Font().Height()) + MulDiv(10, CurrentPPI(), 96);
}

void TStatusBar::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.WinClassName = STATUSCLASSNAMEW;
    // The layout places the bar (no self-alignment, no self-sizing).
    Params.Style |= CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;
    if (fSizeGrip)
        Params.Style |= SBARS_SIZEGRIP;
    Params.ExStyle &= ~static_cast<DWORD>(WS_EX_CONTROLPARENT);
}

void TStatusBar::CreateWnd()
{
    TWinControl::CreateWnd();
    UpdatePanels();
}

void TStatusBar::UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TWinControl::UpdateBounds(ALeft, ATop, AWidth, AHeight);
    UpdatePanels();
}

void TStatusBar::FontChanged()
{
    TWinControl::FontChanged();
    SetHeight(DefaultHeight());
}

const TStatusPanel& TStatusBar::Panels(int Index) const
{
    CheckIndex(Index);
    return fPanels[static_cast<std::size_t>(Index)];
}

void TStatusBar::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= PanelCount())
        throw EListError(L"Status panel index out of bounds (" + std::to_wstring(Index) + L")");
}

int TStatusBar::AddPanel(const std::wstring& Text, int Width, TAlignment Alignment)
{
    // The platform's status window has at most 256 parts.
    if (PanelCount() >= 255)
        throw EInvalidOpException(L"Too many status panels");
    TStatusPanel panel;
    panel.fText = Text;
    panel.fWidth = std::max(0, Width);
    panel.fAlignment = Alignment;
    fPanels.push_back(panel);
    UpdatePanels();
    return PanelCount() - 1;
}

void TStatusBar::DeletePanel(int Index)
{
    CheckIndex(Index);
    fPanels.erase(fPanels.begin() + Index);
    UpdatePanels();
}

void TStatusBar::ClearPanels()
{
    fPanels.clear();
    UpdatePanels();
}

void TStatusBar::SetPanelText(int Index, const std::wstring& Value)
{
    CheckIndex(Index);
    fPanels[static_cast<std::size_t>(Index)].fText = Value;
    UpdatePanels();
}

void TStatusBar::SetPanelWidth(int Index, int Value)
{
    CheckIndex(Index);
    fPanels[static_cast<std::size_t>(Index)].fWidth = std::max(0, Value);
    UpdatePanels();
}

void TStatusBar::SetSimplePanel(bool Value)
{
    if (Value != fSimplePanel) {
        fSimplePanel = Value;
        UpdatePanels();
    }
}

void TStatusBar::SetSimpleText(const std::wstring& Value)
{
    fSimpleText = Value;
    UpdatePanels();
}

void TStatusBar::SetSizeGrip(bool Value)
{
    if (Value != fSizeGrip) {
        fSizeGrip = Value;
        // The grip is a window style read in CreateParams, so an existing window has to be made
        // anew.
        if (HandleAllocated())
            RecreateWnd();
    }
}

void TStatusBar::UpdatePanels()
{
    if (!HandleAllocated())
        return;
    HWND wnd = HandleValue();
    SendMessageW(wnd, SB_SIMPLE, fSimplePanel, 0);
    // In simple mode panel changes are only stored; they reach the window when the mode is
    // switched off and this method runs again.
    if (fSimplePanel) {
        SendMessageW(wnd, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(fSimpleText.c_str()));
        return;
    }
    std::vector<int> edges;
    int x = 0;
    for (std::size_t i = 0; i < fPanels.size(); ++i) {
        x += fPanels[i].fWidth;
        // SB_SETPARTS wants right edges, not widths, and -1 runs to the window's right border.
        // Widths 50, 80 and 30 give 50, 130 and -1, so the last width has no effect.
        edges.push_back(i + 1 == fPanels.size() ? -1 : x);
    }
    // Without panels the window still gets one part over its full width.
    if (edges.empty())
        edges.push_back(-1);
    SendMessageW(wnd, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    for (std::size_t i = 0; i < fPanels.size(); ++i) {
        // Tabs in the text centre or right-align it (the status window's own rule).
        std::wstring text = fPanels[i].fText;
        if (fPanels[i].fAlignment == taCenter)
            text = L"\t" + text;
        else if (fPanels[i].fAlignment == taRightJustify)
            text = L"\t\t" + text;
        SendMessageW(wnd, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

std::wstring TStatusBar::PartText(int Part) const
{
    if (!HandleAllocated())
        return {};
    HWND wnd = HandleValue();
    // In simple mode the window answers for its one part whatever index is asked (SB_SIMPLEID is for
    // setting only).
    WPARAM which = fSimplePanel ? 0 : static_cast<WPARAM>(Part);
    // The low word holds the length; the high word tells how the text is drawn.
    int length = LOWORD(SendMessageW(wnd, SB_GETTEXTLENGTHW, which, 0));
    // One character more than the length, for the terminating null that the window writes; the
    // resize below drops it again.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(wnd, SB_GETTEXTW, which, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

} // namespace classlib
