/*
 * Checks shell column identities, property values and column information, mostly against what
 * Windows itself reports at run time, so that few results depend on one system or language. The
 * helpers build property values from raw variants, which the value tests then convert and compare.
 * The provider tests walk a temporary folder's columns through IShellFolder2 until an index fails
 * and compare that with what the provider returns. No test shares state with another or depends on
 * the order in which they run.
 */
#include "classlib/Exceptions.h"
#include "platform/Pidl.h"
#include "platform/Guids.h"
#include "platform/PropertySystem.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "shell/Kiv.Shell.ViewSettings.ColumnProvider.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

using navora::TColumnAlignment;
using navora::TColumnInfo;
using navora::TKivShellColumnProvider;
using navora::TShellColumnId;
using navora::TShellColumns;
using navora::TShellPropertyValue;
using platform::ComPtr;
using platform::OwnedVariant;

namespace {

// The list is kept by hand: a named column is covered by the round-trip test only if it appears
// here. Two names may stand for the same identity, as FreeSize and Volume_FreeSpace do.
std::vector<TShellColumnId> AllNamedColumns()
{
    using C = TShellColumns;
    return {C::Name(), C::Size(), C::StorageType(), C::WriteTime(), C::CreateTime(), C::AccessTime(), C::Attributes(),
            C::Path(), C::ElementType(), C::NetworkLocation(), C::StorageProviderState(), C::StorageProviderUIStatus(),
            C::BCcAddress(), C::BccName(), C::CcAddress(), C::CcName(), C::ParentFolder(), C::FromAddress(),
            C::FromName(), C::Store(), C::ToAddresses(), C::ToName(), C::DateSend(), C::DateReceived(),
            C::AttachmentNames(), C::Title(), C::Subject(), C::Author(), C::Keywords(), C::Comment(),
            C::LastSavedBy(), C::LastPrinted(), C::ContentCreated(), C::SaveTime(), C::FileDescription(),
            C::FileVersion(), C::InternalName(), C::ProductName(), C::ProductVersion(), C::ItemDate(),
            C::FileExtension(), C::Owner(), C::Volume_FreeSpace(), C::FreeSize(), C::Volume_TotalSpace(),
            C::FullCapacity(), C::FileSystem(), C::HasAttachments(), C::ConversationID(), C::ShortcutTarget(),
            C::Media_Rating(), C::Media_Copyright(), C::Media_Composer(), C::Media_Publisher(), C::Media_Duration(),
            C::Audio_EncodingBitrate(), C::Audio_SampleRate(), C::Image_HorizontalSize(), C::Image_VerticalSize(),
            C::Image_HorizontalResolution(), C::Image_VerticalResolution(), C::Image_BitDepth(),
            C::Image_Dimensions(), C::Image_Compression(), C::Photo_CameraManufacturer(), C::Photo_CameraModel(),
            C::Photo_Orientation(), C::Photo_ExposureTime(), C::Photo_FNumber(), C::Photo_ExposureProgram(),
            C::Photo_ISOSpeed(), C::Photo_DateTaken(), C::Photo_ShutterSpeed(), C::Photo_Aperture(),
            C::Photo_Flash(), C::Photo_FocalLength(), C::Photo_Event(), C::Photo_OrientationText(),
            C::Photo_ExifVersion(), C::Music_Artist(), C::Music_AlbumTitle(), C::Music_Media_Year(),
            C::Music_TrackNumber(), C::Music_Genre(), C::Music_Lyrics(), C::Music_AlbumArtist(),
            C::Music_BeatsPerMinute(), C::Music_Mood()};
}

// The type is set before fill runs, so a null fill gives a variant of that type with no payload
// assigned. The local variant ends with this function, so the returned value must not depend on
// it.
TShellPropertyValue FromVariant(VARTYPE vt, void (*fill)(VARIANT&))
{
    OwnedVariant v;
    v.Value().vt = vt;
    if (fill)
        fill(v.Value());
    return TShellPropertyValue::FromOleVariant(v.Value());
}

TShellPropertyValue Number(VARTYPE vt, LONGLONG n)
{
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = vt;
    // The number is written through the 64-bit member whatever the type. Narrower types share its
    // low bytes: -5 as VT_I4 reads back as -5, while -1 as VT_UI8 reads as the largest unsigned
    // 64-bit number.
    v.hVal.QuadPart = n;
    return TShellPropertyValue(v);
}

TShellPropertyValue Text(const wchar_t* text)
{
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_LPWSTR;
    // PropVariantClear frees such a string with CoTaskMemFree, so it has to come from the COM
    // allocator. The extra character is for the terminator: "hello" takes 6 characters, 12 bytes.
    v.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc((wcslen(text) + 1) * sizeof(wchar_t)));
    wcscpy(v.pwszVal, text);
    // Adopt takes over the string, which is why it is not freed here.
    return TShellPropertyValue::Adopt(v);
}

