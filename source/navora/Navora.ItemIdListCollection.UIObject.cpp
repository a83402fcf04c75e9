// One shell user-interface object (data object, context menu, drop target, ...) for all items of a
// collection, asked of the folder that holds them.
#include "navora/Navora.ItemIdListCollection.h"

#include "classlib/Exceptions.h"
#include "navora/Navora.CollectionDataObject.h"
#include "navora/Navora.DesktopFolder.h"
#include "platform/LayeredDataObject.h"
#include "platform/Pidl.h"
#include "platform/ShellNamespace.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace navora {

using platform::ComPtr;

namespace {

constexpr wchar_t kNoValidItems[] = L"There are no valid Shell ItemIdList in the TItemIdListCollection";

// Items the shell cannot know are left out: they have no list to hand it.
void RemoveInvalidItems(std::vector<IItemIdListPtr>& pItems)
{
    std::erase_if(pItems, [](const IItemIdListPtr& pItem) { return pItem->IsInvalid(); });
}

ComPtr<IShellFolder> FolderOf(IItemIdList* pFolder)
{
    if (pFolder->Depth() == 0)
        return DesktopFolder();
    ComPtr<IShellFolder> folder;
    if (FAILED(pFolder->QueryInterface(IID_IShellFolder, folder.PutVoid())))
        return nullptr;
    return folder;
}

// The file-system paths of the items, each parent folder bound once for its run of children: binding the
// parent again for every item is slow in large folders.
std::vector<std::wstring> FileSystemPaths(const std::vector<IItemIdListPtr>& pItems)
{
    std::vector<std::wstring> paths;
    paths.reserve(pItems.size());
    ComPtr<IShellFolder> desktop = DesktopFolder();
    platform::OwnedPidl parentList;
    ComPtr<IShellFolder> parent;
    for (const IItemIdListPtr& item : pItems) {
        LPITEMIDLIST pidl = item->WindowsPointer();
        const int depth = platform::OwnedPidl::ElementCount(pidl);
        if (depth == 0)
            continue;
        platform::OwnedPidl itemParent = platform::OwnedPidl::Prefix(pidl, depth - 1);
        if (!parentList || !platform::OwnedPidl::BinaryEqual(itemParent.Get(), parentList.Get())) {
            parentList = std::move(itemParent);
            if (FAILED(platform::BindToFolder(desktop.Get(), parentList.Absolute(), parent)))
                parent.Reset();
        }
        if (!parent)
            continue;
        auto child = reinterpret_cast<PCUITEMID_CHILD>(TKivItemIdList::GetElementNo(pidl, depth - 1));
        SFGAOF attributes = SFGAO_FILESYSTEM;
        if (FAILED(platform::FolderAttributesOf(parent.Get(), child, attributes)) || !(attributes & SFGAO_FILESYSTEM))
            continue;
        if (std::wstring path = platform::FolderDisplayNameOf(parent.Get(), child, SHGDN_FORPARSING); !path.empty())
            paths.push_back(std::move(path));
    }
    return paths;
}

// Not every shell names items below the folder's children in its CF_HDROP (Wine names their first
// element): the data object gets the items' file-system paths itself.
ComPtr<IUnknown> WithFileNames(ComPtr<IDataObject> pDataObject, const std::vector<IItemIdListPtr>& pItems)
{
    std::vector<std::wstring> names = FileSystemPaths(pItems);
    if (!names.empty()) {
        platform::UniqueHGlobal block(BuildDropFilesBlock(names));
        CheckHResult(platform::SetGlobalData(pDataObject, CF_HDROP, block.Get()));
    }
    return pDataObject;
}

// The shell's object of the children asked of the folder; the data object of items below the folder's
// children gets their file names.
ComPtr<IUnknown> FolderUIObject(IShellFolder* pFolder, HWND pOwner, const std::vector<PCUITEMID_CHILD>& pChildren,
                                REFIID pInterfaceID, bool pMultiLevel, const std::vector<IItemIdListPtr>& pItems)
{
    // An access violation inside the shell cannot be caught with this compiler; the call's HRESULT decides.
    ComPtr<IUnknown> result;
    // The headers declare the array without const; the shell only reads it.
    HRESULT hr = pFolder->GetUIObjectOf(pOwner, static_cast<UINT>(pChildren.size()),
                                        const_cast<PCUITEMID_CHILD*>(pChildren.data()), pInterfaceID, nullptr,
                                        result.PutVoid());
    CheckHResult(hr);
    if (!result)
        CheckHResult(E_NOINTERFACE);
    if (pMultiLevel && pInterfaceID == IID_IDataObject)
        return WithFileNames(result.As<IDataObject>(), pItems);
    return result;
}

ComPtr<IShellFolder> BoundFolderOf(IItemIdList* pFolder)
{
    ComPtr<IShellFolder> folder = FolderOf(pFolder);
    if (!folder)
        CheckHResult(E_UNEXPECTED, L"IShellFolder interface could not be retrieved.");
    return folder;
}

// The data object of items below a common folder that is not bound yet: the folder is bound, and the shell
// asked for its data object, on the first request that needs it.
ComPtr<IUnknown> DeferredDataObject(const IItemIdListPtr& pFolder,
                                    const std::vector<PCUITEMID_CHILD>& pChildren, bool pMultiLevel,
                                    const std::vector<IItemIdListPtr>& pItems)
{
    std::vector<IItemIdListPtr> named;
    if (pMultiLevel)
        named = pItems;
    // The owner window is looked up then too: the active window when the shell is asked.
    auto make = [pFolder, pMultiLevel, named](const std::vector<PCUITEMID_CHILD>& pOwnChildren) {
        ComPtr<IShellFolder> folder = BoundFolderOf(pFolder.Get());
        return FolderUIObject(folder.Get(), ApplicationWindow(), pOwnChildren, IID_IDataObject, pMultiLevel, named)
            .As<IDataObject>();
    };
    auto folderList = reinterpret_cast<PCIDLIST_ABSOLUTE>(pFolder->WindowsPointer());
    return platform::MakeCom<TCollectionDataObject, IDataObject>(folderList, pChildren, std::move(make));
}

} // namespace

