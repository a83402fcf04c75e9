// Dragging with the mouse in the shell tree: a node dragged onto another node is moved into its folder by the
// shell's drop target (a folder hovered for two seconds on the way expands); a root node cannot be dragged.
// The button is pressed and released through the input queue by another thread while this one runs the
// tree's messages and the shell's drag loop.
#include "treeview/ShellTreeInteractionFixture.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace navora;
using namespace treetest;
using testsupport::TempFolder;
namespace fs = std::filesystem;

namespace {

void Button(DWORD pFlags)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = pFlags;
    SendInput(1, &in, sizeof(INPUT));
}

// Moves the pointer from pFrom to pTo in small steps with the left button held, as a hand does.
void Glide(POINT pFrom, POINT pTo)
{
    for (int step = 1; step <= 10; ++step) {
        SetCursorPos(pFrom.x + (pTo.x - pFrom.x) * step / 10, pFrom.y + (pTo.y - pFrom.y) * step / 10);
        Sleep(40);
    }
}

// Runs pHand on another thread while this one runs messages, until it ends.
void WhileHandWorks(const std::function<void()>& pHand)
{
    std::atomic<bool> done{false};
    std::thread hand([&] {
        pHand();
        done = true;
    });
    WaitFor([&] { return done.load(); }, 20000);
    hand.join();
    Pump();
}

} // namespace

TEST(ShellTreeDragPointer, ANodeDraggedOntoAnotherMovesItsFolderThereAndAHoveredFolderExpands)
{
    TempFolder temp;
    temp.MakeFile(L"moved\\content.txt", "x");
    temp.MakeFolder(L"target\\existing");
    TreeWindow w;
    int drags = 0;
    w.tree->OnBeforeShellDrag = [&](classlib::TObject*, platform::ComPtr<IDataObject>& data) {
        ++drags;
        EXPECT_TRUE(data) << "the node's data object";
    };
    std::vector<std::pair<TKivShellOperations, std::wstring>> reports;
    w.tree->OnOperation = [&](classlib::TObject*, TKivShellOperations ops, const classlib::TStrings&,
                              const std::wstring& destination) { reports.emplace_back(ops, destination); };
    w.RootAt(temp);
    HTREEITEM moved = w.ChildNamed(w.Root(), L"moved");
    HTREEITEM target = w.ChildNamed(w.Root(), L"target");
    ASSERT_TRUE(moved && target);
    ASSERT_FALSE(w.Expanded(target));
    const POINT from = w.CaptionPoint(moved), to = w.CaptionPoint(target);
    const HWND wnd = w.Wnd();

    std::vector<std::wstring> entered;
    w.tree->OnShellDragOver = [&](classlib::TObject*, classlib::TObject* dropTarget, classlib::TStrings* files, int,
                                  int, int, TKivDropEffect&) {
        auto* node = dynamic_cast<TKivShellTreeNode*>(dropTarget);
        entered.push_back(node ? node->Text() : L"");
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->ToStringArray(), std::vector<std::wstring>{(temp.Path() / L"moved").wstring()});
    };
    std::atomic<bool> expandedWhileHovering{false};
    ASSERT_TRUE(w.Focus());
    // Under Wine the press can land where the pointer was a moment before: a drag that did not start is made
    // again, at most three times.
    for (int attempt = 0; attempt < 3 && drags == 0; ++attempt)
        WhileHandWorks([&] {
            testsupport::MovePointer(from, false);
            Button(MOUSEEVENTF_LEFTDOWN);
            Sleep(100);
            Glide(from, to);
            // Resting over the folder: it opens after two seconds.
            Sleep(2600);
            expandedWhileHovering =
                (SendMessageW(wnd, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(target), TVIS_EXPANDED) &
                 TVIS_EXPANDED) != 0;
            Button(MOUSEEVENTF_LEFTUP);
            Sleep(300);
        });
    EXPECT_EQ(drags, 1);
    ASSERT_FALSE(entered.empty());
    EXPECT_EQ(entered.back(), L"target");
    EXPECT_TRUE(expandedWhileHovering) << "the hovered folder did not expand";
    EXPECT_TRUE(WaitFor([&] { return fs::exists(temp.Path() / L"target" / L"moved" / L"content.txt"); }))
        << "nothing was dropped into the folder";
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(temp.Path() / L"moved"); })) << "a drag on one drive moves";
    EXPECT_TRUE(WaitFor([&] {
        HTREEITEM t = w.ChildNamed(w.Root(), L"target");
        return t && w.Children(w.Root()) == std::vector<std::wstring>{L"target"} &&
               w.ChildNamed(t, L"moved") != nullptr;
    })) << "the tree does not show the folder in its new place";
    bool dropReported = false;
    for (const auto& [ops, destination] : reports)
        if (ops.Contains(sopDrop) && ops.Contains(sopMove))
            dropReported = destination == (temp.Path() / L"target").wstring();
    EXPECT_TRUE(dropReported) << "no drop reported onto the target folder";
}

