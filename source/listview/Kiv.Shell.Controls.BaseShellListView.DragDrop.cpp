// TKivBaseShellListView: the window as an OLE drop target (the base behaviour; the list decides what a
// drop does), shell drags of the selected items, the drag effects allowed, the operation handler and the
// dispatch of context menus.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "coupling/KivSelectionList.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.ShellControlHelper.h"
#include "platform/ComObject.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <commctrl.h>
#include <shlobj.h>

namespace navora {

namespace {

// What the drag loop holds: it asks the view while the drag runs and gives up once detached.
class TListDropSource : public platform::ComObject<IDropSource> {
public:
    // The view is borrowed, not owned: StartShellDrag makes one source per drag and detaches it as
    // soon as the loop returns.
    explicit TListDropSource(const TKivBaseShellListView* pView) : fView(pView) { }
    void Detach() noexcept { fView = nullptr; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) override
    {
        // Once detached, a caller that still holds the source is told to cancel instead of
        // reaching a view that may be gone.
        return fView ? fView->QueryContinueDrag(fEscapePressed, grfKeyState) : DRAGDROP_S_CANCEL;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    const TKivBaseShellListView* fView;
};

// The result is in the MK_ bits of a key state, so that QueryContinueDrag can compare it directly
// with what the drag loop reports. Other buttons give 0.
DWORD ButtonKeyBit(classlib::TMouseButton pButton) noexcept
{
    switch (pButton) {
    case classlib::mbLeft:
        return MK_LBUTTON;
    case classlib::mbRight:
        return MK_RBUTTON;
    case classlib::mbMiddle:
        return MK_MBUTTON;
    }
    return 0;
}

// The copy, move and link abilities every item shares, as DROPEFFECT bits.
DWORD SharedDragAbilities(const std::vector<IItemIdListPtr>& pItems)
{
    // Starts with all three bits and strikes out what an item lacks. With one item that can be
    // copied and moved (1 + 2) and one that can be copied and linked (1 + 4), copy (1) is left. An
    // empty list would keep all three, so StartShellDrag leaves before asking.
    DWORD abilities = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    for (const IItemIdListPtr& item : pItems) {
        if (!item->HasAttributes(SFGAO_CANCOPY))
            abilities &= ~static_cast<DWORD>(DROPEFFECT_COPY);
        if (!item->HasAttributes(SFGAO_CANMOVE))
            abilities &= ~static_cast<DWORD>(DROPEFFECT_MOVE);
        if (!item->HasAttributes(SFGAO_CANLINK))
            abilities &= ~static_cast<DWORD>(DROPEFFECT_LINK);
    }
    return abilities;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Drag effects and shell drags

void TKivBaseShellListView::SetAllowedDragEffects(TKivDropEffects Value)
{
    bool hadDefault = false;
    // Both setters also put fCopyMode back to deDefault, so a mode chosen under the former set
    // does not outlive it.
    fAllowedDragEffects = NormaliseDropEffects(fAllowedDragEffects, Value, hadDefault);
    fCopyMode = deDefault;
}

void TKivBaseShellListView::SetAllowedDropEffects(TKivDropEffects Value)
{
    bool hadDefault = false;
    fAllowedDropEffects = NormaliseDropEffects(fAllowedDropEffects, Value, hadDefault);
    fCopyMode = deDefault;
}

void TKivBaseShellListView::DoBeginDrag(classlib::TListItem* Item, classlib::TMouseButton Button)
{
    // The base class goes first because StartShellDrag does not return until the drag loop has
    // ended.
    classlib::TCustomListView::DoBeginDrag(Item, Button);
    if (fOleDragDrop && SelCount() > 0 && (Button == classlib::mbLeft || Button == classlib::mbRight))
        StartShellDrag(Button);
}

void TKivBaseShellListView::DoBeforeShellDrag(platform::ComPtr<IDataObject>& pDataObject)
{
    // The data object goes by reference: a handler may replace it, or clear it to call the drag
    // off, which StartShellDrag checks for afterwards.
    if (OnBeforeShellDrag)
        OnBeforeShellDrag(this, pDataObject);
}

HRESULT TKivBaseShellListView::QueryContinueDrag(BOOL pEscapePressed, DWORD pKeyState) const noexcept
{
    // Ctrl and Shift are masked out, leaving the mouse buttons. In a left-button drag (bit 1),
    // pressing the right button too gives 3, and 3 & ~1 = 2 cancels. Releasing the left button
    // gives 0, which means drop.
    const DWORD buttons = pKeyState & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
    const DWORD dragging = static_cast<DWORD>(fDragButton);
    if (pEscapePressed || (buttons & ~dragging))
        return DRAGDROP_S_CANCEL;
    return (buttons & dragging) ? S_OK : DRAGDROP_S_DROP;
}

void TKivBaseShellListView::StartShellDrag(classlib::TMouseButton pButton)
{
    std::vector<IItemIdListPtr> items;
    // Gathers the selected items that have a usable id. The parent-folder entry is left out, so
    // dragging a selection cannot take the folder above along.
    for (const auto& entry : Items()) {
        auto* item = dynamic_cast<TKivShellListItem*>(entry.get());
        if (!item || !item->Selected() || item->GetIsParentFolderItem())
            continue;
        if (IItemIdListPtr id = item->AbsoluteItemIdList(); id && !id->IsInvalid())
            items.push_back(std::move(id));
    }
    if (items.empty())
        return;
    // An effect must be allowed by the view and possible for every dragged item.
    const DWORD allowed = EffectiveDropEffect(fCopyMode, fAllowedDragEffects) & SharedDragAbilities(items);
    if (allowed == DROPEFFECT_NONE)
        return; // nothing could be done with the items anywhere
    platform::ComPtr<IDataObject> dataObject;
    try {
        IItemIdListCollectionPtr collection = TItemIdListCollection::Create();
        for (const IItemIdListPtr& id : items)
            collection->Add(id.Get());
        // The collection answers with a plain IUnknown. If that does not offer IDataObject,
        // dataObject stays null and the drag ends at the test below.
        if (platform::ComPtr<IUnknown> unknown = collection->GetUIObject(IID_IDataObject))
            unknown->QueryInterface(IID_PPV_ARGS(dataObject.Put()));
    } catch (const ENavoraError&) {
        dataObject.Reset(); // the folder offers no data object: no drag
    }
    if (!dataObject)
        return;
    DoBeforeShellDrag(dataObject);
    if (!dataObject)
        return;
    // Must be set before the loop starts: QueryContinueDrag compares the pressed buttons with it,
    // and with 0 any pressed button would cancel the drag.
    fDragButton = static_cast<int>(ButtonKeyBit(pButton));
    DWORD effect = DROPEFFECT_NONE;
    {
        // Held for the whole loop; a helper that cannot make an image is null and the drag runs without one.
        const auto dragImage = TShellControlHelper::CreateDragHelper(dataObject.Get());
        auto source = platform::MakeCom<TListDropSource, IDropSource>(this);
        // SHDoDragDrop is an entry point looked up at run time. Where it is not available, plain
        // OLE DoDragDrop runs the same loop with the same source and effects.
        if (auto shellDrag = ShellEntryPoints().SHDoDragDrop)
            shellDrag(HandleValue(), dataObject.Get(), source.Get(), allowed, &effect);
        else
            DoDragDrop(dataObject.Get(), source.Get(), allowed, &effect);
        // Others may keep a reference to the source after the loop, so its pointer to the view is
        // cut here.
        static_cast<TListDropSource*>(source.Get())->Detach();
    }
    // DROPEFFECT_NONE, as after a cancelled drag, leaves nothing to report. Otherwise the names
    // are read back from the data object, which a handler may have replaced, and not from the
    // items gathered above.
    if (effect != DROPEFFECT_NONE) {
        classlib::TStringList files;
        for (const std::wstring& name : GetFileNamesFromDataObject(dataObject.Get()))
            files.Add(name);
        // The effect is compared as a whole value: a copy reports sopDrag and sopCopy, a move
        // reports sopDrag, sopMove and sopRemove, and anything else, such as a link, reports
        // sopDrag alone.
        TKivShellOperations operations{sopDrag};
        if (effect == DROPEFFECT_COPY)
            operations.Include(sopCopy);
        else if (effect == DROPEFFECT_MOVE) {
            operations.Include(sopMove);
            operations.Include(sopRemove);
        }
        // The destination is empty because the drop target does not tell the source where the
        // items went.
        DoOperation(operations, files, std::wstring());
    }
    // Also covers the path on which no operation was reported and DoOperation did not clear the
    // button.
    fDragButton = 0;
}

// ---------------------------------------------------------------------------------------------------------
// The operation handler

void TKivBaseShellListView::DoOperation(TKivShellOperations pOperations, const classlib::TStrings& pFiles,
                                        const std::wstring& pDestination)
{
    // Without SeesOwnDeletions the deleted entries are taken out here. The loop runs from the end
    // because deleting entry 2 moves entry 3 to 2, and a forward loop would skip it.
    if (pOperations.Contains(sopDelete) && !SeesOwnDeletions()) {
        BeginViewUpdate();
        for (int i = Items().Count() - 1; i >= 0; --i)
            if (Items()[i]->Selected())
                Items().Delete(i);
        EndViewUpdate();
    }
    if (pOperations.Contains(sopDrag))
        fDragButton = 0;
    // The link hears of the change before the application does. A rename is passed on as former
    // path and new path, so the selection can follow it; a move, deletion or removal asks for a
    // smart refresh instead.
    if (pFiles.Count() > 0 && fShellLink) {
        if (pOperations.Contains(sopRename)) {
            if (TKivSelectionList* selection = fShellLink->SelectionList())
                selection->PathWasRenamed(pFiles[0], pDestination);
        } else if (pOperations.Contains(sopMove) || pOperations.Contains(sopDelete) ||
                   pOperations.Contains(sopRemove)) {
            fShellLink->Refresh(&fLinkControl, TRefreshLevel::rfSmart, nullptr);
        }
    }
    // The event needs at least one file name; the steps above for sopDelete and sopDrag run
    // without any.
    if (pFiles.Count() > 0 && OnOperation)
        OnOperation(this, pOperations, pFiles, pDestination);
}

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
    // The effect is both input and output in OLE, and the view takes it by reference, so a null
    // pointer has to be turned away first. DragOver and Drop do the same.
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
    // Data object and key state are remembered until DragLeave clears them, which Drop calls as
    // well.
    fDroppedDataObject = pDataObject;
    fDroppedFiles.Clear();
    fLastAutoScroll = GetTickCount64();
    fDropButton = static_cast<int>(pKeyState);
    // The helper that draws the drag image is made when a drag enters, and DragLeave lets it go.
    // If it cannot be created, the pointer stays null and the later calls skip it.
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
    // The helper has been shown the incoming effect; the answer to the source is set after that.
    // The base behaviour refuses whatever is dragged over it.
    pEffect = DROPEFFECT_NONE;
}

void TKivBaseShellListView::DragOver(DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    // Refreshed on each move, since buttons and modifier keys can change during the drag.
    fDropButton = static_cast<int>(pKeyState);
    POINT point{pPoint.x, pPoint.y};
    if (fDropTargetHelper)
        fDropTargetHelper->DragOver(&point, pEffect);
    pEffect = DROPEFFECT_NONE;
}

void TKivBaseShellListView::DragLeave()
{
    // The helper must hear of the leave before it is released, or the drag image could stay on the
    // screen.
    if (fDropTargetHelper) {
        fDropTargetHelper->DragLeave();
        fDropTargetHelper = nullptr;
    }
    // Takes the drop highlight off the item that last had it and forgets the item, so no pointer
    // to it outlives the drag.
    if (fDropItem) {
        fDropItem->SetDropTarget(false);
        fDropItem = nullptr;
    }
    fDroppedDataObject = nullptr;
    fDropButton = 0;
}

void TKivBaseShellListView::Drop(IDataObject*, DWORD, POINTL, DWORD& pEffect)
{
    // A drop ends the drag as a leave does: helper, highlight and data object are let go, and
    // nothing is accepted.
    DragLeave();
    pEffect = DROPEFFECT_NONE;
}

void TKivBaseShellListView::RegisterDropTarget()
{
    // The fDropRegistered test matters: OLE refuses to register a window twice, and that failure
    // would switch fOleDragDrop off below.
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
    // Cleared even without a handle, so that a window created later can be registered again.
    fDropRegistered = false;
}

void TKivBaseShellListView::DestroyWnd()
{
    // Revoking and saving need the window, so both come before the base class destroys it. The
    // flag set here asks for a restore, and RestoreState clears it.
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
    // False tells HandleContextMenu that no menu was shown, so the message stays unhandled.
    return false;
}

bool TKivBaseShellListView::HandleContextMenu(classlib::TMessage& Message)
{
    HWND header = reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETHEADER, 0, 0));
    if (header && reinterpret_cast<HWND>(Message.WParam) == header)
        return false; // the header's menu is the column menu
    // The coordinates are signed: a screen to the left of the primary one has negative x. A low
    // word of 0xFFF6 must be read as -10, not 65526.
    POINT screen{static_cast<short>(LOWORD(Message.LParam)), static_cast<short>(HIWORD(Message.LParam))};
    // Windows sends -1 in place of a position when the menu is asked for by key. The menu then
    // opens at the lower right corner of the selected item's icon, or near the client area's
    // corner with no selection.
    const bool byKeyboard = Message.LParam == -1;
    classlib::TListItem* item = nullptr;
    if (byKeyboard) {
        item = Selected();
        POINT client{1, 1};
        if (item) {
            RECT icon{};
            // LVM_GETITEMRECT reads from the left field which part of the item is wanted, then
            // overwrites the whole rectangle.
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
        // The message may name the list although the point lies over the header. The header's
        // rectangle is in screen coordinates, so it is tested against the screen point and not the
        // client one.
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
        // fContextMenu governs the menu of items alone; the background menu below is offered
        // without regard to it.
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
