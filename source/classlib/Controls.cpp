// TControl and TWinControl: bounds, layout, scaling, windows and their messages.
#include <windows.h>

#include <commctrl.h>

#include "classlib/Controls.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/Forms.h"
#include "classlib/Menus.h"
#include "classlib/StyleHooks.h"
#include "classlib/Themes.h"
#include "classlib/Screen.h"

#include <algorithm>
#include <unordered_map>

namespace classlib {

namespace {

// Window class name used for controls whose CreateParams leaves WinClassName empty.
// RegisterOwnClass and CreateHandle both refer to it, so the two must keep naming the same class
// or window creation fails.
constexpr const wchar_t* kOwnClassName = L"NavoraControl";

// The control of each window the library made. The window procedures look it up on every message, so it
// is kept in the process: a window property or the common controls' subclass chain can cost a round trip
// to the window server per message on some platforms, which a list or tree filled with thousands of items
// pays thousands of times.
class HandleRegistry {
public:
    // Assignment replaces an entry already held for the handle, so a window has one control at a
    // time and the latest one attached wins.
    void Add(HWND Wnd, TWinControl* Control)
    {
        AcquireSRWLockExclusive(&fLock);
        fControls[Wnd] = Control;
        ReleaseSRWLockExclusive(&fLock);
    }
    // Erases the entry only while it still belongs to the given control. The system may reuse a
    // handle value after a window is gone, and a late removal must not drop the control that has
    // since been registered under it.
    void Remove(HWND Wnd, const TWinControl* Control)
    {
        AcquireSRWLockExclusive(&fLock);
        if (auto it = fControls.find(Wnd); it != fControls.end() && it->second == Control)
            fControls.erase(it);
        ReleaseSRWLockExclusive(&fLock);
    }
    // Takes the lock in shared mode, so lookups from several threads do not block one another.
    // Null means that no control of the library is attached to the window. The lock covers the map
    // only and is released before the caller uses the pointer.
    TWinControl* Find(HWND Wnd)
    {
        AcquireSRWLockShared(&fLock);
        auto it = fControls.find(Wnd);
        TWinControl* control = it == fControls.end() ? nullptr : it->second;
        ReleaseSRWLockShared(&fLock);
        return control;
    }

private:
    SRWLOCK fLock = SRWLOCK_INIT;
    std::unordered_map<HWND, TWinControl*> fControls;
};

// Never destroyed: windows may still get messages while static objects go.
HandleRegistry& Registry()
{
    static HandleRegistry* registry = new HandleRegistry;
    return *registry;
}

// Identifier given to the next child window. It only counts up, so siblings get different values.
// ReflectToChild depends on that when it looks up the sender of WM_MEASUREITEM, a message that
// carries an identifier and no window handle.
int gNextChildId = 100;

// Computes v * m / d with a 64-bit intermediate product and rounds to the nearest integer, where
// plain division would truncate. Going from 96 to 120 turns 15 into 19 (18.75 rounded). MulDiv
// returns -1 when d is zero, so d must be a valid resolution.
int ScaleValue(int v, int m, int d)
{
    return MulDiv(v, m, d);
}

} // namespace

// The platform's entry points into the controls (static members keep the controls' protected parts
// reachable from the callbacks).
struct WinControlAccess {
    // Binds window and control during creation. Messages sent before WM_NCCREATE find no control
    // and get default handling. WM_NCCREATE then brings the pointer CreateHandle passed as the
    // creation parameter, and from there on the registry finds it. That pointer must be passed as
    // a TWinControl*, because it is cast back from void* to exactly that type.
    static LRESULT CALLBACK OwnWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        TWinControl* control = TWinControl::FindControl(wnd);
        if (!control && msg == WM_NCCREATE) {
            control = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            if (control)
                control->AttachHandle(wnd);
        }
        if (control)
            return control->MainWndProc(msg, wp, lp);
        return DefWindowProcW(wnd, msg, wp, lp);
    }

    // The procedure put in front of a platform control's own.
    static LRESULT CALLBACK SubclassProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        TWinControl* control = TWinControl::FindControl(wnd);
        if (control && control->fHandle == wnd && control->fDefWndProc)
            return control->MainWndProc(msg, wp, lp);
        // A window its control has let go of: the class's own procedure.
        return CallWindowProcW(reinterpret_cast<WNDPROC>(GetClassLongPtrW(wnd, GCLP_WNDPROC)), wnd, msg, wp, lp);
    }

    // Hands a message to the handling underneath the control: DefWindowProcW for the library's own
    // class, the saved procedure for a subclassed platform control. The last branch covers a
    // platform window whose procedure is not saved, and asks the class for it. Calling the
    // window's current procedure instead could come straight back here.
    static LRESULT CallDefault(TWinControl& control, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (control.fOwnClass)
            return DefWindowProcW(control.fHandle, msg, wp, lp);
        if (control.fDefWndProc)
            return CallWindowProcW(control.fDefWndProc, control.fHandle, msg, wp, lp);
        return CallWindowProcW(reinterpret_cast<WNDPROC>(GetClassLongPtrW(control.fHandle, GCLP_WNDPROC)),
                               control.fHandle, msg, wp, lp);
    }

    static void RegisterOwnClass()
    {
        // The static initializer runs once, on the first control of the own class, and later calls
        // do nothing. A failed registration is not reported here: CreateWindowExW then fails and
        // CreateHandle raises the error.
        static bool registered = [] {
            WNDCLASSEXW wc{sizeof(wc)};
            // Without CS_DBLCLKS the system sends a second WM_LBUTTONDOWN in place of
            // WM_LBUTTONDBLCLK, and OnDblClick would not fire for controls of this class.
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = OwnWindowProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = kOwnClassName;
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
    }
};

// GetKeyState sets the high bit of its 16-bit result while a key is down, which makes the value
// negative; hence the tests against zero. It reports the state as of the message being processed,
// not that of the physical keyboard at this instant.
TShiftState KeyboardShiftState()
{
    TShiftState s;
    if (GetKeyState(VK_SHIFT) < 0)
        s.Include(ssShift);
    if (GetKeyState(VK_CONTROL) < 0)
        s.Include(ssCtrl);
    if (GetKeyState(VK_MENU) < 0)
        s.Include(ssAlt);
    return s;
}

