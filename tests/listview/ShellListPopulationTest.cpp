// Filling the shell list in the background (BackgroundPopulation): the first screenful at once, every
// object exactly once at the end, OnPopulated once; a fill that a navigation overtakes leaves nothing.
#include "ShellListWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace navora;
using shelllisttest::ShellListWindow;

namespace {

constexpr int kFiles = 3000;

// The shell names a plain folder's files quickly: an application that spends a little time on each item
// makes the fill of a few thousand files outlast the synchronous start.
void SlowAddItem(TKivShellList* pList, std::function<bool(TKivShellListItem*)> pAccept = nullptr)
{
    pList->OnAddItem = [pAccept](TKivShellListItem* Item, bool& CanAdd) {
        const ULONGLONG until = GetTickCount64() + 1;
        static int spin = 0;
        if (++spin % 8 == 0)
            while (GetTickCount64() < until) {
            }
        if (pAccept)
            CanAdd = pAccept(Item);
    };
}

void MakeFiles(testsupport::TempFolder& pTemp, const std::wstring& pSub, int pCount)
{
    for (int i = 0; i < pCount; ++i)
        pTemp.MakeFile(pSub + L"file" + std::to_wstring(i) + L".txt");
}

TEST(ShellListPopulation, ALargeFolderShowsItsFirstScreenAtOnceAndEveryObjectOnceInTheEnd)
{
    ShellListWindow w;
    MakeFiles(w.temp, L"", kFiles);
    w.temp.MakeFolder(L"folder");
    SlowAddItem(w.list);
    w.list->SetBackgroundPopulation(true);
    w.populated = 0;
    w.list->SetPath(w.temp.Str());
    // The window is usable before the folder is read to its end.
    EXPECT_GE(w.Count(), 100);
    EXPECT_LT(w.Count(), kFiles + 1);
    EXPECT_TRUE(w.list->IsPopulating());
    EXPECT_EQ(w.populated, 0);
    ASSERT_TRUE(w.PumpUntilPopulated(1));
    EXPECT_FALSE(w.list->IsPopulating());
    w.Pump();
    EXPECT_EQ(w.populated, 1);

    const std::vector<std::wstring> captions = w.Captions();
    ASSERT_EQ(captions.size(), static_cast<size_t>(kFiles + 1));
    EXPECT_EQ(captions[0], L"folder");
    EXPECT_EQ(std::set<std::wstring>(captions.begin(), captions.end()).size(), captions.size());
    // Sorted as a synchronous fill sorts them.
    w.list->OnAddItem = nullptr;
    w.list->SetBackgroundPopulation(false);
    w.list->FullRefresh();
    EXPECT_EQ(w.Captions(), captions);
}

TEST(ShellListPopulation, ANavigationDuringABackgroundFillLeavesNothingOfTheFolderLeft)
{
    ShellListWindow w;
    MakeFiles(w.temp, L"big\\", kFiles);
    w.temp.MakeFile(L"small\\only.txt");
    SlowAddItem(w.list);
    w.list->SetBackgroundPopulation(true);
    w.list->SetPath(w.temp.Str() + L"\\big");
    ASSERT_TRUE(w.list->IsPopulating());
    w.populated = 0;
    w.list->SetPath(w.temp.Str() + L"\\small");
    testsupport::PumpUntil([] { return false; }, 2000);
    EXPECT_EQ(w.Captions(), std::vector<std::wstring>{L"only.txt"});
    EXPECT_EQ(w.populated, 1);
}

TEST(ShellListPopulation, ApplicationRefusalsAndParentRowHoldForTheBackgroundPart)
{
    ShellListWindow w;
    MakeFiles(w.temp, L"big\\", kFiles);
    w.list->SetBackgroundPopulation(true);
    w.list->SetShowParentFolder(true);
    SlowAddItem(w.list, [](TKivShellListItem* Item) { return Item->Caption().find(L'7') == std::wstring::npos; });
    w.populated = 0;
    w.list->SetPath(w.temp.Str() + L"\\big");
    ASSERT_TRUE(w.PumpUntilPopulated(1));
    int expected = 0;
    for (int i = 0; i < kFiles; ++i)
        expected += std::to_wstring(i).find(L'7') == std::wstring::npos ? 1 : 0;
    const std::vector<std::wstring> captions = w.Captions();
    ASSERT_EQ(captions.size(), static_cast<size_t>(expected + 1));
    EXPECT_EQ(captions[0], L" .. ");
}

} // namespace
