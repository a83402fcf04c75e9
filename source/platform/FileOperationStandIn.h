#pragma once
// The shell's file operation engine (IFileOperation), and a stand-in for platforms whose engine answers
// E_NOTIMPL. The stand-in keeps the contract the pack relies on: operation flags, owner window, progress
// sinks (advised and per item), the queued copy, move, delete, rename, new-item and apply-properties calls,
// PerformOperations and GetAnyOperationsAborted. It works on file-system paths through SHFileOperationW,
// CreateFileW and CreateDirectoryW, and tells the sinks what the platform's engine tells them: start, for
// each item its pre- and post-notification with the item's result, progress totals, finish.

#include "platform/ComPtr.h"

#include <windows.h>
#include <shobjidl.h>

#include <string>

namespace platform {

// The platform's engine; the stand-in where the platform has none (its creation fails as not registered) or
// has one that implements nothing (E_NOTIMPL from SetOperationFlags). Other failures are returned.
HRESULT CreateFileOperationEngine(ComPtr<IFileOperation>& pEngine);
// The stand-in itself, whatever the platform has.
ComPtr<IFileOperation> CreateFileOperationStandIn();

// The name an item called `pName` gets in the folder when that name is taken: "stem (2).ext", "stem (3).ext"
// and so on, the first that does not exist; a folder name has no extension. `pName` itself when it is free.
std::wstring NameForCollision(const std::wstring& pFolderPath, const std::wstring& pName, bool pIsFolder);

// Whether the HRESULT says that the platform does not provide the service at all.
bool IsServiceMissing(HRESULT pResult) noexcept;

} // namespace platform
