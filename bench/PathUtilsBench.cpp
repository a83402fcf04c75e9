// MakeCanonic against the shell's bare PathCanonicalizeW on the same 100,000 mixed paths: drive paths
// with and without "." and "..", UNC paths, doubled backslashes, relative and drive-relative paths.
#include "BenchHarness.h"
#include "shell/Kiv.Shell.PathUtils.h"

#include <windows.h>

#include <shlwapi.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> MixedPaths(std::size_t count)
{
    std::mt19937 random(4711);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const std::wstring names[] = {L"Windows", L"System32", L"Program Files", L"Users", L"Public", L"Documents",
                                  L"a", L"project", L"source", L"file.txt", L"readme.md", L"x64"};
    auto name = [&] { return names[static_cast<std::size_t>(pick(0, 11))]; };
    auto tail = [&] {
        std::wstring text;
        int parts = pick(1, 6);
        for (int i = 0; i < parts; ++i) {
            int kind = pick(0, 9);
            text += kind == 0 ? L"." : kind == 1 ? L".." : name();
            if (i + 1 < parts)
                text += L"\\";
        }
        return text;
    };
    std::vector<std::wstring> paths;
    paths.reserve(count);
    while (paths.size() < count) {
        switch (pick(0, 9)) {
        case 0:
            paths.push_back(L"\\\\server\\share\\" + tail());
            break;
        case 1:
            paths.push_back(L"C:\\" + name() + L"\\\\" + tail());
            break;
        case 2:
            paths.push_back(tail());
            break;
        case 3:
            paths.push_back(L"\\" + tail());
            break;
        default:
            paths.push_back(std::wstring(1, static_cast<wchar_t>(L'C' + pick(0, 3))) + L":\\" + tail());
            break;
        }
    }
    return paths;
}

} // namespace

int main()
{
    const std::vector<std::wstring> paths = MixedPaths(100000);
    volatile std::size_t sink = 0;
    bench::Compare(
        "MakeCanonic of 100,000 mixed paths vs PathCanonicalizeW",
        [&] {
            for (const auto& path : paths)
                sink = sink + navora::TPathUtils::MakeCanonic(path).size();
        },
        [&] {
            wchar_t buffer[MAX_PATH + 2];
            for (const auto& path : paths) {
                if (PathCanonicalizeW(buffer, path.c_str()))
                    sink = sink + std::wcslen(buffer);
            }
        });
    // The same shell call with its result in a new string, as a function returning a string must give it.
    bench::Compare(
        "MakeCanonic of 100,000 mixed paths vs PathCanonicalizeW into a new string",
        [&] {
            for (const auto& path : paths)
                sink = sink + navora::TPathUtils::MakeCanonic(path).size();
        },
        [&] {
            wchar_t buffer[MAX_PATH + 2];
            for (const auto& path : paths) {
                if (PathCanonicalizeW(buffer, path.c_str()))
                    sink = sink + std::wstring(buffer).size();
            }
        });
    return 0;
}