// Shift, Ctrl and the buttons come from the message's own flags. Those flags have no bit for Alt,
// so it is asked of the keyboard state.
TShiftState MouseShiftState(WPARAM wParam)
{
    TShiftState s;
    if (wParam & MK_SHIFT)
        s.Include(ssShift);
    if (wParam & MK_CONTROL)
        s.Include(ssCtrl);
    if (GetKeyState(VK_MENU) < 0)
        s.Include(ssAlt);
    if (wParam & MK_LBUTTON)
        s.Include(ssLeft);
    if (wParam & MK_RBUTTON)
        s.Include(ssRight);
    if (wParam & MK_MBUTTON)
        s.Include(ssMiddle);
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// TSizeConstraints, TMargins

void TSizeConstraints::SetMinWidth(int v)
{
    if (v != fMinWidth) {
        fMinWidth = v;
        Changed();
    }
}
void TSizeConstraints::SetMinHeight(int v)
{
    if (v != fMinHeight) {
        fMinHeight = v;
        Changed();
    }
}
void TSizeConstraints::SetMaxWidth(int v)
{
    if (v != fMaxWidth) {
        fMaxWidth = v;
        Changed();
    }
}
void TSizeConstraints::SetMaxHeight(int v)
{
    if (v != fMaxHeight) {
        fMaxHeight = v;
        Changed();
    }
}

// Copies the four limits directly and reports once at the end. Going through the setters would
// resize the control after each value, with a mix of old and new limits in force.
void TSizeConstraints::Assign(const TPersistent& Source)
{
    auto* c = dynamic_cast<const TSizeConstraints*>(&Source);
    if (!c) {
        TPersistent::Assign(Source);
        return;
    }
    fMinWidth = c->fMinWidth;
    fMinHeight = c->fMinHeight;
    fMaxWidth = c->fMaxWidth;
    fMaxHeight = c->fMaxHeight;
    Changed();
}

// A maximum of zero or less means no limit. The minimum is applied last and therefore wins over a
// smaller maximum: with a maximum of 100 and a minimum of 150, a width of 200 is first cut to 100
// and then raised to 150.
void TSizeConstraints::Apply(int& Width, int& Height) const noexcept
{
    if (fMaxWidth > 0 && Width > fMaxWidth)
        Width = fMaxWidth;
    if (fMaxHeight > 0 && Height > fMaxHeight)
        Height = fMaxHeight;
    if (Width < fMinWidth)
        Width = fMinWidth;
    if (Height < fMinHeight)
        Height = fMinHeight;
}

// Changes the limits without raising OnChange. TControl::ScaleForPPI scales limits, margins and
// bounds in turn, and a notification here would apply the new limits to the bounds that are still
// unscaled. A zero limit stays zero.
void TSizeConstraints::Scale(int M, int D) noexcept
{
    fMinWidth = ScaleValue(fMinWidth, M, D);
    fMinHeight = ScaleValue(fMinHeight, M, D);
    fMaxWidth = ScaleValue(fMaxWidth, M, D);
    fMaxHeight = ScaleValue(fMaxHeight, M, D);
}

void TSizeConstraints::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TMargins::SetLeft(int v)
{
    SetBounds(v, fTop, fRight, fBottom);
}
void TMargins::SetTop(int v)
{
    SetBounds(fLeft, v, fRight, fBottom);
}
void TMargins::SetRight(int v)
{
    SetBounds(fLeft, fTop, v, fBottom);
}
void TMargins::SetBottom(int v)
{
    SetBounds(fLeft, fTop, fRight, v);
}

// All four setters end here, so an unchanged value causes no new layout and changing several sides
// in one call raises OnChange once.
void TMargins::SetBounds(int ALeft, int ATop, int ARight, int ABottom)
{
    if (ALeft == fLeft && ATop == fTop && ARight == fRight && ABottom == fBottom)
        return;
    fLeft = ALeft;
    fTop = ATop;
    fRight = ARight;
    fBottom = ABottom;
    Changed();
}

void TMargins::Assign(const TPersistent& Source)
{
    auto* m = dynamic_cast<const TMargins*>(&Source);
    if (!m) {
        TPersistent::Assign(Source);
        return;
    }
    SetBounds(m->fLeft, m->fTop, m->fRight, m->fBottom);
}

void TMargins::Scale(int M, int D) noexcept
{
    fLeft = ScaleValue(fLeft, M, D);
    fTop = ScaleValue(fTop, M, D);
    fRight = ScaleValue(fRight, M, D);
    fBottom = ScaleValue(fBottom, M, D);
}

void TMargins::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), fFont(std::make_unique<TFont>())
{
    // Messages enter through this replaceable function object. The default one calls the virtual
    // WndProc, so code that puts its own function in front can keep the old one and call it for
    // the rest.
    WindowProc = [this](TMessage& m) { WndProc(m); };
    // A direct change of the font makes it the control's own, so the parent's font no longer flows
    // in. Code that changes the font on the parent's behalf, such as ParentFontChanged and
    // ScaleForPPI, has to restore fParentFont afterwards.
    fFont->OnChange = [this](TObject*) {
        fParentFont = false;
        FontChanged();
    };
    // Re-applies the present bounds so that new limits take effect at once, through the same path
    // as any explicit SetBounds, including anchors and layout.
    fConstraints.OnChange = [this](TObject*) { SetBounds(fLeft, fTop, fWidth, fHeight); };
    fMargins.OnChange = [this](TObject*) {
        if (fAlignWithMargins)
            RequestAlign();
    };
}

TControl::~TControl()
{
    // Takes the control out of its parent's lists. A window control has already done this in its
    // own destructor, so fParent is null by then and nothing happens here.
    if (fParent)
        fParent->RemoveControl(this);
}

// Climbs to the topmost control and returns it if it is a form. The result is null for a tree that
// is not placed on one yet, so callers have to test it.
TCustomForm* TControl::GetParentForm() const
{
    const TControl* c = this;
    while (c->fParent)
        c = c->fParent;
    return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

void TControl::SetParent(TWinControl* AParent)
{
    if (fParent == AParent)
        return;
    if (AParent == this)
        throw EInvalidOpException(L"A control cannot be its own parent");
    if (fParent)
        fParent->RemoveControl(this);
    if (AParent)
        AParent->InsertControl(this);
}

// The entry for explicit changes of position or size. The control's own sizing comes first and the
// constraints have the last word on it. The resulting bounds become the new reference for
// anchoring, and then the parent lays out again, which may move an aligned control back to its
// edge.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    AdjustSize(AWidth, AHeight);
    fConstraints.Apply(AWidth, AHeight);
    UpdateBounds(ALeft, ATop, AWidth, AHeight);
    UpdateAnchorRules();
    RequestAlign();
}

// Used by the parent's layout. It leaves the anchor reference alone and asks for no new layout, in
// contrast to SetBounds. Were the reference updated here, later resizes would build on already
// rounded positions.
void TControl::SetBoundsFromLayout(int ALeft, int ATop, int AWidth, int AHeight)
{
    fConstraints.Apply(AWidth, AHeight);
    UpdateBounds(ALeft, ATop, AWidth, AHeight);
}

// Stores the bounds, with negative sizes becoming zero. OnResize is raised after all four fields
// are set, so a handler sees the complete new bounds; a mere move does not raise it.
void TControl::UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (AWidth < 0)
        AWidth = 0;
    if (AHeight < 0)
        AHeight = 0;
    bool resized = AWidth != fWidth || AHeight != fHeight;
    fLeft = ALeft;
    fTop = ATop;
    fWidth = AWidth;
    fHeight = AHeight;
    if (resized)
        DoResize();
}

void TControl::AdjustSize(int&, int&) const {}

