#pragma once
// An edit with an image button at its left and right end (a search box's magnifying glass and clear
// button). The buttons are small windows inside the edit; the edit's margins keep the text clear of them.

#include <windows.h>

#include "classlib/ImgList.h"
#include "classlib/StdCtrls.h"

#include <memory>

namespace classlib {

class TCustomButtonedEdit;
class TEditButtonGlyph;
class TPopupMenu;

enum TButtonPosition : std::uint8_t { bpLeft, bpRight };

class TEditButton : public TPersistent {
public:
    TEditButton(TCustomButtonedEdit& Editor, TButtonPosition Position);
    ~TEditButton() override;

    // Images of the editor's image list for each state (-1: the normal image).
    int ImageIndex() const noexcept { return fImageIndex; }
    void SetImageIndex(int Value);
    int HotImageIndex() const noexcept { return fHotImageIndex; }
    void SetHotImageIndex(int Value);
    int PressedImageIndex() const noexcept { return fPressedImageIndex; }
    void SetPressedImageIndex(int Value);
    int DisabledImageIndex() const noexcept { return fDisabledImageIndex; }
    void SetDisabledImageIndex(int Value);
    bool Visible() const noexcept { return fVisible; }
    void SetVisible(bool Value);
    bool Enabled() const noexcept { return fEnabled; }
    void SetEnabled(bool Value);
    const std::wstring& Hint() const noexcept { return fHint; }
    void SetHint(const std::wstring& Value);
    // A menu dropped down under the button when it is clicked.
    TPopupMenu* DropDownMenu() const noexcept { return fDropDownMenu; }
    void SetDropDownMenu(TPopupMenu* Value) noexcept { fDropDownMenu = Value; }
    TButtonPosition Position() const noexcept { return fPosition; }
    // The index drawn now for the button's state.
    int CurrentImageIndex() const noexcept;

private:
    friend class TCustomButtonedEdit;
    friend class TEditButtonGlyph;
    void Changed();
    TCustomButtonedEdit& fEditor;
    TButtonPosition fPosition;
    TEditButtonGlyph* fGlyph = nullptr; // owned by the editor (a child control)
    int fImageIndex = -1;
    int fHotImageIndex = -1;
    int fPressedImageIndex = -1;
    int fDisabledImageIndex = -1;
    bool fVisible = false;
    bool fEnabled = true;
    bool fHot = false;
    bool fPressed = false;
    std::wstring fHint;
    TPopupMenu* fDropDownMenu = nullptr;
};

class TCustomButtonedEdit : public TEdit {
public:
    explicit TCustomButtonedEdit(TComponent* AOwner);
    ~TCustomButtonedEdit() override;

    TCustomImageList* Images() const noexcept { return fImages; }
    void SetImages(TCustomImageList* Value);
    TEditButton& LeftButton() noexcept { return *fLeftButton; }
    TEditButton& RightButton() noexcept { return *fRightButton; }

    TNotifyEvent OnLeftButtonClick;
    TNotifyEvent OnRightButtonClick;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void UpdateBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void DoLeftButtonClick();
    virtual void DoRightButtonClick();
    // Places the buttons and sets the text margins.
    void UpdateEditMargins();

private:
    friend class TEditButton;
    friend class TEditButtonGlyph;
    void ButtonClicked(TEditButton& Button);
    TCustomImageList* fImages = nullptr;
    TChangeLink fImageChangeLink;
    std::unique_ptr<TEditButton> fLeftButton;
    std::unique_ptr<TEditButton> fRightButton;
};

class TButtonedEdit : public TCustomButtonedEdit {
public:
    using TCustomButtonedEdit::TCustomButtonedEdit;
};

} // namespace classlib
