// The selection list on real folders and files: the tri-state derivation, folding and splitting, invalid
// paths, renames, folder shortcuts, reparse points (through the list's attribute seam), the walk over the
// selected files, the background totals, copies, and readers on other threads while the main thread writes.
#include <windows.h>

#include "coupling/KivSelectionList.h"
#include "shell/KivItemIdList.h"
#include "support/Pump.h"
#include "threading/KivWorkItems.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using navora::TKivSelectionList;
using navora::TKivSelectionState;

namespace {

// Data\a.txt (1 byte), Data\b.txt (2), Data\Sub\f1.txt (3), Data\Sub\f2.txt (4), Data\Sub2\x.txt (5), and a
// sibling Other with o.txt and q.txt, so that completing Data does not complete the test's folder, nor
// selecting o.txt its folder.
class SelectionListFixture : public ::testing::Test {
protected:
    // The sizes from 1 to 5 bytes below Data differ, so a total in the background test shows which
    // file was added or dropped. Each folder below Data and Other can be completed by selecting
    // its files, and that completion is what the folding tests build on.
    void SetUp() override
    {
        fTemp.MakeFile(L"Data\\a.txt", "a");
        fTemp.MakeFile(L"Data\\b.txt", "bb");
        fTemp.MakeFile(L"Data\\Sub\\f1.txt", "ccc");
        fTemp.MakeFile(L"Data\\Sub\\f2.txt", "dddd");
        fTemp.MakeFile(L"Data\\Sub2\\x.txt", "eeeee");
        fTemp.MakeFile(L"Other\\o.txt", "o");
        fTemp.MakeFile(L"Other\\q.txt", "q");
        // Counting is on by default, as the totals test shows by leaving it alone. Switched off
        // here, the list starts no background counting that could still run when a test ends.
        fList.SetCalculateSelectedFiles(false);
    }

    std::wstring P(const std::wstring& pRelative) const
    {
        // An empty relative path gives the test's folder itself without a trailing backslash, the
        // form in which the state table asks for the parent of Data and Other.
        return pRelative.empty() ? fTemp.Str() : fTemp.Str() + L"\\" + pRelative;
    }
    std::vector<std::wstring> Entries() const { return fList.Paths()->ToStringArray(); }
    // Wraps the reference parameter of GetSelectionState so that callers who only want the state
    // can leave out the flag. A null pointer drops the flag.
    TKivSelectionState State(const std::wstring& pRelative, bool* pIsSubItem = nullptr)
    {
        bool isSubItem = false;
        TKivSelectionState state = fList.GetSelectionState(P(pRelative), isSubItem);
        if (pIsSubItem)
            *pIsSubItem = isSubItem;
        return state;
    }

    // Declared before the list, so it is destroyed after it: the files still exist while the list
    // shuts down.
    testsupport::TempFolder fTemp;
    TKivSelectionList fList{nullptr};
};

// Takes a copy and sorts it by plain character values. Used where a test pins which entries exist
// but not their order, for instance after a split, where the order depends on how the folder is
// enumerated.
std::vector<std::wstring> Sorted(std::vector<std::wstring> pItems)
{
    std::sort(pItems.begin(), pItems.end());
    return pItems;
}

} // namespace

