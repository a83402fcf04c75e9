/*
 * Times pieces of work and prints the figures as single lines, and creates and removes the files
 * they run on. The short Compare passes an empty baseline description to the long one, which warms
 * up both callables, times them in turn through TimeMs and hands the two medians to PrintRatio.
 * Each printed line is flushed at once, so the results so far are out even if a later step ends
 * the process.
 */
#include "BenchHarness.h"

#include "platform/UniqueAny.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

// Takes its own copy, so sorting leaves the caller's order alone. An even count averages the two
// middle values: 1, 2, 4, 9 gives 3. The list must not be empty, so Compare needs at least one
// round.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

double TimeMs(const std::function<void()>& f)
{
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void PrintRatio(const std::string& name, const Result& result, const std::string& baseline)
{
    std::printf("%s: %.3f (case %.3f ms, baseline %.3f ms%s%s; lower is better)\n", name.c_str(), result.Ratio(),
                result.caseMedianMs, result.baselineMedianMs, baseline.empty() ? "" : ": ", baseline.c_str());
    std::fflush(stdout);
}

Result Compare(const std::string& name, const std::function<void()>& caseRun,
               const std::function<void()>& baselineRun, int rounds)
{
    return Compare(name, std::string(), caseRun, baselineRun, rounds);
}

Result Compare(const std::string& name, const std::string& baseline, const std::function<void()>& caseRun,
               const std::function<void()>& baselineRun, int rounds)
{
    caseRun();
    baselineRun();
    std::vector<double> caseTimes, baselineTimes;
    for (int i = 0; i < rounds; ++i) {
        caseTimes.push_back(TimeMs(caseRun));
        baselineTimes.push_back(TimeMs(baselineRun));
    }
    Result result{Median(caseTimes), Median(baselineTimes)};
    PrintRatio(name, result, baseline);
    return result;
}

void Report(const std::string& name, double value, const std::string& unit, bool lowerIsBetter)
{
    std::printf("%s: %.3f %s (%s is better)\n", name.c_str(), value, unit.c_str(), lowerIsBetter ? "lower" : "higher");
    std::fflush(stdout);
}

ScratchFolder::ScratchFolder(const std::wstring& name)
{
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, base);
    fPath = std::filesystem::path(base) / (name + L"-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(fPath);
}

ScratchFolder::~ScratchFolder()
{
    // The error code overload reports a file still in use through the code instead of throwing,
    // which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
}

bool MakeFile(const std::filesystem::path& path, std::size_t size)
{
    platform::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    static const char kContent[256] = "benchmark file";
    // Writes at most 256 bytes a turn: 600 bytes go out as 256, 256 and 88. A size of 0 skips the
    // loop and leaves an empty file.
    for (std::size_t left = size; left > 0;) {
        const DWORD chunk = static_cast<DWORD>(std::min(left, sizeof kContent));
        DWORD written = 0;
        if (!WriteFile(file.Get(), kContent, chunk, &written, nullptr) || written == 0)
            return false;
        left -= written;
    }
    return true;
}

} // namespace bench
