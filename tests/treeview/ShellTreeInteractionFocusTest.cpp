// The shell tree worked from the keyboard, as a user does: renaming with F2 (names kept with their extension,
// names the file system refuses), Ctrl+X and Esc, Delete with and without automatic refresh, the keyboard's
// context menu, a new folder opened for editing, and expanding with keys. The keys go through the input
// queue to the focused tree; the effect is checked on disk and read back from the control.
#include "treeview/ShellTreeInteractionFixture.h"

#include "classlib/Exceptions.h"
#include "platform/PathText.h"

#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace navora;
using namespace treetest;
using testsupport::TempFolder;
namespace fs = std::filesystem;

namespace {

std::wstring WindowText(HWND pWindow)
{
    // The buffer starts zeroed, so a failed read gives an empty string; a text longer than 511
    // characters is cut.
    wchar_t buffer[512] = {};
    GetWindowTextW(pWindow, buffer, 512);
    return buffer;
}

// A shortcut file to pTarget.
void MakeShortcut(const fs::path& pFile, const fs::path& pTarget)
{
    // COM must already be initialised on the calling thread. An ASSERT that fails in here returns
    // from this helper alone, so the calling test goes on.
    IShellLinkW* link = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                              reinterpret_cast<void**>(&link)));
    link->SetPath(pTarget.wstring().c_str());
    IPersistFile* file = nullptr;
    ASSERT_HRESULT_SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
    // EXPECT and not ASSERT: a failed save must still reach the two releases below.
    EXPECT_HRESULT_SUCCEEDED(file->Save(pFile.wstring().c_str(), TRUE));
    file->Release();
    link->Release();
}

// Answers a confirmation box of the shell (a delete asks) with its default button, from another thread.
class ConfirmationAnswerer {
public:
    explicit ConfirmationAnswerer(DWORD pProcess) : fProcess(pProcess)
    {
        // The thread starts in the constructor's body, once fProcess and the flags hold their
        // values, because the loop reads them from its first pass.
        fThread = std::thread([this] {
            while (!fStop) {
                // #32770 is the window class of standard dialog boxes. The search spans the whole
                // desktop, hence the process check below: a dialog of another program is left
                // alone.
                if (HWND box = FindWindowW(L"#32770", nullptr); box && IsWindowVisible(box)) {
                    DWORD process = 0;
                    GetWindowThreadProcessId(box, &process);
                    if (process == fProcess) {
                        ++fAnswered;
                        // Yes and OK are both posted, so a box offering either one is answered.
                        // Posting does not wait for the box, which belongs to another thread.
                        PostMessageW(box, WM_COMMAND, IDYES, 0);
                        PostMessageW(box, WM_COMMAND, IDOK, 0);
                    }
                }
                Sleep(50);
            }
        });
    }
    ~ConfirmationAnswerer()
    {
        // The flag must be set before the join, or the loop would not end and the join would wait
        // forever.
        fStop = true;
        fThread.join();
    }

private:
    DWORD fProcess;
    // Written by the destroying thread and read by the polling one, hence atomic.
    std::atomic<bool> fStop{false};
    std::atomic<int> fAnswered{0};
    std::thread fThread;
};

} // namespace