TEST_F(SelectionListFixture, StatesFollowFromTheEntries)
{
    // A folder is stored as its path followed by a backslash and an asterisk, which tells it apart
    // from a file entry. The tests below compare against this stored form, not against the path
    // passed in.
    fList.AddPathToSelection(P(L"Data"));
    EXPECT_EQ(Entries(), std::vector<std::wstring>{P(L"Data\\*")});

    struct Case {
        const wchar_t* path;
        TKivSelectionState state;
        bool isSubItem;
    };
    // With only Data selected, its own path counts as the entry and not as a sub item, with or
    // without a trailing backslash and in any letter case. The test's folder is grayed because
    // Other is not selected. A path with a parent step is disabled even though the folder it leads
    // to exists.
    const Case cases[] = {
        {L"Data", TKivSelectionState::ssChecked, false},
        {L"Data\\", TKivSelectionState::ssChecked, false},
        {L"data\\SUB\\f1.txt", TKivSelectionState::ssChecked, true},
        {L"Data\\Sub", TKivSelectionState::ssChecked, true},
        {L"", TKivSelectionState::ssGrayed, false},
        {L"Other", TKivSelectionState::ssUnChecked, false},
        {L"Other\\o.txt", TKivSelectionState::ssUnChecked, false},
        {L"missing.txt", TKivSelectionState::ssDisabled, false},
        {L"Data\\..\\Other", TKivSelectionState::ssDisabled, false},
    };
    for (const Case& c : cases) {
        bool isSubItem = !c.isSubItem;
        EXPECT_EQ(State(c.path, &isSubItem), c.state) << classlib::ToUtf8(c.path);
        EXPECT_EQ(isSubItem, c.isSubItem) << classlib::ToUtf8(c.path);
    }
    bool isSubItem;
    EXPECT_EQ(fList.GetSelectionState(L"", isSubItem), TKivSelectionState::ssDisabled);
    EXPECT_EQ(fList.IsPIDLSelected(nullptr, isSubItem), TKivSelectionState::ssDisabled);
    // The drive root is grayed because it is an ancestor of the entry. This expects the temporary
    // folder to be on drive C.
    EXPECT_EQ(fList.IsPathSelected(L"C:\\"), TKivSelectionState::ssGrayed);
    EXPECT_TRUE(fList.IsLocalPathSelected());
    EXPECT_FALSE(fList.IsUNCPathSelected());
    // The Computer folder is grayed while a local path is selected; the Network folder is not.
    auto computer = navora::TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_DRIVES);
    EXPECT_EQ(fList.IsPIDLSelected(computer.Get(), isSubItem), TKivSelectionState::ssGrayed);
    auto network = navora::TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_NETWORK);
    // The Network folder may not be available on the machine running the test, so its state is
    // checked only when an item list for it could be made.
    if (network && !network->IsInvalid()) {
        EXPECT_EQ(fList.IsPIDLSelected(network.Get(), isSubItem), TKivSelectionState::ssDisabled);
    }
    // An item list gives the same answer as the path it stands for: f2.txt has no entry of its
    // own, but the entry for Data covers it.
    auto file = navora::TKivItemIdList::Create(P(L"Data\\Sub\\f2.txt"));
    EXPECT_EQ(fList.IsPIDLSelected(file.Get(), isSubItem), TKivSelectionState::ssChecked);
    EXPECT_TRUE(isSubItem);
}

TEST_F(SelectionListFixture, SelectingEveryChildFoldsIntoTheFolderAndUpward)
{
    int changes = 0;
    // Counts notifications, so that the test can show further down that a selection without effect
    // raises none.
    fList.OnChange = [&](classlib::TObject*) { ++changes; };
    fList.AddPathToSelection(P(L"Data\\Sub\\f1.txt"));
    EXPECT_EQ(State(L"Data\\Sub"), TKivSelectionState::ssGrayed);
    EXPECT_EQ(State(L"Data"), TKivSelectionState::ssGrayed);
    fList.AddPathToSelection(P(L"Data\\Sub\\f2.txt"));
    // f2.txt was the last unselected child of Sub, so both file entries give way to one folder
    // entry. Folding stops there, because Data still has unselected children.
    EXPECT_EQ(Entries(), std::vector<std::wstring>{P(L"Data\\Sub\\*")});

    fList.AddPathToSelection(P(L"Data\\a.txt"));
    fList.AddPathToSelection(P(L"Data\\Sub2\\x.txt"));
    // x.txt is the only child of Sub2, so selecting it folds at once. Data stays unfolded with
    // three entries, since b.txt is not selected yet.
    EXPECT_EQ(Sorted(Entries()), Sorted({P(L"Data\\Sub\\*"), P(L"Data\\a.txt"), P(L"Data\\Sub2\\*")}));
    // Selecting something already covered changes nothing.
    const int before = changes;
    fList.AddPathToSelection(P(L"Data\\Sub\\f1.txt"));
    EXPECT_EQ(changes, before);

    // The folder that one more path would complete.
    EXPECT_EQ(fList.CompletePathSelected(P(L"Data\\b.txt")), P(L"Data"));
    // q.txt would still be unselected, so o.txt completes nothing and the path comes back as it
    // was given.
    EXPECT_EQ(fList.CompletePathSelected(P(L"Other\\o.txt")), P(L"Other\\o.txt"));
    fList.AddPathToSelection(P(L"Data\\b.txt"));
    EXPECT_EQ(Entries(), std::vector<std::wstring>{P(L"Data\\*")});

    // Selecting a folder replaces the entries below it.
    fList.Clear();
    fList.AddPathToSelection(P(L"Data\\Sub\\f1.txt"));
    fList.AddPathToSelection(P(L"Data\\b.txt"));
    // A trailing backslash is accepted here as well. The entry for f1.txt disappears because the
    // folder entry covers it, while b.txt lies outside Sub and stays.
    fList.AddPathToSelection(P(L"Data\\Sub\\"));
    EXPECT_EQ(Sorted(Entries()), Sorted({P(L"Data\\b.txt"), P(L"Data\\Sub\\*")}));
}

