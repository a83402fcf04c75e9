// The column and column-collection classes of the shell list views, and the items of the header menu.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Exceptions.h"

#include <algorithm>
#include <cwchar>

namespace navora {

// ---------------------------------------------------------------------------------------------------------
// TKivShellListColumn

TKivShellListColumn::TKivShellListColumn(classlib::TListColumns* AOwner) : classlib::TListColumn(AOwner) {}

TKivBaseShellListView* TKivShellListColumn::View() const noexcept
{
    return Collection() ? static_cast<TKivBaseShellListView*>(Collection()->Owner()) : nullptr;
}

void TKivShellListColumn::SetShellIndex(int Value)
{
    if (Value != FShellIndex)
        Configure(Value, 0);
}

void TKivShellListColumn::SetShColumnId(const TShellColumnId& Value)
{
    if (Value == FShColumnId)
        return;
    TKivBaseShellListView* view = View();
    Configure(view ? view->Navora().GetIndexOfShColumnId(Value) : -1, 0);
}

void TKivShellListColumn::Configure(int pShellIndex, int pWidth)
{
    TKivBaseShellListView* view = View();
    if (!view)
        return;
    TKivShellListColumns& columns = view->Columns();
    columns.BeginUpdate();
    try {
        FShellIndex = pShellIndex;
        FShColumnId = view->Navora().GetShColumnIdFromColumnNumber(pShellIndex);
        if (view->Navora().CheckIfValid(true))
            view->ApplyColumnInfo(this, view->fColumnProvider->GetColumnInfo(view->RootFolder(), FShColumnId));
        SetMaxWidth(0);
        if (pWidth > 0)
            SetWidth(pWidth);
        FSubItemsDirty = true;
    } catch (...) {
        columns.EndUpdate();
        throw;
    }
    columns.EndUpdate();
}

void TKivShellListColumn::SetVisible(bool Value)
{
    if (TKivBaseShellListView* view = View())
        view->SetColumnVisibility(FShColumnId, Value);
    else
        FVisible = Value;
}

void TKivShellListColumn::Assign(const classlib::TPersistent& Source)
{
    classlib::TListColumn::Assign(Source);
    if (auto* source = dynamic_cast<const TKivShellListColumn*>(&Source)) {
        FShellIndex = source->FShellIndex;
        FShColumnId = source->FShColumnId;
    }
}

TColumnInfo TKivShellListColumn::GetColumnInfo() const
{
    TColumnInfo info = TColumnInfo::Create(FShellIndex, FShColumnId);
    TKivBaseShellListView* view = View();
    info.fWidth = view ? view->ScaleDown(Width()) : 100;
    static constexpr TColumnAlignment kAlignments[] = {TColumnAlignment::Left, TColumnAlignment::Right,
                                                       TColumnAlignment::Center};
    info.fAlignment = kAlignments[Alignment()];
    info.fTitle = Caption();
    return info;
}

// ---------------------------------------------------------------------------------------------------------
// TKivShellListColumns

TKivShellListColumns::TKivShellListColumns(TKivBaseShellListView* AOwner) : fOwner(AOwner) {}

classlib::TListColumns& TKivShellListColumns::List() const
{
    return static_cast<classlib::TCustomListView*>(fOwner)->Columns();
}

int TKivShellListColumns::Count() const noexcept
{
    return static_cast<classlib::TCustomListView*>(fOwner)->Columns().Count();
}

TKivShellListColumn* TKivShellListColumns::Items(int Index) const
{
    return static_cast<TKivShellListColumn*>(List().Items(Index));
}

TKivShellListColumn* TKivShellListColumns::AppendColumn()
{
    auto* column = static_cast<TKivShellListColumn*>(List().Add());
    column->FSubItemIndex = Count() - 2;
    return column;
}

TKivShellListColumn* TKivShellListColumns::Add()
{
    TKivShellListColumn* column = Add(fNextColumnId);
    ++fNextColumnId;
    return column;
}

TKivShellListColumn* TKivShellListColumns::Add(int pPid)
{
    TShellColumnId key = TShellColumns::CreateCustomId(static_cast<DWORD>(pPid));
    if (GetColumnBySHColumnId(key))
        throw classlib::EArgumentException(L"pPid must be unique.");
    TKivShellListColumn* column = AppendColumn();
    column->FShColumnId = key;
    return column;
}

TKivShellListColumn* TKivShellListColumns::Show(const TShellColumnId& pShellColumnId)
{
    int position = fOwner->SetColumnVisibility(pShellColumnId, true);
    return position >= 0 && position < Count() ? Items(position) : nullptr;
}

void TKivShellListColumns::Delete(int Index)
{
    if (Index >= 0 && Index < Count())
        fOwner->RemoveColumnAndData(Index);
}

void TKivShellListColumns::Delete(const TShellColumnId& pShellColumnId)
{
    fOwner->SetColumnVisibility(pShellColumnId, false);
}

void TKivShellListColumns::Clear()
{
    List().Clear();
    fNextColumnId = 0;
}

void TKivShellListColumns::Move(int CurIndex, int NewIndex)
{
    List().Move(CurIndex, NewIndex);
}

TKivShellListColumn* TKivShellListColumns::ColumnAtPos(int x, int y)
{
    if (!fOwner->HandleAllocated())
        return nullptr;
    LVHITTESTINFO hit{};
    hit.pt = {x, y};
    SendMessageW(fOwner->HandleValue(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.iItem < 0)
        return nullptr;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->FSubItemIndex + 1 == hit.iSubItem)
            return Items(i);
    return nullptr;
}

void TKivShellListColumns::StoreCurrentColumnOrder()
{
    fColumnOrder.clear();
    for (int i = 0; i < Count(); ++i)
        fColumnOrder.push_back(Items(i)->FShColumnId);
}

void TKivShellListColumns::ResetStoredColumnOrder()
{
    if (fColumnOrder.empty())
        return;
    BeginUpdate();
    int position = 0;
    for (const TShellColumnId& key : fColumnOrder) {
        for (int i = position; i < Count(); ++i)
            if (Items(i)->FShColumnId == key) {
                List().Move(i, position++);
                break;
            }
    }
    EndUpdate();
}

TKivShellListColumn* TKivShellListColumns::GetColumnByShellIndex(int p_ShellIndex) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->FShellIndex == p_ShellIndex)
            return Items(i);
    return nullptr;
}

