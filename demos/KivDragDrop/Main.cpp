/*
 * Shows files dropped from the shell in a list box and a tree, lets their entries be dragged out
 * again, and logs these drags and drops. The constructor builds the controls and connects two drop
 * components and two drag components to the list box and the tree; their events then lead to the
 * handlers below. Drop handlers read the paths from their component and store them as the text of
 * entries, and the drag handlers later read that text back as the files to drag. The entry text is
 * therefore data, not just a label.
 */
#include "Main.h"

#include "shell/KivItemIdList.h"

#include <algorithm>

using namespace classlib;
using namespace navora;

// pWhat brings its own leading space: "C:\a.txt" with " dropped on Filelist" at 10, 20 gives File
// "C:\a.txt" dropped on Filelist at 10x20.
std::wstring FileEventLine(const std::wstring& pPath, const wchar_t* pWhat, const TPoint& pMousePos)
{
    return L"File \"" + pPath + L"\"" + pWhat + L" at " + std::to_wstring(pMousePos.X) + L"x" +
           std::to_wstring(pMousePos.Y);
}

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner)
{
    SetName(L"MainForm");
    SetCaption(L"KIVDragDrop");
    // Centred on the screen rather than where the system puts new windows: the file browser that "Open
    // Explorer" starts goes there and would cover the form exactly.
    SetPosition(poScreenCenter);
    // Below this the log would vanish and the tab captions be cut.
    Constraints().SetMinWidth(kMinimumWidth);
    // WndProc reads these constraints back to limit sizing by the user as well.
    Constraints().SetMinHeight(kMinimumHeight);
    SetClientWidth(575);
    SetClientHeight(471);
    SetColor(clBtnFace);
    Font().SetName(L"Tahoma");
    Font().SetHeight(-11);
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };

    // Every control gets the bounds it was designed with, then the form lays them out once: the splitter, made
    // first, must keep its place right of the page control.
    DisableAlign();

    Splitter1 = new TSplitter(this);
    Splitter1->SetName(L"Splitter1");
    Splitter1->SetParent(this);
    // The starting bounds fit without gaps: page control 0 to 258, splitter 258 to 261, Panel2 261
    // to 575. Below the 33 high top panel, 438 remain of the height of 471.
    Splitter1->SetBounds(258, 33, 3, 438);

    Panel1 = new TPanel(this);
    Panel1->SetName(L"Panel1");
    Panel1->SetParent(this);
    Panel1->SetBounds(0, 0, 575, 33);
    Panel1->SetAlign(alTop);
    Panel1->SetBevelOuter(bvNone);
    Panel1->SetCaption(L"");

    IsDragDrop = new TCheckBox(this);
    IsDragDrop->SetName(L"IsDragDrop");
    IsDragDrop->SetParent(Panel1);
    IsDragDrop->SetBounds(5, 7, 120, 17);
    IsDragDrop->SetCaption(L"Allow Drag'n'Drop");
    // Checked before OnClick is assigned, because IsDragDropClick uses DropFiles and
    // DropFilesTree, which are made only at the end of the constructor.
    IsDragDrop->SetChecked(true);
    IsDragDrop->OnClick = [this](TObject* Sender) { IsDragDropClick(Sender); };

    OpenExplorer = new TButton(this);
    OpenExplorer->SetName(L"OpenExplorer");
    OpenExplorer->SetParent(Panel1);
    OpenExplorer->SetBounds(474, 2, 84, 25);
    OpenExplorer->SetAnchors({akTop, akRight});
    OpenExplorer->SetCaption(L"Open Explorer");
    OpenExplorer->OnClick = [this](TObject* Sender) { OpenExplorerClick(Sender); };

    PageControl = new TPageControl(this);
    PageControl->SetName(L"PageControl");
    PageControl->SetParent(this);
    PageControl->SetBounds(0, 33, 258, 438);
    PageControl->SetAlign(alLeft);

    ListboxSheet = new TTabSheet(this);
    ListboxSheet->SetName(L"ListboxSheet");
    ListboxSheet->SetPageControl(PageControl);
    ListboxSheet->SetCaption(L"TListBox Drop Target");

    FileListBox = new TListBox(this);
    FileListBox->SetName(L"FileListBox");
    FileListBox->SetParent(ListboxSheet);
    FileListBox->SetAlign(alClient);
    FileListBox->SetItemHeight(13);
    FileListBox->SetMultiSelect(false);

    ClearFileListBox = new TButton(this);
    ClearFileListBox->SetName(L"ClearFileListBox");
    ClearFileListBox->SetParent(ListboxSheet);
    ClearFileListBox->SetAlign(alBottom);
    ClearFileListBox->SetHeight(25);
    ClearFileListBox->SetCaption(L"Clear");
    ClearFileListBox->OnClick = [this](TObject* Sender) { ClearFileListBoxClick(Sender); };

    TreeviewSheet = new TTabSheet(this);
    TreeviewSheet->SetName(L"TreeviewSheet");
    TreeviewSheet->SetPageControl(PageControl);
    TreeviewSheet->SetCaption(L"TTreeView Drop Target");
    TreeviewSheet->SetImageIndex(1);

    KivSystemImageList = new TKivSystemImageList(this);
    KivSystemImageList->SetName(L"KivSystemImageList");
    KivSystemImageList->SetShareImages(true);
    KivSystemImageList->SetBkColor(clNone);

    TreeView = new TTreeView(this);
    TreeView->SetName(L"TreeView");
    TreeView->SetParent(TreeviewSheet);
    TreeView->SetAlign(alClient);
    TreeView->Constraints().SetMinWidth(50);
    TreeView->Constraints().SetMinHeight(50);
    TreeView->SetHideSelection(false);
    TreeView->SetImages(KivSystemImageList);
    TreeView->SetIndent(19);
    TreeView->SetReadOnly(true);
    // These nodes get no icons here. FormCreate runs Reset, which replaces them with the same four
    // folders and sets their images, so a change to the names must be made in both places.
    for (const wchar_t* folder : {L"My Files", L"Work", L"Pictures", L"Music"})
        TreeView->Items().Add(nullptr, folder);

    ResetTreeView = new TButton(this);
    ResetTreeView->SetName(L"ResetTreeView");
    ResetTreeView->SetParent(TreeviewSheet);
    ResetTreeView->SetAlign(alBottom);
    ResetTreeView->SetHeight(25);
    ResetTreeView->SetCaption(L"Reset");
    ResetTreeView->OnClick = [this](TObject* Sender) { ResetTreeViewClick(Sender); };

    PageControl->SetActivePage(TreeviewSheet);

    Panel2 = new TPanel(this);
    Panel2->SetName(L"Panel2");
    Panel2->SetParent(this);
    Panel2->SetBounds(261, 33, 314, 438);
    Panel2->SetAlign(alClient);
    Panel2->SetCaption(L"Panel2");

    EventLog = new TMemo(this);
    EventLog->SetName(L"EventLog");
    EventLog->SetParent(Panel2);
    // Leaves 8 free on either side of the 314 wide panel and 39 below (438 - 399), where the Clear
    // button of height 25 and its margins go.
    EventLog->SetBounds(8, 8, 298, 391);
    EventLog->SetAnchors({akLeft, akTop, akRight, akBottom});
    EventLog->Constraints().SetMinWidth(50);
    EventLog->Constraints().SetMinHeight(50);
    // Display only, but scrollable and scrolled to the latest line (a disabled memo never scrolls).
    EventLog->SetReadOnly(true);
    EventLog->SetScrollBars(ssVertical);
    for (const wchar_t* line : {L"This EventLog shows your Drag&Drop-activities.", L"",
                                L"Please drag a file from Windows Explorer to either ",
                                L"the TListBox or the TTreeView.", L"", L""})
        EventLog->Lines().Add(line);

    ClearEventLog = new TButton(this);
    ClearEventLog->SetName(L"ClearEventLog");
    ClearEventLog->SetParent(Panel2);
    ClearEventLog->SetAlign(alBottom);
    ClearEventLog->SetHeight(25);
    ClearEventLog->SetAlignWithMargins(true);
    ClearEventLog->Margins().SetLeft(0);
    ClearEventLog->Margins().SetRight(0);
    ClearEventLog->SetCaption(L"Clear");
    ClearEventLog->OnClick = [this](TObject* Sender) { ClearEventLogClick(Sender); };

    EnableAlign();

    // The drop targets last: assigning a control registers its window, which then exists with all its
    // siblings.
    DropFiles = new TKivDropFiles(this);
    DropFiles->SetName(L"DropFiles");
    DropFiles->OnDrop = [this](TObject* S, TShiftState K, const TPoint& P, TKivDropEffect& E) { DropFilesDrop(S, K, P, E); };
    DropFiles->OnDragEnter = [this](TObject* S, TShiftState K, const TPoint& P, TKivDropEffect& E) {
        DropFilesDragEnter(S, K, P, E);
    };
    // The control is assigned after the handlers, so that the window does not become a drop target
    // before there is something to answer the drag.
    DropFiles->SetControl(FileListBox);

    DropFilesTree = new TKivDropFiles(this);
    DropFilesTree->SetName(L"DropFilesTree");
    DropFilesTree->OnDrop = [this](TObject* S, TShiftState K, const TPoint& P, TKivDropEffect& E) {
        DropFilesTreeDrop(S, K, P, E);
    };
    // Unlike the list box, the tree also follows the movement and the leaving of a drag, because
    // it marks the node under the mouse and has to take the mark off again.
    DropFilesTree->OnDragOver = [this](TObject* S, TShiftState K, const TPoint& P, TKivDropEffect& E) {
        DropFilesTreeDragOver(S, K, P, E);
    };
    DropFilesTree->OnDragEnter = [this](TObject* S, TShiftState K, const TPoint& P, TKivDropEffect& E) {
        DropFilesTreeDragEnter(S, K, P, E);
    };
    DropFilesTree->OnDragLeave = [this](TObject* Sender) { DropFilesTreeDragLeave(Sender); };
    DropFilesTree->SetControl(TreeView);

    DragFiles = new TKivDragFiles(this);
    DragFiles->SetName(L"DragFiles");
    // The handler receives an empty-handed drag and fills the collection F with the files it is to
    // carry.
    DragFiles->OnBeginOleDrag = [this](TObject* S, TMouseButton B, const IItemIdListCollectionPtr& F, TKivDropEffect& E) {
        DragFilesBeginOleDrag(S, B, F, E);
    };
    DragFiles->SetDragControl(FileListBox);

    DragFilesTree = new TKivDragFiles(this);
    DragFilesTree->SetName(L"DragFilesTree");
    DragFilesTree->OnBeginOleDrag = [this](TObject* S, TMouseButton B, const IItemIdListCollectionPtr& F,
                                           TKivDropEffect& E) { DragFilesTreeBeginOleDrag(S, B, F, E); };
    DragFilesTree->SetDragControl(TreeView);
}

