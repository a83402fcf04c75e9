/*
 * Checks the path and folder helpers, the guard for WOW64 file redirection and the builder of
 * zero-separated lists, mostly against real files in a temporary folder. For long paths, raw
 * platform calls with the "\\?\" prefix act as an independent witness: what a helper makes is
 * looked up raw, and what is made raw is looked up by a helper. Trees too deep for ordinary calls
 * are removed by the test itself. The guard's switch is static and shared by the whole process, so
 * its test turns it off again.
 */
#include <windows.h>

#include "classlib/Exceptions.h"
#include "coupling/KivSelectionList.h"
#include "platform/UniqueAny.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using navora::TKivFsRedirectionGuard;
using navora::TKivSelectionList;

namespace {

// Valid for absolute drive paths with backslashes only; a network path would need the "\\?\UNC\"
// form.
std::wstring LongForm(const std::wstring& path) { return L"\\\\?\\" + path; }

// Bypasses the helpers under test, so their results can be checked against the platform.
DWORD RawAttributes(const std::wstring& path) { return GetFileAttributesW(LongForm(path).c_str()); }

// Removes a tree through long-path forms, which the temporary folder's own clean-up may not reach.
void RemoveTree(const std::wstring& longPath)
{
    WIN32_FIND_DATAW data;
    platform::UniqueFindHandle find(FindFirstFileW((longPath + L"\\*").c_str(), &data));
    if (find) {
        do {
            std::wstring name = data.cFileName;
            // Following these two entries would recurse into the folder itself and up into its
            // parent.
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = longPath + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find.Get(), &data));
        // An open search keeps the folder in use, so it is closed before the folder is removed.
        find.Reset();
    }
    RemoveDirectoryW(longPath.c_str());
}

// A folder path below `base` longer than the classic limit.
std::wstring DeepPath(const std::wstring& base)
{
    // Adds parts of 21 or 22 characters until the path has at least 300. A base of 60 gets twelve
    // parts and ends at 314. Each single name stays short, so only the total length is
    // exceptional.
    std::wstring path = base;
    for (int i = 0; path.size() < 300; ++i)
        path += L"\\segment-" + std::to_wstring(i) + L"-abcdefghij";
    return path;
}

} // namespace

TEST(FsRedirectionGuard, OffAtStartAndKeepsTheLastError)
{
    EXPECT_FALSE(TKivFsRedirectionGuard::SwitchedOn());
    {
        // The guard is created between setting and reading the error, so a constructor that
        // disturbed it would be noticed.
        SetLastError(1234);
        TKivFsRedirectionGuard guard;
        EXPECT_FALSE(guard.Active());
        EXPECT_EQ(GetLastError(), 1234u);
    }
    TKivFsRedirectionGuard::SetSwitchedOn(true);
    EXPECT_TRUE(TKivFsRedirectionGuard::SwitchedOn());
    {
        SetLastError(4321);
        TKivFsRedirectionGuard guard;
        EXPECT_EQ(GetLastError(), 4321u);
#if !defined(_WIN64)
        // Only a 32-bit process on 64-bit Windows has redirection, so only there may the guard be
        // active.
        BOOL wow64 = FALSE;
        IsWow64Process(GetCurrentProcess(), &wow64);
        EXPECT_EQ(guard.Active(), wow64 != FALSE);
#else
        // A 64-bit process has no redirection to switch off.
        EXPECT_FALSE(guard.Active());
#endif
        // Set while the guard is still alive: the check after the block is about its destructor.
        SetLastError(77);
    }
    EXPECT_EQ(GetLastError(), 77u);
    // The switch outlives this test, and the first check above expects it to be off.
    TKivFsRedirectionGuard::SetSwitchedOn(false);
}

