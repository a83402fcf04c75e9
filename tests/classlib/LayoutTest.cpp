// Alignment, anchors, margins and resolution scaling, on a form laid out like the drag-and-drop demo's
// window: a panel on top, a page control on the left, a splitter, and a panel filling the rest.
#include "classlib/ComCtrls.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"

#include <gtest/gtest.h>

using namespace classlib;

namespace {

std::string Show(const TRect& r)
{
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Width()) + "x" +
           std::to_string(r.Height());
}

#define EXPECT_RECT(control, l, t, w, h) EXPECT_EQ(Show((control)->BoundsRect()), Show(Bounds(l, t, w, h))) << #control

struct DemoLayout {
    TForm* form;
    TPanel* panel1;
    TCheckBox* isDragDrop;
    TButton* openExplorer;
    TPageControl* pageControl;
    TTabSheet* listboxSheet;
    TTabSheet* treeviewSheet;
    TListBox* fileListBox;
    TButton* clearFileListBox;
    TSplitter* splitter;
    TPanel* panel2;
    TMemo* eventLog;
    TButton* clearEventLog;

    DemoLayout()
    {
        form = new TForm(nullptr);
        form->SetClientWidth(575);
        form->SetClientHeight(471);
        form->SetCaption(L"KIVDragDrop");

        panel1 = new TPanel(form);
        panel1->SetParent(form);
        panel1->SetAlign(alTop);
        panel1->SetHeight(33);
        panel1->SetBevelOuter(bvNone);
        isDragDrop = new TCheckBox(form);
        isDragDrop->SetParent(panel1);
        isDragDrop->SetBounds(5, 7, 120, 17);
        isDragDrop->SetCaption(L"Allow Drag'n'Drop");
        openExplorer = new TButton(form);
        openExplorer->SetParent(panel1);
        openExplorer->SetBounds(474, 2, 84, 25);
        openExplorer->SetAnchors({akTop, akRight});
        openExplorer->SetCaption(L"Open Explorer");

        pageControl = new TPageControl(form);
        pageControl->SetParent(form);
        pageControl->SetAlign(alLeft);
        pageControl->SetWidth(258);
        listboxSheet = new TTabSheet(form);
        listboxSheet->SetPageControl(pageControl);
        listboxSheet->SetCaption(L"TListBox Drop Target");
        treeviewSheet = new TTabSheet(form);
        treeviewSheet->SetPageControl(pageControl);
        treeviewSheet->SetCaption(L"TTreeView Drop Target");
        pageControl->SetActivePage(treeviewSheet);
        fileListBox = new TListBox(form);
        fileListBox->SetParent(listboxSheet);
        fileListBox->SetAlign(alClient);
        fileListBox->SetItemHeight(13);
        clearFileListBox = new TButton(form);
        clearFileListBox->SetParent(listboxSheet);
        clearFileListBox->SetAlign(alBottom);
        clearFileListBox->SetHeight(25);

        splitter = new TSplitter(form);
        splitter->SetParent(form);
        splitter->SetLeft(258);

        panel2 = new TPanel(form);
        panel2->SetParent(form);
        panel2->SetAlign(alClient);
        panel2->SetCaption(L"Panel2");
        eventLog = new TMemo(form);
        eventLog->SetParent(panel2);
        eventLog->SetBounds(8, 8, 298, 391);
        eventLog->SetAnchors({akLeft, akTop, akRight, akBottom});
        eventLog->Constraints().SetMinWidth(50);
        eventLog->Constraints().SetMinHeight(50);
        eventLog->SetEnabled(false);
        clearEventLog = new TButton(form);
        clearEventLog->SetParent(panel2);
        clearEventLog->SetAlign(alBottom);
        clearEventLog->SetHeight(25);
        clearEventLog->SetAlignWithMargins(true);
        clearEventLog->Margins().SetLeft(0);
        clearEventLog->Margins().SetRight(0);
    }
    ~DemoLayout() { Free(form); }

