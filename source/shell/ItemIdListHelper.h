#pragma once
// Small predicates on items.

#include "shell/Kiv.Shell.Types.h"

namespace navora {

class TItemIdListHelper {
public:
    // Whether the item has sub-folders; with `pFileSystemOnly` only file-system ones count. ZIP files count
    // only when not restricted to the file system.
    static bool HasSubFolders(IItemIdList* pItemIdList, bool pFileSystemOnly);
    static bool IsNullOrInvalid(IItemIdList* pItemIdList);
    // A folder that is also a stream, as archives are.
    static bool IsFileAndFolder(IItemIdList* pItemIdList);
    // Whether the item bound as a folder supports IShellFolder2.
    static bool SupportsIShellFolder2(IItemIdList* pItemIdList);
};

} // namespace navora
