// Working a shell list as a user does: keys and clicks through the system's input queue on a real window
// over the test's own folder; the effect is checked on disk and read back through the control
// (LVM_GETITEMTEXTW, LVM_GETSELECTEDCOUNT).
#include "listview/ShellControls.ShellList.h"

#include "classlib/Forms.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "support/Foreground.h"
#include "support/Pointer.h"
#include "support/Pump.h"
#include "support/TempFolder.h"
#include "MenuTyper.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace navora;
namespace fs = std::filesystem;

namespace {

// One firing of the list's OnOperation event, kept by value so that a test can compare the
// operation set, the files and the destination long after the handler has returned.
struct Operation {
    TKivShellOperations operations;
    std::vector<std::wstring> files;
    std::wstring destination;
};

// A list over a folder with two files and a sub-folder, its window in the foreground.
struct ListWindow {
    // Declared first and so destroyed last: the destructor body frees the form, and the list's
    // window with it, before the folder the list shows is released.
    testsupport::TempFolder temp;
    classlib::TForm* form;
    TKivShellList* list;
    // Filled by the OnOperation handler in the order the events fire. Nothing empties it between
    // the steps of a test, so a test either looks at back() or calls clear() before the step it
    // wants to count.
    std::vector<Operation> operations;

    // The order matters: the files exist before SetPath, so the first reading of the folder finds
    // three entries, and the handler is attached before the list has a path. The handler captures
    // this, so a ListWindow has to stay where it was constructed and must not be copied or moved.
    ListWindow()
    {
        classlib::Application().Initialize();
        temp.MakeFile(L"a.txt", "a");
        temp.MakeFile(L"b.txt", "b");
        temp.MakeFolder(L"sub");
        form = new classlib::TForm(nullptr);
        form->SetBounds(40, 40, 620, 420);
        list = new TKivShellList(form);
        list->SetPersistViewSettings(TKivPersistViewSettings::None);
        list->SetParent(form);
        list->SetAlign(classlib::alClient);
        list->OnOperation = [this](classlib::TObject*, TKivShellOperations pOperations,
                                   const classlib::TStrings& pFiles, const std::wstring& pDestination) {
            operations.push_back({pOperations, pFiles.ToStringArray(), pDestination});
        };
        form->Show();
        list->SetPath(temp.Str());
        Pump();
    }
    ~ListWindow() { classlib::Free(form); }

