// How the base shell list view looks on a real window: the system image lists of each icon size, the
// Explorer's font, a change of resolution, the sort arrows a custom style's hook draws, and pictures of the
// report, icon and thumbnail views (written to NAVORA_SCREENSHOT_DIR when it is set, to look at them). The
// pixels are read from the screen: the suite runs alone, its window in front.
#include "BaseShellListViewWindow.h"

#include "classlib/JPEG.h"
#include "ScreenCapture.h"
#include "support/Foreground.h"
#include "threading/Kiv.Shell.Thumbnail.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace navora;

namespace {

const std::vector<std::wstring> kNames{L"folder\\", L"red.txt",      L"green.txt",
                                       L"blue.txt", L"Report 2.txt", L"report 10.txt"};

int ControlIconSize(HWND pWnd, int pWhich)
{
    auto list = reinterpret_cast<HIMAGELIST>(SendMessageW(pWnd, LVM_GETIMAGELIST, static_cast<WPARAM>(pWhich), 0));
    int cx = 0, cy = 0;
    if (list)
        ImageList_GetIconSize(list, &cx, &cy);
    return cy;
}

// Pixels of the rectangle that are not the window colour.
int Painted(HWND pWnd, RECT pRect)
{
    testsupport::ScreenCapture shot(pWnd);
    return shot.CountOther(pRect, static_cast<COLORREF>(classlib::ColorToRGB(classlib::clWindow)));
}

LOGFONTW WindowFont(HWND pWnd)
{
    LOGFONTW lf{};
    if (auto font = reinterpret_cast<HFONT>(SendMessageW(pWnd, WM_GETFONT, 0, 0)))
        GetObjectW(font, sizeof lf, &lf);
    return lf;
}

void ChangeResolution(classlib::TForm* pForm, int pPPI)
{
    RECT r{};
    GetWindowRect(pForm->Handle(), &r);
    SendMessageW(pForm->Handle(), WM_DPICHANGED, MAKEWPARAM(pPPI, pPPI), reinterpret_cast<LPARAM>(&r));
    classlib::Application().ProcessMessages();
}

} // namespace

TEST(BaseShellListViewLookFocus, EachIconSizeShowsTheSystemListOfItsSize)
{
    listviewtest::ViewWindow w{kNames};
    ASSERT_TRUE(testsupport::TakeForeground(w.form->HandleValue()));
    w.view->SetViewStyle(classlib::vsIcon);
    struct Case {
        TKivIconSize size;
        TKivImageListSize list;
    };
    for (const Case c : {Case{TKivIconSize::Small, TKivImageListSize::si_Small},
                         Case{TKivIconSize::ExtraLarge, TKivImageListSize::si_ExtraLarge},
                         Case{TKivIconSize::Jumbo, TKivImageListSize::si_Jumbo},
                         Case{TKivIconSize::Large, TKivImageListSize::si_Large}}) {
        w.view->SetIconSize(c.size);
        w.RunFor(200);
        const int pixels = SystemImageSize(c.list);
        ASSERT_GT(pixels, 0) << static_cast<int>(c.size);
        EXPECT_EQ(w.view->LargeImages(), TKivSystemImageList::GetInstance(c.list)) << static_cast<int>(c.size);
        EXPECT_EQ(ControlIconSize(w.Wnd(), LVSIL_NORMAL), pixels) << static_cast<int>(c.size);
        // The icon of a row is drawn at that size.
        const RECT icon = w.ItemRect(1, LVIR_ICON);
        EXPECT_GE(icon.right - icon.left, pixels) << static_cast<int>(c.size);
        EXPECT_GT(Painted(w.Wnd(), icon), pixels) << static_cast<int>(c.size);
    }
    // The small images stay the system's small list whatever the icon size.
    EXPECT_EQ(w.view->SmallImages(), TKivSystemImageList::GetInstance(TKivImageListSize::si_Small));
}

