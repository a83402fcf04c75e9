#pragma once
// The control base. TControl holds what every control has: parent, bounds, alignment, anchors, size
// constraints, margins, visibility, font, colour, text, hint and mouse events, and it scales with the
// resolution. TWinControl adds the window: creation and re-creation, child controls and their layout,
// focus and Tab order, and the window procedure. Every message of a control's window goes through its
// WindowProc (a hook other components may chain) to the virtual WndProc; notifications that the platform
// sends to a parent (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM, colour requests, scrolling) are reflected to the
// child control object as CN_ messages.

#include <windows.h>

#include "classlib/Classes.h"
#include "classlib/Graphics.h"
#include "classlib/Types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace classlib {

// A window message as a control sees it; Result is what the window procedure returns.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};
using TWndMethod = std::function<void(TMessage& Message)>;

// Reflected notifications: a parent passes WM_xxx from a child window on to the child control as CN_xxx.
inline constexpr UINT CN_BASE = 0xBC00;
inline constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
inline constexpr UINT CN_NOTIFY = CN_BASE + WM_NOTIFY;
inline constexpr UINT CN_DRAWITEM = CN_BASE + WM_DRAWITEM;
inline constexpr UINT CN_MEASUREITEM = CN_BASE + WM_MEASUREITEM;
inline constexpr UINT CN_CTLCOLORBTN = CN_BASE + WM_CTLCOLORBTN;
inline constexpr UINT CN_CTLCOLOREDIT = CN_BASE + WM_CTLCOLOREDIT;
inline constexpr UINT CN_CTLCOLORLISTBOX = CN_BASE + WM_CTLCOLORLISTBOX;
inline constexpr UINT CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;
inline constexpr UINT CN_HSCROLL = CN_BASE + WM_HSCROLL;
inline constexpr UINT CN_VSCROLL = CN_BASE + WM_VSCROLL;
// Sent by the message loop before it handles a dialog key (Enter, Escape) for the focused control: the
// control's OnKeyDown runs, and Result is 1 when it kept the key (set it to 0).
inline constexpr UINT CN_KEYDOWN = CN_BASE + WM_KEYDOWN;

enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind : std::uint8_t { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;
enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TVerticalAlignment : std::uint8_t { taAlignTop, taAlignBottom, taVerticalCenter };

enum TShiftStateItem : std::uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;
enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, wchar_t& Key)>;
// MousePos is in client coordinates, (-1, -1) for a menu asked for from the keyboard.
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;
// WheelDelta in multiples of WHEEL_DELTA per notch (positive: away from the user); MousePos in client
// coordinates. A handler that sets Handled keeps the platform from scrolling.
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;

// The two parts of a hint "short|long": the short one for the tooltip, the long one for the application's
// hint (a status bar). Without a bar both are the whole text.
std::wstring GetShortHint(const std::wstring& Hint);
std::wstring GetLongHint(const std::wstring& Hint);

// The shift state of the keyboard now (and of the mouse buttons given in a message's wParam).
TShiftState KeyboardShiftState();
TShiftState MouseShiftState(WPARAM wParam);

class TWinControl;
class TCustomForm;
class TPopupMenu;
class TStyleHook;

// Minimum and maximum size of a control (0: no limit), in pixels at the control's resolution.
class TSizeConstraints : public TPersistent {
public:
    int MinWidth() const noexcept { return fMinWidth; }
    int MinHeight() const noexcept { return fMinHeight; }
    int MaxWidth() const noexcept { return fMaxWidth; }
    int MaxHeight() const noexcept { return fMaxHeight; }
    void SetMinWidth(int v);
    void SetMinHeight(int v);
    void SetMaxWidth(int v);
    void SetMaxHeight(int v);
    void Assign(const TPersistent& Source) override;
    void Apply(int& Width, int& Height) const noexcept;
    void Scale(int M, int D) noexcept;
    TNotifyEvent OnChange;

private:
    void Changed();
    int fMinWidth = 0, fMinHeight = 0, fMaxWidth = 0, fMaxHeight = 0;
};

