#pragma once
// The list view: a platform list-view control in owner-data mode behind a collection of item objects.
// The items (TListItems of TListItem) hold caption, sub-items, images, data and their selection, focus and
// check state; the control holds only the item count and asks for texts, images and states while it paints
// a row. Adding an item therefore sends the control nothing per item, sorting sorts the item objects, and
// a re-created window gets everything back from the objects.

#include <windows.h>

#include <commctrl.h>

#include "classlib/Controls.h"
#include "classlib/ImgList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace classlib {

class TCustomListView;
class TListItems;
class TListColumns;

enum TViewStyle : std::uint8_t { vsIcon, vsSmallIcon, vsList, vsReport };
enum TItemState : std::uint8_t { isNone, isCut, isDropHilited, isFocused, isSelected, isActivating };
using TItemStates = TSet<TItemState>;
enum TItemChange : std::uint8_t { ctText, ctImage, ctState };
enum TSearchDirection : std::uint8_t { sdLeft, sdRight, sdAbove, sdBelow, sdAll };
enum TDisplayCode : std::uint8_t { drBounds, drIcon, drLabel, drSelectBounds };
enum TIconArrangement : std::uint8_t { iaTop, iaLeft };
enum TListColumnSortOrder : std::uint8_t { soNone, soAscending, soDescending };
// What the control looks for when it asks the view for an item (typed text, a data pointer, a point).
enum TItemFind : std::uint8_t { ifData, ifPartialString, ifExactString, ifNearest };
// How the background image is placed: at the top left, at the bottom right, or tiled.
enum TBackgroundImageStyle : std::uint8_t { bisLeftTop, bisRightBottom, bisTiled };

// Custom drawing: the stage of a paint cycle and the state of the item drawn.
enum TCustomDrawStage : std::uint8_t { cdPrePaint, cdPostPaint, cdPreErase, cdPostErase };
enum TCustomDrawStateItem : std::uint8_t {
    cdsSelected, cdsGrayed, cdsDisabled, cdsChecked, cdsFocused, cdsDefault, cdsHot, cdsMarked, cdsIndeterminate
};
using TCustomDrawState = TSet<TCustomDrawStateItem>;
TCustomDrawState CustomDrawStateOf(UINT ItemState) noexcept;


// ---------------------------------------------------------------------------------------------------------
// Items

class TListItem : public TPersistent {
public:
    explicit TListItem(TListItems* AOwner);
    ~TListItem() override;

    TListItems* Owner() const noexcept { return fOwner; }
    TCustomListView* ListView() const noexcept;
    // Position in the collection (kept by the collection, read without a search).
    int Index() const noexcept { return fIndex; }

    const std::wstring& Caption() const noexcept { return fCaption; }
    virtual void SetCaption(const std::wstring& Value);
    // The texts of the columns after the first; made on first use.
    virtual TStrings& SubItems();
    // True once SubItems exists (reading it does not make it).
    bool HasSubItems() const noexcept { return fSubItems != nullptr; }

    int ImageIndex() const noexcept { return fImageIndex; }
    void SetImageIndex(int Value);
    int StateIndex() const noexcept { return fStateIndex; }
    void SetStateIndex(int Value);
    int OverlayIndex() const noexcept { return fOverlayIndex; }
    void SetOverlayIndex(int Value);
    void* Data() const noexcept { return fData; }
    void SetData(void* Value) noexcept { fData = Value; }

    virtual bool Checked() const noexcept { return (fFlags & kChecked) != 0; }
    virtual void SetChecked(bool Value);
    bool Selected() const noexcept { return (fFlags & kSelected) != 0; }
    void SetSelected(bool Value);
    bool Focused() const noexcept { return (fFlags & kFocused) != 0; }
    void SetFocused(bool Value);
    bool Cut() const noexcept { return (fFlags & kCut) != 0; }
    void SetCut(bool Value);
    bool DropTarget() const noexcept { return (fFlags & kDropHilited) != 0; }
    void SetDropTarget(bool Value);

    // The rectangle of a part of the row in client coordinates (empty without a window).
    TRect DisplayRect(TDisplayCode Code) const;
    void MakeVisible(bool PartialOK);
    // Starts in-place editing of the caption; false when the control refused.
    bool EditCaption();
    void CancelEdit();
    // Repaints the row.
    void Update();
    // Removes the item from its collection and destroys it.
    void Delete();

    void Assign(const TPersistent& Source) override;

