// The shell list on a real window over the test's own folders: what it shows is read back through the
// control (LVM_GETITEMCOUNT, LVM_GETITEMTEXTW), what it does on disk is checked there.
#include "listview/ShellControls.ShellList.h"

#include "classlib/Forms.h"
#include "shell/KivItemIdList.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace navora;

namespace {

struct ShellListWindow {
    testsupport::TempFolder temp;
    classlib::TForm* form;
    TKivShellList* list;
    int populated = 0;
    int pathChanged = 0;

    ShellListWindow()
    {
        classlib::Application().Initialize();
        form = new classlib::TForm(nullptr);
        form->SetClientWidth(700);
        form->SetClientHeight(400);
        list = new TKivShellList(form);
        list->SetPersistViewSettings(TKivPersistViewSettings::None);
        list->SetParent(form);
        list->SetAlign(classlib::alClient);
        list->OnPopulated = [this](classlib::TObject*) { ++populated; };
        list->OnPathChanged = [this](classlib::TObject*) { ++pathChanged; };
        form->Show();
        Pump();
    }
    ~ShellListWindow() { classlib::Free(form); }

    void Pump() { classlib::Application().ProcessMessages(); }
    HWND Wnd() { return list->Handle(); }
    int Count() { return static_cast<int>(SendMessageW(Wnd(), LVM_GETITEMCOUNT, 0, 0)); }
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
    std::vector<std::wstring> Captions()
    {
        std::vector<std::wstring> result;
        for (int i = 0; i < Count(); ++i)
            result.push_back(Text(i));
        return result;
    }
    // The control's column showing the folder's column of that key, or -1.
    int ControlColumnOf(const TShellColumnId& pKey)
    {
        for (int i = 0; i < list->Columns().Count(); ++i)
            if (list->Columns()[i]->ShColumnId() == pKey)
                return list->Columns()[i]->SubItemIndex() + 1;
        return -1;
    }
};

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
    for (const TShellColumnId& key : {TShellColumns::Size(), TShellColumns::WriteTime()}) {
        const int column = w.ControlColumnOf(key);
        ASSERT_GT(column, 0) << key.ToString();
        TNavora navigator((w.temp.Str() + L"\\b.txt"));
        EXPECT_EQ(w.Text(2, column), navigator.GetColumnText(key, false)) << key.ToString();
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
