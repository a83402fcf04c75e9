// Collections made from what the shell hands over: a shell-item array, or a data object's item lists.
#include "navora/Navora.ItemIdListCollection.h"

#include "navora/Navora.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "shell/Shell_Win32.IdListArray.h"

#include <cstdint>

namespace navora {

TItemIdListCollection::TItemIdListCollection(IShellItemArray* pShellItemArray)
{
    DWORD count = 0;
    if (!pShellItemArray || FAILED(pShellItemArray->GetCount(&count)))
        return;
    fItemIdLists.reserve(count);
    for (DWORD index = 0; index < count; ++index) {
        platform::ComPtr<IShellItem> item;
        if (FAILED(pShellItemArray->GetItemAt(index, item.Put())) || !item)
            continue;
        fItemIdLists.push_back(TKivItemIdList::Create(item.Get()));
    }
}

TItemIdListCollection::TItemIdListCollection(IDataObject* pDataObject)
{
    std::vector<std::uint8_t> parent;
    std::vector<std::vector<std::uint8_t>> children;
    if (!GetIdListArrayFromDataObject(pDataObject, parent, children))
        return;
    // The lists are copies of the block, so items may refer to them for as long as the navigator lives.
    // The navigator makes each absolute list as the folder's own (a search folder among them).
    TNavora navigator;
    navigator.SetAcceptSearchFolderPaths(true);
    navigator.SetFolderIdList(TKivItemIdList::Create(reinterpret_cast<PCUIDLIST_RELATIVE>(parent.data()),
                                                     TItemIdListOwnership::iloForeignOwned));
    fItemIdLists.reserve(children.size());
    for (const std::vector<std::uint8_t>& child : children) {
        navigator.SetItemIdList(TKivItemIdList::Create(reinterpret_cast<PCUIDLIST_RELATIVE>(child.data()),
                                                       TItemIdListOwnership::iloForeignOwned));
        fItemIdLists.push_back(navigator.AbsoluteItemIdList());
    }
}

} // namespace navora