// Appends a line and then scrolls to it, since adding text through Lines does not by itself
// promise that the end is in view.
void TMainForm::Log(const std::wstring& pLine)
{
    EventLog->Lines().Add(pLine);
    // Without a window there is nothing to scroll; the line itself is added in any case.
    if (EventLog->HandleAllocated()) {
        HWND memo = EventLog->HandleValue();
        const int end = GetWindowTextLengthW(memo);
        // Equal start and end make an empty selection, which puts the caret behind the last
        // character: with 120 characters it goes to 120. EM_SCROLLCARET then brings that place
        // into view.
        SendMessageW(memo, EM_SETSEL, end, end);
        SendMessageW(memo, EM_SCROLLCARET, 0, 0);
    }
}

void TMainForm::WndProc(TMessage& Message)
{
    // The base class goes first, so that the code below raises the limits it has left in the
    // structure and is not overwritten by it.
    TForm::WndProc(Message);
    // The class library keeps the constraints when the program sizes the form; the user's sizing goes
    // through the window's minimum track size.
    if (Message.Msg == WM_GETMINMAXINFO) {
        auto* info = reinterpret_cast<MINMAXINFO*>(Message.LParam);
        // The larger value wins: a limit of 136 from the base class and a constraint of 300 give
        // 300, while a constraint of 0 changes nothing.
        info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, Constraints().MinWidth());
        info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, Constraints().MinHeight());
        Message.Result = 0;
    }
}

