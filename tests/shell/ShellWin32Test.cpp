#include "shell/Shell_Win32.h"
#include "shell/Shell_Win32.Internal.h"

#include "classlib/Exceptions.h"
#include "platform/MemoryDataObject.h"
#include "platform/UniqueAny.h"
#include "platform/WineStubs.h"
#include "shell/NavoraErrors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <latch>
#include <random>
#include <thread>

using namespace navora;

namespace {

// Reads the expected text straight from the shell32 already loaded in the process, so the
// comparison does not pass through the module loader under test. An empty result means the system
// has no such string.
std::wstring Shell32String(UINT id)
{
    return LoadModuleString(GetModuleHandleW(L"shell32.dll"), id);
}

// A loader that refuses one module, to see the start-up's message for it.
const wchar_t* gRefused = nullptr;
// gRefused must be set before this runs, because the comparison needs two valid strings. The error
// code is set by hand since no real load takes place, and the start-up passes it on in the
// exception it throws.
HMODULE RefusingLoader(const wchar_t* pName)
{
    if (_wcsicmp(pName, gRefused) == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return LoadLibraryExW(pName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// A loader that gives a module without string resources (version.dll) for shell32 and ExplorerFrame.
HMODULE StringlessLoader(const wchar_t* pName)
{
    // The load succeeds here, unlike in RefusingLoader, so the start-up goes through and only the
    // string lookups come back empty.
    if (_wcsicmp(pName, L"shell32.dll") == 0 || _wcsicmp(pName, L"ExplorerFrame.dll") == 0)
        return LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return LoadLibraryExW(pName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// SHGetThreadRef answers for the calling thread only, so this must run on the thread that did the
// start-up. It also hands out a counted reference, which the pointer releases on return.
bool ThreadRefInstalled()
{
    platform::ComPtr<IUnknown> ref;
    return SUCCEEDED(SHGetThreadRef(ref.Put())) && ref;
}

} // namespace

TEST(ShellWin32, StartsOnceAndShutsDownCleanly)
{
    ShellWin32Startup();
    // The address of the table is kept so that the second start-up can be seen to leave the same
    // table in place.
    const TShellEntryPoints* first = &ShellEntryPoints();
    ShellWin32Startup();
    EXPECT_EQ(first, &ShellEntryPoints());
    EXPECT_TRUE(ShellWin32Started());
    EXPECT_TRUE(ThreadRefInstalled());
    auto desktop = DesktopFolder();
    ASSERT_TRUE(desktop);

    // The folder obtained above is still held at this point, so the shut-down runs while a caller
    // keeps a reference to it.
    ShellWin32Shutdown();
    EXPECT_FALSE(ShellWin32Started());
    EXPECT_FALSE(ThreadRefInstalled());
    ShellWin32Shutdown(); // a second shut-down does nothing

    // A later request starts again and gets a working Desktop folder.
    auto again = DesktopFolder();
    EXPECT_TRUE(ShellWin32Started());
    ASSERT_TRUE(again);
    // ParseDisplayName takes a writable string, hence the local copy instead of a constant.
    std::wstring windows = GetWindowsDir();
    platform::OwnedPidl pidl;
    EXPECT_EQ(again->ParseDisplayName(nullptr, nullptr, windows.data(), nullptr, pidl.Put(), nullptr), S_OK);
}

TEST(ShellWin32, EntryPointsFollowTheSystem)
{
    const TShellEntryPoints& e = ShellEntryPoints();
    HMODULE shell32 = GetModuleHandleW(L"shell32.dll");
    // MAKEINTRESOURCEA turns the number into an ordinal, so the export is looked up by position
    // and not by name. The two pointers have different function types and are compared as plain
    // addresses.
    EXPECT_EQ(reinterpret_cast<void*>(e.CIDLData_CreateFromIDArray),
              reinterpret_cast<void*>(GetProcAddress(shell32, MAKEINTRESOURCEA(83))));
    EXPECT_EQ(reinterpret_cast<void*>(e.FileIconInit),
              reinterpret_cast<void*>(GetProcAddress(shell32, MAKEINTRESOURCEA(660))));
    EXPECT_EQ(reinterpret_cast<void*>(e.SHGetImageList),
              reinterpret_cast<void*>(GetProcAddress(shell32, MAKEINTRESOURCEA(727))));
    EXPECT_NE(e.SHGetSetSettings, nullptr);
    EXPECT_NE(e.SHCreateThreadRef, nullptr);
    EXPECT_NE(e.StrRetToStrW, nullptr);
    // Exports that would end the process where they are stubs stay unbound there.
    EXPECT_EQ(e.VariantCompare != nullptr, platform::IsCallableExport(L"propsys.dll", "VariantCompare"));
    EXPECT_EQ(e.PSCreatePropertyChangeArray != nullptr,
              platform::IsCallableExport(L"propsys.dll", "PSCreatePropertyChangeArray"));
}

TEST(ShellWin32, VersionFlagsOfKnownReleases)
{
    struct Case {
        DWORD major, minor, build;
        bool win8, win10, win11, darkMode;
    };
    // The rows sit on both sides of the steps. Build 17134 has no dark mode and 17763 has it;
    // build 19045 is not yet Windows 11 and 22000 is, although both report version 10.0, so only
    // the build number separates them.
    const Case cases[] = {
        {6, 1, 7601, false, false, false, false},  // Windows 7
        {6, 2, 9200, true, false, false, false},   // Windows 8
        {6, 3, 9600, true, false, false, false},   // Windows 8.1
        {10, 0, 10240, true, true, false, false},  // Windows 10 1507
        {10, 0, 17134, true, true, false, false},  // Windows 10 1803: no dark mode yet
        {10, 0, 17763, true, true, false, true},   // Windows 10 1809
        {10, 0, 19045, true, true, false, true},   // Windows 10 22H2
        {10, 0, 22000, true, true, true, true},    // Windows 11 21H2
        {10, 0, 26100, true, true, true, true},    // Windows 11 24H2
    };
    for (const Case& c : cases) {
        TWindowsVersionFlags f = VersionFlagsOf(c.major, c.minor, c.build);
        EXPECT_EQ(f.Windows8OrLater, c.win8) << c.major << "." << c.minor << "." << c.build;
        EXPECT_EQ(f.Windows10OrLater, c.win10) << c.major << "." << c.minor << "." << c.build;
        EXPECT_EQ(f.Windows11OrLater, c.win11) << c.major << "." << c.minor << "." << c.build;
        EXPECT_EQ(f.DarkModeSupported, c.darkMode) << c.major << "." << c.minor << "." << c.build;
    }
}

TEST(ShellWin32, VersionFlagsComeFromTheReportedVersion)
{
    // The flags of the running system are those of the version RtlGetVersion reports, whatever the
    // program's manifest says.
    RTL_OSVERSIONINFOW v = OsVersion();
    EXPECT_GE(v.dwMajorVersion, 6u);
    TWindowsVersionFlags f = VersionFlagsOf(v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber);
    EXPECT_EQ(IsWindows8OrLater(), f.Windows8OrLater);
    EXPECT_EQ(IsWindows10OrLater(), f.Windows10OrLater);
    EXPECT_EQ(IsWindows11OrLater(), f.Windows11OrLater);
    EXPECT_EQ(DarkModeSupported(), f.DarkModeSupported);
    EXPECT_EQ(WindowsBuildNumber(), v.dwBuildNumber);
}

TEST(ShellWin32, CaptionsComeFromTheSystem)
{
    // The system's own texts where it has them (the fallbacks have a test of their own).
    const TShellCaptions& c = ShellCaptions();
    // The order matters: string 30320 is preferred and 30396 counts only when the first is
    // missing. Where neither exists nothing is checked here, as the literal fallback is then in
    // use.
    if (std::wstring newFolder = Shell32String(30320); !newFolder.empty()) {
        EXPECT_EQ(c.NewFolder, newFolder);
    } else if (std::wstring older = Shell32String(30396); !older.empty()) {
        EXPECT_EQ(c.NewFolder, older);
    }
    EXPECT_EQ(c.CannotCreateFolder, Shell32String(6437));
    std::wstring list = Shell32String(31138);
    // The resource holds several texts joined by bars, and the caption is the same text with the
    // bars taken out, so "a|b" would be expected as "ab".
    std::erase(list, L'|');
    EXPECT_EQ(c.ViewList, list);
    EXPECT_FALSE(c.Refresh.empty());
    EXPECT_EQ(MissingResourceWarning(12624, L"ExplorerFrame.dll"),
              L"[Warning] Resource string with ID 12624 does not exist in ExplorerFrame.dll");
}

TEST(ShellWin32, CaptionsFallBackWhereTheSystemHasNoText)
{
    // shell32 and ExplorerFrame replaced by a module without any of their strings.
    ShellWin32Shutdown();
    // The loader is swapped between a shut-down and a start-up because a start-up that finds the
    // layer already running changes nothing. The captions read below must therefore come from the
    // replaced modules.
    TModuleLoader previous = SetModuleLoader(&StringlessLoader);
    ShellWin32Startup();
    const TShellCaptions& c = ShellCaptions();
    EXPECT_EQ(c.NewFolder, L"New Folder");
    EXPECT_EQ(c.Refresh, L"Refresh");
    EXPECT_TRUE(c.CannotCreateFolder.empty());
    EXPECT_TRUE(c.ViewList.empty());
    ShellWin32Shutdown();
    SetModuleLoader(previous);
    ShellWin32Startup();
    // Shows that the captions are loaded anew after the restart and that the empty ones from the
    // stringless modules are not kept.
    EXPECT_EQ(ShellCaptions().CannotCreateFolder, Shell32String(6437));
}

TEST(ShellWin32, MissingRequiredModulesStopTheStartUp)
{
    struct Case {
        const wchar_t* module;
        const wchar_t* message;
    } cases[] = {
        {L"ntdll.dll", L"Navora Components: Cannot open ntdll.dll"},
        {L"shell32.dll", L"Navora Components: Cannot open SHELL32.DLL!"},
        {L"shlwapi.dll", L"Navora Components: Cannot open SHLWAPI.DLL!"},
    };
    for (const Case& c : cases) {
        ShellWin32Shutdown();
        gRefused = c.module;
        TModuleLoader previous = SetModuleLoader(&RefusingLoader);
        // Stays empty when the start-up throws nothing, so the comparison below fails in that case
        // too.
        std::wstring message;
        try {
            ShellWin32Startup();
        } catch (const classlib::EOSError& e) {
            message = e.Message();
            EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(ERROR_MOD_NOT_FOUND));
        }
        // The real loader goes back before the checks, so a failed expectation cannot leave the
        // refusing one in place for the next case.
        SetModuleLoader(previous);
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(ShellWin32Started());
    }
    // A failed start-up must not block a later one. This also leaves the layer running for the
    // tests that follow.
    ShellWin32Startup();
    EXPECT_TRUE(ShellWin32Started());
}

TEST(ShellWin32, DesktopFolderIsSharedAcrossThreads)
{
    constexpr int kThreads = 6;
    // The latch opens when the sixth thread arrives, so the requests for the folder start together
    // and compete for its creation.
    std::latch go(kThreads);
    std::vector<platform::ComPtr<IShellFolder>> folders(kThreads);
    std::vector<std::jthread> threads;
    // The index is captured by value because the loop changes it while threads run. The vector
    // already has its full size and each thread writes its own element, so no lock is needed.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // No apartment on these threads: the folder is made on a thread of its own.
            go.arrive_and_wait();
            folders[i] = DesktopFolder();
        });
    // Destroying a jthread joins it. After this line the elements are written and can be read
    // without a race.
    threads.clear();
    auto mine = DesktopFolder();
    for (auto& folder : folders) {
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder.Get(), mine.Get());
    }
}

TEST(ShellWin32, FileSystemBindDataRoundTrip)
{
    WIN32_FIND_DATAW in{};
    in.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    in.nFileSizeLow = 1234;
    wcscpy(in.cFileName, L"virtual.txt");
    // The structure has no padding: 4 bytes of attributes, 24 of times, 16 of sizes and reserved
    // fields, 520 for the name and 28 for the short name give 592. The byte-wise comparison below
    // relies on that.
    EXPECT_EQ(sizeof(in), 592u);

    auto context = CreateFileSystemBindContext(in);
    platform::ComPtr<IUnknown> param;
    ASSERT_EQ(context->GetObjectParam(const_cast<LPOLESTR>(STR_FILE_SYS_BIND_DATA), param.Put()), S_OK);
    auto bindData = param.As<IFileSystemBindData>();
    ASSERT_TRUE(bindData);
    WIN32_FIND_DATAW out;
    // The output starts with a pattern that differs from the mostly zero input, so bytes that
    // GetFindData failed to write would show up in the comparison.
    std::memset(&out, 0xCC, sizeof(out));
    EXPECT_EQ(bindData->GetFindData(&out), S_OK);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof(in)), 0);
    in.nFileSizeLow = 99;
    EXPECT_EQ(bindData->SetFindData(&in), S_OK);
    EXPECT_EQ(bindData->GetFindData(&out), S_OK);
    EXPECT_EQ(out.nFileSizeLow, 99u);
}