    void Pump()
    {
        // The condition is never true, so this pumps messages for the full 50 ms. It lets posted
        // work settle where there is no state to wait for; where there is one, Until is the better
        // choice.
        testsupport::PumpUntil([] { return false; }, 50);
    }
    HWND Wnd() { return list->Handle(); }
    int Count() { return static_cast<int>(SendMessageW(Wnd(), LVM_GETITEMCOUNT, 0, 0)); }
    // Reads the caption through the window message and not through the list's item objects, so a
    // test sees what the control itself would report. The zeroed LVITEMW leaves iSubItem at 0, the
    // caption column. The buffer holds 259 characters and the terminator; it starts zeroed, so a
    // row that yields nothing gives an empty string.
    std::wstring Text(int pItem)
    {
        wchar_t text[260] = {};
        LVITEMW item{};
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(Wnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(pItem), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    std::vector<std::wstring> Captions()
    {
        std::vector<std::wstring> result;
        for (int i = 0; i < Count(); ++i)
            result.push_back(Text(i));
        return result;
    }
    // The row whose caption begins with the text (a caption may hide the extension), or -1.
    int Row(const std::wstring& pStart)
    {
        // rfind with position 0 can match at the start only, which makes it a case-sensitive
        // prefix test. The first matching row wins, so the text must be unique as a beginning: "b"
        // finds b.txt and not "sub", where the b stands at the end.
        for (int i = 0; i < Count(); ++i)
            if (Text(i).rfind(pStart, 0) == 0)
                return i;
        return -1;
    }
    int SelectedCount() { return static_cast<int>(SendMessageW(Wnd(), LVM_GETSELECTEDCOUNT, 0, 0)); }
    // Replaces the selection with the named rows. The ASSERT needs a function returning void and
    // leaves only Select when a name is missing; the calling test goes on with whatever was
    // selected up to then.
    void Select(std::initializer_list<const wchar_t*> pNames)
    {
        list->ClearSelection();
        for (const wchar_t* name : pNames) {
            const int row = Row(name);
            ASSERT_GE(row, 0) << fs::path(name).string();
            list->Items()[row]->SetSelected(true);
            // The focus moves along with each name, so the last one given ends up as the focused
            // row while the earlier ones stay selected.
            list->SetItemFocused(list->Items()[row]);
        }
        Pump();
    }
    // A screen point inside the row's label, for the pointer and for the drop calls. A label with
    // left 20, top 40 and bottom 58 gives the client point (28, 49), which is then moved to screen
    // coordinates.
    POINT RowPoint(int pRow)
    {
        RECT r{};
        // LVM_GETITEMRECT reads the wanted part of the item from the left field on input and
        // overwrites it with the result, so this must be set before the message is sent.
        r.left = LVIR_LABEL;
        SendMessageW(Wnd(), LVM_GETITEMRECT, static_cast<WPARAM>(pRow), reinterpret_cast<LPARAM>(&r));
        POINT p{r.left + 8, (r.top + r.bottom) / 2};
        ClientToScreen(Wnd(), &p);
        return p;
    }
    // Runs the messages until the condition holds (3 s at most).
    template <class Pred>
    bool Until(Pred pDone)
    {
        // Callers that ignore the result check the state themselves in the next lines, so a
        // timeout shows up there as a failed expectation.
        return testsupport::PumpUntil(pDone, 3000);
    }
};

// Presses the keys in the given order and releases them in reverse, so {VK_CONTROL, 'A'} becomes
// Ctrl down, A down, A up, Ctrl up and the modifier is held around the letter. The input goes to
// whichever window has the keyboard focus, hence the fixtures' foreground check. The call returns
// once the events are queued; the test has to pump messages before it can see an effect.
void PressKeys(std::initializer_list<WORD> pChord)
{
    std::vector<INPUT> input;
    for (WORD key : pChord) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        input.push_back(down);
    }
    for (auto key = std::rbegin(pChord); key != std::rend(pChord); ++key) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *key;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(up);
    }
    // One call for the whole chord: SendInput does not let other keyboard or mouse input come in
    // between the events of a single call.
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

void TypeText(const std::wstring& pText)
{
    for (wchar_t c : pText) {
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_KEYBOARD;
        // With KEYEVENTF_UNICODE the character travels in wScan and wVk stays 0, so the typed text
        // does not depend on the keyboard layout of the machine.
        in[0].ki.wScan = in[1].ki.wScan = c;
        in[0].ki.dwFlags = KEYEVENTF_UNICODE;
        in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof(INPUT));
    }
}

// Answers the first message box or confirmation dialog that shows with Enter (its default button), from a
// thread of its own: the test's thread is inside the dialog's loop.
class DialogAnswerer {
public:
    DialogAnswerer()
        : fThread([this] {
              // Up to 500 rounds of 10 ms, so the search for a dialog gives up after about five
              // seconds, or earlier once the destructor sets fStop.
              for (int i = 0; i < 500 && !fStop; ++i) {
                  HWND box = FindWindowW(L"#32770", nullptr);
                  if (box && IsWindowVisible(box)) {
                      Sleep(200);
                      // Enter goes to the window in front, so the dialog is brought there before
                      // the key is sent.
                      SetForegroundWindow(box);
                      PressKeys({VK_RETURN});
                      // Says that Enter was sent to a visible dialog, not that the dialog has
                      // closed; a test still waits for the effect on disk.
                      fAnswered = true;
                      return;
                  }
                  Sleep(10);
              }
          })
    {
    }
    // The join keeps the thread from outliving the flags it reads and writes. A dialog already
    // found is still answered first, since fStop is looked at only between rounds.
    ~DialogAnswerer()
    {
        fStop = true;
        fThread.join();
    }
    bool Answered() const { return fAnswered; }

private:
    std::atomic<bool> fStop{false};
    std::atomic<bool> fAnswered{false};
    // Declared after the two flags on purpose: members are initialised in declaration order, and
    // the thread starts running at once and reads fStop.
    std::thread fThread;
};

class ShellListInteractionFocus : public testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no keys are sent to some
    // other program's window when the foreground cannot be taken.
    void SetUp() override { ASSERT_TRUE(testsupport::TakeForeground(w.form->Handle())); }
    // A member placed before w, so its constructor moves the pointer before the list's window is
    // created and shown. The point lies well away from the form, which starts at (40, 40) and
    // measures 620 by 420.
    struct PointerAway {
        PointerAway() { testsupport::MovePointer({1270, 1010}); }
    } pointerAway;
    ListWindow w;
};

} // namespace

