// The application, forms and standard controls on the virtual display.
#include "classlib/ComCtrls.h"
#include "classlib/ExceptionHandler.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/MainThread.h"
#include "classlib/StdCtrls.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <iterator>
#include <vector>

using namespace classlib;

namespace {

// Handles messages until `done` holds (at most `limit` messages, so a fault ends the test instead of
// hanging it).
template <class Pred>
bool LoopUntil(Pred done, int limit = 20000)
{
    // The condition is tested before each message, so nothing is waited for when it already holds.
    for (int i = 0; i < limit && !done(); ++i)
        Application().HandleMessage();
    // Asked once more, because the last message allowed may be the one that fulfilled it; false
    // means the limit was used up.
    return done();
}

class Controls : public testing::Test {
protected:
    void SetUp() override { Application().Initialize(); }
};

} // namespace

TEST(Manifest, PerMonitorAwareWithCommonControls6)
{
    // The manifest makes the process per-monitor aware before any code of ours runs (version 2 on
    // Windows; Wine 8 reports per-monitor awareness without telling the versions apart).
    DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(context), DPI_AWARENESS_PER_MONITOR_AWARE)
        << "awareness " << GetAwarenessFromDpiAwarenessContext(context) << ", v2 "
        << AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Cue banners exist only in version 6 of the common controls.
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    // The window is made directly, without the class library, so the answer depends on the process
    // and not on TEdit.
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(SendMessageW(edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"hint")));
    DestroyWindow(edit);
}

namespace {

// A shown form with one of each standard control.
class ControlsOnAForm : public Controls {
protected:
    void SetUp() override
    {
        // The application must be initialised before the first form is made.
        Controls::SetUp();
        form = new TForm(nullptr);
        form->SetClientWidth(500);
        form->SetClientHeight(400);
        // Both handlers are set before Show, so the first showing is counted too; the fixture's
        // counters outlive the form, which TearDown frees at the latest.
        form->OnShow = [this](TObject*) { ++shown; };
        form->OnDestroy = [this](TObject*) { ++destroyed; };

        button = new TButton(form);
        check = new TCheckBox(form);
        label = new TLabel(form);
        panel = new TPanel(form);
        splitter = new TSplitter(form);
        list = new TListBox(form);
        memo = new TMemo(form);
        edit = new TEdit(form);
        pages = new TPageControl(form);
        sheet1 = new TTabSheet(form);
        sheet2 = new TTabSheet(form);
        // The sheets stay in this list for the checks, but get no parent from the loop below:
        // SetPageControl places them on the page control.
        all = {button, check, label, panel, splitter, list, memo, edit, pages, sheet1, sheet2};
        for (TWinControl* c : all)
            if (c != sheet1 && c != sheet2)
                c->SetParent(form);
        panel->SetAlign(alTop);
        splitter->SetAlign(alTop);
        // The order decides the tab indexes: sheet1 becomes page 0 and the active one, sheet2 page
        // 1. The tests rely on both.
        sheet1->SetPageControl(pages);
        sheet2->SetPageControl(pages);
        sheet1->SetCaption(L"One");
        sheet2->SetCaption(L"Two");
        button->SetBounds(10, 100, 75, 25);
        check->SetBounds(10, 130, 150, 17);
        label->SetBounds(10, 150, 100, 13);
        list->SetBounds(200, 100, 120, 100);
        memo->SetBounds(200, 210, 200, 80);
        edit->SetBounds(10, 300, 120, 21);
        pages->SetBounds(330, 100, 160, 100);

        form->Show();
        // Lets the messages caused by Show arrive. The result is not looked at here; the first
        // test checks that the form was shown exactly once.
        LoopUntil([&] { return shown > 0; }, 100);
    }
    void TearDown() override
    {
        // A test that frees the form itself must set the pointer to null, or it would be freed
        // twice.
        if (form)
            Free(form);
    }

    TForm* form = nullptr;
    int shown = 0, destroyed = 0;
    // These are set in SetUp and owned by the form: freeing the form frees them, and the pointers
    // are not to be used afterwards.
    TButton* button;
    TCheckBox* check;
    TLabel* label;
    TPanel* panel;
    TSplitter* splitter;
    TListBox* list;
    TMemo* memo;
    TEdit* edit;
    TPageControl* pages;
    TTabSheet* sheet1;
    TTabSheet* sheet2;
    std::vector<TWinControl*> all;
};

} // namespace

