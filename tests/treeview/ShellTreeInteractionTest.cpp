// Commands of the shell tree called by the program (no input): the before-command check that may cancel
// them, cut marks, going up; and the node colours as the window paints them.
#include "treeview/ShellTreeInteractionFixture.h"

#include "listview/ScreenCapture.h"

#include <filesystem>

using namespace navora;
using namespace treetest;
using testsupport::TempFolder;
namespace fs = std::filesystem;

namespace {

// Looks at the direct children of pParent only, so a deeper node is found only from its own parent
// once that one has loaded its children. The comparison is exact, case included; the first match
// wins, and null means none.
TKivShellTreeNode* NodeNamed(TKivShellTreeNode* pParent, const std::wstring& pName)
{
    for (TKivShellTreeNode* node = pParent->getFirstChild(); node; node = node->getNextSibling())
        if (node->Text() == pName)
            return node;
    return nullptr;
}

// Pixels of the item's caption in exactly the colour.
int PixelsOf(TreeWindow& w, HTREEITEM pItem, COLORREF pColour)
{
    // The repaint is forced and finished before the capture; otherwise the picture could still
    // hold the colours from before the last change of flags or options.
    InvalidateRect(w.Wnd(), nullptr, TRUE);
    UpdateWindow(w.Wnd());
    testsupport::ScreenCapture picture(w.Wnd());
    RECT caption = w.ItemRect(pItem);
    const int all = (caption.right - caption.left) * (caption.bottom - caption.top);
    // The count comes by subtraction: in a caption of 40 by 16 pixels, 640 in all, 600 pixels of
    // other colours leave 40.
    return all - picture.CountOther(caption, pColour);
}

} // namespace

TEST(ShellTreeInteraction, CommandsAskTheBeforeCommandCheckWhichMayCancelThem)
{
    TempFolder temp;
    temp.MakeFolder(L"a\\b");
    TreeWindow w;
    w.RootAt(temp);
    EXPECT_EQ(w.tree->GetSelectedCount(), 1);
    auto* root = w.tree->RootNode();
    TKivShellTreeNode* a = NodeNamed(root, L"a");
    ASSERT_NE(a, nullptr);

    // The handler captures this flag by reference, so changing it later turns the same handler
    // from refusing to allowing.
    bool cancel = true;
    std::vector<std::pair<TShellAction, TCommandSource>> asked;
    w.tree->OnBeforeCommand = [&](classlib::TObject*, TBeforeCommandEventArgs& args) {
        asked.emplace_back(args.fCommand.fCommand, args.fCommandSource);
        // A failed assertion here leaves only the handler, before fCancel is set; the test itself
        // runs on.
        ASSERT_EQ(args.fItems->Count(), 1);
        args.fCancel = cancel;
    };
    w.tree->SetSelected(a);
    EXPECT_FALSE(w.tree->InvokeCommandOnSelected(TShellAction::saCut));
    EXPECT_FALSE(a->Cut()) << "a cancelled cut marks nothing";
    // Expanding loads the children of a; b has to be among them before it can be looked up and
    // selected.
    a->Expand(false);
    TKivShellTreeNode* b = NodeNamed(a, L"b");
    ASSERT_NE(b, nullptr);
    w.tree->SetSelected(b);
    EXPECT_TRUE(w.tree->GoUp()) << "going up answers true even when cancelled";
    // As the return value does not tell a cancelled move from a real one, the selection is what
    // shows that nothing moved.
    EXPECT_EQ(w.tree->Selected(), b);

    cancel = false;
    // This moves from b to its parent a, which is then the node the following cut and copy act on.
    EXPECT_TRUE(w.tree->GoUp());
    EXPECT_EQ(w.tree->Selected(), a);
    EXPECT_TRUE(w.tree->InvokeCommandOnSelected(TShellAction::saCut));
    EXPECT_TRUE(a->Cut());
    EXPECT_TRUE(w.tree->InvokeCommandOnSelected(TShellAction::saCopy));
    EXPECT_FALSE(a->Cut()) << "a copy ends the cut";
    // The two cancelled requests are listed too, as the handler records before it answers.
    // Selecting and expanding leave no entry.
    EXPECT_EQ(asked,
              (std::vector<std::pair<TShellAction, TCommandSource>>{{TShellAction::saCut, TCommandSource::Call},
                                                                    {TShellAction::saGoUp, TCommandSource::Call},
                                                                    {TShellAction::saGoUp, TCommandSource::Call},
                                                                    {TShellAction::saCut, TCommandSource::Call},
                                                                    {TShellAction::saCopy, TCommandSource::Call}}));

    w.tree->SetReadOnly(true);
    // The handler now allows everything and a is still selected, so the refusal comes from the
    // read-only state.
    EXPECT_FALSE(w.tree->InvokeCommandOnSelected(TShellAction::saRename)) << "no renaming in a read-only tree";
    w.tree->SetSelected(nullptr);
    EXPECT_EQ(w.tree->GetSelectedCount(), 0);
    // With nothing selected both commands answer false, unlike the cancelled move up above.
    EXPECT_FALSE(w.tree->InvokeCommandOnSelected(TShellAction::saCopy));
    EXPECT_FALSE(w.tree->GoUp());
    EXPECT_TRUE(fs::exists(temp.Path() / L"a" / L"b"));
}

TEST(ShellTreeInteraction, CompressedNodesAreBlueAndEncryptedOnesGreenWhenAskedFor)
{
    TempFolder temp;
    temp.MakeFolder(L"packed");
    temp.MakeFolder(L"sealed");
    temp.MakeFolder(L"plain");
    TreeWindow w;
    w.RootAt(temp);
    // The file system here keeps neither mark: the nodes get them as a compressing one would report, once
    // their data is loaded (a load reads the marks from the disk again).
    auto mark = [&] {
        // Pending messages and painting are dealt with first, so that loads they set off do not
        // overwrite the flags set below.
        Pump();
        UpdateWindow(w.Wnd());
        auto* root = w.tree->RootNode();
        for (auto [name, flag] : {std::pair{L"packed", TKivShellTreeNode::nfCompressed},
                                  std::pair{L"sealed", TKivShellTreeNode::nfEncrypted}}) {
            TKivShellTreeNode* node = NodeNamed(root, name);
            ASSERT_NE(node, nullptr);
            node->SetFlags(node->Flags() | flag);
        }
    };
    const COLORREF blue = RGB(0, 0, 255), green = RGB(0, 128, 0);
    auto item = [&](const wchar_t* name) { return w.ChildNamed(w.Root(), name); };

    mark();
    // The nodes already carry their flags here, so the absence of colour shows that the options
    // decide.
    EXPECT_EQ(PixelsOf(w, item(L"packed"), blue), 0) << "blue without ColorCompressed";
    EXPECT_EQ(PixelsOf(w, item(L"sealed"), green), 0) << "green without ColorEncrypted";
    w.tree->SetColorCompressed(true);
    w.tree->SetColorEncrypted(true);
    // The flags are set afresh, so the result does not depend on their having survived the option
    // changes.
    mark();
    // Only exact matches count, and blended edges of smoothed text do not, so a few pixels are
    // enough.
    EXPECT_GT(PixelsOf(w, item(L"packed"), blue), 5);
    EXPECT_GT(PixelsOf(w, item(L"sealed"), green), 5);
    EXPECT_EQ(PixelsOf(w, item(L"plain"), blue) + PixelsOf(w, item(L"plain"), green), 0);
    testsupport::ScreenCapture(w.Wnd()).SaveAs(L"ShellTreeColours");
}
