// The shell tree and OLE drag and drop: a node dragged out hands the shell its item's data object and the
// shell's drag loop runs; the window is a drop target that passes a drag coming in on to the shell's drop
// target of the node under the pointer, which copies, moves or links. A node hovered for two seconds
// expands, and the tree scrolls while the pointer rests near an edge.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Forms.h"
#include "shell/NavoraErrors.h"
#include "platform/ComObject.h"
#include "platform/FolderDropStandIn.h"
#include "shell/Shell_Win32.h"

#include <shlobj.h>

namespace navora {

namespace {

constexpr std::uint64_t kAutoScrollMs = 100;
constexpr std::uint64_t kHoverExpandMs = 2000;

bool IsValidNode(TKivShellTreeNode* pNode)
{
    return pNode && !pNode->IsGap() && pNode->AbsoluteItemIdList() && !pNode->AbsoluteItemIdList()->IsInvalid();
}

DWORD MouseKeyOf(classlib::TMouseButton pButton)
{
    switch (pButton) {
    case classlib::mbLeft:
        return MK_LBUTTON;
    case classlib::mbRight:
        return MK_RBUTTON;
    default:
        return MK_MBUTTON;
    }
}

TKivShellOperations DropOperations(DWORD pEffect)
{
    TKivShellOperations operations{sopDrop};
    if (pEffect & DROPEFFECT_MOVE)
        operations.Include(sopMove);
    if (pEffect & DROPEFFECT_COPY)
        operations.Include(sopCopy);
    return operations;
}

// Stand-in for the drop source the shell makes when it is given none (Wine's SHDoDragDrop refuses a drag
// without one): the drag goes on while the button that started it is held, drops when it is released and is
// cancelled by Esc or another button, as the shell's default source does.
class TDefaultDropSource : public platform::ComObject<IDropSource> {
public:
    explicit TDefaultDropSource(DWORD pButton) : fButton(pButton) { }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) override
    {
        const DWORD buttons = grfKeyState & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
        if (fEscapePressed || (buttons & ~fButton))
            return DRAGDROP_S_CANCEL;
        return (buttons & fButton) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    DWORD fButton;
};

// The shell's drag loop with its own drop source; where the shell wants one given, the stand-in's.
HRESULT RunShellDrag(HWND pWindow, IDataObject* pData, DWORD pButton, DWORD pAllowed, DWORD& pEffect)
{
    HRESULT hr = E_INVALIDARG;
    if (auto shellDrag = ShellEntryPoints().SHDoDragDrop)
        hr = shellDrag(pWindow, pData, nullptr, pAllowed, &pEffect);
    if (hr != E_INVALIDARG)
        return hr;
    auto source = platform::MakeCom<TDefaultDropSource, IDropSource>(pButton);
    pEffect = DROPEFFECT_NONE;
    return DoDragDrop(pData, source.Get(), pAllowed, &pEffect);
}

} // namespace

// ----- Dragging a node out

void TKivShellTree::DoBeginDrag(classlib::TTreeNode* Node, classlib::TMouseButton Button)
{
    TCustomTreeView::DoBeginDrag(Node, Button);
    auto* node = static_cast<TKivShellTreeNode*>(Node);
    // Roots stay where they are.
    if (!fOleDragDrop || !IsValidNode(node) || !node->GetParent())
        return;
    IItemIdListPtr item(node->AbsoluteItemIdList());
    DWORD allowed = 0;
    if (item->HasAttributes(SFGAO_CANCOPY))
        allowed |= DROPEFFECT_COPY;
    if (item->HasAttributes(SFGAO_CANMOVE))
        allowed |= DROPEFFECT_MOVE;
    if (item->HasAttributes(SFGAO_CANLINK))
        allowed |= DROPEFFECT_LINK;
    allowed &= EffectiveDropEffect(fCopyMode, fAllowedDragEffects);
    fDragButton = MouseKeyOf(Button);
    fDragNode = node;
    const std::uint64_t parentId = node->GetParent()->Id();

    platform::ComPtr<IDataObject> data;
    try {
        TNavora navora(*fNavora);
        navora.SetAbsoluteItemIdList(item);
        if (platform::ComPtr<IUnknown> unknown = navora.GetUIObject(IID_IDataObject))
            unknown->QueryInterface(IID_PPV_ARGS(data.Put()));
    } catch (const ENavoraError&) {
        data = nullptr;
    }
    if (OnBeforeShellDrag)
        OnBeforeShellDrag(this, data);
    // Whatever the drag did to the folder, its node shows it afterwards.
    auto finish = [this, parentId] {
        fDragButton = 0;
        fDragNode = nullptr;
        classlib::Application().ProcessMessages();
        if (TKivShellTreeNode* parent = NodeById(parentId))
            RefreshNode(parent, true, true);
    };
    if (!data) {
        finish();
        return;
    }
    platform::ComPtr<IDragSourceHelper> image = TShellControlHelper::CreateDragHelper(data.Get());
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT hr = RunShellDrag(Handle(), data.Get(), fDragButton, allowed, effect);
    finish();
    if (FAILED(hr) || effect == DROPEFFECT_NONE)
        return;
    const std::vector<std::wstring> files = GetFileNamesFromDataObject(data.Get());
    if (effect & DROPEFFECT_MOVE)
        ReportOperation({sopMove, sopDrag, sopRemove}, files, std::wstring());
    else if (effect & DROPEFFECT_COPY)
        ReportOperation({sopCopy, sopDrag}, files, std::wstring());
    else
        ReportOperation({sopDrag}, files, std::wstring());
}

// ----- Registration

void TKivShellTree::SetOleDragDrop(bool pValue)
{
    fOleDragDrop = pValue;
    if (!HandleAllocated())
        return;
    if (pValue)
        RegisterDropTarget();
    else
        RevokeDropTarget();
}

void TKivShellTree::RegisterDropTarget()
{
    if (!fOleDragDrop || !HandleAllocated() || ComponentState().Contains(classlib::csDesigning) || fDropRegistered)
        return;
    // A window that cannot be registered (OLE not initialised on this thread) takes no drops.
    if (SUCCEEDED(RegisterDragDrop(HandleValue(), &fDropTarget)))
        fDropRegistered = true;
    else
        fOleDragDrop = false;
}

void TKivShellTree::RevokeDropTarget()
{
    if (fDropRegistered && HandleAllocated())
        RevokeDragDrop(HandleValue());
    fDropRegistered = false;
    LeaveDropNode();
    ClearDropState();
}

// ----- Dropping onto nodes

HRESULT STDMETHODCALLTYPE TKivShellTree::TDropTarget::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDropTarget)) {
        *ppv = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE TKivShellTree::TDropTarget::DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                                                DWORD* pdwEffect)
{
    if (!pdwEffect)
        return E_INVALIDARG;
    return ComBoundary([&] { fTree->DragEnter(pDataObj, grfKeyState, pt, *pdwEffect); });
}

