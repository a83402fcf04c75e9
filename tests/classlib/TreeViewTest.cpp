// The tree view on the virtual display: children made on expansion, expand, collapse and selection events
// with their vetoes, texts and images asked for while painted, sorting, editing and a new window that keeps
// the nodes, their expansion, check marks and the selection.
#include "classlib/ComCtrls.h"
#include "classlib/Forms.h"
#include "support/Foreground.h"

#include "PointerDrag.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstring>
#include <set>
#include <tuple>
#include <string>
#include <vector>

using namespace classlib;

namespace {

// Handles the messages waiting for this thread and returns. The tests call it after an action so
// that posted messages and the events they raise have arrived before anything is compared.
void Pump()
{
    Application().ProcessMessages();
}

// A form with a tree filling it. The tree is created with the form as its owner and parent, so the
// destructor frees just the form and leaves the tree to its owner. Members with "Control" in their
// name ask the platform's window by message, so a test can compare the control's state with what
// the node objects say.
struct TreeFixture {
    TForm* form;
    TTreeView* tree;
    TreeFixture()
    {
        Application().Initialize();
        form = new TForm(nullptr);
        // The client height bounds how many rows can be on the screen. At 16 pixels a row, 400
        // pixels hold 25 rows, far below the limit of 60 that the painting test sets for the nodes
        // asked for an image.
        form->SetClientWidth(300);
        form->SetClientHeight(400);
        tree = new TTreeView(form);
        tree->SetParent(form);
        tree->SetAlign(alClient);
    }
    ~TreeFixture() { Free(form); }
    // Asked for at each use and not stored, because check boxes and RecreateWnd replace the window
    // while the fixture lives.
    HWND Wnd() { return tree->Handle(); }
    // The first pump handles what showing the form posted, UpdateWindow makes the tree paint at
    // once if it has an invalid area, and the second pump handles what the painting posted.
    void ShowAndPaint()
    {
        form->Show();
        Pump();
        UpdateWindow(Wnd());
        Pump();
    }
    bool ControlExpanded(TTreeNode* n)
    {
        // The reply can hold other state bits besides the one asked for, so it is masked again
        // before the test against zero.
        return (SendMessageW(Wnd(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(n->ItemId()), TVIS_EXPANDED) &
                TVIS_EXPANDED) != 0;
    }
    // Goes from a control item back to its node: the node's address is kept as the item's lParam.
    // A null item, or one the control does not know, gives nullptr.
    TTreeNode* NodeOf(HTREEITEM item)
    {
        TVITEMW tv{};
        tv.mask = TVIF_PARAM | TVIF_HANDLE;
        tv.hItem = item;
        if (!item || !SendMessageW(Wnd(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)))
            return nullptr;
        return reinterpret_cast<TTreeNode*>(tv.lParam);
    }
    TTreeNode* ControlSelection()
    {
        // With nothing selected the control returns a null item, which NodeOf turns into nullptr,
        // so the result can be compared directly with Selected().
        return NodeOf(reinterpret_cast<HTREEITEM>(SendMessageW(Wnd(), TVM_GETNEXTITEM, TVGN_CARET, 0)));
    }
    std::wstring ControlText(TTreeNode* n)
    {
        // The buffer starts zeroed, so a refused request reads as an empty text. A text longer
        // than 255 characters comes back cut, as the last place is for the terminator.
        wchar_t buffer[256] = {};
        TVITEMW tv{};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = n->ItemId();
        tv.pszText = buffer;
        tv.cchTextMax = 256;
        SendMessageW(Wnd(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        return buffer;
    }
    // The texts of the control's children of a node, in the control's order.
    std::vector<std::wstring> ControlChildren(TTreeNode* parent)
    {
        std::vector<std::wstring> texts;
        auto item = reinterpret_cast<HTREEITEM>(SendMessageW(Wnd(), TVM_GETNEXTITEM, TVGN_CHILD,
                                                             reinterpret_cast<LPARAM>(parent ? parent->ItemId() : nullptr)));
        // Top-level items have no parent item to ask, so a null parent starts from the control's
        // root item instead; the walk over the siblings is then the same for both cases.
        if (!parent)
            item = reinterpret_cast<HTREEITEM>(SendMessageW(Wnd(), TVM_GETNEXTITEM, TVGN_ROOT, 0));
        // The order comes from the control but the text from the node behind the item. A wrong
        // text in the control would go unnoticed here; ControlText is the check for that.
        for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageW(Wnd(), TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))))
            texts.push_back(NodeOf(item)->Text());
        return texts;
    }
    // Sends a key to the tree as the keyboard would.
    void Key(WPARAM key)
    {
        // The messages go straight to the window procedure, so the tree needs no focus. Nothing
        // translates the key, so no WM_CHAR follows. The key-up value sets bits 30 and 31, which
        // say that the key was down before and is now being released.
        SendMessageW(Wnd(), WM_KEYDOWN, key, 0);
        SendMessageW(Wnd(), WM_KEYUP, key, 0xC0000000);
        Pump();
    }
};

} // namespace

