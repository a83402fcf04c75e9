// TKivShellList and its background menu: the application's menu when it gives one, else the pack's
// TKivBackgroundContextMenu, which sees the list through IKivBackgroundMenuView.
#include "listview/ShellControls.ShellList.h"

namespace navora {

// The list as the background menu sees it. Owned by the list; it owns the menu it made.
class TKivShellList::TMenuView : public IKivBackgroundMenuView {
public:
    explicit TMenuView(TKivShellList& pList) : fList(pList) { }
    ~TMenuView() override { classlib::Free(fMenu); }

    TKivBackgroundContextMenu* Menu()
    {
        if (!fMenu) {
            fMenu = new TKivBackgroundContextMenu(*this);
            // The list owns its menu (the menu asks the list for everything it shows).
            if (classlib::TComponent* owner = fMenu->Owner())
                owner->RemoveComponent(fMenu);
        }
        return fMenu;
    }

    classlib::TCustomListView& ListControl() override { return fList; }
    IItemIdListPtr FolderIdList() override { return fList.FolderIdList(); }
    bool Thumbnails() override { return fList.Thumbnails(); }
    void SetThumbnails(bool Value) override { fList.SetThumbnails(Value); }
    bool ShowExtraLargeIcons() override
    {
        return fList.ViewStyle() == classlib::vsIcon && !fList.Thumbnails() &&
               fList.IconSize() == TKivIconSize::ExtraLarge;
    }
    void SetShowExtraLargeIcons(bool Value) override
    {
        if (!Value)
            return;
        fList.SetIconSize(TKivIconSize::ExtraLarge);
        fList.SetViewStyle(classlib::vsIcon);
    }
    std::vector<TKivMenuColumn> MenuColumns() override
    {
        std::vector<TKivMenuColumn> columns;
        for (int i = 0; i < fList.Columns().Count(); ++i) {
            TKivShellListColumn* column = fList.Columns()[i];
            columns.push_back({i, column->Caption(), column->Visible()});
        }
        return columns;
    }
    int SortColumn() override { return fList.GetSortColumn(); }
    bool Sorted() override { return fList.IsSorted(); }
    void SetSortColumn(int Value) override { fList.SetSortColumn(Value); }
    void FullRefresh() override { fList.FullRefresh(); }
    bool ShowErrorMessages() override { return fList.ShowErrorMessages(); }
    bool InvokeCommandOnFolder(const TShellCommand& pCommand) override { return fList.InvokeCommandOnFolder(pCommand); }
    bool CreateDir(const std::wstring& pName, bool pEditMode) override { return fList.CreateDir(pName, pEditMode); }

private:
    TKivShellList& fList;
    TKivBackgroundContextMenu* fMenu = nullptr;
};

void TKivShellList::FreeMenuView(TMenuView* pView)
{
    delete pView;
}

TKivBackgroundContextMenu* TKivShellList::BackgroundContextMenu()
{
    if (!fMenuView)
        fMenuView.reset(new TMenuView(*this));
    return fMenuView->Menu();
}

bool TKivShellList::ShowBackgroundMenu(const classlib::TPoint& p)
{
    if (fBackgroundPopupMenu)
        fBackgroundPopupMenu->Popup(p.X, p.Y);
    else if (ShellContextMenu())
        BackgroundContextMenu()->Popup(p.X, p.Y);
    return true;
}

} // namespace navora
