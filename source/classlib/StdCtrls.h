#pragma once
// The standard controls: buttons, check boxes, labels, edits, memos and list boxes, on the platform's
// own window classes.

#include <windows.h>

#include "classlib/Controls.h"
#include "classlib/Forms.h"

namespace classlib {

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    // A modal form that shows this button ends with this result when it is clicked.
    TModalResult ModalResult() const noexcept { return fModalResult; }
    void SetModalResult(TModalResult Value) noexcept { fModalResult = Value; }
    // Enter on the form clicks the default button (unless another button has the focus).
    bool Default() const noexcept { return fDefault; }
    void SetDefault(bool Value);
    // Escape on the form clicks the cancel button.
    bool Cancel() const noexcept { return fCancel; }
    void SetCancel(bool Value) noexcept { fCancel = Value; }
    void Click() override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void WndProc(TMessage& Message) override;

private:
    TModalResult fModalResult = mrNone;
    bool fDefault = false;
    bool fCancel = false;
};

// The button a dialog key (VK_RETURN or VK_ESCAPE) clicks on Form when Focused has the focus: the focused
// button for Enter, else the form's enabled and showing default (Enter) or cancel (Escape) button; null
// for none.
TButton* FindDialogKeyButton(TWinControl& Form, TWinControl* Focused, WORD Key);

enum TCheckBoxState : std::uint8_t { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    bool Checked() const { return State() == cbChecked; }
    // Fires OnClick when the state changes, also when the program changes it.
    void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const;
    void SetState(TCheckBoxState Value);
    bool AllowGrayed() const noexcept { return fAllowGrayed; }
    void SetAllowGrayed(bool Value);

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void WndProc(TMessage& Message) override;

private:
    TCheckBoxState fState = cbUnchecked;
    bool fAllowGrayed = false;
};

// A text on its parent's background. With AutoSize it takes the size of its text; with WordWrap too, it
// keeps its width and takes the height of the wrapped text.
class TLabel : public TWinControl {
public:
    explicit TLabel(TComponent* AOwner);
    bool WordWrap() const noexcept { return fWordWrap; }
    void SetWordWrap(bool Value);
    TAlignment Alignment() const noexcept { return fAlignment; }
    void SetAlignment(TAlignment Value);
    bool AutoSize() const noexcept { return fAutoSize; }
    void SetAutoSize(bool Value);
    bool ShowAccelChar() const noexcept { return fShowAccelChar; }
    void SetShowAccelChar(bool Value);
    // The size of the text at the given width (wrapped when WordWrap), in pixels.
    TSize TextExtent(int MaxWidth) const;

protected:
    void CreateParams(TCreateParams& Params) override;
    void WndProc(TMessage& Message) override;
    void AdjustSize(int& AWidth, int& AHeight) const override;
    void TextChanged() override;
    void FontChanged() override;

private:
    void AutoSizeNow();
    bool fWordWrap = false;
    TAlignment fAlignment = taLeftJustify;
    bool fAutoSize = true;
    bool fShowAccelChar = true;
};

