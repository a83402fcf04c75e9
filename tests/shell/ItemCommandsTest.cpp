// Commands, renames and new folders of single items, on real folders under Wine.
#include "shell/ContextMenuCommand.h"
#include "shell/ItemIdListHelper.h"
#include "shell/KivItemIdList.h"
#include "shell/ShellLinkHelper.h"
#include "shell/Shell_Win32.h"

#include "classlib/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/UniqueAny.h"
#include "shell/NavoraErrors.h"
#include "support/StoredName.h"
#include "support/TempFolder.h"
#include "support/Foreground.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace navora;
namespace fs = std::filesystem;
using testsupport::StoredName;

namespace {

// Lets the shell parse the path into an item id list. The result is null when the shell cannot
// parse it, for instance because nothing exists there, so the tests assert on it before they use
// it where that matters.
IItemIdListPtr ItemOf(const fs::path& pPath)
{
    platform::OwnedPidl pidl = platform::OwnedPidl::Adopt(ILCreateFromPathW(pPath.wstring().c_str()));
    if (!pidl)
        return {};
    // Detach gives up the list and iloOwnsMemory makes the item its owner, so that it has one
    // owner at a time.
    return TKivItemIdList::Create(pidl.Detach(), TItemIdListOwnership::iloOwnsMemory);
}

// Runs the callable and returns the exception of type E it raised, so that a test can look at its
// code and message. An exception of another type is not caught here and fails the test by itself.
template <class E, class F>
E Raised(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        // Returned by value, because the caught object does not outlive the handler.
        return e;
    }
    ADD_FAILURE() << "nothing raised";
    // There is no E to return, so the test is left by an exception after the failure has been
    // recorded.
    throw std::runtime_error("nothing raised");
}

// Answers the confirmation dialogs that the calling thread shows while it lives ("Yes").
class ConfirmingHook {
public:
    // The hook covers the calling thread alone, so the command has to show its dialogs on that
    // thread; dialogs of other threads stay unanswered.
    ConfirmingHook() { fHook = SetWindowsHookExW(WH_CBT, &Proc, nullptr, GetCurrentThreadId()); }
    ~ConfirmingHook()
    {
        if (fHook)
            UnhookWindowsHookEx(fHook);
    }
    static int Confirmed() { return sConfirmed; }

private:
    // Static, because the system calls it as a plain function and passes no object; the counter it
    // raises is static for the same reason.
    static LRESULT CALLBACK Proc(int pCode, WPARAM wParam, LPARAM lParam)
    {
        // For this code, wParam is the handle of the window about to be activated.
        if (pCode == HCBT_ACTIVATE) {
            auto window = reinterpret_cast<HWND>(wParam);
            wchar_t className[32] = {};
            GetClassNameW(window, className, 32);
            // The class name Windows gives its standard dialog boxes; other windows are left
            // alone.
            if (std::wstring(className) == L"#32770") {
                ++sConfirmed;
                // Posted rather than sent, so that the activation finishes first and the dialog
                // takes the answer from its own message loop, as if Yes had been clicked.
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
            }
        }
        return CallNextHookEx(nullptr, pCode, wParam, lParam);
    }
    HHOOK fHook = nullptr;
    static inline int sConfirmed = 0;
};

// The test framework builds a new fixture for each test, so each one starts with a temporary
// folder of its own.
class ItemCommands : public testing::Test {
protected:
    testsupport::TempFolder temp;
};

// The names in a folder as the file system keeps them, read through the long-path form so that names
// ordinary paths cannot reach are seen too.
std::vector<std::wstring> Entries(const fs::path& pFolder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    platform::FindHandle find = platform::FindFirst(pFolder.wstring() + L"\\*", data);
    // A search that found nothing makes the condition false at once, so a folder that cannot be
    // listed gives an empty list, not an error.
    for (bool more = static_cast<bool>(find); more; more = find.FindNext(data))
        if (std::wstring(data.cFileName) != L"." && std::wstring(data.cFileName) != L"..")
            names.push_back(data.cFileName);
    // Sorted, so that the lists of two folders can be compared whatever order the file system
    // reports.
    std::sort(names.begin(), names.end());
    return names;
}

// Whether `f` raised ENavoraError.
template <class F>
bool Refused(F&& f)
{
    // Other exceptions are not taken for a refusal: they pass through and fail the test.
    try {
        f();
        return false;
    } catch (const ENavoraError&) {
        return true;
    }
}

} // namespace

