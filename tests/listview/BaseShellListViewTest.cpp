// The base shell list view on a real window over the files of the test's folder: what the control shows
// is read back through LVM_GETITEMTEXTW and LVM_GETITEMSTATE; clicks and keys go to the control as the
// window messages the system sends for them.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Forms.h"
#include "classlib/JPEG.h"
#include "coupling/KivSelectionList.h"
#include "threading/Kiv.Shell.Thumbnail.h"
#include "threading/ThreadPool.h"
#include "shell/KivItemIdList.h"
#include "support/Foreground.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace navora;

namespace {

// The rows stand in the order AddItems adds them, and the tests address them by index: 0 folder, 1
// red.txt, 2 green.txt, 3 blue.txt, 4 Report 2.txt, 5 report 10.txt. Inserting a name in the
// middle shifts the expected rows of nearly every test below. The temp folder is the first member
// and so is destroyed last, after the form and its view are gone.
struct WindowFixture {
    testsupport::TempFolder temp;
    classlib::TForm* form;
    TKivBaseShellListView* view;
    IItemIdListPtr folder;

    WindowFixture()
    {
        classlib::Application().Initialize();
        for (const wchar_t* name : {L"red.txt", L"green.txt", L"blue.txt", L"Report 2.txt", L"report 10.txt"})
            temp.MakeFile(name, "content");
        temp.MakeFolder(L"folder");
        folder = TKivItemIdList::Create(temp.Str());
        form = new classlib::TForm(nullptr);
        form->SetClientWidth(700);
        form->SetClientHeight(300);
        view = new TKivBaseShellListView(form);
        view->SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
        view->SetParent(form);
        view->SetAlign(classlib::alClient);
        view->SetMultiSelect(true);
        view->SetRootFolder(folder.Get());
        AddItems();
        form->Show();
        Pump();
    }
    // The view was created with the form as its owner, so freeing the form ends both; this runs
    // before the members, among them the temp folder, are destroyed.
    ~WindowFixture() { classlib::Free(form); }

