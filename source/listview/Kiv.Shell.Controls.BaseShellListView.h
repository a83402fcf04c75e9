#pragma once
// The base of the shell list views: a list view in report view with one column per shell property of the
// folder and columns the application defines itself ("custom columns"), their order, visibility and
// widths (remembered per kind of special folder), the header's context menu and the width helpers.
//
// Two positions of a column: its index in the collection is its visual position in the header; its
// SubItemIndex names the slot of every item's data its values are kept in (-1 the caption, n the sub-item
// n). The control's own column number is SubItemIndex + 1.

#include "classlib/ComCtrls.ListView.h"
#include "classlib/Menus.h"
#include "classlib/Set.h"
#include "listview/Kiv.Shell.ViewSettings.h"
#include "navora/Navora.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "threading/Kiv.Threading.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace navora {

class TKivBaseShellListView;
class TKivShellListColumns;

enum TKivShellColumnChange : std::uint8_t { scAdded, scRemoved };
using TKivShellColumnChangedEvent = classlib::TSet<TKivShellColumnChange>;
using TColumnArray = std::vector<TShellColumnId>;

// The highest shell index the width memory keeps.
inline constexpr int kMaxColumnShellIndex = 320;
// HideColumn results.
inline constexpr int kColumnHidden = -1, kColumnIsName = -2, kColumnNotVisible = -3;

class TKivShellListColumn : public classlib::TListColumn {
public:
    explicit TKivShellListColumn(classlib::TListColumns* AOwner);

    int ShellIndex() const noexcept { return FShellIndex; }
    // Re-configures the column for the shell index (when it differs).
    void SetShellIndex(int Value);
    const TShellColumnId& ShColumnId() const noexcept { return FShColumnId; }
    // Re-configures the column for the folder's column of this key (when it differs).
    void SetShColumnId(const TShellColumnId& Value);
    // A shell column is visible while it exists; a custom column can be hidden in place.
    bool Visible() const noexcept { return FShellIndex >= 0 || FVisible; }
    // The owning view's SetColumnVisibility.
    void SetVisible(bool Value);
    int SubItemIndex() const noexcept { return FSubItemIndex; }
    void SetSubItemIndex(int Value) noexcept { FSubItemIndex = Value; }
    int FormerWidth() const noexcept { return FFormerWidth; }
    int FixedPosition() const noexcept { return FFixedPosition; }
    void SetFixedPosition(int Value) noexcept { FFixedPosition = Value; }
    bool SubItemsDirty() const noexcept { return FSubItemsDirty; }
    void SetSubItemsDirty(bool Value) noexcept { FSubItemsDirty = Value; }
    bool IsCustom() const noexcept { return FShellIndex < 0; }

    // The list-column attributes and, from another shell list column, shell index and key.
    void Assign(const classlib::TPersistent& Source) override;
    // The column as a description: shell index, key, width at 96 DPI, alignment and title.
    TColumnInfo GetColumnInfo() const;

    TKivBaseShellListView* View() const noexcept;

private:
    friend class TKivShellListColumns;
    friend class TKivBaseShellListView;
    void Configure(int pShellIndex, int pWidth);

    int FShellIndex = -1;
    int FSubItemIndex = -1;
    int FFormerWidth = 100;
    bool FVisible = true;
    bool FSubItemsDirty = false;
    int FFixedPosition = -1;
    bool FRemove = false;
    TShellColumnId FShColumnId;
};

// Typed access to the view's columns, with the rules of shell and custom columns.
class TKivShellListColumns {
public:
    explicit TKivShellListColumns(TKivBaseShellListView* AOwner);

    TKivBaseShellListView* Owner() const noexcept { return fOwner; }
    int Count() const noexcept;
    TKivShellListColumn* Items(int Index) const;
    TKivShellListColumn* operator[](int Index) const { return Items(Index); }