// Remembers the bounds together with the size of the parent's layout area at that moment.
// AlignControls later derives positions from the difference to this pair, so both must be taken
// together. Without a parent the pair is invalid and anchoring skips the control.
void TControl::UpdateAnchorRules()
{
    fAnchorBounds = BoundsRect();
    if (fParent) {
        TRect r = fParent->AlignRect();
        fAnchorParentSize = {r.Width(), r.Height()};
        fAnchorValid = true;
    } else {
        fAnchorValid = false;
    }
}

void TControl::RequestAlign()
{
    if (fParent)
        fParent->AlignChildren();
}

TRect TControl::ClientRect() const
{
    return {0, 0, fWidth, fHeight};
}

void TControl::SetClientWidth(int Value)
{
    // Adds the part of the width that is not client area. With a width of 200 and a client width
    // of 184, asking for 300 sets the width to 316.
    SetWidth(Value + (fWidth - ClientWidth()));
}

void TControl::SetClientHeight(int Value)
{
    SetHeight(Value + (fHeight - ClientHeight()));
}

TPoint TControl::ClientOrigin() const
{
    return {0, 0};
}

// A control with a window lets the platform convert. Otherwise the position within the parent is
// converted by the parent, and so on upwards until an ancestor has a window or there is no parent
// left.
TPoint TControl::ClientToScreen(const TPoint& P) const
{
    if (auto* w = dynamic_cast<const TWinControl*>(this); w && w->HandleAllocated()) {
        POINT pt = P;
        ::ClientToScreen(w->HandleValue(), &pt);
        return pt;
    }
    TPoint origin = ClientOrigin() + TPoint{fLeft, fTop};
    if (fParent)
        origin = fParent->ClientToScreen(origin);
    return P + origin;
}

TPoint TControl::ScreenToClient(const TPoint& P) const
{
    // The screen position of the client origin is the whole offset, so subtracting it reverses
    // ClientToScreen without a second walk up the parents.
    TPoint zero = ClientToScreen({0, 0});
    return P - zero;
}

void TControl::SetAlign(TAlign Value)
{
    if (fAlign == Value)
        return;
    // Leaving alignment makes the position the layout last gave the control its new anchor
    // reference. The older reference would send it back towards where it stood before it was
    // aligned.
    fAlign = Value;
    if (Value == alNone)
        UpdateAnchorRules();
    RequestAlign();
}

void TControl::SetAnchors(TAnchors Value)
{
    if (fAnchors == Value)
        return;
    fAnchors = Value;
    UpdateAnchorRules();
}

void TControl::SetAlignWithMargins(bool Value)
{
    if (fAlignWithMargins == Value)
        return;
    fAlignWithMargins = Value;
    RequestAlign();
}

void TControl::SetVisible(bool Value)
{
    if (fVisible == Value)
        return;
    fVisible = Value;
    VisibleChanged();
    RequestAlign();
}

// Requires every ancestor to be showing as well. With no parent the answer here is false, so a
// top-level control depends on an override to report true.
bool TControl::Showing() const
{
    return fVisible && fParent && fParent->Showing();
}

void TControl::SetEnabled(bool Value)
{
    if (fEnabled == Value)
        return;
    fEnabled = Value;
    EnabledChanged();
}

void TControl::SetParentFont(bool Value)
{
    fParentFont = Value;
    if (Value)
        ParentFontChanged();
}

// Takes the parent's font only while the control follows it and has a parent. SetParentFont may
// set the flag earlier, and InsertControl calls this again once there is a parent to copy from.
void TControl::ParentFontChanged()
{
    if (!fParentFont || !fParent)
        return;
    fFont->Assign(fParent->Font());
    fParentFont = true; // Assign went through OnChange, which clears it
    FontChanged();
}

void TControl::SetColor(TColor Value)
{
    if (fColor == Value)
        return;
    fColor = Value;
    fParentColor = false;
    ColorChanged();
}

void TControl::SetParentColor(bool Value)
{
    fParentColor = Value;
    if (Value)
        ParentColorChanged();
}

// Writes fColor directly because SetColor would clear fParentColor and end the inheritance.
void TControl::ParentColorChanged()
{
    if (!fParentColor || !fParent)
        return;
    fColor = fParent->Color();
    ColorChanged();
}

std::wstring TControl::Text() const
{
    return fText;
}

void TControl::SetText(const std::wstring& Value)
{
    if (fText == Value)
        return;
    fText = Value;
    TextChanged();
}

void TControl::SetHint(const std::wstring& Value)
{
    if (fHint == Value)
        return;
    fHint = Value;
    HintChanged();
}

void TControl::SetShowHint(bool Value)
{
    if (fShowHint == Value)
        return;
    fShowHint = Value;
    HintChanged();
}

void TControl::HintChanged() {}

// A hint may hold two texts separated by a bar: "Save|Saves the file" gives "Save" here, for the
// tooltip, and "Saves the file" from GetLongHint. Without a bar both functions return the whole
// text.
std::wstring GetShortHint(const std::wstring& Hint)
{
    size_t bar = Hint.find(L'|');
    return bar == std::wstring::npos ? Hint : Hint.substr(0, bar);
}

std::wstring GetLongHint(const std::wstring& Hint)
{
    size_t bar = Hint.find(L'|');
    return bar == std::wstring::npos ? Hint : Hint.substr(bar + 1);
}

// The menu may be destroyed before the control. Registering for its free notification lets
// Notification clear the pointer, and the registration with the previous menu is withdrawn first.
void TControl::SetPopupMenu(TPopupMenu* Value)
{
    if (fPopupMenu == Value)
        return;
    if (fPopupMenu)
        fPopupMenu->RemoveFreeNotification(this);
    fPopupMenu = Value;
    if (fPopupMenu)
        fPopupMenu->FreeNotification(this);
}

void TControl::DoMouseEnter()
{
    if (!fHint.empty())
        Application().SetHint(GetLongHint(fHint));
    if (OnMouseEnter)
        OnMouseEnter(this);
}

// Clears the application's hint only if it is still this control's text. Another control may have
// set its own in the meantime, and that one has to stay.
void TControl::DoMouseLeave()
{
    if (!fHint.empty() && Application().Hint() == GetLongHint(fHint))
        Application().SetHint(L"");
    if (OnMouseLeave)
        OnMouseLeave(this);
}

bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    return handled;
}

// The handler comes first and can suppress the menu by reporting the request as handled. False
// tells the caller that nothing was shown, so that WM_CONTEXTMENU goes on to default handling. The
// position (-1, -1) stands for a request from the keyboard; the menu then opens at the middle of
// the client area.
bool TControl::DoContextPopup(TPoint MousePos)
{
    bool handled = false;
    if (OnContextPopup)
        OnContextPopup(this, MousePos, handled);
    if (handled)
        return true;
    if (!fPopupMenu || !fPopupMenu->AutoPopup())
        return false;
    if (MousePos.X == -1 && MousePos.Y == -1)
        MousePos = TPoint(ClientWidth() / 2, ClientHeight() / 2);
    TPoint screen = ClientToScreen(MousePos);
    fPopupMenu->SetPopupComponent(this);
    fPopupMenu->Popup(screen.X, screen.Y);
    return true;
}

