/*
 * Checks the two ini-file classes against real files in a temporary folder: one goes through the
 * platform's profile functions, the other keeps its entries in memory until UpdateFile writes
 * them. The round-trip tests write with one object and read with a second one opened on the same
 * path, so what they compare has gone through the disk. Where a test needs a file with given
 * bytes, or a byte-for-byte comparison, two small stream helpers go around the classes.
 */
#include "classlib/IniFiles.h"
#include "classlib/Streams.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace classlib;

TEST(IniFile, RoundTripWithEmptyValuesAndErase)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.Str() + L"\\settings.ini";
    {
        TIniFile ini(file);
        // The path is the key and the value is empty, so the section serves as a list of paths.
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
    // An existing key with an empty value gives the empty text; the default stands in only when
    // the key is missing, as in the lookup of Missing below.
    EXPECT_EQ(ini.ReadString(L"Paths", L"C:\\Data\\*", L"default"), L"");
    EXPECT_EQ(ini.ReadString(L"Main", L"Title", L""), L"Hello = world");
    EXPECT_EQ(ini.ReadString(L"Main", L"Missing", L"default"), L"default");
    EXPECT_EQ(ini.ReadInteger(L"Main", L"Count", 0), -42);
    // Text that is not a number gives the caller's default, here 5.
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
    // The list still holds the two paths read earlier, so a count of 0 shows that ReadSection
    // empties it even when the section is gone.
    ini.ReadSection(L"Paths", keys);
    EXPECT_EQ(keys.Count(), 0);
    EXPECT_FALSE(ini.SectionExists(L"Paths"));
    EXPECT_TRUE(ini.SectionExists(L"Main"));

    // Long values come back whole.
    std::wstring longValue(5000, L'x');
    ini.WriteString(L"Main", L"Long", longValue);
    EXPECT_EQ(ini.ReadString(L"Main", L"Long", L""), longValue);
}

