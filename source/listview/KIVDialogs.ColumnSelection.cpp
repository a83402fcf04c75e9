// TKivShellColumnSelectionDialog: its window, its entries, the filter and the choice.
#include "listview/KIVDialogs.h"

#include "navora/Navora.ShellControlHelper.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"

#include <algorithm>

namespace navora {

namespace {

// A string of shell32's resources, or the fallback where the system has none.
std::wstring Shell32String(UINT pId, const wchar_t* pFallback)
{
    if (HMODULE shell32 = GetModuleHandleW(L"shell32.dll")) {
        const wchar_t* text = nullptr;
        int length = LoadStringW(shell32, pId, reinterpret_cast<wchar_t*>(&text), 0);
        if (length > 0 && text)
            return std::wstring(text, static_cast<size_t>(length));
    }
    return pFallback;
}

std::wstring Upper(std::wstring pText)
{
    if (!pText.empty())
        CharUpperBuffW(pText.data(), static_cast<DWORD>(pText.size()));
    return pText;
}

std::wstring Trim(const std::wstring& pText)
{
    const auto first = pText.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return {};
    const auto last = pText.find_last_not_of(L" \t\r\n");
    return pText.substr(first, last - first + 1);
}

// The filter glyph of the symbol fonts of Windows 10 and later.
constexpr wchar_t kFilterGlyph = static_cast<wchar_t>(57710);

int EntryIndex(const classlib::TListItem* pItem)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(pItem->Data()));
}

} // namespace

// The entry list: the Name column's entry keeps its check mark and its selection.
class TKivShellColumnSelectionDialog::TEntryList : public classlib::TListView {
public:
    TEntryList(classlib::TComponent* AOwner, TKivShellColumnSelectionDialog& pDialog)
        : classlib::TListView(AOwner), fDialog(pDialog)
    {
    }

protected:
    void ToggleCheck(classlib::TListItem* Item) override
    {
        if (fDialog.IsNameEntry(Item))
            return;
        classlib::TListView::ToggleCheck(Item);
        // A toggle of several selected entries may have reached the Name entry too.
        for (int i = 0; i < Items().Count(); ++i) {
            classlib::TListItem* item = Items()[i];
            if (fDialog.IsNameEntry(item) && !item->Checked()) {
                fDialog.fUpdating = true;
                item->SetChecked(true);
                fDialog.fUpdating = false;
            }
            fDialog.EntryChecked(item);
        }
    }
    bool CanChange(classlib::TListItem* Item, classlib::TItemChange Change) override
    {
        if (Change == classlib::ctState && !fDialog.fUpdating && fDialog.IsNameEntry(Item))
            return false;
        return classlib::TListView::CanChange(Item, Change);
    }

private:
    TKivShellColumnSelectionDialog& fDialog;
};

TKivShellColumnSelectionDialog::TKivShellColumnSelectionDialog(classlib::TComponent* pOwner)
    : TKivBaseDialog(pOwner), fColumnProvider(TKivShellColumnProvider::Create())
{
    fTitle = Shell32String(37576, L"Select columns...");
    fPrompt = fTitle;
    fCaptionCancel = Shell32String(33187, L"Cancel");
    fCaptionOk = Shell32String(33225, L"OK");
}

TKivShellColumnSelectionDialog::~TKivShellColumnSelectionDialog()
{
    Clear();
}

TKivShellFolder TKivShellColumnSelectionDialog::SpecialFolder() const
{
    if (!fFolderIdList || fFolderIdList->IsInvalid())
        return TKivShellFolder::SF_INVALID;
    return fFolderIdList->SpecialFolder();
}

void TKivShellColumnSelectionDialog::SetSpecialFolder(TKivShellFolder Value)
{
    if (Value == SpecialFolder())
        return;
    fFolderIdList =
        Value == TKivShellFolder::SF_INVALID ? IItemIdListPtr() : TKivItemIdList::CreateForSpecialFolder(Value);
}

