/*
 * Checks the work items that fetch thumbnails, icons, item identifier lists and check states on a
 * pool and report to a viewer on the main thread. Recording viewers note what arrives, and the
 * tests compare it with values asked for directly or worked out beforehand. Single cases go
 * through RunOnPool; where a cancel or terminate must fall at an exact point, the test plays the
 * pool itself with DoWork, SetStatus(Completed) and Finished. Two load tests cancel and terminate
 * while a pool is busy, and check that nothing is reported late or twice and that no bitmap leaks.
 */
#include "threading/Kiv.Shell.Thumbnail.h"
#include "threading/KivWorkItems.h"
#include "threading/ThreadPool.h"

#include "ThreadingTestSupport.h"
#include "classlib/Exceptions.h"
#include "classlib/JPEG.h"
#include "coupling/KivSelectionList.h"
#include "navora/Navora.SystemImageList.h"
#include "navora/Navora.h"
#include "platform/ComObject.h"
#include "shell/KivItemIdList.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace navora;
using platform::ComPtr;
using testsupport::TempFolder;
using threadingtest::PumpUntil;

namespace {

// A bitmap that counts its destructions, to see that each is freed exactly once.
std::atomic<int> gBitmapsFreed{0};
// Needed by the load test: a cancelled or terminated item may never make a bitmap, so the number
// freed is compared with the number made and not with the number of items.
std::atomic<int> gBitmapsMade{0};
class CountedBitmap : public classlib::TBitmap {
public:
    CountedBitmap() : classlib::TBitmap(4, 3) { ++gBitmapsMade; }
    ~CountedBitmap() override { ++gBitmapsFreed; }
};

// The provider hook hands counted bitmaps for items without a thumbnail (a text file has none).
struct ProviderScope {
    // The hook is global to the extractor, so it has to stay set until the last item of the test
    // has run. The destructor clears it and does not put back an earlier one. The requested size
    // is ignored: each bitmap is 4 by 3.
    ProviderScope()
    {
        TKivThumbnailExtractor::SetThumbnailProvider(
            [](const std::wstring&, int, int, classlib::TBitmap*& pBitmap) { pBitmap = new CountedBitmap; });
    }
    ~ProviderScope() { TKivThumbnailExtractor::SetThumbnailProvider(nullptr); }
};

class ThumbnailViewer : public platform::ComObject<IThumbnailViewer> {
public:
    // The viewer owns the bitmap it is handed and frees it before returning, so only its size is
    // kept. A null bitmap is recorded as -1 by -1, which no real image gives.
    void STDMETHODCALLTYPE ThumbnailReady(classlib::TBitmap* pBitmap, int pIndex, std::intptr_t pTag) override
    {
        std::unique_ptr<classlib::TBitmap> owned(pBitmap);
        ++calls;
        onMain = classlib::IsMainThread();
        index = pIndex;
        tag = pTag;
        width = pBitmap ? pBitmap->Width() : -1;
        height = pBitmap ? pBitmap->Height() : -1;
    }
    std::atomic<int> calls{0};
    bool onMain = false;
    int index = 0;
    std::intptr_t tag = 0;
    int width = 0;
    int height = 0;
};

struct IconCall {
    int index;
    TKivIconType type;
    std::intptr_t tag;
};

// Listens on both interfaces and writes both kinds of call into one events list, because icons and
// loaded alone could not show which came first.
class IconViewer : public platform::ComObject<IIconViewer, IItemIDListViewer> {
public:
    void STDMETHODCALLTYPE SetItemImage(int pIconIndex, TKivIconType pIconType, std::intptr_t pTag) override
    {
        events.push_back(L"icon");
        icons.push_back({pIconIndex, pIconType, pTag});
    }
    void STDMETHODCALLTYPE ItemDataLoaded(const ComPtr<IItemIdListWorkItem>& pWorkItem) override
    {
        events.push_back(L"item");
        loaded.push_back(pWorkItem->ItemIdList());
        onMain = onMain && classlib::IsMainThread();
    }
    std::vector<std::wstring> events;
    std::vector<IconCall> icons;
    std::vector<IItemIdListPtr> loaded;
    // Starts true and is combined with each ItemDataLoaded call, so a single call off the main
    // thread keeps it false.
    bool onMain = true;
};

// The returned pointer adopts the item just made with new, so a caller must neither delete the raw
// pointer nor adopt it a second time.
ComPtr<IWorkItem> AsWorkItem(TBasicWorkItem* pItem)
{
    return ComPtr<IWorkItem>::Adopt(static_cast<IWorkItem*>(pItem));
}

// Queues the item and waits for its completion callback; false means the wait gave up. Callers
// look at their viewer straight after this returns, so they rely on the viewer being told before
// OnWorkDone runs. The function takes the OnWorkDone slot of the item for itself.
bool RunOnPool(const ComPtr<IWorkItem>& pItem, const ComPtr<IWorkerThreadPool>& pPool = TWorkerPool::GlobalInstance())
{
    threadingtest::Latch done;
    pItem->SetOnWorkDone([&done](const ComPtr<IWorkItem>&) { done.Set(); });
    pPool->AddWorkItem(pItem, TPriority::Normal);
    return done.Wait();
}

// Writes a PNG of the size through the class library.
std::wstring WritePng(const TempFolder& pTemp, const std::wstring& pName, int pWidth, int pHeight)
{
    classlib::TBitmap pixels(pWidth, pHeight);
    // Each pixel gets the same value, as the test looks only at the size. The cast relies on rows
    // of 32-bit pixels.
    for (int y = 0; y < pHeight; ++y)
        for (int x = 0; x < pWidth; ++x)
            static_cast<std::uint32_t*>(pixels.ScanLine(y))[x] = 0xFF2080C0u;
    classlib::TWICImage png;
    png.Assign(pixels);
    png.SetImageFormat(classlib::wifPng);
    const std::wstring path = pTemp.Str() + L"\\" + pName;
    png.SaveToFile(path);
    return path;
}

} // namespace

