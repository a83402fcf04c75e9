#pragma once
// Forms and the application: TForm (a top-level window with its controls, shown modelessly or modally)
// and TApplication (the message loop, the main form, the application's exception handler).

#include <windows.h>

#include "classlib/Controls.h"

#include <exception>
#include <functional>

namespace classlib {

enum TCloseAction : std::uint8_t { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = IDOK;
inline constexpr TModalResult mrCancel = IDCANCEL;
inline constexpr TModalResult mrAbort = IDABORT;
inline constexpr TModalResult mrRetry = IDRETRY;
inline constexpr TModalResult mrIgnore = IDIGNORE;
inline constexpr TModalResult mrYes = IDYES;
inline constexpr TModalResult mrNo = IDNO;
inline constexpr TModalResult mrClose = 8;

enum TBorderStyle : std::uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition : std::uint8_t { poDesigned, poDefault, poScreenCenter, poMainFormCenter, poOwnerFormCenter };

// A top-level window. Its bounds are the window's in screen pixels; ClientWidth/ClientHeight are the
// client area, which the controls are laid out in. It follows the resolution of its monitor: at window
// creation and on WM_DPICHANGED everything on it is scaled (ScaleForPPI).
class TCustomForm : public TWinControl {
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;
    void BeforeDestruction() override;

    TRect ClientRect() const override;
    void SetClientWidth(int Value) override;
    void SetClientHeight(int Value);
    bool Showing() const override;
    void SetVisible(bool Value) override;
    void ScaleForPPI(int NewPPI) override;

    // Fires OnCreate once; TApplication::CreateForm calls it when the form's constructor has finished.
    void AfterConstruction();

    void Show();
    // Shows the form modally (other windows of the application disabled) until ModalResult is set or
    // it is closed; returns ModalResult.
    TModalResult ShowModal();
    // Asks OnCloseQuery, then OnClose; a modal form ends with mrCancel, the main form ends the application.
    void Close();
    // Destroys the form once the current message has been handled.
    void Release();

    TModalResult ModalResult() const noexcept { return fModalResult; }
    void SetModalResult(TModalResult Value) noexcept { fModalResult = Value; }
    bool Modal() const noexcept { return fModal; }

    TBorderStyle BorderStyle() const noexcept { return fBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    TPosition Position() const noexcept { return fPosition; }
    void SetPosition(TPosition Value) noexcept { fPosition = Value; }

    TWinControl* ActiveControl() const noexcept { return fActiveControl; }
    void SetActiveControl(TWinControl* Control);
    // Called by a control of this form that received the focus.
    void SetActiveControlFromFocus(TWinControl* Control);
    // Focuses the first control in Tab order.
    void SelectFirst();
    // The tooltip control that shows the hints of this form's controls; made when Create is set and the
    // form has a window, else null until then.
    HWND HintWindow(bool Create);

    // The resolution the form was designed at (96): values set before the window exists are taken to be
    // at this resolution.
    int PixelsPerInch() const noexcept { return CurrentPPI(); }

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void WndProc(TMessage& Message) override;
    void UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void UpdateShowing() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void DoCreate();
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& Action);
    virtual bool CloseQuery();
    virtual void DoDestroy();
    // Handles WM_DPICHANGED: scales to the new resolution and takes the suggested window rectangle.
    virtual void WMDpiChanged(TMessage& Message);

private:
    void OuterSizeFromClient();
    void ClientFromWindow();
    // Sizes the window to the client size asked for and lays the controls out again.
    void ApplyClientSize();

    int fClientWidth = 0;
    int fClientHeight = 0;
    TModalResult fModalResult = mrNone;
    bool fModal = false;
    bool fDestroyFired = false;
    bool fCreateFired = false;
    bool fScalingForDpi = false;
    TBorderStyle fBorderStyle = bsSizeable;
    TPosition fPosition = poDesigned;
    TWinControl* fActiveControl = nullptr;
    HWND fHintWindow = nullptr;
};

class TForm : public TCustomForm {
public:
    explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

using TExceptionEvent = std::function<void(TObject* Sender, std::exception_ptr E)>;

// Whom a modal window belongs to: pmNone leaves it to the caller; pmAuto and pmExplicit put it above the
// active form.
enum TPopupMode : std::uint8_t { pmNone, pmAuto, pmExplicit };

// The application: the main form, the message loop and the application's exception handler.
class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Prepares the process: common controls, per-monitor DPI awareness (when the manifest did not give
    // it), and this object as the application's exception handler.
    void Initialize();

    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    T* CreateForm()
    {
        T* form = new T(this);
        if (!fMainForm)
            fMainForm = form;
        form->AfterConstruction();
        return form;
    }
    TCustomForm* MainForm() const noexcept { return fMainForm; }
    void SetMainForm(TCustomForm* Form) noexcept { fMainForm = Form; }
    bool MainFormOnTaskbar() const noexcept { return fMainFormOnTaskbar; }
    void SetMainFormOnTaskbar(bool Value) noexcept { fMainFormOnTaskbar = Value; }
    bool ShowMainForm() const noexcept { return fShowMainForm; }
    void SetShowMainForm(bool Value) noexcept { fShowMainForm = Value; }
    TPopupMode ModalPopupMode() const noexcept { return fModalPopupMode; }
    void SetModalPopupMode(TPopupMode Value) noexcept { fModalPopupMode = Value; }
    // The owner window for a modal dialog: the active form when modal pop-ups go above it and one is
    // active, else the main form (null when there is none).
    HWND ModalPopupOwner() const;
    const std::wstring& Title() const noexcept { return fTitle; }
    void SetTitle(const std::wstring& Value) { fTitle = Value; }
    // The hint of what is under the mouse or selected in a menu; OnHint fires when it changes.
    const std::wstring& Hint() const noexcept { return fHint; }
    void SetHint(const std::wstring& Value);
    TNotifyEvent OnHint;

    // Shows the main form and runs the message loop until the application terminates (the main form
    // closed, or Terminate); then destroys the forms.
    void Run();
    void Terminate();
    bool Terminated() const noexcept { return fTerminated; }
    // Handles the messages waiting, then returns.
    void ProcessMessages();
    // Handles one message, or, when there is none, runs the main-thread queue and waits for the next.
    void HandleMessage();

    // Hands the exception being handled to the application's handler.
    void HandleException(TObject* Sender);
    // The default: the exception's message in a message box.
    void ShowException(std::exception_ptr E);

    // The application's exception handler: gets every exception that escapes an event handler, a
    // window message, a queued call or a work item. Without it the message is shown in a message box.
    TExceptionEvent OnException;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void DoException(TObject* Sender, std::exception_ptr E);

private:
    bool ProcessMessage();
    bool IsKeyMsg(MSG& Msg);
    bool IsDialogKey(MSG& Msg);
    void Idle();

    TCustomForm* fMainForm = nullptr;
    bool fMainFormOnTaskbar = false;
    TPopupMode fModalPopupMode = pmNone;
    bool fShowMainForm = true;
    bool fTerminated = false;
    bool fHandlerInstalled = false;
    std::wstring fTitle;
    std::wstring fHint;
    std::function<void(std::exception_ptr)> fPreviousHandler;
};

// The application object of the process.
TApplication& Application();

} // namespace classlib