TEST_F(ShellListInteractionFocus, F2AndANewNameRenamesTheFileAndNamesTheRulesRefuseRenameNothing)
{
    w.Select({L"a"});
    PressKeys({VK_F2});
    ASSERT_TRUE(w.Until([&] { return w.list->IsEditing(); }));
    testsupport::PumpUntil([] { return false; }, 100); // the name part before the extension is selected
    TypeText(L"renamed");
    PressKeys({VK_RETURN});
    ASSERT_TRUE(w.Until([&] { return fs::exists(w.temp.Path() / L"renamed.txt"); }));
    EXPECT_FALSE(fs::exists(w.temp.Path() / L"a.txt"));
    w.Pump();
    EXPECT_GE(w.Row(L"renamed"), 0);
    ASSERT_FALSE(w.operations.empty());
    EXPECT_EQ(w.operations.back().operations, (TKivShellOperations{sopRename}));

    // A device name, a trailing dot or blank, a delimiter: refused, nothing renamed or made.
    const std::vector<std::wstring> before = w.Captions();
    // Accepting the last name would move the file out to the parent folder; the check for b.txt at
    // the end of each round catches that as well as a rename in place.
    for (const wchar_t* name : {L"CON", L"b.", L"b ", L"..\\b"}) {
        w.Select({L"b"});
        PressKeys({VK_F2});
        ASSERT_TRUE(w.Until([&] { return w.list->IsEditing(); })) << fs::path(name).string();
        HWND editor = reinterpret_cast<HWND>(SendMessageW(w.Wnd(), LVM_GETEDITCONTROL, 0, 0));
        // Selects the whole caption, so the typed name replaces it entirely. The first rename
        // above leaves the editor's own selection alone, which is why typing "renamed" there keeps
        // the .txt.
        SendMessageW(editor, EM_SETSEL, 0, -1);
        TypeText(name);
        PressKeys({VK_RETURN});
        // A refusal leaves nothing to wait for, so the test gives a wrong rename a fixed 300 ms to
        // happen.
        testsupport::PumpUntil([] { return false; }, 300);
        // The editor may still be open after a refusal or may have closed by itself. Escape is
        // sent only in the first case, and the wait after it makes the next round start without an
        // editor.
        if (w.list->IsEditing())
            PressKeys({VK_ESCAPE});
        w.Until([&] { return !w.list->IsEditing(); });
        EXPECT_TRUE(fs::exists(w.temp.Path() / L"b.txt")) << fs::path(name).string();
    }
    std::vector<std::wstring> onDisk;
    for (const auto& entry : fs::directory_iterator(w.temp.Path()))
        onDisk.push_back(entry.path().filename().wstring());
    // directory_iterator promises no order, so the names are sorted before they are compared with
    // the expected list.
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, (std::vector<std::wstring>{L"b.txt", L"renamed.txt", L"sub"}));
    EXPECT_EQ(w.Captions(), before);
}

TEST_F(ShellListInteractionFocus, DeleteOnASelectionDeletesItsFilesAfterTheConfirmation)
{
    w.Select({L"a", L"b"});
    {
        // Has to be running before Delete is pressed: once the pump handles the key, the
        // confirmation's own loop holds this thread. The end of the block joins the answering
        // thread before the files are checked.
        DialogAnswerer answer;
        PressKeys({VK_DELETE});
        w.Until([&] { return !fs::exists(w.temp.Path() / L"a.txt"); });
        EXPECT_TRUE(answer.Answered()) << "the shell asked nothing";
    }
    EXPECT_FALSE(fs::exists(w.temp.Path() / L"a.txt"));
    EXPECT_FALSE(fs::exists(w.temp.Path() / L"b.txt"));
    EXPECT_TRUE(w.Until([&] { return w.Count() == 1; })) << w.Count();
    EXPECT_EQ(w.Text(0), L"sub");
    // Two files deleted together count as one operation that names both, not as one event for each
    // file.
    ASSERT_EQ(w.operations.size(), 1u);
    EXPECT_EQ(w.operations[0].operations, (TKivShellOperations{sopDelete, sopRemove}));
    EXPECT_EQ(w.operations[0].files.size(), 2u);

    // Read-only: Delete does nothing.
    w.list->SetReadOnly(true);
    // "sub" is the only row left after the first half. The selection still works on a read-only
    // list; what must have no effect is the key.
    w.Select({L"sub"});
    PressKeys({VK_DELETE});
    testsupport::PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(fs::is_directory(w.temp.Path() / L"sub"));
}

TEST_F(ShellListInteractionFocus, EnterBackspaceAndCtrlAMoveAndSelectAsInAFileManager)
{
    w.Select({L"sub"});
    PressKeys({VK_RETURN});
    ASSERT_TRUE(w.Until([&] { return fs::path(w.list->Path()) == w.temp.Path() / L"sub"; }))
        << fs::path(w.list->Path());
    // The sub-folder is made empty, so the count shows that the rows of the parent are gone and
    // not just that the path has changed.
    EXPECT_EQ(w.Count(), 0);
    PressKeys({VK_BACK});
    ASSERT_TRUE(w.Until([&] { return fs::path(w.list->Path()) == w.temp.Path(); })) << fs::path(w.list->Path());
    EXPECT_EQ(w.Count(), 3);
    PressKeys({VK_CONTROL, 'A'});
    EXPECT_TRUE(w.Until([&] { return w.SelectedCount() == 3; })) << w.SelectedCount();

    // " .. " alone: Enter (the default command) goes up.
    w.list->SetShowParentFolder(true);
    // With the parent entry switched on, the empty sub-folder shows exactly one row, and the
    // default command on that row leads back to the test's folder. The path is compared right
    // after the call, without pumping.
    w.list->SetPath((w.temp.Path() / L"sub").wstring());
    w.Pump();
    ASSERT_EQ(w.Count(), 1);
    w.list->Items()[0]->SetSelected(true);
    EXPECT_TRUE(w.list->InvokeCommandOnSelected(TShellAction::saDefault));
    EXPECT_EQ(fs::path(w.list->Path()), w.temp.Path());

    // With nothing selected there is nothing to act on, and the call reports that by returning
    // false.
    w.list->ClearSelection();
    EXPECT_FALSE(w.list->InvokeCommandOnSelected(TShellAction::saDefault));
}

