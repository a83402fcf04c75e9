/*
 * Builds a form with a shell list of the Desktop above an explanatory label, and gives the list
 * two columns of its own. The constructor connects the list's events before it sets the folder.
 * From then on the list calls back: one handler appends the columns, the other adds two texts to
 * each item. The two handlers share no data, only an order: path length first, link target second.
 * Change one and the other must follow.
 */
#include "Main.h"

using namespace classlib;
using namespace navora;

const wchar_t* const SExplanation =
    L"\r\n"
    L"This example shows how to add and fill custom columns easily.\r\n"
    L"\r\n"
    L"We assigned the ShellList's CreateColumns and AddItem events:\r\n"
    L"The CreateColumns event is fired every time the columns are created, e.g. after a path change or a "
    L"FullRefresh.It's used to create the custom columns. The first custom column will be used for the path "
    L"length and the second for the link target.\r\n"
    L"To fill the columns, we use the AddItem event handler. We retrieve the path length, the possible link target "
    L"and add subitems containing these information to the currently added item.\r\n";

// Counts UTF-16 units, not visible characters: "C:\Users" gives 8, and a character outside the
// basic plane counts as 2.
std::wstring PathLengthText(const std::wstring& pPath)
{
    return std::to_wstring(pPath.size());
}

// Gives an empty text both for a null item and for one without a link target, so the caller can
// add the result unchecked.
std::wstring LinkTargetText(IItemIdList* pItem)
{
    if (!pItem)
        return {};
    IItemIdListPtr target = pItem->LinkTarget();
    return target ? target->Path() : std::wstring();
}

namespace {

// BeginUpdate now, EndUpdate however the block is left.
template <class T>
class TUpdateBracket {
public:
    explicit TUpdateBracket(T& pTarget) : fTarget(pTarget) { fTarget.BeginUpdate(); }
    ~TUpdateBracket() { fTarget.EndUpdate(); }
    // A copy would call EndUpdate a second time for a single BeginUpdate.
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    // Held by reference, so the target must outlive the bracket.
    T& fTarget;
};

} // namespace

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner)
{
    SetName(L"MainForm");
    SetCaption(L"How to generate custom columns");
    SetClientWidth(821);
    SetClientHeight(496);
    SetColor(clBtnFace);
    Font().SetName(L"MS Sans Serif");
    Font().SetHeight(-11);
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };

    // Paired with EnableAlign at the end, so that the controls are laid out once, with both in
    // place.
    DisableAlign();

    Label1 = new TLabel(this);
    Label1->SetName(L"Label1");
    Label1->SetParent(this);
    Label1->SetAlign(alBottom);
    Label1->SetWordWrap(true);
    Label1->SetParentFont(false);
    Label1->Font().SetName(L"Segoe UI");
    Label1->Font().SetHeight(-12);

    KivShellList1 = new TKivShellList(this);
    KivShellList1->SetName(L"KivShellList1");
    KivShellList1->SetParent(this);
    KivShellList1->SetAlign(alClient);
    // The events first: the columns are made, and the items added, as soon as the list knows its folder.
    KivShellList1->OnCreateColumns = [this](TObject* Sender) { KivShellList1CreateColumns(Sender); };
    KivShellList1->OnAddItem = [this](TKivShellListItem* Item, bool& CanAdd) { KivShellList1AddItem(Item, CanAdd); };
    KivShellList1->Font().SetName(L"Segoe UI");
    KivShellList1->Font().SetHeight(-12);
    KivShellList1->IconOptions().SetAutoArrange(true);
    KivShellList1->SetRowSelect(true);
    KivShellList1->SetFilter(L"*");
    KivShellList1->SetSpecialFolder(TKivShellFolder::SF_DESKTOP);

    EnableAlign();
}

void TMainForm::FormCreate(TObject*)
{
    Label1->SetCaption(SExplanation);
}

void TMainForm::WMDpiChanged(TMessage& Message)
{
    TForm::WMDpiChanged(Message);
    Label1->SetCaption(L"");
    // Passing through an empty caption makes this a real change of text, although the wording is
    // the same as before.
    Label1->SetCaption(SExplanation);
}

void TMainForm::KivShellList1CreateColumns(TObject*)
{
    // Lives to the end of the method, so both columns and their settings fall into one update.
    TUpdateBracket<TKivShellListColumns> update(KivShellList1->Columns());
    TKivShellListColumn* length = KivShellList1->Columns().Add();
    length->SetCaption(L"Path Length");
    length->SetAlignment(taRightJustify);
    length->SetWidth(85);
    TKivShellListColumn* target = KivShellList1->Columns().Add();
    target->SetCaption(L"Link Target");
    target->SetWidth(250);
}

// Leaves the second parameter alone, so this handler never keeps an item out of the list.
void TMainForm::KivShellList1AddItem(TKivShellListItem* Item, bool&)
{
    TUpdateBracket<TListItems> update(KivShellList1->Items());
    // In the order of the custom columns: the list moves texts beyond its shell columns into them.
    Item->SubItems().Add(PathLengthText(Item->Path()));
    // Added even when empty, so each item gets the same number of extra texts.
    Item->SubItems().Add(LinkTargetText(Item->AbsoluteItemIdList().Get()));
}
