/*
 * Runs a form as a modal dialog on behalf of a component. The Execute without arguments picks a
 * parent window and passes it to the overload a derived class supplies, which can hand its form to
 * ExecuteForm. That sets the owner, hooks the form's OnShow for the length of the modal loop, and
 * fills fHandle when the form shows.
 */
#include <windows.h>

#include "classlib/Dialogs.h"

namespace classlib {

TCommonDialog::TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}

bool TCommonDialog::Execute()
{
    // GetActiveWindow knows just the calling thread's windows and gives null when none is active,
    // hence the fallback to the main form.
    HWND parent = GetActiveWindow();
    if (!parent && Application().MainForm() && Application().MainForm()->HandleAllocated())
        parent = Application().MainForm()->HandleValue();
    return Execute(parent);
}

void TCommonDialog::DoShow()
{
    if (OnShow)
        OnShow(this);
}

void TCommonDialog::DoClose()
{
    if (OnClose)
        OnClose(this);
}

TModalResult TCommonDialog::ExecuteForm(TCustomForm& Form, HWND ParentWnd)
{
    HWND wnd = Form.Handle();
    if (ParentWnd && IsWindow(ParentWnd)) {
        // An owned window stays above its owner and goes with it.
        SetWindowLongPtrW(wnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(ParentWnd));
        if (Form.Position() == poDefault || Form.Position() == poOwnerFormCenter || Form.Position() == poMainFormCenter) {
            RECT owner{};
            GetWindowRect(ParentWnd, &owner);
            // An owner from 100 to 900 and a form 300 wide give 100 + (800 - 300) / 2 = 350.
            Form.SetBounds(owner.left + (owner.right - owner.left - Form.Width()) / 2,
                           owner.top + (owner.bottom - owner.top - Form.Height()) / 2, Form.Width(), Form.Height());
        }
    }
    TNotifyEvent previousShow = Form.OnShow;
    Form.OnShow = [&](TObject* Sender) {
        if (previousShow)
            previousShow(Sender);
        fHandle = wnd;
        DoShow();
    };
    // Puts the form's own OnShow back even when ShowModal throws; the hook refers to locals of
    // this call and must not outlive it.
    struct Restore {
        TCustomForm& form;
        TNotifyEvent previous;
        HWND& handle;
        ~Restore()
        {
            form.OnShow = previous;
            handle = nullptr;
        }
    } restore{Form, previousShow, fHandle};
    TModalResult result = Form.ShowModal();
    // Cleared before DoClose, so an OnClose handler already sees a null Handle().
    fHandle = nullptr;
    DoClose();
    return result;
}

} // namespace classlib
