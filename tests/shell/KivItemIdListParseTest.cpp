/*
 * Feeds ordinary, odd and generated text to TKivItemIdList::Parse and checks that an item comes
 * back whose IsInvalid and Path can be called without an exception. Separate cases pin down what
 * particular forms must give: network shorthand, file paths, display paths, class identifiers and
 * volume names. Free-form text goes through ExpectAnItem, whose fatal assertions leave only that
 * helper, so the loops ask HasFatalFailure after each call. SystemVolumeName supplies the one
 * input that differs between machines.
 */
#include "shell/KivItemIdList.h"

#include "classlib/Exceptions.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <random>
#include <string>
#include <vector>

using navora::IItemIdListPtr;
using navora::TItemIdListComparison;
using navora::TItemIdListDisplayNameFormat;
using navora::TKivItemIdList;
using navora::TKivShellFolder;

namespace {

// A volume name that no system has.
const std::wstring kUnknownVolumePath = L"\\\\?\\volume{12345678-1234-1234-1234-123456789abc}\\x";

// The system's own volume name of the drive that holds the Windows folder ("\\?\Volume{…}\"), empty
// when the platform gives none.
std::wstring SystemVolumeName()
{
    wchar_t windows[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length < 3 || windows[1] != L':')
        return {};
    const wchar_t root[] = {windows[0], L':', L'\\', L'\0'};
    wchar_t volume[MAX_PATH] = {};
    if (!GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH))
        return {};
    return volume;
}

// Generated texts per shard; eight shards give 200,000 texts.
constexpr int kGeneratedPerShard = 25000;

void ExpectAnItem(const std::wstring& text)
{
    // Declared outside the assertion macro, because the later checks still need the result.
    IItemIdListPtr item;
    ASSERT_NO_THROW(item = TKivItemIdList::Parse(text)) << classlib::ToUtf8(text);
    ASSERT_TRUE(item) << classlib::ToUtf8(text);
    ASSERT_NO_THROW(item->IsInvalid());
    ASSERT_NO_THROW(item->Path());
}

} // namespace

TEST(KivItemIdListParse, EmptyNetworkAndUnknownText)
{
    IItemIdListPtr empty = TKivItemIdList::Parse(L"");
    // The same object is expected, not merely an equal one. Create treats an empty path
    // differently and gives This PC.
    EXPECT_EQ(empty.Get(), TKivItemIdList::EmptyItem().Get());
    EXPECT_TRUE(empty->IsInvalid());

    IItemIdListPtr network = TKivItemIdList::Parse(L"\\\\*");
    EXPECT_TRUE(network->Equals(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_NETWORK).Get(),
                                TItemIdListComparison::ilcExact));

    IItemIdListPtr unknown = TKivItemIdList::Parse(L"no such item anywhere");
    ASSERT_TRUE(unknown);
    // Text that leads nowhere still gives an item, never null. It counts as resolved although it
    // is invalid, and it keeps the text as its path.
    EXPECT_TRUE(unknown->IsInvalid());
    EXPECT_TRUE(unknown->IsResolved());
    EXPECT_EQ(unknown->Path(), L"no such item anywhere");
}

TEST(KivItemIdListParse, FileSystemPathsStayLazyAndLoseQuotesAndTrailingDelimiter)
{
    testsupport::TempFolder temp;
    std::wstring folder = temp.MakeFolder(L"docs").wstring();
    IItemIdListPtr plain = TKivItemIdList::Parse(folder + L"\\");
    // Has to be asked first, before a call that needs the list resolves the item.
    EXPECT_FALSE(plain->IsResolved());
    EXPECT_EQ(plain->Path(), folder);
    IItemIdListPtr quoted = TKivItemIdList::Parse(L"\"" + folder + L"\"");
    EXPECT_EQ(quoted->Path(), folder);
    EXPECT_TRUE(quoted->Equals(TKivItemIdList::Create(folder).Get(), TItemIdListComparison::ilcExact));
    // A drive root is the exception to dropping the delimiter, since C: alone means the current
    // folder of that drive to Windows.
    EXPECT_EQ(TKivItemIdList::Parse(L"C:\\")->Path(), L"C:\\");
}

TEST(KivItemIdListParse, DisplayPathsWalkBelowSpecialFolders)
{
    testsupport::TempFolder temp;
    std::wstring first = temp.MakeFile(L"walk\\first.txt").wstring();
    std::wstring second = temp.MakeFile(L"walk\\second.txt").wstring();
    IItemIdListPtr firstItem = TKivItemIdList::Create(first);

    // The names the shell shows, from This PC down.
    std::wstring shown = firstItem->DisplayName(TItemIdListDisplayNameFormat::dnfForExplorer);
    IItemIdListPtr parsed = TKivItemIdList::Parse(shown);
    ASSERT_FALSE(parsed->IsInvalid()) << classlib::ToUtf8(shown);
    EXPECT_TRUE(parsed->Equals(firstItem.Get(), TItemIdListComparison::ilcExact));

    // A sibling below the folder parsed last.
    std::wstring siblingText = shown.substr(0, shown.rfind(L'\\') + 1) +
                               TKivItemIdList::Create(second)->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
    // The text keeps everything up to and including the last backslash of the first file's display
    // path. The second name also comes from the shell, which may hide the extension.
    IItemIdListPtr sibling = TKivItemIdList::Parse(siblingText);
    ASSERT_FALSE(sibling->IsInvalid()) << classlib::ToUtf8(siblingText);
    EXPECT_TRUE(sibling->Equals(TKivItemIdList::Create(second).Get(), TItemIdListComparison::ilcExact));

    // A folder class identifier followed by file-system names, with either delimiter.
    std::wstring classIdText = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\" + first.substr(0, 2) + L"/" + first.substr(3);
    // For C:\Temp\walk\first.txt the text after the class identifier is C:/Temp\walk\first.txt, so
    // both delimiters occur in one walk.
    IItemIdListPtr byClassId = TKivItemIdList::Parse(classIdText);
    ASSERT_FALSE(byClassId->IsInvalid()) << classlib::ToUtf8(classIdText);
    EXPECT_TRUE(byClassId->Equals(firstItem.Get(), TItemIdListComparison::ilcExact));

    // A name that no child carries ends the walk: invalid, with the text as its path.
    std::wstring missing = shown + L"\\nothing";
    IItemIdListPtr notFound = TKivItemIdList::Parse(missing);
    EXPECT_TRUE(notFound->IsInvalid());
    EXPECT_EQ(notFound->Path(), missing);
}

