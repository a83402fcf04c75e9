// Column texts read in the background (LoadSubItemsAsync): they reach the rows through the view's inbox,
// and items the shell cannot read (a file that vanished, a path longer than the platform's limit) end with
// empty texts instead of an error on the main thread.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Forms.h"
#include "shell/KivItemIdList.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace navora;

TEST(BaseShellListViewViewers, TextsReadInTheBackgroundReachTheRowsAndUnreadableItemsGetEmptyOnes)
{
    classlib::Application().Initialize();
    testsupport::TempFolder temp;
    temp.MakeFile(L"kept.txt", std::string(3000, 'x'));
    temp.MakeFile(L"vanishing.txt", "x");
    // A path of more than 300 characters: the platform has no identifier list for it.
    std::wstring deep;
    for (int i = 0; i < 5; ++i)
        deep += (i ? L"\\" : L"") + std::wstring(60, static_cast<wchar_t>(L'a' + i));
    std::filesystem::create_directories(L"\\\\?\\" + temp.Str() + L"\\" + deep);
    const std::wstring overlong = temp.Str() + L"\\" + deep + L"\\file.txt";
    ASSERT_GT(overlong.size(), 300u);

    TKivBaseShellListView view(nullptr);
    view.SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
    IItemIdListPtr folder = TKivItemIdList::Create(temp.Str());
    view.SetRootFolder(folder.Get());
    int size = -1;
    for (int i = 0; i < view.Columns().Count(); ++i)
        if (view.Columns()[i]->ShColumnId() == TShellColumns::Size())
            size = view.Columns()[i]->SubItemIndex();
    ASSERT_GE(size, 0);
    auto add = [&](IItemIdListPtr pId) {
        auto* item = static_cast<TKivCheckableListItem*>(view.Items().Add());
        item->SetAbsoluteItemIdList(std::move(pId));
        return item;
    };
    TKivCheckableListItem* kept = add(TKivItemIdList::Create(temp.Str() + L"\\kept.txt"));
    TKivCheckableListItem* vanished = add(TKivItemIdList::Create(temp.Str() + L"\\vanishing.txt"));
    TKivCheckableListItem* tooLong = add(TKivItemIdList::CreateSimpleIdList(overlong));
    TKivCheckableListItem* gone = add(TKivItemIdList::Create(temp.Str() + L"\\kept.txt"));
    ASSERT_TRUE(std::filesystem::remove(temp.Str() + L"\\vanishing.txt"));

    for (TKivCheckableListItem* item : {kept, vanished, tooLong, gone})
        view.LoadSubItemsAsync(item);
    // Asked again while the first read runs: nothing more is queued, nothing is filled yet.
    view.LoadSubItemsAsync(kept);
    EXPECT_FALSE(kept->SubItemsFilled());
    // An item deleted while its texts are read takes nothing (and nothing crashes).
    gone->Delete();
    EXPECT_TRUE(testsupport::PumpUntil(
        [&] { return kept->SubItemsFilled() && vanished->SubItemsFilled() && tooLong->SubItemsFilled(); }, 20000));
    EXPECT_FALSE(kept->classlib::TListItem::SubItems()[size].empty());
    ASSERT_GT(kept->Values().size(), static_cast<size_t>(size));
    EXPECT_EQ(kept->Values()[static_cast<size_t>(size)].Value().vt, VT_UI8);
    EXPECT_EQ(kept->Values()[static_cast<size_t>(size)].Value().ullVal, 3000u);
    for (TKivCheckableListItem* item : {vanished, tooLong})
        EXPECT_TRUE(item->classlib::TListItem::SubItems()[size].empty()) << item->Index();
    EXPECT_EQ(view.Items().Count(), 3);
    EXPECT_EQ(view.ResultInbox().Count(), 0u);
}