// Scales by the ratio of new to current resolution: from 96 to 144 a width of 100 becomes 150.
// Rounding makes repeated changes inexact. The anchor reference is scaled along with the bounds,
// so a later resize of the parent computes from values in the same unit.
void TControl::ScaleForPPI(int NewPPI)
{
    if (NewPPI <= 0 || NewPPI == fCurrentPPI)
        return;
    const int m = NewPPI, d = fCurrentPPI;
    fConstraints.Scale(m, d);
    fMargins.Scale(m, d);
    fAnchorBounds = Bounds(ScaleValue(fAnchorBounds.Left, m, d), ScaleValue(fAnchorBounds.Top, m, d),
                           ScaleValue(fAnchorBounds.Width(), m, d), ScaleValue(fAnchorBounds.Height(), m, d));
    fAnchorParentSize = {ScaleValue(fAnchorParentSize.cx, m, d), ScaleValue(fAnchorParentSize.cy, m, d)};
    fCurrentPPI = NewPPI;
    // Scaling the font can run its change handler, which marks the font as the control's own. The
    // saved flag keeps a control that follows its parent's font following it.
    bool parentFont = fParentFont;
    fFont->ScaleForPPI(NewPPI);
    fParentFont = parentFont;
    UpdateBounds(ScaleValue(fLeft, m, d), ScaleValue(fTop, m, d), ScaleValue(fWidth, m, d), ScaleValue(fHeight, m, d));
}

void TControl::Click()
{
    DoClick();
}

void TControl::Invalidate() {}

void TControl::BringToFront()
{
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated())
        SetWindowPos(w->HandleValue(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Sends a message to the control without a window being needed. It passes through WindowProc like
// a platform message, so replaced procedures see it too.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam)
{
    TMessage m{Msg, WParam, LParam, 0};
    if (WindowProc)
        WindowProc(m);
    else
        WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& Message)
{
    // The halves are read as signed values because a coordinate can be negative, for example while
    // the mouse is captured outside the window or on a screen left of the main one: 0xFFFB is -5,
    // not 65531.
    const int x = static_cast<short>(LOWORD(Message.LParam));
    const int y = static_cast<short>(HIWORD(Message.LParam));
    switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        DoMouseDown(Message.Msg == WM_LBUTTONDOWN   ? mbLeft
                    : Message.Msg == WM_RBUTTONDOWN ? mbRight
                                                    : mbMiddle,
                    MouseShiftState(Message.WParam), x, y);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        DoMouseUp(Message.Msg == WM_LBUTTONUP ? mbLeft : Message.Msg == WM_RBUTTONUP ? mbRight : mbMiddle,
                  MouseShiftState(Message.WParam), x, y);
        break;
    case WM_MOUSEMOVE:
        // The first move since the pointer was away counts as the entry. The flag holds until
        // WM_MOUSELEAVE, which is requested in TWinControl::WndProc before a move gets here.
        if (!fMouseInClient) {
            fMouseInClient = true;
            DoMouseEnter();
        }
        DoMouseMove(MouseShiftState(Message.WParam), x, y);
        break;
    case WM_MOUSELEAVE:
        if (fMouseInClient) {
            fMouseInClient = false;
            DoMouseLeave();
        }
        break;
    case WM_MOUSEWHEEL: {
        // Wheel messages carry screen coordinates, in contrast to the other mouse messages handled
        // here. A handled wheel returns early, since the platform's default handling would pass it
        // on to the parent window.
        TPoint client = ScreenToClient(TPoint(x, y));
        if (DoMouseWheel(MouseShiftState(GET_KEYSTATE_WPARAM(Message.WParam)), GET_WHEEL_DELTA_WPARAM(Message.WParam),
                         client)) {
            Message.Result = 0;
            return;
        }
        break;
    }
    case WM_LBUTTONDBLCLK:
        // A double click replaces the second button-down message, so the button-down handler is
        // called here as well, with ssDouble added, before OnDblClick.
        DoMouseDown(mbLeft, MouseShiftState(Message.WParam) + TShiftState{ssDouble}, x, y);
        DoDblClick();
        break;
    default:
        break;
    }
    DefaultHandler(Message);
}

void TControl::DefaultHandler(TMessage&) {}

void TControl::DoClick()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DoDblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::DoResize()
{
    if (OnResize)
        OnResize(this);
}

void TControl::DoMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::DoMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::DoMouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TControl::FontChanged() {}
void TControl::ColorChanged() {}
void TControl::TextChanged() {}
void TControl::EnabledChanged() {}
void TControl::VisibleChanged() {}

void TControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == fPopupMenu)
        fPopupMenu = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner)
{
    fPadding.OnChange = [this](TObject*) { AlignChildren(); };
}

TWinControl::~TWinControl()
{
    Destroying();
    // Owned components and child controls go while this object is still a TWinControl.
    DestroyComponents();
    // Deleting a child makes its destructor call RemoveControl, which shortens fControls; that is
    // what ends this loop. Taking the last one avoids shifting the rest and needs no iterator that
    // the removal would invalidate.
    while (!fControls.empty())
        delete fControls.back();
    DestroyHandle();
    // The removal happens here and not only in ~TControl, because the parent's tab list holds
    // TWinControl pointers and should be searched while this object still is one.
    if (Parent())
        Parent()->RemoveControl(this);
}

TWinControl* TWinControl::FindControl(HWND Wnd)
{
    if (!Wnd)
        return nullptr;
    return Registry().Find(Wnd);
}

// Creates the window on first use, and through CreateHandle those of its parents too. Code that
// only wants to know whether there is a window should use HandleAllocated or HandleValue, as this
// file does elsewhere.
HWND TWinControl::Handle()
{
    if (!fHandle)
        CreateHandle();
    return fHandle;
}

// Fills in the defaults that derived classes adjust before the window is made. Without a parent
// the style stays as TCreateParams has it, and a derived class decides what kind of top-level
// window it wants.
void TWinControl::CreateParams(TCreateParams& Params)
{
    Params.Caption = fText;
    Params.X = Left();
    Params.Y = Top();
    Params.Width = Width();
    Params.Height = Height();
    if (Parent()) {
        Params.Style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        if (Visible())
            Params.Style |= WS_VISIBLE;
        if (fTabStop)
            Params.Style |= WS_TABSTOP;
        Params.ExStyle |= WS_EX_CONTROLPARENT;
    }
    if (!Enabled())
        Params.Style |= WS_DISABLED;
}

