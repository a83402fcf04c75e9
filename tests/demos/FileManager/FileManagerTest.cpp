// The FileManager program worked as a user works it, on folders the test makes: the mouse on the tree, the
// tool bar, the list's check boxes and rows, the keyboard in the search box; what the controls show read
// back through their windows, the file operations checked on disk; and the program itself started in its
// test mode.
#include "Main.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/Graphics.h"
#include "classlib/JPEG.h"
#include "demos/DemoProgram.h"
#include "demos/ReadBack.h"
#include "listview/UserInput.h"
#include "shell/KivItemIdList.h"
#include "support/Foreground.h"
#include "support/Pointer.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace classlib;
using namespace navora;
using demotest::CellText;
using demotest::RowCount;
using testsupport::PumpUntil;
using testsupport::TempFolder;

namespace {

// Binary mode keeps the bytes as they are on disk, so a length or a leading signature can be
// compared exactly. A file that cannot be opened reads as an empty string, which makes the
// caller's comparison fail rather than throw.
std::string FileContent(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The rectangle is in the client coordinates of pWnd, the result in screen coordinates, which is
// what Click takes. Halving drops the fraction: edges 10 and 31 give 20.
POINT Centre(HWND pWnd, RECT r)
{
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(pWnd, &p);
    return p;
}

// Clicks with the left button and lets the program handle it.
void Click(POINT pScreen)
{
    testsupport::MovePointer(pScreen);
    testsupport::ClickAtScreen(pScreen);
    // The form runs on the test's own thread, so a click has no effect until this thread handles
    // its messages. Without this time the next check would read the state from before the click.
    testsupport::RunFor(150);
}

// A form on folders of the test's own: "A" (a1.txt of 1,000 bytes, a2.txt of 3,000 bytes, the folder sub with
// s.txt of 500 bytes),
// "B" (b.txt) and notes.txt. The form shows the test's folder.
class FileManager : public testing::Test {
protected:
    // The files come first because the form reads the folder when it opens it. Their sizes differ
    // so that a total tells which files were counted: 1,000 and 3,000 give 4,000, while 1,000 and
    // the 500 in sub give 1,500.
    void SetUp() override
    {
        temp.MakeFile(L"A\\a1.txt", std::string(1000, '1'));
        temp.MakeFile(L"A\\a2.txt", std::string(3000, '2'));
        temp.MakeFile(L"A\\sub\\s.txt", std::string(500, 's'));
        temp.MakeFile(L"B\\b.txt", "b");
        temp.MakeFile(L"notes.txt", "notes");
        Application().Initialize();
        // The form has no owner, so the fixture must free it itself in TearDown.
        form = new TMainForm(nullptr);
        form->AfterConstruction();
        form->Show();
        form->Open(TKivItemIdList::Create(temp.Str()).Get());
        // A fatal failure here makes googletest skip the test's body, so a test starts from a list
        // that is known to show the three entries. TearDown runs even then.
        ASSERT_TRUE(ListShows({L"A", L"B", L"notes"})) << Shown();
    }
    // TearDown runs before the fixture's members are destroyed, so the form is gone before temp
    // goes.
    void TearDown() override { Free(form); }

    // The handle is asked of the control at each call and not kept, so a window that the control
    // made anew would be the one used.
    HWND List() { return form->ShellList->Handle(); }
    HWND Tree() { return form->ShellTree->Handle(); }

    // The list's captions in its order (extensions cut: the platform decides whether they show).
    std::vector<std::wstring> Captions()
    {
        std::vector<std::wstring> texts;
        for (int row = 0; row < RowCount(List()); ++row) {
            std::wstring text = CellText(List(), row, 0);
            // The cut is at the first dot, and a text without one stays whole because find then
            // gives npos. "a1.txt" becomes "a1", and so does "a1.zip": files that differ in the
            // extension alone cannot be told apart by caption.
            texts.push_back(text.substr(0, text.find(L'.')));
        }
        return texts;
    }
    std::string Shown()
    {
        std::string text = "the list shows:";
        for (const std::wstring& c : Captions())
            text += " [" + ToUtf8(c) + "]";
        return text;
    }
    // Waits until the list shows exactly these captions (in any order).
    bool ListShows(std::vector<std::wstring> pCaptions, DWORD pLimitMs = 20000)
    {
        // Both sides are sorted before they are compared, which makes the order in the list
        // irrelevant. The count still matters: two rows reading "a1" need two "a1" in the expected
        // captions.
        std::sort(pCaptions.begin(), pCaptions.end());
        return PumpUntil(
            [&] {
                // The rows are read afresh at each try, because the list can change while messages
                // are handled between the tries.
                std::vector<std::wstring> shown = Captions();
                std::sort(shown.begin(), shown.end());
                return shown == pCaptions;
            },
            pLimitMs);
    }
    int Row(const std::wstring& pCaption)
    {
        // Captions adds one text per row in list order, so the position in the vector is the row's
        // index. The first of equal captions wins, and -1 means that no row has it.
        std::vector<std::wstring> captions = Captions();
        auto at = std::find(captions.begin(), captions.end(), pCaption);
        return at == captions.end() ? -1 : static_cast<int>(at - captions.begin());
    }

    void ClickButton(TButton* pButton)
    {
        RECT r;
        GetClientRect(pButton->Handle(), &r);
        Click(Centre(pButton->Handle(), r));
    }
    // Clicks the caption of a child of the tree's selected folder.
    void ClickTreeChild(const std::wstring& pCaption)
    {
        // The caret item is the selected one. The search covers its children alone, so a test that
        // wants a sister folder has to go up first. A failed assertion in this helper ends the
        // helper and not the test, which is why the callers check the list afterwards.
        HTREEITEM folder = demotest::TreeNext(Tree(), nullptr, TVGN_CARET);
        ASSERT_TRUE(folder);
        SendMessageW(Tree(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(folder));
        HTREEITEM child = nullptr;
        // The children may arrive after the expand message has returned, so the test waits for
        // them. The condition stores what it finds in child, which the steps below go on using.
        ASSERT_TRUE(
            PumpUntil([&] { return (child = demotest::TreeChild(Tree(), folder, pCaption)) != nullptr; }, 10000))
            << "the tree shows no " << ToUtf8(pCaption);
        // The tree gives no rectangle for an item that is scrolled out of view, and a click could
        // not reach it there.
        SendMessageW(Tree(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(child));
        // TVM_GETITEMRECT takes the item in the rectangle's first bytes.
        RECT r{};
        // In a 64-bit program the handle takes eight bytes and so covers both left and top.
        // Copying the bytes avoids writing to the RECT through a pointer of another type.
        std::memcpy(&r, &child, sizeof child);
        // TRUE asks for the rectangle of the text rather than of the whole line, so its centre
        // lies on the caption.
        ASSERT_TRUE(SendMessageW(Tree(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
        Click(Centre(Tree(), r));
    }
    // Clicks the caption of a row of the list: it becomes the only selected one.
    void ClickRow(const std::wstring& pCaption)
    {
        // As in the tree helper, a failed assertion leaves this function alone, so the caller's
        // next check has to notice that nothing was clicked.
        const int row = Row(pCaption);
        ASSERT_GE(row, 0) << Shown();
        RECT r{};
        // The message reads from left which part of the row is wanted and then overwrites the
        // rectangle. With the label alone, the click misses the icon and the check box, which
        // would change the checked items.
        r.left = LVIR_LABEL;
        ASSERT_TRUE(SendMessageW(List(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r)));
        Click(Centre(List(), r));
    }
    std::wstring Status(int pPart) { return demotest::StatusText(form->StatusBar->Handle(), pPart); }

    TempFolder temp;
    TMainForm* form = nullptr;
};

} // namespace

// Pointer and Focus suites run alone: they move the display's one pointer and type into the foreground window.
// The pointer starts away from where the window appears (one resting over a list when its window is made
// kept the header's clicks from working under Wine).
class FileManagerPointer : public FileManager {
protected:
    void SetUp() override
    {
        // This comes before the base's SetUp because that one already shows the window.
        testsupport::MovePointer({1270, 1010});
        FileManager::SetUp();
    }
};
// The fixture is the same under another suite name. Its tests send keys, which go to the
// foreground window, so they take the foreground before they type.
class FileManagerFocus : public FileManagerPointer { };

TEST_F(FileManagerPointer, AFolderClickedInTheTreeShowsInTheListAndTheHistoryButtonsGoBackAndForth)
{
    // The form opened the test's folder in SetUp, so this click makes the second entry of the
    // history: there is something to go back to and nothing to go forward to.
    ClickTreeChild(L"A");
    ASSERT_TRUE(ListShows({L"a1", L"a2", L"sub"})) << Shown();
    // The folder sub counts as an item beside the two files.
    EXPECT_EQ(Status(TMainForm::spItems), L"3 items");
    EXPECT_TRUE(IsWindowEnabled(form->BackButton->Handle()));
    EXPECT_FALSE(IsWindowEnabled(form->ForwardButton->Handle()));

    ClickButton(form->BackButton);
    EXPECT_TRUE(ListShows({L"A", L"B", L"notes"})) << "Back: " << Shown();
    EXPECT_TRUE(IsWindowEnabled(form->ForwardButton->Handle()));
    // Going forward reaches the end of the history again, so the button has to be disabled once
    // more.
    ClickButton(form->ForwardButton);
    EXPECT_TRUE(ListShows({L"a1", L"a2", L"sub"})) << "Forward: " << Shown();
    EXPECT_FALSE(IsWindowEnabled(form->ForwardButton->Handle()));
    // The tree follows the history as well.
    EXPECT_EQ(demotest::TreeItemText(Tree(), demotest::TreeNext(Tree(), nullptr, TVGN_CARET)), L"A");

    // Up leads from A to its parent, the test's own folder. The tree shows that folder by its
    // plain name, hence the comparison with the last part of the path.
    ClickButton(form->UpButton);
    EXPECT_TRUE(ListShows({L"A", L"B", L"notes"})) << "Up: " << Shown();
    EXPECT_EQ(demotest::TreeItemText(Tree(), demotest::TreeNext(Tree(), nullptr, TVGN_CARET)),
              temp.Path().filename().wstring());
}

TEST_F(FileManagerFocus, TypingInTheSearchBoxFiltersTheListAndEscapeShowsAllAgain)
{
    ClickTreeChild(L"A");
    ASSERT_TRUE(ListShows({L"a1", L"a2", L"sub"})) << Shown();
    ASSERT_TRUE(testsupport::TakeForeground(form->HandleValue()));
    RECT r;
    GetClientRect(form->SearchEdit->Handle(), &r);
    Click(Centre(form->SearchEdit->Handle(), r));
    // The virtual-key codes of letters and digits equal the codes of the capital letters and the
    // digits. Pressed without Shift, the A key types a small "a", so the box is expected to hold
    // "a2".
    for (WORD key : {WORD('A'), WORD('2')})
        testsupport::PressKey(key);
    // The query has no wildcard and so becomes the filter "*a2*", which of the three entries
    // matches a2.txt alone.
    EXPECT_TRUE(ListShows({L"a2"})) << "after typing: " << Shown();
    EXPECT_EQ(form->SearchEdit->Text(), L"a2");
    EXPECT_EQ(Status(TMainForm::spItems), L"1 item");

    // Escape has to do two things, empty the box and lift the filter; both are checked.
    testsupport::PressKey(VK_ESCAPE);
    EXPECT_TRUE(ListShows({L"a1", L"a2", L"sub"})) << "after Escape: " << Shown();
    EXPECT_EQ(form->SearchEdit->Text(), L"");
}

TEST_F(FileManagerFocus, TheHeaderMenusLastEntryOpensTheColumnDialog)
{
    ASSERT_TRUE(testsupport::TakeForeground(form->HandleValue()));
    // The item's rectangle is relative to the header, which is a window of its own inside the
    // list. Converting from the list instead could miss the header.
    HWND header = demotest::HeaderOf(List());
    RECT item{};
    ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item)));
    POINT click = Centre(header, item);
    testsupport::MovePointer(click);
    // The menu and the dialog run modal loops of this thread: another thread works them as a user would,
    // Up (the last entry) and Enter in the menu, Escape in the dialog.
    std::atomic<bool> sawMenu{false}, sawDialog{false};
    // This plain string needs no lock: the other thread writes it, and this one reads it after the
    // join.
    std::wstring dialogCaption;
    // The id is taken here because inside the lambda the call would give the id of the new thread,
    // which has no dialog.
    const DWORD uiThread = GetCurrentThreadId();
    std::thread user([&] {
        // Tries up to 300 times with a pause of 20 ms, about six seconds, and gives null when
        // nothing turned up.
        auto waitFor = [&](auto found) {
            for (int i = 0; i < 300; ++i, Sleep(20))
                if (HWND wnd = found())
                    return wnd;
            return HWND{};
        };
        HWND menu = waitFor([] {
            // "#32768" is the system's window class for menus. The search covers the whole desktop
            // and not just this program, which is one more reason to run the test alone.
            HWND m = FindWindowW(L"#32768", nullptr);
            return m && IsWindowVisible(m) ? m : HWND{};
        });
        if (!menu)
            return;
        sawMenu = true;
        testsupport::PressKey(VK_UP);
        Sleep(100);
        testsupport::PressKey(VK_RETURN);
        HWND dialog = waitFor([&] {
            HWND dlg = nullptr;
            // The callback cannot capture anything, so the address of dlg travels through the
            // LPARAM. The dialog is recognised as a visible window with an owner and a list view
            // directly in it; FALSE ends the enumeration at the first match.
            EnumThreadWindows(
                uiThread,
                [](HWND wnd, LPARAM found) {
                    if (IsWindowVisible(wnd) && GetWindow(wnd, GW_OWNER) &&
                        FindWindowExW(wnd, nullptr, WC_LISTVIEWW, nullptr)) {
                        *reinterpret_cast<HWND*>(found) = wnd;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&dlg));
            return dlg;
        });
        if (!dialog)
            return;
        sawDialog = true;
        dialogCaption = demotest::WindowText(dialog);
        Sleep(200);
        testsupport::PressKey(VK_ESCAPE);
    });
    // No coordinates are given, so the right click lands where the pointer was put before. The
    // helper thread is already waiting, because the menu's own loop will hold this thread.
    INPUT right[2] = {};
    right[0].type = right[1].type = INPUT_MOUSE;
    right[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    right[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    SendInput(2, right, sizeof(INPUT));
    // The condition is never met, so messages are handled for the full 1.5 seconds. The loops of
    // the menu and the dialog run inside this call and can make it last longer.
    PumpUntil([&] { return false; }, 1500);
    // The flags and the caption are final once the thread has ended.
    user.join();
    EXPECT_TRUE(sawMenu) << "no menu on the header";
    EXPECT_TRUE(sawDialog) << "no column dialog";
    EXPECT_FALSE(dialogCaption.empty());
    EXPECT_TRUE(testsupport::RunFor(3000, [&] { return IsWindowEnabled(form->HandleValue()) != FALSE; }))
        << "the dialog closed and the form takes input again";
}

TEST_F(FileManagerPointer, ACheckBoxClickAddsTheItemToTheTotalInTheStatusBar)
{
    ClickTreeChild(L"A");
    ASSERT_TRUE(ListShows({L"a1", L"a2", L"sub"})) << Shown();
    EXPECT_EQ(Status(TMainForm::spChecked), L"Nothing checked");
    // The check box is the state image left of the icon: found where the list says it is.
    auto clickCheckBox = [&](const std::wstring& pCaption) {
        const int row = Row(pCaption);
        ASSERT_GE(row, 0);
        RECT icon{};
        // The icon's rectangle is the starting point, since the box lies somewhere to the left of
        // it.
        icon.left = LVIR_ICON;
        SendMessageW(List(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&icon));
        LVHITTESTINFO hit{};
        // Starts one pixel left of the icon at half the row's height and goes left pixel by pixel
        // until the list reports its state image. Reaching 0 without a hit ends the loop, and the
        // assertion after it fails.
        hit.pt = {icon.left - 1, (icon.top + icon.bottom) / 2};
        while (hit.pt.x > 0) {
            SendMessageW(List(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if (hit.flags & LVHT_ONITEMSTATEICON)
                break;
            --hit.pt.x;
        }
        ASSERT_TRUE(hit.flags & LVHT_ONITEMSTATEICON) << "no check box in row " << row;
        POINT at = hit.pt;
        at.x -= 2; // inside the box rather than on its edge
        ClientToScreen(List(), &at);
        Click(at);
    };
    clickCheckBox(L"a2");
    // The arguments are files, folders and bytes. The three clicks give 3,000 for a2, then 4,000
    // with a1, then 1,000 when a2 is taken out again.
    EXPECT_TRUE(PumpUntil([&] { return Status(TMainForm::spChecked) == CheckedTotalText(1, 0, 3000); }, 10000))
        << ToUtf8(Status(TMainForm::spChecked));
    clickCheckBox(L"a1");
    EXPECT_TRUE(PumpUntil([&] { return Status(TMainForm::spChecked) == CheckedTotalText(2, 0, 4000); }, 10000))
        << ToUtf8(Status(TMainForm::spChecked));
    clickCheckBox(L"a2");
    EXPECT_TRUE(PumpUntil([&] { return Status(TMainForm::spChecked) == CheckedTotalText(1, 0, 1000); }, 10000))
        << "unchecked again: " << ToUtf8(Status(TMainForm::spChecked));
    // A checked folder counts what is in it, added up in the background.
    clickCheckBox(L"sub");
    wchar_t total[64] = {};
    // 1,000 bytes of a1 and 500 of sub\s.txt make 1,500. The system formats the expected size too,
    // because its text depends on the user's locale; the end of the status text is compared, not
    // the counts before it.
    StrFormatByteSizeW(1500, total, 64);
    EXPECT_TRUE(
        PumpUntil([&] { return Status(TMainForm::spChecked).ends_with(std::wstring(L" checked: ") + total); }, 10000))
        << "with the folder: " << ToUtf8(Status(TMainForm::spChecked));
}

TEST_F(FileManagerPointer, CopyThenPasteInAnotherFolderCopiesTheFileOnDisk)
{
    ClickTreeChild(L"A");
    ASSERT_TRUE(ListShows({L"a1", L"a2", L"sub"})) << Shown();
    ClickRow(L"a2");
    ClickButton(form->CopyButton);
    EXPECT_EQ(Status(TMainForm::spOperation), L"1 item to copy");
    // B is a child of the test's folder and not of A, so the tree has to select the parent before
    // B can be clicked.
    ClickButton(form->UpButton);
    ASSERT_TRUE(ListShows({L"A", L"B", L"notes"})) << Shown();
    ClickTreeChild(L"B");
    ASSERT_TRUE(ListShows({L"b"})) << Shown();
    ClickButton(form->PasteButton);

    const auto copy = temp.Path() / L"B" / L"a2.txt";
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(copy); }, 20000));
    // The content is compared as well as the name: an empty or shortened file would pass a mere
    // test for existence.
    EXPECT_EQ(FileContent(copy), std::string(3000, '2'));
    EXPECT_TRUE(std::filesystem::exists(temp.Path() / L"A" / L"a2.txt")) << "a copy leaves the original";
    EXPECT_EQ(Status(TMainForm::spOperation), L"Copied 1 item");
    EXPECT_TRUE(ListShows({L"a2", L"b"})) << "the list shows the copy: " << Shown();
}

TEST_F(FileManagerPointer, CutThenPasteMovesAndZipMakesAnArchiveBesideTheItems)
{
    ClickTreeChild(L"A");
    ASSERT_TRUE(ListShows({L"a1", L"a2", L"sub"})) << Shown();
    ClickRow(L"a1");
    ClickButton(form->ZipButton);
    const auto zip = temp.Path() / L"A" / L"a1.zip";
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(zip); }, 20000));
    // A zip archive with entries begins with the letters "PK", so this tells a real archive from
    // an empty file of that name.
    EXPECT_EQ(FileContent(zip).substr(0, 2), "PK");
    EXPECT_EQ(Status(TMainForm::spOperation), L"Zipped 1 item");

    // The captions of a1.txt and a1.zip both read "a1" now. Row takes the first of them, and the
    // checks on disk below need that to be the text file.
    ClickRow(L"a1");
    ClickButton(form->CutButton);
    ClickButton(form->UpButton);
    ASSERT_TRUE(ListShows({L"A", L"B", L"notes"})) << Shown();
    ClickTreeChild(L"B");
    ASSERT_TRUE(ListShows({L"b"})) << Shown();
    ClickButton(form->PasteButton);
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(temp.Path() / L"B" / L"a1.txt"); }, 20000));
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / L"A" / L"a1.txt")) << "moved, not copied";
    EXPECT_EQ(Status(TMainForm::spOperation), L"Moved 1 item");
    EXPECT_FALSE(IsWindowEnabled(form->PasteButton->Handle())) << "moved items are pasted once";
}

