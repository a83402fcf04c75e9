// TButton, TCheckBox, TLabel, TEdit, TMemo and TListBox.
#include <windows.h>

#include <commctrl.h>

#include "classlib/StdCtrls.h"
#include "platform/UniqueAny.h"

#include <algorithm>

namespace classlib {

namespace {

// Leaves the recognition of line breaks to TStringList, so the memo and the string lists agree on
// what a line is.
std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    TStringList list;
    list.SetText(text);
    return list.ToStringArray();
}

// Ends every line with a break, the last one included: "a" and "b" give "a\r\nb\r\n". No lines
// give an empty text.
std::wstring JoinLines(const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (const auto& line : lines) {
        text += line;
        text += L"\r\n";
    }
    return text;
}

// BM_SETCHECK takes the platform's own values, so the state is translated rather than cast;
// whatever is neither checked nor grayed counts as unchecked.
WPARAM ButtonCheck(TCheckBoxState state)
{
    return state == cbChecked ? BST_CHECKED : state == cbGrayed ? BST_INDETERMINATE : BST_UNCHECKED;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// TButton

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner)
{
    SetTabStop(true);
    // The qualified call skips virtual dispatch and sets the starting size directly; an override
    // in a derived class would not be ready during construction.
    TControl::UpdateBounds(0, 0, 75, 25);
}

void TButton::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.WinClassName = L"BUTTON";
    Params.Style |= fDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    // WS_EX_CONTROLPARENT marks a window whose children take part in dialog navigation. The button
    // is a single stop for the Tab key, so the style is removed.
    Params.ExStyle &= ~static_cast<DWORD>(WS_EX_CONTROLPARENT);
}

void TButton::SetDefault(bool Value)
{
    if (fDefault == Value)
        return;
    fDefault = Value;
    // BM_SETSTYLE changes the look of the existing window, so no new one is needed; TRUE redraws
    // it. Without a window, CreateParams picks the style later from fDefault.
    if (HandleAllocated())
        SendMessageW(HandleValue(), BM_SETSTYLE, Value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click()
{
    // The form gets the modal result before the click is handled, so a click handler can still
    // replace it, for instance with mrNone to keep the dialog open. A button with mrNone leaves
    // the form's result alone.
    if (fModalResult != mrNone)
        if (TCustomForm* form = GetParentForm())
            form->SetModalResult(fModalResult);
    TWinControl::Click();
}

void TButton::WndProc(TMessage& Message)
{
    // CN_COMMAND brings the control's own notification back to it, with the code in the high word
    // of WParam. Codes other than BN_CLICKED end here too and do not reach the base class.
    if (Message.Msg == CN_COMMAND) {
        if (HIWORD(Message.WParam) == BN_CLICKED)
            Click();
        return;
    }
    TWinControl::WndProc(Message);
}

namespace {
// Searches depth-first in the order of the controls, so the first match wins even when a later
// button also qualifies. A disabled or hidden button is passed over and the search goes on. Any
// key other than VK_RETURN looks for a Cancel button, which is why FindDialogKeyButton filters the
// keys first.
TButton* FindButton(TWinControl& Parent, WORD Key)
{
    for (int i = 0; i < Parent.ControlCount(); ++i) {
        TControl* control = Parent.Controls(i);
        if (auto* button = dynamic_cast<TButton*>(control)) {
            bool wanted = Key == VK_RETURN ? button->Default() : button->Cancel();
            if (wanted && button->Enabled() && button->Showing())
                return button;
        } else if (auto* container = dynamic_cast<TWinControl*>(control)) {
            if (TButton* found = FindButton(*container, Key))
                return found;
        }
    }
    return nullptr;
}
} // namespace

TButton* FindDialogKeyButton(TWinControl& Form, TWinControl* Focused, WORD Key)
{
    // Enter presses the focused button even if another one is the default. Escape does not take
    // this path: it goes to the Cancel button wherever the focus is. A disabled focused button
    // falls through to the search for the default one.
    if (Key == VK_RETURN)
        if (auto* focusedButton = dynamic_cast<TButton*>(Focused); focusedButton && focusedButton->Enabled())
            return focusedButton;
    if (Key != VK_RETURN && Key != VK_ESCAPE)
        return nullptr;
    return FindButton(Form, Key);
}

// ---------------------------------------------------------------------------------------------------------
// TCheckBox

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner)
{
    SetTabStop(true);
    SetParentColor(true);
    TControl::UpdateBounds(0, 0, 97, 17);
}

void TCheckBox::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.WinClassName = L"BUTTON";
    // The control changes its state itself, so that the program's changes and the user's go one way.
    Params.Style |= BS_3STATE;
    Params.ExStyle &= ~static_cast<DWORD>(WS_EX_CONTROLPARENT);
}

void TCheckBox::CreateWnd()
{
    TWinControl::CreateWnd();
    // A new window starts unchecked, so the state kept in fState is sent to it. BM_SETCHECK is
    // used directly because SetState would return early on an equal value and otherwise fire a
    // click.
    SendMessageW(HandleValue(), BM_SETCHECK, ButtonCheck(fState), 0);
}