    // Items come from a pool of fixed-size blocks: a list of 100,000 rows makes 100,000 of them at once.
    static void* operator new(std::size_t Size);
    static void operator delete(void* Block, std::size_t Size) noexcept;

private:
    friend class TListItems;
    friend class TCustomListView;
    static constexpr std::uint8_t kSelected = 1, kFocused = 2, kChecked = 4, kCut = 8, kDropHilited = 16;
    void SetFlag(std::uint8_t Flag, bool Value);

    TListItems* fOwner;
    std::wstring fCaption;
    std::unique_ptr<TStringList> fSubItems;
    void* fData = nullptr;
    int fIndex = -1;
    int fImageIndex = -1;
    std::int16_t fStateIndex = -1;
    std::int16_t fOverlayIndex = -1;
    std::uint8_t fFlags = 0;
};

// Makes the item object for a new row; a descendant view or an OnCreateItemClass handler names another.
using TListItemClass = std::function<std::unique_ptr<TListItem>(TListItems* Owner)>;

class TListItems : public TPersistent {
public:
    explicit TListItems(TCustomListView* AOwner);
    ~TListItems() override;

    TCustomListView* Owner() const noexcept { return fOwner; }
    int Count() const noexcept { return static_cast<int>(fItems.size()); }
    TListItem* Item(int Index) const;
    TListItem* operator[](int Index) const { return Item(Index); }
    // Appends a new item (of the view's item class).
    TListItem* Add();
    TListItem* Insert(int Index);
    // Appends an item made by the caller (the collection takes it over); Index -1 appends.
    TListItem* AddItem(std::unique_ptr<TListItem> Item, int Index = -1);
    void Delete(int Index);
    void Clear();
    int IndexOf(const TListItem* Value) const noexcept;
    // Changes made between BeginUpdate and EndUpdate reach the control once, at the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const noexcept { return fUpdateCount; }

    auto begin() const noexcept { return fItems.begin(); }
    auto end() const noexcept { return fItems.end(); }

private:
    friend class TCustomListView;
    friend class TListItem;
    void Renumber(size_t From) noexcept;
    void DeleteItem(size_t Index);

    TCustomListView* fOwner;
    std::vector<std::unique_ptr<TListItem>> fItems;
    int fUpdateCount = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Columns

class TListColumn : public TPersistent {
public:
    explicit TListColumn(TListColumns* AOwner);
    ~TListColumn() override;

    TListColumns* Collection() const noexcept { return fOwner; }
    // Position in the collection, which is the column's visual position in the header.
    int Index() const;
    void SetIndex(int Value);
    // The control's own number of the column: 0 shows the items' captions, n > 0 their sub-item n - 1.
    int ControlIndex() const noexcept { return fControlIndex; }

    const std::wstring& Caption() const noexcept { return fCaption; }
    void SetCaption(const std::wstring& Value);
    int Width() const;
    void SetWidth(int Value);
    TAlignment Alignment() const noexcept { return fAlignment; }
    void SetAlignment(TAlignment Value);
    bool AutoSize() const noexcept { return fAutoSize; }
    void SetAutoSize(bool Value);
    int ImageIndex() const noexcept { return fImageIndex; }
    void SetImageIndex(int Value);
    int MinWidth() const noexcept { return fMinWidth; }
    void SetMinWidth(int Value);
    int MaxWidth() const noexcept { return fMaxWidth; }
    void SetMaxWidth(int Value);
    std::intptr_t Tag() const noexcept { return fTag; }
    void SetTag(std::intptr_t Value) noexcept { fTag = Value; }
    TListColumnSortOrder SortOrder() const noexcept { return fSortOrder; }
    // Shows the header's sort arrow of this column.
    void SetSortOrder(TListColumnSortOrder Value);

    void Assign(const TPersistent& Source) override;

private:
    friend class TListColumns;
    friend class TCustomListView;
    void Changed();
    TListColumns* fOwner;
    std::wstring fCaption;
    int fControlIndex = 0;
    int fWidth = 50;
    int fMinWidth = 0;
    int fMaxWidth = 0;
    int fImageIndex = -1;
    std::intptr_t fTag = 0;
    TAlignment fAlignment = taLeftJustify;
    bool fAutoSize = false;
    TListColumnSortOrder fSortOrder = soNone;
};

class TListColumns : public TPersistent {
public:
    explicit TListColumns(TCustomListView* AOwner);
    ~TListColumns() override;