enum TEditCharCase : std::uint8_t { ecNormal, ecUpperCase, ecLowerCase };

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner);
    bool ReadOnly() const noexcept { return fReadOnly; }
    void SetReadOnly(bool Value);
    int MaxLength() const noexcept { return fMaxLength; }
    void SetMaxLength(int Value);
    const std::wstring& TextHint() const noexcept { return fTextHint; }
    void SetTextHint(const std::wstring& Value);
    // Entering the edit from the keyboard (Tab, a mnemonic) selects all its text; a click places the caret.
    bool AutoSelect() const noexcept { return fAutoSelect; }
    void SetAutoSelect(bool Value) noexcept { fAutoSelect = Value; }
    // The height follows the font (one text line and the border).
    bool AutoSize() const noexcept { return fAutoSize; }
    void SetAutoSize(bool Value);
    // bsSingle: the sunken border; bsNone: none.
    TBorderStyle BorderStyle() const noexcept { return fBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    // Whether the selection disappears while the edit does not have the focus.
    bool HideSelection() const noexcept { return fHideSelection; }
    void SetHideSelection(bool Value);
    TEditCharCase CharCase() const noexcept { return fCharCase; }
    void SetCharCase(TEditCharCase Value);
    // Shown for every character instead of the text (0: the text itself).
    wchar_t PasswordChar() const noexcept { return fPasswordChar; }
    void SetPasswordChar(wchar_t Value);
    TAlignment Alignment() const noexcept { return fAlignment; }
    void SetAlignment(TAlignment Value);
    // Only digits can be typed.
    bool NumbersOnly() const noexcept { return fNumbersOnly; }
    void SetNumbersOnly(bool Value);

    // The selection, in characters.
    int SelStart() const;
    void SetSelStart(int Value);
    int SelLength() const;
    void SetSelLength(int Value);
    std::wstring SelText() const;
    // Replaces the selection (typing would); can be undone.
    void SetSelText(const std::wstring& Value);
    void SelectAll();
    void Clear() { SetText(L""); }

    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void WndProc(TMessage& Message) override;
    void AdjustSize(int& AWidth, int& AHeight) const override;
    void FontChanged() override;
    void DoEnter() override;
    virtual void DoChange();

private:
    void AutoSizeNow();
    bool fReadOnly = false;
    int fMaxLength = 0;
    std::wstring fTextHint;
    bool fAutoSelect = true;
    bool fAutoSize = true;
    TBorderStyle fBorderStyle = bsSingle;
    bool fHideSelection = true;
    TEditCharCase fCharCase = ecNormal;
    wchar_t fPasswordChar = 0;
    TAlignment fAlignment = taLeftJustify;
    bool fNumbersOnly = false;
    // The selection kept while the window is re-created.
    int fSavedSelStart = 0, fSavedSelLength = 0;
};

enum TScrollStyle : std::uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

// A multi-line edit. Lines are the text split at line breaks (a final line break adds no line).
class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;
    TStrings& Lines() noexcept { return *fLines; }
    bool ReadOnly() const noexcept { return fReadOnly; }
    void SetReadOnly(bool Value);
    bool WordWrap() const noexcept { return fWordWrap; }
    void SetWordWrap(bool Value);
    TScrollStyle ScrollBars() const noexcept { return fScrollBars; }
    void SetScrollBars(TScrollStyle Value);
    bool WantTabs() const noexcept { return fWantTabs; }
    void SetWantTabs(bool Value) noexcept { fWantTabs = Value; }
    bool WantsTab() const override { return fWantTabs; }
    void Clear() { SetText(L""); }

    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void WndProc(TMessage& Message) override;
    virtual void DoChange();

private:
    std::unique_ptr<TStrings> fLines;
    bool fReadOnly = false;
    bool fWordWrap = true;
    TScrollStyle fScrollBars = ssNone;
    bool fWantTabs = false;
};

class TListBox : public TWinControl {
public:
    explicit TListBox(TComponent* AOwner);
    ~TListBox() override;
    TStrings& Items() noexcept { return *fItems; }
    // The focused item (single selection: the selected one), -1 for none.
    int ItemIndex() const;
    void SetItemIndex(int Value);
    bool MultiSelect() const noexcept { return fMultiSelect; }
    void SetMultiSelect(bool Value);
    bool Selected(int Index) const;
    void SetSelected(int Index, bool Value);
    int SelCount() const;
    int ItemHeight() const noexcept { return fItemHeight; }
    void SetItemHeight(int Value);
    bool Sorted() const noexcept { return fSorted; }
    void SetSorted(bool Value);
    int Count() const { return fItems->Count(); }
    void Clear() { fItems->Clear(); }
    // The item at a point in client coordinates, -1 for none.
    int ItemAtPos(const TPoint& P, bool Existing) const;
    TRect ItemRect(int Index) const;
    int TopIndex() const;

    void ScaleForPPI(int NewPPI) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void WndProc(TMessage& Message) override;

private:
    friend class TListBoxStrings;
    std::unique_ptr<TStrings> fItems;
    bool fMultiSelect = false;
    bool fSorted = false;
    int fItemHeight = 13;
    // Selection kept while there is no window.
    int fSavedItemIndex = -1;
    std::vector<int> fSavedSelection;
};

} // namespace classlib