// ---------------------------------------------------------------------------------------------------------
// Data-object blocks

namespace {

// Lays out a 4-byte count followed by fixed-size records. The claimed count is independent of the
// number of names, which lets a test announce more records than the block holds. Without
// termination the name field is filled with non-zero bytes first, so a short name runs on to the
// end of its field.
std::vector<std::uint8_t> DescriptorBlock(std::uint32_t claimed, const std::vector<std::wstring>& names,
                                          bool terminate = true)
{
    std::vector<std::uint8_t> block(4 + names.size() * sizeof(FILEDESCRIPTORW), 0);
    std::memcpy(block.data(), &claimed, 4);
    for (std::size_t i = 0; i < names.size(); ++i) {
        FILEDESCRIPTORW d{};
        std::memset(d.cFileName, terminate ? 0 : 'x', sizeof(d.cFileName));
        // Copies without the terminating zero; that zero comes from the fill above. A name of 260
        // characters or more takes the whole field and has no terminator.
        std::wmemcpy(d.cFileName, names[i].c_str(), std::min<std::size_t>(names[i].size(), MAX_PATH));
        std::memcpy(block.data() + 4 + i * sizeof(d), &d, sizeof(d));
    }
    return block;
}

// The single-byte counterpart of DescriptorBlock. The field is always filled with a letter and the
// name's own zero is copied if it fits: "first.doc" takes 10 bytes and is followed by filler, so a
// reader that ignores the zero returns too much. A name of 300 characters is cut to 260 and has no
// zero.
std::vector<std::uint8_t> AnsiDescriptorBlock(std::uint32_t claimed, const std::vector<std::string>& names)
{
    std::vector<std::uint8_t> block(4 + names.size() * sizeof(FILEDESCRIPTORA), 0);
    std::memcpy(block.data(), &claimed, 4);
    for (std::size_t i = 0; i < names.size(); ++i) {
        FILEDESCRIPTORA d{};
        std::memset(d.cFileName, 'y', sizeof(d.cFileName));
        std::memcpy(d.cFileName, names[i].c_str(), std::min<std::size_t>(names[i].size() + 1, MAX_PATH));
        std::memcpy(block.data() + 4 + i * sizeof(d), &d, sizeof(d));
    }
    return block;
}

// Copies the bytes out while the memory is locked, so the result stays valid after the unlock and
// after the block is freed. Ownership of the handle stays with the caller.
std::vector<std::uint8_t> BlockOf(HGLOBAL h)
{
    platform::GlobalLockView<const std::uint8_t> view(h);
    return std::vector<std::uint8_t>(view.Get(), view.Get() + view.Size());
}

} // namespace

