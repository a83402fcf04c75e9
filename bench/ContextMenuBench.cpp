// Building the merged context menu of 1,000 items of one folder (the navigator's GetUIObject and
// QueryContextMenu into a copy of the application's menu, not shown) against the raw GetUIObjectOf and
// QueryContextMenu of the same items. The selection is in place before the menu is asked for, as a list
// hands it to its navigator.
#include "BenchHarness.h"
#include "classlib/Forms.h"
#include "classlib/Menus.h"
#include "navora/Navora.h"
#include "navora/Navora.ShellControlHelper.h"
#include "platform/Pidl.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 1000;

} // namespace

int main()
{
    OleInitialize(nullptr);
    bench::ScratchFolder scratch(L"navora-menu-bench");
    std::vector<std::wstring> paths;
    for (int index = 0; index < kItems; ++index) {
        std::filesystem::path path = scratch.Path() / (L"item" + std::to_wstring(index) + L".txt");
        bench::MakeFile(path);
        paths.push_back(path.wstring());
    }
    // Menus are built while the application's form is active, as when a user right-clicks in it.
    classlib::Application().Initialize();
    auto* form = new classlib::TForm(nullptr);
    form->SetCaption(L"Context menu benchmark");
    form->SetBounds(0, 0, 300, 200);
    form->Show();
    classlib::Application().ProcessMessages();
    if (GetActiveWindow() != form->HandleValue())
        std::fprintf(stderr, "The benchmark's form is not the active window\n");
    navora::TNavora navora;
    navora.SetShowErrorMessages(false);
    navora.SetFolder(scratch.Path().wstring());
    platform::ComPtr<IShellFolder> folder = navora.ShellFolder();
    // The children of the folder, parsed once, as a selection holds them.
    std::vector<platform::OwnedPidl> children;
    std::vector<PCUITEMID_CHILD> childPointers;
    for (const std::wstring& path : paths) {
        std::wstring name = std::filesystem::path(path).filename().wstring();
        PIDLIST_RELATIVE child = nullptr;
        folder->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, &child, nullptr);
        children.push_back(platform::OwnedPidl::Adopt(child));
        childPointers.push_back(reinterpret_cast<PCUITEMID_CHILD>(children.back().Get()));
    }
    // The selection as a list hands it to its navigator: items relative to the folder.
    std::vector<navora::IItemIdListPtr> items;
    for (const platform::OwnedPidl& child : children)
        items.push_back(navora::TKivItemIdList::Create(child.Get(), navora::TItemIdListOwnership::iloCopyMemory));

    classlib::TPopupMenu appMenu(nullptr);
    for (const wchar_t* caption : {L"Refresh", L"Select all", L"Settings"}) {
        auto* item = new classlib::TMenuItem(&appMenu);
        item->SetCaption(caption);
        appMenu.Items().Add(item);
    }

    for (const navora::IItemIdListPtr& item : items)
        navora.MultiObjects()->Add(item.Get());
    // What each side builds is kept until the end: building is measured, not the freeing of menus. One
    // round takes a fraction of a millisecond, so many rounds make the medians steady on a busy machine.
    std::vector<std::unique_ptr<classlib::TPopupMenu>> builtMenus;
    std::vector<platform::ComPtr<IContextMenu>> builtShellMenus;
    std::vector<platform::UniqueMenu> rawMenus;
    bench::Compare(
        "Context menu for 1,000 items", "raw GetUIObjectOf + QueryContextMenu of the same items",
        [&] {
            classlib::TMenuItem* anchor = nullptr;
            std::unique_ptr<classlib::TPopupMenu> clone = navora::TShellControlHelper::ClonePopupMenu(&appMenu, anchor);
            platform::ComPtr<IContextMenu> menu = navora.GetUIObject(IID_IContextMenu).As<IContextMenu>();
            HMENU handle = clone->Handle();
            menu->QueryContextMenu(handle, static_cast<UINT>(GetMenuItemCount(handle)), 1, 255, CMF_EXPLORE);
            builtMenus.push_back(std::move(clone));
            builtShellMenus.push_back(std::move(menu));
        },
        [&] {
            platform::UniqueMenu handle(CreatePopupMenu());
            platform::ComPtr<IContextMenu> menu;
            folder->GetUIObjectOf(nullptr, static_cast<UINT>(childPointers.size()), childPointers.data(),
                                  IID_IContextMenu, nullptr, menu.PutVoid());
            menu->QueryContextMenu(handle.Get(), 0, 1, 255, CMF_EXPLORE);
            rawMenus.push_back(std::move(handle));
            builtShellMenus.push_back(std::move(menu));
        },
        41);
    builtMenus.clear();
    rawMenus.clear();
    builtShellMenus.clear();
    classlib::Free(form);
    OleUninitialize();
    return 0;
}
