#pragma once
// The base of the shell list views: a list view in report view with one column per shell property of the
// folder and columns the application defines itself ("custom columns"), their order, visibility and
// widths (remembered per kind of special folder), the header's context menu and the width helpers.
//
// Two positions of a column: its index in the collection is its visual position in the header; its
// SubItemIndex names the slot of every item's data its values are kept in (-1 the caption, n the sub-item
// n). The control's own column number is SubItemIndex + 1.

#include "classlib/ComCtrls.ListView.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Graphics.h"
#include "classlib/Inbox.h"
#include "classlib/Menus.h"
#include "classlib/Set.h"
#include "classlib/StyleHooks.h"
#include "coupling/ShellLink.h"
#include "listview/Kiv.Shell.Controls.BaseShellListView.Items.h"
#include "listview/Kiv.Shell.Controls.SelectionStateImageList.h"
#include "listview/Kiv.Shell.ViewSettings.h"
#include "navora/Navora.DropEffects.h"
#include "navora/Navora.h"
#include "navora/Navora.SystemImageList.h"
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

// How check boxes behave: none; the item's own state; the shell link's selection list; checked while
// selected.
enum class TKivCheckMode : std::uint8_t { None, Simple, SelectionList, AutoCheckSelect };
enum class TKivIconSize : std::uint8_t { Small, Large, ExtraLarge, Jumbo };
enum TKivListItemAction : std::uint8_t { shiPathCheckSucceeded, shiPathCheckFailed, shiDataLoaded };

using TOnCheckStateChanged = std::function<void(classlib::TObject* sender, int ItemIndex, const std::wstring& Path,
                                                TKivSelectionState CheckState)>;
using TOnThumbnailUpdated =
    std::function<void(classlib::TObject* sender, classlib::TListItem* item, classlib::TBitmap*& ThumbnailBitmap)>;
// The data object a drag out of a shell control is about to carry (replace it, or null to cancel).
using TOnBeforeShellDragEvent =
    std::function<void(classlib::TObject* sender, platform::ComPtr<IDataObject>& DraggedFiles)>;
using TOnListItemEvent = std::function<void(classlib::TObject* Sender, TKivCheckableListItem* pItem,
                                            const TKivListItemAction& pListItemEvent)>;

// Brings a thumbnail to a cell of pWidth x pHeight without scaling: bottom-aligned (a taller bitmap loses
// rows at its top, a shorter one gains rows of pFill above it) and centred horizontally (columns added on
// the left or cut from it, then the right padded or cut); framed in pBorder unless that is clNone.
std::unique_ptr<classlib::TBitmap> FitThumbnailToCell(classlib::TBitmap& pBitmap, int pWidth, int pHeight,
                                                      classlib::TColor pFill, classlib::TColor pBorder);

