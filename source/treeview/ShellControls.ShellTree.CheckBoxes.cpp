// The shell tree's check boxes: each node shows the state of its item in the shell link's selection list
// (checked, unchecked, partly checked below, or disabled), read on pool threads by check-box work items
// under the node's token; checking a node adds its item to the selection list.
#include "treeview/ShellControls.ShellTree.h"

#include "coupling/KivSelectionList.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.h"

#include <commctrl.h>

namespace navora {

namespace {

TKivSelectionList* SelectionListOf(TKivShellLink* pLink)
{
    return pLink ? pLink->SelectionList() : nullptr;
}

bool IsToggleable(TKivSelectionState pState)
{
    return pState != TKivSelectionState::ssUnused && pState != TKivSelectionState::ssDisabled;
}

} // namespace

// ----- Node

TKivSelectionState TKivShellTreeNode::CheckState()
{
    const int index = StateIndex();
    if (index >= 0)
        return index <= static_cast<int>(TKivSelectionState::ssGrayed) ? static_cast<TKivSelectionState>(index)
                                                                       : TKivSelectionState::ssUnused;
    TKivShellTree* tree = ShellTree();
    TKivSelectionList* list = tree ? SelectionListOf(tree->ShellLink()) : nullptr;
    if (!list || !AbsoluteItemIdList())
        return TKivSelectionState::ssUnused;
    bool subItem = false;
    return list->IsPIDLSelected(AbsoluteItemIdList(), subItem);
}

void TKivShellTreeNode::SetCheckState(TKivSelectionState Value)
{
    const int before = StateIndex();
    if (before == static_cast<int>(Value))
        return;
    SetStateIndex(static_cast<int>(Value));
    if (TKivShellTree* tree = ShellTree(); before >= 0 && tree && tree->OnTreeNodeCheckStateChanged)
        tree->OnTreeNodeCheckStateChanged(tree, this, Value);
}

void TKivShellTreeNode::SetChecked(bool Value)
{
    const TKivSelectionState state = CheckState();
    if (state != TKivSelectionState::ssChecked && state != TKivSelectionState::ssUnChecked &&
        state != TKivSelectionState::ssGrayed)
        return;
    SetCheckState(Value ? TKivSelectionState::ssChecked : TKivSelectionState::ssUnChecked);
    TKivShellTree* tree = ShellTree();
    TKivSelectionList* list = tree ? SelectionListOf(tree->ShellLink()) : nullptr;
    if (!list || !AbsoluteItemIdList())
        return;
    if (Value)
        list->AddPIDLToSelection(AbsoluteItemIdList());
    else
        list->RemovePIDLFromSelection(AbsoluteItemIdList());
    tree->RecomputeCheckStates(this);
}

// ----- Tree

void TKivShellTree::SetCheckboxes(bool pValue)
{
    if (pValue && !FShellLink && !ComponentState().Contains(classlib::csLoading)) {
        if (ComponentState().Contains(classlib::csDesigning))
            MessageBoxW(HandleAllocated() ? Handle() : nullptr,
                        L"You must now assign a TKIvShellLink to the ShellLink property of this components for the "
                        L"checkboxes to work!",
                        nullptr, MB_OK | MB_ICONWARNING);
        pValue = false;
    }
    if (fCheckBoxes == pValue)
        return;
    fCheckBoxes = pValue;
    ApplyCheckboxes();
    Refresh(TRefreshLevel::rfCheckboxes, nullptr);
}

void TKivShellTree::ApplyCheckboxes()
{
    if (fCheckBoxes) {
        if (!StateImages()) {
            fStateImageList = std::make_unique<TKivSelectionStateImageList>(nullptr, 2);
            fStateImageList->SetBkColor(Color());
            SetStateImages(fStateImageList.get());
        }
        return;
    }
    for (int i = 0; i < Items().Count(); ++i)
        if (TKivShellTreeNode* node = fShellNodes.GetNodeFromIndex(i))
            node->SetStateIndex(-1);
    if (fStateImageList && StateImages() == fStateImageList.get())
        SetStateImages(nullptr);
    fStateImageList.reset();
}

void TKivShellTree::LoadCheckState(TKivShellTreeNode* pNode, bool pFull)
{
    TKivSelectionList* list = SelectionListOf(FShellLink);
    if (!fCheckBoxes || !list || pNode->IsGap() || !pNode->AbsoluteItemIdList())
        return;
    if (pNode == RootNode() && fRootedAtFileSystemFolder.empty()) {
        // The first root of a special-folder tree: its own state only where it stands for a folder of its
        // own on disk; otherwise it says whether anything local is selected.
        IItemIdList* item = pNode->AbsoluteItemIdList();
        const std::wstring path = item->Path();
        IItemIdListPtr desktop = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOPDIRECTORY);
        const bool ownPath = !path.empty() && !(desktop && platform::EqualsOrdinalNoCase(path, desktop->Path()));
        TKivSelectionState state;
        if (list->IsLocalPathSelected()) {
            bool subItem = false;
            state = ownPath ? list->IsPIDLSelected(item, subItem) : TKivSelectionState::ssGrayed;
        } else {
            state = ownPath ? TKivSelectionState::ssUnChecked : TKivSelectionState::ssDisabled;
        }
        pNode->SetCheckState(state);
        return;
    }
    if (pNode->StateIndex() < 0) {
        // Meanwhile the parent's state stands for the node's.
        if (TKivShellTreeNode* parent = pNode->GetParent(); parent && parent->StateIndex() >= 0)
            pNode->SetStateIndex(parent->StateIndex());
        QueueCheckBoxWork(pNode);
    } else if (pFull) {
        QueueCheckBoxWork(pNode);
    }
}