TShellPropertyValue FileTimeValue(ULONGLONG ticks)
{
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_FILETIME;
    // The cast keeps the low 32 bits and the shift below gives the high ones: 2000 becomes low
    // 2000, high 0, and ~0ull sets every bit in both halves.
    v.filetime.dwLowDateTime = static_cast<DWORD>(ticks);
    v.filetime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TShellPropertyValue(v);
}

ComPtr<IShellFolder2> FolderOf(const std::wstring& path)
{
    // The temporary item list lives until the end of this statement, long enough for the provider
    // to get the folder from it. The returned pointer holds its own reference.
    return TKivShellColumnProvider::FolderOf(navora::TKivItemIdList::Create(path).Get());
}

} // namespace

TEST(ShellColumnId, FromStringFollowsTheDictionaryRule)
{
    // Case is ignored in names. Names that are empty, overlong or unknown give the invalid
    // identity and no error, and so does a key written as a GUID and number.
    struct Case {
        std::wstring name;
        TShellColumnId expected;
    } cases[] = {
        {L"", TShellColumns::Invalid()},
        {std::wstring(10000, L'x'), TShellColumns::Invalid()},
        {L"{B725F130-47EF-101A-A5F1-02608C9EEBAC} 12", TShellColumns::Invalid()},
        {L"System.NoSuchProperty", TShellColumns::Invalid()},
        {L"System.Size", TShellColumns::Size()},
        {L"system.SIZE", TShellColumns::Size()},
        {L"System.DateModified", TShellColumns::WriteTime()},
        {L"System.ItemNameDisplay", TShellColumns::Name()},
        {L"System.Link.TargetParsingPath", TShellColumns::ShortcutTarget()},
    };
    // Only the first 40 characters go into the message, because one of the names is 10000
    // characters long.
    for (const Case& c : cases)
        EXPECT_EQ(TShellColumnId::FromString(c.name), c.expected) << classlib::ToUtf8(c.name.substr(0, 40));
}

TEST(ShellColumnId, EveryNamedColumnIsDescribedAndItsNameLeadsBackToIt)
{
    for (const TShellColumnId& id : AllNamedColumns()) {
        std::wstring key = platform::PropertyKeyToString(id.Column);
        // An invalid identity ends the test at once, since the checks after it would mean nothing.
        // The others let the loop go on, so one run reports every column that fails them.
        ASSERT_TRUE(id.IsValid()) << classlib::ToUtf8(key);
        EXPECT_FALSE(id.DisplayName().empty()) << classlib::ToUtf8(key);
        EXPECT_GE(id.GetDisplayType(), 0) << classlib::ToUtf8(key);
        std::wstring name = id.ToString();
        // An identity can lack a name in the property system, and then there is nothing to look up
        // again.
        if (!name.empty()) {
            EXPECT_EQ(TShellColumnId::FromString(name), id) << classlib::ToUtf8(name);
        }
    }
    EXPECT_EQ(TShellColumns::Size().ToString(), L"System.Size");
    EXPECT_EQ(TShellColumns::WriteTime().GetDisplayType(), PDDT_DATETIME);
    EXPECT_EQ(TShellColumns::Image_Compression().ToString(), L"System.Image.Compression");
}

