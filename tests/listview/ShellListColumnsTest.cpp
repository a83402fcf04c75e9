// The column model of the shell list views on a real list-view window over real folders: what the header
// shows is read back through LVM_GETCOLUMNW, LVM_GETCOLUMNORDERARRAY and HDM_* messages, the items' texts
// through LVM_GETITEMTEXTW.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "platform/ComObject.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.h"
#include "support/Foreground.h"
#include "support/Pointer.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>
#include <string>
#include <vector>

using namespace navora;

namespace {

// A view whose items know their file, as the list's items do.
class TTestView : public TKivBaseShellListView {
public:
    using TKivBaseShellListView::TKivBaseShellListView;
    // Filled by hand in the tests that need file data; the raw item pointer is the key, so an
    // entry means something just as long as its item exists.
    std::map<classlib::TListItem*, IItemIdListPtr> identities;

protected:
    IItemIdListPtr ItemIdListOf(classlib::TListItem* Item) override
    {
        // Looks up without inserting: an item that was never registered answers null, where
        // operator[] would leave an empty entry behind.
        auto found = identities.find(Item);
        return found == identities.end() ? nullptr : found->second;
    }
};

// The folder's columns with one of them marked as a secondary column.
class TSecondaryUiProvider : public platform::ComObject<IKivShellColumnProvider> {
public:
    TSecondaryUiProvider(TShellColumnId pSecondary) : fSecondary(pSecondary) {}
    std::vector<TShellColumnId> STDMETHODCALLTYPE GetColumns(IItemIdList* pFolder, bool pAll) override
    {
        // The set of columns stays the folder's own; the marking happens in GetColumnInfo alone.
        return fReal->GetColumns(pFolder, pAll);
    }
    TColumnInfo STDMETHODCALLTYPE GetColumnInfo(IItemIdList* pFolder, const TShellColumnId& pKey) override
    {
        // The description is held by value, so the mark goes into this copy. The bit is or-ed in,
        // which leaves the flags the folder reported for the column as they were.
        TColumnInfo info = fReal->GetColumnInfo(pFolder, pKey);
        if (pKey == fSecondary)
            info.fFlags |= 0x80;
        return info;
    }

private:
    // Both methods ask this real provider first, so apart from the one mark the tests see the
    // folder's true columns.
    IKivShellColumnProviderPtr fReal = TKivShellColumnProvider::Create();
    TShellColumnId fSecondary;
};

// A shown form with the view filling its client area, over a temporary folder with two files and a
// subfolder. No root folder is set here, so a test can install its handlers before SetRootFolder
// creates the columns.
struct ViewFixture {
    // Declared first, so it is destroyed last: the form and its view are freed in the destructor's
    // body, and the folder reference goes before the directory itself.
    testsupport::TempFolder temp;
    // The fixture frees the form and nothing else; the view was constructed with the form as its
    // argument and has no release of its own here.
    classlib::TForm* form;
    TTestView* view;
    IItemIdListPtr folder;

    ViewFixture()
    {
        classlib::Application().Initialize();
        temp.MakeFile(L"alpha.txt", "aaaa");
        temp.MakeFile(L"beta.txt", std::string(5000, 'b'));
        folder = TKivItemIdList::Create(temp.MakeFolder(L"plain").wstring());
        temp.MakeFile(L"plain\\one.txt", "1");
        form = new classlib::TForm(nullptr);
        form->SetClientWidth(900);
        form->SetClientHeight(300);
        view = new TTestView(form);
        view->SetParent(form);
        view->SetAlign(classlib::alClient);
        form->Show();
        // Handles the messages Show left in the queue, so a test starts with the window laid out.
        Pump();
    }
    ~ViewFixture() { classlib::Free(form); }

    void Pump() { classlib::Application().ProcessMessages(); }
    HWND Wnd() { return view->Handle(); }
    HWND Header() { return reinterpret_cast<HWND>(SendMessageW(Wnd(), LVM_GETHEADER, 0, 0)); }