void TMainForm::FormCreate(TObject*)
{
    // Goes through the button, so the tree starts in exactly the state that Reset brings back
    // later.
    ResetTreeView->Click();
}

// Switches only the two drop components. The drag components are not touched, so this box does not
// govern dragging entries out.
void TMainForm::IsDragDropClick(TObject*)
{
    DropFiles->SetEnabled(IsDragDrop->Checked());
    DropFilesTree->SetEnabled(IsDragDrop->Checked());
}

void TMainForm::OpenExplorerClick(TObject*)
{
    // Opens the documents folder with the shell's own command, which gives the user a window to
    // drag files from.
    IItemIdListPtr documents = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_PERSONAL);
    documents->InvokeCommand(TShellCommand(TShellAction::saOpen));
}

void TMainForm::ClearFileListBoxClick(TObject*)
{
    FileListBox->Clear();
}

void TMainForm::ClearEventLogClick(TObject*)
{
    EventLog->Clear();
}

void TMainForm::ResetTreeViewClick(TObject*)
{
    TTreeNodes& nodes = TreeView->Items();
    // Holds back repainting while the nodes are replaced. It must be paired with EndUpdate, so a
    // return added in between has to call that too.
    nodes.BeginUpdate();
    // Removes the dropped files along with the folders, since they are child nodes of these.
    nodes.Clear();
    for (const wchar_t* folder : {L"My Files", L"Work", L"Pictures", L"Music"})
        nodes.Add(nullptr, folder);
    const int closed = TKivSystemImageList::GetFolderIconNumber(false);
    const int opened = TKivSystemImageList::GetFolderIconNumber(true);
    // GetNext walks through the whole tree, not just one level; at this point that is the four
    // folders. Each shows a closed folder, and an open one while selected.
    for (TTreeNode* node = nodes.GetFirstNode(); node; node = node->GetNext()) {
        node->SetImageIndex(closed);
        node->SetSelectedIndex(opened);
    }
    nodes.EndUpdate();
}

