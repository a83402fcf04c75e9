#pragma once
// Times a case against a baseline doing the same work on the same data in the same process, and prints
// one line: "name: ratio" (median case / median baseline) with both medians beside it.

#include <functional>
#include <string>

namespace bench {

struct Result {
    double caseMedianMs;
    double baselineMedianMs;
    double Ratio() const { return baselineMedianMs > 0 ? caseMedianMs / baselineMedianMs : 0.0; }
};

// Runs case and baseline alternately `rounds` times after one warm-up run of each.
Result Compare(const std::string& name, const std::function<void()>& caseRun,
               const std::function<void()>& baselineRun, int rounds = 7);

// Prints a measured figure that has no baseline ("name: value unit").
void Report(const std::string& name, double value, const std::string& unit);

// Milliseconds taken by one call of f.
double TimeMs(const std::function<void()>& f);

} // namespace bench