    // Captions in the header's visual order.
    std::vector<std::wstring> HeaderCaptions()
    {
        // The header answers -1 on failure, hence the std::max below: the vector then has size 0
        // and the function returns no captions.
        int count = static_cast<int>(SendMessageW(Header(), HDM_GETITEMCOUNT, 0, 0));
        std::vector<int> order(static_cast<size_t>(std::max(count, 0)));
        if (count > 0)
            SendMessageW(Wnd(), LVM_GETCOLUMNORDERARRAY, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(order.data()));
        std::vector<std::wstring> captions;
        // order[i] is the control column at visual place i. With three columns and the last
        // dragged to the second place the array is 0, 2, 1, so the captions of control columns 0,
        // 2 and 1 are read in that sequence.
        for (int controlColumn : order) {
            wchar_t text[260] = {};
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT;
            column.pszText = text;
            // The limit counts the terminating zero, so a caption longer than 259 characters would
            // come back cut.
            column.cchTextMax = 260;
            SendMessageW(Wnd(), LVM_GETCOLUMNW, static_cast<WPARAM>(controlColumn), reinterpret_cast<LPARAM>(&column));
            captions.push_back(text);
        }
        return captions;
    }
    std::vector<std::wstring> ModelCaptions()
    {
        std::vector<std::wstring> captions;
        for (int i = 0; i < view->Columns().Count(); ++i)
            captions.push_back(view->Columns()[i]->Caption());
        return captions;
    }
    int ControlWidth(TKivShellListColumn* pColumn)
    {
        // The control is asked by ControlIndex, not by the place in Columns(): after a Move the
        // two differ, because the model follows the visual order while the control keeps its
        // numbering.
        return static_cast<int>(SendMessageW(Wnd(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(pColumn->ControlIndex()), 0));
    }
    std::wstring ItemText(int pItem, TKivShellListColumn* pColumn)
    {
        wchar_t text[260] = {};
        LVITEMW item{};
        // Sub-item 0 is the item's own caption, so the same call reads the first column as well as
        // the ones kept in sub-items.
        item.iSubItem = pColumn->ControlIndex();
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(Wnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(pItem), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    // Items whose sub-items hold "<caption of the column>:<row>", slot by slot.
    void AddItems(int pCount)
    {
        // The columns must exist before this runs, since both the number of slots and their texts
        // come from them.
        for (int row = 0; row < pCount; ++row) {
            classlib::TListItem* item = view->Items().Add();
            item->SetCaption(L"row" + std::to_wstring(row));
            // One slot fewer than there are columns, because the first column's text is the item's
            // caption: four columns give slots 0 to 2. They are all added empty first so that Put
            // below finds its index in place.
            for (int slot = 0; slot + 1 < view->Columns().Count(); ++slot)
                item->SubItems().Add(L"");
            for (int i = 0; i < view->Columns().Count(); ++i) {
                TKivShellListColumn* c = view->Columns()[i];
                // The first column has SubItemIndex -1 and is skipped; its text is the row's
                // caption.
                if (c->SubItemIndex() >= 0)
                    item->SubItems().Put(c->SubItemIndex(), c->Caption() + L":" + std::to_wstring(row));
            }
        }
        Pump();
    }
    // A column of the folder that the view does not show (and not Name); where all are shown, the last
    // one is hidden first.
    TShellColumnId HiddenShellColumn()
    {
        // An index above 0 leaves out Name, which sits at index 0, and would also leave out a key
        // answered with a negative index.
        for (const TShellColumnId& key : view->ColumnProvider()->GetColumns(view->RootFolder(), true))
            if (!view->IsColumnVisible(key) && view->Navora().GetIndexOfShColumnId(key) > 0)
                return key;
        // Reached when the loop found nothing hidden. This path changes the view: it takes away
        // the last column, so callers that count columns must do so afterwards.
        TKivShellListColumn* last = view->Columns()[view->Columns().Count() - 1];
        // A custom column or Name cannot serve as the hidden shell column; the empty key tells the
        // caller so, and the tests assert IsValid() on the result.
        if (last->IsCustom() || last->ShellIndex() == 0)
            return {};
        // Copied before the call, because hiding a shell column takes its object out of the model.
        TShellColumnId key = last->ShColumnId();
        view->SetColumnVisibility(key, false);
        return key;
    }
};

} // namespace

// Compares the columns the view creates with what a second, independent settings object reads for
// the same folder, so the test does not depend on which columns the system shows by default.
TEST(ShellListColumns, ShellColumnsFromTheViewSettingsAndCustomColumnsBehindThem)
{
    ViewFixture f;
    // Without a root folder there are no columns, and the text of an empty collection is empty.
    EXPECT_EQ(f.view->Columns().ToString(), L"");
    int created = 0;
    f.view->OnCreateColumns = [&](classlib::TObject*) {
        ++created;
        // The handler runs inside SetRootFolder, after the shell columns were made; that is why
        // the two captions are expected at the end of the list.
        f.view->Columns().BeginUpdate();
        f.view->Columns().Add()->SetCaption(L"Path Length");
        f.view->Columns().Add()->SetCaption(L"Link Target");
        f.view->Columns().EndUpdate();
    };
    f.view->SetRootFolder(f.folder.Get());
    EXPECT_EQ(created, 1);

    auto store = platform::MakeCom<TPerSpecialFolderViewSettings, IKivViewSettings>();
    store->Open(f.folder.Get(), {});
    std::vector<TColumnInfo> infos = store->ReadColumnInfo();
    // Two are needed because the checks below use infos[1] next to Name.
    ASSERT_GE(infos.size(), 2u);
    std::vector<std::wstring> expected;
    for (const auto& info : infos)
        expected.push_back(info.fTitle);
    expected.push_back(L"Path Length");
    expected.push_back(L"Link Target");
    EXPECT_EQ(f.HeaderCaptions(), expected);
    EXPECT_EQ(f.ModelCaptions(), expected);
    TKivShellListColumns& columns = f.view->Columns();
    // n counts the shell columns. With n = 4 the custom ones sit at 4 and 5, and the second has
    // SubItemIndex 4, one less than its place because Name uses no slot.
    const int n = static_cast<int>(infos.size());
    EXPECT_EQ(columns[0]->ShColumnId(), TShellColumns::Name());
    EXPECT_EQ(columns[n]->ShColumnId(), TShellColumns::CreateCustomId(0));
    EXPECT_EQ(columns[n + 1]->ShColumnId(), TShellColumns::CreateCustomId(1));
    EXPECT_EQ(columns[n + 1]->SubItemIndex(), n);
    EXPECT_TRUE(columns.IsCustomColumn(n));
    EXPECT_FALSE(columns.IsCustomColumn(0));
    // One past the last column: an index out of range answers false.
    EXPECT_FALSE(columns.IsCustomColumn(n + 2));
    EXPECT_TRUE(columns.HasExtraFields());
    EXPECT_EQ(columns[1]->ShellIndex(), infos[1].fShellIndex);
    // The settings keep widths for 96 DPI and the control works in device pixels, so the stored
    // width is scaled before comparing.
    EXPECT_EQ(f.ControlWidth(columns[1]), f.view->ScaleUp(infos[1].fWidth));
    EXPECT_EQ(columns.GetColumnBySHColumnId(TShellColumns::Name()), columns[0]);
    EXPECT_EQ(columns.GetColumnByShellIndex(infos[1].fShellIndex), columns[1]);

    // A PID in use is refused and changes nothing.
    try {
        // The two columns added without a number received 0 and 1, so 1 already belongs to "Link
        // Target".
        columns.Add(1);
        ADD_FAILURE() << "no exception";
    } catch (const classlib::EArgumentException& e) {
        EXPECT_EQ(e.Message(), L"pPid must be unique.");
    }
    EXPECT_EQ(columns.Count(), n + 2);

    std::wstring text = columns.ToString();
    // Every entry begins with a line break, the first one included, so the searches below can
    // anchor an entry at its start.
    EXPECT_EQ(text.substr(0, 2), L"\r\n");
    EXPECT_NE(text.find(L"\r\n0: " + columns[0]->Caption() + L", SubItemIndex: -1"), std::wstring::npos);
    EXPECT_NE(text.find(L"\r\n" + std::to_wstring(n + 1) + L": Link Target, SubItemIndex: " + std::to_wstring(n)),
              std::wstring::npos);

    // The description of a column comes back at 96 DPI.
    TColumnInfo info = columns[1]->GetColumnInfo();
    EXPECT_EQ(info.fShellColumn, infos[1].fShellColumn);
    EXPECT_EQ(info.fShellIndex, infos[1].fShellIndex);
    // Scaled up and down again rather than compared with the stored width directly, since the
    // round trip through whole pixels may round.
    EXPECT_EQ(info.fWidth, f.view->ScaleDown(f.view->ScaleUp(infos[1].fWidth)));
    EXPECT_EQ(info.fTitle, infos[1].fTitle);
}

TEST(ShellListColumns, ToStringOfASingleCaptionColumnAndExtraFieldsAtIndexZero)
{
    // No root folder is set, so the one column added here is the whole list and stands at index 0.
    ViewFixture f;
    f.view->Columns().Add()->SetCaption(L"Only");
    // Even a custom column has SubItemIndex -1 when it comes first: the slot follows the position,
    // not the kind of column.
    EXPECT_EQ(f.view->Columns().ToString(), L"\r\n0: Only, SubItemIndex: -1");
    EXPECT_FALSE(f.view->Columns().HasExtraFields()); // index 0 is not examined
}

TEST(ShellListColumns, HidingAndShowingShellColumnsKeepsDataSlotsAndVisualOrder)
{
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    TKivShellListColumns& columns = f.view->Columns();
    // Three at least: Name, which stays, one column to move and one to hide.
    ASSERT_GE(columns.Count(), 3);
    // The texts are written before the move and carry each column's caption, so a text that later
    // shows up under another column is recognised.
    f.AddItems(3);
    std::vector<std::wstring> before = f.ModelCaptions();
    // One number tells kinds of events apart: a removal adds 100 and other changes add 1, so 100
    // means exactly one removal and 1 exactly one showing.
    int afterEvents = 0;
    f.view->OnAfterShellColumnChanged = [&](TKivBaseShellListView*, const TShellColumnId&, const TKivShellColumnChangedEvent& e) {
        afterEvents += e.Contains(scRemoved) ? 100 : 1;
    };

    // Name is never hidden.
    EXPECT_EQ(f.view->SetColumnVisibility(TShellColumns::Name(), false), kColumnIsName);
    EXPECT_EQ(f.ModelCaptions(), before);
    // No custom column 77 was ever created, so there is nothing to hide and the answer differs
    // from the refusal for Name.
    EXPECT_EQ(f.view->SetColumnVisibility(TShellColumns::CreateCustomId(77), false), kColumnNotVisible);
    // Refused requests raise no event.
    EXPECT_EQ(afterEvents, 0);

    // The user dragged the last column to the second place: the visual order changes, the slots do not.
    const int last = columns.Count() - 1;
    const std::wstring lastCaption = columns[last]->Caption();
    // With four columns this makes the visual order 0, 3, 1, 2 in control numbers, so columns[2],
    // hidden next, is control column 1 and lies in the middle of the data slots.
    columns.Move(last, 1);
    f.Pump();
    EXPECT_EQ(f.HeaderCaptions()[1], lastCaption);

    // Hide the column now third: it leaves the header, its data leaves every item, the rest keep theirs.
    TKivShellListColumn* hidden = columns[2];
    // Key and caption are copied while the column exists; after the hiding the model no longer
    // finds it, and the later checks work with these copies.
    const TShellColumnId hiddenKey = hidden->ShColumnId();
    const std::wstring hiddenCaption = hidden->Caption();
    hidden->SetWidth(137);
    EXPECT_EQ(f.view->SetColumnVisibility(hiddenKey, false), kColumnHidden);
    EXPECT_EQ(afterEvents, 100);
    EXPECT_FALSE(f.view->IsColumnVisible(hiddenKey));
    EXPECT_EQ(columns.GetColumnBySHColumnId(hiddenKey), nullptr);
    std::vector<std::wstring> shown = f.HeaderCaptions();
    EXPECT_EQ(shown.size(), before.size() - 1);
    EXPECT_EQ(shown[1], lastCaption);
    for (int i = 0; i < columns.Count(); ++i) {
        // The slots close up after a removal. Hiding control column 1 of four turns control
        // columns 2 and 3 into 1 and 2, and their slots into 0 and 1.
        EXPECT_EQ(columns[i]->SubItemIndex(), columns[i]->ControlIndex() - 1);
        if (columns[i]->SubItemIndex() >= 0) {
            // Row 2 was filled with "<caption>:2", so a text shifted into the neighbour's slot
            // would fail on the caption.
            EXPECT_EQ(f.ItemText(2, columns[i]), columns[i]->Caption() + L":2") << i;
        }
    }
    // The slot is removed from the item's data as well, not just from the header.
    EXPECT_EQ(f.view->Items()[0]->SubItems().Count(), columns.Count() - 1);

    // Shown again in a folder of the same kind: the width it had, at its place in shell order.
    auto sibling = TKivItemIdList::Create(f.temp.MakeFolder(L"sibling").wstring());
    f.view->SetRootFolder(sibling.Get());
    // The result is not checked, because the column may already be missing in the new folder; the
    // call just makes sure it starts out hidden.
    f.view->SetColumnVisibility(hiddenKey, false);
    f.view->SetRootFolder(f.folder.Get());
    f.view->SetColumnVisibility(hiddenKey, false);
    // Set back so that the one event counted below belongs to the showing.
    afterEvents = 0;
    int position = f.view->SetColumnVisibility(hiddenKey, true);
    EXPECT_EQ(afterEvents, 1);
    ASSERT_GE(position, 0);
    TKivShellListColumn* back = columns[position];
    EXPECT_EQ(back->ShColumnId(), hiddenKey);
    EXPECT_EQ(f.HeaderCaptions()[static_cast<size_t>(position)], hiddenCaption);
    EXPECT_GT(position, 0);
    // The left neighbour has a smaller shell index, which is what "shell order" means for the
    // place chosen.
    EXPECT_LT(columns[position - 1]->ShellIndex(), back->ShellIndex());
    // Showing a visible column gives its position and changes nothing.
    EXPECT_EQ(f.view->SetColumnVisibility(hiddenKey, true), position);
    EXPECT_EQ(f.view->GetColumnPosition(hiddenKey), position);
    // Showing a key that no column has gives -1, which no position can be mistaken for.
    EXPECT_EQ(f.view->SetColumnVisibility(TShellColumns::CreateCustomId(77), true), -1);
}

TEST(ShellListColumns, WidthMemoryIsKeptPerKindOfFolder)
{
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    // This also hides a column when the folder shows everything it offers, so the test does not
    // depend on the system's default set.
    TShellColumnId key = f.HiddenShellColumn();
    ASSERT_TRUE(key.IsValid()) << "the folder offers no column beyond the default ones";
    TKivShellListColumn* column = f.view->Columns().Show(key);
    ASSERT_NE(column, nullptr);
    // The width from the folder's own description, taken before anything is remembered; it is the
    // value expected wherever no memory applies.
    const int described = f.ControlWidth(column);
    // An offset makes the remembered width differ from the described one, so the two cases cannot
    // be confused.
    column->SetWidth(described + 41);
    EXPECT_EQ(f.view->SetColumnVisibility(key, false), kColumnHidden);

    auto sibling = TKivItemIdList::Create(f.temp.MakeFolder(L"sibling").wstring());
    f.view->SetRootFolder(sibling.Get());
    column = f.view->Columns().Show(key);
    ASSERT_NE(column, nullptr);
    // Another folder of the same kind: the width set in the first one is used instead of the
    // described one.
    EXPECT_EQ(f.ControlWidth(column), described + 41);
    // Consumed: hidden and shown again elsewhere of this kind it has the width it was hidden with.
    f.view->Columns().Delete(key);

    IItemIdListPtr other = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_PERSONAL);
    ASSERT_FALSE(other->IsInvalid());
    // If this folder counted as an ordinary file system folder, the comparison below would say
    // nothing about kinds, so the test stops here.
    ASSERT_NE(other->SpecialFolder(), TKivShellFolder::SF_FILESYSTEMFOLDER);
    f.view->SetRootFolder(other.Get());
    // The special folder may show the column by itself; it is hidden first so that Show really
    // creates it.
    f.view->SetColumnVisibility(key, false);
    column = f.view->Columns().Show(key);
    ASSERT_NE(column, nullptr);
    // The 41 extra pixels belong to the other kind of folder and do not appear here.
    EXPECT_EQ(f.ControlWidth(column), described);

    // ResetColumns forgets the kind's widths.
    f.view->SetRootFolder(f.folder.Get());
    f.view->ResetColumns();
    column = f.view->Columns().Show(key);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(f.ControlWidth(column), described);
}

TEST(ShellListColumns, CustomColumnsHideInPlaceAndKeepTheirWidth)
{
    ViewFixture f;
    TKivShellListColumn* custom = nullptr;
    f.view->OnCreateColumns = [&](classlib::TObject*) {
        // The pointer may be kept over the hiding because a custom column stays in the collection;
        // a shell column would leave it.
        custom = f.view->Columns().Add();
        custom->SetCaption(L"Extra");
        custom->SetWidth(120);
    };
    f.view->SetRootFolder(f.folder.Get());
    ASSERT_NE(custom, nullptr);
    const TShellColumnId key = custom->ShColumnId();
    const int index = custom->Index();
    custom->SetVisible(false);
    EXPECT_FALSE(custom->Visible());
    EXPECT_EQ(custom->Index(), index);
    // A custom column is hidden by taking its width to 0 and its maximum to 1 while its place in
    // the header remains, so indexes and data slots do not shift.
    EXPECT_EQ(f.ControlWidth(custom), 0);
    EXPECT_EQ(custom->MaxWidth(), 1);
    EXPECT_FALSE(f.view->IsColumnVisible(key));
    auto visible = f.view->GetVisibleColumns();
    EXPECT_EQ(std::find(visible.begin(), visible.end(), key), visible.end());
    // The same object comes back, with the 120 pixels set in the handler rather than a default
    // width.
    EXPECT_EQ(f.view->Columns().Show(key), custom);
    EXPECT_TRUE(custom->Visible());
    EXPECT_EQ(f.ControlWidth(custom), 120);
    // Deleting it by index removes it.
    f.view->Columns().Delete(index);
    EXPECT_EQ(f.view->Columns().GetColumnBySHColumnId(key), nullptr);
}

TEST(ShellListColumns, ShownColumnGetsEachItemsTextFromTheFolder)
{
    ViewFixture f;
    // The temporary folder itself is the root here, so that alpha.txt and beta.txt are its items.
    f.view->SetRootFolder(TKivItemIdList::Create(f.temp.Str()).Get());
    // Asked for before the items are added: it may hide a column, and the number of slots below is
    // taken from the columns that remain.
    TShellColumnId key = f.HiddenShellColumn();
    ASSERT_TRUE(key.IsValid());
    for (const wchar_t* name : {L"alpha.txt", L"beta.txt"}) {
        classlib::TListItem* item = f.view->Items().Add();
        item->SetCaption(name);
        for (int slot = 0; slot + 1 < f.view->Columns().Count(); ++slot)
            item->SubItems().Add(L"x");
        // Gives the row its file; ItemIdListOf hands it out when the text for the new column is
        // needed.
        f.view->identities[item] = TKivItemIdList::Create((f.temp.Path() / name).wstring());
    }
    classlib::TListItem* unfilled = f.view->Items().Add(); // no data yet: left alone
    unfilled->SetCaption(L"unfilled");
    TKivShellListColumn* column = f.view->Columns().Show(key);
    ASSERT_NE(column, nullptr);
    // A second navigator over the same folder supplies the expected texts, so nothing about their
    // format is written into the test.
    TNavora navora;
    navora.SetFolder(f.temp.Str());
    for (int row = 0; row < 2; ++row) {
        navora.SetAbsoluteItemIdList(f.view->identities[f.view->Items()[row]]);
        EXPECT_EQ(f.ItemText(row, column), navora.GetColumnText(f.view->Navora().GetIndexOfShColumnId(key), false));
        // Rows that had data gained one slot with the new column, so the rule of one slot fewer
        // than columns still holds.
        EXPECT_EQ(f.view->Items()[row]->SubItems().Count(), f.view->Columns().Count() - 1);
    }
    // Having no sub-items is how a row without data is recognised; a slot added here would make it
    // look filled.
    EXPECT_FALSE(unfilled->HasSubItems());
}

TEST(ShellListColumns, HeaderMenuListsTitlesOnceAndSwitchesColumns)
{
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    TKivShellListColumns& columns = f.view->Columns();
    ASSERT_GE(columns.Count(), 3);
    // Keys are kept instead of column pointers, because setting the root folder again below
    // rebuilds the columns.
    const TShellColumnId second = columns[1]->ShColumnId(), third = columns[2]->ShColumnId();
    // The application titles two columns alike: the menu shows the title once.
    f.view->OnGetColumnInfo = [&](TKivBaseShellListView*, const TShellColumnId& id, TColumnInfo& info) {
        if (id == third)
            info.fTitle = L"Twin";
        if (id == second)
            info.fTitle = L"TWIN";
    };
    // The menu is asked for after the handler is set, so that the changed titles go into it.
    classlib::TPopupMenu* menu = f.view->HeaderMenu();
    int twins = 0;
    // The titles were given as "Twin" and "TWIN", so the single hit also shows that duplicates are
    // found without regard to case.
    for (int i = 0; i < menu->Items().Count(); ++i)
        twins += platform::EqualsOrdinalNoCase(menu->Items()[i]->Caption(), L"twin") ? 1 : 0;
    EXPECT_EQ(twins, 1);
    f.view->OnGetColumnInfo = nullptr;
    // Builds the columns anew with their real titles, now that the handler is gone; the second and
    // third need separate entries from here on.
    f.view->SetRootFolder(f.folder.Get());
    menu = f.view->HeaderMenu();

    TKivHeaderMenuItem* name = TKivHeaderMenuItem::FindBySHColId(menu, TShellColumns::Name());
    ASSERT_NE(name, nullptr);
    // Name cannot be hidden, so its entry is checked but cannot be clicked.
    EXPECT_FALSE(name->Enabled());
    EXPECT_TRUE(name->Checked());
    const int last = menu->Items().Count() - 1;
    // The menu ends with a separator and the entry for further columns; other tests rely on that
    // entry being the last.
    EXPECT_TRUE(menu->Items()[last - 1]->IsLine());
    EXPECT_FALSE(menu->Items()[last]->Caption().empty());

    // A click that the application refuses leaves the column and the check mark.
    TKivHeaderMenuItem* item = TKivHeaderMenuItem::FindBySHColId(menu, second);
    ASSERT_NE(item, nullptr);
    // Captured by reference, so the same handler refuses the first click and permits the second.
    bool allow = false;
    TKivShellColumnChangedEvent asked;
    f.view->OnBeforeShellColumnChanged = [&](TKivBaseShellListView*, const TShellColumnId&,
                                             const TKivShellColumnChangedEvent& e, bool& allowChange) {
        asked = e;
        allowChange = allow;
    };
    item->Click();
    // The handler is asked before the change, with the kind of change the click would make.
    EXPECT_TRUE(asked.Contains(scRemoved));
    EXPECT_TRUE(item->Checked());
    EXPECT_TRUE(f.view->IsColumnVisible(second));
    allow = true;
    item->Click();
    EXPECT_FALSE(f.view->IsColumnVisible(second));
    // The menu was discarded: the new one shows the column unchecked, and a click shows it again.
    menu = f.view->HeaderMenu();
    item = TKivHeaderMenuItem::FindBySHColId(menu, second);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Checked());
    item->Click();
    EXPECT_TRUE(asked.Contains(scAdded));
    EXPECT_TRUE(f.view->IsColumnVisible(second));
}

TEST(ShellListColumns, SecondaryColumnsLeaveTheMenuOnceHiddenUnlessSticky)
{
    // The same steps run twice with a fresh view: an ordinary entry must vanish after the click, a
    // sticky one must stay.
    for (bool sticky : {false, true}) {
        ViewFixture f;
        f.view->SetRootFolder(f.folder.Get());
        // The key is picked while the folder's own provider is still in place, since the marking
        // provider needs it.
        TShellColumnId key = f.HiddenShellColumn();
        ASSERT_TRUE(key.IsValid());
        f.view->SetColumnProvider(platform::MakeCom<TSecondaryUiProvider, IKivShellColumnProvider>(key));
        EXPECT_EQ(TKivHeaderMenuItem::FindBySHColId(f.view->HeaderMenu(), key), nullptr) << "hidden secondary column";
        // Once the column is visible it gets an entry despite the mark, so that the user can hide
        // it again.
        f.view->Columns().Show(key);
        classlib::TPopupMenu* menu = f.view->HeaderMenu();
        TKivHeaderMenuItem* item = TKivHeaderMenuItem::FindBySHColId(menu, key);
        ASSERT_NE(item, nullptr);
        item->SetSticky(sticky);
        item->Click();
        EXPECT_FALSE(f.view->IsColumnVisible(key));
        // Looks in the menu object that was clicked, not in a newly requested one: the entry is
        // found there exactly when it is sticky.
        EXPECT_EQ(TKivHeaderMenuItem::FindBySHColId(menu, key) != nullptr, sticky);
    }
}

TEST(ShellListColumns, AdditionalEntryAppliesTheSelectionOfTheHook)
{
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    TShellColumnId extra = f.HiddenShellColumn();
    const TShellColumnId second = f.view->Columns()[1]->ShColumnId();
    ASSERT_TRUE(extra.IsValid());
    classlib::TPopupMenu* menu = f.view->HeaderMenu();
    // The last entry is the one that calls OnSelectColumns.
    classlib::TMenuItem* additional = menu->Items()[menu->Items().Count() - 1];
    // A cancelled choice changes nothing.
    f.view->OnSelectColumns = [&](TKivBaseShellListView*, TColumnArray& selected, TColumnArray&) {
        // The list is filled although false is returned, which shows that the return value alone
        // decides whether the selection counts.
        selected = {extra};
        return false;
    };
    additional->Click();
    EXPECT_FALSE(f.view->IsColumnVisible(extra));
    // The menu and its last entry are fetched again after the click instead of reusing the earlier
    // pointers.
    menu = f.view->HeaderMenu();
    additional = menu->Items()[menu->Items().Count() - 1];
    f.view->OnSelectColumns = [&](TKivBaseShellListView*, TColumnArray& selected, TColumnArray& deselected) {
        // Showing and hiding arrive in one answer; both must be carried out by the single click.
        selected = {extra};
        deselected = {second};
        return true;
    };
    additional->Click();
    EXPECT_TRUE(f.view->IsColumnVisible(extra));
    EXPECT_FALSE(f.view->IsColumnVisible(second));
    EXPECT_GT(f.view->HeaderMenu()->Items().Count(), 2); // rebuilt on next use
}

TEST(ShellListColumns, AutoAdjustWaitsForTheVisibleRowsAndSizesToTheContents)
{
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    TKivShellListColumn* name = f.view->Columns()[0];
    // Narrower than the caption below, so an adjustment is visible as a growing width.
    name->SetWidth(30);
    classlib::TListItem* item = f.view->Items().Add();
    item->SetCaption(L"a caption that is much wider than thirty pixels");
    f.Pump();

    // Column widths belong to the report style; a call made in the icon style leaves them alone,
    // also after switching back.
    f.view->SetViewStyle(classlib::vsIcon);
    f.view->AutoAdjustColumnWidths(50, 750);
    f.view->SetViewStyle(classlib::vsReport);
    f.Pump();
    EXPECT_EQ(f.ControlWidth(name), 30);

    // The row has no data yet: the call comes back every 100 ms until it has.
    f.view->AutoAdjustColumnWidths(50, 750);
    // The condition never holds, so this simply handles messages for 250 ms, long enough for two
    // retries at 100 ms to find the row still empty.
    testsupport::PumpUntil([] { return false; }, 250);
    EXPECT_EQ(f.ControlWidth(name), 30);
    // With its slots filled the row counts as loaded, and the next retry measures it without
    // another call from here.
    for (int slot = 0; slot + 1 < f.view->Columns().Count(); ++slot)
        item->SubItems().Add(L"v");
    EXPECT_TRUE(testsupport::PumpUntil([&] { return f.ControlWidth(name) > 100; }, 3000));

    // A cancelled token ends the retries.
    classlib::TListItem* pending = f.view->Items().Insert(0);
    pending->SetCaption(L"another caption that is wide enough to need more");
    name->SetWidth(30);
    f.view->AutoAdjustColumnWidths(50, 750);
    f.view->CancelPendingWork();
    // The data is supplied after the cancelling: a retry still alive would now find the row
    // complete and widen the column within the 400 ms below.
    for (int slot = 0; slot + 1 < f.view->Columns().Count(); ++slot)
        pending->SubItems().Add(L"v");
    testsupport::PumpUntil([] { return false; }, 400);
    EXPECT_EQ(f.ControlWidth(name), 30);
}

TEST(ShellListColumns, ListViewWidthAutoSizeColumnAndDefaultColumnWidth)
{
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    f.view->Items().Add()->SetCaption(L"short");
    // The remaining client width goes to the auto-size column.
    f.view->SetAutoSizeColumn(1);
    // Summed from the control, not from the model, to see the widths really in effect.
    int total = 0;
    for (int i = 0; i < f.view->Columns().Count(); ++i)
        total += f.ControlWidth(f.view->Columns()[i]);
    // Holds when the columns fill the client width or exceed it: for a client width of 700, a
    // total of 900 passes, while 600 would be compared with 700 and fail.
    EXPECT_EQ(total, std::max(f.view->ClientWidth(), total));
    EXPECT_GE(f.ControlWidth(f.view->Columns()[1]), 80);

    // In the list style there is one width for every column, which the control reports for column
    // 0.
    f.view->SetViewStyle(classlib::vsList);
    f.Pump();
    f.view->SetDefaultColumnWidth(150);
    EXPECT_EQ(SendMessageW(f.Wnd(), LVM_GETCOLUMNWIDTH, 0, 0), 150);
    // The two numbers are the limits for the result. The single caption "short" needs less than
    // the 150 set before, so the width shrinks.
    f.view->AutoAdjustColumnWidths(10, 750);
    EXPECT_EQ(f.view->DefaultColumnWidth(), SendMessageW(f.Wnd(), LVM_GETCOLUMNWIDTH, 0, 0));
    EXPECT_LT(f.view->DefaultColumnWidth(), 150);
    // An upper limit below what the text needs wins over the contents.
    f.view->AutoAdjustColumnWidths(10, 12);
    EXPECT_EQ(f.view->DefaultColumnWidth(), 12);
}

TEST(ShellListColumns, ColumnAtPosHitsByControlColumnAndNameStaysFirst)
{
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    f.AddItems(1);
    TKivShellListColumns& columns = f.view->Columns();
    ASSERT_GE(columns.Count(), 3);
    // Makes visual place and control number differ: columns[1] is now control column 2, so a hit
    // test that mixed them up would return the wrong column.
    columns.Move(2, 1);
    f.Pump();
    RECT rect{};
    // The message reads its input from the rectangle: top carries the sub-item and left the part
    // wanted. Both are overwritten by the answer.
    rect.top = columns[1]->ControlIndex();
    rect.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(f.Wnd(), LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&rect)));
    EXPECT_EQ(columns.ColumnAtPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2), columns[1]);
    // Near the bottom edge, far below the single row, there is no column to hit.
    EXPECT_EQ(columns.ColumnAtPos(5, f.view->ClientHeight() - 5), nullptr);

    // A header drag of the Name column that ends is cancelled.
    NMHEADERW drag{};
    // The notification is built by hand and sent straight to the list, so no real dragging is
    // needed. The header's handle and id must be right for it to be taken as the header's own.
    drag.hdr.hwndFrom = f.Header();
    drag.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(f.Header()));
    drag.hdr.code = HDN_ENDDRAG;
    drag.iItem = columns[0]->ControlIndex();
    // TRUE tells the header to drop the move; with the fixing switched off, the same message lets
    // it happen.
    EXPECT_EQ(SendMessageW(f.Wnd(), WM_NOTIFY, drag.hdr.idFrom, reinterpret_cast<LPARAM>(&drag)), TRUE);
    f.view->SetNameColumnFixed(false);
    EXPECT_EQ(SendMessageW(f.Wnd(), WM_NOTIFY, drag.hdr.idFrom, reinterpret_cast<LPARAM>(&drag)), FALSE);
}

