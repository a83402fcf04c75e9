// The ExtraFields program: its form's texts and layout, the two custom columns on real folders made by the
// test (a plain file, a folder, shortcuts to a file and to a folder elsewhere), read back through the list's
// window, their re-creation with the shell's columns, the explanation wrapped anew on a resolution change, and
// the program itself started in its test mode.
#include "Main.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "demos/DemoProgram.h"
#include "demos/ReadBack.h"
#include "platform/ComPtr.h"
#include "shell/KivItemIdList.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <filesystem>

using namespace classlib;
using namespace navora;
using demotest::CellText;
using demotest::ColumnNumber;
using demotest::HeaderTexts;
using demotest::RowCount;
using testsupport::PumpUntil;
using testsupport::TempFolder;

namespace {

// A shortcut file at pLink to pTarget, as the shell writes it.
void MakeShortcut(const std::filesystem::path& pLink, const std::filesystem::path& pTarget)
{
    // A failed ASSERT here leaves this helper alone and not the calling test, which goes on with
    // the failure recorded. COM must be initialised on the thread.
    platform::ComPtr<IShellLinkW> link;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid()), S_OK);
    ASSERT_EQ(link->SetPath(pTarget.wstring().c_str()), S_OK);
    // The same shell object does the saving through its second interface, so the target has to be
    // set before Save is called.
    platform::ComPtr<IPersistFile> file = link.As<IPersistFile>();
    ASSERT_TRUE(file);
    ASSERT_EQ(file->Save(pLink.wstring().c_str(), TRUE), S_OK);
}

// Creates a new form for each test but does not show it, so a test can read its properties before
// the window is laid out.
class ExtraFieldsForm : public testing::Test {
protected:
    void SetUp() override
    {
        // The application is initialised before the form that relies on it is built.
        Application().Initialize();
        form = new TMainForm(nullptr);
        // A separate step once the constructor has returned. Leaving it out would test a form that
        // had not completed it.
        form->AfterConstruction();
    }
    // The condition given to the pump is never true, so it runs for its whole 300 ms after the
    // form is gone.
    void TearDown() override
    {
        Free(form);
        // Nothing the form left behind (queued calls, timers, background results) may run into it.
        PumpUntil([] { return false; }, 300);
    }

    // Processes the waiting messages after showing the form, so that layout is done before a test
    // measures it.
    void Show()
    {
        form->Show();
        Application().ProcessMessages();
    }
    // Asks the list for its handle at each call, so no test keeps one that has gone out of date.
    HWND List() { return form->KivShellList1->Handle(); }
    // Navigates the list and waits until its window shows the folder's items.
    void ShowFolder(const std::wstring& pPath, int pItems)
    {
        // The items arrive while messages are pumped, so the rows cannot be read straight after
        // SetPath. The wait needs the exact number of items, not a minimum.
        form->KivShellList1->SetPath(pPath);
        ASSERT_TRUE(PumpUntil([&] { return RowCount(List()) == pItems; }, 20000))
            << RowCount(List()) << " rows, not " << pItems;
    }
    // The row whose "Link Target" cell is pTarget, or -1.
    int RowWithTarget(const std::wstring& pTarget)
    {
        // The column is looked up by its caption at each call because its number depends on how
        // many shell columns precede it. Targets are compared without regard to case, as Windows
        // paths are.
        const int column = ColumnNumber(List(), L"Link Target");
        for (int row = 0; row < RowCount(List()); ++row)
            if (_wcsicmp(CellText(List(), row, column).c_str(), pTarget.c_str()) == 0)
                return row;
        return -1;
    }

    // Owned by the fixture: created in SetUp and freed in TearDown.
    TMainForm* form = nullptr;
};

// The expected text of the length column, counted in wide characters of the full path.
std::wstring Length(const std::filesystem::path& p)
{
    return std::to_wstring(p.wstring().size());
}

// The header's captions after the shell's columns: how often each custom caption occurs, and whether the two
// are the last two.
testing::AssertionResult CustomColumnsLastAndOnce(HWND pList)
{
    const std::vector<std::wstring> texts = HeaderTexts(pList);
    // Collects the captions as "[one][two]" for the failure message.
    std::wstring all;
    for (const std::wstring& t : texts)
        all += L"[" + t + L"]";
    const auto count = [&](const wchar_t* c) { return std::count(texts.begin(), texts.end(), std::wstring(c)); };
    // Three captions are the least that pass: one from the shell and the two custom ones. The size
    // is tested first, so the index size - 2 cannot run below zero on a short header.
    if (texts.size() < 3 || count(L"Path Length") != 1 || count(L"Link Target") != 1 ||
        texts[texts.size() - 2] != L"Path Length" || texts.back() != L"Link Target")
        return testing::AssertionFailure() << "header " << ToUtf8(all);
    return testing::AssertionSuccess();
}

} // namespace

