// The shell link with small controls that implement the link's control interface and record what reaches
// them: forwarding to every control but the sender, the veto asked once per folder, the shared history,
// the events, Enabled, destruction, and the check-box refreshes of the owned selection list.
#include <windows.h>

#include "coupling/KivSelectionList.h"
#include "coupling/ShellLink.h"
#include "shell/KivItemIdList.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using navora::IItemIdList;
using navora::IItemIdListPtr;
using navora::IKivShellControl;
using navora::IKivSupportsFilter;
using navora::TItemIdListComparison;
using navora::TKivItemIdList;
using navora::TKivShellLink;
using navora::TRefreshLevel;

namespace {

// A linkable control that records every call it receives as text ("path B", "file f.txt", "filter *.txt",
// "selectall", "refresh 2 -", "goup").
class TestControl : public classlib::TComponent, public IKivShellControl, public IKivSupportsFilter {
public:
    // The defaults give a control that accepts filters and cannot go up. The tree passes false for
    // filters and the "upper" control true for both. The component has no owner, so the test that
    // creates it also destroys it.
    TestControl(std::string pName, std::map<std::wstring, std::string>* pNames, bool pSupportsFilter = true,
                bool pCanGoUp = false)
        : TComponent(nullptr), fName(std::move(pName)), fNames(pNames), fSupportsFilter(pSupportsFilter),
          fCanGoUp(pCanGoUp)
    {
    }
    // Leaves the link while it still exists. A link that went first has set fLink to null through
    // SetShellLink, so this touches no destroyed link.
    ~TestControl() override
    {
        if (fLink)
            fLink->UnregisterShellControl(this);
    }

    // The filter interface is handed out only when fSupportsFilter is set, which is how the
    // fixture's tree stays without filter calls. The out pointer is cleared first, so an unknown
    // interface leaves null beside E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // IUnknown is answered through the IKivShellControl base, so that repeated queries give
        // the same pointer, as COM identity requires.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IKivShellControl))
            *ppv = static_cast<IKivShellControl*>(this);
        else if (riid == __uuidof(IKivSupportsFilter) && fSupportsFilter)
            *ppv = static_cast<IKivSupportsFilter*>(this);
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants because a unique_ptr or the stack owns the control. A reference
    // held by the link neither keeps it alive nor deletes it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Moves the control from one link to another: it leaves the old one, stores the new one, then
    // registers. The link's destructor also comes through here with null.
    void STDMETHODCALLTYPE SetShellLink(TKivShellLink* pShellLink) override
    {
        // Setting the same link again neither registers nor records anything. It also ends a
        // nested call for the link just stored, which is why fLink is assigned before
        // RegisterShellControl.
        if (pShellLink == fLink)
            return;
        if (fLink)
            fLink->UnregisterShellControl(this);
        fLink = pShellLink;
        if (fLink)
            fLink->RegisterShellControl(this);
        Record(std::string("link ") + (pShellLink ? "set" : "nil"));
    }
    TKivShellLink* STDMETHODCALLTYPE ShellLink() override { return fLink; }
    void STDMETHODCALLTYPE LinkPathChanged(IItemIdList* pItemIdList) override
    {
        // Keeps a reference to the folder beyond the call.
        fFolder = IItemIdListPtr(pItemIdList);
        Record("path " + NameOf(pItemIdList));
        // The hook runs after the call is recorded, so the record stands even when the hook throws
        // or calls back into the link.
        if (OnLinkPathChanged)
            OnLinkPathChanged(pItemIdList);
    }
    // The file arrives relative to its folder, so the two are joined before the name is looked up:
    // folder A and item f.txt give "file f.txt". If either is null the record is "file -".
    void STDMETHODCALLTYPE LinkFileChanged(IItemIdList* FolderPIDL, IItemIdList* FilePIDL) override
    {
        Record("file " + (FolderPIDL && FilePIDL ? NameOf(FolderPIDL->Concat(FilePIDL).Get()) : std::string("-")));
    }
    void STDMETHODCALLTYPE SelectAll() override { Record("selectall"); }
    void STDMETHODCALLTYPE Refresh(TRefreshLevel pRefreshLevel, IItemIdList* pItemIdList) override
    {
        // The level is written as its number, so rfFull gives "refresh 0" and rfSmart "refresh 1".
        // Unlike the folder and file records, this one shows the full path instead of the short
        // test name.
        Record("refresh " + std::to_string(static_cast<int>(pRefreshLevel)) + " " +
               (pItemIdList ? classlib::ToUtf8(pItemIdList->Path()) : std::string("-")));
    }
    bool STDMETHODCALLTYPE GoUp() override
    {
        // Recorded before the answer is given, so a log also shows the controls that were asked
        // and declined.
        Record("goup");
        return fCanGoUp;
    }
    void STDMETHODCALLTYPE LinkFilterChanged(const std::wstring& Filter) override
    {
        Record("filter " + classlib::ToUtf8(Filter));
    }

