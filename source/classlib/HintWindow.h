#pragma once
// A hint window: a small top-most popup showing a text in the hint colours and font, placed by its
// owner (list and tree info tips show the tip over the item under the cursor).

#include <windows.h>

#include "classlib/Controls.h"

#include <string>

namespace classlib {

class THintWindow : public TWinControl {
public:
    explicit THintWindow(TComponent* AOwner);

    // The window rectangle (at 0, 0) the text needs, wrapped at MaxWidth pixels.
    TRect CalcHintRect(int MaxWidth, const std::wstring& AHint);
    // Shows the text in Rect (screen coordinates), kept inside the monitor's work area.
    void ActivateHint(const TRect& Rect, const std::wstring& AHint);
    // Hides the window.
    void ReleaseHandle();
    bool Active() const noexcept { return fActive; }

protected:
    void CreateParams(TCreateParams& Params) override;
    void Paint(HDC DC) override;
    void WndProc(TMessage& Message) override;

private:
    bool fActive = false;
};

} // namespace classlib
