// The edit's properties on a real window: what the control shows and does with them, read back from it.
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "support/Foreground.h"

#include <gtest/gtest.h>

using namespace classlib;

namespace {

// Sets properties on an edit and reads the outcome back from its real window: style bits, password
// character, text, selection and height. Each test builds its own EditFixture, which shows a form
// with the edit and frees that form at the end, so nothing carries over between tests. Handles are
// fetched anew for each check, because some setters replace the window and a kept handle would go
// stale. Typing is simulated with messages sent straight to the edit, so only the Tab test has to
// take the foreground.
struct EditFixture {
    TForm* form;
    TEdit* edit;
    EditFixture()
    {
        Application().Initialize();
        form = new TForm(nullptr);
        form->SetBounds(100, 100, 300, 200);
        edit = new TEdit(form);
        edit->SetParent(form);
        edit->SetBounds(10, 10, 200, 21);
        form->Show();
        Application().ProcessMessages();
    }
    ~EditFixture() { Free(form); }
    LONG_PTR Style() { return GetWindowLongPtrW(edit->Handle(), GWL_STYLE); }
    void Type(const std::wstring& Text)
    {
        // SendMessageW returns after the edit has handled the character, so the text can be read
        // at once without pumping messages.
        for (wchar_t c : Text)
            SendMessageW(edit->Handle(), WM_CHAR, c, 1);
    }
};

} // namespace

TEST(Edit, PropertiesReachTheWindowAndSurviveANewOne)
{
    EditFixture f;
    EXPECT_TRUE(f.edit->AutoSelect());
    EXPECT_TRUE(f.edit->HideSelection());
    EXPECT_EQ(f.edit->BorderStyle(), bsSingle);
    EXPECT_TRUE(GetWindowLongPtrW(f.edit->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

    f.edit->SetText(L"hello world");
    // Start 6 and length 5 cover "world" in "hello world"; replacing it gives "hello there".
    f.edit->SetSelStart(6);
    f.edit->SetSelLength(5);
    EXPECT_EQ(f.edit->SelText(), L"world");
    f.edit->SetSelText(L"there");
    EXPECT_EQ(f.edit->Text(), L"hello there");
    // Selects "hello", so that there is a selection to lose when the window is replaced below.
    f.edit->SetSelStart(0);
    f.edit->SetSelLength(5);

    // Each of these makes a new window: the text and the selection stay.
    f.edit->SetBorderStyle(bsNone);
    EXPECT_FALSE(GetWindowLongPtrW(f.edit->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    f.edit->SetAlignment(taRightJustify);
    EXPECT_TRUE(f.Style() & ES_RIGHT);
    f.edit->SetHideSelection(false);
    EXPECT_TRUE(f.Style() & ES_NOHIDESEL);
    EXPECT_EQ(f.edit->Text(), L"hello there");
    EXPECT_EQ(f.edit->SelText(), L"hello");

    f.edit->SetPasswordChar(L'*');
    EXPECT_EQ(SendMessageW(f.edit->Handle(), EM_GETPASSWORDCHAR, 0, 0), L'*');
    EXPECT_EQ(f.edit->Text(), L"hello there"); // the text is kept, only shown masked
    f.edit->SetPasswordChar(L'#');
    EXPECT_EQ(SendMessageW(f.edit->Handle(), EM_GETPASSWORDCHAR, 0, 0), L'#');
    f.edit->SetPasswordChar(0);
    EXPECT_EQ(SendMessageW(f.edit->Handle(), EM_GETPASSWORDCHAR, 0, 0), 0);
}

TEST(Edit, CharCaseAndNumbersOnlyShapeWhatIsTyped)
{
    EditFixture f;
    f.edit->SetText(L"Mixed");
    f.edit->SetCharCase(ecUpperCase);
    EXPECT_EQ(f.edit->Text(), L"MIXED");
    // Puts the caret behind the five letters of "MIXED", so the typed "ab" is appended and comes
    // out as "AB".
    f.edit->SetSelStart(5);
    f.Type(L"ab");
    EXPECT_EQ(f.edit->Text(), L"MIXEDAB");
    f.edit->SetCharCase(ecLowerCase);
    EXPECT_EQ(f.edit->Text(), L"mixedab");

    f.edit->SetCharCase(ecNormal);
    f.edit->SetText(L"");
    f.edit->SetNumbersOnly(true);
    // The letter is dropped and both digits pass, which leaves "12".
    f.Type(L"1a2");
    EXPECT_EQ(f.edit->Text(), L"12");
}

// The height follows the font while AutoSize is on (the ButtonedEdit and the search edit rely on it).
TEST(Edit, AutoSizeTakesTheFontsHeight)
{
    EditFixture f;
    int small = f.edit->Height();
    f.edit->Font().SetSize(20);
    int large = f.edit->Height();
    EXPECT_GT(large, small + 10);
    RECT r;
    GetWindowRect(f.edit->Handle(), &r);
    // The real window has to agree with the property, not just the stored value.
    EXPECT_EQ(r.bottom - r.top, large);
    f.edit->SetBorderStyle(bsNone);
    EXPECT_LT(f.edit->Height(), large); // no sunken edge
    // AutoSize goes off first, as the height would otherwise follow the font and not the 60 set
    // here.
    f.edit->SetAutoSize(false);
    f.edit->SetHeight(60);
    EXPECT_EQ(f.edit->Height(), 60);
}

TEST(EditFocus, EnteringByTabSelectsAllUnlessAutoSelectIsOff)
{
    EditFixture f;
    auto* second = new TEdit(f.form);
    second->SetParent(f.form);
    second->SetTop(50);
    second->SetText(L"some text");
    ASSERT_TRUE(testsupport::TakeForeground(f.form->HandleValue()));
    auto tabTo = [&] {
        f.edit->SetFocus();
        Application().ProcessMessages();
        // Posted, not sent, so that the key passes through the application's message loop instead
        // of going directly to the window procedure.
        PostMessageW(f.edit->HandleValue(), WM_KEYDOWN, VK_TAB, 1);
        Application().ProcessMessages();
    };
    tabTo();
    ASSERT_TRUE(second->Focused());
    EXPECT_EQ(second->SelText(), L"some text");
    // Drops the selection left by the first round; otherwise its nine characters could still be
    // selected and hide the effect of AutoSelect.
    second->SetSelStart(0);
    second->SetAutoSelect(false);
    tabTo();
    ASSERT_TRUE(second->Focused());
    EXPECT_EQ(second->SelLength(), 0);
}
