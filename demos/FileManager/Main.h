#pragma once
// The main form of FileManager: the whole pack in one window, as an example to copy.
//
//   +-----------------------------------------------------------------------------------------+
//   | [Back] [Forward] [Up] | [Copy] [Cut] [Paste] [Delete] [Zip] | [ ] Thumbnails   [search] |  ToolBar
//   +---------------+-----------------------------------------------------------------------+
//   | TKivShellTree | TKivShellList (check boxes bound to the link's selection list)         |
//   |               |                                                                        |
//   +---------------+-----------------------------------------------------------------------+
//   | 12 items      | 3 files, 1 folder checked: 1.20 MB    | Copied 2 items                 |  StatusBar
//   +-----------------------------------------------------------------------------------------+
//
// The tree and the list know each other only through the TKivShellLink: a folder chosen in either is shown
// by both, the link keeps the history behind Back and Forward, and it owns the selection list that the
// list's check boxes write and the status bar totals. Copy, Cut, Paste, Delete and Zip hand the list's
// selected items to a TKivFileOperation, which shows the shell's progress and conflict dialogs.

#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/StatusBar.h"
#include "classlib/StdCtrls.h"
#include "coupling/KivSelectionList.h"
#include "coupling/ShellLink.h"
#include "fileops/Kiv.Shell.Dialogs.FileOperation.h"
#include "listview/Kiv.Shell.Controls.SearchEdit.h"
#include "listview/ShellControls.ShellList.h"
#include "treeview/ShellControls.ShellTree.h"

#include <cstdint>
#include <string>

class TMainForm : public classlib::TForm {
public:
    explicit TMainForm(classlib::TComponent* AOwner);

    classlib::TPanel* ToolBar;
    classlib::TButton* BackButton;
    classlib::TButton* ForwardButton;
    classlib::TButton* UpButton;
    classlib::TButton* CopyButton;
    classlib::TButton* CutButton;
    classlib::TButton* PasteButton;
    classlib::TButton* DeleteButton;
    classlib::TButton* ZipButton;
    classlib::TCheckBox* ThumbnailsCheck;
    navora::TKivSearchEdit* SearchEdit;
    navora::TKivShellTree* ShellTree;
    classlib::TSplitter* Splitter;
    navora::TKivShellList* ShellList;
    classlib::TStatusBar* StatusBar;
    navora::TKivShellLink* ShellLink;
    navora::TKivFileOperation* FileOperation;

    // The status bar's panels.
    enum : int { spItems, spChecked, spOperation };

    // Shows a folder in both controls (through the tree: the link brings the list along).
    void Open(navora::IItemIdList* pFolder);

    void BackClick(classlib::TObject* Sender);
    void ForwardClick(classlib::TObject* Sender);
    void UpClick(classlib::TObject* Sender);
    void CopyClick(classlib::TObject* Sender);
    void CutClick(classlib::TObject* Sender);
    void PasteClick(classlib::TObject* Sender);
    void DeleteClick(classlib::TObject* Sender);
    void ZipClick(classlib::TObject* Sender);
    void ThumbnailsClick(classlib::TObject* Sender);
    void SearchEditInvokeSearch(classlib::TObject* Sender, const std::wstring& Query);
    void ShellLinkChange(classlib::TObject* Sender, navora::IItemIdList* pFolder);
    void ShellListAddItem(navora::TKivShellListItem* Item, bool& CanAdd);
    void ShellListPopulated(classlib::TObject* Sender);
    void SelectionListChange(classlib::TObject* Sender);

    // The folder both controls show.
    navora::IItemIdListPtr CurrentFolder();

private:
    // Runs one operation on the items with the status bar telling what it does and how it ended; true when
    // it ran to its end.
    bool RunOperation(navora::TKivOperationType pOperation, navora::IItemIdListCollection* pItems,
                      navora::IItemIdList* pDestination, const std::wstring& pDestinationName);
    void UpdateButtons();

    // What Copy or Cut put aside for Paste.
    navora::IItemIdListCollectionPtr fClipboard;
    bool fClipboardIsCut = false;
};

// The list's filter for what the user typed into the search box: the name contains the text; text with a
// wildcard ("*.txt") is taken as it stands; empty shows everything.
std::wstring SearchFilter(const std::wstring& pQuery);
// The status bar's text for the checked items: "3 files, 1 folder checked: 1.20 MB"; "Nothing checked".
std::wstring CheckedTotalText(int pFiles, int pFolders, std::int64_t pBytes);
// "1 item", "12 items".
std::wstring ItemCountText(int pCount);
// The archive a zip of items whose first one is named pFirstName makes in pFolder: "<name>.zip", or
// "<name> (2).zip" and so on when that exists.
std::wstring ZipFileName(const std::wstring& pFolder, const std::wstring& pFirstName);