TEST(ShellTreeInteractionFocus, F2AndANewNameRenamesTheFolderOnDiskAndInTheTree)
{
    TempFolder temp;
    temp.MakeFolder(L"old\\inside");
    TreeWindow w;
    std::vector<std::pair<std::wstring, std::wstring>> renames;
    w.tree->OnOperation = [&](classlib::TObject*, TKivShellOperations ops, const classlib::TStrings& files,
                              const std::wstring& destination) {
        // Other operations are passed over, so the count of one checked at the end speaks of
        // renames alone. A rename is reported with the old path in files and the new path as the
        // destination.
        if (ops.Contains(sopRename))
            renames.emplace_back(files[0], destination);
    };
    w.RootAt(temp);
    w.Select(w.ChildNamed(w.Root(), L"old"));
    // Keys sent through the input queue go to whatever window has the focus, so without it the
    // rest of the test would type elsewhere.
    ASSERT_TRUE(w.Focus());

    Press(VK_F2);
    ASSERT_TRUE(WaitFor([&] { return w.Editor() != nullptr; })) << "F2 opened no caption editor";
    EXPECT_EQ(WindowText(w.Editor()), L"old");
    // The editor opens with its text selected, so typing replaces "old" instead of adding to it.
    Type(L"renamed");
    Press(VK_RETURN);

    // The subfolder is looked for under the new name, which shows that the folder was renamed with
    // its content and not made anew.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(temp.Path() / L"renamed" / L"inside"); }));
    EXPECT_FALSE(fs::exists(temp.Path() / L"old"));
    EXPECT_TRUE(WaitFor([&] { return w.Children(w.Root()) == std::vector<std::wstring>{L"renamed"}; }));
    EXPECT_EQ(w.Text(w.Caret()), L"renamed");
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0].first, (temp.Path() / L"old").wstring());
    EXPECT_EQ(renames[0].second, (temp.Path() / L"renamed").wstring());
}

TEST(ShellTreeInteractionFocus, RenamingKeepsTheExtensionTheTreeHidesAndAShortcutsLnk)
{
    struct Case {
        TKivFileNameFormat format;
        const wchar_t* file;
        const wchar_t* typed;
        const wchar_t* onDisk;
    };
    // With extensions hidden, "report" typed for doc.txt gives report.txt. With extensions shown,
    // the typed name is taken whole, so "plain" loses the .txt. A shortcut is the exception: even
    // then "other" becomes other.lnk.
    const Case cases[] = {
        {TKivFileNameFormat::ExcludeExtensions, L"doc.txt", L"report", L"report.txt"},
        {TKivFileNameFormat::IncludeExtensions, L"doc.txt", L"plain", L"plain"},
        {TKivFileNameFormat::IncludeExtensions, L"link.lnk", L"other", L"other.lnk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << fs::path(c.file).string() << " -> " << fs::path(c.typed).string());
        TempFolder temp;
        if (fs::path(c.file).extension() == L".lnk")
            MakeShortcut(temp.Path() / c.file, temp.Path());
        else
            temp.MakeFile(c.file, "x");
        TreeWindow w;
        w.tree->SetShowFiles(true);
        w.tree->SetFileNameFormat(c.format);
        w.RootAt(temp);
        // Taken by position and not by name, since the caption depends on the format under test.
        // The folder holds a single entry, so the first child is the file.
        HTREEITEM file = w.Next(w.Root(), TVGN_CHILD);
        ASSERT_NE(file, nullptr);
        w.Select(file);
        ASSERT_TRUE(w.Focus());
        Press(VK_F2);
        ASSERT_TRUE(WaitFor([&] { return w.Editor() != nullptr; }));
        Type(c.typed);
        Press(VK_RETURN);
        // The text after << is evaluated only when the expectation fails; it then names the first
        // entry found on disk.
        EXPECT_TRUE(WaitFor([&] { return fs::exists(temp.Path() / c.onDisk); }))
            << "on disk: " << fs::directory_iterator(temp.Path())->path().filename().string();
        EXPECT_FALSE(fs::exists(temp.Path() / c.file));
    }
}

TEST(ShellTreeInteractionFocus, ANameTheFileSystemRefusesLeavesTheFolderAndOpensTheEditorAgain)
{
    TempFolder temp;
    temp.MakeFolder(L"keep");
    TreeWindow w;
    int canceled = 0;
    // Counts cancellations over the whole test. Six refused names and one Esc must give exactly 1,
    // so a refusal must not be reported as a cancellation.
    w.tree->OnEditCanceled = [&](classlib::TObject*, TKivShellTreeNode* node) {
        ++canceled;
        EXPECT_EQ(node->Text(), L"keep");
    };
    w.RootAt(temp);
    HTREEITEM keep = w.ChildNamed(w.Root(), L"keep");
    w.Select(keep);
    ASSERT_TRUE(w.Focus());
    // A path separator, the parent folder, two reserved device names (one with an extension), and
    // a trailing dot and a trailing space, which Win32 path handling would strip.
    for (const wchar_t* bad : {L"a\\b", L"..", L"CON", L"NUL.txt", L"dot.", L"blank "}) {
        SCOPED_TRACE(fs::path(bad).string());
        // After a refusal the editor is already open again, so F2 is needed only when none is
        // showing, as in the first round.
        if (!w.Editor())
            Press(VK_F2);
        ASSERT_TRUE(WaitFor([&] { return w.Editor() != nullptr; }));
        // Setting the text replaces the whole content whatever is selected. It also lets the wait
        // below tell the editors apart: one still showing "CON" does not pass, while the reopened
        // one shows "keep".
        SetWindowTextW(w.Editor(), bad);
        Press(VK_RETURN);
        // The editor closes on Enter and opens again for the name to be mended.
        EXPECT_TRUE(WaitFor([&] { return w.Editor() != nullptr && WindowText(w.Editor()) == L"keep"; }));
        EXPECT_TRUE(fs::exists(temp.Path() / L"keep"));
        // Exactly one entry: the refused name must not have left a new file or folder beside
        // "keep".
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()), 1);
        EXPECT_EQ(w.Text(keep), L"keep");
    }
    // Esc ends the editing without a name.
    Press(VK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return w.Editor() == nullptr; }));
    EXPECT_EQ(canceled, 1);
}

