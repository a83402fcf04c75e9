// The base shell list view worked with the pointer and the keyboard through the system's input queue, on a
// real window over real files: selections reported after the change delay, check boxes that follow the
// selection or a click, and typing the start of a name.
#include "BaseShellListViewWindow.h"

#include "support/Foreground.h"

#include <gtest/gtest.h>

using namespace navora;
using listviewtest::Click;
using listviewtest::SendKeys;
using listviewtest::Type;

namespace {

const std::vector<std::wstring> kNames{L"folder\\", L"red.txt",      L"green.txt",
                                       L"blue.txt", L"Report 2.txt", L"report 10.txt"};

// The pointer starts away from where the window appears: under Wine one resting over the list when its
// window was made kept the header's right click from working.
struct PointerAway {
    PointerAway() { testsupport::MovePointer({1270, 1010}); }
};

class BaseShellListViewInputPointer : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::TakeForeground(w.form->HandleValue()));
        w.view->SetFocus();
        w.Pump();
    }
    PointerAway away;
    listviewtest::ViewWindow w{kNames};
};

std::wstring NameOf(IItemIdList* pId)
{
    return pId ? pId->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder) : L"<nil>";
}

} // namespace

TEST_F(BaseShellListViewInputPointer, ABurstOfClicksAndKeysIsReportedOnceAfterTheDelayAndEveryChangeWithoutOne)
{
    struct Case {
        int delay;
        size_t reports;
    };
    // A click on "red" selects it (one change); each arrow then deselects a row and selects the next (two).
    for (const Case c : {Case{200, 1}, Case{0, 5}}) {
        w.view->ClearSelection();
        w.view->SetChangeDelay(c.delay);
        w.RunFor(300);
        std::vector<std::wstring> reports;
        std::vector<ULONGLONG> times;
        w.view->OnSelectionChanged = [&](classlib::TObject*, IItemIdList* id) {
            reports.push_back(NameOf(id));
            times.push_back(GetTickCount64());
        };
        const POINT red = w.OnCaption(1);
        testsupport::MovePointer(red);
        const ULONGLONG start = GetTickCount64();
        Click(red, false, false);
        SendKeys({{VK_DOWN, true}, {VK_DOWN, false}, {VK_DOWN, true}, {VK_DOWN, false}});
        // Long enough for a late timer on a loaded machine, and for a second (wrong) report to show.
        w.RunFor(1200);
        w.view->OnSelectionChanged = nullptr;
        ASSERT_EQ(reports.size(), c.reports) << "delay " << c.delay;
        // What is reported is the selection of that moment: two rows below "red".
        EXPECT_EQ(reports.back(), w.Text(3)) << "delay " << c.delay;
        EXPECT_TRUE(w.ControlSelected(3));
        if (c.delay > 0) {
            EXPECT_GE(times.back() - start, 150u);
            EXPECT_LT(times.back() - start, 1000u);
        } else {
            EXPECT_EQ(reports.front(), w.Text(1));
        }
    }
}

TEST_F(BaseShellListViewInputPointer, IsItemSelectedAnswersForTheRowsClickedAndFalseOutsideTheList)
{
    Click(w.OnCaption(2));
    Click(w.OnCaption(4), true);
    const int count = w.view->Items().Count();
    struct Case {
        int index;
        bool selected;
    };
    for (const Case c : {Case{-1, false}, Case{0, false}, Case{2, true}, Case{3, false}, Case{4, true},
                         Case{count - 1, false}, Case{count, false}, Case{count + 100, false}}) {
        EXPECT_EQ(w.view->IsItemSelected(c.index), c.selected) << c.index;
        if (c.index >= 0 && c.index < count) {
            EXPECT_EQ(w.ControlSelected(c.index), c.selected) << c.index;
        }
    }
}

TEST_F(BaseShellListViewInputPointer, AutoCheckSelectChecksWhatTheUserSelectsAndSelectsWhatTheUserChecks)
{
    w.view->SetCheckMode(TKivCheckMode::AutoCheckSelect);
    ASSERT_TRUE(w.view->Checkboxes());
    w.Pump();
    const int unchecked = static_cast<int>(TKivSelectionState::ssUnChecked);
    const int checked = static_cast<int>(TKivSelectionState::ssChecked);
    EXPECT_EQ(w.StateImage(1), unchecked);

    Click(w.OnCaption(1));
    w.RunFor(100);
    EXPECT_EQ(w.StateImage(1), checked);
    // Another row: the first one is deselected and so unchecked.
    Click(w.OnCaption(3));
    w.RunFor(100);
    EXPECT_EQ(w.StateImage(1), unchecked);
    EXPECT_EQ(w.StateImage(3), checked);
    // A click on a check box checks the row and so selects it, beside the selection there was.
    POINT box{};
    ASSERT_TRUE(w.OnCheckBox(5, box));
    Click(box);
    w.RunFor(100);
    EXPECT_EQ(w.StateImage(5), checked);
    EXPECT_TRUE(w.ControlSelected(5));
    EXPECT_TRUE(w.view->Items()[5]->Checked());
}

