/*
 * Builds a file browser window whose tree and list follow each other through a shell link, and
 * turns the user's clicks into navigation, filtering and shell file operations. The constructor
 * makes the controls and wires their events; from then on the link, the list and the selection
 * list report changes through handlers that rewrite the caption, the status bar and the enabled
 * state of the buttons. Copy and Cut only remember items in the form, and Paste later hands them
 * to the shared file operation. Paste, Delete and Zip meet in one routine that runs the operation
 * and reports how it ended.
 */
#include "Main.h"

#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"

#include <shlwapi.h>

#include <filesystem>

using namespace classlib;
using namespace navora;

// ----- Texts

std::wstring SearchFilter(const std::wstring& pQuery)
{
    // A query with a wildcard must match the whole name by itself: "rep?" finds only names of four
    // characters, while plain "rep" becomes "*rep*" and matches anywhere in the name. An empty
    // query has to stay empty, because ShellListAddItem takes an empty filter to mean that no
    // search is on.
    if (pQuery.empty() || pQuery.find_first_of(L"*?") != std::wstring::npos)
        return pQuery;
    return L"*" + pQuery + L"*";
}

namespace {

// Only a count of exactly 1 takes the singular, so 0 gives "0 items".
std::wstring Counted(int pCount, const wchar_t* pOne, const wchar_t* pMany)
{
    return std::to_wstring(pCount) + L" " + (pCount == 1 ? pOne : pMany);
}

std::wstring ByteSizeText(std::int64_t pBytes)
{
    wchar_t text[64] = {};
    // The shell picks the unit and the number of decimals, for example 1536 becomes "1.50 KB".
    StrFormatByteSizeW(pBytes, text, 64);
    return text;
}

} // namespace

std::wstring CheckedTotalText(int pFiles, int pFolders, std::int64_t pBytes)
{
    // With nothing checked the size is left out altogether, whatever pBytes holds.
    if (pFiles <= 0 && pFolders <= 0)
        return L"Nothing checked";
    std::wstring text;
    if (pFiles > 0)
        text = Counted(pFiles, L"file", L"files");
    // The comma appears only when a file part stands before it: 0 files and 2 folders give "2
    // folders checked: ...", without a leading separator.
    if (pFolders > 0)
        text += (text.empty() ? L"" : L", ") + Counted(pFolders, L"folder", L"folders");
    return text + L" checked: " + ByteSizeText(pBytes);
}

std::wstring ItemCountText(int pCount)
{
    return Counted(pCount, L"item", L"items");
}

std::wstring ZipFileName(const std::wstring& pFolder, const std::wstring& pFirstName)
{
    const std::filesystem::path folder(pFolder);
    std::filesystem::path candidate = folder / (pFirstName + L".zip");
    // Numbering starts at 2 because the plain name counts as the first: with "docs.zip" and "docs
    // (2).zip" present the result is "docs (3).zip". The name is only looked up, not reserved, and
    // exists() throws a filesystem_error when the file system cannot answer.
    for (int n = 2; std::filesystem::exists(candidate); ++n)
        candidate = folder / (pFirstName + L" (" + std::to_wstring(n) + L").zip");
    return candidate.wstring();
}

// ----- The form

