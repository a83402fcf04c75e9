#pragma once
// Stand-in for IFileOperation::DeleteItems + PerformOperations where the platform does not implement the
// file operation object: the same deletion through SHFileOperationW.

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// Deletes the files and folders (with their content) in one operation with the operation flags given
// (FOF_*; the extended FOFX_* bits have no equivalent here and are ignored). S_OK when all are gone,
// E_ABORT when the operation was cancelled, otherwise the failure of the operation. An empty list or an
// empty path is E_INVALIDARG.
HRESULT DeletePathsWithFileApi(const std::vector<std::wstring>& pPaths, DWORD pFlags, HWND pOwner);

} // namespace platform
