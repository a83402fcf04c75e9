/*
 * Answers yes-or-no questions about shell items; the three property tests go through
 * IsNullOrInvalid first, so a null or invalid item gives false.
 */
#include "shell/ItemIdListHelper.h"

#include "platform/PathText.h"
#include "shell/Shell_Win32.h"

#include <shlobj.h>

namespace navora {

namespace {

bool HasZipExtension(const std::wstring& pName)
{
    // The length test must come first: on a shorter name size() - 4 would wrap around and substr
    // would throw.
    return pName.size() >= 4 &&
           platform::EqualsOrdinalNoCase(std::wstring_view(pName).substr(pName.size() - 4), L".ZIP");
}

} // namespace

bool TItemIdListHelper::HasSubFolders(IItemIdList* pItemIdList, bool pFileSystemOnly)
{
    if (IsNullOrInvalid(pItemIdList))
        return false;
    // The name decides before any attribute is asked, so a real directory called "x.zip" also
    // gives false when pFileSystemOnly is set.
    if (HasZipExtension(pItemIdList->Name()))
        return !pFileSystemOnly;
    if (!pItemIdList->HasAttributes(SFGAO_HASSUBFOLDER))
        return false;
    return !pFileSystemOnly || pItemIdList->HasAttributes(SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR);
}

bool TItemIdListHelper::IsNullOrInvalid(IItemIdList* pItemIdList)
{
    return !pItemIdList || pItemIdList->IsInvalid();
}

bool TItemIdListHelper::IsFileAndFolder(IItemIdList* pItemIdList)
{
    return !IsNullOrInvalid(pItemIdList) && pItemIdList->IsFolder() && pItemIdList->HasAttributes(SFGAO_STREAM);
}

bool TItemIdListHelper::SupportsIShellFolder2(IItemIdList* pItemIdList)
{
    if (IsNullOrInvalid(pItemIdList))
        return false;
    platform::ComPtr<IShellFolder2> folder;
    LPITEMIDLIST pidl = pItemIdList->WindowsPointer();
    // Depth 0 stands for the desktop itself, which cannot be bound as its own child, so its folder
    // object is queried directly.
    HRESULT hr = pItemIdList->Depth() == 0
                     ? DesktopFolder()->QueryInterface(IID_IShellFolder2, folder.PutVoid())
                     : DesktopFolder()->BindToObject(pidl, nullptr, IID_IShellFolder2, folder.PutVoid());
    return SUCCEEDED(hr) && folder;
}

} // namespace navora
