// TTimer, TCustomPanel and TSplitter.
#include <windows.h>

#include "classlib/ExtCtrls.h"

#include "classlib/ExceptionHandler.h"

#include <algorithm>
#include <map>

namespace classlib {

// ---------------------------------------------------------------------------------------------------------
// TTimer

namespace {
// Links a system timer id to its object, because the callback receives just the id. There is no
// lock, so timers must be created, changed and destroyed on one thread. A local static exists from
// its first use, however early that is.
std::map<UINT_PTR, TTimer*>& Timers()
{
    static std::map<UINT_PTR, TTimer*> timers;
    return timers;
}
} // namespace

// A friend of TTimer, so that the plain system callback can reach the protected DoTimer.
struct TimerAccess {
    static void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD)
    {
        // A tick that was already under way when the timer was killed finds no entry and is
        // dropped.
        auto it = Timers().find(id);
        if (it == Timers().end())
            return;
        // An exception must not unwind through the system code that calls this function, so it is
        // reported here.
        try {
            it->second->DoTimer();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner)
{
    // The defaults are enabled and 1000 ms, so a new timer runs at once; ticks do nothing until
    // OnTimer is set.
    UpdateTimer();
}

TTimer::~TTimer()
{
    KillIt();
}

void TTimer::SetEnabled(bool Value)
{
    if (fEnabled == Value)
        return;
    fEnabled = Value;
    UpdateTimer();
}

void TTimer::SetInterval(UINT Value)
{
    if (fInterval == Value)
        return;
    fInterval = Value;
    UpdateTimer();
}

// Clearing the id makes a second call do nothing, and removing the entry keeps the map free of
// pointers to destroyed timers.
void TTimer::KillIt()
{
    if (fTimerId) {
        KillTimer(nullptr, fTimerId);
        Timers().erase(fTimerId);
        fTimerId = 0;
    }
}

void TTimer::UpdateTimer()
{
    // The old timer always goes first, so a change of Enabled or Interval starts a full new
    // interval. An interval of 0 leaves the timer off even while it is enabled.
    KillIt();
    if (!fEnabled || fInterval == 0)
        return;
    fTimerId = SetTimer(nullptr, 0, fInterval, TimerAccess::TimerProc);
    if (!fTimerId)
        throw EOutOfResources(L"Not enough timers available");
    // The system chooses the id, so the entry can be made only now. No tick is lost, because ticks
    // arrive through the message loop.
    Timers()[fTimerId] = this;
}

void TTimer::DoTimer()
{
    if (OnTimer)
        OnTimer(this);
}

// ---------------------------------------------------------------------------------------------------------
// TCustomPanel

TCustomPanel::TCustomPanel(TComponent* AOwner) : TWinControl(AOwner)
{
    SetColor(clBtnFace);
    TControl::UpdateBounds(0, 0, 185, 41);
}

// With a border of 3, a bevel width of 2 and both bevels set, the frame takes 3 + 2 + 2 = 7 pixels
// a side. bvSpace counts like a drawn bevel.
int TCustomPanel::FrameWidth() const noexcept
{
    int w = fBorderWidth;
    if (fBevelOuter != bvNone)
        w += fBevelWidth;
    if (fBevelInner != bvNone)
        w += fBevelWidth;
    return w;
}

TRect TCustomPanel::AlignRect() const
{
    TRect r = TWinControl::AlignRect();
    int f = FrameWidth();
    // Negative amounts shrink the rectangle, which keeps aligned children off the bevels and the
    // border.
    r.Inflate(-f, -f);
    return r;
}

// The frame affects both the picture and the room for aligned children, so a repaint alone would
// leave the children where they were.
void TCustomPanel::FrameChanged()
{
    Invalidate();
    Realign();
}

void TCustomPanel::SetBevelOuter(TBevelCut Value)
{
    if (fBevelOuter != Value) {
        fBevelOuter = Value;
        FrameChanged();
    }
}

void TCustomPanel::SetBevelInner(TBevelCut Value)
{
    if (fBevelInner != Value) {
        fBevelInner = Value;
        FrameChanged();
    }
}

void TCustomPanel::SetBevelWidth(int Value)
{
    // Values below 1 are ignored; a bevel is turned off with bvNone instead.
    if (Value >= 1 && fBevelWidth != Value) {
        fBevelWidth = Value;
        FrameChanged();
    }
}

void TCustomPanel::SetBorderWidth(int Value)
{
    if (Value >= 0 && fBorderWidth != Value) {
        fBorderWidth = Value;
        FrameChanged();
    }
}

void TCustomPanel::SetAlignment(TAlignment Value)
{
    fAlignment = Value;
    Invalidate();
}

void TCustomPanel::SetShowCaption(bool Value)
{
    fShowCaption = Value;
    Invalidate();
}

// CurrentPPI has to give the old resolution for the border, which is why the border is scaled
// before the base call. Going from 96 to 144, a border of 4 becomes 6.
void TCustomPanel::ScaleForPPI(int NewPPI)
{
    // Bevels stay one line wide; the border scales with the rest.
    if (NewPPI > 0 && NewPPI != CurrentPPI())
        fBorderWidth = MulDiv(fBorderWidth, NewPPI, CurrentPPI());
    TWinControl::ScaleForPPI(NewPPI);
}

void TCustomPanel::TextChanged()
{
    Invalidate();
}

void TCustomPanel::UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The bevels and the caption depend on the whole size, so the panel is repainted entirely, not
    // just where it grew.
    TWinControl::UpdateBounds(ALeft, ATop, AWidth, AHeight);
    Invalidate();
}

void TCustomPanel::Paint(HDC DC)
{
    RECT r;
    GetClientRect(HandleValue(), &r);
    // Works inwards on the shared rectangle r: each pass draws a one-pixel edge and shrinks r by
    // one. bvSpace shrinks without drawing, in step with FrameWidth.
    auto bevel = [&](TBevelCut cut, bool outer) {
        if (cut == bvNone)
            return;
        UINT edge = cut == bvRaised ? (outer ? BDR_RAISEDOUTER : BDR_RAISEDINNER)
                                    : (outer ? BDR_SUNKENOUTER : BDR_SUNKENINNER);
        for (int i = 0; i < fBevelWidth; ++i) {
            if (cut != bvSpace)
                DrawEdge(DC, &r, edge, BF_RECT);
            InflateRect(&r, -1, -1);
        }
    };
    bevel(fBevelOuter, true);
    InflateRect(&r, -fBorderWidth, -fBorderWidth);
    bevel(fBevelInner, false);
    // By now r has lost both bevels and the border, so the caption is laid out inside the frame.
    if (fShowCaption && !fText.empty()) {
        HGDIOBJ old = SelectObject(DC, Font().Handle());
        SetBkMode(DC, TRANSPARENT);
        SetTextColor(DC, ColorToRGB(Enabled() ? Font().Color() : clGrayText));
        // DT_VCENTER takes effect only together with DT_SINGLELINE.
        UINT align = fAlignment == taLeftJustify ? DT_LEFT : fAlignment == taRightJustify ? DT_RIGHT : DT_CENTER;
        DrawTextW(DC, fText.c_str(), static_cast<int>(fText.size()), &r,
                  align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        // The font must not stay selected in a DC that belongs to the caller.
        SelectObject(DC, old);
    }
}

// ---------------------------------------------------------------------------------------------------------
// TSplitter

TSplitter::TSplitter(TComponent* AOwner) : TWinControl(AOwner)
{
    SetParentColor(true);
    TControl::UpdateBounds(0, 0, 3, 100);
    SetAlign(alLeft);
}

void TSplitter::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.Style &= ~static_cast<DWORD>(WS_TABSTOP);
}

// Picks the sibling with the smallest gap on the side the splitter resizes; on a tie the earlier
// one stays. For alLeft with the splitter at 100, a control from 0 to 100 has gap 0 and beats one
// from 0 to 60 with gap 40. A control beyond the splitter has a negative gap and is skipped.
TControl* TSplitter::FindControl() const
{
    TWinControl* parent = Parent();
    if (!parent)
        return nullptr;
    TControl* best = nullptr;
    int bestGap = INT_MAX;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c == this || !c->Visible() || c->Align() != Align())
            continue;
        int gap;
        switch (Align()) {
        case alLeft:
            gap = Left() - (c->Left() + c->Width());
            break;
        case alRight:
            gap = c->Left() - (Left() + Width());
            break;
        case alTop:
            gap = Top() - (c->Top() + c->Height());
            break;
        case alBottom:
            gap = c->Top() - (Top() + Height());
            break;
        // Without alignment to one side there is no direction to resize in.
        default:
            return nullptr;
        }
        if (gap >= 0 && gap < bestGap) {
            bestGap = gap;
            best = c;
        }
    }
    return best;
}

