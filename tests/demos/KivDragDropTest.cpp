// The KivDragDrop program: its form's layout and texts (the objects and their windows, at 96 and 144 DPI), its
// handlers driven through the drop targets that OLE holds, with the shell's own data objects and test-made
// ones, and the program itself started in its test mode.
#include "Main.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "common/DemoTestMode.h"
#include "platform/MemoryDataObject.h"
#include "platform/Pidl.h"
#include "platform/UniqueAny.h"
#include "support/Pump.h"
#include "support/TempFolder.h"
#include "support/ShellObjects.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <vector>

using namespace classlib;
using namespace navora;

namespace {

// Writes a rectangle as "left,top widthxheight", for example "5,7 120x17". Comparing these texts
// makes a failed check print both rectangles in readable form.
std::string Show(const TRect& r)
{
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Width()) + "x" +
           std::to_string(r.Height());
}

// A macro rather than a function, so that a failure is reported at the line that uses it and names
// the control as written there. The last two numbers are a width and a height, not the right and
// bottom edges.
#define EXPECT_RECT(control, l, t, w, h) EXPECT_EQ(Show((control)->BoundsRect()), Show(Bounds(l, t, w, h))) << #control

// The window of a control, in its parent's client coordinates.
TRect WindowBounds(TWinControl* pControl)
{
    // The window's rectangle comes in screen coordinates. A RECT has the layout of two POINTs, so
    // both corners are converted in one call, and the result can be compared with the control's
    // BoundsRect.
    RECT r;
    GetWindowRect(pControl->HandleValue(), &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(pControl->HandleValue()), reinterpret_cast<POINT*>(&r), 2);
    return TRect(r);
}

std::wstring WindowText(HWND pWnd)
{
    // Holds 255 characters and the closing null; a longer text is cut. That is enough for the
    // captions and for the opening lines of the log that are compared.
    wchar_t text[256] = {};
    GetWindowTextW(pWnd, text, 256);
    return text;
}

std::vector<std::wstring> Lines(TStrings& pStrings)
{
    // Copies the strings into a vector, so that a whole list can be compared at once and kept as
    // it was at one moment while the control changes.
    std::vector<std::wstring> lines;
    for (int i = 0; i < pStrings.Count(); ++i)
        lines.push_back(pStrings.Strings(i));
    return lines;
}

// The texts of the tree's nodes at one level, in order.
std::vector<std::wstring> Texts(TTreeNode* pFirst)
{
    // Follows the siblings from the given node and does not go down to their children. A null
    // start, such as the first child of an empty node, gives an empty vector.
    std::vector<std::wstring> texts;
    for (TTreeNode* node = pFirst; node; node = node->GetNextSibling())
        texts.push_back(node->Text());
    return texts;
}

// A data object made by the test that offers only the shell's file-drop list of the paths.
platform::ComPtr<IDataObject> FileDropDataObject(const std::vector<std::wstring>& pPaths)
{
    // The format wants a null after each path and one more after the last to end the list: "a" and
    // "b" become a, null, b, null, null.
    std::wstring list;
    for (const std::wstring& path : pPaths)
        list += path + L'\0';
    list += L'\0';
    // The block holds the DROPFILES header followed by the list. The length counts characters, so
    // it is multiplied by their size to get bytes.
    const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    platform::UniqueHGlobal block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block.Get()));
    // pFiles is the distance in bytes from the start of the block to the list, which follows the
    // header directly. fWide says that the paths are UTF-16; without it they would be read as ANSI
    // text. The other fields stay zero from the allocation.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(block.Get());
    auto data = platform::MakeCom<platform::MemoryDataObject>();
    data->Put(CF_HDROP, block.Get());
    platform::ComPtr<IDataObject> result;
    // QueryInterface adds a reference for the caller, so the object lives on when data goes out of
    // scope at the end of this function.
    data->QueryInterface(IID_IDataObject, result.PutVoid());
    return result;
}

// The effects a drop target answered to a whole drag: enter, one move, drop.
struct Effects {
    DWORD enter, over, drop;
};

// Builds the form without showing it, which is enough for checking the objects. Tests that need
// windows on screen, node positions or the layout call ShowForm first. Drags are played by calling
// the drop target's methods, so the real pointer is not involved.
class KivDragDropForm : public testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        // The form has no owner and is freed in TearDown.
        form = new TMainForm(nullptr);
        form->AfterConstruction();
    }
    void TearDown() override { Free(form); }

    void ShowForm()
    {
        form->Show();
        // Handles the messages that showing the form has queued, so the tests look at a form that
        // has settled.
        Application().ProcessMessages();
    }

    // A drag through the interface that OLE holds for the component, all at one screen point.
    Effects DragAndDrop(TKivDropFiles* pComponent, IDataObject* pData, TPoint pAt, bool& pLogAfterEnter,
                        std::vector<std::wstring>& pLinesAfterEnter)
    {
        IDropTarget* target = pComponent->DropTarget();
        // In each of these calls the effect goes in as what the source allows and comes back as
        // what the target answers. All three therefore start with copy, move and link.
        Effects e{DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, 0, 0};
        e.over = e.drop = e.enter;
        const POINTL at{pAt.X, pAt.Y};
        EXPECT_EQ(target->DragEnter(pData, MK_LBUTTON, at, &e.enter), S_OK);
        // The log is copied between entry and the first move, so that the lines written at entry
        // can be told from those written at the drop.
        pLinesAfterEnter = Lines(form->EventLog->Lines());
        pLogAfterEnter = true;
        EXPECT_EQ(target->DragOver(MK_LBUTTON, at, &e.over), S_OK);
        // The key state is 0 because the drop comes when the mouse button has been let go.
        EXPECT_EQ(target->Drop(pData, 0, at, &e.drop), S_OK);
        return e;
    }
    // For tests that do not care what the log held right after the entry.
    Effects DragAndDrop(TKivDropFiles* pComponent, IDataObject* pData, TPoint pAt)
    {
        bool entered = false;
        std::vector<std::wstring> lines;
        return DragAndDrop(pComponent, pData, pAt, entered, lines);
    }

    // The screen point in the middle of a node's row.
    TPoint NodePoint(TTreeNode* pNode)
    {
        // Uses the rectangle of the node's text and turns its middle into a screen point, since
        // OLE passes screen coordinates to a drop target. The tree must be shown and the node in
        // view.
        TRect r = pNode->DisplayRect(true);
        return form->TreeView->ClientToScreen(TPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    }

    // A whole drag of one file (a test-made list) onto a node.
    void Drop(TTreeNode* pNode, const std::wstring& pPath)
    {
        auto data = FileDropDataObject({pPath});
        DragAndDrop(form->DropFilesTree, data.Get(), NodePoint(pNode));
    }

    TTreeNode* Root(const std::wstring& pText)
    {
        // Searches the top level alone; a dropped file below a folder is not found here, and an
        // unknown text gives null.
        for (TTreeNode* node = form->TreeView->Items().GetFirstNode(); node; node = node->GetNextSibling())
            if (node->Text() == pText)
                return node;
        return nullptr;
    }

    TMainForm* form = nullptr;
};