TEST_F(ShellListInteractionFocus, CreateDirEditsTheNewFolderAndNamesTheRulesRefuseMakeNothing)
{
    // The second argument asks for the caption editor on the new item. The folder is already on
    // disk when the call returns, so Escape afterwards ends the editing only.
    EXPECT_TRUE(w.list->CreateDir(L"Fresh", true));
    EXPECT_TRUE(fs::is_directory(w.temp.Path() / L"Fresh"));
    EXPECT_TRUE(w.list->IsEditing());
    ASSERT_NE(w.list->Selected(), nullptr);
    EXPECT_EQ(w.list->Selected()->Caption(), L"Fresh");
    PressKeys({VK_ESCAPE});
    w.Until([&] { return !w.list->IsEditing(); });

    // A default-constructed directory_iterator is the end iterator, so the distance is the number
    // of entries. Taken after "Fresh" was made, it must stay the same through the refused names.
    const int before = static_cast<int>(std::distance(fs::directory_iterator(w.temp.Path()), fs::directory_iterator()));
    // The first two names point outside the folder, NUL and COM1 are device names, and the last
    // two end in a dot or a blank, which Win32 strips: "dot." would turn up on disk as "dot".
    for (const wchar_t* name : {L"..", L"..\\out", L"NUL", L"COM1", L"dot.", L"blank "})
        EXPECT_FALSE(w.list->CreateDir(name, false)) << fs::path(name).string();
    EXPECT_EQ(std::distance(fs::directory_iterator(w.temp.Path()), fs::directory_iterator()), before);
    // The entry count cannot see this one: "..\out" would have been made beside the test's folder,
    // not in it.
    EXPECT_FALSE(fs::exists(w.temp.Path().parent_path() / L"out"));
}

TEST_F(ShellListInteractionFocus, CtrlXMarksTheItemCutEscapeClearsItAndCtrlCPutsTheFileOnTheClipboard)
{
    const int a = w.Row(L"a");
    // Asks the control for the cut state, the one that draws an item faded, so the test checks
    // what the user would see and not a flag kept by the list.
    auto cutState = [&](int pRow) {
        return (SendMessageW(w.Wnd(), LVM_GETITEMSTATE, static_cast<WPARAM>(pRow), LVIS_CUT) & LVIS_CUT) != 0;
    };
    w.Select({L"a"});
    PressKeys({VK_CONTROL, 'X'});
    EXPECT_TRUE(w.Until([&] { return cutState(a); }));
    ASSERT_FALSE(w.operations.empty());
    EXPECT_EQ(w.operations.back().operations, (TKivShellOperations{sopCut}));
    PressKeys({VK_ESCAPE});
    EXPECT_TRUE(w.Until([&] { return !cutState(a); }));

    w.Select({L"b"});
    PressKeys({VK_CONTROL, 'C'});
    const std::wstring b = (w.temp.Path() / L"b.txt").wstring();
    std::vector<std::wstring> onClipboard;
    // The clipboard is read afresh in each round, since the copy happens only when the pumped key
    // message is handled and OleGetClipboard can fail while another program has the clipboard
    // open. The last result stays in onClipboard for the comparison after the wait.
    w.Until([&] {
        platform::ComPtr<IDataObject> data;
        if (SUCCEEDED(OleGetClipboard(data.Put())) && data)
            onClipboard = GetFileNamesFromDataObject(data.Get());
        return onClipboard == std::vector<std::wstring>{b};
    });
    EXPECT_EQ(onClipboard, std::vector<std::wstring>{b});
    EXPECT_EQ(w.operations.back().operations, (TKivShellOperations{sopCopy}));
    EXPECT_EQ(w.operations.back().files, std::vector<std::wstring>{b});
}