    // The calls received, and a shared log of "name: call" across controls.
    std::vector<std::string> Calls;
    // Stays null unless a test sets it. Sharing one vector between controls shows the order in
    // which the link reached them, which the separate Calls vectors cannot.
    std::vector<std::string>* Log = nullptr;
    IItemIdListPtr fFolder;
    std::function<void(IItemIdList*)> OnLinkPathChanged;

private:
    // Turns an item into the short name the test gave its path, falling back to the path itself
    // for an item not in the map and to "-" for null.
    std::string NameOf(IItemIdList* pItem) const
    {
        if (!pItem)
            return "-";
        for (const auto& [path, name] : *fNames)
            if (classlib::ToUtf8(path) == classlib::ToUtf8(pItem->Path()))
                return name;
        return classlib::ToUtf8(pItem->Path());
    }
    void Record(const std::string& pCall)
    {
        Calls.push_back(pCall);
        if (Log)
            Log->push_back(fName + ": " + pCall);
    }

    std::string fName;
    // Borrowed, not owned: the map has to outlive the control.
    std::map<std::wstring, std::string>* fNames;
    bool fSupportsFilter;
    bool fCanGoUp;
    TKivShellLink* fLink = nullptr;
};

// Three controls on one link, with folders A, B and C and the file A\f.txt on disk. The members'
// order matters, because destruction runs backwards through it.
class ShellLinkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"A", "B", "C"}) {
            // Widens the one-letter name by copying its single character, so "A" becomes L"A".
            std::wstring wide(name, name + 1);
            fItems[name] = TKivItemIdList::Create(fTemp.MakeFolder(wide).wstring());
            ASSERT_FALSE(fItems[name]->IsInvalid());
            fNames[fItems[name]->Path()] = name;
        }
        fFile = TKivItemIdList::Create(fTemp.MakeFile(L"A\\f.txt", "f").wstring());
        fNames[fFile->Path()] = "f.txt";
        // FileChanged takes the folder and the item below it separately, so the last part is kept
        // beside the full item.
        fFileRelative = fFile->GetLastPart();
        // The tree is the one control without the filter interface.
        fTree = std::make_unique<TestControl>("tree", &fNames, false);
        fList = std::make_unique<TestControl>("list", &fNames);
        fOther = std::make_unique<TestControl>("other", &fNames);
        // The order of registration, tree then list then other, is the order the link asks them
        // in. The GoUp test and the test of calls back into the link depend on it.
        for (TestControl* control : {fTree.get(), fList.get(), fOther.get()})
            control->SetShellLink(&fLink);
        // Drops the "link set" records, so that each test starts with empty Calls.
        for (TestControl* control : {fTree.get(), fList.get(), fOther.get()})
            control->Calls.clear();
    }

    // Takes "A", "B" or "C". Another name would insert an empty entry into the map and give null.
    IItemIdList* Item(const char* pName) { return fItems[pName].Get(); }
    // Copies the texts into strings, so a caller may pass c_str() of a temporary that lives until
    // the end of the full expression.
    static std::vector<std::string> Calls(std::initializer_list<const char*> pCalls)
    {
        return std::vector<std::string>(pCalls.begin(), pCalls.end());
    }

    testsupport::TempFolder fTemp;
    std::map<std::string, IItemIdListPtr> fItems;
    std::map<std::wstring, std::string> fNames;
    IItemIdListPtr fFile;
    IItemIdListPtr fFileRelative;
    // Declared before the controls and so destroyed after them: their destructors unregister from
    // a link that still exists.
    TKivShellLink fLink{nullptr};
    std::unique_ptr<TestControl> fTree, fList, fOther;
};

} // namespace