void TWinControl::CreateHandle()
{
    if (fHandle)
        return;
    TCreateParams params;
    CreateParams(params);
    // Asking for the parent's handle may create the parent's window, whose CreateChildHandles then
    // creates this control's window as well. The test that follows prevents a second one.
    if (Parent())
        params.WndParent = Parent()->Handle();
    if (fHandle) // making the parent's window made this one too
        return;
    HMENU id = Parent() ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(gNextChildId++)) : nullptr;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (params.WinClassName.empty()) {
        WinControlAccess::RegisterOwnClass();
        // Set before the window is created, because messages already arrive during CreateWindowExW
        // and CallDefault chooses the default handling by this flag.
        fOwnClass = true;
        HWND wnd = CreateWindowExW(params.ExStyle, kOwnClassName, params.Caption.c_str(), params.Style, params.X,
                                   params.Y, params.Width, params.Height, params.WndParent, id, instance, this);
        if (!wnd)
            RaiseLastOSError();
    } else {
        fOwnClass = false;
        HWND wnd = CreateWindowExW(params.ExStyle, params.WinClassName.c_str(), params.Caption.c_str(),
                                   params.Style, params.X, params.Y, params.Width, params.Height, params.WndParent,
                                   id, instance, nullptr);
        if (!wnd)
            RaiseLastOSError();
        // A platform class knows nothing of the control, so handle and procedure are attached
        // after creation; messages sent while the window was being created have gone to the
        // platform's procedure alone. The handle is registered first, so SubclassProc finds its
        // control as soon as it is in place.
        AttachHandle(wnd);
        fDefWndProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WinControlAccess::SubclassProc)));
    }
    // The font goes in before CreateWnd, so derived classes can measure or fill the control with
    // the final font. Child windows follow last, when this window is fully set up.
    SendMessageW(fHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), FALSE);
    CreateWnd();
    CreateChildHandles();
    HintChanged();
}

