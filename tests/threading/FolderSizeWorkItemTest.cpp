/*
 * Checks the bytes, files and folders that TKivFolderSizeWorkItem adds up for small trees built in
 * temporary folders. Most tests run DoWork on their own thread, usually through Scan, and compare
 * the totals with worked-out numbers; the last one goes through the worker pool and reads the
 * result in the completion callback. Links are simulated: SeamedFolderSize overrides the two
 * reparse hooks, so a plain folder poses as a link while the scan still reads that folder's own
 * content.
 */
#include "threading/KivWorkItems.h"
#include "threading/ThreadPool.h"

#include "ThreadingTestSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>

using namespace navora;
using platform::ComPtr;
using testsupport::TempFolder;

namespace {

// An indicator that reports cancellation from its pAfter-th question on.
class CountingIndicator : public platform::ComObject<ICancellationIndicator> {
public:
    explicit CountingIndicator(int pAfter) : fAfter(pAfter) { }
    // The count is raised before the comparison: with fAfter 20, questions 1 to 19 answer false,
    // the 20th and later ones true.
    bool STDMETHODCALLTYPE IsCancellationRequested() override { return ++fAsked >= fAfter; }
    std::atomic<int> fAsked{0};

private:
    int fAfter;
};

// Marks chosen folders of a real tree as reparse points with chosen targets, for the rules that need links
// Wine cannot make.
class SeamedFolderSize : public TKivFolderSizeWorkItem {
public:
    using TKivFolderSizeWorkItem::TKivFolderSizeWorkItem;
    // Looked up by exact string, with no case folding and no trimming of a trailing backslash, so
    // a key has to match the path the scan asks about.
    std::map<std::wstring, std::wstring> links; // entry path -> target
    std::set<std::wstring> unreadable; // reparse points without a readable target

protected:
    bool IsReparsePoint(const std::wstring& pPath, DWORD pAttributes) override
    {
        return links.count(pPath) || unreadable.count(pPath) ||
               TKivFolderSizeWorkItem::IsReparsePoint(pPath, pAttributes);
    }
    bool ReadReparseTarget(const std::wstring& pPath, std::wstring& pTarget) override
    {
        auto found = links.find(pPath);
        // False stands for a target that cannot be read. That covers the entries of unreadable and
        // also a real reparse point, since the base class is not asked here.
        if (found == links.end())
            return false;
        pTarget = found->second;
        return true;
    }
};

struct Counts {
    std::int64_t size;
    int files;
    int folders;
};

Counts Scan(TKivFolderSizeWorkItem& item)
{
    item.DoWork();
    return {item.Size(), item.FileCount(), item.FolderCount()};
}

// root\a.txt (3), root\sub\b.txt (5), root\sub\deeper\c.bin (7), root\empty\ .
void MakeTree(const TempFolder& temp)
{
    // MakeFile creates sub and deeper on the way. Totals: 3 + 5 + 7 = 15 bytes, 3 files, and 4
    // folders because the root counts too.
    temp.MakeFile(L"a.txt", "abc");
    temp.MakeFile(L"sub\\b.txt", "12345");
    temp.MakeFile(L"sub\\deeper\\c.bin", "1234567");
    temp.MakeFolder(L"empty");
}

} // namespace