TEST(ShellWin32, DescriptorReadersReadOnlyWhatTheBlockHolds)
{
    auto both = DescriptorBlock(2, {L"a.txt", L"b.txt"});
    EXPECT_EQ(ReadFileGroupDescriptorW(both.data(), both.size()), (std::vector<std::wstring>{L"a.txt", L"b.txt"}));

    // The count claims more records than the block holds.
    auto overclaimed = DescriptorBlock(1000000, {L"only.txt"});
    EXPECT_EQ(ReadFileGroupDescriptorW(overclaimed.data(), overclaimed.size()),
              (std::vector<std::wstring>{L"only.txt"}));
    // A record cut short is not read.
    auto cut = DescriptorBlock(2, {L"one", L"two"});
    // Two records of 592 bytes and the count make 1188 bytes. With 1178 left, the second record is
    // 10 bytes short and must be dropped, even though its name lies near the start of the field
    // and is still complete.
    cut.resize(cut.size() - 10);
    EXPECT_EQ(ReadFileGroupDescriptorW(cut.data(), cut.size()), (std::vector<std::wstring>{L"one"}));
    // A name without a terminating zero ends with its field.
    auto unterminated = DescriptorBlock(1, {L"z"}, false);
    auto names = ReadFileGroupDescriptorW(unterminated.data(), unterminated.size());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), static_cast<std::size_t>(MAX_PATH));
    // Fewer bytes than the count itself.
    EXPECT_TRUE(ReadFileGroupDescriptorW(both.data(), 3).empty());
    EXPECT_TRUE(ReadFileGroupDescriptorW(nullptr, 100).empty());

    // Seven records are claimed and two are present, so the size of the block decides, as in the
    // wide reader.
    auto ansi = AnsiDescriptorBlock(7, {"first.doc", std::string(300, 'q')});
    auto ansiNames = ReadFileGroupDescriptorA(ansi.data(), ansi.size());
    ASSERT_EQ(ansiNames.size(), 2u);
    EXPECT_EQ(ansiNames[0], L"first.doc");
    EXPECT_EQ(ansiNames[1].size(), static_cast<std::size_t>(MAX_PATH));
}

