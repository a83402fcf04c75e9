// How the shell list follows changes of the folder it shows: files made and removed on disk, the folder
// itself removed, a drive removed, AutomaticRefresh off, the reconciliation limit, and results of work for
// rows that are gone.
#include "ShellListWindow.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace navora;
using shelllisttest::ShellListWindow;
using testsupport::PumpUntil;

namespace {

bool SameFolder(const std::wstring& a, const std::filesystem::path& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

void Touch(const std::filesystem::path& p)
{
    std::ofstream(p) << "x";
}

TEST(ShellListNotifications, FilesMadeAndRemovedOnDiskAppearAndVanish)
{
    ShellListWindow w;
    w.temp.MakeFile(L"a.txt");
    w.list->SetPath(w.temp.Str());
    ASSERT_EQ(w.Count(), 1);
    Touch(w.temp.Path() / L"b.txt");
    ASSERT_TRUE(CreateDirectoryW((w.temp.Path() / L"dir").c_str(), nullptr));
    EXPECT_TRUE(PumpUntil([&] { return w.Count() == 3; }, 10000));
    EXPECT_EQ(w.Captions(), (std::vector<std::wstring>{L"dir", L"a.txt", L"b.txt"}));
    std::filesystem::remove(w.temp.Path() / L"a.txt");
    EXPECT_TRUE(PumpUntil([&] { return w.Count() == 2; }, 10000));
    EXPECT_EQ(w.Captions(), (std::vector<std::wstring>{L"dir", L"b.txt"}));
}

TEST(ShellListNotifications, TheShownFolderRemovedByAnotherProgramMovesTheListToItsParent)
{
    ShellListWindow w;
    w.temp.MakeFolder(L"gone");
    w.list->SetPath((w.temp.Path() / L"gone").wstring());
    // The watch opening the folder may hold it for a moment, as it would hold up any other program.
    ASSERT_TRUE(PumpUntil([&] { return RemoveDirectoryW((w.temp.Path() / L"gone").c_str()) != FALSE; }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return SameFolder(w.list->Path(), w.temp.Path()); }, 20000)) << w.list->Path();
}

TEST(ShellListNotifications, TheShownFolderRemovedWithItsParentsMovesTheListToTheNearestThatStillExists)
{
    ShellListWindow w;
    w.temp.MakeFolder(L"a\\b\\c");
    const std::filesystem::path a = w.temp.Path() / L"a", c = a / L"b" / L"c";
    w.list->SetPath(c.wstring());
    // The watch lets go of the folder, so that it can be removed with its parent.
    w.list->SetAutomaticRefresh(false);
    // (A watch that lets go may hold the folder for a moment longer.)
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::error_code error;
            std::filesystem::remove_all(a / L"b", error);
            return !error;
        },
        3000));
    w.list->HandleShellNotification(TNotificationEvent::neFolderDelete, TKivItemIdList::CreateSimpleIdList(c.wstring()),
                                    nullptr);
    EXPECT_TRUE(SameFolder(w.list->Path(), a)) << w.list->Path();
    EXPECT_EQ(w.Count(), 0);
}

TEST(ShellListNotifications, ARemovedDriveMovesTheListToThisPCOnlyWhenItHeldTheFolder)
{
    ShellListWindow w;
    w.temp.MakeFile(L"a.txt");
    w.list->SetPath(w.temp.Str());
    int full = 0;
    w.list->OnBeforeFullRefresh = [&](classlib::TObject*) { ++full; };
    // Another drive: the list reloads and stays.
    const wchar_t other = w.temp.Str()[0] == L'Z' ? L'Y' : L'Z';
    w.list->HandleShellNotification(TNotificationEvent::neDriveRemove,
                                    TKivItemIdList::Create(std::wstring(1, other) + L":\\"), nullptr);
    EXPECT_EQ(full, 1);
    EXPECT_TRUE(SameFolder(w.list->Path(), w.temp.Path()));
    // The drive of the folder (Wine cannot remove a drive at run time: the notification is fed).
    w.list->HandleShellNotification(TNotificationEvent::neDriveRemove,
                                    TKivItemIdList::Create(w.temp.Str().substr(0, 3)), nullptr);
    EXPECT_EQ(w.list->SpecialFolder(), TKivShellFolder::SF_DRIVES);
}