TEST_F(FileManagerPointer, DeleteAsksTheShellAndRemovesTheFileFromDiskAndList)
{
    ClickTreeChild(L"A");
    ASSERT_TRUE(ListShows({L"a1", L"a2", L"sub"})) << Shown();
    ClickRow(L"a1");
    // The shell asks before it deletes: its dialog (of this thread) is answered Yes as a user would.
    std::atomic<bool> answered{false};
    const DWORD uiThread = GetCurrentThreadId();
    std::thread answer([&] {
        // Looks up to 200 times at intervals of 50 ms, ten seconds in all, and stops early once
        // the question is answered. The thread must run before the button is clicked, since the
        // dialog holds the test's thread.
        for (int i = 0; i < 200 && !answered; ++i) {
            Sleep(50);
            EnumThreadWindows(
                uiThread,
                [](HWND wnd, LPARAM data) -> BOOL {
                    // "#32770" is the system's class for dialogs.
                    wchar_t name[32] = {};
                    GetClassNameW(wnd, name, 32);
                    if (wcscmp(name, L"#32770") != 0 || !IsWindowVisible(wnd))
                        return TRUE;
                    // Yes is looked for before OK, so a dialog with either button can be answered.
                    for (int button : {IDYES, IDOK})
                        if (HWND control = GetDlgItem(wnd, button)) {
                            // Posted rather than sent, so this thread does not wait while the
                            // dialog's thread carries out the deletion.
                            PostMessageW(wnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                                         reinterpret_cast<LPARAM>(control));
                            *reinterpret_cast<std::atomic<bool>*>(data) = true;
                            return FALSE;
                        }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&answered));
        }
    });
    ClickButton(form->DeleteButton);
    const auto deleted = temp.Path() / L"A" / L"a1.txt";
    EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(deleted); }, 20000));
    // Ends the helper's loop even if no question came, so the join does not have to sit out the
    // ten seconds.
    answered = true;
    answer.join();
    EXPECT_EQ(Status(TMainForm::spOperation), L"Deleted 1 item");
    EXPECT_TRUE(ListShows({L"a2", L"sub"})) << "the list drops the row: " << Shown();
}

