// MakeCanonic against the shell's bare PathCanonicalizeW on the same 100,000 mixed paths: drive paths
// with and without "." and "..", UNC paths, doubled backslashes, relative and drive-relative paths. The
// lines after the two totals break the mix down by kind of path.
#include "BenchHarness.h"
#include "shell/Kiv.Shell.PathUtils.h"

#include <windows.h>

#include <shlwapi.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds one list of generated paths, each tagged with its kind, and times two ways of
// canonicalizing it. The whole list runs first, against the shell call with a reused buffer and
// then with a new string per result; after that each kind runs alone, picked out of the same list
// by its tag. Both sides of a comparison walk the same strings and add result lengths to one
// volatile sink, so the work cannot be optimized away.
enum class Kind { Unc, DoubledBackslash, Relative, DriveRelative, DriveWithDots, DriveWithoutDots };

// The order in which the breakdown is printed; a kind left out here would still count in the
// totals but get no line of its own.
constexpr std::array<Kind, 6> kKinds = {Kind::DriveWithoutDots, Kind::DriveWithDots, Kind::DoubledBackslash,
                                        Kind::Unc, Kind::Relative, Kind::DriveRelative};

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Unc:
        return "UNC paths";
    case Kind::DoubledBackslash:
        return "drive paths with a doubled backslash";
    case Kind::Relative:
        return "relative paths";
    case Kind::DriveRelative:
        return "drive-relative paths (leading backslash)";
    case Kind::DriveWithDots:
        return "drive paths with \".\" or \"..\" parts";
    case Kind::DriveWithoutDots:
        return "drive paths without \".\" or \"..\" parts";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "";
}

struct MixedPath {
    Kind kind;
    std::wstring path;
};

std::vector<MixedPath> MixedPaths(std::size_t count)
{
    // The fixed seed makes repeated runs of one build measure the same paths.
    std::mt19937 random(4711);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const std::wstring names[] = {L"Windows", L"System32", L"Program Files", L"Users", L"Public", L"Documents",
                                  L"a", L"project", L"source", L"file.txt", L"readme.md", L"x64"};
    // The upper bound 11 is the last index of the twelve names and must follow any change to that
    // array.
    auto name = [&] { return names[static_cast<std::size_t>(pick(0, 11))]; };
    bool dotted = false;
    auto tail = [&] {
        std::wstring text;
        int parts = pick(1, 6);
        for (int i = 0; i < parts; ++i) {
            int kind = pick(0, 9);
            // Sticky across the parts: one "." or ".." anywhere marks the whole tail. Each part
            // has a two in ten chance of being one.
            dotted = dotted || kind <= 1;
            text += kind == 0 ? L"." : kind == 1 ? L".." : name();
            if (i + 1 < parts)
                text += L"\\";
        }
        return text;
    };
    std::vector<MixedPath> paths;
    paths.reserve(count);
    while (paths.size() < count) {
        // Must be cleared for each path, or one dotted tail would mark every later drive path as
        // dotted.
        dotted = false;
        // Cases 0 to 3 get about a tenth of the paths each; the other six values fall to plain
        // drive paths.
        switch (pick(0, 9)) {
        case 0:
            paths.push_back({Kind::Unc, L"\\\\server\\share\\" + tail()});
            break;
        case 1:
            paths.push_back({Kind::DoubledBackslash, L"C:\\" + name() + L"\\\\" + tail()});
            break;
        case 2:
            paths.push_back({Kind::Relative, tail()});
            break;
        case 3:
            paths.push_back({Kind::DriveRelative, L"\\" + tail()});
            break;
        default: {
            // The drive letter runs from C to F, so a pick of 3 gives "F:\". The path is built in
            // its own statement because tail() sets the flag that the next line reads.
            std::wstring path = std::wstring(1, static_cast<wchar_t>(L'C' + pick(0, 3))) + L":\\" + tail();
            paths.push_back({dotted ? Kind::DriveWithDots : Kind::DriveWithoutDots, std::move(path)});
            break;
        }
        }
    }
    return paths;
}

} // namespace

int main()
{
    const std::vector<MixedPath> mixed = MixedPaths(100000);
    std::vector<std::wstring> paths;
    for (const auto& entry : mixed)
        paths.push_back(entry.path);
    volatile std::size_t sink = 0;

    // The returned lambda refers to the list without copying it, so the list must outlive the
    // comparison.
    auto canonic = [&](const std::vector<std::wstring>& list) {
        return [&] {
            for (const auto& path : list)
                sink = sink + navora::TPathUtils::MakeCanonic(path).size();
        };
    };
    auto shellIntoString = [&](const std::vector<std::wstring>& list) {
        return [&] {
            // The longest generated path has 101 characters (3 + 13 + 2 + 83, a doubled backslash
            // before six parts of "Program Files"), well within MAX_PATH.
            wchar_t buffer[MAX_PATH + 2];
            for (const auto& path : list) {
                if (PathCanonicalizeW(buffer, path.c_str()))
                    sink = sink + std::wstring(buffer).size();
            }
        };
    };

    bench::Compare("MakeCanonic of 100,000 mixed paths vs PathCanonicalizeW", "PathCanonicalizeW on the same paths",
                   canonic(paths), [&] {
        wchar_t buffer[MAX_PATH + 2];
        for (const auto& path : paths) {
            if (PathCanonicalizeW(buffer, path.c_str()))
                sink = sink + std::wcslen(buffer);
        }
    });
    // The same shell call with its result in a new string, as a function returning a string must give it.
    bench::Compare("MakeCanonic of 100,000 mixed paths vs PathCanonicalizeW into a new string",
                   "PathCanonicalizeW on the same paths into a new string", canonic(paths),
                   shellIntoString(paths));

    for (Kind kind : kKinds) {
        std::vector<std::wstring> subset;
        for (const auto& entry : mixed)
            if (entry.kind == kind)
                subset.push_back(entry.path);
        bench::Compare(std::string("  of which ") + KindName(kind) + " (" + std::to_string(subset.size()) +
                           ") vs PathCanonicalizeW into a new string",
                       "PathCanonicalizeW on the same paths into a new string", canonic(subset), shellIntoString(subset));
    }
    return 0;
}