// Space kept around a control that is aligned with AlignWithMargins (default 3 pixels each side at 96 DPI).
class TMargins : public TPersistent {
public:
    int Left() const noexcept { return fLeft; }
    int Top() const noexcept { return fTop; }
    int Right() const noexcept { return fRight; }
    int Bottom() const noexcept { return fBottom; }
    void SetLeft(int v);
    void SetTop(int v);
    void SetRight(int v);
    void SetBottom(int v);
    void SetBounds(int ALeft, int ATop, int ARight, int ABottom);
    void Assign(const TPersistent& Source) override;
    void Scale(int M, int D) noexcept;
    TNotifyEvent OnChange;

protected:
    int fLeft = 3, fTop = 3, fRight = 3, fBottom = 3;

private:
    void Changed();
};

// Space inside a container around its aligned children (default 0).
class TPadding : public TMargins {
public:
    TPadding() { fLeft = fTop = fRight = fBottom = 0; }
};

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const noexcept { return fParent; }
    virtual void SetParent(TWinControl* AParent);
    // The form this control is on (the top-most parent that is a form), or null.
    TCustomForm* GetParentForm() const;

    // Bounds in pixels, relative to the parent's client area (to the screen for a form).
    int Left() const noexcept { return fLeft; }
    int Top() const noexcept { return fTop; }
    int Width() const noexcept { return fWidth; }
    int Height() const noexcept { return fHeight; }
    void SetLeft(int Value) { SetBounds(Value, fTop, fWidth, fHeight); }
    void SetTop(int Value) { SetBounds(fLeft, Value, fWidth, fHeight); }
    void SetWidth(int Value) { SetBounds(fLeft, fTop, Value, fHeight); }
    void SetHeight(int Value) { SetBounds(fLeft, fTop, fWidth, Value); }
    TRect BoundsRect() const { return Bounds(fLeft, fTop, fWidth, fHeight); }
    void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
    // Sets the bounds as the application asks: constraints apply, anchors take these bounds as their
    // reference, and the parent lays out its aligned controls again.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    // The area children are placed in, in the control's own coordinates.
    virtual TRect ClientRect() const;
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }
    virtual void SetClientWidth(int Value);
    virtual void SetClientHeight(int Value);
    TPoint ClientToScreen(const TPoint& P) const;
    TPoint ScreenToClient(const TPoint& P) const;
    // The client area's origin relative to the control's bounds.
    virtual TPoint ClientOrigin() const;

    TAlign Align() const noexcept { return fAlign; }
    void SetAlign(TAlign Value);
    TAnchors Anchors() const noexcept { return fAnchors; }
    void SetAnchors(TAnchors Value);
    TSizeConstraints& Constraints() noexcept { return fConstraints; }
    TMargins& Margins() noexcept { return fMargins; }
    bool AlignWithMargins() const noexcept { return fAlignWithMargins; }
    void SetAlignWithMargins(bool Value);

    bool Visible() const noexcept { return fVisible; }
    virtual void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible, and so is every parent (a form: its window is shown).
    virtual bool Showing() const;
    bool Enabled() const noexcept { return fEnabled; }
    virtual void SetEnabled(bool Value);

    TFont& Font() noexcept { return *fFont; }
    const TFont& Font() const noexcept { return *fFont; }
    bool ParentFont() const noexcept { return fParentFont; }
    void SetParentFont(bool Value);
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor Value);
    bool ParentColor() const noexcept { return fParentColor; }
    void SetParentColor(bool Value);

    // Caption and Text are the same text (a button's caption, an edit's content).
    virtual std::wstring Text() const;
    virtual void SetText(const std::wstring& Value);
    std::wstring Caption() const { return Text(); }
    void SetCaption(const std::wstring& Value) { SetText(Value); }

    const std::wstring& Hint() const noexcept { return fHint; }
    void SetHint(const std::wstring& Value);
    bool ShowHint() const noexcept { return fShowHint; }
    void SetShowHint(bool Value);

    // Shown on a right click and on Shift+F10 or the menu key (when its AutoPopup is set), unless an
    // OnContextPopup handler took the request. The control forgets the menu when it is freed.
    TPopupMenu* PopupMenu() const noexcept { return fPopupMenu; }
    void SetPopupMenu(TPopupMenu* Value);
    // Whether the mouse pointer is over the control (between OnMouseEnter and OnMouseLeave).
    bool MouseInClient() const noexcept { return fMouseInClient; }

    // The resolution the bounds and fonts are measured at.
    int CurrentPPI() const noexcept { return fCurrentPPI; }
    // Scales bounds, constraints, margins and font from CurrentPPI to NewPPI.
    virtual void ScaleForPPI(int NewPPI);

    // Fires OnClick.
    virtual void Click();
    // Repaints the control.
    virtual void Invalidate();
    void BringToFront();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TMouseWheelEvent OnMouseWheel;
    TContextPopupEvent OnContextPopup;

    // The window procedure of this control: by default WndProc. A component that wants to see the
    // control's messages keeps the old value, installs its own and passes messages on to the old one.
    TWndMethod WindowProc;

    // Puts a message through WindowProc and returns its result.
    LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);

