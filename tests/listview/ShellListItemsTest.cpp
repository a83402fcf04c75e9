// The list items and the view's sorting, without a window: items over real files of the test's folder,
// sorted column by column; the order is read back from the item collection.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "platform/ComObject.h"
#include "shell/KivItemIdList.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

using namespace navora;

namespace {

// The folder's columns, with one of them given the "slow" column state.
class TSlowColumnProvider : public platform::ComObject<IKivShellColumnProvider> {
public:
    explicit TSlowColumnProvider(TShellColumnId pSlow) : fSlow(pSlow) {}
    std::vector<TShellColumnId> STDMETHODCALLTYPE GetColumns(IItemIdList* pFolder, bool pAll) override
    {
        return fReal->GetColumns(pFolder, pAll);
    }
    TColumnInfo STDMETHODCALLTYPE GetColumnInfo(IItemIdList* pFolder, const TShellColumnId& pKey) override
    {
        // The real description is fetched first and only the fSlow column gets the 0x20 bit on top
        // of its own flags, so every other column reaches the view unchanged and exactly one
        // counts as slow.
        TColumnInfo info = fReal->GetColumnInfo(pFolder, pKey);
        if (pKey == fSlow)
            info.fFlags |= 0x20;
        return info;
    }

private:
    IKivShellColumnProviderPtr fReal = TKivShellColumnProvider::Create();
    TShellColumnId fSlow;
};

// An item that counts the shell comparisons it is asked for and answers them by caption.
int gShellComparisons = 0;
class TCountingItem : public TKivShellListItem {
public:
    using TKivShellListItem::TKivShellListItem;
    // Declaring Compare here would hide any other overloads of the base class, so the using
    // declaration below brings them back.
    int Compare(IItemIdList*, int) override
    {
        ++gShellComparisons;
        // Zero calls each pair equal, so whatever order the slow-column test finds afterwards has
        // to come from the tie-break by caption.
        return 0;
    }
    using TKivShellListItem::Compare;
};

// A folder on disk and a view without a window. The constructor only prepares them: Show gives the
// view its folder and thereby its columns but adds no rows, and AddFolderItems adds the rows by
// hand. A test that needs columns calls Show first, after installing any handler or provider that
// shapes them.
struct SortFixture {
    testsupport::TempFolder temp;
    TKivBaseShellListView view{nullptr};
    IItemIdListPtr folder;

    SortFixture()
    {
        classlib::Application().Initialize();
        // The sizes 10, 300 and 2000 run file9, file10, File1, while the names run File1, file9,
        // file10, so a sort by the wrong column can't pass by chance. The mixed case and the one-
        // and two-digit numbers tell a logical comparison from a plain one, which would put Sub10
        // before sub2.
        temp.MakeFile(L"file10.txt", std::string(300, 'x'));
        temp.MakeFile(L"file9.txt", std::string(10, 'x'));
        temp.MakeFile(L"File1.txt", std::string(2000, 'x'));
        temp.MakeFolder(L"sub2");
        temp.MakeFolder(L"Sub10");
        folder = TKivItemIdList::Create(temp.Str());
        view.SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
    }

    void Show() { view.SetRootFolder(folder.Get()); }

    void AddFolderItems()
    {
        // This order matches none of the sorted results the tests expect, so a sort that did
        // nothing is noticed.
        for (const wchar_t* name : {L"file10.txt", L"sub2", L"file9.txt", L"Sub10", L"File1.txt"}) {
            // The cast is unchecked. It holds as long as the item class the view creates derives
            // from TKivShellListItem.
            auto* item = static_cast<TKivShellListItem*>(view.Items().Add());
            item->SetAbsoluteItemIdList(TKivItemIdList::Create(temp.Str() + L"\\" + name));
            item->SetCaption(name);
            // Both "sub2" and "Sub10" have "ub" at index 1, whatever the case of the first letter;
            // for the file names rfind finds nothing. The folder flag is thus set by name, without
            // asking the disk.
            if (std::wstring(name).rfind(L"ub") == 1)
                item->SetFlags(TKivShellListItem::kFolder);
        }
    }

    std::vector<std::wstring> Captions()
    {
        std::vector<std::wstring> captions;
        for (const auto& item : view.Items())
            captions.push_back(item->Caption());
        return captions;
    }