TEST_F(ItemCommands, NewFolderThreeTimesNumbersTheNames)
{
    IItemIdListPtr folder = ItemOf(temp.Path());
    ASSERT_TRUE(folder);
    std::vector<std::wstring> made;
    for (int i = 0; i < 3; ++i) {
        IItemIdListPtr created = folder->CreateNewFolder(L"Box");
        ASSERT_TRUE(created);
        EXPECT_FALSE(created->IsInvalid());
        made.push_back(created->Path());
    }
    // The first folder keeps the bare name and the numbering starts with the second, at 1. The
    // names are compared in the order they were made.
    EXPECT_EQ(made, (std::vector<std::wstring>{temp.Str() + L"\\Box", temp.Str() + L"\\Box (1)",
                                               temp.Str() + L"\\Box (2)"}));
    for (const auto& path : made)
        EXPECT_TRUE(fs::is_directory(path));

    // The system's caption names a folder without a name; the command takes its name from the destination.
    IItemIdListPtr defaultName = folder->CreateNewFolder(L"");
    EXPECT_EQ(defaultName->Path(), temp.Str() + L"\\" + ShellCaptions().NewFolder);
    folder->InvokeCommand(TShellCommand::Create(TShellAction::saCreateNewFolder, L"From Command"));
    EXPECT_TRUE(fs::is_directory(temp.Path() / L"From Command"));

    // A name from outside never leaves the folder.
    EXPECT_THROW(folder->CreateNewFolder(L"..\\Escaped"), ENavoraError);
    EXPECT_FALSE(fs::exists(temp.Path().parent_path() / L"Escaped"));
}

// Device names, blanks and trailing dots: the stand-in of a folder's storage answers them as the platform's
// own calls do, so that nothing is made that ordinary programs cannot open, rename or delete.
TEST_F(ItemCommands, HostileNamesGetThePlatformsRulesOnEveryRoute)
{
    // An owner for the renames through the shell. It is never shown, and creation may fail where
    // there is no display; the comparison with the shell is then left out.
    HWND window = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    int index = 0;
    for (const wchar_t* name : {L"CON", L"NUL", L"aux.txt", L"COM1", L"   ", L"x.", L"x ", L"x . ", L"plain"}) {
        SCOPED_TRACE(classlib::ToUtf8(name));
        // Each case works in a folder named by its number, 0 for CON up to 8 for plain, because
        // the names under test could not all serve as folder names themselves.
        const std::wstring caseFolder = std::to_wstring(index++);
        const fs::path cases = temp.Path() / caseFolder;

        // New folders: the platform's own call on the ordinary path, and the stand-in.
        fs::create_directories(cases / L"own");
        fs::create_directories(cases / L"stand-in");
        const std::wstring ownPath = (cases / L"own").wstring() + L"\\" + name;
        // A device name may be answered with success although nothing is made: what counts is what is there.
        bool ownRefused = !CreateDirectoryW(ownPath.c_str(), nullptr) || Entries(cases / L"own").empty();
        IItemIdListPtr folder = ItemOf(cases / L"stand-in");
        ASSERT_TRUE(folder);
        IItemIdListPtr made;
        bool standInRefused = Refused([&] { made = folder->CreateNewFolder(name); });
        EXPECT_EQ(standInRefused, ownRefused);
        EXPECT_EQ(Entries(cases / L"stand-in"), Entries(cases / L"own"));
        if (made && !standInRefused) {
            EXPECT_FALSE(made->IsInvalid());
            EXPECT_TRUE(fs::is_directory(made->Path()));
        }

        // Renames: through the shell with a window, and through the stand-in without one.
        fs::create_directories(cases / L"shell");
        // Two folders with the same a.txt, so that both routes start from the same state and
        // neither sees the other's result.
        fs::create_directories(cases / L"rename");
        temp.MakeFile(caseFolder + L"\\shell\\a.txt", "a");
        temp.MakeFile(caseFolder + L"\\rename\\a.txt", "a");
        IItemIdListPtr byStandIn = ItemOf(cases / L"rename" / L"a.txt");
        ASSERT_TRUE(byStandIn);
        // The null window selects the route without the shell's dialogs.
        bool renameRefused = Refused([&] { byStandIn->Rename(name, nullptr, true); });
        if (window) {
            IItemIdListPtr byShell = ItemOf(cases / L"shell" / L"a.txt");
            ASSERT_TRUE(byShell);
            bool shellRefused = Refused([&] { byShell->Rename(name, window, true); });
            EXPECT_EQ(renameRefused, shellRefused);
            // Holds for refusals as well: both folders must then still list a.txt.
            EXPECT_EQ(Entries(cases / L"rename"), Entries(cases / L"shell"));
        }
        // Ties the renames to the folders above: a name must be refused for a file exactly where
        // the system made no folder of that name.
        EXPECT_EQ(renameRefused, ownRefused);
        // Every name made can be reached through an ordinary path.
        for (const fs::path& sub : {cases / L"stand-in", cases / L"rename"})
            for (const std::wstring& entry : Entries(sub))
                EXPECT_EQ(StoredName(sub / entry), entry) << classlib::ToUtf8(entry);
    }
    if (window)
        DestroyWindow(window);
}