TCheckBoxState TCheckBox::State() const
{
    return fState;
}

// Both the program's changes and the user's end here, and Click runs once for each real change.
// The early return also stops a click handler that sets the same state again from recursing.
// fState is stored first, so the handler reads the new value.
void TCheckBox::SetState(TCheckBoxState Value)
{
    if (fState == Value)
        return;
    fState = Value;
    if (HandleAllocated())
        SendMessageW(HandleValue(), BM_SETCHECK, ButtonCheck(Value), 0);
    Click();
}

void TCheckBox::SetAllowGrayed(bool Value)
{
    fAllowGrayed = Value;
    // Grayed is no longer reachable by clicking, so a grayed box becomes unchecked, which fires a
    // click as well. The program can still set cbGrayed through SetState.
    if (!Value && fState == cbGrayed)
        SetState(cbUnchecked);
}

void TCheckBox::WndProc(TMessage& Message)
{
    if (Message.Msg == CN_COMMAND) {
        if (HIWORD(Message.WParam) == BN_CLICKED) {
            // BS_3STATE does not toggle by itself, so the next state is worked out here. With
            // AllowGrayed the clicks go unchecked, checked, grayed, unchecked; without it checked
            // goes straight back to unchecked.
            switch (fState) {
            case cbUnchecked:
                SetState(cbChecked);
                break;
            case cbChecked:
                SetState(fAllowGrayed ? cbGrayed : cbUnchecked);
                break;
            case cbGrayed:
                SetState(cbUnchecked);
                break;
            }
        }
        return;
    }
    TWinControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel(TComponent* AOwner) : TWinControl(AOwner)
{
    SetParentColor(true);
    TControl::UpdateBounds(0, 0, 65, 13);
}

void TLabel::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.WinClassName = L"STATIC";
    Params.ExStyle &= ~static_cast<DWORD>(WS_EX_CONTROLPARENT);
    switch (fAlignment) {
    case taLeftJustify:
        // SS_LEFT wraps at the right edge, SS_LEFTNOWORDWRAP cuts the line off there.
        // Right-aligned and centered labels have no such pair of styles, so fWordWrap does not
        // change their style.
        Params.Style |= fWordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
        break;
    case taRightJustify:
        Params.Style |= SS_RIGHT;
        break;
    case taCenter:
        Params.Style |= SS_CENTER;
        break;
    }
    // Without SS_NOTIFY a static control sends no STN_CLICKED, and WndProc would not see a click.
    Params.Style |= SS_NOTIFY;
    if (!fShowAccelChar)
        Params.Style |= SS_NOPREFIX;
}

void TLabel::SetWordWrap(bool Value)
{
    if (fWordWrap == Value)
        return;
    fWordWrap = Value;
    // The wrapping is part of the window style chosen in CreateParams, so the window is made
    // again. The size is adjusted afterwards, since the same text now needs another width or
    // height.
    RecreateWnd();
    AutoSizeNow();
}

void TLabel::SetAlignment(TAlignment Value)
{
    if (fAlignment == Value)
        return;
    fAlignment = Value;
    RecreateWnd();
}

void TLabel::SetAutoSize(bool Value)
{
    if (fAutoSize == Value)
        return;
    fAutoSize = Value;
    AutoSizeNow();
}

void TLabel::SetShowAccelChar(bool Value)
{
    if (fShowAccelChar == Value)
        return;
    fShowAccelChar = Value;
    RecreateWnd();
    // With accelerators on, the "&" marks are not drawn and take no room; with them off they do,
    // so the text has to be measured again.
    AutoSizeNow();
}

// Measures with DT_CALCRECT, which draws nothing, on a screen device context, so it works before
// the label has a window. MaxWidth matters only with word wrap; otherwise the rectangle grows to
// the longest line.
TSize TLabel::TextExtent(int MaxWidth) const
{
    platform::WindowDC screen(nullptr);
    HDC dc = screen.Get();
    HGDIOBJ old = SelectObject(dc, Font().Handle());
    std::wstring text = fText.empty() ? std::wstring(L"Wg") : fText;
    RECT r{0, 0, std::max(MaxWidth, 1), 0};
    UINT flags = DT_CALCRECT | DT_EXPANDTABS | (fWordWrap ? DT_WORDBREAK : 0) | (fShowAccelChar ? 0 : DT_NOPREFIX);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
    // The font must be out of the device context before the context is released, so the previous
    // object goes back in.
    SelectObject(dc, old);
    return {fText.empty() ? 0 : r.right - r.left, r.bottom - r.top};
}

void TLabel::AdjustSize(int& AWidth, int& AHeight) const
{
    if (!fAutoSize)
        return;
    // With word wrap the given width is kept and the height follows from it. Without it, both come
    // from the text, and the width passed in does not count.
    TSize extent = TextExtent(fWordWrap ? AWidth : 0);
    if (!fWordWrap)
        AWidth = extent.cx;
    AHeight = extent.cy;
}