TEST(ShellTreeInteractionFocus, CtrlXDimsTheFolderAndEscOrACopyRemovesTheDimming)
{
    TempFolder temp;
    temp.MakeFolder(L"a");
    temp.MakeFolder(L"b");
    TreeWindow w;
    std::vector<TShellAction> asked;
    // Records each command the tree asks about. Esc must not add one: the keys X, Esc, X, C are
    // expected to leave cut, cut, copy.
    w.tree->OnBeforeCommand = [&](classlib::TObject*, TBeforeCommandEventArgs& args) {
        asked.push_back(args.fCommand.fCommand);
        EXPECT_EQ(args.fCommandSource, TCommandSource::Keyboard);
    };
    w.RootAt(temp);
    HTREEITEM a = w.ChildNamed(w.Root(), L"a");
    w.Select(a);
    ASSERT_TRUE(w.Focus());

    Press('X', {VK_CONTROL});
    // Read without a further wait, because Press itself runs messages for 150 ms after sending the
    // keys.
    EXPECT_TRUE(w.Cut(a));
    Press(VK_ESCAPE);
    EXPECT_FALSE(w.Cut(a));

    Press('X', {VK_CONTROL});
    ASSERT_TRUE(w.Cut(a));
    Press('C', {VK_CONTROL});
    EXPECT_FALSE(w.Cut(a)) << "a copy ends the cut";
    EXPECT_EQ(asked, (std::vector<TShellAction>{TShellAction::saCut, TShellAction::saCut, TShellAction::saCopy}));
    // A read-only tree cuts nothing.
    w.tree->SetReadOnly(true);
    // The copy has already ended the earlier cut, so a dimmed node here could come only from this
    // key press.
    Press('X', {VK_CONTROL});
    EXPECT_FALSE(w.Cut(a));
    EXPECT_TRUE(fs::exists(temp.Path() / L"a"));
}

