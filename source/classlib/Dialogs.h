#pragma once
// The base of dialog components: a component that shows a window modally over a parent window when
// Execute is called and tells when the window shows and when it closed.

#include <windows.h>

#include "classlib/Classes.h"
#include "classlib/Forms.h"

namespace classlib {

class TCommonDialog : public TComponent {
public:
    explicit TCommonDialog(TComponent* AOwner);

    // Shows the dialog modally, owned by the application's active window (or its main form's).
    bool Execute();
    // Shows the dialog modally, owned by ParentWnd; true when the user accepted it.
    virtual bool Execute(HWND ParentWnd) = 0;
    // The dialog's window while it is shown, else null.
    HWND Handle() const noexcept { return fHandle; }

    TNotifyEvent OnShow;
    TNotifyEvent OnClose;

protected:
    virtual void DoShow();
    virtual void DoClose();
    // Runs Form as this dialog: owned by ParentWnd (centred over it when the form is placed by the
    // platform), OnShow once it is visible, OnClose after it closed. Returns its modal result.
    TModalResult ExecuteForm(TCustomForm& Form, HWND ParentWnd);

private:
    HWND fHandle = nullptr;
};

} // namespace classlib