namespace {

// A button of the tool bar, left to right from pLeft (which it advances).
TButton* ToolButton(TForm* pForm, TWinControl* pParent, const wchar_t* pName, const wchar_t* pCaption, int& pLeft,
                    TNotifyEvent pOnClick)
{
    auto* button = new TButton(pForm);
    button->SetName(pName);
    button->SetParent(pParent);
    button->SetBounds(pLeft, 4, 64, 25);
    button->SetCaption(pCaption);
    button->OnClick = std::move(pOnClick);
    // Each button is 64 wide with a gap of 2, so starting from 4 the first three stand at 4, 70
    // and 136. The caller adds 12 more between groups, which puts Copy at 214.
    pLeft += 64 + 2;
    return button;
}

} // namespace

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner)
{
    SetName(L"MainForm");
    SetCaption(L"File Manager");
    SetPosition(poScreenCenter);
    SetClientWidth(960);
    SetClientHeight(600);
    SetColor(clBtnFace);
    Font().SetName(L"Segoe UI");
    Font().SetHeight(-12);

    // Alignment waits until EnableAlign, so that the first layout sees the final starting places:
    // tree 0 to 240, splitter 240 to 244, list from 244. Aligning each control as it is made would
    // work with neighbours that do not exist yet.
    DisableAlign();

    // The tool bar: history, file operations, the view, the search box.
    ToolBar = new TPanel(this);
    ToolBar->SetName(L"ToolBar");
    ToolBar->SetParent(this);
    ToolBar->SetBounds(0, 0, 960, 33);
    ToolBar->SetAlign(alTop);
    ToolBar->SetBevelOuter(bvNone);
    ToolBar->SetCaption(L"");
    int left = 4;
    BackButton = ToolButton(this, ToolBar, L"BackButton", L"Back", left, [this](TObject* S) { BackClick(S); });
    ForwardButton =
        ToolButton(this, ToolBar, L"ForwardButton", L"Forward", left, [this](TObject* S) { ForwardClick(S); });
    UpButton = ToolButton(this, ToolBar, L"UpButton", L"Up", left, [this](TObject* S) { UpClick(S); });
    left += 12;
    CopyButton = ToolButton(this, ToolBar, L"CopyButton", L"Copy", left, [this](TObject* S) { CopyClick(S); });
    CutButton = ToolButton(this, ToolBar, L"CutButton", L"Cut", left, [this](TObject* S) { CutClick(S); });
    PasteButton = ToolButton(this, ToolBar, L"PasteButton", L"Paste", left, [this](TObject* S) { PasteClick(S); });
    DeleteButton = ToolButton(this, ToolBar, L"DeleteButton", L"Delete", left, [this](TObject* S) { DeleteClick(S); });
    ZipButton = ToolButton(this, ToolBar, L"ZipButton", L"Zip", left, [this](TObject* S) { ZipClick(S); });
    left += 12;
    ThumbnailsCheck = new TCheckBox(this);
    ThumbnailsCheck->SetName(L"ThumbnailsCheck");
    ThumbnailsCheck->SetParent(ToolBar);
    ThumbnailsCheck->SetBounds(left, 8, 90, 17);
    ThumbnailsCheck->SetCaption(L"Thumbnails");
    ThumbnailsCheck->OnClick = [this](TObject* S) { ThumbnailsClick(S); };

    SearchEdit = new TKivSearchEdit(this);
    SearchEdit->SetName(L"SearchEdit");
    SearchEdit->SetParent(ToolBar);
    // Placed 4 from the right edge of the 960 wide tool bar (left edge 756); the right anchor
    // keeps that distance when the window is resized.
    SearchEdit->SetBounds(960 - 4 - 200, 5, 200, 23);
    SearchEdit->SetAnchors({akTop, akRight});
    SearchEdit->SetTextHint(L"Search this folder");
    // The search runs while the user types, a moment after the last key.
    SearchEdit->OnInvokeSearch = [this](TObject* S, const std::wstring& Q) { SearchEditInvokeSearch(S, Q); };
    // Escape and the clear button empty the box: the list shows everything again.
    SearchEdit->OnReset = [this](TObject* S) {
        SearchEdit->Clear();
        SearchEditInvokeSearch(S, L"");
    };

    StatusBar = new TStatusBar(this);
    StatusBar->SetName(L"StatusBar");
    StatusBar->SetParent(this);
    StatusBar->SetAlign(alBottom);
    // The panels must be added in the order of the enum spItems, spChecked, spOperation, since the
    // handlers address them by those values as indexes.
    StatusBar->AddPanel(ItemCountText(0), 120);
    StatusBar->AddPanel(CheckedTotalText(0, 0, 0), 300);
    StatusBar->AddPanel(L"", 200);

    // The link: what one control shows, the other follows.
    ShellLink = new TKivShellLink(this);
    ShellLink->SetName(L"ShellLink");
    ShellLink->OnChange = [this](TObject* S, IItemIdList* F) { ShellLinkChange(S, F); };
    // The link owns the selection list behind the check boxes; it also adds up what they select.
    auto* selection = new TKivSelectionList(nullptr);
    selection->SetCalculateSelectedFiles(true);
    selection->OnChange = [this](TObject* S) { SelectionListChange(S); };
    // The size sum has a completion event of its own, so the same refresh runs both when the
    // selection changes and when the sum is ready.
    selection->OnCompletedCalculateFiles = [this](TObject* S) { SelectionListChange(S); };
    ShellLink->SetSelectionList(selection);

    ShellTree = new TKivShellTree(this);
    ShellTree->SetName(L"ShellTree");
    ShellTree->SetParent(this);
    ShellTree->SetBounds(0, 33, 240, 500);
    ShellTree->SetAlign(alLeft);
    ShellTree->SetShellLink(ShellLink);

    Splitter = new TSplitter(this);
    Splitter->SetName(L"Splitter");
    Splitter->SetParent(this);
    Splitter->SetBounds(240, 33, 4, 500);
    Splitter->SetAlign(alLeft);

    ShellList = new TKivShellList(this);
    ShellList->SetName(L"ShellList");
    ShellList->SetParent(this);
    ShellList->SetBounds(244, 33, 716, 500);
    ShellList->SetAlign(alClient);
    ShellList->SetRowSelect(true);
    // A check box per item, its state kept in the link's selection list (whole folders included).
    ShellList->SetCheckboxes(true);
    ShellList->SetCheckMode(TKivCheckMode::SelectionList);
    // This has to be set by the time the constructor returns: in test mode the program copies this
    // handler, puts its own in its place and calls the copy from there.
    ShellList->OnPopulated = [this](TObject* S) { ShellListPopulated(S); };
    ShellList->OnAddItem = [this](TKivShellListItem* Item, bool& CanAdd) { ShellListAddItem(Item, CanAdd); };
    // The header's context menu switches columns; its last entry opens the column selection dialog.
    ShellList->SetShowHeaderContextMenu(true);
    // The list joins the link after its handlers are in place, so that a folder shown from here on
    // passes through them.
    ShellList->SetShellLink(ShellLink);

    EnableAlign();

    FileOperation = new TKivFileOperation(this);
    FileOperation->SetName(L"FileOperation");

    // Needs the buttons, the link and the list, and therefore comes at the end. Paste starts
    // disabled because fClipboard is still null.
    UpdateButtons();
}

