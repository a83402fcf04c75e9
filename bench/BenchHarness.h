#pragma once
// Times a case against a baseline doing the same work on the same data in the same process, and prints
// one line: "name: ratio" (median case / median baseline) with both medians beside it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace bench {

struct Result {
    double caseMedianMs;
    double baselineMedianMs;
    double Ratio() const { return baselineMedianMs > 0 ? caseMedianMs / baselineMedianMs : 0.0; }
};

// Runs case and baseline alternately `rounds` times after one warm-up run of each. The line names the
// baseline (`baseline`, what it does) and says that a lower ratio is better.
Result Compare(const std::string& name, const std::string& baseline, const std::function<void()>& caseRun,
               const std::function<void()>& baselineRun, int rounds = 7);
Result Compare(const std::string& name, const std::function<void()>& caseRun,
               const std::function<void()>& baselineRun, int rounds = 7);

// Prints a measured figure that has no baseline ("name: value unit") and which way is better.
void Report(const std::string& name, double value, const std::string& unit, bool lowerIsBetter = true);

// Prints "name: ratio (case ... ms, baseline ... ms; ...)" for figures measured by the program itself.
void PrintRatio(const std::string& name, const Result& result, const std::string& baseline);

// Milliseconds taken by one call of f.
double TimeMs(const std::function<void()>& f);

// A folder of its own below the temporary path, <temp>\<name>-<process id>, removed with everything in it
// when the benchmark ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::wstring& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const noexcept { return fPath; }

private:
    std::filesystem::path fPath;
};

// Creates the file (or empties it) with `size` bytes of content; false when it cannot be created.
bool MakeFile(const std::filesystem::path& path, std::size_t size = 0);

} // namespace bench
