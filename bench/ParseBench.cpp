// Parsing existing file paths into items (resolved to their lists) against the shell's own parser on the
// same paths. The files are spread over 100 folders of 100 files: the shell's parser may read a whole folder
// to find one name (about 2 ms a path here under Wine), and a folder of realistic size keeps that cost what
// it is in everyday use. Three rounds keep the whole run at a few minutes.
#include "BenchHarness.h"
#include "platform/Pidl.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kRounds = 3;

// Makes the files below `root` and returns their paths, folder by folder.
std::vector<std::wstring> MakeFiles(const std::filesystem::path& root)
{
    std::vector<std::wstring> paths;
    paths.reserve(kFolders * kFilesPerFolder);
    for (int f = 0; f < kFolders; ++f) {
        std::filesystem::path folder = root / (L"folder" + std::to_wstring(f));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            std::wstring path = (folder / (L"file" + std::to_wstring(i) + L".txt")).wstring();
            bench::MakeFile(path);
            paths.push_back(path);
        }
    }
    return paths;
}

} // namespace

int main()
{
    OleInitialize(nullptr);
    const bench::ScratchFolder scratch(L"navora-parse-bench");
    const std::filesystem::path& root = scratch.Path();
    const std::vector<std::wstring> paths = MakeFiles(root);
    volatile size_t sink = 0;

    // Both sides count the paths they resolved in their last run: a ratio of failures would mean nothing.
    std::size_t parsed = 0, shellParsed = 0;
    bench::Compare(
        "Parse of 10,000 existing file paths (100 folders), resolved", "the shell's own parser on the same paths",
        [&] {
            parsed = 0;
            for (const auto& path : paths)
                parsed += navora::TKivItemIdList::Parse(path)->WindowsPointer() != nullptr;
        },
        [&] {
            shellParsed = 0;
            for (const auto& path : paths) {
                platform::OwnedPidl pidl;
                if (SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, pidl.Put(), 0, nullptr)) && pidl)
                    ++shellParsed;
            }
        },
        kRounds);
    if (parsed != paths.size() || shellParsed != paths.size())
        std::fprintf(stderr, "ParseBench: resolved %zu (Parse) and %zu (shell) of %zu paths\n", parsed, shellParsed,
                     paths.size());

    // Without resolving, Parse does no shell work for a drive path: its own cost per path, which the shell's
    // parse above dwarfs.
    const double unresolvedMs = bench::TimeMs([&] {
        for (const auto& path : paths)
            sink = sink + navora::TKivItemIdList::Parse(path)->IsResolved();
    });
    bench::Report("Parse of an existing file path, unresolved", unresolvedMs * 1000.0 / static_cast<double>(paths.size()),
                  "us per path");

    OleUninitialize();
    return parsed == paths.size() && shellParsed == paths.size() ? 0 : 1;
}
