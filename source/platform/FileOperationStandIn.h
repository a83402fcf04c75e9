#pragma once
// The shell's file operation engine (IFileOperation), and a stand-in for platforms whose engine answers
// E_NOTIMPL. The stand-in keeps the contract the pack relies on: operation flags, owner window, progress
// sinks (advised and per item), the queued copy, move, delete, rename, new-item and apply-properties calls,
// PerformOperations and GetAnyOperationsAborted. It works on file-system paths through SHFileOperationW,
// CreateFileW and CreateDirectoryW, and tells the sinks what the platform's engine tells them: start, for
// each item its pre- and post-notification with the item's result, progress totals, finish.

#include "platform/ComPtr.h"
#include "platform/ServiceMissing.h"

#include <windows.h>
#include <shobjidl.h>

#include <string>

namespace platform {

// An item array (or a single shell item, index 0) that knows the file-system paths of its items hands them
// to the stand-in, which then needs no shell item per item (naming each item through the shell is what makes
// a large operation slow, and the shell names paths beyond the classic length wrongly). The platform's engine
// does not know it and uses the array or item as an ordinary one.
struct IFileSystemPathArray : public IUnknown {
    // The path of the item at the index; a failure when it has none.
    virtual HRESULT STDMETHODCALLTYPE GetPathAt(DWORD pIndex, std::wstring& pPath) = 0;
};

// The platform's engine; the stand-in where the platform has none (its creation fails as not registered) or
// has one that implements nothing (E_NOTIMPL from SetOperationFlags). Other failures are returned.
HRESULT CreateFileOperationEngine(ComPtr<IFileOperation>& pEngine);
// The stand-in itself, whatever the platform has.
ComPtr<IFileOperation> CreateFileOperationStandIn();

// The name an item called `pName` gets in the folder when that name is taken: "stem (2).ext", "stem (3).ext"
// and so on, the first that does not exist; a folder name has no extension. `pName` itself when it is free.
std::wstring NameForCollision(const std::wstring& pFolderPath, const std::wstring& pName, bool pIsFolder);

} // namespace platform

__CRT_UUID_DECL(platform::IFileSystemPathArray, 0x6B0B7D52, 0x3C1E, 0x4F5A, 0x9E, 0x21, 0x5D, 0x8C, 0x47, 0xA3, 0x10, 0xE6)
