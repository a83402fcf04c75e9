/*
 * Deletes a list of paths in one shell file operation, then queries each path again before it
 * reports success. The whole list is checked first, so one bad entry means that nothing is
 * deleted.
 */
#include "platform/FileDeleteStandIn.h"

#include <shellapi.h>

namespace platform {

HRESULT DeletePathsWithFileApi(const std::vector<std::wstring>& pPaths, DWORD pFlags, HWND pOwner)
{
    if (pPaths.empty())
        return E_INVALIDARG;
    // The operation takes one block of zero-terminated paths closed by one more zero.
    std::wstring from;
    for (const std::wstring& path : pPaths) {
        // A zero inside a path would split it into two entries, and an empty path would close the
        // list early.
        if (path.empty() || path.find(L'\0') != std::wstring::npos)
            return E_INVALIDARG;
        from += path;
        from.push_back(L'\0');
    }
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = pOwner;
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = static_cast<FILEOP_FLAGS>(pFlags & 0xFFFF);
    int result = SHFileOperationW(&operation);
    if (operation.fAnyOperationsAborted)
        return E_ABORT;
    if (result != 0)
        return HRESULT_FROM_WIN32(static_cast<DWORD>(result));
    for (const std::wstring& path : pPaths)
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return E_FAIL; // reported done, yet still there
    return S_OK;
}

} // namespace platform