// A null folder is ignored and leaves the current one showing.
void TMainForm::Open(IItemIdList* pFolder)
{
    if (pFolder)
        ShellTree->SetSelectedItemIdList(pFolder);
}

// The list is asked, not the tree or the link. The result can be null, so callers test it before
// use.
IItemIdListPtr TMainForm::CurrentFolder()
{
    return ShellList->FolderIdList();
}

// ----- History

void TMainForm::BackClick(TObject*)
{
    ShellLink->MoveBack(1);
}

void TMainForm::ForwardClick(TObject*)
{
    ShellLink->MoveForward(1);
}

void TMainForm::UpClick(TObject*)
{
    ShellLink->GoUp();
}

// A null folder keeps the old caption, but the buttons are brought up to date in either case.
void TMainForm::ShellLinkChange(TObject*, IItemIdList* pFolder)
{
    if (pFolder)
        SetCaption(L"File Manager - " + pFolder->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical));
    UpdateButtons();
}

// Works out the state of the navigation and Paste buttons from the link, the list and fClipboard,
// and keeps nothing itself. Call it after changing any of these, as the handlers here do.
void TMainForm::UpdateButtons()
{
    // IsMovePossible takes a signed step, negative for back, whereas MoveBack in BackClick takes a
    // positive count.
    BackButton->SetEnabled(ShellLink->IsMovePossible(-1));
    ForwardButton->SetEnabled(ShellLink->IsMovePossible(1));
    IItemIdListPtr folder = CurrentFolder();
    // The desktop is the root of the shell's namespace and has no parent to go up to.
    UpButton->SetEnabled(folder && !folder->IsSpecialFolder(TKivShellFolder::SF_DESKTOP));
    PasteButton->SetEnabled(fClipboard && fClipboard->Count() > 0);
}

