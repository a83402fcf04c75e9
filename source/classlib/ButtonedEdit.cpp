/*
 * Puts up to two clickable images inside an edit control, each drawn by a small child window. A
 * button object holds the state, its glyph window paints that state and turns mouse messages into
 * changes of it, and the editor does the layout. Setters, image list changes, resizing and window
 * creation all end in UpdateEditMargins, which places the glyphs and sets the text margins. A
 * completed click travels from the glyph to the editor's ButtonClicked, which opens the button's
 * menu or fires the event for that side. Glyphs refer to their buttons, so they have to be
 * destroyed first.
 */
#include <windows.h>

#include "classlib/ButtonedEdit.h"
#include "classlib/Menus.h"
#include "platform/UniqueAny.h"

#include <algorithm>

namespace classlib {

// The window of one button: paints the image for the state and reports clicks.
class TEditButtonGlyph : public TWinControl {
public:
    TEditButtonGlyph(TCustomButtonedEdit& Editor, TEditButton& Button) : TWinControl(&Editor), fButton(Button)
    {
        // Stays hidden until UpdateEditMargins finds both a visible button and an image list.
        SetVisible(false);
    }

protected:
    void CreateParams(TCreateParams& Params) override
    {
        TWinControl::CreateParams(Params);
        // Keeps the Tab key from stopping at the button, so keyboard focus stays with the text.
        Params.Style &= ~static_cast<DWORD>(WS_TABSTOP);
        Params.ExStyle &= ~static_cast<DWORD>(WS_EX_CONTROLPARENT);
    }

    void PaintBackground(HDC DC) override
    {
        RECT r;
        GetClientRect(HandleValue(), &r);
        platform::UniqueBrush brush(CreateSolidBrush(ColorToRGB(fButton.fEditor.Color())));
        FillRect(DC, &r, brush.Get());
    }

    void Paint(HDC DC) override
    {
        TCustomImageList* images = fButton.fEditor.Images();
        int index = fButton.CurrentImageIndex();
        if (!images || index < 0)
            return;
        // UpdateEditMargins makes the glyph 2 pixels wider than an image, so a 16-pixel image in
        // an 18-pixel glyph starts at x = 1.
        int x = (Width() - images->Width()) / 2, y = (Height() - images->Height()) / 2;
        bool enabled = fButton.fEnabled && fButton.fEditor.Enabled();
        // An image meant for the disabled state is drawn as it is. With no such image (-1), a
        // disabled button passes false here along with its ordinary image.
        images->Draw(DC, x, y, index, dsTransparent, itImage, enabled || fButton.fDisabledImageIndex >= 0);
    }

    void WndProc(TMessage& Message) override
    {
        switch (Message.Msg) {
        case WM_LBUTTONDOWN:
            if (fButton.fEnabled) {
                fButton.fPressed = true;
                // With the capture, the button-up message arrives here even when the mouse is
                // released outside the glyph; otherwise fPressed would stay set.
                SetCapture(HandleValue());
                Invalidate();
            }
            return;
        case WM_LBUTTONUP: {
            bool wasPressed = fButton.fPressed;
            fButton.fPressed = false;
            if (GetCapture() == HandleValue())
                ReleaseCapture();
            Invalidate();
            POINT p{GET_X_LPARAM_(Message.LParam), GET_Y_LPARAM_(Message.LParam)};
            RECT r;
            GetClientRect(HandleValue(), &r);
            // A press counts as a click only if it began here and is released inside, so dragging
            // off cancels it. The pressed state and the capture are given up before this call
            // because it may run a menu or an event handler.
            if (wasPressed && PtInRect(&r, p))
                fButton.fEditor.ButtonClicked(fButton);
            return;
        }
        case WM_MOUSEMOVE:
            // TME_LEAVE tracking ends once the leave message is delivered, so it is requested
            // again at each new entry, which fHot marks.
            if (!fButton.fHot) {
                fButton.fHot = true;
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, HandleValue(), 0};
                TrackMouseEvent(&track);
                Invalidate();
            }
            break;
        case WM_MOUSELEAVE:
            fButton.fHot = false;
            Invalidate();
            break;
        case WM_SETCURSOR:
            ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            // TRUE ends cursor processing, so the edit's text cursor does not replace the arrow.
            Message.Result = TRUE;
            return;
        default:
            break;
        }
        TWinControl::WndProc(Message);
    }

private:
    // The cast to short keeps the sign: under capture the mouse can be left of or above the glyph,
    // and 0xFFFB must read as -5, not 65531.
    static int GET_X_LPARAM_(LPARAM lp) { return static_cast<short>(LOWORD(lp)); }
    static int GET_Y_LPARAM_(LPARAM lp) { return static_cast<short>(HIWORD(lp)); }
    TEditButton& fButton;
};

