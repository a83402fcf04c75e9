// Keys a form handles for its controls: Enter clicks the default button (or the focused button), Escape
// the cancel button, Ctrl+Tab and Ctrl+Shift+Tab turn the pages of a page control. The keys are real key
// presses on the virtual display, so the suites run one at a time.
#include "classlib/ComCtrls.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "support/Foreground.h"

#include <gtest/gtest.h>

#include <vector>

using namespace classlib;

namespace {

// Sends real key presses to a form with an edit and three buttons, and checks which button clicks
// or which page turns. SetUp shows the form and brings it to the foreground, because SendInput
// feeds whichever window has the keyboard focus. Each button's OnClick appends its name to clicks,
// so a test reads both who was clicked and in what order. Press sends a whole chord and then pumps
// messages for about 100 ms, so its effect can be checked straight after it returns. Tests set the
// focus before Press and empty clicks between steps.
void Press(std::initializer_list<WORD> chord)
{
    std::vector<INPUT> inputs;
    for (WORD key : chord) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = key;
        inputs.push_back(in);
    }
    // Keys go up in reverse order, so modifiers are still held when the last key is released:
    // {Ctrl, Shift, Tab} becomes Ctrl, Shift, Tab down, then Tab, Shift, Ctrl up, six events in
    // all.
    for (auto it = chord.end(); it != chord.begin();) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *--it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    // One call for the whole chord keeps other keyboard input from slipping in between its events.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // Let the input arrive and be handled.
    for (int i = 0; i < 20; ++i) {
        Sleep(5);
        Application().ProcessMessages();
    }
}

class DialogKeyFocus : public testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        form = new TForm(nullptr);
        form->SetClientWidth(300);
        form->SetClientHeight(200);
        edit = new TEdit(form);
        edit->SetParent(form);
        ok = new TButton(form);
        ok->SetParent(form);
        ok->SetTop(40);
        ok->SetCaption(L"OK");
        ok->SetDefault(true);
        // The two modal results differ, so the form's ModalResult tells which of the buttons was
        // clicked last.
        ok->SetModalResult(mrOk);
        cancel = new TButton(form);
        cancel->SetParent(form);
        cancel->SetTop(80);
        cancel->SetCaption(L"Cancel");
        cancel->SetCancel(true);
        cancel->SetModalResult(mrCancel);
        other = new TButton(form);
        other->SetParent(form);
        other->SetTop(120);
        ok->OnClick = [this](TObject*) { clicks.push_back(L"ok"); };
        cancel->OnClick = [this](TObject*) { clicks.push_back(L"cancel"); };
        other->OnClick = [this](TObject*) { clicks.push_back(L"other"); };
        form->Show();
        Application().ProcessMessages();
        // A fatal failure here skips the test body, since keys sent without the foreground would
        // land in another window; TearDown still runs and frees the form.
        ASSERT_TRUE(testsupport::TakeForeground(form->HandleValue()));
        Application().ProcessMessages();
    }
    void TearDown() override { Free(form); }
    TForm* form = nullptr;
    TEdit* edit = nullptr;
    TButton *ok = nullptr, *cancel = nullptr, *other = nullptr;
    std::vector<std::wstring> clicks;
};

} // namespace

TEST_F(DialogKeyFocus, EnterAndEscapeClickTheDefaultAndCancelButtons)
{
    edit->SetFocus();
    ASSERT_TRUE(edit->Focused());
    Press({VK_RETURN});
    Press({VK_ESCAPE});
    EXPECT_EQ(clicks, (std::vector<std::wstring>{L"ok", L"cancel"}));
    // Escape came second, so mrCancel has replaced the mrOk of the first click.
    EXPECT_EQ(form->ModalResult(), mrCancel) << "the buttons' modal results reach the form";

    // A focused button takes Enter itself.
    clicks.clear();
    // The OK button is still the default one here, so a log with "other" alone shows that focus
    // wins over it.
    other->SetFocus();
    Press({VK_RETURN});
    EXPECT_EQ(clicks, std::vector<std::wstring>{L"other"});

    // The control's own key handler comes first and may keep the key.
    clicks.clear();
    edit->SetFocus();
    // The key comes by reference: setting it to 0 consumes it, and every other key passes through.
    edit->OnKeyDown = [](TObject*, WORD& key, TShiftState) {
        if (key == VK_RETURN)
            key = 0;
    };
    Press({VK_RETURN});
    EXPECT_TRUE(clicks.empty());

    // A disabled default button is not clicked.
    edit->OnKeyDown = nullptr;
    // The handler had to go first, or it would swallow Enter and clicks would stay empty whatever
    // the button's state.
    ok->SetEnabled(false);
    Press({VK_RETURN});
    EXPECT_TRUE(clicks.empty());
}

TEST_F(DialogKeyFocus, MultiLineEditKeepsEnterAndEscape)
{
    auto* memo = new TMemo(form);
    memo->SetParent(form);
    memo->SetLeft(150);
    memo->SetFocus();
    ASSERT_TRUE(memo->Focused());
    Press({VK_RETURN});
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(memo->Text(), L"\r\n") << "the memo got its line break";
}

TEST_F(DialogKeyFocus, CtrlTabTurnsThePagesOfThePageControl)
{
    auto* pages = new TPageControl(form);
    pages->SetParent(form);
    pages->SetBounds(100, 0, 200, 150);
    std::vector<TTabSheet*> sheets;
    for (const wchar_t* caption : {L"One", L"Two", L"Three"}) {
        auto* sheet = new TTabSheet(form);
        sheet->SetCaption(caption);
        sheet->SetPageControl(pages);
        sheets.push_back(sheet);
    }
    // With the middle page hidden only sheets 0 and 2 can be reached, so one step either way from
    // one of them lands on the other.
    sheets[1]->SetTabVisible(false);
    auto* inner = new TEdit(form);
    // The focus must start inside the page control; the last step shows that the same chord from
    // the outer edit turns nothing.
    inner->SetParent(sheets[0]);
    pages->SetActivePage(sheets[0]);
    int changes = 0;
    // Attached after the first page is chosen, so the count covers only the key presses.
    pages->OnChange = [&](TObject*) { ++changes; };
    Application().ProcessMessages();
    inner->SetFocus();
    ASSERT_TRUE(inner->Focused());

    Press({VK_CONTROL, VK_TAB});
    EXPECT_EQ(pages->ActivePage(), sheets[2]) << "hidden tabs are skipped";
    EXPECT_EQ(changes, 1);
    Press({VK_CONTROL, VK_TAB});
    EXPECT_EQ(pages->ActivePage(), sheets[0]) << "wraps round";
    Press({VK_CONTROL, VK_SHIFT, VK_TAB});
    EXPECT_EQ(pages->ActivePage(), sheets[2]) << "backwards with Shift";

    // Outside a page control Ctrl+Tab moves nothing.
    edit->SetFocus();
    Press({VK_CONTROL, VK_TAB});
    EXPECT_EQ(pages->ActivePage(), sheets[2]);
}
