// The property system as the pack sees it: descriptions, names and the display texts of values, checked
// against what the platform's own functions answer.
#include "platform/Guids.h"
#include "platform/PropertySystem.h"
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <shlwapi.h>

namespace {

const PROPERTYKEY kSize{{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}}, 12};
const PROPERTYKEY kAttributes{{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}}, 13};

// Writes the 64-bit member whatever the type says. With VT_UI4 a reader takes the low 32 bits,
// which share its first bytes, so small numbers come out right for both types.
PROPVARIANT UInt(VARTYPE vt, ULONGLONG n)
{
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = vt;
    v.uhVal.QuadPart = n;
    return v;
}

} // namespace

TEST(PropertySystem, SizesReadAsTheSystemFormatsThem)
{
    // The sizes sit at the edges of the units: nothing, one byte, just below and exactly 1024,
    // exactly 1024 * 1024, and 5000000000, which no longer fits 32 bits.
    for (ULONGLONG bytes : {0ull, 1ull, 1023ull, 1024ull, 12595ull, 1048576ull, 5000000000ull}) {
        wchar_t expected[64]{}, expectedKB[64]{};
        StrFormatByteSizeW(static_cast<LONGLONG>(bytes), expected, 64);
        StrFormatKBSizeW(static_cast<LONGLONG>(bytes), expectedKB, 64);
        EXPECT_EQ(platform::FormatPropertyForDisplay(kSize, UInt(VT_UI8, bytes), PDFF_DEFAULT), expected) << bytes;
        EXPECT_EQ(platform::FormatPropertyForDisplay(kSize, UInt(VT_UI8, bytes), PDFF_ALWAYSKB), expectedKB) << bytes;
    }
}

TEST(PropertySystem, DisplayTextsOfOtherValues)
{
    PROPVARIANT empty;
    PropVariantInit(&empty);
    EXPECT_EQ(platform::FormatPropertyForDisplay(kSize, empty, PDFF_DEFAULT), L"");
    // The letters come in a fixed order, R before A, although the flags are combined the other way
    // round here.
    EXPECT_EQ(platform::FormatPropertyForDisplay(kAttributes, UInt(VT_UI4, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY),
                                                 PDFF_DEFAULT),
              L"RA");

    // The third field is the day of the week, which the conversion to a file time ignores, so this
    // is 2 November 2023, 14:05 UTC.
    SYSTEMTIME utc{2023, 11, 0, 2, 14, 5, 0, 0}, local{};
    PROPVARIANT time;
    PropVariantInit(&time);
    time.vt = VT_FILETIME;
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &time.filetime));
    // A null time zone means the one set on this machine. The date has to be taken after the
    // conversion: ten hours east of UTC, 14:05 is already 00:05 on 3 November.
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    wchar_t date[128]{};
    GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 128, nullptr);
    std::wstring text = platform::FormatFileTimeForDisplay(time.filetime);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(text.rfind(date, 0), 0u) << "the user's short date first";
    // The type of the value decides the format here, not the key: a file time under the size key
    // still reads as a time.
    EXPECT_EQ(platform::FormatPropertyForDisplay(kSize, time, PDFF_DEFAULT), text);
}

TEST(PropertySystem, TheCatalogueHasOneKeyPerCanonicalName)
{
    const auto& catalogue = platform::PropertyCatalogue();
    // Compares each entry with those after it, so each pair is looked at once and no entry meets
    // itself.
    for (size_t i = 0; i < catalogue.size(); ++i)
        for (size_t j = i + 1; j < catalogue.size(); ++j) {
            EXPECT_FALSE(platform::PropertyKeyEquals(catalogue[i].Key, catalogue[j].Key))
                << i << " " << j;
            EXPECT_NE(catalogue[i].CanonicalName, catalogue[j].CanonicalName);
        }
    auto size = platform::DescribeProperty(kSize);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->CanonicalName, L"System.Size");
    EXPECT_EQ(size->DisplayType, PDDT_NUMBER);
    EXPECT_EQ(platform::PropertyNameFromKey(kSize), L"System.Size");
}