void TLabel::AutoSizeNow()
{
    // Sets the bounds the label already has; the new size comes from AdjustSize, which corrects
    // the width and height on the way.
    if (fAutoSize)
        SetBounds(Left(), Top(), Width(), Height());
}

void TLabel::TextChanged()
{
    AutoSizeNow();
    Invalidate();
}

void TLabel::FontChanged()
{
    TWinControl::FontChanged();
    AutoSizeNow();
}

void TLabel::WndProc(TMessage& Message)
{
    if (Message.Msg == CN_COMMAND) {
        if (HIWORD(Message.WParam) == STN_CLICKED)
            Click();
        return;
    }
    TWinControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------------------------------
// TEdit

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner)
{
    SetTabStop(true);
    TControl::UpdateBounds(0, 0, 121, 21);
}

void TEdit::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.WinClassName = L"EDIT";
    Params.Style |= ES_AUTOHSCROLL;
    Params.Style |= fAlignment == taRightJustify ? ES_RIGHT : fAlignment == taCenter ? ES_CENTER : ES_LEFT;
    Params.ExStyle &= ~static_cast<DWORD>(WS_EX_CONTROLPARENT);
    // The sunken border is an extended style of the window. AdjustSize must count the same border,
    // or the text would not fit the height.
    if (fBorderStyle != bsNone)
        Params.ExStyle |= WS_EX_CLIENTEDGE;
    if (fReadOnly)
        Params.Style |= ES_READONLY;
    if (!fHideSelection)
        Params.Style |= ES_NOHIDESEL;
    if (fCharCase == ecUpperCase)
        Params.Style |= ES_UPPERCASE;
    else if (fCharCase == ecLowerCase)
        Params.Style |= ES_LOWERCASE;
    if (fNumbersOnly)
        Params.Style |= ES_NUMBER;
    if (fPasswordChar)
        Params.Style |= ES_PASSWORD;
}

// Applies what the window style cannot carry: the length limit, the hint, the password character
// and the selection. Values still at their defaults are not sent, because a new edit control
// starts with them.
void TEdit::CreateWnd()
{
    TWinControl::CreateWnd();
    HWND wnd = HandleValue();
    if (fMaxLength > 0)
        SendMessageW(wnd, EM_LIMITTEXT, static_cast<WPARAM>(fMaxLength), 0);
    if (!fTextHint.empty())
        SendMessageW(wnd, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(fTextHint.c_str()));
    if (fPasswordChar)
        SendMessageW(wnd, EM_SETPASSWORDCHAR, fPasswordChar, 0);
    // EM_SETSEL takes a start and an end, not a length: a saved start of 3 and length of 4 select
    // from 3 to 7.
    if (fSavedSelStart || fSavedSelLength)
        SendMessageW(wnd, EM_SETSEL, static_cast<WPARAM>(fSavedSelStart),
                     static_cast<LPARAM>(fSavedSelStart + fSavedSelLength));
    AutoSizeNow();
}

void TEdit::DestroyWnd()
{
    // Text and selection are read while the window still exists. CreateWnd restores the selection
    // from these fields, so a call to RecreateWnd does not lose it. SelStart and SelLength also
    // answer from them while there is no window.
    fText = Text();
    fSavedSelStart = SelStart();
    fSavedSelLength = SelLength();
    TWinControl::DestroyWnd();
}

void TEdit::AdjustSize(int& AWidth, int& AHeight) const
{
    if (!fAutoSize)
        return;
    platform::WindowDC screen(nullptr);
    HGDIOBJ old = SelectObject(screen.Get(), Font().Handle());
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen.Get(), &metrics);
    SelectObject(screen.Get(), old);
    // One line of text, the edit's inner margin and, with a border, the sunken edge.
    int frame = fBorderStyle == bsNone ? 0 : GetSystemMetrics(SM_CYEDGE) * 2 + 2 * GetSystemMetrics(SM_CYBORDER);
    // The width is left as given and only the height is fixed. With a text height of 13, edges of
    // 2 and borders of 1, the frame is 2 * 2 + 2 * 1 = 6 and the edit becomes 13 + 6 + 2 = 21
    // pixels high.
    AHeight = metrics.tmHeight + frame + 2;
}

void TEdit::AutoSizeNow()
{
    if (fAutoSize)
        SetBounds(Left(), Top(), Width(), Height());
}

void TEdit::FontChanged()
{
    TWinControl::FontChanged();
    AutoSizeNow();
}

void TEdit::DoEnter()
{
    // A click places the caret where it clicked: only an entry from the keyboard selects everything.
    if (fAutoSelect && GetKeyState(VK_LBUTTON) >= 0)
        SelectAll();
    TWinControl::DoEnter();
}

void TEdit::SetAutoSize(bool Value)
{
    if (fAutoSize == Value)
        return;
    fAutoSize = Value;
    AutoSizeNow();
}

void TEdit::SetBorderStyle(TBorderStyle Value)
{
    if (fBorderStyle == Value)
        return;
    fBorderStyle = Value;
    RecreateWnd();
    AutoSizeNow();
}

