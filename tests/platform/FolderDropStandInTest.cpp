// The stand-in for a folder's drop target: what it refuses to take, the effect the keys choose, that a
// move never replaces a file of the same name, and that the shell hears of the folders a drop changed.
#include "platform/FolderDropStandIn.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Content(const fs::path& pFile)
{
    std::ifstream in(pFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folders of the SHCNE_UPDATEDIR events the shell reports below pFolder while pAction runs. (The shell
// may send its notices rather than post them: a window procedure reads them.)
std::vector<std::wstring> UpdatedFolders(const std::wstring& pFolder, const std::function<void()>& pAction)
{
    constexpr UINT kNotify = WM_APP + 1;
    static std::vector<std::wstring>* heard = nullptr;
    std::vector<std::wstring> folders;
    heard = &folders;
    WNDCLASSW windowClass{};
    windowClass.lpszClassName = L"FolderDropStandInListener";
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpfnWndProc = [](HWND pWindow, UINT pMessage, WPARAM pW, LPARAM pL) -> LRESULT {
        wchar_t path[MAX_PATH] = {};
        if (pMessage == kNotify && pL == SHCNE_UPDATEDIR && heard &&
            SHGetPathFromIDListW(reinterpret_cast<PIDLIST_ABSOLUTE*>(pW)[0], path))
            heard->push_back(fs::path(path).lexically_normal().wstring());
        return DefWindowProcW(pWindow, pMessage, pW, pL);
    };
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    PIDLIST_ABSOLUTE root = ILCreateFromPathW(pFolder.c_str());
    SHChangeNotifyEntry entry{root, TRUE};
    const ULONG registration = SHChangeNotifyRegister(window, SHCNRF_ShellLevel, SHCNE_UPDATEDIR, kNotify, 1, &entry);
    EXPECT_NE(registration, 0u);
    pAction();
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < 1000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(10);
    }
    SHChangeNotifyDeregister(registration);
    ILFree(root);
    DestroyWindow(window);
    heard = nullptr;
    return folders;
}

bool Contains(const std::vector<std::wstring>& pFolders, const fs::path& pFolder)
{
    const std::wstring wanted = pFolder.lexically_normal().wstring();
    return std::any_of(pFolders.begin(), pFolders.end(),
                       [&](const std::wstring& p) { return _wcsicmp(p.c_str(), wanted.c_str()) == 0; });
}

} // namespace

TEST(FolderDropStandIn, FilesAlreadyThereAFolderIntoItselfAndNothingAreNotTaken)
{
    testsupport::TempFolder temp;
    const std::wstring folder = temp.MakeFolder(L"in").wstring();
    const std::wstring file = temp.MakeFile(L"in\\f.txt", "f").wstring();
    const std::wstring outside = temp.MakeFile(L"g.txt", "g").wstring();
    struct Case {
        std::wstring folder;
        std::vector<std::wstring> files;
        bool taken;
    };
    for (const Case& c : {Case{folder, {file}, false}, Case{folder + L"\\", {outside, file}, false},
                          Case{folder + L"\\deeper", {folder}, false}, Case{folder, {folder}, false},
                          Case{L"", {outside}, false}, Case{folder, {}, false}, Case{folder, {outside}, true}})
        EXPECT_EQ(platform::CreateFolderDropStandIn(c.folder, c.files) != nullptr, c.taken) << fs::path(c.folder);
}

TEST(FolderDropStandIn, CtrlCopiesAPlainDropOnTheSameDriveMovesAndAMoveReplacesNothing)
{
    testsupport::TempFolder temp;
    const std::wstring folder = temp.MakeFolder(L"to").wstring();
    const std::wstring a = temp.MakeFile(L"a.txt", "a").wstring(), b = temp.MakeFile(L"b.txt", "new").wstring();
    temp.MakeFile(L"to\\b.txt", "old");
    auto drop = [&](const std::vector<std::wstring>& pFiles, DWORD pKeys) {
        platform::ComPtr<IDropTarget> target = platform::CreateFolderDropStandIn(folder, pFiles);
        EXPECT_TRUE(target);
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->DragEnter(nullptr, pKeys, POINTL{0, 0}, &effect);
        const DWORD offered = effect;
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->Drop(nullptr, pKeys & ~static_cast<DWORD>(MK_LBUTTON), POINTL{0, 0}, &effect);
        return std::pair{offered, effect};
    };
    EXPECT_EQ(drop({a}, MK_LBUTTON | MK_CONTROL), (std::pair<DWORD, DWORD>{DROPEFFECT_COPY, DROPEFFECT_COPY}));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(Content(fs::path(folder) / L"a.txt"), "a");
    fs::remove(fs::path(folder) / L"a.txt");

    EXPECT_EQ(drop({a}, MK_LBUTTON), (std::pair<DWORD, DWORD>{DROPEFFECT_MOVE, DROPEFFECT_MOVE}));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(Content(fs::path(folder) / L"a.txt"), "a");

    // b.txt is taken in the folder: it stays where it is, and the other file's content is kept.
    EXPECT_EQ(drop({b}, MK_LBUTTON).second, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(Content(b), "new");
    EXPECT_EQ(Content(fs::path(folder) / L"b.txt"), "old");
    // Ctrl+Shift asks for a link: none is made.
    EXPECT_EQ(drop({b}, MK_LBUTTON | MK_CONTROL | MK_SHIFT).first, static_cast<DWORD>(DROPEFFECT_NONE));
}

// Views of the folders follow a drop as they follow the shell's own: a move changes the folder the files
// left and the one they went to, a copy only the latter.
TEST(FolderDropStandIn, TheShellHearsOfTheFoldersADropChanged)
{
    testsupport::TempFolder temp;
    const fs::path to = temp.MakeFolder(L"to"), from = temp.MakeFolder(L"from");
    const std::wstring a = temp.MakeFile(L"from\\a.txt", "a").wstring();
    const std::wstring b = temp.MakeFile(L"from\\b.txt", "b").wstring();

    std::vector<std::wstring> moved =
        UpdatedFolders(temp.Str(), [&] { EXPECT_TRUE(platform::TransferFilesIntoFolder(to, {a}, true)); });
    EXPECT_TRUE(fs::exists(to / L"a.txt"));
    EXPECT_TRUE(Contains(moved, to) && Contains(moved, from)) << moved.size();

    std::vector<std::wstring> copied =
        UpdatedFolders(temp.Str(), [&] { EXPECT_TRUE(platform::TransferFilesIntoFolder(to, {b}, false)); });
    EXPECT_TRUE(fs::exists(to / L"b.txt") && fs::exists(b));
    EXPECT_TRUE(Contains(copied, to) && !Contains(copied, from)) << copied.size();
}

// A folder moved to another volume (here a file system of its own) either arrives whole and leaves, or stays
// where it is: the answer says which, and nothing is lost. A file goes as always.
TEST(FolderDropStandIn, AFolderMovedToAnotherVolumeGoesWholeOrStays)
{
    const fs::path other = fs::path(L"Z:\\dev\\shm") / (L"folder-drop-" + std::to_wstring(GetCurrentProcessId()));
    std::error_code error;
    if (!fs::create_directories(other, error))
        GTEST_SKIP() << "no second volume";
    testsupport::TempFolder temp;
    const std::wstring folder = temp.MakeFile(L"moved\\inner.txt", "x").parent_path().wstring();
    const std::wstring file = temp.MakeFile(L"f.txt", "f").wstring();
    const bool all = platform::TransferFilesIntoFolder(other.wstring(), {folder, file}, true);
    const bool arrived = fs::exists(other / L"moved" / L"inner.txt");
    const bool stayed = fs::exists(fs::path(folder) / L"inner.txt");
    fs::remove_all(other, error);
    EXPECT_TRUE(arrived != stayed) << "arrived " << arrived << ", stayed " << stayed;
    EXPECT_EQ(all, arrived);
    EXPECT_FALSE(fs::exists(file));
}