TEST(ShellListColumns, AutoSizeColumnFollowsTheWindowSizeAndCustomColumnsKeepTheirPlace)
{
    ViewFixture f;
    f.view->OnCreateColumns = [&](classlib::TObject*) {
        TKivShellListColumn* custom = f.view->Columns().Add();
        custom->SetCaption(L"Between");
        custom->SetIndex(1); // placed among the shell columns
    };
    f.view->SetRootFolder(f.folder.Get());
    TKivShellListColumns& columns = f.view->Columns();
    ASSERT_EQ(columns[1]->Caption(), L"Between");
    // The place set by SetIndex is remembered as a fixed position, and that is what keeps it when
    // shell columns come and go.
    EXPECT_EQ(columns[1]->FixedPosition(), 1);
    EXPECT_EQ(f.HeaderCaptions()[1], L"Between");
    // A shell column shown again goes among the shell columns; the custom one keeps its place.
    TShellColumnId key = f.HiddenShellColumn();
    ASSERT_TRUE(key.IsValid());
    f.view->SetColumnVisibility(key, true);
    EXPECT_EQ(columns[1]->Caption(), L"Between");
    EXPECT_EQ(f.HeaderCaptions()[1], L"Between");
    // With a custom column at index 1 the collection reports extra fields even though shell
    // columns follow it.
    EXPECT_TRUE(columns.HasExtraFields());

    f.view->SetAutoSizeColumn(0);
    // Sums anew on each call, since the wait below asks repeatedly while the widths change.
    auto total = [&] {
        int sum = 0;
        for (int i = 0; i < columns.Count(); ++i)
            sum += f.ControlWidth(columns[i]);
        return sum;
    };
    // Widens the client area from the fixture's 900 to 1100. The column may follow later through
    // messages, hence the wait instead of an immediate check.
    f.form->SetClientWidth(1100);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return total() == f.view->ClientWidth(); }, 3000))
        << total() << " of " << f.view->ClientWidth();
}