TEST_F(ControlsOnAForm, EveryControlIsCreatedShownAndDestroyed)
{
    EXPECT_EQ(shown, 1);
    // The window handles are noted while the controls exist, since after Free neither the controls
    // nor the form can be asked for them.
    std::vector<HWND> windows;
    for (TWinControl* c : all) {
        ASSERT_TRUE(c->HandleAllocated()) << ToUtf8(c->ClassName());
        windows.push_back(c->HandleValue());
        EXPECT_EQ(TWinControl::FindControl(c->HandleValue()), c);
        // Only the page that is not active is hidden.
        EXPECT_EQ(IsWindowVisible(c->HandleValue()) != 0, c != sheet2) << ToUtf8(c->ClassName());
    }
    windows.push_back(form->HandleValue());
    Free(form);
    form = nullptr;
    EXPECT_EQ(destroyed, 1);
    for (HWND w : windows)
        EXPECT_FALSE(IsWindow(w));
}

TEST_F(ControlsOnAForm, ButtonClickReachesOnClickAndTheHintFollowsItsText)
{
    // A click (as the platform reports it) reaches OnClick through the parent's notification.
    int clicks = 0;
    button->OnClick = [&](TObject* s) {
        EXPECT_EQ(s, button);
        ++clicks;
    };
    SendMessageW(button->HandleValue(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
    button->SetHint(L"Press me");
    button->SetShowHint(true);
    HWND tip = form->HintWindow(false);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    // A changed hint replaces the text the tip shows.
    button->SetHint(L"Press me again");
    wchar_t tipText[80] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // The tip finds a tool by the pair of owner window and id; here these are the form and the
    // button's own handle. With any other pair the text would stay empty.
    tool.hwnd = form->HandleValue();
    tool.uId = reinterpret_cast<UINT_PTR>(button->HandleValue());
    tool.lpszText = tipText;
    SendMessageW(tip, TTM_GETTEXTW, std::size(tipText), reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(tipText, L"Press me again");
    button->SetShowHint(false);
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

TEST_F(ControlsOnAForm, CheckBoxClickAndProgramChangeGoThroughStateAndOnClick)
{
    int checkClicks = 0;
    check->OnClick = [&](TObject*) { ++checkClicks; };
    SendMessageW(check->HandleValue(), BM_CLICK, 0, 0);
    EXPECT_TRUE(check->Checked());
    EXPECT_EQ(SendMessageW(check->HandleValue(), BM_GETCHECK, 0, 0), BST_CHECKED);
    check->SetChecked(false);
    EXPECT_EQ(SendMessageW(check->HandleValue(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // One call came from the click and one from SetChecked(false): a change made by the program
    // raises OnClick as well.
    EXPECT_EQ(checkClicks, 2);
}

TEST_F(ControlsOnAForm, LabelWithWordWrapGrowsWhenNarrower)
{
    label->SetCaption(L"A label with enough words in it to wrap over several lines when narrow.");
    label->SetWordWrap(true);
    label->SetWidth(300);
    // The height is measured with wrapping already on, so the later difference comes from the
    // width alone: the same text needs more lines at 80 than at 300.
    int wide = label->Height();
    label->SetWidth(80);
    EXPECT_GT(label->Height(), wide);
    wchar_t text[200];
    GetWindowTextW(label->HandleValue(), text, 200);
    EXPECT_EQ(std::wstring(text), label->Caption());
}

TEST_F(ControlsOnAForm, ListBoxKeepsItemsAndSelectionAcrossANewWindow)
{
    HWND first = list->HandleValue();
    list->Items().AddStrings(std::vector<std::wstring>{L"one", L"two", L"three"});
    EXPECT_EQ(SendMessageW(list->HandleValue(), LB_GETCOUNT, 0, 0), 3);
    list->SetItemIndex(1);
    EXPECT_EQ(list->ItemIndex(), 1);
    EXPECT_EQ(list->SelCount(), 1);
    // The selection mode is a window style fixed at creation, so the control has to make a new
    // window and carry items and selection over. The changed handle proves that this path was
    // taken.
    list->SetMultiSelect(true);
    EXPECT_NE(list->HandleValue(), first);
    EXPECT_EQ(list->Items().Count(), 3);
    EXPECT_TRUE(list->Selected(1));
    list->SetSelected(2, true);
    EXPECT_EQ(list->SelCount(), 2);
    // Items 1 and 2 are selected. Deleting item 0 moves them to 0 and 1, so the count must stay at
    // 2.
    list->Items().Delete(0);
    EXPECT_EQ(list->Items().ToStringArray(), (std::vector<std::wstring>{L"two", L"three"}));
    EXPECT_EQ(list->SelCount(), 2);
    list->SetItemHeight(20);
    EXPECT_EQ(SendMessageW(list->HandleValue(), LB_GETITEMHEIGHT, 0, 0), 20);
    list->Clear();
    EXPECT_EQ(SendMessageW(list->HandleValue(), LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlsOnAForm, MemoKeepsEmptyLinesAndItsTextAcrossANewWindow)
{
    memo->Lines().Add(L"This EventLog shows your Drag&Drop-activities.");
    memo->Lines().Add(L"");
    memo->Lines().Add(L"Please drag a file ");
    memo->Lines().Add(L"");
    memo->Lines().Add(L"");
    // The two empty lines at the end count as well: three lines with text or between text, plus
    // two, make five. They are the ones easily lost when text is split at its line breaks.
    EXPECT_EQ(memo->Lines().Count(), 5);
    EXPECT_EQ(memo->Lines()[2], L"Please drag a file ");
    memo->SetReadOnly(true);
    // Read from the window itself, to see that the property reached it and was not just stored in
    // the control.
    EXPECT_TRUE(GetWindowLongPtrW(memo->HandleValue(), GWL_STYLE) & ES_READONLY);
    memo->SetEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(memo->HandleValue()));
    memo->SetWordWrap(false); // re-creates the window: the text stays
    EXPECT_EQ(memo->Lines().Count(), 5);
    memo->Lines().Clear();
    EXPECT_EQ(memo->Lines().Count(), 0);
}

TEST_F(ControlsOnAForm, EditTextBothWaysAndTheChangeEvent)
{
    int changes = 0;
    edit->OnChange = [&](TObject*) { ++changes; };
    edit->SetText(L"typed");
    // At least one, as the test leaves open how many notifications a single change of the text may
    // cause.
    EXPECT_GE(changes, 1);
    wchar_t text[40] = {};
    GetWindowTextW(edit->HandleValue(), text, 40);
    EXPECT_STREQ(text, L"typed");
    // This goes past the control straight to its window, as typing would, so Text must give what
    // the window holds and not the string last set.
    SetWindowTextW(edit->HandleValue(), L"from the user");
    EXPECT_EQ(edit->Text(), L"from the user");
    edit->SetTextHint(L"Search");
    wchar_t hint[40] = {};
    SendMessageW(edit->HandleValue(), EM_GETCUEBANNER, reinterpret_cast<WPARAM>(hint), 40);
    EXPECT_STREQ(hint, L"Search");
}

TEST_F(ControlsOnAForm, PageControlSwitchesPagesAsTheUserDoes)
{
    EXPECT_EQ(SendMessageW(pages->HandleValue(), TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(pages->ActivePage(), sheet1);
    int pageChanges = 0;
    pages->OnChange = [&](TObject*) { ++pageChanges; };
    // Setting the selection by message does not make the tab control send TCN_SELCHANGE, as a
    // user's click does. The test therefore sends that notification to the parent itself; the page
    // control must take the new page from the tab now selected.
    SendMessageW(pages->HandleValue(), TCM_SETCURSEL, 1, 0);
    NMHDR hdr{pages->HandleValue(), static_cast<UINT_PTR>(GetDlgCtrlID(pages->HandleValue())), TCN_SELCHANGE};
    SendMessageW(form->HandleValue(), WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
    EXPECT_EQ(pages->ActivePage(), sheet2);
    EXPECT_EQ(pageChanges, 1);
    EXPECT_TRUE(IsWindowVisible(sheet2->HandleValue()));
    EXPECT_FALSE(IsWindowVisible(sheet1->HandleValue()));
}

TEST_F(ControlsOnAForm, PageControlShowsImagesAndDropsADeletedPage)
{
    // Lives shorter than the page control, which TearDown frees only after the test's body has
    // ended; hence the SetImages(nullptr) at the end.
    TCustomImageList images(nullptr);
    images.AddIcon(LoadIconW(nullptr, IDI_APPLICATION));
    pages->SetImages(&images);
    sheet2->SetImageIndex(0);
    TCITEMW item{};
    item.mask = TCIF_IMAGE;
    SendMessageW(pages->HandleValue(), TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iImage, 0);
    // A change of the list that replaces its handle reaches the control.
    HIMAGELIST before = images.Handle();
    // Picks whichever depth is not in use, so it is a real change whatever the default is. The
    // assertion below makes sure that the handle was in fact replaced, without which the next
    // check would prove nothing.
    images.SetColorDepth(images.ColorDepth() == cd32Bit ? cd24Bit : cd32Bit);
    ASSERT_NE(images.Handle(), before);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(pages->HandleValue(), TCM_GETIMAGELIST, 0, 0)), images.Handle());
    // The page is deleted directly although the form owns it, so it must leave both the page
    // control and its owner. Otherwise the tab would stay, or TearDown would delete the page
    // again.
    delete sheet1;
    EXPECT_EQ(pages->PageCount(), 1);
    EXPECT_EQ(SendMessageW(pages->HandleValue(), TCM_GETITEMCOUNT, 0, 0), 1);
    pages->SetImages(nullptr);
}

TEST_F(Controls, ExceptionInAnEventHandlerReachesTheApplicationAndTheLoopGoesOn)
{
    std::vector<std::wstring> seen;
    // The application outlives this test, while the handler refers to the local vector; it is
    // therefore taken off before the test ends.
    Application().OnException = [&](TObject*, std::exception_ptr e) { seen.push_back(ExceptionMessage(e)); };
    auto* form = new TForm(nullptr);
    auto* button = new TButton(form);
    button->SetParent(form);
    int clicks = 0;
    button->OnClick = [&](TObject*) {
        ++clicks;
        throw EInvalidOpException(L"handler failed");
    };
    form->Show();
    // SendMessageW returns only after the handler has run. The exception must be caught on the
    // way, inside the window's message handling, and has been reported by the time the call
    // returns.
    SendMessageW(button->HandleValue(), BM_CLICK, 0, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], L"handler failed");

    // The loop goes on: a posted click and a queued call still arrive.
    PostMessageW(button->HandleValue(), BM_CLICK, 0, 0);
    bool queued = false;
    Queue([&] { queued = true; });
    // Both are awaited together, as the order in which the posted click and the queued call arrive
    // does not matter.
    EXPECT_TRUE(LoopUntil([&] { return clicks == 2 && queued; }));
    EXPECT_EQ(seen.size(), 2u);

    // A timer's handler that raises goes the same way.
    TTimer timer(nullptr);
    timer.SetInterval(1);
    timer.OnTimer = [&](TObject*) {
        // Switched off before the throw, so that a single exception is added and the count stops
        // at exactly 3.
        timer.SetEnabled(false);
        throw EInvalidOpException(L"timer failed");
    };
    EXPECT_TRUE(LoopUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen.back(), L"timer failed");
    Application().OnException = nullptr;
    Free(form);
}

TEST_F(Controls, TimersFireInOrderOfTheirIntervalsAndStop)
{
    TTimer fast(nullptr);
    TTimer slow(nullptr);
    std::vector<char> fired;
    fast.SetInterval(5);
    slow.SetInterval(200);
    fast.OnTimer = [&](TObject* s) {
        EXPECT_EQ(s, &fast);
        fired.push_back('f');
    };
    slow.OnTimer = [&](TObject*) {
        fired.push_back('s');
        slow.SetEnabled(false);
    };
    // Every tick adds a letter, so the vector keeps the order of firing; the loop ends with the
    // first 's'.
    EXPECT_TRUE(LoopUntil([&] { return std::find(fired.begin(), fired.end(), 's') != fired.end(); }));
    // By the time the slow timer fired once, the fast one fired already.
    EXPECT_EQ(fired.front(), 'f');
    fast.SetEnabled(false);
    size_t count = fired.size();
    // Disabled timers fire no more: a later timer comes first.
    TTimer marker(nullptr);
    // Ten times the interval of the fast timer: if that one were still running, it would have had
    // time to add to the vector before the marker fires.
    marker.SetInterval(50);
    bool markerFired = false;
    marker.OnTimer = [&](TObject*) { markerFired = true; };
    EXPECT_TRUE(LoopUntil([&] { return markerFired; }));
    EXPECT_EQ(fired.size(), count);
}

TEST_F(Controls, RunUntilTheMainFormClosesAndModalForms)
{
    TApplication& app = Application();
    struct MainForm : TForm {
        using TForm::TForm;
    };
    // The first form created this way becomes the application's main form; closing it is what ends
    // Run.
    auto* main = app.CreateForm<MainForm>();
    ASSERT_EQ(app.MainForm(), main);
    bool closed = false, destroyed = false;
    TModalResult modalResult = mrNone;
    main->OnClose = [&](TObject*, TCloseAction& action) {
        closed = true;
        EXPECT_EQ(action, caHide);
    };
    main->OnDestroy = [&](TObject*) { destroyed = true; };
    main->OnShow = [&](TObject*) {
        // From the running loop: a modal dialog that a queued click ends with OK, then close the window.
        Queue([&] {
            TForm dialog(nullptr);
            auto* ok = new TButton(&dialog);
            ok->SetParent(&dialog);
            ok->SetModalResult(mrOk);
            // Queued before ShowModal, which does not return until the dialog has a result. The
            // call is carried out by the dialog's own loop; queued afterwards it would come too
            // late.
            Queue([ok] { ok->Click(); });
            modalResult = dialog.ShowModal();
            EXPECT_FALSE(dialog.Visible());
            // The main form is disabled while the dialog is open and must accept input again once
            // ShowModal has returned.
            EXPECT_TRUE(IsWindowEnabled(main->HandleValue()));
            // Posted instead of sent, so the main form closes from the loop, after this queued
            // call has returned and the dialog on its stack is gone.
            PostMessageW(main->HandleValue(), WM_CLOSE, 0, 0);
        });
    };
    app.SetMainFormOnTaskbar(true);
    app.Run();
    EXPECT_EQ(modalResult, mrOk);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(destroyed);
    // Run has freed the form, so the local pointer main is no longer valid; only the flags and the
    // application are asked from here on.
    EXPECT_EQ(app.MainForm(), nullptr);
    EXPECT_EQ(app.ComponentCount(), 0);
}

TEST(ListBoxWithoutWindow, SelectionFollowsItsItemThroughInsertsAndDeletes)
{
    for (bool multiSelect : {false, true}) {
        SCOPED_TRACE(multiSelect ? "multi-select" : "single-select");
        // Without a parent no window holds the items, so the box must itself keep the selection in
        // step with them.
        TListBox box(nullptr);
        box.SetMultiSelect(multiSelect);
        box.Items().AddStrings(std::vector<std::wstring>{L"a", L"b", L"c", L"d"});
        box.SetItemIndex(2);
        // The selection belongs to the item "c" and not to the index: the insert moves it from 2
        // to 3, and the two deletes below bring it to 1, leaving b, c, d.
        box.Items().Insert(0, L"x");
        EXPECT_EQ(box.ItemIndex(), 3);
        EXPECT_TRUE(box.Selected(3));
        EXPECT_FALSE(box.Selected(2));
        box.Items().Delete(0);
        box.Items().Delete(0);
        EXPECT_EQ(box.ItemIndex(), 1);
        EXPECT_TRUE(box.Selected(1));
        EXPECT_EQ(box.SelCount(), 1);
        // Replacing an item's text is neither a delete nor an insert to the outside: the item
        // stays selected.
        box.Items().SetStrings(1, L"C");
        EXPECT_TRUE(box.Selected(1));
        box.Items().Delete(1);
        // When the selected item itself goes, the selection does not pass to its neighbour "d",
        // which now has index 1.
        EXPECT_EQ(box.ItemIndex(), -1);
        EXPECT_EQ(box.SelCount(), 0);
    }
}