TEST(ShellColumnId, InvalidAndUnknownIdentities)
{
    // A well-formed key for a property the system does not know. It behaves like the invalid
    // identity when asked for its display type or name: -1 and an empty text.
    TShellColumnId unknown({0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, 77);
    EXPECT_FALSE(TShellColumns::Invalid().IsValid());
    EXPECT_EQ(TShellColumns::Invalid().ToString(), L"");
    EXPECT_EQ(TShellColumns::Invalid().GetDisplayType(), -1);
    EXPECT_EQ(unknown.GetDisplayType(), -1);
    EXPECT_EQ(unknown.DisplayName(), L"");
    // Two names for one and the same column.
    EXPECT_TRUE(TShellColumns::IsEqualShellColumnId(TShellColumns::FreeSize(), TShellColumns::Volume_FreeSpace()));
    EXPECT_FALSE(TShellColumns::IsEqualShellColumnId(TShellColumns::FreeSize(), TShellColumns::FullCapacity()));
    EXPECT_TRUE(TShellColumns::IsCustomColumnId(TShellColumns::CreateCustomId(5)));
    // The number passed in becomes the property id of the key, so custom columns differ by it.
    EXPECT_EQ(TShellColumns::CreateCustomId(5).Column.pid, 5u);
    EXPECT_FALSE(TShellColumns::IsCustomColumnId(TShellColumns::KivDriveListFreePercentage()));
    EXPECT_NE(TShellColumns::Size(), TShellColumns::Name());
    // The identity converts to a plain PROPERTYKEY and back without loss, so it can be passed
    // straight to the property system.
    PROPERTYKEY key = TShellColumns::Size();
    EXPECT_EQ(TShellColumnId(key), TShellColumns::Size());
}

TEST(ShellPropertyValue, AutomationValuesThatAreNoPropertyValuesBecomeNull)
{
    struct Case {
        const char* what;
        TShellPropertyValue value;
        // The expected answer of IsNull. Interfaces, references and arrays of interfaces or
        // variants become null; the other values are kept, even the date out of range.
        bool null;
    } cases[] = {
        {"interface", FromVariant(VT_UNKNOWN, [](VARIANT& v) { SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(&v.punkVal)); }), true},
        {"null interface", FromVariant(VT_DISPATCH, nullptr), true},
        {"array of interfaces", FromVariant(VT_ARRAY | VT_UNKNOWN, [](VARIANT& v) { v.parray = SafeArrayCreateVector(VT_UNKNOWN, 0, 2); }), true},
        {"array of variants", FromVariant(VT_ARRAY | VT_VARIANT, [](VARIANT& v) { v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2); }), true},
        {"reference", FromVariant(VT_BYREF | VT_I4, [](VARIANT& v) { static LONG n = 4; v.plVal = &n; }), true},
        {"array of numbers", FromVariant(VT_ARRAY | VT_I4, [](VARIANT& v) { v.parray = SafeArrayCreateVector(VT_I4, 0, 3); }), false},
        {"string with NULs", FromVariant(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocStringLen(L"ab\0cd", 5); }), false},
        {"date out of range", FromVariant(VT_DATE, [](VARIANT& v) { v.date = 1e12; }), false},
        {"empty", FromVariant(VT_EMPTY, nullptr), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.IsNull(), c.null) << c.what;
        // Every further conversion answers without failing.
        c.value.ToString();
        c.value.ToDateTime();
        c.value.ToFileDateTime();
        c.value.ToOleVariant();
        // A value equals itself even where it is null or cannot be converted to a time.
        EXPECT_EQ(c.value.CompareTo(c.value), 0) << c.what;
    }
    // The checks from here on pick cases by position: 6 is the string with NULs, 7 the date out of
    // range, 8 the empty value. A case inserted before them shifts these numbers.
    EXPECT_EQ(cases[6].value.ToString(), L"ab");
    EXPECT_EQ(cases[6].value.ToOleVariant().Value().vt, VT_BSTR);
    // The text form stops at the first NUL and gives "ab", but the value itself keeps all five
    // characters and returns them as a BSTR.
    EXPECT_EQ(SysStringLen(cases[6].value.ToOleVariant().Value().bstrVal), 5u);
    EXPECT_EQ(cases[7].value.ToFileDateTime(), 0); // no UTC time for a date beyond the calendar
    // Empty stays empty and does not turn into null.
    EXPECT_TRUE(cases[8].value.IsEmpty());
}

