// The navigator's column operations on real folders: texts and values checked against the folder's own
// answers and the file's find data, the free percentage of drives, and column numbers out of range.
#include "classlib/Exceptions.h"
#include "platform/Pidl.h"
#include "navora/Navora.h"
#include "navora/Navora.ShellControlHelper.h"
#include "shell/Kiv.Shell.ViewSettings.ColumnProvider.h"
#include "shell/KivItemIdList.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <string>

using navora::IItemIdListPtr;
using navora::TColumnInfo;
using navora::TKivItemIdList;
using navora::TKivShellFolder;
using navora::TNavora;
using navora::TShellColumnId;
using navora::TShellColumns;

namespace {

// Stands the navigator on the object named `pName` of its folder.
bool StandOn(TNavora& pNavora, const std::wstring& pName)
{
    // The search goes on from wherever the navigator stands, so callers set the folder first to
    // cover all of it. On a match the navigator stays on that object, which the later column calls
    // then read.
    while (pNavora.Next())
        if (pNavora.GetShellObjectName(true) == pName)
            return true;
    return false;
}

// Asks the folder directly, past the navigator, to get an independent expected text. A null child
// makes GetDetailsOf answer with the column's heading instead of an item's text.
std::wstring RawDetails(IShellFolder2* pFolder, PCUITEMID_CHILD pChild, UINT pColumn)
{
    SHELLDETAILS details{};
    // The marker is deliberately not empty: a failed call must not compare equal to an empty text
    // from the navigator.
    if (FAILED(pFolder->GetDetailsOf(pChild, pColumn, &details)))
        return L"<failed>";
    // The child is passed along because a STRRET may hold just an offset into the item's ID, which
    // cannot be read without that ID.
    return platform::StrRetToString(details.str, pChild);
}

} // namespace

TEST(NavoraColumns, TextsAreTheFolderTextsAndValuesTheFindData)
{
    testsupport::TempFolder temp;
    // 4321 bytes give the size check below a definite number to find.
    std::wstring file = temp.MakeFile(L"report.txt", std::string(4321, 'x')).wstring();
    TNavora navora;
    navora.SetFolder(temp.Str());
    ASSERT_TRUE(StandOn(navora, L"report.txt"));

    auto folderItem = TKivItemIdList::Create(temp.Str());
    auto folder = navora::TKivShellColumnProvider::FolderOf(folderItem.Get());
    auto fileItem = TKivItemIdList::Create(file);
    // ILFindLastID returns a pointer into fileItem's own list, so fileItem has to stay alive as
    // long as child is used.
    PCUITEMID_CHILD child = ILFindLastID(fileItem->WindowsPointer());
    // Columns 1 to 3 are compared with the folder's answers, once for the item and once for the
    // heading. Column 0 is checked against the literal file name after the loop.
    for (int column = 1; column < 4; ++column) {
        EXPECT_EQ(navora.GetColumnText(column, false), RawDetails(folder.Get(), child, column)) << column;
        EXPECT_EQ(navora.GetColumnText(column, true), RawDetails(folder.Get(), nullptr, column)) << column;
    }
    EXPECT_EQ(navora.GetColumnText(0, false), L"report.txt");

    // Values: the size as a number, times in local time.
    platform::OwnedVariant size = navora.GetColumnValue(TShellColumns::Size());
    platform::OwnedVariant number;
    // Converting to VT_UI8 first lets the check hold whichever numeric type the navigator returns
    // for a size.
    ASSERT_HRESULT_SUCCEEDED(VariantChangeType(number.Put(), &size.Value(), 0, VT_UI8));
    EXPECT_EQ(number.Value().ullVal, 4321u);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
    SYSTEMTIME utc{}, local{};
    FileTimeToSystemTime(&data.ftLastWriteTime, &utc);
    // The null argument selects the machine's current time zone. The expected date has to be local
    // because the column value is local, while the file system records UTC.
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    double expected = 0;
    SystemTimeToVariantTime(&local, &expected);
    platform::OwnedVariant modified = navora.GetColumnValue(TShellColumns::WriteTime());
    ASSERT_EQ(modified.Type(), VT_DATE);
    // A variant date counts in days, so 1.0 / 86400 is one second. That absorbs fractions of a
    // second lost in the conversions.
    EXPECT_NEAR(modified.Value().date, expected, 1.0 / 86400);

    platform::OwnedVariant kept;
    // This overload returns the text and also hands the raw value back through its last argument,
    // so both must be filled by one call.
    std::wstring sizeText = navora.GetColumnText(TShellColumns::Size(), false, kept);
    EXPECT_FALSE(sizeText.empty());
    EXPECT_FALSE(kept.IsEmptyOrNull());
    EXPECT_EQ(navora.GetColumnText(TShellColumns::WriteTime(), false),
              navora::TShellControlHelper::VariantToString(modified.Value(), TShellColumns::WriteTime()));
    EXPECT_EQ(navora.GetColumnText(TShellColumns::Size(), true), RawDetails(folder.Get(), nullptr, 1));
}