// Runs five operations from two senders, the tree without filter support and the list with it, and
// compares what the remaining controls recorded.
TEST_F(ShellLinkFixture, EveryOperationReachesTheOtherControlsButNeverTheSender)
{
    struct Case {
        const char* name;
        std::function<void(TKivShellLink&, IKivShellControl*)> forward;
        std::vector<std::string> expected; // what each other control receives
        // What the tree receives when it is not the sender. It differs from expected in the filter
        // case, where it is empty.
        std::vector<std::string> expectedWithoutFilter;
    };
    const std::vector<Case> cases = {
        {"path", [&](TKivShellLink& l, IKivShellControl* s) { l.PathChanged(s, Item("B")); }, Calls({"path B"}),
         Calls({"path B"})},
        {"file", [&](TKivShellLink& l, IKivShellControl* s) { l.FileChanged(s, Item("A"), fFileRelative.Get()); },
         Calls({"file f.txt"}), Calls({"file f.txt"})},
        {"filter", [](TKivShellLink& l, IKivShellControl* s) { l.FilterChanged(s, L"*.txt"); }, Calls({"filter *.txt"}),
         Calls({})},
        {"select all", [](TKivShellLink& l, IKivShellControl* s) { l.SelectAll(s); }, Calls({"selectall"}),
         Calls({"selectall"})},
        {"refresh", [&](TKivShellLink& l, IKivShellControl* s) { l.Refresh(s, TRefreshLevel::rfSmart, nullptr); },
         Calls({"refresh 1 -"}), Calls({"refresh 1 -"})},
    };
    for (const Case& c : cases) {
        for (TestControl* sender : {fTree.get(), fList.get()}) {
            SCOPED_TRACE(std::string(c.name) + " from " + (sender == fTree.get() ? "tree" : "list"));
            fLink.PathChanged(nullptr, Item("C")); // a known start, so the path case is a change
            // Forgets the current file. Without this the list's round would send the f.txt that
            // the tree's round had already made current, and the link does not forward the same
            // file twice.
            fLink.FileChanged(nullptr, nullptr, nullptr);
            for (TestControl* control : {fTree.get(), fList.get(), fOther.get()})
                control->Calls.clear();
            c.forward(fLink, sender);
            EXPECT_TRUE(sender->Calls.empty());
            for (TestControl* control : {fTree.get(), fList.get(), fOther.get()}) {
                if (control != sender) {
                    // The tree is compared with its own list of calls, so a filter that reached it
                    // would fail here.
                    EXPECT_EQ(control->Calls, control == fTree.get() ? c.expectedWithoutFilter : c.expected);
                }
            }
        }
    }
    // Without a sender every control is addressed.
    fLink.Refresh(TRefreshLevel::rfFull);
    // The calls of the last round are still recorded, so just the latest one is compared.
    for (TestControl* control : {fTree.get(), fList.get(), fOther.get()})
        EXPECT_EQ(control->Calls.back(), "refresh 0 -");
}

TEST_F(ShellLinkFixture, GoUpStopsAtTheFirstControlThatCanAndElseTheSenderGoesUp)
{
    std::vector<std::string> log;
    // Registered last and able to go up, so the two controls before it must decline first.
    auto upper = std::make_unique<TestControl>("upper", &fNames, true, true);
    upper->SetShellLink(&fLink);
    for (TestControl* control : {fTree.get(), fList.get(), fOther.get(), upper.get()})
        control->Log = &log;

    EXPECT_TRUE(fLink.GoUp(fTree.get()));
    // The list and the other control are asked in order of registration and decline, and "upper"
    // accepts. The tree, as the sender, is passed over and not needed.
    EXPECT_EQ(log, Calls({"list: goup", "other: goup", "upper: goup"}));

    upper->SetShellLink(nullptr);
    // Cleared after "upper" has left, because leaving writes "upper: link nil" to the shared log.
    log.clear();
    // With nobody able to go up, the sender is asked last. The tree cannot either, so the result
    // is false.
    EXPECT_FALSE(fLink.GoUp(fTree.get()));
    EXPECT_EQ(log, Calls({"list: goup", "other: goup", "tree: goup"}));
}

