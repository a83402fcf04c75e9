// The shell tree while other programs change the folders it shows: a Linux process writing into the
// prefix's drive directly and a second Windows program in the same prefix remove and rename expanded
// folders (and the selected one), a drive goes away, and another program floods an expanded folder with
// 10,000 sub-folders. The tree is read back through the control's messages.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Forms.h"
#include "platform/PathText.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.Internal.h"
#include "shell/KivItemIdList.h"
#include "support/Foreground.h"
#include "support/Pump.h"
#include "support/TempFolder.h"
#include "support/TickWindow.h"
#include "treeview/ShellTreeInteractionFixture.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace navora;
using testsupport::PumpUntil;
using testsupport::TempFolder;
using treetest::Pump;

namespace {

// The Unix path of a Windows path, where the program runs under Wine; empty elsewhere.
std::string UnixPath(const std::filesystem::path& pPath)
{
    using TUnixName = char*(CDECL*)(LPCWSTR);
    static const auto unixName =
        reinterpret_cast<TUnixName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!unixName)
        return {};
    char* name = unixName(pPath.c_str());
    if (!name)
        return {};
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Runs a program to its end (up to two minutes), the thread's messages running meanwhile; its exit code, or
// -1 when it could not start or did not end.
int Run(const wchar_t* pApplication, std::wstring pCommandLine)
{
    STARTUPINFOW startup{sizeof(startup)};
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(pApplication, pCommandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return -1;
    platform::UniqueHandle process(info.hProcess), thread(info.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (PumpUntil([&] { return WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0; }, 120000))
        GetExitCodeProcess(process.Get(), &code);
    return static_cast<int>(code);
}

// Runs a shell script on the Linux side of the machine, so that its changes do not go through Wine at all;
// its exit status, or -1. Wine gives no handle of such a process: the script leaves its status in a file at
// its end, which is waited for (the thread's messages running meanwhile); one that does not end in time is
// ended by the process id it left.
int RunUnixShell(const std::string& pScript, DWORD pLimitMs = 90000)
{
    static int serial = 0;
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    const std::filesystem::path marker =
        std::filesystem::path(base) /
        (L"navora-unix-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++) + L".status");
    std::filesystem::path pidFile = marker;
    pidFile.replace_extension(L".pid");
    DeleteFileW(marker.c_str());
    const std::string unixMarker = UnixPath(marker);
    // Written whole under another name first, so that a half-written status is never read.
    const std::string script = "echo $$ > '" + UnixPath(pidFile) + "'; (" + pScript + "); echo $? > '" + unixMarker +
                               ".part' && mv '" + unixMarker + ".part' '" + unixMarker + "'";
    std::wstring quoted;
    for (char c : script) {
        if (c == '"' || c == '\\')
            quoted += L'\\';
        quoted += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"/bin/sh -c \"" + quoted + L"\"";
    if (unixMarker.empty() || !CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                              nullptr, &startup, &info))
        return -1;
    platform::UniqueHandle process(info.hProcess), thread(info.hThread);
    std::error_code ignored;
    const bool ended = PumpUntil([&] { return std::filesystem::exists(marker, ignored); }, pLimitMs);
    int status = -1;
    if (FILE* in = _wfopen((ended ? marker : pidFile).c_str(), L"r")) {
        if (fscanf(in, "%d", &status) != 1)
            status = -1;
        fclose(in);
    }
    DeleteFileW(marker.c_str());
    DeleteFileW(pidFile.c_str());
    if (ended)
        return status;
    if (status > 0) {
        const std::string pid = std::to_string(status);
        RunUnixShell("pkill -P " + pid + "; kill " + pid, 5000);
    }
    return -1;
}

int RunCmd(const std::wstring& pCommand)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    return Run(cmd.c_str(), L"cmd.exe /c " + pCommand);
}

// The two kinds of outside program.
enum class TOutside { Linux, Windows };
const char* Name(TOutside p)
{
    return p == TOutside::Linux ? "a Linux process" : "a Windows program";
}

// Removes pFolder with everything in it, through the other program.
int RemoveTree(TOutside pBy, const std::filesystem::path& pFolder)
{
    if (pBy == TOutside::Linux)
        return RunUnixShell("rm -rf '" + UnixPath(pFolder) + "'");
    return RunCmd(L"rmdir /s /q \"" + pFolder.wstring() + L"\"");
}

int Rename(TOutside pBy, const std::filesystem::path& pFrom, const std::wstring& pNewName)
{
    if (pBy == TOutside::Linux)
        return RunUnixShell("mv '" + UnixPath(pFrom) + "' '" + UnixPath(pFrom.parent_path()) + "/" +
                            std::string(pNewName.begin(), pNewName.end()) + "'");
    return RunCmd(L"ren \"" + pFrom.wstring() + L"\" " + pNewName);
}

struct TreeFixture : treetest::TreeWindow {
    TKivShellTreeNode* NodeNamed(TKivShellTreeNode* parent, const std::wstring& name)
    {
        for (TKivShellTreeNode* child = parent->getFirstChild(); child; child = child->getNextSibling())
            if (child->Text() == name)
                return child;
        return nullptr;
    }
};

using Names = std::vector<std::wstring>;

bool UnderWine()
{
    return !UnixPath(L"C:\\").empty();
}

} // namespace

TEST(ShellTreeReliability, AnExpandedFolderRemovedOrRenamedByAnotherProgramGoesOrFollows)
{
    if (!UnderWine())
        GTEST_SKIP() << "needs the Linux side of a Wine prefix";
    for (TOutside by : {TOutside::Linux, TOutside::Windows}) {
        SCOPED_TRACE(Name(by));
        testsupport::StartedProcesses started;
        TempFolder temp;
        temp.MakeFolder(L"gone\\x");
        temp.MakeFolder(L"gone\\y");
        temp.MakeFolder(L"moved\\inner");
        temp.MakeFolder(L"stays");
        TreeFixture f;
        f.RootAt(temp);
        TKivShellTreeNode* root = f.tree->RootNode();
        f.NodeNamed(root, L"gone")->Expand(false);
        f.NodeNamed(root, L"moved")->Expand(false);
        Pump();
        ASSERT_EQ(f.Children(f.ChildNamed(f.Root(), L"gone")), (Names{L"x", L"y"}));

        ASSERT_EQ(RemoveTree(by, temp.Path() / L"gone"), 0);
        EXPECT_TRUE(PumpUntil(
            [&] {
                return f.Children(f.Root()) == Names{L"moved", L"stays"};
            },
            15000))
            << classlib::ToUtf8(f.Children(f.Root()).front());

        ASSERT_EQ(Rename(by, temp.Path() / L"moved", L"a-renamed"), 0);
        EXPECT_TRUE(PumpUntil([&] { return f.Children(f.Root()) == Names{L"a-renamed", L"stays"}; }, 15000));
        // The node stands for the folder under its new name: its children load from there.
        TKivShellTreeNode* renamed = f.NodeNamed(root, L"a-renamed");
        ASSERT_NE(renamed, nullptr);
        EXPECT_EQ(renamed->FullPath(), (temp.Path() / L"a-renamed").wstring());
        renamed->Expand(false);
        Pump();
        EXPECT_EQ(f.Children(f.ChildNamed(f.Root(), L"a-renamed")), (Names{L"inner"}));
        EXPECT_TRUE(started.End());
    }
}

// A delete or rename whose old item the shell could no longer resolve still names its node by the path the
// item keeps (in any case, with a trailing separator): the node goes or follows when the change is applied,
// not at a later folder update.
TEST(ShellTreeReliability, ADeleteOrRenameWhoseOldItemCannotBeResolvedStillFindsItsNode)
{
    TempFolder temp;
    temp.MakeFolder(L"outer\\gone");
    temp.MakeFolder(L"outer\\old\\inner");
    temp.MakeFolder(L"stays");
    TreeFixture f;
    f.RootAt(temp);
    f.NodeNamed(f.tree->RootNode(), L"outer")->Expand(false);
    Pump();
    const auto outer = [&] { return f.Children(f.ChildNamed(f.Root(), L"outer")); };
    ASSERT_EQ(outer(), (Names{L"gone", L"old"}));

    // The folder is still on disk: only this notification can take its node away.
    const std::wstring gone = platform::UpperCase((temp.Path() / L"outer" / L"gone").wstring()) + L"\\";
    f.tree->ChangeNotificationAsync(TNotificationEvent::neFolderDelete, CreateInvalidItem(gone), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return outer() == Names{L"old"}; }, 3000));
    // A gone path that leads nowhere in the tree changes nothing.
    f.tree->ChangeNotificationAsync(TNotificationEvent::neFolderDelete,
                                    CreateInvalidItem((temp.Path() / L"out").wstring()), nullptr);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(f.Children(f.Root()), (Names{L"outer", L"stays"}));

