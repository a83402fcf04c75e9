/*
 * Checks functions that create, destroy and rename one named element of a folder, each given the
 * folder's path and a bare name and answering with an HRESULT. The name is tested first, so a name
 * that would lead out of the folder gets STG_E_INVALIDNAME and nothing on disk changes. Results
 * are then compared with what the file system holds, including the letter case it stores. The last
 * test covers the path prefix that lets the same calls work below MAX_PATH-sized limits.
 */
#include "platform/FolderStorageStandIn.h"

#include "support/StoredName.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;
namespace fs = std::filesystem;
using testsupport::StoredName;

TEST(ItemCommandsStandIn, NamesStayInsideTheirFolder)
{
    // A drive prefix counts as leaving the folder just as a separator does, while "..a" below is
    // good because its dots are part of a longer name.
    for (const wchar_t* bad : {L"", L".", L"..", L"..\\x", L"a/b", L"C:x", L"sub\\dir"})
        EXPECT_FALSE(IsSingleElementName(bad)) << bad;
    for (const wchar_t* good : {L"a", L"New Folder (2)", L"..a", L"x.txt"})
        EXPECT_TRUE(IsSingleElementName(good));

    testsupport::TempFolder temp;
    EXPECT_EQ(CreateFolderElement(temp.Str(), L"..\\escaped"), STG_E_INVALIDNAME);
    EXPECT_EQ(DestroyFolderElement(temp.Str(), L".."), STG_E_INVALIDNAME);
    // The folder holds no "a", yet the answer is about the name: the new name is checked before
    // the element is looked up.
    EXPECT_EQ(RenameFolderElement(temp.Str(), L"a", L"..\\b"), STG_E_INVALIDNAME);
    EXPECT_FALSE(fs::exists(temp.Path().parent_path() / L"escaped"));
}

TEST(ItemCommandsStandIn, CreateAnswersLikeTheStorage)
{
    testsupport::TempFolder temp;
    EXPECT_EQ(CreateFolderElement(temp.Str(), L"made"), S_OK);
    EXPECT_TRUE(fs::is_directory(temp.Path() / L"made"));
    EXPECT_EQ(CreateFolderElement(temp.Str(), L"made"), STG_E_FILEALREADYEXISTS);
    temp.MakeFile(L"file");
    EXPECT_EQ(CreateFolderElement(temp.Str(), L"file"), STG_E_FILEALREADYEXISTS);
    EXPECT_TRUE(FAILED(CreateFolderElement(temp.Str() + L"\\absent", L"x")));
}

TEST(ItemCommandsStandIn, DestroyDeletesPermanently)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"tree\\inner\\file.txt", "data");
    temp.MakeFile(L"single.txt");
    EXPECT_EQ(DestroyFolderElement(temp.Str(), L"tree"), S_OK);
    EXPECT_EQ(DestroyFolderElement(temp.Str(), L"single.txt"), S_OK);
    EXPECT_FALSE(fs::exists(temp.Path() / L"tree"));
    EXPECT_FALSE(fs::exists(temp.Path() / L"single.txt"));
    EXPECT_EQ(DestroyFolderElement(temp.Str(), L"single.txt"), STG_E_FILENOTFOUND);
}

TEST(ItemCommandsStandIn, RenameIncludingCaseOnly)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"old.txt", "x");
    temp.MakeFile(L"taken.txt");
    EXPECT_EQ(RenameFolderElement(temp.Str(), L"old.txt", L"new.txt"), S_OK);
    EXPECT_TRUE(fs::exists(temp.Path() / L"new.txt"));
    EXPECT_EQ(RenameFolderElement(temp.Str(), L"new.txt", L"taken.txt"), STG_E_FILEALREADYEXISTS);
    EXPECT_TRUE(fs::exists(temp.Path() / L"new.txt"));

    // On a file system that ignores case, "NEW.txt" already exists as the file being renamed, so
    // this must not be answered like the taken name above.
    EXPECT_EQ(RenameFolderElement(temp.Str(), L"new.txt", L"NEW.txt"), S_OK);
    EXPECT_EQ(StoredName(temp.Path() / L"new.txt"), L"NEW.txt");
    // Nothing of the intermediate step is left behind.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(temp.Path()))
        ++entries;
    // The two are NEW.txt and taken.txt.
    EXPECT_EQ(entries, 2);
    // The names differ in case only, so a missing source is tested on that route too; its code is
    // the Win32 one, not STG_E_FILENOTFOUND.
    EXPECT_EQ(RenameFolderElement(temp.Str(), L"gone.txt", L"GONE.txt"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(ItemCommandsStandIn, LongPathForms)
{
    EXPECT_EQ(LongPathForm(L"C:\\x"), L"\\\\?\\C:\\x");
    EXPECT_EQ(LongPathForm(L"\\\\server\\share\\x"), L"\\\\?\\UNC\\server\\share\\x");
    EXPECT_EQ(LongPathForm(L"\\\\?\\C:\\x"), L"\\\\?\\C:\\x");
    EXPECT_EQ(LongPathForm(L"relative"), L"relative");
    // A folder below a path over the classic limit.
    testsupport::TempFolder temp;
    std::wstring deep = temp.Str();
    // Four rounds add 4 x (60 + 1) = 244 characters, so a temporary path of 17 or more brings the
    // total over MAX_PATH, which is 260.
    std::wstring segment(60, L'd');
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(CreateFolderElement(deep, segment), S_OK);
        deep += L"\\" + segment;
    }
    EXPECT_GT(deep.size(), static_cast<std::size_t>(MAX_PATH));
    EXPECT_EQ(CreateFolderElement(deep, L"leaf"), S_OK);
    EXPECT_NE(GetFileAttributesW(LongPathForm(deep + L"\\leaf").c_str()), INVALID_FILE_ATTRIBUTES);
}
