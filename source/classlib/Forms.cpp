// TCustomForm and TApplication.
#include <windows.h>

#include <commctrl.h>

#include "classlib/Forms.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/MainThread.h"
#include "classlib/ComCtrls.h"
#include "classlib/Screen.h"
#include "classlib/StdCtrls.h"

#include <algorithm>
#include <vector>

namespace classlib {

// ---------------------------------------------------------------------------------------------------------
// TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner)
{
    // A form starts hidden, at the design resolution, with the system's dialog colour.
    TControl::SetVisible(false);
    SetColor(clBtnFace);
    // The client size is the primary measure of a form; the outer size is worked out from it,
    // because the frame depends on border style and resolution.
    fClientWidth = 624;
    fClientHeight = 441;
    OuterSizeFromClient();
    Screen().AddForm(this);
}

TCustomForm::~TCustomForm()
{
    // The window goes later, in the base's destructor, where this class no longer sees its messages.
    if (HandleAllocated())
        Screen().FormActivated(HandleValue(), false);
    Screen().RemoveForm(this);
    RemoveQueuedEvents(this);
    try {
        DoDestroy();
    } catch (...) {
        classlib::HandleException(std::current_exception());
    }
}

void TCustomForm::BeforeDestruction()
{
    DoDestroy();
}

// Reached from both BeforeDestruction and the destructor, yet OnDestroy fires once. The flag is
// set before the handler runs, so a handler that throws or comes back here does not cause a second
// call.
void TCustomForm::DoDestroy()
{
    if (fDestroyFired)
        return;
    fDestroyFired = true;
    if (OnDestroy)
        OnDestroy(this);
}

// Answered from the stored size, so layout works before the window exists and while it is
// minimised.
TRect TCustomForm::ClientRect() const
{
    return {0, 0, fClientWidth, fClientHeight};
}

// Derives the outer size from the client size and the frame that CreateParams asks for. With a
// frame of 8 on each side, a client width of 624 becomes -8 to 632, which is 640. The result goes
// to TControl::UpdateBounds, because this class's own UpdateBounds would compute the client size
// back from it. During construction the virtual call reaches TCustomForm's CreateParams, not an
// override in a derived class.
void TCustomForm::OuterSizeFromClient()
{
    TCreateParams p;
    const_cast<TCustomForm*>(this)->CreateParams(p);
    RECT r{0, 0, fClientWidth, fClientHeight};
    if (!AdjustWindowRectExForDpi(&r, p.Style, FALSE, p.ExStyle, static_cast<UINT>(CurrentPPI())))
        AdjustWindowRectEx(&r, p.Style, FALSE, p.ExStyle);
    TControl::UpdateBounds(Left(), Top(), r.right - r.left, r.bottom - r.top);
}

void TCustomForm::ClientFromWindow()
{
    if (!HandleAllocated())
        return;
    RECT r;
    GetClientRect(HandleValue(), &r);
    // A minimised window reports an empty client area: keep the last real one.
    if (IsIconic(HandleValue()))
        return;
    fClientWidth = r.right - r.left;
    fClientHeight = r.bottom - r.top;
}

// Goes from the wanted client size to the outer size, then to the window, and reads the client
// size back, because the system may not grant the size asked for. Children are realigned last,
// against the real result.
void TCustomForm::ApplyClientSize()
{
    OuterSizeFromClient();
    if (HandleAllocated()) {
        SetWindowPos(HandleValue(), nullptr, 0, 0, Width(), Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ClientFromWindow();
    }
    Realign();
}

void TCustomForm::SetClientWidth(int Value)
{
    fClientWidth = Value;
    ApplyClientSize();
}

void TCustomForm::SetClientHeight(int Value)
{
    fClientHeight = Value;
    ApplyClientSize();
}

void TCustomForm::UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // ScaleForPPI has already scaled the client size; deriving it again from an outer size would
    // spoil it, so just the bounds are stored.
    if (fScalingForDpi) {
        TControl::UpdateBounds(ALeft, ATop, AWidth, AHeight);
        return;
    }
    if (!HandleAllocated()) {
        // The client area is what remains inside the frame.
        TCreateParams p;
        CreateParams(p);
        // An empty rectangle grows to the size of the frame alone. With a frame 16 wide, an outer
        // width of 640 leaves 624 for the client area; a form smaller than its frame gets 0.
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectExForDpi(&frame, p.Style, FALSE, p.ExStyle, static_cast<UINT>(CurrentPPI()));
        fClientWidth = std::max(0, AWidth - static_cast<int>(frame.right - frame.left));
        fClientHeight = std::max(0, AHeight - static_cast<int>(frame.bottom - frame.top));
    }
    TWinControl::UpdateBounds(ALeft, ATop, AWidth, AHeight);
    // Once there is a window, its real client area counts, not the calculated one.
    if (HandleAllocated()) {
        ClientFromWindow();
        Realign();
    }
}

bool TCustomForm::Showing() const
{
    // Asks the window itself, so this can differ from Visible(), which is the state requested for
    // the form.
    return HandleValue() && IsWindowVisible(HandleValue());
}

void TCustomForm::SetVisible(bool Value)
{
    TWinControl::SetVisible(Value);
}

void TCustomForm::SetBorderStyle(TBorderStyle Value)
{
    if (fBorderStyle == Value)
        return;
    fBorderStyle = Value;
    // The client size is kept and the outer size follows the new frame. This comes before the
    // window is made again, so that it is created with the matching size.
    OuterSizeFromClient();
    RecreateWnd();
}

void TCustomForm::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    // Assigned, not added: the styles the base class set for a child control must not reach a
    // top-level window. WS_EX_CONTROLPARENT lets dialog navigation go into nested containers.
    Params.Style = WS_CLIPCHILDREN;
    Params.ExStyle = WS_EX_CONTROLPARENT;
    switch (fBorderStyle) {
    case bsNone:
        Params.Style |= WS_POPUP;
        break;
    case bsSingle:
        Params.Style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        break;
    case bsSizeable:
        Params.Style |= WS_OVERLAPPEDWINDOW;
        break;
    case bsDialog:
        Params.Style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
        Params.ExStyle |= WS_EX_DLGMODALFRAME;
        break;
    case bsToolWindow:
        Params.Style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
        Params.ExStyle |= WS_EX_TOOLWINDOW;
        break;
    case bsSizeToolWin:
        Params.Style |= WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
        Params.ExStyle |= WS_EX_TOOLWINDOW;
        break;
    }
    if (!Enabled())
        Params.Style |= WS_DISABLED;
    TApplication& app = Application();
    // WS_EX_APPWINDOW gives the main form its own task bar button.
    if (app.MainForm() == this) {
        if (app.MainFormOnTaskbar())
            Params.ExStyle |= WS_EX_APPWINDOW;
    } else if (app.MainFormOnTaskbar() && app.MainForm() && app.MainForm()->HandleAllocated()) {
        // Secondary windows are owned by the main form: they stay above it and off the task bar.
        Params.WndParent = app.MainForm()->HandleValue();
    }
    switch (fPosition) {
    case poDefault:
        Params.X = Params.Y = CW_USEDEFAULT;
        break;
    case poScreenCenter:
    case poMainFormCenter:
    case poOwnerFormCenter: {
        // The whole primary screen is the fallback if the work area, which excludes the task bar,
        // cannot be read.
        RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        // poOwnerFormCenter uses the main form as well. The main form itself, or a form shown
        // before the main form has a window, is centred in the work area.
        TCustomForm* centre = fPosition == poScreenCenter ? nullptr : app.MainForm();
        if (centre && centre != this && centre->HandleAllocated())
            GetWindowRect(centre->HandleValue(), &area);
        // A form 640 wide in an area from 0 to 1920 starts at (1920 - 640) / 2 = 640.
        Params.X = area.left + (area.right - area.left - Width()) / 2;
        Params.Y = area.top + (area.bottom - area.top - Height()) / 2;
        break;
    }
    default:
        break;
    }
}

