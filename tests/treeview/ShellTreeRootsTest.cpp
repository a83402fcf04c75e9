// The automatic roots of the shell tree with namespace folders that the test pins to the navigation pane
// through the explorer settings: which Desktop entries become roots, in which order, with and without the
// gaps between them; the platform decides which special folders resolve, and the test takes them from it.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Forms.h"
#include "navora/Navora.ExplorerSettings.h"
#include "navora/Navora.ShellControlHelper.h"
#include "support/Pump.h"
#include "shell/KivItemIdList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace navora;

namespace {

void Pump()
{
    classlib::Application().ProcessMessages();
    classlib::CheckSynchronize();
}

// The navigation pane of a user who shows the pane's own roots and pinned the classes named.
struct TPinned : TExplorerSettings {
    std::set<std::wstring> fPinned;
    bool ShellShowAllFolders() const override { return false; }
    bool ShellShowNamespace(const std::wstring& pFolderClassGuid) const override
    {
        return fPinned.count(pFolderClassGuid) != 0;
    }
};

struct TDesktopEntry {
    std::wstring Class; // "{…}"
    IItemIdListPtr Item;
    TKivShellFolder Kind;
};

// The Desktop's entries named by a folder class, in the Desktop's order.
std::vector<TDesktopEntry> NamespaceEntries()
{
    std::vector<TDesktopEntry> entries;
    TNavora desktop;
    desktop.SetShowErrorMessages(false);
    desktop.SetFolderIdList(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP));
    while (desktop.Next()) {
        const std::wstring parsing =
            desktop.ItemIdList()->DisplayName(TItemIdListDisplayNameFormat::dnfRelativeParsing);
        if (parsing.rfind(L"::{", 0) == 0) {
            IItemIdListPtr item = desktop.AbsoluteItemIdList();
            entries.push_back({parsing.substr(2), item, item->SpecialFolder()});
        }
    }
    return entries;
}

std::wstring Caption(IItemIdList* pItem)
{
    return TShellControlHelper::GetDisplayName(pItem, TKivFileNameFormat::Auto, true);
}

// The captions of the special folders as far as the platform resolves them and the default show options
// let them through.
std::vector<std::wstring> Resolved(std::initializer_list<TKivShellFolder> pFolders)
{
    std::vector<std::wstring> captions;
    for (TKivShellFolder folder : pFolders) {
        IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(folder);
        if (!item || item->IsInvalid())
            continue;
        TNavora navora;
        navora.SetShowErrorMessages(false);
        navora.SetAbsoluteItemIdList(item);
        if (navora.ShowObjectAccordingShowOptions(TKivShellShowOptions{TKivShellShowOption::soShowNethood,
                                                                       TKivShellShowOption::soShowRecycleBin,
                                                                       TKivShellShowOption::soShowShellNames}))
            captions.push_back(Caption(item.Get()));
    }
    return captions;
}

// A window's client area as the window paints it into a bitmap of ours, top row first, 0x00RRGGBB.
struct TPicture {
    int Width = 0, Height = 0;
    std::vector<DWORD> Pixels;
    // Writes <NAVORA_SCREENSHOT_DIR>\<pName>.bmp when that variable is set.
    void SaveAs(const wchar_t* pName) const
    {
        const wchar_t* folder = _wgetenv(L"NAVORA_SCREENSHOT_DIR");
        if (!folder || !*folder)
            return;
        BITMAPINFOHEADER info{sizeof(info), Width, -Height, 1, 32, BI_RGB};
        // Opaque: text drawn into a 32-bit bitmap leaves its alpha at 0, which viewers show as transparent.
        std::vector<DWORD> opaque(Pixels);
        for (DWORD& pixel : opaque)
            pixel |= 0xFF000000;
        const DWORD size = static_cast<DWORD>(opaque.size() * sizeof(DWORD));
        BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(info) + size), 0, 0,
                              sizeof(BITMAPFILEHEADER) + sizeof(info)};
        const std::wstring path = std::wstring(folder) + L"\\" + pName + L".bmp";
        if (FILE* out = _wfopen(path.c_str(), L"wb")) {
            fwrite(&file, sizeof file, 1, out);
            fwrite(&info, sizeof info, 1, out);
            fwrite(opaque.data(), 1, size, out);
            fclose(out);
        }
    }
};