    // A custom column with the next free PID (the PID is used up only when the column was made).
    TKivShellListColumn* Add();
    // A custom column of key CreateCustomId(pPid), appended with the next data slot; a PID already used
    // raises EArgumentException "pPid must be unique.".
    TKivShellListColumn* Add(int pPid);
    // Shows the column (SetColumnVisibility); the column at the returned position, or null.
    TKivShellListColumn* Show(const TShellColumnId& pShellColumnId);
    // Removes the column at Index and its data from every item; no event.
    void Delete(int Index);
    // Hides the column (SetColumnVisibility); a custom column is only hidden.
    void Delete(const TShellColumnId& pShellColumnId);
    void Clear();
    void Move(int CurIndex, int NewIndex);
    // The column under a client point of the control (its item's row), or null.
    TKivShellListColumn* ColumnAtPos(int x, int y);
    void StoreCurrentColumnOrder();
    // Puts the columns of the stored order first, in that order.
    void ResetStoredColumnOrder();
    TKivShellListColumn* GetColumnByShellIndex(int p_ShellIndex) const;
    TKivShellListColumn* GetColumnBySHColumnId(const TShellColumnId& p_ShColId) const;
    // Whether a column after the first is a custom one.
    bool HasExtraFields() const;
    bool IsCustomColumn(int p_Index) const;
    // "\r\n<index>: <caption>, SubItemIndex: <n>" per column.
    std::wstring ToString() const;

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const;

private:
    friend class TKivBaseShellListView;
    classlib::TListColumns& List() const;
    // Appends a column and gives it the next data slot.
    TKivShellListColumn* AppendColumn();

    TKivBaseShellListView* fOwner;
    int fNextColumnId = 0;
    TColumnArray fColumnOrder;
};

// An item of the header menu: switches one column.
class TKivHeaderMenuItem : public classlib::TMenuItem {
public:
    explicit TKivHeaderMenuItem(classlib::TComponent* AOwner) : classlib::TMenuItem(AOwner) {}

    // Checked when visible, checks itself on click; the Name column's item is disabled.
    static TKivHeaderMenuItem* CreateMenuItem(classlib::TPopupMenu* pMenu, const std::wstring& pCaption, bool pVisible,
                                              const TShellColumnId& pShColId, classlib::TNotifyEvent pOnClick);
    static TKivHeaderMenuItem* FindBySHColId(classlib::TPopupMenu* pMenu, const TShellColumnId& pShColID);

    const TShellColumnId& ColumnId() const noexcept { return fColumnId; }
    // A sticky item stays in the menu when its secondary column is hidden (the pack never sets it).
    bool Sticky() const noexcept { return fSticky; }
    void SetSticky(bool Value) noexcept { fSticky = Value; }

private:
    TShellColumnId fColumnId;
    bool fSticky = false;
};

using TOnBeforeShellColumnChanged = std::function<void(TKivBaseShellListView* Sender, const TShellColumnId& ColumnID,
                                                       const TKivShellColumnChangedEvent& Event, bool& AllowChange)>;
using TOnAfterShellColumnChanged = std::function<void(TKivBaseShellListView* Sender, const TShellColumnId& ColumnID,
                                                      const TKivShellColumnChangedEvent& Event)>;
using TOnGetColumnInfo = std::function<void(TKivBaseShellListView* Sender, const TShellColumnId& pColumnId,
                                            TColumnInfo& pColumnInfo)>;
// The column selection dialog behind the header menu's "Additional..." entry: true when the user chose;
// `pSelected` and `pDeselected` then hold the keys to show and to hide.
using TColumnSelectionHook = std::function<bool(TKivBaseShellListView* pView, TColumnArray& pSelected,
                                                TColumnArray& pDeselected)>;

class TKivBaseShellListView : public classlib::TCustomListView {
public:
    explicit TKivBaseShellListView(classlib::TComponent* AOwner);
    ~TKivBaseShellListView() override;

