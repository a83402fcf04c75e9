#pragma once
// The main form of ExtraFields: a shell list of the Desktop to which the program adds two columns of its own,
// "Path Length" and "Link Target", and fills them for every item the list adds; below it a label explains how.

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "listview/ShellControls.ShellList.h"
#include "shell/Kiv.Shell.Types.h"

#include <string>

class TMainForm : public classlib::TForm {
public:
    explicit TMainForm(classlib::TComponent* AOwner);

    classlib::TLabel* Label1;
    navora::TKivShellList* KivShellList1;

    void FormCreate(classlib::TObject* Sender);
    // Fired each time the list has made its columns anew: adds the two custom columns behind the shell's.
    void KivShellList1CreateColumns(classlib::TObject* Sender);
    // Fired for each item the list adds: appends the texts of the two custom columns.
    void KivShellList1AddItem(navora::TKivShellListItem* Item, bool& CanAdd);

protected:
    // WM_DPICHANGED: after the class library has scaled the form to the new resolution, the label's text is
    // set again so that it is wrapped anew at its new font and width.
    void WMDpiChanged(classlib::TMessage& Message) override;
};

// The explanation the label shows.
extern const wchar_t* const SExplanation;

// The texts of the two custom columns for an item whose path is pPath: the number of characters of the path,
// and the path of the item's link target (the target of a shortcut, the item itself otherwise; empty for an
// item without a file-system path).
std::wstring PathLengthText(const std::wstring& pPath);
std::wstring LinkTargetText(navora::IItemIdList* pItem);
