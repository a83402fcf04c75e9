// TKivDragFiles: a shell drag of the application's files when the user drags on the control.
#include "dragdrop/KivControls.h"

#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.ShellControlHelper.h"
#include "platform/ComObject.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <windowsx.h>

namespace navora {

namespace {

// Yields the MK_ flag under which OLE reports this button in the key state, so QueryContinueDrag
// can compare the two directly. A button without a case gives 0.
DWORD ButtonKeyBit(classlib::TMouseButton pButton) noexcept
{
    switch (pButton) {
    case classlib::mbLeft:
        return MK_LBUTTON;
    case classlib::mbRight:
        return MK_RBUTTON;
    case classlib::mbMiddle:
        return MK_MBUTTON;
    }
    return 0;
}

bool ButtonMessageWaiting(HWND pWindow)
{
    MSG msg;
    // The range covers press, release and double-click of the left, right and middle buttons. The
    // message is only looked at, so it stays queued and the control still receives it after
    // DragTest ends.
    return PeekMessageW(&msg, pWindow, WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, PM_NOREMOVE) != FALSE;
}

// Takes the next keyboard or mouse-move input (or the end of the mode) out of the queue.
bool TakeDragInput(MSG& pMessage)
{
    return PeekMessageW(&pMessage, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) ||
           PeekMessageW(&pMessage, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE) ||
           PeekMessageW(&pMessage, nullptr, WM_CANCELMODE, WM_CANCELMODE, PM_REMOVE) ||
           PeekMessageW(&pMessage, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

} // namespace

// What OLE holds while a drag runs: passes the questions to the component while it lives.
class TKivDragFiles::Source : public platform::ComObject<IDropSource> {
public:
    explicit Source(TKivDragFiles* pOwner) : fOwner(pOwner) {}
    // Called by the component's destructor. OLE may still hold a reference to this object, and
    // from then on it answers with a cancel instead of reaching a destroyed owner.
    void Detach() noexcept { fOwner = nullptr; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) override
    {
        return fOwner ? fOwner->QueryContinueDrag(fEscapePressed, grfKeyState) : DRAGDROP_S_CANCEL;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD dwEffect) override
    {
        return fOwner ? fOwner->GiveFeedback(dwEffect) : DRAGDROP_S_USEDEFAULTCURSORS;
    }

private:
    TKivDragFiles* fOwner;
};

TKivDragFiles::TKivDragFiles(classlib::TComponent* pOwner)
    : classlib::TComponent(pOwner), fFiles(TItemIdListCollection::Create())
{
    fDropSourceObject = platform::MakeCom<Source, IDropSource>(this);
}

TKivDragFiles::~TKivDragFiles()
{
    // Gives the control its own window procedure back, because the installed lambda captures this
    // component.
    SetDragControl(nullptr);
    static_cast<Source*>(fDropSourceObject.Get())->Detach();
}

// At run time the control's window procedure is saved and replaced by one that calls Hook; at
// design time the control is only remembered. The free notification makes Notification run if the
// control is destroyed first.
void TKivDragFiles::SetDragControl(classlib::TWinControl* Value)
{
    if (Value == fDragControl)
        return;
    if (fDragControl) {
        fDragControl->WindowProc = std::move(fDefaultWndProc);
        fDragControl->RemoveFreeNotification(this);
    }
    fDragControl = Value;
    if (fDragControl) {
        fDragControl->FreeNotification(this);
        if (!ComponentState().Contains(classlib::csDesigning)) {
            fDefaultWndProc = fDragControl->WindowProc;
            fDragControl->WindowProc = [this](classlib::TMessage& Message) { Hook(Message); };
        }
    }
}

void TKivDragFiles::Notification(classlib::TComponent* AComponent, classlib::TOperation Operation)
{
    classlib::TComponent::Notification(AComponent, Operation);
    if (Operation == classlib::opRemove && AComponent == static_cast<classlib::TComponent*>(fDragControl)) {
        // The control and its window procedure go together.
        fDragControl = nullptr;
        fDefaultWndProc = nullptr;
    }
}

// Button presses are held back until DragTest has decided; every other message goes straight to
// the saved procedure. A press that becomes a drag is not passed on to the control.
void TKivDragFiles::Hook(classlib::TMessage& Message)
{
    classlib::TMouseButton button;
    switch (Message.Msg) {
    case WM_LBUTTONDOWN:
        button = classlib::mbLeft;
        break;
    case WM_RBUTTONDOWN:
        button = classlib::mbRight;
        break;
    case WM_MBUTTONDOWN:
        button = classlib::mbMiddle;
        break;
    default:
        fDefaultWndProc(Message);
        return;
    }
    if (fEnabled && fDragControl) {
        POINT at{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
        // The message carries client coordinates, while DragTest compares with the screen position
        // in MSG.pt.
        ClientToScreen(fDragControl->Handle(), &at);
        if (DragTest(at)) {
            BeginOleDrag(button, deDefault);
            return;
        }
    }
    if (fDefaultWndProc)
        fDefaultWndProc(Message);
}

// Runs a small modal loop after a press and returns true once a mouse move lies outside the drag
// area at least 200 ms after the start. A button event, loss of capture, WM_CANCELMODE or WM_QUIT
// ends it with false. Keys taken meanwhile are dropped.
bool TKivDragFiles::DragTest(const POINT& pScreenPoint)
{
    if (!fDragControl)
        return false;
    const int cx = GetSystemMetrics(SM_CXDRAG), cy = GetSystemMetrics(SM_CYDRAG);
    // With a press at x = 100 and cx = 4 the area spans 96 to 104. PtInRect leaves out the right
    // and bottom edges, so 96 is still inside and 104 already counts as outside.
    const RECT area{pScreenPoint.x - cx, pScreenPoint.y - cy, pScreenPoint.x + cx, pScreenPoint.y + cy};
    const DWORD start = static_cast<DWORD>(GetTickCount64());
    const HWND window = fDragControl->Handle();
    // Capture keeps the moves coming when the pointer leaves the control, and losing it is one of
    // the signals that end the loop.
    SetCapture(window);
    bool dragging = false;
    for (bool done = false; !done && GetCapture() == window;) {
        MSG msg{};
        bool taken = false;
        while (!taken) {
            if (ButtonMessageWaiting(window) || GetCapture() != window) {
                done = true;
                break;
            }
            taken = TakeDragInput(msg);
            if (!taken)
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_INPUT);
        }
        if (done)
            break;
        switch (msg.message) {
        case WM_QUIT:
            PostQuitMessage(static_cast<int>(msg.wParam)); // the loop that runs the program must see it
            done = true;
            break;
        case WM_CANCELMODE:
            done = true;
            break;
        case WM_MOUSEMOVE:
            // The message time is the 32-bit tick count: compared as a signed distance, it survives the wrap,
            // and a move queued before the press never counts as late enough.
            if (!PtInRect(&area, msg.pt) && static_cast<LONG>(msg.time - start) >= 200) {
                dragging = true;
                done = true;
            }
            break;
        default:
            break;
        }
    }
    // If another window has taken the capture in the meantime, it must keep it.
    if (GetCapture() == window)
        ReleaseCapture();
    return dragging;
}

// The OnBeginOleDrag handler fills fFiles and may change the allowed effects; with no files
// nothing is dragged. The list is emptied on every later path, so the next drag starts without
// leftovers.
void TKivDragFiles::BeginOleDrag(classlib::TMouseButton pButton, TKivDropEffect pKivDragEffect)
{
    if (!fDragControl)
        return;
    DoBeginOleDrag(pButton, pKivDragEffect);
    if (fFiles->Count() == 0)
        return;
    try {
        platform::ComPtr<IUnknown> unknown = fFiles->GetUIObject(IID_IDataObject);
        if (unknown)
            unknown->QueryInterface(IID_PPV_ARGS(fDraggedDataObject.Put()));
    } catch (const ENavoraError&) {
        // A shell failure of this kind counts as having no data object: the drag is quietly given
        // up. Other exceptions reset the state and travel on.
        fDraggedDataObject.Reset();
    } catch (...) {
        fFiles->Clear();
        fDragButton = 0;
        throw;
    }
    if (!fDraggedDataObject) {
        fFiles->Clear();
    } else {
        // Must be set before the drag loop starts, since QueryContinueDrag measures the pressed
        // buttons against it.
        fDragButton = ButtonKeyBit(pButton);
        // Held for the whole loop: the image it put on the data object is the helper's.
        const auto dragImage = TShellControlHelper::CreateDragHelper(fDraggedDataObject.Get());
        DWORD effect = DROPEFFECT_NONE;
        const DWORD allowed = KivDropEffectToWindows(pKivDragEffect);
        if (auto shellDrag = ShellEntryPoints().SHDoDragDrop)
            shellDrag(fDragControl->Handle(), fDraggedDataObject.Get(), fDropSourceObject.Get(), allowed, &effect);
        else
            DoDragDrop(fDraggedDataObject.Get(), fDropSourceObject.Get(), allowed, &effect);
        fFiles->Clear();
        fDraggedDataObject.Reset();
    }
    fDragButton = 0;
}

// For a left drag fDragButton is MK_LBUTTON (1). State 1 continues, 0 means the button was
// released and drops, and 3 (right button pressed as well) cancels. Shift and Ctrl are masked out
// first, so they never end the drag.
HRESULT TKivDragFiles::QueryContinueDrag(BOOL pEscapePressed, DWORD pKeyState) const noexcept
{
    const DWORD buttons = pKeyState & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
    if (pEscapePressed || (buttons & ~fDragButton))
        return DRAGDROP_S_CANCEL;
    return (buttons & fDragButton) ? S_OK : DRAGDROP_S_DROP;
}

HRESULT TKivDragFiles::GiveFeedback(DWORD) const noexcept
{
    // Leaves the cursor for the current effect to OLE.
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

void TKivDragFiles::DoBeginOleDrag(classlib::TMouseButton pButton, TKivDropEffect& pEffect)
{
    if (OnBeginOleDrag)
        OnBeginOleDrag(this, pButton, fFiles, pEffect);
}

} // namespace navora
