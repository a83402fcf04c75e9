#include "shell/KivItemIdList.Internal.h"

#include "shell/Kiv.Shell.DriveAccess.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/Shell_Win32.h"

#include <algorithm>
#include <cstring>

namespace navora::itemidlist {

platform::OwnedPidl VolumeGuidItem(const GUID& pVolume)
{
    platform::OwnedPidl drives;
    if (FAILED(platform::SpecialFolderLocation(CSIDL_DRIVES, drives)))
        return {};
    constexpr USHORT kItemSize = 41;
    // The two bytes past the item stay zero and form the empty entry that ends an ID list; without
    // them Combine would read beyond the buffer.
    BYTE item[kItemSize + sizeof(USHORT)] = {};
    item[0] = static_cast<BYTE>(kItemSize & 0xFF);
    item[1] = static_cast<BYTE>(kItemSize >> 8);
    item[2] = 0x21;
    std::memcpy(item + 25, &pVolume, sizeof(GUID));
    return platform::OwnedPidl::Combine(drives.Get(), reinterpret_cast<PCUIDLIST_RELATIVE>(item));
}

HRESULT BindToFolder(PCIDLIST_ABSOLUTE pPidl, platform::ComPtr<IShellFolder>& pResult)
{
    return platform::BindToFolder(DesktopFolder().Get(), pPidl, pResult);
}

bool PathExists(const std::wstring& pPath)
{
    platform::CriticalErrorsSuppressed noErrorBoxes;
    if (IsRoot(pPath)) {
        std::wstring root(DrivePart(pPath));
        root += L'\\';
        UINT type = GetDriveTypeW(root.c_str());
        if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN)
            return false;
        return IsDriveAccessible(root);
    }
    std::wstring_view body(pPath);
    if (platform::StartsWithAsciiNoCase(body, L"\\\\?\\"))
        body.remove_prefix(4);
    if (body.empty() || body.find_first_of(L"*?") != std::wstring_view::npos || pPath.find(L'\0') != std::wstring::npos)
        return false;
    WIN32_FIND_DATAW data{};
    return static_cast<bool>(platform::FindFirst(pPath, data));
}

} // namespace navora::itemidlist