protected:
    virtual void WndProc(TMessage& Message);
    virtual void DefaultHandler(TMessage& Message);

    virtual void DoClick();
    virtual void DoDblClick();
    virtual void DoResize();
    virtual void DoMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void DoMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void DoMouseMove(TShiftState Shift, int X, int Y);
    // The pointer came over the control, or left it: fires the event and shows the control's long hint
    // as the application's hint (and takes it away again).
    virtual void DoMouseEnter();
    virtual void DoMouseLeave();
    // Fires OnMouseWheel; true when the handler took the turn.
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
    // Fires OnContextPopup and, unless that handled it, shows PopupMenu at MousePos (client coordinates;
    // (-1, -1) from the keyboard: the control's centre). True when the request was taken.
    virtual bool DoContextPopup(TPoint MousePos);

    // Bounds set by the layout (alignment, anchors, scaling): applied without changing the anchor reference.
    void SetBoundsFromLayout(int ALeft, int ATop, int AWidth, int AHeight);
    // Applies new bounds; the window follows. Descendants may react (re-layout children).
    virtual void UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // The size this control wants for the given size (a label that sizes itself to its text).
    virtual void AdjustSize(int& AWidth, int& AHeight) const;
    // Asks the parent to lay out its children again.
    void RequestAlign();
    virtual void FontChanged();
    virtual void ColorChanged();
    virtual void TextChanged();
    virtual void EnabledChanged();
    virtual void VisibleChanged();
    virtual void HintChanged();
    // The parent's font or colour changed.
    void ParentFontChanged();
    void ParentColorChanged();
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void SetCurrentPPI(int PPI) noexcept { fCurrentPPI = PPI; }
    // Re-takes the anchor reference from the current bounds and the parent's current client size.
    void UpdateAnchorRules();

    std::wstring fText;

private:
    friend class TWinControl;

    TWinControl* fParent = nullptr;
    int fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
    TAlign fAlign = alNone;
    TAnchors fAnchors{akLeft, akTop};
    // Anchor reference: the bounds the application set and the parent's client size at that time.
    TRect fAnchorBounds;
    TSize fAnchorParentSize;
    bool fAnchorValid = false;
    TSizeConstraints fConstraints;
    TMargins fMargins;
    bool fAlignWithMargins = false;
    bool fVisible = true;
    bool fEnabled = true;
    std::unique_ptr<TFont> fFont;
    bool fParentFont = true;
    TColor fColor = clWindow;
    bool fParentColor = false;
    std::wstring fHint;
    bool fShowHint = false;
    int fCurrentPPI = 96;
    TPopupMenu* fPopupMenu = nullptr;
    bool fMouseInClient = false;
};

// The parameters a control's window is made with; descendants adjust them in CreateParams.
struct TCreateParams {
    std::wstring Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = nullptr;
    // A system window class (BUTTON, EDIT, ...) that is subclassed, or empty for the library's own class.
    std::wstring WinClassName;
    UINT WindowClassStyle = CS_DBLCLKS;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    // The window, made (with the parent's) when first asked for.
    HWND Handle();
    HWND HandleValue() const noexcept { return fHandle; }
    bool HandleAllocated() const noexcept { return fHandle != nullptr; }
    void HandleNeeded() { Handle(); }
    // Destroys the window and makes a new one when it existed (after a change of creation parameters).
    void RecreateWnd();
    // The control whose window this is (null for other windows).
    static TWinControl* FindControl(HWND Wnd);