TEST(ShellWin32, DropFilesBlockRoundTripsAndMatchesTheSystemReader)
{
    std::vector<std::wstring> names{L"C:\\a b\\one.txt", L"C:\\two", L"\\\\server\\share\\x"};
    HGLOBAL block = BuildDropFilesBlock(names);
    ASSERT_TRUE(block);
    auto bytes = BlockOf(block);
    EXPECT_EQ(ReadDropFilesBlock(bytes.data(), bytes.size()), names);
    DROPFILES header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    EXPECT_EQ(header.pFiles, 20u);
    EXPECT_EQ(static_cast<std::uint32_t>(header.fWide), 0xFFFFFFFFu) << "the wide flag has all bits set";
    EXPECT_FALSE(header.fNC);
    // The platform's own reader sees the same names.
    auto drop = static_cast<HDROP>(block);
    ASSERT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), names.size());
    for (UINT i = 0; i < names.size(); ++i) {
        wchar_t buffer[MAX_PATH];
        DragQueryFileW(drop, i, buffer, MAX_PATH);
        EXPECT_EQ(std::wstring(buffer), names[i]);
    }
    platform::UniqueHGlobal{block}.Reset();

    EXPECT_THROW(BuildDropFilesBlock({L"ok", L""}), classlib::EArgumentException);
}