TEST(ShellPropertyValue, DatesFollowTheirTimeZoneRules)
{
    // The day of the week is left at 0 because SystemTimeToFileTime ignores it. A date in July
    // makes a daylight saving offset count in northern zones that have one.
    SYSTEMTIME utc{2024, 7, 0, 15, 10, 30, 0, 0};
    FILETIME file{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &file));
    TShellPropertyValue value = FileTimeValue((static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
    SYSTEMTIME local{};
    // The null argument stands for the time zone the system is set to, so the expected value is
    // worked out wherever the test runs.
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    double expectedLocal = 0, expectedUtc = 0;
    SystemTimeToVariantTime(&local, &expectedLocal);
    SystemTimeToVariantTime(&utc, &expectedUtc);
    EXPECT_DOUBLE_EQ(value.ToDateTime(), expectedLocal);
    EXPECT_DOUBLE_EQ(value.ToLocalDateTime(), expectedLocal);
    EXPECT_DOUBLE_EQ(value.ToFileDateTime(), expectedLocal); // FILETIME values: as ToDateTime gives them

    OwnedVariant date;
    date.Value().vt = VT_DATE;
    date.Value().date = expectedLocal;
    // A VT_DATE value is taken as local time. ToDateTime returns it unchanged and ToFileDateTime
    // converts it to UTC: two hours ahead of UTC, 12:30 becomes 10:30.
    TShellPropertyValue localDate = TShellPropertyValue::FromOleVariant(date.Value());
    EXPECT_DOUBLE_EQ(localDate.ToDateTime(), expectedLocal);
    // Dates are counted in days, so this tolerance is a little under a tenth of a second.
    EXPECT_NEAR(localDate.ToFileDateTime(), expectedUtc, 1e-6);

    // A file time too large for the calendar gives 0, and so does a text that is no date; neither
    // raises an error.
    EXPECT_EQ(FileTimeValue(~0ull).ToDateTime(), 0);
    EXPECT_EQ(Text(L"no date").ToDateTime(), 0);
    // The text shows UTC, unlike the date conversions above, so it is the same in every time zone.
    EXPECT_EQ(value.ToString(), L"2024/07/15:10:30:00.000");
}

TEST(ShellPropertyValue, ConversionsAndComparison)
{
    EXPECT_TRUE(TShellPropertyValue::CreateNull().IsNull());
    EXPECT_TRUE(TShellPropertyValue::CreateEmpty().IsEmpty());
    EXPECT_EQ(Number(VT_UI8, 1234).ToString(), L"1234");
    EXPECT_EQ(Text(L"hello").ToString(), L"hello");
    EXPECT_EQ(TShellPropertyValue::CreateEmpty().ToString(), L"");

    OwnedVariant text = Text(L"hello").ToOleVariant();
    ASSERT_EQ(text.Value().vt, VT_BSTR);
    EXPECT_STREQ(text.Value().bstrVal, L"hello");
    EXPECT_EQ(TShellPropertyValue::CreateEmpty().ToOleVariant().Type(), VT_EMPTY);
    // The number survives the way to an automation value and back with an equal result.
    EXPECT_EQ(TShellPropertyValue::FromOleVariant(Number(VT_I4, 7).ToOleVariant().Value()), Number(VT_I4, 7));

    struct Case {
        const char* what;
        TShellPropertyValue a, b;
        // Only the sign is expected. In the case of large unsigned numbers, -1 stands for the
        // largest 64-bit value and must come after 1, which a signed comparison would reverse.
        int order;
    } cases[] = {
        {"numbers", Number(VT_I4, 5), Number(VT_I4, 7), -1},
        {"numbers of different types", Number(VT_UI8, 9), Number(VT_I4, 7), 1},
        {"large unsigned numbers", Number(VT_UI8, -1), Number(VT_UI8, 1), 1},
        {"empty before numbers", TShellPropertyValue::CreateEmpty(), Number(VT_I4, -5), -1},
        {"empty and null", TShellPropertyValue::CreateEmpty(), TShellPropertyValue::CreateNull(), 0},
        {"texts ignore case", Text(L"abc"), Text(L"ABC"), 0},
        {"texts", Text(L"abc"), Text(L"abd"), -1},
        {"file times", FileTimeValue(2000), FileTimeValue(1000), 1},
    };
    for (const Case& c : cases) {
        int order = c.a.CompareTo(c.b);
        // Reduces any result to -1, 0 or 1: an order of 5 gives 1 - 0 = 1, and an order of -3
        // gives 0 - 1 = -1.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.what;
        // Equality has to agree with the ordering, so "abc" equals "ABC" and empty equals null
        // here as well.
        EXPECT_EQ(c.a == c.b, c.order == 0) << c.what;
    }
}

TEST(ShellColumnProvider, ColumnInfoOfAFolderColumnComesFromTheFolder)
{
    testsupport::TempFolder temp;
    auto folderItem = navora::TKivItemIdList::Create(temp.Str());
    ComPtr<IShellFolder2> folder = FolderOf(temp.Str());
    int checked = 0;
    // The number of columns depends on the system, so the loop runs until the folder no longer
    // maps an index.
    for (UINT column = 0;; ++column) {
        SHCOLUMNID key{};
        if (FAILED(folder->MapColumnToSCID(column, &key)))
            break;
        SHELLDETAILS details{};
        // With no item given, the folder returns the column's heading and width instead of an
        // item's value.
        ASSERT_HRESULT_SUCCEEDED(folder->GetDetailsOf(nullptr, column, &details));
        const std::wstring title = platform::StrRetToString(details.str);
        // Stays 0 if the folder gives no state, and the expected flags are then 0 too.
        SHCOLSTATEF state = 0;
        folder->GetDefaultColumnState(column, &state);

        TColumnInfo info = TKivShellColumnProvider::ReadColumnInfo(folderItem.Get(), TShellColumnId(key));
        EXPECT_EQ(info.fShellIndex, static_cast<int>(column));
        EXPECT_EQ(info.fTitle, title);
        // The folder measures width in characters, counted here as 8 units each, and the first
        // column gets 100 more. A width of 30 gives 340 for column 0 and 240 for any other.
        EXPECT_EQ(info.fWidth, details.cxChar * 8 + (column == 0 ? 100 : 0));
        EXPECT_EQ(info.fFlags, state);
        EXPECT_EQ(info.fVisibleByDefault, (state & SHCOLSTATE_ONBYDEFAULT) && !(state & SHCOLSTATE_HIDDEN));
        ++checked;
    }
    // Without this the test would also pass if the folder mapped no columns and the loop body
    // never ran.
    EXPECT_GE(checked, 2);
}

TEST(ShellColumnProvider, ColumnsWithoutAFolderColumn)
{
    testsupport::TempFolder temp;
    auto folderItem = navora::TKivItemIdList::Create(temp.Str());

    TColumnInfo percentage = TKivShellColumnProvider::ReadColumnInfo(folderItem.Get(), TShellColumns::KivDriveListFreePercentage());
    EXPECT_EQ(percentage.fShellIndex, 256);
    EXPECT_EQ(percentage.fDisplayType, 1);
    EXPECT_EQ(percentage.fShellColumn, TShellColumns::KivDriveListFreePercentage());
    // A result of 0 from rfind with start 0 means that the title begins with "% ". What follows is
    // compared with the system's own name for the free size column, so the test holds in any
    // display language.
    EXPECT_EQ(percentage.fTitle.rfind(L"% ", 0), 0u);
    EXPECT_EQ(percentage.fTitle.substr(2), TShellColumns::FreeSize().DisplayName());

    TShellColumnId unknown({0x12345678, 0xABCD, 0xEF01, {1, 2, 3, 4, 5, 6, 7, 8}}, 42);
    TColumnInfo unknownInfo = TKivShellColumnProvider::ReadColumnInfo(folderItem.Get(), unknown);
    // A column that nothing describes is titled with its key: the GUID in upper-case hexadecimal
    // with leading zeros, then a comma and the property id. The bytes 1 to 8 become
    // 0102-030405060708.
    EXPECT_EQ(unknownInfo.fTitle, L"{12345678-ABCD-EF01-0102-030405060708},42");
    EXPECT_EQ(unknownInfo.fShellIndex, -1);
    EXPECT_EQ(unknownInfo.fWidth, 100);
    EXPECT_EQ(unknownInfo.fDisplayType, 255);

    // This path asks only the property system and no folder, so the shell index stays at -1.
    TColumnInfo title = TKivShellColumnProvider::GetColumnInfoFromPropertySystem(TShellColumns::Title());
    auto description = platform::DescribeProperty(TShellColumns::Title().Column);
    ASSERT_TRUE(description);
    EXPECT_EQ(title.fTitle, description->DisplayName);
    // The same 8 units per character as for folder columns, but without the addition for a first
    // column.
    EXPECT_EQ(title.fWidth, static_cast<int>(description->DefaultColumnWidth) * 8);
    EXPECT_EQ(title.fDisplayType, description->DisplayType);
    EXPECT_EQ(title.fShellIndex, -1);
    TColumnInfo size = TKivShellColumnProvider::GetColumnInfoFromPropertySystem(TShellColumns::Size());
    EXPECT_EQ(size.fAlignment, TColumnAlignment::Right); // a number column

    EXPECT_EQ(TColumnInfo::Default().fDisplayType, 255);
    EXPECT_EQ(TColumnInfo::Create(3, TShellColumns::Size()).fShellIndex, 3);
    EXPECT_GE(TColumnInfo::Create(3, TShellColumns::Size()).ScaledWidth(), 100);
}

TEST(ShellColumnProvider, ListsTheFolderColumns)
{
    testsupport::TempFolder temp;
    auto folderItem = navora::TKivItemIdList::Create(temp.Str());
    ComPtr<IShellFolder2> folder = FolderOf(temp.Str());
    std::vector<TShellColumnId> all, visible;
    for (UINT column = 0;; ++column) {
        SHCOLUMNID key{};
        if (FAILED(folder->MapColumnToSCID(column, &key)))
            break;
        // Every mapped column goes into the full list, while the visible one takes only those
        // shown by default and not hidden, the rule that fVisibleByDefault follows as well.
        all.emplace_back(key);
        SHCOLSTATEF state = 0;
        if (SUCCEEDED(folder->GetDefaultColumnState(column, &state)) && (state & SHCOLSTATE_ONBYDEFAULT) &&
            !(state & SHCOLSTATE_HIDDEN))
            visible.emplace_back(key);
    }
    auto provider = TKivShellColumnProvider::Create();
    // The flag asks for every column when true and for just the visible ones when false.
    std::vector<TShellColumnId> listedAll = provider->GetColumns(folderItem.Get(), true);
    std::vector<TShellColumnId> listedVisible = provider->GetColumns(folderItem.Get(), false);
    // Where the system has a column manager it may know more columns than the folder maps.
    for (const auto& id : visible)
        EXPECT_NE(std::find(listedVisible.begin(), listedVisible.end(), id), listedVisible.end());
    // Sizes are compared with "at least", since the provider may return additional columns.
    EXPECT_GE(listedAll.size(), all.size());
    EXPECT_GE(listedAll.size(), listedVisible.size());
    // The name is the folder's first column.
    EXPECT_EQ(provider->GetColumnInfo(folderItem.Get(), TShellColumns::Name()).fShellIndex, 0);

    // The property list needs no folder, so only the presence of one well-known property is
    // checked.
    std::vector<TShellColumnId> properties = TKivShellColumnProvider::GetProperties();
    EXPECT_NE(std::find(properties.begin(), properties.end(), TShellColumns::Size()), properties.end());
}

TEST(ShellColumnProvider, ReportsMissingViewAndFolder)
{
    try {
        // The cast selects the overload that takes a view; a bare null pointer would not say which
        // one is meant.
        TKivShellColumnProvider::GetColumns(static_cast<IShellView*>(nullptr), true);
        // FAIL leaves the test here, so the second part runs only if the first one raised its
        // error.
        FAIL() << "no exception";
    } catch (const classlib::EArgumentNilException& e) {
        EXPECT_EQ(e.Message(), L"IShellView was not assigned");
    }
    // Creating the item for a path that does not exist raises nothing; the error comes only when
    // its columns are asked for.
    auto invalid = navora::TKivItemIdList::Create(L"Q:\\no\\such\\folder\\anywhere");
    try {
        TKivShellColumnProvider::Create()->GetColumns(invalid.Get(), true);
        FAIL() << "no exception";
    } catch (const navora::ENavoraError& e) {
        // Only the beginning is compared, because the message may continue after it.
        EXPECT_EQ(e.Message().rfind(L"IShellFolder2 not supported", 0), 0u);
    }
}
