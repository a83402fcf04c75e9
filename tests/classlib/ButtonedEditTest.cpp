// The buttoned edit, the status bar, the common dialog base and the hint window, on the virtual display.
#include "classlib/ButtonedEdit.h"
#include "classlib/Dialogs.h"
#include "classlib/Forms.h"
#include "classlib/HintWindow.h"
#include "classlib/StatusBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace classlib;

namespace {

// Gives each test a fresh 400 by 300 form. The form owns the controls made with new and frees them
// in TearDown. Image lists, dialogs and hints that a test keeps on its stack go earlier, when the
// test body returns.
class Widgets : public testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        form = new TForm(nullptr);
        form->SetClientWidth(400);
        form->SetClientHeight(300);
    }
    void TearDown() override { Free(form); }
    TForm* form = nullptr;
};

// The child window under a point of a window's client area.
HWND ChildAt(HWND parent, int x, int y)
{
    // ChildWindowFromPointEx returns the parent itself when the point hits no child, and null when
    // it lies outside the parent. Both come back as null here. Hidden children are skipped, so an
    // invisible button counts as absent.
    POINT p{x, y};
    HWND child = ChildWindowFromPointEx(parent, p, CWP_SKIPINVISIBLE);
    return child == parent ? nullptr : child;
}

// Coordinates are relative to wnd's own client area. SendMessageW returns only after the window
// has handled the message, so the click counters can be checked straight afterwards.
void ClickAt(HWND wnd, int x, int y)
{
    SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

} // namespace

TEST_F(Widgets, ButtonedEditButtonsAreClickedAndKeepTheTextClear)
{
    TImageList images(form);
    images.AddIcon(LoadIconW(nullptr, IDI_APPLICATION));
    images.AddIcon(LoadIconW(nullptr, IDI_INFORMATION));
    auto* edit = new TButtonedEdit(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 200, 24);
    edit->SetImages(&images);
    edit->RightButton().SetImageIndex(0);
    edit->RightButton().SetVisible(true);
    edit->SetTextHint(L"Search");
    int right = 0, left = 0, changes = 0;
    edit->OnRightButtonClick = [&](TObject* sender) {
        EXPECT_EQ(sender, edit);
        ++right;
    };
    edit->OnLeftButtonClick = [&](TObject*) { ++left; };
    edit->OnChange = [&](TObject*) { ++changes; };
    form->Show();
    Application().ProcessMessages();

    HWND wnd = edit->HandleValue();
    RECT client;
    GetClientRect(wnd, &client);
    HWND button = ChildAt(wnd, client.right - 3, client.bottom / 2);
    ASSERT_NE(button, nullptr) << "the right button sits at the right end";
    EXPECT_EQ(ChildAt(wnd, 3, client.bottom / 2), nullptr) << "no left button while it is hidden";
    // EM_GETMARGINS packs both margins into one value: the left in the low word, the right in the
    // high word.
    DWORD margins = static_cast<DWORD>(SendMessageW(wnd, EM_GETMARGINS, 0, 0));
    EXPECT_GE(HIWORD(margins), images.Width()) << "the text keeps clear of the button";
    ClickAt(button, 5, 5);
    EXPECT_EQ(right, 1);
    // Pressed inside, released outside: no click.
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // MAKELPARAM keeps 16 bits of each coordinate, so -50 travels as 65486 and becomes -50 again
    // when read as a signed word.
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(-50, 5));
    EXPECT_EQ(right, 1);
    // A disabled button is not clicked.
    edit->RightButton().SetEnabled(false);
    ClickAt(button, 5, 5);
    EXPECT_EQ(right, 1);

    edit->LeftButton().SetImageIndex(1);
    edit->LeftButton().SetVisible(true);
    Application().ProcessMessages();
    HWND leftButton = ChildAt(wnd, 3, client.bottom / 2);
    ASSERT_NE(leftButton, nullptr);
    ClickAt(leftButton, 5, 5);
    EXPECT_EQ(left, 1);
    // Both buttons draw from the same image list, so the left margin must now equal the right one
    // measured earlier.
    EXPECT_EQ(LOWORD(SendMessageW(wnd, EM_GETMARGINS, 0, 0)), HIWORD(margins));

    edit->SetText(L"abc");
    // Exactly one also shows that setting up images, buttons and the hint raised no change event.
    EXPECT_EQ(changes, 1);
    wchar_t cue[32] = {};
    SendMessageW(wnd, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 32);
    EXPECT_EQ(std::wstring(cue), L"Search");

    // Images gone: the buttons go too.
    edit->SetImages(nullptr);
    // No messages are processed in between, so SetImages itself must hide the button before it
    // returns.
    EXPECT_EQ(ChildAt(wnd, client.right - 3, client.bottom / 2), nullptr);
}