TEST(ShellTreeInteractionFocus, DeleteRemovesTheFolderAtOnceWithoutAutomaticRefreshAndOnTheNotificationWithIt)
{
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic refresh" : "no automatic refresh");
        TempFolder temp;
        temp.MakeFolder(L"doomed");
        temp.MakeFolder(L"stays");
        TreeWindow w;
        w.tree->SetAutomaticRefresh(automatic);
        std::vector<std::wstring> deleted;
        w.tree->OnOperation = [&](classlib::TObject*, TKivShellOperations ops, const classlib::TStrings& files,
                                  const std::wstring&) {
            // Both flags are required, so a report that carries just one of them leaves the list
            // empty and fails the comparison at the end.
            if (ops.Contains(sopDelete) && ops.Contains(sopRemove))
                deleted = files.ToStringArray();
        };
        w.RootAt(temp);
        w.Select(w.ChildNamed(w.Root(), L"doomed"));
        ASSERT_TRUE(w.Focus());
        {
            // The answerer must run before the key is pressed: a confirmation box keeps this
            // thread in its own message loop until something answers it. The block's end stops and
            // joins the answerer.
            ConfirmationAnswerer answerer(GetCurrentProcessId());
            Press(VK_DELETE);
            EXPECT_TRUE(WaitFor([&] { return !fs::exists(temp.Path() / L"doomed"); }));
        }
        if (!automatic) { // gone before any notification could have come
            EXPECT_EQ(w.Children(w.Root()), std::vector<std::wstring>{L"stays"});
        }
        // Passes at once in the first round, where the node is already gone; with automatic
        // refresh it gives the notification up to five seconds to arrive.
        EXPECT_TRUE(WaitFor([&] { return w.Children(w.Root()) == std::vector<std::wstring>{L"stays"}; }));
        EXPECT_EQ(deleted, std::vector<std::wstring>{(temp.Path() / L"doomed").wstring()});
    }
}

TEST(ShellTreeInteractionFocus, ShiftF10OpensTheMenuAtTheBottomRightOfTheSelectedCaption)
{
    TempFolder temp;
    temp.MakeFolder(L"folder with a long name");
    TreeWindow w;
    w.RootAt(temp);
    HTREEITEM item = w.ChildNamed(w.Root(), L"folder with a long name");
    w.Select(item);
    ASSERT_TRUE(w.Focus());
    // Measured before the menu opens, and turned into screen coordinates because GetWindowRect
    // gives the menu's position in those.
    const RECT caption = w.ItemRect(item);
    const POINT corner = w.Screen({caption.right, caption.bottom});

    std::atomic<bool> stop{false};
    // Not atomic: the watcher fills it before setting seen, and this thread reads it only after
    // the join.
    RECT menu{};
    std::atomic<bool> seen{false};
    std::thread watcher([&] {
        while (!stop && !seen) {
            // #32768 is the system's window class for popup menus. An open menu holds the test's
            // thread in its own loop, so another thread has to find it, measure it and close it
            // with Esc.
            HWND popup = FindWindowW(L"#32768", nullptr);
            if (popup && IsWindowVisible(popup)) {
                GetWindowRect(popup, &menu);
                seen = true;
                Sleep(100);
                INPUT esc[2] = {};
                esc[0].type = esc[1].type = INPUT_KEYBOARD;
                esc[0].ki.wVk = esc[1].ki.wVk = VK_ESCAPE;
                esc[1].ki.dwFlags = KEYEVENTF_KEYUP;
                SendInput(2, esc, sizeof(INPUT));
            }
            Sleep(20);
        }
    });
    Press(VK_F10, {VK_SHIFT});
    WaitFor([&] { return seen.load(); }, 5000);
    // Ends the watcher when no menu appeared; otherwise the join below would not return.
    stop = true;
    watcher.join();
    ASSERT_TRUE(seen) << "no menu opened";
    EXPECT_NEAR(menu.left, corner.x, 2);
    EXPECT_NEAR(menu.top, corner.y, 2);
}

