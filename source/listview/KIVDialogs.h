#pragma once
// The pack's dialogs. TKivShellColumnSelectionDialog lets the user pick from all columns a folder offers,
// filtered by a search box: one check box per column, the Name column always checked. Its window is built
// in code each time it is shown.

#include "classlib/ComCtrls.ListView.h"
#include "classlib/Dialogs.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "listview/Kiv.Shell.Controls.SearchEdit.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "shell/Kiv.Shell.Types.h"
#include "shell/Kiv.Shell.ViewSettings.ColumnProvider.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace navora {

// The base of the pack's dialog components; its Version is the class name and the pack's version.
class TKivBaseDialog : public classlib::TCommonDialog {
public:
    explicit TKivBaseDialog(classlib::TComponent* AOwner) : classlib::TCommonDialog(AOwner) { }
};

// One entry of the dialog: a column's description and whether it is checked.
struct TColInfoWithState {
    TColumnInfo ColInfo;
    bool Checked = false;
};

// Asked for every column offered: the handler may change its caption or hide it.
using TKivShellColumnSelectionDialogBeforeAddColumnEvent = std::function<void(
    classlib::TObject* Sender, const TShellColumnId& pShellColumnId, std::wstring& pCaption, bool& pHide)>;

class TKivShellColumnSelectionDialog : public TKivBaseDialog {
public:
    explicit TKivShellColumnSelectionDialog(classlib::TComponent* pOwner);
    ~TKivShellColumnSelectionDialog() override;

    using TKivBaseDialog::Execute;
    // Shows the window modally; true when it was closed with OK.
    bool Execute(HWND pParentWnd) override;
    // Offers an entry of the application's own (key and caption); its index among such entries.
    int AddCustomColumn(const TShellColumnId& pShColumnId, const std::wstring& pCaption);
    // Removes all entries from the visible list.
    void Clear();
    // Empties SelectedColumns and closes the window with Cancel.
    void Cancel();

    // The folder whose columns are offered (the Windows folder when none is given).
    IItemIdList* FolderIdList() const noexcept { return fFolderIdList.Get(); }
    void SetFolderIdList(IItemIdList* Value) { fFolderIdList = IItemIdListPtr(Value); }
    // SF_INVALID without a valid folder, else the folder's kind; setting another kind shows that special folder.
    TKivShellFolder SpecialFolder() const;
    void SetSpecialFolder(TKivShellFolder Value);
    // In: the keys checked at the start. Out: the keys chosen (OK), or none (Cancel).
    std::vector<TShellColumnId>& SelectedColumns() noexcept { return fSelectedColumns; }
    // Out: the keys offered and not chosen.
    const std::vector<TShellColumnId>& DeselectedColumns() const noexcept { return fDeselectedColumns; }
    // Where the folder's columns and their descriptions come from (a TKivShellColumnProvider unless set).
    IKivShellColumnProvider* ColumnProvider() const noexcept { return fColumnProvider.Get(); }
    void SetColumnProvider(IKivShellColumnProviderPtr Value) { fColumnProvider = std::move(Value); }

    const std::wstring& Title() const noexcept { return fTitle; }
    void SetTitle(const std::wstring& Value) { fTitle = Value; }
    const std::wstring& Prompt() const noexcept { return fPrompt; }
    void SetPrompt(const std::wstring& Value) { fPrompt = Value; }
    const std::wstring& CaptionShow() const noexcept { return fCaptionShow; }
    void SetCaptionShow(const std::wstring& Value) { fCaptionShow = Value; }
    const std::wstring& CaptionHide() const noexcept { return fCaptionHide; }
    void SetCaptionHide(const std::wstring& Value) { fCaptionHide = Value; }
    const std::wstring& CaptionOk() const noexcept { return fCaptionOk; }
    const std::wstring& CaptionCancel() const noexcept { return fCaptionCancel; }
    // Check boxes: choose several columns; without, the one selected entry is the choice.
    bool MultiSelect() const noexcept { return fMultiSelect; }
    void SetMultiSelect(bool Value) noexcept { fMultiSelect = Value; }

    // The window and its parts while the dialog is shown (null otherwise).
    classlib::TForm* Form() const noexcept { return fForm.get(); }
    classlib::TListView* ColumnsList() const noexcept { return fColumnsList; }
    TKivSearchEdit* FilterEdit() const noexcept { return fFilterEdit; }

    // Every column offered (published as OnColumnsAdd).
    TKivShellColumnSelectionDialogBeforeAddColumnEvent OnColumnsAdd;
    // Asked again and again for further entries until a call sets pHide.
    TKivShellColumnSelectionDialogBeforeAddColumnEvent OnAdditionalColumnsAdd;

protected:
    virtual void DoColumnsAdd(const TShellColumnId& pShellColumnId, std::wstring& pCaption, bool& pHide);

private:
    class TEntryList;
    void BuildWindow();
    void FillEntries();
    // Rebuilds the visible list with the entries the filter passes.
    void ApplyFilter(const std::wstring& pFilter);
    bool Passes(const TColInfoWithState& pEntry, const std::wstring& pUpperFilter) const;
    void SortVisible();
    bool IsNameEntry(const classlib::TListItem* pItem) const;
    void EntryChecked(classlib::TListItem* pItem);
    void OkClick();

    classlib::TLabel* fPromptLabel = nullptr;
    classlib::TListView* fColumnsList = nullptr;
    TKivSearchEdit* fFilterEdit = nullptr;
    classlib::TButton* fOkButton = nullptr;
    classlib::TButton* fCancelButton = nullptr;
    IItemIdListPtr fFolderIdList;
    std::vector<TColInfoWithState> fAllColumns;
    std::vector<int> fFilteredColumns;
    std::vector<TShellColumnId> fSelectedColumns;
    std::vector<TShellColumnId> fDeselectedColumns;
    std::vector<std::pair<TShellColumnId, std::wstring>> fExtraFields;
    std::wstring fTitle, fPrompt, fCaptionOk, fCaptionCancel, fCaptionShow, fCaptionHide;
    bool fUpdating = false;
    bool fMultiSelect = true;
    IKivShellColumnProviderPtr fColumnProvider;
    std::unique_ptr<classlib::TForm> fForm;
};

// The header menu's "Additional..." dialog for a list view: offers the folder's columns and the custom
// ones (pCustom: key and caption), pre-checks pSelected, and on OK leaves the chosen keys in pSelected and
// the others in pDeselected. pTitleOf gives the caption of a key. False when the user cancelled.
bool ExecuteColumnSelection(classlib::TComponent* pOwner, HWND pParentWnd, IItemIdList* pFolder,
                            IKivShellColumnProviderPtr pProvider,
                            const std::vector<std::pair<TShellColumnId, std::wstring>>& pCustom,
                            const std::function<std::wstring(const TShellColumnId&)>& pTitleOf,
                            std::vector<TShellColumnId>& pSelected, std::vector<TShellColumnId>& pDeselected);

} // namespace navora