void TEdit::SetHideSelection(bool Value)
{
    if (fHideSelection == Value)
        return;
    fHideSelection = Value;
    RecreateWnd();
}

void TEdit::SetCharCase(TEditCharCase Value)
{
    if (fCharCase == Value)
        return;
    fCharCase = Value;
    RecreateWnd();
    // The control converts what is typed; the text already there follows the new case too.
    if (Value != ecNormal) {
        std::wstring text = Text();
        if (Value == ecUpperCase)
            CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
        else
            CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
        // The text is written back only if the conversion changed it, so digits alone cause no
        // change. Going back to ecNormal leaves the text as it is; the earlier case is not
        // remembered.
        if (text != Text())
            SetText(text);
    }
}

void TEdit::SetPasswordChar(wchar_t Value)
{
    if (fPasswordChar == Value)
        return;
    // Only the step between none and some character touches ES_PASSWORD and needs a new window.
    // Going from 0 to "*" recreates it; going from "*" to "#" just sends the new character.
    bool styleChanges = (fPasswordChar == 0) != (Value == 0);
    fPasswordChar = Value;
    if (!HandleAllocated())
        return;
    if (styleChanges) {
        RecreateWnd();
    } else {
        SendMessageW(HandleValue(), EM_SETPASSWORDCHAR, Value, 0);
        Invalidate();
    }
}

void TEdit::SetAlignment(TAlignment Value)
{
    if (fAlignment == Value)
        return;
    fAlignment = Value;
    RecreateWnd();
}

void TEdit::SetNumbersOnly(bool Value)
{
    if (fNumbersOnly == Value)
        return;
    fNumbersOnly = Value;
    if (HandleAllocated()) {
        // ES_NUMBER can be switched on a living edit control, so the other style bits are kept and
        // the window stays. It restricts typing; text already there is not checked.
        LONG_PTR style = GetWindowLongPtrW(HandleValue(), GWL_STYLE);
        SetWindowLongPtrW(HandleValue(), GWL_STYLE, Value ? (style | ES_NUMBER) : (style & ~static_cast<LONG_PTR>(ES_NUMBER)));
    }
}

