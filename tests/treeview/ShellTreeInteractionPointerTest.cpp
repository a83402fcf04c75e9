// The shell tree worked with the mouse: a click on a folder's expand button and a double click on its
// caption open it (loading its children), a second click on the button closes it.
#include "treeview/ShellTreeInteractionFixture.h"

using namespace navora;
using namespace treetest;
using testsupport::TempFolder;

TEST(ShellTreeInteractionPointer, TheExpandButtonAndADoubleClickOnTheCaptionOpenAFolder)
{
    TempFolder temp;
    temp.MakeFolder(L"first\\one");
    temp.MakeFolder(L"second\\two");
    TreeWindow w;
    w.RootAt(temp);
    ASSERT_TRUE(w.Focus());
    HTREEITEM first = w.ChildNamed(w.Root(), L"first"), second = w.ChildNamed(w.Root(), L"second");
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(w.Expanded(first));

    const int button = FindHit(w.Wnd(), first, TVHT_ONITEMBUTTON);
    ASSERT_GE(button, 0) << "no expand button shown";
    RECT row = w.ItemRect(first, false);
    const POINT onButton = w.Screen({button, (row.top + row.bottom) / 2});
    // Under Wine a press shortly after a move can still land where the pointer was: a click that changed
    // nothing is made again, at most three times.
    for (int attempt = 0; attempt < 3 && !w.Expanded(first); ++attempt)
        Click(onButton);
    EXPECT_TRUE(WaitFor([&] { return w.Expanded(first) && w.Children(first) == std::vector<std::wstring>{L"one"}; }));
    for (int attempt = 0; attempt < 3 && w.Expanded(first); ++attempt)
        Click(onButton);
    EXPECT_TRUE(WaitFor([&] { return !w.Expanded(first); }));

    // A double click that did not reach the caption (it is not selected) is made again as well.
    for (int attempt = 0; attempt < 3 && w.Caret() != second; ++attempt)
        Click(w.CaptionPoint(second), true);
    EXPECT_TRUE(WaitFor([&] { return w.Expanded(second) && w.Children(second) == std::vector<std::wstring>{L"two"}; }));
    EXPECT_EQ(w.Caret(), second);
}