    const std::filesystem::path from = temp.Path() / L"outer" / L"old", to = temp.Path() / L"outer" / L"new";
    std::filesystem::rename(from, to);
    f.tree->ChangeNotificationAsync(TNotificationEvent::neFolderRename, CreateInvalidItem(from.wstring()),
                                    TKivItemIdList::Create(to.wstring()));
    EXPECT_TRUE(PumpUntil([&] { return outer() == Names{L"new"}; }, 3000));
    TKivShellTreeNode* renamed = f.NodeNamed(f.NodeNamed(f.tree->RootNode(), L"outer"), L"new");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->FullPath(), to.wstring());
}

TEST(ShellTreeReliability, TheSelectedFolderRemovedMovesTheSelectionToTheNearestExistingAncestor)
{
    if (!UnderWine())
        GTEST_SKIP() << "needs the Linux side of a Wine prefix";
    for (TOutside by : {TOutside::Linux, TOutside::Windows}) {
        SCOPED_TRACE(Name(by));
        testsupport::StartedProcesses started;
        TempFolder temp;
        const auto deep = temp.MakeFolder(L"p\\q\\r\\s");
        TreeFixture f;
        f.RootAt(temp);
        std::vector<std::wstring> reported;
        f.tree->OnSelectionChanged = [&](classlib::TObject*, IItemIdList* item) {
            reported.push_back(item ? item->Path() : L"");
        };
        f.tree->SetSelectedFolder(deep.wstring());
        Pump();
        ASSERT_EQ(f.Text(f.Caret()), L"s");
        // q goes with r and s below it: p is the nearest folder that still exists. (A recursive delete can
        // leave a folder behind when another program has one of its sub-folders open for a moment, as
        // Windows can: the selection then goes to that one. Wine deletes a folder a handle holds only when
        // the handle closes.)
        ASSERT_EQ(RemoveTree(by, temp.Path() / L"p\\q"), 0);
        const auto exists = [](const std::filesystem::path& p) {
            return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
        };
        ASSERT_TRUE(PumpUntil([&] { return !exists(deep); }, 60000)) << "the selected folder is still on the disk";
        auto nearest = deep.parent_path();
        while (!exists(nearest))
            nearest = nearest.parent_path();
        if (nearest != temp.Path() / L"p")
            std::printf("%s left %s behind\n", Name(by), classlib::ToUtf8(nearest.wstring()).c_str());
        EXPECT_TRUE(PumpUntil([&] { return f.Text(f.Caret()) == nearest.filename().wstring(); }, 15000))
            << classlib::ToUtf8(f.Text(f.Caret()));
        PumpUntil([] { return false; }, 600);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), nearest.wstring());
        EXPECT_EQ(f.tree->SelectedFolder(), nearest.wstring());
        EXPECT_TRUE(started.End());
    }
    // Changes that came faster than the notifier could hand them over one by one reach the tree as an
    // update of their folder: the selection moves up the same way.
    TempFolder temp;
    const auto deep = temp.MakeFolder(L"p\\q\\r");
    TreeFixture f;
    f.RootAt(temp);
    f.tree->SetSelectedFolder(deep.wstring());
    ASSERT_EQ(f.Text(f.Caret()), L"r");
    f.tree->SetAutomaticRefresh(false);
    std::filesystem::remove_all(temp.Path() / L"p\\q");
    f.tree->ChangeNotificationAsync(TNotificationEvent::neFolderUpdate,
                                    TKivItemIdList::Create((temp.Path() / L"p").wstring()), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return f.Text(f.Caret()) == L"p"; }, 5000));
    EXPECT_TRUE(f.Children(f.ChildNamed(f.Root(), L"p")).empty());
}

