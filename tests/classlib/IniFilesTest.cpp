#include "classlib/IniFiles.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace classlib;

TEST(IniFile, RoundTripWithEmptyValuesAndErase)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.Str() + L"\\settings.ini";
    {
        TIniFile ini(file);
        ini.WriteString(L"Paths", L"C:\\Data\\*", L"");
        ini.WriteString(L"Paths", L"C:\\Other\\file.txt", L"");
        ini.WriteString(L"Main", L"Title", L"Hello = world");
        ini.WriteInteger(L"Main", L"Count", -42);
        ini.WriteBool(L"Main", L"Flag", true);
        ini.UpdateFile();
    }
    TIniFile ini(file);
    TStringList keys;
    ini.ReadSection(L"Paths", keys);
    EXPECT_EQ(keys.ToStringArray(), (std::vector<std::wstring>{L"C:\\Data\\*", L"C:\\Other\\file.txt"}));
    EXPECT_TRUE(ini.ValueExists(L"Paths", L"c:\\data\\*"));
    EXPECT_EQ(ini.ReadString(L"Paths", L"C:\\Data\\*", L"default"), L"");
    EXPECT_EQ(ini.ReadString(L"Main", L"Title", L""), L"Hello = world");
    EXPECT_EQ(ini.ReadString(L"Main", L"Missing", L"default"), L"default");
    EXPECT_EQ(ini.ReadInteger(L"Main", L"Count", 0), -42);
    EXPECT_EQ(ini.ReadInteger(L"Main", L"Title", 5), 5);
    EXPECT_TRUE(ini.ReadBool(L"Main", L"Flag", false));

    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections.Count(), 2);
    TStringList values;
    ini.ReadSectionValues(L"Main", values);
    EXPECT_EQ(values.Values(L"Count"), L"-42");

    ini.DeleteKey(L"Main", L"Count");
    EXPECT_FALSE(ini.ValueExists(L"Main", L"Count"));
    ini.EraseSection(L"Paths");
    ini.ReadSection(L"Paths", keys);
    EXPECT_EQ(keys.Count(), 0);
    EXPECT_FALSE(ini.SectionExists(L"Paths"));
    EXPECT_TRUE(ini.SectionExists(L"Main"));

    // Long values come back whole.
    std::wstring longValue(5000, L'x');
    ini.WriteString(L"Main", L"Long", longValue);
    EXPECT_EQ(ini.ReadString(L"Main", L"Long", L""), longValue);
}
