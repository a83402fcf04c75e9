// The shell tree's interaction: commands on the selected node, its shell context menu, new folders,
// renaming by caption editing, the keyboard and the mouse.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/Menus.h"
#include "coupling/KivSelectionList.h"
#include "listview/Kiv.Shell.Controls.NewFileMenu.h"
#include "platform/FolderDropStandIn.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"

#include <commctrl.h>
#include <shlobj.h>
#include <windowsx.h>

namespace navora {

namespace {

bool Pressed(int pKey)
{
    // The top bit of the key state means held down, and it makes the returned short negative. A
    // toggled key that is up gives 1 and does not count.
    return GetKeyState(pKey) < 0;
}

// Two missing items do not count as the same, so CreateDir cannot match an absent first-level
// root.
bool SameByDisplay(IItemIdList* a, IItemIdList* b)
{
    return a && b && a->Equals(b, TItemIdListComparison::ilcDisplay);
}

// The test for nodes that can be acted on: not null, not a gap, and with an item that is still
// valid.
bool IsValidNode(TKivShellTreeNode* pNode)
{
    return pNode && !pNode->IsGap() && pNode->AbsoluteItemIdList() && !pNode->AbsoluteItemIdList()->IsInvalid();
}

bool IsOperatingSystemError(const classlib::Exception& e)
{
    return dynamic_cast<const classlib::EOSError*>(&e) != nullptr;
}

} // namespace

// ----- The before-command check and operation reports

TBeforeCommandFunc TKivShellTree::BeforeCommandCheck()
{
    // The handlers are copied when the check runs, not when it is made, so one assigned in between
    // still counts. The function holds the tree's pointer and must not outlive it.
    return [this](TBeforeCommandEventArgs& pArgs) {
        fNavora->OnBeforeCommand = OnBeforeCommand;
        fNavora->OnBeforeShellCommand = OnBeforeShellCommand;
        // Old cut marks go only once copy, cut or paste has been accepted; a refused command
        // leaves them. As the check runs before the command, a new cut can set its own mark
        // afterwards.
        if (fNavora->BeforeInvokeCommand(pArgs) &&
            pArgs.fCommand.In({TShellAction::saCopy, TShellAction::saCut, TShellAction::saPaste}))
            ClearCutMarks();
    };
}

bool TKivShellTree::BeforeShellCommand(const TShellCommand& pCommand, IItemIdList* pItem, TCommandSource pSource)
{
    return TShellControlHelper::DoBeforeShellCommand(BeforeCommandCheck(), pCommand, pItem, pSource);
}

void TKivShellTree::ClearCutMarks()
{
    for (int i = 0; i < Items().Count(); ++i)
        if (TKivShellTreeNode* node = fShellNodes.GetNodeFromIndex(i); node && node->Cut())
            node->SetCut(false);
}

void TKivShellTree::ReportOperation(TKivShellOperations pOperations, const std::vector<std::wstring>& pFiles,
                                    const std::wstring& pDestination)
{
    // Commands on folders without a path leave the list empty, so nothing is reported for them.
    if (pFiles.empty())
        return;
    // For a rename the first file is the old path and the destination the new one. The selection
    // list is told even when no OnOperation handler is set.
    if (pOperations.Contains(sopRename) && FShellLink && FShellLink->SelectionList())
        FShellLink->SelectionList()->PathWasRenamed(pFiles.front(), pDestination);
    if (!OnOperation)
        return;
    classlib::TStringList files;
    files.AddStrings(pFiles);
    OnOperation(this, pOperations, files, pDestination);
}

void TKivShellTree::AfterPaste(const std::vector<std::wstring>& pFiles, const std::wstring& pDestination)
{
    // Messages already waiting are handled first, so the refresh works on the tree as they leave
    // it.
    classlib::Application().ProcessMessages();
    SmartRefresh();
    if (pFiles.empty()) {
        // Nothing to name: the report has no files and is not made.
        return;
    }
    // A source that is gone after the paste was moved, not copied.
    const bool moved = GetFileAttributesW(pFiles.front().c_str()) == INVALID_FILE_ATTRIBUTES;
    ReportOperation(moved ? TKivShellOperations{sopMove, sopPaste, sopAdd}
                          : TKivShellOperations{sopCopy, sopPaste, sopAdd},
                    pFiles, pDestination);
}

void TKivShellTree::AfterDelete(TKivShellTreeNode* pNode)
{
    if (AutomaticRefresh() || !pNode || !fNodesById.count(pNode->Id()))
        return;
    // The change notifier would remove the node; without it the node goes at once, and a selection inside
    // it moves to its parent.
    TKivShellTreeNode* selected = Selected();
    // The selection moves out before the node is deleted, also when it lies deeper inside the
    // deleted branch. For a top-level node the parent is null, and nothing stays selected.
    if (selected && (selected == pNode || selected->HasAsParent(pNode)))
        SetSelected(pNode->GetParent());
    pNode->Delete();
}

// ----- Commands

bool TKivShellTree::PasteFilesInto(const std::vector<std::wstring>& pFiles, const std::wstring& pFolder)
{
    if (!platform::FolderTakesFiles(pFolder, pFiles))
        return false;
    // The name is joined directly below, so "C:\Data" becomes "C:\Data\" while "C:\" stays as it
    // is.
    const std::wstring folder = pFolder.back() == L'\\' ? pFolder : pFolder + L'\\';
    // For "D:\a\x.txt" the target tested is "C:\Data\x.txt". One name already taken stops the
    // whole transfer before any file is touched.
    for (const std::wstring& file : pFiles)
        if (GetFileAttributesW((folder + file.substr(file.find_last_of(L'\\') + 1)).c_str()) != INVALID_FILE_ATTRIBUTES)
            return false; // the shell pasted already, or the name is taken
    // A cut puts its wish to move on the clipboard.
    DWORD preferred = DROPEFFECT_COPY;
    if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT)))
            if (auto* effect = static_cast<const DWORD*>(GlobalLock(data))) {
                // The block comes from another program and may be shorter than the number
                // expected, so its size is checked before reading.
                if (GlobalSize(data) >= sizeof(DWORD))
                    preferred = *effect;
                GlobalUnlock(data);
            }
        CloseClipboard();
    }
    // Only the move bit counts: a preference of copy and move together, 1 + 2 = 3, moves the
    // files.
    return platform::TransferFilesIntoFolder(pFolder, pFiles, (preferred & DROPEFFECT_MOVE) != 0);
}