TEST(ShellTreeReliability, InALargeFolderNodesAreFoundAddedAndDroppedAsInASmallOne)
{
    for (int count : {10, 150}) {
        SCOPED_TRACE(count);
        TempFolder temp;
        std::vector<std::wstring> names;
        for (int i = 0; i < count; ++i) {
            wchar_t name[16];
            swprintf(name, 16, L"f%04d", i);
            names.push_back(name);
            temp.MakeFolder(L"big\\" + names.back());
        }
        TreeFixture f;
        f.RootAt(temp);
        f.tree->SetAutomaticRefresh(false);
        TKivShellTreeNode* big = f.NodeNamed(f.tree->RootNode(), L"big");
        big->Expand(false);
        Pump();
        ASSERT_EQ(big->Count(), count);
        const auto item = [&](const std::wstring& name) {
            IItemIdListPtr i = TKivItemIdList::Create((temp.Path() / L"big" / name).wstring());
            i->Depth();
            return i;
        };
        const auto apply = [&](TNotificationEvent e, IItemIdListPtr a, IItemIdListPtr b = nullptr) {
            f.tree->ChangeNotificationAsync(e, a, b);
            PumpUntil([] { return false; }, 200);
        };

        // Found where it is, by name.
        TKivShellTreeNode* found = f.tree->Locate(item(L"f0004").Get(), TLocateAction::laFind);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Text(), L"f0004");
        // A new folder goes to its place; one that has a node is not added twice.
        temp.MakeFolder(L"big\\f0005x");
        apply(TNotificationEvent::neFolderCreate, item(L"f0005x"));
        apply(TNotificationEvent::neFolderCreate, item(L"f0003"));
        // A rename onto a folder that has a node drops the old node only.
        const IItemIdListPtr old7 = item(L"f0007");
        ASSERT_TRUE(RemoveDirectoryW((temp.Path() / L"big\\f0007").c_str()));
        apply(TNotificationEvent::neFolderRename, old7, item(L"f0008"));
        const IItemIdListPtr old2 = item(L"f0002");
        ASSERT_TRUE(RemoveDirectoryW((temp.Path() / L"big\\f0002").c_str()));
        apply(TNotificationEvent::neFolderDelete, old2);

        std::vector<std::wstring> expected;
        for (const std::wstring& name : names)
            if (name != L"f0007" && name != L"f0002")
                expected.push_back(name);
        expected.insert(expected.begin() + 5, L"f0005x");
        EXPECT_EQ(f.Children(f.ChildNamed(f.Root(), L"big")), expected);
    }
}

