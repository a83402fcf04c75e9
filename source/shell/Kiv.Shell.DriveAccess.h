#pragma once
// Whether a drive can be read.

#include <windows.h>

#include <string>

namespace navora {

// Whether the drive (or UNC path) of `pPath` can be accessed; may offer a log-on dialog on the main thread
// when a window of the application is in the foreground.
bool IsDriveAccessible(const std::wstring& pPath);

// Opens the folder and reads its first object, which lets the shell ask for credentials (with dialogs only
// when `pInteractive`); S_OK, or HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) when the folder cannot be opened.
HRESULT AuthenticateFolder(const std::wstring& pPath, bool pInteractive);

} // namespace navora