void TWinControl::HintChanged()
{
    TCustomForm* form = GetParentForm();
    if (!fHandle || !form || form == this)
        return;
    // The tooltip tool is identified by the form's window together with this control's window.
    // DestroyHandle fills in the same pair to remove it. Depending on whether the tool is known
    // and a text is wanted, it is then added, given a new text, or deleted.
    HWND tip = form->HintWindow(ShowHint() && !Hint().empty());
    if (!tip)
        return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = form->HandleValue();
    ti.uId = reinterpret_cast<UINT_PTR>(fHandle);
    // Without a text buffer the query only tells whether the tool exists: with one it would copy the old
    // text over the new (past its end when the old one is longer).
    bool known = SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
    std::wstring text = GetShortHint(Hint());
    ti.lpszText = text.data();
    if (!ShowHint() || text.empty()) {
        if (known)
            SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    } else if (known) {
        SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    } else {
        SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

void TWinControl::AttachHandle(HWND Wnd)
{
    fHandle = Wnd;
    Registry().Add(Wnd, this);
}

// Can be called twice: WM_NCDESTROY leads here during DestroyWindow, and the call in DestroyHandle
// then finds no handle and returns.
void TWinControl::DetachHandle()
{
    if (!fHandle)
        return;
    // The platform control gets its own procedure back unless another one was put in front since.
    if (!fOwnClass && fDefWndProc &&
        GetWindowLongPtrW(fHandle, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&WinControlAccess::SubclassProc))
        SetWindowLongPtrW(fHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(fDefWndProc));
    Registry().Remove(fHandle, this);
    fDefWndProc = nullptr;
    fHandle = nullptr;
}

void TWinControl::CreateWnd()
{
    // A custom style paints through the hook registered for the control's class.
    if (!StyleServices().IsSystemStyle() && !fStyleHook)
        TStyleEngine::HookControl(this);
}

void TWinControl::DestroyWnd() {}

void TWinControl::CreateChildHandles()
{
    // Works on a copy of the list, because creating a window runs control code that may add or
    // remove children. Children that already have a window are skipped.
    for (TControl* c : std::vector<TControl*>(fControls))
        if (auto* w = dynamic_cast<TWinControl*>(c); w && !w->fHandle)
            w->CreateHandle();
}

void TWinControl::DestroyHandle()
{
    if (!fHandle)
        return;
    // Children save their state first: destroying this window destroys theirs.
    for (TControl* c : fControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->DestroyHandle();
    // During destruction the derived parts of the object are already gone, so their DestroyWnd
    // overrides could not run. State needs saving only when the window may be made again, as in
    // RecreateWnd.
    if (!ComponentState().Contains(csDestroying))
        DestroyWnd();
    if (TCustomForm* form = GetParentForm(); form && form != this)
        if (HWND tip = form->HintWindow(false)) {
            TTTOOLINFOW ti{};
            ti.cbSize = sizeof(ti);
            ti.hwnd = form->HandleValue();
            ti.uId = reinterpret_cast<UINT_PTR>(fHandle);
            SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
    // While this is set, MainWndProc sends messages straight to the default handling, so tearing
    // the window down does not call the control's handlers.
    fDestroyingHandle = true;
    HWND wnd = fHandle;
    DestroyWindow(wnd);
    DetachHandle(); // in case the window went without WM_NCDESTROY reaching us
    fDestroyingHandle = false;
}

void TWinControl::RecreateWnd()
{
    if (!fHandle)
        return;
    DestroyHandle();
    CreateHandle();
}

TControl* TWinControl::Controls(int Index) const
{
    if (Index < 0 || Index >= ControlCount())
        throw EListError(L"List index out of bounds (" + std::to_wstring(Index) + L")");
    return fControls[static_cast<size_t>(Index)];
}

// A control counts as containing itself, and null gives false. InsertControl uses this to refuse a
// parent chain that would form a loop.
bool TWinControl::ContainsControl(const TControl* Control) const
{
    for (const TControl* c = Control; c; c = c->Parent())
        if (c == this)
            return true;
    return false;
}

void TWinControl::InsertControl(TControl* AControl)
{
    if (!AControl)
        return;
    if (AControl == this || (dynamic_cast<TWinControl*>(AControl) &&
                             static_cast<TWinControl*>(AControl)->ContainsControl(this)))
        throw EInvalidOpException(L"A control cannot be placed inside itself");
    fControls.push_back(AControl);
    AControl->fParent = this;
    // Size, font and colour are settled before the window is created below, so the window starts
    // out with its final values.
    if (AControl->CurrentPPI() != CurrentPPI())
        AControl->ScaleForPPI(CurrentPPI());
    if (AControl->fParentFont)
        AControl->ParentFontChanged();
    if (AControl->fParentColor)
        AControl->ParentColorChanged();
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
        fTabList.push_back(w);
        if (fHandle) {
            // A child that already has a window keeps it and is moved under this one. Without a
            // window here nothing is created yet; CreateChildHandles does it when this one gets
            // its own.
            if (w->fHandle)
                ::SetParent(w->fHandle, fHandle);
            else
                w->CreateHandle();
        }
    }
    AControl->UpdateAnchorRules();
    AlignChildren();
}

// Gives up the control without deleting it. Its window is destroyed because it is a child of this
// one; a new parent that has a window creates another. An unknown control is ignored, so a second
// removal does no harm.
void TWinControl::RemoveControl(TControl* AControl)
{
    auto it = std::find(fControls.begin(), fControls.end(), AControl);
    if (it == fControls.end())
        return;
    fControls.erase(it);
    std::erase_if(fTabList, [&](TWinControl* w) { return static_cast<TControl*>(w) == AControl; });
    AControl->fParent = nullptr;
    // Only a complete window control still has a window to take away (not while it is being destroyed).
    if (!AControl->ComponentState().Contains(csDestroying))
        if (auto* w = dynamic_cast<TWinControl*>(AControl))
            w->DestroyHandle();
    if (!ComponentState().Contains(csDestroying))
        AlignChildren();
}

void TWinControl::DisableAlign()
{
    ++fAlignLevel;
}

// Calls nest, and only the one that brings the level back to zero lays out, once for all changes
// made in between. A surplus call has no effect.
void TWinControl::EnableAlign()
{
    if (fAlignLevel > 0 && --fAlignLevel == 0)
        AlignChildren();
}

void TWinControl::Realign()
{
    AlignChildren();
}

// fAligning stops recursion: placing a child can resize it and lead back here through
// RequestAlign. The flag is cleared on an exception too, or this parent would not lay out again.
void TWinControl::AlignChildren()
{
    if (fAlignLevel > 0 || fAligning || ComponentState().Contains(csDestroying))
        return;
    fAligning = true;
    try {
        TRect r = AlignRect();
        AlignControls(nullptr, r);
    } catch (...) {
        fAligning = false;
        throw;
    }
    fAligning = false;
}

TRect TWinControl::AlignRect() const
{
    TRect r = ClientRect();
    r.Left += fPadding.Left();
    r.Top += fPadding.Top();
    r.Right -= fPadding.Right();
    r.Bottom -= fPadding.Bottom();
    return r;
}

// Each aligned control takes its strip off Rect and the next one gets what is left. In a 200 by
// 100 area, a top control of height 20 gets the full width, a left one of width 50 then gets y 20
// and height 80, and a client control fills the remaining 150 by 80. Client controls do not reduce
// Rect, so several of them overlap.
void TWinControl::AlignControls(TControl*, TRect& Rect)
{
    auto collect = [&](TAlign align) {
        std::vector<TControl*> list;
        for (TControl* c : fControls)
            if (c->Visible() && c->Align() == align)
                list.push_back(c);
        // Controls keep their order along the edge they are aligned to (ties: the order they were added).
        std::stable_sort(list.begin(), list.end(), [align](TControl* a, TControl* b) {
            switch (align) {
            case alTop:
                return a->Top() < b->Top();
            case alBottom:
                return a->Top() + a->Height() > b->Top() + b->Height();
            case alLeft:
                return a->Left() < b->Left();
            case alRight:
                return a->Left() + a->Width() > b->Left() + b->Width();
            default:
                return false;
            }
        });
        return list;
    };

    for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : collect(align)) {
            int ml = 0, mt = 0, mr = 0, mb = 0;
            if (c->AlignWithMargins()) {
                ml = c->Margins().Left();
                mt = c->Margins().Top();
                mr = c->Margins().Right();
                mb = c->Margins().Bottom();
            }
            int w = c->Width(), h = c->Height();
            switch (align) {
            case alTop:
            case alBottom:
                w = std::max(0, Rect.Width() - ml - mr);
                break;
            case alLeft:
            case alRight:
                h = std::max(0, Rect.Height() - mt - mb);
                break;
            default:
                w = std::max(0, Rect.Width() - ml - mr);
                h = std::max(0, Rect.Height() - mt - mb);
                break;
            }
            // A control that sizes itself (a label) may choose the free dimension only.
            int fixedW = w, fixedH = h;
            c->AdjustSize(w, h);
            if (align != alLeft && align != alRight)
                w = fixedW;
            if (align != alTop && align != alBottom)
                h = fixedH;
            // Constraints come after the stretching, so an aligned control can end up smaller or
            // larger than its strip. The strip taken off Rect uses the constrained size.
            c->Constraints().Apply(w, h);
            int x = 0, y = 0;
            switch (align) {
            case alTop:
                x = Rect.Left + ml;
                y = Rect.Top + mt;
                Rect.Top += h + mt + mb;
                break;
            case alBottom:
                x = Rect.Left + ml;
                y = Rect.Bottom - mb - h;
                Rect.Bottom -= h + mt + mb;
                break;
            case alLeft:
                x = Rect.Left + ml;
                y = Rect.Top + mt;
                Rect.Left += w + ml + mr;
                break;
            case alRight:
                x = Rect.Right - mr - w;
                y = Rect.Top + mt;
                Rect.Right -= w + ml + mr;
                break;
            default:
                x = Rect.Left + ml;
                y = Rect.Top + mt;
                break;
            }
            c->SetBoundsFromLayout(x, y, w, h);
        }
    }

    // Anchored controls keep their distances to the anchored edges of the parent.
    TRect client = AlignRect();
    // Positions come from the stored reference, not from the present bounds, so repeated resizes
    // add up no rounding. If the parent grew from 200 to 260, dw is 60: anchored left and right
    // the control becomes 60 wider, right only moves it by 60, and neither moves it by 30.
    for (TControl* c : fControls) {
        if (c->Align() != alNone || !c->fAnchorValid)
            continue;
        TAnchors a = c->Anchors();
        // The default anchoring keeps the position whatever the parent's size, so there is nothing
        // to compute.
        if (a == TAnchors{akLeft, akTop})
            continue;
        const TRect& b = c->fAnchorBounds;
        int dw = client.Width() - c->fAnchorParentSize.cx;
        int dh = client.Height() - c->fAnchorParentSize.cy;
        int x = b.Left, y = b.Top, w = b.Width(), h = b.Height();
        if (a.Contains(akRight)) {
            if (a.Contains(akLeft))
                w += dw;
            else
                x += dw;
        } else if (!a.Contains(akLeft)) {
            x += dw / 2;
        }
        if (a.Contains(akBottom)) {
            if (a.Contains(akTop))
                h += dh;
            else
                y += dh;
        } else if (!a.Contains(akTop)) {
            y += dh / 2;
        }
        c->SetBoundsFromLayout(x, y, w, h);
    }
}

void TWinControl::UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Compared before the base call, which overwrites the old size. A move alone does not disturb
    // the children's layout.
    bool resized = AWidth != Width() || AHeight != Height();
    TControl::UpdateBounds(ALeft, ATop, AWidth, AHeight);
    if (fHandle) {
        SetWindowPos(fHandle, nullptr, Left(), Top(), Width(), Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (resized)
        AlignChildren();
}

void TWinControl::ScaleForPPI(int NewPPI)
{
    if (NewPPI <= 0 || NewPPI == CurrentPPI())
        return;
    const int m = NewPPI, d = CurrentPPI();
    // Children must not be laid out while some are scaled and others are not. With alignment off,
    // the resize inside leaves them alone, and the closing EnableAlign arranges them once, in the
    // catch branch as well, so the level stays balanced.
    DisableAlign();
    try {
        fPadding.Scale(m, d);
        TControl::ScaleForPPI(NewPPI);
        for (TControl* c : std::vector<TControl*>(fControls))
            c->ScaleForPPI(NewPPI);
    } catch (...) {
        EnableAlign();
        throw;
    }
    EnableAlign();
    if (fHandle)
        SendMessageW(fHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), TRUE);
}

void TWinControl::SetTabStop(bool Value)
{
    if (fTabStop == Value)
        return;
    fTabStop = Value;
    if (fHandle) {
        LONG_PTR style = GetWindowLongPtrW(fHandle, GWL_STYLE);
        SetWindowLongPtrW(fHandle, GWL_STYLE, Value ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
    }
}

int TWinControl::TabOrder() const
{
    if (!Parent())
        return -1;
    auto& list = Parent()->fTabList;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The limit is taken after the control has left the list, so it equals the last possible position.
// With three controls, moving the first to 5 clamps to 2 and puts it at the end; negative values
// put it first.
void TWinControl::SetTabOrder(int Value)
{
    if (!Parent())
        return;
    auto& list = Parent()->fTabList;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end())
        return;
    list.erase(it);
    Value = std::clamp(Value, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + Value, this);
}

// Every ancestor must be enabled and visible, except that an invisible topmost control does not
// count against it. This lets a form's focus be chosen before the form is shown.
bool TWinControl::CanFocus() const
{
    for (const TControl* c = this; c; c = c->Parent())
        if ((!c->Visible() && c->Parent()) || !c->Enabled())
            return false;
    return true;
}

bool TWinControl::Focused() const
{
    return fHandle && GetFocus() == fHandle;
}

void TWinControl::SetFocus()
{
    if (!CanFocus())
        throw EInvalidOpException(L"Cannot focus a disabled or invisible window");
    ::SetFocus(Handle());
}

// Lists each control directly before its own children, which gives the tab sequence of the whole
// tree below this control.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) const
{
    for (TWinControl* w : fTabList) {
        List.push_back(w);
        w->GetTabOrderList(List);
    }
}

bool TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop)
{
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty())
        return false;
    int n = static_cast<int>(list.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (list[static_cast<size_t>(i)] == CurControl)
            start = i;
    // An unknown or null CurControl leaves start at -1, so forward begins at 0 and backward at n -
    // 1. Otherwise the search wraps: with four controls, backward from 0 goes to 3. It ends on
    // returning to CurControl or after n steps, so it terminates when nothing can take the focus.
    int i = start;
    for (int step = 0; step < n; ++step) {
        if (GoForward)
            i = (i + 1) % n;
        else
            i = (i <= 0 ? n : i) - 1;
        TWinControl* c = list[static_cast<size_t>(i)];
        if (c == CurControl)
            break;
        if ((!CheckTabStop || c->TabStop()) && c->CanFocus() && c->HandleAllocated()) {
            c->SetFocus();
            return true;
        }
    }
    return false;
}

void TWinControl::Invalidate()
{
    if (fHandle)
        InvalidateRect(fHandle, nullptr, TRUE);
}

void TWinControl::SetText(const std::wstring& Value)
{
    // No comparison with the stored text here: the user may have edited the window's text since,
    // which makes fText outdated. Text() reads from the window for the same reason.
    if (fHandle) {
        fText = Value;
        SetWindowTextW(fHandle, Value.c_str());
        TextChanged();
        return;
    }
    TControl::SetText(Value);
}

std::wstring TWinControl::Text() const
{
    if (!fHandle)
        return fText;
    int n = GetWindowTextLengthW(fHandle);
    // Leaves room for the terminating null the platform writes, then cuts the string to the number
    // of characters actually copied.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(fHandle, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(n, 0)));
    return s;
}

// Children without their own font take over the new one; ParentFontChanged returns at once for the
// others. Each child passes it on in turn, so it reaches the whole tree.
void TWinControl::FontChanged()
{
    if (fHandle)
        SendMessageW(fHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), TRUE);
    for (TControl* c : fControls)
        c->ParentFontChanged();
}