// ----- Thumbnail work items

TEST(ThumbnailWorkItem, ReportsTheImageOnTheMainThreadThroughTheThumbnailPool)
{
    // The index 3 and the tag 42 differ so that a mix-up of the two would show. The 300 by 150
    // image must fit into 96 by 96: the width sets the scale, 96 / 300 = 0.32, and the height
    // becomes 150 * 0.32 = 48.
    TempFolder temp;
    const std::wstring file = WritePng(temp, L"wide.png", 300, 150);
    auto viewer = platform::MakeCom<ThumbnailViewer>();
    CancellationToken token;
    auto item = AsWorkItem(new TThumbnailWorkItem(TKivItemIdList::Parse(file), 96, 96, viewer.Get(), 3, 42, token));
    ASSERT_TRUE(RunOnPool(item, TThumbnailThreadPool::Instance()));
    EXPECT_EQ(viewer->calls.load(), 1);
    EXPECT_TRUE(viewer->onMain);
    EXPECT_EQ(viewer->index, 3);
    EXPECT_EQ(viewer->tag, 42);
    EXPECT_EQ(viewer->width, 96);
    EXPECT_EQ(viewer->height, 48) << "aspect kept";
}

TEST(ThumbnailWorkItem, EveryBitmapIsFreedExactlyOnceAndOnlyALiveViewerSeesIt)
{
    TempFolder temp;
    const auto file = temp.MakeFile(L"note.txt", "no thumbnail here");
    ProviderScope provider;
    // Delivered hands the bitmap to the viewer, which frees it. In the other three endings nobody
    // takes it, and the item has to free it itself.
    enum class Ending { Delivered, CancelledAfterExtraction, Terminated, NoViewer };
    for (Ending ending : {Ending::Delivered, Ending::CancelledAfterExtraction, Ending::Terminated, Ending::NoViewer}) {
        gBitmapsFreed = 0;
        auto viewer = platform::MakeCom<ThumbnailViewer>();
        CancellationToken token;
        {
            auto* raw = new TThumbnailWorkItem(TKivItemIdList::Parse(file.wstring()), 32, 32,
                                               ending == Ending::NoViewer ? nullptr : viewer.Get(), 0, 1, token);
            auto item = AsWorkItem(raw);
            // The pool's steps are done by hand on this thread, so that the cancel or terminate
            // falls exactly between the extraction and the report.
            item->DoWork();
            item->SetStatus(TTaskStatus::Completed);
            if (ending == Ending::CancelledAfterExtraction)
                token.Cancel();
            if (ending == Ending::Terminated)
                item->Terminate();
            item->Finished();
            EXPECT_EQ(viewer->calls.load(), ending == Ending::Delivered ? 1 : 0) << static_cast<int>(ending);
        }
        // Checked after the inner scope has dropped the item, since a bitmap that was not
        // delivered may live as long as its item. A count of 0 would be a leak, 2 a double free.
        EXPECT_EQ(gBitmapsFreed.load(), 1) << static_cast<int>(ending);
    }
}