TKivShellListColumn* TKivShellListColumns::GetColumnBySHColumnId(const TShellColumnId& p_ShColId) const
{
    for (int i = 0; i < Count(); ++i)
        if (TShellColumns::IsEqualShellColumnId(Items(i)->FShColumnId, p_ShColId))
            return Items(i);
    return nullptr;
}

bool TKivShellListColumns::HasExtraFields() const
{
    for (int i = 1; i < Count(); ++i)
        if (Items(i)->FShellIndex == -1)
            return true;
    return false;
}

bool TKivShellListColumns::IsCustomColumn(int p_Index) const
{
    return p_Index >= 0 && p_Index < Count() && Items(p_Index)->FShellIndex < 0;
}

std::wstring TKivShellListColumns::ToString() const
{
    std::wstring text;
    for (int i = 0; i < Count(); ++i) {
        TKivShellListColumn* column = Items(i);
        text += L"\r\n" + std::to_wstring(i) + L": " + column->Caption() +
                L", SubItemIndex: " + std::to_wstring(column->FSubItemIndex);
    }
    return text;
}

void TKivShellListColumns::BeginUpdate()
{
    List().BeginUpdate();
}

void TKivShellListColumns::EndUpdate()
{
    List().EndUpdate();
}

int TKivShellListColumns::UpdateCount() const
{
    return List().UpdateCount();
}

// ---------------------------------------------------------------------------------------------------------
// TKivHeaderMenuItem

TKivHeaderMenuItem* TKivHeaderMenuItem::CreateMenuItem(classlib::TPopupMenu* pMenu, const std::wstring& pCaption,
                                                       bool pVisible, const TShellColumnId& pShColId,
                                                       classlib::TNotifyEvent pOnClick)
{
    auto* item = new TKivHeaderMenuItem(nullptr);
    item->SetCaption(pCaption);
    item->fColumnId = pShColId;
    item->OnClick = std::move(pOnClick);
    item->SetAutoCheck(true);
    item->SetChecked(pVisible);
    if (pShColId == TShellColumns::Name())
        item->SetEnabled(false);
    pMenu->Items().Add(item);
    return item;
}

TKivHeaderMenuItem* TKivHeaderMenuItem::FindBySHColId(classlib::TPopupMenu* pMenu, const TShellColumnId& pShColID)
{
    if (!pMenu)
        return nullptr;
    for (int i = 0; i < pMenu->Items().Count(); ++i)
        if (auto* item = dynamic_cast<TKivHeaderMenuItem*>(pMenu->Items()[i]))
            if (item->fColumnId == pShColID)
                return item;
    return nullptr;
}

} // namespace navora
