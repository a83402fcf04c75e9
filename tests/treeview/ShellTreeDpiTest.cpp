// The shell tree's font and resolution on a real window: the Explorer's font in place of the form's while
// UseSystemFont is on, and a change of resolution that scales the font and brings system images of the new
// size, read back from the control.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Forms.h"
#include "navora/Navora.SystemImageList.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace navora;
using testsupport::TempFolder;

namespace {

void Pump()
{
    classlib::Application().ProcessMessages();
    classlib::CheckSynchronize();
}

LOGFONTW WindowFont(HWND pWindow)
{
    LOGFONTW lf{};
    auto font = reinterpret_cast<HFONT>(SendMessageW(pWindow, WM_GETFONT, 0, 0));
    if (font)
        GetObjectW(font, sizeof lf, &lf);
    return lf;
}

LOGFONTW IconFont()
{
    LOGFONTW lf{};
    SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
    return lf;
}

int ImageSize(HWND pTree, WPARAM pKind = TVSIL_NORMAL)
{
    auto list = reinterpret_cast<HIMAGELIST>(SendMessageW(pTree, TVM_GETIMAGELIST, pKind, 0));
    int cx = 0, cy = 0;
    if (list)
        ImageList_GetIconSize(list, &cx, &cy);
    return cy;
}

struct Fixture {
    classlib::TForm* form;
    TKivShellTree* tree;
    Fixture()
    {
        classlib::Application().Initialize();
        form = new classlib::TForm(nullptr);
        form->SetClientWidth(320);
        form->SetClientHeight(400);
        // A font the Explorer's is not, so that the tree's shows which one it took.
        form->Font().SetName(L"Courier New");
        form->Font().SetHeight(-23);
        tree = new TKivShellTree(form);
        tree->SetParent(form);
        tree->SetAlign(classlib::alClient);
    }
    ~Fixture() { classlib::Free(form); }
};

} // namespace

TEST(ShellTreeDpi, TheTreeTakesTheExplorersFontAndTheFormsWhenToldNotTo)
{
    TempFolder temp;
    temp.MakeFolder(L"one");
    Fixture f;
    f.tree->SetRootedAtFileSystemFolder(temp.Str());
    f.form->Show();
    Pump();
    const LOGFONTW icon = IconFont();
    ASSERT_NE(std::wstring(icon.lfFaceName), L"Courier New");

    LOGFONTW shown = WindowFont(f.tree->Handle());
    EXPECT_EQ(std::wstring(shown.lfFaceName), icon.lfFaceName);
    EXPECT_EQ(std::abs(shown.lfHeight), std::abs(icon.lfHeight));

    // Off: the form's font, in a new window that still shows the nodes.
    f.tree->SetUseSystemFont(false);
    Pump();
    shown = WindowFont(f.tree->Handle());
    EXPECT_EQ(std::wstring(shown.lfFaceName), L"Courier New");
    EXPECT_EQ(std::abs(shown.lfHeight), 23);
    EXPECT_EQ(TreeView_GetCount(f.tree->Handle()), 2u);
    // A change of the form's font now reaches the tree.
    f.form->Font().SetHeight(-30);
    EXPECT_EQ(std::abs(WindowFont(f.tree->Handle()).lfHeight), 30);

    f.tree->SetUseSystemFont(true);
    shown = WindowFont(f.tree->Handle());
    EXPECT_EQ(std::wstring(shown.lfFaceName), icon.lfFaceName);
    // Turning the system styles on turns the font on too.
    f.tree->SetUseSystemStyles(false);
    f.tree->SetUseSystemFont(false);
    f.tree->SetUseSystemStyles(true);
    EXPECT_TRUE(f.tree->UseSystemFont());
    EXPECT_EQ(std::wstring(WindowFont(f.tree->Handle()).lfFaceName), icon.lfFaceName);
}

TEST(ShellTreeDpi, AResolutionChangeScalesTheFontAndTheSystemImages)
{
    TempFolder temp;
    temp.MakeFolder(L"one");
    temp.MakeFolder(L"two");
    Fixture f;
    TKivShellLink link(nullptr);
    f.tree->SetShellLink(&link);
    f.tree->SetRootedAtFileSystemFolder(temp.Str());
    f.form->Show();
    f.tree->SetCheckboxes(true);
    Pump();
    ASSERT_TRUE(f.tree->Checkboxes());
    HWND wnd = f.tree->Handle();
    const int stateSize = ImageSize(wnd, TVSIL_STATE);
    ASSERT_GT(stateSize, 0);
    const int ppi = f.tree->CurrentPPI();
    const int fontHeight = std::abs(WindowFont(wnd).lfHeight);
    const int imageSize = ImageSize(wnd);
    const int itemHeight = TreeView_GetItemHeight(wnd);
    ASSERT_GT(imageSize, 0);

    const int larger = ppi * 2;
    std::unique_ptr<TKivSystemImageList> expected(
        TKivSystemImageList::CreateScaled(TKivImageListSize::si_Small, larger, nullptr));
    RECT r{};
    GetWindowRect(f.form->Handle(), &r);
    SendMessageW(f.form->Handle(), WM_DPICHANGED, MAKEWPARAM(larger, larger), reinterpret_cast<LPARAM>(&r));
    Pump();
    EXPECT_EQ(f.tree->CurrentPPI(), larger);
    EXPECT_NEAR(std::abs(WindowFont(wnd).lfHeight), fontHeight * 2, 1);
    EXPECT_EQ(ImageSize(wnd), expected->GetHeight());
    EXPECT_GT(ImageSize(wnd), imageSize);
    EXPECT_GT(ImageSize(wnd, TVSIL_STATE), stateSize);
    EXPECT_GT(TreeView_GetItemHeight(wnd), itemHeight);
    // The nodes keep icons the new list holds.
    for (TKivShellTreeNode* node = f.tree->RootNode(); node; node = node->GetNext())
        EXPECT_LT(node->ImageIndex(), ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(
                                          SendMessageW(wnd, TVM_GETIMAGELIST, TVSIL_NORMAL, 0))));

    SendMessageW(f.form->Handle(), WM_DPICHANGED, MAKEWPARAM(ppi, ppi), reinterpret_cast<LPARAM>(&r));
    Pump();
    EXPECT_EQ(std::abs(WindowFont(wnd).lfHeight), fontHeight);
    EXPECT_EQ(ImageSize(wnd), imageSize);
    EXPECT_EQ(ImageSize(wnd, TVSIL_STATE), stateSize);
    EXPECT_EQ(TreeView_GetItemHeight(wnd), itemHeight);
    f.tree->SetShellLink(nullptr);
}