// ---------------------------------------------------------------------------------------------------------
// TEditButton

TEditButton::TEditButton(TCustomButtonedEdit& Editor, TButtonPosition Position) : fEditor(Editor), fPosition(Position) {}

TEditButton::~TEditButton() = default;

// Disabled goes before pressed, and pressed before hot; a state without its own image falls
// through to the next. With image 0, hot 1 and pressed -1, a button held down under the mouse
// shows 1.
int TEditButton::CurrentImageIndex() const noexcept
{
    if ((!fEnabled || !fEditor.Enabled()) && fDisabledImageIndex >= 0)
        return fDisabledImageIndex;
    if (fPressed && fPressedImageIndex >= 0)
        return fPressedImageIndex;
    if (fHot && fHotImageIndex >= 0)
        return fHotImageIndex;
    return fImageIndex;
}

void TEditButton::Changed()
{
    if (fGlyph) {
        fGlyph->SetHint(fHint);
        fGlyph->SetShowHint(!fHint.empty());
        fGlyph->Invalidate();
    }
    fEditor.UpdateEditMargins();
}

void TEditButton::SetImageIndex(int Value)
{
    if (Value != fImageIndex) {
        fImageIndex = Value;
        Changed();
    }
}

void TEditButton::SetHotImageIndex(int Value)
{
    fHotImageIndex = Value;
    Changed();
}

void TEditButton::SetPressedImageIndex(int Value)
{
    fPressedImageIndex = Value;
    Changed();
}

void TEditButton::SetDisabledImageIndex(int Value)
{
    fDisabledImageIndex = Value;
    Changed();
}

void TEditButton::SetVisible(bool Value)
{
    if (Value != fVisible) {
        fVisible = Value;
        Changed();
    }
}

void TEditButton::SetEnabled(bool Value)
{
    if (Value != fEnabled) {
        fEnabled = Value;
        Changed();
    }
}

void TEditButton::SetHint(const std::wstring& Value)
{
    fHint = Value;
    Changed();
}

// ---------------------------------------------------------------------------------------------------------
// TCustomButtonedEdit

TCustomButtonedEdit::TCustomButtonedEdit(TComponent* AOwner)
    : TEdit(AOwner), fLeftButton(std::make_unique<TEditButton>(*this, bpLeft)),
      fRightButton(std::make_unique<TEditButton>(*this, bpRight))
{
    fImageChangeLink.OnChange = [this](TObject*) { UpdateEditMargins(); };
    for (TEditButton* b : {fLeftButton.get(), fRightButton.get()}) {
        b->fGlyph = new TEditButtonGlyph(*this, *b);
        b->fGlyph->SetParent(this);
    }
}

TCustomButtonedEdit::~TCustomButtonedEdit()
{
    if (fImages)
        fImages->UnRegisterChanges(&fImageChangeLink);
    // The glyph controls are owned components and go with the editor; they must not reach the buttons
    // after this point.
    for (TEditButton* b : {fLeftButton.get(), fRightButton.get()}) {
        // Members are destroyed before the base class destroys owned components, so without this
        // the glyphs would outlive the buttons they refer to.
        Free(b->fGlyph);
        b->fGlyph = nullptr;
    }
}

