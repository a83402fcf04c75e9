// The shell list on a real window over the test's own folders: what it shows is read back through the
// control (LVM_GETITEMCOUNT, LVM_GETITEMTEXTW), what it does on disk is checked there.
#include "ShellListWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace navora;
using shelllisttest::ShellListWindow;

namespace {

TEST(ShellListWindow, PathFillsTheListWithTheFolderFoldersFirstAndItsColumns)
{
    ShellListWindow w;
    w.temp.MakeFile(L"b.txt", "twelve bytes");
    w.temp.MakeFile(L"a.txt", "x");
    w.temp.MakeFolder(L"sub");
    // The window's creation filled the list with the default folder (This PC).
    EXPECT_EQ(w.populated, 1);
    EXPECT_EQ(w.list->SpecialFolder(), TKivShellFolder::SF_DRIVES);
    w.populated = 0;
    w.list->SetPath(w.temp.Str());
    w.Pump();

    EXPECT_EQ(w.Captions(), (std::vector<std::wstring>{L"sub", L"a.txt", L"b.txt"}));
    EXPECT_EQ(w.populated, 1);
    EXPECT_EQ(w.pathChanged, 1);
    EXPECT_EQ(w.list->SpecialFolder(), TKivShellFolder::SF_FILESYSTEMFOLDER);
    EXPECT_TRUE(std::filesystem::equivalent(w.list->Path(), w.temp.Path()));

    // Name, size, type and date as the folder itself names and fills them.
    for (const TShellColumnId& key : {TShellColumns::Size(), TShellColumns::WriteTime(), TShellColumns::StorageType()}) {
        const int column = w.ControlColumnOf(key);
        ASSERT_GT(column, 0) << key.ToString();
        for (const auto& [row, name] : {std::pair{0, L"sub"}, std::pair{2, L"b.txt"}}) {
            TNavora navigator((w.temp.Str() + L"\\" + name));
            EXPECT_EQ(w.Text(row, column), navigator.GetColumnText(key, false)) << key.ToString() << " " << row;
        }
    }
    EXPECT_GE(w.list->Columns().Count(), 4);

    // The same path again changes nothing; another one navigates.
    w.list->SetPath(w.temp.Str());
    EXPECT_EQ(w.pathChanged, 1);
    w.list->SetPath((w.temp.Path() / L"sub").wstring());
    w.Pump();
    EXPECT_EQ(w.Count(), 0);
    EXPECT_EQ(w.pathChanged, 2);
    EXPECT_EQ(w.populated, 2);
}

} // namespace

namespace {

TEST(ShellListWindow, ThumbnailViewGivesEachPaintedRowAPlaceholderAndTheApplicationMayReplaceIt)
{
    ShellListWindow w;
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"})
        w.temp.MakeFile(name, "x");
    std::vector<classlib::TListItem*> updated;
    w.list->OnThumbnailUpdated = [&](classlib::TObject*, classlib::TListItem* item, classlib::TBitmap*& bitmap) {
        updated.push_back(item);
        // The application's own picture for b.txt.
        if (item->Caption() == L"b.txt" && bitmap) {
            auto* own = new classlib::TBitmap();
            own->SetSize(w.list->ThumbnailWidth(), w.list->ThumbnailHeight());
            bitmap = own;
        }
    };
    w.list->SetViewStyle(classlib::vsIcon);
    w.list->SetThumbnails(true);
    w.list->SetPath(w.temp.Str());
    RedrawWindow(w.Wnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    w.Pump();
    ASSERT_EQ(w.Count(), 3);
    std::set<int> indices;
    for (int i = 0; i < 3; ++i) {
        const int index = w.list->Items()[i]->ImageIndex();
        EXPECT_GE(index, 0);
        EXPECT_LT(index, w.list->ThumbnailImages().Count());
        indices.insert(index);
    }
    EXPECT_EQ(indices.size(), 3u) << "each row its own picture";
    EXPECT_GE(updated.size(), 3u);
}

} // namespace
