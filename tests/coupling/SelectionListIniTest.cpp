// Selection lists in INI sections: the round trip, and sections written by other programs — other
// encodings, keys that are no paths, relative and parent paths, device names, paths beyond the classic
// length, a hundred thousand keys, empty and missing sections — and a seeded generator of such keys.
#include <windows.h>

#include "classlib/IniFiles.h"
#include "coupling/KivSelectionList.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using navora::TKivSelectionList;
using navora::TKivSelectionState;

namespace {

std::string Utf8(const std::wstring& pText) { return classlib::ToUtf8(pText); }

// Writes an INI file as another program would: lines joined with CR LF in the given encoding.
void WriteIni(const std::wstring& pFile, const std::vector<std::wstring>& pLines, const std::string& pEncoding)
{
    std::wstring text;
    for (const std::wstring& line : pLines)
        text += line + L"\r\n";
    std::ofstream out(std::filesystem::path(pFile), std::ios::binary);
    if (pEncoding == "utf-16") {
        out.write("\xFF\xFE", 2);
        out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
    } else if (pEncoding == "utf-8-bom") {
        out << "\xEF\xBB\xBF" << Utf8(text);
    } else if (pEncoding == "utf-8") {
        out << Utf8(text);
    } else {
        // The system's code page.
        const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
        out << bytes;
    }
}

class SelectionListIniFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fTemp.MakeFile(L"Data\\a.txt", "a");
        fTemp.MakeFile(L"Data\\b.txt", "b");
        fTemp.MakeFile(L"Data\\Sub\\c.txt", "c");
        fTemp.MakeFile(L"Data\\Sub\\d.txt", "d");
        fList.SetCalculateSelectedFiles(false);
        fList.OnInvalidPath = [this](navora::TKivBaseSelectionList*, const std::wstring& path) { fInvalid.push_back(path); };
    }
    std::wstring P(const std::wstring& pRelative) const { return fTemp.Str() + L"\\" + pRelative; }
    std::vector<std::wstring> Entries(const TKivSelectionList& pList) const { return pList.Paths()->ToStringArray(); }

    testsupport::TempFolder fTemp;
    TKivSelectionList fList{nullptr};
    std::vector<std::wstring> fInvalid;
};

} // namespace

TEST_F(SelectionListIniFixture, SavedEntriesLoadBackUnchanged)
{
    const std::wstring ini = P(L"selection.ini");
    // Another section and an old entry of the same section: the one goes, the other stays.
    WriteIni(ini, {L"[Keep]", L"x=1", L"[Selection]", P(L"Data\\old.txt")}, "utf-8");
    fList.AddPathToSelection(P(L"Data\\a.txt"));
    fList.AddPathToSelection(P(L"Data\\Sub"));
    // A name with "=" cannot be a key: it is left out rather than written as something else.
    fTemp.MakeFile(L"Data\\x=y.txt", "=");
    fList.AddPathToSelection(P(L"Data\\x=y.txt"));
    ASSERT_EQ(fList.Count(), 3);
    fList.SaveToIniFile(ini, L"Selection");

    TKivSelectionList loaded(nullptr);
    loaded.SetCalculateSelectedFiles(false);
    loaded.AddPathToSelection(P(L"Data\\b.txt"));
    loaded.LoadFromIniFile(ini, L"Selection");
    EXPECT_EQ(Entries(loaded), (std::vector<std::wstring>{P(L"Data\\a.txt"), P(L"Data\\Sub\\*")}));
    classlib::TMemIniFile file(ini);
    EXPECT_EQ(file.ReadString(L"Keep", L"x", L""), L"1");
    EXPECT_FALSE(file.ValueExists(L"Selection", P(L"Data\\old.txt")));
}