void TCustomButtonedEdit::SetImages(TCustomImageList* Value)
{
    if (Value == fImages)
        return;
    if (fImages) {
        fImages->UnRegisterChanges(&fImageChangeLink);
        fImages->RemoveFreeNotification(this);
    }
    fImages = Value;
    if (Value) {
        Value->RegisterChanges(&fImageChangeLink);
        Value->FreeNotification(this);
    }
    UpdateEditMargins();
}

void TCustomButtonedEdit::Notification(TComponent* AComponent, TOperation Operation)
{
    TEdit::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == static_cast<TComponent*>(fImages)) {
        // Cleared before the layout runs, because UpdateEditMargins would otherwise ask the
        // departing list for its width.
        fImages = nullptr;
        UpdateEditMargins();
    }
}

void TCustomButtonedEdit::CreateParams(TCreateParams& Params)
{
    TEdit::CreateParams(Params);
    // Keeps the edit from painting over the glyph windows.
    Params.Style |= WS_CLIPCHILDREN;
}

void TCustomButtonedEdit::CreateWnd()
{
    TEdit::CreateWnd();
    // Margins belong to the window, so each newly created one needs them set; earlier calls
    // without a handle could only place the glyphs.
    UpdateEditMargins();
}

void TCustomButtonedEdit::UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TEdit::UpdateBounds(ALeft, ATop, AWidth, AHeight);
    UpdateEditMargins();
}

void TCustomButtonedEdit::UpdateEditMargins()
{
    int clientWidth = Width(), clientHeight = Height();
    if (HandleAllocated()) {
        RECT r;
        GetClientRect(HandleValue(), &r);
        clientWidth = r.right;
        clientHeight = r.bottom;
    }
    int buttonWidth = fImages ? fImages->Width() + 2 : 0;
    int left = 0, right = 0;
    for (TEditButton* b : {fLeftButton.get(), fRightButton.get()}) {
        // The glyph is null before the editor's constructor has made it and after the destructor
        // has freed it.
        if (!b->fGlyph)
            continue;
        bool show = b->fVisible && fImages && buttonWidth > 0;
        if (show) {
            // With 16-pixel images and a client width of 120, the right button is 18 wide and
            // starts at 102. In an edit narrower than the button, it starts at 0.
            int x = b->fPosition == bpLeft ? 0 : std::max(0, clientWidth - buttonWidth);
            b->fGlyph->SetBounds(x, 0, buttonWidth, clientHeight);
            (b->fPosition == bpLeft ? left : right) = buttonWidth;
        }
        b->fGlyph->SetVisible(show);
    }
    // Both margins are sent each time, so the margin of a hidden button goes back to 0.
    if (HandleAllocated())
        SendMessageW(HandleValue(), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(left, right));
}

void TCustomButtonedEdit::ButtonClicked(TEditButton& Button)
{
    // A menu takes the place of the click event, which is not fired then.
    if (Button.fDropDownMenu) {
        // The point is relative to the glyph: its left edge, one editor height down.
        POINT p{0, Height()};
        if (Button.fGlyph && Button.fGlyph->HandleAllocated())
            ::ClientToScreen(Button.fGlyph->HandleValue(), &p);
        Button.fDropDownMenu->SetPopupComponent(this);
        Button.fDropDownMenu->Popup(p.x, p.y);
        return;
    }
    if (Button.fPosition == bpLeft)
        DoLeftButtonClick();
    else
        DoRightButtonClick();
}

void TCustomButtonedEdit::DoLeftButtonClick()
{
    if (OnLeftButtonClick)
        OnLeftButtonClick(this);
}

void TCustomButtonedEdit::DoRightButtonClick()
{
    if (OnRightButtonClick)
        OnRightButtonClick(this);
}

} // namespace classlib