TEST(ShellWin32, DropFilesReaderToleratesBrokenBlocks)
{
    // An empty list: the header and one closing zero.
    platform::UniqueHGlobal empty(BuildDropFilesBlock({}));
    auto emptyBytes = BlockOf(empty.Get());
    EXPECT_TRUE(ReadDropFilesBlock(emptyBytes.data(), emptyBytes.size()).empty());

    platform::UniqueHGlobal one(BuildDropFilesBlock({L"C:\\name.txt"}));
    auto bytes = BlockOf(one.Get());
    // The names' offset points outside the block, into the header, or the block is cut inside a name.
    auto outside = bytes;
    std::uint32_t beyond = 100000;
    // The offset of the names is the first field of the header, so overwriting the first four
    // bytes moves it. The value 100000 lies past the end, and 4, used below, lies inside the
    // 20-byte header.
    std::memcpy(outside.data(), &beyond, 4);
    EXPECT_TRUE(ReadDropFilesBlock(outside.data(), outside.size()).empty());
    auto inside = bytes;
    std::uint32_t low = 4;
    std::memcpy(inside.data(), &low, 4);
    EXPECT_TRUE(ReadDropFilesBlock(inside.data(), inside.size()).empty());
    // Six bytes after the header hold three wide characters. The reader returns the part of the
    // name that is present and does not run on in search of the zero.
    EXPECT_EQ(ReadDropFilesBlock(bytes.data(), 20 + 6), (std::vector<std::wstring>{L"C:\\"}));
    EXPECT_TRUE(ReadDropFilesBlock(bytes.data(), 10).empty());
    // ANSI names.
    std::vector<std::uint8_t> ansi(20, 0);
    DROPFILES header{};
    header.pFiles = 20;
    std::memcpy(ansi.data(), &header, sizeof(header));
    // The explicit length keeps the embedded zeros, at which the string would otherwise stop. The
    // 16 bytes are 8 and a zero, then 4 and a zero, then two closing zeros, the last being the
    // literal's own terminator.
    for (char c : std::string("C:\\x.txt\0D:\\y\0\0", 16))
        ansi.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(ReadDropFilesBlock(ansi.data(), ansi.size()), (std::vector<std::wstring>{L"C:\\x.txt", L"D:\\y"}));
}

TEST(ShellWin32, ReadersSurviveRandomBlocks)
{
    // A fixed seed gives the same blocks on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::vector<std::vector<std::uint8_t>> lists;
    for (int round = 0; round < 3000; ++round) {
        // The size runs from 0 to 1999, so blocks too small for any header occur as well.
        std::vector<std::uint8_t> block(random() % 2000);
        for (auto& b : block)
            b = static_cast<std::uint8_t>(random());
        // Small counts and offsets reach the parsing paths more often than random ones.
        if (block.size() >= 8 && round % 2) {
            std::uint32_t small = random() % 6;
            std::memcpy(block.data(), &small, 4);
            std::uint32_t offset = 20 + random() % 64;
            std::memcpy(block.data() + 4, &offset, 4);
            // Of the odd rounds, half get 20 as their first number, a valid names offset for the
            // drop reader. The other half keep a value from 0 to 5, which serves as a plausible
            // record count for the other readers.
            block[0] = round % 4 == 1 ? 20 : block[0];
        }
        // The results are ignored. The test asks only that the readers return without reading
        // outside the block or throwing.
        ReadDropFilesBlock(block.data(), block.size());
        ReadFileGroupDescriptorW(block.data(), block.size());
        ReadFileGroupDescriptorA(block.data(), block.size());
        ReadIdListArray(block.data(), block.size(), lists);
    }
    SUCCEED();
}