namespace {

// Waits on another thread for a popup menu on the display, notes where it is and closes it.
class TMenuWatcher {
public:
    // The watcher must exist before the click: the menu's own loop holds the test's thread until
    // the menu closes, so the closing has to come from here.
    TMenuWatcher() : fThread([this] { Run(); }) {}
    ~TMenuWatcher() { Join(); }
    void Join()
    {
        // May be called early by the test and again by the destructor; the check makes the second
        // call do nothing.
        if (fThread.joinable())
            fThread.join();
    }
    bool fSawMenu = false;
    // Filled in by the thread after fSawMenu is set, so it is complete once Join has returned.
    RECT fMenuRect{};

private:
    void Run()
    {
        HWND menu = nullptr;
        // Up to 500 looks with 10 ms between them, about five seconds, after which the thread
        // gives up and fSawMenu stays false.
        for (int i = 0; i < 500 && !menu; ++i) {
            menu = FindWindowW(L"#32768", nullptr);
            // A menu window can exist before it is shown, and its position counts just when it is
            // visible; until then the search goes on.
            if (menu && !IsWindowVisible(menu))
                menu = nullptr;
            if (!menu)
                Sleep(10);
        }
        if (!menu)
            return;
        fSawMenu = true;
        GetWindowRect(menu, &fMenuRect);
        EnumThreadWindows(
            GetWindowThreadProcessId(menu, nullptr),
            [](HWND window, LPARAM) {
                // Posted to each window of the menu's thread, because the watcher does not know
                // which of them owns the menu. The message ends the menu loop without choosing an
                // entry.
                PostMessageW(window, WM_CANCELMODE, 0, 0);
                // TRUE continues the enumeration with the next window.
                return TRUE;
            },
            0);
    }
    // Declared after the results, so they are initialised before the thread starts to write them.
    std::thread fThread;
};

void RightClickAt(POINT pScreen)
{
    // The pointer is moved first, then press and release go out in one SendInput call, so no other
    // input can fall between them.
    testsupport::MovePointer(pScreen);
    INPUT input[2] = {testsupport::MouseButtonAt(pScreen, MOUSEEVENTF_RIGHTDOWN),
                      testsupport::MouseButtonAt(pScreen, MOUSEEVENTF_RIGHTUP)};
    SendInput(2, input, sizeof(INPUT));
}

} // namespace

