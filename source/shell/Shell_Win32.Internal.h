#pragma once
// Shared between the files of the shell support; not for users of the pack.

#include <windows.h>

#include <string>

namespace navora {

// The version the system reports (RtlGetVersion), read once per process.
const RTL_OSVERSIONINFOW& OsVersion();

// The path of the user's documents folder; empty when there is none.
std::wstring MyDocumentsPath();

// Releases the shared Desktop folder (shut-down).
void ReleaseDesktopFolder() noexcept;

// How the start-up loads the system modules it needs. Replaceable so that the failure of a required module
// can be exercised; answers the previous loader. Null restores the system's loader.
using TModuleLoader = HMODULE (*)(const wchar_t* pName);
TModuleLoader SetModuleLoader(TModuleLoader pLoader);

} // namespace navora
