// TCustomTreeView: the window, its notifications and custom drawing.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "classlib/ComCtrls.TreeView.h"
#include "classlib/ComCtrls.Common.h"
#include "classlib/ComCtrls.CustomDraw.h"
#include "platform/UniqueAny.h"

#include <unordered_map>

#include <algorithm>
#include <cstring>

namespace classlib {

using namespace comctrls;

// The window

void TCustomTreeView::CreateParams(TCreateParams& Params)
{
    // The base fills in Params first; the tree then replaces the class name and adds its styles.
    // Each bit follows the same field and the same sense as its setter, so a recreated window
    // looks like the old one.
    TWinControl::CreateParams(Params);
    Params.WinClassName = WC_TREEVIEWW;
    if (fShowLines)
        Params.Style |= TVS_HASLINES;
    if (fShowRoot)
        Params.Style |= TVS_LINESATROOT;
    if (fShowButtons)
        Params.Style |= TVS_HASBUTTONS;
    if (!fReadOnly)
        Params.Style |= TVS_EDITLABELS;
    if (!fHideSelection)
        Params.Style |= TVS_SHOWSELALWAYS;
    if (fHotTrack)
        Params.Style |= TVS_TRACKSELECT;
    if (fRowSelect)
        Params.Style |= TVS_FULLROWSELECT;
    if (fAutoExpand)
        Params.Style |= TVS_SINGLEEXPAND;
    if (fShowInfoTips)
        Params.Style |= TVS_INFOTIP;
    if (fCheckBoxes)
        Params.Style |= TVS_CHECKBOXES;
    Params.ExStyle = (Params.ExStyle & ~static_cast<DWORD>(WS_EX_CONTROLPARENT)) | WS_EX_CLIENTEDGE;
}

// Rebuilds the control from the node objects. The order matters: looks and image lists first, then
// the items, then expansion, and last selection, drop highlight and scroll position, which need
// the items in place.
void TCustomTreeView::CreateWnd()
{
    TWinControl::CreateWnd();
    // DestroyWnd set this flag; while it is set HandleNotify ignores everything the control sends.
    fDestroyingWnd = false;
    HWND wnd = HandleValue();
    // Restoring the state makes the control report expansions and selections, which must not reach
    // the program as events.
    QuietScope quiet(fQuiet);
    UpdateExtendedStyle();
    if (fExplorerTheme)
        SetWindowTheme(wnd, L"Explorer", nullptr);
    ApplyImageList(TVSIL_NORMAL);
    ApplyImageList(TVSIL_STATE);
    if (fIndent >= 0)
        SendMessageW(wnd, TVM_SETINDENT, static_cast<WPARAM>(fIndent), 0);
    if (fCheckBoxes) {
        // Some controls make their check-box images at the first paint and then mark every item unchecked
        // (Wine does): have that happen now, before the nodes bring their own marks.
        platform::WindowDC screen(wnd);
        // The control paints into a memory device context, so nothing shows on the screen.
        platform::UniqueDC dc(CreateCompatibleDC(screen.Get()));
        SendMessageW(wnd, WM_PAINT, reinterpret_cast<WPARAM>(dc.Get()), 0);
    }
    // Leaves before redrawing is switched off, so the switch below is always paired.
    if (fNodes->fRoots.empty())
        return;
    SendMessageW(wnd, WM_SETREDRAW, FALSE, 0);
    // Appending in list order repeats the order of fRoots; InsertControlItem brings in the
    // descendants.
    for (TTreeNode* root : fNodes->fRoots)
        InsertControlItem(root, TVI_LAST);
    // Expansion after all items exist (a parent expands only with its children in place).
    VisitAll(*fNodes, [wnd](TTreeNode* Visited) {
        if (Visited->fExpanded && Visited->fItemId)
            SendMessageW(wnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Visited->fItemId));
        return true;
    });
    if (fSelected && fSelected->fItemId)
        SendMessageW(wnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(fSelected->fItemId));
    if (fDropTarget && fDropTarget->fItemId)
        SendMessageW(wnd, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(fDropTarget->fItemId));
    // Comes last because expanding and selecting can scroll the control and would move the first
    // visible item again.
    if (fSavedTop && fSavedTop->fItemId)
        SendMessageW(wnd, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(fSavedTop->fItemId));
    SendMessageW(wnd, WM_SETREDRAW, TRUE, 0);
}