TEST(ShellListColumnsPointer, RightClickOnTheHeaderShowsTheColumnMenuThere)
{
    // The pointer starts away from where the window appears (the clicks carry their point, which is what
    // kept a click from reaching the header when the pointer rested over the new list: Pointer.h).
    testsupport::MovePointer({1270, 1010});
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    // Without the foreground the click could land on another window, so the test stops if it
    // cannot be had.
    ASSERT_TRUE(testsupport::TakeForeground(f.form->Handle()));
    f.Pump();
    RECT item{};
    // Item 1 is the first header item behind Name; its middle is far from the edges, where a click
    // would concern the divider.
    ASSERT_TRUE(SendMessageW(f.Header(), HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item)));
    POINT click{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(f.Header(), &click);
    {
        TMenuWatcher watcher;
        RightClickAt(click);
        // Handling the click enters the menu's loop inside this pump; it comes back after the
        // watcher has cancelled the menu.
        EXPECT_TRUE(testsupport::PumpUntil([&] { return watcher.fSawMenu; }, 5000));
        watcher.Join();
        f.Pump();
        // A few pixels of play are allowed between the click and the menu's corner.
        EXPECT_LE(std::abs(watcher.fMenuRect.left - click.x), 4);
        EXPECT_LE(std::abs(watcher.fMenuRect.top - click.y), 4);
    }
    classlib::TPopupMenu* menu = f.view->HeaderMenu();
    EXPECT_NE(TKivHeaderMenuItem::FindBySHColId(menu, f.view->Columns()[1]->ShColumnId()), nullptr);

    // Without the option no menu comes.
    f.view->SetShowHeaderContextMenu(false);
    TMenuWatcher none;
    RightClickAt(click);
    // Gives the click 600 ms to be handled; Join then waits until the watcher has used up its
    // tries, so a late menu would still be noticed.
    testsupport::PumpUntil([] { return false; }, 600);
    none.Join();
    EXPECT_FALSE(none.fSawMenu);
}