// ----- The list

void TMainForm::SearchEditInvokeSearch(TObject*, const std::wstring& Query)
{
    // The list keeps the filter, and ShellListAddItem reads it back from there for each item, so
    // both judge by the same pattern.
    ShellList->SetFilter(SearchFilter(Query));
    StatusBar->SetPanelText(spItems, ItemCountText(ShellList->Items().Count()));
}

void TMainForm::ShellListAddItem(TKivShellListItem* Item, bool& CanAdd)
{
    // The list's filter lets every folder through (so that one can still go into them); while searching,
    // folders whose names do not match are left out as well.
    const std::wstring filter = ShellList->Filter();
    // With the filter "*rep*" the folder "Reports" stays, since PathMatchSpecW ignores case, and
    // "Music" is left out. CanAdd is only ever set to false here, so a refusal made earlier is not
    // undone.
    if (!filter.empty() && Item->IsFolder() && !PathMatchSpecW(Item->Caption().c_str(), filter.c_str()))
        CanAdd = false;
}

void TMainForm::ShellListPopulated(TObject*)
{
    StatusBar->SetPanelText(spItems, ItemCountText(ShellList->Items().Count()));
    UpdateButtons();
}

void TMainForm::ThumbnailsClick(TObject*)
{
    // Thumbnails show in the icon view; the details view comes back without them.
    const bool on = ThumbnailsCheck->Checked();
    ShellList->SetViewStyle(on ? vsIcon : vsReport);
    ShellList->SetThumbnails(on);
}

// Reads all the totals afresh on each call, so it does not matter which of the two events came or
// how often.
void TMainForm::SelectionListChange(TObject*)
{
    TKivSelectionList* selection = ShellLink->SelectionList();
    StatusBar->SetPanelText(spChecked,
                            CheckedTotalText(selection->FileCount(), selection->FolderCount(), selection->Size()));
}

// ----- File operations

void TMainForm::CopyClick(TObject*)
{
    // The items are held in the form; this code does not write to the system clipboard. A new Copy
    // or Cut replaces what was held, and an empty selection leaves Paste disabled.
    fClipboard = ShellList->GetSelectedElements();
    fClipboardIsCut = false;
    StatusBar->SetPanelText(spOperation, Counted(fClipboard->Count(), L"item", L"items") + L" to copy");
    UpdateButtons();
}

// Nothing is moved yet: the items stay where they are until Paste, and only the flag tells this
// from Copy.
void TMainForm::CutClick(TObject*)
{
    fClipboard = ShellList->GetSelectedElements();
    fClipboardIsCut = true;
    StatusBar->SetPanelText(spOperation, Counted(fClipboard->Count(), L"item", L"items") + L" to move");
    UpdateButtons();
}

void TMainForm::PasteClick(TObject*)
{
    IItemIdListPtr folder = CurrentFolder();
    if (!fClipboard || fClipboard->Count() == 0 || !folder)
        return;
    const bool moved = fClipboardIsCut;
    // Copied items stay in fClipboard and can be pasted again elsewhere. Cut items are dropped
    // only after a move that ran to its end, so a cancelled or failed move can be tried again.
    if (RunOperation(moved ? TKivOperationType::otMove : TKivOperationType::otCopy, fClipboard.Get(), folder.Get(),
                     L"") &&
        moved)
        fClipboard = nullptr; // moved items are no longer where they were
    UpdateButtons();
}