// The blank lines belong to the expected text: the whole vector is compared, so their number and
// places count as well.
const std::vector<std::wstring> InitialLog{L"This EventLog shows your Drag&Drop-activities.", L"",
                                           L"Please drag a file from Windows Explorer to either ",
                                           L"the TListBox or the TTreeView.", L"", L""};
// The order matters, since the tree's first level is compared with this list as a whole.
const std::vector<std::wstring> Folders{L"My Files", L"Work", L"Pictures", L"Music"};

// Whether a window is registered as an OLE drop target (by anyone): registering it again is refused then.
bool RegisteredForDrops(HWND pWnd, IDropTarget* pAnyTarget)
{
    // OLE allows one drop target per window and refuses a second one. If the trial registration
    // succeeds, the window was free, and it is undone at once so the probe leaves no trace. Some
    // other error also counts as not registered.
    HRESULT hr = RegisterDragDrop(pWnd, pAnyTarget);
    if (hr == S_OK)
        RevokeDragDrop(pWnd);
    return hr == DRAGDROP_E_ALREADYREGISTERED;
}

} // namespace

TEST_F(KivDragDropForm, ComponentsTextsAndDefaults)
{
    // The form is not shown in this test: these are the values that the objects hold after
    // construction.
    EXPECT_EQ(form->Caption(), L"KIVDragDrop");
    EXPECT_EQ(form->Color(), clBtnFace);
    EXPECT_EQ(form->Font().Name(), L"Tahoma");
    EXPECT_EQ(form->Font().Height(), -11);
    EXPECT_TRUE(form->IsDragDrop->Checked());
    EXPECT_EQ(form->IsDragDrop->Caption(), L"Allow Drag'n'Drop");
    EXPECT_EQ(form->OpenExplorer->Caption(), L"Open Explorer");
    EXPECT_EQ(form->ListboxSheet->Caption(), L"TListBox Drop Target");
    EXPECT_EQ(form->TreeviewSheet->Caption(), L"TTreeView Drop Target");
    EXPECT_EQ(form->TreeviewSheet->ImageIndex(), 1);
    EXPECT_EQ(form->PageControl->ActivePage(), form->TreeviewSheet);
    EXPECT_EQ(form->ClearFileListBox->Caption(), L"Clear");
    EXPECT_EQ(form->ResetTreeView->Caption(), L"Reset");
    EXPECT_EQ(form->ClearEventLog->Caption(), L"Clear");
    EXPECT_EQ(form->Panel2->Caption(), L"Panel2");
    EXPECT_EQ(form->Panel1->BevelOuter(), bvNone);
    EXPECT_FALSE(form->FileListBox->MultiSelect());
    EXPECT_EQ(form->FileListBox->ItemHeight(), 13);
    EXPECT_EQ(form->FileListBox->Count(), 0);
    EXPECT_TRUE(form->EventLog->ReadOnly());
    EXPECT_EQ(Lines(form->EventLog->Lines()), InitialLog);

    EXPECT_TRUE(form->TreeView->ReadOnly());
    EXPECT_FALSE(form->TreeView->HideSelection());
    EXPECT_EQ(form->TreeView->Indent(), 19);
    EXPECT_EQ(form->TreeView->Constraints().MinWidth(), 50);
    EXPECT_EQ(form->TreeView->Constraints().MinHeight(), 50);
    EXPECT_EQ(form->EventLog->Constraints().MinWidth(), 50);
    EXPECT_EQ(form->EventLog->Constraints().MinHeight(), 50);
    EXPECT_EQ(form->TreeView->Images(), form->KivSystemImageList);
    EXPECT_TRUE(form->KivSystemImageList->ShareImages());
    EXPECT_EQ(form->KivSystemImageList->BkColor(), clNone);
    EXPECT_EQ(form->KivSystemImageList->Size(), TKivImageListSize::si_Small);

    // OnCreate has run Reset: the four folders with the folder icons, closed and open.
    EXPECT_EQ(Texts(form->TreeView->Items().GetFirstNode()), Folders);
    // This count covers the whole tree, so 4 also means that none of the folders has a child yet.
    EXPECT_EQ(form->TreeView->Items().Count(), 4);
    for (TTreeNode* node = form->TreeView->Items().GetFirstNode(); node; node = node->GetNextSibling()) {
        EXPECT_EQ(node->ImageIndex(), TKivSystemImageList::GetFolderIconNumber(false));
        EXPECT_EQ(node->SelectedIndex(), TKivSystemImageList::GetFolderIconNumber(true));
    }

    EXPECT_EQ(form->DropFiles->Control(), form->FileListBox);
    EXPECT_EQ(form->DropFilesTree->Control(), form->TreeView);
    EXPECT_TRUE(form->DropFiles->Enabled());
    EXPECT_TRUE(form->DropFilesTree->Enabled());
    EXPECT_TRUE(form->DropFiles->UseTemporaryFiles());
}