// The view's hook under a custom style (registered for the view at start-up): after each header section
// is painted it draws a grey arrow centred at the section's top edge, pointing up for an ascending and
// down for a descending sort (4 pixels at 96 DPI, 2 more for every section but the first).
class TKivListViewStyleHook : public classlib::TStyleHook {
public:
    explicit TKivListViewStyleHook(classlib::TWinControl* AControl) : classlib::TStyleHook(AControl) { }

protected:
    void WndProc(classlib::TMessage& Message, bool& Handled) override;

private:
    void DrawSortArrow(const NMCUSTOMDRAW& pDraw);
};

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
    // The base part of a full refresh: the view's work is cancelled under a new token and the sort arrows are
    // drawn again 300 ms later.
    void RestartViewWork();
    // Applies AutoSizeColumn now.
    void ApplyAutoSizeColumn();
    // Shows the sort column's arrow in its header (from the view settings) and no arrow in the others.
    virtual void UpdateSortArrows();

    // ----- Items, check boxes, selection, sorting (BaseShellListView.Items.cpp, .Sorting.cpp, .CheckBoxes.cpp)
    // Check boxes drawn from a TKivSelectionStateImageList (the item's check state is its state image).
    bool Checkboxes() const noexcept { return fCheckBoxes; }
    void SetCheckboxes(bool Value) override;
    TKivCheckMode CheckMode() const noexcept { return fCheckMode; }
    void SetCheckMode(TKivCheckMode Value);
    TKivShellLink* ShellLink() const noexcept { return fShellLink; }
    // Unregisters the view from the link it had and registers it with this one.
    void SetShellLink(TKivShellLink* Value);
    // The view as the link sees it.
    IKivShellControl* ShellControl() noexcept { return &fLinkControl; }
    // What a shell link asks of the view (BaseShellListView.Link.cpp).
    virtual void LinkPathChanged(IItemIdList* pItemIdList);
    virtual void LinkFileChanged(IItemIdList* FolderPIDL, IItemIdList* FilePIDL);
    // The selection as the link asks for it (the base: none), and a linked control's new name filter (the
    // base ignores it).
    virtual IItemIdListCollectionPtr LinkSelectedElements();
    virtual void LinkFilterChanged(const std::wstring& pFilter);
    virtual void Refresh(TRefreshLevel pRefreshLevel);
    virtual void SmartRefresh();
    virtual bool GoUp();
    // Milliseconds between a selection change and its report; < 1 reports at once.
    int ChangeDelay() const noexcept { return static_cast<int>(fChangeTimer->Interval()); }
    void SetChangeDelay(int Value);
    bool IgnoreChanges() const noexcept { return fIgnoreChanges; }
    void SetIgnoreChanges(bool Value) noexcept { fIgnoreChanges = Value; }
    bool IsEmpty() const noexcept { return Items().Count() == 0; }
    // False outside 0..Count - 1.
    bool IsItemSelected(int pIndex) const;
    void SelectAll() override;
    classlib::TListItem* FindCaption(int StartIndex, const std::wstring& Value, bool Partial, bool Inclusive,
                                     bool Wrap) const override;
    // The view's own update bracket around the items' one.
    virtual void BeginViewUpdate();
    virtual void EndViewUpdate();
    bool IsUpdating() const noexcept { return fIsUpdating > 0; }
    // Fills the item's texts and values of every column (the base: synchronously through the navigator).
    virtual void FillSubItems(TKivCheckableListItem* pItem, int pIndex);
    // Reads the item's texts and values of the shell columns on the pool, under the item's token; the
    // main thread only stores them (through the inbox). Once per item until it is reset.
    void LoadSubItemsAsync(TKivCheckableListItem* pItem);
    virtual void GetItemData(TKivCheckableListItem* pItem);
    // Appends empty texts until there is one per column after the first, and sizes the values alike.
    virtual void PadSubItems(TKivCheckableListItem* pItem);
    virtual void DoCheckStateChanged(TKivCheckableListItem* pItem);
    // Texts an item holds beyond the columns go into the custom columns, in column order.
    virtual void DistributeCustomValues(TKivCheckableListItem* pItem);
    virtual void DoListItemEvent(TKivCheckableListItem* pItem, TKivListItemAction pAction);

    // Sorting: -1 turns it off; another index must name a column.
    int GetSortColumn();
    virtual void SetSortColumn(int Value);
    bool ReverseSortOrder();
    virtual void SetReverseSortOrder(bool Value);
    void Sort(const TShellColumnId& pColumn, int pDirection);
    void Sort();
    bool IsSorted() const noexcept { return fIsSorted; }
    const TColumnInfo& SortColInfo() const noexcept { return fSortColInfo; }
    // 1 ascending, 255 descending; 0 before the first sort.
    std::uint8_t CachedSortOrder() const noexcept { return fCachedSortOrder; }
    // The compare callback of the view's sort (the list sets its own).
    void SetCustomCompareFunc(classlib::TLVCompare Value) { fCustomCompareFunc = std::move(Value); }
    // Two shell items of this view by the sort column (ascending; folders are ordered by the caller).
    int CompareItems(TKivShellListItem* pItem1, TKivShellListItem* pItem2);

    // ----- Thumbnails and in-place renaming (BaseShellListView.Thumbnails.cpp, .Rename.cpp)
    bool Thumbnails() const noexcept { return fThumbnails; }
    virtual void SetThumbnails(bool Value);
    int ThumbnailWidth() const noexcept { return fThumbNailImages->Width(); }
    int ThumbnailHeight() const noexcept { return fThumbNailImages->Height(); }
    void SetThumbnailWidth(int Value);
    void SetThumbnailHeight(int Value);
    classlib::TColor ThumbnailBorderColor() const noexcept { return fThumbnailBorderColor; }
    void SetThumbnailBorderColor(classlib::TColor Value) noexcept { fThumbnailBorderColor = Value; }
    classlib::TCustomImageList& ThumbnailImages() noexcept { return *fThumbNailImages; }
    // A thumbnail work item's bitmap for the item (taken over).
    virtual void ThumbnailReady(classlib::TBitmap* pBitmap, int pImageIndex, classlib::TListItem* pItem);
    virtual void DoThumbnailUpdated(classlib::TListItem* pItem, classlib::TBitmap*& pBitmap);
    void SetViewStyle(classlib::TViewStyle Value) override;
    // Starts editing the selected item's caption, all of it selected.
    virtual void EditSelected();
    // Selects the caption editor's text before the last "." (when that dot is not the first character).
    virtual void SelectNameWithoutExtension();

    // ----- Icons (BaseShellListView.Viewers.cpp; sizes and resolution: BaseShellListView.Dpi.cpp)
    TKivIconSize IconSize() const noexcept { return fIconSize; }
    // The system image list of that size, at the view's resolution, becomes the large images.
    void SetIconSize(TKivIconSize Value);
    // A change of resolution: the check-box pictures and the system image lists are made anew for it, a
    // positive IconSpacing is scaled, and the sort arrows are drawn again 300 ms later.
    void ScaleForPPI(int NewPPI) override;

    // ----- Fonts and styles (BaseShellListView.Style.cpp)
    // The Explorer's font (the shell's icon-title font) when the view's properties are loaded, or when
    // its window is first made; ParentFont turns it off.
    bool UseSystemFont() const noexcept { return fUseSystemFont; }
    void SetUseSystemFont(bool Value);
    // The parent's font; True turns UseSystemFont off.
    void SetParentFont(bool Value);
    int IconSpacing() const noexcept { return fIconSpacing; }
    void SetIconSpacingValue(int Value);
    // An icon work item's result for the item.
    virtual void SetItemImage(int pIconIndex, TKivIconType pIconType, classlib::TListItem* pItem);
    // An item work item's result (its tag is the item); the base takes nothing from it.
    virtual void ItemDataLoaded(const platform::ComPtr<IItemIdListWorkItem>& pWorkItem);
    // The viewers work items report to (uncounted: results are cancelled with the item they are for, whose
    // pointer is the tag).
    IIconViewer* IconViewer() noexcept { return &fViewers; }
    IThumbnailViewer* ThumbnailViewer() noexcept { return &fViewers; }
    IItemIDListViewer* ItemIdListViewer() noexcept { return &fViewers; }
    ICheckBoxViewer* CheckBoxViewer() noexcept { return &fViewers; }
    // A check-box work item's result: the item's state in the shell link's selection list.
    virtual void CheckStateResolved(TKivCheckableListItem* pItem, TKivSelectionState pState);
    // Loads the check state of an item being shown (not of a disabled one): with check boxes in
    // SelectionList mode and a shell link, a check-box work item under the item's token reads it from the
    // link's selection list; an item without a state meanwhile (or otherwise) gets ssUnChecked.
    void LoadCheckState(TKivCheckableListItem* pItem);

    // ----- Background results (BaseShellListView.Viewers.cpp)
    // What the viewers receive waits in one inbox until the main thread applies it, a time slice at a
    // time. Each navigation and each clearing of the items starts a new generation: a result of work that
    // an item asked for in an earlier one is dropped, and so is one for an item deleted meanwhile.
    std::uint32_t Generation() const noexcept { return fGeneration; }
    void NewGeneration();
    // The item's token for work queued for it now; its results belong to the current generation.
    platform::ComPtr<ICancellationIndicator> RequestToken(TKivCheckableListItem* pItem);
    classlib::TInboxBase& ResultInbox() const noexcept { return *fResultInbox; }
    // A new inbox with these options (a test's own clock and scheduler); what waited is dropped.
    void SetResultInboxOptions(classlib::TInboxOptions pOptions);
    // The caption the item shows (a descendant may change it).
    virtual void GetItemName(TKivCheckableListItem* pItem, std::wstring& pName);
    // Gives an item without a caption its name (rows get theirs when first painted; BaseShellListView.Search.cpp).
    void LoadCaption(TKivCheckableListItem* pItem) const;
    // The item's name in its folder (the view's folder asked for its own children); empty when the shell
    // has none.
    std::wstring ItemDisplayName(TKivCheckableListItem* pItem);
    // Whether the item is a direct child of the folder the view shows.
    bool IsChildOfRoot(IItemIdList* pItemIdList) const;

    // ----- Drag and drop, context menus, window state (BaseShellListView.DragDrop.cpp)
    bool OleDragDrop() const noexcept { return fOleDragDrop; }
    void SetOleDragDrop(bool Value) noexcept { fOleDragDrop = Value; }
    // The effect forced on drags out of the view and drops into it; deDefault lets the allowed sets decide.
    TKivDropEffect CopyMode() const noexcept { return fCopyMode; }
    void SetCopyMode(TKivDropEffect Value) noexcept { fCopyMode = Value; }
    // Both sets are normalised (NormaliseDropEffects: a newly added deNone or deDefault becomes the whole set,
    // other effects added to a set holding one of them drop it), and CopyMode goes back to deDefault.
    TKivDropEffects AllowedDragEffects() const noexcept { return fAllowedDragEffects; }
    virtual void SetAllowedDragEffects(TKivDropEffects Value);
    TKivDropEffects AllowedDropEffects() const noexcept { return fAllowedDropEffects; }
    virtual void SetAllowedDropEffects(TKivDropEffects Value);
    // A shell drag of the selected items but " .. ", started with that button: the effects allowed are
    // those of CopyMode or AllowedDragEffects that every item can do; the folder gives the data object,
    // OnBeforeShellDrag may replace it (null cancels). The result goes to DoOperation.
    virtual void StartShellDrag(classlib::TMouseButton pButton);
    // The mouse-key bit (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON) of the drag under way from this view; 0 when none.
    int DragButton() const noexcept { return fDragButton; }
    // The drag loop's question: Escape or another button cancels, releasing the dragging one drops.
    HRESULT QueryContinueDrag(BOOL pEscapePressed, DWORD pKeyState) const noexcept;
    // What the view tells after it performed a shell operation itself (rename, drag, drop, delete, paste):
    // removes deleted items when nothing else will, keeps the link's selection list and controls up to
    // date, and fires OnOperation when files are given.
    virtual void DoOperation(TKivShellOperations pOperations, const classlib::TStrings& pFiles,
                             const std::wstring& pDestination);
    classlib::TStrings& DroppedFiles() noexcept { return fDroppedFiles; }
    // The drop-target operations of the window; the base shows the drag image and accepts nothing.
    virtual void DragEnter(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect);
    virtual void DragOver(DWORD pKeyState, POINTL pPoint, DWORD& pEffect);
    virtual void DragLeave();
    virtual void Drop(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect);
    // The Explorer style of the window (applied at once).
    bool UseSystemStyles() const noexcept { return fUseSystemStyles; }
    void SetUseSystemStyles(bool Value)
    {
        fUseSystemStyles = Value;
        SetExplorerTheme(Value);
    }
    bool ShellContextMenu() const noexcept { return fContextMenu; }
    void SetShellContextMenu(bool Value) noexcept { fContextMenu = Value; }
    // The item's shell menu at a screen point; the base shows none.
    virtual std::wstring ShowContextMenu(const classlib::TPoint& p);
    // The folder's background menu; false when the view has none.
    virtual bool ShowBackgroundMenu(const classlib::TPoint& p);
    // Around a re-creation of the window; the base only clears the restore mark.
    virtual void SaveState();
    virtual void RestoreState();
    bool RestoreStateNeeded() const noexcept { return fRestoreStateNeeded; }

    TOnCheckStateChanged OnCheckStateChanged;
    TItemIdListEvent OnSelectionChanged;
    TOnSort OnSort;
    TOnThumbnailUpdated OnThumbnailUpdated;
    TOnOperation OnOperation;
    // Before a drag out of the view runs: may replace the data object, or set it to null to cancel.
    TOnBeforeShellDragEvent OnBeforeShellDrag;

    TOnBeforeShellColumnChanged OnBeforeShellColumnChanged;
    TOnAfterShellColumnChanged OnAfterShellColumnChanged;
    TOnGetColumnInfo OnGetColumnInfo;
    classlib::TNotifyEvent OnCreateColumns;
    // Filled by the column selection dialog.
    TColumnSelectionHook OnSelectColumns;