TEST(ShellTreeInteractionFocus, CreateDirSelectsTheNewFolderAndWithEditModeOpensItsEditor)
{
    TempFolder temp;
    temp.MakeFolder(L"m");
    TreeWindow w;
    w.RootAt(temp);
    // The selection starts on the root, so finding it on "fresh" afterwards shows that CreateDir
    // moved it.
    w.Select(w.Root());
    ASSERT_TRUE(w.Focus());

    w.tree->CreateDir(temp.Str(), L"fresh", true);
    EXPECT_TRUE(fs::is_directory(temp.Path() / L"fresh"));
    // The selection and the editor are checked without waiting: both must be in place when
    // CreateDir returns.
    EXPECT_EQ(w.Text(w.Caret()), L"fresh");
    ASSERT_NE(w.Editor(), nullptr);
    EXPECT_EQ(WindowText(w.Editor()), L"fresh");
    Type(L"named");
    Press(VK_RETURN);
    EXPECT_TRUE(WaitFor([&] { return fs::is_directory(temp.Path() / L"named"); }));

    // Without a name the shell's default name; without EditMode no editor.
    w.Select(w.Root());
    w.tree->CreateDir(temp.Str(), L"", false);
    EXPECT_EQ(w.Editor(), nullptr);
    // The default name is not known beforehand, so it is read from the selected node. It must
    // differ from the root's own name, which shows that the selection left the root, and must
    // exist on disk.
    const std::wstring made = w.Text(w.Caret());
    EXPECT_FALSE(made.empty());
    EXPECT_NE(made, temp.Path().filename().wstring());
    EXPECT_TRUE(fs::is_directory(temp.Path() / made));

    // Caught by hand so that the message can be compared too; ADD_FAILURE is reached only when
    // nothing was thrown.
    try {
        w.tree->CreateDir(L"", L"x", false);
        ADD_FAILURE() << "no error for an empty parent";
    } catch (const classlib::EInvalidArgument& e) {
        EXPECT_EQ(e.Message(), L"Parent folder must be specified.");
    }
    try {
        w.tree->CreateDir(temp.Str() + L"\\missing\\deeper", L"x", false);
        ADD_FAILURE() << "no error for a parent that does not exist";
    } catch (const classlib::EInvalidArgument& e) {
        EXPECT_EQ(e.Message(), L"Parent folder of a new folder must be valid.");
    }
}

TEST(ShellTreeInteractionFocus, KeysExpandCollapseAndAltUpGoesToTheParent)
{
    TempFolder temp;
    temp.MakeFolder(L"outer\\inner\\deepest");
    TreeWindow w;
    w.RootAt(temp);
    HTREEITEM outer = w.ChildNamed(w.Root(), L"outer");
    w.Select(outer);
    ASSERT_TRUE(w.Focus());
    ASSERT_FALSE(w.Expanded(outer));

    // The multiply key expands the selected node and what lies below it. The selection stays on
    // "outer", so Left then closes that node and Right opens it again.
    Press(VK_MULTIPLY);
    EXPECT_TRUE(WaitFor([&] { return w.Expanded(outer); }));
    EXPECT_EQ(w.Children(outer), std::vector<std::wstring>{L"inner"});
    Press(VK_LEFT);
    EXPECT_FALSE(w.Expanded(outer));
    Press(VK_RIGHT);
    EXPECT_TRUE(w.Expanded(outer));
    // Down reaches "inner" only because "outer" is expanded, which makes its child the next
    // visible row.
    Press(VK_DOWN);
    EXPECT_EQ(w.Text(w.Caret()), L"inner");
    Press(VK_UP, {VK_MENU});
    EXPECT_EQ(w.Caret(), outer);
}

