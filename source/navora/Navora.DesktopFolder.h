#pragma once
// The desktop's context menu over items from different drives or roots: a substitute desktop folder that
// hands the shell a prepared data object, the registry class keys the menu is built from, and the menu's
// callback.

#include "platform/ComObject.h"
#include "platform/UniqueAny.h"
#include "shell/Kiv.Shell.Types.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>
#include <vector>

namespace navora {

// The shell's desktop folder with one exception: asked for IDataObject while it holds a data object, it
// answers that data object whatever items are named.
class TKivDesktopFolder : public platform::ComObject<IShellFolder> {
public:
    explicit TKivDesktopFolder(IDataObject* pMultiDataObject);

    HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND hwnd, IBindCtx* pbc, LPWSTR pszDisplayName, ULONG* pchEaten,
                                               PIDLIST_RELATIVE* ppidl, ULONG* pdwAttributes) override;
    HRESULT STDMETHODCALLTYPE EnumObjects(HWND hwnd, SHCONTF grfFlags, IEnumIDList** ppenumIDList) override;
    HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx* pbc, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE pidl, IBindCtx* pbc, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM lParam, PCUIDLIST_RELATIVE pidl1, PCUIDLIST_RELATIVE pidl2) override;
    HRESULT STDMETHODCALLTYPE CreateViewObject(HWND hwndOwner, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT cidl, PCUITEMID_CHILD_ARRAY apidl, SFGAOF* rgfInOut) override;
    HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND hwndOwner, UINT cidl, PCUITEMID_CHILD_ARRAY apidl, REFIID riid,
                                            UINT* rgfReserved, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD pidl, SHGDNF uFlags, STRRET* pName) override;
    HRESULT STDMETHODCALLTYPE SetNameOf(HWND hwnd, PCUITEMID_CHILD pidl, LPCWSTR pszName, SHGDNF uFlags,
                                        PITEMID_CHILD* ppidlOut) override;

protected:
    ~TKivDesktopFolder() override = default;

private:
    platform::ComPtr<IShellFolder> fDesktop;
    platform::ComPtr<IDataObject> fMultiDataObject;
};

// The registry class names the desktop's menu is built from, in sorted order without duplicates: "*",
// "AllFilesystemObjects" and the items' extensions (since Windows 8 only the one extension all items
// share; before, every extension).
std::vector<std::wstring> DesktopMenuClassNames(const std::vector<IItemIdListPtr>& pItems, bool pWindows8OrLater);

// Opens, read-only under the classes root, the key of each name in order, or the key of the program
// identifier its default value names; names that do not open are passed over. At most 16 keys.
std::vector<platform::UniqueRegKey> OpenDesktopMenuClassKeys(const std::vector<std::wstring>& pNames);

// The callback of the desktop's menu: the merge messages succeed, invoking a command is left to the menu's
// own handling (S_FALSE), everything else is not implemented.
HRESULT CALLBACK DesktopMenuCallback(IShellFolder* psf, HWND hwnd, IDataObject* pdtobj, UINT uMsg, WPARAM wParam,
                                     LPARAM lParam);

// The shell's default folder menu of the desktop over absolute items, owned by `pOwner`; its copy and drag
// commands use a data object of the items that carries their display paths as CF_HDROP. Nil when a step
// fails.
platform::ComPtr<IContextMenu> CreateDesktopContextMenu(const std::vector<IItemIdListPtr>& pItems, HWND pOwner);

// The data object of absolute items relative to the desktop, with their display paths as CF_HDROP; nil
// when the shell gives none.
platform::ComPtr<IDataObject> CreateDesktopDataObject(const std::vector<IItemIdListPtr>& pItems);

} // namespace navora