TEST_F(ShellLinkFixture, ACallBackFromAControlWhileTheLinkForwardsIsIgnored)
{
    int changes = 0;
    fLink.OnChange = [&](classlib::TObject*, IItemIdList*) { ++changes; };
    // The list answers the change to B by asking for C while the link is still forwarding. The
    // other control comes after the list, so a request that got through would show in its calls.
    fList->OnLinkPathChanged = [&](IItemIdList*) { fLink.PathChanged(fList.get(), Item("C")); };
    fLink.PathChanged(fTree.get(), Item("B"));
    EXPECT_EQ(fOther->Calls, Calls({"path B"}));
    EXPECT_EQ(changes, 1);
    // The call that was ignored must not leave the link disabled once the outer one has ended.
    EXPECT_TRUE(fLink.Enabled());
    EXPECT_TRUE(fLink.CurrentFolderItemIdList()->Equals(Item("B"), TItemIdListComparison::ilcExact));
}

TEST_F(ShellLinkFixture, EnabledIsRestoredWhenAControlRaises)
{
    fList->OnLinkPathChanged = [](IItemIdList*) { throw classlib::Exception(L"control failed"); };
    // The exception passes through the link to the caller. Were Enabled not restored on that way
    // out, the link would ignore later path changes.
    EXPECT_THROW(fLink.PathChanged(fTree.get(), Item("B")), classlib::Exception);
    EXPECT_TRUE(fLink.Enabled());
}

TEST_F(ShellLinkFixture, OnNavigatingIsAskedOncePerFolderInARow)
{
    std::vector<std::string> asked;
    fLink.OnNavigating = [&](classlib::TObject* Sender, IItemIdList* pFolder, bool& pCancel) {
        // The control has several bases, so it is converted to TObject before its address is
        // compared with Sender.
        asked.push_back(fNames[pFolder->Path()] +
                        (Sender == static_cast<classlib::TObject*>(fTree.get()) ? " tree" : " ?"));
        // Refuses B and allows the other folders.
        pCancel = fNames[pFolder->Path()] == "B";
    };
    int changes = 0;
    fLink.OnChange = [&](classlib::TObject*, IItemIdList*) { ++changes; };

    fLink.PathChanged(fTree.get(), Item("B"));
    // The second request for B is refused without asking again: the handler ran once, yet the
    // change count below is still zero.
    fLink.PathChanged(fTree.get(), Item("B"));
    // A vetoed navigation changes nothing and fires nothing.
    EXPECT_EQ(asked, Calls({"B tree"}));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(fList->Calls.empty());
    EXPECT_EQ(fLink.Count(), 0);

    fLink.PathChanged(fTree.get(), Item("A"));
    // A came in between, so B counts as a new question and is asked and refused again. That leaves
    // A as the one change.
    fLink.PathChanged(fTree.get(), Item("B"));
    EXPECT_EQ(asked, Calls({"B tree", "A tree", "B tree"}));
    EXPECT_EQ(fList->Calls, Calls({"path A"}));
    EXPECT_EQ(changes, 1);
}

