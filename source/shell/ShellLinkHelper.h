#pragma once
// Shortcuts (shell links): loading, resolving and creating them.

#include "shell/Kiv.Shell.Types.h"

#include <shobjidl.h>

#include <string>

namespace navora {

class TShellLinkHelper {
public:
    // The item's shell link: only for items with SFGAO_LINK; through its shell item, else through its path.
    static platform::ComPtr<IShellLinkW> GetIShellLink(IItemIdList* pItemIdList);
    // The link stored in a ".lnk" file (or in any file inside Network Shortcuts); null on any failure.
    static platform::ComPtr<IShellLinkW> GetIShellLink(const std::wstring& pPath);
    // The link's target as a new list; null when there is none.
    static IItemIdListPtr Resolve(IItemIdList* pSourceItemIdList);
    static IItemIdListPtr Resolve(const std::wstring& pPath);
    // Creates `pDestination`\(`pLinkName`, or the source's in-folder name).lnk pointing at the source and
    // answers the new file's list; null for a null or invalid source or an empty destination. Characters
    // that file names cannot hold are written as "_", so the link stays inside `pDestination`.
    static IItemIdListPtr AddLinkTo(IItemIdList* pSourceItemIdList, const std::wstring& pDestination,
                                    const std::wstring& pLinkName);
};

} // namespace navora