    TKivShellListColumns& Columns() noexcept { return fShellColumns; }
    TNavora& Navora() noexcept { return *fNavora; }
    // The store of the columns and sort per folder (TPerSpecialFolderViewSettings unless set).
    IKivViewSettings* ViewSettings() const noexcept { return fViewSettings.Get(); }
    void SetViewSettings(IKivViewSettingsPtr Value);
    // Shows the folder: opens its view settings and creates its columns.
    void SetRootFolder(IItemIdList* pFolder);
    // Where the folder's columns and their descriptions come from (a TKivShellColumnProvider unless set).
    IKivShellColumnProvider* ColumnProvider() const noexcept { return fColumnProvider.Get(); }
    void SetColumnProvider(IKivShellColumnProviderPtr Value);
    IItemIdList* RootFolder() const;
    bool Details() const noexcept { return ViewStyle() == classlib::vsReport; }

    // The position of the column after showing it (-1: the folder has no such column), or the result of
    // hiding it (-1 hidden, -2 the Name column, -3 no visible column of that key). Never raises.
    virtual int SetColumnVisibility(const TShellColumnId& pColumnID, bool pVisible);
    virtual std::intptr_t GetColumnPosition(const TShellColumnId& pColumnID);
    bool IsColumnVisible(const TShellColumnId& pColumnID);
    TColumnArray GetVisibleColumns();
    // Forgets the columns and remembered widths of the current kind of folder and creates them again.
    void ResetColumns();
    // (Re)creates the shell columns from the view settings, then lets OnCreateColumns add custom ones.
    virtual void CreateColumns();
    virtual void FullRefresh();
    // Sizes the columns to their contents (report view) or the list view's column (list view).
    void AutoAdjustColumnWidths(int pMinWidth, int pMaxWidth);
    // Writes the widths of the shell columns into the memory of the current kind of folder.
    virtual void StoreColumnWidths();
    // Before another folder is shown: the widths, and the shell columns shown into the view settings.
    virtual void StoreColumns();

    int DefaultColumnWidth() const noexcept { return fDefaultColumnWidth; }
    void SetDefaultColumnWidth(int Value);
    int AutoSizeColumn() const noexcept { return fAutoSizeColumn; }
    void SetAutoSizeColumn(int Value);
    bool ShowHeaderContextMenu() const noexcept { return fShowHeaderContextMenu; }
    void SetShowHeaderContextMenu(bool Value) noexcept { fShowHeaderContextMenu = Value; }
    bool NameColumnFixed() const noexcept { return fNameColumnFixed; }
    void SetNameColumnFixed(bool Value) noexcept { fNameColumnFixed = Value; }

    // The header menu, built when it does not exist or is empty; it is discarded after each change of a
    // column's visibility.
    classlib::TPopupMenu* HeaderMenu();
    // The DPI the column widths are scaled to: the parent form's monitor's, else the screen's.
    int ViewDpi() const;
    int ScaleUp(int pWidth) const;
    int ScaleDown(int pWidth) const;
    // Cancels delayed column work (retries of AutoAdjustColumnWidths); a new token serves later calls.
    void CancelPendingWork() { fCancellationToken.Reset(); }
    // Applies AutoSizeColumn now.
    void ApplyAutoSizeColumn();
    // Shows the sort column's arrow in its header (from the view settings) and no arrow in the others.
    virtual void UpdateSortArrows();

    TOnBeforeShellColumnChanged OnBeforeShellColumnChanged;
    TOnAfterShellColumnChanged OnAfterShellColumnChanged;
    TOnGetColumnInfo OnGetColumnInfo;
    classlib::TNotifyEvent OnCreateColumns;
    // Filled by the column selection dialog.
    TColumnSelectionHook OnSelectColumns;

protected:
    friend class TKivShellListColumn;
    friend class TKivShellListColumns;

    std::unique_ptr<classlib::TListColumn> CreateListColumn() override;
    void ColRightClick(classlib::TListColumn* Column, classlib::TPoint Point) override;
    void WndProc(classlib::TMessage& Message) override;