TEST_F(FileManager, ThumbnailsShowThePicturesInTheIconViewAndGoWithTheDetailsView)
{
    EXPECT_TRUE(form->ShellList->ShowHeaderContextMenu()) << "the header menu leads to the column dialog";
    EXPECT_EQ(form->ShellList->CheckMode(), TKivCheckMode::SelectionList);
    // A folder with a picture of 160 x 110 red pixels.
    temp.MakeFolder(L"P");
    // This test sets the controls through their objects, so it needs no pointer. The picture is
    // written to disk before the folder is opened, and the list shows it at its first reading.
    TBitmap pixels(160, 110);
    for (int y = 0; y < 110; ++y)
        for (int x = 0; x < 160; ++x)
            static_cast<std::uint32_t*>(pixels.ScanLine(y))[x] = 0xFFC82828u;
    TWICImage png;
    png.Assign(pixels);
    png.SetImageFormat(wifPng);
    png.SaveToFile((temp.Path() / L"P" / L"photo.png").wstring());
    form->Open(TKivItemIdList::Create((temp.Path() / L"P").wstring()).Get());
    ASSERT_TRUE(ListShows({L"photo"})) << Shown();

    form->ThumbnailsCheck->SetChecked(true);
    EXPECT_TRUE(form->ShellList->Thumbnails());
    // The mask leaves the bits of the style that select the view, so other styles do not disturb
    // the comparison.
    EXPECT_EQ(GetWindowLongPtrW(List(), GWL_STYLE) & LVS_TYPEMASK, LVS_ICON);
    EXPECT_TRUE(PumpUntil([&] { return form->ShellList->ThumbnailImages().Count() == 1; }, 10000))
        << "the picture's thumbnail was not made";
    // The thumbnails have to be in the image list that the control itself draws from in icon view,
    // not just in the component.
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(List(), LVM_GETIMAGELIST, LVSIL_NORMAL, 0)),
              form->ShellList->ThumbnailImages().Handle());

    form->ThumbnailsCheck->SetChecked(false);
    Application().ProcessMessages();
    EXPECT_FALSE(form->ShellList->Thumbnails());
    EXPECT_EQ(GetWindowLongPtrW(List(), GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
}

TEST(FileManagerTexts, FiltersTotalsAndArchiveNames)
{
    // A query without wildcards is put between stars and so matches anywhere in a name; one that
    // has * or ? is used as typed, and an empty one gives no filter.
    struct FilterCase {
        const wchar_t *query, *filter;
    } filters[] = {{L"", L""}, {L"a2", L"*a2*"}, {L"*.txt", L"*.txt"}, {L"a?", L"a?"}};
    for (const FilterCase& c : filters)
        EXPECT_EQ(SearchFilter(c.query), c.filter) << ToUtf8(c.query);

    EXPECT_EQ(CheckedTotalText(0, 0, 0), L"Nothing checked");
    // The size is the platform's text (StrFormatByteSizeW).
    EXPECT_TRUE(CheckedTotalText(1, 0, 0).starts_with(L"1 file checked: "));
    // Just the start is compared, because the size after it varies with the locale. A count of
    // zero is left out, as the line with folders alone shows.
    EXPECT_TRUE(CheckedTotalText(3, 1, 2048).starts_with(L"3 files, 1 folder checked: "));
    EXPECT_TRUE(CheckedTotalText(0, 2, 2048).starts_with(L"2 folders checked: "));
    EXPECT_EQ(ItemCountText(1), L"1 item");
    EXPECT_EQ(ItemCountText(0), L"0 items");

    TempFolder temp;
    EXPECT_EQ(ZipFileName(temp.Str(), L"a"), (temp.Path() / L"a.zip").wstring());
    // With "a.zip" and "a (2).zip" both on disk, the next free name has the number 3.
    temp.MakeFile(L"a.zip");
    temp.MakeFile(L"a (2).zip");
    EXPECT_EQ(ZipFileName(temp.Str(), L"a"), (temp.Path() / L"a (3).zip").wstring());
}

TEST(FileManagerProgram, ShowsItsFolderInTestModeAndEndsWhenItIsClosed)
{
    demotest::StartedProgram program(L"FileManager");
    ASSERT_TRUE(program.Started()) << ToUtf8(demotest::ProgramPath(L"FileManager"));
    HWND window = program.WaitForWindow(L"File Manager");
    ASSERT_TRUE(window) << "the program showed no window";
    // The window belongs to another process, so there is no form object to ask; the controls are
    // found by their window classes.
    HWND list = demotest::FindDescendant(window, WC_LISTVIEWW);
    HWND tree = demotest::FindDescendant(window, WC_TREEVIEWW);
    ASSERT_TRUE(list);
    ASSERT_TRUE(tree);
    // It starts in the user's profile folder, which has sub-folders under Wine and on Windows.
    EXPECT_TRUE(PumpUntil([&] { return RowCount(list) > 0; }, 20000)) << "the list shows nothing";
    EXPECT_TRUE(demotest::TreeNext(tree, nullptr, TVGN_CARET)) << "the tree selects the folder";
    // The program must end by itself with exit code 0 after its window is closed.
    EXPECT_EQ(program.CloseAndWait(window), 0u);
}