TEST_F(Widgets, StatusBarShowsPanelsOrOneText)
{
    auto* bar = new TStatusBar(form);
    bar->SetParent(form);
    bar->AddPanel(L"Ready", 100);
    bar->AddPanel(L"3 items", 80, taRightJustify);
    form->Show();
    Application().ProcessMessages();
    EXPECT_EQ(bar->Align(), alBottom);
    EXPECT_EQ(bar->Top() + bar->Height(), form->ClientHeight());
    // With a zero count and a null array, SB_GETPARTS copies no edges and just returns the number
    // of parts.
    EXPECT_EQ(SendMessageW(bar->HandleValue(), SB_GETPARTS, 0, 0), 2);
    EXPECT_EQ(bar->PartText(0), L"Ready");
    bar->SetPanelText(0, L"Busy");
    EXPECT_EQ(bar->PartText(0), L"Busy");
    bar->SetSimplePanel(true);
    bar->SetSimpleText(L"Copying...");
    EXPECT_EQ(bar->PartText(0), L"Copying...");
    // Two panels make 0 and 1 the valid indexes. The check on 5 holds in simple mode too.
    EXPECT_THROW(bar->SetPanelText(5, L"x"), EListError);
}

namespace {

// A dialog whose window is a form with OK and Cancel; the test closes it from OnShow.
class TestDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    TModalResult Answer = mrOk;
    HWND SeenOwner = nullptr;
    bool Execute(HWND ParentWnd) override
    {
        // The form lives only for this call, so the OnShow handler may capture it by reference,
        // and its owner has to be recorded while it is shown.
        TForm window(nullptr);
        window.SetPosition(poOwnerFormCenter);
        window.OnShow = [&](TObject*) {
            SeenOwner = GetWindow(window.HandleValue(), GW_OWNER);
            // WM_NULL has no effect of its own, but a message loop that is waiting wakes for it
            // and can notice the modal result.
            PostMessageW(window.HandleValue(), WM_NULL, 0, 0);
            window.SetModalResult(Answer);
        };
        return ExecuteForm(window, ParentWnd) == mrOk;
    }
};

} // namespace

TEST_F(Widgets, CommonDialogRunsModallyOverItsParent)
{
    form->Show();
    Application().ProcessMessages();
    TestDialog dialog(form);
    std::vector<std::wstring> log;
    dialog.OnShow = [&](TObject* sender) {
        EXPECT_EQ(sender, &dialog);
        EXPECT_NE(dialog.Handle(), nullptr);
        EXPECT_FALSE(IsWindowEnabled(form->HandleValue())) << "modal: the parent is disabled";
        log.push_back(L"show");
    };
    dialog.OnClose = [&](TObject*) { log.push_back(L"close"); };
    EXPECT_TRUE(dialog.Execute(form->HandleValue()));
    EXPECT_EQ(dialog.SeenOwner, form->HandleValue());
    EXPECT_EQ(log, (std::vector<std::wstring>{L"show", L"close"}));
    EXPECT_EQ(dialog.Handle(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(form->HandleValue()));
    // The same dialog object runs a second time with its handlers still attached, so OnShow again
    // checks that the parent is disabled.
    dialog.Answer = mrCancel;
    EXPECT_FALSE(dialog.Execute(form->HandleValue()));
}

TEST_F(Widgets, HintWindowShowsItsTextInsideTheScreen)
{
    THintWindow hint(form);
    TRect size = hint.CalcHintRect(200, L"C:\\Users\\Public\\Documents\\a rather long file name.txt");
    EXPECT_LE(size.Width(), 200);
    EXPECT_GT(size.Height(), 0);
    TRect one = hint.CalcHintRect(1000, L"short");
    // Adding 1 turns the strict comparison into "not taller than" for whole pixels: equal heights
    // pass.
    EXPECT_LT(one.Height(), size.Height() + 1);
    // Asked for beyond the right edge of the screen: moved back inside.
    int screenRight = GetSystemMetrics(SM_CXSCREEN);
    // The left edge starts 10 pixels before the screen's end. On a 1024 pixel screen a hint 40
    // wide would run from 1014 to 1054, so it must shift left by at least 30.
    TRect wanted = Bounds(screenRight - 10, 100, one.Width(), one.Height());
    hint.ActivateHint(wanted, L"short");
    EXPECT_TRUE(hint.Active());
    EXPECT_TRUE(IsWindowVisible(hint.HandleValue()));
    RECT r;
    GetWindowRect(hint.HandleValue(), &r);
    EXPECT_LE(r.right, screenRight);
    EXPECT_EQ(r.bottom - r.top, one.Height());
    EXPECT_EQ(hint.Text(), L"short");
    EXPECT_EQ(GetForegroundWindow() == hint.HandleValue(), false) << "a hint never takes the focus";
    hint.ReleaseHandle();
    // IsWindowVisible is false for a hidden window and for a null or destroyed handle alike, so
    // either outcome of ReleaseHandle passes.
    EXPECT_FALSE(IsWindowVisible(hint.HandleValue()));
}
