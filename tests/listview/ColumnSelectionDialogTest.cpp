// The column selection dialog as a user works it: opened over a real folder, filtered by keys typed into
// its search box, check boxes clicked with the mouse, closed with Enter or Escape. What the dialog shows is
// read back through its list-view window (LVM_GETITEMTEXTW, the check-box state images).
#include "listview/KIVDialogs.h"

#include "UserInput.h"
#include "classlib/Forms.h"
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"
#include "platform/ComObject.h"
#include "shell/KivItemIdList.h"
#include "support/Foreground.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace classlib;
using namespace navora;

namespace {

using testsupport::RunFor;

// Keys go in one at a time as virtual-key codes, with 20 ms of pumped messages after each so one
// is handled before the next arrives. A letter's code is its capital, so tests write 'S' and not
// 's', and the dot needs VK_OEM_PERIOD.
void Type(const std::vector<WORD>& pKeys)
{
    for (WORD key : pKeys) {
        testsupport::PressKey(key);
        RunFor(20);
    }
}

// Works on its own copy, so the caller's string stays as it was. The length is passed explicitly
// and the mapping is one character to one character, so the size never changes.
std::wstring Upper(std::wstring p)
{
    CharUpperBuffW(p.data(), static_cast<DWORD>(p.size()));
    return p;
}

// What the dialog's entry list shows: captions in order and their check marks.
struct Row {
    std::wstring caption;
    bool checked;
    // Lets a test compare a whole list of rows, captions, checks and order together, in one
    // EXPECT_EQ.
    bool operator==(const Row&) const = default;
};
// A snapshot taken through messages to the control. The indexes in it match the control's rows
// only until the list is filtered or sorted again, so tests call this anew after each change.
std::vector<Row> Rows(HWND pList)
{
    std::vector<Row> rows;
    const int count = static_cast<int>(SendMessageW(pList, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[260] = {};
        // iSubItem stays 0 from the zeroed structure, which makes the control return the caption
        // column.
        LVITEMW item{};
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(pList, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        UINT state =
            static_cast<UINT>(SendMessageW(pList, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK));
        // The state image index sits in bits 12 to 15: the control's own check boxes use 1 for
        // unchecked and 2 for checked. A state of 0x2000 shifted by 12 gives 2, so checked; a list
        // without check boxes gives 0 and reads as unchecked.
        rows.push_back({text, ((state & LVIS_STATEIMAGEMASK) >> 12) == 2});
    }
    return rows;
}
// Compares the full caption, case included, and returns the first match when captions repeat. The
// result is -1 when the caption is not shown, so it must be tested before it is cast to size_t for
// indexing.
int RowOf(HWND pList, const std::wstring& pCaption)
{
    auto rows = Rows(pList);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].caption == pCaption)
            return static_cast<int>(i);
    return -1;
}

// Clicks the check box of a row with the mouse: the point is found by the control's own hit test.
bool ClickCheckBox(HWND pList, int pRow)
{
    RECT bounds{};
    // The message reads the wanted part of the row from left before it overwrites the whole
    // rectangle with the answer, so this has to be set before the call.
    bounds.left = LVIR_BOUNDS;
    SendMessageW(pList, LVM_GETITEMRECT, static_cast<WPARAM>(pRow), reinterpret_cast<LPARAM>(&bounds));
    const int y = (bounds.top + bounds.bottom) / 2;
    // The middle of the check box: its edges are where two hit tests of the control may disagree.
    int first = -1, last = -1;
    // Probes each pixel of the first 40 at the row's middle height, and keeps the first and last
    // one the control reports as this row's state icon.
    for (int x = bounds.left; x < bounds.left + 40; ++x) {
        LVHITTESTINFO hit{};
        hit.pt = {x, y};
        SendMessageW(pList, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.iItem == pRow && (hit.flags & LVHT_ONITEMSTATEICON)) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    if (first >= 0) {
        // With hits from x = 4 to x = 16, for example, the click lands at 10. The point is in the
        // list's client coordinates until the next call turns it into screen ones.
        POINT screen{(first + last) / 2, y};
        ClientToScreen(pList, &screen);
        testsupport::ClickAtScreen(screen);
        // The click travels through the input queue; without pumping here a caller would read the
        // check mark from before it.
        RunFor(150);
        return true;
    }
    // No pixel hit a check box, so nothing was clicked. Callers assert on the result, since the
    // checks that follow would otherwise test an untouched list.
    return false;
}

// The titles the platform gives the folder's columns, as the dialog offers them.
struct Offered {
    std::wstring title;
    TShellColumnId key;
};
// Asks a provider of its own for the folder's columns and drops those with an empty title, the
// same rule the dialog is expected to follow. Its size is therefore the number of rows an
// unfiltered dialog should show.
std::vector<Offered> OfferedColumns(IItemIdList* pFolder)
{
    IKivShellColumnProviderPtr provider = TKivShellColumnProvider::Create();
    std::vector<Offered> offered;
    for (const TShellColumnId& key : provider->GetColumns(pFolder, true)) {
        TColumnInfo info = provider->GetColumnInfo(pFolder, key);
        if (!info.fTitle.empty())
            offered.push_back({info.fTitle, key});
    }
    return offered;
}

// Captions are looked up rather than written into the tests, because the platform's column titles
// depend on the display language.
std::wstring TitleOf(IItemIdList* pFolder, const TShellColumnId& pKey)
{
    return TKivShellColumnProvider::Create()->GetColumnInfo(pFolder, pKey).fTitle;
}

// Each test gets a folder with one file, a shown owner form and a dialog created with that form as
// owner. A test sets the dialog's input, then calls Run, which works the modal window from inside
// OnShow. Only the owner is freed at the end.
class ColumnDialogFocus : public testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        temp.MakeFile(L"one.txt", "1");
        folder = TKivItemIdList::Create(temp.Str());
        owner = new TForm(nullptr);
        owner->SetClientWidth(500);
        owner->SetClientHeight(500);
        owner->Show();
        Application().ProcessMessages();
        dialog = new TKivShellColumnSelectionDialog(owner);
        dialog->SetFolderIdList(folder.Get());
    }
    void TearDown() override { Free(owner); }

