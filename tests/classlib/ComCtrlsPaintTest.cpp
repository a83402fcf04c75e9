// What the list view and the tree view paint: a screenshot of a form holding both, taken on the virtual
// display, compared with the rows the controls report.
#include "classlib/ComCtrls.h"
#include "classlib/Forms.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <vector>

using namespace classlib;

namespace {

// The pixels of a window's client area as the screen shows them.
class Screenshot {
public:
    // Copies the client area from the window's device context into a bitmap and from there into
    // fPixels, so the picture outlives the GDI objects. It reads what is on the display at that
    // moment: the form must be shown and painted before.
    explicit Screenshot(HWND Wnd)
    {
        RECT r;
        GetClientRect(Wnd, &r);
        fWidth = r.right;
        fHeight = r.bottom;
        HDC dc = GetDC(Wnd);
        HDC mem = CreateCompatibleDC(dc);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = fWidth;
        // The negative height makes the rows run from top to bottom, so pixel (x, y) lies at y *
        // fWidth + x, the index CountOther uses.
        bi.bmiHeader.biHeight = -fHeight;
        bi.bmiHeader.biPlanes = 1;
        // At 32 bits a pixel is one DWORD and rows need no padding, so the whole picture can be
        // copied as one run.
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, fWidth, fHeight, dc, 0, 0, SRCCOPY);
        // GDI may still hold the copy in its batch; the bits may be read directly only after a
        // flush.
        GdiFlush();
        auto* p = static_cast<const DWORD*>(bits);
        // The bits belong to the bitmap and go with it, so they are copied before DeleteObject.
        fPixels.assign(p, p + static_cast<size_t>(fWidth) * static_cast<size_t>(fHeight));
        // A bitmap cannot be deleted properly while it is selected into a device context.
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(Wnd, dc);
    }
    // Pixels of R (clipped to the picture) whose colour is not Background.
    int CountOther(RECT R, COLORREF Background) const
    {
        // A COLORREF holds red in its low byte, a pixel of the bitmap holds blue there, so the
        // channels are swapped: RGB(255, 0, 0) is 0x0000FF and becomes 0xFF0000. The top byte of a
        // pixel carries no colour and is masked off in the comparison.
        DWORD bg = (GetRValue(Background) << 16) | (GetGValue(Background) << 8) | GetBValue(Background);
        int n = 0;
        for (int y = std::max(0, static_cast<int>(R.top)); y < std::min(fHeight, static_cast<int>(R.bottom)); ++y)
            for (int x = std::max(0, static_cast<int>(R.left)); x < std::min(fWidth, static_cast<int>(R.right)); ++x)
                if ((fPixels[static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x)] & 0xFFFFFF) != bg)
                    ++n;
        return n;
    }
    // Pixels of R whose colour is exactly Color.
    int Count(RECT R, COLORREF Color) const
    {
        // Area takes R as it is, while CountOther clips it, so R has to lie inside the picture for
        // the difference to be a count of pixels.
        return Screenshot::Area(R) - CountOther(R, Color);
    }
    static int Area(RECT R) { return (R.right - R.left) * (R.bottom - R.top); }
    // Writes the picture as a BMP file (to look at a failure).
    void Save(const wchar_t* Path) const
    {
        BITMAPINFOHEADER bih{};
        bih.biSize = sizeof(bih);
        bih.biWidth = fWidth;
        bih.biHeight = -fHeight;
        bih.biPlanes = 1;
        bih.biBitCount = 32;
        DWORD bytes = static_cast<DWORD>(fPixels.size() * sizeof(DWORD));
        BITMAPFILEHEADER bfh{};
        bfh.bfType = 0x4D42;
        // The pixels follow the two headers directly, as a 32-bit picture has no colour table.
        bfh.bfOffBits = sizeof(bfh) + sizeof(bih);
        bfh.bfSize = bfh.bfOffBits + bytes;
        // An existing file is replaced. If the file cannot be opened the picture is silently
        // dropped; no check depends on it.
        HANDLE file = CreateFileW(Path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        DWORD written = 0;
        WriteFile(file, &bfh, sizeof(bfh), &written, nullptr);
        WriteFile(file, &bih, sizeof(bih), &written, nullptr);
        WriteFile(file, fPixels.data(), bytes, &written, nullptr);
        CloseHandle(file);
    }

private:
    int fWidth = 0, fHeight = 0;
    std::vector<DWORD> fPixels;
};

