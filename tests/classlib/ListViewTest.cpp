// The list view on the virtual display: owner-data items asked for only while painted, selection, focus and
// check marks kept by the items across sorting, deletion and a new window, columns, editing.
#include "classlib/ComCtrls.h"
#include "classlib/Forms.h"
#include "classlib/Themes.h"
#include "support/Foreground.h"

#include "PointerDrag.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <string>
#include <vector>

using namespace classlib;

namespace {

// Handles the messages waiting in the queue, so that work which is posted rather than sent takes
// effect before the next check.
void Pump()
{
    Application().ProcessMessages();
}

// Each test builds its own form with a report list filling it. The form is the list's owner, so
// the destructor frees the form alone; freeing the list as well would be a second release.
struct ListFixture {
    TForm* form;
    TListView* list;
    ListFixture()
    {
        Application().Initialize();
        form = new TForm(nullptr);
        form->SetClientWidth(420);
        form->SetClientHeight(300);
        list = new TListView(form);
        list->SetParent(form);
        list->SetAlign(alClient);
        list->SetViewStyle(vsReport);
        for (const wchar_t* caption : {L"Name", L"Size", L"Type"}) {
            TListColumn* c = list->Columns().Add();
            c->SetCaption(caption);
            // Three columns of 120 take 360 of the 420 pixels, so all of them stay in view and
            // there is room left for a vertical scroll bar.
            c->SetWidth(120);
        }
    }
    ~ListFixture() { Free(form); }
    // Asks for the handle on every call instead of storing it, because RecreateWnd replaces the
    // window and a kept HWND would then be stale.
    HWND Wnd() { return list->Handle(); }
    void ShowAndPaint()
    {
        form->Show();
        Pump();
        // UpdateWindow sends a pending paint straight to the window, so the list has been drawn by
        // the time this returns; the Pump after it takes up whatever the painting posted.
        UpdateWindow(Wnd());
        Pump();
    }
    // The control's own view of an item's state bits.
    UINT ControlState(int Index, UINT Mask)
    {
        // The control returns just the bits named in Mask, so a single flag can be compared for
        // equality with the result.
        return static_cast<UINT>(SendMessageW(Wnd(), LVM_GETITEMSTATE, static_cast<WPARAM>(Index), Mask));
    }
    std::vector<int> ControlSelection()
    {
        std::vector<int> result;
        // LVM_GETNEXTITEM searches after the given index, and -1 means before the first item. The
        // loop variable is both the last hit and the next start: with 3 and 7 selected it runs -1,
        // 3, 7, -1. The result is therefore in ascending order, which the comparisons rely on.
        for (int i = -1; (i = static_cast<int>(SendMessageW(Wnd(), LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))) >= 0;)
            result.push_back(i);
        return result;
    }
    std::wstring ControlText(int Index, int Column)
    {
        // Zeroed, so an item without text gives an empty string; text of 256 characters or more
        // would be cut to fit.
        wchar_t buffer[256] = {};
        LVITEMW lv{};
        lv.iSubItem = Column;
        lv.pszText = buffer;
        lv.cchTextMax = 256;
        SendMessageW(Wnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&lv));
        return buffer;
    }
};

// Compares runs of digits as numbers, so "x2" comes before "x10". A plain string comparison would
// put "x10" first and break the positions expected after sorting.
int LogicalCompare(TListItem* a, TListItem* b, LPARAM)
{
    return StrCmpLogicalW(a->Caption().c_str(), b->Caption().c_str());
}

} // namespace