int TEdit::SelStart() const
{
    if (!HandleAllocated())
        return fSavedSelStart;
    DWORD start = 0, end = 0;
    // EM_GETSEL reports the selection as a range with the smaller position first, so the start is
    // right whichever way the user dragged.
    SendMessageW(HandleValue(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return static_cast<int>(start);
}

int TEdit::SelLength() const
{
    if (!HandleAllocated())
        return fSavedSelLength;
    DWORD start = 0, end = 0;
    SendMessageW(HandleValue(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return static_cast<int>(end - start);
}

void TEdit::SetSelStart(int Value)
{
    Value = std::max(Value, 0);
    if (!HandleAllocated()) {
        fSavedSelStart = Value;
        // Setting the start drops the selection, as the EM_SETSEL below does with equal start and
        // end. To select a range, set the start first and the length after it.
        fSavedSelLength = 0;
        return;
    }
    SendMessageW(HandleValue(), EM_SETSEL, static_cast<WPARAM>(Value), static_cast<LPARAM>(Value));
}

void TEdit::SetSelLength(int Value)
{
    int start = SelStart();
    Value = std::max(Value, 0);
    if (!HandleAllocated()) {
        fSavedSelLength = Value;
        return;
    }
    // The start is read again from the window, so the new length is measured from where the
    // selection begins now. A negative length has become 0 and leaves just the caret.
    SendMessageW(HandleValue(), EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(start + Value));
}

std::wstring TEdit::SelText() const
{
    std::wstring text = Text();
    // The start is limited to the text's length because substr throws beyond it; a length that
    // reaches too far is cut by substr itself. For "hello" with start 1 and length 3 the result is
    // "ell".
    size_t start = std::min(static_cast<size_t>(SelStart()), text.size());
    return text.substr(start, static_cast<size_t>(SelLength()));
}

void TEdit::SetSelText(const std::wstring& Value)
{
    HWND wnd = const_cast<TEdit*>(this)->Handle();
    // TRUE lets the user undo the replacement. With nothing selected, the text is inserted at the
    // caret.
    SendMessageW(wnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(Value.c_str()));
}

void TEdit::SetReadOnly(bool Value)
{
    fReadOnly = Value;
    // Read-only can be switched by a message, so the window, its text and its selection stay.
    // CreateParams sets the style again for a later window.
    if (HandleAllocated())
        SendMessageW(HandleValue(), EM_SETREADONLY, Value, 0);
}

void TEdit::SetMaxLength(int Value)
{
    // Negative values become 0, and EM_LIMITTEXT takes 0 as the largest limit the control allows.
    // The limit holds for what the user enters; longer text already there is not cut.
    fMaxLength = std::max(0, Value);
    if (HandleAllocated())
        SendMessageW(HandleValue(), EM_LIMITTEXT, static_cast<WPARAM>(fMaxLength), 0);
}

void TEdit::SetTextHint(const std::wstring& Value)
{
    fTextHint = Value;
    // TRUE keeps the hint visible in an empty edit even while it has the focus.
    if (HandleAllocated())
        SendMessageW(HandleValue(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(fTextHint.c_str()));
}

void TEdit::SelectAll()
{
    // From 0 to -1 is the platform's way to say the whole text. Without a window nothing happens
    // and the saved selection stays as it is.
    if (HandleAllocated())
        SendMessageW(HandleValue(), EM_SETSEL, 0, -1);
}

void TEdit::WndProc(TMessage& Message)
{
    if (Message.Msg == CN_COMMAND) {
        // EN_CHANGE arrives after the edit has taken the change, so a handler of OnChange reads
        // the new text.
        if (HIWORD(Message.WParam) == EN_CHANGE)
            DoChange();
        return;
    }
    TWinControl::WndProc(Message);
}

void TEdit::DoChange()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------------------------
// TMemo

// The memo's lines, read from and written to its text.
class TMemoStrings : public TStrings {
public:
    explicit TMemoStrings(TMemo& memo) : fMemo(memo) {}
    // Nothing is cached: each access splits the memo's whole text again, so the lines cannot
    // differ from what the user typed. For a loop over many lines it is cheaper to read the text
    // once.
    int Count() const override { return static_cast<int>(SplitLines(fMemo.Text()).size()); }
    std::wstring Get(int Index) const override
    {
        auto lines = SplitLines(fMemo.Text());
        if (Index < 0 || Index >= static_cast<int>(lines.size()))
            ErrorIndex(Index);
        return lines[static_cast<size_t>(Index)];
    }
    void Put(int Index, const std::wstring& S) override
    {
        auto lines = SplitLines(fMemo.Text());
        if (Index < 0 || Index >= static_cast<int>(lines.size()))
            ErrorIndex(Index);
        lines[static_cast<size_t>(Index)] = S;
        // The whole text is replaced, not just the one line, and its line breaks become "\r\n" on
        // the way. Delete and Insert work in the same way.
        fMemo.SetText(JoinLines(lines));
    }
    void Clear() override { fMemo.SetText(L""); }
    void Delete(int Index) override
    {
        auto lines = SplitLines(fMemo.Text());
        if (Index < 0 || Index >= static_cast<int>(lines.size()))
            ErrorIndex(Index);
        lines.erase(lines.begin() + Index);
        fMemo.SetText(JoinLines(lines));
    }
    void Insert(int Index, const std::wstring& S) override
    {
        auto lines = SplitLines(fMemo.Text());
        // An index equal to the number of lines is allowed here and appends, unlike in Put and
        // Delete, which need an existing line.
        if (Index < 0 || Index > static_cast<int>(lines.size()))
            ErrorIndex(Index);
        lines.insert(lines.begin() + Index, S);
        fMemo.SetText(JoinLines(lines));
    }
    void SetText(const std::wstring& Value) override
    {
        // Normalise the line breaks to what the edit control shows.
        fMemo.SetText(JoinLines(SplitLines(Value)));
    }

private:
    TMemo& fMemo;
};

// TMemoStrings just stores the reference, so it may be handed the memo before its construction is
// finished. The memo owns the lines object, so the reference cannot outlive it.
TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner), fLines(std::make_unique<TMemoStrings>(*this))
{
    SetTabStop(true);
    TControl::UpdateBounds(0, 0, 185, 89);
}

TMemo::~TMemo() = default;

void TMemo::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.WinClassName = L"EDIT";
    // ES_WANTRETURN makes Enter start a new line in a dialog, where it would otherwise go to the
    // default button.
    Params.Style |= ES_MULTILINE | ES_LEFT | ES_WANTRETURN | ES_AUTOVSCROLL;
    if (!fWordWrap)
        Params.Style |= ES_AUTOHSCROLL;
    if (fReadOnly)
        Params.Style |= ES_READONLY;
    if (fScrollBars == ssVertical || fScrollBars == ssBoth)
        Params.Style |= WS_VSCROLL;
    if (fScrollBars == ssHorizontal || fScrollBars == ssBoth)
        Params.Style |= WS_HSCROLL;
    Params.ExStyle = (Params.ExStyle & ~static_cast<DWORD>(WS_EX_CONTROLPARENT)) | WS_EX_CLIENTEDGE;
}

void TMemo::CreateWnd()
{
    TWinControl::CreateWnd();
    // The edit control's own limit is 32 K characters; a log may hold more.
    SendMessageW(HandleValue(), EM_LIMITTEXT, 0, 0);
    // Puts the text saved by DestroyWnd back, so that a change of word wrap or scroll bars keeps
    // the contents.
    SetWindowTextW(HandleValue(), fText.c_str());
}

void TMemo::DestroyWnd()
{
    // The window holds what the user typed, so the text must be copied before the base class
    // destroys it.
    fText = Text();
    TWinControl::DestroyWnd();
}

void TMemo::SetReadOnly(bool Value)
{
    fReadOnly = Value;
    if (HandleAllocated())
        SendMessageW(HandleValue(), EM_SETREADONLY, Value, 0);
}

void TMemo::SetWordWrap(bool Value)
{
    if (fWordWrap == Value)
        return;
    fWordWrap = Value;
    // The wrapping follows from ES_AUTOHSCROLL, which an edit control takes only at creation;
    // hence the new window.
    RecreateWnd();
}

void TMemo::SetScrollBars(TScrollStyle Value)
{
    if (fScrollBars == Value)
        return;
    fScrollBars = Value;
    RecreateWnd();
}

void TMemo::WndProc(TMessage& Message)
{
    if (Message.Msg == CN_COMMAND) {
        if (HIWORD(Message.WParam) == EN_CHANGE)
            DoChange();
        return;
    }
    TWinControl::WndProc(Message);
}

void TMemo::DoChange()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------------------------
// TListBox

// The list box's items: kept in the object, mirrored into the window while it exists.
class TListBoxStrings : public TStrings {
public:
    explicit TListBoxStrings(TListBox& box) : fBox(box) {}
    int Count() const override { return static_cast<int>(fItems.size()); }
    std::wstring Get(int Index) const override
    {
        CheckIndex(Index);
        return fItems[static_cast<size_t>(Index)].text;
    }
    TObject* Objects(int Index) const override
    {
        CheckIndex(Index);
        return fItems[static_cast<size_t>(Index)].object;
    }
    void SetObjects(int Index, TObject* AObject) override
    {
        CheckIndex(Index);
        // Objects live only in this list and are not sent to the window. The list does not own
        // them: deleting or clearing items leaves them alone.
        fItems[static_cast<size_t>(Index)].object = AObject;
    }
    void Put(int Index, const std::wstring& S) override
    {
        CheckIndex(Index);
        TObject* o = fItems[static_cast<size_t>(Index)].object;
        // Read before Delete, because the selection of a deleted item goes with it.
        bool selected = fBox.Selected(Index);
        Delete(Index);
        InsertObject(Index, S, o);
        if (selected)
            fBox.SetSelected(Index, true);
    }
    void Clear() override
    {
        fItems.clear();
        // The saved selection is dropped too, or its indices would point at items that no longer
        // exist.
        fBox.fSavedItemIndex = -1;
        fBox.fSavedSelection.clear();
        if (fBox.HandleAllocated())
            SendMessageW(fBox.HandleValue(), LB_RESETCONTENT, 0, 0);
    }
    void Delete(int Index) override
    {
        CheckIndex(Index);
        fItems.erase(fItems.begin() + Index);
        // With a window, the platform moves its own selection along; without one, ShiftSaved does
        // the same for the saved indices. The item has already left fItems in both cases.
        if (fBox.HandleAllocated())
            SendMessageW(fBox.HandleValue(), LB_DELETESTRING, static_cast<WPARAM>(Index), 0);
        else
            ShiftSaved(Index, -1);
    }
    void Insert(int Index, const std::wstring& S) override
    {
        // In a sorted list the position follows from the text, so a chosen index is refused; Add
        // finds the place instead.
        if (fBox.Sorted())
            throw EStringListError(L"Operation not allowed on sorted list");
        CheckInsertIndex(Index);
        InsertAt(Index, S);
    }
    int Add(const std::wstring& S) override
    {
        int index = Count();
        if (fBox.Sorted()) {
            index = 0;
            // Walks to the first item that compares greater, so an equal text goes after those
            // already there. Adding "c" to "a", "c", "d" stops at index 2 and gives "a", "c", "c",
            // "d".
            while (index < Count() && CompareStrings(fItems[static_cast<size_t>(index)].text, S) <= 0)
                ++index;
        }
        InsertAt(index, S);
        return index;
    }
    void Sort()
    {
        // A stable sort keeps items with equal texts in their earlier order. The objects move with
        // their texts, since both are in one Item.
        std::stable_sort(fItems.begin(), fItems.end(),
                         [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
        Fill();
    }
    // Puts every item into the window.
    void Fill()
    {
        if (!fBox.HandleAllocated())
            return;
        HWND wnd = fBox.HandleValue();
        // Drawing is off while the items are added, so a long list does not repaint for each one.
        // Switching it on again does not repaint by itself, hence the InvalidateRect.
        SendMessageW(wnd, WM_SETREDRAW, FALSE, 0);
        SendMessageW(wnd, LB_RESETCONTENT, 0, 0);
        // LB_ADDSTRING appends because the window is made without LBS_SORT, so an item has the
        // same index in the window and in fItems.
        for (const auto& item : fItems)
            SendMessageW(wnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
        SendMessageW(wnd, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(wnd, nullptr, TRUE);
    }

private:
    struct Item {
        std::wstring text;
        TObject* object = nullptr;
    };
    void InsertAt(int Index, const std::wstring& S)
    {
        fItems.insert(fItems.begin() + Index, Item{S, nullptr});
        if (fBox.HandleAllocated())
            SendMessageW(fBox.HandleValue(), LB_INSERTSTRING, static_cast<WPARAM>(Index),
                         reinterpret_cast<LPARAM>(S.c_str()));
        else
            ShiftSaved(Index, 1);
    }
    // Without a window the saved selection follows its items, as the window's own does: an item inserted
    // at or before a selected one moves it down, a deleted one moves the rest up (its own selection goes).
    void ShiftSaved(int Index, int Delta)
    {
        // With 1, 3 and 5 selected, deleting item 3 keeps 1, turns 3 into -1 and 5 into 4.
        // Inserting at 3 instead gives 1, 4 and 6.
        auto shift = [&](int& i) {
            if (i >= Index)
                i = Delta < 0 && i == Index ? -1 : i + Delta;
        };
        shift(fBox.fSavedItemIndex);
        for (int& i : fBox.fSavedSelection)
            shift(i);
        // The -1 left by a deleted item is taken out of the selection. In fSavedItemIndex it
        // stays, where it means that no item is current.
        std::erase(fBox.fSavedSelection, -1);
    }
    TListBox& fBox;
    // The master copy of the items, in the window's order. Changes are made here first and then in
    // the window, with the same index.
    std::vector<Item> fItems;
};

TListBox::TListBox(TComponent* AOwner) : TWinControl(AOwner), fItems(std::make_unique<TListBoxStrings>(*this))
{
    SetTabStop(true);
    TControl::UpdateBounds(0, 0, 121, 97);
}

TListBox::~TListBox() = default;

void TListBox::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.WinClassName = L"LISTBOX";
    // LBS_NOTIFY is needed for the LBN_SELCHANGE that WndProc turns into a click. LBS_SORT is left
    // out on purpose of the index match: TListBoxStrings does the sorting, and the window must
    // keep its order.
    Params.Style |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | LBS_HASSTRINGS;
    if (fMultiSelect)
        Params.Style |= LBS_EXTENDEDSEL;
    Params.ExStyle = (Params.ExStyle & ~static_cast<DWORD>(WS_EX_CONTROLPARENT)) | WS_EX_CLIENTEDGE;
}

void TListBox::CreateWnd()
{
    TWinControl::CreateWnd();
    HWND wnd = HandleValue();
    SendMessageW(wnd, LB_SETITEMHEIGHT, 0, fItemHeight);
    // The items go in before the selection is restored, since indices need existing items and the
    // LB_RESETCONTENT in Fill clears any selection. The cast holds because the constructor makes
    // fItems a TListBoxStrings.
    static_cast<TListBoxStrings&>(*fItems).Fill();
    if (fMultiSelect) {
        for (int i : fSavedSelection)
            SendMessageW(wnd, LB_SETSEL, TRUE, i);
        // The caret is set after the selections, because LB_SETSEL moves it to the item it
        // selects.
        if (fSavedItemIndex >= 0)
            SendMessageW(wnd, LB_SETCARETINDEX, static_cast<WPARAM>(fSavedItemIndex), FALSE);
    } else if (fSavedItemIndex >= 0) {
        SendMessageW(wnd, LB_SETCURSEL, static_cast<WPARAM>(fSavedItemIndex), 0);
    }
}

void TListBox::DestroyWnd()
{
    // The window must still exist here: Selected and ItemIndex ask it, and without it they would
    // answer from the saved fields that are being rewritten.
    fSavedSelection.clear();
    for (int i = 0; i < Count(); ++i)
        if (Selected(i))
            fSavedSelection.push_back(i);
    fSavedItemIndex = ItemIndex();
    TWinControl::DestroyWnd();
}

int TListBox::ItemIndex() const
{
    if (!HandleAllocated())
        return fSavedItemIndex;
    HWND wnd = HandleValue();
    if (fMultiSelect) {
        int caret = static_cast<int>(SendMessageW(wnd, LB_GETCARETINDEX, 0, 0));
        // The caret of a list box without a selection sits at 0: that is no item index.
        if (caret >= 0 && SendMessageW(wnd, LB_GETSEL, static_cast<WPARAM>(caret), 0) <= 0 && SelCount() == 0)
            return -1;
        return caret;
    }
    return static_cast<int>(SendMessageW(wnd, LB_GETCURSEL, 0, 0));
}

void TListBox::SetItemIndex(int Value)
{
    if (Value < -1 || Value >= Count())
        throw EArgumentOutOfRangeException(L"List index out of bounds (" + std::to_wstring(Value) + L")");
    // Without a window the choice is kept for CreateWnd. In a multi-select box it also replaces
    // the saved selection, as the messages below do in the window.
    if (!HandleAllocated()) {
        fSavedItemIndex = Value;
        if (fMultiSelect) {
            fSavedSelection.clear();
            if (Value >= 0)
                fSavedSelection.push_back(Value);
        }
        return;
    }
    HWND wnd = HandleValue();
    if (fMultiSelect) {
        // An index of -1 means every item here, so the old selection is cleared first. For a Value
        // of -1 that is all there is to do.
        SendMessageW(wnd, LB_SETSEL, FALSE, -1);
        if (Value >= 0) {
            SendMessageW(wnd, LB_SETSEL, TRUE, Value);
            SendMessageW(wnd, LB_SETCARETINDEX, static_cast<WPARAM>(Value), FALSE);
        }
    } else {
        // A value of -1 clears the selection. The platform sends no LBN_SELCHANGE for a selection
        // made by message, so no click is fired.
        SendMessageW(wnd, LB_SETCURSEL, static_cast<WPARAM>(Value), 0);
    }
}

void TListBox::SetMultiSelect(bool Value)
{
    if (fMultiSelect == Value)
        return;
    fMultiSelect = Value;
    RecreateWnd();
}

bool TListBox::Selected(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EArgumentOutOfRangeException(L"List index out of bounds (" + std::to_wstring(Index) + L")");
    if (!HandleAllocated())
        return fMultiSelect ? std::find(fSavedSelection.begin(), fSavedSelection.end(), Index) != fSavedSelection.end()
                            : fSavedItemIndex == Index;
    // LB_GETSEL is positive for a selected item, 0 for another and negative on an error, which
    // counts as not selected.
    return SendMessageW(HandleValue(), LB_GETSEL, static_cast<WPARAM>(Index), 0) > 0;
}

void TListBox::SetSelected(int Index, bool Value)
{
    if (Index < 0 || Index >= Count())
        throw EArgumentOutOfRangeException(L"List index out of bounds (" + std::to_wstring(Index) + L")");
    if (!fMultiSelect) {
        if (Value)
            SetItemIndex(Index);
        else if (ItemIndex() == Index)
            SetItemIndex(-1);
        return;
    }
    if (!HandleAllocated()) {
        // Removed first even when selecting, so that an index is stored once at most and SelCount
        // can use the size of the list.
        std::erase(fSavedSelection, Index);
        if (Value)
            fSavedSelection.push_back(Index);
        return;
    }
    SendMessageW(HandleValue(), LB_SETSEL, Value, Index);
}

int TListBox::SelCount() const
{
    // LB_GETSELCOUNT is meant for multi-select boxes, so a single-select box derives the count
    // from its index.
    if (!fMultiSelect)
        return ItemIndex() >= 0 ? 1 : 0;
    if (!HandleAllocated())
        return static_cast<int>(fSavedSelection.size());
    return static_cast<int>(SendMessageW(HandleValue(), LB_GETSELCOUNT, 0, 0));
}

void TListBox::SetItemHeight(int Value)
{
    if (Value <= 0 || Value == fItemHeight)
        return;
    fItemHeight = Value;
    if (HandleAllocated()) {
        // The index 0 stands for the whole list, since the items share one height.
        SendMessageW(HandleValue(), LB_SETITEMHEIGHT, 0, Value);
        Invalidate();
    }
}

void TListBox::SetSorted(bool Value)
{
    if (fSorted == Value)
        return;
    fSorted = Value;
    // Sorts what is already there; later additions find their place in Add. Switching sorting off
    // leaves the present order and allows Insert again.
    if (Value)
        static_cast<TListBoxStrings&>(*fItems).Sort();
}

int TListBox::ItemAtPos(const TPoint& P, bool Existing) const
{
    if (!HandleAllocated())
        return -1;
    // The platform answers with the nearest item in the low word and a nonzero high word when the
    // point is outside the client area.
    LRESULT r = SendMessageW(HandleValue(), LB_ITEMFROMPOINT, 0, MAKELPARAM(P.X, P.Y));
    int index = LOWORD(r);
    bool outside = HIWORD(r) != 0;
    // In an empty box every index meets this condition, so the result is -1, or 0 as the place to
    // insert when Existing is false.
    if (index >= Count())
        return Existing ? -1 : Count();
    if (outside && Existing)
        return -1;
    return index;
}

TRect TListBox::ItemRect(int Index) const
{
    RECT r{};
    if (HandleAllocated())
        SendMessageW(HandleValue(), LB_GETITEMRECT, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&r));
    return r;
}

int TListBox::TopIndex() const
{
    return HandleAllocated() ? static_cast<int>(SendMessageW(HandleValue(), LB_GETTOPINDEX, 0, 0)) : 0;
}

void TListBox::ScaleForPPI(int NewPPI)
{
    if (NewPPI > 0 && NewPPI != CurrentPPI()) {
        // Computed before the base class call, while CurrentPPI() is still the old resolution: a
        // height of 16 going from 96 to 144 becomes 24. The window gets the result after the base
        // class is done.
        fItemHeight = MulDiv(fItemHeight, NewPPI, CurrentPPI());
        TWinControl::ScaleForPPI(NewPPI);
        if (HandleAllocated())
            SendMessageW(HandleValue(), LB_SETITEMHEIGHT, 0, fItemHeight);
        return;
    }
    TWinControl::ScaleForPPI(NewPPI);
}

void TListBox::WndProc(TMessage& Message)
{
    if (Message.Msg == CN_COMMAND) {
        // The platform sends LBN_SELCHANGE when the user changes the selection, so Click stands
        // for a choice made by hand.
        if (HIWORD(Message.WParam) == LBN_SELCHANGE)
            Click();
        return;
    }
    TWinControl::WndProc(Message);
}

} // namespace classlib