TEST_F(ShellLinkFixture, HistoryMovesAllControlsAndKeepsItsLength)
{
    // An empty history allows no move in either direction.
    EXPECT_FALSE(fLink.IsMovePossible(-1));
    EXPECT_FALSE(fLink.IsMovePossible(1));
    int changes = 0;
    fLink.OnChange = [&](classlib::TObject*, IItemIdList*) { ++changes; };
    for (const char* name : {"A", "B", "C"})
        fLink.PathChanged(fTree.get(), Item(name));
    // The same folder again fires OnChange but adds nothing.
    fLink.PathChanged(fTree.get(), Item("C"));
    EXPECT_EQ(changes, 4);
    ASSERT_EQ(fLink.Count(), 3);
    // Positions count from zero: A is 0, B is 1 and C is 2.
    EXPECT_EQ(fLink.Position(), 2);

    for (TestControl* control : {fTree.get(), fList.get(), fOther.get()})
        control->Calls.clear();
    ASSERT_TRUE(fLink.IsMovePossible(-1));
    fLink.MoveBack(1);
    // A move through the history has no sender, so the tree, which had sent the folders, is told
    // as well.
    for (TestControl* control : {fTree.get(), fList.get(), fOther.get()})
        EXPECT_EQ(control->Calls, Calls({"path B"}));
    EXPECT_EQ(fLink.Count(), 3);
    EXPECT_EQ(fLink.Position(), 1);
    EXPECT_TRUE(fLink.CurrentFolderItemIdList()->Equals(Item("B"), TItemIdListComparison::ilcExact));

    // A step beyond the start is cut to it: five back from position 1 gives 0. One more step back
    // from there changes nothing.
    fLink.MoveBack(5);
    EXPECT_EQ(fLink.Position(), 0);
    EXPECT_FALSE(fLink.IsMovePossible(-1));
    fLink.MoveBack(1);
    EXPECT_EQ(fLink.Position(), 0);
    fLink.MoveForward(2);
    EXPECT_EQ(fList->Calls.back(), "path C");
    EXPECT_EQ(fLink.Count(), 3);

    // The position was 2 before this call and must be 2 after it.
    fLink.SetPosition(-4);
    EXPECT_EQ(fLink.Position(), 2);

    // A new folder after moving back drops the entries ahead of it.
    fLink.MoveBack(2);
    // From A at position 0 the new entry B replaces the old B and C, which leaves A and B.
    fLink.PathChanged(fTree.get(), Item("B"));
    EXPECT_EQ(fLink.Count(), 2);

    // Clearing keeps the current folder as the single entry, so the link still has a folder to
    // show.
    fLink.Clear();
    EXPECT_EQ(fLink.Count(), 1);
    EXPECT_TRUE(fLink.CurrentFolderItemIdList()->Equals(Item("B"), TItemIdListComparison::ilcExact));
}

TEST_F(ShellLinkFixture, TheLinkIsTheControlsHistory)
{
    navora::IKivShellHistoryPtr history;
    ASSERT_EQ(fLink.QueryInterface(__uuidof(navora::IKivShellHistory), history.PutVoid()), S_OK);
    fLink.PathChanged(fTree.get(), Item("A"));
    fLink.PathChanged(fTree.get(), Item("B"));
    // A move through the interface acts on the link's own history and reaches its controls, which
    // shows that there is no second copy.
    history->MoveBack(1);
    EXPECT_EQ(fList->Calls.back(), "path A");
    EXPECT_EQ(history->GetCount(), 2);
}

TEST_F(ShellLinkFixture, SelectingTheSameFileTwiceFiresOnce)
{
    std::vector<std::wstring> selected;
    fLink.OnSelectionChanged = [&](classlib::TObject*, IItemIdList* pItem) { selected.push_back(pItem->Path()); };
    fLink.FileChanged(fList.get(), Item("A"), fFileRelative.Get());
    // Another object for the same file is the same file.
    fLink.FileChanged(fList.get(), Item("A"), TKivItemIdList::Create(fFile->Path())->GetLastPart().Get());
    EXPECT_EQ(selected, std::vector<std::wstring>{fFile->Path()});
    EXPECT_EQ(fTree->Calls, Calls({"file f.txt"}));
    ASSERT_NE(fLink.CurrentFileItemIdList(), nullptr);
    // The link keeps the full item, joined from the folder and the relative part it was given.
    EXPECT_EQ(fLink.CurrentFileItemIdList()->Path(), fFile->Path());
}

TEST_F(ShellLinkFixture, DisabledForwardsNothingAndFiresNothing)
{
    // One counter serves both events, so a single check covers them.
    int events = 0;
    fLink.OnChange = [&](classlib::TObject*, IItemIdList*) { ++events; };
    fLink.OnSelectionChanged = [&](classlib::TObject*, IItemIdList*) { ++events; };
    fLink.SetEnabled(false);
    fLink.PathChanged(fTree.get(), Item("B"));
    fLink.FileChanged(fTree.get(), Item("A"), fFileRelative.Get());
    fLink.SelectAll(fTree.get());
    fLink.Refresh(fTree.get(), TRefreshLevel::rfFull, nullptr);
    // The result is false without even the sender being asked, unlike the enabled link, which
    // falls back to it.
    EXPECT_FALSE(fLink.GoUp(fTree.get()));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(fLink.Count(), 0);
    EXPECT_TRUE(fList->Calls.empty());
    // The filter goes through regardless.
    fLink.FilterChanged(fTree.get(), L"*.doc");
    EXPECT_EQ(fList->Calls, Calls({"filter *.doc"}));
    EXPECT_FALSE(fLink.Enabled());
}