namespace {

std::string FileBytes(const std::wstring& file)
{
    TFileStream stream(file, fmOpenRead);
    // Seeking to the end returns the new position, which is the file's size. The stream must then
    // go back to the start before it is read.
    std::string bytes(static_cast<std::size_t>(stream.Seek(0, soEnd)), '\0');
    stream.Seek(0, soBeginning);
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

void WriteBytes(const std::wstring& file, const std::string& bytes)
{
    TFileStream stream(file, fmCreate);
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

} // namespace

TEST(MemIniFile, ChangesStayInMemoryUntilUpdateFileAndReadBackEverywhere)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.Str() + L"\\selection.ini";
    // The second path mixes letters that no single-byte code page holds together, so the file's
    // encoding has to cover both.
    const std::vector<std::wstring> paths{L"C:\\Data\\*", L"C:\\\u00c4rger\\\u65e5\u672c.txt", L"\\\\server\\share\\x"};
    {
        TMemIniFile ini(file);
        for (const auto& path : paths)
            ini.WriteString(L"Selection", path, L"");
        ini.WriteInteger(L"Main", L"Count", 3);
        ini.WriteString(L"main", L"COUNT", L"4"); // same section and key, other case
        EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "written before UpdateFile";
        ini.UpdateFile();
    }
    TMemIniFile ini(file);
    TStringList keys;
    ini.ReadSection(L"SELECTION", keys);
    EXPECT_EQ(keys.ToStringArray(), paths);
    EXPECT_EQ(ini.ReadInteger(L"Main", L"count", 0), 4);
    TStringList sections;
    ini.ReadSections(sections);
    // The write to "main" and "COUNT" replaced the 3 with 4 and added no third section; the
    // section keeps its first spelling.
    EXPECT_EQ(sections.ToStringArray(), (std::vector<std::wstring>{L"Selection", L"Main"}));

    // The platform's profile functions read the same file.
    TIniFile profile(file);
    profile.ReadSection(L"Selection", keys);
    EXPECT_EQ(keys.ToStringArray(), paths);

    ini.DeleteKey(L"Selection", paths[1]);
    ini.EraseSection(L"Main");
    ini.UpdateFile();
    TMemIniFile again(file);
    again.ReadSection(L"Selection", keys);
    EXPECT_EQ(keys.ToStringArray(), (std::vector<std::wstring>{paths[0], paths[2]}));
    EXPECT_FALSE(again.SectionExists(L"Main"));
    EXPECT_EQ(GetFileAttributesW((file + L".tmp~").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(MemIniFile, ReadsFilesOtherProgramsWrote)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.Str() + L"\\other.ini";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Mixed line ends, blanks around names and values, a key without an equals sign and a repeated
    // key. The line " key = value one " must come back as "key" with "value one".
    const std::string body = "stray=before any section\n; a comment\r\n[ First ]\r\n key = value one \r\nflag\n"
                             "key=second of the same key\n\n[Second]\nname=\xC3\xA4\n";
    for (const Case& c : {Case{"UTF-8", body}, Case{"UTF-8 with BOM", "\xEF\xBB\xBF" + body}}) {
        SCOPED_TRACE(c.name);
        WriteBytes(file, c.bytes);
        TMemIniFile ini(file);
        TStringList keys;
        ini.ReadSection(L"First", keys);
        // The repeated key is listed once and its first value wins, so the lookup below gives
        // "value one".
        EXPECT_EQ(keys.ToStringArray(), (std::vector<std::wstring>{L"key", L"flag"}));
        EXPECT_EQ(ini.ReadString(L"First", L"key", L""), L"value one");
        EXPECT_TRUE(ini.ValueExists(L"First", L"flag"));
        EXPECT_EQ(ini.ReadString(L"Second", L"name", L""), L"\u00e4");
        EXPECT_FALSE(ini.ValueExists(L"First", L"stray"));
    }
    // A missing file is an empty one.
    TMemIniFile missing(temp.Str() + L"\\missing.ini");
    TStringList sections;
    missing.ReadSections(sections);
    EXPECT_EQ(sections.Count(), 0);
}

TEST(MemIniFile, EntriesThatWouldReadBackAsSomethingElseAreRefused)
{
    testsupport::TempFolder temp;
    TMemIniFile ini(temp.Str() + L"\\refused.ini");
    struct Case {
        std::wstring section, key, value;
    };
    // Each entry would change its meaning in the file: "C:\\a=b.txt" would split at the equals
    // sign, ";x" would become a comment, "[x]" a section header, and a line break would end the
    // entry early.
    for (const Case& c : {Case{L"S", L"C:\\a=b.txt", L""}, Case{L"S", L";x", L""}, Case{L"S", L"[x]", L""},
                          Case{L"S", L"", L"v"}, Case{L"S]", L"k", L""}, Case{L"", L"k", L""},
                          Case{L"S", L"k\r\nj", L""}, Case{L"S", L"k", L"line\nbreak"}}) {
        SCOPED_TRACE(c.key + L"|" + c.section);
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException);
    }
    TStringList sections;
    ini.ReadSections(sections);
    // A refused write must not leave its section behind, not even the valid name S.
    EXPECT_EQ(sections.Count(), 0);
}

TEST(MemIniFile, AFailedWriteLeavesTheOldFile)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.Str() + L"\\kept.ini";
    WriteBytes(file, "[Old]\r\nkey=1\r\n");
    // A folder where the new content is written first makes the write fail.
    ASSERT_TRUE(CreateDirectoryW((file + L".tmp~").c_str(), nullptr));
    TMemIniFile ini(file);
    ini.WriteString(L"New", L"key", L"2");
    EXPECT_THROW(ini.UpdateFile(), EIniFileException);
    EXPECT_EQ(FileBytes(file), "[Old]\r\nkey=1\r\n");
    RemoveDirectoryW((file + L".tmp~").c_str());

    // Opening a path in a missing folder and writing to memory both succeed; only UpdateFile
    // touches the disk and throws.
    TMemIniFile nowhere(temp.Str() + L"\\no such folder\\x.ini");
    nowhere.WriteString(L"S", L"k", L"v");
    EXPECT_THROW(nowhere.UpdateFile(), EIniFileException);
}