// A rectangle of a control's client area in the coordinates of the form's client area.
RECT OnForm(TWinControl* Control, TForm* Form, TRect R)
{
    RECT r = R;
    // The RECT is passed as two points, its top left and bottom right corners, and both are moved
    // by the offset between the two client areas. A tree placed at x = 410 thus has its rectangles
    // moved right by at least 410.
    MapWindowPoints(Control->Handle(), Form->Handle(), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

TEST(ComCtrlsPaint, ListAndTreeShowTheRowsTheyReport)
{
    Application().Initialize();
    auto* form = new TForm(nullptr);
    form->SetClientWidth(640);
    form->SetClientHeight(360);
    // The controls only get a pointer to this list, which lives on the stack; they are detached
    // from it before the form is freed at the end.
    TCustomImageList images(nullptr);
    images.AddIcon(LoadIconW(nullptr, IDI_APPLICATION));
    images.AddIcon(LoadIconW(nullptr, IDI_INFORMATION));

    auto* list = new TListView(form);
    list->SetParent(form);
    list->SetBounds(0, 0, 400, 360);
    list->SetViewStyle(vsReport);
    // The list need not have the focus when the picture is taken; without this its selection could
    // be invisible then.
    list->SetHideSelection(false);
    // The fill must span all three columns: a filled caption alone would cover about a third of
    // the row and miss the check for more than half.
    list->SetRowSelect(true);
    list->SetSmallImages(&images);
    for (const wchar_t* caption : {L"Name", L"Size", L"Type"}) {
        TListColumn* c = list->Columns().Add();
        c->SetCaption(caption);
        c->SetWidth(120);
    }
    for (int i = 0; i < 6; ++i) {
        TListItem* item = list->Items().Add();
        item->SetCaption(L"Document " + std::to_wstring(i));
        item->SetImageIndex(i % 2);
        item->SubItems().Add(std::to_wstring(i * 12) + L" KB");
        item->SubItems().Add(L"Text file");
    }
    list->Items()[2]->SetSelected(true);

    auto* tree = new TTreeView(form);
    tree->SetParent(form);
    tree->SetBounds(410, 0, 230, 360);
    tree->SetImages(&images);
    TTreeNode* root = tree->Items().Add(nullptr, L"Desktop");
    root->SetImageIndex(0);
    // Holds the nodes expected to be visible, in the order root, Folder 0, Folder 1, Sub 0, Sub 1,
    // Folder 2. So nodes[2] is the folder with children to expand and nodes[3] its first child.
    std::vector<TTreeNode*> nodes{root};
    for (int i = 0; i < 3; ++i) {
        TTreeNode* child = tree->Items().AddChild(root, L"Folder " + std::to_wstring(i));
        child->SetImageIndex(1);
        nodes.push_back(child);
        if (i == 1)
            for (int j = 0; j < 2; ++j) {
                TTreeNode* grandchild = tree->Items().AddChild(child, L"Sub " + std::to_wstring(j));
                grandchild->SetImageIndex(1);
                nodes.push_back(grandchild);
            }
    }
    // Goes under Folder 0, which is never expanded, and stays out of nodes because the loop over
    // them expects visible text.
    TTreeNode* collapsed = tree->Items().AddChild(nodes[1], L"not shown");

    form->Show();
    root->Expand(false);
    nodes[2]->Expand(false);
    Application().ProcessMessages();
    // RDW_UPDATENOW paints the form and its children before the call returns, so the screenshot
    // does not catch a half-painted window.
    RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Application().ProcessMessages();
    Screenshot shot(form->Handle());
    COLORREF window = GetSysColor(COLOR_WINDOW);
    if (const wchar_t* path = _wgetenv(L"NAVORA_SCREENSHOT"))
        shot.Save(path);

    // Every row of the list shows its icon and its texts in all three columns; the selected row is filled.
    RECT selectedRow{}, plainRow{};
    for (int index = 0; index < list->Items().Count(); ++index) {
        TListItem* item = list->Items()[index];
        SCOPED_TRACE(item->Index());
        RECT icon = OnForm(list, form, item->DisplayRect(drIcon));
        RECT label = OnForm(list, form, item->DisplayRect(drLabel));
        RECT bounds = OnForm(list, form, item->DisplayRect(drBounds));
        ASSERT_GT(Screenshot::Area(label), 0);
        // An icon leaves part of its square unpainted, so an eighth is enough: for 16 by 16
        // pixels, more than 32 of 256.
        EXPECT_GT(shot.CountOther(icon, window), Screenshot::Area(icon) / 8) << "icon not painted";
        EXPECT_GT(shot.CountOther(label, window), 10) << "caption not painted";
        for (int column = 1; column < 3; ++column) {
            RECT sub{};
            // The message reads its question from the rectangle it fills: top holds the column's
            // index, left the part wanted. Both must be set anew for each column, since the answer
            // overwrites them.
            sub.top = column;
            sub.left = LVIR_LABEL;
            SendMessageW(list->Handle(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(item->Index()), reinterpret_cast<LPARAM>(&sub));
            RECT onForm = OnForm(list, form, sub);
            // In the selected row the fill alone would pass this check, whether or not the text
            // was painted.
            if (item->Selected())
                continue;
            EXPECT_GT(shot.CountOther(onForm, window), 10) << "column " << column << " not painted";
        }
        if (item->Selected())
            selectedRow = bounds;
        else if (item->Index() == 4)
            plainRow = bounds;
    }
    EXPECT_GT(shot.CountOther(selectedRow, window), Screenshot::Area(selectedRow) / 2) << "selection not filled";
    // The counterpart of the selection check: icon and texts cover little of an unselected row, so
    // a control that filled every row would fail here.
    EXPECT_LT(shot.CountOther(plainRow, window), Screenshot::Area(plainRow) / 4);
    // Below the last row the list is empty.
    RECT last = list->Items()[5]->DisplayRect(drBounds);
    // A strip 78 pixels high, starting 2 pixels below the last row so that its edge does not
    // count.
    RECT below = OnForm(list, form, TRect(last.left, last.bottom + 2, last.right, last.bottom + 80));
    EXPECT_EQ(shot.CountOther(below, window), 0);

    // Every node of the two expanded levels shows its text; the collapsed one is not shown.
    int lastBottom = 0;
    for (TTreeNode* node : nodes) {
        SCOPED_TRACE(node->Text());
        TRect text = node->DisplayRect(true);
        ASSERT_FALSE(text.IsEmpty());
        EXPECT_GT(shot.CountOther(OnForm(tree, form, text), window), 10);
        lastBottom = std::max(lastBottom, text.Bottom);
    }
    // An empty rectangle is how a node under a collapsed parent reports that it is not shown.
    EXPECT_TRUE(collapsed->DisplayRect(true).IsEmpty());
    EXPECT_EQ(nodes[3]->Level(), 2);
    RECT treeClient;
    GetClientRect(tree->Handle(), &treeClient);
    RECT treeBelow = OnForm(tree, form, TRect(0, lastBottom + 2, treeClient.right, lastBottom + 80));
    EXPECT_EQ(shot.CountOther(treeBelow, window), 0);

    // The list of images is destroyed when the test returns, so both controls let go of it first.
    list->SetSmallImages(nullptr);
    tree->SetImages(nullptr);
    Free(form);
}

// The handlers only set font and brush before an item is painted; the control must then take its
// colours from the canvas. The picture is checked for exact colours, inside the item and outside
// it.
TEST(ComCtrlsPaint, CustomDrawHandlersColourItemsAndDrawThroughTheCanvas)
{
    Application().Initialize();
    auto* form = new TForm(nullptr);
    form->SetClientWidth(500);
    form->SetClientHeight(240);
    const COLORREF yellow = RGB(255, 255, 0), red = RGB(255, 0, 0), blue = RGB(0, 0, 255);

    auto* list = new TListView(form);
    list->SetParent(form);
    list->SetBounds(0, 0, 240, 240);
    list->SetViewStyle(vsReport);
    // The column ends at x = 200 and the four rows end far above y = 200, so the square drawn
    // later covers no label.
    list->Columns().Add()->SetWidth(200);
    for (int i = 0; i < 4; ++i)
        list->Items().Add()->SetCaption(L"Item number " + std::to_wstring(i));
    auto* tree = new TTreeView(form);
    tree->SetParent(form);
    tree->SetBounds(250, 0, 240, 240);
    // The tree's handler refers to this vector while painting, so it must outlive the form's last
    // paint; the form is freed before the test returns.
    std::vector<TTreeNode*> nodes;
    for (int i = 0; i < 4; ++i)
        nodes.push_back(tree->Items().Add(nullptr, L"Node number " + std::to_wstring(i)));

    // Item 1 and node 1 are coloured through the canvas; after painting, a square is drawn on it.
    list->OnAdvancedCustomDrawItem = [&](TCustomListView* sender, TListItem* item, TCustomDrawState, TCustomDrawStage stage,
                                         bool&) {
        if (stage == cdPrePaint && item->Index() == 1) {
            sender->Canvas().Font().SetColor(static_cast<TColor>(red));
            sender->Canvas().Brush().SetColor(static_cast<TColor>(yellow));
        }
    };
    list->OnAdvancedCustomDraw = [&](TCustomListView* sender, const TRect&, TCustomDrawStage stage, bool&) {
        // Drawn earlier, the square could be painted over by the control's own background.
        if (stage == cdPostPaint) {
            sender->Canvas().Brush().SetColor(static_cast<TColor>(blue));
            sender->Canvas().FillRect(TRect(200, 200, 220, 220));
        }
    };
    tree->OnAdvancedCustomDrawItem = [&](TCustomTreeView* sender, TTreeNode* node, TCustomDrawState, TCustomDrawStage stage,
                                         bool&, bool&) {
        if (stage == cdPrePaint && node == nodes[1]) {
            sender->Canvas().Font().SetColor(static_cast<TColor>(red));
            sender->Canvas().Brush().SetColor(static_cast<TColor>(yellow));
        }
    };

    form->Show();
    Application().ProcessMessages();
    RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Application().ProcessMessages();
    Screenshot shot(form->Handle());

    struct Row {
        const char* what;
        RECT label;
        bool coloured;
    };
    std::vector<Row> rows;
    for (int i = 0; i < 4; ++i) {
        rows.push_back({"list item", OnForm(list, form, list->Items()[i]->DisplayRect(drLabel)), i == 1});
        rows.push_back({"tree node", OnForm(tree, form, nodes[static_cast<size_t>(i)]->DisplayRect(true)), i == 1});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_GT(Screenshot::Area(row.label), 0);
        if (row.coloured) {
            // Only exact matches count. Letters and their blended edges are not yellow, so a third
            // of the label is asked for instead of all of it.
            EXPECT_GT(shot.Count(row.label, yellow), Screenshot::Area(row.label) / 3) << "background not the canvas's";
            EXPECT_GT(shot.Count(row.label, red), 5) << "text not in the canvas's font colour";
        } else {
            // Rows 2 and 3 are painted after the coloured one, so this also shows that its colours
            // do not carry over to the next items.
            EXPECT_EQ(shot.Count(row.label, yellow), 0);
            EXPECT_EQ(shot.Count(row.label, red), 0);
        }
    }
    RECT square = OnForm(list, form, TRect(200, 200, 220, 220));
    // No pixel may be missing: the square is 20 by 20, which makes 400 blue pixels.
    EXPECT_EQ(shot.Count(square, blue), Screenshot::Area(square)) << "post-paint drawing on the canvas missing";
    EXPECT_FALSE(list->Canvas().HandleAllocated()) << "the canvas keeps a context after the notification";
    Free(form);
}