HRESULT STDMETHODCALLTYPE TKivShellTree::TDropTarget::DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect)
{
    if (!pdwEffect)
        return E_INVALIDARG;
    return ComBoundary([&] { fTree->DragOver(grfKeyState, pt, *pdwEffect); });
}

HRESULT STDMETHODCALLTYPE TKivShellTree::TDropTarget::DragLeave()
{
    return ComBoundary([&] { fTree->DragLeave(); });
}

HRESULT STDMETHODCALLTYPE TKivShellTree::TDropTarget::Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                                           DWORD* pdwEffect)
{
    if (!pdwEffect)
        return E_INVALIDARG;
    HRESULT result = S_OK;
    const HRESULT boundary = ComBoundary([&] { result = fTree->Drop(pDataObj, grfKeyState, pt, *pdwEffect); });
    return FAILED(boundary) ? boundary : result;
}

DWORD TKivShellTree::DropEffectMask() const
{
    return EffectiveDropEffect(fCopyModeForDropTarget, fAllowedDropEffects);
}

classlib::TStrings& TKivShellTree::DroppedFiles()
{
    if (!fDroppedFilesRead && fDroppedDataObject) {
        fDroppedFilesRead = true;
        fDroppedFiles.AddStrings(GetFileNamesFromDataObject(fDroppedDataObject.Get()));
    }
    return fDroppedFiles;
}