TEST(ShellTreeDragPointer, ARootNodeCannotBeDragged)
{
    TempFolder temp;
    temp.MakeFolder(L"child");
    TreeWindow w;
    int drags = 0, begun = 0;
    w.tree->OnBeforeShellDrag = [&](classlib::TObject*, platform::ComPtr<IDataObject>&) { ++drags; };
    // The control reports the gesture on the root; the tree starts no drag of it.
    w.tree->OnBeginDrag = [&](classlib::TObject*, classlib::TTreeNode* node, classlib::TMouseButton) {
        begun += node == w.tree->RootNode();
    };
    w.RootAt(temp);
    // The press is on a node that is not the selected one (Wine's control starts no drag of the selected node
    // from its caption; a press there may open the caption editor instead).
    w.Select(w.ChildNamed(w.Root(), L"child"));
    ASSERT_TRUE(w.Focus());
    const POINT from = w.CaptionPoint(w.Root());
    const POINT away{from.x + 40, from.y + 120};
    for (int attempt = 0; attempt < 3 && begun == 0; ++attempt)
        WhileHandWorks([&] {
            testsupport::MovePointer(from, false);
            Button(MOUSEEVENTF_LEFTDOWN);
            Sleep(100);
            Glide(from, away);
            Sleep(200);
            Button(MOUSEEVENTF_LEFTUP);
            Sleep(200);
        });
    ASSERT_EQ(begun, 1) << "the root was never pressed and moved";
    EXPECT_EQ(drags, 0);
    EXPECT_TRUE(fs::exists(temp.Path() / L"child"));
    EXPECT_EQ(w.Children(w.Root()), std::vector<std::wstring>{L"child"});
}

TEST(ShellTreeDragPointer, ADropTheProgramRefusesOrOnAReadOnlyTreeMovesNothing)
{
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only tree" : "refused by OnBeforeShellDrop");
        TempFolder temp;
        temp.MakeFolder(L"moved");
        temp.MakeFolder(L"target");
        TreeWindow w;
        int drags = 0, asked = 0;
        std::vector<std::wstring> askedFiles;
        w.tree->OnBeforeShellDrag = [&](classlib::TObject*, platform::ComPtr<IDataObject>&) { ++drags; };
        w.tree->OnBeforeShellDrop = [&](classlib::TObject*, classlib::TObject* dropTarget, classlib::TStrings* files,
                                        bool& execute, int) {
            ++asked;
            auto* node = dynamic_cast<TKivShellTreeNode*>(dropTarget);
            EXPECT_EQ(node ? node->Text() : L"", L"target");
            askedFiles = files ? files->ToStringArray() : std::vector<std::wstring>{};
            execute = false;
        };
        int reports = 0;
        w.tree->OnOperation = [&](classlib::TObject*, TKivShellOperations, const classlib::TStrings&,
                                  const std::wstring&) { ++reports; };
        w.tree->SetReadOnly(readOnly);
        w.RootAt(temp);
        const POINT from = w.CaptionPoint(w.ChildNamed(w.Root(), L"moved"));
        const POINT to = w.CaptionPoint(w.ChildNamed(w.Root(), L"target"));
        ASSERT_TRUE(w.Focus());
        for (int attempt = 0; attempt < 3 && drags == 0; ++attempt)
            WhileHandWorks([&] {
                testsupport::MovePointer(from, false);
                Button(MOUSEEVENTF_LEFTDOWN);
                Sleep(100);
                Glide(from, to);
                Sleep(400);
                Button(MOUSEEVENTF_LEFTUP);
                Sleep(300);
            });
        ASSERT_EQ(drags, 1);
        // A read-only tree takes no drop at all: the program is not even asked.
        EXPECT_EQ(asked, readOnly ? 0 : 1);
        if (!readOnly) {
            EXPECT_EQ(askedFiles, std::vector<std::wstring>{(temp.Path() / L"moved").wstring()});
        }
        WaitFor([] { return false; }, 300);
        EXPECT_TRUE(fs::exists(temp.Path() / L"moved"));
        EXPECT_FALSE(fs::exists(temp.Path() / L"target" / L"moved"));
        EXPECT_EQ(reports, 0);
    }
}
