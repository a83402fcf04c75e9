#pragma once
// A status bar on the platform's status window: a row of panels with texts, or one simple text.

#include <windows.h>

#include "classlib/Controls.h"

#include <string>
#include <vector>

namespace classlib {

class TStatusBar;

class TStatusPanel {
public:
    const std::wstring& Text() const noexcept { return fText; }
    int Width() const noexcept { return fWidth; }
    TAlignment Alignment() const noexcept { return fAlignment; }

private:
    friend class TStatusBar;
    std::wstring fText;
    int fWidth = 50;
    TAlignment fAlignment = taLeftJustify;
};

class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* AOwner);

    // Panels, left to right; the last one takes the rest of the width.
    int PanelCount() const noexcept { return static_cast<int>(fPanels.size()); }
    const TStatusPanel& Panels(int Index) const;
    int AddPanel(const std::wstring& Text, int Width, TAlignment Alignment = taLeftJustify);
    void DeletePanel(int Index);
    void ClearPanels();
    void SetPanelText(int Index, const std::wstring& Value);
    void SetPanelWidth(int Index, int Value);
    // One text over the whole bar instead of the panels.
    bool SimplePanel() const noexcept { return fSimplePanel; }
    void SetSimplePanel(bool Value);
    const std::wstring& SimpleText() const noexcept { return fSimpleText; }
    void SetSimpleText(const std::wstring& Value);
    bool SizeGrip() const noexcept { return fSizeGrip; }
    void SetSizeGrip(bool Value);
    // The text the window shows in a part (for checks): read back from the platform.
    std::wstring PartText(int Part) const;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void FontChanged() override;

private:
    void CheckIndex(int Index) const;
    void UpdatePanels();
    int DefaultHeight() const;
    std::vector<TStatusPanel> fPanels;
    bool fSimplePanel = false;
    std::wstring fSimpleText;
    bool fSizeGrip = true;
};

} // namespace classlib
