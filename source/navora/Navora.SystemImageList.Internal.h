#pragma once
// The seam between the system image list's caches and the shell's file information, for tests that count
// what the caches ask the shell.

#include <windows.h>

#include <shellapi.h>

namespace navora::systemimagelist {

using TFileInfoQuery = DWORD_PTR(WINAPI*)(LPCWSTR, DWORD, SHFILEINFOW*, UINT, UINT);

// Replaces the function through which the caches and icon lookups ask the shell (null: SHGetFileInfoW);
// returns the one it replaces.
TFileInfoQuery SetFileInfoQuery(TFileInfoQuery pQuery) noexcept;

} // namespace navora::systemimagelist