    // Builds the rows by hand from the paths instead of letting the view list the folder, so their
    // order is fixed and a file made later does not appear by itself. Only the subfolder gets the
    // folder flag, and the sort test expects that row ahead of the files.
    void AddItems()
    {
        view->Items().BeginUpdate();
        for (const wchar_t* name : {L"folder", L"red.txt", L"green.txt", L"blue.txt", L"Report 2.txt", L"report 10.txt"}) {
            auto* item = static_cast<TKivShellListItem*>(view->Items().Add());
            item->SetAbsoluteItemIdList(TKivItemIdList::Create(temp.Str() + L"\\" + name));
            if (std::wstring(name) == L"folder")
                item->SetFlags(TKivShellListItem::kFolder);
        }
        view->Items().EndUpdate();
    }
    void Pump() { classlib::Application().ProcessMessages(); }
    HWND Wnd() { return view->Handle(); }
    // Asks the control, not the item, so the answer takes the same way as the text that is drawn.
    // The column is the control's own index; a position in Columns() has to be translated with
    // ControlIndex() first. Text beyond 259 characters is cut, and a row that does not answer
    // gives an empty string.
    std::wstring Text(int pItem, int pControlColumn = 0)
    {
        wchar_t text[260] = {};
        LVITEMW item{};
        item.iSubItem = pControlColumn;
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(Wnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(pItem), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    // The selection state the control draws for the row (its state image).
    int StateImage(int pItem)
    {
        UINT state = static_cast<UINT>(
            SendMessageW(Wnd(), LVM_GETITEMSTATE, static_cast<WPARAM>(pItem), LVIS_STATEIMAGEMASK));
        // The state image number sits in bits 12 to 15 and counts from one, with zero for no
        // image. A state of 0x2000 gives 2 and returns 1; a row without a box returns -1. The
        // result compares directly with TKivSelectionState.
        return static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12) - 1;
    }
    // A left click on the row's check box, found by the control's own hit test.
    bool ClickCheckBox(int pItem)
    {
        RECT r{};
        // LVM_GETITEMRECT reads the left field as the part of the row that is wanted and then
        // overwrites the whole rectangle.
        r.left = LVIR_BOUNDS;
        SendMessageW(Wnd(), LVM_GETITEMRECT, static_cast<WPARAM>(pItem), reinterpret_cast<LPARAM>(&r));
        // Walks at most 40 pixels from the left edge along the middle line of the row and clicks
        // the first point that the control reports as this row's state icon. With no such point
        // nothing is clicked and the result is false, so callers assert it.
        for (int x = r.left; x < r.left + 40; ++x) {
            LVHITTESTINFO hit{};
            hit.pt = {x, (r.top + r.bottom) / 2};
            if (SendMessageW(Wnd(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == pItem &&
                (hit.flags & LVHT_ONITEMSTATEICON)) {
                SendMessageW(Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(hit.pt.x, hit.pt.y));
                SendMessageW(Wnd(), WM_LBUTTONUP, 0, MAKELPARAM(hit.pt.x, hit.pt.y));
                Pump();
                return true;
            }
        }
        return false;
    }
    // The messages go straight to the view's window, whichever window has the keyboard focus. The
    // key-up value sets the two top bits, which mark a key that was down and is now released.
    void Key(WPARAM pKey)
    {
        SendMessageW(Wnd(), WM_KEYDOWN, pKey, 0);
        SendMessageW(Wnd(), WM_KEYUP, pKey, 0xC0000000);
        Pump();
    }
    // The client area as a 24-bit BMP file, when the run asks for pictures (NAVORA_SCREENSHOT_DIR).
    void Picture(const std::wstring& pName)
    {
        const wchar_t* dir = _wgetenv(L"NAVORA_SCREENSHOT_DIR");
        if (!dir)
            return;
        // The copy below takes what is on the window at that moment, so everything is painted
        // first, without waiting for a later paint message.
        RedrawWindow(Wnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump();
        RECT r{};
        GetClientRect(Wnd(), &r);
        HDC window = GetDC(Wnd());
        HDC memory = CreateCompatibleDC(window);
        BITMAPINFO info{};
        // A positive height makes a bottom-up bitmap, the row order a BMP file uses, so the bits
        // can be written out without turning them over.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, r.bottom, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, r.right, r.bottom, window, 0, 0, SRCCOPY);
        // GDI may still hold the copy in its batch; the bits are read directly below, so it has to
        // be carried out first.
        GdiFlush();
        // Each row of a 24-bit bitmap is padded to a multiple of four bytes. A width of 701 needs
        // 2103 bytes, and (2103 + 3) & ~3 gives 2104; a width of 700 needs 2100 and stays so.
        const DWORD stride = ((static_cast<DWORD>(r.right) * 3 + 3) & ~3u), size = stride * static_cast<DWORD>(r.bottom);
        const DWORD headers = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
        BITMAPFILEHEADER file{0x4D42, headers + size, 0, 0, headers};
        std::ofstream out(std::filesystem::path(std::wstring(dir) + L"\\" + pName + L".bmp"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(&file), sizeof file);
        out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
        out.write(static_cast<const char*>(bits), size);
        // The bitmap has to leave the memory context before it is deleted, since GDI does not
        // delete a bitmap that is still selected.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(Wnd(), window);
    }
};

} // namespace

TEST(BaseShellListView, RowsShowTheItemsTextsLoadedWhenPaintedAndSortByColumnClick)
{
    WindowFixture f;
    // The control asks for the texts; each item loads its name and columns then.
    EXPECT_EQ(f.Text(1), TKivItemIdList::Create(f.temp.Str() + L"\\red.txt")->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder));
    // Finds the size column by its shell column id, so the test does not depend on the order of
    // the columns. The assertion below rejects both -1, when there is none, and 0, which is the
    // caption's column.
    const int size = [&] {
        for (int i = 0; i < f.view->Columns().Count(); ++i)
            if (f.view->Columns()[i]->ShColumnId() == TShellColumns::Size())
                return i;
        return -1;
    }();
    ASSERT_GT(size, 0);
    TNavora navigator(TKivItemIdList::Create(f.temp.Str() + L"\\red.txt").Get());
    EXPECT_EQ(f.Text(1, f.view->Columns()[size]->ControlIndex()), navigator.GetColumnText(TShellColumns::Size(), false));

    f.view->SetSortColumn(0);
    f.Pump();
    std::vector<std::wstring> shown;
    for (int i = 0; i < f.view->Items().Count(); ++i)
        shown.push_back(f.Text(i));
    // Whether names show their extension depends on the Explorer's settings, so the expected names
    // follow what the control shows. Row 1 is read after the sort, but every file here ends in
    // .txt, so any of them would do.
    const std::wstring ext = f.Text(1).size() > 4 && f.Text(1).substr(f.Text(1).size() - 4) == L".txt" ? L".txt" : L"";
    // The order is that of the shell: the folder first, case ignored, and digits compared as
    // numbers, which puts "Report 2" before "report 10". A plain character comparison would put
    // the 10 before the 2.
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"folder", L"blue" + ext, L"green" + ext, L"red" + ext,
                                                L"Report 2" + ext, L"report 10" + ext}));
    // The header shows the arrow of the sort column.
    HWND header = reinterpret_cast<HWND>(SendMessageW(f.Wnd(), LVM_GETHEADER, 0, 0));
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_TRUE(item.fmt & HDF_SORTUP);
    // Setting the column that is already sorted turns the direction round, so the last name comes
    // to the top, ahead of the folder too.
    f.view->SetSortColumn(0);
    f.Pump();
    EXPECT_EQ(f.Text(0), L"report 10" + ext);
    SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_TRUE(item.fmt & HDF_SORTDOWN);
    f.Picture(L"report");
}

TEST(BaseShellListView, FullRefreshDrawsTheSortArrowAgainLater)
{
    WindowFixture f;
    f.view->SetSortColumn(0);
    f.Pump();
    HWND header = reinterpret_cast<HWND>(SendMessageW(f.Wnd(), LVM_GETHEADER, 0, 0));
    auto format = [&] {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return item.fmt;
    };
    ASSERT_TRUE(format() & HDF_SORTUP);

    f.view->FullRefresh();
    // The arrow is taken away right after the refresh: only the delayed redraw brings it back.
    HDITEMW plain{};
    plain.mask = HDI_FORMAT;
    // Only the two arrow bits are cleared from the current format; the alignment and text bits go
    // back as they were.
    plain.fmt = format() & ~(HDF_SORTUP | HDF_SORTDOWN);
    SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&plain));
    // Without this check the wait below could succeed on an arrow that had never gone away.
    ASSERT_FALSE(format() & HDF_SORTUP);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return (format() & HDF_SORTUP) != 0; }, 2000));
}

