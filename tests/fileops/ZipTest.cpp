// Zip and unzip through the component with real files: archives other tools accept, the round trip, and
// archives that must be refused without writing anything (names that leave the folder, damaged data).
#include "fileops/Kiv.Shell.Dialogs.FileOperation.h"

#include "navora/Navora.ItemIdListCollection.h"
#include "platform/OwnedHandle.h"
#include "platform/ZipArchiveStandIn.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace navora;
namespace fs = std::filesystem;

namespace {

std::string Content(const fs::path& pPath)
{
    std::ifstream in(pPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& pPath, const std::string& pContent)
{
    std::ofstream out(pPath, std::ios::binary | std::ios::trunc);
    out << pContent;
}

TOperationOptions Quiet()
{
    return {TOperationOption::soNoConfirmation, TOperationOption::soNoConfirmMkDir, TOperationOption::soSilent,
            TOperationOption::soNoErrorUI};
}

// Runs a shell command of the host system (outside Wine) and answers its exit status; -1 when it cannot
// start. Wine starts host programs without a process handle to wait on, so the command writes its status
// into a file that the test waits for.
int RunHostCommand(const std::wstring& pCommand, const fs::path& pStatusFile, const std::wstring& pUnixStatusFile)
{
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"Z:\\bin\\sh -c \"" + pCommand + L" >/dev/null 2>&1; echo $? > '" + pUnixStatusFile + L"'\"";
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return -1;
    platform::OwnedHandle thread(process.hThread);
    platform::OwnedHandle handle(process.hProcess);
    for (int waited = 0; waited < 600; ++waited) {
        std::string status = Content(pStatusFile);
        if (!status.empty() && status.back() == '\n')
            return std::stoi(status);
        Sleep(50);
    }
    return -2;
}

// The Unix path of a Wine path, for host programs.
std::wstring UnixPath(const fs::path& pPath)
{
    using Converter = char*(__cdecl*)(LPCWSTR);
    auto convert = reinterpret_cast<Converter>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!convert)
        return {};
    char* unix = convert(pPath.c_str());
    if (!unix)
        return {};
    std::string text(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return std::wstring(text.begin(), text.end());
}

class Zip : public ::testing::Test {
protected:
    void SetUp() override
    {
        fSource = fTemp.MakeFolder(L"docs");
        fTemp.MakeFile(L"docs\\readme.txt", std::string(5000, 'r'));
        fTemp.MakeFile(L"docs\\deep\\data.bin", std::string("\x01\x02\x03\x00\xff", 5));
        fTemp.MakeFile(L"docs\\deep\\empty.txt", "");
        fSingle = fTemp.MakeFile(L"single.txt", "single");
        fArchive = fTemp.Path() / L"out.zip";
    }

    // A valid archive whose entry names and bytes the test then damages.
    std::string MakeArchive(const std::wstring& pFileName, const std::string& pContent)
    {
        fs::path folder = fTemp.MakeFolder(L"craft");
        fs::path file = folder / pFileName;
        Write(file, pContent);
        fs::path archive = fTemp.Path() / L"craft.zip";
        fs::remove(archive);
        EXPECT_TRUE(platform::AddToZip(archive.wstring(), {file.wstring()}));
        return Content(archive);
    }

    void ExpectRefused(const std::string& pArchive, const char* pWhat)
    {
        fs::path archive = fTemp.Path() / L"bad.zip";
        Write(archive, pArchive);
        fs::path destination = fTemp.MakeFolder(L"unpacked");
        EXPECT_THROW(TKivFileOperation::Unzip(archive.wstring(), destination.wstring(), Quiet()), ENavoraError) << pWhat;
        EXPECT_TRUE(fs::is_empty(destination)) << pWhat;
        for (const auto& entry : fs::directory_iterator(fTemp.Path()))
            EXPECT_EQ(entry.path().filename().wstring().find(L"evil"), std::wstring::npos) << pWhat;
        fs::remove_all(destination);
    }

    testsupport::TempFolder fTemp;
    fs::path fSource;
    fs::path fSingle;
    fs::path fArchive;
};

TEST_F(Zip, ZipToANewArchiveCreatesItAndOtherToolsAcceptIt)
{
    IItemIdListCollectionPtr sources = TItemIdListCollection::Create();
    sources->Add(TKivItemIdList::Create(fSource.wstring()).Get());
    sources->Add(TKivItemIdList::Create(fSingle.wstring()).Get());
    TKivFileOperation::Zip(sources.Get(), fArchive.wstring());
    ASSERT_TRUE(fs::exists(fArchive));

    std::vector<std::wstring> names;
    ASSERT_TRUE(platform::ListZip(fArchive.wstring(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"docs/", L"docs/deep/", L"docs/deep/data.bin",
                                                 L"docs/deep/empty.txt", L"docs/readme.txt", L"single.txt"}));

    // A program no one here wrote: the host's unzip checks every entry's data and checksum.
    const std::wstring unixArchive = UnixPath(fArchive);
    const fs::path status = fTemp.Path() / L"status.txt";
    if (unixArchive.empty() || !fs::exists(L"Z:\\usr\\bin\\unzip"))
        GTEST_SKIP() << "no host unzip to check the archive with";
    EXPECT_EQ(RunHostCommand(L"unzip -tq '" + unixArchive + L"'", status, UnixPath(fTemp.Path()) + L"/status.txt"), 0);
    // The same check fails for a damaged archive, so the pass above means something.
    std::string damaged = Content(fArchive);
    // The last data byte before the central directory (whose offset the end record holds).
    const std::size_t end = damaged.size() - 22;
    const std::size_t directory = static_cast<unsigned char>(damaged[end + 16]) |
                                  static_cast<unsigned char>(damaged[end + 17]) << 8 |
                                  static_cast<unsigned char>(damaged[end + 18]) << 16;
    damaged[directory - 1] ^= 0x5A;
    Write(fArchive, damaged);
    fs::remove(status);
    EXPECT_NE(RunHostCommand(L"unzip -tq '" + unixArchive + L"'", status, UnixPath(fTemp.Path()) + L"/status.txt"), 0);
}

TEST_F(Zip, ZipAddsToAnArchiveAndUnzipRestoresTheFiles)
{
    TKivFileOperation::Zip(fSingle.wstring(), fArchive.wstring());
    TKivFileOperation::Zip(fSource.wstring(), fArchive.wstring());
    fs::path destination = fTemp.MakeFolder(L"unpacked");
    TKivFileOperation::Unzip(fArchive.wstring(), destination.wstring(), Quiet());
    EXPECT_EQ(Content(destination / L"single.txt"), "single");
    EXPECT_EQ(Content(destination / L"docs" / L"readme.txt"), std::string(5000, 'r'));
    EXPECT_EQ(Content(destination / L"docs" / L"deep" / L"data.bin"), std::string("\x01\x02\x03\x00\xff", 5));
    EXPECT_TRUE(fs::exists(destination / L"docs" / L"deep" / L"empty.txt"));

    // Again: a taken name fails without the options that allow overwriting or renaming.
    Write(destination / L"single.txt", "changed");
    EXPECT_THROW(TKivFileOperation::Unzip(fArchive.wstring(), destination.wstring(), {}), ENavoraError);
    EXPECT_EQ(Content(destination / L"single.txt"), "changed");
    TKivFileOperation::Unzip(fArchive.wstring(), destination.wstring(), {TOperationOption::soRenameCollision});
    EXPECT_EQ(Content(destination / L"single (2).txt"), "single");
}

TEST_F(Zip, UnsafeEntryNamesAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;  // replaces "aa_evil.txt"
    };
    const Case cases[] = {{"../evil.txt"}, {"/a/evil.txt"}, {"C:/evil.txt"}, {"..\\evil.tx"},
                          {"CON.evil.tx"}, {"a<evil.txt"},  {"evilfile. ."}, {"aa/../evil."}};
    for (const Case& c : cases) {
        std::string archive = MakeArchive(L"aa_evil.txt", "payload");
        std::string original = "aa_evil.txt";
        std::string replacement = c.name;
        replacement.resize(original.size(), 'x');
        for (std::size_t at = archive.find(original); at != std::string::npos; at = archive.find(original, at + 1))
            archive.replace(at, original.size(), replacement);
        ExpectRefused(archive, c.name);
    }
    EXPECT_TRUE(platform::IsSafeZipEntryName(L"folder/sub/file.txt"));
    EXPECT_TRUE(platform::IsSafeZipEntryName(L"folder/"));
}

TEST_F(Zip, DamagedArchivesAreRefusedWithoutPartialFiles)
{
    const std::string content(20000, 'z');
    const std::string good = MakeArchive(L"big.txt", content);
    // The local header of the only entry is first; its data follows the name.
    const std::size_t dataStart = 30 + std::string("big.txt").size();

    std::string truncated = good.substr(0, good.size() - 30);
    std::string badChecksum = good;
    badChecksum[dataStart + 3] ^= 0x55;
    std::string lyingDirectory = good;
    // The central directory's compressed size of the entry (offset 20 of its record) made too large.
    const std::size_t central = good.rfind(std::string("PK\x01\x02", 4));
    lyingDirectory[central + 20 + 1] = '\x7f';
    std::string lyingSize = good;
    lyingSize[central + 24] ^= 0x01; // uncompressed size off by one

    ExpectRefused(truncated, "truncated");
    ExpectRefused(badChecksum, "bad checksum");
    ExpectRefused(lyingDirectory, "central directory outside the data");
    ExpectRefused(lyingSize, "recorded size differs");
    ExpectRefused(std::string("PK\x03\x04 not an archive", 20), "no end record");

    // Two entries of one name: the second entry's name made equal to the first's.
    fs::path folder = fTemp.MakeFolder(L"twice");
    Write(folder / L"one.txt", "1");
    Write(folder / L"two.txt", "2");
    fs::path archive = fTemp.Path() / L"twice.zip";
    ASSERT_TRUE(platform::AddToZip(archive.wstring(), {(folder / L"one.txt").wstring(), (folder / L"two.txt").wstring()}));
    std::string twice = Content(archive);
    for (std::size_t at = twice.find("two.txt"); at != std::string::npos; at = twice.find("two.txt", at + 1))
        twice.replace(at, 7, "one.txt");
    ExpectRefused(twice, "a name twice");
}

} // namespace
