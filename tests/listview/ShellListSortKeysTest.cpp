// The view's sort of a value column by keys taken once per item must give the order of the items' own
// comparison: both on generated lists (seeded) with ties, folders, empty values and the parent-folder row,
// in both directions.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "shell/KivItemIdList.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace navora;

namespace {

// The column indexes stay at -1 until the constructor finds the size and date columns, so a test
// can tell a missing column from the column at index 0.
struct KeysFixture {
    testsupport::TempFolder temp;
    TKivBaseShellListView view{nullptr};
    int sizeSlot = -1, dateSlot = -1;

    KeysFixture()
    {
        classlib::Application().Initialize();
        temp.MakeFile(L"one.txt", "x");
        // With this store the columns are the folder's defaults, so nothing kept from earlier runs
        // decides which columns the view has.
        view.SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
        IItemIdListPtr folder = TKivItemIdList::Create(temp.Str());
        view.SetRootFolder(folder.Get());
        // Columns are looked up by key because their position depends on the folder; SubItemIndex
        // is the slot that SetValue takes later.
        for (int i = 0; i < view.Columns().Count(); ++i) {
            if (view.Columns()[i]->ShColumnId() == TShellColumns::Size())
                sizeSlot = view.Columns()[i]->SubItemIndex();
            if (view.Columns()[i]->ShColumnId() == TShellColumns::WriteTime())
                dateSlot = view.Columns()[i]->SubItemIndex();
        }
    }

    // Items with few distinct values (many ties), some folders and empty values, and the parent row
    // somewhere in the middle.
    void Generate(unsigned pSeed, int pCount)
    {
        // The engine's sequence is fixed by the standard, and plain modulo keeps the draws the
        // same with any library, so a seed names one exact list.
        std::mt19937 random(pSeed);
        view.Items().Clear();
        view.Items().BeginUpdate();
        for (int i = 0; i < pCount; ++i) {
            // With 300 items the parent row is row 150, with 6 it is row 3. It takes no draws and
            // gets no values.
            if (i == pCount / 2) {
                TKivShellListParentFolderItem::Create(&view.Items(), nullptr);
                continue;
            }
            auto* item = static_cast<TKivShellListItem*>(view.Items().Add());
            // Some captions repeat: ties of value and caption keep their order.
            item->SetCaption(L"name " + std::to_wstring(random() % (pCount / 2 + 1)));
            // About one item in five is a folder.
            if (random() % 5 == 0)
                item->SetFlags(TKivShellListItem::kFolder);
            view.PadSubItems(item);
            // About one item in seven gets neither size nor date. The others draw from 20 sizes
            // and 15 dates, so 299 items must tie often.
            if (random() % 7 != 0) {
                VARIANT size{};
                size.vt = VT_UI8;
                size.ullVal = random() % 20;
                item->SetValue(sizeSlot, std::to_wstring(size.ullVal), size);
                VARIANT date{};
                date.vt = VT_DATE;
                // Quarter days from 40000.0 to 40003.5 are exact in binary, so equal draws give
                // dates that compare equal.
                date.date = 40000.0 + static_cast<double>(random() % 15) / 4;
                item->SetValue(dateSlot, L"date", date);
            }
            item->SetSubItemsFilled(true);
            item->SetTag(i);
        }
        view.Items().EndUpdate();
    }

    // The pointers are borrowed from the view's items and end with the Clear of the next Generate.
    std::vector<classlib::TListItem*> Order()
    {
        std::vector<classlib::TListItem*> order;
        for (const auto& item : view.Items())
            order.push_back(item.get());
        return order;
    }
};

} // namespace

TEST(ShellListSortKeys, ValueSortGivesTheOrderOfTheItemsComparison)
{
    KeysFixture f;
    ASSERT_GE(f.sizeSlot, 0);
    ASSERT_GE(f.dateSlot, 0);
    for (unsigned seed = 1; seed <= 6; ++seed)
        for (const TShellColumnId& key : {TShellColumns::Size(), TShellColumns::WriteTime()})
            for (int direction : {1, -1}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " direction " + std::to_string(direction));
                f.Generate(seed, 300);
                // Ties keep the order they had before a sort, so both sorts must begin from this
                // same order to be comparable.
                const std::vector<classlib::TListItem*> start = f.Order();
                f.view.Sort(key, direction);
                const std::vector<classlib::TListItem*> byKeys = f.Order();
                // The same start, sorted by the items' comparison (an OnCompare handler that changes
                // nothing turns the keyed sort off).
                f.view.ReorderItems(start);
                f.view.OnCompare = [](classlib::TObject*, classlib::TListItem*, classlib::TListItem*, LPARAM, int&) {};
                f.view.Sort(key, direction);
                // Without this reset the next round's first sort would also go through the
                // handler, and the keyed sort would go untested.
                f.view.OnCompare = nullptr;
                EXPECT_EQ(byKeys, f.Order());
                // The parent row started in the middle, so this shows that it goes to the front in
                // both directions.
                EXPECT_EQ(byKeys.front()->Caption(), L" .. ");
            }
}

TEST(ShellListSortKeys, ReorderKeepsEachItemsSelectionAndRefusesWhatIsNoPermutation)
{
    KeysFixture f;
    f.Generate(9, 6);
    std::vector<classlib::TListItem*> order = f.Order();
    order[1]->SetSelected(true);
    order[4]->SetFocused(true);
    std::vector<classlib::TListItem*> reversed(order.rbegin(), order.rend());
    f.view.ReorderItems(reversed);
    EXPECT_EQ(f.Order(), reversed);
    // Reversing six items sends index 1 to 6 - 1 - 1 = 4.
    EXPECT_EQ(order[1]->Index(), 4);
    EXPECT_TRUE(order[1]->Selected());
    EXPECT_EQ(f.view.Selected(), order[1]);
    EXPECT_EQ(f.view.ItemFocused(), order[4]);

    classlib::TListView other(nullptr);
    std::vector<classlib::TListItem*> twice = reversed, shorter = reversed, foreign = reversed;
    // Three ways to be no permutation: the right length with one item twice and one missing, one
    // item too few, and the right length with an item of another list.
    twice[0] = twice[1];
    shorter.pop_back();
    foreign[2] = other.Items().Add();
    for (const auto* bad : {&twice, &shorter, &foreign}) {
        EXPECT_THROW(f.view.ReorderItems(*bad), classlib::EInvalidArgument);
        // A refused order must leave the list as it was, so the arguments have to be checked
        // before an item moves.
        EXPECT_EQ(f.Order(), reversed);
    }
}
