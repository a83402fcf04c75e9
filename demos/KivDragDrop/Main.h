#pragma once
// The main form of KivDragDrop: a list box and a tree view that accept files dragged from the shell, an event
// log of every phase of a drag, and drags of their entries back out to the shell.

#include "classlib/ComCtrls.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "dragdrop/KivControls.h"
#include "navora/Navora.SystemImageList.h"

#include <string>

class TMainForm : public classlib::TForm {
public:
    // Sets every component pointer below; they have no initial values, so no handler may use one
    // before its component is created.
    explicit TMainForm(classlib::TComponent* AOwner);

    // The components, in the order the form makes them.
    classlib::TSplitter* Splitter1;
    classlib::TPanel* Panel1;
    classlib::TCheckBox* IsDragDrop;
    classlib::TButton* OpenExplorer;
    classlib::TPageControl* PageControl;
    classlib::TTabSheet* ListboxSheet;
    classlib::TListBox* FileListBox;
    classlib::TButton* ClearFileListBox;
    classlib::TTabSheet* TreeviewSheet;
    classlib::TTreeView* TreeView;
    classlib::TButton* ResetTreeView;
    classlib::TPanel* Panel2;
    classlib::TMemo* EventLog;
    classlib::TButton* ClearEventLog;
    // One drop component per target, each with its own list of dropped files; the check box
    // enables or disables both.
    navora::TKivDropFiles* DropFiles;
    navora::TKivDropFiles* DropFilesTree;
    // Created before TreeView despite its place here, because the tree takes it as its image list.
    navora::TKivSystemImageList* KivSystemImageList;
    // One drag source per control, for the list box here and the tree next.
    navora::TKivDragFiles* DragFiles;
    navora::TKivDragFiles* DragFilesTree;

    // The handlers.
    void FormCreate(classlib::TObject* Sender);
    void IsDragDropClick(classlib::TObject* Sender);
    void OpenExplorerClick(classlib::TObject* Sender);
    void ClearFileListBoxClick(classlib::TObject* Sender);
    void ClearEventLogClick(classlib::TObject* Sender);
    void ResetTreeViewClick(classlib::TObject* Sender);
    // MousePos arrives in screen coordinates in the drag and drop handlers; the tree's handlers
    // convert it before looking up a node.
    void DropFilesDragEnter(classlib::TObject* Sender, classlib::TShiftState KeyState, const classlib::TPoint& MousePos,
                            navora::TKivDropEffect& KivDropEffect);
    void DropFilesDrop(classlib::TObject* Sender, classlib::TShiftState KeyState, const classlib::TPoint& MousePos,
                       navora::TKivDropEffect& KivDropEffect);
    void DropFilesTreeDragEnter(classlib::TObject* Sender, classlib::TShiftState KeyState,
                                const classlib::TPoint& MousePos, navora::TKivDropEffect& KivDropEffect);
    // The only handler here that changes KivDropEffect; the others leave the value they are given.
    void DropFilesTreeDragOver(classlib::TObject* Sender, classlib::TShiftState KeyState,
                               const classlib::TPoint& MousePos, navora::TKivDropEffect& KivDropEffect);
    void DropFilesTreeDragLeave(classlib::TObject* Sender);
    void DropFilesTreeDrop(classlib::TObject* Sender, classlib::TShiftState KeyState, const classlib::TPoint& MousePos,
                           navora::TKivDropEffect& KivDropEffect);

    // pFiles is filled by the handler with the entries to drag; with nothing selected it is left
    // as it came.
    void DragFilesBeginOleDrag(classlib::TObject* Sender, classlib::TMouseButton pMouseButton,
                               const navora::IItemIdListCollectionPtr& pFiles, navora::TKivDropEffect& pKivDragEffect);
    void DragFilesTreeBeginOleDrag(classlib::TObject* Sender, classlib::TMouseButton pMouseButton,
                                   const navora::IItemIdListCollectionPtr& pFiles,
                                   navora::TKivDropEffect& pKivDragEffect);

    // The smallest window size at which the log and the tab captions still show (at 96 dpi).
    static constexpr int kMinimumWidth = 400;
    static constexpr int kMinimumHeight = 300;

protected:
    void WndProc(classlib::TMessage& Message) override;

private:
    void Log(const std::wstring& pLine);
};

// A log line about one file: "File "<path>"<what> at <x>x<y>".
std::wstring FileEventLine(const std::wstring& pPath, const wchar_t* pWhat, const classlib::TPoint& pMousePos);
