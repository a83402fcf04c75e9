// The version-6 probe of the common controls: this test program's manifest asks for version 6; a copy of the
// program whose manifest asks for nothing gets the system's old controls.
#include "platform/CommonControls.h"
#include "platform/UniqueAny.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <filesystem>

namespace {

constexpr int kVersion6 = 60, kOlder = 50;

// Runs a copy of this program whose manifest names no dependency (the element blanked, so that every size
// stays as it was) on the test below that reports the probe.
DWORD ExitCodeWithoutManifest(const std::filesystem::path& pFolder)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string image;
    {
        std::ifstream in(self, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The last occurrence: the texts of this search are in the program too, before its resources.
    const std::size_t end = image.rfind("</dependency>");
    const std::size_t start = image.rfind("<dependency>", end);
    if (start == std::string::npos || end == std::string::npos)
        return 1;
    image.replace(start, end + std::strlen("</dependency>") - start, end + std::strlen("</dependency>") - start, ' ');
    const std::filesystem::path copy = pFolder / L"plain.exe";
    std::ofstream(copy, std::ios::binary) << image;
    std::wstring command = L"\"" + copy.wstring() +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=CommonControls.DISABLED_ReportTheProbe";
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 3;
    platform::UniqueHandle thread(process.hThread);
    platform::UniqueHandle child(process.hProcess);
    WaitForSingleObject(child.Get(), 60000);
    DWORD code = 4;
    GetExitCodeProcess(child.Get(), &code);
    return code;
}

} // namespace

TEST(CommonControls, DISABLED_ReportTheProbe)
{
    std::exit(platform::CommonControls6InUse() ? kVersion6 : kOlder);
}

TEST(CommonControls, TheProbeSeesVersion6OnlyWhereTheManifestAsksForIt)
{
    EXPECT_TRUE(platform::CommonControls6InUse());
    EXPECT_TRUE(platform::ProbeCommonControls6());
    testsupport::TempFolder temp;
    EXPECT_EQ(ExitCodeWithoutManifest(temp.Path()), static_cast<DWORD>(kOlder));
}