    // The result is a position in Columns(), or -1 if the folder doesn't offer the column. It is
    // not an index into an item's texts; for that, callers go on to the column's SubItemIndex().
    int ColumnOf(const TShellColumnId& pKey)
    {
        for (int i = 0; i < view.Columns().Count(); ++i)
            if (view.Columns()[i]->ShColumnId() == pKey)
                return i;
        return -1;
    }
};

using Names = std::vector<std::wstring>;

} // namespace

TEST(ShellListSort, ByColumnWithFoldersFirstAndTheFirstClickDirectionByKind)
{
    SortFixture f;
    f.Show();
    f.AddFolderItems();
    // The parent row is added last, so its first place in every list below is the work of the sort
    // and not of the insertion.
    TKivShellListParentFolderItem::Create(&f.view.Items(), f.folder->GetParent());
    const int name = f.ColumnOf(TShellColumns::Name());
    const int size = f.ColumnOf(TShellColumns::Size());
    ASSERT_EQ(name, 0);
    // Greater than 0 rules out both -1, a missing column, and 0, the name column.
    ASSERT_GT(size, 0);

    // Name first: ascending, logical (digits as numbers, without regard to case); folders before files.
    f.view.SetSortColumn(name);
    EXPECT_EQ(f.Captions(), (Names{L" .. ", L"sub2", L"Sub10", L"File1.txt", L"file9.txt", L"file10.txt"}));
    EXPECT_FALSE(f.view.ReverseSortOrder());
    EXPECT_EQ(f.view.GetSortColumn(), name);
    // The same column again: descending; " .. " stays first, folders go after the files.
    f.view.SetSortColumn(name);
    EXPECT_EQ(f.Captions(), (Names{L" .. ", L"file10.txt", L"file9.txt", L"File1.txt", L"Sub10", L"sub2"}));
    EXPECT_TRUE(f.view.ReverseSortOrder());

    // A size column first: descending, by value (not by its text); folders (no size) last.
    f.view.SetSortColumn(size);
    EXPECT_TRUE(f.view.ReverseSortOrder());
    // The sizes are 2000, 300 and 10. The two folders tie, and the captions that decide between
    // them follow the descending direction too, so Sub10 stands before sub2.
    EXPECT_EQ(f.Captions(), (Names{L" .. ", L"File1.txt", L"file10.txt", L"file9.txt", L"Sub10", L"sub2"}));
    f.view.SetSortColumn(size);
    EXPECT_EQ(f.Captions(), (Names{L" .. ", L"sub2", L"Sub10", L"file9.txt", L"file10.txt", L"File1.txt"}));

    // The date column is an integer-typed column as well.
    const int date = f.ColumnOf(TShellColumns::WriteTime());
    if (date >= 0) {
        f.view.SetSortColumn(date);
        EXPECT_TRUE(f.view.ReverseSortOrder());
    }

    // Range, and off.
    for (int bad : {f.view.Columns().Count(), -2}) {
        // Count() is one past the last index, and -2 lies just below -1, which is a valid argument
        // and turns sorting off. Both ends of the accepted range are therefore tested at their
        // first bad value.
        try {
            f.view.SetSortColumn(bad);
            ADD_FAILURE() << bad;
        } catch (const classlib::EArgumentException& e) {
            EXPECT_EQ(e.Message(), L"The column index passed exceeds the range of existing columns.");
        }
    }
    f.view.SetSortColumn(-1);
    EXPECT_FALSE(f.view.IsSorted());
    const Names before = f.Captions();
    f.view.Items().Add()->SetCaption(L"aaa");
    f.view.Sort(); // sorting on again
    EXPECT_EQ(f.Captions()[0], L" .. ");
    EXPECT_NE(f.Captions(), before);
}