// Takes one file through a chain of names, each step starting from the name the last one left, so
// the order of the steps matters.
TEST_F(ItemCommands, RenameByShellWithWindowByStorageAndCaseOnly)
{
    temp.MakeFile(L"first.txt", "1");
    IItemIdListPtr item = ItemOf(temp.Path() / L"first.txt");
    ASSERT_TRUE(item);

    HWND window = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (window) {
        item->Rename(L"second.txt", window, true);
        DestroyWindow(window);
        EXPECT_TRUE(fs::exists(temp.Path() / L"second.txt"));
        EXPECT_FALSE(fs::exists(temp.Path() / L"first.txt"));
        // The last argument was true, so the item itself now stands for the new name and can be
        // used for the next rename.
        EXPECT_EQ(item->Path(), temp.Str() + L"\\second.txt");
    } else {
        item->Rename(L"second.txt", nullptr, true); // no display: the storage route instead
    }

    // Without a window: the storage route.
    item->Rename(L"third.txt", nullptr, true);
    EXPECT_TRUE(fs::exists(temp.Path() / L"third.txt"));
    EXPECT_EQ(item->Path(), temp.Str() + L"\\third.txt");

    // Letter case only.
    item->Rename(L"THIRD.txt", nullptr, true);
    // Asks for the stored spelling, since a mere check for existence ignores letter case and would
    // pass even if nothing had been renamed.
    EXPECT_EQ(StoredName(temp.Path() / L"third.txt"), L"THIRD.txt");
    EXPECT_EQ(item->Name(), L"THIRD.txt");

    // Without updating, the item keeps its old identity.
    IItemIdListPtr stale = ItemOf(temp.Path() / L"THIRD.txt");
    // A separate item, so that the one used so far is not touched by a rename that leaves its item
    // unchanged.
    stale->Rename(L"fourth.txt", nullptr, false);
    EXPECT_TRUE(fs::exists(temp.Path() / L"fourth.txt"));

    EXPECT_THROW(item->Rename(L"..\\out.txt", nullptr, true), ENavoraError);
}

TEST_F(ItemCommands, DeleteWithoutUndoIsPermanent)
{
    temp.MakeFile(L"gone.txt", "x");
    // The folder is made along with the file and is not empty, so the command has to remove a tree
    // and not just an entry.
    temp.MakeFile(L"tree\\leaf.txt", "y");
    ItemOf(temp.Path() / L"gone.txt")->InvokeCommand(TShellAction::saDeleteNoUndo);
    ItemOf(temp.Path() / L"tree")->InvokeCommand(TShellAction::saDeleteNoUndo);
    EXPECT_FALSE(fs::exists(temp.Path() / L"gone.txt"));
    EXPECT_FALSE(fs::exists(temp.Path() / L"tree"));
}