TEST(TreeView, ChildrenAreMadeOnExpansionAndEventsCanVeto)
{
    // Two top-level nodes cover the two cases: "lazy" announces children it does not have yet,
    // "locked" has a real child but its expansion is refused. The log keeps the order of the
    // events, so a missing, extra or swapped one fails the comparison.
    TreeFixture f;
    TTreeNode* lazy = f.tree->Items().Add(nullptr, L"lazy");
    lazy->SetHasChildren(true);
    TTreeNode* locked = f.tree->Items().Add(nullptr, L"locked");
    f.tree->Items().AddChild(locked, L"hidden child");
    std::vector<std::wstring> log;
    f.tree->OnExpanding = [&](TObject*, TTreeNode* n, bool& allow) {
        log.push_back(L"expanding " + n->Text());
        if (n == locked) {
            allow = false;
            return;
        }
        // Children are added just when there are none, so expanding again does not double them.
        // They announce children themselves: "lazy" gets lazy.0 to lazy.2, and expanding lazy.1
        // gives lazy.1.0 to lazy.1.2.
        if (n->Count() == 0)
            for (int i = 0; i < 3; ++i)
                f.tree->Items().AddChild(n, n->Text() + L"." + std::to_wstring(i))->SetHasChildren(true);
    };
    f.tree->OnExpanded = [&](TObject*, TTreeNode* n) { log.push_back(L"expanded " + n->Text()); };
    // Captured by reference, so the same handler first refuses and later allows the collapse.
    bool allowCollapse = false;
    f.tree->OnCollapsing = [&](TObject*, TTreeNode* n, bool& allow) {
        log.push_back(L"collapsing " + n->Text());
        allow = allowCollapse;
    };
    f.tree->OnCollapsed = [&](TObject*, TTreeNode* n) { log.push_back(L"collapsed " + n->Text()); };
    f.ShowAndPaint();
    // Showing and painting must not create the children; the node has its mark from SetHasChildren
    // alone.
    EXPECT_EQ(lazy->Count(), 0);
    EXPECT_TRUE(lazy->HasChildren());

    // From the program.
    lazy->SetExpanded(true);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"expanding lazy", L"expanded lazy"}));
    EXPECT_EQ(lazy->Count(), 3);
    EXPECT_TRUE(lazy->Expanded());
    EXPECT_TRUE(f.ControlExpanded(lazy));
    EXPECT_EQ(f.ControlChildren(lazy), (std::vector<std::wstring>{L"lazy.0", L"lazy.1", L"lazy.2"}));

    log.clear();
    locked->SetExpanded(true);
    // A refusal leaves one entry: no "expanded" follows, and neither the node nor the control may
    // count as open afterwards.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"expanding locked"}));
    EXPECT_FALSE(locked->Expanded());
    EXPECT_FALSE(f.ControlExpanded(locked));

    // From the keyboard: the control asks, the handlers answer.
    log.clear();
    // This is lazy.1, which has no children at this point. The right arrow can open it because it
    // announces some, and the handler makes them before the control expands it.
    TTreeNode* grandchildParent = lazy->Item(1);
    f.tree->SetSelected(grandchildParent);
    f.Key(VK_RIGHT);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"expanding lazy.1", L"expanded lazy.1"}));
    EXPECT_TRUE(grandchildParent->Expanded());
    EXPECT_EQ(grandchildParent->Count(), 3);
    EXPECT_TRUE(f.ControlExpanded(grandchildParent));

    log.clear();
    f.tree->SetSelected(locked);
    f.Key(VK_RIGHT);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"expanding locked"}));
    EXPECT_FALSE(locked->Expanded());
    EXPECT_FALSE(f.ControlExpanded(locked));

    // Collapsing, refused and then allowed.
    log.clear();
    f.tree->SetSelected(lazy);
    f.Key(VK_LEFT);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"collapsing lazy"}));
    EXPECT_TRUE(lazy->Expanded());
    EXPECT_TRUE(f.ControlExpanded(lazy));
    allowCollapse = true;
    log.clear();
    f.Key(VK_LEFT);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"collapsing lazy", L"collapsed lazy"}));
    EXPECT_FALSE(lazy->Expanded());
    EXPECT_FALSE(f.ControlExpanded(lazy));
    // Nine nodes: the two top-level ones, the hidden child of "locked", three under "lazy" and
    // three under "lazy.1". Collapsing deletes none of them.
    EXPECT_EQ(f.tree->Items().Count(), 2 + 1 + 3 + 3);

    // Deleting the children takes away the mark.
    lazy->DeleteChildren();
    EXPECT_EQ(lazy->Count(), 0);
    EXPECT_FALSE(lazy->HasChildren());
    // Deleting the children takes the whole subtree: the three direct children and the three below
    // lazy.1 go, so 9 - 6 = 3 remain.
    EXPECT_EQ(f.tree->Items().Count(), 3);
}

