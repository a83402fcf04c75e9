// The shell tree's check boxes bound to a shell link's selection list, worked with the mouse and the space
// key: a click on a node's box adds its folder to the list and the states around it follow; a disabled box
// cannot be toggled.
#include "treeview/ShellTreeInteractionFixture.h"

#include "coupling/KivSelectionList.h"
#include "listview/ScreenCapture.h"

#include <filesystem>

using namespace navora;
using namespace treetest;
using testsupport::TempFolder;

namespace {

constexpr int kChecked = static_cast<int>(TKivSelectionState::ssChecked);
constexpr int kUnChecked = static_cast<int>(TKivSelectionState::ssUnChecked);
constexpr int kGrayed = static_cast<int>(TKivSelectionState::ssGrayed);
constexpr int kDisabled = static_cast<int>(TKivSelectionState::ssDisabled);

struct LinkedTree : TreeWindow {
    TKivShellLink* link;
    TKivSelectionList* list;
    LinkedTree()
    {
        link = new TKivShellLink(form);
        list = new TKivSelectionList(form);
        link->SetSelectionList(list);
        tree->SetShellLink(link);
    }
    void ClickBox(HTREEITEM item)
    {
        const int x = FindHit(Wnd(), item, TVHT_ONITEMSTATEICON);
        ASSERT_GE(x, 0) << "no check box shown";
        RECT row = ItemRect(item, false);
        // Under Wine a click shortly after a move can land where the pointer was: one that changed nothing
        // is made again, at most three times.
        const int before = StateImage(item);
        for (int attempt = 0; attempt < 3 && StateImage(item) == before; ++attempt)
            Click(Screen({x, (row.top + row.bottom) / 2}));
    }
};

} // namespace

TEST(ShellTreeCheckBoxPointer, AClickOnABoxSelectsTheFolderAndItsParentShowsThePartialState)
{
    TempFolder temp;
    temp.MakeFolder(L"outer\\inner");
    temp.MakeFolder(L"outer\\second");
    temp.MakeFolder(L"other");
    LinkedTree w;
    w.tree->SetCheckboxes(true);
    ASSERT_TRUE(w.tree->Checkboxes());
    std::vector<std::pair<std::wstring, TKivSelectionState>> changes;
    w.tree->OnTreeNodeCheckStateChanged = [&](classlib::TObject*, TKivShellTreeNode* node, TKivSelectionState s) {
        changes.emplace_back(node->Text(), s);
    };
    w.RootAt(temp);
    HTREEITEM outer = w.ChildNamed(w.Root(), L"outer");
    SendMessageW(w.Wnd(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(outer));
    // Settled: expanded with its children (a folder judged slow under load fills in the background).
    ASSERT_TRUE(WaitFor([&] {
        return w.Expanded(outer) && w.Children(outer) == std::vector<std::wstring>{L"inner", L"second"};
    }));
    WaitFor([] { return false; }, 300);
    ASSERT_TRUE(w.Expanded(outer));
    HTREEITEM inner = w.ChildNamed(outer, L"inner");
    ASSERT_TRUE(WaitFor([&] { return w.StateImage(inner) == kUnChecked && w.StateImage(outer) == kUnChecked; }));
    HTREEITEM selectedBefore = w.Caret();
    ASSERT_TRUE(w.Focus());

    w.ClickBox(inner);
    const std::wstring innerPath = (temp.Path() / L"outer" / L"inner").wstring();
    EXPECT_EQ(w.list->IsPathSelected(innerPath), TKivSelectionState::ssChecked);
    EXPECT_EQ(w.StateImage(inner), kChecked);
    EXPECT_TRUE(WaitFor([&] { return w.StateImage(outer) == kGrayed; })) << "the parent shows no partial state";
    EXPECT_EQ(w.StateImage(w.ChildNamed(w.Root(), L"other")), kUnChecked);
    EXPECT_EQ(w.Caret(), selectedBefore) << "a click on the box is no click on the caption";
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front(), std::make_pair(std::wstring(L"inner"), TKivSelectionState::ssChecked));
    UpdateWindow(w.Wnd());
    testsupport::ScreenCapture(w.Wnd()).SaveAs(L"ShellTreeCheckBoxes");

    // The second click clears it again, and the parent follows.
    w.ClickBox(inner);
    EXPECT_EQ(w.list->IsPathSelected(innerPath), TKivSelectionState::ssUnChecked);
    EXPECT_EQ(w.StateImage(inner), kUnChecked);
    EXPECT_TRUE(WaitFor([&] { return w.StateImage(outer) == kUnChecked; }));
}

TEST(ShellTreeCheckBoxPointer, ADisabledBoxCannotBeToggledByMouseOrSpace)
{
    TempFolder temp;
    temp.MakeFolder(L"locked");
    LinkedTree w;
    w.tree->SetCheckboxes(true);
    w.RootAt(temp);
    HTREEITEM locked = w.ChildNamed(w.Root(), L"locked");
    ASSERT_TRUE(WaitFor([&] { return w.StateImage(locked) == kUnChecked; }));
    auto* node = static_cast<TKivShellTreeNode*>(w.tree->Items().GetFirstNode()->GetFirstChild());
    ASSERT_EQ(node->Text(), L"locked");
    node->SetCheckState(TKivSelectionState::ssDisabled);

    w.ClickBox(locked);
    w.Select(locked);
    ASSERT_TRUE(w.Focus());
    Press(VK_SPACE);
    EXPECT_EQ(w.StateImage(locked), kDisabled);
    EXPECT_EQ(w.list->Count(), 0);

    // An enabled box toggles with the space key.
    node->SetCheckState(TKivSelectionState::ssUnChecked);
    Press(VK_SPACE);
    EXPECT_EQ(w.StateImage(locked), kChecked);
    EXPECT_EQ(w.list->IsPathSelected((temp.Path() / L"locked").wstring()), TKivSelectionState::ssChecked);
}

TEST(ShellTreeCheckBoxPointer, CheckBoxesNeedAShellLinkAndGoAwayWhenSwitchedOff)
{
    TreeWindow alone;
    alone.tree->SetCheckboxes(true);
    EXPECT_FALSE(alone.tree->Checkboxes()) << "without a link the boxes stay off";

    TempFolder temp;
    temp.MakeFolder(L"a");
    LinkedTree w;
    w.list->AddPathToSelection((temp.Path() / L"a").wstring());
    w.tree->SetCheckboxes(true);
    w.RootAt(temp);
    HTREEITEM a = w.ChildNamed(w.Root(), L"a");
    EXPECT_TRUE(WaitFor([&] { return w.StateImage(a) == kChecked; })) << "the state comes from the selection list";
    w.tree->SetCheckboxes(false);
    EXPECT_EQ(w.StateImage(a), 0);
    EXPECT_EQ(w.tree->StateImages(), nullptr);
}