// Returns 0 when there is nothing to resize, and the unchanged size when the handler refuses.
int TSplitter::MoveTo(int NewSize)
{
    TControl* control = FindControl();
    TWinControl* parent = Parent();
    if (!control || !parent)
        return 0;
    const bool horizontal = Horizontal();
    const int current = horizontal ? control->Height() : control->Width();
    // Room: what the other controls aligned along this axis leave free, minus MinSize for the rest.
    TRect area = parent->ClientRect();
    // Counts the resized control and the splitter too, which is why the current size is added back
    // for maxSize.
    int used = 0;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (!c->Visible())
            continue;
        bool sameAxis = horizontal ? (c->Align() == alTop || c->Align() == alBottom)
                                   : (c->Align() == alLeft || c->Align() == alRight);
        if (sameAxis)
            used += horizontal ? c->Height() : c->Width();
    }
    int total = horizontal ? area.Height() : area.Width();
    // In a parent 500 wide, a control of 100 and a splitter of 3 use 103. With MinSize 30, 367 are
    // free, so maxSize is 467 and the rest keeps 500 - 467 - 3 = 30.
    int maxSize = current + std::max(0, total - used - fMinSize);
    int minSize = std::max(fMinSize, horizontal ? control->Constraints().MinHeight() : control->Constraints().MinWidth());
    // std::clamp needs its lower bound not above the upper. With no free room and a control of 20,
    // maxSize is 20, and the lower bound drops from 30 to 20.
    NewSize = std::clamp(NewSize, std::min(minSize, maxSize), maxSize);
    bool accept = true;
    // The handler gets the size after clamping and may change it through the reference.
    if (OnCanResize)
        OnCanResize(this, NewSize, accept);
    if (!accept || NewSize == current)
        return current;
    if (horizontal)
        control->SetHeight(NewSize);
    else
        control->SetWidth(NewSize);
    return NewSize;
}