    // The rectangles at 96 DPI for a client area of cw x ch (the form was designed at 575 x 471).
    void Expect96(int cw, int ch)
    {
        ASSERT_EQ(form->ClientWidth(), cw);
        ASSERT_EQ(form->ClientHeight(), ch);
        EXPECT_RECT(panel1, 0, 0, cw, 33);
        EXPECT_RECT(pageControl, 0, 33, 258, ch - 33);
        EXPECT_RECT(splitter, 258, 33, 3, ch - 33);
        EXPECT_RECT(panel2, 261, 33, cw - 261, ch - 33);
        EXPECT_RECT(isDragDrop, 5, 7, 120, 17);
        EXPECT_RECT(openExplorer, cw - 17 - 84, 2, 84, 25); // keeps its distance to the right edge
        int dw = cw - 575, dh = ch - 471;
        EXPECT_RECT(eventLog, 8, 8, 298 + dw, 391 + dh);
        // Inside Panel2's one-pixel bevel, with top and bottom margins of 3.
        EXPECT_RECT(clearEventLog, 1, (ch - 33) - 1 - 3 - 25, cw - 261 - 2, 25);
        // The sheets fill the page control's display area, whatever the tabs take.
        TRect display = listboxSheet->BoundsRect();
        EXPECT_EQ(Show(treeviewSheet->BoundsRect()), Show(display));
        EXPECT_GT(display.Top, 0);
        EXPECT_LE(display.Right, 258);
        EXPECT_RECT(fileListBox, 0, 0, display.Width(), display.Height() - 25);
        EXPECT_RECT(clearFileListBox, 0, display.Height() - 25, display.Width(), 25);
    }
};

// The window rectangle the platform suggests with WM_DPICHANGED: the scaled client area inside the frame
// the window has at the new resolution (Wine keeps the frame as it is).
RECT SuggestedRect(HWND wnd, int clientWidth, int clientHeight)
{
    RECT window, client;
    GetWindowRect(wnd, &window);
    GetClientRect(wnd, &client);
    int frameW = (window.right - window.left) - client.right;
    int frameH = (window.bottom - window.top) - client.bottom;
    return {window.left, window.top, window.left + clientWidth + frameW, window.top + clientHeight + frameH};
}

void Pump()
{
    Application().ProcessMessages();
}

} // namespace

class Layout : public testing::Test {
protected:
    void SetUp() override { Application().Initialize(); }
};

TEST_F(Layout, DemoWindowAt96DpiAndAfterResize)
{
    DemoLayout d;
    d.Expect96(575, 471);
    d.form->SetClientWidth(700);
    d.form->SetClientHeight(500);
    d.Expect96(700, 500);

    // With windows the layout stays the same, and the windows sit where the controls say.
    d.form->Show();
    Pump();
    d.Expect96(700, 500);
    RECT r;
    GetWindowRect(d.panel2->HandleValue(), &r);
    MapWindowPoints(HWND_DESKTOP, d.form->HandleValue(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(Show(TRect(r)), Show(d.panel2->BoundsRect()));
    EXPECT_TRUE(IsWindowVisible(d.treeviewSheet->HandleValue()));
    EXPECT_FALSE(IsWindowVisible(d.listboxSheet->HandleValue()));

    // Shrinking below the memo's minimum keeps the minimum.
    d.form->SetClientHeight(100);
    EXPECT_EQ(d.eventLog->Height(), 50);
    EXPECT_EQ(d.pageControl->Height(), 100 - 33);
}

TEST_F(Layout, SplitterResizesTheControlBeforeIt)
{
    DemoLayout d;
    EXPECT_EQ(d.splitter->FindControl(), d.pageControl);
    EXPECT_EQ(d.splitter->MoveTo(300), 300);
    EXPECT_RECT(d.pageControl, 0, 33, 300, 438);
    EXPECT_RECT(d.splitter, 300, 33, 3, 438);
    EXPECT_RECT(d.panel2, 303, 33, 575 - 303, 438);
    // The panel filling the rest keeps at least MinSize.
    EXPECT_EQ(d.splitter->MoveTo(10000), 575 - 3 - d.splitter->MinSize());
    EXPECT_EQ(d.splitter->MoveTo(1), d.splitter->MinSize());
}

TEST_F(Layout, SplitterDragEndsWhenTheDraggedControlIsDestroyed)
{
    DemoLayout d;
    d.form->Show();
    Pump();
    int moved = 0;
    d.splitter->OnMoved = [&](TObject*) { ++moved; };
    HWND bar = d.splitter->HandleValue();
    ASSERT_EQ(d.splitter->FindControl(), d.pageControl);

    // A drag of a control that stays ends with OnMoved.
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 10));
    EXPECT_EQ(GetCapture(), bar);
    SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(1, 10));
    EXPECT_EQ(moved, 1);
    EXPECT_NE(GetCapture(), bar);

    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 10));
    ASSERT_EQ(GetCapture(), bar);
    delete d.pageControl; // destroyed in the middle of the drag
    d.pageControl = nullptr;
    EXPECT_NE(GetCapture(), bar); // the drag is over
    SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 10));
    SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(40, 10));
    EXPECT_EQ(moved, 1);
}