void TWinControl::ColorChanged()
{
    Invalidate();
    for (TControl* c : fControls)
        c->ParentColorChanged();
}

void TWinControl::EnabledChanged()
{
    if (fHandle)
        EnableWindow(fHandle, Enabled());
}

void TWinControl::VisibleChanged()
{
    UpdateShowing();
}

void TWinControl::UpdateShowing()
{
    // SW_SHOWNA shows the window without activating it, so making a control visible does not take
    // the activation from another window.
    if (fHandle)
        ShowWindow(fHandle, Visible() ? SW_SHOWNA : SW_HIDE);
}

// The brush is kept until the resolved colour changes. Comparing RGB values, not TColor, also
// catches a system colour that now stands for something else. The control owns the brush, so
// callers must not delete it.
HBRUSH TWinControl::BackgroundBrush()
{
    COLORREF rgb = ColorToRGB(Color());
    if (!fBrush || fBrushColor != rgb) {
        fBrush.Reset(CreateSolidBrush(rgb));
        fBrushColor = rgb;
    }
    return fBrush.Get();
}

void TWinControl::PaintBackground(HDC DC)
{
    RECT r;
    GetClientRect(fHandle, &r);
    FillRect(DC, &r, BackgroundBrush());
}

void TWinControl::Paint(HDC) {}

// The platform sends these messages to the parent, although the child's control is the one that
// knows what to do. They are passed to it with CN_BASE added to the number, so the child can tell
// them from messages of its own children. False leaves the message to normal handling, as when the
// sender is no control of the library.
bool TWinControl::ReflectToChild(TMessage& Message)
{
    HWND child = nullptr;
    switch (Message.Msg) {
    case WM_COMMAND:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
    case WM_HSCROLL:
    case WM_VSCROLL:
        child = reinterpret_cast<HWND>(Message.LParam);
        break;
    case WM_NOTIFY:
        child = reinterpret_cast<NMHDR*>(Message.LParam)->hwndFrom;
        break;
    case WM_DRAWITEM:
        child = reinterpret_cast<DRAWITEMSTRUCT*>(Message.LParam)->hwndItem;
        break;
    case WM_MEASUREITEM:
        // This message names its sender only by identifier, so the window is looked up among the
        // direct children.
        child = GetDlgItem(fHandle, static_cast<int>(reinterpret_cast<MEASUREITEMSTRUCT*>(Message.LParam)->CtlID));
        break;
    default:
        return false;
    }
    TWinControl* control = FindControl(child);
    if (!control || control == this)
        return false;
    Message.Result = control->Perform(CN_BASE + Message.Msg, Message.WParam, Message.LParam);
    return true;
}