// Saves what only the control knows so that CreateWnd can put it back.
void TCustomTreeView::DestroyWnd()
{
    // Must come before the items go, since TopItem asks the control while the window exists.
    fSavedTop = TopItem();
    // The check marks live in the control: keep them, and forget the control's items.
    VisitAll(*fNodes, [](TTreeNode* Visited) {
        if (Visited->fItemId)
            Visited->fStateIndex = static_cast<std::int16_t>(Visited->StateIndex());
        // Item handles end with the window. A null fItemId makes the other methods skip the
        // control for this node until InsertControlItem gives it a new one.
        Visited->fItemId = nullptr;
        return true;
    });
    KillTimer(HandleValue(), kChangeTimerId);
    // Set before the base destroys the window: the control reports selection changes while its
    // items go, and those would overwrite fSelected, which the next window needs.
    fDestroyingWnd = true;
    TWinControl::DestroyWnd();
}

// Answers the control's notifications. The meaning of the result depends on the code: for the
// asking ones, such as expanding, selecting and editing, nonzero refuses. The node comes from the
// item's lParam, where InsertControlItem put it.
LRESULT TCustomTreeView::HandleNotify(NMHDR& Header)
{
    if (fDestroyingWnd)
        return 0;
    switch (Header.code) {
    case TVN_GETDISPINFOW: {
        auto& nm = reinterpret_cast<NMTVDISPINFOW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.item.lParam);
        if (!node)
            return 0;
        if (nm.item.mask & TVIF_TEXT)
            CopyToBuffer(node->fText, nm.item.pszText, nm.item.cchTextMax);
        if (nm.item.mask & TVIF_IMAGE) {
            // Called before the field is read, so an index it stores in the node is the one the
            // control gets.
            GetImageIndex(node);
            nm.item.iImage = node->fImageIndex;
        }
        if (nm.item.mask & TVIF_SELECTEDIMAGE) {
            GetSelectedIndex(node);
            nm.item.iSelectedImage = node->fSelectedIndex;
        }
        // Items are inserted with a callback for the children, so the expand button follows
        // HasChildren at the time of asking.
        if (nm.item.mask & TVIF_CHILDREN)
            nm.item.cChildren = node->HasChildren() ? 1 : 0;
        return 0;
    }
    case TVN_ITEMEXPANDINGW: {
        auto& nm = reinterpret_cast<NMTREEVIEWW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.itemNew.lParam);
        // In quiet mode the tree itself is moving the control, and the program is not asked.
        if (fQuiet > 0 || !node)
            return FALSE;
        bool expand = (nm.action & TVE_EXPAND) != 0;
        if (!expand && !(nm.action & TVE_COLLAPSE))
            return FALSE;
        if (expand ? CanExpand(node) : CanCollapse(node))
            return FALSE;
        // A refusal is remembered with its direction, so that TVN_ITEMEXPANDED can tell when the
        // control went ahead all the same.
        fVetoedItem = nm.itemNew.hItem;
        fVetoedExpand = expand;
        return TRUE;
    }
    case TVN_ITEMEXPANDEDW: {
        auto& nm = reinterpret_cast<NMTREEVIEWW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.itemNew.lParam);
        if (!node)
            return 0;
        // The real state is read from the control instead of being taken from the reported action.
        bool expanded = (SendMessageW(HandleValue(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(node->fItemId),
                                      TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        // Example: a collapse was refused, so fVetoedExpand is false. If the item now reports as
        // collapsed, both are false and match, and TVE_EXPAND is posted. The early return leaves
        // node->fExpanded at true, as the program wanted.
        if (nm.itemNew.hItem == fVetoedItem && expanded == fVetoedExpand && fQuiet == 0) {
            // Some controls (Wine's, for a collapse by the user) go on after a refusal: undo it once
            // the control is done.
            fVetoedItem = nullptr;
            PostMessageW(HandleValue(), fUndoMessage, expanded ? TVE_COLLAPSE : TVE_EXPAND,
                         reinterpret_cast<LPARAM>(nm.itemNew.hItem));
            return 0;
        }
        fVetoedItem = nullptr;
        // The state is recorded even in quiet mode, but the event is raised only for a real
        // change, so a repeated report stays silent.
        bool changed = expanded != node->fExpanded;
        node->fExpanded = expanded;
        if (changed && fQuiet == 0) {
            if (expanded)
                Expand(node);
            else
                Collapse(node);
        }
        return 0;
    }
    case TVN_SELCHANGINGW: {
        auto& nm = reinterpret_cast<NMTREEVIEWW&>(Header);
        if (fQuiet > 0)
            return FALSE;
        auto* node = reinterpret_cast<TTreeNode*>(nm.itemNew.lParam);
        // The user cannot move onto a disabled node; the program can.
        if (node && !node->Enabled() && (nm.action == TVC_BYMOUSE || nm.action == TVC_BYKEYBOARD))
            return TRUE;
        // CanChange says whether to allow the move, while the control expects TRUE to refuse it,
        // hence the reversal.
        return CanChange(node) ? FALSE : TRUE;
    }
    case TVN_BEGINDRAGW:
    case TVN_BEGINRDRAGW: {
        auto& nm = reinterpret_cast<NMTREEVIEWW&>(Header);
        if (auto* node = reinterpret_cast<TTreeNode*>(nm.itemNew.lParam))
            DoBeginDrag(node, Header.code == TVN_BEGINDRAGW ? mbLeft : mbRight);
        return 0;
    }
    case TVN_SELCHANGEDW: {
        auto& nm = reinterpret_cast<NMTREEVIEWW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.itemNew.lParam);
        // fSelected follows the control even in quiet mode; only the event is held back.
        fSelected = node;
        if (fQuiet == 0)
            SelectionChanged(node);
        return 0;
    }
    case TVN_BEGINLABELEDITW: {
        auto& nm = reinterpret_cast<NMTVDISPINFOW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.item.lParam);
        if (fReadOnly || !node || !node->Enabled())
            return TRUE;
        return CanEdit(node) ? FALSE : TRUE;
    }
    case TVN_ENDLABELEDITW: {
        auto& nm = reinterpret_cast<NMTVDISPINFOW&>(Header);
        auto* node = reinterpret_cast<TTreeNode*>(nm.item.lParam);
        if (!node)
            return FALSE;
        // A null text means the edit was cancelled.
        if (!nm.item.pszText) {
            DoCancelEdit(node);
            return FALSE;
        }
        // The handler gets a copy that it may change or reject; SetText receives the result, not
        // what the user typed.
        std::wstring text = nm.item.pszText;
        bool accept = true;
        Edit(node, text, accept);
        if (accept)
            node->SetText(text);
        return FALSE; // the node keeps its text itself; the control goes on asking for it
    }
    case NM_CUSTOMDRAW:
        return HandleCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW&>(Header));
    default:
        return 0;
    }
}