    TCustomListView* Owner() const noexcept { return fOwner; }
    int Count() const noexcept { return static_cast<int>(fColumns.size()); }
    TListColumn* Items(int Index) const;
    TListColumn* operator[](int Index) const { return Items(Index); }
    // Appends a column (of the view's column class); the control shows it last.
    TListColumn* Add();
    void Delete(int Index);
    void Clear();
    // Moves a column to another visual position.
    void Move(int CurIndex, int NewIndex);
    // The column the control numbers ControlIndex, or null.
    TListColumn* FindByControlIndex(int ControlIndex) const noexcept;
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const noexcept { return fUpdateCount; }

private:
    friend class TListColumn;
    friend class TCustomListView;
    TCustomListView* fOwner;
    std::vector<std::unique_ptr<TListColumn>> fColumns;
    int fUpdateCount = 0;
};

// Arrangement of the icon views.
class TIconOptions : public TPersistent {
public:
    explicit TIconOptions(TCustomListView* AOwner) : fOwner(AOwner) {}
    TIconArrangement Arrangement() const noexcept { return fArrangement; }
    void SetArrangement(TIconArrangement Value);
    bool AutoArrange() const noexcept { return fAutoArrange; }
    void SetAutoArrange(bool Value);
    bool WrapText() const noexcept { return fWrapText; }
    void SetWrapText(bool Value);

private:
    TCustomListView* fOwner;
    TIconArrangement fArrangement = iaTop;
    bool fAutoArrange = false;
    bool fWrapText = true;
};

// ---------------------------------------------------------------------------------------------------------
// The control

using TLVNotifyEvent = std::function<void(TObject* Sender, TListItem* Item)>;
using TLVChangeEvent = std::function<void(TObject* Sender, TListItem* Item, TItemChange Change)>;
using TLVChangingEvent = std::function<void(TObject* Sender, TListItem* Item, TItemChange Change, bool& AllowChange)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVCompareEvent = std::function<void(TObject* Sender, TListItem* Item1, TListItem* Item2, LPARAM Data, int& Compare)>;
using TLVCompare = std::function<int(TListItem* Item1, TListItem* Item2, LPARAM Data)>;
using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn* Column)>;
using TLVColumnRClickEvent = std::function<void(TObject* Sender, TListColumn* Column, TPoint Point)>;
using TLVEditingEvent = std::function<void(TObject* Sender, TListItem* Item, bool& AllowEdit)>;
using TLVEditedEvent = std::function<void(TObject* Sender, TListItem* Item, std::wstring& S)>;
using TLVInfoTipEvent = std::function<void(TObject* Sender, TListItem* Item, std::wstring& InfoTip)>;
// The user started dragging Item with the left or right mouse button.
using TLVBeginDragEvent = std::function<void(TObject* Sender, TListItem* Item, TMouseButton Button)>;
// Index: the item found (preset to the class library's own answer, -1 for none).
using TLVOwnerDataFindEvent =
    std::function<void(TObject* Sender, TItemFind Find, const std::wstring& FindString, TPoint FindPosition,
                       const void* FindData, int StartIndex, TSearchDirection Direction, bool Wrap, int& Index)>;
using TLVCreateItemClassEvent = std::function<void(TObject* Sender, TListItemClass& ItemClass)>;
using TLVAdvancedCustomDrawEvent =
    std::function<void(TCustomListView* Sender, const TRect& ARect, TCustomDrawStage Stage, bool& DefaultDraw)>;
using TLVAdvancedCustomDrawItemEvent = std::function<void(TCustomListView* Sender, TListItem* Item,
                                                          TCustomDrawState State, TCustomDrawStage Stage,
                                                          bool& DefaultDraw)>;
using TLVAdvancedCustomDrawSubItemEvent = std::function<void(TCustomListView* Sender, TListItem* Item, int SubItem,
                                                             TCustomDrawState State, TCustomDrawStage Stage,
                                                             bool& DefaultDraw)>;

class TCustomListView : public TWinControl {
public:
    explicit TCustomListView(TComponent* AOwner);
    ~TCustomListView() override;

    TListItems& Items() noexcept { return *fItems; }
    const TListItems& Items() const noexcept { return *fItems; }
    TListColumns& Columns() noexcept { return *fColumns; }
    TIconOptions& IconOptions() noexcept { return fIconOptions; }

    TViewStyle ViewStyle() const noexcept { return fViewStyle; }
    virtual void SetViewStyle(TViewStyle Value);

