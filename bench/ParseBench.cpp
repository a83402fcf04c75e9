// Parsing existing file paths into items (resolved to their lists) against the shell's own parser on the
// same paths.
#include "BenchHarness.h"
#include "platform/Pidl.h"
#include "shell/KivItemIdList.h"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

int main()
{
    OleInitialize(nullptr);
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, base);
    std::filesystem::path folder = std::filesystem::path(base) / (L"navora-parse-bench-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    std::vector<std::wstring> paths;
    for (int i = 0; i < 10000; ++i) {
        std::wstring path = (folder / (L"file" + std::to_wstring(i) + L".txt")).wstring();
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(file);
        paths.push_back(path);
    }
    volatile size_t sink = 0;

    bench::Compare(
        "Parse of 10,000 existing file paths, resolved",
        [&] {
            for (const auto& path : paths)
                sink = sink + (navora::TKivItemIdList::Parse(path)->WindowsPointer() != nullptr);
        },
        [&] {
            for (const auto& path : paths) {
                platform::OwnedPidl pidl;
                if (SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, pidl.Put(), 0, nullptr)))
                    sink = sink + 1;
            }
        },
        3);
    bench::Compare(
        "Parse of 10,000 existing file paths, unresolved",
        [&] {
            for (const auto& path : paths)
                sink = sink + navora::TKivItemIdList::Parse(path)->IsResolved();
        },
        [&] {
            for (const auto& path : paths) {
                platform::OwnedPidl pidl;
                if (SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, pidl.Put(), 0, nullptr)))
                    sink = sink + 1;
            }
        },
        3);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    OleUninitialize();
    return 0;
}