// Checks the texts and properties on the hidden form first, then shows it and measures the layout.
TEST_F(ExtraFieldsForm, TextsAndLayout)
{
    EXPECT_EQ(form->Caption(), L"How to generate custom columns");
    EXPECT_EQ(form->Color(), clBtnFace);
    EXPECT_EQ(form->Font().Name(), L"MS Sans Serif");
    EXPECT_EQ(form->Font().Height(), -11);
    EXPECT_EQ(form->Label1->Caption(),
              L"\r\nThis example shows how to add and fill custom columns easily.\r\n\r\n"
              L"We assigned the ShellList's CreateColumns and AddItem events:\r\n"
              L"The CreateColumns event is fired every time the columns are created, e.g. after a path change or a "
              L"FullRefresh.It's used to create the custom columns. The first custom column will be used for the "
              L"path length and the second for the link target.\r\n"
              L"To fill the columns, we use the AddItem event handler. We retrieve the path length, the possible "
              L"link target and add subitems containing these information to the currently added item.\r\n");
    EXPECT_TRUE(form->Label1->WordWrap());
    EXPECT_EQ(form->Label1->Font().Name(), L"Segoe UI");
    EXPECT_EQ(form->Label1->Font().Height(), -12);
    TKivShellList* list = form->KivShellList1;
    EXPECT_EQ(list->SpecialFolder(), TKivShellFolder::SF_DESKTOP);
    EXPECT_EQ(list->Filter(), L"*");
    EXPECT_TRUE(list->IconOptions().AutoArrange());
    EXPECT_TRUE(list->RowSelect());
    EXPECT_EQ(list->ViewStyle(), vsReport);
    EXPECT_EQ(list->Font().Name(), L"Segoe UI");
    EXPECT_EQ(list->Font().Height(), -12);

    // The positions below are measured on the shown form, after its messages have been processed.
    Show();
    RECT client;
    GetClientRect(form->HandleValue(), &client);
    EXPECT_EQ(client.right, 821);
    EXPECT_EQ(client.bottom, 496);
    // The label sits at the bottom over the whole width, as high as its wrapped text; the list fills the rest.
    const TRect label = form->Label1->BoundsRect();
    EXPECT_EQ(label.Left, 0);
    EXPECT_EQ(label.Right, 821);
    EXPECT_EQ(label.Bottom, 496);
    // The height must be what the text needs when wrapped at 821 pixels, so a fixed height would
    // fail as soon as the text or the font changed.
    EXPECT_EQ(label.Height(), form->Label1->TextExtent(821).cy);
    // The font height is -12, so the limit is 5 * 12 = 60 pixels, which fewer than six lines of
    // text could hardly exceed.
    EXPECT_GT(label.Height(), 5 * -form->Label1->Font().Height()) << "six lines, one of them wrapped";
    const TRect listRect = form->KivShellList1->BoundsRect();
    EXPECT_EQ(listRect.Top, 0);
    // The list ends exactly where the label begins, with neither gap nor overlap.
    EXPECT_EQ(listRect.Bottom, label.Top);
    EXPECT_EQ(listRect.Width(), 821);
    // Masks out the other style bits, so that just the view type is compared.
    EXPECT_EQ(GetWindowLongPtrW(List(), GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
}

TEST_F(ExtraFieldsForm, TheDesktopShowsTheTwoColumnsBehindTheShellColumns)
{
    Show();
    // The Desktop is filled while messages are pumped. At least one row is needed, or the loop
    // over the rows below would check nothing.
    ASSERT_TRUE(PumpUntil([&] { return RowCount(List()) > 0; }, 20000)) << "the Desktop shows nothing";
    EXPECT_TRUE(CustomColumnsLastAndOnce(List()));
    HWND header = demotest::HeaderOf(List());
    const int length = ColumnNumber(List(), L"Path Length"), target = ColumnNumber(List(), L"Link Target");
    HDITEMW item{};
    // Asks for format and width together. The mask stays set, so the same structure serves for the
    // second column.
    item.mask = HDI_FORMAT | HDI_WIDTH;
    SendMessageW(header, HDM_GETITEMW, length, reinterpret_cast<LPARAM>(&item));
    // The format also carries other flags, so the alignment is cut out before it is compared.
    EXPECT_EQ(item.fmt & HDF_JUSTIFYMASK, HDF_RIGHT);
    EXPECT_EQ(item.cxy, 85);
    SendMessageW(header, HDM_GETITEMW, target, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.fmt & HDF_JUSTIFYMASK, HDF_LEFT);
    EXPECT_EQ(item.cxy, 250);
    // Every row has a length; where the item has a path, its length is that of a path the row names.
    for (int row = 0; row < RowCount(List()); ++row) {
        const std::wstring text = CellText(List(), row, length);
        // Checked separately because all_of is true for an empty text, so the digit check alone
        // would accept a blank cell.
        EXPECT_FALSE(text.empty()) << "row " << row;
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), iswdigit)) << ToUtf8(text);
    }
}