TEST_F(KivDragDropForm, LayoutAt96DpiInTheObjectsAndTheirWindows)
{
    ShowForm();
    // The pixel numbers below hold for 96 DPI alone. At another resolution the test stops here
    // instead of reporting each rectangle as wrong.
    ASSERT_EQ(form->CurrentPPI(), 96);
    ASSERT_EQ(form->ClientWidth(), 575);
    ASSERT_EQ(form->ClientHeight(), 471);
    // The same size is read from the window, so that the object's own figures are not the sole
    // witness.
    RECT client;
    GetClientRect(form->HandleValue(), &client);
    EXPECT_EQ(client.right, 575);
    EXPECT_EQ(client.bottom, 471);

    // The parts fill the client area without gaps: the page control, splitter and right panel are
    // 258 + 3 + 314 = 575 wide, and the top panel and the rest are 33 + 438 = 471 high.
    EXPECT_RECT(form->Panel1, 0, 0, 575, 33);
    EXPECT_RECT(form->IsDragDrop, 5, 7, 120, 17);
    EXPECT_RECT(form->OpenExplorer, 474, 2, 84, 25);
    EXPECT_RECT(form->PageControl, 0, 33, 258, 438);
    EXPECT_RECT(form->Splitter1, 258, 33, 3, 438);
    EXPECT_RECT(form->Panel2, 261, 33, 314, 438);
    EXPECT_RECT(form->EventLog, 8, 8, 298, 391);
    // Inside Panel2's one-pixel bevel, with top and bottom margins of 3.
    EXPECT_RECT(form->ClearEventLog, 1, 438 - 1 - 3 - 25, 312, 25);
    // The page's size depends on the height of the tabs, which the theme and font decide. It is
    // therefore read and not written down as numbers; the controls in it must fill it, with the
    // button taking the lowest 25 pixels.
    TRect display = form->TreeviewSheet->BoundsRect();
    EXPECT_EQ(Show(form->ListboxSheet->BoundsRect()), Show(display));
    EXPECT_GT(display.Top, 0);
    EXPECT_LE(display.Right, 258);
    EXPECT_RECT(form->FileListBox, 0, 0, display.Width(), display.Height() - 25);
    EXPECT_RECT(form->ClearFileListBox, 0, display.Height() - 25, display.Width(), 25);
    EXPECT_RECT(form->TreeView, 0, 0, display.Width(), display.Height() - 25);
    EXPECT_RECT(form->ResetTreeView, 0, display.Height() - 25, display.Width(), 25);

    // The windows sit where the controls say and show their texts.
    for (TWinControl* c : std::initializer_list<TWinControl*>{
             form->Panel1, form->IsDragDrop, form->OpenExplorer, form->PageControl, form->Splitter1, form->Panel2,
             form->EventLog, form->ClearEventLog, form->TreeviewSheet, form->TreeView, form->ResetTreeView})
        EXPECT_EQ(Show(WindowBounds(c)), Show(c->BoundsRect())) << ToUtf8(c->Name());
    // From here on the windows are asked directly, to show that the properties have reached the
    // controls the user sees.
    EXPECT_EQ(WindowText(form->HandleValue()), L"KIVDragDrop");
    EXPECT_EQ(WindowText(form->IsDragDrop->HandleValue()), L"Allow Drag'n'Drop");
    EXPECT_EQ(SendMessageW(form->IsDragDrop->HandleValue(), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(WindowText(form->OpenExplorer->HandleValue()), L"Open Explorer");
    EXPECT_EQ(WindowText(form->ResetTreeView->HandleValue()), L"Reset");
    EXPECT_TRUE(IsWindowEnabled(form->EventLog->HandleValue()));
    EXPECT_TRUE(GetWindowLongW(form->EventLog->HandleValue(), GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(IsWindowVisible(form->TreeView->HandleValue()));
    // The list box is on the page that is not active, so its window must be hidden although it
    // exists.
    EXPECT_FALSE(IsWindowVisible(form->FileListBox->HandleValue()));
    HWND tabs = form->PageControl->HandleValue();
    ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
    // The index counts from 0, so 1 is the page with the tree.
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
    const wchar_t* tabTexts[] = {L"TListBox Drop Target", L"TTreeView Drop Target"};
    for (int i = 0; i < 2; ++i) {
        // The tab control writes the caption into this buffer, whose size is passed along with it.
        wchar_t text[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(text, tabTexts[i]);
    }
    HWND tree = form->TreeView->HandleValue();
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageW(tree, TVM_GETINDENT, 0, 0), 19);
    // Two properties arrive as window styles: a read-only tree lacks the style for editing labels,
    // and HideSelection set to false appears as the style that keeps the selection visible without
    // focus.
    const LONG_PTR style = GetWindowLongPtrW(tree, GWL_STYLE);
    EXPECT_EQ(style & TVS_EDITLABELS, 0) << "read-only";
    EXPECT_NE(style & TVS_SHOWSELALWAYS, 0) << "HideSelection false";
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0)),
              form->KivSystemImageList->Handle());
    // In the window's text the lines are joined by a carriage return and a line feed. Only the
    // beginning is compared.
    EXPECT_TRUE(WindowText(form->EventLog->HandleValue())
                    .starts_with(L"This EventLog shows your Drag&Drop-activities.\r\n\r\nPlease drag a file from "
                                 L"Windows Explorer to either \r\nthe TListBox or the TTreeView.\r\n"));
}

TEST_F(KivDragDropForm, LayoutAt144Dpi)
{
    ShowForm();
    // The monitor's resolution changes to 144 DPI: the platform suggests the client area scaled by 1.5 inside
    // the frame the window has.
    auto suggested = [&](int cw, int ch) {
        // The frame's size is the difference between the window and its client area. Adding it to
        // the wanted client size gives the outer rectangle that WM_DPICHANGED has to carry; the
        // upper left corner stays where it is.
        RECT window, client;
        GetWindowRect(form->HandleValue(), &window);
        GetClientRect(form->HandleValue(), &client);
        const int frameW = (window.right - window.left) - client.right;
        const int frameH = (window.bottom - window.top) - client.bottom;
        return RECT{window.left, window.top, window.left + cw + frameW, window.top + ch + frameH};
    };
    // MulDiv rounds to the nearest whole number with halves going up for positive values: 575
    // becomes 863 (862.5), 471 becomes 707 and 33 becomes 50. The expected sizes must be rounded
    // in the same way as the form's, or they would differ by one pixel.
    const auto s = [](int v) { return MulDiv(v, 144, 96); };
    const int cw = s(575), ch = s(471);
    RECT r = suggested(cw, ch);
    // The new resolution goes in both words, horizontal and vertical, and the suggested rectangle
    // in the LPARAM. The message is sent, so r is still valid while the form handles it.
    SendMessageW(form->HandleValue(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&r));
    Application().ProcessMessages();

    EXPECT_EQ(form->CurrentPPI(), 144);
    // -11 times 1.5 is -16.5, which rounds to -17; in the same way the item height of 13 becomes
    // 19.5 and then 20.
    EXPECT_EQ(form->Font().Height(), -17);
    EXPECT_EQ(form->FileListBox->ItemHeight(), 20);
    ASSERT_EQ(form->ClientWidth(), cw);
    ASSERT_EQ(form->ClientHeight(), ch);
    const int top = s(33), left = s(258), split = s(3), button = s(25);
    EXPECT_RECT(form->Panel1, 0, 0, cw, top);
    EXPECT_RECT(form->IsDragDrop, s(5), s(7), s(120), s(17));
    EXPECT_EQ(form->OpenExplorer->Width(), s(84));
    EXPECT_EQ(form->OpenExplorer->Height(), button);
    // At 96 DPI the button ends 575 - 474 - 84 = 17 pixels before the right edge, which makes 25.5
    // here. Position and width are rounded separately, so one pixel of difference is allowed.
    EXPECT_NEAR(cw - form->OpenExplorer->Left() - form->OpenExplorer->Width(), 17 * 1.5, 1);
    EXPECT_RECT(form->PageControl, 0, top, left, ch - top);
    EXPECT_RECT(form->Splitter1, left, top, split, ch - top);
    // The right panel gets what is left over, 863 - 387 - 5 = 471 pixels, and not its own scaled
    // width. That way the rounded parts still add up to the client area.
    EXPECT_RECT(form->Panel2, left + split, top, cw - left - split, ch - top);
    // Bevels stay one pixel wide.
    EXPECT_RECT(form->ClearEventLog, 1, (ch - top) - 1 - s(3) - button, cw - left - split - 2, button);
    EXPECT_EQ(form->EventLog->Left(), s(8));
    EXPECT_EQ(form->EventLog->Top(), s(8));
    // The margin at 96 DPI is 314 - 8 - 298 = 8 pixels, so about 12 are expected. The tolerance of
    // 2 allows for the rounding of several values.
    EXPECT_NEAR(form->Panel2->Width() - form->EventLog->Left() - form->EventLog->Width(), 8 * 1.5, 2);
    // As at 96 DPI, the page's size is read from the form, and the controls are checked against
    // it.
    TRect display = form->TreeviewSheet->BoundsRect();
    EXPECT_RECT(form->TreeView, 0, 0, display.Width(), display.Height() - button);
    EXPECT_RECT(form->ResetTreeView, 0, display.Height() - button, display.Width(), button);
    for (TWinControl* c : std::initializer_list<TWinControl*>{form->Panel1, form->IsDragDrop, form->OpenExplorer,
                                                              form->PageControl, form->Splitter1, form->Panel2,
                                                              form->EventLog, form->ClearEventLog, form->TreeView})
        EXPECT_EQ(Show(WindowBounds(c)), Show(c->BoundsRect())) << ToUtf8(c->Name());
    // The window must really have the new client size, not just the form's properties.
    RECT client;
    GetClientRect(form->HandleValue(), &client);
    EXPECT_EQ(client.right, cw);
    EXPECT_EQ(client.bottom, ch);
}

TEST_F(KivDragDropForm, ThreeFilesOnTheListBoxAreLoggedAtEntryAndDropAndAddedInOrder)
{
    testsupport::TempFolder temp;
    // The names are deliberately out of alphabetical order, so a list that sorted the files would
    // not match what is expected.
    const std::vector<std::wstring> names{L"b second.txt", L"a first.txt", L"c third.log"};
    std::vector<std::wstring> paths;
    for (const std::wstring& name : names)
        paths.push_back(temp.MakeFile(name, "x").wstring());
    ShowForm();
    form->FileListBox->Items().Add(L"earlier entry");

    // Runs the same drag twice, with a data object from the shell and with one that offers the
    // plain file list alone, and expects the same result from both.
    for (bool shellMade : {true, false}) {
        SCOPED_TRACE(shellMade ? "the shell's data object" : "a test-made file-drop list");
        auto data = shellMade ? testsupport::ShellUIObject<IDataObject>(temp.Str(), names) : FileDropDataObject(paths);
        ASSERT_TRUE(data);
        // Clearing first leaves in the log just the lines that this pass writes; otherwise the
        // introduction or the lines of the first pass would be in the comparison.
        form->ClearEventLog->Click();
        form->FileListBox->Items().Clear();
        form->FileListBox->Items().Add(L"earlier entry");

        // The drop target is called directly, so the point need not lie over the list box. The log
        // has to give it back unchanged as "321x123".
        const TPoint at(321, 123);
        bool entered = false;
        std::vector<std::wstring> atEntry;
        Effects e = DragAndDrop(form->DropFiles, data.Get(), at, entered, atEntry);
        std::vector<std::wstring> expectEntered, expectAll;
        // Three files give three lines at the entry and three more at the drop, six in the end, in
        // the order in which the data object names them.
        for (const std::wstring& p : paths)
            expectEntered.push_back(L"File \"" + p + L"\" entered Filelist at 321x123");
        expectAll = expectEntered;
        for (const std::wstring& p : paths)
            expectAll.push_back(L"File \"" + p + L"\" dropped on Filelist at 321x123");
        EXPECT_EQ(atEntry, expectEntered);
        EXPECT_EQ(Lines(form->EventLog->Lines()), expectAll);
        // The dropped paths go after what the list already holds.
        std::vector<std::wstring> items{L"earlier entry"};
        items.insert(items.end(), paths.begin(), paths.end());
        EXPECT_EQ(Lines(form->FileListBox->Items()), items);
        // The list box's handlers leave the effects as proposed: none at entry and drop, copy while moving.
        EXPECT_EQ(e.enter, static_cast<DWORD>(DROPEFFECT_NONE));
        EXPECT_EQ(e.over, static_cast<DWORD>(DROPEFFECT_COPY));
        EXPECT_EQ(e.drop, static_cast<DWORD>(DROPEFFECT_NONE));
        // Nothing reached the tree.
        EXPECT_EQ(form->TreeView->Items().Count(), 4);
    }

    // The button has to empty both the object's list and the control on screen.
    form->ClearFileListBox->Click();
    EXPECT_EQ(form->FileListBox->Count(), 0);
    EXPECT_EQ(SendMessageW(form->FileListBox->HandleValue(), LB_GETCOUNT, 0, 0), 0);
}

TEST_F(KivDragDropForm, TwoFilesOnWorkBecomeItsFirstChildrenTheSecondAboveTheFirst)
{
    testsupport::TempFolder temp;
    const std::wstring first = temp.MakeFile(L"first.txt", "1").wstring();
    const std::wstring second = temp.MakeFolder(L"second folder").wstring();
    ShowForm();
    TTreeNode* work = Root(L"Work");
    ASSERT_TRUE(work);
    // An existing child shows where the new nodes go, in front of it or behind it.
    form->TreeView->Items().AddChild(work, L"older child");
    form->ClearEventLog->Click();
    // The check on the selection after the drop depends on nothing being selected now.
    ASSERT_EQ(form->TreeView->Selected(), nullptr);

    auto data = testsupport::ShellUIObject<IDataObject>(temp.Str(), {L"first.txt", L"second folder"});
    ASSERT_TRUE(data);
    const TPoint at = NodePoint(work);
    IDropTarget* target = form->DropFilesTree->DropTarget();
    const POINTL pt{at.X, at.Y};
    // The variable is filled again before each call below, because the target overwrites it with
    // its answer and would otherwise be offered less the next time.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    ASSERT_EQ(target->DragEnter(data.Get(), MK_LBUTTON, pt, &effect), S_OK);
    // The log gives the point in screen coordinates, the same values that are passed to the
    // target.
    const std::wstring where = L" at " + std::to_wstring(at.X) + L"x" + std::to_wstring(at.Y);
    EXPECT_EQ(Lines(form->EventLog->Lines()),
              (std::vector<std::wstring>{L"File \"" + first + L"\" entered Treeview" + where,
                                         L"File \"" + second + L"\" entered Treeview" + where}));
    // Moving over a node marks it as the drop target and offers a link.
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    ASSERT_EQ(target->DragOver(MK_LBUTTON, pt, &effect), S_OK);
    // The tree's handler changes the effect: of the three offered it answers link, whereas the
    // list box answers copy.
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_LINK));
    EXPECT_EQ(form->TreeView->DropTarget(), work);
    EXPECT_TRUE(work->DropTarget());
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    ASSERT_EQ(target->Drop(data.Get(), 0, pt, &effect), S_OK);

    // Each file is put in as the first child, so a later one pushes the earlier ones down: first,
    // then second above it, with the older child last.
    EXPECT_EQ(Texts(work->GetFirstChild()), (std::vector<std::wstring>{second, first, L"older child"}));
    EXPECT_EQ(work->Item(0)->ImageIndex(),
              TKivSystemImageList::GetIndexFromPath(second, TKivImageListSize::si_Small, false));
    // A dropped item has one icon whether it is selected or not, unlike the folders, which have a
    // closed and an open one.
    EXPECT_EQ(work->Item(0)->SelectedIndex(), work->Item(0)->ImageIndex());
    EXPECT_EQ(work->Item(1)->ImageIndex(),
              TKivSystemImageList::GetIndexFromPath(first, TKivImageListSize::si_Small, false));
    EXPECT_EQ(work->Item(1)->SelectedIndex(), work->Item(1)->ImageIndex());
    EXPECT_NE(work->Item(0)->ImageIndex(), work->Item(1)->ImageIndex()) << "a folder and a text file";
    EXPECT_EQ(Lines(form->EventLog->Lines()),
              (std::vector<std::wstring>{L"File \"" + first + L"\" entered Treeview" + where,
                                         L"File \"" + second + L"\" entered Treeview" + where,
                                         L"File \"" + first + L"\" dropped on TreeView" + where,
                                         L"File \"" + second + L"\" dropped on TreeView" + where}));
    // The mark lasts as long as the drag, and the drop has to remove it.
    EXPECT_FALSE(work->DropTarget());
    EXPECT_EQ(form->TreeView->Selected(), work) << "the tree had no selected node";
    // The other folders got nothing.
    for (const wchar_t* other : {L"My Files", L"Pictures", L"Music"})
        EXPECT_EQ(Root(other)->Count(), 0);

    // A second drop, on "Music" with "Work" still selected, keeps the selection; a test-made list of one file.
    TTreeNode* music = Root(L"Music");
    // This drop comes from a data object without the shell's other formats, so the tree must be
    // able to do with the plain file list.
    Drop(music, first);
    EXPECT_EQ(Texts(music->GetFirstChild()), std::vector<std::wstring>{first});
    EXPECT_EQ(form->TreeView->Selected(), work);
}