TEST_F(ShellListInteractionFocus, AltArrowsMoveInTheHistoryAndF5ReadsTheFolderAgain)
{
    const fs::path sub = w.temp.Path() / L"sub";
    // Waits until the list has reached the folder, because the keys are only queued when PressKeys
    // returns.
    auto at = [&](const fs::path& pFolder) { return w.Until([&] { return fs::path(w.list->Path()) == pFolder; }); };
    w.Select({L"sub"});
    PressKeys({VK_RETURN});
    ASSERT_TRUE(at(sub));
    // Back and up both lead from sub to the test's folder, so the forward step between them is
    // what tells the history apart: Enter to sub, Alt+Left to the folder, Alt+Right to sub again,
    // Alt+Up to the folder.
    PressKeys({VK_MENU, VK_LEFT});
    EXPECT_TRUE(at(w.temp.Path())) << fs::path(w.list->Path());
    PressKeys({VK_MENU, VK_RIGHT});
    EXPECT_TRUE(at(sub)) << fs::path(w.list->Path());
    PressKeys({VK_MENU, VK_UP});
    EXPECT_TRUE(at(w.temp.Path())) << fs::path(w.list->Path());

    // Without this the list could pick up the new file by itself, and F5 would prove nothing. The
    // 300 ms wait and the missing row show that it did not.
    w.list->SetAutomaticRefresh(false);
    w.temp.MakeFile(L"later.txt", "x");
    testsupport::PumpUntil([] { return false; }, 300);
    EXPECT_LT(w.Row(L"later"), 0);
    PressKeys({VK_F5});
    EXPECT_TRUE(w.Until([&] { return w.Row(L"later") >= 0; }));
}

TEST(ShellListInteraction, APictureGoesBehindTheItemsFromAFileOfItsOwnThatGoesWithIt)
{
    // Kept outside the block because the name is needed after the ListWindow has been destroyed,
    // to see that its file went too.
    std::wstring file;
    {
        ListWindow w;
        classlib::TPicture picture;
        picture.Bitmap().SetSize(40, 30);
        w.list->SetBackgroundPicture(picture);
        file = w.list->BackgroundImage();
        ASSERT_FALSE(file.empty());
        // The file name carries the window handle as a decimal number, so lists open at the same
        // time get different files.
        EXPECT_NE(fs::path(file).filename().wstring().find(L"TKivShellListBackgroundImage_Temp" +
                                                           std::to_wstring(reinterpret_cast<std::uintptr_t>(w.Wnd()))),
                  std::wstring::npos);
        EXPECT_TRUE(fs::exists(file));
        // An empty picture takes the background away: the image name becomes empty and the file is
        // deleted at once.
        w.list->SetBackgroundPicture(classlib::TPicture());
        EXPECT_TRUE(w.list->BackgroundImage().empty());
        EXPECT_FALSE(fs::exists(file));

        // Set again so that there is a file on disk when the block ends and the list is freed with
        // the picture still in use.
        w.list->SetBackgroundPicture(picture);
        file = w.list->BackgroundImage();
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(file)) << "the picture's file outlived the list";
}

// The info tip the control asks for (as its notification reaches the list): the shell's tip of the item,
// the path of " .. ", and what OnInfoTip makes of it.
TEST(ShellListInteraction, InfoTipsAreTheShellsTipsTheParentsPathAndWhatOnInfoTipMakesOfThem)
{
    ListWindow w;
    w.list->SetShowParentFolder(true);
    w.Pump();
    // Builds the request the control makes when the pointer rests on a row and sends it straight
    // to the list as CN_NOTIFY, so the test needs no hovering. The buffer starts empty and the
    // list writes the tip into it through pszText.
    auto tipOf = [&](int pRow) {
        wchar_t text[1024] = {};
        NMLVGETINFOTIPW nm{};
        nm.hdr.hwndFrom = w.Wnd();
        nm.hdr.code = LVN_GETINFOTIPW;
        nm.pszText = text;
        nm.cchTextMax = 1024;
        nm.iItem = pRow;
        SendMessageW(w.Wnd(), classlib::CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
        return std::wstring(text);
    };
    ASSERT_EQ(w.Text(0), L" .. ");
    EXPECT_EQ(fs::path(tipOf(0)), w.temp.Path().parent_path());
    const int a = w.Row(L"a");
    w.list->Items()[a]->SubItems(); // its data is loaded, as once painted
    // The expected text comes from a separate navigator on the same file, as the shell's tip
    // varies with the system and its language and cannot be written into the test.
    TNavora navigator((w.temp.Path() / L"a.txt").wstring());
    const std::wstring shellTip = navigator.GetInfoTip(false);
    EXPECT_EQ(tipOf(a), shellTip);
    // The handler receives the finished tip by reference and may change it; here it puts brackets
    // around it, which shows that the parent row's path passes through the event as well.
    w.list->OnInfoTip = [](classlib::TObject*, classlib::TListItem*, std::wstring& pTip) { pTip = L"[" + pTip + L"]"; };
    EXPECT_EQ(fs::path(tipOf(0)), fs::path(L"[" + w.temp.Path().parent_path().wstring() + L"]"));
}

// ----- With the pointer

namespace {

class ShellListInteractionPointer : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testsupport::TakeForeground(w.form->Handle())); }
    struct PointerAway {
        PointerAway() { testsupport::MovePointer({1270, 1010}); }
    } pointerAway;
    ListWindow w;
};