TEST_F(SelectionListIniFixture, SectionsFromOtherProgramsLoadWhatIsValid)
{
    // A folder path beyond the classic limit, made through the long form.
    std::wstring deep = P(L"Deep");
    while (deep.size() < 300)
        deep += L"\\segment-abcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(TKivSelectionList::ForceDirectories(deep));
    ASSERT_TRUE(TKivSelectionList::CreateFile(deep + L"\\long.txt"));
    // A sibling, so that selecting the file does not complete its folder.
    ASSERT_TRUE(TKivSelectionList::CreateFile(deep + L"\\sibling.txt"));
    const std::wstring nonAscii = fTemp.MakeFile(L"Data\\\u00E9t\u00E9.txt", "e").wstring();

    const std::vector<std::wstring> valid = {P(L"Data\\a.txt"), deep + L"\\long.txt", nonAscii, P(L"Data\\Sub\\*")};
    const std::vector<std::wstring> invalid = {L"hello world",
                                               L"relative\\a.txt",
                                               L"C:\\..\\..",
                                               P(L"Data\\..\\Data\\b.txt"),
                                               L"CON",
                                               P(L"Data\\NUL.txt"),
                                               L"\\\\.\\COM1",
                                               L"C:\\Data\\a?.txt",
                                               P(L"Data\\\\b.txt"),
                                               P(L"missing.txt"),
                                               L"\\\\server",
                                               L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"};
    for (const char* encoding : {"utf-16", "utf-8-bom", "utf-8"}) {
        SCOPED_TRACE(encoding);
        const std::wstring ini = P(L"other.ini");
        std::vector<std::wstring> lines = {L"; written by another program", L"[Selection]"};
        for (const auto* keys : {&valid, &invalid})
            for (const std::wstring& key : *keys)
                lines.push_back(key + L"=");
        lines.push_back(L"[Other]");
        lines.push_back(P(L"Data\\b.txt"));
        WriteIni(ini, lines, encoding);
        fInvalid.clear();
        fList.LoadFromIniFile(ini, L"Selection");
        EXPECT_EQ(Entries(fList), valid);
        EXPECT_EQ(fInvalid, invalid);
        EXPECT_EQ(fList.IsPathSelected(deep + L"\\long.txt"), TKivSelectionState::ssChecked);
    }

    // An empty section, a missing section and a missing file give an empty list.
    WriteIni(P(L"empty.ini"), {L"[Selection]", L"[Next]", P(L"Data\\a.txt")}, "ansi");
    for (const auto& [file, section] : std::vector<std::pair<std::wstring, std::wstring>>{
             {P(L"empty.ini"), L"Selection"}, {P(L"empty.ini"), L"Absent"}, {P(L"nothing.ini"), L"Selection"}}) {
        fList.AddPathToSelection(P(L"Data\\a.txt"));
        fList.LoadFromIniFile(file, section);
        EXPECT_EQ(fList.Count(), 0) << Utf8(file) << " " << Utf8(section);
    }

    // The temporary folder's own clean-up may not reach beyond the classic length.
    for (const wchar_t* name : {L"\\long.txt", L"\\sibling.txt"})
        DeleteFileW((L"\\\\?\\" + deep + name).c_str());
    for (std::wstring folder = deep; folder.size() > P(L"Deep").size(); folder = folder.substr(0, folder.rfind(L'\\')))
        RemoveDirectoryW((L"\\\\?\\" + folder).c_str());
}

TEST_F(SelectionListIniFixture, AHundredThousandKeysLoad)
{
    std::vector<std::wstring> lines = {L"[Selection]"};
    for (int i = 0; i < 100000; ++i)
        lines.push_back(P(L"Data\\gone-" + std::to_wstring(i) + L".txt"));
    lines.push_back(P(L"Data\\a.txt"));
    WriteIni(P(L"many.ini"), lines, "utf-8");
    fList.LoadFromIniFile(P(L"many.ini"), L"Selection");
    EXPECT_EQ(fInvalid.size(), 100000u);
    EXPECT_EQ(Entries(fList), std::vector<std::wstring>{P(L"Data\\a.txt")});

    // Kept as they are when asked to, and saved so that they load back the same.
    fList.SetRemoveInvalidPaths(false);
    fList.LoadFromIniFile(P(L"many.ini"), L"Selection");
    ASSERT_EQ(fList.Count(), 100001);
    fList.SaveToIniFile(P(L"again.ini"), L"Selection");
    TKivSelectionList loaded(nullptr);
    loaded.SetCalculateSelectedFiles(false);
    loaded.SetRemoveInvalidPaths(false);
    loaded.LoadFromIniFile(P(L"again.ini"), L"Selection");
    EXPECT_EQ(Entries(loaded), Entries(fList));
}

TEST_F(SelectionListIniFixture, GeneratedKeysNeverBreakLoadingAndSavedEntriesReadBack)
{
    // Keys built from the pieces that trip path handling, among real paths.
    const std::vector<std::wstring> pieces = {L"\\", L"\\\\", L".", L"..", L":", L"*", L"?", L" ", L"=", L";",
                                              L"[", L"]", L"C:", L"c:\\", L"\\\\?\\", L"\\\\.\\", L"NUL", L"com1",
                                              L"Data", L"a.txt", L"Sub", L"\u00E9", L"\u4E2D", L"\uFFFD", L"%TEMP%",
                                              L"/", L"\t", L"\"", L"<", L"|"};
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<std::wstring> lines = {L"[Selection]"};
        for (int i = 0; i < 400; ++i) {
            std::wstring key = random() % 3 == 0 ? fTemp.Str() : std::wstring();
            const int count = 1 + static_cast<int>(random() % 6);
            for (int j = 0; j < count; ++j)
                key += pieces[random() % pieces.size()];
            lines.push_back(key + L"=");
        }
        lines.push_back(P(L"Data\\b.txt"));
        WriteIni(P(L"generated.ini"), lines, seed % 2 ? "utf-16" : "utf-8");
        for (bool removeInvalid : {true, false}) {
            fList.SetRemoveInvalidPaths(removeInvalid);
            fList.LoadFromIniFile(P(L"generated.ini"), L"Selection");
            EXPECT_GE(fList.Count(), 1);
            fList.SaveToIniFile(P(L"saved.ini"), L"Selection");
            TKivSelectionList loaded(nullptr);
            loaded.SetCalculateSelectedFiles(false);
            loaded.SetRemoveInvalidPaths(removeInvalid);
            loaded.LoadFromIniFile(P(L"saved.ini"), L"Selection");
            EXPECT_EQ(Entries(loaded), Entries(fList));
        }
    }
}