void TMainForm::DeleteClick(TObject*)
{
    IItemIdListCollectionPtr items = ShellList->GetSelectedElements();
    if (items->Count() > 0)
        RunOperation(TKivOperationType::otDelete, items.Get(), nullptr, L"");
}

void TMainForm::ZipClick(TObject*)
{
    IItemIdListCollectionPtr items = ShellList->GetSelectedElements();
    IItemIdListPtr folder = CurrentFolder();
    // A virtual folder such as This PC has no file-system path, so there would be nowhere to write
    // the archive.
    if (items->Count() == 0 || !folder || folder->Path().empty())
        return;
    // The archive is named after the first item (a file without its extension).
    IItemIdListPtr first = items->GetItem(0);
    std::filesystem::path name = std::filesystem::path(first->Path()).filename();
    // "report.txt" gives "report.zip", and only the last extension goes: "a.tar.gz" gives
    // "a.tar.zip". A folder "v1.2" keeps its full name and gives "v1.2.zip".
    if (!first->IsFolder())
        name = name.stem();
    RunOperation(TKivOperationType::otZip, items.Get(), nullptr, ZipFileName(folder->Path(), name.wstring()));
}

// Announces the operation, runs it to its end on the calling thread and then replaces the
// announcement with the outcome. Paste passes its target as pDestination, Zip passes a file name
// as pDestinationName, and Delete passes neither.
bool TMainForm::RunOperation(TKivOperationType pOperation, IItemIdListCollection* pItems, IItemIdList* pDestination,
                             const std::wstring& pDestinationName)
{
    struct TVerbs {
        const wchar_t *Running, *Done, *Name;
    };
    // Delete is the fallback of this chain, so a further operation type needs its own case or it
    // will be announced as deleting.
    const TVerbs verbs = pOperation == TKivOperationType::otCopy   ? TVerbs{L"Copying", L"Copied", L"Copy"}
                         : pOperation == TKivOperationType::otMove ? TVerbs{L"Moving", L"Moved", L"Move"}
                         : pOperation == TKivOperationType::otZip  ? TVerbs{L"Zipping", L"Zipped", L"Zip"}
                                                                   : TVerbs{L"Deleting", L"Deleted", L"Delete"};
    const std::wstring what = Counted(pItems->Count(), L"item", L"items");
    StatusBar->SetPanelText(spOperation, std::wstring(verbs.Running) + L" " + what + L"...");
    if (StatusBar->HandleAllocated())
        UpdateWindow(StatusBar->HandleValue()); // shown before the operation takes the thread

    // One FileOperation object serves all runs. All four settings are written each time, so that
    // no destination is left over from the run before.
    FileOperation->SetOperation(pOperation);
    FileOperation->SetSourceFiles(pItems);
    FileOperation->SetDestinationIdList(IItemIdListPtr(pDestination));
    FileOperation->SetDestination(pDestinationName);
    // The shell shows its progress dialog (and asks about conflicts) with this window as its owner.
    const bool ok = FileOperation->Execute(Handle());

    std::wstring outcome;
    // Cancelling is tested first, so it is reported as such whatever Execute returned, and an
    // error text appears only for a real failure.
    if (FileOperation->OperationAborted())
        outcome = std::wstring(verbs.Name) + L" cancelled";
    else if (!ok)
        outcome = std::wstring(verbs.Name) + L" failed: " +
                  GetErrorText(static_cast<std::uint32_t>(FileOperation->LastErrorCode()));
    else
        outcome = std::wstring(verbs.Done) + L" " + what;
    StatusBar->SetPanelText(spOperation, outcome);
    // PasteClick relies on this result to decide whether the cut items may be forgotten.
    return ok && !FileOperation->OperationAborted();
}