TEST(TreeView, SelectionChangesCanBeRefusedAndAreReported)
{
    TreeFixture f;
    TTreeNode* a = f.tree->Items().Add(nullptr, L"a");
    TTreeNode* b = f.tree->Items().Add(nullptr, L"b");
    TTreeNode* c = f.tree->Items().Add(nullptr, L"c");
    std::vector<TTreeNode*> changes;
    // Refuses c whoever asks. The test tries it from the program with SetSelected and from the
    // keyboard with the down arrow, and both must leave node and control on the old selection.
    f.tree->OnChanging = [&](TObject*, TTreeNode* n, bool& allow) { allow = n != c; };
    f.tree->OnChange = [&](TObject*, TTreeNode* n) { changes.push_back(n); };
    f.ShowAndPaint();
    f.tree->SetSelected(a);
    EXPECT_EQ(f.tree->Selected(), a);
    EXPECT_TRUE(a->Selected());
    f.tree->SetSelected(c);
    EXPECT_EQ(f.tree->Selected(), a);
    EXPECT_EQ(f.ControlSelection(), a);
    f.Key(VK_DOWN);
    EXPECT_EQ(f.tree->Selected(), b);
    EXPECT_EQ(f.ControlSelection(), b);
    f.Key(VK_DOWN); // onto c: refused
    EXPECT_EQ(f.tree->Selected(), b);
    EXPECT_EQ(f.ControlSelection(), b);
    // The two refused moves onto c leave no entry, so a handler of OnChange hears just of
    // selections that took place.
    EXPECT_EQ(changes, (std::vector<TTreeNode*>{a, b}));

    // With a change delay, one report comes after the pause.
    changes.clear();
    f.tree->SetChangeDelay(50);
    f.Key(VK_UP);
    // Key has already pumped messages, so an empty list here shows that the report is held back
    // and not merely still queued.
    EXPECT_TRUE(changes.empty());
    // Polls for at least a second, in steps of 10 ms, and stops at the first report, so a slow
    // machine does not fail the test and a fast one does not wait.
    for (int i = 0; i < 100 && changes.empty(); ++i) {
        Sleep(10);
        Pump();
    }
    EXPECT_EQ(changes, (std::vector<TTreeNode*>{a}));
    f.tree->SetChangeDelay(0);

    // Deleting the selected node moves the selection on and reports it.
    changes.clear();
    a->Delete();
    EXPECT_EQ(f.tree->Selected(), f.ControlSelection());
    // Must be an assertion that ends the test, since the next line reads the first entry. Which
    // neighbour is chosen is left open; node, control and report just have to agree on it.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], f.tree->Selected());
}

