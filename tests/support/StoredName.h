#pragma once
// The name of a file as the file system spells it (find data keeps the stored case); empty when absent.

#include "platform/UniqueAny.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace testsupport {

inline std::wstring StoredName(const std::filesystem::path& pPath)
{
    WIN32_FIND_DATAW data;
    platform::UniqueFindHandle find(FindFirstFileW(pPath.wstring().c_str(), &data));
    if (!find)
        return {};
    return data.cFileName;
}

} // namespace testsupport