TEST(ThumbnailWorkItem, UnderLoadWithCancelAndTerminateEveryBitmapIsFreedOnce)
{
    TempFolder temp;
    IItemIdListPtr file = TKivItemIdList::Parse(temp.MakeFile(L"note.txt", "x").wstring());
    ProviderScope provider;
    gBitmapsMade = 0;
    gBitmapsFreed = 0;
    constexpr int kItems = 400;
    auto viewer = platform::MakeCom<ThumbnailViewer>();
    {
        // The inner scope drops the test's own references to the items, so that afterwards only
        // those of the pool and the queue can keep a bitmap alive.
        CancellationToken token;
        std::vector<ComPtr<IWorkItem>> items;
        for (int i = 0; i < kItems; ++i)
            items.push_back(AsWorkItem(new TThumbnailWorkItem(file, 16, 16, viewer.Get(), i, i, token)));
        TThumbnailThreadPool::Instance()->AddWorkItems(items, TPriority::Highest);
        // The result of this wait is not checked: it only lets about 100 reports through, so that
        // the terminates hit a pool in mid-work. They take every fifth item, 80 of 400, which
        // leaves enough for the 200 reports awaited next.
        PumpUntil([&] { return viewer->calls.load() >= kItems / 4; }, 30000);
        for (int i = 0; i < kItems; i += 5)
            items[i]->Terminate();
        PumpUntil([&] { return viewer->calls.load() >= kItems / 2; }, 30000);
        token.Cancel();
        // Reports arrive on this thread and nothing is pumped between Cancel and this line, so the
        // number cannot move in between.
        const int deliveredAtCancel = viewer->calls.load();
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const auto& item : items)
                    if (item->GetStatus() != TTaskStatus::Completed && item->GetStatus() != TTaskStatus::Canceled)
                        return false;
                return true;
            },
            60000));
        // The condition never holds, so this pumps for the full 100 ms and gives a report still
        // queued the chance to arrive and be noticed.
        PumpUntil([] { return false; }, 100);
        EXPECT_EQ(viewer->calls.load(), deliveredAtCancel) << "nothing after the cancel";
    }
    // The pool's and the queue's references go once the items have left them.
    ASSERT_TRUE(PumpUntil([] { return gBitmapsFreed.load() == gBitmapsMade.load(); }, 10000))
        << gBitmapsFreed.load() << " of " << gBitmapsMade.load() << " freed";
    // Without this, 0 freed of 0 made would pass the check above.
    EXPECT_GT(gBitmapsMade.load(), 0);
}

// ----- Icon work items

TEST(IconWorkItem, ReportsNormalSelectedOverlayInThatOrderAfterTheResolvedList)
{
    TempFolder temp;
    const std::wstring file = temp.MakeFile(L"doc.txt", "x").wstring();
    IItemIdListPtr item = TKivItemIdList::Parse(file);
    ASSERT_TRUE(item);
    // The expected indexes are asked for directly, for the same file, and not written as numbers,
    // because they depend on the system's image list.
    const int normal = TKivSystemImageList::GetIndexFromItemIdList(item.Get(), TKivImageListSize::si_Small, false);
    const int selected = TKivSystemImageList::GetIndexFromItemIdList(item.Get(), TKivImageListSize::si_Small, true);
    const int overlay = TNavora(item.Get()).GetOverlayIndex();

    for (bool fromPath : {false, true}) {
        auto viewer = platform::MakeCom<IconViewer>();
        // The types are named in the reverse of the order expected below, so the report order must
        // come from the work item and not from this list.
        const TKivIconTypes all{TKivIconType::itOverlay, TKivIconType::itSelected, TKivIconType::itNormal};
        // The two constructors start from a path or from a ready list; both must report alike. The
        // viewer is passed twice, first for the icons and last for the resolved list.
        auto* raw = fromPath ? new TIconWorkItem(file, all, viewer.Get(), 9, nullptr, viewer.Get())
                             : new TIconWorkItem(item, all, viewer.Get(), 9, nullptr, viewer.Get());
        ASSERT_TRUE(RunOnPool(AsWorkItem(raw)));
        ASSERT_EQ(viewer->icons.size(), 3u);
        EXPECT_EQ(viewer->icons[0].type, TKivIconType::itNormal);
        EXPECT_EQ(viewer->icons[0].index, normal);
        EXPECT_EQ(viewer->icons[1].type, TKivIconType::itSelected);
        EXPECT_EQ(viewer->icons[1].index, selected);
        EXPECT_EQ(viewer->icons[2].type, TKivIconType::itOverlay);
        EXPECT_EQ(viewer->icons[2].index, overlay);
        EXPECT_EQ(viewer->icons[2].tag, 9);
        // One resolved list plus three icons make four events.
        ASSERT_EQ(viewer->events.size(), 4u);
        EXPECT_EQ(viewer->events[0], L"item") << "the resolved list comes first";
        ASSERT_EQ(viewer->loaded.size(), 1u);
        EXPECT_TRUE(viewer->loaded[0]->Equals(item.Get(), TItemIdListComparison::ilcExact));
        EXPECT_TRUE(viewer->onMain);
    }
}