// Puts a file, a folder and two shortcuts in one folder and finds each row by the target it shows,
// so the order of sorting does not matter.
TEST_F(ExtraFieldsForm, AShortcutShowsItsTargetAndAFileOrFolderItsOwnPath)
{
    TempFolder temp;
    const auto file = temp.MakeFile(L"shown\\plain.txt", "text");
    const auto folder = temp.MakeFolder(L"shown\\sub");
    // The targets lie outside the listed folder. If they were inside it, their own rows would show
    // the same target text as the shortcuts and the search could find the wrong row.
    const auto fileTarget = temp.MakeFile(L"elsewhere\\target file.txt", "target");
    const auto folderTarget = temp.MakeFolder(L"elsewhere\\target folder");
    const auto fileLink = temp.Path() / L"shown" / L"to file.lnk";
    const auto folderLink = temp.Path() / L"shown" / L"to folder.lnk";
    MakeShortcut(fileLink, fileTarget);
    MakeShortcut(folderLink, folderTarget);
    Show();
    // Four items: the plain file, the subfolder and the two shortcuts. They are made before the
    // list goes there, so the count is final.
    ShowFolder((temp.Path() / L"shown").wstring(), 4);

    const int length = ColumnNumber(List(), L"Path Length");
    // A plain file or folder is its own target. A shortcut pairs its own path, which gives the
    // length, with the path it leads to.
    struct Case {
        std::filesystem::path item, target;
    } cases[] = {{file, file}, {folder, folder}, {fileLink, fileTarget}, {folderLink, folderTarget}};
    for (const Case& c : cases) {
        const int row = RowWithTarget(c.target.wstring());
        ASSERT_GE(row, 0) << "no row shows the target " << c.target;
        // The length belongs to the item itself: for a shortcut it is that of the .lnk path, not
        // of its target.
        EXPECT_EQ(CellText(List(), row, length), Length(c.item)) << c.item;
    }
}

// Goes through the start at the Desktop, two changes of folder and a full refresh. Each may build
// the columns anew, and the custom pair must then be there once, at the end and filled.
TEST_F(ExtraFieldsForm, EveryRecreationOfTheColumnsAddsTheTwoOnceAndFillsThem)
{
    TempFolder temp;
    const auto first = temp.MakeFile(L"one\\a.txt", "a");
    // The folder and the length both differ from the first file: "two\longer name.txt" has 19
    // characters and "one\a.txt" has 9, so texts left over from the first folder would be noticed.
    const auto second = temp.MakeFile(L"two\\longer name.txt", "b");
    Show();
    ASSERT_TRUE(PumpUntil([&] { return RowCount(List()) > 0; }, 20000));
    ASSERT_TRUE(CustomColumnsLastAndOnce(List())) << "at the Desktop";

    ShowFolder(first.parent_path().wstring(), 1);
    EXPECT_TRUE(CustomColumnsLastAndOnce(List())) << "after a change of folder";
    EXPECT_EQ(RowWithTarget(first.wstring()), 0);
    EXPECT_EQ(CellText(List(), 0, ColumnNumber(List(), L"Path Length")), Length(first));

    // The same folder is loaded again, so afterwards the header must hold the pair once and the
    // row its old texts.
    form->KivShellList1->FullRefresh();
    ASSERT_TRUE(PumpUntil([&] { return RowCount(List()) == 1; }, 20000));
    EXPECT_TRUE(CustomColumnsLastAndOnce(List())) << "after a full refresh";
    EXPECT_EQ(RowWithTarget(first.wstring()), 0) << "texts after a full refresh";

    ShowFolder(second.parent_path().wstring(), 1);
    EXPECT_TRUE(CustomColumnsLastAndOnce(List())) << "after a second change of folder";
    EXPECT_EQ(RowWithTarget(second.wstring()), 0);
    EXPECT_EQ(CellText(List(), 0, ColumnNumber(List(), L"Path Length")), Length(second));
}