ComPtr<IUnknown> STDMETHODCALLTYPE TItemIdListCollection::GetUIObject(REFIID pInterfaceID)
{
    const std::shared_ptr<const std::vector<IItemIdListPtr>> snapshot = SharedSnapshot();
    if (snapshot->empty())
        throw classlib::EInvalidOpException(std::wstring(kNoValidItems));
    // The shared copy serves as it is unless an item is invalid.
    std::vector<IItemIdListPtr> valid;
    const bool anyInvalid =
        std::any_of(snapshot->begin(), snapshot->end(), [](const IItemIdListPtr& pItem) { return pItem->IsInvalid(); });
    if (anyInvalid) {
        valid = *snapshot;
        RemoveInvalidItems(valid);
    }
    const std::vector<IItemIdListPtr>& items = anyInvalid ? valid : *snapshot;
    // Items that exist but none of them valid (a folder that is no path, a file that is gone) are what the
    // shell cannot give an object for: a shell failure, which callers such as a drag treat as "nothing to do".
    if (items.empty())
        RaiseMessage(kNoValidItems);
    ComPtr<IShellFolder> folder;
    std::vector<PCUITEMID_CHILD> children;
    bool multiLevel = false;
    children.reserve(items.size());
    if (fBaseFolder && items[0]->Depth() == 1) {
        folder = fBaseFolder;
        for (const IItemIdListPtr& item : items)
            children.push_back(reinterpret_cast<PCUITEMID_CHILD>(item->WindowsPointer()));
    } else {
        // Whether all items are files and folders matters only before Windows 10.
        const bool windows10 = IsWindows10OrLater();
        bool allFileSystem = false;
        IItemIdListPtr ancestor = LongestCommonAncestorOf(items, windows10 ? nullptr : &allFileSystem);
        const int depth = ancestor->Depth();
        // Items of different drives or roots: only the desktop's own menu offers their commands together.
        if (pInterfaceID == IID_IContextMenu && depth <= 1)
            return CreateDesktopContextMenu(items, ApplicationWindow());
        // Older systems need every item directly in the folder unless all are files and folders.
        const bool depthCheck = !(allFileSystem || windows10);
        for (const IItemIdListPtr& item : items) {
            // Every item lies below the ancestor: its list is the ancestor's elements, then its own below it.
            const auto child =
                reinterpret_cast<PCUITEMID_CHILD>(TKivItemIdList::GetElementNo(item->WindowsPointer(), depth));
            const int below = platform::OwnedPidl::ElementCount(child);
            if (depthCheck && below != 1)
                return nullptr;
            multiLevel = multiLevel || below > 1;
            children.push_back(child);
        }
        if (pInterfaceID == IID_IDataObject)
            return DeferredDataObject(ancestor, children, multiLevel, items);
        folder = BoundFolderOf(ancestor.Get());
    }
    return FolderUIObject(folder.Get(), ApplicationWindow(), children, pInterfaceID, multiLevel, items);
}

} // namespace navora