void TKivShellTree::ClearDropState()
{
    fDroppedDataObject = nullptr;
    fDroppedFiles.Clear();
    fDroppedFilesRead = false;
    FDropTargetHelper = nullptr;
    fDropItem = nullptr;
    fDropButton = 0;
    fAutoExpand = 0;
}

void TKivShellTree::DragEnter(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    ClearDropState();
    fDroppedDataObject = pDataObject;
    fLastAutoScroll = GetTickCount64();
    platform::ComPtr<IDropTargetHelper> helper;
    if (SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                   helper.PutVoid())))
        FDropTargetHelper = helper;
    POINT point{pPoint.x, pPoint.y};
    // A helper that cannot show the drag image (it may answer E_NOTIMPL) is let go: the drag goes on without.
    if (FDropTargetHelper && FAILED(FDropTargetHelper->DragEnter(HandleValue(), pDataObject, &point, pEffect)))
        FDropTargetHelper = nullptr;
    // The first move decides the node under the pointer at once.
    fDropButton = ~0u;
    DragOver(pKeyState, pPoint, pEffect);
}

void TKivShellTree::EnterDropNode(TKivShellTreeNode* pNode, DWORD pKeyState, POINT pClient, DWORD& pEffect)
{
    LeaveDropNode();
    fDropItem = pNode;
    fDropButton = pKeyState;
    if (!pNode) {
        fCopyModeForDropTarget = deNone;
        pEffect = DROPEFFECT_NONE;
        return;
    }
    if (IsValidNode(pNode))
        fItemDropTarget = pNode->GetDropTarget();
    fCopyModeForDropTarget = fItemDropTarget ? fCopyMode : deNone;
    pEffect &= DropEffectMask();
    if (OnShellDragOver) {
        TKivDropEffect mode = fCopyModeForDropTarget;
        OnShellDragOver(this, pNode, &DroppedFiles(), static_cast<int>(pKeyState), pClient.x, pClient.y, mode);
        fCopyModeForDropTarget = mode;
    }
    pEffect &= DropEffectMask();
    if (fItemDropTarget || fCopyModeForDropTarget != deNone) {
        SetDropTarget(pNode);
        fAutoExpand = GetTickCount64();
    }
    if (fItemDropTarget) {
        POINT screen = pClient;
        ::ClientToScreen(HandleValue(), &screen);
        const DWORD offered = pEffect;
        if (FAILED(fItemDropTarget->DragEnter(fDroppedDataObject.Get(), pKeyState, POINTL{screen.x, screen.y},
                                              &pEffect))) {
            fItemDropTarget = nullptr;
            fCopyModeForDropTarget = deNone;
            pEffect = DROPEFFECT_NONE;
        } else if (pEffect == DROPEFFECT_NONE && offered != DROPEFFECT_NONE) {
            // A file-system folder that takes no files at all: the stand-in takes them where it may.
            IItemIdListPtr folder(pNode->AbsoluteItemIdList());
            const std::wstring path = folder->HasAttributes(SFGAO_FOLDER) ? folder->Path() : std::wstring();
            if (auto standIn = platform::CreateFolderDropStandIn(path, DroppedFiles().ToStringArray())) {
                fItemDropTarget->DragLeave();
                fItemDropTarget = standIn;
                pEffect = offered;
                fItemDropTarget->DragEnter(fDroppedDataObject.Get(), pKeyState, POINTL{screen.x, screen.y}, &pEffect);
            }
        }
    }
}

void TKivShellTree::LeaveDropNode()
{
    if (fDropItem)
        SetDropTarget(nullptr);
    if (fItemDropTarget) {
        fItemDropTarget->DragLeave();
        fItemDropTarget = nullptr;
    }
    fDropItem = nullptr;
    fAutoExpand = 0;
}

