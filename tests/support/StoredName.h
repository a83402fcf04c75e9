#pragma once
// The name of a file as the file system spells it (find data keeps the stored case); empty when absent.

#include <windows.h>

#include <filesystem>
#include <string>

namespace testsupport {

inline std::wstring StoredName(const std::filesystem::path& pPath)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pPath.wstring().c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return {};
    FindClose(find);
    return data.cFileName;
}

} // namespace testsupport