// Only logs, one line per file: the paths can be read as soon as the drag enters, before anything
// is dropped. The effect is left as it came.
void TMainForm::DropFilesDragEnter(TObject*, TShiftState, const TPoint& MousePos, TKivDropEffect&)
{
    const TStrings& files = DropFiles->DroppedFiles();
    for (int i = 0; i < files.Count(); ++i)
        Log(FileEventLine(files.Strings(i), L" entered Filelist", MousePos));
}

void TMainForm::DropFilesDrop(TObject*, TShiftState, const TPoint& MousePos, TKivDropEffect&)
{
    const TStrings& files = DropFiles->DroppedFiles();
    for (int i = 0; i < files.Count(); ++i) {
        // The full path becomes the entry's text, because DragFilesBeginOleDrag hands that text
        // back as the file. A path dropped twice is listed twice.
        FileListBox->Items().Add(files.Strings(i));
        Log(FileEventLine(files.Strings(i), L" dropped on Filelist", MousePos));
    }
}

void TMainForm::DropFilesTreeDragEnter(TObject*, TShiftState, const TPoint& MousePos, TKivDropEffect&)
{
    const TStrings& files = DropFilesTree->DroppedFiles();
    for (int i = 0; i < files.Count(); ++i)
        Log(FileEventLine(files.Strings(i), L" entered Treeview", MousePos));
}

