// TKivShellList: what the user does with the items and the folder - commands on the selection and on the
// folder, the shell's context menu, keys and the mouse's history buttons, caption editing, info tips,
// drops onto items and onto the folder, and the picture behind the items.
#include "listview/ShellControls.ShellList.h"

#include "listview/Kiv.Shell.Controls.NewFileMenu.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.ShellControlHelper.h"
#include "platform/FolderDropStandIn.h"
#include "platform/FolderStorageStandIn.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <commctrl.h>
#include <shlobj.h>
#include <windowsx.h>

namespace navora {

namespace {

bool SameTextNoCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The paths on the clipboard's file list (empty when it holds none).
std::vector<std::wstring> ClipboardFiles()
{
    platform::ComPtr<IDataObject> data;
    if (FAILED(OleGetClipboard(data.Put())) || !data)
        return {};
    return GetFileNamesFromDataObject(data.Get());
}

bool PathExists(const std::wstring& pPath)
{
    return GetFileAttributesW(platform::LongPathForm(pPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The rename rules for a name typed for an item of the folder: one element, no trailing dot or blank, and
// in a file-system folder no device name and nothing the platform would change.
void CheckTypedName(const std::wstring& pFolderPath, const std::wstring& pName)
{
    if (!pFolderPath.empty()) {
        CheckNewItemName(pFolderPath, pName);
        return;
    }
    if (pName.empty() || pName.back() == L'.' || pName.back() == L' ' || !platform::IsSingleElementName(pName))
        RaiseWin32(ERROR_INVALID_NAME, pName);
}

// Whether the folder is a search-results folder (its display path, without surrounding single quotes,
// begins with "search-ms:").
bool IsSearchResults(IItemIdList* pFolder)
{
    if (!pFolder)
        return false;
    std::wstring path = pFolder->DisplayPath();
    if (path.size() >= 2 && path.front() == L'\'' && path.back() == L'\'')
        path = path.substr(1, path.size() - 2);
    constexpr std::wstring_view prefix = L"search-ms:";
    return path.size() >= prefix.size() &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(prefix.size()), prefix.data(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// The shell's drop target for an item (its parent's UI object); null when the shell offers none.
platform::ComPtr<IDropTarget> ItemDropTarget(IItemIdList* pItem, HWND pOwner)
{
    if (!pItem || pItem->IsInvalid())
        return {};
    platform::ComPtr<IShellFolder> parent;
    PCUITEMID_CHILD child = nullptr;
    platform::ComPtr<IDropTarget> target;
    if (pItem->Depth() == 0) {
        // The Desktop itself: its own view object.
        if (SUCCEEDED(SHGetDesktopFolder(parent.Put())))
            parent->CreateViewObject(pOwner, IID_PPV_ARGS(target.Put()));
        return target;
    }
    if (FAILED(SHBindToParent(pItem->WindowsPointer(), IID_PPV_ARGS(parent.Put()), &child)) || !parent)
        return {};
    if (SUCCEEDED(parent->GetUIObjectOf(pOwner, 1, &child, IID_IDropTarget, nullptr, target.PutVoid())) && target)
        return target;
    target = nullptr;
    // A folder whose parent offers no drop target for it (Wine's file-system folders) has one as its own view
    // object.
    platform::ComPtr<IShellFolder> folder;
    if (pItem->HasAttributes(SFGAO_FOLDER) &&
        SUCCEEDED(parent->BindToObject(child, nullptr, IID_PPV_ARGS(folder.Put()))) && folder)
        if (FAILED(folder->CreateViewObject(pOwner, IID_PPV_ARGS(target.Put()))))
            target = nullptr;
    return target;
}

TKivShellOperations DropOperations(DWORD pEffect)
{
    if (pEffect == DROPEFFECT_COPY)
        return {sopCopy, sopDrop};
    if (pEffect == DROPEFFECT_MOVE)
        return {sopMove, sopDrop};
    return {sopDrop};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Commands

TBeforeCommandFunc TKivShellList::BeforeCommandFunc()
{
    return [this](TBeforeCommandEventArgs& pArgs) {
        if (pArgs.fCommand.In({TShellAction::saCopy, TShellAction::saCut, TShellAction::saPaste}))
            ClearCutMarks();
        Navora().BeforeInvokeCommand(pArgs);
    };
}

void TKivShellList::ClearCutMarks()
{
    for (const auto& entry : Items())
        if (entry->Cut())
            entry->SetCut(false);
}

bool TKivShellList::InvokeCommandOnSelected(const TShellCommand& pCommand)
{
    if (SelCount() == 0)
        return false;
    auto* selected = dynamic_cast<TKivShellListItem*>(Selected());
    if (SelCount() == 1 && selected && selected->GetIsParentFolderItem()) {
        if (pCommand.fCommand == TShellAction::saDefault)
            GoUp();
        return true;
    }
    IItemIdListCollectionPtr items = GetSelectedElements();
    if (items->Count() == 0)
        return false;
    if (!TShellControlHelper::DoBeforeShellCommand(BeforeCommandFunc(), pCommand, items.Get(), TCommandSource::Call))
        return false;
    try {
        if (items->Count() == 1) {
            IItemIdListPtr item = items->GetItem(0);
            IItemIdListPtr folder = FolderIdList();
            if (pCommand.In({TShellAction::saDefault, TShellAction::saOpen})) {
                const bool inRecycleBin = folder && folder->IsSpecialFolder(TKivShellFolder::SF_BITBUCKET);
                // A folder is entered (not a stream such as an archive, which the shell opens); the shell's
                // "browsable" mark counts too.
                const bool browsable = item->HasAttributes(SFGAO_BROWSABLE) ||
                                       (item->HasAttributes(SFGAO_FOLDER) && !item->HasAttributes(SFGAO_STREAM));
                if (!inRecycleBin && browsable) {
                    IItemIdListPtr target = item;
                    if (IsSearchResults(folder.Get()))
                        target = TKivItemIdList::Create(item->DisplayPath());
                    SetFolderIdList(target);
                    return true;
                }
                if (item->HasAttributes(SFGAO_LINK)) {
                    IItemIdListPtr target = item->LinkTarget();
                    if (target && !target->IsInvalid() && target->IsFolder()) {
                        if (!TShellControlHelper::DoBeforeShellCommand(BeforeCommandFunc(), pCommand, target.Get(),
                                                                       TCommandSource::Call))
                            return false;
                        SetFolderIdList(target);
                        return true;
                    }
                }
            }
            if (pCommand.fCommand == TShellAction::saRename) {
                EditSelected();
                return true;
            }
        }
        items->InvokeCommand(pCommand);
    } catch (const classlib::EOSError& e) {
        if (ShowErrorMessages())
            MessageBoxW(HandleValue(), e.Message().c_str(), nullptr, MB_OK | MB_ICONERROR);
        return false;
    } catch (const classlib::ENotSupportedException&) {
        return false;
    }
    if (pCommand.fCommand == TShellAction::saCut)
        for (const auto& entry : Items())
            if (entry->Selected())
                if (auto* item = dynamic_cast<TKivShellListItem*>(entry.get()); item && !item->GetIsParentFolderItem())
                    item->SetCut(true);
    TKivShellOperations operations;
    switch (pCommand.fCommand) {
    case TShellAction::saCopy:
        operations = {sopCopy};
        break;
    case TShellAction::saCut:
        operations = {sopCut};
        break;
    case TShellAction::saPaste:
        operations = {sopPaste, sopAdd};
        break;
    case TShellAction::saDelete:
    case TShellAction::saDeleteNoUndo:
        operations = {sopDelete, sopRemove};
        break;
    default:
        return true;
    }
    classlib::TStringList files;
    if (OnOperation || ShellLink()) {
        if (pCommand.fCommand == TShellAction::saPaste) {
            for (const std::wstring& file : ClipboardFiles())
                files.Add(file);
        } else {
            for (const IItemIdListPtr& item : items->GetEnumerator())
                files.Add(item->Path());
        }
    }
    DoOperation(operations, files, Path());
    return true;
}

void TKivShellList::ReportPaste(const std::wstring& pDestination)
{
    const std::vector<std::wstring> clipboard = ClipboardFiles();
    if (clipboard.empty())
        return;
    classlib::TStringList files;
    for (const std::wstring& file : clipboard)
        files.Add(file);
    // What was cut is gone from where it was once pasted: the first file tells copy from move.
    if (PathExists(clipboard.front()))
        DoOperation({sopCopy, sopPaste, sopAdd}, files, pDestination);
    else
        DoOperation({sopMove, sopPaste, sopAdd}, files, pDestination);
}

bool TKivShellList::InvokeCommandOnFolder(const TShellCommand& pCommand)
{
    IItemIdListPtr folder = FolderIdList();
    if (!folder)
        return false;
    if (!TShellControlHelper::DoBeforeShellCommand(BeforeCommandFunc(), pCommand, folder.Get(), TCommandSource::Call))
        return false;
    if (SameTextNoCase(pCommand.ToCommand(), L"NewFolder"))
        return CreateDir(std::wstring(), true);
    try {
        folder->InvokeCommand(pCommand);
    } catch (const classlib::EOSError&) {
        return false;
    } catch (const classlib::ENotSupportedException&) {
        return false;
    }
    if (pCommand.fCommand == TShellAction::saPaste)
        ReportPaste(Path());
    RestartUpdateTimer();
    return true;
}

bool TKivShellList::CreateDir(const std::wstring& Name, bool EditMode)
{
    IItemIdListPtr folder = FolderIdList();
    if (!folder)
        return false;
    try {
        // A typed name must name one new item directly in this folder (the rename rules), else nothing is made.
        if (!Name.empty())
            CheckTypedName(folder->Path(), Name);
        IItemIdListPtr created = folder->CreateNewFolder(Name);
        ClearSelection();
        SHChangeNotify(SHCNE_MKDIR, SHCNF_IDLIST | SHCNF_FLUSHNOWAIT, created->WindowsPointer(), nullptr);
        if (EditMode) {
            SmartRefresh();
            const std::wstring path = created->Path();
            const size_t slash = path.find_last_of(L'\\');
            const std::wstring name = slash == std::wstring::npos
                                          ? created->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder)
                                          : path.substr(slash + 1);
            if (TKivShellListItem* item = FindItemByName(name)) {
                const bool ignoring = IgnoreChanges();
                SetIgnoreChanges(true);
                SetSelected(item);
                SetItemFocused(item);
                item->MakeVisible(false);
                item->EditCaption();
                SetIgnoreChanges(ignoring);
            }
        }
        return true;
    } catch (const classlib::Exception& e) {
        if (ShowErrorMessages())
            MessageBoxW(HandleAllocated() ? HandleValue() : nullptr, e.Message().c_str(), nullptr,
                        MB_OK | MB_ICONERROR);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Context menus

std::wstring TKivShellList::ShowContextMenu(const classlib::TPoint& p)
{
    if (SelCount() == 0)
        return {};
    if (OnContextPopup) {
        bool handled = false;
        OnContextPopup(this, ScreenToClient(p), handled);
        if (handled)
            return {};
    }
    std::vector<TKivShellListItem*> selected;
    for (const auto& entry : Items())
        if (entry->Selected())
            if (auto* item = dynamic_cast<TKivShellListItem*>(entry.get()))
                selected.push_back(item);
    if (selected.empty())
        return {};
    classlib::TStringList paths;
    for (TKivShellListItem* item : selected)
        if (!item->GetIsParentFolderItem())
            paths.Add(GetFullPath(item));
    const std::wstring firstPath = GetFullPath(selected.front());

    // " .. " alone is the parent folder: a navigator of its own shows its menu, so the list's stays on the
    // folder shown.
    std::unique_ptr<TNavora> parentNavigator;
    TNavora* navigator = &Navora();
    if (selected.size() == 1 && selected.front()->GetIsParentFolderItem()) {
        IItemIdListPtr parent = selected.front()->AbsoluteItemIdList();
        if (!parent)
            return {};
        parentNavigator = std::make_unique<TNavora>(parent.Get());
        parentNavigator->OnContextMenuSelect = Navora().OnContextMenuSelect;
        parentNavigator->OnBeforeCommand = Navora().OnBeforeCommand;
        parentNavigator->OnBeforeShellCommand = Navora().OnBeforeShellCommand;
        navigator = parentNavigator.get();
    } else if (selected.size() == 1) {
        navigator->SetItemIdList(selected.front()->RelativePIDL());
    } else {
        IItemIdListCollectionPtr multi = navigator->MultiObjects();
        multi->Clear();
        for (TKivShellListItem* item : selected)
            if (!item->GetIsParentFolderItem())
                if (IItemIdListPtr relative = item->RelativePIDL())
                    multi->Add(relative.Get());
    }
    if (ReadOnly())
        navigator->OnRename = nullptr;
    else
        navigator->OnRename = [this](classlib::TObject*) { EditSelected(); };
    navigator->SetReadOnly(ReadOnly());
    navigator->SetAsyncContextMenuOperations(AutomaticRefresh());
    navigator->SetShowContextMenuOnTop(ShowContextMenuOnTop());

    fShowingContextMenu = true;
    std::wstring verb;
    try {
        verb = navigator->ShowContextMenu(POINT{p.X, p.Y}, PopupMenu(), nullptr, BeforeCommandFunc());
    } catch (const classlib::EOSError&) {
        verb = L"__ERROR__";
    }
    fShowingContextMenu = false;
    navigator->OnRename = nullptr;
    if (verb == L"__ERROR__") {
        SmartRefresh();
        return {};
    }
    if (SameTextNoCase(verb, L"delete")) {
        DoOperation({sopDelete, sopRemove}, paths, std::wstring());
    } else if (SameTextNoCase(verb, L"undelete")) {
        RestartUpdateTimer();
    } else if (SameTextNoCase(verb, L"paste")) {
        ReportPaste(firstPath);
    } else if (SameTextNoCase(verb, L"cut")) {
        for (TKivShellListItem* item : selected)
            if (!item->GetIsParentFolderItem() && item->ListView() == this)
                item->SetCut(true);
    }
    return verb;
}

// ---------------------------------------------------------------------------------------------------------
// Keys and the mouse

bool TKivShellList::HandleInteractionKey(WORD pKey, bool pAlt)
{
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool alt = pAlt || GetKeyState(VK_MENU) < 0;
    switch (pKey) {
    case VK_RETURN:
        if (alt)
            InvokeCommandOnSelected(TShellAction::saProperties);
        else if (!ctrl && !shift)
            InvokeCommandOnSelected(TShellAction::saDefault);
        return true;
    case VK_ESCAPE:
        ClearCutMarks();
        return false;
    case VK_LEFT:
    case VK_RIGHT:
        if (!alt)
            return false;
        MoveInHistory(pKey == VK_LEFT ? -1 : 1);
        return true;
    case VK_UP:
        if (!alt)
            return false;
        GoUp();
        return true;
    case VK_DELETE:
        if (!ReadOnly())
            InvokeCommandOnSelected(shift ? TShellAction::saDeleteNoUndo : TShellAction::saDelete);
        return true;
    case 'A':
        if (!ctrl || alt)
            return false;
        SelectAll();
        return true;
    case 'C':
        if (!ctrl || alt)
            return false;
        InvokeCommandOnSelected(TShellAction::saCopy);
        return true;
    case 'X':
        if (!ctrl || alt)
            return false;
        if (!ReadOnly())
            InvokeCommandOnSelected(TShellAction::saCut);
        return true;
    case 'V':
        if (!ctrl || alt)
            return false;
        if (!ReadOnly())
            InvokeCommandOnFolder(TShellAction::saPaste);
        return true;
    case VK_F2:
        InvokeCommandOnSelected(TShellAction::saRename);
        return true;
    case VK_F5:
        FullRefresh();
        if (ShellLink())
            ShellLink()->Refresh(ShellControl(), TRefreshLevel::rfFull, nullptr);
        return true;
    case VK_BACK:
        // A link that hides the parent-folder item leaves going up to its other controls.
        if (!(ShellLink() && !ShellLink()->ShowParentFolderItem()))
            GoUp();
        return true;
    default:
        return false;
    }
}

void TKivShellList::WndProc(classlib::TMessage& Message)
{
    switch (Message.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (!IsEditing() && HandleInteractionKey(static_cast<WORD>(Message.WParam), Message.Msg == WM_SYSKEYDOWN)) {
            Message.Result = 0;
            return;
        }
        break;
    case WM_CHAR:
        // The keys handled above would only beep in the control.
        if (!IsEditing() && (Message.WParam == VK_RETURN || Message.WParam == VK_BACK)) {
            Message.Result = 0;
            return;
        }
        break;
    case WM_LBUTTONDBLCLK:
        fDoubleClickAt = {GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
        break;
    case WM_XBUTTONUP: {
        const WORD keys = GET_KEYSTATE_WPARAM(Message.WParam);
        if ((keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL)) == 0 && GetKeyState(VK_MENU) >= 0) {
            MoveInHistory(GET_XBUTTON_WPARAM(Message.WParam) == XBUTTON1 ? -1 : 1);
            Message.Result = TRUE;
            return;
        }
        break;
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_INITMENUPOPUP:
    case WM_MENUCHAR:
        if (fShowingContextMenu) {
            Message.Result = Navora().HandlePopupMessages(Message.Msg, Message.WParam, Message.LParam);
            return;
        }
        break;
    case WM_ERASEBKGND:
        // The control draws its background picture itself.
        if (!fBackgroundFile.fPath.empty()) {
            classlib::TCustomListView::WndProc(Message);
            return;
        }
        break;
    default:
        break;
    }
    TKivBaseShellListView::WndProc(Message);
}

void TKivShellList::DoDblClick()
{
    if (OnDblClick) {
        TKivBaseShellListView::DoDblClick();
        return;
    }
    if (classlib::TListItem* item = GetItemAt(fDoubleClickAt.x, fDoubleClickAt.y); item && item->Selected())
        InvokeCommandOnSelected(TShellAction::saDefault);
}

void TKivShellList::ColClick(classlib::TListColumn* Column)
{
    if (Column)
        SetSortColumn(Column->Index());
    TKivBaseShellListView::ColClick(Column);
}

bool TKivShellList::CanEdit(classlib::TListItem* Item)
{
    auto* item = dynamic_cast<TKivShellListItem*>(Item);
    if (!item || item->GetIsParentFolderItem())
        return false;
    IItemIdListPtr id = item->AbsoluteItemIdList();
    if (!id || !id->HasAttributes(SFGAO_CANRENAME))
        return false;
    IItemIdListCollectionPtr selection = GetSelectedElements();
    if (selection->Count() == 0)
        selection->Add(id.Get());
    if (!TShellControlHelper::DoBeforeShellCommand(BeforeCommandFunc(), TShellAction::saRename, selection.Get(),
                                                   TCommandSource::Call))
        return false;
    return TKivBaseShellListView::CanEdit(Item);
}

void TKivShellList::Edit(classlib::TListItem* Item, std::wstring& S, bool& Accept)
{
    if (Accept && Item && S != Item->Caption()) {
        try {
            // The rename rules: one name directly in this folder, no device name, no trailing dot or blank.
            IItemIdListPtr folder = FolderIdList();
            CheckTypedName(folder ? folder->Path() : std::wstring(), S);
        } catch (const classlib::Exception& e) {
            Accept = false;
            S = Item->Caption();
            if (ShowErrorMessages())
                MessageBoxW(HandleValue(), e.Message().c_str(), nullptr, MB_OK | MB_ICONERROR);
            return;
        }
    }
    TKivBaseShellListView::Edit(Item, S, Accept);
}

void TKivShellList::DoInfoTip(classlib::TListItem* Item, std::wstring& InfoTip)
{
    if (auto* item = dynamic_cast<TKivShellListItem*>(Item)) {
        if (item->GetIsParentFolderItem() || !item->SubItemsFilled()) {
            InfoTip = GetFullPath(item);
        } else if (IItemIdListPtr id = item->AbsoluteItemIdList()) {
            TNavora tip(id.Get());
            std::wstring text = tip.GetInfoTip(false);
            if (!text.empty())
                InfoTip = std::move(text);
        }
    }
    TKivBaseShellListView::DoInfoTip(Item, InfoTip);
}

// ---------------------------------------------------------------------------------------------------------
// Drops into the list

void TKivShellList::DragEnter(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    const DWORD offered = pEffect;
    TKivBaseShellListView::DragEnter(pDataObject, pKeyState, pPoint, pEffect);
    fDropData = pDataObject;
    fDroppedNamesRead = false;
    fDropTargetChosen = false;
    fLastDropScroll = GetTickCount64();
    pEffect = offered;
    DragOver(pKeyState, pPoint, pEffect);
}

classlib::TStrings& TKivShellList::DroppedNames()
{
    if (!fDroppedNamesRead) {
        fDroppedNamesRead = true;
        DroppedFiles().Clear();
        for (const std::wstring& name : GetFileNamesFromDataObject(fDropData.Get()))
            DroppedFiles().Add(name);
    }
    return DroppedFiles();
}

void TKivShellList::ReleaseDropTarget()
{
    if (fDropTargetItem && fDropTargetItem->ListView() == this)
        fDropTargetItem->SetDropTarget(false);
    fDropTargetItem = nullptr;
    if (fDropTarget)
        fDropTarget->DragLeave();
    fDropTarget = nullptr;
    fDropTargetIsItem = false;
    fDropTargetIsStandIn = false;
    fDropTargetChosen = false;
    fDropTargetIndex = -1;
}

void TKivShellList::ChooseDropTarget(const POINT& pClient, POINTL pScreen, DWORD pKeyState, DWORD pOffered)
{
    ReleaseDropTarget();
    fDropTargetChosen = true;
    fDropKeyState = pKeyState;
    auto* item = dynamic_cast<TKivShellListItem*>(GetItemAt(pClient.x, pClient.y));
    fDropTargetIndex = item ? item->Index() : -1;
    platform::ComPtr<IDropTarget> target;
    TKivDropEffect mode = deNone;
    if (item) {
        // For " .. " its list is the parent folder's, whose drop target that is.
        target = ItemDropTarget(item->AbsoluteItemIdList().Get(), HandleValue());
        mode = target ? CopyMode() : deNone;
        if (OnShellDragOver)
            OnShellDragOver(this, item, &DroppedNames(), static_cast<int>(pKeyState), pClient.x, pClient.y, mode);
    }
    const bool onItem = target && mode != deNone;
    if (!onItem) {
        target = nullptr;
        // The folder's own target; none for a drag that started here (it would drop the items where they are).
        if (DragButton() == 0)
            if (IItemIdListPtr folder = FolderIdList())
                target = ItemDropTarget(folder.Get(), HandleValue());
        mode = target ? CopyMode() : deNone;
        if (OnShellDragOver)
            OnShellDragOver(this, this, &DroppedNames(), static_cast<int>(pKeyState), pClient.x, pClient.y, mode);
        item = nullptr;
    }
    fCopyModeForDropTarget = mode;
    fDropTargetIsItem = onItem;
    if (onItem) {
        fDropTargetItem = item;
        item->SetDropTarget(true);
    }
    fDropTarget = target;
    if (fDropTarget) {
        const DWORD offered = pOffered & EffectiveDropEffect(fCopyModeForDropTarget, AllowedDropEffects());
        DWORD effect = offered;
        if (FAILED(fDropTarget->DragEnter(fDropData.Get(), pKeyState, pScreen, &effect))) {
            fCopyModeForDropTarget = deNone;
        } else if (effect == DROPEFFECT_NONE && offered != DROPEFFECT_NONE) {
            UseFolderDropStandIn(pKeyState, pScreen, offered);
        }
    }
}

bool TKivShellList::UseFolderDropStandIn(DWORD pKeyState, POINTL pScreen, DWORD pOffered)
{
    if (fDropTargetIsStandIn || !fDropTarget)
        return false;
    // A file-system folder whose shell target takes no files at all: the stand-in takes them where it may
    // (not where they are already, nor a folder into itself).
    IItemIdListPtr folder =
        fDropTargetIsItem && fDropTargetItem ? fDropTargetItem->AbsoluteItemIdList() : FolderIdList();
    const std::wstring path = folder && folder->HasAttributes(SFGAO_FOLDER) ? folder->Path() : std::wstring();
    platform::ComPtr<IDropTarget> standIn = platform::CreateFolderDropStandIn(path, DroppedNames().ToStringArray());
    if (!standIn)
        return false;
    fDropTarget->DragLeave();
    fDropTarget = standIn;
    fDropTargetIsStandIn = true;
    DWORD effect = pOffered;
    fDropTarget->DragEnter(fDropData.Get(), pKeyState, pScreen, &effect);
    return true;
}

bool TKivShellList::AutoScrollForDrop(const POINT& pClient)
{
    const std::uint64_t now = GetTickCount64();
    if (now - fLastDropScroll < 100)
        return false;
    RECT client{};
    GetClientRect(HandleValue(), &client);
    auto canScroll = [this](int pBar, int pDirection) {
        SCROLLINFO info{sizeof info, SIF_ALL};
        if (!GetScrollInfo(HandleValue(), pBar, &info) || info.nMax <= info.nMin)
            return false;
        const int last = info.nMax - std::max<int>(static_cast<int>(info.nPage) - 1, 0);
        return pDirection < 0 ? info.nPos > info.nMin : info.nPos < last;
    };
    UINT message = 0;
    WPARAM command = 0;
    if (pClient.y < client.top + 20 && canScroll(SB_VERT, -1)) {
        message = WM_VSCROLL;
        command = SB_LINEUP;
    } else if (pClient.y >= client.bottom - 20 && canScroll(SB_VERT, 1)) {
        message = WM_VSCROLL;
        command = SB_LINEDOWN;
    } else if (pClient.x < client.left + 25 && canScroll(SB_HORZ, -1)) {
        message = WM_HSCROLL;
        command = SB_LINELEFT;
    } else if (pClient.x >= client.right - 25 && canScroll(SB_HORZ, 1)) {
        message = WM_HSCROLL;
        command = SB_LINERIGHT;
    }
    if (!message)
        return false;
    fLastDropScroll = now;
    SendMessageW(HandleValue(), message, command, 0);
    return true;
}

void TKivShellList::DragOver(DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    const DWORD offered = pEffect;
    TKivBaseShellListView::DragOver(pKeyState, pPoint, pEffect);
    pEffect = DROPEFFECT_NONE;
    if (ReadOnly() || !fDropData)
        return;
    POINT client{pPoint.x, pPoint.y};
    ::ScreenToClient(HandleValue(), &client);
    if (!AutoScrollForDrop(client) || !fDropTargetChosen) {
        classlib::TListItem* under = GetItemAt(client.x, client.y);
        const int index = under ? under->Index() : -1;
        if (!fDropTargetChosen || index != fDropTargetIndex || pKeyState != fDropKeyState)
            ChooseDropTarget(client, pPoint, pKeyState, offered);
    }
    if (!fDropTarget)
        return;
    const DWORD mask = EffectiveDropEffect(fCopyModeForDropTarget, AllowedDropEffects());
    DWORD effect = offered & mask;
    if (FAILED(fDropTarget->DragOver(pKeyState, pPoint, &effect)))
        effect = DROPEFFECT_NONE;
    if (effect == DROPEFFECT_NONE && (offered & mask) != DROPEFFECT_NONE &&
        UseFolderDropStandIn(pKeyState, pPoint, offered & mask)) {
        effect = offered & mask;
        fDropTarget->DragOver(pKeyState, pPoint, &effect);
    }
    pEffect = effect & mask;
}

void TKivShellList::DragLeave()
{
    ReleaseDropTarget();
    fDropData = nullptr;
    TKivBaseShellListView::DragLeave();
}

void TKivShellList::Drop(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    const DWORD offered = pEffect;
    pEffect = DROPEFFECT_NONE;
    if (pDataObject)
        fDropData = pDataObject;
    if (ReadOnly() || !fDropData) {
        DragLeave();
        return;
    }
    if (!fDropTargetChosen) {
        POINT client{pPoint.x, pPoint.y};
        ::ScreenToClient(HandleValue(), &client);
        ChooseDropTarget(client, pPoint, pKeyState, offered);
    }
    platform::ComPtr<IDropTarget> target = fDropTarget;
    if (!target) {
        DragLeave();
        return;
    }
    DWORD effect = offered & EffectiveDropEffect(fCopyModeForDropTarget, AllowedDropEffects());
    TKivShellListItem* item = fDropTargetIsItem ? fDropTargetItem : nullptr;
    classlib::TStringList files;
    files.Assign(DroppedNames());
    bool execute = true;
    if (OnBeforeShellDrop)
        OnBeforeShellDrop(this, item ? static_cast<classlib::TObject*>(item) : this, &DroppedNames(), execute,
                          static_cast<int>(pKeyState));
    if (!execute) {
        DragLeave();
        return;
    }
    const std::wstring destination = item ? GetFullPath(item) : Path();
    platform::ComPtr<IDataObject> data = fDropData;
    // The target gets the drop itself: it is told no DragLeave.
    if (fDropTargetItem && fDropTargetItem->ListView() == this)
        fDropTargetItem->SetDropTarget(false);
    fDropTargetItem = nullptr;
    fDropTarget = nullptr;
    fDropTargetIsStandIn = false;
    fDropTargetChosen = false;
    TKivBaseShellListView::DragLeave(); // releases the drag-image helper
    const HRESULT hr = target->Drop(data.Get(), pKeyState, pPoint, &effect);
    fDropData = nullptr;
    if (FAILED(hr))
        return;
    pEffect = effect;
    TKivShellOperations operations = DropOperations(effect);
    // An optimised move reports no effect: the files are gone from where they were.
    if (effect == DROPEFFECT_NONE && files.Count() > 0 && !PathExists(files[0]))
        operations = {sopMove, sopDrop};
    // The names stay for the next icon update, which selects the dropped items.
    DroppedFiles().Assign(files);
    DoOperation(operations, files, destination);
}

// ---------------------------------------------------------------------------------------------------------
// The picture behind the items

void TKivShellList::SetBackgroundPicture(const classlib::TPicture& Value)
{
    fBackgroundPicture.Assign(Value);
    ApplyBackgroundPicture();
}

void TKivShellList::SetBackgroundImageStyle(classlib::TBackgroundImageStyle Value)
{
    fBackgroundImageStyle = Value;
    ApplyBackgroundPicture();
}

void TKivShellList::ApplyBackgroundPicture()
{
    if (fBackgroundPicture.Width() <= 0) {
        ClearBackgroundImage();
        DeleteBackgroundFile();
        return;
    }
    if (!HandleAllocated())
        return;
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, folder);
    const std::wstring file = std::wstring(folder) + L"TKivShellListBackgroundImage_Temp" +
                              std::to_wstring(reinterpret_cast<std::uintptr_t>(HandleValue()));
    try {
        fBackgroundPicture.SaveToFile(file);
    } catch (const classlib::Exception&) {
        return; // the background stays as it was
    }
    if (!SameTextNoCase(fBackgroundFile.fPath, file))
        DeleteBackgroundFile();
    fBackgroundFile.fPath = file;
    SetBackgroundImage(file, fBackgroundImageStyle);
}

void TKivShellList::DeleteBackgroundFile()
{
    fBackgroundFile.Delete();
}

void TKivShellList::TBackgroundFile::Delete() noexcept
{
    if (!fPath.empty())
        DeleteFileW(fPath.c_str());
    fPath.clear();
}

} // namespace navora