TEST(ShellListSort, OnSortBracketsTheSortAndOnCompareReplacesTheResult)
{
    SortFixture f;
    f.Show();
    f.AddFolderItems();
    std::vector<TSortStage> stages;
    f.view.OnSort = [&](classlib::TObject*, TSortStage s) { stages.push_back(s); };
    // The application orders by caption length; the view still applies the direction.
    f.view.OnCompare = [](classlib::TObject*, classlib::TListItem* a, classlib::TListItem* b, LPARAM, int& r) {
        // The lengths are cast before the subtraction because size_t would wrap round when the
        // first caption is the shorter one. They are 4 for sub2, 5 for Sub10, 9 for File1.txt and
        // file9.txt, and 10 for file10.txt.
        r = static_cast<int>(a->Caption().size()) - static_cast<int>(b->Caption().size());
    };
    f.view.SetSortColumn(0);
    EXPECT_EQ(stages, (std::vector<TSortStage>{ssBeforeSort, ssAfterSort}));
    // Only the two ends are checked, since File1.txt and file9.txt tie at length 9 and the handler
    // leaves their order open.
    EXPECT_EQ(f.Captions().front(), L"sub2");
    EXPECT_EQ(f.Captions().back(), L"file10.txt");
}

TEST(ShellListSort, ASlowColumnOfMoreThan25000ItemsIsComparedThroughTheShell)
{
    struct Case {
        int items;
        bool throughShell;
    };
    for (const Case c : {Case{25000, false}, Case{25001, true}}) {
        SortFixture f;
        // The provider is set before Show, so that the columns built for the folder already carry
        // the slow flag.
        f.view.SetColumnProvider(platform::MakeCom<TSlowColumnProvider, IKivShellColumnProvider>(TShellColumns::Size()));
        f.Show();
        // Items().Add() makes its items through this factory, so it has to be in place before the
        // first row is added; otherwise the rows would not count their comparisons.
        f.view.OnCreateItemClass = [](classlib::TObject*, classlib::TListItemClass& pClass) {
            pClass = [](classlib::TListItems* o) { return std::make_unique<TCountingItem>(o); };
        };
        f.view.Items().BeginUpdate();
        for (int i = 0; i < c.items; ++i) {
            auto* item = static_cast<TKivShellListItem*>(f.view.Items().Add());
            // The captions count down, from n25000 to n1 in the first case. The item added last is
            // the one that must come first after the sort.
            item->SetCaption(L"n" + std::to_wstring(c.items - i));
            // These rows name no file. Padding gives them one blank text per column, and marking
            // them as filled keeps the sort from trying to load texts for them; it also makes all
            // their sizes equal.
            f.view.PadSubItems(item);
            item->SetSubItemsFilled(true);
        }
        f.view.Items().EndUpdate();
        // The counter is global and still holds the previous case's total. Resetting it here,
        // after the filling, leaves only the comparisons made by the Sort call below.
        gShellComparisons = 0;
        const int size = f.ColumnOf(TShellColumns::Size());
        ASSERT_GT(size, 0);
        f.view.Sort(TShellColumns::Size(), 1);
        EXPECT_EQ(gShellComparisons > 0, c.throughShell) << c.items;
        // Equal values: the captions decide.
        EXPECT_EQ(f.view.Items()[0]->Caption(), L"n1") << c.items;
    }
}

TEST(ShellListSort, SortingByAColumnTheFolderDoesNotOfferRaisesAndInvalidKeyDoesNothing)
{
    SortFixture f;
    f.Show();
    f.AddFolderItems();
    const Names before = f.Captions();
    f.view.Sort(TShellColumns::Invalid(), 1);
    EXPECT_EQ(f.Captions(), before);
    try {
        f.view.Sort(TShellColumns::Media_Composer(), 1);
        ADD_FAILURE();
    } catch (const ENavoraError& e) {
        // A backward search that starts at position 0 can only match there, so a result of 0 means
        // that the message starts with this text. What follows the colon is left open.
        EXPECT_EQ(e.Message().rfind(L"Column " + TShellColumns::Media_Composer().ToString() +
                                        L" is not supported in this view: ",
                                    0),
                  0u)
            << e.Message();
    }
}