TEST(BaseShellListViewLookFocus, TheViewShowsTheExplorersFontUntilTheParentsIsAskedFor)
{
    classlib::Application().Initialize();
    LOGFONTW icon{};
    SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof icon, &icon, 0);
    ASSERT_NE(std::wstring(icon.lfFaceName), L"Courier New");
    listviewtest::ViewWindow w{kNames};
    ASSERT_TRUE(testsupport::TakeForeground(w.form->HandleValue()));
    EXPECT_TRUE(w.view->UseSystemFont());
    EXPECT_FALSE(w.view->ParentFont());
    EXPECT_EQ(std::wstring(WindowFont(w.Wnd()).lfFaceName), icon.lfFaceName);
    EXPECT_EQ(std::abs(WindowFont(w.Wnd()).lfHeight), std::abs(icon.lfHeight));

    w.form->Font().SetName(L"Courier New");
    w.form->Font().SetHeight(-23);
    // The form's font does not reach the view while it shows the Explorer's.
    EXPECT_EQ(std::wstring(WindowFont(w.Wnd()).lfFaceName), icon.lfFaceName);
    w.view->SetParentFont(true);
    EXPECT_FALSE(w.view->UseSystemFont());
    EXPECT_EQ(std::wstring(WindowFont(w.Wnd()).lfFaceName), L"Courier New");
    EXPECT_EQ(std::abs(WindowFont(w.Wnd()).lfHeight), 23);
    // Asked for again: the Explorer's, and the parent's no longer.
    w.view->SetParentFont(false);
    w.view->SetUseSystemFont(true);
    EXPECT_EQ(std::wstring(WindowFont(w.Wnd()).lfFaceName), icon.lfFaceName);
}

TEST(BaseShellListViewLookFocus, AChangeOfResolutionScalesImagesCheckBoxesAndSpacingAndKeepsTheSortArrow)
{
    listviewtest::ViewWindow w{kNames};
    ASSERT_TRUE(testsupport::TakeForeground(w.form->HandleValue()));
    w.view->SetCheckMode(TKivCheckMode::Simple);
    w.view->Items()[2]->SetChecked(true);
    w.view->SetIconSpacingValue(10);
    w.view->SetSortColumn(0);
    w.Pump();
    const int ppi = w.view->CurrentPPI();
    const int larger = ppi * 3 / 2;
    const int small = ControlIconSize(w.Wnd(), LVSIL_SMALL);
    const int state = ControlIconSize(w.Wnd(), LVSIL_STATE);
    EXPECT_EQ(w.view->SmallImages(), TKivSystemImageList::GetInstance(TKivImageListSize::si_Small));
    EXPECT_TRUE(w.view->DoubleBuffered());
    ASSERT_GT(state, 0);

    ChangeResolution(w.form, larger);
    EXPECT_EQ(w.view->CurrentPPI(), larger);
    EXPECT_EQ(ControlIconSize(w.Wnd(), LVSIL_SMALL), MulDiv(NominalImageSize(TKivImageListSize::si_Small), larger, 96));
    EXPECT_EQ(ControlIconSize(w.Wnd(), LVSIL_NORMAL),
              MulDiv(NominalImageSize(TKivImageListSize::si_Large), larger, 96));
    EXPECT_GT(ControlIconSize(w.Wnd(), LVSIL_STATE), state);
    EXPECT_EQ(w.StateImage(2), static_cast<int>(TKivSelectionState::ssChecked));
    EXPECT_EQ(w.StateImage(3), static_cast<int>(TKivSelectionState::ssUnChecked));
    EXPECT_EQ(w.view->IconSpacing(), 15);
    // A freely scaled large list is drawn without double buffering.
    EXPECT_FALSE(w.view->DoubleBuffered());
    // The rows still show their icons, copied into the scaled list when the shell gave them.
    w.RunFor(400);
    const RECT icon = w.ItemRect(1, LVIR_ICON);
    EXPECT_GT(Painted(w.Wnd(), icon), small);
    // The sort arrow is there after the delayed redraw.
    HDITEMW header{};
    header.mask = HDI_FORMAT;
    SendMessageW(w.Header(), HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&header));
    EXPECT_TRUE(header.fmt & (HDF_SORTUP | HDF_BITMAP));
    // The icon view's spacing is that of the scaled large icons.
    w.view->SetViewStyle(classlib::vsIcon);
    w.view->SetIconSize(TKivIconSize::ExtraLarge);
    EXPECT_EQ(ControlIconSize(w.Wnd(), LVSIL_NORMAL),
              MulDiv(NominalImageSize(TKivImageListSize::si_ExtraLarge), larger, 96));
    const DWORD spacing = static_cast<DWORD>(SendMessageW(w.Wnd(), LVM_GETITEMSPACING, FALSE, 0));
    EXPECT_EQ(LOWORD(spacing), MulDiv(NominalImageSize(TKivImageListSize::si_ExtraLarge), larger, 96) + 15);
    w.Picture(L"list-icons-larger-resolution");

    ChangeResolution(w.form, ppi);
    EXPECT_EQ(w.view->SmallImages(), TKivSystemImageList::GetInstance(TKivImageListSize::si_Small));
    EXPECT_EQ(w.view->LargeImages(), TKivSystemImageList::GetInstance(TKivImageListSize::si_ExtraLarge));
    EXPECT_EQ(ControlIconSize(w.Wnd(), LVSIL_STATE), state);
    EXPECT_EQ(w.view->IconSpacing(), 10);
    EXPECT_TRUE(w.view->DoubleBuffered());
}

