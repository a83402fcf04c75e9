// TKivBaseShellListView: the window as an OLE drop target (the base behaviour; the list decides what a
// drop does), the drag effects allowed, and the dispatch of context menus.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include <commctrl.h>
#include <shlobj.h>

namespace navora {

HRESULT STDMETHODCALLTYPE TKivBaseShellListView::TDropTarget::QueryInterface(REFIID riid, void** ppv)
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

HRESULT STDMETHODCALLTYPE TKivBaseShellListView::TDropTarget::DragEnter(IDataObject* pDataObj, DWORD grfKeyState,
                                                                         POINTL pt, DWORD* pdwEffect)
{
    if (!pdwEffect)
        return E_INVALIDARG;
    fView->DragEnter(pDataObj, grfKeyState, pt, *pdwEffect);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TKivBaseShellListView::TDropTarget::DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect)
{
    if (!pdwEffect)
        return E_INVALIDARG;
    fView->DragOver(grfKeyState, pt, *pdwEffect);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TKivBaseShellListView::TDropTarget::DragLeave()
{
    fView->DragLeave();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TKivBaseShellListView::TDropTarget::Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                                                    DWORD* pdwEffect)
{
    if (!pdwEffect)
        return E_INVALIDARG;
    fView->Drop(pDataObj, grfKeyState, pt, *pdwEffect);
    return S_OK;
}

void TKivBaseShellListView::DragEnter(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    fDroppedDataObject = pDataObject;
    fDroppedFiles.Clear();
    fLastAutoScroll = GetTickCount64();
    fDropButton = static_cast<int>(pKeyState);
    if (!fDropTargetHelper) {
        platform::ComPtr<IDropTargetHelper> helper;
        if (SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                       helper.PutVoid())))
            fDropTargetHelper = helper;
    }
    POINT point{pPoint.x, pPoint.y};
    // A helper that cannot show the drag image (it may answer E_NOTIMPL) is dropped: the drag goes on without.
    if (fDropTargetHelper && FAILED(fDropTargetHelper->DragEnter(HandleValue(), pDataObject, &point, pEffect)))
        fDropTargetHelper = nullptr;
    pEffect = DROPEFFECT_NONE;
}

void TKivBaseShellListView::DragOver(DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    fDropButton = static_cast<int>(pKeyState);
    POINT point{pPoint.x, pPoint.y};
    if (fDropTargetHelper)
        fDropTargetHelper->DragOver(&point, pEffect);
    pEffect = DROPEFFECT_NONE;
}

void TKivBaseShellListView::DragLeave()
{
    if (fDropTargetHelper) {
        fDropTargetHelper->DragLeave();
        fDropTargetHelper = nullptr;
    }
    if (fDropItem) {
        fDropItem->SetDropTarget(false);
        fDropItem = nullptr;
    }
    fDroppedDataObject = nullptr;
    fDropButton = 0;
}

void TKivBaseShellListView::Drop(IDataObject*, DWORD, POINTL, DWORD& pEffect)
{
    DragLeave();
    pEffect = DROPEFFECT_NONE;
}

void TKivBaseShellListView::RegisterDropTarget()
{
    if (!fOleDragDrop || !HandleAllocated() || ComponentState().Contains(classlib::csDesigning) || fDropRegistered)
        return;
    // A window that cannot be registered (OLE not initialised on this thread) simply takes no drops.
    if (SUCCEEDED(RegisterDragDrop(HandleValue(), &fDropTarget)))
        fDropRegistered = true;
    else
        fOleDragDrop = false;
}

void TKivBaseShellListView::RevokeDropTarget()
{
    if (fDropRegistered && HandleAllocated())
        RevokeDragDrop(HandleValue());
    fDropRegistered = false;
}

void TKivBaseShellListView::DestroyWnd()
{
    RevokeDropTarget();
    SaveState();
    fRestoreStateNeeded = true;
    classlib::TCustomListView::DestroyWnd();
}

void TKivBaseShellListView::SaveState() {}

void TKivBaseShellListView::RestoreState()
{
    fRestoreStateNeeded = false;
}

// ---------------------------------------------------------------------------------------------------------
// Context menus

std::wstring TKivBaseShellListView::ShowContextMenu(const classlib::TPoint&)
{
    return {};
}

bool TKivBaseShellListView::ShowBackgroundMenu(const classlib::TPoint&)
{
    return false;
}

bool TKivBaseShellListView::HandleContextMenu(classlib::TMessage& Message)
{
    HWND header = reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETHEADER, 0, 0));
    if (header && reinterpret_cast<HWND>(Message.WParam) == header)
        return false; // the header's menu is the column menu
    POINT screen{static_cast<short>(LOWORD(Message.LParam)), static_cast<short>(HIWORD(Message.LParam))};
    const bool byKeyboard = Message.LParam == -1;
    classlib::TListItem* item = nullptr;
    if (byKeyboard) {
        item = Selected();
        POINT client{1, 1};
        if (item) {
            RECT icon{};
            icon.left = LVIR_ICON;
            SendMessageW(HandleValue(), LVM_GETITEMRECT, static_cast<WPARAM>(item->Index()),
                         reinterpret_cast<LPARAM>(&icon));
            client = {icon.right, icon.bottom};
        }
        screen = client;
        ::ClientToScreen(HandleValue(), &screen);
    } else {
        POINT client = screen;
        ::ScreenToClient(HandleValue(), &client);
        if (ViewStyle() == classlib::vsReport && header) {
            RECT headerRect{};
            GetWindowRect(header, &headerRect);
            if (PtInRect(&headerRect, screen))
                return false;
        }
        item = GetItemAt(client.x, client.y);
    }
    const classlib::TPoint point(screen.x, screen.y);
    if (item) {
        if (!fContextMenu)
            return false;
        ShowContextMenu(point);
        Message.Result = 0;
        return true;
    }
    if (ShowBackgroundMenu(point)) {
        Message.Result = 0;
        return true;
    }
    return false;
}

} // namespace navora