protected:
    friend class TKivShellListColumn;
    friend class TKivShellListColumns;

    // ----- Items, check boxes, selection, sorting
    std::unique_ptr<classlib::TListItem> CreateListItem() override;
    void DoSelectItem(classlib::TListItem* Item, bool Selected) override;
    void ToggleCheck(classlib::TListItem* Item) override;
    // Clicks on check boxes and Space; true when the message was handled.
    bool HandleItemMessage(classlib::TMessage& Message);
    // Reports the selection of this moment (the change timer's end, or at once).
    virtual void DoSelectionChange(bool pFromTimer);
    virtual void DoSort(LPARAM lParam);
    int DefaultCompare(classlib::TListItem* Item1, classlib::TListItem* Item2);
    void Edit(classlib::TListItem* Item, std::wstring& S, bool& Accept) override;
    bool CanEdit(classlib::TListItem* Item) override;
    void DoData(classlib::TListItem* Item) override;
    void DoGetImageIndex(classlib::TListItem* Item) override;
    void CreateWnd() override;
    bool IsCustomDrawn() const override;
    bool CustomDrawItem(classlib::TListItem* Item, classlib::TCustomDrawState State,
                        classlib::TCustomDrawStage Stage) override;
    void Notification(classlib::TComponent* AComponent, classlib::TOperation Operation) override;
    void DestroyWnd() override;
    void ItemsCleared() override;
    bool HandleContextMenu(classlib::TMessage& Message);
    void RegisterDropTarget();
    void RevokeDropTarget();
    // The control's begin-drag notice (left or right button): a shell drag with OleDragDrop.
    void DoBeginDrag(classlib::TListItem* Item, classlib::TMouseButton Button) override;
    virtual void DoBeforeShellDrag(platform::ComPtr<IDataObject>& pDataObject);
    // Whether the view learns of deleted items by itself (the list: its change notifier); when not, the
    // operation handler removes the selected items after a delete.
    virtual bool SeesOwnDeletions() { return false; }
    // The timers of renaming (select the name part, edit again); true when it was one of them.
    bool HandleEditTimer(WPARAM pTimer);
    // The thumbnail list becomes the large images; every item loads its data again.
    void ReplaceByThumbnailList();
    // The system image lists at CurrentPPI as small images and, unless the application gave its own (or
    // pForceLarge), as large images of IconSize.
    void ApplySystemImages(bool pForceLarge);
    // Brings the view's own scaled system lists up to date with icons the shell added (before painting).
    void UpdateScaledImages();
    // Shows the sort arrows again 300 ms later, unless the view's token is cancelled first.
    void RedrawSortArrowsLater();
    // The Explorer font unless the parent's serves; the remembered double buffering; large system icons
    // in icon view.
    void Loaded() override;

    TOnListItemEvent fOnListItemEvent;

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

    // ----- Items, check boxes, selection, sorting
    // What a sort decides once rather than per comparison.
    struct TSortContext {
        bool fActive = false;
        int fColumn = -1;
        int fSlot = -1;
        bool fByValues = false;
        bool fByText = false;
        bool fByShell = false;
        bool fCustom = false;
    };
    // The work items' viewers: not counted (the view outlives every result it lets through).
    class TViewers : public IIconViewer, public IThumbnailViewer, public IItemIDListViewer, public ICheckBoxViewer {
    public:
        explicit TViewers(TKivBaseShellListView* pView) : fView(pView) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        void STDMETHODCALLTYPE SetItemImage(int pIconIndex, TKivIconType pIconType, std::intptr_t pTag) override;
        void STDMETHODCALLTYPE ThumbnailReady(classlib::TBitmap* pBitmap, int pIndex, std::intptr_t pTag) override;
        void STDMETHODCALLTYPE ItemDataLoaded(const platform::ComPtr<IItemIdListWorkItem>& pWorkItem) override;
        void STDMETHODCALLTYPE CheckStateResolved(TCheckBoxWorkItem* pWorkItem) override;

    private:
        TKivBaseShellListView* fView;
    };
    TViewers fViewers{this};
    // A viewer's result on its way to the main thread's next drain.
    enum class TResultKind : std::uint8_t { Icon, Thumbnail, ItemData, CheckState, Texts };
    struct TColumnText {
        TShellColumnId Key;
        std::wstring Text;
        platform::OwnedVariant Value;
    };
    struct TViewResult {
        TResultKind Kind = TResultKind::Icon;
        std::uint32_t Generation = 0;
        // Alive while Token is not cancelled: an item cancels its token when it is destroyed.
        TKivCheckableListItem* Item = nullptr;
        platform::ComPtr<ICancellationToken> Token;
        int Index = -1;
        TKivIconType IconType = TKivIconType::itNormal;
        TKivSelectionState State = TKivSelectionState::ssUnused;
        std::unique_ptr<classlib::TBitmap> Bitmap;
        platform::ComPtr<IItemIdListWorkItem> WorkItem;
        std::vector<TColumnText> Texts;
    };
    void StoreTexts(TKivCheckableListItem* pItem, std::vector<TColumnText>& pTexts);
    // Takes a viewer's result for the item of a work item's tag (main thread, the item alive).
    void PushResult(TViewResult pResult, std::intptr_t pTag);
    void ApplyResult(TViewResult& pResult);
    void MakeResultInbox(classlib::TInboxOptions pOptions);
    std::shared_ptr<classlib::TInbox<TViewResult>> fResultInbox;
    std::uint32_t fGeneration = 1;
    // Reads the items' columns (FillSubItems).
    std::unique_ptr<TNavora> fItemNavora;
    class TLinkControl : public IKivMultiSelectShellControl, public IKivSupportsFilter {
    public:
        explicit TLinkControl(TKivBaseShellListView* pView) : fView(pView) {}
        IItemIdListCollectionPtr STDMETHODCALLTYPE GetSelectedElements() override;
        void STDMETHODCALLTYPE LinkFilterChanged(const std::wstring& Filter) override;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        void STDMETHODCALLTYPE SetShellLink(TKivShellLink* pShellLink) override;
        TKivShellLink* STDMETHODCALLTYPE ShellLink() override;
        void STDMETHODCALLTYPE LinkPathChanged(IItemIdList* pItemIdList) override;
        void STDMETHODCALLTYPE LinkFileChanged(IItemIdList* FolderPIDL, IItemIdList* FilePIDL) override;
        void STDMETHODCALLTYPE SelectAll() override;
        void STDMETHODCALLTYPE Refresh(TRefreshLevel pRefreshLevel, IItemIdList* pItemIdList) override;
        bool STDMETHODCALLTYPE GoUp() override;

    private:
        TKivBaseShellListView* fView;
    };
    TLinkControl fLinkControl{this};
    class TDropTarget : public IDropTarget {
    public:
        explicit TDropTarget(TKivBaseShellListView* pView) : fView(pView) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                            DWORD* pdwEffect) override;
        HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
        HRESULT STDMETHODCALLTYPE DragLeave() override;
        HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

    private:
        TKivBaseShellListView* fView;
    };
    TDropTarget fDropTarget{this};
    platform::ComPtr<IDataObject> fDroppedDataObject;
    platform::ComPtr<IDropTargetHelper> fDropTargetHelper;
    classlib::TStringList fDroppedFiles;
    TKivCheckableListItem* fDropItem = nullptr;
    std::uint64_t fLastAutoScroll = 0;
    TKivDropEffects fAllowedDragEffects{deDefault};
    TKivDropEffects fAllowedDropEffects{deDefault};
    int fDropButton = 0;
    int fDragButton = 0;
    TKivDropEffect fCopyMode = deDefault;
    bool fOleDragDrop = true;
    bool fDropRegistered = false;
    bool fContextMenu = true;
    bool fUseSystemStyles = true;
    bool fRestoreStateNeeded = false;
    void NotifyLinkOfSelection(IItemIdList* pItemIdList);
    TKivIconSize fIconSize = TKivIconSize::Large;
    // The system lists scaled for a resolution other than the system's (the shared ones serve that).
    std::unique_ptr<TKivSystemImageList> fSmallSystemImages;
    std::unique_ptr<TKivSystemImageList> fLargeSystemImages;
    bool fUseSystemFont = true;
    bool fSystemFontApplied = false;
    // DoubleBuffered as the application set it, while a freely scaled large list keeps it off.
    bool fCurrentDoubleBuffered = true;
    bool fBufferingSuspended = false;
    void InitItemsPart();
    void ApplyCheckboxes();
    TSortContext MakeSortContext();
    bool SortByKeys();
    TSortContext fSortContext;
    // The folder fSortColInfo was read for.
    IItemIdListPtr fSortInfoFolder;
    std::unique_ptr<classlib::TTimer> fChangeTimer;
    std::unique_ptr<TKivSelectionStateImageList> fStateImageList;
    std::unique_ptr<classlib::TImageList> fThumbNailImages = MakeThumbnailList();
    static std::unique_ptr<classlib::TImageList> MakeThumbnailList();
    classlib::TCustomImageList* fLargeImagesBeforeThumbnails = nullptr;
    int fIconSpacing = -1;
    TKivShellLink* fShellLink = nullptr;
    classlib::TLVCompare fCustomCompareFunc;
    TColumnInfo fSortColInfo;
    TKivCheckMode fCheckMode = TKivCheckMode::None;
    classlib::TColor fThumbnailBorderColor = classlib::clNone;
    int fIsUpdating = 0;
    std::uint8_t fCachedSortOrder = 0;
    bool fCheckBoxes = false;
    bool fIgnoreChanges = false;
    bool fIsSorted = false;
    bool fThumbnails = false;
    bool fIsUpdatingThumbnails = false;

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