TEST(ShellListItems, IdentityValuesAndTextsLoadLazily)
{
    SortFixture f;
    f.Show();
    auto* item = static_cast<TKivShellListItem*>(f.view.Items().Add());
    IItemIdListPtr file = TKivItemIdList::Create(f.temp.Str() + L"\\File1.txt");
    item->SetRelativePIDL(file->GetLastPart());
    // The absolute list is the view's folder joined with the relative one.
    ASSERT_TRUE(item->AbsoluteItemIdList());
    EXPECT_TRUE(item->AbsoluteItemIdList()->Equals(file.Get(), TItemIdListComparison::ilcExact));
    EXPECT_EQ(item->Path(), file->Path());

    // Nothing loaded yet: with pLoaded the value is empty, without it the shell is asked on the spot.
    EXPECT_FALSE(item->SubItemsFilled());
    EXPECT_EQ(item->GetValue(TShellColumns::Size(), true), L"");
    // A navigator on the same file supplies the expected texts, so the test doesn't depend on how
    // the system formats a size.
    TNavora navigator(file.Get());
    const std::wstring sizeText = navigator.GetColumnText(TShellColumns::Size(), false);
    ASSERT_FALSE(sizeText.empty());
    EXPECT_EQ(item->GetValue(TShellColumns::Size(), false), sizeText);

    // Reading the texts fills every column with text and value.
    const int slots = f.view.Columns().Count() - 1;
    // The call to SubItems() itself does the loading, so it has to come before the
    // SubItemsFilled() check. There is one slot fewer than there are columns because column 0 is
    // the caption.
    EXPECT_EQ(item->SubItems().Count(), slots);
    EXPECT_TRUE(item->SubItemsFilled());
    EXPECT_EQ(item->GetValue(TShellColumns::Size(), true), sizeText);
    const int sizeSlot = f.view.Columns()[f.ColumnOf(TShellColumns::Size())]->SubItemIndex();
    ASSERT_LT(static_cast<size_t>(sizeSlot), item->Values().size());
    // The text alone would not be enough here: sorting by value needs the typed value in the same
    // slot.
    EXPECT_NE(item->Values()[static_cast<size_t>(sizeSlot)].Value().vt, VT_EMPTY);
    EXPECT_EQ(item->Caption(), navigator.GetColumnText(0, false));

    // SetValue: -1 the caption, a slot the text and value, beyond the texts the range error.
    item->SetValue(-1, L"renamed");
    EXPECT_EQ(item->Caption(), L"renamed");
    item->SetValue(sizeSlot, L"big");
    EXPECT_EQ(item->GetColumnTextByKey(TShellColumns::Size()), L"big");
    // Slots run from 0 to slots - 1, so this is the first index out of range.
    EXPECT_THROW(item->SetValue(slots, L"x"), classlib::EArgumentException);
    try {
        item->SetValue(slots + 3, L"x");
    } catch (const classlib::EArgumentException& e) {
        EXPECT_EQ(e.Message(), L"Not enough subitems");
    }

    // FullRefresh returns to a new item's state; the caption goes unless the application set it.
    item->SetImageIndex(3);
    item->FullRefresh();
    EXPECT_EQ(item->ImageIndex(), -1);
    EXPECT_FALSE(item->SubItemsFilled());
    EXPECT_FALSE(item->IsCaptionSet());
    item->SetCaption(L"mine");
    // This flag is what lets the caption outlive FullRefresh. The "renamed" caption above was set
    // without it and was dropped.
    item->SetFlags(TKivShellListItem::kCaptionByApplication);
    item->FullRefresh();
    EXPECT_EQ(item->Caption(), L"mine");
}