TEST(IconWorkItem, OnlyTheAskedTypesAndNothingWhenCancelledOrNotCompleted)
{
    TempFolder temp;
    IItemIdListPtr item = TKivItemIdList::Parse(temp.MakeFile(L"a.txt").wstring());
    auto viewer = platform::MakeCom<IconViewer>();
    ASSERT_TRUE(RunOnPool(AsWorkItem(new TIconWorkItem(item, {TKivIconType::itSelected}, viewer.Get(), 1, nullptr))));
    ASSERT_EQ(viewer->icons.size(), 1u);
    EXPECT_EQ(viewer->icons[0].type, TKivIconType::itSelected);

    auto cancelledViewer = platform::MakeCom<IconViewer>();
    CancellationToken token;
    // Cancelled after the work completed but before Finished, the last moment at which a report
    // can still be held back.
    auto cancelled = AsWorkItem(new TIconWorkItem(item, {TKivIconType::itNormal}, cancelledViewer.Get(), 1, token));
    cancelled->DoWork();
    cancelled->SetStatus(TTaskStatus::Completed);
    token.Cancel();
    cancelled->Finished();
    EXPECT_TRUE(cancelledViewer->events.empty());

    // This item was neither run nor given the status Completed. Finished requires that status and
    // raises an assertion instead of reporting.
    auto early = AsWorkItem(new TIconWorkItem(item, {TKivIconType::itNormal}, viewer.Get(), 1, nullptr));
    try {
        early->Finished();
        ADD_FAILURE() << "an item that did not complete must not report";
    } catch (const classlib::EAssertionFailed& e) {
        // Searching back from position 0 can match only at the start, so this tests the prefix and
        // leaves the rest of the message free.
        EXPECT_EQ(e.Message().rfind(L"Assertion failure", 0), 0u) << testing::PrintToString(e.Message());
    }
}

// ----- Item identifier list work items

class ItemViewer : public platform::ComObject<IItemIDListViewer> {
public:
    // Copies what the item offers during the call, so the test needs no reference to the work item
    // afterwards.
    void STDMETHODCALLTYPE ItemDataLoaded(const ComPtr<IItemIdListWorkItem>& pWorkItem) override
    {
        ++calls;
        list = pWorkItem->ItemIdList();
        path = pWorkItem->Path();
        tag = pWorkItem->GetTag();
    }
    int calls = 0;
    IItemIdListPtr list;
    std::wstring path;
    std::intptr_t tag = 0;
};

