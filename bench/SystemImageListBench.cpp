// Icon indices of the 20,000 files of a folder with 50 extensions: by extension through the system image
// list's cache (GetIndexFromPathByExt) against the shell's answer per file (SHGetFileInfoW with the system
// icon index) for the same, existing files. Under Wine the shell takes about 13 ms a file in such a folder
// (over four minutes for the folder), and the cost depends on the folder's size, not on the file: so the
// baseline asks it for every 200th file, spread over the whole folder, and counts that time two hundred
// times; the case always walks all 20,000 paths. Each round says on the error output that it runs.
#include "BenchHarness.h"
#include "navora/Navora.SystemImageList.h"
#include "platform/UniqueAny.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 20000;
constexpr int kExtensions = 50;
constexpr int kRounds = 3;
constexpr std::size_t kSampleStep = 200;

std::vector<std::wstring> MakeFiles(const std::filesystem::path& folder)
{
    std::vector<std::wstring> paths;
    paths.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        std::wstring path =
            (folder / (L"file" + std::to_wstring(i) + L".ext" + std::to_wstring(i % kExtensions))).wstring();
        bench::MakeFile(path);
        paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace

int main()
{
    OleInitialize(nullptr);
    const bench::ScratchFolder scratch(L"navora-icon-bench");
    const std::filesystem::path& folder = scratch.Path();
    const std::vector<std::wstring> paths = MakeFiles(folder);

    long long cached = 0, shell = 0;
    auto byExtension = [&] {
        cached = 0;
        for (const std::wstring& path : paths)
            cached += navora::TKivSystemImageList::GetIndexFromPathByExt(path, navora::TKivImageListSize::si_Small,
                                                                         false);
    };
    auto byShell = [&] {
        shell = 0;
        for (std::size_t i = 0; i < paths.size(); i += kSampleStep) {
            SHFILEINFOW info{};
            if (SHGetFileInfoW(paths[i].c_str(), 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
                shell += info.iIcon;
        }
    };
    std::fprintf(stderr, "SystemImageListBench: warming up (the shell takes about 13 ms a file here)\n");
    byExtension();
    byShell();
    std::vector<double> caseTimes, baselineTimes;
    for (int round = 0; round < kRounds; ++round) {
        std::fprintf(stderr, "SystemImageListBench: round %d of %d\n", round + 1, kRounds);
        caseTimes.push_back(bench::TimeMs(byExtension));
        baselineTimes.push_back(bench::TimeMs(byShell) * kSampleStep);
    }
    std::sort(caseTimes.begin(), caseTimes.end());
    std::sort(baselineTimes.begin(), baselineTimes.end());
    const double caseMs = caseTimes[kRounds / 2], baselineMs = baselineTimes[kRounds / 2];
    bench::PrintRatio("Icon indices of 20,000 files by extension", bench::Result{caseMs, baselineMs},
                      "SHGetFileInfoW per file, timed on every " + std::to_string(kSampleStep) + "th file");
    if (cached < 0 || shell < 0)
        std::fprintf(stderr, "SystemImageListBench: negative icon indices\n");

    OleUninitialize();
    return 0;
}