TEST(ShellListItems, CustomColumnValuesByKeyAndTheParentFolderRow)
{
    SortFixture f;
    // Show creates the columns, so the handler has to be set before it. Custom ids count from 0 in
    // the order the columns are added, which makes this one CreateCustomId(0).
    f.view.OnCreateColumns = [&](classlib::TObject*) { f.view.Columns().Add()->SetCaption(L"Extra"); };
    f.Show();
    const TShellColumnId extra = TShellColumns::CreateCustomId(0);
    ASSERT_GE(f.ColumnOf(extra), 0);
    auto* item = static_cast<TKivShellListItem*>(f.view.Items().Add());
    item->SetCaption(L"a");
    // Text and value differ on purpose, "seven" against "7", so that the two checks below show
    // each being stored in its own place. The second argument of FromString is the length in
    // characters.
    item->SetValueByKey(extra, L"seven", platform::OwnedVariant::FromString(L"7", 1).Value());
    EXPECT_EQ(item->GetColumnTextByKey(extra), L"seven");
    const int slot = f.view.Columns()[f.ColumnOf(extra)]->SubItemIndex();
    EXPECT_EQ(std::wstring(item->Values()[static_cast<size_t>(slot)].Value().bstrVal), L"7");
    // The name column has no slot among the texts, so its key leads to the caption.
    item->SetValueByKey(TShellColumns::Name(), L"b");
    EXPECT_EQ(item->Caption(), L"b");
    item->SetValueByKey(TShellColumns::Media_Composer(), L"nothing"); // no such column: nothing
    EXPECT_EQ(item->Caption(), L"b");

    TKivShellListParentFolderItem* up = TKivShellListParentFolderItem::Create(&f.view.Items(), f.folder->GetParent());
    // Create appends like any other Add, here after "a". Only a sort moves the row to the top.
    EXPECT_EQ(up->Index(), 1);
    EXPECT_EQ(up->Caption(), L" .. ");
    EXPECT_TRUE(up->IsFolder());
    EXPECT_TRUE(up->GetIsParentFolderItem());
    EXPECT_EQ(up->CheckState(), TKivSelectionState::ssDisabled);
    up->SetChecked(true); // disabled: keeps its state
    EXPECT_EQ(up->CheckState(), TKivSelectionState::ssDisabled);
    EXPECT_TRUE(up->AbsoluteItemIdList()->Equals(f.folder->GetParent().Get(), TItemIdListComparison::ilcExact));
}

TEST(ShellListItems, CheckStateFollowsTheCheckMarkAndReportsChanges)
{
    SortFixture f;
    f.AddFolderItems();
    std::vector<std::pair<int, TKivSelectionState>> changes;
    f.view.OnCheckStateChanged = [&](classlib::TObject*, int i, const std::wstring& path, TKivSelectionState s) {
        EXPECT_FALSE(path.empty());
        changes.emplace_back(i, s);
    };
    // Show was not called and nothing has sorted the rows, so index 2 is still file9.txt, the
    // third one added.
    auto* item = static_cast<TKivCheckableListItem*>(f.view.Items()[2]);
    EXPECT_EQ(item->CheckState(), TKivSelectionState::ssUnused);
    f.view.SetCheckMode(TKivCheckMode::Simple);
    EXPECT_TRUE(f.view.Checkboxes());
    EXPECT_EQ(item->CheckState(), TKivSelectionState::ssUnChecked);
    item->SetChecked(true);
    EXPECT_TRUE(item->Checked());
    EXPECT_EQ(item->CheckState(), TKivSelectionState::ssChecked);
    item->SetCheckState(TKivSelectionState::ssGrayed);
    EXPECT_TRUE(item->Checked());
    // The step from ssUnused to ssUnChecked that came with the check mode is not reported; only
    // the two changes made on the item itself are.
    EXPECT_EQ(changes, (std::vector<std::pair<int, TKivSelectionState>>{{2, TKivSelectionState::ssChecked},
                                                                         {2, TKivSelectionState::ssGrayed}}));
    // Check boxes off and on: the modes follow.
    f.view.SetCheckboxes(false);
    EXPECT_EQ(f.view.CheckMode(), TKivCheckMode::None);
    f.view.SetCheckboxes(true);
    // The Simple mode set earlier is not remembered: switching the boxes back on selects
    // SelectionList.
    EXPECT_EQ(f.view.CheckMode(), TKivCheckMode::SelectionList);
}