TEST_F(SelectionListFixture, AFolderCompletedByADeletionFoldsWithItsParent)
{
    // The third file keeps Sub from folding when f1.txt and f2.txt are selected, so two separate
    // file entries remain.
    const std::wstring extra = fTemp.MakeFile(L"Data\\Sub\\f3.txt", "f").wstring();
    fList.AddPathToSelection(P(L"Data\\Sub\\f1.txt"));
    fList.AddPathToSelection(P(L"Data\\Sub\\f2.txt"));
    ASSERT_EQ(fList.Count(), 2);
    // Sub now holds only selected files, without an entry of its own.
    ASSERT_TRUE(DeleteFileW(extra.c_str()));
    fList.AddPathToSelection(P(L"Data\\a.txt"));
    fList.AddPathToSelection(P(L"Data\\b.txt"));
    // This is the last child of Data that needs selecting. Data folds only if the check looks
    // inside Sub and finds both remaining files selected; looking just for a folder entry for Sub
    // would leave five entries.
    fList.AddPathToSelection(P(L"Data\\Sub2"));
    EXPECT_EQ(Entries(), std::vector<std::wstring>{P(L"Data\\*")});
}

TEST_F(SelectionListFixture, DeselectingBelowASelectedFolderSplitsIt)
{
    fList.AddPathToSelection(P(L"Data"));
    // The split goes down level by level. The entry for Data gives way to a.txt, b.txt and Sub2,
    // and Sub, which lies on the way to the deselected file, gives way to its other file f2.txt.
    fList.RemovePathFromSelection(P(L"Data\\Sub\\f1.txt"));
    EXPECT_EQ(Sorted(Entries()), Sorted({P(L"Data\\a.txt"), P(L"Data\\b.txt"), P(L"Data\\Sub2\\*"), P(L"Data\\Sub\\f2.txt")}));
    EXPECT_EQ(State(L"Data\\Sub\\f1.txt"), TKivSelectionState::ssUnChecked);
    EXPECT_EQ(State(L"Data\\Sub"), TKivSelectionState::ssGrayed);
    EXPECT_EQ(State(L"Data"), TKivSelectionState::ssGrayed);

    // Deselecting a grayed folder removes everything below it; an unchecked one changes nothing.
    fList.RemovePathFromSelection(P(L"Data\\Sub"));
    EXPECT_EQ(Sorted(Entries()), Sorted({P(L"Data\\a.txt"), P(L"Data\\b.txt"), P(L"Data\\Sub2\\*")}));
    fList.RemovePathFromSelection(P(L"Other"));
    // The stored form of a folder entry, with the asterisk, is accepted for deselecting too.
    fList.RemovePathFromSelection(P(L"Data\\Sub2\\*"));
    fList.RemovePathFromSelection(P(L"Data\\a.txt"));
    EXPECT_EQ(Entries(), std::vector<std::wstring>{P(L"Data\\b.txt")});
    // Selecting it again folds nothing that is not complete.
    fList.AddPathToSelection(P(L"Data\\Sub2\\x.txt"));
    EXPECT_EQ(Sorted(Entries()), Sorted({P(L"Data\\b.txt"), P(L"Data\\Sub2\\*")}));
}