TEST_F(ItemCommands, ShortcutCreatedAndResolved)
{
    temp.MakeFile(L"target.txt", "t");
    temp.MakeFolder(L"links");
    IItemIdListPtr target = ItemOf(temp.Path() / L"target.txt");
    // With an empty name, the link is named after its target.
    IItemIdListPtr link = TShellLinkHelper::AddLinkTo(target.Get(), (temp.Path() / L"links").wstring(), L"");
    ASSERT_TRUE(link);
    // Built from the display name and not from "target.txt", because the shell may be set to hide
    // extensions; the link is then called target.lnk instead of target.txt.lnk.
    std::wstring expected = (temp.Path() / L"links").wstring() + L"\\" +
                            target->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder) + L".lnk";
    EXPECT_EQ(link->Path(), expected);
    EXPECT_TRUE(fs::exists(expected));

    IItemIdListPtr resolved = TShellLinkHelper::Resolve(expected);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->Path(), target->Path());
    IItemIdListPtr fromItem = TShellLinkHelper::Resolve(ItemOf(expected).Get());
    ASSERT_TRUE(fromItem);
    EXPECT_EQ(fromItem->Path(), target->Path());
    // The item's own link target: the shortcut's target, and the item itself for anything else.
    IItemIdListPtr linkTarget = ItemOf(expected)->LinkTarget();
    ASSERT_TRUE(linkTarget);
    EXPECT_EQ(linkTarget->Path(), target->Path());
    // Compares the pointers: for an item that is no link, the very same object comes back, not an
    // equal copy.
    EXPECT_EQ(target->LinkTarget().Get(), target.Get());

    IItemIdListPtr named = TShellLinkHelper::AddLinkTo(target.Get(), temp.Str(), L"..\\named");
    ASSERT_TRUE(named);
    // The backslash became an underscore, so the name "..\named" stays one file name inside the
    // folder and does not lead to its parent.
    EXPECT_EQ(named->Path(), temp.Str() + L"\\.._named.lnk");

    // A missing target, an empty folder, a file that is no link and an absent link all give an
    // empty pointer here; none of them raises.
    EXPECT_FALSE(TShellLinkHelper::AddLinkTo(nullptr, temp.Str(), L"x"));
    EXPECT_FALSE(TShellLinkHelper::AddLinkTo(target.Get(), L"", L"x"));
    EXPECT_FALSE(TShellLinkHelper::GetIShellLink((temp.Path() / L"target.txt").wstring()));
    EXPECT_FALSE(TShellLinkHelper::Resolve(temp.Str() + L"\\absent.lnk"));
    EXPECT_FALSE(TShellLinkHelper::GetIShellLink(target.Get()));
}