void TKivShellTree::QueueCheckBoxWork(TKivShellTreeNode* pNode)
{
    TKivSelectionList* list = SelectionListOf(FShellLink);
    if (!list || !pNode->AbsoluteItemIdList())
        return;
    auto item = platform::ComPtr<IWorkItem>::Adopt(
        new TCheckBoxWorkItem(IItemIdListPtr(pNode->AbsoluteItemIdList()), list, this,
                              static_cast<std::intptr_t>(pNode->Id()), pNode->fCancellationToken));
    TWorkerPool::GlobalInstance()->AddWorkItem(item, TPriority::Normal);
}

void STDMETHODCALLTYPE TKivShellTree::CheckStateResolved(TCheckBoxWorkItem* pWorkItem)
{
    if (!fCheckBoxes || !pWorkItem)
        return;
    if (TKivShellTreeNode* node = NodeById(static_cast<std::uint64_t>(pWorkItem->Tag())))
        node->SetCheckState(pWorkItem->CheckState());
}

void TKivShellTree::RecomputeCheckStates(TKivShellTreeNode* pNode)
{
    for (TKivShellTreeNode* ancestor = pNode->GetParent(); ancestor; ancestor = ancestor->GetParent())
        if (ancestor->StateIndex() >= 0 && !(ancestor == RootNode() && fRootedAtFileSystemFolder.empty()))
            QueueCheckBoxWork(ancestor);
        else if (ancestor == RootNode())
            LoadCheckState(ancestor, true);
    // The loaded nodes below follow the node's new state.
    QueueSubtreeCheckBoxWork(pNode, false);
}

void TKivShellTree::QueueSubtreeCheckBoxWork(TKivShellTreeNode* pNode, bool pWithNode)
{
    if (pWithNode)
        QueueCheckBoxWork(pNode);
    TKivShellTreeNode* end = pNode->getNextSibling();
    for (TKivShellTreeNode* parent = pNode->GetParent(); !end && parent; parent = parent->GetParent())
        end = parent->getNextSibling();
    for (TKivShellTreeNode* node = pNode->GetNext(); node && node != end; node = node->GetNext())
        if (node->StateIndex() >= 0)
            QueueCheckBoxWork(node);
}

void TKivShellTree::RefreshSelectedCheckStates()
{
    TKivSelectionList* list = SelectionListOf(FShellLink);
    if (!fCheckBoxes || !list)
        return;
    const bool fileSystemRoot = !fRootedAtFileSystemFolder.empty();
    for (TKivShellTreeNode* node = Selected(); node; node = node->GetParent()) {
        if (node->IsGap())
            continue;
        if (node == RootNode() && !fileSystemRoot)
            LoadCheckState(node, true);
        else if (node->StateIndex() >= 0 || fileSystemRoot)
            QueueSubtreeCheckBoxWork(node, true);
        else
            node->SetCheckState(list->IsLocalPathSelected() ? TKivSelectionState::ssGrayed
                                                            : TKivSelectionState::ssDisabled);
    }
}

void TKivShellTree::ToggleCheck(TKivShellTreeNode* pNode)
{
    if (!pNode || !IsToggleable(pNode->CheckState()))
        return;
    pNode->SetChecked(!pNode->Checked());
}

bool TKivShellTree::HandleCheckBoxClick(int X, int Y)
{
    TVHITTESTINFO hit{};
    hit.pt = {X, Y};
    SendMessageW(Handle(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (!hit.hItem || !(hit.flags & TVHT_ONITEMSTATEICON))
        return false;
    ToggleCheck(GetNodeAt(X, Y));
    return true;
}

} // namespace navora