TEST_F(SelectionListFixture, InvalidPathsAreReportedAndKeptOnlyWhenAskedTo)
{
    std::vector<std::wstring> invalid;
    fList.OnInvalidPath = [&](navora::TKivBaseSelectionList*, const std::wstring& path) { invalid.push_back(path); };
    // By default a missing path is reported to the handler and then dropped, so the count stays at
    // zero.
    fList.AddPathToSelection(P(L"missing.txt"));
    EXPECT_EQ(invalid, std::vector<std::wstring>{P(L"missing.txt")});
    EXPECT_EQ(fList.Count(), 0);

    fList.SetRemoveInvalidPaths(false);
    fList.AddPathToSelection(P(L"missing.txt"));
    fList.AddPathToSelection(P(L"gone\\*"));
    // Text that is no absolute path is never kept.
    for (const wchar_t* text : {L"relative\\path", L"C:\\..\\..", L"NUL", L"C:\\Data\\CON.txt", L"\\\\.\\PhysicalDrive0"})
        fList.AddPathToSelection(text);
    // One report comes from the first call, two from the missing paths that are now kept, and five
    // from the texts that are refused: 1 + 2 + 5 = 8. Keeping an invalid path does not silence its
    // report.
    EXPECT_EQ(invalid.size(), 8u);
    EXPECT_EQ(Entries(), (std::vector<std::wstring>{P(L"missing.txt"), P(L"gone\\*")}));
    // An entry can be deselected although nothing exists at its path; otherwise kept invalid
    // entries could not be removed one by one.
    fList.RemovePathFromSelection(P(L"missing.txt"));
    EXPECT_EQ(Entries(), std::vector<std::wstring>{P(L"gone\\*")});

    // Entries on another drive, or on a share, make the selection span drives.
    EXPECT_FALSE(fList.DifferentDrives());
    // The share need not exist, because invalid paths are still being kept at this point.
    fList.AddPathToSelection(L"\\\\server\\share\\file.txt");
    EXPECT_TRUE(fList.DifferentDrives());
    EXPECT_TRUE(fList.IsUNCPathSelected());
}

TEST_F(SelectionListFixture, RenamingMovesTheEntriesBelow)
{
    // Nothing is renamed on disk in this test, so the new paths do not exist. Keeping invalid
    // paths makes sure the moved entries are not dropped for that reason.
    fList.SetRemoveInvalidPaths(false);
    fList.AddPathToSelection(P(L"Data\\Sub"));
    fList.AddPathToSelection(P(L"Data\\a.txt"));
    fList.AddPathToSelection(P(L"Other\\o.txt"));
    // Only the leading folder part is exchanged: the entry for Sub keeps its asterisk, the order
    // of the entries stays, and Other is not touched.
    fList.PathWasRenamed(P(L"Data"), P(L"Renamed"));
    EXPECT_EQ(Entries(), (std::vector<std::wstring>{P(L"Renamed\\Sub\\*"), P(L"Renamed\\a.txt"), P(L"Other\\o.txt")}));
    fList.PathWasRenamed(P(L"Other\\o.txt"), P(L"Other\\p.txt"));
    EXPECT_EQ(fList.GetListItem(2), P(L"Other\\p.txt"));
}

TEST_F(SelectionListFixture, FindNextGivesFileEntriesFirstThenEachFolderDepthFirst)
{
    fTemp.MakeFile(L"Data\\Sub\\Deep\\d.txt", "d");
    // The folder is selected between the two files on purpose. Were the walk to follow the order
    // of the entries, b.txt would come last instead of second.
    fList.AddPathToSelection(P(L"Other\\o.txt"));
    fList.AddPathToSelection(P(L"Data\\Sub"));
    fList.AddPathToSelection(P(L"Data\\b.txt"));

    std::vector<std::wstring> walked;
    // An empty string marks the end of the walk.
    for (std::wstring file = fList.FindNext(); !file.empty(); file = fList.FindNext())
        walked.push_back(file);
    ASSERT_EQ(walked.size(), 5u);
    EXPECT_EQ(walked[0], P(L"Other\\o.txt"));
    EXPECT_EQ(walked[1], P(L"Data\\b.txt"));
    // The folder's own files come before those of its subfolder.
    EXPECT_EQ(Sorted({walked[2], walked[3]}), Sorted({P(L"Data\\Sub\\f1.txt"), P(L"Data\\Sub\\f2.txt")}));
    EXPECT_EQ(walked[4], P(L"Data\\Sub\\Deep\\d.txt"));
    // After the end the walk starts again.
    EXPECT_EQ(fList.FindNext(), walked[0]);

    // The list of all files leaves FindNext where it was.
    auto all = fList.GetListOfAllFiles();
    EXPECT_EQ(Sorted(all->ToStringArray()), Sorted(walked));
    // The call above had restarted the walk and returned the first file, so the second one is due,
    // whatever GetListOfAllFiles walked in between.
    EXPECT_EQ(fList.FindNext(), walked[1]);
}