int TKivShellColumnSelectionDialog::AddCustomColumn(const TShellColumnId& pShColumnId, const std::wstring& pCaption)
{
    fExtraFields.emplace_back(pShColumnId, pCaption);
    return static_cast<int>(fExtraFields.size()) - 1;
}

void TKivShellColumnSelectionDialog::Clear()
{
    if (fColumnsList)
        fColumnsList->Items().Clear();
}

void TKivShellColumnSelectionDialog::Cancel()
{
    fSelectedColumns.clear();
    if (fForm)
        fForm->SetModalResult(classlib::mrCancel);
}

void TKivShellColumnSelectionDialog::DoColumnsAdd(const TShellColumnId& pShellColumnId, std::wstring& pCaption,
                                                  bool& pHide)
{
    if (OnColumnsAdd)
        OnColumnsAdd(this, pShellColumnId, pCaption, pHide);
}

bool TKivShellColumnSelectionDialog::Execute(HWND pParentWnd)
{
    BuildWindow();
    struct Discard {
        TKivShellColumnSelectionDialog& dialog;
        ~Discard()
        {
            dialog.fPromptLabel = nullptr;
            dialog.fColumnsList = nullptr;
            dialog.fFilterEdit = nullptr;
            dialog.fOkButton = nullptr;
            dialog.fCancelButton = nullptr;
            dialog.fForm.reset();
        }
    } discard{*this};
    FillEntries();
    return ExecuteForm(*fForm, pParentWnd) == classlib::mrOk;
}