// A click of the button at a screen point, through the input queue.
void ClickWith(POINT pAt, DWORD pDown, DWORD pUp)
{
    // The button events carry no position and act wherever the pointer is, so it has to be moved
    // to the point first.
    testsupport::MovePointer(pAt);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = pDown;
    in[1].mi.dwFlags = pUp;
    SendInput(2, in, sizeof(INPUT));
}

} // namespace

TEST_F(ShellListInteractionPointer, RightClickOnTheBackgroundNewFolderThenANameAndEnter)
{
    TKivBackgroundContextMenu* menu = w.list->BackgroundContextMenu();
    ASSERT_TRUE(menu->MenuItemNew()->Visible());
    RECT client;
    GetClientRect(w.Wnd(), &client);
    // Half way across and 40 pixels above the bottom edge: three rows at the top of the list leave
    // this spot free, so the click hits the background and not an item.
    POINT empty{client.right / 2, client.bottom - 40};
    ClientToScreen(w.Wnd(), &empty);
    const char* shots = std::getenv("NAVORA_SCREENSHOTS");
    const fs::path shot = (shots ? fs::path(shots) : w.temp.Path()) / L"shell-list-background-menu.bmp";
    {
        // "New", then its first entry ("Folder").
        testsupport::MenuTyper typer({testsupport::Mnemonic(menu->MenuItemNew()), VK_RETURN}, shot.wstring());
        // The typer is set up before the click because an open menu runs its own message loop and
        // keeps this thread inside the pump until it closes.
        ClickWith(empty, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
        testsupport::PumpUntil([] { return false; }, 1500);
    }
    ASSERT_TRUE(w.Until([&] { return w.list->IsEditing(); })) << "no caption editing after New > Folder";
    // The expected name is taken from the shell's captions and not written out, since the default
    // name of a new folder depends on the language of the system.
    const fs::path made = w.temp.Path() / ShellCaptions().NewFolder;
    EXPECT_TRUE(fs::is_directory(made));
    HWND editor = reinterpret_cast<HWND>(SendMessageW(w.Wnd(), LVM_GETEDITCONTROL, 0, 0));
    SendMessageW(editor, EM_SETSEL, 0, -1);
    TypeText(L"Typed");
    PressKeys({VK_RETURN});
    ASSERT_TRUE(w.Until([&] { return fs::is_directory(w.temp.Path() / L"Typed"); }));
    EXPECT_FALSE(fs::exists(made));
    w.Pump();
    EXPECT_GE(w.Row(L"Typed"), 0);
}

TEST_F(ShellListInteractionPointer, TwoItemsDraggedOntoAFolderItemMoveIntoThatFolder)
{
    std::vector<std::wstring> overTargets;
    w.list->OnShellDragOver = [&](classlib::TObject*, classlib::TObject* pTarget, classlib::TStrings* pFiles, int, int,
                                  int, TKivDropEffect&) {
        // The target is either an item or the list itself; anything that is not an item is
        // recorded as "(list)", which tells passing over the background apart from being over the
        // folder.
        auto* item = dynamic_cast<TKivShellListItem*>(pTarget);
        overTargets.push_back(item ? item->Caption() : L"(list)");
        EXPECT_EQ(pFiles->Count(), 2);
    };
    int begun = 0;
    w.list->OnBeginDrag = [&](classlib::TObject*, classlib::TListItem*, classlib::TMouseButton) { ++begun; };
    w.Select({L"a", L"b"});
    const int subRow = w.Row(L"sub");
    ASSERT_GE(subRow, 0);
    // Under Wine's virtual desktop a press can land where the pointer was before (see Pointer.h): a drag
    // the control did not begin is made again.
    for (int attempt = 0; attempt < 3 && begun == 0; ++attempt) {
        testsupport::PumpUntil([] { return false; }, 600);
        // Worked out anew in each attempt, in screen coordinates, from the row where a.txt stands
        // at that moment.
        const POINT from = w.RowPoint(w.Row(L"a")), to = w.RowPoint(subRow);
        testsupport::MovePointer(from);
        std::atomic<bool> done{false};
        // The drag runs a modal loop on the test's thread, so a second thread has to move the
        // pointer and release the button. It refers to from, to and done on this stack, which is
        // why it is joined before the round ends.
        std::thread hand([&] {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
            SendInput(1, &input, sizeof(INPUT));
            // Small steps first, up to 24 pixels across and 6 down, so the list sees the pointer
            // leave the drag threshold while the button is held and begins the drag.
            for (int step = 1; step <= 6; ++step) {
                Sleep(40);
                SetCursorPos(from.x + step * 4, from.y + step);
            }
            // Covers the rest of the way from that offset in ten steps. From (100, 50) to (110,
            // 90), step 5 is at (117, 73) and step 10 exactly on the target.
            for (int step = 1; step <= 10; ++step) {
                Sleep(40);
                SetCursorPos(from.x + 24 + (to.x - from.x - 24) * step / 10,
                             from.y + 6 + (to.y - from.y - 6) * step / 10);
            }
            Sleep(300);
            input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
            SendInput(1, &input, sizeof(INPUT));
            Sleep(200);
            done = true;
        });
        // Short pumps of 5 ms keep the list's messages going until the thread has finished. Once
        // the drag has begun, one of these calls stays inside the drag loop until the button is
        // released.
        while (!done)
            testsupport::PumpUntil([] { return false; }, 5);
        hand.join();
        w.Pump();
    }
    ASSERT_EQ(begun, 1);
    // The folder item was asked as a target of its own; on the same drive the files move there (through the
    // folder's shell target, or where that takes nothing, through the stand-in).
    EXPECT_NE(std::find(overTargets.begin(), overTargets.end(), L"sub"), overTargets.end());
    EXPECT_FALSE(w.list->Items()[subRow]->DropTarget()) << "the drop highlight stayed";
    for (const wchar_t* name : {L"a.txt", L"b.txt"}) {
        EXPECT_TRUE(w.Until([&] { return fs::exists(w.temp.Path() / L"sub" / name); })) << fs::path(name).string();
        EXPECT_FALSE(fs::exists(w.temp.Path() / name)) << fs::path(name).string();
    }
    // The drop into the folder, then the end of the drag out of the list.
    ASSERT_EQ(w.operations.size(), 2u);
    EXPECT_EQ(w.operations[0].operations, (TKivShellOperations{sopMove, sopDrop}));
    EXPECT_EQ(fs::path(w.operations[0].destination), w.temp.Path() / L"sub");
    EXPECT_EQ(w.operations[1].operations, (TKivShellOperations{sopDrag, sopMove, sopRemove}));
    EXPECT_TRUE(w.operations[1].destination.empty());
}

// ----- Drops as the platform's drag loop makes them (its calls in order, without the pointer)

TEST(ShellListInteractionDrop, ADropOnAFolderItemGoesToItsTargetWithTheFilesAndAVetoDropsNothing)
{
    ListWindow w;
    const std::wstring a = (w.temp.Path() / L"a.txt").wstring(), b = (w.temp.Path() / L"b.txt").wstring();
    IItemIdListCollectionPtr files = TItemIdListCollection::Create();
    files->Add(a);
    files->Add(b);
    // A shell data object for both paths, the same kind of object a drag out of a file manager
    // would offer.
    platform::ComPtr<IDataObject> data = files->GetUIObject(IID_IDataObject).As<IDataObject>();
    ASSERT_TRUE(data);
    const int subRow = w.Row(L"sub");
    ASSERT_GE(subRow, 0);
    classlib::TObject* target = nullptr;
    std::vector<std::wstring> dropped;
    // Copied into the event's pExecute by the handler below. It is captured by reference, so each
    // round of the loop decides whether the drop goes ahead.
    bool execute = true;
    w.list->OnBeforeShellDrop = [&](classlib::TObject* pSender, classlib::TObject* pTarget, classlib::TStrings* pFiles,
                                    bool& pExecute, int) {
        EXPECT_EQ(pSender, w.list);
        target = pTarget;
        dropped = pFiles->ToStringArray();
        pExecute = execute;
    };
    // The veto comes first, because it must leave both files in place for the second round, which
    // really moves them.
    for (bool veto : {true, false}) {
        execute = !veto;
        w.operations.clear();
        target = nullptr;
        POINT at = w.RowPoint(subRow);
        const POINTL point{at.x, at.y};
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        w.list->DragEnter(data.Get(), MK_LBUTTON, point, effect);
        EXPECT_TRUE(w.list->Items()[subRow]->DropTarget());
        // The effect goes in as what the source allows and comes out as what the target chose, so
        // it is set again before each call.
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        w.list->DragOver(MK_LBUTTON, point, effect);
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        w.list->Drop(data.Get(), MK_LBUTTON, point, effect);
        EXPECT_FALSE(w.list->Items()[subRow]->DropTarget());
        // The target was reset to null at the start of the round, so this shows that the event
        // fired for this very drop, with the veto too.
        ASSERT_NE(target, nullptr) << veto;
        EXPECT_EQ(target, w.list->Items()[subRow]);
        EXPECT_EQ(dropped, (std::vector<std::wstring>{a, b}));
        if (veto) {
            EXPECT_TRUE(w.operations.empty());
            EXPECT_TRUE(fs::exists(a));
        } else {
            ASSERT_EQ(w.operations.size(), 1u);
            // Both copy and move were allowed and no modifier key was passed; within one drive
            // that comes out as a move.
            EXPECT_EQ(w.operations[0].operations, (TKivShellOperations{sopMove, sopDrop}));
            EXPECT_EQ(w.operations[0].files, (std::vector<std::wstring>{a, b}));
            EXPECT_EQ(fs::path(w.operations[0].destination), w.temp.Path() / L"sub");
            EXPECT_TRUE(fs::exists(w.temp.Path() / L"sub" / L"a.txt"));
            EXPECT_TRUE(fs::exists(w.temp.Path() / L"sub" / L"b.txt"));
            EXPECT_FALSE(fs::exists(a));
        }
    }
    // Read-only: nothing is offered.
    w.list->SetReadOnly(true);
    POINT at = w.RowPoint(subRow);
    DWORD effect = DROPEFFECT_COPY;
    w.list->DragEnter(data.Get(), MK_LBUTTON, POINTL{at.x, at.y}, effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    // Closes the drag that DragEnter opened, as the platform does when the pointer leaves without
    // a drop.
    w.list->DragLeave();
}

TEST_F(ShellListInteractionPointer, AClickOnAColumnHeaderSortsByThatColumn)
{
    // a.txt is the larger file: by size it comes after b.txt.
    w.temp.MakeFile(L"a.txt", std::string(5000, 'a'));
    // Reads the folder again, so the list sorts by the new size of 5000 bytes against the single
    // byte of b.txt.
    w.list->FullRefresh();
    w.Pump();
    // The column is looked up by its shell id, because its place among the list's columns is not
    // fixed.
    int sizeColumn = -1;
    for (int i = 0; i < w.list->Columns().Count(); ++i)
        if (w.list->Columns()[i]->ShColumnId() == TShellColumns::Size())
            sizeColumn = i;
    ASSERT_GE(sizeColumn, 0);
    HWND header = reinterpret_cast<HWND>(SendMessageW(w.Wnd(), LVM_GETHEADER, 0, 0));
    // Header item 0 belongs to the caption, which the sub-items do not count: sub-item 0 stands
    // under header item 1.
    const int headerItem = w.list->Columns()[sizeColumn]->SubItemIndex() + 1;
    RECT r{};
    ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(headerItem), reinterpret_cast<LPARAM>(&r)));
    POINT onHeader{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The rectangle is relative to the header, a window of its own inside the list, so the
    // header's handle is the one to convert with.
    ClientToScreen(header, &onHeader);
    ClickWith(onHeader, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(w.Until([&] { return w.list->GetSortColumn() == sizeColumn; })) << w.list->GetSortColumn();
    w.Pump();
    // By size, in the direction the list chose for the column.
    if (w.list->ReverseSortOrder())
        EXPECT_GT(w.Row(L"b"), w.Row(L"a"));
    else
        EXPECT_LT(w.Row(L"b"), w.Row(L"a"));
}

// The double click and the mouse's history buttons as the window receives them (real clicks after a header
// click did not reach the list under Wine's virtual desktop).
TEST(ShellListInteraction, ADoubleClickOnTheSelectedFolderEntersItAndTheBackButtonReturns)
{
    ListWindow w;
    const int sub = w.Row(L"sub");
    ASSERT_GE(sub, 0);
    RECT r{};
    r.left = LVIR_LABEL;
    SendMessageW(w.Wnd(), LVM_GETITEMRECT, static_cast<WPARAM>(sub), reinterpret_cast<LPARAM>(&r));
    // The same spot as RowPoint gives, but left in client coordinates, which is what the button
    // messages carry.
    const POINT at{r.left + 8, (r.top + r.bottom) / 2};
    w.Select({L"sub"});
    int handlerCalls = 0;
    auto doubleClick = [&] {
        SendMessageW(w.Wnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        SendMessageW(w.Wnd(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        w.Pump();
    };
    // With OnDblClick only the event fires.
    w.list->OnDblClick = [&](classlib::TObject*) { ++handlerCalls; };
    doubleClick();
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(fs::path(w.list->Path()), w.temp.Path());
    w.list->OnDblClick = nullptr;
    doubleClick();
    EXPECT_TRUE(w.Until([&] { return fs::path(w.list->Path()) == w.temp.Path() / L"sub"; }))
        << fs::path(w.list->Path());

    // The high word of wParam names the button and the low word the keys held with it. The message
    // is sent and not posted, so the path can be compared at once. The first button goes back to
    // the test's folder, the second forward into sub, and with Ctrl held the second does nothing.
    SendMessageW(w.Wnd(), WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), MAKELPARAM(5, 5));
    EXPECT_EQ(fs::path(w.list->Path()), w.temp.Path());
    SendMessageW(w.Wnd(), WM_XBUTTONUP, MAKEWPARAM(MK_CONTROL, XBUTTON2), MAKELPARAM(5, 5));
    EXPECT_EQ(fs::path(w.list->Path()), w.temp.Path()) << "a key held with the button";
    SendMessageW(w.Wnd(), WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), MAKELPARAM(5, 5));
    EXPECT_EQ(fs::path(w.list->Path()), w.temp.Path() / L"sub");
}