TEST_F(ItemCommands, ErrorsOfThePart)
{
    // Created from the text of the path, since ItemOf gives null for a path that does not exist.
    // The item is invalid but still knows its path, which the message below must contain.
    IItemIdListPtr invalid = TKivItemIdList::Create(temp.Str() + L"\\does not exist");
    auto notFound = Raised<ENavoraError>([&] { invalid->InvokeCommand(TShellAction::saOpen); });
    EXPECT_EQ(notFound.ErrorCode(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(notFound.Message().find(temp.Str() + L"\\does not exist"), std::wstring::npos);

    IItemIdListPtr folder = ItemOf(temp.Path());
    // A different exception type from the other errors here, and the message points to the method
    // to call instead.
    auto rename = Raised<classlib::ENotSupportedException>([&] { folder->InvokeCommand(TShellAction::saRename); });
    EXPECT_EQ(rename.Message(), L"saRename not supported. Use Rename instead.");

    IItemIdListPtr drives = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
    auto prompt = Raised<ENavoraError>([&] { drives->InvokeCommand(TShellAction::saOpenCommandPrompt); });
    EXPECT_EQ(prompt.Message(), L"Only for file system objects a command promnpt can be opened.");
    // Unlocking a drive is refused with the same text as the command prompt. The texts are
    // compared whole, so a change of wording has to be made here too.
    auto unlock = Raised<ENavoraError>([&] { drives->InvokeCommand(TShellAction::saBdeUnlock); });
    EXPECT_EQ(unlock.Message(), L"Only for file system objects a command promnpt can be opened.");

    auto renameInvalid = Raised<ENavoraError>([&] { invalid->Rename(L"x", nullptr, true); });
    EXPECT_EQ(renameInvalid.Message(), L"Element cannot be renamed");
    // This PC has no path and its parent no storage here: deleting it is not supported.
    if (drives->Path().empty()) {
        auto noStorage = Raised<ENavoraError>([&] { drives->InvokeCommand(TShellAction::saDeleteNoUndo); });
        EXPECT_EQ(noStorage.ErrorCode(), static_cast<std::uint32_t>(ERROR_NOT_SUPPORTED));
        // This message carries an added section of internal data; only its heading is checked,
        // since the rest depends on the system.
        EXPECT_NE(noStorage.Message().find(L" Internal data: "), std::wstring::npos);
    }

    temp.MakeFile(L"plain.txt");
    IItemIdListPtr file = ItemOf(temp.Path() / L"plain.txt");
    EXPECT_THROW(file->InvokeCommand(TShellCommand(L"no-such-verb")), ENavoraError);
    // The share dialog: a clear error where the system has none for the item.
    try {
        // Passes also when nothing is raised, as on a system that has the dialog; only the text of
        // an error is checked.
        file->InvokeCommand(TShellCommand(L"Windows.ModernShare"));
    } catch (const ENavoraError& e) {
        EXPECT_NE(e.Message().find(L"The system share dialog is not available"), std::wstring::npos);
    }
}

TEST_F(ItemCommands, OpenAndDefaultRunTheFile)
{
    // A batch file that leaves a marker: opening it runs it.
    testsupport::StartedProcesses started;
    for (TShellAction action : {TShellAction::saOpen, TShellAction::saDefault}) {
        // Each action has its own marker and its own batch file, so what the first one leaves
        // cannot pass for the work of the second.
        std::wstring marker = temp.Str() + (action == TShellAction::saOpen ? L"\\opened.txt" : L"\\defaulted.txt");
        // The marker's path is quoted, since the temporary folder's path may contain blanks.
        std::string script = "@echo x > \"" + classlib::ToUtf8(marker) + "\"\r\n";
        auto batch = temp.MakeFile(action == TShellAction::saOpen ? L"open.bat" : L"default.bat", script);
        ItemOf(batch)->InvokeCommand(action);
        // The program runs on its own; wait for what it leaves behind (bounded).
        for (int i = 0; i < 300 && !fs::exists(marker); ++i)
            Sleep(20);
        // The wait above makes up to 300 turns of 20 ms, about 6 seconds, and ends as soon as the
        // marker is there.
        EXPECT_TRUE(fs::exists(marker)) << classlib::ToUtf8(marker);
    }
    // The console the shell opened for them goes with them, before the next test wants the foreground.
    EXPECT_TRUE(started.End());
}

TEST_F(ItemCommands, ItemHelpers)
{
    temp.MakeFolder(L"parent\\child");
    temp.MakeFolder(L"empty");
    temp.MakeFile(L"archive.zip", "PK");
    EXPECT_TRUE(TItemIdListHelper::IsNullOrInvalid(nullptr));
    EXPECT_TRUE(TItemIdListHelper::IsNullOrInvalid(TKivItemIdList::Create(temp.Str() + L"\\absent").Get()));
    IItemIdListPtr parent = ItemOf(temp.Path() / L"parent");
    EXPECT_FALSE(TItemIdListHelper::IsNullOrInvalid(parent.Get()));
    EXPECT_TRUE(TItemIdListHelper::HasSubFolders(parent.Get(), true));
    EXPECT_TRUE(TItemIdListHelper::HasSubFolders(parent.Get(), false));
    IItemIdListPtr zip = ItemOf(temp.Path() / L"archive.zip");
    // The zip file is the case in which the second argument matters: with false it counts as
    // having subfolders, with true it does not, while a real folder answers yes to both.
    EXPECT_TRUE(TItemIdListHelper::HasSubFolders(zip.Get(), false));
    EXPECT_FALSE(TItemIdListHelper::HasSubFolders(zip.Get(), true));
    EXPECT_FALSE(TItemIdListHelper::IsFileAndFolder(parent.Get()));
    EXPECT_TRUE(TItemIdListHelper::SupportsIShellFolder2(parent.Get()));
    EXPECT_FALSE(TItemIdListHelper::SupportsIShellFolder2(nullptr));
}

namespace {

// Finds the bin's place below the desktop and binds to it. If either step fails the pointer stays
// empty, and the test asserts on that.
platform::ComPtr<IShellFolder> RecycleBin()
{
    platform::OwnedPidl binPidl;
    platform::ComPtr<IShellFolder> bin;
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, binPidl.Put())))
        DesktopFolder()->BindToObject(binPidl.Get(), nullptr, IID_IShellFolder, bin.PutVoid());
    return bin;
}