TPicture PictureOf(HWND pWindow)
{
    TPicture picture;
    RECT client{};
    GetClientRect(pWindow, &client);
    picture.Width = client.right;
    picture.Height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), picture.Width, -picture.Height, 1, 32, BI_RGB};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SendMessageW(pWindow, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    picture.Pixels.assign(pixels, pixels + static_cast<size_t>(picture.Width) * picture.Height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

struct TRoots {
    std::vector<std::wstring> Captions;
    int Gaps = 0;
    bool GapsDisabled = true;
};

TRoots RootsOf(TKivShellTree& pTree)
{
    TRoots roots;
    for (TKivShellTreeNode* top = pTree.ShellItems().GetFirstNode(); top; top = top->getNextSibling()) {
        if (top->IsGap()) {
            ++roots.Gaps;
            roots.GapsDisabled = roots.GapsDisabled && !top->Enabled() && top->Text().empty();
        } else {
            roots.Captions.push_back(top->Text());
        }
    }
    return roots;
}

} // namespace

TEST(ShellTreeRoots, PinnedNamespaceFoldersStandBetweenQuickAccessAndThisPC)
{
    struct Restore {
        ~Restore() { TShellControlHelper::SetExplorerSettings(nullptr); }
    } restore;
    // A namespace folder qualifies when it is a plain file-system folder (or OneDrive); the special folders
    // among the Desktop's classes do not, pinned or not.
    std::vector<TDesktopEntry> qualifying, others;
    for (TDesktopEntry& entry : NamespaceEntries())
        (entry.Kind == TKivShellFolder::SF_FILESYSTEMFOLDER || entry.Kind == TKivShellFolder::SF_ONEDRIVE ? qualifying
                                                                                                          : others)
            .push_back(entry);
    if (qualifying.empty())
        GTEST_SKIP() << "the Desktop shows no namespace folder that is a file-system folder";
    ASSERT_FALSE(others.empty());

    const std::vector<std::wstring> before = Resolved({TKivShellFolder::SF_QUICKACCESS});
    std::vector<std::wstring> after = Resolved({TKivShellFolder::SF_DRIVES});
    if (TShellControlHelper::ShellShowLibraries())
        for (const std::wstring& c : Resolved({TKivShellFolder::SF_LIBRARIES}))
            after.push_back(c);
    for (const std::wstring& c : Resolved({TKivShellFolder::SF_NETWORK}))
        after.push_back(c);
    ASSERT_FALSE(after.empty());

    TPinned pinned;
    for (const TDesktopEntry& entry : others)
        pinned.fPinned.insert(entry.Class);
    struct Case {
        bool pinQualifying;
        bool singleSpaced;
    };
    for (Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "pinned " << c.pinQualifying << ", single-spaced " << c.singleSpaced);
        TPinned settings = pinned;
        std::vector<std::wstring> expected = before;
        if (c.pinQualifying)
            for (const TDesktopEntry& entry : qualifying) {
                settings.fPinned.insert(entry.Class);
                expected.push_back(Caption(entry.Item.Get()));
            }
        expected.insert(expected.end(), after.begin(), after.end());
        TShellControlHelper::SetExplorerSettings(&settings);

        classlib::Application().Initialize();
        classlib::TForm* form = new classlib::TForm(nullptr);
        form->SetClientWidth(320);
        form->SetClientHeight(480);
        auto* tree = new TKivShellTree(form);
        tree->SetParent(form);
        tree->SetAlign(classlib::alClient);
        tree->SetSingleSpacedRoots(c.singleSpaced);
        form->Show();
        Pump();
        const TRoots roots = RootsOf(*tree);
        EXPECT_EQ(roots.Captions, expected);
        EXPECT_EQ(roots.Gaps, c.singleSpaced ? 0 : static_cast<int>(expected.size()) - 1);
        EXPECT_TRUE(roots.GapsDisabled);
        if (c.pinQualifying) {
            // A pinned folder's root is expanded and shows its sub-folders.
            TKivShellTreeNode* pinnedRoot = nullptr;
            for (TKivShellTreeNode* top = tree->ShellItems().GetFirstNode(); top; top = top->getNextSibling())
                if (!top->IsGap() &&
                    top->AbsoluteItemIdList()->Equals(qualifying.front().Item.Get(), TItemIdListComparison::ilcDisplay))
                    pinnedRoot = top;
            ASSERT_NE(pinnedRoot, nullptr);
            EXPECT_TRUE(pinnedRoot->Expanded() || pinnedRoot->Count() == 0);
            if (!c.singleSpaced) {
                // Every root opened, as a user sees them.
                for (TKivShellTreeNode* top = tree->ShellItems().GetFirstNode(); top; top = top->getNextSibling())
                    if (!top->IsGap() && top->HasChildren())
                        top->Expand(false);
                SetForegroundWindow(form->Handle());
                SendMessageW(tree->Handle(), WM_VSCROLL, SB_TOP, 0);
                testsupport::PumpUntil([] { return false; }, 1500);
                RedrawWindow(form->Handle(), nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
                testsupport::PumpUntil([] { return false; }, 300);
                // What the control draws of its client area, asked of the control itself (a copy from the
                // screen can come before the display has all of it).
                const TPicture picture = PictureOf(tree->Handle());
                picture.SaveAs(L"ShellTreePinnedRootsExpanded");
                // Captions were drawn right of the icons: dark text on the rows of the pinned root's children.
                int dark = 0;
                for (int y = 0; y < std::min(picture.Height, 200); ++y)
                    for (int x = 60; x < picture.Width; ++x) {
                        const DWORD pixel = picture.Pixels[static_cast<size_t>(y) * picture.Width + x];
                        if ((pixel & 0xFF) < 80 && ((pixel >> 8) & 0xFF) < 80 && ((pixel >> 16) & 0xFF) < 80)
                            ++dark;
                    }
                EXPECT_GT(dark, 100);
            }
            // Switching the gaps at run time lays the roots out again.
            tree->SetSingleSpacedRoots(!c.singleSpaced);
            EXPECT_EQ(RootsOf(*tree).Captions, expected);
            EXPECT_EQ(RootsOf(*tree).Gaps, c.singleSpaced ? static_cast<int>(expected.size()) - 1 : 0);
        }
        classlib::Free(form);
    }
}