TEST(ShellListColumns, AnotherKeyReconfiguresTheColumnFromTheFolder)
{
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    TKivShellListColumns& columns = f.view->Columns();
    ASSERT_GE(columns.Count(), 3);
    TKivShellListColumn* column = columns[1];
    // Key, title and shell index of the third column are noted as the expected values for the
    // second.
    const TShellColumnId key = columns[2]->ShColumnId();
    const std::wstring title = columns[2]->Caption();
    const int shellIndex = columns[2]->ShellIndex();
    // Cleared first, so that finding it set afterwards proves the change of key did it: the texts
    // in the slot belong to the former column.
    column->SetSubItemsDirty(false);
    column->SetShColumnId(key);
    EXPECT_EQ(column->ShellIndex(), shellIndex);
    EXPECT_EQ(column->Caption(), title);
    EXPECT_EQ(column->Tag(), shellIndex);
    EXPECT_TRUE(column->SubItemsDirty());
    EXPECT_EQ(f.HeaderCaptions()[1], title);
    // The other direction: setting the shell index looks up the key, and index 0 is Name.
    column->SetShellIndex(0);
    EXPECT_EQ(column->ShColumnId(), TShellColumns::Name());
}

TEST(ShellListColumns, TheSortColumnOfTheViewSettingsShowsItsArrow)
{
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    TKivShellListColumns& columns = f.view->Columns();
    ASSERT_GE(columns.Count(), 2);
    // Returns the arrow bits of the header item, 0 for none; other format bits such as the
    // alignment are masked out.
    auto arrow = [&](TKivShellListColumn* pColumn) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        SendMessageW(f.Header(), HDM_GETITEMW, static_cast<WPARAM>(pColumn->ControlIndex()), reinterpret_cast<LPARAM>(&item));
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    };
    EXPECT_EQ(arrow(columns[0]), HDF_SORTUP); // a new folder sorts by Name, ascending
    EXPECT_EQ(arrow(columns[1]), 0);
    // The -1 asks for descending order, which the header shows as HDF_SORTDOWN.
    f.view->ViewSettings()->SetSortColumns(MakeSortColumn(columns[1]->ShColumnId(), -1));
    f.view->UpdateSortArrows();
    // The arrow moves instead of being added: the former sort column loses its own.
    EXPECT_EQ(arrow(columns[0]), 0);
    EXPECT_EQ(arrow(columns[1]), HDF_SORTDOWN);
}