TEST(ShellLink, DestroyingTheLinkClearsTheControlsLinksLastFirst)
{
    std::map<std::wstring, std::string> names;
    std::vector<std::string> log;
    // Declared outside the inner block so that both controls outlive the link, whose destructor
    // calls into them.
    TestControl first("first", &names), second("second", &names);
    first.Log = &log;
    second.Log = &log;
    {
        TKivShellLink link(nullptr);
        EXPECT_EQ(link.Version(), L"TKivShellLink V1.0.0.0");
        first.SetShellLink(&link);
        second.SetShellLink(&link);
        // SetShellLink returns early for the link it already has, so the count stays at two.
        first.SetShellLink(&link); // registered once
        EXPECT_EQ(link.ShellControlCount(), 2);
        // Cleared just before the block ends, so the log holds nothing but what the link's
        // destructor causes.
        log.clear();
    }
    EXPECT_EQ(log, std::vector<std::string>({"second: link nil", "first: link nil"}));
    // With a null link the controls' destructors skip unregistering from the link, which is gone
    // by then.
    EXPECT_EQ(first.ShellLink(), nullptr);
}

TEST_F(ShellLinkFixture, SelectionChangesRefreshTheCheckBoxesOfEveryControl)
{
    navora::TKivSelectionList* selection = fLink.SelectionList();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->Parent(), &fLink);
    selection->SetCalculateSelectedFiles(false);
    // A second file, so that selecting the first does not complete its folder.
    fTemp.MakeFile(L"A\\g.txt", "g");
    selection->AddPathToSelection(fFile->Path());
    const std::string expected = "refresh 2 " + classlib::ToUtf8(fFile->Path());
    // The change comes from the selection list and not from a control, so there is no sender to
    // leave out and all three are refreshed.
    for (TestControl* control : {fTree.get(), fList.get(), fOther.get()})
        EXPECT_EQ(control->Calls, std::vector<std::string>{expected});

    // A change of many entries (folding the folder's two files into its entry) refreshes everything once
    // after the entries of its own.
    fList->Calls.clear();
    selection->AddPathToSelection(fTemp.Str() + L"\\A\\g.txt");
    // With f.txt already selected, g.txt completes folder A. The new file is refreshed first, then
    // everything, then the folder entry that replaces the two files.
    EXPECT_EQ(fList->Calls, Calls({("refresh 2 " + classlib::ToUtf8(fTemp.Str()) + "\\A\\g.txt").c_str(), "refresh 2 -",
                                   ("refresh 2 " + classlib::ToUtf8(fTemp.Str()) + "\\A").c_str()}));
    // Removes the folded folder entry and selects f.txt alone again, so the update below starts
    // from one entry.
    selection->RemovePathFromSelection(fTemp.Str() + L"\\A");
    selection->AddPathToSelection(fFile->Path());

    // Inside an update nothing is refreshed item by item; its end refreshes everything once.
    fList->Calls.clear();
    selection->BeginUpdate();
    selection->RemovePathFromSelection(fFile->Path());
    EXPECT_TRUE(fList->Calls.empty());
    // The entry is gone at once; just the refresh waits for EndUpdate.
    EXPECT_EQ(selection->Count(), 0);
    selection->EndUpdate();
    EXPECT_EQ(fList->Calls, Calls({"refresh 2 -"}));

    // A list given to the link is owned by it (not by the component that made it) and refreshes its controls.
    classlib::TComponent maker(nullptr);
    auto* replacement = new navora::TKivSelectionList(&maker);
    replacement->SetCalculateSelectedFiles(false);
    // The link takes ownership from the maker here. The pointer to the earlier list is not used
    // after this call.
    fLink.SetSelectionList(replacement);
    fList->Calls.clear();
    replacement->AddPathToSelection(fFile->Path());
    EXPECT_EQ(fList->Calls, std::vector<std::string>{expected});
    EXPECT_EQ(replacement->Owner(), &fLink);
    // The maker has let go of the list, so its destruction at the end of the test cannot delete
    // what the link owns.
    EXPECT_EQ(maker.ComponentCount(), 0);
}
