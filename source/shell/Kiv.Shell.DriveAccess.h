#pragma once
// Whether a drive can be read.

#include <string>

namespace navora {

// Whether the drive (or UNC path) of `pPath` can be accessed; may offer a log-on dialog on the main thread
// when a window of the application is in the foreground.
bool IsDriveAccessible(const std::wstring& pPath);

} // namespace navora