TEST(ListView, ItemsReachTheControlAsACountAndAreAskedForOnlyWhilePainted)
{
    ListFixture f;
    TCustomImageList images(nullptr);
    images.AddIcon(LoadIconW(nullptr, IDI_APPLICATION));
    images.AddIcon(LoadIconW(nullptr, IDI_WARNING));
    f.list->SetSmallImages(&images);
    // Sets are ordered and drop repeats, so begin and rbegin give the lowest and highest row asked
    // for, however often a row was painted.
    std::set<int> dataAsked, imagesAsked;
    f.list->OnData = [&](TObject*, TListItem* item) {
        dataAsked.insert(item->Index());
        // A row may be asked for again by a later paint or query; without this test each request
        // would append two more sub-items.
        if (!item->HasSubItems()) {
            item->SubItems().Add(std::to_wstring(item->Index() * 10) + L" KB");
            item->SubItems().Add(L"type " + std::to_wstring(item->Index()));
        }
    };
    f.list->OnGetImageIndex = [&](TObject*, TListItem* item) {
        imagesAsked.insert(item->Index());
        item->SetImageIndex(item->Index() % 2);
    };
    f.ShowAndPaint();

    // With the window in place, adding items sends it nothing; the count follows once, before it paints.
    int messages = 0, countMessages = 0;
    // The counting wrapper goes in after the first paint, so messages from creating and showing
    // the window are not counted. It passes each message on to the previous procedure, so the
    // control works as before.
    TWndMethod old = f.list->WindowProc;
    f.list->WindowProc = [&](TMessage& m) {
        ++messages;
        if (m.Msg == LVM_SETITEMCOUNT)
            ++countMessages;
        old(m);
    };
    for (int i = 0; i < 10000; ++i)
        f.list->Items().Add()->SetCaption(L"file " + std::to_wstring(i));
    // Read before anything is painted or pumped, since the one count message is due during the
    // next two calls.
    EXPECT_EQ(messages, 0);
    UpdateWindow(f.Wnd());
    Pump();
    // Put back before the counters leave scope. The lambda holds them and the old procedure by
    // reference, and f, declared earlier, is destroyed after them, so the window's last messages
    // would otherwise reach dead variables.
    f.list->WindowProc = old;
    EXPECT_EQ(countMessages, 1);
    EXPECT_EQ(SendMessageW(f.Wnd(), LVM_GETITEMCOUNT, 0, 0), 10000);

    // Only rows on the screen were asked for.
    int top = static_cast<int>(SendMessageW(f.Wnd(), LVM_GETTOPINDEX, 0, 0));
    // This counts rows that fit completely. A row cut off at the bottom may be painted too, which
    // is why the upper bounds below allow a little more than top + perPage.
    int perPage = static_cast<int>(SendMessageW(f.Wnd(), LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_GT(perPage, 3);
    ASSERT_FALSE(dataAsked.empty());
    ASSERT_FALSE(imagesAsked.empty());
    EXPECT_LE(*dataAsked.rbegin(), top + perPage + 1);
    EXPECT_LE(*imagesAsked.rbegin(), top + perPage + 1);
    EXPECT_GE(dataAsked.size(), static_cast<size_t>(perPage));

    // What the control shows comes from the items.
    EXPECT_EQ(f.ControlText(3, 0), L"file 3");
    EXPECT_EQ(f.ControlText(3, 1), L"30 KB");
    EXPECT_EQ(f.ControlText(3, 2), L"type 3");
    LVITEMW lv{};
    lv.mask = LVIF_IMAGE;
    lv.iItem = 5;
    // A direct query gets its image through OnGetImageIndex as painting does: 5 % 2 is 1.
    SendMessageW(f.Wnd(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv));
    EXPECT_EQ(lv.iImage, 1);

    // Scrolling to the end asks for the rows there, and only those.
    dataAsked.clear();
    f.list->Items()[9999]->MakeVisible(false);
    UpdateWindow(f.Wnd());
    Pump();
    ASSERT_FALSE(dataAsked.empty());
    // With 12 rows to a page, for example, no row below 9986 may have been asked for.
    EXPECT_GE(*dataAsked.begin(), 9999 - perPage - 1);

    // A new platform list in the image list reaches the control.
    HIMAGELIST other = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    images.SetHandle(other);
    // There is no Pump between the two calls, so the change has to reach the control within
    // SetHandle itself.
    EXPECT_EQ(SendMessageW(f.Wnd(), LVM_GETIMAGELIST, LVSIL_SMALL, 0), reinterpret_cast<LRESULT>(other));
    // Detaches the list from the images, which are destroyed before the fixture because they were
    // declared after it.
    f.list->SetSmallImages(nullptr);
    EXPECT_EQ(SendMessageW(f.Wnd(), LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0);
}

TEST(ListView, SelectionFocusAndChecksStayWithTheirItemsAcrossSortDeletionAndANewWindow)
{
    ListFixture f;
    f.list->SetMultiSelect(true);
    f.list->SetCheckboxes(true);
    // Keeps the item pointers in creation order, so each item can be followed while its index
    // changes. items[3], "x17", goes from 3 to 16 by sorting and to 15 by the deletion; items[7],
    // "x13", goes from 7 to 12 to 11.
    std::vector<TListItem*> items;
    for (int i = 0; i < 20; ++i) {
        TListItem* item = f.list->Items().Add();
        item->SetCaption(L"x" + std::to_wstring(20 - i)); // x20, x19, ..., x1
        items.push_back(item);
    }
    f.ShowAndPaint();
    int selectEvents = 0;
    f.list->OnSelectItem = [&](TObject*, TListItem*, bool) { ++selectEvents; };
    items[3]->SetSelected(true);
    items[7]->SetSelected(true);
    items[7]->SetFocused(true);
    items[5]->SetChecked(true);
    // One event for each of the two selections; setting the focus and the check mark raises none.
    EXPECT_EQ(selectEvents, 2);
    EXPECT_EQ(f.list->SelCount(), 2);
    EXPECT_EQ(f.ControlSelection(), (std::vector<int>{3, 7}));

    // Checks the same facts on both sides, first in the item objects and then in the control, so a
    // state that was kept but not passed on to the window shows up.
    auto expectState = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(items[3]->Selected());
        EXPECT_TRUE(items[7]->Selected());
        EXPECT_TRUE(items[5]->Checked());
        EXPECT_EQ(f.list->SelCount(), 2);
        EXPECT_EQ(f.list->ItemFocused(), items[7]);
        std::vector<int> expected{items[3]->Index(), items[7]->Index()};
        // ControlSelection is ascending, but sorting reverses these two items: items[3] is then at
        // 16 and items[7] at 12, so the expected list must become 12, 16.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(f.ControlSelection(), expected);
        EXPECT_EQ(f.ControlState(items[7]->Index(), LVIS_FOCUSED), static_cast<UINT>(LVIS_FOCUSED));
        // The control reads the check marks from the items.
        EXPECT_EQ(f.ControlState(items[5]->Index(), LVIS_STATEIMAGEMASK), static_cast<UINT>(INDEXTOSTATEIMAGEMASK(2)));
        EXPECT_EQ(f.ControlState(items[6]->Index(), LVIS_STATEIMAGEMASK), static_cast<UINT>(INDEXTOSTATEIMAGEMASK(1)));
    };

    f.list->CustomSort(LogicalCompare, 0);
    EXPECT_EQ(f.list->Items()[0]->Caption(), L"x1");
    EXPECT_EQ(f.list->Items()[19]->Caption(), L"x20");
    EXPECT_EQ(items[3]->Index(), 16); // "x17"
    expectState("after sorting");

    // This removes "x1", which is items[19]; that pointer must not be used from here on. The items
    // behind it all move up by one.
    f.list->Items().Delete(0);
    Pump();
    expectState("after deleting an item before them");

    // The new window starts without any states, so whatever expectState then reads from the
    // control was given to it again from the items.
    f.list->RecreateWnd();
    Pump();
    expectState("after a new window");

    // A click on a row goes from the control to the items.
    selectEvents = 0;
    // With "x1" gone, row 2 is "x4", which is neither of the two selected items, so the click has
    // to change three items.
    TListItem* target = f.list->Items()[2];
    TRect r = target->DisplayRect(drLabel);
    SendMessageW(f.Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.Left + 5, (r.Top + r.Bottom) / 2));
    SendMessageW(f.Wnd(), WM_LBUTTONUP, 0, MAKELPARAM(r.Left + 5, (r.Top + r.Bottom) / 2));
    Pump();
    EXPECT_TRUE(target->Selected());
    EXPECT_FALSE(items[3]->Selected());
    EXPECT_FALSE(items[7]->Selected());
    EXPECT_EQ(f.list->SelCount(), 1);
    EXPECT_EQ(f.list->Selected(), target);
    EXPECT_EQ(f.list->ItemFocused(), target);
    // At least one event each for the two items that lose the selection and the one that gains it.
    EXPECT_GE(selectEvents, 3);

    // A click on a check box toggles the item's mark.
    TRect bounds = target->DisplayRect(drBounds);
    int y = (bounds.Top + bounds.Bottom) / 2;
    int boxX = -1;
    // Looks for the check box by asking the control what lies under each pixel from the row's left
    // edge, so the test does not depend on the box's size or margin. The first hit is its left
    // edge, and the click goes two pixels further in.
    for (int x = bounds.Left; x < bounds.Left + 40 && boxX < 0; ++x) {
        LVHITTESTINFO hit{};
        hit.pt = {x, y};
        SendMessageW(f.Wnd(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.flags & LVHT_ONITEMSTATEICON)
            boxX = x;
    }
    ASSERT_GE(boxX, 0) << "no check box in the row";
    bool before = target->Checked();
    SendMessageW(f.Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(boxX + 2, y));
    SendMessageW(f.Wnd(), WM_LBUTTONUP, 0, MAKELPARAM(boxX + 2, y));
    Pump();
    EXPECT_NE(target->Checked(), before);
    // Image 1 is expected if the item was ticked before the click, otherwise image 2.
    EXPECT_EQ(f.ControlState(target->Index(), LVIS_STATEIMAGEMASK), static_cast<UINT>(INDEXTOSTATEIMAGEMASK(before ? 1 : 2)));

    // Single selection keeps one item.
    items[3]->SetSelected(true);
    f.list->SetMultiSelect(false);
    EXPECT_EQ(f.list->SelCount(), 1);
    items[7]->SetSelected(true);
    EXPECT_EQ(f.list->SelCount(), 1);
    EXPECT_EQ(f.ControlSelection(), (std::vector<int>{items[7]->Index()}));
}

TEST(ListView, SortingUsesTheCompareCallbackOrOnCompare)
{
    ListFixture f;
    for (int i = 0; i < 6; ++i) {
        TListItem* item = f.list->Items().Add();
        item->SetCaption(L"item " + std::to_wstring(i));
        // For 0 to 5 this works out to i itself, as 7 leaves a remainder of 1 when divided by 6.
        // The data thus starts in ascending order, and the descending sort has to reverse it.
        item->SetData(reinterpret_cast<void*>(static_cast<intptr_t>((i * 7) % 6)));
    }
    f.ShowAndPaint();
    auto order = [&] {
        std::vector<intptr_t> data;
        for (int i = 0; i < f.list->Items().Count(); ++i)
            data.push_back(reinterpret_cast<intptr_t>(f.list->Items()[i]->Data()));
        return data;
    };
    // Descending by data, with the callback's own parameter.
    LPARAM seen = 0;
    f.list->CustomSort(
        [&](TListItem* a, TListItem* b, LPARAM data) {
            seen = data;
            // A negative result puts a first: with 5 in a and 4 in b this gives -1, so larger data
            // comes earlier.
            return static_cast<int>(reinterpret_cast<intptr_t>(b->Data()) - reinterpret_cast<intptr_t>(a->Data()));
        },
        42);
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(order(), (std::vector<intptr_t>{5, 4, 3, 2, 1, 0}));
    // An item's own index must agree with its place in the collection after the move.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.list->Items()[i]->Index(), i);
    EXPECT_EQ(f.ControlText(0, 0), f.list->Items()[0]->Caption());

    // AlphaSort asks OnCompare when assigned, else compares the captions.
    int calls = 0;
    // The result goes back through the compare reference. This order is the reverse of the sort
    // before it, so the items must really move for the next check to hold.
    f.list->OnCompare = [&](TObject*, TListItem* a, TListItem* b, LPARAM, int& compare) {
        ++calls;
        compare = static_cast<int>(reinterpret_cast<intptr_t>(a->Data()) - reinterpret_cast<intptr_t>(b->Data()));
    };
    f.list->AlphaSort();
    EXPECT_GT(calls, 0);
    EXPECT_EQ(order(), (std::vector<intptr_t>{0, 1, 2, 3, 4, 5}));
    f.list->OnCompare = nullptr;
    f.list->AlphaSort();
    EXPECT_EQ(f.list->Items()[0]->Caption(), L"item 0");
    EXPECT_EQ(f.list->Items()[5]->Caption(), L"item 5");
}

TEST(ListView, ColumnsFollowTheHeaderOrderAndKeepItAcrossANewWindow)
{
    ListFixture f;
    f.list->SetFullDrag(true);
    TListItem* item = f.list->Items().Add();
    item->SetCaption(L"name");
    item->SubItems().Add(L"size");
    item->SubItems().Add(L"type");
    f.ShowAndPaint();
    // Entry k of this array is the control's number for the column shown at position k.
    auto controlOrder = [&] {
        std::vector<int> order(3);
        SendMessageW(f.Wnd(), LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order.data()));
        return order;
    };
    // The same list built from the collection: Index is a column's place on the screen, while
    // ControlIndex is its fixed number in the control. The two orders must agree.
    auto collectionOrder = [&] {
        std::vector<int> order;
        for (int i = 0; i < f.list->Columns().Count(); ++i)
            order.push_back(f.list->Columns()[i]->ControlIndex());
        return order;
    };
    TListColumn* type = f.list->Columns()[2];
    type->SetIndex(0);
    EXPECT_EQ(type->Index(), 0);
    // Type is control column 2, and moving it to the front gives 2, 0, 1. The control's columns
    // are reordered, not renumbered.
    EXPECT_EQ(controlOrder(), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(type->Caption(), L"Type");
    // The data slot stays: the moved column still shows the second sub-item.
    EXPECT_EQ(f.ControlText(0, type->ControlIndex()), L"type");

    // The user drags a header: the collection takes the control's new order and the event fires.
    int dragged = 0;
    f.list->OnColumnDragged = [&](TObject*) { ++dragged; };
    // On the screen this reads Size, Type, Name.
    std::vector<int> userOrder{1, 2, 0};
    SendMessageW(f.Wnd(), LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(userOrder.data()));
    HWND header = reinterpret_cast<HWND>(SendMessageW(f.Wnd(), LVM_GETHEADER, 0, 0));
    NMHEADERW nm{};
    nm.hdr.hwndFrom = header;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(header));
    nm.hdr.code = HDN_ENDDRAG;
    nm.iItem = 0;
    // The drag is imitated: the order is set in the control, then the notification a header sends
    // to its parent, the list, is sent by hand. In a real drag the header applies its new order
    // after this notification returns, so the results are read after a Pump.
    SendMessageW(f.Wnd(), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    Pump();
    EXPECT_EQ(dragged, 1);
    EXPECT_EQ(collectionOrder(), userOrder);

    // Position 0 now holds control column 1. Its width has to follow the column through the new
    // window, not the position.
    f.list->Columns()[0]->SetWidth(77);
    f.list->RecreateWnd();
    Pump();
    // The header is a child of the list and was replaced together with it, so the earlier handle
    // is no longer valid.
    header = reinterpret_cast<HWND>(SendMessageW(f.Wnd(), LVM_GETHEADER, 0, 0));
    EXPECT_EQ(controlOrder(), userOrder);
    EXPECT_EQ(f.list->Columns()[0]->Width(), 77);
    EXPECT_EQ(f.ControlText(0, 1), L"size");

    // A click on a header names the column; min and max widths hold.
    TListColumn* clicked = nullptr;
    f.list->OnColumnClick = [&](TObject*, TListColumn* c) { clicked = c; };
    NMLISTVIEW click{};
    click.hdr.hwndFrom = f.Wnd();
    click.hdr.code = LVN_COLUMNCLICK;
    click.iItem = -1;
    click.iSubItem = 2;
    // A list sends its notifications to its parent, so this one goes to the form, and hwndFrom
    // says which control it comes from. iSubItem is a control column number: number 2 stands at
    // position 1 in the present order.
    SendMessageW(f.form->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(clicked, f.list->Columns().FindByControlIndex(2));
    TListColumn* size = f.list->Columns().FindByControlIndex(1);
    // Lowering the maximum cuts the present width at once, from 77 to 60. With a minimum of 50,
    // the request for 10 below is raised to 50.
    size->SetMaxWidth(60);
    EXPECT_EQ(size->Width(), 60);
    size->SetMinWidth(50);
    size->SetWidth(10);
    EXPECT_EQ(size->Width(), 50);
    size->SetSortOrder(soDescending);
    HDITEMW hd{};
    hd.mask = HDI_FORMAT;
    // Header items are addressed by control number too, so 1 is the Size column although it is
    // shown first.
    SendMessageW(header, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&hd));
    EXPECT_TRUE(hd.fmt & HDF_SORTDOWN);

    // Deleting a column renumbers the control columns after it.
    f.list->Columns().Delete(f.list->Columns().FindByControlIndex(1)->Index());
    EXPECT_EQ(f.list->Columns().Count(), 2);
    EXPECT_NE(f.list->Columns().FindByControlIndex(1), nullptr);
    EXPECT_EQ(f.list->Columns().FindByControlIndex(2), nullptr);
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
}

TEST(ListView, FindCaptionAndNextItem)
{
    ListFixture f;
    for (const wchar_t* s : {L"alpha", L"Report", L"beta", L"return", L"re"})
        f.list->Items().Add()->SetCaption(s);
    // From -1, partial, not inclusive, wrapping: the first caption starting with "re" in any case.
    EXPECT_EQ(f.list->FindCaption(-1, L"re", true, false, true), f.list->Items()[1]);
    // Item 1 matches but is passed over as the start of a search that is not inclusive, so
    // "return" is found; the next line includes the start and finds "Report" itself.
    EXPECT_EQ(f.list->FindCaption(1, L"re", true, false, true), f.list->Items()[3]);
    EXPECT_EQ(f.list->FindCaption(1, L"re", true, true, false), f.list->Items()[1]);
    // Only a whole caption counts here, so "re" itself is the match.
    EXPECT_EQ(f.list->FindCaption(3, L"re", false, false, false), f.list->Items()[4]);
    // The search starts at the last item and may not wrap, so nothing is left to look at; with
    // wrapping, the next line reaches item 0, whatever the case of its letters.
    EXPECT_EQ(f.list->FindCaption(4, L"alpha", false, false, false), nullptr);
    EXPECT_EQ(f.list->FindCaption(4, L"ALPHA", false, false, true), f.list->Items()[0]);
    f.list->SetMultiSelect(true);
    f.list->Items()[1]->SetSelected(true);
    f.list->Items()[3]->SetSelected(true);
    // A null start means from the beginning. The start item is left out of the search, so passing
    // in the last result walks through the selection until null comes back.
    TListItem* first = f.list->GetNextItem(nullptr, sdAll, TItemStates{isSelected});
    EXPECT_EQ(first, f.list->Items()[1]);
    EXPECT_EQ(f.list->GetNextItem(first, sdAll, TItemStates{isSelected}), f.list->Items()[3]);
    EXPECT_EQ(f.list->GetNextItem(f.list->Items()[3], sdAll, TItemStates{isSelected}), nullptr);
    // Five items have indexes 0 to 4; one past the end throws and does not return null.
    EXPECT_THROW(f.list->Items()[5], EListError);
}

// Caption editing needs the keyboard focus of the display.
TEST(ListViewFocus, InPlaceEditingIsAcceptedChangedOrRefused)
{
    ListFixture f;
    for (int i = 0; i < 3; ++i)
        f.list->Items().Add()->SetCaption(L"item " + std::to_wstring(i));
    f.ShowAndPaint();
    ASSERT_TRUE(testsupport::TakeForeground(f.form->HandleValue()));
    TListItem* item = f.list->Items()[1];
    std::wstring edited;
    bool cancelled = false;
    f.list->OnEdited = [&](TObject*, TListItem*, std::wstring& s) {
        // Stored before the text is changed, so edited holds what was typed, while the item
        // receives what the handler leaves in s.
        edited = s;
        if (s == L"bad name")
            s = L"good name";
    };
    f.list->OnCancelEdit = [&](TObject*, TListItem*) { cancelled = true; };
    // Runs one whole edit and returns false if it could not begin. The edit window lasts for a
    // single edit, so its handle is fetched each time.
    auto edit = [&](const wchar_t* text, WPARAM key) {
        if (!item->EditCaption())
            return false;
        HWND editor = reinterpret_cast<HWND>(SendMessageW(f.Wnd(), LVM_GETEDITCONTROL, 0, 0));
        if (!editor)
            return false;
        SetWindowTextW(editor, text);
        SendMessageW(editor, WM_KEYDOWN, key, 0);
        // Messages sent directly do not pass through TranslateMessage, so the character that a
        // real key press would produce is sent as well.
        SendMessageW(editor, WM_CHAR, key == VK_RETURN ? L'\r' : 27, 0);
        Pump();
        return true;
    };
    ASSERT_TRUE(edit(L"renamed", VK_RETURN));
    EXPECT_EQ(edited, L"renamed");
    EXPECT_EQ(item->Caption(), L"renamed");
    EXPECT_EQ(f.ControlText(1, 0), L"renamed");
    EXPECT_FALSE(f.list->IsEditing());

    ASSERT_TRUE(edit(L"bad name", VK_RETURN));
    EXPECT_EQ(item->Caption(), L"good name"); // the handler changed the text

    // Cleared because it still holds "bad name"; staying empty shows that a cancelled edit does
    // not reach OnEdited.
    edited.clear();
    ASSERT_TRUE(edit(L"never", VK_ESCAPE));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(edited.empty());
    EXPECT_EQ(item->Caption(), L"good name");

    // Refuses this one item, so the edit of item 0 that follows shows that the answer is taken
    // item by item.
    f.list->OnEditing = [&](TObject*, TListItem* i, bool& allow) { allow = i != item; };
    EXPECT_FALSE(item->EditCaption());
    EXPECT_FALSE(f.list->IsEditing());
    EXPECT_TRUE(f.list->Items()[0]->EditCaption());
    // Ends the running edit, so the refusal after SetReadOnly comes from the setting and not from
    // an edit in progress; the handler itself would still allow item 0.
    f.list->Items()[0]->CancelEdit();
    f.list->SetReadOnly(true);
    EXPECT_FALSE(f.list->Items()[0]->EditCaption());
}

namespace {

// The colour of a client pixel as the window shows it on the display.
COLORREF ShownPixel(HWND Wnd, int X, int Y)
{
    // This is the device context of the client area, so X and Y count from its corner and the
    // pixel read is what has been drawn, not what is still waiting to be painted.
    HDC dc = GetDC(Wnd);
    COLORREF c = GetPixel(dc, X, Y);
    ReleaseDC(Wnd, dc);
    return c;
}

std::wstring SolidBitmapFile(const std::wstring& Name, int Width, int Height, TColor Color)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // The process id keeps test runs at the same time from writing to one file. The temporary path
    // already ends in a backslash. The caller deletes the file.
    std::wstring path = std::wstring(folder) + Name + std::to_wstring(GetCurrentProcessId()) + L".bmp";
    TBitmap bitmap;
    bitmap.SetSize(Width, Height);
    bitmap.Canvas().Brush().SetColor(Color);
    bitmap.Canvas().FillRect(TRect(0, 0, Width, Height));
    bitmap.SaveToFile(path);
    return path;
}

} // namespace

// Typing in the list is answered from the items' captions (the control holds none of its own), and a
// handler or descendant may answer instead; a find request to the window takes the same path.
TEST(ListView, IncrementalSearchAndFindRequestsAreAnsweredFromTheItems)
{
    ListFixture f;
    for (const wchar_t* s : {L"alpha", L"beta", L"Bravo", L"gamma"})
        f.list->Items().Add()->SetCaption(s);
    f.ShowAndPaint();
    SendMessageW(f.Wnd(), WM_CHAR, L'b', 1);
    Pump();
    EXPECT_EQ(f.list->Selected(), f.list->Items()[1]);
    // The control joins letters typed in quick succession. Taken alone, "r" would match no
    // caption, so arriving at "Bravo" shows that the search was for "br".
    SendMessageW(f.Wnd(), WM_CHAR, L'r', 1); // typed at once: "br"
    Pump();
    EXPECT_EQ(f.list->Selected(), f.list->Items()[2]);

    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = L"GAMMA";
    // Starting at -1 searches from the first item. The result is an index, or -1 for no match, and
    // the case of the letters is ignored.
    EXPECT_EQ(SendMessageW(f.Wnd(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 3);
    find.psz = L"gam"; // not partial: no whole caption matches
    EXPECT_EQ(SendMessageW(f.Wnd(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), -1);

    // Starts with a kind that neither check below expects, so a handler that was not called would
    // be noticed.
    TItemFind asked = ifNearest;
    std::wstring text;
    f.list->OnDataFind = [&](TObject*, TItemFind kind, const std::wstring& s, TPoint, const void*, int, TSearchDirection,
                             bool, int& index) {
        asked = kind;
        text = s;
        // Item 0 is "alpha", which no search for "g" or "gam" would find in the captions, so
        // getting it back proves that the handler's answer is used.
        index = 0;
    };
    find.psz = L"gam";
    EXPECT_EQ(SendMessageW(f.Wnd(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 0);
    EXPECT_EQ(asked, ifExactString);
    EXPECT_EQ(text, L"gam");
    // Without the pause, "g" would be added to the "br" typed before.
    Sleep(1100); // the control starts a new search after a pause
    SendMessageW(f.Wnd(), WM_CHAR, L'g', 1);
    Pump();
    EXPECT_EQ(asked, ifPartialString);
    EXPECT_EQ(f.list->Selected(), f.list->Items()[0]);
}

// Without visual styles the sort column's header shows a drawn arrow on its right (with them, the header's
// own sort flags); another column, or no sort order, shows none.
TEST(ListView, SortArrowsInTheHeader)
{
    ListFixture f;
    f.ShowAndPaint();
    HWND header = reinterpret_cast<HWND>(SendMessageW(f.Wnd(), LVM_GETHEADER, 0, 0));
    auto item = [&](int index) {
        HDITEMW hd{};
        hd.mask = HDI_FORMAT | HDI_BITMAP;
        SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&hd));
        return hd;
    };
    // The arrow's middle column: grey at the tip's row for up, at the base's row for down.
    auto greyAt = [](HBITMAP bitmap, bool top) {
        BITMAP info{};
        GetObjectW(bitmap, sizeof(info), &info);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        // The arrow takes half the bitmap's height and is centred. In a bitmap 8 high, rows is 4
        // and first is 2, so the pixels looked at lie in rows 2 and 5.
        int rows = info.bmHeight / 2, first = (info.bmHeight - rows) / 2;
        COLORREF c = GetPixel(dc, info.bmWidth / 2, top ? first : first + rows - 1);
        // A bitmap can be selected into one device context at a time, so it is released here
        // before the next call selects it again.
        SelectObject(dc, old);
        DeleteDC(dc);
        return c == GetSysColor(COLOR_GRAYTEXT);
    };
    bool styled = StyleServices().Enabled();
    f.list->Columns()[1]->SetSortOrder(soAscending);
    HDITEMW sorted = item(1);
    if (styled) {
        EXPECT_TRUE(sorted.fmt & HDF_SORTUP);
    } else {
        ASSERT_TRUE(sorted.fmt & HDF_BITMAP);
        EXPECT_TRUE(sorted.fmt & HDF_BITMAP_ON_RIGHT);
        ASSERT_NE(sorted.hbm, nullptr);
        EXPECT_TRUE(greyAt(sorted.hbm, true));
        EXPECT_TRUE(greyAt(sorted.hbm, true) && greyAt(sorted.hbm, false));
    }
    EXPECT_FALSE(item(0).fmt & (HDF_BITMAP | HDF_SORTUP | HDF_SORTDOWN));
    f.list->Columns()[1]->SetSortOrder(soDescending);
    HDITEMW down = item(1);
    if (!styled) {
        ASSERT_NE(down.hbm, nullptr);
        EXPECT_NE(down.hbm, sorted.hbm);
        BITMAP info{};
        GetObjectW(down.hbm, sizeof(info), &info);
        EXPECT_EQ(info.bmWidth, 8); // at 96 DPI
        // The tip is narrower than the base: one pixel beside the middle is grey at the base only.
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, down.hbm);
        int rows = info.bmHeight / 2, first = (info.bmHeight - rows) / 2;
        // An arrow pointing down has its base in the top row: column 1 is grey there and not in
        // the last row, where just the tip is left.
        EXPECT_EQ(GetPixel(dc, 1, first), GetSysColor(COLOR_GRAYTEXT));
        EXPECT_NE(GetPixel(dc, 1, first + rows - 1), GetSysColor(COLOR_GRAYTEXT));
        SelectObject(dc, old);
        DeleteDC(dc);
    } else {
        EXPECT_TRUE(down.fmt & HDF_SORTDOWN);
    }
    // Taking the order away must clear the bitmap handle as well as the format flags.
    f.list->Columns()[1]->SetSortOrder(soNone);
    EXPECT_FALSE(item(1).fmt & (HDF_BITMAP | HDF_SORTUP | HDF_SORTDOWN));
    EXPECT_EQ(item(1).hbm, nullptr);
}

// The picture is shown behind the items where the style places it, survives a new window, and goes again.
TEST(ListView, BackgroundImageIsShownPlacedAndRemoved)
{
    ListFixture f;
    f.list->Items().Add()->SetCaption(L"one");
    f.ShowAndPaint();
    // At the right bottom, a picture of 40 by 30 covers the last 40 columns and 30 rows. A point 5
    // pixels from both edges is therefore red, and one 60 from the right is not.
    std::wstring red = SolidBitmapFile(L"lvbk", 40, 30, clRed);
    RECT client;
    GetClientRect(f.Wnd(), &client);
    auto shown = [&](int x, int y) {
        // Invalidates with erasing and paints at once, so the pixel read belongs to the present
        // background and not to an earlier one.
        InvalidateRect(f.Wnd(), nullptr, TRUE);
        UpdateWindow(f.Wnd());
        return ShownPixel(f.Wnd(), x, y);
    };
    COLORREF plain = shown(client.right - 5, client.bottom - 5);
    // If the plain background were already red, the checks below would prove nothing.
    ASSERT_NE(plain, RGB(255, 0, 0));

    ASSERT_TRUE(f.list->SetBackgroundImage(red, bisRightBottom));
    EXPECT_EQ(shown(client.right - 5, client.bottom - 5), RGB(255, 0, 0));
    EXPECT_EQ(shown(client.right - 60, client.bottom - 5), plain);
    ASSERT_TRUE(f.list->SetBackgroundImage(red, bisTiled));
    EXPECT_EQ(shown(client.right - 60, client.bottom - 45), RGB(255, 0, 0));
    f.list->RecreateWnd();
    f.ShowAndPaint();
    EXPECT_EQ(shown(client.right - 60, client.bottom - 45), RGB(255, 0, 0));

    // Scrolling moves the items, not the picture.
    ASSERT_TRUE(f.list->SetBackgroundImage(red, bisRightBottom));
    // Makes the rows overflow the client area, so there is something to scroll. The scroll bar
    // narrows the client area, which is why its rectangle is read again before the next pixels.
    for (int i = 0; i < 100; ++i)
        f.list->Items().Add()->SetCaption(L"more");
    f.ShowAndPaint();
    UpdateWindow(f.Wnd());
    SendMessageW(f.Wnd(), WM_VSCROLL, SB_LINEDOWN, 0);
    SendMessageW(f.Wnd(), WM_VSCROLL, SB_LINEDOWN, 0);
    UpdateWindow(f.Wnd());
    GetClientRect(f.Wnd(), &client);
    // Read with ShownPixel on purpose: shown would repaint everything and hide a picture that had
    // been scrolled along with the items. The point 35 above the bottom lies just over the 30 rows
    // of the picture, where scrolled remains would appear.
    EXPECT_EQ(ShownPixel(f.Wnd(), client.right - 5, client.bottom - 5), RGB(255, 0, 0));
    EXPECT_NE(ShownPixel(f.Wnd(), client.right - 5, client.bottom - 35), RGB(255, 0, 0));

    // A picture that cannot be loaded returns false and leaves the present one in place.
    EXPECT_FALSE(f.list->SetBackgroundImage(red + L".missing", bisLeftTop));
    EXPECT_EQ(f.list->BackgroundImage(), red);
    f.list->ClearBackgroundImage();
    EXPECT_EQ(shown(client.right - 60, client.bottom - 45), plain);
    DeleteFileW(red.c_str());
}

// Pressing on an item and moving the mouse past the drag threshold starts a drag, reported with the item
// and the button.
TEST(ListViewPointer, DraggingAnItemIsReportedWithItsButton)
{
    ListFixture f;
    for (const wchar_t* s : {L"one", L"two"})
        f.list->Items().Add()->SetCaption(s);
    f.ShowAndPaint();
    std::vector<std::pair<TListItem*, TMouseButton>> drags;
    f.list->OnBeginDrag = [&](TObject*, TListItem* item, TMouseButton button) { drags.emplace_back(item, button); };
    // LVM_GETITEMRECT reads the wanted part from the left field, then overwrites the structure
    // with that part's rectangle.
    RECT r{LVIR_LABEL};
    SendMessageW(f.Wnd(), LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    POINT p{r.left + 10, (r.top + r.bottom) / 2};
    // The pointer works in screen coordinates, while the item's rectangle is relative to the list.
    ClientToScreen(f.Wnd(), &p);
    POINT saved;
    GetCursorPos(&saved);
    for (auto [down, up, button] : {std::tuple{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, mbLeft},
                                    std::tuple{MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, mbRight}}) {
        size_t before = drags.size();
        DragWithButton(p, down, up);
        // Each button must add exactly one report; stopping here otherwise also keeps back() from
        // being called on an empty vector.
        ASSERT_EQ(drags.size(), before + 1);
        EXPECT_EQ(drags.back().first, f.list->Items()[1]);
        EXPECT_EQ(drags.back().second, button);
    }
    SetCursorPos(saved.x, saved.y);
}

// Inserting items before the selection moves the items' states; the control, which keeps states by
// position, is cleared and given them again: a few selected items (cleared one by one) and a large
// selection (cleared all at once) come out the same.
TEST(ListView, StatesSurviveAddingItemsForSmallAndLargeSelections)
{
    for (int selected : {3, 100}) {
        ListFixture f;
        f.list->SetMultiSelect(true);
        for (int i = 0; i < 300; ++i)
            f.list->Items().Add()->SetCaption(L"item " + std::to_wstring(i));
        f.ShowAndPaint();
        std::vector<int> want;
        for (int i = 0; i < selected; ++i) {
            // Selects every second item, up to index 198 for the larger case, which stays within
            // the 300 items. The focus goes to item 5, an unselected one, so focus and selection
            // are checked apart.
            f.list->Items()[i * 2]->SetSelected(true);
            want.push_back(i * 2);
        }
        f.list->Items()[5]->SetFocused(true);
        // Three insertions at the front move every earlier item down by three: a selection of 0,
        // 2, 4 becomes 3, 5, 7, and the focus goes from 5 to 8.
        for (int i = 0; i < 3; ++i)
            f.list->Items().Insert(0)->SetCaption(L"first");
        for (int& index : want)
            index += 3;
        f.ShowAndPaint();
        EXPECT_EQ(f.ControlSelection(), want) << selected;
        EXPECT_EQ(SendMessageW(f.Wnd(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 8) << selected;
        EXPECT_EQ(f.list->SelCount(), selected);
    }
}