TEST(TreeView, TextsAndImagesAreAskedForWhilePaintedAndSortingReordersTheControl)
{
    TreeFixture f;
    // Declared after the fixture and so destroyed before it. That is why the test takes the list
    // away from the tree again at its end.
    TCustomImageList images(nullptr);
    images.AddIcon(LoadIconW(nullptr, IDI_APPLICATION));
    f.tree->SetImages(&images);
    TTreeNode* root = f.tree->Items().Add(nullptr, L"root");
    // 37 and 500 have no common factor, so i * 37 % 500 gives each number from 0 to 499 once, but
    // out of order: n0, n37, n74, n111 and so on. Sorting therefore has real work and a known
    // result.
    for (int i = 0; i < 500; ++i)
        f.tree->Items().AddChild(root, L"n" + std::to_wstring((i * 37) % 500));
    // A set, so a row that is painted several times still counts once.
    std::set<TTreeNode*> asked;
    f.tree->OnGetImageIndex = [&](TObject*, TTreeNode* n) {
        asked.insert(n);
        n->SetImageIndex(0);
    };
    f.ShowAndPaint();
    root->Expand(false);
    UpdateWindow(f.Wnd());
    Pump();
    // Only the rows on the screen, not the 500 children.
    EXPECT_FALSE(asked.empty());
    EXPECT_LT(asked.size(), 60u);
    EXPECT_EQ(f.ControlText(root->Item(3)), root->Item(3)->Text());

    int compares = 0;
    f.tree->OnCompare = [&](TObject*, TTreeNode* x, TTreeNode* y, LPARAM, int& result) {
        ++compares;
        // Compares the numbers behind the "n", so n9 comes before n10. A plain text order would
        // put n10 before n2 and not match the expected list, which shows that the handler decided.
        result = std::stoi(x->Text().substr(1)) - std::stoi(y->Text().substr(1));
    };
    root->AlphaSort();
    EXPECT_GT(compares, 0);
    std::vector<std::wstring> expected;
    for (int i = 0; i < 500; ++i)
        expected.push_back(L"n" + std::to_wstring(i));
    std::vector<std::wstring> objects;
    // The siblings are walked through the node objects here and through the control below; sorting
    // has to reorder both alike.
    for (TTreeNode* n = root->GetFirstChild(); n; n = n->GetNextSibling())
        objects.push_back(n->Text());
    EXPECT_EQ(objects, expected);
    EXPECT_EQ(f.ControlChildren(root), expected);
    // The negated result turns the text order round. As text n99 is the highest, above n499, so it
    // comes first although 499 is the larger number.
    root->CustomSort([](TTreeNode* x, TTreeNode* y, LPARAM) { return -lstrcmpW(x->Text().c_str(), y->Text().c_str()); }, 0);
    EXPECT_EQ(root->GetFirstChild()->Text(), L"n99");
    EXPECT_EQ(f.ControlChildren(root).front(), L"n99");
    EXPECT_EQ(root->Item(0)->Index(), 0);
    EXPECT_EQ(root->Item(0)->Level(), 1);
    EXPECT_EQ(root->Item(0)->Parent(), root);

    // The node under a point.
    TRect r = root->Item(2)->DisplayRect(true);
    // The rectangle covers the text alone, so a point two pixels in from its left edge and at half
    // its height is on the node's label.
    EXPECT_EQ(f.tree->GetNodeAt(r.Left + 2, (r.Top + r.Bottom) / 2), root->Item(2));

    // A new platform list in the image list reaches the control.
    HIMAGELIST other = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    images.SetHandle(other);
    EXPECT_EQ(SendMessageW(f.Wnd(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0), reinterpret_cast<LRESULT>(other));
    f.tree->SetImages(nullptr);
}

TEST(TreeView, ANewWindowKeepsNodesExpansionChecksAndSelection)
{
    TreeFixture f;
    TTreeNode* a = f.tree->Items().Add(nullptr, L"a");
    TTreeNode* a1 = f.tree->Items().AddChild(a, L"a1");
    TTreeNode* a11 = f.tree->Items().AddChild(a1, L"a11");
    TTreeNode* a2 = f.tree->Items().AddChild(a, L"a2");
    f.tree->Items().AddChild(a2, L"a21");
    TTreeNode* b = f.tree->Items().Add(nullptr, L"b");
    TTreeNode* lazy = f.tree->Items().AddChild(b, L"lazy");
    lazy->SetHasChildren(true);
    f.ShowAndPaint();
    a->Expand(false);
    a1->Expand(false);
    f.tree->SetSelected(a11);
    // The counting handlers are set after the first expansions and the selection, so what they
    // count can come from the change of window alone.
    int changes = 0, expansions = 0;
    f.tree->OnChange = [&](TObject*, TTreeNode*) { ++changes; };
    f.tree->OnExpanding = [&](TObject*, TTreeNode*, bool&) { ++expansions; };

    f.tree->SetCheckBoxes(true); // a new window
    Pump();
    HWND wnd = f.Wnd();
    EXPECT_TRUE(a->Expanded());
    EXPECT_TRUE(f.ControlExpanded(a));
    EXPECT_TRUE(f.ControlExpanded(a1));
    // a2 has a child but was never opened. It must come back closed, as must b, which shows that
    // the expansion is restored node by node.
    EXPECT_FALSE(f.ControlExpanded(a2));
    EXPECT_FALSE(f.ControlExpanded(b));
    EXPECT_EQ(f.ControlSelection(), a11);
    EXPECT_EQ(f.tree->Selected(), a11);
    EXPECT_EQ(f.ControlText(a2), L"a2");
    EXPECT_EQ(f.ControlChildren(nullptr), (std::vector<std::wstring>{L"a", L"b"}));
    // Rebuilding the items expands and selects in the new window, but the program must not hear of
    // it as if the user had done it.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(expansions, 0);

    // Check marks made by the control are kept through the next window too.
    a2->SetChecked(true);
    EXPECT_TRUE(a2->Checked());
    EXPECT_FALSE(a1->Checked());
    f.tree->RecreateWnd();
    Pump();
    EXPECT_NE(f.Wnd(), nullptr);
    // The mark was set on the node in one window and is read after the next one was made, so it
    // has to be carried over; a1 shows that unset marks stay unset.
    EXPECT_TRUE(a2->Checked());
    EXPECT_FALSE(a1->Checked());
    EXPECT_EQ(f.ControlSelection(), a11);
    (void)wnd;

    // The lazy node still announces children it does not have.
    TVITEMW tv{};
    tv.mask = TVIF_CHILDREN | TVIF_HANDLE;
    tv.hItem = lazy->ItemId();
    SendMessageW(f.Wnd(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    EXPECT_EQ(tv.cChildren, 1);
    EXPECT_EQ(lazy->Count(), 0);

    // A node moved elsewhere keeps its subtree.
    a1->MoveTo(b, naAddChild);
    EXPECT_EQ(a1->Parent(), b);
    // Adding as a child puts the node last, behind "lazy". Its own child a11 moves along, and the
    // count stays at the seven nodes made at the start.
    EXPECT_EQ(f.ControlChildren(b), (std::vector<std::wstring>{L"lazy", L"a1"}));
    EXPECT_EQ(f.ControlChildren(a1), (std::vector<std::wstring>{L"a11"}));
    EXPECT_EQ(f.tree->Items().Count(), 7);
}

TEST(TreeViewFocus, InPlaceEditingIsAcceptedOrRefused)
{
    TreeFixture f;
    TTreeNode* a = f.tree->Items().Add(nullptr, L"a");
    TTreeNode* b = f.tree->Items().Add(nullptr, L"b");
    f.ShowAndPaint();
    // The platform's tree ends a label edit when the edit box loses the focus, so the form has to
    // be in the foreground before an edit begins.
    ASSERT_TRUE(testsupport::TakeForeground(f.form->HandleValue()));
    std::wstring edited;
    bool cancelled = false;
    f.tree->OnEditing = [&](TObject*, TTreeNode* n, bool& allow) { allow = n != b; };
    f.tree->OnEdited = [&](TObject*, TTreeNode*, std::wstring& s) { edited = s; };
    f.tree->OnCancelEdit = [&](TObject*, TTreeNode*) { cancelled = true; };
    // Runs one edit: opens the box, puts the text in and ends it with the given key. It returns
    // false when no edit began, so that a refused start is not mistaken for a finished edit.
    auto edit = [&](TTreeNode* n, const wchar_t* text, WPARAM key) {
        if (!n->EditText())
            return false;
        HWND editor = reinterpret_cast<HWND>(SendMessageW(f.Wnd(), TVM_GETEDITCONTROL, 0, 0));
        if (!editor)
            return false;
        SetWindowTextW(editor, text);
        SendMessageW(editor, WM_KEYDOWN, key, 0);
        // Sent by hand because a key message that is sent and not posted is never translated into
        // its character. 27 is the character of the Escape key.
        SendMessageW(editor, WM_CHAR, key == VK_RETURN ? L'\r' : 27, 0);
        Pump();
        return true;
    };
    ASSERT_TRUE(edit(a, L"renamed", VK_RETURN));
    EXPECT_EQ(edited, L"renamed");
    EXPECT_EQ(a->Text(), L"renamed");
    EXPECT_EQ(f.ControlText(a), L"renamed");
    EXPECT_FALSE(f.tree->IsEditing());

    edited.clear();
    ASSERT_TRUE(edit(a, L"dropped", VK_ESCAPE));
    EXPECT_TRUE(cancelled);
    // An edit ended with Escape reports through OnCancelEdit and not through OnEdited; the text
    // from the first edit stays.
    EXPECT_TRUE(edited.empty());
    EXPECT_EQ(a->Text(), L"renamed");

    EXPECT_FALSE(b->EditText());
    EXPECT_FALSE(f.tree->IsEditing());
}

namespace {

// Whether any pixel of a node's text row shows Color.
bool RowShows(HWND Wnd, TTreeNode* Node, COLORREF Color)
{
    RECT r;
    HTREEITEM item = Node->ItemId();
    // TVM_GETITEMRECT reads the item's handle from the start of the rectangle it later fills, so
    // the handle is copied there first. TRUE asks for the text's area alone. The message fails for
    // an item that is not visible, and the function then returns false.
    std::memcpy(&r, &item, sizeof(item));
    if (!SendMessageW(Wnd, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)))
        return false;
    // Forces a full repaint before the pixels are read, so that they show the present state of the
    // node. Only an exact match of the colour counts, so blended edge pixels do not.
    InvalidateRect(Wnd, nullptr, TRUE);
    UpdateWindow(Wnd);
    HDC dc = GetDC(Wnd);
    bool found = false;
    for (int y = r.top; y < r.bottom && !found; ++y)
        for (int x = r.left; x < r.right && !found; ++x)
            found = GetPixel(dc, x, y) == Color;
    ReleaseDC(Wnd, dc);
    return found;
}

} // namespace

// A disabled node shows grey text and the user can neither click nor arrow onto it nor edit it; the
// program still selects it, and enabled again it is an ordinary node.
TEST(TreeView, DisabledNodesAreGreyAndRefuseTheUser)
{
    TreeFixture f;
    TTreeNode* one = f.tree->Items().Add(nullptr, L"One");
    TTreeNode* two = f.tree->Items().Add(nullptr, L"Two");
    TTreeNode* three = f.tree->Items().Add(nullptr, L"Three");
    two->SetEnabled(false);
    f.ShowAndPaint();
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT), text = GetSysColor(COLOR_WINDOWTEXT);
    EXPECT_TRUE(RowShows(f.Wnd(), two, grey));
    EXPECT_FALSE(RowShows(f.Wnd(), two, text));
    EXPECT_TRUE(RowShows(f.Wnd(), three, text));

    f.tree->SetSelected(one);
    SendMessageW(f.Wnd(), WM_KEYDOWN, VK_DOWN, 1);
    Pump();
    // The arrow is refused at the disabled node and does not skip on to Three: the selection stays
    // where it was.
    EXPECT_EQ(f.tree->Selected(), one);
    EXPECT_EQ(f.ControlSelection(), one);
    EXPECT_FALSE(two->EditText());

    f.tree->SetSelected(two);
    EXPECT_EQ(f.ControlSelection(), two);
    // Two must not be selected when its colour is read, since a selected row may be painted in
    // other colours. One is also the start for the next arrow key, which now reaches Two.
    f.tree->SetSelected(one);
    two->SetEnabled(true);
    EXPECT_TRUE(RowShows(f.Wnd(), two, text));
    SendMessageW(f.Wnd(), WM_KEYDOWN, VK_DOWN, 1);
    Pump();
    EXPECT_EQ(f.tree->Selected(), two);
}

// Pressing on a node and moving past the drag threshold starts a drag, reported with the node and button.
TEST(TreeViewPointer, DraggingANodeIsReportedWithItsButton)
{
    TreeFixture f;
    f.tree->Items().Add(nullptr, L"One");
    TTreeNode* two = f.tree->Items().Add(nullptr, L"Two");
    f.ShowAndPaint();
    std::vector<std::pair<TTreeNode*, TMouseButton>> drags;
    f.tree->OnBeginDrag = [&](TObject*, TTreeNode* node, TMouseButton button) { drags.emplace_back(node, button); };
    RECT r;
    HTREEITEM item = two->ItemId();
    std::memcpy(&r, &item, sizeof(item));
    SendMessageW(f.Wnd(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    // Five pixels into the label at half its height, then turned into screen coordinates, since
    // the mouse input of the drag works on the screen.
    POINT p{r.left + 5, (r.top + r.bottom) / 2};
    ClientToScreen(f.Wnd(), &p);
    POINT saved;
    GetCursorPos(&saved);
    for (auto [down, up, button] : {std::tuple{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, mbLeft},
                                    std::tuple{MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, mbRight}}) {
        // Comparing with the count before the drag shows that one press gives one report, however
        // many moves follow it.
        size_t before = drags.size();
        DragWithButton(p, down, up);
        ASSERT_EQ(drags.size(), before + 1);
        EXPECT_EQ(drags.back().first, two);
        EXPECT_EQ(drags.back().second, button);
    }
    // Puts the user's pointer back where it was before the drags.
    SetCursorPos(saved.x, saved.y);
}