TEST(BaseShellListViewLookFocus, UnderACustomStyleTheHookDrawsTheSortArrowAtTheTopOfTheSortedSection)
{
    listviewtest::ViewWindow w{kNames};
    ASSERT_TRUE(testsupport::TakeForeground(w.form->HandleValue()));
    ASSERT_TRUE(classlib::TStyleEngine::HasStyleHook(w.view));
    w.view->SetSortColumn(0);
    w.Pump();
    HWND header = w.Header();
    RECT first{}, second{};
    SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    const int centre = (first.left + first.right) / 2;
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    auto isGrey = [&](const testsupport::ScreenCapture& pShot, int x, int y) {
        return pShot.CountOther({x, y, x + 1, y + 1}, grey) == 0;
    };
    auto shoot = [&] {
        RedrawWindow(header, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return testsupport::ScreenCapture(header);
    };
    const testsupport::ScreenCapture plain = shoot();

    ASSERT_NE(dynamic_cast<TKivListViewStyleHook*>(classlib::TStyleEngine::HookControl(w.view)), nullptr);
    // Ascending: the tip at the top edge, four rows down to seven pixels.
    testsupport::ScreenCapture up = shoot();
    EXPECT_TRUE(isGrey(up, centre, 0));
    EXPECT_FALSE(isGrey(up, centre - 1, 0));
    EXPECT_TRUE(isGrey(up, centre - 3, 3));
    EXPECT_TRUE(isGrey(up, centre + 3, 3));
    EXPECT_FALSE(isGrey(up, centre, 4));
    // Nothing of it without the hook, and nothing over the section that is not sorted.
    EXPECT_FALSE(isGrey(plain, centre, 0) && isGrey(plain, centre - 3, 3));
    const int otherCentre = (second.left + second.right) / 2;
    EXPECT_FALSE(isGrey(up, otherCentre, 0) && isGrey(up, otherCentre - 3, 3));

    // Descending: the wide row at the top edge, the tip four rows down.
    w.view->SetSortColumn(0);
    w.Pump();
    testsupport::ScreenCapture down = shoot();
    EXPECT_TRUE(isGrey(down, centre - 3, 0));
    EXPECT_TRUE(isGrey(down, centre, 3));
    EXPECT_FALSE(isGrey(down, centre - 1, 3));
}

TEST(BaseShellListViewLookFocus, ReportIconAndThumbnailViewsShowTheFilesAndTheSmallIconSwitchEmptiesTheView)
{
    std::vector<std::wstring> names = kNames;
    const COLORREF colours[] = {RGB(200, 40, 40), RGB(40, 160, 60), RGB(40, 80, 200)};
    for (const wchar_t* name : {L"photo red.png", L"photo green.png", L"photo blue.png"})
        names.push_back(name);
    listviewtest::ViewWindow w{names, 760, 420};
    ASSERT_TRUE(testsupport::TakeForeground(w.form->HandleValue()));
    for (int i = 0; i < 3; ++i) {
        classlib::TBitmap pixels(160, 110);
        for (int y = 0; y < 110; ++y)
            for (int x = 0; x < 160; ++x)
                static_cast<std::uint32_t*>(pixels.ScanLine(y))[x] =
                    0xFF000000u | (GetRValue(colours[i]) << 16) | (GetGValue(colours[i]) << 8) | GetBValue(colours[i]);
        classlib::TWICImage png;
        png.Assign(pixels);
        png.SetImageFormat(classlib::wifPng);
        png.SaveToFile(w.temp.Str() + L"\\" + names[kNames.size() + static_cast<size_t>(i)]);
    }
    w.view->SetSortColumn(0);
    w.RunFor(500);
    // Report view: a row per file with its name, and its icon.
    for (int i = 0; i < w.view->Items().Count(); ++i)
        EXPECT_FALSE(w.Text(i).empty()) << i;
    EXPECT_GT(Painted(w.Wnd(), w.ItemRect(1, LVIR_ICON)), 16);
    w.Picture(L"list-report");

    w.view->SetViewStyle(classlib::vsIcon);
    w.RunFor(500);
    for (int i = 0; i < w.view->Items().Count(); ++i)
        EXPECT_GT(Painted(w.Wnd(), w.ItemRect(i, LVIR_ICON)), 32) << i;
    w.Picture(L"list-icons");

    // The rows of the pictures, wherever the sort put them.
    int rows[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::wstring name = names[kNames.size() + static_cast<size_t>(i)];
        classlib::TListItem* found = w.view->FindCaption(-1, name.substr(0, name.size() - 4), true, false, true);
        ASSERT_NE(found, nullptr) << i;
        rows[i] = found->Index();
    }
    w.view->SetThumbnails(true);
    for (int i = 0; i < 3; ++i) {
        auto* item = static_cast<TKivShellListItem*>(w.view->Items()[rows[i]]);
        TThumbnailThreadPool::Instance()->AddWorkItem(
            platform::ComPtr<IWorkItem>::Adopt(new TThumbnailWorkItem(
                item->AbsoluteItemIdList(), w.view->ThumbnailWidth(), w.view->ThumbnailHeight(),
                w.view->ThumbnailViewer(), i, reinterpret_cast<std::intptr_t>(static_cast<classlib::TListItem*>(item)),
                w.view->RequestToken(item))),
            TPriority::Normal);
        // One at a time: a picture is stored only at the next free index or one that is taken.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return w.view->ThumbnailImages().Count() == i + 1; }, 10000));
    }
    // The other files show their extra-large icons in the cell, as a list hands them over for files that
    // have no picture of their own.
    for (int row = 0, next = 3; row < w.view->Items().Count(); ++row) {
        if (row == rows[0] || row == rows[1] || row == rows[2])
            continue;
        auto* item = static_cast<TKivShellListItem*>(w.view->Items()[row]);
        TKivSystemImageList* icons = TKivSystemImageList::GetInstance(TKivImageListSize::si_ExtraLarge);
        const int icon = TKivSystemImageList::GetIndexFromItemIdList(item->AbsoluteItemIdList().Get(),
                                                                     TKivImageListSize::si_ExtraLarge, false);
        w.view->ThumbnailReady(TKivSystemImageList::GetAsBitmap(icons, icon, icons->Height(), icons->Width(),
                                                                classlib::clNone, classlib::clWindow, false)
                                   .release(),
                               next++, item);
    }
    EXPECT_EQ(w.view->ThumbnailImages().Count(), w.view->Items().Count());
    w.RunFor(300);
    // Each picture shows its own colour in its cell, centred over its caption.
    testsupport::ScreenCapture shot(w.Wnd());
    for (int i = 0; i < 3; ++i) {
        const RECT cell = w.ItemRect(rows[i], LVIR_ICON);
        const int middleX = (cell.left + cell.right) / 2, lowY = cell.bottom - 20;
        EXPECT_EQ(shot.CountOther({middleX, lowY, middleX + 1, lowY + 1}, colours[i]), 0) << i;
    }
    w.Picture(L"list-thumbnails");

    w.view->SetViewStyle(classlib::vsSmallIcon);
    w.Pump();
    EXPECT_TRUE(w.view->IsEmpty());
    EXPECT_EQ(SendMessageW(w.Wnd(), LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(Painted(w.Wnd(), {0, 0, 300, 200}), 0);
}
