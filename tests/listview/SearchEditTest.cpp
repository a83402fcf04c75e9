// The search box as a user works it: keys typed through the system's input queue into a real window, the
// searches they raise, the clear button, and what the button shows in both states.
#include "listview/Kiv.Shell.Controls.SearchEdit.h"

#include "ScreenCapture.h"
#include "UserInput.h"
#include "classlib/Forms.h"
#include "support/Foreground.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace classlib;
using namespace navora;

namespace {

using testsupport::RunFor;

class SearchEditFocus : public testing::Test {
protected:
    struct Search {
        std::wstring query;
        ULONGLONG at;
    };

    void SetUp() override
    {
        Application().Initialize();
        form = new TForm(nullptr);
        form->SetClientWidth(260);
        form->SetClientHeight(60);
        edit = new TKivSearchEdit(form);
        edit->SetParent(form);
        edit->SetLeft(20);
        edit->SetTop(16);
        edit->OnInvokeSearch = [this](TObject* sender, const std::wstring& query) {
            EXPECT_EQ(sender, edit);
            searches.push_back({query, GetTickCount64()});
        };
        form->Show();
        Application().ProcessMessages();
        ASSERT_TRUE(testsupport::TakeForeground(form->HandleValue()));
        edit->SetFocus();
        ASSERT_TRUE(edit->Focused());
    }
    void TearDown() override { Free(form); }

    // Types the keys one after the other, each through the input queue and handled before the next.
    ULONGLONG Type(std::initializer_list<WORD> pKeys)
    {
        for (WORD key : pKeys) {
            testsupport::PressKey(key);
            RunFor(30);
        }
        return GetTickCount64();
    }
    // The right button's window (its glyph).
    HWND Button() const
    {
        RECT r;
        GetClientRect(edit->HandleValue(), &r);
        POINT p{r.right - 4, r.bottom / 2};
        return ChildWindowFromPointEx(edit->HandleValue(), p, CWP_SKIPINVISIBLE);
    }

    TForm* form = nullptr;
    TKivSearchEdit* edit = nullptr;
    std::vector<Search> searches;
};

} // namespace

TEST_F(SearchEditFocus, ThreeQuickKeysRaiseOneSearchAfterThePause)
{
    EXPECT_TRUE(edit->QuickSearch());
    EXPECT_EQ(edit->QuickSearchDelay(), 250u);
    const ULONGLONG last = Type({'A', 'B', 'C'});
    EXPECT_TRUE(searches.empty()) << "no search while typing";
    ASSERT_TRUE(RunFor(2000, [&] { return !searches.empty(); }));
    RunFor(400);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].query, L"abc");
    // The timer runs from the last key: it cannot fire before the delay has passed since then.
    EXPECT_GE(searches[0].at + 20, last + 250 - 30);
}

TEST_F(SearchEditFocus, EmptyingTheTextSearchesAtOnceAndTheButtonResets)
{
    int resets = 0;
    edit->OnReset = [&](TObject*) {
        ++resets;
        edit->Clear();
    };
    Type({'X', 'Y'});
    ASSERT_TRUE(RunFor(2000, [&] { return !searches.empty(); }));
    searches.clear();

    // Backspace to the empty text: the search for "" comes with the key, not after the delay.
    testsupport::PressKey(VK_BACK);
    RunFor(30);
    testsupport::PressKey(VK_BACK);
    ASSERT_TRUE(RunFor(100, [&] { return !searches.empty(); }));
    EXPECT_EQ(searches[0].query, L"");
    RunFor(400);
    EXPECT_EQ(searches.size(), 1u) << "the 'x' left after the first key is not searched later";

    // Typed again, then the clear button: the handler empties the box, and that change searches nothing.
    Type({'Q'});
    ASSERT_TRUE(RunFor(2000, [&] { return searches.size() == 2; }));
    HWND button = Button();
    ASSERT_NE(button, nullptr);
    RECT br;
    GetWindowRect(button, &br);
    testsupport::ClickAtScreen({(br.left + br.right) / 2, (br.top + br.bottom) / 2});
    ASSERT_TRUE(RunFor(1000, [&] { return resets == 1; }));
    EXPECT_EQ(edit->Text(), L"");
    RunFor(400);
    EXPECT_EQ(searches.size(), 2u);

    // Clear from the program searches for the empty text at once too.
    edit->SetText(L"abc");
    searches.clear();
    edit->Clear();
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].query, L"");
}

TEST_F(SearchEditFocus, WithoutQuickSearchOnlyEnterSearches)
{
    edit->SetQuickSearch(false);
    Type({'D', 'O', 'C'});
    RunFor(600);
    EXPECT_TRUE(searches.empty());
    testsupport::PressKey(VK_RETURN);
    ASSERT_TRUE(RunFor(500, [&] { return !searches.empty(); }));
    EXPECT_EQ(searches[0].query, L"doc");
    RunFor(300);
    EXPECT_EQ(searches.size(), 1u);
    EXPECT_EQ(edit->Text(), L"doc") << "Enter adds nothing to the text";
}