    // The first selected item (null when none); setting it selects only that item.
    TListItem* Selected() const;
    void SetSelected(TListItem* Value);
    int SelCount() const noexcept { return fSelCount; }
    TListItem* ItemFocused() const noexcept { return fFocusedItem; }
    void SetItemFocused(TListItem* Value);
    void ClearSelection();
    virtual void SelectAll();
    // The next item after StartItem (from the first when null) in Direction that has all of States.
    TListItem* GetNextItem(TListItem* StartItem, TSearchDirection Direction, TItemStates States) const;
    // Searches the captions, without regard to case: by prefix when Partial; from after StartIndex (at it
    // when Inclusive); with Wrap on from the first item up to StartIndex.
    virtual TListItem* FindCaption(int StartIndex, const std::wstring& Value, bool Partial, bool Inclusive,
                                   bool Wrap) const;
    TListItem* FindData(int StartIndex, const void* Value, bool Inclusive, bool Wrap) const;
    // The item under a client point, or null.
    TListItem* GetItemAt(int X, int Y);
    // The control column under a client point in report view, -1 when none.
    int GetSubItemAt(int X, int Y);
    TListItem* TopItem();
    int VisibleRowCount();
    void Scroll(int DX, int DY);
    bool IsEditing() const;

    // Sorts the items by caption (OnCompare decides when assigned); true when sorted.
    bool AlphaSort();
    // Sorts the items with SortProc (OnCompare when null, then captions); selection, focus and check
    // marks stay with their items.
    bool CustomSort(const TLVCompare& SortProc, LPARAM Data);
    // Puts the items into the order given, which names every item once (a sort done elsewhere, on keys
    // taken from the items); selection, focus and check marks stay with their items. Raises
    // EInvalidArgument when the order is not a permutation of the items (nothing changes then).
    void ReorderItems(const std::vector<TListItem*>& NewOrder);
    // Rows changed between these calls are repainted once, at the last end, and only those of them that
    // are visible (a batch of background results, where a repaint per row would cost a message each).
    void BeginRowRedrawBatch() noexcept { ++fRedrawBatch; }
    void EndRowRedrawBatch();

    bool MultiSelect() const noexcept { return fMultiSelect; }
    void SetMultiSelect(bool Value);
    bool Checkboxes() const noexcept { return fCheckboxes; }
    virtual void SetCheckboxes(bool Value);
    bool ReadOnly() const noexcept { return fReadOnly; }
    virtual void SetReadOnly(bool Value);
    bool HideSelection() const noexcept { return fHideSelection; }
    void SetHideSelection(bool Value);
    bool RowSelect() const noexcept { return fRowSelect; }
    void SetRowSelect(bool Value);
    bool GridLines() const noexcept { return fGridLines; }
    void SetGridLines(bool Value);
    bool HotTrack() const noexcept { return fHotTrack; }
    void SetHotTrack(bool Value);
    bool ShowColumnHeaders() const noexcept { return fShowColumnHeaders; }
    void SetShowColumnHeaders(bool Value);
    bool ColumnClick() const noexcept { return fColumnClick; }
    void SetColumnClick(bool Value);
    // Lets the user drag the column headers into another order.
    bool FullDrag() const noexcept { return fFullDrag; }
    void SetFullDrag(bool Value);
    bool DoubleBuffered() const noexcept { return fDoubleBuffered; }
    void SetDoubleBuffered(bool Value);
    // Applies the Explorer visual style to the window (and its header).
    bool ExplorerTheme() const noexcept { return fExplorerTheme; }
    void SetExplorerTheme(bool Value);
    // Asks OnInfoTip for a tooltip of an item whose text is cut off or that the mouse rests on.
    bool ShowInfoTips() const noexcept { return fShowInfoTips; }
    void SetShowInfoTips(bool Value);
    // Text drawn in the middle of the view while it has no items.
    const std::wstring& EmptyText() const noexcept { return fEmptyText; }
    void SetEmptyText(const std::wstring& Value);
    // Icon spacing of the icon view (cx, cy); negative values restore the control's default.
    void SetIconSpacing(int SpacingX, int SpacingY);
    void Arrange();
    // Draws the header's sort arrows again (after a change of resolution: the classic-look bitmaps are
    // made anew at CurrentPPI).
    void RedrawSortArrows();

    TCustomImageList* LargeImages() const noexcept { return fLargeImages; }
    void SetLargeImages(TCustomImageList* Value);
    TCustomImageList* SmallImages() const noexcept { return fSmallImages; }
    void SetSmallImages(TCustomImageList* Value);
    TCustomImageList* StateImages() const noexcept { return fStateImages; }
    void SetStateImages(TCustomImageList* Value);