// The interface's entry point; its commands are marked as coming from a call, where the keyboard
// handler names itself as the source.
bool STDMETHODCALLTYPE TKivShellTree::InvokeCommandOnSelected(const TShellCommand& pCommand)
{
    return InvokeCommandOnSelected(pCommand, TCommandSource::Call);
}

// Runs a command on the selected node in a fixed order: the before-command check, the commands the
// tree carries out itself, the shell's own command, then the refresh and the report. False means
// that nothing was selected, or the command was refused or failed.
bool TKivShellTree::InvokeCommandOnSelected(const TShellCommand& pCommand, TCommandSource pSource)
{
    TKivShellTreeNode* node = Selected();
    if (!node || node->IsGap() || !node->AbsoluteItemIdList())
        return false;
    IItemIdListPtr item(node->AbsoluteItemIdList());
    if (!BeforeShellCommand(pCommand, item.Get(), pSource))
        return false;
    // A new folder is made by the tree and not by the shell's menu, with no name given, so that
    // the node can be found afterwards and opened for editing.
    if (pCommand.Equals(std::wstring_view(L"NewFolder"))) {
        CreateDir(item->DisplayPath(), std::wstring(), true);
        return true;
    }
    // This only opens the caption editor. The rename itself happens when the editing ends, in Edit
    // and RenameNodeTo, so true does not mean that the name has changed.
    if (pCommand.fCommand == TShellAction::saRename) {
        if (ReadOnly())
            return false;
        node->EditText();
        return true;
    }
    // Read before the command runs, since the report made afterwards has to name the folder as it
    // was.
    const std::wstring folder = node->FullPath();
    std::vector<std::wstring> files;
    if (pCommand.fCommand == TShellAction::saPaste) {
        // The target is registered with the notifier before the paste, so that the items about to
        // arrive in it can be reported.
        if (fShellChangeNotifier)
            fShellChangeNotifier->AddItemIdList(item.Get());
        files = TShellControlHelper::GetFilenamesFromClipboard();
    } else if (!folder.empty()) {
        files.push_back(folder);
    }
    if (IsValidNode(node)) {
        try {
            item->InvokeCommand(pCommand);
        } catch (const classlib::Exception& e) {
            if (!IsOperatingSystemError(e))
                throw;
            // A folder whose menu cannot paste gets the clipboard's files from the stand-in.
            if (pCommand.fCommand != TShellAction::saPaste || !PasteFilesInto(files, item->Path()))
                return false;
        }
    }
    switch (pCommand.fCommand) {
    case TShellAction::saDelete:
        AfterDelete(node);
        ReportOperation({sopDelete, sopRemove}, files, std::wstring());
        break;
    case TShellAction::saPaste:
        AfterPaste(files, folder);
        break;
    case TShellAction::saCut:
        if (fNodesById.count(node->Id()))
            node->SetCut(true);
        break;
    default:
        break;
    }
    return true;
}