void TKivShellTree::DragOver(DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    POINT screen{pPoint.x, pPoint.y};
    POINT client = screen;
    ::ScreenToClient(HandleValue(), &client);
    if (ReadOnly()) {
        // Nothing is dropped on a tree that may not change.
        LeaveDropNode();
        pEffect = DROPEFFECT_NONE;
        if (FDropTargetHelper)
            FDropTargetHelper->DragOver(&screen, pEffect);
        return;
    }
    const DWORD offered = pEffect;
    TKivShellTreeNode* node = GetNodeAt(client.x, client.y);
    if (node && node->IsGap())
        node = nullptr;
    if (node != fDropItem || pKeyState != fDropButton)
        EnterDropNode(node, pKeyState, client, pEffect);

    const std::uint64_t now = GetTickCount64();
    if (now - fLastAutoScroll >= kAutoScrollMs) {
        RECT area{};
        ::GetClientRect(HandleValue(), &area);
        bool scrolled = false;
        if (client.x < 25) {
            SendMessageW(HandleValue(), WM_HSCROLL, SB_LINELEFT, 0);
            scrolled = true;
        } else if (client.x > area.right - 25) {
            SendMessageW(HandleValue(), WM_HSCROLL, SB_LINERIGHT, 0);
            scrolled = true;
        }
        if (client.y < 20) {
            SendMessageW(HandleValue(), WM_VSCROLL, SB_LINEUP, 0);
            scrolled = true;
        } else if (client.y > area.bottom - 20) {
            SendMessageW(HandleValue(), WM_VSCROLL, SB_LINEDOWN, 0);
            scrolled = true;
        }
        if (scrolled)
            fLastAutoScroll = now;
    }
    if (fDropItem && fAutoExpand && now - fAutoExpand >= kHoverExpandMs) {
        fAutoExpand = 0;
        if (fDropItem->HasChildren() && !fDropItem->Expanded())
            fDropItem->Expand(false);
    }

    pEffect = offered & DropEffectMask();
    if (fItemDropTarget) {
        if (FAILED(fItemDropTarget->DragOver(pKeyState, pPoint, &pEffect)))
            pEffect = DROPEFFECT_NONE;
    } else {
        pEffect = DROPEFFECT_NONE;
    }
    pEffect &= DropEffectMask();
    if (FDropTargetHelper)
        FDropTargetHelper->DragOver(&screen, pEffect);
}

void TKivShellTree::DragLeave()
{
    if (FDropTargetHelper)
        FDropTargetHelper->DragLeave();
    LeaveDropNode();
    ClearDropState();
}

HRESULT TKivShellTree::Drop(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    if (pDataObject && pDataObject != fDroppedDataObject.Get()) {
        fDroppedDataObject = pDataObject;
        fDroppedFiles.Clear();
        fDroppedFilesRead = false;
    }
    pEffect &= DropEffectMask();
    TKivShellTreeNode* node = fDropItem;
    if (OnBeforeShellDrop) {
        bool execute = true;
        OnBeforeShellDrop(this, node, &DroppedFiles(), execute, static_cast<int>(pKeyState));
        if (!execute) {
            DragLeave();
            pEffect = DROPEFFECT_NONE;
            return E_ABORT;
        }
    }
    if (FDropTargetHelper)
        FDropTargetHelper->DragLeave();
    const std::vector<std::wstring> files = DroppedFiles().ToStringArray();
    platform::ComPtr<IDropTarget> target = fItemDropTarget;
    const std::uint64_t nodeId = node ? node->Id() : 0;
    const std::wstring destination = node ? node->FullPath() : std::wstring();
    // The node's drop target ends its own drag with Drop: it is not told to leave.
    fItemDropTarget = nullptr;
    try {
        HRESULT hr = S_OK;
        if (target)
            hr = target->Drop(pDataObject, pKeyState, pPoint, &pEffect);
        else
            pEffect = DROPEFFECT_NONE;
        classlib::Application().ProcessMessages();
        if (SUCCEEDED(hr) && target) {
            if (pEffect != DROPEFFECT_NONE) {
                ReportOperation(DropOperations(pEffect), files, destination);
            } else if (!files.empty() && GetFileAttributesW(files.front().c_str()) == INVALID_FILE_ATTRIBUTES) {
                // The target moved the files itself and answered no effect.
                pEffect = DROPEFFECT_MOVE;
                ReportOperation({sopMove, sopDrop}, files, destination);
            }
        }
    } catch (...) {
        LeaveDropNode();
        ClearDropState();
        throw;
    }
    LeaveDropNode();
    ClearDropState();
    if (TKivShellTreeNode* dropped = nodeId ? NodeById(nodeId) : nullptr; dropped && dropped->Count() > 0)
        RefreshNode(dropped, true, true);
    return S_OK;
}

} // namespace navora