TEST(ShellTreeReliability, ARemovedDriveLosesItsNodeAndTheSelectionOnItMovesUp)
{
    if (!UnderWine())
        GTEST_SKIP() << "needs the Linux side of a Wine prefix";
    // Wine neither removes a drive at run time (a new link among the prefix's devices is not seen by a
    // running program either) nor announces it to another process: the tree is handed the notification the
    // shell gives on Windows, for the drive that maps the Linux root.
    TreeFixture f;
    f.tree->SetRootedAt(TKivShellFolder::SF_DRIVES);
    f.form->Show();
    Pump();
    const IItemIdListPtr drive = TKivItemIdList::Create(L"Z:\\");
    ASSERT_TRUE(drive && !drive->IsInvalid());
    TKivShellTreeNode* root = f.tree->RootNode();
    const auto driveNode = [&]() -> TKivShellTreeNode* {
        for (TKivShellTreeNode* child = root->getFirstChild(); child; child = child->getNextSibling())
            if (child->AbsoluteItemIdList() &&
                child->AbsoluteItemIdList()->Equals(drive.Get(), TItemIdListComparison::ilcDisplay))
                return child;
        return nullptr;
    };
    ASSERT_NE(driveNode(), nullptr);
    const int others = root->Count() - 1;
    f.tree->SetSelectedFolder(L"Z:\\tmp");
    Pump();
    ASSERT_EQ(f.Text(f.Caret()), L"tmp");

    f.tree->ChangeNotificationAsync(TNotificationEvent::neDriveRemove, drive, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return driveNode() == nullptr; }, 5000));
    EXPECT_EQ(root->Count(), others);
    EXPECT_EQ(f.tree->Selected(), root);
    EXPECT_EQ(f.tree->SpecialFolder(), TKivShellFolder::SF_DRIVES);
}

TEST(ShellTreeReliability, TenThousandSubFoldersMadeByAnotherProgramEndAsExactlyThoseChildrenSorted)
{
    if (!UnderWine())
        GTEST_SKIP() << "needs the Linux side of a Wine prefix";
    TempFolder temp;
    temp.MakeFolder(L"big\\seed");
    TreeFixture f;
    f.RootAt(temp);
    TKivShellTreeNode* big = f.NodeNamed(f.tree->RootNode(), L"big");
    ASSERT_NE(big, nullptr);
    big->Expand(false);
    Pump();
    ASSERT_EQ(big->Count(), 1);

    testsupport::TickWindow ticks;
    Pump();
    ticks.Reset();
    const ULONGLONG start = GetTickCount64();
    ASSERT_EQ(RunUnixShell("cd '" + UnixPath(temp.Path() / L"big") + "' && seq -f 'n%05g' 0 9999 | xargs mkdir"), 0);
    const ULONGLONG made = GetTickCount64();
    std::vector<std::wstring> expected{L"seed"};
    for (int i = 0; i < 10000; ++i) {
        wchar_t name[16];
        swprintf(name, 16, L"n%05d", i);
        expected.push_back(name);
    }
    const auto shown = [&] {
        auto names = f.Children(f.ChildNamed(f.Root(), L"big"));
        std::sort(names.begin(), names.end());
        return names;
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(PumpUntil([&] { return big->Count() >= 10001 && !big->IsLoading(); }, 90000)) << big->Count();
    // Whatever is still on its way lands before the node is read.
    PumpUntil([] { return false; }, 1000);
    const ULONGLONG settled = GetTickCount64();
    EXPECT_EQ(big->Count(), 10001);
    const auto children = f.Children(f.ChildNamed(f.Root(), L"big"));
    EXPECT_TRUE(std::is_sorted(children.begin(), children.end(), [](const std::wstring& a, const std::wstring& b) {
        return lstrcmpiW(a.c_str(), b.c_str()) < 0;
    }));
    EXPECT_EQ(shown(), expected);
    std::printf("10,000 sub-folders made by another program: made in %llu ms, shown after %llu ms; longest "
                "message-loop gap %.1f ms (%ld timer ticks)\n",
                made - start, settled - start - 1000, ticks.LongestGapMs, ticks.Ticks);
}