// True says that there was a parent to go to, not that the selection moved: a refusal by the
// before-command check also returns true.
bool STDMETHODCALLTYPE TKivShellTree::GoUp()
{
    TKivShellTreeNode* selected = Selected();
    if (!selected || !selected->GetParent())
        return false;
    TKivShellTreeNode* parent = selected->GetParent();
    if (!BeforeShellCommand(TShellAction::saGoUp, parent->AbsoluteItemIdList(), TCommandSource::Call))
        return true;
    SetSelected(parent);
    SelectionChanged(parent);
    return true;
}

// ----- The context menu

std::wstring STDMETHODCALLTYPE TKivShellTree::ShowContextMenu(POINT p)
{
    TKivShellTreeNode* node = Selected();
    if (!IsValidNode(node))
        return {};
    fNavora->SetAbsoluteItemIdList(IItemIdListPtr(node->AbsoluteItemIdList()));
    if (ReadOnly())
        fNavora->OnRename = nullptr;
    else
        fNavora->OnRename = [this](classlib::TObject*) {
            // Looks up the selection when rename is chosen, and does not rely on the node for
            // which the menu was opened.
            if (TKivShellTreeNode* selected = Selected())
                selected->EditText();
        };
    fNavora->SetReadOnly(ReadOnly());
    fNavora->SetAsyncContextMenuOperations(AutomaticRefresh());
    fNavora->SetShowContextMenuOnTop(ShowContextMenuOnTop());
    fNavora->OnContextMenuSelect = [this](const std::wstring& pCommand, bool& pExecute) {
        DoOnContextMenuSelect(pCommand, pExecute);
    };
    // Read before the menu opens, because a paste chosen there may change the clipboard before
    // AfterPaste needs the names.
    const std::vector<std::wstring> clipboard = TShellControlHelper::GetFilenamesFromClipboard();
    if (OnContextPopup) {
        bool handled = false;
        // The event is given client coordinates while the menu takes screen ones, so a copy is
        // converted and p stays as it was.
        POINT client = p;
        ::ScreenToClient(Handle(), &client);
        OnContextPopup(this, classlib::TPoint(client.x, client.y), handled);
        if (handled)
            return {};
    }
    // The id and path are saved because the node may be gone when the menu returns; the id can be
    // looked up again where the pointer cannot be used.
    const std::uint64_t nodeId = node->Id();
    const std::wstring folder = node->FullPath();
    std::wstring verb;
    try {
        verb = fNavora->ShowContextMenu(p, PopupMenu(), nullptr, BeforeCommandCheck());
    } catch (const ENavoraError&) {
        // A menu that fails points to a folder that has changed or gone, so its parent is read
        // again if the node is still in the tree.
        if (TKivShellTreeNode* still = NodeById(nodeId); still && still->GetParent())
            RefreshNode(still->GetParent(), false, false);
        return {};
    }
    // The command may have removed the node (a delete the notifier reported while the menu ran).
    node = NodeById(nodeId);
    // The node may be null here. AfterDelete accepts that, and the report uses the path saved
    // before the menu.
    if (platform::EqualsOrdinalNoCase(verb, L"delete")) {
        AfterDelete(node);
        ReportOperation({sopDelete, sopRemove}, {folder}, std::wstring());
    } else if (platform::EqualsOrdinalNoCase(verb, L"empty")) {
        // Emptying changes the contents but not the folder, so the node is refreshed in place and
        // the linked controls are asked to read everything again.
        if (node)
            RefreshNode(node, false, true);
        if (FShellLink)
            FShellLink->Refresh(this, TRefreshLevel::rfFull, nullptr);
    } else if (platform::EqualsOrdinalNoCase(verb, L"cut")) {
        if (node)
            node->SetCut(true);
    } else if (platform::EqualsOrdinalNoCase(verb, L"paste")) {
        AfterPaste(clipboard, folder);
    }
    return verb;
}