void TKivShellColumnSelectionDialog::BuildWindow()
{
    fForm = std::make_unique<classlib::TForm>(nullptr);
    classlib::TForm& form = *fForm;
    form.SetBorderStyle(classlib::bsDialog);
    form.SetPosition(classlib::poMainFormCenter);
    form.SetCaption(fTitle);
    TShellControlHelper::ApplyExplorerFont(&form);
    const int ppi = form.CurrentPPI();
    auto s = [ppi](int pValue) { return MulDiv(pValue, ppi, 96); };
    const int margin = s(16), clientWidth = s(343), width = clientWidth - 2 * margin;
    form.SetClientWidth(clientWidth);

    fPromptLabel = new classlib::TLabel(&form);
    fPromptLabel->SetParent(&form);
    fPromptLabel->SetBounds(margin, s(21), width, fPromptLabel->Height());
    fPromptLabel->SetCaption(fPrompt);

    fFilterEdit = new TKivSearchEdit(&form);
    fFilterEdit->SetParent(&form);
    fFilterEdit->SetBounds(margin, fPromptLabel->Top() + fPromptLabel->Height() + s(10), width, fFilterEdit->Height());
    fFilterEdit->SetTabOrder(0);
    fFilterEdit->OnInvokeSearch = [this](classlib::TObject*, const std::wstring& pQuery) { ApplyFilter(Trim(pQuery)); };
    // Emptied by the reset, which searches nothing itself: the full list comes back here.
    fFilterEdit->OnReset = [this](classlib::TObject*) {
        fFilterEdit->Clear();
        ApplyFilter(std::wstring());
    };
    fFilterEdit->GetButtonSymbolFunction = [] { return IsWindows10OrLater() ? kFilterGlyph : L'\0'; };

    fColumnsList = new TEntryList(&form, *this);
    fColumnsList->SetParent(&form);
    fColumnsList->SetBounds(margin, fFilterEdit->Top() + fFilterEdit->Height() + s(10), width, s(335));
    fColumnsList->SetTabOrder(1);
    fColumnsList->SetReadOnly(true);
    fColumnsList->SetViewStyle(classlib::vsReport);
    fColumnsList->SetShowColumnHeaders(false);
    fColumnsList->SetCheckboxes(fMultiSelect);
    fColumnsList->SetHideSelection(false);
    classlib::TListColumn* column = fColumnsList->Columns().Add();
    column->SetAutoSize(true);

    const int buttonWidth = s(75), buttonHeight = s(25);
    const int buttonTop = fColumnsList->Top() + fColumnsList->Height() + s(10);
    fCancelButton = new classlib::TButton(&form);
    fCancelButton->SetParent(&form);
    fCancelButton->SetBounds(margin + width - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    fCancelButton->SetCaption(fCaptionCancel);
    fCancelButton->SetCancel(true);
    fCancelButton->OnClick = [this](classlib::TObject*) { Cancel(); };

    fOkButton = new classlib::TButton(&form);
    fOkButton->SetParent(&form);
    fOkButton->SetBounds(fCancelButton->Left() - s(10) - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    fOkButton->SetCaption(fCaptionOk);
    fOkButton->SetDefault(true);
    fOkButton->OnClick = [this](classlib::TObject*) { OkClick(); };
    fOkButton->SetTabOrder(5);
    fCancelButton->SetTabOrder(6);

    form.SetClientHeight(buttonTop + buttonHeight + s(10));
    form.SetActiveControl(fFilterEdit);
}

void TKivShellColumnSelectionDialog::FillEntries()
{
    fAllColumns.clear();
    IItemIdListPtr folder = fFolderIdList;
    if (!folder || folder->IsInvalid())
        folder = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_WINDOWS);
    auto isSelected = [this](const TShellColumnId& pKey) {
        return pKey == TShellColumns::Name() ||
               std::find(fSelectedColumns.begin(), fSelectedColumns.end(), pKey) != fSelectedColumns.end();
    };
    auto add = [&](TColumnInfo pInfo, const std::wstring& pCaption) {
        pInfo.fTitle = pCaption;
        const bool checked = isSelected(pInfo.fShellColumn);
        fAllColumns.push_back({std::move(pInfo), checked});
    };
    if (folder && !folder->IsInvalid() && fColumnProvider) {
        for (const TShellColumnId& key : fColumnProvider->GetColumns(folder.Get(), true)) {
            TColumnInfo info = fColumnProvider->GetColumnInfo(folder.Get(), key);
            if (info.fTitle.empty())
                continue;
            std::wstring caption = info.fTitle;
            bool hide = false;
            DoColumnsAdd(key, caption, hide);
            if (!hide)
                add(info, caption);
        }
    }
    for (const auto& [key, caption] : fExtraFields) {
        TColumnInfo info = TColumnInfo::Default();
        info.fShellColumn = key;
        add(info, caption);
    }
    if (OnAdditionalColumnsAdd) {
        // The application's further entries, until it says there are no more; the call that says so adds
        // none.
        for (;;) {
            std::wstring caption;
            bool hide = false;
            OnAdditionalColumnsAdd(this, TShellColumns::Invalid(), caption, hide);
            if (hide)
                break;
            add(TColumnInfo::Default(), caption);
        }
    }
    ApplyFilter(std::wstring());
    fSelectedColumns.clear();
    fDeselectedColumns.clear();
}

bool TKivShellColumnSelectionDialog::Passes(const TColInfoWithState& pEntry, const std::wstring& pUpperFilter) const
{
    if (pUpperFilter.empty())
        return true;
    if (Upper(pEntry.ColInfo.fTitle).find(pUpperFilter) != std::wstring::npos)
        return true;
    return pUpperFilter.find(L'.') != std::wstring::npos &&
           Upper(pEntry.ColInfo.fShellColumn.ToString()).find(pUpperFilter) != std::wstring::npos;
}

void TKivShellColumnSelectionDialog::ApplyFilter(const std::wstring& pFilter)
{
    const std::wstring filter = Upper(pFilter);
    fFilteredColumns.clear();
    for (int i = 0; i < static_cast<int>(fAllColumns.size()); ++i)
        if (Passes(fAllColumns[static_cast<size_t>(i)], filter))
            fFilteredColumns.push_back(i);
    SortVisible();
    if (!fColumnsList)
        return;
    fUpdating = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{fUpdating};
    classlib::TListItems& items = fColumnsList->Items();
    items.BeginUpdate();
    items.Clear();
    for (int index : fFilteredColumns) {
        classlib::TListItem* item = items.Add();
        item->SetCaption(fAllColumns[static_cast<size_t>(index)].ColInfo.fTitle);
        item->SetData(reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
        item->SetChecked(fAllColumns[static_cast<size_t>(index)].Checked);
    }
    items.EndUpdate();
}

void TKivShellColumnSelectionDialog::SortVisible()
{
    // Checked entries first, in entry order (with check boxes); the others by caption, ignoring case.
    auto less = [this](int a, int b) {
        const TColInfoWithState& first = fAllColumns[static_cast<size_t>(a)];
        const TColInfoWithState& second = fAllColumns[static_cast<size_t>(b)];
        if (fMultiSelect && (first.Checked || second.Checked))
            return first.Checked && !second.Checked;
        return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, first.ColInfo.fTitle.c_str(), -1,
                              second.ColInfo.fTitle.c_str(), -1) == CSTR_LESS_THAN;
    };
    std::stable_sort(fFilteredColumns.begin(), fFilteredColumns.end(), less);
}

bool TKivShellColumnSelectionDialog::IsNameEntry(const classlib::TListItem* pItem) const
{
    const int index = EntryIndex(pItem);
    return index >= 0 && index < static_cast<int>(fAllColumns.size()) &&
           fAllColumns[static_cast<size_t>(index)].ColInfo.fShellColumn == TShellColumns::Name();
}

void TKivShellColumnSelectionDialog::EntryChecked(classlib::TListItem* pItem)
{
    if (fUpdating)
        return;
    const int index = EntryIndex(pItem);
    if (index >= 0 && index < static_cast<int>(fAllColumns.size()))
        fAllColumns[static_cast<size_t>(index)].Checked = pItem->Checked();
}

void TKivShellColumnSelectionDialog::OkClick()
{
    fSelectedColumns.clear();
    fDeselectedColumns.clear();
    if (fMultiSelect) {
        for (const TColInfoWithState& entry : fAllColumns)
            (entry.Checked ? fSelectedColumns : fDeselectedColumns).push_back(entry.ColInfo.fShellColumn);
    } else if (fColumnsList && fColumnsList->Selected()) {
        const int index = EntryIndex(fColumnsList->Selected());
        if (index >= 0 && index < static_cast<int>(fAllColumns.size()))
            fSelectedColumns.push_back(fAllColumns[static_cast<size_t>(index)].ColInfo.fShellColumn);
    }
    if (fForm)
        fForm->SetModalResult(classlib::mrOk);
}

bool ExecuteColumnSelection(classlib::TComponent* pOwner, HWND pParentWnd, IItemIdList* pFolder,
                            IKivShellColumnProviderPtr pProvider,
                            const std::vector<std::pair<TShellColumnId, std::wstring>>& pCustom,
                            const std::function<std::wstring(const TShellColumnId&)>& pTitleOf,
                            std::vector<TShellColumnId>& pSelected, std::vector<TShellColumnId>& pDeselected)
{
    TKivShellColumnSelectionDialog dialog(pOwner);
    dialog.SetFolderIdList(pFolder);
    if (pProvider)
        dialog.SetColumnProvider(std::move(pProvider));
    for (const auto& [key, caption] : pCustom)
        dialog.AddCustomColumn(key, caption);
    dialog.SelectedColumns() = pSelected;
    if (pTitleOf)
        dialog.OnColumnsAdd = [&](classlib::TObject*, const TShellColumnId& pKey, std::wstring& pCaption, bool&) {
            pCaption = pTitleOf(pKey);
        };
    const bool ok = dialog.Execute(pParentWnd);
    pSelected = dialog.SelectedColumns();
    pDeselected = dialog.DeselectedColumns();
    return ok;
}

} // namespace navora