namespace {

// The attribute seam: marks one folder as a reparse point, which Wine cannot create.
class ReparseSeamList : public TKivSelectionList {
public:
    using TKivSelectionList::TKivSelectionList;
    // The bare name of the entry to mark, compared with exact letter case. The folder is not
    // looked at, so an entry of this name is marked wherever it occurs in the tree.
    std::wstring ReparseName;

protected:
    // Adds the reparse flag to what the base class reports and keeps the other attributes, so a
    // marked folder is still seen as a folder.
    DWORD EntryAttributes(const std::wstring& pFolder, const WIN32_FIND_DATAW& pData) const override
    {
        DWORD attributes = TKivSelectionList::EntryAttributes(pFolder, pData);
        return ReparseName == pData.cFileName ? attributes | FILE_ATTRIBUTE_REPARSE_POINT : attributes;
    }
};

} // namespace

TEST_F(SelectionListFixture, ReparsePointsBelowAFolderAreWalkedOnlyWhenFollowed)
{
    ReparseSeamList list(nullptr);
    list.SetCalculateSelectedFiles(false);
    list.ReparseName = L"Sub";
    list.AddPathToSelection(P(L"Data"));
    auto files = list.GetListOfAllFiles();
    // The two files in Sub are missing from the walk although the selected folder Data covers
    // them.
    EXPECT_EQ(Sorted(files->ToStringArray()), Sorted({P(L"Data\\a.txt"), P(L"Data\\b.txt"), P(L"Data\\Sub2\\x.txt")}));
    list.SetFollowReparsePoint(true);
    // The setting applies to the next walk without selecting Data again: three files plus the two
    // in Sub.
    EXPECT_EQ(list.GetListOfAllFiles()->Count(), 5);
}

TEST_F(SelectionListFixture, AFolderShortcutStandsForItsTarget)
{
    // A folder shortcut: a folder holding "target.lnk" that points at the real folder.
    const std::wstring shortcut = fTemp.MakeFolder(L"Shortcut").wstring();
    {
        platform::ComPtr<IShellLinkW> link;
        // COM must already be initialised on this thread, otherwise creation fails and the test
        // ends here.
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.Put())), S_OK);
        link->SetPath(P(L"Other").c_str());
        platform::ComPtr<IPersistFile> file;
        ASSERT_TRUE(SUCCEEDED(link.As(file)));
        ASSERT_EQ(file->Save((shortcut + L"\\target.lnk").c_str(), TRUE), S_OK);
    }
    fList.AddPathToSelection(shortcut);
    // The target is resolved when the path is added, so the entry names Other and not the shortcut
    // folder.
    EXPECT_EQ(Entries(), std::vector<std::wstring>{P(L"Other\\*")});
    // Queries resolve the shortcut as well, which is why it shows as checked without having an
    // entry.
    EXPECT_EQ(State(L"Shortcut"), TKivSelectionState::ssChecked);
    fList.SetHandleShellLinks(false);
    EXPECT_EQ(State(L"Shortcut"), TKivSelectionState::ssDisabled);
}