// Any text parses into an item: nothing raises, nothing crashes, and a result always comes back. The odd
// texts first, then texts generated from pieces of path syntax, in shards that run side by side.
TEST(KivItemIdListParse, AnyTextGivesAnItem)
{
    // The explicit length 7 keeps the null inside abc and def, which a plain literal would end at.
    // 0xD800 and 0xDC00 are halves of surrogate pairs without their partner.
    std::vector<std::wstring> texts = {
        L"", L"\\", L"/", L"\\\\", L"////\\\\//", L"\\\\?\\", L"\\\\?\\UNC\\", L"\\\\?\\UNC\\server",
        L"\\\\?\\C:\\", L"\\\\?\\Volume{", L"\\\\?\\Volume{}\\x", L"::{not a guid}", L"::{", L"shell:", L"shell:::{}",
        L"\"", L"\"\"", L"C:", L"C: ", L"C:\\ \\x ", L"\\\\server", L"\\\\server\\share\\", L"*", L"C:\\*\\?",
        std::wstring(40000, L'a'), std::wstring(40000, L'\\'), L"C:\\" + std::wstring(5000, L'x'),
        std::wstring(L"abc\0def", 7), std::wstring(1, wchar_t(0xD800)), std::wstring(L"C:\\") + wchar_t(0xDC00),
        kUnknownVolumePath, L"\\\\?\\volume{12345678-1234-1234-1234-123456789abc}",
    };
    if (std::wstring volume = SystemVolumeName(); !volume.empty())
        texts.push_back(volume + L"windows");
    for (const auto& text : texts) {
        ExpectAnItem(text);
        if (HasFatalFailure())
            return;
    }
}

// Volume paths: each case runs in its own test program run, so a crash fails it.
TEST(KivItemIdListParse, UnknownVolumePathGivesAnInvalidItem)
{
    ExpectAnItem(kUnknownVolumePath);
    EXPECT_TRUE(TKivItemIdList::Parse(kUnknownVolumePath)->IsInvalid());
}

TEST(KivItemIdListParse, SystemVolumeNameParsesBelowItsMountPoint)
{
    std::wstring volume = SystemVolumeName();
    if (volume.empty())
        GTEST_SKIP() << "the platform names no volume for the system drive";
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The volume name already ends in a backslash, so the folder name is appended directly.
    ExpectAnItem(volume + L"windows");
    IItemIdListPtr item = TKivItemIdList::Parse(volume + L"windows");
    ASSERT_FALSE(item->IsInvalid());
    // The same folder as the drive path names.
    IItemIdListPtr expected = TKivItemIdList::Parse(std::wstring(windows));
    ASSERT_FALSE(expected->IsInvalid());
    // The shell compares the lists, so two lists for one folder may differ in their bytes.
    EXPECT_TRUE(ILIsEqual(item->WindowsPointer(), expected->WindowsPointer())) << classlib::ToUtf8(item->Path());
    // For the bare volume and for a missing folder below it only an item is demanded; whether it
    // is valid is left open.
    ExpectAnItem(volume);
    ExpectAnItem(volume + L"no such folder\\x");
}

class KivItemIdListParseGenerated : public ::testing::TestWithParam<unsigned> {};

TEST_P(KivItemIdListParseGenerated, AnyTextGivesAnItem)
{
    // The null character is built with a count, because a literal holding only a null would become
    // an empty string. 0xD83D followed by 0xDE00 forms one character, while either alone is an
    // unpaired half.
    const std::vector<std::wstring> pieces = {
        L"\\", L"/", L"\\\\", L"\\\\?\\", L"UNC\\", L"::{", L"}", L"C:", L"z:", L"shell:", L" ", L"\"", L"*", L"?",
        L".", L"..", L"a", L"Name", L"{20D04FE0-3AEA-1069-A2D8-08002B30309D}", std::wstring(1, L'\0'),
        std::wstring(1, wchar_t(0xD83D)), std::wstring(1, wchar_t(0xDE00)), L"\u00e9", L"%TEMP%", L"file:",
        L"volume{12345678-1234-1234-1234-123456789abc}"};
    // A fixed seed per shard makes a failing text repeatable with the same standard library; shard
    // 3 starts from 20261218.
    std::mt19937 generator(20261215 + GetParam());
    std::uniform_int_distribution<size_t> pieceCount(1, 8);
    // Both bounds are inclusive, hence the minus one: 26 pieces give indexes 0 to 25.
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    for (int i = 0; i < kGeneratedPerShard; ++i) {
        std::wstring text;
        // The count is drawn once, when the loop starts. It is at least 1, so no generated text is
        // empty.
        for (size_t n = pieceCount(generator); n > 0; --n)
            text += pieces[pick(generator)];
        ExpectAnItem(text);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Range leaves out its end, so the shards are 0 to 7, and 8 times 25,000 gives the total stated at
// kGeneratedPerShard.
INSTANTIATE_TEST_SUITE_P(Shards, KivItemIdListParseGenerated, ::testing::Range(0u, 8u));