TEST(ShellListNotifications, WithoutAutomaticRefreshTheListIgnoresTheDisk)
{
    ShellListWindow w;
    w.temp.MakeFile(L"a.txt");
    w.list->SetAutomaticRefresh(false);
    w.list->SetPath(w.temp.Str());
    EXPECT_FALSE(w.list->ShellChangeNotifier()->Enabled());
    Touch(w.temp.Path() / L"b.txt");
    PumpUntil([] { return false; }, 1500);
    EXPECT_EQ(w.Count(), 1);
    w.list->SetAutomaticRefresh(true);
    EXPECT_TRUE(w.list->ShellChangeNotifier()->Enabled());
    w.list->SmartRefresh();
    EXPECT_EQ(w.Count(), 2);
}

TEST(ShellListNotifications, UpToFiveHundredEntriesAreReconciledAndMoreReloaded)
{
    for (int entries : {500, 501}) {
        SCOPED_TRACE(entries);
        ShellListWindow w;
        for (int i = 0; i < entries; ++i)
            w.temp.MakeFile(L"f" + std::to_wstring(i) + L".txt");
        w.list->SetAutomaticRefresh(false);
        w.list->SetPath(w.temp.Str());
        ASSERT_EQ(w.Count(), entries);
        int full = 0;
        w.list->OnBeforeFullRefresh = [&](classlib::TObject*) { ++full; };
        std::filesystem::remove(w.temp.Path() / L"f7.txt");
        Touch(w.temp.Path() / L"new.txt");
        w.list->SmartRefresh();
        EXPECT_EQ(full, entries > 500 ? 1 : 0);
        const std::vector<std::wstring> captions = w.Captions();
        EXPECT_EQ(captions.size(), static_cast<size_t>(entries));
        EXPECT_EQ(std::count(captions.begin(), captions.end(), L"new.txt"), 1);
        EXPECT_EQ(std::count(captions.begin(), captions.end(), L"f7.txt"), 0);
    }
}

TEST(ShellListNotifications, OtherChangesReconcileAfterTheUpdateDelay)
{
    ShellListWindow w;
    w.temp.MakeFile(L"a.txt");
    w.list->SetPath(w.temp.Str());
    EXPECT_EQ(w.list->UpdateDelay(), 301u);
    Touch(w.temp.Path() / L"b.txt");
    // A change outside the folder: no item of its own, so the timer reconciles the list.
    w.list->HandleShellNotification(TNotificationEvent::neFileRename, TKivItemIdList::Create(w.temp.Str()), nullptr);
    EXPECT_TRUE(w.list->UpdatePending());
    EXPECT_TRUE(PumpUntil([&] { return !w.list->UpdatePending() && w.Count() == 2; }, 5000));
    EXPECT_EQ(w.list->UpdateDelay(), 302u);
}

// Records every result a work item hands back, by the row it was for.
class TRecordingList : public TKivShellList {
public:
    using TKivShellList::TKivShellList;
    std::vector<std::uintptr_t> fResults;
    void SetItemImage(int pIconIndex, TKivIconType pIconType, classlib::TListItem* pItem) override
    {
        fResults.push_back(reinterpret_cast<std::uintptr_t>(pItem));
        TKivShellList::SetItemImage(pIconIndex, pIconType, pItem);
    }
    void ItemDataLoaded(const platform::ComPtr<IItemIdListWorkItem>& pWorkItem) override
    {
        fResults.push_back(static_cast<std::uintptr_t>(pWorkItem->GetTag()));
        TKivShellList::ItemDataLoaded(pWorkItem);
    }
};

TEST(ShellListNotifications, RowsDeletedWhileTheirWorkRunsGetNoResults)
{
    testsupport::TempFolder temp;
    for (int i = 0; i < 400; ++i)
        temp.MakeFile(L"f" + std::to_wstring(i) + L".lnk");
    temp.MakeFolder(L"empty");
    classlib::Application().Initialize();
    auto* form = new classlib::TForm(nullptr);
    form->SetClientWidth(600);
    form->SetClientHeight(800);
    auto* list = new TRecordingList(form);
    list->SetParent(form);
    list->SetAlign(classlib::alClient);
    list->SetViewStyle(classlib::vsSmallIcon);
    form->Show();
    list->SetPath(temp.Str());
    // Painting asks for the visible rows' data; their icon work is queued now.
    RedrawWindow(list->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    list->SetPath((temp.Path() / L"empty").wstring());
    list->fResults.clear();
    PumpUntil([] { return false; }, 1500);
    EXPECT_TRUE(list->fResults.empty()) << list->fResults.size() << " results for rows that were gone";
    classlib::Free(form);
}

} // namespace
