#pragma once
// The navigator unit's once-per-process start-up.

namespace navora {

// Runs once per process, on first use of the system image lists (any later call returns at once): on the
// main thread masks the floating-point invalid-operation and zero-divide conditions, registers the clipboard
// format "Shell IDList Array", stores the system drive's root and creates the icon-index and type-name
// caches.
void NavoraUnitStartup();

} // namespace navora