void TCustomTreeView::SelectionChanged(TTreeNode* Node)
{
    // Setting a timer with the same id restarts it, so quick moves end in one event. With a delay
    // of 50 ms and selections at 0, 30 and 60 ms, Change comes at about 110 ms, once.
    if (fChangeDelay > 0 && HandleAllocated()) {
        fPendingChange = Node;
        SetTimer(HandleValue(), kChangeTimerId, static_cast<UINT>(fChangeDelay), nullptr);
        fChangeTimerOn = true;
        return;
    }
    Change(Node);
}

void TCustomTreeView::FireChange()
{
    // A window timer repeats until it is killed, so it is stopped here to make the event fire
    // once.
    if (fChangeTimerOn && HandleAllocated())
        KillTimer(HandleValue(), kChangeTimerId);
    // Both fields are reset before Change runs, so a handler that selects another node can start a
    // new delay without having it wiped out.
    fChangeTimerOn = false;
    fPendingChange = nullptr;
    // Reports the node that is selected now, so an earlier selection within the delay is passed
    // over.
    Change(fSelected);
}

LRESULT TCustomTreeView::HandleCustomDraw(NMTVCUSTOMDRAW& Draw)
{
    bool handlers = IsCustomDrawn();
    // Without drawing handlers or disabled nodes the control is not asked for item notifications,
    // which keeps ordinary painting cheap.
    if (!handlers && !fHasDisabledNodes)
        return CDRF_DODEFAULT;
    // The canvas draws on the control's device context only for the length of this call, and
    // fCustomDraw likewise points at Draw only until the method returns.
    TCustomDrawCanvasScope canvas(fCanvas, Draw.nmcd.hdc, Font(), Color());
    ScopedValue<NMTVCUSTOMDRAW*> current(fCustomDraw, &Draw);
    LRESULT result = CDRF_DODEFAULT;
    auto* node = reinterpret_cast<TTreeNode*>(Draw.nmcd.lItemlParam);
    TCustomDrawState state = CustomDrawStateOf(Draw.nmcd.uItemState);
    bool paintImages = true;
    switch (Draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // With disabled nodes but no handlers only the item stage is needed, for greying the text.
        // With handlers, a false result from CustomDraw means the program painted everything
        // itself.
        if (!handlers)
            result = CDRF_NOTIFYITEMDRAW;
        else
            result =
                CustomDraw(Draw.nmcd.rc, cdPrePaint) ? (CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT) : CDRF_SKIPDEFAULT;
        break;
    case CDDS_POSTPAINT:
        if (handlers)
            CustomDraw(Draw.nmcd.rc, cdPostPaint);
        break;
    case CDDS_ITEMPREPAINT:
        if (node && handlers) {
            // CDRF_NEWFONT tells the control that font or colours have changed; the colours are
            // copied into Draw just below. The request for the post-paint stage brings the second
            // call for this item.
            result = CustomDrawItem(node, state, cdPrePaint, paintImages) ? (CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT)
                                                                          : CDRF_SKIPDEFAULT;
            if (result != CDRF_SKIPDEFAULT)
                canvas.ApplyItemColors(Draw.clrText, Draw.clrTextBk);
        }
        // Comes after the handler's colours, so a disabled node is grey whatever the handler
        // chose. An item the handler drew itself is left alone, and the added flag keeps a
        // post-paint request intact.
        if (node && !node->Enabled() && result != CDRF_SKIPDEFAULT) {
            Draw.clrText = GetSysColor(COLOR_GRAYTEXT);
            result |= CDRF_NEWFONT;
        }
        break;
    case CDDS_ITEMPOSTPAINT:
        if (node && handlers)
            CustomDrawItem(node, state, cdPostPaint, paintImages);
        break;
    default:
        break;
    }
    return result;
}