TEST(ShellListColumns, HandlersMayAskForTheMenuWhileOneOfItsItemsIsClicked)
{
    ViewFixture f;
    f.view->SetRootFolder(f.folder.Get());
    const TShellColumnId key = f.view->Columns()[1]->ShColumnId();
    int rebuilt = 0;
    f.view->OnAfterShellColumnChanged = [&](TKivBaseShellListView* view, const TShellColumnId&, const TKivShellColumnChangedEvent&) {
        // Requesting the menu here, in the middle of a click, is the point of the test; the count
        // proves that each request gave a filled menu.
        rebuilt += view->HeaderMenu()->Items().Count() > 0 ? 1 : 0;
    };
    f.view->OnSelectColumns = [&](TKivBaseShellListView*, TColumnArray& selected, TColumnArray&) {
        selected = {key};
        return true;
    };
    classlib::TPopupMenu* menu = f.view->HeaderMenu();
    TKivHeaderMenuItem* item = TKivHeaderMenuItem::FindBySHColId(menu, key);
    ASSERT_NE(item, nullptr);
    item->Click(); // hides: the handler rebuilds the menu while the old one's item runs
    EXPECT_FALSE(f.view->IsColumnVisible(key));
    // The menu is fetched again because the change replaced the one clicked before.
    menu = f.view->HeaderMenu();
    menu->Items()[menu->Items().Count() - 1]->Click(); // "Additional...": shows it again
    EXPECT_TRUE(f.view->IsColumnVisible(key));
    // One event for hiding and one for showing, each with a usable menu.
    EXPECT_EQ(rebuilt, 2);
}