    // Runs the dialog; pScript runs once its window shows, with the entry list's window.
    bool Run(const std::function<void(HWND)>& pScript)
    {
        bool ran = false;
        // Execute blocks in its modal loop, so the script has to run from this event. The captured
        // references stay valid because the dialog opens and closes within this call.
        dialog->OnShow = [&](TObject*) {
            RunFor(100);
            ran = true;
            // Simulated keys go to whichever window is in the foreground, so the dialog must have
            // it before the script types.
            EXPECT_TRUE(testsupport::TakeForeground(dialog->Form()->HandleValue()));
            // An ASSERT that fails in the script leaves only the script. Control comes back here,
            // the wait below runs out and Cancel closes the window.
            pScript(dialog->ColumnsList()->HandleValue());
            // The script's last key or click closes the window; if it went astray the test fails instead
            // of waiting in the modal loop for ever.
            if (!RunFor(2000, [&] { return dialog->Form()->ModalResult() != mrNone; })) {
                ADD_FAILURE() << "the dialog did not close";
                dialog->Cancel();
            }
        };
        bool result = dialog->Execute(owner->HandleValue());
        // Catches an Execute that returns without ever showing the window, in which case none of
        // the script's checks would have run.
        EXPECT_TRUE(ran);
        return result;
    }

    testsupport::TempFolder temp;
    IItemIdListPtr folder;
    TForm* owner = nullptr;
    TKivShellColumnSelectionDialog* dialog = nullptr;
};

} // namespace

