#pragma once
// The navigator unit's once-per-process start-up.

namespace navora {

// Runs once per process (any later call returns at once): on the main thread masks the floating-point
// invalid-operation and zero-divide conditions, registers the clipboard format "Shell IDList Array", stores
// the system drive's root and creates the icon-index and type-name caches. A program runs it while it starts,
// before main and so before its forms exist; a library (whose start-up runs under the loader lock) on first
// use of the system image lists.
void NavoraUnitStartup();
// Whether the start-up has run.
bool NavoraUnitStarted() noexcept;

// Starts the unit with the process when this code is part of the program itself; never raises.
bool StartNavoraUnitWithProcess() noexcept;

// Every program that includes a navigator header starts the unit with the process.
inline const bool kNavoraUnitStartedWithProcess = StartNavoraUnitWithProcess();

} // namespace navora