TEST(ShellTreeInteractionFocus, CtrlXThenCtrlVOnAnotherFolderMovesItAndReportsAMove)
{
    TempFolder temp;
    temp.MakeFile(L"a\\inside.txt", "x");
    temp.MakeFolder(L"b");
    TreeWindow w;
    std::vector<std::pair<TKivShellOperations, std::wstring>> reports;
    w.tree->OnOperation = [&](classlib::TObject*, TKivShellOperations ops, const classlib::TStrings& files,
                              const std::wstring& destination) {
        // Each report must name the cut folder by its old path, even though the folder has moved
        // by then.
        EXPECT_EQ(files.ToStringArray(), std::vector<std::wstring>{(temp.Path() / L"a").wstring()});
        reports.emplace_back(ops, destination);
    };
    w.RootAt(temp);
    HTREEITEM a = w.ChildNamed(w.Root(), L"a");
    w.Select(a);
    ASSERT_TRUE(w.Focus());
    Press('X', {VK_CONTROL});
    ASSERT_TRUE(w.Cut(a));
    // Paste goes into the selected folder, so the selection has to move to "b" between the two key
    // presses.
    w.Select(w.ChildNamed(w.Root(), L"b"));
    Press('V', {VK_CONTROL});

    EXPECT_TRUE(WaitFor([&] { return fs::exists(temp.Path() / L"b" / L"a" / L"inside.txt"); }));
    EXPECT_FALSE(fs::exists(temp.Path() / L"a"));
    EXPECT_TRUE(WaitFor([&] { return w.Children(w.Root()) == std::vector<std::wstring>{L"b"}; }));
    // Cutting reports nothing by itself; the cut and the paste together give one report, a move
    // and not a copy.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].first.Contains(sopMove) && reports[0].first.Contains(sopPaste) &&
                reports[0].first.Contains(sopAdd) && !reports[0].first.Contains(sopCopy));
    EXPECT_EQ(reports[0].second, (temp.Path() / L"b").wstring());
}

TEST(ShellTreeInteractionFocus, DeleteFromTheContextMenuWithoutAutomaticRefreshRemovesTheNodeAtOnce)
{
    TempFolder temp;
    temp.MakeFolder(L"doomed");
    temp.MakeFolder(L"stays");
    TreeWindow w;
    w.tree->SetAutomaticRefresh(false);
    std::vector<std::wstring> chosen;
    w.tree->OnContextMenuSelect = [&](const std::wstring& verb, bool&) { chosen.push_back(verb); };
    w.RootAt(temp);
    w.Select(w.ChildNamed(w.Root(), L"doomed"));
    ASSERT_TRUE(w.Focus());

    // The menu's "&Delete" is chosen with its key once the menu shows.
    std::atomic<bool> stop{false};
    // Needed because the open menu keeps the test's thread inside Press. It sends D once and ends,
    // so the key is not repeated into the windows that follow.
    std::thread chooser([&] {
        while (!stop) {
            if (HWND popup = FindWindowW(L"#32768", nullptr); popup && IsWindowVisible(popup)) {
                Sleep(150);
                INPUT d[2] = {};
                d[0].type = d[1].type = INPUT_KEYBOARD;
                d[0].ki.wVk = d[1].ki.wVk = 'D';
                d[1].ki.dwFlags = KEYEVENTF_KEYUP;
                SendInput(2, d, sizeof(INPUT));
                return;
            }
            Sleep(20);
        }
    });
    {
        // Two helpers work in turn: the chooser picks the menu's entry, then the answerer deals
        // with the confirmation. Both must be running or ready before Shift+F10 is sent.
        ConfirmationAnswerer answerer(GetCurrentProcessId());
        Press(VK_F10, {VK_SHIFT});
        EXPECT_TRUE(WaitFor([&] { return !fs::exists(temp.Path() / L"doomed"); }));
        // Set before the join, so that the chooser also ends when no menu was ever found.
        stop = true;
        chooser.join();
    }
    ASSERT_FALSE(chosen.empty()) << "nothing was chosen in the menu";
    EXPECT_TRUE(platform::EqualsOrdinalNoCase(chosen.back(), L"delete"));
    // No notification is waited for: the node went with the command.
    EXPECT_EQ(w.Children(w.Root()), std::vector<std::wstring>{L"stays"});
}