TEST(BaseShellListView, ChangeDelayReportsABurstOnceAndZeroReportsEveryChange)
{
    struct Case {
        int delay;
        // Three key presses with two changes each make 6 reports when there is no delay; with 200
        // ms the whole burst ends in 1.
        int expectedReports;
    };
    // Each move deselects one row and selects the next: two changes.
    for (const Case c : {Case{0, 6}, Case{200, 1}}) {
        WindowFixture f;
        f.view->SetChangeDelay(c.delay);
        std::vector<std::wstring> reports;
        std::vector<ULONGLONG> times;
        // The id list may be null, for instance between the deselecting of one row and the
        // selecting of the next, and is then recorded as "<nil>".
        f.view->OnSelectionChanged = [&](classlib::TObject*, IItemIdList* id) {
            reports.push_back(id ? id->Name() : L"<nil>");
            times.push_back(GetTickCount64());
        };
        // The arrow keys move from the focused row, so row 1 gets the focus as well as the
        // selection. Reports that have come in for this starting state are then cleared and do not
        // count.
        f.view->Items()[1]->SetFocused(true);
        f.view->Items()[1]->SetSelected(true);
        f.Pump();
        reports.clear();
        times.clear();
        const ULONGLONG start = GetTickCount64();
        // Three changes by keyboard within a few milliseconds (each arrow moves the selection one row).
        for (int i = 0; i < 3; ++i)
            f.Key(VK_DOWN);
        // Long enough for a late timer on a loaded machine, and for a second (wrong) report to show up.
        testsupport::PumpUntil([&] { return GetTickCount64() - start > 1200; }, 2000);
        ASSERT_EQ(static_cast<int>(reports.size()), c.expectedReports) << c.delay;
        // The last report has to carry the final selection: from row 1 the three presses lead over
        // 2 and 3 to 4, which is "Report 2.txt".
        EXPECT_NE(reports.back().find(L"Report 2"), std::wstring::npos) << c.delay; // three rows down from "red"
        if (c.delay > 0) {
            // The lower limit lies 50 ms under the delay, because the tick count moves in steps of
            // several milliseconds. The upper limit stays below the 1200 ms for which the test
            // watches.
            EXPECT_GE(times.back() - start, 150u);
            EXPECT_LT(times.back() - start, 1000u);
        }
    }
}