TEST(ShellWin32, IdListArrayBlocks)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"a.txt");
    temp.MakeFile(L"b.txt");
    platform::OwnedPidl folder = platform::OwnedPidl::Adopt(ILCreateFromPathW(temp.Str().c_str()));
    ASSERT_TRUE(folder);
    auto desktop = DesktopFolder();
    platform::ComPtr<IShellFolder> shellFolder;
    ASSERT_EQ(desktop->BindToObject(folder.Get(), nullptr, IID_IShellFolder, shellFolder.PutVoid()), S_OK);
    std::vector<platform::OwnedPidl> children;
    for (const wchar_t* name : {L"a.txt", L"b.txt"}) {
        platform::OwnedPidl child;
        // The identifier obtained here is relative to the folder, which is the form the data
        // object expects together with the folder's absolute one.
        ASSERT_EQ(shellFolder->ParseDisplayName(nullptr, nullptr, const_cast<LPWSTR>(name), nullptr, child.Put(),
                                                nullptr),
                  S_OK);
        children.push_back(std::move(child));
    }
    // These pointers are borrowed; the children vector keeps ownership and must outlive the call
    // below.
    PCUIDLIST_RELATIVE raw[2] = {children[0].Get(), children[1].Get()};
    platform::ComPtr<IDataObject> data;
    ASSERT_EQ(ShellEntryPoints().CIDLData_CreateFromIDArray(folder.Get(), 2, raw, data.Put()), S_OK);

    auto lists = GetItemIdListsFromDataObject(data.Get());
    ASSERT_EQ(lists.size(), 2u);
    wchar_t path[MAX_PATH];
    // The list for the second item resolves to a full path, which shows that folder and child were
    // joined and that the order of the items was kept.
    ASSERT_TRUE(SHGetPathFromIDListW(lists[1].Get(), path));
    EXPECT_EQ(std::wstring(path), temp.Str() + L"\\b.txt");

    // The same data object's file names.
    auto names = GetFileNamesFromDataObject(data.Get());
    EXPECT_EQ(names, (std::vector<std::wstring>{temp.Str() + L"\\a.txt", temp.Str() + L"\\b.txt"}));

    // A block whose item offset points past its end is refused.
    std::vector<std::uint8_t> bad(16, 0);
    // One item needs two offsets, the folder's and its own, so the head takes 12 bytes and the
    // folder's list may start at 12. The item's offset of 400 is past the 16 bytes of the block.
    std::uint32_t values[4] = {1, 12, 400, 0};
    std::memcpy(bad.data(), values, 16);
    std::vector<std::vector<std::uint8_t>> out;
    EXPECT_FALSE(ReadIdListArray(bad.data(), bad.size(), out));
    // Adding one to this count for the folder's entry wraps to zero in 32 bits, so a size check
    // done in that width would let it through. The offsets 12 and 14 are within the block, which
    // leaves the count as the reason for the refusal.
    std::uint32_t tooMany[4] = {0xFFFFFFFF, 12, 14, 0};
    std::memcpy(bad.data(), tooMany, 16);
    EXPECT_FALSE(ReadIdListArray(bad.data(), bad.size(), out));
}

// ---------------------------------------------------------------------------------------------------------
// Programs, macros and helpers

TEST(ShellWin32, QuotingKeepsOneArgument)
{
    struct Case {
        const wchar_t* raw;
        const wchar_t* quoted;
    } cases[] = {
        {L"plain", L"\"plain\""},
        {L"a b & c", L"\"a b & c\""},
        {L"E:\\", L"\"E:\\\\\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"", L"\"\""},
    };
    for (const Case& c : cases) {
        std::wstring quoted = QuoteArgument(c.raw);
        EXPECT_EQ(quoted, c.quoted);
        // The system's own splitter gives the argument back whole.
        int count = 0;
        // A program name goes in front because CommandLineToArgvW splits the first item by
        // different rules, without backslash escapes.
        std::wstring line = L"program.exe " + quoted;
        LPWSTR* args = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_TRUE(args);
        EXPECT_EQ(count, 2);
        if (count == 2) {
            EXPECT_EQ(std::wstring(args[1]), c.raw);
        }
        // The array and its strings are one allocation, so a single call frees them.
        LocalFree(args);
    }
}