TEST(ShellListItems, ColumnValuesCompareByValue)
{
    auto num = [](double d) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = d;
        return platform::OwnedVariant(v);
    };
    auto big = [](unsigned long long n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_UI8;
        v.ullVal = n;
        return platform::OwnedVariant(v);
    };
    auto text = [](const wchar_t* s) { return platform::OwnedVariant::FromString(s, static_cast<UINT>(wcslen(s))); };
    struct Case {
        platform::OwnedVariant a, b;
        int sign;
    };
    // Empty and Null are equal to each other and come before a number. An integer 5 equals a
    // floating-point 5, "a9" precedes "A10" because 9 is less than 10, and a number comes before a
    // text even when the text reads the same.
    const Case cases[] = {
        {platform::OwnedVariant(), num(1), -1}, {num(1), platform::OwnedVariant::Null(), 1},
        {platform::OwnedVariant(), platform::OwnedVariant::Null(), 0}, {num(2), num(10), -1},
        {big(10000000000ull), big(9), 1}, {big(5), num(5), 0}, {text(L"a9"), text(L"A10"), -1},
        {num(3), text(L"3"), -1},
    };
    for (const Case& c : cases) {
        const int r = CompareColumnValues(c.a.Value(), c.b.Value());
        // Only the sign of the result matters, so it is reduced to -1, 0 or 1. The swapped call
        // must give the opposite sign, without which a sort would have no consistent order.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        const int back = CompareColumnValues(c.b.Value(), c.a.Value());
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

TEST(ShellListItems, SurplusTextsOfAnAddedItemGoIntoTheCustomColumns)
{
    SortFixture f;
    f.view.OnCreateColumns = [&](classlib::TObject*) {
        f.view.Columns().Add()->SetCaption(L"First");
        f.view.Columns().Add()->SetCaption(L"Second");
        f.view.Columns().Add()->SetCaption(L"Third");
    };
    f.Show();
    auto* item = static_cast<TKivShellListItem*>(f.view.Items().Add());
    item->SetCaption(L"row");
    const int shellSlots = f.view.Columns().Count() - 1 - 3;
    // The qualified call goes past TKivShellListItem's own SubItems(), which would load the
    // shell's texts; here the slots must hold the test's texts instead.
    classlib::TStrings& texts = item->classlib::TListItem::SubItems();
    for (int i = 0; i < shellSlots; ++i)
        texts.Add(L"shell" + std::to_wstring(i));
    f.view.PadSubItems(item); // one slot per column
    // The custom columns take the last three slots, from shellSlots to shellSlots + 2, so this is
    // the slot of "Third".
    texts.Put(shellSlots + 2, L"kept");
    // What an application's OnAddItem appended: two texts beyond the columns, for the first two custom ones.
    texts.Add(L"a");
    texts.Add(L"b");
    // With 4 shell slots, for example, padding gives 7 texts and the two appended ones sit at 7
    // and 8. They move to 4 and 5, slot 6 keeps its text, and the count returns to 7.
    f.view.DistributeCustomValues(item);
    EXPECT_EQ(texts.Count(), f.view.Columns().Count() - 1);
    EXPECT_EQ(item->GetColumnTextByKey(TShellColumns::CreateCustomId(0)), L"a");
    EXPECT_EQ(item->GetColumnTextByKey(TShellColumns::CreateCustomId(1)), L"b");
    EXPECT_EQ(item->GetColumnTextByKey(TShellColumns::CreateCustomId(2)), L"kept"); // no surplus left for it
    EXPECT_EQ(item->GetColumnTextByKey(TShellColumns::Size()), L"shell" + std::to_wstring(
        f.view.Columns()[f.ColumnOf(TShellColumns::Size())]->SubItemIndex()));
    EXPECT_EQ(item->GetColumnTextByKey(TShellColumns::Name()), L"row");
}

TEST(ShellListItems, FillingTheParentRowOrAVanishedFileLeavesTheViewOnItsFolder)
{
    SortFixture f;
    f.Show();
    TKivShellListParentFolderItem* up = TKivShellListParentFolderItem::Create(&f.view.Items(), f.folder->GetParent());
    const std::wstring gone = f.temp.Str() + L"\\gone.txt";
    // The file has to exist while its id list is made. It is removed before the texts are first
    // read, so the lazy load meets a file that is no longer there.
    f.temp.MakeFile(L"gone.txt", "x");
    auto* vanished = static_cast<TKivShellListItem*>(f.view.Items().Add());
    vanished->SetAbsoluteItemIdList(TKivItemIdList::Create(gone));
    std::filesystem::remove(gone);
    EXPECT_EQ(up->SubItems().Count(), f.view.Columns().Count() - 1);
    EXPECT_NO_THROW(vanished->SubItems());
    EXPECT_TRUE(f.view.RootFolder()->Equals(f.folder.Get(), TItemIdListComparison::ilcExact));
    EXPECT_EQ(up->Caption(), L" .. ");
}