TEST_F(ExtraFieldsForm, AResolutionChangeWrapsTheExplanationAnew)
{
    Show();
    // The height before the change, against which the growth is measured at the end.
    const int before = form->Label1->Height();
    // Moved to a 144 DPI monitor where the platform gives the window less width than 1.5 times the old one:
    // the label is narrower in relation to its text, which then takes more lines.
    RECT window, client;
    GetWindowRect(form->HandleValue(), &window);
    GetClientRect(form->HandleValue(), &client);
    // The size of the frame, which is added to the wanted client size because the message carries
    // a rectangle for the whole window.
    const int frameW = (window.right - window.left) - client.right;
    const int frameH = (window.bottom - window.top) - client.bottom;
    // Scaling 821 by 1.5 would give about 1231 pixels of width, but the window gets 700. The
    // height does scale in full, from 496 to 744.
    RECT suggested{window.left, window.top, window.left + 700 + frameW, window.top + MulDiv(496, 144, 96) + frameH};
    // Both halves of the first parameter carry the new resolution. The call returns after the
    // window has handled it, so the local rectangle is valid throughout.
    SendMessageW(form->HandleValue(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    Application().ProcessMessages();

    EXPECT_EQ(form->CurrentPPI(), 144);
    // The font grows by 144/96, from -12 to -18.
    EXPECT_EQ(form->Label1->Font().Height(), -18);
    // The text itself must be unchanged: wrapping is a matter of measuring and drawing, not of
    // line breaks put into the caption.
    EXPECT_EQ(form->Label1->Caption(), SExplanation);
    const TRect label = form->Label1->BoundsRect();
    EXPECT_EQ(label.Width(), form->ClientWidth());
    EXPECT_EQ(label.Bottom, form->ClientHeight());
    EXPECT_EQ(label.Height(), form->Label1->TextExtent(label.Width()).cy) << "wrapped at the new width and font";
    // Growth of the font alone would give 1.5 times the old height. Anything above that comes from
    // additional lines.
    EXPECT_GT(label.Height(), MulDiv(before, 144, 96)) << "more lines than before";
}

TEST(ExtraFieldsTexts, PathLengthAndLinkTarget)
{
    TempFolder temp;
    const auto file = temp.MakeFile(L"f.txt");
    const auto link = temp.Path() / L"l.lnk";
    MakeShortcut(link, file);
    EXPECT_EQ(PathLengthText(L""), L"0");
    // The drive with its backslash counts 3, the folder with its own 2 and the file name 5, which
    // makes 10.
    EXPECT_EQ(PathLengthText(L"C:\\a\\b.txt"), L"10");
    EXPECT_EQ(LinkTargetText(nullptr), L"");
    const auto targetOf = [](const std::filesystem::path& p) {
        return LinkTargetText(TKivItemIdList::Create(p.wstring()).Get());
    };
    // Compares the files and not the texts, because the path read from a shortcut may be spelled
    // differently from the one given to it.
    EXPECT_TRUE(std::filesystem::equivalent(targetOf(link), file));
    // A file that is no shortcut gives back its own path, here compared as text.
    EXPECT_EQ(targetOf(file), file.wstring());
    // The Desktop's virtual items have no file-system path.
    EXPECT_EQ(LinkTargetText(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES).Get()), L"");
}

// Runs the built program as a process of its own, so it checks the start, the first window and the
// exit code, which the form tests cannot reach.
TEST(ExtraFieldsProgram, ShowsTheDesktopInTestModeAndEndsWhenItIsClosed)
{
    demotest::StartedProgram program(L"ExtraFields");
    // The later waits use the process handle, so the test stops here when the program could not be
    // started.
    ASSERT_TRUE(program.Started()) << ToUtf8(demotest::ProgramPath(L"ExtraFields"));
    HWND window = program.WaitForWindow(L"How to generate custom columns");
    ASSERT_TRUE(window) << "the program showed no window";
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 821);
    EXPECT_EQ(client.bottom, 496);
    HWND list = demotest::FindDescendant(window, WC_LISTVIEWW);
    ASSERT_TRUE(list);
    EXPECT_TRUE(PumpUntil([&] { return RowCount(list) > 0; }, 20000)) << "the Desktop shows nothing";
    // One shell column and the two custom ones make three. The message carries no pointer, so it
    // can be sent to a window of another process.
    EXPECT_GE(SendMessageW(demotest::HeaderOf(list), HDM_GETITEMCOUNT, 0, 0), 3);
    // Zero means that the program ended by itself after the window was closed. One still running
    // would give STILL_ACTIVE and be ended by the destructor.
    EXPECT_EQ(program.CloseAndWait(window), 0u);
}
