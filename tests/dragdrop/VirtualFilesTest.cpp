/*
 * Checks the translation of drop effects between the library's sets and the Windows bits, and the
 * writing of files that a dragging program offers by name and content instead of by path. The
 * effect tests are tables of inputs with exact results. The file tests first fix how an offered
 * name becomes a relative name, then give WriteVirtualFiles a source with clashing names, escaping
 * names and wrong sizes, and compare the folder on disk with the expected set.
 */
#include "dragdrop/KivControls.VirtualFiles.h"
#include "navora/Navora.DropEffects.h"

#include "support/VirtualFileSource.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace navora;

TEST(DropEffects, MappingToAndFromTheSystemAndNormalisedSets)
{
    EXPECT_EQ(KivDropEffectToWindows(deDefault), 7u);
    EXPECT_EQ(KivDropEffectToWindows(deNone), 0u);
    EXPECT_EQ(WindowsToKivDropEffect(0), deNone);
    EXPECT_EQ(WindowsToKivDropEffect(4), deLink);
    // Copy and move together (1 + 2) are no single effect, so they read back as deDefault. The
    // round trip is not exact: deDefault goes out as 7, with link included.
    EXPECT_EQ(WindowsToKivDropEffect(3), deDefault);
    struct SetCase {
        TKivDropEffects set;
        DWORD windows;
    };
    // The members are not simply OR-ed: copy and link give 1 + 4 = 5, deNone beside deCopy clears
    // the result to 0, yet deDefault beside deNone still gives 7.
    for (const SetCase& c : {SetCase{{deCopy, deLink}, 5}, SetCase{{deCopy, deDefault}, 7}, SetCase{{deCopy, deNone}, 0},
                             SetCase{{deDefault, deNone}, 7}, SetCase{{}, 0}})
        EXPECT_EQ(KivDropEffectsToWindows(c.set), c.windows) << c.set.Bits();
    // A specific effect comes back even when the allowed set lacks it. Only deDefault takes its
    // bits from the set, here 1 + 2 = 3.
    EXPECT_EQ(EffectiveDropEffect(deMove, {deCopy}), 2u);
    EXPECT_EQ(EffectiveDropEffect(deDefault, {deCopy, deMove}), 3u);

    struct NormaliseCase {
        TKivDropEffects old, given, expected;
        bool hadDefault;
    };
    // The member that is new in `given` against `old` wins; when deNone and deDefault are both
    // new, deNone stays. hadDefault follows `given`, so it is true even where the result has lost
    // deDefault.
    for (const NormaliseCase& c : {NormaliseCase{{deDefault}, {deDefault, deCopy}, {deCopy}, true},
                                   NormaliseCase{{deCopy}, {deCopy, deDefault}, {deDefault}, true},
                                   NormaliseCase{{deCopy}, {deCopy, deNone, deDefault}, {deNone}, true},
                                   NormaliseCase{{deNone}, {deNone, deMove}, {deMove}, false},
                                   NormaliseCase{{deNone, deDefault}, {deNone, deDefault, deLink}, {deLink}, true},
                                   NormaliseCase{{deDefault}, {deDefault}, {deDefault}, true},
                                   NormaliseCase{{deNone}, {deNone}, {deNone}, false}}) {
        bool hadDefault = false;
        EXPECT_EQ(NormaliseDropEffects(c.old, c.given, hadDefault).Bits(), c.expected.Bits()) << c.given.Bits();
        EXPECT_EQ(hadDefault, c.hadDefault);
    }
}

TEST(VirtualFiles, NamesFromTheDraggingProgramStayInsideTheFolder)
{
    struct Case {
        std::wstring name, expected;
    };
    const std::wstring longName = std::wstring(300, L'x') + L".txt";
    // Parent steps are dropped, not resolved, so sub/../../x.txt keeps its sub. Device names get a
    // prefix even with an extension, but COM10 is not one. The long name is cut to 196 + 4 = 200
    // characters so that its extension survives.
    for (const Case& c : {Case{L"report.txt", L"report.txt"}, Case{L"..\\..\\evil.txt", L"evil.txt"},
                          Case{L"sub/../../x.txt", L"sub\\x.txt"}, Case{L"C:\\Windows\\win.ini", L"Windows\\win.ini"},
                          Case{L"\\\\server\\share\\a.doc", L"server\\share\\a.doc"}, Case{L"CON", L"_CON"},
                          Case{L"nul.txt", L"_nul.txt"}, Case{L"COM1", L"_COM1"}, Case{L"COM10", L"COM10"},
                          Case{L"a<b>|c?.txt", L"a_b__c_.txt"}, Case{L"file.txt:stream", L"file.txt_stream"},
                          Case{L"trailing. . ", L"trailing"}, Case{L"..", L"_"}, Case{L"", L"_"},
                          Case{longName, std::wstring(196, L'x') + L".txt"}}) {
        SCOPED_TRACE(c.name.substr(0, 40));
        EXPECT_EQ(SafeRelativeName(c.name), c.expected);
    }
}

TEST(VirtualFiles, WritesCompleteFilesOnlyAndNeverOverwrites)
{
    testsupport::TempFolder temp;
    const std::filesystem::path folder = temp.Path() / L"drag";
    std::filesystem::create_directory(folder);
    temp.MakeFile(L"outside.txt", "keep");

    auto source = testsupport::VirtualFileSource::Make({
        {L"a.txt", "first"},
        {L"..\\a.txt", "second"},             // same safe name: numbered, never overwrites
        {L"..\\outside.txt", "overwritten?"}, // stays inside the folder
        {L"short.bin", "ten bytes.", 100},    // states 100 bytes, gives 10
        {L"long.bin", "more than stated", 4}, // states 4 bytes, gives more
        {L"missing.txt", std::nullopt},       // no FileContents
        {L"NUL.txt", "device"},
        {L"docs", std::nullopt, std::nullopt, true},
        {L"docs\\inner.txt", "inside"},
    });
    std::vector<std::wstring> written = WriteVirtualFiles(source.Get(), folder.wstring());

    std::set<std::wstring> onDisk;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        onDisk.insert(std::filesystem::relative(entry.path(), folder).wstring());
    EXPECT_EQ(onDisk, (std::set<std::wstring>{L"a.txt", L"a (2).txt", L"outside.txt", L"_NUL.txt", L"docs",
                                              L"docs\\inner.txt"}));
    // The returned list counts the folder docs as well as the files: six entries for nine offered.
    EXPECT_EQ(written.size(), onDisk.size());
    EXPECT_EQ(testsupport::ReadFileText(folder / L"a.txt"), "first");
    EXPECT_EQ(testsupport::ReadFileText(folder / L"a (2).txt"), "second");
    EXPECT_EQ(testsupport::ReadFileText(temp.Path() / L"outside.txt"), "keep");
    EXPECT_EQ(testsupport::ReadFileText(folder / L"docs" / L"inner.txt"), "inside");

    // Writing the same drag again into the folder keeps every earlier file.
    written = WriteVirtualFiles(source.Get(), folder.wstring());
    EXPECT_EQ(testsupport::ReadFileText(folder / L"a.txt"), "first");
    // The names a.txt and a (2).txt are taken by the first write, so the next free number is 3.
    EXPECT_TRUE(std::filesystem::exists(folder / L"a (3).txt"));
}