TEST_F(SearchEditFocus, EscapeResetsOnlyWithText)
{
    int resets = 0;
    edit->OnReset = [&](TObject*) { ++resets; };
    testsupport::PressKey(VK_ESCAPE);
    RunFor(300);
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(searches.empty());

    Type({'Z'});
    testsupport::PressKey(VK_ESCAPE);
    ASSERT_TRUE(RunFor(500, [&] { return resets == 1; }));
    // The handler kept the text: the pending quick search was dropped with the reset.
    RunFor(400);
    EXPECT_EQ(edit->Text(), L"z");
    EXPECT_TRUE(searches.empty());

    // Without a handler the reset empties the box and searches for the empty text.
    edit->OnReset = nullptr;
    testsupport::PressKey(VK_ESCAPE);
    ASSERT_TRUE(RunFor(500, [&] { return !searches.empty(); }));
    EXPECT_EQ(searches.back().query, L"");
    EXPECT_EQ(edit->Text(), L"");
}

TEST_F(SearchEditFocus, ButtonShowsTheSearchGlyphEmptyAndTheClearGlyphWithText)
{
    RunFor(200);
    HWND button = Button();
    ASSERT_NE(button, nullptr) << "the button is shown by default";
    EXPECT_GE(edit->ButtonImages().Count(), 4) << "search, clear, clear pressed, clear hot";
    EXPECT_EQ(edit->RightButton().ImageIndex(), edit->MagnifyingGlassImageIndex());
    RECT br;
    GetWindowRect(button, &br);
    MapWindowPoints(nullptr, form->HandleValue(), reinterpret_cast<POINT*>(&br), 2);
    const COLORREF window = ColorToRGB(edit->Color());

    RedrawWindow(form->HandleValue(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RunFor(100);
    testsupport::ScreenCapture empty(form->HandleValue());
    empty.SaveAs(L"search-edit-empty");
    EXPECT_GT(empty.CountOther(br, window), 8) << "the magnifying glass is painted";

    Type({'K'});
    EXPECT_EQ(edit->RightButton().ImageIndex(), edit->RevealImageIndex());
    EXPECT_EQ(edit->RightButton().HotImageIndex(), edit->RevealImageIndexHot());
    EXPECT_EQ(edit->RightButton().PressedImageIndex(), edit->RevealImageIndexPressed());
    RedrawWindow(form->HandleValue(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RunFor(100);
    testsupport::ScreenCapture typed(form->HandleValue());
    typed.SaveAs(L"search-edit-text");
    EXPECT_GT(typed.CountOther(br, window), 8) << "the clear symbol is painted";
    EXPECT_NE(empty.Part(br), typed.Part(br)) << "the button changed its glyph";

    // Hidden button: the text may use the whole width.
    edit->SetShowButton(false);
    RunFor(50);
    EXPECT_FALSE(IsWindowVisible(button));
}

TEST(SearchEdit, ApplicationImagesAreUsedAsTheyAreAndDefaultsHold)
{
    Application().Initialize();
    auto* form = new TForm(nullptr);
    auto* edit = new TKivSearchEdit(form);
    EXPECT_EQ(edit->Width(), 200);
    EXPECT_EQ(edit->Text(), L"") << "the caption is not taken from the name";
    EXPECT_TRUE(edit->ShowButton());
    EXPECT_TRUE(edit->AutoSelect());
    EXPECT_TRUE(edit->TabStop());
    EXPECT_EQ(edit->BorderStyle(), bsSingle);
    EXPECT_EQ(edit->Version(), edit->ClassName() + L" V1.0.0.0");
    // Two images of the application's own: search 0, and 1 for clear in every state.
    edit->ButtonImages().SetSize(16, 16);
    for (int i = 0; i < 2; ++i)
        edit->ButtonImages().AddIcon(LoadIconW(nullptr, i == 0 ? IDI_APPLICATION : IDI_INFORMATION));
    edit->SetParent(form);
    form->Show();
    RunFor(200);
    EXPECT_EQ(edit->ButtonImages().Count(), 2) << "the pack draws nothing over them";
    EXPECT_EQ(edit->MagnifyingGlassImageIndex(), 0);
    EXPECT_EQ(edit->RevealImageIndex(), 1);
    EXPECT_EQ(edit->RevealImageIndexHot(), 1);
    EXPECT_EQ(edit->RevealImageIndexPressed(), 1);
    edit->SetText(L"x");
    EXPECT_EQ(edit->RightButton().ImageIndex(), 1);
    Free(form);
}