TEST(ItemIdListWorkItem, ResolvesPathsAndMarksVanishedFilesWithTheEmptyList)
{
    TempFolder temp;
    const std::wstring kept = temp.MakeFile(L"kept.txt", "1").wstring();
    const std::wstring gone = temp.MakeFile(L"gone.txt", "1").wstring();
    // The list is made while the file still exists and the file is removed next, which leaves a
    // valid list that names something gone.
    IItemIdListPtr goneList = TKivItemIdList::Parse(gone);
    std::filesystem::remove(gone);
    struct Case {
        const char* name;
        std::wstring path;
        IItemIdListPtr given;
        TResolveItemIdListFlags flags;
        bool expectEmpty;
    } cases[] = {
        {"existing file, checked", kept, nullptr, {TResolveItemIdListFlag::CheckIfExists}, false},
        {"drive root, checked", L"C:\\", nullptr, {TResolveItemIdListFlag::CheckIfExists}, false},
        {"vanished file, checked", gone, nullptr, {TResolveItemIdListFlag::CheckIfExists}, true},
        {"vanished file, unchecked", gone, nullptr, {}, false},
        // Without a path of its own the item has nothing to check against.
        {"vanished list without path", L"", goneList, {TResolveItemIdListFlag::CheckIfExists}, false},
    };
    for (const Case& c : cases) {
        auto viewer = platform::MakeCom<ItemViewer>();
        // A case with a given list uses the list constructor, the others resolve their path. The
        // list case therefore reports an empty path.
        auto* raw = c.given ? new TKivItemIdListWorkItem(c.given, viewer.Get(), 5, nullptr, c.flags)
                            : new TKivItemIdListWorkItem(c.path, viewer.Get(), 5, nullptr, c.flags);
        ASSERT_TRUE(RunOnPool(AsWorkItem(raw))) << c.name;
        ASSERT_EQ(viewer->calls, 1) << c.name;
        EXPECT_EQ(viewer->tag, 5);
        EXPECT_EQ(viewer->path, c.path) << c.name;
        if (c.expectEmpty) {
            // The mark for a vanished file is the shared EmptyItem object, recognised by its
            // address. It is not null, which is why the other branch checks for both.
            EXPECT_EQ(viewer->list.Get(), TKivItemIdList::EmptyItem().Get()) << c.name;
        } else {
            ASSERT_TRUE(viewer->list) << c.name;
            EXPECT_NE(viewer->list.Get(), TKivItemIdList::EmptyItem().Get()) << c.name;
        }
    }
}

// ----- Races under load

namespace {

// Counts the reports per item for the load test, with the tag as index, so tags must lie between 0
// and pCount - 1. The fields are plain because the reports and the test's own writes are expected
// on the main thread; offMain counts reports that break this.
class RaceViewer : public platform::ComObject<IItemIDListViewer, IIconViewer> {
public:
    explicit RaceViewer(int pCount) : perTag(pCount, 0), terminated(pCount, false) { }
    void STDMETHODCALLTYPE ItemDataLoaded(const ComPtr<IItemIdListWorkItem>& pWorkItem) override
    {
        Record(pWorkItem->GetTag());
    }
    void STDMETHODCALLTYPE SetItemImage(int, TKivIconType, std::intptr_t pTag) override { Record(pTag); }
    void Record(std::intptr_t pTag)
    {
        if (!classlib::IsMainThread())
            ++offMain;
        // The test sets these flags right after Terminate or Cancel without pumping in between, so
        // a report that finds one set was delivered too late.
        if (cancelled || terminated[pTag])
            ++late;
        ++perTag[pTag];
        ++total;
    }
    std::vector<int> perTag;
    std::vector<bool> terminated;
    bool cancelled = false;
    int late = 0;
    int offMain = 0;
    int total = 0;
};

} // namespace

TEST(ShellWorkItems, UnderLoadEveryItemReportsAtMostOnceAndNeverAfterCancelOrTerminate)
{
    TempFolder temp;
    IItemIdListPtr file = TKivItemIdList::Parse(temp.MakeFile(L"a.txt", "1").wstring());
    constexpr int kItems = 3000;
    // The rounds start terminating at different points, after 3000 / 4 = 750, 3000 / 5 = 600 and
    // 3000 / 6 = 500 reports.
    for (int round = 0; round < 3; ++round) {
        auto viewer = platform::MakeCom<RaceViewer>(kItems);
        CancellationToken token;
        std::vector<ComPtr<IWorkItem>> items;
        for (int i = 0; i < kItems; ++i) {
            // A third of the items load icons, the rest lists. An icon item asks for one type and
            // gets no list viewer, so either kind makes at most one call to Record.
            if (i % 3 == 0)
                items.push_back(AsWorkItem(new TIconWorkItem(file, {TKivIconType::itNormal}, viewer.Get(), i, token)));
            else
                items.push_back(AsWorkItem(new TKivItemIdListWorkItem(file, viewer.Get(), i, token)));
        }
        TWorkerPool::GlobalInstance()->AddWorkItems(items, TPriority::Normal);
        // Let part of the work report, then terminate some items and cancel the rest while the pool runs.
        PumpUntil([&] { return viewer->total >= kItems / (4 + round); }, 30000);
        // Steps of 7 against the pattern of 3 hit both kinds of item. They terminate 429 of 3000,
        // which leaves enough items for the 1500 reports awaited next.
        for (int i = 0; i < kItems; i += 7) {
            items[i]->Terminate();
            viewer->terminated[i] = true;
        }
        PumpUntil([&] { return viewer->total >= kItems / 2; }, 30000);
        token.Cancel();
        viewer->cancelled = true;
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const auto& item : items) {
                    const TTaskStatus status = item->GetStatus();
                    if (status != TTaskStatus::Completed && status != TTaskStatus::Canceled)
                        return false;
                }
                return true;
            },
            60000));
        PumpUntil([] { return false; }, 100); // what is still queued for the main thread
        EXPECT_EQ(viewer->late, 0) << "round " << round;
        EXPECT_EQ(viewer->offMain, 0);
        EXPECT_GT(viewer->total, 0);
        // Zero is allowed, since a cancelled or terminated item stays silent; two would mean a
        // report was delivered twice.
        for (int i = 0; i < kItems; ++i)
            ASSERT_LE(viewer->perTag[i], 1) << "item " << i;
    }
}