TEST(ShellWin32, RunProgramWaitsForTheProcess)
{
    testsupport::TempFolder temp;
    std::wstring target = temp.Str() + L"\\made by cmd.txt";
    // The process creates the file; after a waiting run it is there.
    std::wstring parameters = L"/C type nul > " + QuoteArgument(target);
    EXPECT_TRUE(RunProgram(L"cmd.exe", parameters, true));
    EXPECT_NE(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(RunProgram(temp.Str() + L"\\missing program.exe", L"", true));
}

// A wait on the main thread keeps the windows of the program answering: a message posted before the wait is
// handled before the waiting call returns.
TEST(ShellWin32, RunProgramKeepsWindowsAnsweringWhileItWaits)
{
    // A lambda used as a window procedure cannot capture, so the flag has to be static. It is
    // cleared separately because the initialiser runs only once, even if the test is repeated in
    // the same process.
    static bool handled = false;
    handled = false;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_APP)
            handled = true;
        return DefWindowProcW(window, message, w, l);
    };
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"NavoraWaitProbe";
    RegisterClassW(&windowClass);
    // A message-only window is never shown but still receives posted messages through the queue of
    // this thread.
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // Posting only queues the message. The window procedure runs when this thread fetches and
    // dispatches it, which here can happen only inside the waiting call.
    PostMessageW(window, WM_APP, 0, 0);
    EXPECT_TRUE(RunProgram(L"cmd.exe", L"/C exit 0", true));
    EXPECT_TRUE(handled);
    DestroyWindow(window);
}

TEST(ShellWin32, MacrosExpand)
{
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 1;
    SetEnvironmentVariableW(L"NAVORA_MACRO_TEST", L"env");
    // Macro names are matched without regard to case, and environment variables are expanded in
    // the same pass over the text. Numbers are padded to two digits, and the time uses hyphens
    // because a colon is not allowed in a file name.
    EXPECT_EQ(ExpandMacros(L"%navora_macro_test%\\%Date%_%TIME%_%date%\\%MyDocuments%\\x", t, L"D:\\Docs"),
              L"env\\2024-03-07_09-05-01_2024-03-07\\D:\\Docs\\x");
    EXPECT_EQ(ExpandMacros(L"no macros", t, L"D:\\Docs"), L"no macros");
    // The real documents folder and the current date.
    std::wstring expanded = ExpandMacros(L"%MYDOCUMENTS%|%DATE%");
    EXPECT_EQ(expanded.find(L"%"), std::wstring::npos);
    // A date such as 2024-03-07 has 10 characters. The bar is a usable separator because it cannot
    // occur in a path.
    EXPECT_EQ(expanded.size() - expanded.find(L'|') - 1, 10u);
    SetEnvironmentVariableW(L"NAVORA_MACRO_TEST", nullptr);
}

