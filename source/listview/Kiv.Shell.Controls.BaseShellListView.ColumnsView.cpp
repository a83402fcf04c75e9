// TKivBaseShellListView: the column part of the view. Showing, hiding, removing and rebuilding columns
// with their data slots, the width memory per kind of folder, the header menu and the width helpers.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/Screen.h"
#include "listview/KIVDialogs.h"
#include "platform/PathText.h"

#include <shobjidl.h>

#include <algorithm>
#include <cmath>

namespace navora {

namespace {

constexpr UINT_PTR kAutoSizeTimer = 0x4B49;
// The secondary-UI column state (SHCOLSTATE_SECONDARYUI).
constexpr DWORD kSecondaryUi = 0x80;
constexpr int kNothingRemembered = -3;

classlib::TAlignment AlignmentOf(TColumnAlignment pAlignment)
{
    switch (pAlignment) {
    case TColumnAlignment::Right: return classlib::taRightJustify;
    case TColumnAlignment::Center: return classlib::taCenter;
    default: return classlib::taLeftJustify;
    }
}

// Ends an update of the columns and of the items when the scope ends, also by an exception.
class TColumnsAndItemsUpdate {
public:
    TColumnsAndItemsUpdate(TKivShellListColumns* pColumns, classlib::TListItems* pItems)
        : fColumns(pColumns), fItems(pItems)
    {
        if (fColumns)
            fColumns->BeginUpdate();
        if (fItems)
            fItems->BeginUpdate();
    }
    ~TColumnsAndItemsUpdate()
    {
        if (fItems)
            fItems->EndUpdate();
        if (fColumns)
            fColumns->EndUpdate();
    }
    TColumnsAndItemsUpdate(const TColumnsAndItemsUpdate&) = delete;
    TColumnsAndItemsUpdate& operator=(const TColumnsAndItemsUpdate&) = delete;

private:
    TKivShellListColumns* fColumns;
    classlib::TListItems* fItems;
};

// Runs `f` when the scope ends, also by an exception (the finalisations the column changes always run).
template <class F>
class TFinally {
public:
    explicit TFinally(F pFinally) : fF(std::move(pFinally)) { }
    ~TFinally() { fF(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F fF;
};

} // namespace

TKivBaseShellListView::TKivBaseShellListView(classlib::TComponent* AOwner)
    : classlib::TCustomListView(AOwner), fShellColumns(this), fNavora(std::make_unique<TNavora>()),
      fViewSettings(platform::MakeCom<TPerSpecialFolderViewSettings, IKivViewSettings>()),
      fColumnProvider(TKivShellColumnProvider::Create())
{
    SetViewStyle(classlib::vsReport);
    InitItemsPart();
    // The view shows the Explorer's font, not its form's.
    SetParentFont(false);
}

TKivBaseShellListView::~TKivBaseShellListView()
{
    fDestroying = true;
    *fAlive = false;
    fCancellationToken.Reset();
    fResultInbox->Close();
    SetShellLink(nullptr);
    if (HandleAllocated())
        KillTimer(HandleValue(), kAutoSizeTimer);
}

void TKivBaseShellListView::SetViewSettings(IKivViewSettingsPtr Value)
{
    fViewSettings = Value ? std::move(Value) : platform::MakeCom<TPerSpecialFolderViewSettings, IKivViewSettings>();
}

void TKivBaseShellListView::SetColumnProvider(IKivShellColumnProviderPtr Value)
{
    fColumnProvider = Value ? std::move(Value) : TKivShellColumnProvider::Create();
    DiscardHeaderMenu();
}

void TKivBaseShellListView::SetRootFolder(IItemIdList* pFolder)
{
    fCancellationToken.Reset();
    NewGeneration();
    if (RootFolder())
        StoreColumns();
    fNavora->SetFolderIdList(pFolder);
    DiscardHeaderMenu();
    if (pFolder)
        fViewSettings->Open(pFolder, {});
    CreateColumns();
}

IItemIdList* TKivBaseShellListView::RootFolder() const
{
    return fNavora->FolderIdList().Get();
}

TKivShellFolder TKivBaseShellListView::CurrentSpecialFolder() const
{
    IItemIdList* folder = RootFolder();
    return folder ? folder->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

std::unique_ptr<classlib::TListColumn> TKivBaseShellListView::CreateListColumn()
{
    auto column = std::make_unique<TKivShellListColumn>(&static_cast<classlib::TCustomListView*>(this)->Columns());
    if (fPendingColumnInfo)
        ApplyColumnInfo(column.get(), *fPendingColumnInfo); // not in the collection yet: sends nothing
    return column;
}

// ---------------------------------------------------------------------------------------------------------
// Widths and descriptions

int TKivBaseShellListView::ViewDpi() const
{
    if (fBatchDpi > 0)
        return fBatchDpi;
    if (classlib::TCustomForm* form = GetParentForm())
        if (form->HandleAllocated())
            return classlib::Screen().MonitorFromWindow(form->HandleValue()).PixelsPerInch();
    return classlib::Screen().PixelsPerInch();
}

int TKivBaseShellListView::ScaleUp(int pWidth) const
{
    int dpi = ViewDpi();
    return dpi == 96 ? pWidth : static_cast<int>(std::lround(dpi / 96.0 * pWidth));
}

int TKivBaseShellListView::ScaleDown(int pWidth) const
{
    int dpi = ViewDpi();
    return dpi == 96 || dpi <= 0 ? pWidth : static_cast<int>(std::lround(96.0 / dpi * pWidth));
}

void TKivBaseShellListView::ApplyColumnInfo(TKivShellListColumn* pColumn, TColumnInfo pInfo)
{
    DoGetColumnInfo(pInfo.fShellColumn, pInfo);
    pColumn->FShColumnId = pInfo.fShellColumn;
    pColumn->FShellIndex = pInfo.fShellIndex;
    pColumn->SetCaption(pInfo.fTitle);
    pColumn->SetAlignment(AlignmentOf(pInfo.fAlignment));
    // Widths come from stored settings, which any program can write: one the header cannot show is
    // taken as no width.
    int width = pInfo.fWidth;
    if (width < 0 || width > 32767)
        width = 0;
    pColumn->SetWidth(width != 0 ? ScaleUp(width) : 100);
    pColumn->SetTag(pInfo.fShellIndex);
}

void TKivBaseShellListView::DoGetColumnInfo(const TShellColumnId& pColumnId, TColumnInfo& pColumnInfo)
{
    if (OnGetColumnInfo)
        OnGetColumnInfo(this, pColumnId, pColumnInfo);
}

void TKivBaseShellListView::SetDefaultColumnWidth(int Value)
{
    fDefaultColumnWidth = Value;
    if (HandleAllocated())
        SendMessageW(HandleValue(), LVM_SETCOLUMNWIDTH, 0, Value);
}

void TKivBaseShellListView::SetAutoSizeColumn(int Value)
{
    fAutoSizeColumn = Value;
    ApplyAutoSizeColumn();
}

void TKivBaseShellListView::ApplyAutoSizeColumn()
{
    // Only report view has column widths of its own: in the other views the control's single column
    // width is DefaultColumnWidth.
    if (!HandleAllocated() || fDestroying || !Details() || fAutoSizeColumn < 0 ||
        fAutoSizeColumn >= fShellColumns.Count())
        return;
    int total = 0;
    for (int i = 0; i < fShellColumns.Count(); ++i)
        total += fShellColumns[i]->Width();
    TKivShellListColumn* column = fShellColumns[fAutoSizeColumn];
    column->SetWidth(std::max(80, column->Width() + ClientWidth() - total));
}

void TKivBaseShellListView::StoreColumnWidths()
{
    auto& memory = fColumnWidth[static_cast<size_t>(CurrentSpecialFolder())];
    for (int i = fShellColumns.Count() - 1; i >= 0; --i) {
        TKivShellListColumn* column = fShellColumns[i];
        if (!column->IsCustom() && column->FShellIndex <= kMaxColumnShellIndex)
            memory[static_cast<size_t>(column->FShellIndex)] = column->Width();
    }
}

void TKivBaseShellListView::StoreColumns()
{
    StoreColumnWidths();
    if (!fViewSettings)
        return;
    std::vector<TColumnInfo> shown;
    for (int i = 0; i < fShellColumns.Count(); ++i)
        if (!fShellColumns[i]->IsCustom())
            shown.push_back(fShellColumns[i]->GetColumnInfo());
    fViewSettings->WriteColumnInfo(shown);
}

void TKivBaseShellListView::ResetColumnMemory(TKivShellFolder pKind)
{
    fColumnWidth[static_cast<size_t>(pKind)].fill(kNothingRemembered);
    fColumnsPropertiesForSpecialFolder[static_cast<size_t>(pKind)] = false;
}

void TKivBaseShellListView::UpdateSortArrows()
{
    if (!fViewSettings)
        return;
    const TShellColumnId sortedBy = fViewSettings->GetSortedBy();
    const classlib::TListColumnSortOrder order =
        fViewSettings->GetSortDirection() < 0 ? classlib::soDescending : classlib::soAscending;
    for (int i = 0; i < fShellColumns.Count(); ++i) {
        TKivShellListColumn* column = fShellColumns[i];
        classlib::TListColumnSortOrder wanted = column->FShColumnId == sortedBy ? order : classlib::soNone;
        if (column->SortOrder() != wanted)
            column->SetSortOrder(wanted);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Creating and rebuilding

void TKivBaseShellListView::CreateColumns()
{
    std::vector<TColumnInfo> infos;
    if (RootFolder() && fViewSettings)
        infos = fViewSettings->ReadColumnInfo();
    fBatchDpi = ViewDpi();
    const bool redraw = HandleAllocated();
    if (redraw)
        SendMessageW(HandleValue(), WM_SETREDRAW, FALSE, 0);
    TFinally endBatch([&] {
        fBatchDpi = 0;
        if (redraw) {
            SendMessageW(HandleValue(), WM_SETREDRAW, TRUE, 0);
            InvalidateRect(HandleValue(), nullptr, TRUE);
        }
    });
    {
        TColumnsAndItemsUpdate update(&fShellColumns, nullptr);
        fShellColumns.Clear();
        TColumnArray made;
        for (TColumnInfo& info : infos) {
            // A stored key the folder has no column for cannot be tied to a column number.
            if (info.fShellIndex < 0 || info.fShellIndex > kMaxColumnShellIndex ||
                std::find(made.begin(), made.end(), info.fShellColumn) != made.end())
                continue;
            fPendingColumnInfo = &info;
            try {
                fShellColumns.AppendColumn()->FSubItemsDirty = true;
            } catch (...) {
                fPendingColumnInfo = nullptr;
                throw;
            }
            fPendingColumnInfo = nullptr;
            made.push_back(info.fShellColumn);
        }
        fColumnsPropertiesForSpecialFolder[static_cast<size_t>(CurrentSpecialFolder())] = true;
    }
    DoAfterCreateColumns();
    UpdateSortArrows();
    ApplyAutoSizeColumn();
}

void TKivBaseShellListView::DoCreateColumns()
{
    if (OnCreateColumns)
        OnCreateColumns(this);
}

void TKivBaseShellListView::DoAfterCreateColumns()
{
    if (!OnCreateColumns)
        return;
    DoCreateColumns();
    if (Details()) {
        int rightmostShell = -1;
        for (int i = 0; i < fShellColumns.Count(); ++i)
            if (!fShellColumns[i]->IsCustom())
                rightmostShell = i;
        for (int i = fShellColumns.Count() - 1; i >= 0; --i)
            if (fShellColumns[i]->IsCustom() && i < rightmostShell)
                fShellColumns[i]->FFixedPosition = i;
    }
    fShellColumns.StoreCurrentColumnOrder();
    RefreshColumns();
    fShellColumns.ResetStoredColumnOrder();
}

void TKivBaseShellListView::FullRefresh()
{
    RestartViewWork();
    CreateColumns();
}

void TKivBaseShellListView::RestartViewWork()
{
    // Every outstanding work item of the view stops; the sort arrows come back under the new token once the
    // reloaded header has settled.
    CancelPendingWork();
    RedrawSortArrowsLater();
}

void TKivBaseShellListView::ResetColumns()
{
    fShellColumns.Clear();
    ResetColumnMemory(CurrentSpecialFolder());
    CreateColumns();
    Items().BeginUpdate();
    for (const auto& entry : Items()) {
        classlib::TListItem* item = entry.get();
        if (item->HasSubItems())
            item->SubItems().Clear();
    }
    Items().EndUpdate();
}

void TKivBaseShellListView::RefreshColumns()
{
    const int count = fShellColumns.Count();
    if (count == 0)
        return;
    bool inOrder = true;
    for (int i = 0; i < count && inOrder; ++i)
        inOrder = !fShellColumns[i]->FRemove && fShellColumns[i]->FSubItemIndex == i - 1;
    if (inOrder)
        return;

    struct TSnapshot {
        int ShellIndex;
        TShellColumnId ShColumnId;
        int SubItemIndex, FormerWidth, Width, MaxWidth;
        classlib::TAlignment Alignment;
        std::wstring Caption;
        std::intptr_t Tag;
        int ImageIndex, Index;
        bool Visible;
        int FixedPosition;
        bool Remove;
    };
    std::vector<TSnapshot> snapshots;
    for (int i = 0; i < count; ++i) {
        TKivShellListColumn* c = fShellColumns[i];
        snapshots.push_back({c->FShellIndex, c->FShColumnId, c->FSubItemIndex, c->FFormerWidth, c->Width(), c->MaxWidth(),
                             c->Alignment(), c->Caption(), c->Tag(), c->ImageIndex(), i, c->FVisible, c->FFixedPosition,
                             c->FRemove});
    }
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const TSnapshot& pLeft, const TSnapshot& pRight) {
        return pLeft.SubItemIndex < pRight.SubItemIndex;
    });

    TColumnsAndItemsUpdate update(&fShellColumns, &Items());
    classlib::TListColumns& list = static_cast<classlib::TCustomListView*>(this)->Columns();
    for (int i = count - 1; i >= 0; --i)
        list.Delete(i);
    for (const TSnapshot& s : snapshots) {
        if (s.Remove)
            continue;
        TKivShellListColumn* c = fShellColumns.AppendColumn();
        c->FShellIndex = s.ShellIndex;
        c->FShColumnId = s.ShColumnId;
        c->FFormerWidth = s.FormerWidth;
        c->SetMaxWidth(0);
        c->SetWidth(s.Width);
        c->SetMaxWidth(s.MaxWidth);
        c->SetAlignment(s.Alignment);
        c->SetTag(s.Tag);
        c->SetCaption(s.Caption);
        c->SetImageIndex(s.ImageIndex);
        c->FVisible = s.Visible;
        c->FFixedPosition = s.FixedPosition;
    }
    UpdateSortArrows();
}

void TKivBaseShellListView::RemoveColumnAndData(int pIndex)
{
    fShellColumns.StoreCurrentColumnOrder();
    TKivShellListColumn* column = fShellColumns[pIndex];
    const int slot = column->FSubItemIndex;
    Items().BeginUpdate();
    for (const auto& entry : Items()) {
        classlib::TListItem* item = entry.get();
        if (slot >= 0 && item->HasSubItems() && slot < item->SubItems().Count())
            item->SubItems().Delete(slot);
        DeleteItemValue(item, slot);
    }
    Items().EndUpdate();
    column->FRemove = true;
    RefreshColumns();
    fShellColumns.ResetStoredColumnOrder();
}

// ---------------------------------------------------------------------------------------------------------
// Visibility

std::intptr_t TKivBaseShellListView::GetColumnPosition(const TShellColumnId& pColumnID)
{
    for (int i = 0; i < fShellColumns.Count(); ++i)
        if (fShellColumns[i]->FShColumnId == pColumnID && fShellColumns[i]->Visible())
            return i;
    return -1;
}

bool TKivBaseShellListView::IsColumnVisible(const TShellColumnId& pColumnID)
{
    return GetColumnPosition(pColumnID) >= 0;
}

TColumnArray TKivBaseShellListView::GetVisibleColumns()
{
    TColumnArray keys;
    for (int i = 0; i < fShellColumns.Count(); ++i)
        if (fShellColumns[i]->Visible())
            keys.push_back(fShellColumns[i]->FShColumnId);
    return keys;
}

int TKivBaseShellListView::SetColumnVisibility(const TShellColumnId& pColumnIDRef, bool pVisible)
{
    // A copy: the caller's key may live in a column that the change rebuilds.
    const TShellColumnId pColumnID = pColumnIDRef;
    int result = pVisible ? -1 : kColumnNotVisible;
    try {
        if (!fColumnsPropertiesForSpecialFolder[static_cast<size_t>(CurrentSpecialFolder())])
            FullRefresh();
        result = pVisible ? ShowColumn(pColumnID) : HideColumn(pColumnID);
    } catch (const std::exception&) {
        // Failures are reported through the result only.
    }
    DiscardHeaderMenu();
    return result;
}

int TKivBaseShellListView::InsertionPosition(TKivShellListColumn* pColumn)
{
    auto keyOf = [](const TKivShellListColumn* pCandidate) {
        return pCandidate->FFixedPosition >= 0 ? pCandidate->FFixedPosition
               : pCandidate->FShellIndex >= 0  ? pCandidate->FShellIndex
                                               : kMaxColumnShellIndex;
    };
    const int key = keyOf(pColumn);
    for (int i = fShellColumns.Count() - 1; i >= 0; --i) {
        TKivShellListColumn* other = fShellColumns[i];
        if (other == pColumn)
            continue;
        int otherKey = keyOf(other);
        if (otherKey < key || (otherKey == key && other->FFixedPosition >= 0))
            return i + 1;
    }
    return 0;
}

int TKivBaseShellListView::ShowColumn(const TShellColumnId& pColumnID)
{
    if (TKivShellListColumn* existing = fShellColumns.GetColumnBySHColumnId(pColumnID)) {
        if (existing->IsCustom() && !existing->FVisible) {
            existing->FVisible = true;
            existing->SetMaxWidth(0);
            existing->SetWidth(existing->FFormerWidth);
            DoAfterShellColumnChanged(pColumnID, {scAdded});
        }
        return existing->Index();
    }
    const int shellIndex = fNavora->GetIndexOfShColumnId(pColumnID);
    if (shellIndex < 0)
        return -1;

    int position = -1;
    TFinally finish([&] {
        UpdateSortArrows();
        ApplyAutoSizeColumn();
        DoAfterShellColumnChanged(pColumnID, {scAdded});
    });
    TColumnsAndItemsUpdate update(&fShellColumns, nullptr);
    fShellColumns.StoreCurrentColumnOrder();
    RefreshColumns();
    Items().BeginUpdate();
    TFinally endItems([&] { Items().EndUpdate(); });

    int* remembered = shellIndex <= kMaxColumnShellIndex
                          ? &fColumnWidth[static_cast<size_t>(CurrentSpecialFolder())][static_cast<size_t>(shellIndex)]
                          : nullptr;
    // The items whose data is there already, judged before the new slot exists.
    std::vector<classlib::TListItem*> filled;
    for (const auto& entry : Items())
        if (ItemDataFilled(entry.get()))
            filled.push_back(entry.get());
    int width = remembered && *remembered < 0 && *remembered != kNothingRemembered ? -*remembered : 0;
    // A shell column: it takes no custom PID.
    TKivShellListColumn* column = fShellColumns.AppendColumn();
    column->Configure(shellIndex, width);
    if (remembered)
        *remembered = 0;

    const int slot = column->FSubItemIndex;
    for (classlib::TListItem* item : filled) {
        std::wstring text;
        if (IItemIdListPtr id = ItemIdListOf(item)) {
            fNavora->SetAbsoluteItemIdList(id);
            text = fNavora->GetColumnText(shellIndex, false);
        }
        classlib::TStrings& subItems = item->SubItems();
        if (slot < subItems.Count())
            subItems.Insert(slot, text);
        else
            subItems.Add(text);
    }
    column->FSubItemsDirty = false;

    fShellColumns.ResetStoredColumnOrder();
    position = InsertionPosition(column);
    fShellColumns.Move(column->Index(), position);
    return position;
}

int TKivBaseShellListView::HideColumn(const TShellColumnId& pColumnID)
{
    TKivShellListColumn* column = fShellColumns.GetColumnBySHColumnId(pColumnID);
    if (!column || !column->Visible())
        return kColumnNotVisible;
    if (column->FShellIndex == 0)
        return kColumnIsName;

    TFinally finish([&] {
        Items().EndUpdate();
        ApplyAutoSizeColumn();
        UpdateSortArrows();
        DoAfterShellColumnChanged(pColumnID, {scRemoved});
    });
    Items().BeginUpdate();
    if (column->FShellIndex > 0 && column->FShellIndex <= kMaxColumnShellIndex)
        fColumnWidth[static_cast<size_t>(CurrentSpecialFolder())][static_cast<size_t>(column->FShellIndex)] =
            -column->Width();
    if (column->IsCustom()) {
        column->FFormerWidth = column->Width();
        column->SetWidth(0);
        column->SetMaxWidth(1); // cannot be dragged open
        column->FVisible = false;
    } else {
        RemoveColumnAndData(column->Index());
    }
    return kColumnHidden;
}

void TKivBaseShellListView::DoBeforeShellColumnChanged(const TShellColumnId& pColumnID,
                                                       const TKivShellColumnChangedEvent& pEvent, bool& pAllowChange)
{
    if (OnBeforeShellColumnChanged)
        OnBeforeShellColumnChanged(this, pColumnID, pEvent, pAllowChange);
}

void TKivBaseShellListView::DoAfterShellColumnChanged(const TShellColumnId& pColumnID,
                                                      const TKivShellColumnChangedEvent& pEvent)
{
    if (OnAfterShellColumnChanged)
        OnAfterShellColumnChanged(this, pColumnID, pEvent);
}

// ---------------------------------------------------------------------------------------------------------
// Items' data (the base view's items have no identity of their own)

IItemIdListPtr TKivBaseShellListView::ItemIdListOf(classlib::TListItem* Item)
{
    auto* item = dynamic_cast<TKivCheckableListItem*>(Item);
    return item ? item->AbsoluteItemIdList() : nullptr;
}

bool TKivBaseShellListView::ItemDataFilled(classlib::TListItem* Item)
{
    // Painting makes an empty list of sub-items: the data is there when every slot is.
    return Item->HasSubItems() && Item->SubItems().Count() >= fShellColumns.Count() - 1;
}

void TKivBaseShellListView::DeleteItemValue(classlib::TListItem* Item, int pSlot)
{
    if (auto* item = dynamic_cast<TKivCheckableListItem*>(Item))
        item->DeleteValue(pSlot);
}

bool TKivBaseShellListView::VisibleRowsPending()
{
    if (!HandleAllocated())
        return false;
    classlib::TListItem* top = TopItem();
    const int first = top ? top->Index() : 0;
    const int last = std::min(Items().Count(), first + std::max(1, VisibleRowCount()));
    for (int i = first; i < last; ++i)
        if (!ItemDataFilled(Items()[i]))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Width helpers

void TKivBaseShellListView::AutoAdjustColumnWidths(int pMinWidth, int pMaxWidth)
{
    if ((ViewStyle() != classlib::vsList && ViewStyle() != classlib::vsReport) || Items().Count() == 0 ||
        !HandleAllocated())
        return;
    if (ViewStyle() == classlib::vsReport && VisibleRowsPending()) {
        platform::ComPtr<ICancellationIndicator> token = fCancellationToken;
        std::weak_ptr<bool> alive = fAlive;
        TDelayedProcedure::CreateAndQueue(
            [this, alive, token, pMinWidth, pMaxWidth] {
                auto living = alive.lock();
                if (living && *living && !token->IsCancellationRequested())
                    AutoAdjustColumnWidths(pMinWidth, pMaxWidth);
            },
            100, false, token);
        return;
    }
    HWND wnd = HandleValue();
    if (ViewStyle() == classlib::vsList) {
        int widest = pMinWidth;
        HDC dc = GetDC(wnd);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(wnd, WM_GETFONT, 0, 0)));
        for (const auto& entry : Items()) {
            classlib::TListItem* item = entry.get();
            SIZE size{};
            const std::wstring& caption = item->Caption();
            if (GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size))
                widest = std::max(widest, static_cast<int>(size.cx));
        }
        SelectObject(dc, old);
        ReleaseDC(wnd, dc);
        SetDefaultColumnWidth(pMaxWidth < widest ? pMaxWidth : widest + 20);
    } else {
        // What the control's Ctrl+Plus does: every column sized to its contents.
        for (int i = 0; i < fShellColumns.Count(); ++i)
            SendMessageW(wnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(fShellColumns[i]->ControlIndex()), LVSCW_AUTOSIZE);
    }
    ApplyAutoSizeColumn();
}

// ---------------------------------------------------------------------------------------------------------
// Header menu

void TKivBaseShellListView::DiscardHeaderMenu()
{
    if (fHeaderMenuStrip)
        fDiscardedMenu = std::move(fHeaderMenuStrip);
}

void TKivBaseShellListView::DiscardHeaderMenuItem(classlib::TMenuItem* pItem)
{
    if (classlib::TMenuItem* parent = pItem->Parent())
        parent->Remove(pItem);
    fDiscardedItems.emplace_back(pItem);
}

void TKivBaseShellListView::FreeDiscardedMenus()
{
    if (fMenuClickDepth > 0)
        return;
    fDiscardedItems.clear();
    fDiscardedMenu.reset();
}

classlib::TPopupMenu* TKivBaseShellListView::HeaderMenu()
{
    FreeDiscardedMenus();
    if (!fHeaderMenuStrip)
        fHeaderMenuStrip = std::make_unique<classlib::TPopupMenu>(nullptr);
    if (fHeaderMenuStrip->Items().Count() == 0)
        BuildHeaderMenu();
    return fHeaderMenuStrip.get();
}

void TKivBaseShellListView::BuildHeaderMenu()
{
    classlib::TPopupMenu* menu = fHeaderMenuStrip.get();
    auto click = [this](classlib::TObject* Sender) {
        ++fMenuClickDepth;
        TFinally done([this] { --fMenuClickDepth; });
        HeaderMenuItemClick(Sender);
    };
    auto hasTitle = [menu](const std::wstring& pTitle) {
        for (int i = 0; i < menu->Items().Count(); ++i)
            if (platform::EqualsOrdinalNoCase(menu->Items()[i]->Caption(), pTitle))
                return true;
        return false;
    };
    if (IItemIdList* folder = RootFolder()) {
        for (const TShellColumnId& key : fColumnProvider->GetColumns(folder, true)) {
            TColumnInfo info = fColumnProvider->GetColumnInfo(folder, key);
            const bool visible = IsColumnVisible(key);
            if ((info.fFlags == 0 || (info.fFlags & kSecondaryUi) != 0) && !visible)
                continue;
            DoGetColumnInfo(key, info);
            if (hasTitle(info.fTitle))
                continue;
            TKivHeaderMenuItem::CreateMenuItem(menu, info.fTitle, visible, key, click);
        }
    }
    for (int i = 0; i < fShellColumns.Count(); ++i) {
        TKivShellListColumn* column = fShellColumns[i];
        if (column->IsCustom())
            TKivHeaderMenuItem::CreateMenuItem(menu, column->Caption(), column->Visible(), column->FShColumnId, click);
    }
    auto* line = new classlib::TMenuItem(nullptr);
    line->SetCaption(L"-");
    menu->Items().Add(line);
    std::wstring caption = L"Additional...";
    if (HMODULE shell32 = GetModuleHandleW(L"shell32.dll")) {
        wchar_t text[256];
        int length = LoadStringW(shell32, 4249, text, static_cast<int>(std::size(text)));
        if (length > 0)
            caption.assign(text, static_cast<size_t>(length));
    }
    auto* additional = new classlib::TMenuItem(nullptr);
    additional->SetCaption(caption);
    additional->OnClick = [this](classlib::TObject*) {
        ++fMenuClickDepth;
        TFinally done([this] { --fMenuClickDepth; });
        DoAdditionalColumns();
    };
    menu->Items().Add(additional);
}

void TKivBaseShellListView::HeaderMenuItemClick(classlib::TObject* Sender)
{
    auto* item = dynamic_cast<TKivHeaderMenuItem*>(Sender);
    if (!item)
        return;
    const TShellColumnId key = item->ColumnId();
    const bool nowChecked = item->Checked();
    bool allow = true;
    DoBeforeShellColumnChanged(key, nowChecked ? TKivShellColumnChangedEvent{scAdded} : TKivShellColumnChangedEvent{scRemoved},
                               allow);
    if (!allow) {
        item->SetChecked(!nowChecked);
        return;
    }
    if (nowChecked) {
        SetColumnVisibility(key, true);
        return;
    }
    TKivShellListColumn* column = fShellColumns.GetColumnBySHColumnId(key);
    if (!column)
        return;
    if (!column->IsCustom() && column->FShellIndex != 0 && !item->Sticky() && RootFolder() &&
        (fColumnProvider->GetColumnInfo(RootFolder(), key).fFlags & kSecondaryUi) != 0)
        DiscardHeaderMenuItem(item);
    SetColumnVisibility(key, false);
}

void TKivBaseShellListView::DoAdditionalColumns()
{
    TColumnSelectionHook select = OnSelectColumns;
    if (!select)
        select = [](TKivBaseShellListView* pView, TColumnArray& pSelected, TColumnArray& pDeselected) {
            return pView->ExecuteColumnSelectionDialog(pSelected, pDeselected);
        };
    {
        TColumnArray selected, deselected;
        if (select(this, selected, deselected)) {
            TColumnsAndItemsUpdate update(&fShellColumns, &Items());
            TFinally arrows([&] { UpdateSortArrows(); });
            for (const TShellColumnId& key : selected)
                ShowColumn(key);
            for (const TShellColumnId& key : deselected)
                HideColumn(key);
        }
    }
    if (fHeaderMenuStrip)
        while (fHeaderMenuStrip->Items().Count() > 0)
            DiscardHeaderMenuItem(fHeaderMenuStrip->Items()[0]);
}

bool TKivBaseShellListView::ExecuteColumnSelectionDialog(TColumnArray& pSelected, TColumnArray& pDeselected)
{
    IItemIdList* folder = RootFolder();
    std::vector<std::pair<TShellColumnId, std::wstring>> custom;
    for (int i = 0; i < fShellColumns.Count(); ++i)
        if (fShellColumns[i]->IsCustom())
            custom.emplace_back(fShellColumns[i]->FShColumnId, fShellColumns[i]->Caption());
    // The free-space column is the pack's own: drives offer it beside their shell columns.
    if (folder && folder->IsSpecialFolder(TKivShellFolder::SF_DRIVES) &&
        !fShellColumns.GetColumnBySHColumnId(TShellColumns::KivDriveListFreePercentage()))
        custom.emplace_back(TShellColumns::KivDriveListFreePercentage(),
                            fColumnProvider->GetColumnInfo(folder, TShellColumns::KivDriveListFreePercentage()).fTitle);
    auto titleOf = [this, folder](const TShellColumnId& pKey) {
        TColumnInfo info = fColumnProvider->GetColumnInfo(folder, pKey);
        DoGetColumnInfo(pKey, info);
        return info.fTitle;
    };
    pSelected = GetVisibleColumns();
    HWND parent = HandleAllocated() ? GetAncestor(HandleValue(), GA_ROOT) : nullptr;
    return ExecuteColumnSelection(this, parent, folder, fColumnProvider, custom, titleOf, pSelected, pDeselected);
}

void TKivBaseShellListView::ColRightClick(classlib::TListColumn* Column, classlib::TPoint Point)
{
    if (!fShowHeaderContextMenu || !Details() || !HandleAllocated()) {
        classlib::TCustomListView::ColRightClick(Column, Point);
        return;
    }
    classlib::TPopupMenu* menu = HeaderMenu();
    POINT screen{Point.X, Point.Y};
    ::ClientToScreen(HandleValue(), &screen);
    menu->SetPopupComponent(this);
    menu->Popup(screen.x, screen.y);
}

// ---------------------------------------------------------------------------------------------------------
// Window messages

bool TKivBaseShellListView::NameFixedDragCancelled(int pDraggedControlColumn)
{
    if (!fNameColumnFixed || fShellColumns.Count() == 0 || fShellColumns[0]->FShellIndex != 0)
        return false;
    TKivShellListColumn* name = fShellColumns[0];
    if (pDraggedControlColumn == name->ControlIndex())
        return true;
    DWORD pos = GetMessagePos();
    POINT point{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    ::ScreenToClient(HandleValue(), &point);
    int x = point.x + GetScrollPos(HandleValue(), SB_HORZ);
    return !(x > name->Width() / 2);
}

void TKivBaseShellListView::WndProc(classlib::TMessage& Message)
{
    if (HandleItemMessage(Message))
        return;
    switch (Message.Msg) {
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(Message.LParam);
        HWND headerWnd = HandleAllocated() ? reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETHEADER, 0, 0)) : nullptr;
        if (header && headerWnd && header->hwndFrom == headerWnd) {
            if (header->code == HDN_ENDDRAG &&
                NameFixedDragCancelled(reinterpret_cast<NMHEADERW*>(header)->iItem)) {
                Message.Result = TRUE;
                return;
            }
            if (header->code == HDN_ENDTRACKW || header->code == HDN_ENDTRACKA) {
                classlib::TCustomListView::WndProc(Message);
                InvalidateRect(HandleValue(), nullptr, TRUE);
                return;
            }
        }
        break;
    }
    case WM_SIZE:
        if (HandleAllocated())
            SetTimer(HandleValue(), kAutoSizeTimer, 100, nullptr);
        break;
    case WM_PAINT:
        UpdateScaledImages();
        break;
    case WM_TIMER:
        if (Message.WParam == kAutoSizeTimer) {
            KillTimer(HandleValue(), kAutoSizeTimer);
            ApplyAutoSizeColumn();
            return;
        }
        break;
    default:
        break;
    }
    classlib::TCustomListView::WndProc(Message);
}

} // namespace navora