void TSplitter::ScaleForPPI(int NewPPI)
{
    if (NewPPI > 0 && NewPPI != CurrentPPI())
        fMinSize = MulDiv(fMinSize, NewPPI, CurrentPPI());
    TWinControl::ScaleForPPI(NewPPI);
}

void TSplitter::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, Horizontal() ? IDC_SIZENS : IDC_SIZEWE));
        // TRUE ends the cursor handling; passing the message on could set another cursor.
        Message.Result = TRUE;
        return;
    case WM_LBUTTONDOWN:
        StartDrag(FindControl());
        break;
    case WM_MOUSEMOVE:
        // With rsNone the drag is tracked but resizes nothing.
        if (fDragControl && GetCapture() == HandleValue() && fResizeStyle != rsNone) {
            // Screen coordinates, because the splitter moves along with the control and its client
            // coordinates would shift under the mouse.
            POINT p;
            GetCursorPos(&p);
            int delta = (Horizontal() ? p.y : p.x) - fDragStart;
            // A control at the right or bottom grows as the mouse moves left or up: from 200, a
            // move of -15 gives 215.
            if (Align() == alRight || Align() == alBottom)
                delta = -delta;
            // Computed from the size at the start of the drag, so steps lost to clamping do not
            // add up and the bar meets the mouse again.
            MoveTo(fStartSize + delta);
        }
        break;
    case WM_LBUTTONUP:
        // The drag is ended before ReleaseCapture, which sends WM_CAPTURECHANGED at once; the
        // StopDrag there then finds nothing left to do.
        if (StopDrag()) {
            ReleaseCapture();
            DoMoved();
        }
        break;
    // When the capture is taken away, the drag ends at the size reached, without OnMoved.
    case WM_CAPTURECHANGED:
        StopDrag();
        break;
    default:
        break;
    }
    TWinControl::WndProc(Message);
}

void TSplitter::StartDrag(TControl* Control)
{
    // Ends a drag still recorded, so that its free notification is withdrawn before another is
    // requested.
    StopDrag();
    if (!Control)
        return;
    fDragControl = Control;
    fDragComponent = Control;
    // Told when the control goes during the drag, so that no pointer to it outlives it.
    FreeNotification(Control);
    POINT p;
    GetCursorPos(&p);
    fDragStart = Horizontal() ? p.y : p.x;
    fStartSize = Horizontal() ? Control->Height() : Control->Width();
    // With the capture, mouse moves keep arriving after the pointer leaves the narrow bar.
    SetCapture(HandleValue());
}

bool TSplitter::StopDrag() noexcept
{
    if (!fDragComponent)
        return false;
    TComponent* dragged = std::exchange(fDragComponent, nullptr);
    fDragControl = nullptr;
    RemoveFreeNotification(dragged);
    return true;
}

void TSplitter::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    // Only the TComponent part of a control being destroyed is left: compared by address.
    if (Operation == opRemove && AComponent && AComponent == fDragComponent) {
        // Cleared before ReleaseCapture, so that the StopDrag it triggers does not call
        // RemoveFreeNotification on a component being destroyed.
        fDragComponent = nullptr;
        fDragControl = nullptr;
        if (HandleAllocated() && GetCapture() == HandleValue())
            ReleaseCapture();
    }
}

void TSplitter::Paint(HDC) {}

void TSplitter::DoMoved()
{
    if (OnMoved)
        OnMoved(this);
}

} // namespace classlib
