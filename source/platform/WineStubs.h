#pragma once
// Some platforms export functions as stubs that end the process when called. This is the single probe
// that decides whether such an export may be called; every other fallback of the pack is chosen by the
// failure a call reports.

namespace platform {

// Whether `function` of `module` (e.g. "propsys.dll") exists and may be called. False when the export is
// missing or is a known process-ending stub of the running platform (or a stub whose answers
// are wrong without reporting a failure).
bool IsCallableExport(const wchar_t* module, const char* function) noexcept;

} // namespace platform