// The log keeps showing its latest line however many files come, and takes no typing.
TEST_F(KivDragDropForm, TheLogShowsItsLatestLineAndTakesNoTyping)
{
    ShowForm();
    testsupport::TempFolder temp;
    std::vector<std::wstring> paths;
    // Forty files are far more than the memo can show at once, so it has to scroll.
    for (int i = 0; i < 40; ++i)
        paths.push_back(temp.MakeFile(L"file" + std::to_wstring(i) + L".txt").wstring());
    auto data = FileDropDataObject(paths);
    // The point is near the corner of the list box, which takes the drop.
    DragAndDrop(form->DropFiles, data.Get(), form->FileListBox->ClientToScreen(TPoint(20, 20)));
    Application().ProcessMessages();

    HWND memo = form->EventLog->HandleValue();
    const auto lines = static_cast<int>(SendMessageW(memo, EM_GETLINECOUNT, 0, 0));
    const auto first = static_cast<int>(SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0));
    // Forty lines at entry and forty at the drop make 80, and the introduction is still above
    // them, so there must be more.
    ASSERT_GT(lines, 80);
    EXPECT_GT(first, 0);
    // The last line that holds text is on screen: its position lies inside the memo's client area.
    const auto lastStart = static_cast<int>(SendMessageW(memo, EM_LINEINDEX, lines - 2, 0));
    // EM_GETLINECOUNT also counts the empty line after the last line break, which is why the start
    // of line "lines - 2" was taken: that is the last one with text. The answer packs x in the low
    // and y in the high word.
    const LRESULT at = SendMessageW(memo, EM_POSFROMCHAR, lastStart, 0);
    RECT client;
    GetClientRect(memo, &client);
    // The word is read as a signed number, since a position above the visible part is negative.
    EXPECT_LT(static_cast<short>(HIWORD(at)), client.bottom) << "first visible line " << first << " of " << lines;

    // The character is sent as if typed; a read-only memo must ignore it, so the length stays the
    // same.
    const int length = GetWindowTextLengthW(memo);
    SendMessageW(memo, WM_CHAR, L'q', 0);
    EXPECT_EQ(GetWindowTextLengthW(memo), length);
}