TEST_F(SelectionListFixture, TotalsFollowTheSelectionThroughTheBackground)
{
    // A list of its own, because the fixture's list has counting switched off.
    TKivSelectionList list(nullptr);
    int completed = 0;
    list.OnCompletedCalculateFiles = [&](classlib::TObject*) { ++completed; };
    // Results reach the list while messages are pumped, so the figures are polled for up to ten
    // seconds. All three must match at the same moment, since they may pass through intermediate
    // values.
    auto totalsAre = [&](std::int64_t size, int files, int folders) {
        return testsupport::PumpUntil([&] {
            return list.Size() == size && list.FileCount() == files && list.FolderCount() == folders;
        }, 10000);
    };
    list.AddPathToSelection(P(L"Other\\o.txt"));
    EXPECT_TRUE(totalsAre(1, 1, 0));
    EXPECT_EQ(completed, 1);
    // Data and its two subfolders, five files of 15 bytes.
    list.AddPathToSelection(P(L"Data"));
    EXPECT_TRUE(totalsAre(16, 6, 3)) << list.Size() << " " << list.FileCount() << " " << list.FolderCount();
    // Deselecting f1.txt (3 bytes) splits Data: Data and Sub no longer count as selected folders.
    list.RemovePathFromSelection(P(L"Data\\Sub\\f1.txt"));
    // 16 - 3 = 13 bytes and five files are left. Sub2 is the only folder that still has an entry.
    EXPECT_TRUE(totalsAre(13, 5, 1)) << list.Size() << " " << list.FileCount() << " " << list.FolderCount();
    list.RemovePathFromSelection(P(L"Data\\Sub2"));
    // a.txt, b.txt, f2.txt and o.txt remain: 1 + 2 + 4 + 1 = 8 bytes in four files, and no folder
    // entry.
    EXPECT_TRUE(totalsAre(8, 4, 0)) << list.Size() << " " << list.FileCount() << " " << list.FolderCount();
    list.Clear();
    EXPECT_TRUE(totalsAre(0, 0, 0));
    // A result that arrives after a reset is not counted.
    list.AddPathToSelection(P(L"Data"));
    list.Clear();
    // The condition never holds, so this pumps for the full 300 ms and gives a late result the
    // chance to arrive before the totals are checked.
    testsupport::PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(totalsAre(0, 0, 0));
}

TEST_F(SelectionListFixture, CopiesKeepTheEntriesAndTheSettings)
{
    fList.AddPathToSelection(P(L"Data\\Sub\\f1.txt"));
    fList.AddPathToSelection(P(L"Other"));
    fList.SetFollowReparsePoint(true);
    fList.SetHandleShellLinks(false);
    // The caller owns the returned copy, so it goes straight into a unique_ptr.
    std::unique_ptr<TKivSelectionList> copy(TKivSelectionList::CreateCopy(fList));
    EXPECT_EQ(copy->Paths()->ToStringArray(), Entries());
    EXPECT_TRUE(copy->FollowReparsePoint());
    EXPECT_FALSE(copy->HandleShellLinks());
    EXPECT_FALSE(copy->CalculateSelectedFiles());
    // The unique_ptr only supplies a bool for the reference parameter. It lives until the end of
    // the full expression, which is long enough for the call.
    EXPECT_EQ(copy->GetSelectionState(P(L"Data\\Sub"), *std::make_unique<bool>().get()), TKivSelectionState::ssGrayed);

    TKivSelectionList assigned(nullptr);
    assigned.SetCalculateSelectedFiles(false);
    assigned.AddPathToSelection(P(L"Data\\a.txt"));
    // Assign replaces the previous content: a.txt must be gone afterwards, not merged with the new
    // entries.
    assigned.Assign(fList);
    EXPECT_EQ(assigned.Paths()->ToStringArray(), Entries());
    // Each entry ends with CR LF, the last one included.
    EXPECT_EQ(assigned.ToString(), P(L"Data\\Sub\\f1.txt") + L"\r\n" + P(L"Other\\*") + L"\r\n");
}