void TCustomTreeView::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case CN_NOTIFY:
        // Notifications are answered completely here and do not go on to the base class.
        Message.Result = HandleNotify(*reinterpret_cast<NMHDR*>(Message.LParam));
        return;
    case WM_TIMER:
        // Timers with other ids go on to the base class.
        if (Message.WParam == kChangeTimerId) {
            FireChange();
            return;
        }
        break;
    case WM_RBUTTONDOWN:
        // The node is selected before the base class handles the button, so what follows the click
        // already sees the new selection. Disabled nodes are passed over, as for a left click.
        if (fRightClickSelect)
            if (TTreeNode* node = GetNodeAt(XOf(Message.LParam), YOf(Message.LParam)); node && node->Enabled())
                SetSelected(node);
        break;
    default:
        // The number is registered at run time and so cannot be a case label. It is 0 if
        // registration failed, and the second test then keeps an ordinary message 0 from matching.
        if (Message.Msg == fUndoMessage && fUndoMessage) {
            auto item = reinterpret_cast<HTREEITEM>(Message.LParam);
            // The message was posted, so the tree may have changed since: the item is looked up
            // again and must still be the node's own.
            if (TTreeNode* node = NodeFromItem(item); node && node->fItemId == item) {
                // The undo must not ask or inform the program again. WParam carries TVE_COLLAPSE
                // or TVE_EXPAND as posted by HandleNotify.
                QuietScope quiet(fQuiet);
                SendMessageW(HandleValue(), TVM_EXPAND, Message.WParam, Message.LParam);
            }
            return;
        }
        break;
    }
    TWinControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------------------------------

} // namespace classlib