// The form opens away from the corner where new windows go, and the user cannot size it below the size at
// which the log and the tab captions still show.
TEST_F(KivDragDropForm, OpensAwayFromTheCornerAndKeepsAMinimumSize)
{
    ShowForm();
    RECT window;
    GetWindowRect(form->HandleValue(), &window);
    EXPECT_GT(window.left, 0);
    EXPECT_GT(window.top, 0);

    // This asks the form the question that Windows asks while a user resizes the window, so the
    // limits are checked without dragging a border.
    MINMAXINFO info{};
    SendMessageW(form->HandleValue(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, TMainForm::kMinimumWidth);
    EXPECT_EQ(info.ptMinTrackSize.y, TMainForm::kMinimumHeight);
    // Sized to the minimum, the log still shows and the tab captions fit.
    form->SetBounds(form->Left(), form->Top(), 1, 1);
    Application().ProcessMessages();
    // The width of 1 asked for above has to come out as the minimum.
    EXPECT_EQ(form->Width(), TMainForm::kMinimumWidth);
    EXPECT_GE(form->EventLog->Width(), 50);
    EXPECT_GE(form->EventLog->Height(), 50);
    RECT tab{}, tabs{};
    GetClientRect(form->PageControl->HandleValue(), &tabs);
    // A tab whose right edge lies beyond the control's client area would be cut off or reached by
    // scrolling.
    for (int i = 0; i < form->PageControl->PageCount(); ++i) {
        ASSERT_TRUE(TabCtrl_GetItemRect(form->PageControl->HandleValue(), i, &tab));
        EXPECT_LE(tab.right, tabs.right) << i;
    }
}

TEST_F(KivDragDropForm, DropOnAnEmptyAreaOfTheTreeAddsAndLogsNothing)
{
    testsupport::TempFolder temp;
    const std::wstring file = temp.MakeFile(L"lost.txt", "1").wstring();
    ShowForm();
    // Below the last node.
    TRect last = Root(L"Music")->DisplayRect(false);
    // Forty pixels below the last node. The two assertions after it confirm that the point is
    // still inside the tree and that no node is there; if not, the test would prove nothing about
    // the empty area.
    const TPoint client(10, last.Bottom + 40);
    ASSERT_LT(client.Y, form->TreeView->ClientHeight());
    ASSERT_EQ(form->TreeView->GetNodeAt(client.X, client.Y), nullptr);
    const TPoint at = form->TreeView->ClientToScreen(client);

    // Over "Work" first, then over the empty area: no node stays marked.
    IDropTarget* target = form->DropFilesTree->DropTarget();
    auto data = FileDropDataObject({file});
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target->DragEnter(data.Get(), MK_LBUTTON, POINTL{at.X, at.Y}, &effect), S_OK);
    const TPoint overWork = NodePoint(Root(L"Work"));
    ASSERT_EQ(target->DragOver(MK_LBUTTON, POINTL{overWork.X, overWork.Y}, &effect), S_OK);
    EXPECT_EQ(form->TreeView->DropTarget(), Root(L"Work"));
    ASSERT_EQ(target->DragOver(MK_LBUTTON, POINTL{at.X, at.Y}, &effect), S_OK);
    EXPECT_EQ(form->TreeView->DropTarget(), nullptr);
    // Taken after the moves and before the drop. The entry has logged its line, so a difference
    // later can come from the drop alone.
    const std::vector<std::wstring> beforeDrop = Lines(form->EventLog->Lines());
    // The expected line is built by the program's own function, here to show that the entry was
    // logged even though the drop will not be.
    EXPECT_EQ(beforeDrop.back(), FileEventLine(file, L" entered Treeview", at));
    ASSERT_EQ(target->Drop(data.Get(), 0, POINTL{at.X, at.Y}, &effect), S_OK);

    EXPECT_EQ(form->TreeView->Items().Count(), 4);
    EXPECT_EQ(Lines(form->EventLog->Lines()), beforeDrop);
    EXPECT_EQ(form->TreeView->Selected(), nullptr);
}