TEST(FolderSizeWorkItem, CountsTreesFilesAndNothingForMissingPaths)
{
    TempFolder temp;
    MakeTree(temp);
    const std::wstring root = temp.Str();
    // Without recursion the root counts as one folder and its a.txt is left out. A path to a file
    // gives that file alone and no folder.
    struct Case {
        std::wstring path;
        bool recursive;
        Counts expected;
    } cases[] = {
        {root, true, {15, 3, 4}},
        {root + L"\\", true, {15, 3, 4}},
        {root, false, {0, 0, 1}},
        {root + L"\\sub\\b.txt", true, {5, 1, 0}},
        {root + L"\\missing", true, {0, 0, 0}},
        {root + L"\\empty", true, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        TKivFolderSizeWorkItem item(c.path, 7, nullptr, c.recursive, false, 3);
        const Counts got = Scan(item);
        EXPECT_EQ(got.size, c.expected.size) << testing::PrintToString(c.path);
        EXPECT_EQ(got.files, c.expected.files) << testing::PrintToString(c.path);
        EXPECT_EQ(got.folders, c.expected.folders) << testing::PrintToString(c.path);
        EXPECT_EQ(item.Path(), c.path);
        EXPECT_EQ(item.Factor(), 3);
        EXPECT_EQ(item.GetTag(), 7);
    }
}

TEST(FolderSizeWorkItem, DriveRootCountsItselfAsOneFolder)
{
    // The root of a drive has no directory entry of its own; without recursion only the root is counted.
    // (The recursive count is that of any folder: the whole system drive is too large to count in a test.)
    for (const std::wstring path : {L"C:", L"C:\\"}) {
        TKivFolderSizeWorkItem item(path, 0, nullptr, false);
        const Counts got = Scan(item);
        EXPECT_EQ(got.folders, 1) << testing::PrintToString(path);
        EXPECT_EQ(got.files, 0);
        EXPECT_EQ(got.size, 0);
    }
}

TEST(FolderSizeWorkItem, ReparsePointsFollowOnlyOutOfTheTreeAndNeverLoop)
{
    TempFolder temp;
    MakeTree(temp);
    TempFolder outside;
    const std::wstring root = temp.Str();
    temp.MakeFile(L"link\\inner.txt", "12"); // a "link" folder with content of its own
    temp.MakeFile(L"link\\again\\x.txt", "1234"); // a link below a link
    const std::wstring link = root + L"\\link";
    const std::wstring again = link + L"\\again";

    // With everything counted the tree gives 15 + 2 + 4 = 21 bytes, 5 files and 6 folders.
    // Skipping link brings back 15, 3 and 4; skipping only again leaves 17, 4 and 5. The targets
    // merely steer the decision: outside is empty, yet following link counts what lies under link.
    struct Case {
        const char* name;
        bool follow;
        std::map<std::wstring, std::wstring> links;
        std::set<std::wstring> unreadable;
        Counts expected;
    } cases[] = {
        {"not followed: skipped", false, {{link, outside.Str()}}, {}, {15, 3, 4}},
        {"followed, target inside the root: skipped", true, {{link, root + L"\\sub"}}, {}, {15, 3, 4}},
        {"followed, target is the root itself: skipped", true, {{link, root + L"\\"}}, {}, {15, 3, 4}},
        {"followed, target outside: counted", true, {{link, outside.Str()}}, {}, {21, 5, 6}},
        // again leads back to where link leads: a loop that a real tree would scan without end.
        {"loop through a second link", true, {{link, outside.Str()}, {again, outside.Str()}}, {}, {17, 4, 5}},
        {"loop to above the first target",
         true,
         {{link, outside.Str() + L"\\deep"}, {again, outside.Str()}},
         {},
         {17, 4, 5}},
        {"target unreadable: counted as it stands", true, {}, {link}, {21, 5, 6}},
    };
    for (const Case& c : cases) {
        SeamedFolderSize item(root, 0, nullptr, true, c.follow);
        item.links = c.links;
        item.unreadable = c.unreadable;
        const Counts got = Scan(item);
        EXPECT_EQ(got.size, c.expected.size) << c.name;
        EXPECT_EQ(got.files, c.expected.files) << c.name;
        EXPECT_EQ(got.folders, c.expected.folders) << c.name;
    }
}

TEST(FolderSizeWorkItem, ChildrenOfALinkedRootAreFollowedLikeTheirParent)
{
    TempFolder temp;
    temp.MakeFile(L"inner\\x.txt", "1234");
    TempFolder outside;
    // The item is told not to follow links, yet its root is marked as one. Such a root is scanned
    // anyway and inner is then followed too, which gives 1 file and 2 folders. Neither target
    // contains the other, so the loop rule stays out of it.
    SeamedFolderSize item(temp.Str(), 0, nullptr, true, false);
    item.links[temp.Str()] = outside.Str() + L"\\elsewhere";
    item.links[temp.Str() + L"\\inner"] = outside.Str() + L"\\other";
    const Counts got = Scan(item);
    EXPECT_EQ(got.files, 1);
    EXPECT_EQ(got.folders, 2);
}

TEST(FolderSizeWorkItem, VanishedFolderAddsNothing)
{
    TempFolder temp;
    TKivFolderSizeWorkItem item(temp.Str(), 0, nullptr);
    // Starting values other than zero show that a missing folder neither adds to the totals nor
    // resets them.
    std::int64_t size = 11;
    int files = 2;
    int folders = 3;
    item.ScanFolder(temp.Str() + L"\\gone\\", size, files, folders, false);
    EXPECT_EQ(size, 11);
    EXPECT_EQ(files, 2);
    EXPECT_EQ(folders, 3);
}

TEST(FolderSizeWorkItem, CancellationStopsWithinOneEntry)
{
    TempFolder temp;
    for (int i = 0; i < 200; ++i)
        temp.MakeFile(L"f" + std::to_wstring(i), "x");
    auto indicator = platform::MakeCom<CountingIndicator, ICancellationIndicator>(20);
    TKivFolderSizeWorkItem item(temp.Str(), 0, indicator);
    const Counts got = Scan(item);
    const int asked = static_cast<CountingIndicator*>(indicator.Get())->fAsked.load();
    // Every entry asks at least once before it is counted; past the 20th question nothing more is counted.
    EXPECT_GT(got.files, 0);
    // Only the first 19 questions answer false, so at most 19 files can be counted. The limit of
    // 22 leaves room for a few more questions while the scan unwinds.
    EXPECT_LT(got.files, 20);
    EXPECT_LE(asked, 22);
}

TEST(FolderSizeWorkItem, ThroughThePoolResultsAreReadInOnWorkDoneOnTheMainThread)
{
    TempFolder temp;
    MakeTree(temp);
    threadingtest::Latch done;
    std::int64_t size = -1;
    bool onMain = false;
    auto item = platform::MakeCom<TKivFolderSizeWorkItem, IWorkItem>(temp.Str(), 5, nullptr);
    // The scan is over when this runs; the results are stored before Set lets the waiting test
    // read them.
    item->SetOnWorkDone([&](const ComPtr<IWorkItem>& pItem) {
        size = static_cast<TKivFolderSizeWorkItem*>(pItem.Get())->Size();
        onMain = classlib::IsMainThread();
        done.Set();
    });
    TWorkerPool::GlobalInstance()->AddWorkItem(item, TPriority::Normal);
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(size, 15);
    EXPECT_TRUE(onMain);
}