void TKivShellTree::DoOnContextMenuSelect(const std::wstring& Command, bool& Execute)
{
    // The handler goes first and can clear Execute, in which case none of the special treatment
    // below takes place.
    if (OnContextMenuSelect)
        OnContextMenuSelect(Command, Execute);
    if (!Execute)
        return;
    TKivShellTreeNode* selected = Selected();
    if (platform::EqualsOrdinalNoCase(Command, ShellActionVerb(TShellAction::saPinToHome)) && selected &&
        IsQuickAccess(selected)) {
        // The menu was opened on Quick Access for the folder the window itself has as its selection.
        auto item = reinterpret_cast<HTREEITEM>(SendMessageW(Handle(), TVM_GETNEXTITEM, TVGN_CARET, 0));
        TVITEMW tv{};
        // The window keeps the node's pointer in the item's parameter, so this leads from the
        // native item back to the node.
        tv.mask = TVIF_PARAM | TVIF_HANDLE;
        tv.hItem = item;
        if (item && SendMessageW(Handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)))
            if (auto* shown = reinterpret_cast<TKivShellTreeNode*>(tv.lParam);
                shown && !IsQuickAccess(shown) && IsValidNode(shown))
                shown->AbsoluteItemIdList()->InvokeCommand(TShellAction::saPinToHome);
        // The pinning was dealt with above, so the menu must not run the command a second time on
        // Quick Access itself.
        Execute = false;
        RefreshNode(selected, false, true);
    } else if (platform::EqualsOrdinalNoCase(Command, L"unpinfromhome")) {
        platform::ComPtr<ICancellationIndicator> token = fCancellationToken;
        // The refresh is queued because the command has not been carried out yet at this point.
        // The token is held by the queued function and asked first, so a cancelled tree is not
        // touched.
        TDelayedProcedure::CreateAndQueue(
            [this, token] {
                if (token->IsCancellationRequested())
                    return;
                if (TKivShellTreeNode* first = RootNode(); first && IsQuickAccess(first))
                    RefreshNode(first, false, true);
            },
            300, false, token);
    }
}