    virtual int ShowColumn(const TShellColumnId& pColumnID);
    virtual int HideColumn(const TShellColumnId& pColumnID);
    // Rebuilds the collection in data order when a column is marked for removal or out of slot order.
    void RefreshColumns();
    // The step after the list made its shell columns: OnCreateColumns, then custom columns left of the
    // right-most shell column keep their place.
    void DoAfterCreateColumns();
    // Applies a description to a column (OnGetColumnInfo first).
    void ApplyColumnInfo(TKivShellListColumn* pColumn, TColumnInfo pInfo);
    // The position a column goes to among the others.
    int InsertionPosition(TKivShellListColumn* pColumn);
    // The header menu's entries and their clicks.
    void BuildHeaderMenu();
    void HeaderMenuItemClick(classlib::TObject* Sender);
    virtual void DoAdditionalColumns();
    // The column selection dialog over this view: the folder's columns, the custom ones, the visible ones
    // checked. True when the user chose OK; the keys to show and to hide are then in the arrays.
    bool ExecuteColumnSelectionDialog(TColumnArray& pSelected, TColumnArray& pDeselected);
    virtual void DoBeforeShellColumnChanged(const TShellColumnId& pColumnID, const TKivShellColumnChangedEvent& pEvent,
                                            bool& pAllowChange);
    virtual void DoAfterShellColumnChanged(const TShellColumnId& pColumnID, const TKivShellColumnChangedEvent& pEvent);
    virtual void DoGetColumnInfo(const TShellColumnId& pColumnId, TColumnInfo& pColumnInfo);
    virtual void DoCreateColumns();

    // The item's identity, for filling a shown column's values; the base view's items have none.
    virtual IItemIdListPtr ItemIdListOf(classlib::TListItem* Item);
    // Whether the item's data was loaded (its values are kept in its slots).
    virtual bool ItemDataFilled(classlib::TListItem* Item);
    // Removes the value kept for sorting in a data slot of the item (later values move down).
    virtual void DeleteItemValue(classlib::TListItem* Item, int pSlot);
    // Whether the shown rows still lack their data (AutoAdjustColumnWidths waits for them).
    virtual bool VisibleRowsPending();

    TKivShellFolder CurrentSpecialFolder() const;
    void ResetColumnMemory(TKivShellFolder pKind);

private:
    void RemoveColumnAndData(int pIndex);
    // Whether a header drag that ends now must be cancelled to keep the Name column first.
    bool NameFixedDragCancelled(int pDraggedControlColumn);
    // Menus and items that a click of their own discarded are freed later, never inside the click.
    void DiscardHeaderMenu();
    void DiscardHeaderMenuItem(classlib::TMenuItem* pItem);
    void FreeDiscardedMenus();

    TKivShellListColumns fShellColumns;
    std::unique_ptr<TNavora> fNavora;
    IKivViewSettingsPtr fViewSettings;
    IKivShellColumnProviderPtr fColumnProvider;
    // The description the next column made by CreateListColumn starts with (applied before the control
    // gets the column, so that it is inserted once with its caption, width and alignment).
    TColumnInfo* fPendingColumnInfo = nullptr;
    std::unique_ptr<classlib::TPopupMenu> fDiscardedMenu;
    std::vector<std::unique_ptr<classlib::TMenuItem>> fDiscardedItems;
    // Clicks of the header menu under way: their menu and item must outlive them.
    int fMenuClickDepth = 0;
    // Delayed calls check it: the view may be gone when they run.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    // The DPI while a batch of columns is made (asking the display for it costs a round trip each time).
    int fBatchDpi = 0;
    // Per kind of folder and shell index: -3 nothing, < 0 the negated width of a hidden column, 0 consumed,
    // > 0 a stored width.
    std::array<std::array<int, kMaxColumnShellIndex + 1>, ShellFolderCount> fColumnWidth{};
    std::array<bool, ShellFolderCount> fColumnsPropertiesForSpecialFolder{};
    std::unique_ptr<classlib::TPopupMenu> fHeaderMenuStrip;
    bool fNameColumnFixed = true;
    int fAutoSizeColumn = -1;
    int fDefaultColumnWidth = -1;
    bool fShowHeaderContextMenu = true;
    bool fDestroying = false;
    CancellationToken fCancellationToken;
};

} // namespace navora
