#pragma once
// Timers, panels and splitters.

#include <windows.h>

#include "classlib/Controls.h"
#include "classlib/Graphics.h"

#include <memory>

namespace classlib {

// Fires OnTimer every Interval milliseconds on the thread that made it (the main thread), in every
// message loop, modal ones included, while Enabled and Interval > 0.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    bool Enabled() const noexcept { return fEnabled; }
    void SetEnabled(bool Value);
    UINT Interval() const noexcept { return fInterval; }
    void SetInterval(UINT Value);

    TNotifyEvent OnTimer;

protected:
    virtual void DoTimer();

private:
    friend struct TimerAccess;
    void UpdateTimer();
    void KillIt();

    bool fEnabled = true;
    UINT fInterval = 1000;
    UINT_PTR fTimerId = 0;
};

enum TBevelCut : std::uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

// A container with bevels and a centred caption.
class TCustomPanel : public TWinControl {
public:
    explicit TCustomPanel(TComponent* AOwner);

    TBevelCut BevelOuter() const noexcept { return fBevelOuter; }
    void SetBevelOuter(TBevelCut Value);
    TBevelCut BevelInner() const noexcept { return fBevelInner; }
    void SetBevelInner(TBevelCut Value);
    int BevelWidth() const noexcept { return fBevelWidth; }
    void SetBevelWidth(int Value);
    int BorderWidth() const noexcept { return fBorderWidth; }
    void SetBorderWidth(int Value);
    TAlignment Alignment() const noexcept { return fAlignment; }
    void SetAlignment(TAlignment Value);
    bool ShowCaption() const noexcept { return fShowCaption; }
    void SetShowCaption(bool Value);

    void ScaleForPPI(int NewPPI) override;

protected:
    TRect AlignRect() const override;
    void Paint(HDC DC) override;
    void TextChanged() override;
    void UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    // Total width of bevels and border on each side.
    int FrameWidth() const noexcept;

private:
    void FrameChanged();

    TBevelCut fBevelOuter = bvRaised;
    TBevelCut fBevelInner = bvNone;
    int fBevelWidth = 1;
    int fBorderWidth = 0;
    TAlignment fAlignment = taCenter;
    bool fShowCaption = true;
};

class TPanel : public TCustomPanel {
public:
    using TCustomPanel::TCustomPanel;
};

enum TResizeStyle : std::uint8_t { rsNone, rsLine, rsUpdate, rsPattern };
using TCanResizeEvent = std::function<void(TObject* Sender, int& NewSize, bool& Accept)>;

// A bar the user drags to resize the control aligned just before it (to its left for alLeft, above it
// for alTop, and so on).
class TSplitter : public TWinControl {
public:
    explicit TSplitter(TComponent* AOwner);

    int MinSize() const noexcept { return fMinSize; }
    void SetMinSize(int Value) noexcept { fMinSize = Value; }
    TResizeStyle ResizeStyle() const noexcept { return fResizeStyle; }
    void SetResizeStyle(TResizeStyle Value) noexcept { fResizeStyle = Value; }
    // The control the splitter resizes: the visible sibling aligned on the same side whose edge touches it.
    TControl* FindControl() const;
    // Moves the splitter so that the resized control gets NewSize (kept within MinSize and the room the
    // other aligned controls leave); returns the size it got.
    int MoveTo(int NewSize);

    void ScaleForPPI(int NewPPI) override;

    TCanResizeEvent OnCanResize;
    TNotifyEvent OnMoved;

protected:
    void CreateParams(TCreateParams& Params) override;
    void WndProc(TMessage& Message) override;
    void Paint(HDC DC) override;
    // A dragged control that is destroyed ends the drag.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void DoMoved();

private:
    bool Horizontal() const noexcept { return Align() == alTop || Align() == alBottom; }
    void StartDrag(TControl* Control);
    // Forgets the dragged control; true when there was one.
    bool StopDrag() noexcept;
    int fMinSize = 30;
    TResizeStyle fResizeStyle = rsUpdate;
    TControl* fDragControl = nullptr;
    TComponent* fDragComponent = nullptr; // the same object, for comparing while it is destroyed
    int fDragStart = 0;
    int fStartSize = 0;
};

// Shows a picture (a bitmap, an icon or any picture file). Without Stretch the picture keeps its size, at
// the top left or, with Center, in the middle; Stretch fills the control, Proportional keeps the aspect
// ratio (and shrinks a picture larger than the control even without Stretch). AutoSize takes the
// picture's size. A change of the picture repaints the control.
class TImage : public TWinControl {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;

    TPicture& Picture() noexcept { return *fPicture; }
    void SetPicture(const TPicture& Value) { fPicture->Assign(Value); }
    bool Stretch() const noexcept { return fStretch; }
    void SetStretch(bool Value);
    bool Proportional() const noexcept { return fProportional; }
    void SetProportional(bool Value);
    bool Center() const noexcept { return fCenter; }
    void SetCenter(bool Value);
    bool AutoSize() const noexcept { return fAutoSize; }
    void SetAutoSize(bool Value);
    // The rectangle the picture is drawn in, in client coordinates (empty without a picture).
    TRect DestRect() const;

protected:
    void Paint(HDC DC) override;
    void AdjustSize(int& AWidth, int& AHeight) const override;

private:
    void PictureChanged();
    std::unique_ptr<TPicture> fPicture;
    TCanvas fCanvas;
    bool fStretch = false;
    bool fProportional = false;
    bool fCenter = false;
    bool fAutoSize = false;
};

} // namespace classlib