TEST_F(ColumnDialogFocus, NameStaysCheckedAndOkReturnsTheCheckedColumns)
{
    const std::wstring name = TitleOf(folder.Get(), TShellColumns::Name());
    const std::wstring size = TitleOf(folder.Get(), TShellColumns::Size());
    ASSERT_FALSE(name.empty());
    ASSERT_FALSE(size.empty());
    // Only Size is asked for. Name must come up checked all the same, which the first two rows
    // below show.
    dialog->SelectedColumns() = {TShellColumns::Size()};
    EXPECT_EQ(dialog->Version(), dialog->ClassName() + L" V1.0.0.0");
    const bool ok = Run([&](HWND list) {
        // Every titled column of the folder, the checked ones (Name, Size) first.
        std::vector<Row> rows = Rows(list);
        ASSERT_EQ(rows.size(), OfferedColumns(folder.Get()).size());
        // Rows 0 to 2 are read by index next.
        ASSERT_GE(rows.size(), 3u);
        EXPECT_TRUE(rows[0].checked && rows[1].checked);
        EXPECT_FALSE(rows[2].checked);
        // Starts at 3 so that the first pair compared is rows 2 and 3, both from the unchecked
        // part; the checked rows above follow no caption order with them. CompareStringW gives 1
        // for less, 2 for equal and 3 for greater, so a result of 3 is a pair out of order.
        for (size_t i = 3; i < rows.size(); ++i)
            EXPECT_LE(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, rows[i - 1].caption.c_str(), -1,
                                     rows[i].caption.c_str(), -1),
                      CSTR_EQUAL)
                << "the unchecked ones by caption";
        // The same list is input before Execute and output after it, so a test can't read its
        // initial choice back while the dialog is open.
        EXPECT_TRUE(dialog->SelectedColumns().empty()) << "emptied once the entries are made";

        // A click on Name's check box changes nothing; one on Size's unchecks it.
        int nameRow = RowOf(list, name);
        ASSERT_GE(nameRow, 0);
        ASSERT_TRUE(ClickCheckBox(list, nameRow));
        // The row is looked up again by caption, so the check holds even if the click moved it.
        EXPECT_TRUE(Rows(list)[static_cast<size_t>(RowOf(list, name))].checked);
        ASSERT_TRUE(ClickCheckBox(list, RowOf(list, size)));
        EXPECT_FALSE(Rows(list)[static_cast<size_t>(RowOf(list, size))].checked);

        testsupport::PressKey(VK_RETURN);
        RunFor(100);
    });
    ASSERT_TRUE(ok);
    // Size was unchecked by the click, which leaves Name as the one checked entry.
    EXPECT_EQ(dialog->SelectedColumns(), std::vector<TShellColumnId>{TShellColumns::Name()});
    const auto& deselected = dialog->DeselectedColumns();
    // Every offered column except Name counts as deselected, including those that were never
    // checked, not just the one the user unchecked.
    EXPECT_EQ(deselected.size(), OfferedColumns(folder.Get()).size() - 1);
    EXPECT_NE(std::find(deselected.begin(), deselected.end(), TShellColumns::Size()), deselected.end());
    EXPECT_EQ(dialog->Form(), nullptr) << "the window goes when the dialog closes";
}