// The recycle bin's entry of that in-folder name; null when it lists none.
platform::OwnedPidl RecycleBinEntry(IShellFolder* pBin, const std::wstring& pName)
{
    platform::ComPtr<IEnumIDList> items;
    // Compared with S_OK and not merely tested for success, because a folder may answer S_FALSE, a
    // success code, without giving an enumerator.
    if (!pBin || pBin->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                                   items.Put()) != S_OK || !items)
        return {};
    platform::OwnedPidl child;
    // At the end of the list Next returns S_FALSE, which ends the loop.
    while (items->Next(1, child.Put(), nullptr) == S_OK) {
        STRRET name;
        // The shell may return the name as an offset into the item id, so turning it into a string
        // needs the id as well.
        if (SUCCEEDED(pBin->GetDisplayNameOf(child.Get(), SHGDN_INFOLDER, &name)) &&
            platform::StrRetToString(name, child.Get()) == pName)
            return child;
    }
    return {};
}

} // namespace

// Deletes a file with undo allowed, finds it in the bin by name, and then erases it there, so that
// the test leaves nothing in the user's bin.
TEST_F(ItemCommands, DeleteWithUndoGoesToTheRecycleBin)
{
    wchar_t unique[64];
    // The process id and the tick count set this name apart from entries that earlier runs may
    // have left in the bin.
    std::swprintf(unique, 64, L"recycled-%lu-%lu.txt", GetCurrentProcessId(), GetTickCount());
    temp.MakeFile(unique, "r");
    IItemIdListPtr item = ItemOf(temp.Path() / unique);
    TShellCommand command(TShellAction::saDelete);
    EXPECT_TRUE(command.OperationOptions.Contains(TOperationOption::soAllowUndo));
    {
        // The shell may ask before it deletes: the hook answers for the user.
        ConfirmingHook hook;
        // The hook lives only in this block and is removed when the command has returned.
        item->InvokeCommand(command);
    }
    EXPECT_FALSE(fs::exists(temp.Path() / unique));
    auto bin = RecycleBin();
    ASSERT_TRUE(bin);
    platform::OwnedPidl entry = RecycleBinEntry(bin.Get(), unique);
    ASSERT_TRUE(entry);
    // Take the entry out of the bin again: the last entry of its menu erases it (the bin may ask).
    PCUITEMID_CHILD raw = entry.Get();
    platform::ComPtr<IContextMenu> menu;
    ASSERT_TRUE(SUCCEEDED(bin->GetUIObjectOf(nullptr, 1, &raw, IID_IContextMenu, nullptr, menu.PutVoid())) && menu);
    platform::UniqueMenu popup(CreatePopupMenu());
    // Menu ids are handed out from 1 upwards. The menu is never shown; it is filled so that its
    // last id can be read.
    menu->QueryContextMenu(popup.Get(), 0, 1, 0x7FFF, CMF_NORMAL);
    UINT last = GetMenuItemID(popup.Get(), GetMenuItemCount(popup.Get()) - 1);
    // The first hook ended with its block, so erasing needs one of its own.
    ConfirmingHook hook;
    // InvokeCommand wants the distance from the first id, which is 1: an entry with id 2 has
    // offset 1, so last - 1 stands for the last entry. The id itself is tried next, if the file is
    // still listed.
    for (UINT offset : {last - 1, last}) {
        CMINVOKECOMMANDINFO info{};
        info.cbSize = sizeof(info);
        // An offset in place of a verb's name: the number travels in the low word of the pointer.
        info.lpVerb = MAKEINTRESOURCEA(offset);
        info.nShow = SW_SHOWNORMAL;
        menu->InvokeCommand(&info);
        // Looks into the bin rather than at the result of the call, and stops as soon as the entry
        // is gone, so that no further command runs.
        if (!RecycleBinEntry(bin.Get(), unique))
            break;
    }
}

TEST(ShellWin32Items, SpecialFolderPathsAndSearchFolders)
{
    IItemIdListPtr personal = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_PERSONAL);
    // The same folder reached in two ways, directly as a path and through an item, must give one
    // answer.
    EXPECT_EQ(SpecialFolderPath(TKivShellFolder::SF_PERSONAL), personal->Path());
    EXPECT_FALSE(SpecialFolderPath(TKivShellFolder::SF_PROGRAM_FILESX86).empty());
    EXPECT_FALSE(SpecialFolderPath(TKivShellFolder::SF_SYSTEMX86).empty());
    EXPECT_EQ(ExpandMacros(L"%MYDOCUMENTS%"), personal->Path());

    testsupport::TempFolder temp;
    EXPECT_FALSE(IsSearchFolder(ItemOf(temp.Path()).Get()));
    EXPECT_FALSE(IsSearchFolder(nullptr));
}