TEST_F(Layout, DemoWindowAt144Dpi)
{
    DemoLayout d;
    d.form->SetClientWidth(700);
    d.form->SetClientHeight(500);
    d.form->Show();
    Pump();

    // The monitor's resolution changes to 144 DPI: the platform sends WM_DPICHANGED with the window
    // rectangle it suggests (the client area scaled by 1.5).
    const int cw = MulDiv(700, 144, 96), ch = MulDiv(500, 144, 96);
    RECT suggested = SuggestedRect(d.form->HandleValue(), cw, ch);
    SendMessageW(d.form->HandleValue(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    Pump();

    EXPECT_EQ(d.form->CurrentPPI(), 144);
    EXPECT_EQ(d.fileListBox->CurrentPPI(), 144);
    EXPECT_EQ(d.form->Font().Height(), -17);
    EXPECT_EQ(d.eventLog->Font().Height(), -17);
    EXPECT_EQ(d.fileListBox->ItemHeight(), 20);
    ASSERT_EQ(d.form->ClientWidth(), cw);
    ASSERT_EQ(d.form->ClientHeight(), ch);
    const int top = MulDiv(33, 144, 96);      // 50
    const int left = MulDiv(258, 144, 96);    // 387
    const int split = MulDiv(3, 144, 96);     // 5
    EXPECT_RECT(d.panel1, 0, 0, cw, top);
    EXPECT_RECT(d.pageControl, 0, top, left, ch - top);
    EXPECT_RECT(d.splitter, left, top, split, ch - top);
    EXPECT_RECT(d.panel2, left + split, top, cw - left - split, ch - top);
    const int buttonH = MulDiv(25, 144, 96);  // 38
    const int margin = MulDiv(3, 144, 96);    // 5
    // Bevels stay one pixel wide.
    EXPECT_RECT(d.clearEventLog, 1, (ch - top) - 1 - margin - buttonH, cw - left - split - 2, buttonH);
    // Anchored controls keep their scaled distances (within a pixel of rounding).
    EXPECT_NEAR(cw - d.openExplorer->Left() - d.openExplorer->Width(), 17 * 1.5, 1);
    EXPECT_EQ(d.openExplorer->Width(), MulDiv(84, 144, 96));
    EXPECT_EQ(d.eventLog->Left(), 12);
    // (the panel's bevel does not scale: one more pixel of difference)
    EXPECT_NEAR(d.panel2->Width() - d.eventLog->Left() - d.eventLog->Width(), 8 * 1.5, 2);
    EXPECT_NEAR(d.panel2->Height() - d.eventLog->Top() - d.eventLog->Height(), (438 - 399) * 1.5, 2);
    TRect display = d.listboxSheet->BoundsRect();
    EXPECT_RECT(d.fileListBox, 0, 0, display.Width(), display.Height() - buttonH);

    // And back to 96 DPI.
    RECT back = SuggestedRect(d.form->HandleValue(), 700, 500);
    SendMessageW(d.form->HandleValue(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
    Pump();
    EXPECT_EQ(d.form->Font().Height(), -11);
    d.Expect96(700, 500);
}
