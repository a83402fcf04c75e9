// The shell tree on the virtual display over real folders in the test's temporary folder: roots, lazy
// expansion and sorting, locating (deep selection, collapsed folders), change handling (creates, renames,
// deletes), refreshes, the background enumeration cancelled by a collapse, the history, the link; what the
// tree shows is read back through the control's messages.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "navora/Navora.FolderEnumerator.h"
#include "navora/Navora.ShellControlHelper.h"
#include "shell/KivItemIdList.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

using namespace navora;
using testsupport::PumpUntil;
using testsupport::TempFolder;

namespace {

// Makes one pass over the queued window messages and the calls waiting for the main thread,
// without waiting for work that is still running. Tests that depend on a worker's result use
// PumpUntil with a condition and a time limit instead.
void Pump()
{
    classlib::Application().ProcessMessages();
    classlib::CheckSynchronize();
}

// Builds a separate list from the path text on each call, so a result has to be compared with the
// tree's own lists by content, through Equals, and not by pointer.
IItemIdListPtr ItemOf(const std::filesystem::path& p)
{
    return TKivItemIdList::Create(p.wstring());
}

// Hosts a tree in a form of its own. The reading helpers ask the native control by message, so
// they see what is displayed; tests that need the node objects go through the tree's own methods
// instead.
struct TreeFixture {
    classlib::TForm* form;
    TKivShellTree* tree;
    // A tree passed in must have been created without an owner: InsertComponent hands it to the
    // form here, while the default tree gets the form as owner on construction. Either way the
    // fixture itself frees nothing but the form.
    explicit TreeFixture(TKivShellTree* pTree = nullptr)
    {
        classlib::Application().Initialize();
        form = new classlib::TForm(nullptr);
        form->SetClientWidth(320);
        form->SetClientHeight(480);
        tree = pTree ? pTree : new TKivShellTree(form);
        if (pTree)
            form->InsertComponent(pTree);
        tree->SetParent(form);
        tree->SetAlign(classlib::alClient);
    }
    ~TreeFixture() { classlib::Free(form); }
    HWND Wnd() { return tree->Handle(); }
    void Show()
    {
        form->Show();
        Pump();
    }
    // Roots the tree before the form is shown, so a test finds the temporary folder's content on
    // the first display. Properties that influence loading, such as ShowFiles, are set before this
    // call.
    void RootAt(const TempFolder& pFolder)
    {
        tree->SetRootedAtFileSystemFolder(pFolder.Str());
        Show();
    }
    // Takes one of the TVGN_ codes. TVGN_ROOT and TVGN_CARET do not depend on an item, so callers
    // pass null with them.
    HTREEITEM Next(HTREEITEM item, UINT code)
    {
        return reinterpret_cast<HTREEITEM>(SendMessageW(Wnd(), TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    // The buffer starts zeroed, so asking for a null item gives an empty string. That lets a wait
    // poll the caret's text even at a moment when nothing is selected.
    std::wstring Text(HTREEITEM item)
    {
        wchar_t buffer[512] = {};
        TVITEMW tv{};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = item;
        tv.pszText = buffer;
        tv.cchTextMax = 512;
        SendMessageW(Wnd(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        return buffer;
    }
    bool Expanded(HTREEITEM item)
    {
        return (SendMessageW(Wnd(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) & TVIS_EXPANDED) !=
               0;
    }
    // The captions the control shows below an item (the top level for null), in its order.
    std::vector<std::wstring> Children(HTREEITEM parent)
    {
        std::vector<std::wstring> texts;
        // The top level has no parent item to ask for a first child, so the walk starts at
        // TVGN_ROOT, the first top-level item, and goes on through its siblings. Gaps between
        // roots are items too and appear in the result.
        HTREEITEM child = parent ? Next(parent, TVGN_CHILD) : Next(nullptr, TVGN_ROOT);
        for (; child; child = Next(child, TVGN_NEXT))
            texts.push_back(Text(child));
        return texts;
    }
    // The first top-level item, which is the sole root when the tree is rooted at a folder.
    HTREEITEM Root() { return Next(nullptr, TVGN_ROOT); }
    HTREEITEM Caret() { return Next(nullptr, TVGN_CARET); }
    // Looks at direct children and matches the caption exactly, including case. It gives null when
    // there is no match, and Children reads the top level for null, so a misspelt name shows up as
    // the root's caption and not as an empty list.
    HTREEITEM ChildNamed(HTREEITEM parent, const std::wstring& name)
    {
        for (HTREEITEM child = Next(parent, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
            if (Text(child) == name)
                return child;
        return nullptr;
    }
};

// Gives the expected captions the same type as Children, so one comparison covers order, missing
// names and extra names, and a failure prints both lists.
std::vector<std::wstring> Names(std::initializer_list<const wchar_t*> names)
{
    return std::vector<std::wstring>(names.begin(), names.end());
}

} // namespace

TEST(ShellTree, RootedAtAFolderShowsItsSubFoldersSortedAndLoadsOnlyOnExpansion)
{
    TempFolder temp;
    temp.MakeFolder(L"beta");
    temp.MakeFolder(L"Alpha\\inner\\deeper");
    temp.MakeFolder(L"gamma");
    temp.MakeFile(L"file.txt", "x");
    TreeFixture f;
    std::vector<std::pair<std::wstring, bool>> sorts;
    f.tree->OnSort = [&](classlib::TObject*, TSortStage stage) {
        sorts.emplace_back(L"", stage == TSortStage::ssAfterSort);
    };
    f.RootAt(temp);

    // Rooting at a folder also switches the tree to a single root, without SetMultipleRoots being
    // called.
    EXPECT_EQ(f.tree->MultipleRoots(), TMultipleRoots::mrSingleRoot);
    EXPECT_EQ(f.tree->RootedAt(), TKivShellFolder::SF_FILESYSTEMFOLDER);
    ASSERT_EQ(f.Children(nullptr).size(), 1u);
    EXPECT_TRUE(f.Expanded(f.Root()));
    // Folders only, sorted; the file is not shown.
    EXPECT_EQ(f.Children(f.Root()), Names({L"Alpha", L"beta", L"gamma"}));
    EXPECT_FALSE(sorts.empty());
    // Alpha's children are not loaded before it expands, but it offers an expand button.
    TKivShellTreeNode* alpha = f.tree->RootNode()->getFirstChild();
    ASSERT_NE(alpha, nullptr);
    // Count is the number of loaded nodes, HasChildren the mark behind the expand button, and the
    // two are independent. Alpha has 0 and true before its expansion; beta below ends with 0 and
    // false after its own.
    EXPECT_EQ(alpha->Count(), 0);
    EXPECT_TRUE(alpha->HasChildren());
    alpha->Expand(false);
    Pump();
    EXPECT_EQ(f.Children(f.ChildNamed(f.Root(), L"Alpha")), Names({L"inner"}));
    // The mark is set for the newly loaded node as well: inner holds deeper, which has not been
    // loaded yet.
    EXPECT_TRUE(alpha->getFirstChild()->HasChildren());
    // A folder without sub-folders loses its mark once expanded.
    TKivShellTreeNode* beta = alpha->getNextSibling();
    beta->Expand(false);
    EXPECT_FALSE(beta->HasChildren());
    EXPECT_EQ(beta->FullPath(), (temp.Path() / L"beta").wstring());
}

TEST(ShellTree, ShowFilesAddsFilesAfterTheFolders)
{
    TempFolder temp;
    temp.MakeFolder(L"sub");
    temp.MakeFile(L"a.txt", "x");
    TreeFixture f;
    // Set before rooting, so that the first load of the root already includes files.
    f.tree->SetShowFiles(true);
    f.RootAt(temp);
    const auto shown = f.Children(f.Root());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], L"sub");
    // A prefix test, since the shell shows a.txt or just a depending on whether extensions are
    // hidden. The folder coming first although "a" sorts before "sub" shows that folders and files
    // are not mixed.
    EXPECT_EQ(shown[1].rfind(L"a", 0), 0u);
}

TEST(ShellTree, SelectingADeepPathExpandsEveryLevelAndReportsTheSelection)
{
    TempFolder temp;
    std::wstring relative;
    // Builds level0\level1 and so on up to level7, with no separator before the first part.
    for (int i = 0; i < 8; ++i)
        relative += (i ? L"\\" : L"") + std::wstring(L"level") + std::to_wstring(i);
    const auto deep = temp.MakeFolder(relative);
    TreeFixture f;
    std::vector<std::wstring> reported;
    f.tree->OnSelectionChanged = [&](classlib::TObject*, IItemIdList* item) { reported.push_back(item->Path()); };
    f.RootAt(temp);
    // Drops what showing and rooting may have reported, so that the last entry checked below can
    // come only from the selection that follows.
    reported.clear();

    f.tree->SetSelectedFolder(deep.wstring());
    Pump();
    EXPECT_EQ(f.Text(f.Caret()), L"level7");
    EXPECT_EQ(f.tree->SelectedFolder(), deep.wstring());
    EXPECT_TRUE(f.tree->SelectedItemIdList()->Equals(ItemOf(deep).Get(), TItemIdListComparison::ilcDisplay));
    // The walk starts at the parent of the selected item: its ancestors have to be open, while
    // level7 itself does not.
    for (HTREEITEM up = f.Next(f.Caret(), TVGN_PARENT); up; up = f.Next(up, TVGN_PARENT))
        EXPECT_TRUE(f.Expanded(up)) << f.Text(up);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), deep.wstring());

    // An unknown path selects nothing new.
    f.tree->SetSelectedFolder((temp.Path() / L"missing").wstring());
    EXPECT_EQ(f.Text(f.Caret()), L"level7");
}

TEST(ShellTree, LocatingForARefreshOrDeleteUnderACollapsedFolderDoesNotExpandIt)
{
    TempFolder temp;
    temp.MakeFolder(L"outer\\one\\x");
    temp.MakeFolder(L"outer\\two");
    TreeFixture f;
    f.RootAt(temp);
    TKivShellTreeNode* outer = f.tree->RootNode()->getFirstChild();
    outer->Expand(false);
    ASSERT_EQ(outer->Count(), 2);
    outer->Collapse(false);

    for (TLocateAction action : {TLocateAction::laRefresh, TLocateAction::laDelete}) {
        // Each pass must load the children again, because the Locate of the pass before has
        // dropped them. With the expansion left out, the second pass would start with a count of 0
        // instead of 2.
        outer->Expand(false);
        outer->Collapse(false);
        ASSERT_EQ(outer->Count(), 2);
        // The folder exists on disk, yet the result is null, because a refresh or delete has no
        // use for a node that is not on display.
        EXPECT_EQ(f.tree->Locate(ItemOf(temp.Path() / L"outer\\one\\x").Get(), action), nullptr);
        EXPECT_FALSE(outer->Expanded());
        EXPECT_EQ(outer->Count(), 0) << "collapsed children are dropped";
        EXPECT_TRUE(outer->HasChildren()) << "and reload on the next expansion";
    }
    outer->Expand(false);
    EXPECT_EQ(f.Children(f.ChildNamed(f.Root(), L"outer")), Names({L"one", L"two"}));
}

TEST(ShellTree, FolderCreatesShowInExpandedNodesAtOnceAndInCollapsedOnesOnExpansion)
{
    TempFolder temp;
    temp.MakeFolder(L"open\\b");
    temp.MakeFolder(L"shut\\b");
    TreeFixture f;
    f.RootAt(temp);
    TKivShellTreeNode* open = f.tree->RootNode()->getFirstChild();
    TKivShellTreeNode* shut = open->getNextSibling();
    // Both folders are loaded before anything changes. One stays open and the other is closed with
    // its child b already known, so its later content must not come from that old state.
    open->Expand(false);
    shut->Expand(false);
    shut->Collapse(false);

    const auto a = temp.MakeFolder(L"open\\a");
    const auto c = temp.MakeFolder(L"shut\\c");
    // The changes are passed to the tree directly, so the test does not rest on the file system's
    // notification arriving. They are handled later, hence the waits below.
    f.tree->ChangeNotificationAsync(TNotificationEvent::neFolderCreate, ItemOf(a), nullptr);
    f.tree->ChangeNotificationAsync(TNotificationEvent::neFolderCreate, ItemOf(c), nullptr);
    // The notifier's own folder updates for the new folders may reload a node in the background meanwhile.
    const auto settled = [&](TKivShellTreeNode* pNode) { return pNode->Count() == 2 && !pNode->IsLoading(); };
    ASSERT_TRUE(PumpUntil([&] { return settled(open); }, 5000));
    EXPECT_EQ(f.Children(f.ChildNamed(f.Root(), L"open")), Names({L"a", L"b"}));
    EXPECT_FALSE(shut->Expanded());
    // A folder taken for slow (as under load) loads in the background after the expansion returns.
    shut->Expand(false);
    EXPECT_TRUE(PumpUntil([&] { return settled(shut); }, 5000));
    EXPECT_EQ(f.Children(f.ChildNamed(f.Root(), L"shut")), Names({L"b", L"c"}));
}

TEST(ShellTree, AFolderMadeByTheFileSystemAppearsThroughTheNotifier)
{
    TempFolder temp;
    temp.MakeFolder(L"m");
    TreeFixture f;
    f.RootAt(temp);
    ASSERT_EQ(f.Children(f.Root()), Names({L"m"}));
    // Nothing is passed to the tree by hand in this test. The change has to travel from the file
    // system through the notifier, which is why the waits allow ten seconds.
    ASSERT_TRUE(CreateDirectoryW((temp.Path() / L"k").c_str(), nullptr));
    EXPECT_TRUE(PumpUntil([&] { return f.Children(f.Root()).size() == 2; }, 10000));
    // The wait goes by the number of children and the names are compared afterwards, so a wrong
    // name or order is printed and does not just end in a timeout.
    EXPECT_EQ(f.Children(f.Root()), Names({L"k", L"m"}));
    ASSERT_TRUE(RemoveDirectoryW((temp.Path() / L"m").c_str()));
    EXPECT_TRUE(PumpUntil([&] { return f.Children(f.Root()).size() == 1; }, 10000));
    EXPECT_EQ(f.Children(f.Root()), Names({L"k"}));
}

TEST(ShellTree, RenamesFollowTheFolderOrDropTheOldNodeWhenTheNewOneHasANode)
{
    TempFolder temp;
    temp.MakeFolder(L"a");
    temp.MakeFolder(L"b");
    temp.MakeFolder(L"c");
    TreeFixture f;
    f.RootAt(temp);
    ASSERT_EQ(f.Children(f.Root()), Names({L"a", L"b", L"c"}));

    // The new item has a node already: the old node goes, nothing else changes.
    const auto oldA = ItemOf(temp.Path() / L"a");
    ASSERT_FALSE(oldA->IsInvalid());
    oldA->Depth();
    ASSERT_TRUE(RemoveDirectoryW((temp.Path() / L"a").c_str()));
    // Three children become two: a is reported as renamed to b, and b is on display already, so a
    // second b must not appear.
    f.tree->ChangeNotificationAsync(TNotificationEvent::neFolderRename, oldA, ItemOf(temp.Path() / L"b"));
    ASSERT_TRUE(PumpUntil([&] { return f.Children(f.Root()).size() == 2; }, 5000));
    EXPECT_EQ(f.Children(f.Root()), Names({L"b", L"c"}));

    // A new name without a node: the node takes it and moves to its place.
    const auto oldB = ItemOf(temp.Path() / L"b");
    oldB->Depth();
    ASSERT_TRUE(MoveFileW((temp.Path() / L"b").c_str(), (temp.Path() / L"z").c_str()));
    f.tree->ChangeNotificationAsync(TNotificationEvent::neFolderRename, oldB, ItemOf(temp.Path() / L"z"));
    // Waits for the complete list, not the count: the number of children is 2 before and after
    // this rename, so a count would be met at once. The renamed node also has to move from before
    // c to behind it.
    ASSERT_TRUE(PumpUntil([&] { return f.Children(f.Root()) == Names({L"c", L"z"}); }, 5000));
    EXPECT_EQ(f.tree->RootNode()->GetLastChild()->FullPath(), (temp.Path() / L"z").wstring());
}

TEST(ShellTree, DeletingTheSelectedFolderMovesTheSelectionToItsParent)
{
    TempFolder temp;
    const auto deep = temp.MakeFolder(L"p\\q");
    TreeFixture f;
    f.RootAt(temp);
    f.tree->SetSelectedFolder(deep.wstring());
    ASSERT_EQ(f.Text(f.Caret()), L"q");
    const auto item = ItemOf(deep);
    item->Depth();
    ASSERT_TRUE(RemoveDirectoryW(deep.c_str()));
    f.tree->ChangeNotificationAsync(TNotificationEvent::neFolderDelete, item, nullptr);
    // The selection falls back from q to p, the nearest folder that still exists.
    ASSERT_TRUE(PumpUntil([&] { return f.Text(f.Caret()) == L"p"; }, 5000));
    EXPECT_EQ(f.Children(f.ChildNamed(f.Root(), L"p")).size(), 0u);
}

TEST(ShellTree, RefreshingMergesSmallFoldersAndReloadsLargeOnesKeepingTheSelectedCaption)
{
    // The two sizes lead to the two ways of refreshing, merging and reloading. Both have to give
    // the same visible result.
    for (int count : {20, 600}) {
        TempFolder temp;
        for (int i = 0; i < count; ++i) {
            wchar_t name[16];
            // The padding to four digits makes the text order equal the number order, and f0003
            // and f0010 exist in both sizes.
            swprintf(name, 16, L"f%04d", i);
            temp.MakeFolder(name);
        }
        TreeFixture f;
        f.RootAt(temp);
        ASSERT_EQ(f.tree->RootNode()->Count(), count);
        f.tree->SetSelectedFolder((temp.Path() / L"f0010").wstring());
        ASSERT_EQ(f.Text(f.Caret()), L"f0010");
        ASSERT_TRUE(RemoveDirectoryW((temp.Path() / L"f0003").c_str()));
        // One folder goes and one comes, so the count stays the same: 20 - 1 + 1 = 20. The new
        // name sorts before the f names, so it must become the first child, not the last.
        temp.MakeFolder(L"a-new");

        // Called directly on the root node, so the result can be checked after a single Pump.
        f.tree->RefreshNode(f.tree->RootNode(), false, true);
        Pump();
        const auto shown = f.Children(f.Root());
        ASSERT_EQ(static_cast<int>(shown.size()), count) << count;
        EXPECT_EQ(shown.front(), L"a-new");
        EXPECT_EQ(std::count(shown.begin(), shown.end(), L"f0003"), 0);
        // After a reload the node may be a different one, so the selection is compared by its
        // caption.
        EXPECT_EQ(f.Text(f.Caret()), L"f0010") << count;
    }
}

TEST(ShellTree, RootModesFollowTheExplorerSettings)
{
    // Fixes the one setting that decides between several roots and the desktop alone, so the
    // result does not depend on how the machine is configured.
    struct AllFolders : TExplorerSettings {
        bool fAll;
        explicit AllFolders(bool all) : fAll(all) { }
        bool ShellShowAllFolders() const override { return fAll; }
    };
    // SetExplorerSettings is given their addresses, so they are static and outlive the trees that
    // work with them.
    static const AllFolders paneRoots(false), desktopOnly(true);
    // Puts the platform's settings back however the test ends, including the early return of a
    // failed ASSERT. It is declared before the trees, so it is destroyed after them and they never
    // see the settings change.
    struct Restore {
        ~Restore() { TShellControlHelper::SetExplorerSettings(nullptr); }
    } restore;

    // What the platform answers for the navigation pane's roots, in order.
    std::vector<std::wstring> expected;
    std::vector<TKivShellFolder> candidates;
    if (TShellControlHelper::ShellShowFavorites())
        candidates.push_back(TKivShellFolder::SF_QUICKACCESS);
    candidates.push_back(TKivShellFolder::SF_DRIVES);
    if (TShellControlHelper::ShellShowLibraries())
        candidates.push_back(TKivShellFolder::SF_LIBRARIES);
    candidates.push_back(TKivShellFolder::SF_NETWORK);
    // Each as far as the platform resolves it and the show options let it through.
    for (TKivShellFolder folder : candidates) {
        // A folder that this system does not offer is left out of the expectation, so the test
        // adapts to the machine it runs on.
        IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(folder);
        if (!item || item->IsInvalid())
            continue;
        TNavora navora;
        navora.SetShowErrorMessages(false);
        navora.SetAbsoluteItemIdList(item);
        if (navora.ShowObjectAccordingShowOptions(TKivShellShowOptions{TKivShellShowOption::soShowNethood,
                                                                       TKivShellShowOption::soShowRecycleBin,
                                                                       TKivShellShowOption::soShowShellNames}))
            expected.push_back(TShellControlHelper::GetDisplayName(item.Get(), TKivFileNameFormat::Auto, true));
    }
    ASSERT_GE(expected.size(), 1u);

    for (bool single : {false, true}) {
        // Set before the fixture exists, so the tree is built under this setting.
        TShellControlHelper::SetExplorerSettings(&paneRoots);
        TreeFixture f;
        f.tree->SetSingleSpacedRoots(single);
        f.Show();
        std::vector<std::wstring> real;
        int gaps = 0;
        // Walks the node objects and not the control's items, because a gap can be told from a
        // root only by asking the node.
        for (TKivShellTreeNode* top = f.tree->ShellItems().GetFirstNode(); top; top = top->getNextSibling()) {
            if (top->IsGap()) {
                ++gaps;
                EXPECT_FALSE(top->Enabled());
            } else {
                real.push_back(top->Text());
            }
        }
        EXPECT_EQ(real, expected) << single;
        // A gap stands between two neighbouring roots, not after the last: four roots give 3 gaps,
        // one root gives 0.
        EXPECT_EQ(gaps, single ? 0 : static_cast<int>(expected.size()) - 1);
        EXPECT_EQ(f.tree->RootedAt(), TKivShellFolder::SF_DESKTOP);
        // A root without sub-folders cannot be open, so it passes by having no expand mark.
        EXPECT_TRUE(f.tree->RootNode()->Expanded() || !f.tree->RootNode()->HasChildren());

        // Rooting at run time switches to a single root.
        f.tree->SetRootedAt(TKivShellFolder::SF_DRIVES);
        EXPECT_EQ(f.tree->MultipleRoots(), TMultipleRoots::mrSingleRoot);
        ASSERT_EQ(f.Children(nullptr).size(), 1u);
        EXPECT_EQ(f.tree->RootNode()->SpecialFolder(), TKivShellFolder::SF_DRIVES);
        EXPECT_EQ(f.tree->RootedAt(), TKivShellFolder::SF_DRIVES);
    }
    TShellControlHelper::SetExplorerSettings(&desktopOnly);
    TreeFixture f;
    f.Show();
    ASSERT_EQ(f.Children(nullptr).size(), 1u);
    // The desktop is the start of the shell namespace, so its absolute list holds no ids and has a
    // depth of 0.
    EXPECT_EQ(f.tree->RootNode()->AbsoluteItemIdList()->Depth(), 0);
}

TEST(ShellTree, MultipleRootsAreTheApplicationsAndClearRootsEmptiesTheTree)
{
    TempFolder one, two;
    one.MakeFolder(L"x");
    TreeFixture f;
    f.tree->SetMultipleRoots(TMultipleRoots::mrMultipleRoots);
    f.Show();
    // In this mode the tree adds no roots by itself; it stays empty until AddRoot is called.
    EXPECT_EQ(f.Children(nullptr).size(), 0u);
    EXPECT_NE(f.tree->AddRoot(ItemOf(one.Path()).Get(), true), nullptr);
    EXPECT_NE(f.tree->AddRoot(ItemOf(two.Path()).Get(), false), nullptr);
    // A path that does not resolve gives null and adds neither a root nor a gap, which the count
    // below confirms.
    EXPECT_EQ(f.tree->AddRoot(TKivItemIdList::Create(L"Q:\\no\\such\\folder").Get(), false), nullptr);
    // Two roots and the gap between them.
    EXPECT_EQ(f.Children(nullptr).size(), 3u);
    EXPECT_EQ(f.Children(f.Root()), Names({L"x"}));
    f.tree->ClearRoots();
    EXPECT_EQ(f.Children(nullptr).size(), 0u);
    EXPECT_TRUE(f.tree->Roots().empty());
    EXPECT_EQ(f.tree->History()->GetCount(), 0);
}

TEST(ShellTree, MisuseRaisesTheDocumentedErrors)
{
    TempFolder temp;
    const auto file = temp.MakeFile(L"plain.txt", "x");
    TreeFixture f;
    f.Show();
    EXPECT_THROW(f.tree->SetRootedAtFileSystemFolder(file.wstring()), ENavoraError);
    // The cast is the way to get a level past the compiler that Refresh does not accept.
    EXPECT_THROW(f.tree->Refresh(static_cast<TRefreshLevel>(7), nullptr), classlib::EInvalidOpException);
    // Makes the tree create plain nodes where shell nodes are needed; AddShellNode must refuse
    // them. It is set after Show, so the roots are already built with the proper class.
    f.tree->OnCreateNodeClass = [](classlib::TObject*, classlib::TTreeNodeClass& nodeClass) {
        nodeClass = [](classlib::TTreeNodes* owner) { return std::make_unique<classlib::TTreeNode>(owner); };
    };
    EXPECT_THROW(f.tree->ShellItems().AddShellNode(nullptr, L"bad"), classlib::EInvalidArgument);
    std::atomic<bool> raised{false};
    // Locate must be called on the main thread. The exception is caught inside the thread, because
    // one that leaves a thread's function ends the process, and join makes sure the flag is final
    // before it is read.
    std::thread([&] {
        try {
            f.tree->Locate(ItemOf(temp.Path()).Get(), TLocateAction::laFind);
        } catch (const classlib::EAssertionFailed&) {
            raised = true;
        }
    }).join();
    EXPECT_TRUE(raised);
}

namespace {

// Hands each chunk of the background enumeration over only after a pause, so that a test can collapse the
// node while it runs.
class TSlowEnumerator : public TShellFolderEnumeratorWorkItem {
public:
    using TShellFolderEnumeratorWorkItem::TShellFolderEnumeratorWorkItem;
    static inline std::atomic<int> sDelivered{0};

protected:
    void RunOnMainThread(const std::function<void()>& pCall) override
    {
        // Waits up to 30 times 10 ms, about 300 ms a chunk, and stops early on a cancel. The chunk
        // is handed over even then, so the tree itself has to drop what arrives for a collapsed
        // node.
        for (int i = 0; i < 30 && !CheckCanceled(); ++i)
            Sleep(10);
        TShellFolderEnumeratorWorkItem::RunOnMainThread(pCall);
        ++sDelivered;
    }
};

// A tree that takes every folder for slow.
class TSlowFolderTree : public TKivShellTree {
public:
    using TKivShellTree::TKivShellTree;
    int started = 0;

protected:
    TEnumResult StartEnumeration(TKivShellTreeNode* pNode, TNavora& pNavora) override
    {
        // The root loads in the normal way, so its children are there right after RootAt and the
        // test can take the first one. The levels below go to the background.
        if (pNode->Level() == 0)
            return TKivShellTree::StartEnumeration(pNode, pNavora);
        ++started;
        auto work = platform::ComPtr<IWorkItem>::Adopt(new TSlowEnumerator(ShellChangeNotifier(), &pNavora));
        // The node has to hold the work before the pool gets it. The other way round, the worker
        // could already be running while a collapse has nothing to cancel.
        KeepBackgroundWork(pNode, work);
        TWorkerPool::GlobalInstance()->AddWorkItem(work, TPriority::Normal);
        // Tells the caller that the children come later, so the node counts as loading when Expand
        // returns.
        return TEnumResult::sbnAsync;
    }
};

} // namespace

TEST(ShellTree, CollapsingCancelsTheBackgroundEnumerationAndExpandingRestartsIt)
{
    TempFolder temp;
    for (int i = 0; i < 30; ++i)
        temp.MakeFolder(L"slow\\s" + std::to_wstring(100 + i));
    // Created without an owner, as the fixture requires for a tree that is passed in.
    TreeFixture f(new TSlowFolderTree(nullptr));
    auto* tree = static_cast<TSlowFolderTree*>(f.tree);
    f.RootAt(temp);
    TKivShellTreeNode* slow = tree->RootNode()->getFirstChild();
    ASSERT_NE(slow, nullptr);

    slow->Expand(false);
    EXPECT_TRUE(slow->IsLoading());
    // The node opens with the first objects; the end of the enumeration is still to come.
    ASSERT_TRUE(PumpUntil([&] { return slow->Count() > 0; }, 10000));
    EXPECT_TRUE(slow->Expanded());
    // Stops the test here if the enumeration has already ended, because the collapse would then
    // have nothing to cancel and the checks after it would prove nothing.
    ASSERT_TRUE(slow->IsLoading());
    slow->Collapse(false);
    EXPECT_FALSE(slow->IsLoading());
    EXPECT_EQ(slow->Count(), 0);
    EXPECT_TRUE(slow->HasChildren());
    // Whatever the cancelled enumeration still hands over is dropped.
    PumpUntil([] { return false; }, 800);
    EXPECT_EQ(slow->Count(), 0);

    slow->Expand(false);
    // One start for each of the two expansions; the second must not reuse the cancelled one.
    EXPECT_EQ(tree->started, 2);
    ASSERT_TRUE(PumpUntil([&] { return !slow->IsLoading(); }, 20000));
    // Exactly 30, so nothing from the first run has been added twice.
    EXPECT_EQ(slow->Count(), 30);
    const auto shown = f.Children(f.ChildNamed(f.Root(), L"slow"));
    ASSERT_EQ(shown.size(), 30u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

TEST(ShellTree, HistoryMovesBackAndForwardWithTheMouseButtons)
{
    TempFolder temp;
    const auto a = temp.MakeFolder(L"a");
    const auto b = temp.MakeFolder(L"b");
    TreeFixture f;
    f.RootAt(temp);
    f.tree->SetSelectedFolder(a.wstring());
    f.tree->SetSelectedFolder(b.wstring());
    ASSERT_EQ(f.Text(f.Caret()), L"b");
    // A negative step goes back. Selecting a and then b leaves a one step behind.
    ASSERT_TRUE(f.tree->IsMovePossible(-1));
    // The button is in the high word of wParam. SendMessageW returns after the control has handled
    // the click, so the caret can be checked without a Pump.
    SendMessageW(f.Wnd(), WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0);
    EXPECT_EQ(f.Text(f.Caret()), L"a");
    SendMessageW(f.Wnd(), WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), 0);
    EXPECT_EQ(f.Text(f.Caret()), L"b");
}

TEST(ShellTree, LinkedTreesFollowEachOther)
{
    TempFolder temp;
    const auto deep = temp.MakeFolder(L"one\\two");
    // Declared before the trees, so it is destroyed after them. They are also detached at the end,
    // while everything still exists.
    TKivShellLink link(nullptr);
    TreeFixture left, right;
    left.tree->SetShellLink(&link);
    right.tree->SetShellLink(&link);
    left.RootAt(temp);
    right.RootAt(temp);
    left.tree->SetSelectedFolder(deep.wstring());
    Pump();
    EXPECT_EQ(right.Text(right.Caret()), L"two");
    // Called on the tree itself, not through the link, to check how it takes over a filter.
    right.tree->LinkFilterChanged(L"o*");
    EXPECT_EQ(right.tree->Filter(), L"o*");
    left.tree->SetShellLink(nullptr);
    right.tree->SetShellLink(nullptr);
}

TEST(ShellTree, ScreenshotOfTheRootsExpanded)
{
    TreeFixture f;
    f.Show();
    for (TKivShellTreeNode* top = f.tree->ShellItems().GetFirstNode(); top; top = top->getNextSibling())
        if (!top->IsGap() && top->HasChildren())
            top->Expand(false);
    // Gives background loading a fixed 1.5 seconds, as there is no single condition that tells
    // when all of the roots are done.
    PumpUntil([] { return false; }, 1500);
    // RDW_UPDATENOW paints before the call returns. The copy below is taken from the screen, so it
    // would otherwise catch an outdated picture.
    RedrawWindow(f.form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    RECT r{};
    GetWindowRect(f.form->Handle(), &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // The bitmap must not be selected into a device context when GetDIBits reads it.
    SelectObject(memory, old);
    BITMAPINFOHEADER info{sizeof(info), w, h, 1, 24, BI_RGB};
    // Bitmap rows are padded to a multiple of 4 bytes. A width of 321 needs 963 bytes, and (963 +
    // 3) / 4 * 4 makes 964.
    const int stride = ((w * 3 + 3) / 4) * 4;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * h);
    // The header alone is enough behind the cast, since an uncompressed 24-bit bitmap has no
    // colour table to fill in.
    GetDIBits(memory, bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(info) + pixels.size()), 0, 0,
                          sizeof(BITMAPFILEHEADER) + sizeof(info)};
    // Written to the current directory and left there, so the picture can be looked at after the
    // run.
    FILE* out = _wfopen(L"ShellTreeRoots.bmp", L"wb");
    ASSERT_NE(out, nullptr);
    fwrite(&file, sizeof file, 1, out);
    fwrite(&info, sizeof info, 1, out);
    fwrite(pixels.data(), 1, pixels.size(), out);
    fclose(out);
    // Something other than the window colour was drawn: the captions and icons.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    int other = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        if (RGB(pixels[i + 2], pixels[i + 1], pixels[i]) != window)
            ++other;
    EXPECT_GT(other, 500);
    EXPECT_GT(f.tree->ShellItems().Count(), 3);
}