// Answers a context-menu message and returns whether it was dealt with. With the menu switched off
// or no valid selection it returns false, and the message takes its usual way.
bool TKivShellTree::HandleContextMenuMessage(classlib::TMessage& Message)
{
    TKivShellTreeNode* selected = Selected();
    if (!fContextMenu || !IsValidNode(selected))
        return false;
    POINT screen{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
    // The keyboard sends -1 for both coordinates. A click on a monitor to the left, at (-200, 50)
    // for instance, also has a negative x but is still treated as a click.
    if (screen.x <= 0 && Message.LParam == MAKELPARAM(-1, -1)) {
        // From the keyboard: at the bottom-right corner of the selected caption.
        const classlib::TRect caption = selected->DisplayRect(true);
        screen = {caption.Right, caption.Bottom};
        ::ClientToScreen(Handle(), &screen);
    } else {
        POINT client = screen;
        ::ScreenToClient(Handle(), &client);
        // A click on a gap is swallowed; otherwise the menu of the selected node would open
        // although another place was clicked.
        if (TKivShellTreeNode* hit = GetNodeAt(client.x, client.y); hit && hit->IsGap()) {
            Message.Result = 0;
            return true;
        }
    }
    ShowContextMenu(screen);
    Message.Result = 0;
    return true;
}

// ----- New folders

void TKivShellTree::CreateDir(const std::wstring& path, const std::wstring& foldername, bool EditMode)
{
    // A missing or invalid parent is the caller's mistake and is thrown to it. Errors from the
    // creation itself are caught below and shown in a message box, if messages are wanted.
    if (path.empty())
        throw classlib::EInvalidArgument(L"Parent folder must be specified.");
    IItemIdListPtr parent = TKivItemIdList::Parse(path);
    if (!parent || parent->IsInvalid())
        throw classlib::EInvalidArgument(L"Parent folder of a new folder must be valid.");
    try {
        IItemIdListPtr created = parent->CreateNewFolder(foldername);
        // The shell chooses the name when none is given, so the node is looked for by the name
        // actually created.
        const std::wstring name = created->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
        SHChangeNotify(SHCNE_MKDIR, SHCNF_IDLIST | SHCNF_FLUSHNOWAIT, created->WindowsPointer(), nullptr);
        // The parent is selected first, because the new node is sought among the children of the
        // selection.
        SetSelectedFolder(path);
        TKivShellTreeNode* start = nullptr;
        if (TKivShellTreeNode* selected = Selected();
            selected && SameByDisplay(selected->AbsoluteItemIdList(), parent.Get())) {
            // A folder that was empty may have no expand button, so it is marked as having
            // children before it is opened and refreshed.
            selected->SetHasChildren(true);
            selected->Expand(false);
            RefreshNode(selected, false, true);
            start = selected->getFirstChild();
        } else if (fMultipleRoots == TMultipleRoots::mrFirstLevel &&
                   SameByDisplay(parent.Get(), fFirstLevelRoot.Get())) {
            // In first-level mode the parent has no node of its own. Its children are the
            // top-level nodes, so the roots are filled again and searched from the first.
            FillRoots();
            start = RootNode();
        }
        for (TKivShellTreeNode* node = start; node; node = node->getNextSibling()) {
            if (!platform::EqualsOrdinalNoCase(node->Text(), name))
                continue;
            SetSelected(node);
            if (EditMode) {
                // The tree takes the focus before the caption editor opens in it.
                SetFocus();
                node->EditText();
            }
            break;
        }
    } catch (const classlib::Exception& e) {
        if (ShowErrorMessages())
            MessageBoxW(Handle(), e.Message().c_str(), nullptr, MB_OK | MB_ICONERROR);
    }
}

// ----- Renaming by caption editing

bool TKivShellTree::CanEdit(classlib::TTreeNode* Node)
{
    if (!TCustomTreeView::CanEdit(Node))
        return false;
    auto* node = static_cast<TKivShellTreeNode*>(Node);
    // The Desktop, at depth 0, is refused before the shell is asked; so are gaps and nodes with an
    // invalid item.
    if (!IsValidNode(node) || node->AbsoluteItemIdList()->Depth() == 0)
        return false;
    try {
        TNavora navora(*fNavora);
        // A separate navigator is moved to the item, so the question does not change where fNavora
        // stands.
        navora.SetAbsoluteItemIdList(IItemIdListPtr(node->AbsoluteItemIdList()));
        return navora.CanRename();
    } catch (const ENavoraError&) {
        return false;
    }
}

void TKivShellTree::DoCancelEdit(classlib::TTreeNode* Node)
{
    TCustomTreeView::DoCancelEdit(Node);
    if (OnEditCanceled)
        OnEditCanceled(this, static_cast<TKivShellTreeNode*>(Node));
}

void TKivShellTree::Edit(classlib::TTreeNode* Node, std::wstring& S, bool& Accept)
{
    TCustomTreeView::Edit(Node, S, Accept);
    auto* node = static_cast<TKivShellTreeNode*>(Node);
    // An emptied caption counts as a cancelled edit and is reported as one; the node keeps its
    // name.
    if (S.empty()) {
        Accept = false;
        if (OnEditCanceled)
            OnEditCanceled(this, node);
        return;
    }
    // The node shows the name the shell gives it, not the text typed.
    Accept = false;
    // While a rename is under way a second one is ignored, so the two cannot work on the same node
    // at once.
    if (fIsRenaming > 0 || !IsValidNode(node))
        return;
    RenameNodeTo(node, S);
}

// Renames the item in the shell first and only then changes the node: its item, children, icon,
// place among its siblings and the report. The node is found again by id along the way, since
// giving it a new item may remove it.
void TKivShellTree::RenameNodeTo(TKivShellTreeNode* pNode, const std::wstring& pCaption)
{
    // Change notifications wait meanwhile: the node follows the rename itself.
    ++fIsRenaming;
    // Lowers the count on every way out, the early returns and the exceptions included; a count
    // left above zero would make Edit ignore all later renames.
    struct Fall {
        int& count;
        ~Fall() { --count; }
    } fall{fIsRenaming};
    const std::uint64_t id = pNode->Id();
    const std::wstring oldPath = pNode->FullPath();
    try {
        // The rename works on a copy of the item, so a failure leaves the node with its old,
        // unchanged one.
        IItemIdListPtr renamed =
            TKivItemIdList::Create(pNode->AbsoluteItemIdList()->WindowsPointer(), TItemIdListOwnership::iloCopyMemory);
        // The old name with its extension, as the file system spells it where there is one.
        const std::wstring physical = renamed->Path();
        // For "C:\Work\notes.txt" the old name is "notes.txt", even if the caption shows only
        // "notes". An item without a path has nothing but its caption.
        const std::wstring oldName =
            physical.empty() ? pNode->Text() : std::wstring(itemidlist::FileNamePart(physical));
        const std::wstring newName = TShellControlHelper::PrepareForRename(oldName, pCaption, this);
        // The name is checked against the parent only when the parent is a file-system folder with
        // a path.
        if (IItemIdListPtr parent = renamed->GetParent(); parent && !parent->Path().empty())
            CheckNewItemName(parent->Path(), newName);
        renamed->Rename(newName, Handle(), true);
        if (renamed->IsInvalid())
            return;
        // Saved before the item is exchanged, so that a folder that was open can be opened again
        // at the end.
        const bool expanded = pNode->Expanded();
        TKivShellTreeNode* parent = pNode->GetParent();
        SetNodeItem(pNode, renamed.Get());
        TKivShellTreeNode* node = NodeById(id);
        if (!node)
            return; // the filter no longer matches the new name
        // The children of a closed node still carry items under the old name. They are dropped and
        // read again at the next expansion.
        if (!node->IsFolder() || !expanded) {
            node->Collapse(false);
            node->DeleteChildren();
            if (node->IsFolder())
                node->SetHasChildren(true);
        }
        // The old icon may not suit the new name, so it is cleared and asked for again in the icon
        // queue.
        node->SetImageIndex(-1);
        LoadNodeData(node, false);
        QueueIconWork(node, {TKivIconType::itSelected});
        if (!AutomaticRefresh() || (node->Level() == 0 && expanded))
            RefreshNode(node, true, true);
        // The new name may belong elsewhere among the siblings, so the parent's children are
        // sorted again.
        if (parent && fNodesById.count(parent->Id()))
            Resort(parent);
        ReportOperation({sopRename}, {oldPath}, node->FullPath());
        SelectionChanged(Selected());
        if (expanded && !node->Expanded())
            node->Expand(false);
    } catch (const classlib::Exception&) {
        // The caption shows the name again and the editor opens once more, for the user to mend the name.
        TKivShellTreeNode* node = NodeById(id);
        if (!node)
            return;
        node->SetText(
            TShellControlHelper::GetDisplayName(node->AbsoluteItemIdList(), fFileNameFormat, ShowShellNames()));
        platform::ComPtr<ICancellationIndicator> token = fCancellationToken;
        // Queued because this code still runs inside the end of the previous edit. The id is
        // captured and not the node, which may be gone by the time the function runs.
        TDelayedProcedure::CreateAndQueue(
            [this, token, id] {
                if (token->IsCancellationRequested())
                    return;
                if (TKivShellTreeNode* again = NodeById(id))
                    again->EditText();
            },
            0, false, token);
    }
}

// ----- Keyboard and mouse

bool TKivShellTree::HandleKeyDown(WPARAM pKey)
{
    const bool alt = Pressed(VK_MENU), control = Pressed(VK_CONTROL), shift = Pressed(VK_SHIFT);
    TKivShellTreeNode* selected = Selected();
    // The three flags work apart: handled swallows the key, clear also swallows the character
    // message that follows it, and named turns false for keys not listed here.
    bool named = true, handled = false, clear = false;
    switch (pKey) {
    case VK_RETURN:
        if (alt) {
            InvokeCommandOnSelected(TShellAction::saProperties, TCommandSource::Keyboard);
            handled = clear = true;
        }
        break;
    case VK_MENU:
        handled = true;
        break;
    case VK_ESCAPE:
        ClearCutMarks();
        handled = clear = true;
        break;
    case VK_SPACE:
        // The space bar toggles a check box only when a link and a selection exist; otherwise the
        // key goes on to the tree view.
        if (FShellLink && fCheckBoxes && selected) {
            ToggleCheck(selected);
            handled = clear = true;
        }
        break;
    case VK_LEFT:
    case VK_RIGHT:
        if (alt) {
            const int delta = pKey == VK_LEFT ? -1 : 1;
            if (IsMovePossible(delta))
                MoveInHistory(delta);
            // Alt with an arrow is swallowed even when the history has nowhere to go, so that it
            // does not also move the selection or open a node.
            handled = true;
        }
        break;
    case VK_UP:
        if (alt) {
            GoUp();
            handled = clear = true;
        }
        break;
    case VK_DELETE:
        // Top-level nodes are roots and cannot be deleted from the keyboard, except in first-level
        // mode, where they are ordinary folders.
        if (!ReadOnly() && selected && (selected->Level() > 0 || fMultipleRoots == TMultipleRoots::mrFirstLevel)) {
            InvokeCommandOnSelected(TShellAction::saDelete, TCommandSource::Keyboard);
            handled = true;
        }
        break;
    case 'A':
        if (control) {
            if (FShellLink)
                FShellLink->SelectAll(this);
            handled = clear = true;
        }
        break;
    case 'C':
        if (control) {
            InvokeCommandOnSelected(TShellAction::saCopy, TCommandSource::Keyboard);
            handled = clear = true;
        }
        break;
    case 'V':
        if (control) {
            // In a read-only tree the paste does not happen, but the key still counts as handled.
            // Ctrl+X below behaves the same way.
            if (!ReadOnly())
                InvokeCommandOnSelected(TShellAction::saPaste, TCommandSource::Keyboard);
            handled = clear = true;
        }
        break;
    case 'X':
        if (control) {
            if (!ReadOnly())
                InvokeCommandOnSelected(TShellAction::saCut, TCommandSource::Keyboard);
            handled = clear = true;
        }
        break;
    case VK_MULTIPLY:
        if (selected) {
            // Opens one level only. Left to the native control, this key would expand the whole
            // branch and load every folder below it.
            selected->Expand(false);
            selected->MakeVisible();
            handled = true;
        }
        break;
    case VK_F2:
        // There is no read-only test here because InvokeCommandOnSelected makes it before it opens
        // the editor.
        InvokeCommandOnSelected(TShellAction::saRename, TCommandSource::Keyboard);
        handled = true;
        break;
    case VK_F5:
        FullRefresh();
        if (FShellLink)
            FShellLink->Refresh(this, TRefreshLevel::rfFull, nullptr);
        handled = true;
        break;
    case VK_F10:
        if (shift && fContextMenu && IsValidNode(selected)) {
            classlib::TMessage message{};
            message.Msg = WM_CONTEXTMENU;
            message.WParam = reinterpret_cast<WPARAM>(Handle());
            // The same coordinates the system sends for a keyboard menu, so the shared handler
            // places the menu at the caption.
            message.LParam = MAKELPARAM(-1, -1);
            HandleContextMenuMessage(message);
            handled = true;
        }
        break;
    default:
        named = false;
        break;
    }
    // Browsing with the other keys reports the selection after the tree's delay.
    if (!named)
        TCustomTreeView::SetChangeDelay(fChangeDelay);
    // The character belonging to this key arrives as a message of its own;
    // HandleInteractionMessage drops it when it sees the flag.
    if (clear)
        fClearKeyInKeyPress = true;
    return handled;
}

// Returns true when the press is used up and must not reach the tree view, and false to let the
// usual selecting and expanding go on.
bool TKivShellTree::HandleLeftButton(classlib::TMessage& Message, bool pDouble)
{
    const int x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
    TKivShellTreeNode* node = GetNodeAt(x, y);
    if (!IsValidNode(node)) {
        // Empty space, a gap or an item that is gone: the press does nothing at all.
        Message.Result = 0;
        return true;
    }
    // The second press of a double click on a check box toggles it again, as the first did.
    if (fCheckBoxes && FShellLink && HandleCheckBoxClick(x, y)) {
        Message.Result = 0;
        return true;
    }
    if (!pDouble)
        return false;
    // An OnDblClick handler takes the place of the default action, provided the tree has an owner.
    // Without one, a double click on the selected file runs its default command, while folders go
    // on to the usual expanding.
    if (!OnDblClick || !Owner()) {
        fNavora->SetAbsoluteItemIdList(IItemIdListPtr(node->AbsoluteItemIdList()));
        if (node == Selected() && ShowFiles() &&
            !node->AbsoluteItemIdList()->HasAttributes(SFGAO_BROWSABLE | SFGAO_FOLDER)) {
            InvokeCommandOnSelected(TShellAction::saDefault);
            Message.Result = 0;
            return true;
        }
    }
    // A selected node without an expand button gets an attempt at loading here, because the native
    // double click has nothing to open on it.
    if (node == Selected() && !node->Expanded() && !node->HasChildren())
        node->Expand(false);
    return false;
}

// Sorts the window messages among the handlers above. True means that the message is finished,
// with its result set; false passes it on to the tree view.
bool TKivShellTree::HandleInteractionMessage(classlib::TMessage& Message)
{
    switch (Message.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // While a caption is being edited, the keys are for the editor: Delete must remove a
        // character there, not the folder.
        if (IsEditing())
            return false;
        if (HandleKeyDown(Message.WParam)) {
            Message.Result = 0;
            return true;
        }
        return false;
    case WM_CHAR:
    case WM_SYSCHAR:
        if (fClearKeyInKeyPress) {
            // The flag covers a single character message, so the next key typed is heard again.
            fClearKeyInKeyPress = false;
            Message.Result = 0;
            return true;
        }
        return false;
    case WM_GETDLGCODE:
        if (!IsEditing())
            return false;
        // The tree view answers first, and the flags are added to its result. In the other order
        // its answer would overwrite them, and a dialog could take the arrows, Enter or Escape
        // away from the caption editor.
        TCustomTreeView::WndProc(Message);
        Message.Result |= DLGC_WANTARROWS | DLGC_WANTALLKEYS;
        return true;
    case WM_LBUTTONDOWN:
        return HandleLeftButton(Message, false);
    case WM_LBUTTONDBLCLK:
        return HandleLeftButton(Message, true);
    case WM_CONTEXTMENU:
        return HandleContextMenuMessage(Message);
    default:
        return false;
    }
}

} // namespace navora