void TMainForm::DropFilesTreeDragOver(TObject*, TShiftState, const TPoint& MousePos, TKivDropEffect& KivDropEffect)
{
    // The event gives screen coordinates, as the log shows them, but GetNodeAt expects those of
    // the tree's client area.
    const TPoint p = TreeView->ScreenToClient(MousePos);
    // Over an empty area no node stays marked: a drop there adds nothing.
    TreeView->SetDropTarget(TreeView->GetNodeAt(p.X, p.Y));
    // The drop only records paths in the tree and leaves the files where they are, which the link
    // cursor tells the user.
    KivDropEffect = deLink;
}

void TMainForm::DropFilesTreeDragLeave(TObject*)
{
    // Any node at any depth can carry the mark, so all of them are cleared instead of remembering
    // the last one.
    for (TTreeNode* node = TreeView->Items().GetFirstNode(); node; node = node->GetNext())
        node->SetDropTarget(false);
}

void TMainForm::DropFilesTreeDrop(TObject*, TShiftState, const TPoint& MousePos, TKivDropEffect&)
{
    const TPoint p = TreeView->ScreenToClient(MousePos);
    // The node is looked up again from the place of the drop and does not depend on the mark set
    // while dragging. It may also be a file dropped earlier, which then gets the new entries as
    // children.
    TTreeNode* node = TreeView->GetNodeAt(p.X, p.Y);
    // A drop on the empty area neither adds nor logs anything.
    if (!node)
        return;
    const TStrings& files = DropFilesTree->DroppedFiles();
    for (int i = 0; i < files.Count(); ++i) {
        const std::wstring path = files.Strings(i);
        // Each file goes in front of the ones before it, so dropping a, b and c lists them as c,
        // b, a.
        TTreeNode* child = TreeView->Items().AddChildFirst(node, path);
        // The icon is the one the shell uses for this path. It serves for both states, as a file
        // has no open and closed look like the folders.
        const int icon = TKivSystemImageList::GetIndexFromPath(path, TKivImageListSize::si_Small, false);
        child->SetImageIndex(icon);
        child->SetSelectedIndex(icon);
        Log(FileEventLine(path, L" dropped on TreeView", MousePos));
    }
    // OLE ends a drag with either a leave or a drop, so after a drop the mark has to be removed
    // here.
    node->SetDropTarget(false);
    // An existing selection is kept; the target node is selected only when there is none.
    if (!TreeView->Selected())
        TreeView->SetSelected(node);
}

void TMainForm::DragFilesBeginOleDrag(TObject*, TMouseButton, const IItemIdListCollectionPtr& pFiles, TKivDropEffect&)
{
    const int selected = FileListBox->SelCount();
    int added = 0;
    for (int i = 0; i < FileListBox->Count(); ++i) {
        if (FileListBox->Selected(i)) {
            const std::wstring text = FileListBox->Items().Strings(i);
            // Adding to pFiles is what makes the entry part of the drag; the log line is only for
            // display.
            pFiles->Add(text);
            ++added;
            Log(L"Dragging \"" + text + L"\"");
        }
        // Ends the walk once as many entries have been added as were counted, so the rest of a
        // long list is not searched.
        if (added == selected)
            break;
    }
}

// Works like the list box version, but walks the nodes at every level, since dropped files sit
// below the folders.
void TMainForm::DragFilesTreeBeginOleDrag(TObject*, TMouseButton, const IItemIdListCollectionPtr& pFiles,
                                          TKivDropEffect&)
{
    // The tree selects one node at a time.
    const int selected = TreeView->Selected() ? 1 : 0;
    int added = 0;
    for (TTreeNode* node = TreeView->Items().GetFirstNode(); node; node = node->GetNext()) {
        if (node->Selected()) {
            // For a dropped file the node's text is the full path that DropFilesTreeDrop gave it.
            pFiles->Add(node->Text());
            ++added;
            Log(L"Dragging \"" + node->Text() + L"\"");
        }
        // With nothing selected both numbers are 0 and the walk ends after the first node, having
        // added nothing. Otherwise it ends at the selected node.
        if (added == selected)
            break;
    }
}
