/*
 * Takes GUIDs and property keys to text and back and compares the results with the system's own
 * text form. A property key's text is its GUID in braces, a blank and a decimal number, so the key
 * tests build their expected strings from GuidToString.
 */
#include "platform/Guids.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using namespace platform;

namespace {
// System.Size and System.ItemNameDisplay, from their documented values.
const PROPERTYKEY PKEY_Size = {{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}}, 12};
// Shares the GUID with PKEY_Size and differs only in the number, 10 against 12, so telling them
// apart depends on that number.
const PROPERTYKEY PKEY_ItemNameDisplay = {{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}},
                                          10};
} // namespace

TEST(Guids, RoundTripInRegistryForm)
{
    // The text form StringFromGUID2 gives is the reference.
    wchar_t reference[40];
    // The braced form has 38 characters, so 40 leave room for the terminator.
    StringFromGUID2(FOLDERID_Documents, reference, 40);
    EXPECT_EQ(GuidToString(FOLDERID_Documents), reference);
    auto parsed = GuidFromString(reference);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(IsEqualGUID(*parsed, FOLDERID_Documents));
    // Lower case reads too.
    std::wstring lower(reference);
    for (auto& c : lower)
        c = towlower(c);
    EXPECT_TRUE(GuidFromString(lower));
}

TEST(Guids, MalformedTextGivesNoValue)
{
    // The last four each break one rule: no braces, a digit short, a G among the hex digits, an x
    // in place of a hyphen.
    for (const wchar_t* text : {L"", L"{}", L"not a guid", L"::{not a guid}", L"FDD39AD0-238F-46AF-ADB4-6C85480369C7",
                                L"{FDD39AD0-238F-46AF-ADB4-6C85480369C}", L"{FDD39AD0-238F-46AF-ADB4-6C85480369CG}",
                                L"{FDD39AD0x238F-46AF-ADB4-6C85480369C7}"})
        EXPECT_FALSE(GuidFromString(text)) << text;
}

TEST(PropertyKeys, TextFormAndOrdering)
{
    std::wstring text = PropertyKeyToString(PKEY_Size);
    EXPECT_EQ(text, GuidToString(PKEY_Size.fmtid) + L" 12");
    auto back = PropertyKeyFromString(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(PropertyKeyEquals(*back, PKEY_Size));
    EXPECT_FALSE(PropertyKeyEquals(PKEY_Size, PKEY_ItemNameDisplay));

    // The number is required, nothing may follow it, and it must fit 32 bits: 99999999999 is above
    // 4294967295.
    EXPECT_FALSE(PropertyKeyFromString(GuidToString(PKEY_Size.fmtid)));
    EXPECT_FALSE(PropertyKeyFromString(GuidToString(PKEY_Size.fmtid) + L" 12x"));
    EXPECT_FALSE(PropertyKeyFromString(GuidToString(PKEY_Size.fmtid) + L" 99999999999"));

    PROPERTYKEY a{PKEY_Size.fmtid, 1}, b{PKEY_Size.fmtid, 2};
    EXPECT_TRUE(PropertyKeyLess(a, b));
    EXPECT_FALSE(PropertyKeyLess(b, a));
    // A key is not less than itself, as sorted containers require of an ordering.
    EXPECT_FALSE(PropertyKeyLess(a, a));
}