TEST_F(KivDragDropForm, LeavingTheTreeClearsTheDropTargetMark)
{
    testsupport::TempFolder temp;
    auto data = FileDropDataObject({temp.MakeFile(L"a.txt", "1").wstring()});
    ShowForm();
    IDropTarget* target = form->DropFilesTree->DropTarget();
    const TPoint p = NodePoint(Root(L"Pictures"));
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target->DragEnter(data.Get(), MK_LBUTTON, POINTL{p.X, p.Y}, &effect), S_OK);
    ASSERT_EQ(target->DragOver(MK_LBUTTON, POINTL{p.X, p.Y}, &effect), S_OK);
    // The mark must be there first, or the check after leaving would pass without anything having
    // been cleared.
    ASSERT_TRUE(Root(L"Pictures")->DropTarget());
    ASSERT_EQ(target->DragLeave(), S_OK);
    for (TTreeNode* node = form->TreeView->Items().GetFirstNode(); node; node = node->GetNext())
        EXPECT_FALSE(node->DropTarget()) << ToUtf8(node->Text());
    EXPECT_EQ(form->TreeView->Items().Count(), 4);
}

TEST_F(KivDragDropForm, UncheckingAllowDragAndDropRefusesDropsAndCheckingRegistersAgain)
{
    ShowForm();
    HWND list = form->FileListBox->Handle();
    HWND tree = form->TreeView->Handle();
    // Serves merely as a valid interface pointer for the trial registration; which target it is
    // does not matter.
    IDropTarget* probe = form->DropFiles->DropTarget();
    ASSERT_TRUE(RegisteredForDrops(list, probe));
    ASSERT_TRUE(RegisteredForDrops(tree, probe));

    // A click on the check box, as the user makes it.
    SendMessageW(form->IsDragDrop->HandleValue(), BM_CLICK, 0, 0);
    Application().ProcessMessages();
    EXPECT_FALSE(form->IsDragDrop->Checked());
    EXPECT_FALSE(form->DropFiles->Enabled());
    EXPECT_FALSE(form->DropFilesTree->Enabled());
    // Switching off must take the registration back, so that OLE finds no target in the window,
    // rather than leave one that turns files down.
    EXPECT_FALSE(RegisteredForDrops(list, probe));
    EXPECT_FALSE(RegisteredForDrops(tree, probe));

    // The second click restores the first state; both windows must be registered again and not
    // just both components enabled.
    SendMessageW(form->IsDragDrop->HandleValue(), BM_CLICK, 0, 0);
    Application().ProcessMessages();
    EXPECT_TRUE(form->IsDragDrop->Checked());
    EXPECT_TRUE(form->DropFiles->Enabled());
    EXPECT_TRUE(form->DropFilesTree->Enabled());
    EXPECT_TRUE(RegisteredForDrops(list, probe));
    EXPECT_TRUE(RegisteredForDrops(tree, probe));
}