// ----- Check box work items

namespace {

class CheckViewer : public platform::ComObject<ICheckBoxViewer> {
public:
    // The state is read from the work item during the call, as the pointer is not kept.
    void STDMETHODCALLTYPE CheckStateResolved(TCheckBoxWorkItem* pWorkItem) override
    {
        ++calls;
        state = pWorkItem->CheckState();
        subItem = pWorkItem->IsSubItemOf();
        tag = pWorkItem->Tag();
        onMain = classlib::IsMainThread();
    }
    int calls = 0;
    TKivSelectionState state = TKivSelectionState::ssUnused;
    bool subItem = false;
    std::intptr_t tag = 0;
    bool onMain = false;
};

} // namespace

TEST(CheckBoxWorkItem, ReportsTheSelectionListsAnswerUnlessCancelled)
{
    TempFolder temp;
    const std::wstring folder = temp.MakeFolder(L"chosen").wstring();
    const std::wstring inside = temp.MakeFile(L"chosen\\in.txt").wstring();
    const std::wstring outside = temp.MakeFile(L"out.txt").wstring();
    TKivSelectionList list(nullptr);
    list.AddPathToSelection(folder);
    for (const std::wstring& path : {inside, outside, folder}) {
        IItemIdListPtr item = TKivItemIdList::Parse(path);
        bool expectedSub = false;
        // The list is asked directly first, and the work item must then give the same state and
        // the same sub-item flag. The list is handed over by address and has to outlive the item's
        // run.
        const TKivSelectionState expected = list.IsPIDLSelected(item.Get(), expectedSub);
        auto viewer = platform::MakeCom<CheckViewer>();
        ASSERT_TRUE(RunOnPool(AsWorkItem(new TCheckBoxWorkItem(item, &list, viewer.Get(), 77, nullptr))));
        EXPECT_EQ(viewer->calls, 1);
        EXPECT_EQ(viewer->state, expected) << testing::PrintToString(path);
        EXPECT_EQ(viewer->subItem, expectedSub);
        EXPECT_EQ(viewer->tag, 77);
        EXPECT_TRUE(viewer->onMain);
    }
    // Guards the loop above: if the selection had no effect, both sides would agree on unselected
    // and the comparisons would prove nothing.
    EXPECT_EQ(list.IsPathSelected(inside), TKivSelectionState::ssChecked) << "the fixture selects the folder's files";

    auto viewer = platform::MakeCom<CheckViewer>();
    CancellationToken token;
    auto cancelled = AsWorkItem(new TCheckBoxWorkItem(TKivItemIdList::Parse(inside), &list, viewer.Get(), 1, token));
    cancelled->DoWork();
    cancelled->SetStatus(TTaskStatus::Completed);
    token.Cancel();
    cancelled->Finished();
    // Terminated before it ever ran. Finished must then return quietly, whereas the icon item
    // above that had merely not completed raises an assertion.
    auto terminated = AsWorkItem(new TCheckBoxWorkItem(TKivItemIdList::Parse(inside), &list, viewer.Get(), 1, nullptr));
    terminated->Terminate();
    terminated->Finished();
    EXPECT_EQ(viewer->calls, 0);
}
