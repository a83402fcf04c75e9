// The stand-in for a folder's drop target: what it refuses to take, the effect the keys choose, and that a
// move never replaces a file of the same name.
#include "platform/FolderDropStandIn.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Content(const fs::path& pFile)
{
    std::ifstream in(pFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
