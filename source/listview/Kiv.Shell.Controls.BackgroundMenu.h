#pragma once
// TKivBackgroundContextMenu: the shell list's own menu for the empty background of the list: view modes,
// sorting by a visible column, refresh, paste, paste shortcut, the "New" sub-menu (folder, shortcut and a
// document of every registered type) and the folder's properties. It talks to its list through
// IKivBackgroundMenuView, so that it needs nothing of the list but what it shows and sets.

#include "classlib/ComCtrls.ListView.h"
#include "classlib/Menus.h"
#include "listview/Kiv.Shell.Controls.NewFileMenu.h"
#include "shell/Kiv.Shell.Types.Actions.h"
#include "shell/Kiv.Shell.Types.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace navora {

// One column of the list as the sort sub-menu shows it.
struct TKivMenuColumn {
    int Index = 0; // the column's index in the list (the sort column's number)
    std::wstring Caption;
    bool Visible = true;
};

// What the background menu needs of the list it serves.
class IKivBackgroundMenuView {
public:
    virtual ~IKivBackgroundMenuView() = default;

    // The list control: owner of the menu's messages, and whose items the new item is looked up in.
    virtual classlib::TCustomListView& ListControl() = 0;
    // The folder the list shows (absolute); null when none.
    virtual IItemIdListPtr FolderIdList() = 0;
    // The view: style (the list control's), thumbnails, extra-large icons in icon view.
    virtual bool Thumbnails() = 0;
    virtual void SetThumbnails(bool Value) = 0;
    virtual bool ShowExtraLargeIcons() = 0;
    // IconSize := ExtraLarge, then ViewStyle := vsIcon.
    virtual void SetShowExtraLargeIcons(bool Value) = 0;
    // The columns in column order.
    virtual std::vector<TKivMenuColumn> MenuColumns() = 0;
    // The sort column's index (-1 without one) and whether the list is sorted by it.
    virtual int SortColumn() = 0;
    virtual bool Sorted() = 0;
    virtual void SetSortColumn(int Value) = 0;
    // Reloads the folder; the new items are in the list when it returns.
    virtual void FullRefresh() = 0;
    virtual bool ShowErrorMessages() = 0;

    // Runs a command on the folder: the list asks its hooks and reports the operation. By default the
    // command runs on FolderIdList.
    virtual bool InvokeCommandOnFolder(const TShellCommand& pCommand);
    // Creates a folder (an empty name lets the shell choose) and with pEditMode starts editing its caption.
    // By default: the shell layer's new-folder rule in FolderIdList, the shell told, FullRefresh and
    // EditNewItem.
    virtual bool CreateDir(const std::wstring& pName, bool pEditMode);
    // Selects the item made at pPath and starts editing its caption. By default the item is found by
    // caption search for pCaption (from the first item, wrapping, again from after each hit that is not
    // it, until an item comes round again); false when none is found.
    virtual bool EditNewItem(const std::wstring& pPath, const std::wstring& pCaption);
    // Shows an error to the user (a message box over the list).
    virtual void ShowErrorMessage(const std::wstring& pMessage);
};

class TKivBackgroundContextMenu : public classlib::TPopupMenu {
public:
    // Owned by the list's parent form; makes sure the shell's new-file data exists and builds the items.
    explicit TKivBackgroundContextMenu(IKivBackgroundMenuView& ListView);
    ~TKivBackgroundContextMenu() override;

    // Brings the items up to date with the list, then shows the menu at the screen point.
    void Popup(int X, int Y) override;
    // The state Popup gives the items, without showing the menu.
    void UpdateItems();

    classlib::TMenuItem* MenuItemNew() const noexcept { return fMenuItemNew; }
    classlib::TMenuItem* MenuItemNewFolder() const noexcept { return fMenuItemNewFolder; }
    classlib::TMenuItem* MenuItemSort() const noexcept { return fMenuItemSort; }
    classlib::TMenuItem* MenuItemFilePaste() const noexcept { return fMenuItemFilePaste; }
    classlib::TMenuItem* MenuItemFilePasteShortcut() const noexcept { return fMenuItemFilePasteShortcut; }
    // Thumbnails, extra-large icons, list, details.
    classlib::TMenuItem* MenuItemView(int pIndex) const { return fMenuItemsView.at(static_cast<std::size_t>(pIndex)); }

    // Creates a document of the item's type in the list's folder (the chosen entry's action).
    void CreateNewFile(const TKivNewFileMenuItem& pItem);

protected:
    virtual void PasteShortcuts();
    // Runs a helper program (command line: program, a blank, parameters); shows "Unable to run ..." when
    // it cannot be started.
    void RunHelper(const std::wstring& pProgram, const std::wstring& pParameters);

private:
    void BuildItems();
    void BuildNewFileItems();
    void UpdateSortItems();
    void UpdateViewChecks();
    std::wstring FolderPath();
    void ShowError(const std::wstring& pMessage);

    IKivBackgroundMenuView& fListView;
    classlib::TMenuItem* fMenuItemNew = nullptr;
    classlib::TMenuItem* fMenuItemNewFolder = nullptr;
    classlib::TMenuItem* fNewFolderLine = nullptr;
    classlib::TMenuItem* fMenuItemFilePaste = nullptr;
    classlib::TMenuItem* fMenuItemFilePasteShortcut = nullptr;
    classlib::TMenuItem* fMenuItemSort = nullptr;
    std::array<classlib::TMenuItem*, 4> fMenuItemsView{};
};

// Makes sure the current user's new-file cache key exists: when it cannot be opened, the shell is asked to
// build it by querying the Desktop's background menu, then the key is tried again up to 15 times, 200 ms
// apart. Where the shell has no new-menu handler the retries are left out.
void EnsureShellNewData();

} // namespace navora
