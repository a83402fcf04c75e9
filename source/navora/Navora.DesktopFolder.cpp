/*
 * Builds one context menu for items that may lie in different folders by presenting them to the
 * shell as children of the desktop. CreateDesktopContextMenu leads the work: it makes a data
 * object that also carries the file names, wraps the desktop folder so that it hands out this
 * object, opens the registry keys of the items' classes and passes everything to the shell's menu
 * function. The wrapper forwards its other calls to the real desktop folder. Both creating
 * functions answer null when a shell entry point is missing or a step fails.
 */
#include "navora/Navora.DesktopFolder.h"

#include "classlib/Classes.h"
#include "platform/LayeredDataObject.h"
#include "platform/Pidl.h"
#include "shell/Shell_Win32.h"
#include "platform/PathText.h"

#include <string_view>

namespace navora {

using platform::ComPtr;

namespace {

// The shell's callback messages that merge the menu (DFM_MERGECONTEXTMENU, DFM_MERGECONTEXTMENU_TOP,
// DFM_MERGECONTEXTMENU_BOTTOM) and the one that invokes a command (DFM_INVOKECOMMAND).
constexpr UINT kMergeContextMenu = 1;
constexpr UINT kMergeContextMenuTop = 10;
constexpr UINT kMergeContextMenuBottom = 17;
constexpr UINT kInvokeCommand = 2;
// The shell reads at most this many class keys.
constexpr std::size_t kMaxClassKeys = 16;

// The extension of a path: from the last "." after the last delimiter; empty when there is none.
std::wstring ExtensionOf(const std::wstring& pPath)
{
    // The last delimiter is needed to ignore dots in folder names: "C:\a.b\file" has no extension,
    // "C:\x\a.tar.gz" has ".gz", and a name such as ".profile" counts as an extension as a whole.
    std::size_t start = pPath.find_last_of(L"\\/:");
    std::size_t dot = pPath.rfind(L'.');
    if (dot == std::wstring::npos || (start != std::wstring::npos && dot < start))
        return {};
    return pPath.substr(dot);
}

// The default value of an open key; empty when it has none.
std::wstring DefaultValueOf(HKEY pKey)
{
    DWORD size = 0;
    // The first call asks for the size in bytes; less than 2 cannot hold even one character.
    if (RegGetValueW(pKey, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS || size < 2)
        return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(pKey, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
        return {};
    // The size includes the closing null: "txtfile" takes 16 bytes, so the string has 8 characters
    // until it is cut to 7. Left in, the null would become part of the key name.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

platform::UniqueRegKey OpenClassKey(const std::wstring& pName)
{
    platform::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, pName.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
        return {};
    return key;
}

} // namespace

// ----- TKivDesktopFolder

TKivDesktopFolder::TKivDesktopFolder(IDataObject* pMultiDataObject)
    : fDesktop(DesktopFolder()), fMultiDataObject(pMultiDataObject)
{
}

HRESULT STDMETHODCALLTYPE TKivDesktopFolder::ParseDisplayName(HWND hwnd, IBindCtx* pbc, LPWSTR pszDisplayName,
                                                              ULONG* pchEaten, PIDLIST_RELATIVE* ppidl,
                                                              ULONG* pdwAttributes)
{
    return fDesktop->ParseDisplayName(hwnd, pbc, pszDisplayName, pchEaten, ppidl, pdwAttributes);
}

HRESULT STDMETHODCALLTYPE TKivDesktopFolder::EnumObjects(HWND hwnd, SHCONTF grfFlags, IEnumIDList** ppenumIDList)
{
    return fDesktop->EnumObjects(hwnd, grfFlags, ppenumIDList);
}

HRESULT STDMETHODCALLTYPE TKivDesktopFolder::BindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx* pbc, REFIID riid,
                                                          void** ppv)
{
    return fDesktop->BindToObject(pidl, pbc, riid, ppv);
}

HRESULT STDMETHODCALLTYPE TKivDesktopFolder::BindToStorage(PCUIDLIST_RELATIVE pidl, IBindCtx* pbc, REFIID riid,
                                                           void** ppv)
{
    return fDesktop->BindToStorage(pidl, pbc, riid, ppv);
}

HRESULT STDMETHODCALLTYPE TKivDesktopFolder::CompareIDs(LPARAM lParam, PCUIDLIST_RELATIVE pidl1,
                                                        PCUIDLIST_RELATIVE pidl2)
{
    return fDesktop->CompareIDs(lParam, pidl1, pidl2);
}

HRESULT STDMETHODCALLTYPE TKivDesktopFolder::CreateViewObject(HWND hwndOwner, REFIID riid, void** ppv)
{
    return fDesktop->CreateViewObject(hwndOwner, riid, ppv);
}

HRESULT STDMETHODCALLTYPE TKivDesktopFolder::GetAttributesOf(UINT cidl, PCUITEMID_CHILD_ARRAY apidl, SFGAOF* rgfInOut)
{
    return fDesktop->GetAttributesOf(cidl, apidl, rgfInOut);
}

HRESULT STDMETHODCALLTYPE TKivDesktopFolder::GetUIObjectOf(HWND hwndOwner, UINT cidl, PCUITEMID_CHILD_ARRAY apidl,
                                                           REFIID riid, UINT* rgfReserved, void** ppv)
{
    // The shell's own data object of multi-level items lacks their file names: the prepared one has them.
    if (riid == IID_IDataObject && fMultiDataObject) {
        if (!ppv)
            return E_POINTER;
        return fMultiDataObject.CopyTo(reinterpret_cast<IDataObject**>(ppv));
    }
    return fDesktop->GetUIObjectOf(hwndOwner, cidl, apidl, riid, rgfReserved, ppv);
}

HRESULT STDMETHODCALLTYPE TKivDesktopFolder::GetDisplayNameOf(PCUITEMID_CHILD pidl, SHGDNF uFlags, STRRET* pName)
{
    return fDesktop->GetDisplayNameOf(pidl, uFlags, pName);
}

HRESULT STDMETHODCALLTYPE TKivDesktopFolder::SetNameOf(HWND hwnd, PCUITEMID_CHILD pidl, LPCWSTR pszName,
                                                       SHGDNF uFlags, PITEMID_CHILD* ppidlOut)
{
    return fDesktop->SetNameOf(hwnd, pidl, pszName, uFlags, ppidlOut);
}

// ----- The desktop's menu

std::vector<std::wstring> DesktopMenuClassNames(const std::vector<IItemIdListPtr>& pItems, bool pWindows8OrLater)
{
    // dupIgnore drops repeated names, so ten ".txt" files add ".txt" once.
    classlib::TStringList names(classlib::dupIgnore, true, false);
    names.Add(L"*");
    names.Add(L"AllFilesystemObjects");
    // From Windows 8 on an extension counts if all items share it, ignoring case: "a.txt" and
    // "b.TXT" add ".txt", while "a.txt" and "b.jpg" add nothing. On older systems both ".txt" and
    // ".jpg" are added.
    if (pWindows8OrLater) {
        if (!pItems.empty()) {
            std::wstring first = ExtensionOf(pItems[0]->Path());
            bool same = true;
            for (std::size_t i = 1; i < pItems.size() && same; ++i)
                same = platform::EqualsOrdinalNoCase(first, ExtensionOf(pItems[i]->Path()));
            if (same && !first.empty())
                names.Add(first);
        }
    } else {
        for (const IItemIdListPtr& item : pItems)
            if (std::wstring extension = ExtensionOf(item->Path()); !extension.empty())
                names.Add(extension);
    }
    std::vector<std::wstring> result;
    for (int i = 0; i < names.Count(); ++i)
        result.push_back(names.Strings(i));
    return result;
}

std::vector<platform::UniqueRegKey> OpenDesktopMenuClassKeys(const std::vector<std::wstring>& pNames)
{
    std::vector<platform::UniqueRegKey> keys;
    for (const std::wstring& name : pNames) {
        platform::UniqueRegKey key = OpenClassKey(name);
        if (!key)
            continue;
        // The default value of an extension's key names its program id, whose key is preferred.
        // ".txt" with the value "txtfile" opens "txtfile"; if there is no such value or key,
        // ".txt" itself is opened again below.
        std::wstring programId = DefaultValueOf(key.Get());
        key.Reset();
        platform::UniqueRegKey kept = programId.empty() ? platform::UniqueRegKey() : OpenClassKey(programId);
        if (!kept)
            kept = OpenClassKey(name);
        if (kept)
            keys.push_back(std::move(kept));
        // Counts the keys opened and not the names tried, so names without a key do not use up the
        // limit. Names late in the list are the ones left out.
        if (keys.size() >= kMaxClassKeys)
            break;
    }
    return keys;
}

HRESULT CALLBACK DesktopMenuCallback(IShellFolder*, HWND, IDataObject*, UINT uMsg, WPARAM, LPARAM)
{
    // S_OK lets the shell add its entries to the menu, and S_FALSE on a command leaves its
    // execution to the shell's default handling. Other messages are declined.
    switch (uMsg) {
    case kMergeContextMenu:
    case kMergeContextMenuTop:
    case kMergeContextMenuBottom:
        return S_OK;
    case kInvokeCommand:
        return S_FALSE;
    default:
        return E_NOTIMPL;
    }
}

ComPtr<IDataObject> CreateDesktopDataObject(const std::vector<IItemIdListPtr>& pItems)
{
    auto create = ShellEntryPoints().CIDLData_CreateFromIDArray;
    if (!create || pItems.empty())
        return nullptr;
    std::vector<PCUIDLIST_RELATIVE> lists;
    std::vector<std::wstring> names;
    for (const IItemIdListPtr& item : pItems) {
        // The pointers belong to the items, which pItems keeps alive during the call. Each item
        // adds a list but not always a name, so the two vectors can differ in length.
        lists.push_back(item->WindowsPointer());
        // An item without a display path cannot be named in a list of file names.
        if (std::wstring path = item->DisplayPath(); !path.empty())
            names.push_back(std::move(path));
    }
    // An empty list stands for the desktop itself, the root to which the items' full lists are
    // relative.
    platform::OwnedPidl desktop = platform::OwnedPidl::Empty();
    ComPtr<IDataObject> dataObject;
    if (FAILED(create(desktop.Absolute(), static_cast<UINT>(lists.size()), lists.data(), dataObject.Put())) ||
        !dataObject)
        return nullptr;
    platform::UniqueHGlobal block(BuildDropFilesBlock(names));
    // An object without its file names is given up as a whole, and then no menu is made either.
    if (FAILED(platform::SetGlobalData(dataObject, CF_HDROP, block.Get())))
        return nullptr;
    return dataObject;
}

ComPtr<IContextMenu> CreateDesktopContextMenu(const std::vector<IItemIdListPtr>& pItems, HWND pOwner)
{
    auto createMenu = ShellEntryPoints().CDefFolderMenu_Create2;
    if (!createMenu)
        return nullptr;
    ComPtr<IDataObject> dataObject = CreateDesktopDataObject(pItems);
    if (!dataObject)
        return nullptr;
    // The data object has to exist before the folder, which hands it to the menu when the shell
    // asks for IID_IDataObject.
    auto folder = platform::MakeCom<TKivDesktopFolder, IShellFolder>(dataObject.Get());
    std::vector<platform::UniqueRegKey> keys = OpenDesktopMenuClassKeys(DesktopMenuClassNames(pItems, IsWindows8OrLater()));
    std::vector<HKEY> handles;
    // These are plain copies of the handles; `keys` still owns them and must outlive the call that
    // creates the menu.
    for (const platform::UniqueRegKey& key : keys)
        handles.push_back(key.Get());
    std::vector<PCUITEMID_CHILD> lists;
    // The cast passes lists of several levels as if they were direct children. This fits the empty
    // desktop list below, from which they lead to the items.
    for (const IItemIdListPtr& item : pItems)
        lists.push_back(reinterpret_cast<PCUITEMID_CHILD>(item->WindowsPointer()));
    platform::OwnedPidl desktop = platform::OwnedPidl::Empty();
    ComPtr<IContextMenu> menu;
    HRESULT hr = createMenu(desktop.Absolute(), pOwner, static_cast<UINT>(lists.size()), lists.data(), folder.Get(),
                            DesktopMenuCallback, static_cast<UINT>(handles.size()), handles.data(), menu.Put());
    // The shell has taken its own copies of the keys; ours close with `keys`.
    if (FAILED(hr))
        return nullptr;
    return menu;
}

} // namespace navora