TEST(NavoraColumns, ColumnNumbersAndKeys)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"a.txt", "a");
    TNavora navora;
    navora.SetFolder(temp.Str());
    ASSERT_TRUE(StandOn(navora, L"a.txt"));

    // Number 256 belongs to the free percentage even in an ordinary folder, and the mapping has to
    // work in both directions.
    EXPECT_EQ(navora.GetIndexOfShColumnId(TShellColumns::KivDriveListFreePercentage()), 256);
    EXPECT_EQ(navora.GetShColumnIdFromColumnNumber(256), TShellColumns::KivDriveListFreePercentage());
    EXPECT_EQ(navora.GetIndexOfShColumnId(TShellColumns::Invalid()), -1);
    EXPECT_EQ(navora.GetIndexOfShColumnId(TShellColumns::Name()), 0);
    // Title is a usable key, as its display name below shows, yet it has no column number in this
    // folder and so gives -1 like the invalid key.
    EXPECT_EQ(navora.GetIndexOfShColumnId(TShellColumns::Title()), -1);
    EXPECT_EQ(navora.GetShColumnIdFromColumnNumber(1), TShellColumns::Size());
    EXPECT_EQ(navora.GetSortColumn(), 0);

    // Column numbers no folder has: empty answers, never a failure.
    for (int column : {-1, 255, 257, 100000}) {
        // The values 255 and 257 sit on either side of the free percentage's 256, so a range check
        // that is off by one would show here.
        EXPECT_EQ(navora.GetColumnText(column, false), L"") << column;
        EXPECT_EQ(navora.GetColumnText(column, true), L"") << column;
        EXPECT_FALSE(navora.GetShColumnIdFromColumnNumber(column).IsValid()) << column;
        EXPECT_EQ(navora.GetDefaultColumnState(column), 0u) << column;
        // Starting at -1 proves that the call writes the width: an untouched variable would not
        // compare equal to 0.
        int width = -1;
        navora.GetColumnInfo(column, width);
        EXPECT_EQ(width, 0) << column;
    }
    // A file has no free space.
    EXPECT_EQ(navora.GetColumnText(256, false), L"");
    // The heading does not depend on the object, so it is present even where the cell text is
    // empty.
    EXPECT_TRUE(navora.GetColumnText(256, true).rfind(L"% ", 0) == 0);

    TColumnInfo info;
    navora.GetColumnInfo(1, info);
    EXPECT_EQ(info.fTitle, navora.GetColumnText(1, true));
    TColumnInfo fromProperties;
    // With a key that has no column number here, the title comes from the property's own display
    // name.
    navora.GetColumnInfo(TShellColumns::Title(), fromProperties);
    EXPECT_EQ(fromProperties.fTitle, TShellColumns::Title().DisplayName());

    TNavora noFolder;
    TColumnInfo unused;
    try {
        noFolder.GetColumnInfo(1, unused);
        // FAIL returns from the test at once and throws nothing, so the handler below does not see
        // it.
        FAIL() << "no exception";
    } catch (const classlib::EInvalidOpException& e) {
        EXPECT_EQ(e.Message(), L"GetColumnInfo() can only be called if a valid folder was set.");
    }
}

TEST(NavoraColumns, DrivesOfThisPcAnswerTheirFreePercentage)
{
    TNavora navora;
    navora.SetFolderIdList(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES));
    bool sawDrive = false;
    while (navora.Next()) {
        IItemIdListPtr item = navora.AbsoluteItemIdList();
        // An item that is missing becomes an empty path, which the length test below skips.
        std::wstring path = item ? item->Path() : L"";
        if (path.size() != 3 || path.substr(0, 3) != L"C:\\")
            continue;
        ULARGE_INTEGER available{}, total{}, free{};
        ASSERT_TRUE(GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free));
        // Uses the drive's total free bytes, not those available to the caller. For example, 250
        // free of 1000 gives 25.
        double expected = static_cast<double>(free.QuadPart) * 100.0 / static_cast<double>(total.QuadPart);
        platform::OwnedVariant percentage = navora.GetColumnValue(TShellColumns::KivDriveListFreePercentage());
        ASSERT_EQ(percentage.Type(), VT_I4);
        // The column holds a whole number, so a tolerance of one point covers rounding in either
        // direction and small changes in free space between the two calls.
        EXPECT_NEAR(percentage.Value().lVal, expected, 1.0);
        // The cell text is the bare number. The percent sign appears in the heading, checked after
        // the loop.
        EXPECT_EQ(navora.GetColumnText(256, false), std::to_wstring(percentage.Value().lVal));
        sawDrive = true;
    }
    // Without this flag the test would pass with no comparison made if C: were not listed.
    EXPECT_TRUE(sawDrive);
    std::wstring header = navora.GetColumnText(TShellColumns::KivDriveListFreePercentage(), true);
    EXPECT_EQ(header.rfind(L"% ", 0), 0u);
    // More than two characters means that a name follows the "% " prefix.
    EXPECT_GT(header.size(), 2u);
}
