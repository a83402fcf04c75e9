// The base shell list view's inbox of background results: which results are applied and which are
// dropped (older generation, item deleted, list cleared), first without a window and a scheduler of the
// test's own, then on a real window with real work items.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Forms.h"
#include "coupling/KivSelectionList.h"
#include "shell/KivItemIdList.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace navora;

namespace {

std::intptr_t TagOf(classlib::TListItem* pItem)
{
    return reinterpret_cast<std::intptr_t>(pItem);
}

// A view without a window whose inbox drains only when the test says so.
struct InboxFixture {
    TKivBaseShellListView view{nullptr};
    int wakes = 0;

    InboxFixture()
    {
        classlib::TInboxOptions options;
        options.Scheduler = [this](classlib::TInboxWake) { ++wakes; };
        view.SetResultInboxOptions(options);
        view.Items().BeginUpdate();
        for (int i = 0; i < 4; ++i)
            view.Items().Add()->SetCaption(L"item " + std::to_wstring(i));
        view.Items().EndUpdate();
    }
    TKivCheckableListItem* Item(int i) { return static_cast<TKivCheckableListItem*>(view.Items()[i]); }
    void Drain()
    {
        while (view.ResultInbox().Drain()) {
        }
    }
};

} // namespace

TEST(BaseShellListViewInbox, ResultsWaitForTheDrainAndStaleOnesAreDropped)
{
    struct Case {
        const char* name;
        // Between the request of work for item 1 and its result reaching the viewer.
        std::function<void(InboxFixture&)> beforeResult;
        // Between the result reaching the viewer and the drain.
        std::function<void(InboxFixture&)> beforeDrain;
        bool applied;
    };
    const auto nothing = [](InboxFixture&) {};
    const std::vector<Case> cases = {
        {"current", nothing, nothing, true},
        {"navigated before the result", [](InboxFixture& f) { f.view.NewGeneration(); }, nothing, false},
        {"navigated while it waited", nothing, [](InboxFixture& f) { f.view.NewGeneration(); }, false},
        {"asked again after navigating",
         [](InboxFixture& f) {
             f.view.NewGeneration();
             f.view.RequestToken(f.Item(1));
         },
         nothing, true},
        {"item deleted while it waited", nothing, [](InboxFixture& f) { f.view.Items().Delete(1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InboxFixture f;
        f.view.RequestToken(f.Item(1));
        c.beforeResult(f);
        classlib::TListItem* target = f.Item(1);
        f.view.IconViewer()->SetItemImage(7, TKivIconType::itNormal, TagOf(target));
        f.view.IconViewer()->SetItemImage(3, TKivIconType::itOverlay, TagOf(target));
        // Nothing is applied inside the viewer call; one wake-up is asked for.
        EXPECT_EQ(target->ImageIndex(), -1);
        EXPECT_EQ(f.wakes, 1);
        EXPECT_EQ(f.view.ResultInbox().Count(), 2u);
        c.beforeDrain(f);
        f.Drain();
        EXPECT_EQ(f.view.ResultInbox().Count(), 0u);
        if (c.applied) {
            EXPECT_EQ(target->ImageIndex(), 7);
            EXPECT_EQ(target->OverlayIndex(), 2);
        }
        for (const auto& entry : f.view.Items()) {
            if (!c.applied || entry.get() != target) {
                EXPECT_EQ(entry->ImageIndex(), -1) << entry->Index();
            }
        }
    }
}

TEST(BaseShellListViewInbox, ClearingTheListStartsAGenerationAndDropsWhatWaitsForItsItems)
{
    InboxFixture f;
    const std::uint32_t before = f.view.Generation();
    auto* bitmap = new classlib::TBitmap(10, 10);
    f.view.SetThumbnails(true);
    f.view.ThumbnailViewer()->ThumbnailReady(bitmap, 0, TagOf(f.Item(0)));
    f.view.IconViewer()->SetItemImage(4, TKivIconType::itNormal, TagOf(f.Item(2)));
    f.view.Items().Clear();
    EXPECT_GT(f.view.Generation(), before);
    // Items made now belong to the new generation: their results count.
    auto* fresh = f.view.Items().Add();
    f.view.ThumbnailViewer()->ThumbnailReady(new classlib::TBitmap(10, 10), 0, TagOf(fresh));
    f.Drain();
    EXPECT_EQ(f.view.ThumbnailImages().Count(), 1);
    EXPECT_EQ(fresh->ImageIndex(), 0);
}

TEST(BaseShellListViewInbox, AResultForAnItemOfAnotherListOrNoneIsIgnored)
{
    InboxFixture f;
    classlib::TListView other(nullptr);
    classlib::TListItem* foreign = other.Items().Add();
    f.view.IconViewer()->SetItemImage(5, TKivIconType::itNormal, TagOf(foreign));
    f.view.IconViewer()->SetItemImage(5, TKivIconType::itNormal, 0);
    f.view.ThumbnailViewer()->ThumbnailReady(new classlib::TBitmap(4, 4), 0, 0);
    EXPECT_EQ(f.view.ResultInbox().Count(), 0u);
    EXPECT_EQ(foreign->ImageIndex(), -1);
}

// On a window, with the link's selection list deciding the check marks: painting the rows queues icon and
// check-box work items, and their results reach the rows through the inbox.
TEST(BaseShellListViewInbox, PaintedRowsGetTheirIconsAndCheckStatesFromWorkItems)
{
    classlib::Application().Initialize();
    testsupport::TempFolder temp;
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"})
        temp.MakeFile(name, "x");
    temp.MakeFolder(L"sub");
    temp.MakeFile(L"sub\\inner.txt", "x");
    temp.MakeFile(L"sub\\other.txt", "x");
    auto* form = new classlib::TForm(nullptr);
    form->SetClientWidth(500);
    form->SetClientHeight(300);
    auto* view = new TKivBaseShellListView(form);
    view->SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
    view->SetParent(form);
    view->SetAlign(classlib::alClient);
    auto* link = new TKivShellLink(form);
    view->SetShellLink(link);
    view->SetCheckMode(TKivCheckMode::SelectionList);
    IItemIdListPtr folder = TKivItemIdList::Create(temp.Str());
    view->SetRootFolder(folder.Get());
    // b.txt is checked, inner.txt makes sub partly checked.
    link->SelectionList()->AddPIDLToSelection(TKivItemIdList::Create(temp.Str() + L"\\b.txt").Get());
    link->SelectionList()->AddPIDLToSelection(TKivItemIdList::Create(temp.Str() + L"\\sub\\inner.txt").Get());
    std::vector<std::pair<std::wstring, TKivSelectionState>> reported;
    view->OnCheckStateChanged = [&](classlib::TObject*, int, const std::wstring& pPath, TKivSelectionState pState) {
        reported.emplace_back(pPath.substr(pPath.find_last_of(L'\\') + 1), pState);
    };
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt", L"sub"}) {
        auto* item = static_cast<TKivShellListItem*>(view->Items().Add());
        item->SetAbsoluteItemIdList(TKivItemIdList::Create(temp.Str() + L"\\" + name));
    }
    form->Show();
    HWND wnd = view->Handle();
    auto stateImage = [&](int i) {
        const UINT state =
            static_cast<UINT>(SendMessageW(wnd, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK));
        return static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12) - 1;
    };
    auto image = [&](int i) {
        LVITEMW lv{};
        lv.mask = LVIF_IMAGE;
        lv.iItem = i;
        SendMessageW(wnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv));
        return lv.iImage;
    };
    EXPECT_TRUE(testsupport::PumpUntil(
        [&] {
            return image(0) >= 0 && image(3) >= 0 && stateImage(1) == static_cast<int>(TKivSelectionState::ssChecked) &&
                   stateImage(3) == static_cast<int>(TKivSelectionState::ssGrayed);
        },
        10000));
    EXPECT_EQ(stateImage(0), static_cast<int>(TKivSelectionState::ssUnChecked));
    EXPECT_EQ(stateImage(2), static_cast<int>(TKivSelectionState::ssUnChecked));
    // Only the items whose state the selection list changed are reported.
    std::sort(reported.begin(), reported.end());
    const std::vector<std::pair<std::wstring, TKivSelectionState>> expected = {
        {L"b.txt", TKivSelectionState::ssChecked}, {L"sub", TKivSelectionState::ssGrayed}};
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(view->ResultInbox().Count(), 0u);
    classlib::Free(form);
}