void TCustomForm::CreateWnd()
{
    TWinControl::CreateWnd();
    HWND wnd = HandleValue();
    // The window is on a monitor whose resolution may differ from the one the form was laid out at.
    UINT dpi = GetDpiForWindow(wnd);
    // Done before the client size is corrected below, because scaling changes the size wanted. A
    // resolution of 0 means the query failed.
    if (dpi != 0 && static_cast<int>(dpi) != CurrentPPI())
        ScaleForPPI(static_cast<int>(dpi));
    // Make the client area exactly the size asked for, whatever the frame really takes.
    RECT client;
    GetClientRect(wnd, &client);
    // If 624 was wanted and the window has 620, dx is 4 and the outer width grows by 4.
    int dx = fClientWidth - (client.right - client.left);
    int dy = fClientHeight - (client.bottom - client.top);
    if (dx != 0 || dy != 0) {
        RECT w;
        GetWindowRect(wnd, &w);
        SetWindowPos(wnd, nullptr, 0, 0, w.right - w.left + dx, w.bottom - w.top + dy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ClientFromWindow();
    Realign();
}

// Scales the client size first, then the bounds and children through the base class, and finally
// derives the outer size again, because a frame does not grow in exact proportion. From 96 to 144,
// a client width of 624 becomes 936.
void TCustomForm::ScaleForPPI(int NewPPI)
{
    if (NewPPI <= 0 || NewPPI == CurrentPPI())
        return;
    // The old resolution is saved before the base call, so that width and height use the same
    // ratio.
    const int m = NewPPI, d = CurrentPPI();
    fClientWidth = MulDiv(fClientWidth, m, d);
    fClientHeight = MulDiv(fClientHeight, m, d);
    // Makes UpdateBounds leave the scaled client size alone during the base call. It has to be
    // reset when that call throws too, or later resizing would no longer update the client size.
    fScalingForDpi = true;
    try {
        TWinControl::ScaleForPPI(NewPPI);
    } catch (...) {
        fScalingForDpi = false;
        throw;
    }
    fScalingForDpi = false;
    ApplyClientSize();
}

// The low word holds the new resolution. The rectangle the system suggests is applied after
// scaling, so its outer size and position win over those ScaleForPPI worked out; the layout then
// follows the client area that results.
void TCustomForm::WMDpiChanged(TMessage& Message)
{
    const int dpi = LOWORD(Message.WParam);
    ScaleForPPI(dpi);
    if (auto* suggested = reinterpret_cast<const RECT*>(Message.LParam))
        SetWindowPos(HandleValue(), nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    ClientFromWindow();
    Realign();
    Message.Result = 0;
}

void TCustomForm::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_DPICHANGED:
        WMDpiChanged(Message);
        return;
    case WM_CLOSE:
        Close();
        return;
    case WM_WINDOWPOSCHANGED:
        ClientFromWindow();
        break;
    case WM_ACTIVATE:
        Screen().FormActivated(HandleValue(), LOWORD(Message.WParam) != WA_INACTIVE);
        if (LOWORD(Message.WParam) != WA_INACTIVE) {
            if (OnActivate)
                OnActivate(this);
            if (fActiveControl && fActiveControl->HandleAllocated() && fActiveControl->CanFocus()) {
                ::SetFocus(fActiveControl->HandleValue());
                Message.Result = 0;
                return;
            }
        } else if (OnDeactivate) {
            OnDeactivate(this);
        }
        break;
    case WM_ACTIVATEAPP:
        // Another application's window is the active one now.
        if (!Message.WParam)
            Screen().FormActivated(HandleValue(), false);
        break;
    case WM_DESTROY:
        Screen().FormActivated(HandleValue(), false);
        break;
    default:
        break;
    }
    TWinControl::WndProc(Message);
}

void TCustomForm::Show()
{
    SetVisible(true);
    if (HandleAllocated())
        SetForegroundWindow(HandleValue());
}

// Brings the window in line with Visible(). Painting is forced before OnShow, so a slow handler
// does not leave an empty frame. The first control is chosen after OnShow, which may have set an
// active control. A form that never had a window is hidden without OnHide.
void TCustomForm::UpdateShowing()
{
    if (Visible()) {
        HWND wnd = Handle();
        ShowWindow(wnd, SW_SHOW);
        UpdateWindow(wnd);
        DoShow();
        if (!fActiveControl)
            SelectFirst();
    } else if (HandleAllocated()) {
        ShowWindow(HandleValue(), SW_HIDE);
        DoHide();
    }
}

// Shows the form and runs its own message loop until a modal result is accepted or the application
// ends. The form must be hidden at the start.
TModalResult TCustomForm::ShowModal()
{
    if (fModal || Visible())
        throw EInvalidOpException(L"Cannot make a visible window modal");
    fModal = true;
    fModalResult = mrNone;
    // Every other enabled window of this thread is disabled while the form is up.
    struct Disabled {
        HWND self;
        std::vector<HWND> windows;
    } disabled{Handle(), {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND wnd, LPARAM lp) -> BOOL {
            auto* d = reinterpret_cast<Disabled*>(lp);
            // Windows already disabled are not recorded, so nested dialogs unwind correctly. If
            // dialog A is modal and opens B, B disables A alone; closing B enables A again, while
            // the main form stays disabled until A closes.
            if (wnd != d->self && IsWindowVisible(wnd) && IsWindowEnabled(wnd)) {
                EnableWindow(wnd, FALSE);
                d->windows.push_back(wnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&disabled));
    // Runs on both the normal and the throwing path. A recorded window may have been destroyed
    // meanwhile, hence the check.
    auto restore = [&] {
        for (HWND wnd : disabled.windows)
            if (IsWindow(wnd))
                EnableWindow(wnd, TRUE);
        fModal = false;
    };
    try {
        Show();
        TApplication& app = Application();
        for (;;) {
            app.HandleMessage();
            // Once the application is ending, the form closes without being asked. The flag stays
            // set, so the message loops around this one end as well.
            if (app.Terminated()) {
                if (fModalResult == mrNone)
                    fModalResult = mrCancel;
                break;
            }
            // A modal result set during the loop is a request to close. If CloseQuery refuses or
            // OnClose answers caNone, the result is reset and the loop goes on; other actions
            // simply end it, so caFree does not free the form here.
            if (fModalResult != mrNone) {
                TCloseAction action = caHide;
                if (!CloseQuery()) {
                    fModalResult = mrNone;
                    continue;
                }
                DoClose(action);
                if (action == caNone) {
                    fModalResult = mrNone;
                    continue;
                }
                break;
            }
        }
        // Other windows are enabled before the form is hidden; while they are disabled the system
        // could not activate them and might bring another application to the front.
        restore();
        Hide();
    } catch (...) {
        restore();
        throw;
    }
    return fModalResult;
}

void TCustomForm::Close()
{
    // Just sets the result; the loop in ShowModal then asks CloseQuery and OnClose, so they are
    // not called twice.
    if (fModal) {
        fModalResult = mrCancel;
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone)
        return;
    TApplication& app = Application();
    // Closing the main form ends the application for every action except caNone, which has
    // returned above.
    if (app.MainForm() == this) {
        app.Terminate();
        return;
    }
    switch (action) {
    case caHide:
        Hide();
        break;
    case caMinimize:
        if (HandleAllocated())
            ShowWindow(HandleValue(), SW_MINIMIZE);
        break;
    case caFree:
        Release();
        break;
    default:
        break;
    }
}

// The form is freed from the queue, so that a handler of the form can call this and still return
// into a living object. The second argument marks the form as target: the destructor's
// RemoveQueuedEvents then drops a repeated request.
void TCustomForm::Release()
{
    Queue([this] { Free(this); }, this);
}

// Before the form is showing, the control is just remembered; WM_ACTIVATE or a later call gives it
// the focus.
void TCustomForm::SetActiveControl(TWinControl* Control)
{
    fActiveControl = Control;
    if (Control && Control->HandleAllocated() && Showing() && Control->CanFocus())
        ::SetFocus(Control->HandleValue());
}

// Records the control without calling SetFocus, unlike SetActiveControl.
void TCustomForm::SetActiveControlFromFocus(TWinControl* Control)
{
    fActiveControl = Control;
}

HWND TCustomForm::HintWindow(bool Create)
{
    // The tooltip is owned by the form's window and is destroyed with it, for example when the
    // window is recreated; a stale handle is forgotten here.
    if (fHintWindow && !IsWindow(fHintWindow))
        fHintWindow = nullptr;
    if (!fHintWindow && Create && HandleAllocated()) {
        // Made on first demand, and only if the form already has a window. The width limit set
        // below also lets long hints wrap; 400 at 96 dpi becomes 600 at 144.
        fHintWindow = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, HandleValue(), nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        if (fHintWindow)
            SendMessageW(fHintWindow, TTM_SETMAXTIPWIDTH, 0, MulDiv(400, CurrentPPI(), 96));
    }
    return fHintWindow;
}

void TCustomForm::SelectFirst()
{
    SelectNext(nullptr, true, true);
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    // Forgets a control that is going away, which WM_ACTIVATE would otherwise use through a
    // dangling pointer.
    if (Operation == opRemove && static_cast<TComponent*>(fActiveControl) == AComponent)
        fActiveControl = nullptr;
}

// The flag is set before the event, so OnCreate fires at most once even if its handler throws.
void TCustomForm::AfterConstruction()
{
    if (fCreateFired)
        return;
    fCreateFired = true;
    DoCreate();
}

void TCustomForm::DoCreate()
{
    if (OnCreate)
        OnCreate(this);
}

void TCustomForm::DoShow()
{
    if (OnShow)
        OnShow(this);
}

void TCustomForm::DoHide()
{
    if (OnHide)
        OnHide(this);
}

// Action arrives as caHide from both callers, so that is what happens without a handler.
void TCustomForm::DoClose(TCloseAction& Action)
{
    if (OnClose)
        OnClose(this, Action);
}

bool TCustomForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

// ---------------------------------------------------------------------------------------------------------
// TApplication

TApplication::TApplication() : TComponent(nullptr) {}

// The installed handler captures this object, so it is taken out before the object goes.
// Components are freed from the last to the first; the loop relies on Free taking each out of the
// list.
TApplication::~TApplication()
{
    if (fHandlerInstalled)
        SetExceptionHandler(fPreviousHandler);
    while (ComponentCount() > 0)
        Free(Components(ComponentCount() - 1));
}

TApplication& Application()
{
    static TApplication application;
    return application;
}

void TApplication::Initialize()
{
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES |
                                              ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // The manifest asks for per-monitor awareness; where it was not honoured, ask for it here.
    if (GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) != DPI_AWARENESS_PER_MONITOR_AWARE)
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // A second call must not install again: the saved previous handler would then be this object's
    // own, and without OnException, DoException would call itself without end.
    if (!fHandlerInstalled) {
        fHandlerInstalled = true;
        fPreviousHandler = SetExceptionHandler([this](std::exception_ptr e) { DoException(this, e); });
    }
}

// OnException comes first, then the handler that was installed before Initialize, then the message
// box.
void TApplication::DoException(TObject* Sender, std::exception_ptr E)
{
    if (OnException)
        OnException(Sender, E);
    else if (fPreviousHandler)
        fPreviousHandler(E);
    else
        ShowException(E);
}

// Meant to be called inside a catch block, as it picks up the exception being handled; outside one
// it does nothing. On the main thread Sender is passed on, whereas the general route reports the
// application itself as sender.
void TApplication::HandleException(TObject* Sender)
{
    std::exception_ptr e = std::current_exception();
    if (!e)
        return;
    if (fHandlerInstalled && IsMainThread()) {
        try {
            DoException(Sender, e);
        } catch (...) {
            OutputDebugStringW(L"The application's exception handler raised an exception.");
        }
    } else {
        classlib::HandleException(e);
    }
}

void TApplication::ShowException(std::exception_ptr E)
{
    ShowExceptionMessage(E);
}

// Shows the main form, handles messages until WM_QUIT has been read, then frees the owned
// components, last one first, while the application object still exists.
void TApplication::Run()
{
    if (fMainForm && fShowMainForm)
        fMainForm->Show();
    fTerminated = false;
    while (!fTerminated)
        HandleMessage();
    while (ComponentCount() > 0)
        Free(Components(ComponentCount() - 1));
}

void TApplication::Terminate()
{
    // Posts to the calling thread's queue, so it belongs on the main thread. Terminated() turns
    // true when the loop reads WM_QUIT, not at this call.
    PostQuitMessage(0);
}

// Empties the message queue without waiting, then runs the calls queued by other threads.
void TApplication::ProcessMessages()
{
    while (ProcessMessage()) {
    }
    CheckSynchronize();
}

void TApplication::HandleMessage()
{
    if (!ProcessMessage())
        Idle();
}

// Returns true when a message was taken from the queue, including WM_QUIT and keys that IsKeyMsg
// used up; false means the queue was empty and the caller may wait.
bool TApplication::ProcessMessage()
{
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        return false;
    if (msg.message == WM_QUIT) {
        fTerminated = true;
        return true;
    }
    if (!IsKeyMsg(msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

HWND TApplication::ModalPopupOwner() const
{
    if (fModalPopupMode != pmNone)
        if (TCustomForm* active = Screen().ActiveForm(); active && active->HandleAllocated())
            return active->HandleValue();
    return fMainForm && fMainForm->HandleAllocated() ? fMainForm->HandleValue() : nullptr;
}

void TApplication::SetHint(const std::wstring& Value)
{
    if (Value == fHint)
        return;
    fHint = Value;
    if (OnHint)
        OnHint(this);
}

bool TApplication::IsDialogKey(MSG& Msg)
{
    // GetKeyState returns a negative value while the key is down.
    if (GetKeyState(VK_MENU) < 0)
        return false;
    TWinControl* control = nullptr;
    // The focused window may be an inner part without a control of its own, so the search climbs
    // the parents to the nearest one that has one.
    for (HWND wnd = Msg.hwnd; wnd && !control; wnd = GetParent(wnd))
        control = TWinControl::FindControl(wnd);
    if (!control)
        return false;
    if (Msg.wParam == VK_TAB) {
        // Ctrl+Tab and Ctrl+Shift+Tab turn the pages of the page control the focus is in.
        for (TWinControl* p = control; p; p = p->Parent())
            if (auto* pages = dynamic_cast<TPageControl*>(p)) {
                pages->SelectNextPage(GetKeyState(VK_SHIFT) >= 0);
                // Turning the page can hide the control that had the focus; the page control then
                // takes it, so that the keyboard keeps working.
                if (!control->Showing() && pages->CanFocus())
                    pages->SetFocus();
                return true;
            }
        return false;
    }
    // Enter or Escape together with Ctrl is left to the control.
    if (GetKeyState(VK_CONTROL) < 0)
        return false;
    // A control that takes Enter or Escape itself (a multi-line edit, an in-place editor) keeps it.
    LRESULT code = SendMessageW(Msg.hwnd, WM_GETDLGCODE, Msg.wParam, reinterpret_cast<LPARAM>(&Msg));
    if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))
        return false;
    TCustomForm* form = control->GetParentForm();
    TButton* button = form ? FindDialogKeyButton(*form, control, static_cast<WORD>(Msg.wParam)) : nullptr;
    if (!button)
        return false;
    // The control's own key handler is asked first and may keep the key.
    if (control->Perform(CN_KEYDOWN, Msg.wParam, Msg.lParam) != 0)
        return true;
    button->Click();
    return true;
}

// Returns true when the key has been used up and must not be dispatched. Enter, Escape and
// Ctrl+Tab go to IsDialogKey; a plain Tab moves the focus from here.
bool TApplication::IsKeyMsg(MSG& Msg)
{
    if (Msg.message != WM_KEYDOWN)
        return false;
    if (Msg.wParam == VK_RETURN || Msg.wParam == VK_ESCAPE || (Msg.wParam == VK_TAB && GetKeyState(VK_CONTROL) < 0))
        return IsDialogKey(Msg);
    if (Msg.wParam != VK_TAB)
        return false;
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
        return false;
    // The control the key is for: the window's control or the nearest one above it.
    TWinControl* control = nullptr;
    for (HWND wnd = Msg.hwnd; wnd && !control; wnd = GetParent(wnd))
        control = TWinControl::FindControl(wnd);
    // A control that uses Tab for itself gets the key as an ordinary message.
    if (!control || control->WantsTab())
        return false;
    TCustomForm* form = control->GetParentForm();
    if (!form)
        return false;
    // Forward without Shift, backward with it.
    form->SelectNext(control, GetKeyState(VK_SHIFT) >= 0, true);
    return true;
}

// Runs queued calls first and returns if there were some, so that messages they caused are handled
// before waiting.
void TApplication::Idle()
{
    if (CheckSynchronize())
        return;
    HANDLE sync = SyncEvent();
    // Sleeps without a time limit until a message arrives or the event for queued calls is set.
    // MWMO_INPUTAVAILABLE also wakes it for input that was seen earlier but is still in the queue;
    // without it the wait could sleep on that.
    MsgWaitForMultipleObjectsEx(1, &sync, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    CheckSynchronize();
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // A destroyed main form is forgotten, so Run, DoShow handlers and CreateParams do not meet a
    // dangling pointer.
    if (Operation == opRemove && static_cast<TComponent*>(fMainForm) == AComponent)
        fMainForm = nullptr;
}

} // namespace classlib