    // Shows the picture file FileName (bitmap, or any format the platform reads) behind the items, placed
    // by Style; item texts are then drawn without a background. Kept across a re-creation of the window.
    // False when the control could not take the picture (nothing changes then).
    bool SetBackgroundImage(const std::wstring& FileName, TBackgroundImageStyle Style);
    void ClearBackgroundImage();
    const std::wstring& BackgroundImage() const noexcept { return fBackgroundImage; }

    // The custom-draw record of the paint step being reported (only inside the custom-draw events): its
    // device context, and the text and background colours a handler may change.
    NMLVCUSTOMDRAW* CustomDrawInfo() const noexcept { return fCustomDraw; }
    // While a custom-draw handler runs: drawn on the notification's context, with the control's font and
    // colour. For an item's pre-paint stage, a font or colour given to the canvas paints the item's text.
    TCanvas& Canvas() noexcept { return fCanvas; }
    // Whether custom-draw events are asked for at all (any of them assigned, or a descendant wants them).
    virtual bool IsCustomDrawn() const;

    TLVChangeEvent OnChange;
    TLVChangingEvent OnChanging;
    TLVSelectItemEvent OnSelectItem;
    TLVNotifyEvent OnInsert;
    TLVNotifyEvent OnDeletion;
    // Asked for an item's data when the control needs its texts (owner-data style: fill the sub-items here).
    TLVNotifyEvent OnData;
    TLVNotifyEvent OnGetImageIndex;
    TLVCompareEvent OnCompare;
    TLVColumnClickEvent OnColumnClick;
    TLVColumnRClickEvent OnColumnRightClick;
    TNotifyEvent OnColumnDragged;
    TLVEditingEvent OnEditing;
    TLVEditedEvent OnEdited;
    TLVNotifyEvent OnCancelEdit;
    TLVInfoTipEvent OnInfoTip;
    TLVBeginDragEvent OnBeginDrag;
    TLVOwnerDataFindEvent OnDataFind;
    TLVCreateItemClassEvent OnCreateItemClass;
    TLVAdvancedCustomDrawEvent OnAdvancedCustomDraw;
    TLVAdvancedCustomDrawItemEvent OnAdvancedCustomDrawItem;
    TLVAdvancedCustomDrawSubItemEvent OnAdvancedCustomDrawSubItem;

protected:
    // The item object for a new row: OnCreateItemClass may name another class; descendants override.
    virtual std::unique_ptr<TListItem> CreateListItem();
    // The column object for a new column; descendants return their own column class.
    virtual std::unique_ptr<TListColumn> CreateListColumn();

    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void WndProc(TMessage& Message) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    virtual void Change(TListItem* Item, TItemChange Change);
    virtual bool CanChange(TListItem* Item, TItemChange Change);
    virtual void DoSelectItem(TListItem* Item, bool Selected);
    virtual void Insert(TListItem* Item);
    virtual void Delete(TListItem* Item);
    virtual void DoData(TListItem* Item);
    virtual void DoGetImageIndex(TListItem* Item);
    // The text of control column Column (> 0) of Item: by default its sub-item Column - 1.
    virtual std::wstring GetSubItemText(TListItem* Item, int Column);
    virtual void ColClick(TListColumn* Column);
    virtual void ColRightClick(TListColumn* Column, TPoint Point);
    virtual void DoColumnDragged();
    virtual bool CanEdit(TListItem* Item);
    virtual void Edit(TListItem* Item, std::wstring& S, bool& Accept);
    virtual void DoCancelEdit(TListItem* Item);
    virtual void DoInfoTip(TListItem* Item, std::wstring& InfoTip);
    virtual void DoBeginDrag(TListItem* Item, TMouseButton Button);
    // The control asks for an item (incremental search by typed text, a find request): the index found
    // or -1. The base answers from the items' stored captions and data (FindCaption, FindData; inclusive
    // of StartIndex, as the control counts) and then lets OnDataFind decide.
    virtual int OwnerDataFind(TItemFind Find, const std::wstring& FindString, TPoint FindPosition, const void* FindData,
                              int StartIndex, TSearchDirection Direction, bool Wrap);
    virtual int DoCompare(TListItem* Item1, TListItem* Item2, LPARAM Data);
    virtual bool CustomDraw(const TRect& ARect, TCustomDrawStage Stage);
    virtual bool CustomDrawItem(TListItem* Item, TCustomDrawState State, TCustomDrawStage Stage);
    virtual bool CustomDrawSubItem(TListItem* Item, int SubItem, TCustomDrawState State, TCustomDrawStage Stage);
    // The user toggled an item's check box (mouse or Space); the base flips Checked.
    virtual void ToggleCheck(TListItem* Item);
    // Draws EmptyText after the control painted an empty view.
    virtual void PaintEmptyText(HDC DC);
    // Every item was just removed at once (Items().Clear()).
    virtual void ItemsCleared() {}

private:
    friend class TListItem;
    friend class TListItems;
    friend class TListColumn;
    friend class TListColumns;
    friend class TIconOptions;