TEST(ShellWin32, NewShortcutWizard)
{
    EXPECT_THROW(StartNewShortcutWizard(L""), classlib::EInvalidArgument);
    testsupport::TempFolder temp;
    // The link file must exist by the time the call returns, as it is looked for at once.
    StartNewShortcutWizard(temp.Str());
    EXPECT_NE(GetFileAttributesW((temp.Str() + L"\\newShortcut.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ShellWin32, SmallHelpers)
{
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(GetWindowsDir(), windows);
    wchar_t tempPath[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, tempPath);
    // GetTempPathW ends its result with a backslash, so callers of GetTempDir can append a name
    // directly.
    EXPECT_EQ(GetTempDir(), tempPath);

    EXPECT_TRUE(IsSearchUrl(L"search-ms:query=x"));
    // A leading quotation mark, blanks and letter case do not matter, but the scheme must come
    // first and be complete: the same text later in a path, or the bare word, does not count.
    EXPECT_TRUE(IsSearchUrl(L"\" SEARCH-MS:displayname=y\""));
    EXPECT_FALSE(IsSearchUrl(L"C:\\search-ms:"));
    EXPECT_FALSE(IsSearchUrl(L"search"));

    testsupport::TempFolder temp;
    auto file = temp.MakeFile(L"sized.bin", std::string(1234, 'x'));
    EXPECT_EQ(GetFileSizeByFind(file.wstring()), 1234);
    // The result -1 keeps a missing file apart from an empty one, whose size is 0.
    EXPECT_EQ(GetFileSizeByFind(temp.Str() + L"\\absent"), -1);

    // Runs of digits compare as numbers, so 2 comes before 10; character by character, "file10"
    // would come first.
    EXPECT_LT(CompareNatural(L"file2", L"file10"), 0);
    EXPECT_GT(CompareNatural(L"file10", L"file2"), 0);
    EXPECT_EQ(CompareNatural(L"a", L"A"), 0);

    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    EXPECT_EQ(IsWow64(), wow64 != FALSE);
}

TEST(ShellWin32, PostedKeyPressCarriesItsModifiers)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"keys", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!window)
        GTEST_SKIP() << "no display";
    struct Seen {
        UINT message = 0;
        WPARAM key = 0;
        bool ctrl = false;
    };
    static std::vector<Seen> seen;
    seen.clear();
    auto proc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP)
            seen.push_back({m, w, (GetKeyState(VK_CONTROL) & 0x8000) != 0});
        return DefWindowProcW(h, m, w, l);
    };
    // The unary plus turns the lambda into a plain function pointer, which can then be stored as
    // the window procedure.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+proc));
    // No message loop runs in this test and the window is destroyed right after, so both calls
    // must have delivered their messages before they return. The control key is read in the window
    // procedure because its state must hold while the message is handled.
    PostKeyPress(window, 'A', {TKeyModifier::kmCtrl});
    PostKeyPress(window, VK_F4, {TKeyModifier::kmAlt});
    DestroyWindow(window);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(seen[0].key, static_cast<WPARAM>('A'));
    EXPECT_TRUE(seen[0].ctrl);
    EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(seen[2].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(seen[3].message, static_cast<UINT>(WM_SYSKEYUP));
    // The simulated control key must be released again, or later input on this thread would look
    // like a shortcut.
    EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
}

TEST(ShellWin32, FileNamesWrittenToADataObjectReadBack)
{
    auto data = platform::MakeCom<platform::MemoryDataObject, IDataObject>();
    std::vector<std::wstring> names{L"C:\\x\\first file.txt", L"D:\\second"};
    SetFileNamesToDataObject(data.Get(), names);
    EXPECT_EQ(GetFileNamesFromDataObject(data.Get()), names);
    // Without CF_HDROP the wide descriptor answers.
    auto descriptors = platform::MakeCom<platform::MemoryDataObject>();
    auto block = DescriptorBlock(1, {L"virtual.txt"});
    platform::UniqueHGlobal h(GlobalAlloc(GMEM_MOVEABLE, block.size()));
    // The temporary lock lasts until the end of the full statement, so the movable memory stays in
    // place during the copy.
    std::memcpy(platform::GlobalLockView<>(h.Get()).Get(), block.data(), block.size());
    descriptors->Put(FileGroupDescriptorWFormat(), h.Get());
    EXPECT_EQ(GetFileNamesFromDataObject(descriptors.Get()), (std::vector<std::wstring>{L"virtual.txt"}));
    // A data object without a usable format gives an empty list and no exception.
    EXPECT_TRUE(GetFileNamesFromDataObject(platform::MakeCom<platform::MemoryDataObject>().Get()).empty());
}

TEST(ShellWin32, DriveUnlockCommandFromTheRegistry)
{
    const wchar_t* key = L"Drive\\shell\\unlock-bde\\command";
    // Writes the key's default value, which is what a null value name selects. The size is in
    // bytes and includes the terminating zero.
    auto seed = [&](const std::wstring& value) {
        platform::UniqueRegKey handle;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, handle.Put(), nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(handle.Get(), nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    // The command up to its first blank, unexpanded, when the program exists.
    seed(L"  %SystemRoot%\\System32\\cmd.exe /unlock %1 ");
    // The variable is expanded only to test whether the program exists; the text returned keeps it
    // as written. Leading blanks are skipped, and the arguments after the first blank that follows
    // are dropped.
    EXPECT_EQ(FindDriveUnlockCommand(), L"%SystemRoot%\\System32\\cmd.exe");
    seed(L"%SystemRoot%\\System32\\no-such-unlock-tool.exe %1");
    EXPECT_EQ(FindDriveUnlockCommand(), L"");
    // The command is a subkey, so the whole tree is removed. The last check then covers the
    // missing key, which gives the same empty text as a missing program.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Drive\\shell\\unlock-bde");
    EXPECT_EQ(FindDriveUnlockCommand(), L"");
}