TEST(FileHelpers, LongPathForms)
{
    struct Case {
        std::wstring input, expected;
    };
    // Absolute paths get the prefix matching their kind, an existing prefix is not doubled, and a
    // trailing delimiter goes. Relative paths only lose the delimiter, and the case of the drive
    // letter is kept.
    const std::vector<Case> cases = {
        {L"C:\\a\\", L"\\\\?\\C:\\a"},
        {L"c:\\a", L"\\\\?\\c:\\a"},
        {L"\\\\server\\share\\x\\", L"\\\\?\\UNC\\server\\share\\x"},
        {L"\\\\server", L"\\\\?\\UNC\\server"},
        {L"\\\\?\\C:\\x\\", L"\\\\?\\C:\\x"},
        {L"relative\\x\\", L"relative\\x"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TKivSelectionList::GetUnicodeAPICallPath(c.input), c.expected) << classlib::ToUtf8(c.input);
}

TEST(FileHelpers, FilesAndFolders)
{
    testsupport::TempFolder temp;
    std::wstring folder = temp.MakeFolder(L"folder").wstring();
    std::wstring file = temp.MakeFile(L"folder\\file.txt", "content").wstring();

    EXPECT_TRUE(TKivSelectionList::IsFolder(folder));
    EXPECT_TRUE(TKivSelectionList::IsFolder(folder + L"\\"));
    EXPECT_FALSE(TKivSelectionList::IsFolder(file));
    EXPECT_FALSE(TKivSelectionList::IsFolder(L""));
    EXPECT_FALSE(TKivSelectionList::IsFolder(temp.Str() + L"\\missing"));
    // As a search mask this would match "folder"; a mask must not pass for an existing folder.
    EXPECT_FALSE(TKivSelectionList::IsFolder(temp.Str() + L"\\fold*"));
    EXPECT_TRUE(TKivSelectionList::IsFolder(L"C:\\"));
    EXPECT_TRUE(TKivSelectionList::IsFolder(L"C:"));

    EXPECT_TRUE(TKivSelectionList::IsFile(file));
    EXPECT_FALSE(TKivSelectionList::IsFile(folder));
    EXPECT_FALSE(TKivSelectionList::IsFile(folder + L"\\*.txt"));
    EXPECT_FALSE(TKivSelectionList::IsFile(folder + L"\\missing.txt"));

    WIN32_FIND_DATAW data;
    // With the trailing delimiter the search still finds the folder itself, not something inside
    // it.
    auto found = TKivSelectionList::FindFirstFile(folder + L"\\", data);
    ASSERT_TRUE(found);
    EXPECT_STREQ(data.cFileName, L"folder");
    auto missing = TKivSelectionList::FindFirstFile(folder + L"\\missing.txt", data);
    EXPECT_FALSE(missing);
    // The error code must survive the return of the search object.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // CreateFile truncates an existing file.
    EXPECT_TRUE(TKivSelectionList::CreateFile(file));
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &attributes));
    // The file held seven bytes of content before the call.
    EXPECT_EQ(attributes.nFileSizeLow, 0u);
    // A missing parent folder is not made on the way.
    EXPECT_FALSE(TKivSelectionList::CreateFile(temp.Str() + L"\\missing\\x.txt"));

    EXPECT_TRUE(TKivSelectionList::IsFolderToIgnore(L"."));
    EXPECT_TRUE(TKivSelectionList::IsFolderToIgnore(L".."));
    EXPECT_FALSE(TKivSelectionList::IsFolderToIgnore(L"..."));
}

TEST(FileHelpers, ForceDirectories)
{
    testsupport::TempFolder temp;
    // Three missing levels in one call, given with a trailing delimiter.
    std::wstring nested = temp.Str() + L"\\a\\b\\c\\";
    EXPECT_TRUE(TKivSelectionList::ForceDirectories(nested));
    EXPECT_TRUE(TKivSelectionList::IsFolder(nested));
    // Nothing to make.
    EXPECT_TRUE(TKivSelectionList::ForceDirectories(nested));
    EXPECT_TRUE(TKivSelectionList::ForceDirectories(L"C:\\"));
    // A file in the way.
    std::wstring file = temp.MakeFile(L"file", "x").wstring();
    EXPECT_FALSE(TKivSelectionList::ForceDirectories(file + L"\\sub"));

    // Caught by hand instead of with EXPECT_THROW, because the message is checked too.
    try {
        TKivSelectionList::ForceDirectories(L"");
        FAIL() << "no exception";
    } catch (const classlib::EInvalidOpException& e) {
        EXPECT_EQ(e.Message(), L"KivForceDirectories() cannot be called with an empty path.");
    }
}