    int ControlCount() const noexcept { return static_cast<int>(fControls.size()); }
    TControl* Controls(int Index) const;
    bool ContainsControl(const TControl* Control) const;
    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);

    // Lays out the aligned and anchored children in ClientRect (minus Padding).
    void Realign();
    void DisableAlign();
    void EnableAlign();
    TPadding& Padding() noexcept { return fPadding; }

    bool TabStop() const noexcept { return fTabStop; }
    void SetTabStop(bool Value);
    int TabOrder() const;
    void SetTabOrder(int Value);
    virtual bool CanFocus() const;
    bool Focused() const;
    virtual void SetFocus();
    // The controls in Tab order below this one (depth-first).
    void GetTabOrderList(std::vector<TWinControl*>& List) const;
    // Moves the focus to the next (or previous) focusable control after CurControl; true when it moved.
    bool SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);
    // Whether the control takes the Tab key itself instead of moving the focus.
    virtual bool WantsTab() const { return false; }

    void ScaleForPPI(int NewPPI) override;
    void Invalidate() override;
    void SetText(const std::wstring& Value) override;
    std::wstring Text() const override;

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

protected:
    virtual void CreateParams(TCreateParams& Params);
    // Makes the window (CreateParams, then the platform call), then calls CreateWnd.
    virtual void CreateHandle();
    // Called once the window exists: descendants put their state into it here.
    virtual void CreateWnd();
    // Called before the window goes: descendants save what lives only in the window.
    virtual void DestroyWnd();
    void DestroyHandle();

    void WndProc(TMessage& Message) override;
    void DefaultHandler(TMessage& Message) override;
    // Lays out the children in Rect; descendants may place some children themselves.
    virtual void AlignControls(TControl* AControl, TRect& Rect);
    // The rectangle children are aligned in (ClientRect minus Padding).
    virtual TRect AlignRect() const;
    void UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void FontChanged() override;
    void ColorChanged() override;
    void EnabledChanged() override;
    void VisibleChanged() override;
    // Shows or hides the window to match Visible.
    virtual void UpdateShowing();
    // Shows Hint as the window's tooltip while ShowHint is set (the form's tooltip control shows it).
    void HintChanged() override;
    virtual void DoEnter();
    virtual void DoExit();
    virtual void DoKeyDown(WORD& Key, TShiftState Shift);
    virtual void DoKeyUp(WORD& Key, TShiftState Shift);
    virtual void DoKeyPress(wchar_t& Key);
    // A brush of the control's colour for WM_CTLCOLORxxx and background painting.
    HBRUSH BackgroundBrush();
    // Paints the background with Color (the library's own window class erases through this).
    virtual void PaintBackground(HDC DC);
    // The library's own window class draws through this (WM_PAINT); the base paints nothing.
    virtual void Paint(HDC DC);
    // The window procedure the platform calls.
    LRESULT MainWndProc(UINT Msg, WPARAM WParam, LPARAM LParam);
    bool IsOwnWindowClass() const noexcept { return fOwnClass; }

private:
    friend class TControl;
    friend class TStyleEngine;
    friend struct WinControlAccess;
    void AttachHandle(HWND Wnd);
    void DetachHandle();
    void CreateChildHandles();
    void AlignChildren();
    bool ReflectToChild(TMessage& Message);

    HWND fHandle = nullptr;
    // The platform control's own procedure, behind the library's (null for the library's own class).
    WNDPROC fDefWndProc = nullptr;
    bool fOwnClass = false;
    bool fDestroyingHandle = false;
    std::vector<TControl*> fControls;
    std::vector<TWinControl*> fTabList;
    TPadding fPadding;
    int fAlignLevel = 0;
    bool fAligning = false;
    bool fTabStop = false;
    platform::UniqueBrush fBrush;
    COLORREF fBrushColor = 0;
    // Under a custom style: the hook that sees this control's messages first (it restores WindowProc when
    // it goes, before the members it chained are destroyed).
    std::unique_ptr<TStyleHook> fStyleHook;
};

} // namespace classlib