TEST_F(BaseShellListViewInputPointer, AClickOnTheBoxOfOneOfSeveralSelectedRowsSetsThemAllAndSpaceToo)
{
    w.view->SetCheckMode(TKivCheckMode::Simple);
    w.Pump();
    Click(w.OnCaption(1));
    Click(w.OnCaption(2), true);
    Click(w.OnCaption(4), true);
    w.RunFor(100);
    w.view->Items()[4]->SetChecked(true);
    std::vector<int> reported;
    w.view->OnCheckStateChanged = [&](classlib::TObject*, int pIndex, const std::wstring&, TKivSelectionState) {
        reported.push_back(pIndex);
    };
    const int unchecked = static_cast<int>(TKivSelectionState::ssUnChecked);
    const int checked = static_cast<int>(TKivSelectionState::ssChecked);

    // "green" is unchecked: every selected row becomes checked, the selection stays.
    POINT box{};
    ASSERT_TRUE(w.OnCheckBox(2, box));
    Click(box);
    w.RunFor(100);
    for (int i : {1, 2, 4}) {
        EXPECT_EQ(w.StateImage(i), checked) << i;
        EXPECT_TRUE(w.ControlSelected(i)) << i;
    }
    EXPECT_EQ(w.StateImage(3), unchecked);
    EXPECT_EQ(w.StateImage(5), unchecked);
    EXPECT_EQ(reported, (std::vector<int>{1, 2})); // 4 was checked already

    // The box of a row outside the selection toggles that row alone.
    ASSERT_TRUE(w.OnCheckBox(5, box));
    Click(box);
    w.RunFor(100);
    EXPECT_EQ(w.StateImage(5), checked);
    EXPECT_EQ(w.StateImage(1), checked);

    // Space on a focused row that is selected sets all selected rows to the opposite of its state.
    w.view->Items()[5]->SetSelected(false);
    w.view->Items()[2]->SetFocused(true);
    Type(VK_SPACE);
    w.RunFor(100);
    for (int i : {1, 2, 4})
        EXPECT_EQ(w.StateImage(i), unchecked) << i;
    EXPECT_EQ(w.StateImage(5), checked);
}

TEST_F(BaseShellListViewInputPointer, TypingTheStartOfANameSelectsTheNextRowWithItWhateverItsCase)
{
    Click(w.OnCaption(0));
    w.RunFor(100);
    // "re": "red" comes first after the selected row, whatever the case of the typed letters.
    SendKeys({{'R', true}, {'R', false}, {'E', true}, {'E', false}});
    w.RunFor(200);
    ASSERT_NE(w.view->Selected(), nullptr);
    EXPECT_EQ(w.view->Selected()->Index(), 1);
    // After a pause a new search begins: "rep" finds "Report 2".
    w.RunFor(1500);
    SendKeys({{'R', true}, {'R', false}, {'E', true}, {'E', false}, {'P', true}, {'P', false}});
    w.RunFor(200);
    ASSERT_NE(w.view->Selected(), nullptr);
    EXPECT_EQ(w.view->Selected()->Index(), 4);
    // From the last rows the search goes round to the first: "b" finds "blue".
    w.RunFor(1500);
    Click(w.OnCaption(5));
    w.RunFor(100);
    Type('B');
    w.RunFor(200);
    ASSERT_NE(w.view->Selected(), nullptr);
    EXPECT_EQ(w.view->Selected()->Index(), 3);
}

// Rows far below the window were never painted, so their names were never read; typing such a name must
// still find it.
TEST(BaseShellListViewTypingPointer, TypingFindsARowThatWasNeverShown)
{
    PointerAway away;
    std::vector<std::wstring> names;
    for (int i = 0; i < 60; ++i)
        names.push_back(L"item " + std::to_wstring(100 + i) + L".txt");
    names.push_back(L"zebra.txt");
    listviewtest::ViewWindow w{names, 500, 250};
    ASSERT_TRUE(testsupport::TakeForeground(w.form->HandleValue()));
    w.view->SetFocus();
    Click(w.OnCaption(0));
    w.RunFor(100);
    Type('Z');
    w.RunFor(300);
    ASSERT_NE(w.view->Selected(), nullptr);
    EXPECT_EQ(w.view->Selected()->Index(), 60);
    // The control brought the found row into view.
    const RECT row = w.ItemRect(60);
    RECT client{};
    GetClientRect(w.Wnd(), &client);
    EXPECT_GE(row.top, 0);
    EXPECT_LE(row.bottom, client.bottom);
}