TEST_F(KivDragDropForm, ResetRebuildsTheFourFoldersAndClearButtonsEmptyTheirControls)
{
    testsupport::TempFolder temp;
    const std::wstring file = temp.MakeFile(L"kept.txt", "1").wstring();
    ShowForm();
    Drop(Root(L"Work"), file);
    Drop(Root(L"My Files"), file);
    Root(L"Pictures")->SetText(L"Renamed");
    // The four folders and one dropped file under each of two of them make 6. The renamed folder
    // adds nothing to the count but must get its name back.
    ASSERT_EQ(form->TreeView->Items().Count(), 6);

    SendMessageW(form->ResetTreeView->HandleValue(), BM_CLICK, 0, 0);
    Application().ProcessMessages();
    EXPECT_EQ(Texts(form->TreeView->Items().GetFirstNode()), Folders);
    EXPECT_EQ(form->TreeView->Items().Count(), 4);
    // The control's own count is compared too, since nodes left behind in the window would not
    // show in the object's list.
    EXPECT_EQ(SendMessageW(form->TreeView->HandleValue(), TVM_GETCOUNT, 0, 0), 4);
    for (TTreeNode* node = form->TreeView->Items().GetFirstNode(); node; node = node->GetNextSibling()) {
        EXPECT_EQ(node->Count(), 0);
        EXPECT_EQ(node->ImageIndex(), TKivSystemImageList::GetFolderIconNumber(false));
        EXPECT_EQ(node->SelectedIndex(), TKivSystemImageList::GetFolderIconNumber(true));
    }

    // "Clear" under the log empties it, the initial lines too.
    ASSERT_GT(form->EventLog->Lines().Count(), 0);
    // The click goes through the button's window, so the whole way from the control to the handler
    // is covered.
    SendMessageW(form->ClearEventLog->HandleValue(), BM_CLICK, 0, 0);
    Application().ProcessMessages();
    EXPECT_EQ(form->EventLog->Lines().Count(), 0);
    EXPECT_EQ(WindowText(form->EventLog->HandleValue()), L"");
}

