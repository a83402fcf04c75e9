// Navigation of the shell list on a real window: the parent-folder row, going up, the history, the
// special folders it ignores, the application's say over each item, and two lists coupled by a link.
#include "ShellListWindow.h"

#include "classlib/Exceptions.h"
#include "coupling/ShellLink.h"
#include "navora/Navora.ItemIdListCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace navora;
using shelllisttest::ShellListWindow;

namespace {

bool SameFolder(const std::wstring& a, const std::filesystem::path& b)
{
    // The paths are compared by the file system object they lead to, so differences in spelling
    // don't matter. With the error_code overload a path that can't be resolved gives false instead
    // of an exception.
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

int SelectedRow(HWND pWnd)
{
    // Starting at -1 includes row 0 in the search. The result is -1 when no row is selected.
    return static_cast<int>(SendMessageW(pWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

TEST(ShellListNavigation, TheParentFolderRowComesFirstInBothOrdersAndNeverAtTheDesktop)
{
    ShellListWindow w;
    w.temp.MakeFile(L"a.txt");
    w.temp.MakeFile(L"z.txt");
    w.temp.MakeFolder(L"m");
    w.list->SetShowParentFolder(true);
    w.list->SetPath(w.temp.Str());
    w.Pump();
    EXPECT_EQ(w.Captions(), (std::vector<std::wstring>{L" .. ", L"m", L"a.txt", L"z.txt"}));
    w.list->SetReverseSortOrder(true);
    w.Pump();
    const std::vector<std::wstring> reversed = w.Captions();
    ASSERT_EQ(reversed.size(), 4u);
    EXPECT_EQ(reversed[0], L" .. ");
    // Only the order of the two files is checked; the place of folder m in the reversed list is
    // left open.
    EXPECT_LT(std::find(reversed.begin(), reversed.end(), L"z.txt"), std::find(reversed.begin(), reversed.end(), L"a.txt"));

    w.list->SetSpecialFolder(TKivShellFolder::SF_DESKTOP);
    w.Pump();
    EXPECT_EQ(w.list->SpecialFolder(), TKivShellFolder::SF_DESKTOP);
    // Without this check the loop below would pass on an empty list.
    ASSERT_GT(w.Count(), 0);
    for (const std::wstring& caption : w.Captions())
        EXPECT_NE(caption, L" .. ");
}

TEST(ShellListNavigation, KindsThatNameNoFolderLeaveTheListWhereItIs)
{
    ShellListWindow w;
    w.list->SetPath(w.temp.Str());
    // Taken after SetPath, so that only path changes caused by the calls in the loop would show.
    const int changes = w.pathChanged;
    for (TKivShellFolder kind :
         {TKivShellFolder::SF_INVALID, TKivShellFolder::SF_UNKNOWN, TKivShellFolder::SF_FILESYSTEMFOLDER}) {
        w.list->SetSpecialFolder(kind);
        EXPECT_TRUE(SameFolder(w.list->Path(), w.temp.Path())) << static_cast<int>(kind);
    }
    EXPECT_EQ(w.pathChanged, changes);
}

TEST(ShellListNavigation, GoingUpSelectsTheFolderLeftAndTheHistoryMovesBothWays)
{
    ShellListWindow w;
    w.temp.MakeFolder(L"a\\b");
    // With this file the second step up has two rows to choose from, so selecting "a" is a real
    // choice and not the only one possible.
    w.temp.MakeFile(L"0.txt");
    const std::filesystem::path a = w.temp.Path() / L"a", b = a / L"b";
    w.list->SetPath(b.wstring());
    w.Pump();
    ASSERT_TRUE(w.list->GoUp());
    w.Pump();
    EXPECT_TRUE(SameFolder(w.list->Path(), a));
    ASSERT_EQ(SelectedRow(w.Wnd()), 0);
    EXPECT_EQ(w.Text(0), L"b");
    ASSERT_TRUE(w.list->GoUp());
    EXPECT_TRUE(SameFolder(w.list->Path(), w.temp.Path()));
    EXPECT_EQ(w.Text(SelectedRow(w.Wnd())), L"a");

    // History: b, a, temp (and This PC before them).
    ASSERT_TRUE(w.list->IsMovePossible(-2));
    w.list->MoveInHistory(-2);
    EXPECT_TRUE(SameFolder(w.list->Path(), b));
    // After two steps back the list is at b, with a and temp ahead of it. Two steps forward are
    // possible, the third is not.
    EXPECT_FALSE(w.list->IsMovePossible(2 + 1));
    w.list->MoveInHistory(1);
    EXPECT_TRUE(SameFolder(w.list->Path(), a));
    // Going somewhere new drops the forward part.
    w.list->SetPath(w.temp.Str());
    // The list stood at a with temp still ahead of it. SetPath adds temp as a new last entry in
    // place of the old one, so nothing lies ahead.
    EXPECT_FALSE(w.list->IsMovePossible(1));

    w.list->SetSpecialFolder(TKivShellFolder::SF_DESKTOP);
    EXPECT_FALSE(w.list->GoUp());
}

TEST(ShellListNavigation, AGoUpThatABeforeCommandHookRefusesStaysPut)
{
    ShellListWindow w;
    w.temp.MakeFolder(L"a");
    w.list->SetPath((w.temp.Path() / L"a").wstring());
    std::vector<TShellAction> asked;
    // Installed after SetPath, so the record holds nothing but what GoUp asks. Setting fCancel
    // makes GoUp return false before the path changes.
    w.list->OnBeforeCommand() = [&](classlib::TObject*, TBeforeCommandEventArgs& args) {
        asked.push_back(args.fCommand.fCommand);
        args.fCancel = true;
    };
    EXPECT_FALSE(w.list->GoUp());
    EXPECT_EQ(asked, std::vector<TShellAction>{TShellAction::saGoUp});
    EXPECT_TRUE(SameFolder(w.list->Path(), w.temp.Path() / L"a"));
}

TEST(ShellListNavigation, TheApplicationRefusesItemsAndGivesThemCaptionsOfItsOwn)
{
    ShellListWindow w;
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"})
        w.temp.MakeFile(name);
    w.list->OnAddItem = [](TKivShellListItem*, bool& CanAdd) { CanAdd = false; };
    w.populated = 0;
    w.list->SetPath(w.temp.Str());
    w.Pump();
    EXPECT_EQ(w.Count(), 0);
    // A folder whose items are all refused still counts as populated, once.
    EXPECT_EQ(w.populated, 1);

    w.list->OnAddItem = [](TKivShellListItem* Item, bool& CanAdd) {
        // The decision has to come before the caption changes: "[b.txt]" would no longer equal
        // "b.txt" and the row would be let in.
        CanAdd = Item->Caption() != L"b.txt";
        Item->SetCaption(L"[" + Item->Caption() + L"]");
    };
    w.list->FullRefresh();
    w.Pump();
    EXPECT_EQ(w.Captions(), (std::vector<std::wstring>{L"[a.txt]", L"[c.txt]"}));
    // An application's caption survives a reload of the item's data.
    w.list->ShellItem(0)->FullRefresh();
    w.Pump();
    // The caption has neither gone back to "a.txt" nor been wrapped in a second pair of brackets.
    EXPECT_EQ(w.Text(0), L"[a.txt]");
}

TEST(ShellListNavigation, AnItemClassThatIsNoShellListItemIsRefusedWithTheDocumentedMessage)
{
    ShellListWindow w;
    w.temp.MakeFile(L"a.txt");
    w.list->OnCreateItemClass = [](classlib::TObject*, classlib::TListItemClass& ItemClass) {
        ItemClass = [](classlib::TListItems* Owner) -> std::unique_ptr<classlib::TListItem> {
            return std::make_unique<TKivCheckableListItem>(Owner);
        };
    };
    try {
        w.list->SetPath(w.temp.Str());
        FAIL() << "no exception";
    } catch (const classlib::EInvalidArgument& error) {
        EXPECT_EQ(error.Message(),
                  L"Internal Error: TKivShellList.OnCreateItemClass.ItemClass must inherit from TKivShellListItem.");
    }
    // The exception leaves the list usable and on the new folder: once the handler is gone, a
    // refresh alone fills it, with no second SetPath.
    w.list->OnCreateItemClass = nullptr;
    w.list->FullRefresh();
    EXPECT_EQ(w.Captions(), std::vector<std::wstring>{L"a.txt"});
}

TEST(ShellListNavigation, ListsCoupledByALinkFollowEachOtherAndShareItsHistory)
{
    ShellListWindow w;
    w.temp.MakeFolder(L"a");
    TKivShellLink link(nullptr);
    auto* other = new TKivShellList(w.form);
    other->SetParent(w.form);
    other->SetPersistViewSettings(TKivPersistViewSettings::None);
    w.list->SetShellLink(&link);
    other->SetShellLink(&link);
    w.list->SetPath(w.temp.Str());
    w.Pump();
    EXPECT_TRUE(SameFolder(other->Path(), w.temp.Path()));
    EXPECT_EQ(other->Items().Count(), 1);
    other->SetPath((w.temp.Path() / L"a").wstring());
    EXPECT_TRUE(SameFolder(w.list->Path(), w.temp.Path() / L"a"));
    // This list never went to "a" by a call of its own, yet it can step back from there, because
    // the history belongs to the link.
    ASSERT_TRUE(w.list->IsMovePossible(-1));
    w.list->MoveInHistory(-1);
    EXPECT_TRUE(SameFolder(other->Path(), w.temp.Path()));
    // The link's other controls ask the list for its selection and hand it their name filter.
    platform::ComPtr<IKivMultiSelectShellControl> multi;
    // An assertion rather than an expectation, since multi is used below and would be null after a
    // failure.
    ASSERT_HRESULT_SUCCEEDED(w.list->ShellControl()->QueryInterface(__uuidof(IKivMultiSelectShellControl),
                                                                     reinterpret_cast<void**>(multi.Put())));
    w.list->SetPath(w.temp.Str());
    w.list->Items()[0]->SetSelected(true);
    IItemIdListCollectionPtr selected = multi->GetSelectedElements();
    ASSERT_EQ(selected->Count(), 1);
    w.temp.MakeFile(L"b.txt");
    w.temp.MakeFile(L"c.log");
    // Both files were made after the list was filled, and no messages are pumped in between, so
    // c.log shows up because the filter change rereads the folder.
    link.FilterChanged(other->ShellControl(), L"*.log");
    EXPECT_EQ(w.list->Filter(), L"*.log");
    // (Folders pass a name filter.)
    EXPECT_EQ(w.Captions(), (std::vector<std::wstring>{L"a", L"c.log"}));
    link.FilterChanged(other->ShellControl(), L"");
    // A link that hides the parent-folder row hides it in every list.
    link.SetShowParentFolderItem(false);
    w.list->SetShowParentFolder(true);
    // The rows are a, b.txt and c.log. A parent-folder row would make four, so the link's setting
    // wins over the list's own.
    EXPECT_EQ(w.Count(), 3);
    // The link was declared after the window and is therefore destroyed before it. Both lists let
    // go of it first, so that neither is left pointing to a link that is gone.
    other->SetShellLink(nullptr);
    w.list->SetShellLink(nullptr);
}

} // namespace