TEST(BaseShellListView, IsItemSelectedFindCaptionAndTheSmallIconSwitch)
{
    WindowFixture f;
    f.view->Items()[2]->SetSelected(true);
    struct Case {
        int index;
        bool selected;
    };
    // An index just before the first row or just past the last one has to answer false rather than
    // fail.
    for (const Case c : {Case{-1, false}, Case{0, false}, Case{2, true}, Case{f.view->Items().Count(), false}})
        EXPECT_EQ(f.view->IsItemSelected(c.index), c.selected) << c.index;
    f.Text(0); // captions come with painting
    for (int i = 0; i < f.view->Items().Count(); ++i)
        f.Text(i);
    // The search starts after the given index, so -1 begins with row 0, and a start at 1 passes
    // over "red" itself and reaches row 4. The third argument allows a match on the beginning of a
    // caption, the last one lets the search go on from the top.
    classlib::TListItem* found = f.view->FindCaption(-1, L"re", true, false, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Index(), 1); // "red", before "Report 2"
    found = f.view->FindCaption(1, L"re", true, false, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Caption().substr(0, 8), L"Report 2");
    found = f.view->FindCaption(5, L"RED", true, false, true); // wraps
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Index(), 1);
    EXPECT_EQ(f.view->FindCaption(0, L"re", false, false, false), nullptr); // whole captions only

    f.view->SetViewStyle(classlib::vsIcon);
    f.Pump();
    EXPECT_EQ(f.view->Items().Count(), 6);
    f.Picture(L"icons");
    // Unlike the change to the icon view above, which keeps all six rows, this one removes them
    // from the view and from the control.
    f.view->SetViewStyle(classlib::vsSmallIcon);
    EXPECT_TRUE(f.view->IsEmpty());
    EXPECT_EQ(SendMessageW(f.Wnd(), LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST(BaseShellListView, CheckBoxesAutoCheckSelectAndTheGroupClick)
{
    WindowFixture f;
    f.view->SetCheckMode(TKivCheckMode::AutoCheckSelect);
    EXPECT_TRUE(f.view->Checkboxes());
    f.Pump();
    EXPECT_EQ(f.StateImage(1), static_cast<int>(TKivSelectionState::ssUnChecked));
    // Selecting checks, deselecting unchecks.
    f.view->Items()[1]->SetSelected(true);
    f.Pump();
    EXPECT_EQ(f.StateImage(1), static_cast<int>(TKivSelectionState::ssChecked));
    f.view->Items()[1]->SetSelected(false);
    f.Pump();
    EXPECT_EQ(f.StateImage(1), static_cast<int>(TKivSelectionState::ssUnChecked));
    // Checking selects.
    f.view->Items()[3]->SetChecked(true);
    EXPECT_TRUE(f.view->Items()[3]->Selected());
    f.view->ClearSelection();
    f.Pump();

    // Simple mode: a click on the box of one of several selected items sets all of them.
    f.view->SetCheckMode(TKivCheckMode::Simple);
    std::vector<int> reported;
    // Called once for each row whose state changes, so the length of the list shows how many rows
    // a click really altered.
    f.view->OnCheckStateChanged = [&](classlib::TObject*, int i, const std::wstring&, TKivSelectionState) {
        reported.push_back(i);
    };
    for (int i : {1, 2, 4})
        f.view->Items()[i]->SetSelected(true);
    // Row 4 is checked beforehand so that the selection is mixed. The click on row 2 must give its
    // new state to the others; toggling each row by itself would uncheck row 4.
    f.view->Items()[4]->SetChecked(true);
    reported.clear();
    f.Pump();
    ASSERT_TRUE(f.ClickCheckBox(2));
    for (int i : {1, 2, 4})
        EXPECT_EQ(f.StateImage(i), static_cast<int>(TKivSelectionState::ssChecked)) << i;
    EXPECT_EQ(f.StateImage(3), static_cast<int>(TKivSelectionState::ssUnChecked));
    EXPECT_EQ(reported.size(), 2u); // 4 was checked already
    // A click on an item outside the selection toggles only that one.
    ASSERT_TRUE(f.ClickCheckBox(5));
    EXPECT_EQ(f.StateImage(5), static_cast<int>(TKivSelectionState::ssChecked));
    EXPECT_EQ(f.StateImage(1), static_cast<int>(TKivSelectionState::ssChecked));
    // Space on the focused, selected item: all selected ones follow it.
    f.view->Items()[2]->SetFocused(true);
    f.Key(VK_SPACE);
    for (int i : {1, 2, 4})
        EXPECT_EQ(f.StateImage(i), static_cast<int>(TKivSelectionState::ssUnChecked)) << i;
    EXPECT_EQ(f.StateImage(5), static_cast<int>(TKivSelectionState::ssChecked));
    // A disabled item is never toggled.
    f.view->Items()[0]->SetStateIndex(static_cast<int>(TKivSelectionState::ssDisabled));
    // With nothing selected, the click can only concern row 0 itself.
    f.view->ClearSelection();
    ASSERT_TRUE(f.ClickCheckBox(0));
    EXPECT_EQ(f.StateImage(0), static_cast<int>(TKivSelectionState::ssDisabled));
    f.Picture(L"checkboxes");
}

TEST(BaseShellListView, ThumbnailsAreCroppedAndCentredWithoutScaling)
{
    // Each source pixel holds its own coordinates, so the cell shows where every pixel went.
    auto source = [](int w, int h) {
        auto bitmap = std::make_unique<classlib::TBitmap>(w, h);
        for (int y = 0; y < h; ++y) {
            auto* row = static_cast<std::uint32_t*>(bitmap->ScanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = 0xFF000000u | (static_cast<std::uint32_t>(x) << 8) | static_cast<std::uint32_t>(y);
        }
        return bitmap;
    };
    // A COLORREF keeps red in its lowest byte, while a bitmap pixel keeps blue there, so the three
    // parts are put together anew with full alpha.
    const std::uint32_t window = 0xFF000000u | (GetRValue(classlib::ColorToRGB(classlib::clWindow)) << 16) |
                                 (GetGValue(classlib::ColorToRGB(classlib::clWindow)) << 8) |
                                 GetBValue(classlib::ColorToRGB(classlib::clWindow));
    auto pixel = [](classlib::TBitmap& b, int x, int y) { return static_cast<std::uint32_t*>(b.ScanLine(y))[x]; };
    auto from = [](int x, int y) { return 0xFF000000u | (static_cast<std::uint32_t>(x) << 8) | static_cast<std::uint32_t>(y); };

    auto wide = source(200, 100);
    auto cell = FitThumbnailToCell(*wide, 96, 96, classlib::clWindow, classlib::clNone);
    ASSERT_EQ(cell->Width(), 96);
    ASSERT_EQ(cell->Height(), 96);
    // The crop is centred across and keeps the bottom rows: (200 - 96) / 2 = 52 columns go on the
    // left and 100 - 96 = 4 rows at the top. Cell pixel 95,95 is therefore source pixel 147,99.
    EXPECT_EQ(pixel(*cell, 0, 0), from(52, 4));
    EXPECT_EQ(pixel(*cell, 95, 95), from(147, 99));
    EXPECT_EQ(pixel(*cell, 40, 50), from(92, 54));

    auto small = source(50, 40);
    cell = FitThumbnailToCell(*small, 96, 96, classlib::clWindow, classlib::clNone);
    // A smaller picture stands on the bottom edge, centred across: (96 - 50) / 2 = 23 columns on
    // its left and 96 - 40 = 56 rows above. Its last pixel 49,39 lands on 72,95.
    EXPECT_EQ(pixel(*cell, 30, 55), window);  // 56 rows above it
    EXPECT_EQ(pixel(*cell, 23, 56), from(0, 0));
    EXPECT_EQ(pixel(*cell, 22, 70), window);  // 23 columns on its left
    EXPECT_EQ(pixel(*cell, 72, 95), from(49, 39));
    EXPECT_EQ(pixel(*cell, 73, 95), window);  // and 23 on its right

    auto framed = FitThumbnailToCell(*small, 96, 96, classlib::clWindow, classlib::clRed);
    // A frame colour other than clNone colours the outer edge of the cell; the picture inside
    // keeps its place.
    EXPECT_EQ(pixel(*framed, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(*framed, 95, 50), 0xFFFF0000u);
    EXPECT_EQ(pixel(*framed, 23, 56), from(0, 0));
}

TEST(BaseShellListView, ThumbnailModeStoresDeliveredPicturesInTheThumbnailList)
{
    WindowFixture f;
    f.view->SetThumbnails(true);
    EXPECT_EQ(f.view->ViewStyle(), classlib::vsIcon);
    EXPECT_TRUE(f.view->Thumbnails());
    EXPECT_EQ(f.view->LargeImages(), &f.view->ThumbnailImages());
    int updated = 0;
    // The handler receives the picture already fitted to the cell: the sources below are 60 to 110
    // pixels wide, yet each one arrives with a width of 96.
    f.view->OnThumbnailUpdated = [&](classlib::TObject*, classlib::TListItem*, classlib::TBitmap*& b) {
        ++updated;
        EXPECT_EQ(b->Width(), 96);
    };
    // Missing bitmaps and indexes past the end are dropped.
    f.view->ThumbnailReady(nullptr, 0, f.view->Items()[1]);
    // The list is still empty, so only index 0 would be accepted; 5 would leave a gap.
    f.view->ThumbnailReady(new classlib::TBitmap(10, 10), 5, f.view->Items()[1]);
    EXPECT_EQ(f.view->ThumbnailImages().Count(), 0);
    for (int i = 0; i < f.view->Items().Count(); ++i) {
        // The sizes run from 60 x 120 to 110 x 70, so some pictures are cropped in height, some in
        // width, and some have room to spare. They are passed on without being freed here.
        auto* picture = new classlib::TBitmap(60 + 10 * i, 120 - 10 * i);
        picture->Canvas().Brush().SetColor(static_cast<classlib::TColor>(0x2080F0 + i * 0x101010));
        picture->Canvas().FillRect({0, 0, picture->Width(), picture->Height()});
        f.view->ThumbnailReady(picture, i, f.view->Items()[i]);
    }
    EXPECT_EQ(f.view->ThumbnailImages().Count(), f.view->Items().Count());
    EXPECT_EQ(updated, f.view->Items().Count());
    EXPECT_EQ(f.view->Items()[3]->ImageIndex(), 3);
    f.Pump();
    f.Picture(L"thumbnails");
    // Another style leaves thumbnail mode.
    f.view->SetViewStyle(classlib::vsReport);
    EXPECT_FALSE(f.view->Thumbnails());
    EXPECT_NE(f.view->LargeImages(), &f.view->ThumbnailImages());
}

TEST(BaseShellListView, ALinkedViewTellsTheLinkItsSelectionAndFollowsIt)
{
    WindowFixture f;
    auto* link = new TKivShellLink(f.form);
    f.view->SetShellLink(link);
    EXPECT_EQ(link->ShellControlCount(), 1);
    // Without a delay the link knows the selection as soon as it changes, and the test can read it
    // without pumping messages.
    f.view->SetChangeDelay(0);
    f.view->Items()[2]->SetSelected(true);
    ASSERT_NE(link->CurrentFileItemIdList(), nullptr);
    EXPECT_EQ(link->CurrentFileItemIdList()->Name(), f.view->Items()[2]->Caption());

    // Another control of the link selects a file of this folder: the view selects it too.
    IItemIdListPtr blue = TKivItemIdList::Create(f.temp.Str() + L"\\blue.txt");
    // The call takes the folder and only the last part of the file's id list, which is relative to
    // that folder, not the absolute list.
    f.view->ShellControl()->LinkFileChanged(f.folder.Get(), blue->GetLastPart().Get());
    ASSERT_NE(f.view->Selected(), nullptr);
    EXPECT_EQ(f.view->Selected()->Index(), 3);

    // Check boxes in selection-list mode keep the state in the link's selection list.
    f.view->SetCheckMode(TKivCheckMode::SelectionList);
    auto* item = static_cast<TKivCheckableListItem*>(f.view->Items()[1]);
    item->SetChecked(true);
    bool below = false;
    EXPECT_EQ(link->SelectionList()->IsPIDLSelected(item->AbsoluteItemIdList().Get(), below),
              TKivSelectionState::ssChecked);
    item->SetChecked(false);
    // Any state other than checked will do, because a list may tell an entry that is absent from
    // one that is unchecked.
    EXPECT_NE(link->SelectionList()->IsPIDLSelected(item->AbsoluteItemIdList().Get(), below),
              TKivSelectionState::ssChecked);

    // The link goes first: the view forgets it.
    classlib::Free(link);
    EXPECT_EQ(f.view->ShellLink(), nullptr);
    // A view that still held the freed link would reach for it here.
    f.view->Items()[4]->SetSelected(true); // no link to tell
}

// Editing a caption ends when the view loses the focus, which another test's window can take: the suite runs
// alone and takes the foreground.
TEST(BaseShellListViewFocus, InPlaceRenameRenamesTheFileAndAFailedOneEditsAgain)
{
    WindowFixture f;
    ASSERT_TRUE(testsupport::TakeForeground(f.form->HandleValue()));
    f.view->SetFocus();
    std::vector<std::wstring> renamed;
    f.view->OnOperation = [&](classlib::TObject*, TKivShellOperations op, const classlib::TStrings& files,
                              const std::wstring& destination) {
        // Rows the handler records are renames that succeeded; the refused name further down must
        // not add one.
        EXPECT_TRUE(op.Contains(sopRename));
        renamed.push_back(files[0] + L" -> " + destination);
    };
    f.view->Items()[1]->SetSelected(true); // red.txt
    f.Text(1);
    f.view->EditSelected();
    HWND editor = reinterpret_cast<HWND>(SendMessageW(f.Wnd(), LVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(editor, nullptr);
    // 10 ms after editing starts the name without its extension is selected.
    testsupport::PumpUntil([&] {
        DWORD from = 0, to = 0;
        SendMessageW(editor, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        return from == 0 && to == 3;
    }, 2000);
    DWORD from = 0, to = 0;
    SendMessageW(editor, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    const std::wstring shown = f.Text(1);
    if (shown == L"red.txt") {
        EXPECT_EQ(to, 3u);
    }
    // The new text has to match what the editor shows: with hidden extensions only the bare name
    // is typed, and the file still has to end up as crimson.txt.
    SetWindowTextW(editor, shown == L"red.txt" ? L"crimson.txt" : L"crimson");
    SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 0);
    f.Pump();
    EXPECT_TRUE(std::filesystem::exists(f.temp.Path() / L"crimson.txt"));
    EXPECT_FALSE(std::filesystem::exists(f.temp.Path() / L"red.txt"));
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_NE(renamed[0].find(L"red.txt -> "), std::wstring::npos) << renamed[0];
    EXPECT_NE(renamed[0].find(L"crimson.txt"), std::wstring::npos) << renamed[0];
    EXPECT_EQ(f.Text(1).substr(0, 7), L"crimson");

    // A name the file system refuses: the old name stays and editing starts again.
    f.view->EditSelected();
    editor = reinterpret_cast<HWND>(SendMessageW(f.Wnd(), LVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(editor, nullptr);
    // Windows does not allow angle brackets in a file name, so the rename fails without any
    // preparation on the disk.
    SetWindowTextW(editor, L"bad<name>.txt");
    SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 0);
    f.Pump();
    EXPECT_TRUE(std::filesystem::exists(f.temp.Path() / L"crimson.txt"));
    EXPECT_EQ(f.Text(1).substr(0, 7), L"crimson");
    // The new editor does not have to be there when the key message returns, so the test pumps
    // until the control reports one.
    EXPECT_TRUE(testsupport::PumpUntil(
        [&] { return SendMessageW(f.Wnd(), LVM_GETEDITCONTROL, 0, 0) != 0; }, 2000));
    EXPECT_EQ(renamed.size(), 1u);
}

namespace {

// A view that records which menu it was asked for, and where.
class TMenuView : public TKivBaseShellListView {
public:
    using TKivBaseShellListView::TKivBaseShellListView;
    std::vector<std::wstring> asked;
    // Notes the selected row and the point and opens no menu, so the test goes on without anyone
    // having to close one.
    std::wstring ShowContextMenu(const classlib::TPoint& p) override
    {
        asked.push_back(L"item " + std::to_wstring(Selected() ? Selected()->Index() : -1) + L" at " +
                        std::to_wstring(p.X) + L"," + std::to_wstring(p.Y));
        return {};
    }
    bool ShowBackgroundMenu(const classlib::TPoint&) override
    {
        asked.push_back(L"background");
        return true;
    }
};

} // namespace

TEST(BaseShellListView, ContextMenusGoToTheItemOrTheBackgroundAndTheWindowTakesDrops)
{
    WindowFixture f;
    auto* view = new TMenuView(f.form);
    view->SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
    view->SetParent(f.form);
    view->SetAlign(classlib::alClient);
    view->SetRootFolder(f.folder.Get());
    // Both views fill the form; the fixture's own is hidden so that the new one gets the client
    // area.
    f.view->SetVisible(false);
    auto* item = static_cast<TKivShellListItem*>(view->Items().Add());
    item->SetAbsoluteItemIdList(TKivItemIdList::Create(f.temp.Str() + L"\\red.txt"));
    f.Pump();
    HWND wnd = view->Handle();
    EXPECT_TRUE(view->OleDragDrop()); // registered as a drop target
    view->Items()[0]->SetSelected(true);

    RECT r{};
    r.left = LVIR_LABEL;
    SendMessageW(wnd, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    POINT onItem{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The view has a single row, so 60 pixels under its label there is only background.
    POINT below{onItem.x, r.bottom + 60};
    // WM_CONTEXTMENU carries screen coordinates, while the item rectangle is in client
    // coordinates.
    ClientToScreen(wnd, &onItem);
    ClientToScreen(wnd, &below);
    SendMessageW(wnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd), MAKELPARAM(onItem.x, onItem.y));
    SendMessageW(wnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd), MAKELPARAM(below.x, below.y));
    // From the keyboard: at the right-bottom corner of the selected item's icon.
    SendMessageW(wnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd), static_cast<LPARAM>(-1));
    RECT icon{};
    icon.left = LVIR_ICON;
    SendMessageW(wnd, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&icon));
    POINT corner{icon.right, icon.bottom};
    ClientToScreen(wnd, &corner);
    ASSERT_EQ(view->asked.size(), 3u);
    EXPECT_EQ(view->asked[0], L"item 0 at " + std::to_wstring(onItem.x) + L"," + std::to_wstring(onItem.y));
    EXPECT_EQ(view->asked[1], L"background");
    EXPECT_EQ(view->asked[2], L"item 0 at " + std::to_wstring(corner.x) + L"," + std::to_wstring(corner.y));

    // Without the shell menu the item's click goes to the control.
    view->SetShellContextMenu(false);
    SendMessageW(wnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd), MAKELPARAM(onItem.x, onItem.y));
    EXPECT_EQ(view->asked.size(), 3u);
}

TEST(BaseShellListView, AThumbnailWorkItemForAnItemEndsInTheThumbnailListAndOneForARemovedItemNowhere)
{
    WindowFixture f;
    classlib::TBitmap pixels(200, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            static_cast<std::uint32_t*>(pixels.ScanLine(y))[x] = 0xFF2080C0u;
    classlib::TWICImage png;
    png.Assign(pixels);
    png.SetImageFormat(classlib::wifPng);
    png.SaveToFile(f.temp.Str() + L"\\picture.png");
    f.view->SetThumbnails(true);
    auto* item = static_cast<TKivShellListItem*>(f.view->Items().Add());
    item->SetAbsoluteItemIdList(TKivItemIdList::Create(f.temp.Str() + L"\\picture.png"));
    auto* gone = static_cast<TKivShellListItem*>(f.view->Items().Add());
    gone->SetAbsoluteItemIdList(TKivItemIdList::Create(f.temp.Str() + L"\\picture.png"));

    // Queues the picture as the list would, with the item's own token. The address is converted to
    // TListItem before it becomes a number, so that the number stands for a pointer of that type.
    // Adopt takes over the reference the new work item starts with.
    auto queue = [&](TKivShellListItem* pItem, int pIndex) {
        platform::ComPtr<ICancellationIndicator> token = pItem->CancellationToken();
        TThumbnailThreadPool::Instance()->AddWorkItem(
            platform::ComPtr<IWorkItem>::Adopt(new TThumbnailWorkItem(
                pItem->AbsoluteItemIdList(), 96, 96, f.view->ThumbnailViewer(), pIndex,
                reinterpret_cast<std::intptr_t>(static_cast<classlib::TListItem*>(pItem)), token)),
            TPriority::Normal);
    };
    queue(item, 0);
    // The picture is made on a pool thread, so messages are pumped here until it has reached the
    // list.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return f.view->ThumbnailImages().Count() == 1; }, 10000));
    EXPECT_EQ(item->ImageIndex(), 0);
    // The next index would be stored, but the item is deleted first: that cancels its token.
    queue(gone, 1);
    gone->Delete();
    const ULONGLONG start = GetTickCount64();
    // Nothing signals that a picture was dropped, so the test waits 1.5 seconds, time enough for a
    // wrong delivery to show. Index 1 is the next free one, so the index rule cannot be what keeps
    // the count at 1.
    testsupport::PumpUntil([&] { return GetTickCount64() - start > 1500; }, 3000);
    EXPECT_EQ(f.view->ThumbnailImages().Count(), 1);
}