namespace {

// The processes named `pExe` that this process started.
std::vector<DWORD> ChildProcesses(const wchar_t* pExe)
{
    // Empty when the snapshot fails, the same answer as for no such child.
    std::vector<DWORD> ids;
    platform::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return ids;
    PROCESSENTRY32W entry{};
    // The structure's size must be set first, or Process32FirstW fails.
    entry.dwSize = sizeof(entry);
    // The parent's id keeps out programs of the same name that somebody else started; the file
    // name is compared without regard to case.
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, pExe) == 0)
            ids.push_back(entry.th32ProcessID);
    return ids;
}

// The ids of `pAfter` that `pBefore` does not hold.
std::vector<DWORD> StartedBetween(const std::vector<DWORD>& pBefore, const std::vector<DWORD>& pAfter)
{
    // With 10 and 20 before and 10, 20 and 30 after, the result is 30. Processes that ended in
    // between do not appear.
    std::vector<DWORD> started;
    for (DWORD id : pAfter)
        if (std::find(pBefore.begin(), pBefore.end(), id) == pBefore.end())
            started.push_back(id);
    return started;
}

// Ends processes that would wait for their user.
void EndProcesses(const std::vector<DWORD>& pIds)
{
    for (DWORD id : pIds) {
        // Both rights are needed: one to end the process, the other to wait for it.
        platform::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        // A process that is already gone cannot be opened and is passed over.
        if (process) {
            TerminateProcess(process.Get(), 0);
            // Ending a process is only started by the call above; this waits until it has
            // happened, for 5 seconds at most.
            WaitForSingleObject(process.Get(), 5000);
        }
    }
}

} // namespace

TEST_F(ItemCommands, CommandPromptStartsInTheFolder)
{
    temp.MakeFile(L"inside.txt");
    // Taken before the command, so that prompts already running are neither counted nor ended.
    auto before = ChildProcesses(L"cmd.exe");
    // For a file, the prompt opens in the file's folder.
    ItemOf(temp.Path() / L"inside.txt")->InvokeCommand(TShellAction::saOpenCommandPrompt);
    // Read as soon as the command returns, without a wait: the prompt must by then exist as a
    // direct child of this process.
    std::vector<DWORD> started = StartedBetween(before, ChildProcesses(L"cmd.exe"));
    EXPECT_EQ(started.size(), 1u);
    // The prompt waits for its user: the test ends it.
    EndProcesses(started);
}

// Registers a handler for .PDF, opens a file and expects one new explorer.exe among this process's
// children. The registration belongs to the system and not to the test, so it is put back before
// the result is checked.
TEST_F(ItemCommands, PdfOfAnAdministratorOpensThroughExplorer)
{
    if (!IsUserAnAdmin())
        GTEST_SKIP() << "the rule applies to administrators";
    platform::UniqueRegKey key;
    DWORD disposition = 0;
    // The disposition tells whether the key was made here or was there before, which decides below
    // how it is put back.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L".PDF", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.Put(),
                              &disposition),
              ERROR_SUCCESS);
    // Has to be read before the new handler is written over it.
    std::wstring previous = ReadRegistryDefaultValue(HKEY_CLASSES_ROOT, L".PDF");
    std::wstring handler = L"AcroExch.Document.DC";
    // The size is given in bytes and includes the closing null: 20 characters and the null, at 2
    // bytes each, make 42.
    RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(handler.c_str()),
                   static_cast<DWORD>((handler.size() + 1) * sizeof(wchar_t)));
    key.Reset();

    temp.MakeFile(L"paper.pdf", "%PDF-1.4");
    auto before = ChildProcesses(L"explorer.exe");
    ItemOf(temp.Path() / L"paper.pdf")->InvokeCommand(TShellAction::saOpen);
    auto after = ChildProcesses(L"explorer.exe");
    // A key made by this test goes entirely; one that existed keeps its other contents and gets
    // its earlier default value back.
    if (disposition == REG_CREATED_NEW_KEY) {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L".PDF");
    } else if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L".PDF", 0, KEY_WRITE, key.Put()) == ERROR_SUCCESS) {
        RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(previous.c_str()),
                       static_cast<DWORD>((previous.size() + 1) * sizeof(wchar_t)));
        key.Reset();
    }
    std::vector<DWORD> started = StartedBetween(before, after);
    // Exactly one: none would mean that the file was opened by another way.
    EXPECT_EQ(started.size(), 1u);
    EndProcesses(started);
}