    void ItemStateChanged(TListItem* Item, std::uint8_t Flag, bool Value);
    void ItemCountChanged();
    void SyncItemCount();
    void MirrorStates();
    void ItemsChanged(bool Invalidate);
    void RedrawItem(int Index);
    void UpdateExtendedStyle();
    void UpdateStyle(DWORD Mask, bool Set);
    void SetImageList(TCustomImageList*& Field, TChangeLink& Link, TCustomImageList* Value, int Kind);
    void ApplyImageList(int Kind);
    void InsertControlColumn(TListColumn* Column);
    void UpdateControlColumn(TListColumn* Column);
    void DeleteControlColumn(TListColumn* Column);
    void ApplyColumnOrder();
    void ReadColumnOrder();
    void ApplySortArrow(TListColumn* Column);
    HBITMAP SortArrowBitmap(bool Up);
    bool ApplyBackgroundImage();
    void PaintBackgroundImage(HDC DC);
    void KeepBackgroundInPlace();
    int HandleFindItem(NMLVFINDITEMW& Find);
    void GetDispInfo(NMLVDISPINFOW& Info);
    LRESULT HandleNotify(NMHDR& Header);
    bool HandleHeaderNotify(NMHDR& Header, LRESULT& Result);
    LRESULT HandleCustomDraw(NMLVCUSTOMDRAW& Draw);
    void HandleStateChange(int From, int To, UINT NewState, UINT OldState);
    bool SortItems(const std::function<int(TListItem*, TListItem*)>& Compare);
    void ItemsReordered();

    std::unique_ptr<TListItems> fItems;
    std::unique_ptr<TListColumns> fColumns;
    TIconOptions fIconOptions;
    TListItem* fFocusedItem = nullptr;
    int fSelCount = 0;
    TViewStyle fViewStyle = vsIcon;
    bool fMultiSelect = false;
    bool fCheckboxes = false;
    bool fReadOnly = false;
    bool fHideSelection = true;
    bool fRowSelect = false;
    bool fGridLines = false;
    bool fHotTrack = false;
    bool fShowColumnHeaders = true;
    bool fColumnClick = true;
    bool fFullDrag = false;
    bool fDoubleBuffered = false;
    bool fExplorerTheme = false;
    bool fShowInfoTips = false;
    bool fCountDirty = false;
    bool fMirroring = false;
    bool fApplying = false;
    bool fEditing = false;
    int fIconSpacingX = -1, fIconSpacingY = -1;
    std::wstring fEmptyText;
    std::wstring fDispText; // keeps the text handed to the control alive until the next request
    TCustomImageList* fLargeImages = nullptr;
    TCustomImageList* fSmallImages = nullptr;
    TCustomImageList* fStateImages = nullptr;
    // Hear of changes of the image lists (a new handle, new images).
    TChangeLink fLargeChangeLink, fSmallChangeLink, fStateChangeLink;
    NMLVCUSTOMDRAW* fCustomDraw = nullptr;
    TCanvas fCanvas;
    std::vector<int> fSavedOrder;
    UINT fColumnOrderMessage = 0;
    // Drawn sort arrows of the header without visual styles (up, down), made on first need.
    platform::UniqueBitmap fSortArrows[2];
    std::wstring fBackgroundImage;
    TBackgroundImageStyle fBackgroundImageStyle = bisLeftTop;
    // The picture this view draws itself where the control keeps no background image.
    platform::UniqueBitmap fBackgroundStandIn;
    // The scroll position the picture was last drawn at: the control scrolls by moving pixels.
    TPoint fBackgroundScroll{-1, -1};
    // Row redraws collected by BeginRowRedrawBatch.
    int fRedrawBatch = 0;
    std::vector<int> fDirtyRows;
};

class TListView : public TCustomListView {
public:
    using TCustomListView::TCustomListView;
};

} // namespace classlib