TEST(FileHelpers, PathsBeyondTheClassicLimit)
{
    testsupport::TempFolder temp;
    std::wstring root = temp.Str() + L"\\deep";
    std::wstring deep = DeepPath(root);
    // Guards the premise: below MAX_PATH, 260 characters, the test would prove nothing.
    ASSERT_GT(deep.size(), 260u);

    // Made by the helper, seen by the platform.
    EXPECT_TRUE(TKivSelectionList::ForceDirectories(deep));
    DWORD attributes = RawAttributes(deep);
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(TKivSelectionList::IsFolder(deep));
    EXPECT_TRUE(TKivSelectionList::IsFolder(deep + L"\\"));

    // Made by the platform through "\\?\", seen by the helpers.
    std::wstring other = deep + L"\\made-raw";
    ASSERT_TRUE(CreateDirectoryW(LongForm(other).c_str(), nullptr));
    EXPECT_TRUE(TKivSelectionList::IsFolder(other));
    std::wstring rawFile = other + L"\\raw.txt";
    platform::UniqueHandle handle(CreateFileW(LongForm(rawFile).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(handle);
    // Opened without sharing, so it is closed before the helpers look at the file.
    handle.Reset();
    EXPECT_TRUE(TKivSelectionList::IsFile(rawFile));
    EXPECT_FALSE(TKivSelectionList::IsFolder(rawFile));

    std::wstring helperFile = deep + L"\\helper.txt";
    EXPECT_TRUE(TKivSelectionList::CreateFile(helperFile));
    EXPECT_NE(RawAttributes(helperFile), INVALID_FILE_ATTRIBUTES);
    // The parent comes back in ordinary form, without the long-path prefix.
    EXPECT_EQ(TKivSelectionList::GetParentPathFromPath(helperFile), deep);

    RemoveTree(LongForm(root));
    EXPECT_EQ(RawAttributes(root), INVALID_FILE_ATTRIBUTES);
}

TEST(FileHelpers, ParentPath)
{
    EXPECT_EQ(TKivSelectionList::GetParentPathFromPath(L"C:\\a\\b\\"), L"C:\\a");
    EXPECT_EQ(TKivSelectionList::GetParentPathFromPath(L"C:\\a\\b"), L"C:\\a");
    // Directly below a drive the parent keeps its delimiter, since "C:" alone would mean the
    // current folder of that drive.
    EXPECT_EQ(TKivSelectionList::GetParentPathFromPath(L"C:\\a"), L"C:\\");
    EXPECT_EQ(TKivSelectionList::GetParentPathFromPath(L"\\\\server\\share\\x"), L"\\\\server\\share");
    EXPECT_EQ(TKivSelectionList::GetParentPathFromPath(L"name"), L"");
}

TEST(WideStringBuilder, DoubleZeroTerminatedList)
{
    navora::TWideStringBuilder builder;
    EXPECT_EQ(builder.StringPointer()[0], L'\0');
    builder.SetIncludeTrailingZeroCharacter(true);
    builder.AppendAll(std::vector<std::wstring>{L"C:\\a", L"C:\\bc"});
    // The literal adds a zero of its own: 4 + 1 + 5 + 1 + 1 characters, which is 24 bytes and
    // matches Size, counted in bytes.
    const wchar_t expected[] = L"C:\\a\0C:\\bc\0";
    ASSERT_EQ(builder.Size(), sizeof(expected));
    EXPECT_EQ(std::wmemcmp(builder.StringPointer(), expected, sizeof(expected) / sizeof(wchar_t)), 0);
    EXPECT_EQ(builder.Allocated(), navora::TWideStringBuilder::AllocBy);

    // Grows in whole steps and keeps what it holds.
    std::wstring big(navora::TWideStringBuilder::AllocBy / sizeof(wchar_t), L'x');
    builder.Append(big);
    EXPECT_EQ(builder.Allocated(), 2 * navora::TWideStringBuilder::AllocBy);
    EXPECT_EQ(std::wmemcmp(builder.StringPointer(), expected, sizeof(expected) / sizeof(wchar_t)), 0);

    navora::TWideStringBuilder concatenated;
    concatenated.Append(L"ab");
    concatenated.Append(L"cd");
    EXPECT_STREQ(concatenated.StringPointer(), L"abcd");
    // Without the flag for trailing zeros the texts run together, and the terminator is not
    // counted: 4 characters, 8 bytes.
    EXPECT_EQ(concatenated.Size(), 4 * sizeof(wchar_t));
}