void TWinControl::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (Message.LParam && ReflectToChild(Message))
            return;
        break;
    case CN_CTLCOLORBTN:
    case CN_CTLCOLOREDIT:
    case CN_CTLCOLORLISTBOX:
    case CN_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(Message.WParam);
        // The platform control paints with the colours set on this context and with the returned
        // brush. It does not take over the brush, which has to outlive the call, as the cached one
        // does.
        SetTextColor(dc, ColorToRGB(Font().Color()));
        SetBkColor(dc, ColorToRGB(Color()));
        Message.Result = reinterpret_cast<LRESULT>(BackgroundBrush());
        return;
    }
    case WM_SETFOCUS:
        // The platform's handling runs first, then the form learns of its active control, and
        // OnEnter comes last, so a handler already sees the form up to date.
        TControl::WndProc(Message);
        if (auto* form = GetParentForm(); form && form != this)
            form->SetActiveControlFromFocus(this);
        DoEnter();
        return;
    case WM_KILLFOCUS:
        TControl::WndProc(Message);
        DoExit();
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        WORD key = static_cast<WORD>(Message.WParam);
        DoKeyDown(key, KeyboardShiftState());
        // A handler swallows the key by setting it to zero, and the platform control then does not
        // see it. Any other value replaces the original key for the handling that follows.
        if (key == 0)
            return;
        Message.WParam = key;
        break;
    }
    case CN_KEYDOWN: {
        WORD key = static_cast<WORD>(Message.WParam);
        DoKeyDown(key, KeyboardShiftState());
        // The answer is 1 when a handler used up the key and 0 when the sender should go on with
        // it.
        Message.Result = key == 0 ? 1 : 0;
        return;
    }
    case WM_MOUSEMOVE:
        // Asks for WM_MOUSELEAVE once the pointer has come in. A move that was queued before the pointer
        // left (the platform's leave came first) is no new entry.
        if (!MouseInClient()) {
            POINT cursor;
            if (GetCursorPos(&cursor) && WindowFromPoint(cursor) != fHandle) {
                DoMouseMove(MouseShiftState(Message.WParam), static_cast<short>(LOWORD(Message.LParam)),
                            static_cast<short>(HIWORD(Message.LParam)));
                DefaultHandler(Message);
                return;
            }
            // The tracking request ends with the WM_MOUSELEAVE it produces, so it is made anew at
            // every entry. The base class sets MouseInClient afterwards, which keeps later moves
            // from asking again.
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, fHandle, 0};
            TrackMouseEvent(&track);
        }
        break;
    case WM_CONTEXTMENU: {
        TPoint p(static_cast<short>(LOWORD(Message.LParam)), static_cast<short>(HIWORD(Message.LParam)));
        // The keyboard's (-1, -1) is passed on unconverted, because DoContextPopup recognises it
        // by that value.
        TPoint client = p.X == -1 && p.Y == -1 ? p : ScreenToClient(p);
        if (DoContextPopup(client)) {
            Message.Result = 0;
            return;
        }
        break; // the platform hands it on to the parent
    }
    case WM_SETCURSOR:
        // The application's cursor (the hourglass while it works) wins over each control's own.
        if (Screen().Cursor() != crDefault && LOWORD(Message.LParam) == HTCLIENT) {
            SetCursor(CursorHandle(Screen().Cursor()));
            Message.Result = TRUE;
            return;
        }
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        WORD key = static_cast<WORD>(Message.WParam);
        DoKeyUp(key, KeyboardShiftState());
        if (key == 0)
            return;
        // The menu key asks for the context menu as Shift+F10 does. Not every platform's default
        // handling makes the request of it, so the control makes it, once, and keeps the key.
        if (key == VK_APPS && Message.Msg == WM_KEYUP) {
            SendMessageW(fHandle, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(fHandle), MAKELPARAM(-1, -1));
            Message.Result = 0;
            return;
        }
        Message.WParam = key;
        break;
    }
    case WM_CHAR: {
        wchar_t ch = static_cast<wchar_t>(Message.WParam);
        DoKeyPress(ch);
        if (ch == 0)
            return;
        Message.WParam = ch;
        break;
    }
    case WM_ERASEBKGND:
        if (fOwnClass) {
            // Controls of the own class fill their background themselves. The result 1 tells the
            // platform that erasing is done, so it does not do it again.
            PaintBackground(reinterpret_cast<HDC>(Message.WParam));
            Message.Result = 1;
            return;
        }
        break;
    case WM_PAINT:
        if (fOwnClass) {
            PAINTSTRUCT ps;
            // BeginPaint also marks the area as painted. Without it the system would keep sending
            // WM_PAINT, which is why the pair surrounds Paint even when that draws nothing.
            HDC dc = BeginPaint(fHandle, &ps);
            Paint(dc);
            EndPaint(fHandle, &ps);
            return;
        }
        break;
    case WM_WINDOWPOSCHANGED: {
        // A change the platform or the user made (a form resized with the mouse): take the new bounds.
        auto* wp = reinterpret_cast<WINDOWPOS*>(Message.LParam);
        if (!(wp->flags & SWP_NOSIZE) || !(wp->flags & SWP_NOMOVE)) {
            RECT r;
            // Window rectangles are in screen coordinates, while a child's bounds are relative to
            // its parent, so they are mapped first. The base UpdateBounds is called on purpose:
            // this class's version would call SetWindowPos for a move that has already happened.
            // After the control's own SetWindowPos the bounds already agree and nothing is stored
            // again.
            GetWindowRect(fHandle, &r);
            if (HWND parent = GetParent(fHandle); parent && (GetWindowLongPtrW(fHandle, GWL_STYLE) & WS_CHILD))
                MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
            TRect nb(r);
            if (!(nb == BoundsRect()))
                TControl::UpdateBounds(nb.Left, nb.Top, nb.Width(), nb.Height());
            AlignChildren();
        }
        break;
    }
    default:
        break;
    }
    TControl::WndProc(Message);
}

void TWinControl::DefaultHandler(TMessage& Message)
{
    if (!fHandle)
        return;
    Message.Result = WinControlAccess::CallDefault(*this, Message.Msg, Message.WParam, Message.LParam);
}

// The one way in for messages of both kinds of window. A control being destroyed, or one whose
// window is, gets only the default handling, because derived parts and handlers may no longer be
// usable.
LRESULT TWinControl::MainWndProc(UINT Msg, WPARAM WParam, LPARAM LParam)
{
    HWND wnd = fHandle;
    LRESULT result = 0;
    if (fDestroyingHandle || ComponentState().Contains(csDestroying)) {
        result = WinControlAccess::CallDefault(*this, Msg, WParam, LParam);
    } else {
        TMessage m{Msg, WParam, LParam, 0};
        try {
            if (WindowProc)
                WindowProc(m);
            else
                WndProc(m);
        } catch (...) {
            // An exception must not cross the platform's frames: the application's handler gets it.
            HandleException(std::current_exception());
        }
        result = m.Result;
    }
    // WM_NCDESTROY is the last message of a window, so the handle is let go after it has been
    // handled. The comparison leaves alone a different window the control may have received in the
    // meantime.
    if (Msg == WM_NCDESTROY && fHandle == wnd)
        DetachHandle();
    return result;
}

void TWinControl::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TWinControl::DoExit()
{
    if (OnExit)
        OnExit(this);
}

void TWinControl::DoKeyDown(WORD& Key, TShiftState Shift)
{
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TWinControl::DoKeyUp(WORD& Key, TShiftState Shift)
{
    if (OnKeyUp)
        OnKeyUp(this, Key, Shift);
}

void TWinControl::DoKeyPress(wchar_t& Key)
{
    if (OnKeyPress)
        OnKeyPress(this, Key);
}

} // namespace classlib