TEST(KivDragDropTestMode, TheSwitchIsOneWholeArgumentAfterTheProgramsName)
{
    // The cases mark the limits of a match: the switch may follow other arguments or a quoted path
    // with a blank, but a longer word, a quoted argument that merely begins with it and the first
    // word of the line do not count.
    struct Case {
        const wchar_t* commandLine;
        bool testMode;
    } cases[] = {
        {L"KivDragDrop.exe", false},
        {L"KivDragDrop.exe --test-mode", true},
        {L"\"C:\\a b\\KivDragDrop.exe\" --test-mode", true},
        {L"KivDragDrop.exe other --test-mode", true},
        {L"KivDragDrop.exe --test-modes", false},
        {L"KivDragDrop.exe \"--test-mode x\"", false},
        {L"--test-mode", false}, // the program's own name
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(demos::IsTestMode(c.commandLine), c.testMode) << ToUtf8(c.commandLine);
}

namespace {

// The program of this build: build\demos\KivDragDrop.exe beside build\tests\ of this test program.
std::wstring ProgramPath()
{
    // The first parent_path drops the name of the test program and the second the folder it lies
    // in; the path to the demo is then added to what remains.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return (std::filesystem::path(self).parent_path().parent_path() / L"demos" / L"KivDragDrop.exe").wstring();
}

// Carries the question and the answer through the single LPARAM of EnumWindows, whose callback
// cannot capture variables.
struct WindowSearch {
    DWORD processId;
    HWND found;
};

// The visible top-level window of the process with the caption, or null.
HWND FindProgramWindow(DWORD pProcessId)
{
    WindowSearch search{pProcessId, nullptr};
    EnumWindows(
        [](HWND wnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<WindowSearch*>(data);
            DWORD pid = 0;
            GetWindowThreadProcessId(wnd, &pid);
            // The process id keeps the search from taking another running copy of the program;
            // visibility and caption leave out the hidden helper windows a process may have.
            if (pid == s->processId && IsWindowVisible(wnd) && WindowText(wnd) == L"KIVDragDrop") {
                s->found = wnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A direct child of the window with the text, or null.
HWND FindChildWithText(HWND pParent, const std::wstring& pText)
{
    // Goes depth first: a child is compared, then what lies below it, then its next sibling. The
    // text is therefore found at whatever depth the control sits, as with buttons inside panels.
    for (HWND child = GetWindow(pParent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (WindowText(child) == pText)
            return child;
        if (HWND deeper = FindChildWithText(child, pText))
            return deeper;
    }
    return nullptr;
}

} // namespace

TEST(KivDragDropProgram, ShowsItsWindowInTestModeAndEndsWhenItIsClosed)
{
    const std::wstring program = ProgramPath();
    ASSERT_TRUE(std::filesystem::exists(program)) << ToUtf8(program);
    // CreateProcessW may write into the command line, so it gets a string of its own that can be
    // changed. The quotes keep a path with blanks together as one argument.
    std::wstring commandLine = L"\"" + program + L"\" --test-mode";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
    platform::UniqueHandle process(info.hProcess), thread(info.hThread);
    // Never left running, whatever fails below.
    struct EndIfRunning {
        // The guard is declared after the handles and so is destroyed before them, while the
        // process handle is still open. A failed assertion returns from the test, and this
        // destructor runs then too.
        HANDLE process;
        ~EndIfRunning()
        {
            // Waiting for 0 ms just asks whether the process is still running; one that has ended
            // by itself is left alone.
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
                TerminateProcess(process, 99);
        }
    } guard{process.Get()};

    HWND window = nullptr;
    // Stops as soon as the window is there or the process has ended, so a program that fails at
    // its start does not cost the full minute. In that case window stays null and the assertion
    // reports it.
    testsupport::PumpUntil(
        [&] {
            window = FindProgramWindow(info.dwProcessId);
            return window != nullptr || WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
        },
        60000);
    ASSERT_TRUE(window) << "the program showed no window";
    RECT client;
    // The client size matches the layout at 96 DPI that is checked on the form itself.
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 575);
    EXPECT_EQ(client.bottom, 471);
    HWND check = FindChildWithText(window, L"Allow Drag'n'Drop");
    ASSERT_TRUE(check);
    // The answer is the return value of the message and needs no pointer, so it can be asked of a
    // window in another process.
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(FindChildWithText(window, L"Open Explorer"));
    EXPECT_TRUE(FindChildWithText(window, L"Reset"));

    // Posted, so the test does not wait inside the other program's closing; the wait that follows
    // has a limit of 30 seconds.
    PostMessageW(window, WM_CLOSE, 0, 0);
    testsupport::PumpUntil([&] { return WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0; }, 30000);
    // A process that is still running reports STILL_ACTIVE, which is not 0. A program that does
    // not end therefore fails the check, and the guard then stops it.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.Get(), &code);
    EXPECT_EQ(code, 0u);
}