TEST_F(ColumnDialogFocus, FilterMatchesTitlesAndWithADotCanonicalNames)
{
    const std::vector<Offered> offered = OfferedColumns(folder.Get());
    // Works out the filter's rule independently of the dialog: a title matches when it contains
    // the text in any case, and once the text has a dot, a column also matches through its
    // canonical name.
    auto expected = [&](const std::wstring& pFilter) {
        const std::wstring filter = Upper(pFilter);
        std::vector<std::wstring> titles;
        for (const Offered& o : offered)
            if (Upper(o.title).find(filter) != std::wstring::npos ||
                (filter.find(L'.') != std::wstring::npos && Upper(o.key.ToString()).find(filter) != std::wstring::npos))
                titles.push_back(o.title);
        // Both this list and the shown one are sorted, so the comparison is about which entries
        // pass the filter and not about their order.
        std::sort(titles.begin(), titles.end());
        return titles;
    };
    auto shown = [](HWND list) {
        std::vector<std::wstring> titles;
        for (const Row& r : Rows(list))
            titles.push_back(r.caption);
        std::sort(titles.begin(), titles.end());
        return titles;
    };
    const bool ok = Run([&](HWND list) {
        ASSERT_TRUE(dialog->FilterEdit()->Focused()) << "the search box comes first";
        Type({'S', 'I', 'Z', 'E'});
        ASSERT_TRUE(RunFor(1500, [&] { return shown(list) == expected(L"size"); })) << "a title filter";
        // Together with the next check this keeps the comparison from passing emptily: the filter
        // must let something through and must also remove something.
        EXPECT_FALSE(expected(L"size").empty());
        EXPECT_LT(expected(L"size").size(), offered.size());

        // "system" without a dot matches no canonical name; "system.s" matches System.Size.
        Type({VK_BACK, VK_BACK, VK_BACK, VK_BACK, 'S', 'Y', 'S', 'T', 'E', 'M'});
        ASSERT_TRUE(RunFor(1500, [&] { return shown(list) == expected(L"system"); }));
        // Adds to the text already in the box, turning "system" into "system.s".
        Type({VK_OEM_PERIOD, 'S'});
        ASSERT_TRUE(RunFor(1500, [&] { return shown(list) == expected(L"system.s"); }));
        const std::vector<std::wstring> dotted = expected(L"system.s");
        EXPECT_NE(std::find(dotted.begin(), dotted.end(), TitleOf(folder.Get(), TShellColumns::Size())), dotted.end());
        // The dot has to bring in entries that "system" alone does not, which can come only from
        // the canonical names.
        EXPECT_GT(dotted.size(), expected(L"system").size());

        // Escape in the box with text resets the filter (the dialog stays); the next one cancels it.
        testsupport::PressKey(VK_ESCAPE);
        // All entries are back once the row count equals the number of offered columns.
        ASSERT_TRUE(RunFor(500, [&] { return Rows(list).size() == offered.size(); }));
        EXPECT_EQ(dialog->FilterEdit()->Text(), L"");
        EXPECT_TRUE(IsWindowVisible(dialog->Form()->HandleValue()));
        testsupport::PressKey(VK_ESCAPE);
        RunFor(100);
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(dialog->SelectedColumns().empty());
}

TEST_F(ColumnDialogFocus, CancelLeavesNoSelection)
{
    // Two columns go in as the choice, so an empty result at the end shows that cancelling clears
    // them and does not merely leave an empty list empty.
    dialog->SelectedColumns() = {TShellColumns::Size(), TShellColumns::Attributes()};
    const bool ok = Run([&](HWND list) {
        // Checked entries come first, so the last row starts unchecked; clicking it gives the
        // dialog a change to throw away.
        ASSERT_TRUE(ClickCheckBox(list, static_cast<int>(Rows(list).size()) - 1));
        // The Cancel button, found by its caption, clicked with the mouse.
        HWND cancel = nullptr;
        // Walks the direct children of the dialog's window and compares each one's text with the
        // caption the dialog reports for its Cancel button.
        for (HWND child = GetWindow(dialog->Form()->HandleValue(), GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t text[64] = {};
            GetWindowTextW(child, text, 64);
            if (dialog->CaptionCancel() == text)
                cancel = child;
        }
        ASSERT_NE(cancel, nullptr);
        RECT r;
        GetWindowRect(cancel, &r);
        // GetWindowRect already answers in screen coordinates, so the middle can be clicked
        // without converting it.
        testsupport::ClickAtScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        RunFor(100);
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(dialog->SelectedColumns().empty());
}

TEST_F(ColumnDialogFocus, AdditionalEntryOfTheHeaderMenuAppliesTheChoiceToTheColumns)
{
    auto* view = new TKivBaseShellListView(owner);
    view->SetParent(owner);
    view->SetAlign(alClient);
    view->SetViewStyle(vsReport);
    Application().ProcessMessages();
    view->SetRootFolder(folder.Get());
    Application().ProcessMessages();
    ASSERT_TRUE(view->IsColumnVisible(TShellColumns::Name()));
    const TShellColumnId size = TShellColumns::Size();
    ASSERT_TRUE(view->IsColumnVisible(size));
    // A column the folder offers that is not shown (the view shows them all at first: one is hidden).
    TShellColumnId hidden;
    // Keeps the last column that is neither Name nor Size; if there is none, hidden stays invalid
    // and the assertion after the loop stops the test.
    for (const Offered& o : OfferedColumns(folder.Get()))
        if (o.key != TShellColumns::Name() && o.key != size)
            hidden = o.key;
    ASSERT_TRUE(hidden.IsValid());
    if (view->IsColumnVisible(hidden)) {
        ASSERT_EQ(view->SetColumnVisibility(hidden, false), -1);
    }
    ASSERT_FALSE(view->IsColumnVisible(hidden));

    classlib::TPopupMenu* menu = view->HeaderMenu();
    // The entry that opens the dialog is the last one in the header's menu.
    TMenuItem* additional = menu->Items()[menu->Items().Count() - 1];
    bool shown = false;
    // The dialog is modal and made by the view: a timer of this thread finds its window once it is up and
    // works it from there.
    struct Script {
        // A timer callback takes no user data and a lambda passed as one can't capture, so the
        // running script is reached through this static pointer.
        static Script*& Current()
        {
            static Script* current = nullptr;
            return current;
        }
        std::function<bool()> step;
    } script;
    // Returns false while the dialog is not up yet, which asks for another try at the next tick,
    // and true once its work is done.
    script.step = [&] {
        HWND dlg = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND pWnd, LPARAM pFound) {
                // The dialog is recognised as a visible window that has a list view as a direct
                // child and is owned by another window. The form holds a list view too, so the
                // owner is part of the test.
                if (IsWindowVisible(pWnd) && FindWindowExW(pWnd, nullptr, WC_LISTVIEWW, nullptr) &&
                    GetWindow(pWnd, GW_OWNER)) {
                    *reinterpret_cast<HWND*>(pFound) = pWnd;
                    // Returning FALSE ends the enumeration at the first match.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&dlg));
        if (!dlg)
            return false;
        shown = true;
        EXPECT_TRUE(testsupport::TakeForeground(dlg));
        HWND list = FindWindowExW(dlg, nullptr, WC_LISTVIEWW, nullptr);
        const int sizeRow = RowOf(list, TitleOf(folder.Get(), size));
        EXPECT_GE(sizeRow, 0);
        if (sizeRow < 0)
            return true;
        EXPECT_TRUE(Rows(list)[static_cast<size_t>(sizeRow)].checked) << "visible columns start checked";
        EXPECT_TRUE(ClickCheckBox(list, sizeRow));
        EXPECT_TRUE(ClickCheckBox(list, RowOf(list, TitleOf(folder.Get(), hidden))));
        testsupport::PressKey(VK_RETURN);
        return true;
    };
    // Must be set before the timer starts, and refers to a local, so it is cleared again once the
    // dialog is closed.
    Script::Current() = &script;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR pId, DWORD) {
        // The step pumps messages itself: this timer must not run it again meanwhile.
        Script* current = Script::Current();
        // While the step pumps messages, further ticks find null here and do nothing. The pointer
        // is put back only when the step returned false and has to be tried again.
        Script::Current() = nullptr;
        if (current && current->step())
            KillTimer(nullptr, pId);
        else
            Script::Current() = current;
    });
    // Blocks until the modal dialog closes; its message loop is what delivers the timer's ticks,
    // so the timer has to be running already.
    additional->Click();
    KillTimer(nullptr, timer);
    Script::Current() = nullptr;
    // Without this the test could go on although the script never found a dialog.
    ASSERT_TRUE(shown);
    EXPECT_FALSE(view->IsColumnVisible(size));
    EXPECT_TRUE(view->IsColumnVisible(hidden));
    EXPECT_TRUE(view->IsColumnVisible(TShellColumns::Name()));
    // The header shows the new choice.
    HWND header = reinterpret_cast<HWND>(SendMessageW(view->HandleValue(), LVM_GETHEADER, 0, 0));
    std::vector<std::wstring> captions;
    for (int i = 0; i < static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)); ++i) {
        wchar_t text[260] = {};
        HDITEMW item{};
        // The header fills in only the fields the mask names, here the text.
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        captions.push_back(text);
    }
    EXPECT_NE(std::find(captions.begin(), captions.end(), TitleOf(folder.Get(), hidden)), captions.end());
    EXPECT_EQ(std::find(captions.begin(), captions.end(), TitleOf(folder.Get(), size)), captions.end());
}

namespace {

// Columns of a folder as a test decides them: one without a title, two with "size" in theirs.
class TFixedProvider : public platform::ComObject<IKivShellColumnProvider> {
public:
    // Ignores the folder, so the entries are the same on every machine. The invalid id stands for
    // a column without a title.
    std::vector<TShellColumnId> STDMETHODCALLTYPE GetColumns(IItemIdList*, bool) override
    {
        return {TShellColumns::Name(), TShellColumns::Size(), TShellColumns::Attributes(), TShellColumns::Invalid()};
    }
    TColumnInfo STDMETHODCALLTYPE GetColumnInfo(IItemIdList*, const TShellColumnId& pKey) override
    {
        // Any key other than the three named ones gets an empty title, which is how the invalid id
        // ends up untitled.
        TColumnInfo info = TColumnInfo::Create(0, pKey);
        info.fTitle = pKey == TShellColumns::Name()         ? L"Name"
                      : pKey == TShellColumns::Size()       ? L"Size"
                      : pKey == TShellColumns::Attributes() ? L"Attribute size"
                                                            : L"";
        return info;
    }
};

} // namespace

TEST(ColumnDialog, EntriesComeFromTheFolderTheEventsAndTheApplication)
{
    Application().Initialize();
    testsupport::TempFolder temp;
    TForm owner(nullptr);
    owner.Show();
    TKivShellColumnSelectionDialog dialog(&owner);
    EXPECT_EQ(dialog.SpecialFolder(), TKivShellFolder::SF_INVALID);
    EXPECT_TRUE(dialog.MultiSelect());
    EXPECT_FALSE(dialog.Title().empty());
    dialog.SetSpecialFolder(TKivShellFolder::SF_WINDOWS);
    EXPECT_EQ(dialog.SpecialFolder(), TKivShellFolder::SF_WINDOWS);
    dialog.SetFolderIdList(TKivItemIdList::Create(temp.Str()).Get());
    dialog.SetColumnProvider(IKivShellColumnProviderPtr(new TFixedProvider));
    // The event changes the entry through its references: Size is listed under another caption and
    // Attributes is left out.
    dialog.OnColumnsAdd = [](TObject*, const TShellColumnId& pKey, std::wstring& pCaption, bool& pHide) {
        if (pKey == TShellColumns::Size())
            pCaption = L"Bytes";
        pHide = pKey == TShellColumns::Attributes();
    };
    EXPECT_EQ(dialog.AddCustomColumn(TShellColumns::CreateCustomId(7), L"Path length"), 0);
    int calls = 0;
    // Called repeatedly with an invalid key, one call per extra entry, until it sets pHide. Call 1
    // adds "Extra 1"; call 2 hides its entry, which ends the series, so "Extra 2" never appears.
    dialog.OnAdditionalColumnsAdd = [&](TObject*, const TShellColumnId& pKey, std::wstring& pCaption, bool& pHide) {
        EXPECT_FALSE(pKey.IsValid());
        ++calls;
        pCaption = L"Extra " + std::to_wstring(calls);
        pHide = calls == 2;
    };
    std::vector<Row> rows;
    dialog.OnShow = [&](TObject*) {
        // The rows are read while the window exists; the list is gone once Execute returns.
        rows = Rows(dialog.ColumnsList()->HandleValue());
        dialog.Cancel();
    };
    EXPECT_FALSE(dialog.Execute(owner.HandleValue()));
    // The untitled column is never offered; the hidden one neither; the call that ends the extras adds none.
    EXPECT_EQ(rows,
              (std::vector<Row>{{L"Name", true}, {L"Bytes", false}, {L"Extra 1", false}, {L"Path length", false}}));
    // One call for the entry that was added and one that ended the series.
    EXPECT_EQ(calls, 2);
}

TEST(ColumnDialog, WithoutCheckBoxesTheSelectedEntryIsTheChoice)
{
    Application().Initialize();
    testsupport::TempFolder temp;
    TForm owner(nullptr);
    owner.Show();
    TKivShellColumnSelectionDialog dialog(&owner);
    dialog.SetFolderIdList(TKivItemIdList::Create(temp.Str()).Get());
    dialog.SetColumnProvider(IKivShellColumnProviderPtr(new TFixedProvider));
    dialog.SetMultiSelect(false);
    dialog.SelectedColumns() = {TShellColumns::Size()};
    // Starts as true so that the check after Execute also fails if OnShow never ran.
    bool checkboxes = true;
    std::vector<std::wstring> captions;
    dialog.OnShow = [&](TObject*) {
        HWND list = dialog.ColumnsList()->HandleValue();
        checkboxes = (SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES) != 0;
        for (const Row& r : Rows(list))
            captions.push_back(r.caption);
        // Choose "Size" as a user does: a click on its row, then OK.
        const int row = RowOf(list, L"Size");
        ASSERT_GE(row, 0);
        LVITEMW state{};
        // stateMask names the bits to change and state gives their new values; LVM_SETITEMSTATE
        // reads just these two fields.
        state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
        // Lets the dialog handle whatever the selection change posted before OK is pressed.
        RunFor(50);
        for (HWND child = GetWindow(dialog.Form()->HandleValue(), GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t text[64] = {};
            GetWindowTextW(child, text, 64);
            if (dialog.CaptionOk() == text)
                SendMessageW(child, BM_CLICK, 0, 0);
        }
    };
    EXPECT_TRUE(dialog.Execute(owner.HandleValue()));
    EXPECT_FALSE(checkboxes);
    // Without check boxes nothing floats up: all entries by caption.
    EXPECT_EQ(captions, (std::vector<std::wstring>{L"Attribute size", L"Name", L"Size"}));
    EXPECT_EQ(dialog.SelectedColumns(), std::vector<TShellColumnId>{TShellColumns::Size()});
    // Deselected columns are reported only for a choice made with check boxes; here the list stays
    // empty although two entries were not chosen.
    EXPECT_TRUE(dialog.DeselectedColumns().empty());
}
