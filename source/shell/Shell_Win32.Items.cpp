// Shell support helpers that work on items: special-folder paths and search folders.
#include "shell/Shell_Win32.h"
#include "shell/Shell_Win32.Internal.h"

#include "shell/KivItemIdList.h"

namespace navora {

std::wstring SpecialFolderPath(TKivShellFolder pFolder)
{
    IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(pFolder);
    std::wstring path = item ? item->Path() : std::wstring();
    if (!path.empty())
        return path;
    // A system without the 32-bit folders keeps everything in the native ones.
    switch (pFolder) {
    case TKivShellFolder::SF_PROGRAM_FILESX86:
        return SpecialFolderPath(TKivShellFolder::SF_PROGRAM_FILES);
    case TKivShellFolder::SF_PROGRAM_FILES_COMMONX86:
        return SpecialFolderPath(TKivShellFolder::SF_PROGRAM_FILES_COMMON);
    case TKivShellFolder::SF_SYSTEMX86:
        return SpecialFolderPath(TKivShellFolder::SF_SYSTEM);
    default:
        return {};
    }
}

bool IsSearchFolder(IItemIdList* pItemIdList)
{
    if (!pItemIdList)
        return false;
    if (dynamic_cast<TKivSearchFolder*>(pItemIdList))
        return true;
    if (IsSearchUrl(pItemIdList->DisplayPath()))
        return true;
    if (pItemIdList->Depth() < 1)
        return false;
    IItemIdListPtr first = pItemIdList->GetStartItemIdList(1);
    return first && IsSearchUrl(first->DisplayPath());
}

std::wstring MyDocumentsPath()
{
    return SpecialFolderPath(TKivShellFolder::SF_PERSONAL);
}

} // namespace navora