TEST_F(SelectionListFixture, ReadersOnOtherThreadsWhileTheMainThreadWrites)
{
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    // The readers capture the test's locals and the fixture by reference, so they must be joined
    // before the test returns. An assertion that returns early between here and the join would
    // destroy running threads and end the process.
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                bool isSubItem;
                TKivSelectionState state = fList.GetSelectionState(P(L"Data\\Sub\\f1.txt"), isSubItem);
                // f1.txt exists throughout, so a disabled state would be wrong at whatever point
                // of a write the read happens. Which of the other states is seen depends on
                // timing.
                if (state != TKivSelectionState::ssChecked && state != TKivSelectionState::ssGrayed &&
                    state != TKivSelectionState::ssUnChecked)
                    ++unexpected;
                ++reads;
            }
        });
    // Each round takes the list through a folder entry, a split and an empty list, so that readers
    // meet entries being replaced and not just added.
    for (int round = 0; round < 200; ++round) {
        fList.AddPathToSelection(P(L"Data"));
        fList.RemovePathFromSelection(P(L"Data\\Sub\\f2.txt"));
        fList.RemovePathFromSelection(P(L"Data\\a.txt"));
        fList.Clear();
    }
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(unexpected, 0);
    // Without a single read the check above would prove nothing.
    EXPECT_GT(reads, 0);
}

namespace {

// Counts the states that check-box work items report on the main thread.
class StateCounter : public navora::ICheckBoxViewer {
public:
    // Hands out the pointer without counting a reference, which fits the fixed counts below.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = riid == __uuidof(IUnknown) || riid == __uuidof(navora::ICheckBoxViewer) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // The object lives on the test's stack and must not delete itself, so the count is constant.
    // In return the test has to keep it alive until the last work item has reported.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void STDMETHODCALLTYPE CheckStateResolved(navora::TCheckBoxWorkItem* pWorkItem) override
    {
        ++Reported;
        const TKivSelectionState state = pWorkItem->CheckState();
        if (state != TKivSelectionState::ssChecked && state != TKivSelectionState::ssGrayed &&
            state != TKivSelectionState::ssUnChecked)
            ++Unexpected;
    }
    // Plain integers are enough, since the reports and the test's own reads happen on the same
    // thread.
    int Reported = 0;
    int Unexpected = 0;
};

} // namespace

TEST_F(SelectionListFixture, CheckBoxWorkItemsOnThePoolReadWhileTheMainThreadWrites)
{
    StateCounter viewer;
    auto pool = navora::TWorkerPool::GlobalInstance();
    // The token is not cancelled in this test, so every queued item is expected to report.
    navora::CancellationToken token;
    // A file, its folder and the folder above, so that the items ask for direct, partial and
    // inherited selection while the entries change.
    const std::vector<navora::IItemIdListPtr> items = {navora::TKivItemIdList::Create(P(L"Data\\Sub\\f1.txt")),
                                                       navora::TKivItemIdList::Create(P(L"Data\\Sub")),
                                                       navora::TKivItemIdList::Create(P(L"Data"))};
    int queued = 0;
    for (int round = 0; round < 100; ++round) {
        for (const auto& item : items) {
            // The items get plain addresses of the list and the viewer. Both must outlive the work
            // queued on the pool.
            pool->AddWorkItem(
                platform::MakeCom<navora::TCheckBoxWorkItem, navora::IWorkItem>(
                    item, &fList, &viewer, round, platform::ComPtr<navora::ICancellationIndicator>(token)),
                navora::TPriority::Normal);
            ++queued;
        }
        fList.AddPathToSelection(P(L"Data"));
        fList.RemovePathFromSelection(P(L"Data\\Sub\\f2.txt"));
        fList.Clear();
    }
    // Waits for all 100 * 3 = 300 reports. Pumping is needed because the reports are delivered on
    // this thread, and waiting for the full number also keeps the list and the viewer in place
    // while items still use them.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return viewer.Reported == queued; }, 30000)) << viewer.Reported;
    EXPECT_EQ(viewer.Unexpected, 0);
}

TEST_F(SelectionListFixture, AHandlerMayAskForStatesWhileTheListChanges)
{
    std::vector<TKivSelectionState> seen;
    // The handler calls back into the list from within the change. If the list raised the event
    // while holding a lock that a query needs, this could block.
    fList.OnChange = [&](classlib::TObject*) { seen.push_back(fList.IsPathSelected(P(L"Data\\a.txt"))); };
    fList.AddPathToSelection(P(L"Data\\a.txt"));
    ASSERT_FALSE(seen.empty());
    // Only the last notification is checked, so the test does not depend on how many are raised.
    // By then the new entry must be visible to the handler.
    EXPECT_EQ(seen.back(), TKivSelectionState::ssChecked);
}
