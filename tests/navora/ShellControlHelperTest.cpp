// The control helpers on real files, folders, windows and the clipboard: attribute letters, rename
// preparation, the shell-state queries, display names, the before-command check, authentication, the
// background-enumeration rule, explorer styles on real list and tree windows, and the popup-menu copy.
#include "navora/Navora.ShellControlHelper.h"

#include "classlib/ComCtrls.h"
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/ImgList.h"
#include "classlib/Menus.h"
#include "classlib/Screen.h"
#include "classlib/StdCtrls.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <string>
#include <vector>

using namespace navora;

namespace {

// A control that shows shell names with a given file-name format.
class FormatControl : public classlib::TControl, public TKivFileNameFormatSource {
public:
    // Made without an owner or a window. The tests pass it as a plain TControl, so its format is
    // only reachable through the second base class.
    explicit FormatControl(TKivFileNameFormat pFormat) : TControl(nullptr), fFormat(pFormat) {}
    TKivFileNameFormat FileNameFormat() const override { return fFormat; }

private:
    TKivFileNameFormat fFormat;
};

// The shell state a test gives: which members read as set.
std::atomic<bool> gShowExtensions{false};
std::atomic<bool> gShowInfoTip{false};
std::atomic<bool> gDoubleClickInWebView{false};

// Stands in for the system's shell-state query. Only members selected by the mask are written, so
// code that reads a member it didn't ask for won't see the test's value.
void TestShellState(SHELLSTATEW& pState, DWORD pMask)
{
    if (pMask & SSF_SHOWEXTENSIONS)
        pState.fShowExtensions = gShowExtensions;
    if (pMask & SSF_SHOWINFOTIP)
        pState.fShowInfoTip = gShowInfoTip;
    if (pMask & SSF_DOUBLECLICKINWEBVIEW)
        pState.fDoubleClickInWebView = gDoubleClickInWebView;
}

// Puts the test's shell state in place for the scope.
class ShellStateScope {
public:
    // SetShellStateReader returns the reader it replaces. Keeping that one lets the destructor
    // restore it even when an assertion leaves the test early.
    ShellStateScope() : fPrevious(SetShellStateReader(&TestShellState)) {}
    ~ShellStateScope() { SetShellStateReader(fPrevious); }
    // A copy would restore the previous reader a second time, possibly while the original scope is
    // still in use.
    ShellStateScope(const ShellStateScope&) = delete;
    ShellStateScope& operator=(const ShellStateScope&) = delete;

private:
    TShellStateReader fPrevious;
};

// A real folder item that answers another display path and slowness, and counts the slowness questions.
class ShapedItem : public TKivItemIdList {
public:
    // The real path goes to the base class, so the item can still be enumerated as an existing
    // folder, while DisplayPath and IsSlow give the answers the test chose.
    ShapedItem(const std::wstring& pPath, std::wstring pDisplayPath, bool pSlow)
        : TKivItemIdList(pPath, DesktopFolder().Get()), fDisplayPath(std::move(pDisplayPath)), fSlow(pSlow)
    {
    }
    std::wstring STDMETHODCALLTYPE DisplayPath() override { return fDisplayPath; }
    bool STDMETHODCALLTYPE IsSlow() override
    {
        // Counting the calls lets a test prove that a decision was made without asking about
        // slowness, or that it was asked just once.
        ++fSlowAsked;
        return fSlow;
    }
    int fSlowAsked = 0;

private:
    std::wstring fDisplayPath;
    bool fSlow;
};

} // namespace

TEST(ShellControlHelper, AttributeLettersInTheirOrder)
{
    // 0x21 is archive (0x20) plus read-only (0x01), and the result "RA" shows that the letters
    // follow a fixed order, not the bit values. INVALID_FILE_ATTRIBUTES has every bit set and
    // would otherwise yield every letter, so it must give an empty string. FILE_ATTRIBUTE_NORMAL
    // adds no letter.
    struct Case {
        DWORD attributes;
        const wchar_t* letters;
    } cases[] = {
        {0x21, L"RA"},
        {INVALID_FILE_ATTRIBUTES, L""},
        {0, L""},
        {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_REPARSE_POINT |
             FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM |
             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY,
         L"RHSDACLOI"},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL, L"DL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TShellControlHelper::AttributesToString(c.attributes), c.letters) << std::hex << c.attributes;
}

TEST(ShellControlHelper, RenameKeepsHiddenExtensionsAndShortcuts)
{
    FormatControl hides(TKivFileNameFormat::ExcludeExtensions);
    FormatControl shows(TKivFileNameFormat::IncludeExtensions);
    // Two rules apply in turn. When the control hides extensions and the new name has none, the
    // old one is appended: "Summary" becomes "Summary.docx", but "Summary.txt" stays. Then a
    // shortcut keeps its .lnk even where extensions are shown, unless the new name already ends in
    // it in any letter case: "Writer.txt" becomes "Writer.txt.lnk". The extension is copied as the
    // old name spells it, hence "Writer.LNK".
    struct Case {
        classlib::TControl* control;
        const wchar_t* oldName;
        const wchar_t* newName;
        const wchar_t* result;
    } cases[] = {
        {&hides, L"Report.docx", L"Summary", L"Summary.docx"},
        {&hides, L"Report.docx", L"Summary.txt", L"Summary.txt"},
        {&hides, L"Report", L"Summary", L"Summary"},
        {&shows, L"Report.docx", L"Summary", L"Summary"},
        {&shows, L"Editor.lnk", L"Writer", L"Writer.lnk"},
        {&shows, L"Editor.LNK", L"Writer", L"Writer.LNK"},
        {&shows, L"Editor.lnk", L"Writer.LnK", L"Writer.LnK"},
        {&shows, L"Editor.lnk", L"Writer.txt", L"Writer.txt.lnk"},
        // Hidden: the first rule brings the extension back, the second finds it there.
        {&hides, L"Editor.lnk", L"Writer", L"Writer.lnk"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TShellControlHelper::PrepareForRename(c.oldName, c.newName, c.control), c.result)
            << classlib::ToUtf8(c.oldName) << " -> " << classlib::ToUtf8(c.newName);
}

TEST(ShellControlHelper, ShellStateDecidesAutoExtensionsInfoTipsAndSingleClick)
{
    // Must be in place before the first query, otherwise the results would depend on the settings
    // of the user who runs the test.
    ShellStateScope scope;
    FormatControl automatic(TKivFileNameFormat::Auto);
    classlib::TControl plain(nullptr);
    for (bool on : {false, true}) {
        gShowExtensions = on;
        gShowInfoTip = on;
        gDoubleClickInWebView = on;
        EXPECT_EQ(TShellControlHelper::ControlShowsExtensions(&automatic), on);
        // A control that gives no format, and no control at all, fall back to the shell's setting
        // just like the Auto format.
        EXPECT_EQ(TShellControlHelper::ControlShowsExtensions(&plain), on);
        EXPECT_EQ(TShellControlHelper::ControlShowsExtensions(nullptr), on);
        EXPECT_EQ(ShellShowsExtensions(), on);
        // The rename rule uses the same fallback: with extensions hidden "b" gets ".txt" back,
        // with extensions shown it is taken literally.
        EXPECT_EQ(TShellControlHelper::PrepareForRename(L"a.txt", L"b", nullptr), on ? L"b" : L"b.txt");
        EXPECT_EQ(TShellControlHelper::ShellShowInfoTip(), on);
        // The shell's flag means that items open on a double click, so the single-click answer is
        // its opposite.
        EXPECT_EQ(TShellControlHelper::ShellSingleClickActivate(), !on);
    }
    FormatControl shows(TKivFileNameFormat::IncludeExtensions);
    FormatControl hides(TKivFileNameFormat::ExcludeExtensions);
    // The shell state is set against the control's own format in both checks, so they pass only if
    // the explicit format wins.
    gShowExtensions = false;
    EXPECT_TRUE(TShellControlHelper::ControlShowsExtensions(&shows));
    gShowExtensions = true;
    EXPECT_FALSE(TShellControlHelper::ControlShowsExtensions(&hides));
}

TEST(ShellControlHelper, DisplayNamesOfFilesAndFoldersAndTheNilItemError)
{
    testsupport::TempFolder temp;
    IItemIdListPtr file = TKivItemIdList::Create(temp.MakeFile(L"Notes.txt").wstring());
    // The dot in the folder's name is deliberate: code that strips extensions without checking for
    // a folder would shorten it to "Sub".
    IItemIdListPtr folder = TKivItemIdList::Create(temp.MakeFolder(L"Sub.dir").wstring());
    using F = TItemIdListDisplayNameFormat;
    const std::wstring fileAddressName = file->DisplayName(F::dnfRelativeForAddressBar);
    // The expectations below cut four characters off this name, which is only right if it really
    // ends in ".txt".
    ASSERT_EQ(fileAddressName.substr(fileAddressName.size() - 4), L".txt");

    EXPECT_EQ(TShellControlHelper::GetDisplayName(file.Get(), TKivFileNameFormat::Auto, true),
              file->DisplayName(F::dnfInFolder));
    EXPECT_EQ(TShellControlHelper::GetDisplayName(file.Get(), TKivFileNameFormat::IncludeExtensions, true),
              fileAddressName);
    EXPECT_EQ(TShellControlHelper::GetDisplayName(file.Get(), TKivFileNameFormat::ExcludeExtensions, true),
              fileAddressName.substr(0, fileAddressName.size() - 4));
    // A folder keeps its in-folder name, dot and all.
    EXPECT_EQ(TShellControlHelper::GetDisplayName(folder.Get(), TKivFileNameFormat::ExcludeExtensions, true),
              folder->DisplayName(F::dnfInFolder));
    // With the last argument false the format has no effect: the result is the item's plain name,
    // even though extensions are to be excluded.
    EXPECT_EQ(TShellControlHelper::GetDisplayName(file.Get(), TKivFileNameFormat::ExcludeExtensions, false),
              file->Name());

    // The parent folder doesn't exist either, so the path can't be parsed and the item is invalid
    // without being nil.
    IItemIdListPtr missing = TKivItemIdList::Create(temp.Str() + L"\\missing\\nothing.txt", DesktopFolder().Get());
    ASSERT_TRUE(missing->IsInvalid());
    // The cast gives both list elements the same pointer type. A bare nullptr would keep the
    // compiler from deducing the list's type.
    for (IItemIdList* bad : {static_cast<IItemIdList*>(nullptr), missing.Get()}) {
        try {
            TShellControlHelper::GetDisplayName(bad, TKivFileNameFormat::Auto, true);
            ADD_FAILURE() << "no error";
        } catch (const classlib::EArgumentException& e) {
            EXPECT_EQ(e.Message(), L"pItemIdList is nil or invalid");
        }
    }
    EXPECT_THROW(TShellControlHelper::GetDisplayName(nullptr, TKivFileNameFormat::Auto, false),
                 classlib::EArgumentException);
}

TEST(ShellControlHelper, BeforeCommandSeesAbsoluteItemsAndMayCancel)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"one.txt");
    temp.MakeFile(L"two.txt");
    IItemIdListPtr folderItem = TKivItemIdList::Create(temp.Str());
    platform::ComPtr<IShellFolder> folder;
    ASSERT_TRUE(SUCCEEDED(folderItem.As(folder)));
    // The collection is bound to the folder, so names added to it become items relative to that
    // folder. The assertion below makes sure of this, because absolute items would leave the
    // conversion untested.
    IItemIdListCollectionPtr relative = TItemIdListCollection::Create(folder.Get());
    relative->Add(std::wstring(L"one.txt"));
    relative->Add(std::wstring(L"two.txt"));
    ASSERT_FALSE(relative->GetItem(0)->IsAbsolute());

    // Without a callback nobody can object, so the command may proceed.
    EXPECT_TRUE(TShellControlHelper::DoBeforeShellCommand(nullptr, std::wstring(L"delete"), relative.Get(),
                                                         TCommandSource::Call));
    std::vector<std::wstring> seenPaths;
    TShellCommand seenCommand;
    TCommandSource seenSource = TCommandSource::Call;
    bool cancel = true;
    // Records what the handler is given and answers with the current value of cancel. As
    // everything is captured by reference, changing cancel later changes the next answer without a
    // new callback.
    auto callback = [&](TBeforeCommandEventArgs& args) {
        seenCommand = args.fCommand;
        seenSource = args.fCommandSource;
        seenPaths.clear();
        for (int i = 0; i < args.fItems->Count(); ++i) {
            EXPECT_TRUE(args.fItems->GetItem(i)->IsAbsolute());
            seenPaths.push_back(args.fItems->GetItem(i)->Path());
        }
        // The flag arrives cleared, so a handler that doesn't touch it lets the command run.
        EXPECT_FALSE(args.fCancel);
        args.fCancel = cancel;
    };
    // The return value is the opposite of fCancel: the callback sets it to true, so the command
    // must not run.
    EXPECT_FALSE(TShellControlHelper::DoBeforeShellCommand(callback, std::wstring(L"delete"), relative.Get(),
                                                          TCommandSource::ContextMenu));
    // The verb was passed as text and reaches the handler as the matching action value.
    EXPECT_EQ(seenCommand.fCommand, TShellAction::saDelete);
    EXPECT_EQ(seenSource, TCommandSource::ContextMenu);
    EXPECT_EQ(seenPaths, (std::vector<std::wstring>{temp.Str() + L"\\one.txt", temp.Str() + L"\\two.txt"}));

    cancel = false;
    // A single item goes through the same callback, which sees it as a collection of one. Its path
    // replaces the two seen before because the callback clears the list first.
    IItemIdListPtr single = TKivItemIdList::Create(temp.Str() + L"\\one.txt");
    EXPECT_TRUE(TShellControlHelper::DoBeforeShellCommand(callback, TShellCommand(TShellAction::saCopy), single.Get(),
                                                         TCommandSource::Keyboard));
    EXPECT_EQ(seenCommand.fCommand, TShellAction::saCopy);
    EXPECT_EQ(seenSource, TCommandSource::Keyboard);
    EXPECT_EQ(seenPaths, std::vector<std::wstring>{temp.Str() + L"\\one.txt"});
}

TEST(ShellControlHelper, AuthenticateOpensExistingFoldersAndFailsOnMissingOnes)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"inside.txt");
    EXPECT_EQ(TShellControlHelper::Authenticate(temp.Str(), false), S_OK);
    HRESULT missing = TShellControlHelper::Authenticate(temp.Str() + L"\\missing", false);
    EXPECT_TRUE(FAILED(missing));
    // Code 3 is the Win32 error ERROR_PATH_NOT_FOUND, so the failure tells the caller why the
    // folder couldn't be opened.
    EXPECT_EQ(HRESULT_CODE(missing), 3);
}

TEST(ShellControlHelper, BackgroundEnumerationRule)
{
    testsupport::TempFolder temp;
    // Gives the folder some content, so that the probe further down has items to enumerate.
    for (int i = 0; i < 5; ++i)
        temp.MakeFile(L"file" + std::to_wstring(i) + L".txt");
    CancellationToken tokenSource;
    platform::ComPtr<ICancellationIndicator> indicator = tokenSource;
    ICancellationIndicator* token = indicator.Get();
    // Neither a nil nor an invalid item has anything to enumerate, so both answer false instead of
    // raising an error.
    EXPECT_FALSE(TShellControlHelper::ShouldEnumerateAsync(nullptr, token));
    IItemIdListPtr missing = TKivItemIdList::Create(temp.Str() + L"\\missing", DesktopFolder().Get());
    EXPECT_FALSE(TShellControlHelper::ShouldEnumerateAsync(missing.Get(), token));

    // A search folder always, before its slowness is asked; quoted too.
    for (const wchar_t* path : {L"search-ms:displayname=x&crumb=location:C%3A%5C", L"'SEARCH-MS:query=report'"}) {
        // The item says it isn't slow, so a true answer can only come from its path. The second
        // path is quoted and in capitals, so the prefix must be found regardless of both.
        auto search = platform::MakeCom<ShapedItem, IItemIdList>(temp.Str(), path, false);
        EXPECT_TRUE(TShellControlHelper::ShouldEnumerateAsync(search.Get(), token)) << classlib::ToUtf8(path);
        EXPECT_EQ(static_cast<ShapedItem*>(search.Get())->fSlowAsked, 0);
    }
    // A local fast folder never.
    IItemIdListPtr local = TKivItemIdList::Create(temp.Str());
    // If the temporary folder itself counted as slow, the next check would test a different rule.
    ASSERT_FALSE(local->IsSlow());
    EXPECT_FALSE(TShellControlHelper::ShouldEnumerateAsync(local.Get(), token));
    // Slow network paths at once.
    auto unc = platform::MakeCom<ShapedItem, IItemIdList>(temp.Str(), L"\\\\server\\share", true);
    // The item's real folder is local and quick to list, so a probe of its content would say no.
    // The true answer therefore has to come from the network path together with the slowness.
    EXPECT_TRUE(TShellControlHelper::ShouldEnumerateAsync(unc.Get(), token));
    // A folder called slow whose items come quickly: the probe says no.
    auto quick = platform::MakeCom<ShapedItem, IItemIdList>(temp.Str(), temp.Str(), true);
    EXPECT_FALSE(TShellControlHelper::ShouldEnumerateAsync(quick.Get(), token));
    EXPECT_FALSE(ShouldEnumerateAsync(quick.Get(), token));
    // One question from the helper and one from the free function. A higher count would mean that
    // one of them asks twice, which matters because the question itself may be costly.
    EXPECT_EQ(static_cast<ShapedItem*>(quick.Get())->fSlowAsked, 2);
}

namespace {

struct StyleFixture {
    classlib::TForm* form;
    StyleFixture()
    {
        // The application object is initialised before the first form is created. The tests create
        // their controls with this form as owner and never free them themselves.
        classlib::Application().Initialize();
        form = new classlib::TForm(nullptr);
        form->SetClientWidth(300);
        form->SetClientHeight(300);
    }
    ~StyleFixture() { classlib::Free(form); }
};

} // namespace

TEST(ShellControlHelper, ExplorerStyleOnARealListWindow)
{
    StyleFixture f;
    auto* list = new classlib::TListView(f.form);
    list->SetParent(f.form);
    f.form->Show();
    HWND wnd = list->Handle();
    // Applied after the window exists, so the extended styles can be read back from the control
    // itself instead of from the wrapper's properties.
    TShellControlHelper::ApplyExplorerStyle(list);
    DWORD extended = static_cast<DWORD>(SendMessageW(wnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(extended & LVS_EX_DOUBLEBUFFER);
    EXPECT_TRUE(list->ExplorerTheme());
    // The second argument revokes the style. Only the theme is taken back; full-row selection
    // stays on.
    TShellControlHelper::ApplyExplorerStyle(list, true);
    EXPECT_FALSE(list->ExplorerTheme());
    // Revoking leaves the rest as it was.
    EXPECT_TRUE(SendMessageW(wnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
}

TEST(ShellControlHelper, ExplorerStyleOnARealTreeWindow)
{
    StyleFixture f;
    auto* tree = new classlib::TTreeView(f.form);
    tree->SetParent(f.form);
    // A negative height asks for characters 40 pixels high. That lifts the text above the minimum
    // row height, so the font must decide the row height below.
    tree->Font().SetHeight(-40);
    tree->SetDoubleBuffered(true);
    classlib::TTreeNode* node = tree->Items().Add(nullptr, L"Node");
    f.form->Show();
    HWND wnd = tree->Handle();
    TShellControlHelper::ApplyExplorerStyle(tree);

    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(wnd, GWL_STYLE));
    // The tree control doesn't support full-row selection together with connecting lines, so the
    // lines have to go for the style checked below to take effect.
    EXPECT_FALSE(style & TVS_HASLINES);
    EXPECT_TRUE(style & TVS_LINESATROOT);
    EXPECT_TRUE(style & TVS_FULLROWSELECT);
    // Wine 8's tree keeps no extended styles (it drops the class library's double buffering too); where the
    // control keeps them, the fading buttons are on.
    const LRESULT extended = SendMessageW(wnd, TVM_GETEXTENDEDSTYLE, 0, 0);
    if (extended & TVS_EX_DOUBLEBUFFER) {
        EXPECT_TRUE(extended & TVS_EX_FADEINOUTEXPANDOS);
    }
    EXPECT_TRUE(tree->ExplorerTheme());
    // The font's "Mg" is taller than 20 pixels: the height follows it.
    const int textHeight = TShellControlHelper::GetTextExtent(L"Mg", tree).cy;
    // Makes sure that the text and not the scaled minimum of 20 decides the height; otherwise the
    // expected value below would be wrong.
    ASSERT_GT(textHeight, TShellControlHelper::ScaledPixels(20));
    // For example, a text height of 45 gives 49 on Windows 10 or later, which the control may
    // report as 48, and 47 or 46 on older systems.
    const int expected = textHeight + (IsWindows10OrLater() ? 4 : 2);
    const int height = static_cast<int>(SendMessageW(wnd, TVM_GETITEMHEIGHT, 0, 0));
    // The control rounds odd heights down to even ones.
    EXPECT_TRUE(height == expected || height == (expected & ~1)) << height << " for " << expected;

    TShellControlHelper::SetTreeNodeHeight(tree, 30, false);
    EXPECT_EQ(SendMessageW(wnd, TVM_GETITEMHEIGHT, 0, 0), 30);
    // The integral height counts in rows: with rows of 30 pixels, a value of 2 makes this node 60
    // pixels high.
    TShellControlHelper::SetNodeIntegralHeight(node, 2);
    TVITEMEXW item{};
    item.mask = TVIF_INTEGRAL | TVIF_HANDLE;
    item.hItem = node->ItemId();
    // The item structure starts zeroed, so a failed query would leave iIntegral at 0. Stopping
    // here keeps that apart from a wrong height.
    ASSERT_TRUE(SendMessageW(wnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.iIntegral, 2);

    TShellControlHelper::ApplyExplorerStyle(tree, true);
    EXPECT_FALSE(tree->ExplorerTheme());
}

TEST(ShellControlHelper, DarkTreesGetTheDarkThemeWhereTheSystemHasIt)
{
    classlib::TTreeView tree(nullptr);
    // The two greys mark the border: 127 is dark and 128 is not. The pure colours show that the
    // rule isn't a plain average, which would be 85 for each of them: full blue counts as dark,
    // full red and full green don't.
    struct Case {
        classlib::TColor color;
        bool dark;
    } cases[] = {
        {classlib::clWhite, false}, {classlib::clBlack, true},       {RGB(127, 127, 127), true},
        {RGB(128, 128, 128), false}, {RGB(0, 0, 255), true},          {RGB(255, 0, 0), false},
        {RGB(0, 255, 0), false},
    };
    for (const Case& c : cases) {
        tree.SetColor(c.color);
        // A dark colour alone isn't enough. Where the system has no dark mode, every colour in the
        // table must give the normal theme.
        EXPECT_EQ(TShellControlHelper::ExplorerThemeName(&tree),
                  c.dark && DarkModeSupported() ? L"darkmode_explorer" : L"explorer")
            << std::hex << c.color;
    }
}

TEST(ShellControlHelper, FontsTextSizesAndTheOwningWindow)
{
    StyleFixture f;
    auto* edit = new classlib::TEdit(f.form);
    edit->SetParent(f.form);
    TShellControlHelper::ApplyExplorerFont(edit);
    classlib::TFont icon;
    // The expected values are read from the system's icon font at run time, so the test holds
    // whatever font the user has set.
    classlib::Screen().GetIconFont(icon);
    EXPECT_EQ(edit->Font().Name(), icon.Name());
    EXPECT_EQ(edit->Font().Height(), icon.Height());

    // Measured in the control's font, with or without its window.
    edit->Font().SetHeight(-12);
    classlib::TSize small = TShellControlHelper::GetTextExtent(L"Mg", edit);
    edit->Font().SetHeight(-36);
    classlib::TSize large = TShellControlHelper::GetTextExtent(L"Mg", edit);
    EXPECT_GT(large.cy, small.cy);
    EXPECT_GT(TShellControlHelper::GetTextWidth(L"MMMM", edit), TShellControlHelper::GetTextWidth(L"M", edit));
    // The form is shown only now, so the sizes above were measured before it appeared. The same
    // text must measure the same once the control has a window.
    f.form->Show();
    ASSERT_TRUE(edit->HandleAllocated());
    EXPECT_EQ(TShellControlHelper::GetTextExtent(L"Mg", edit).cy, large.cy);

    classlib::Application().SetMainForm(f.form);
    EXPECT_EQ(TShellControlHelper::GetOwningWindowHandle(), f.form->Handle());
    // The main form is application-wide, while this form is freed when the test ends. Clearing it
    // keeps the application from pointing to a deleted form.
    classlib::Application().SetMainForm(nullptr);
}

TEST(ShellControlHelper, PopupMenuCopyMapsTheAnchorAndCarriesPictures)
{
    classlib::TComponent owner(nullptr);
    classlib::TPopupMenu source(&owner);
    classlib::TCustomImageList images(16, 16, nullptr);
    classlib::TBitmap picture(16, 16);
    picture.SetPixelFormat(classlib::pf32bit);
    // Adds the only picture, so index 0 is the one valid image index for the items below.
    images.Add(picture, nullptr);
    source.SetImages(&images);
    source.SetOwnerDraw(true);
    source.SetPopupComponent(&owner);
    int popups = 0, clicks = 0;
    source.OnPopup = [&](classlib::TObject*) { ++popups; };

    auto* open = new classlib::TMenuItem(&owner);
    open->SetCaption(L"&Open");
    open->SetImageIndex(0);
    open->SetDefault(true);
    open->OnClick = [&](classlib::TObject*) { ++clicks; };
    auto* more = new classlib::TMenuItem(&owner);
    more->SetCaption(L"More");
    auto* inner = new classlib::TMenuItem(&owner);
    inner->SetCaption(L"Inner");
    inner->SetImageIndex(0);
    inner->SetEnabled(false);
    // The menu has two levels: "Open" and "More" at the top and "Inner" below "More". Images are
    // carried over differently on each level, so both need an item with one.
    source.Items().Add(open);
    source.Items().Add(more);
    more->Add(inner);

    // The anchor is passed in and out: it enters as an item of the source and comes back as the
    // copy of that item, or as null when the source doesn't contain it.
    classlib::TMenuItem* anchor = inner;
    std::unique_ptr<classlib::TPopupMenu> clone = TShellControlHelper::ClonePopupMenu(&source, anchor);
    // Copying runs the source's OnPopup once, so a handler that fills or updates its menu there
    // has done so for the copy.
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(clone->PopupComponent(), &owner);
    EXPECT_TRUE(clone->OwnerDraw());
    EXPECT_EQ(clone->Images(), nullptr);
    ASSERT_EQ(clone->Items().Count(), 2);
    classlib::TMenuItem* openCopy = clone->Items()[0];
    EXPECT_EQ(openCopy->Caption(), L"&Open");
    EXPECT_TRUE(openCopy->Default());
    // Without an image list of its own, the top item carries its image as a picture.
    EXPECT_TRUE(openCopy->HasBitmap());
    // The copied item must run the source's handler, as a click by the user would land on the
    // copy.
    openCopy->Click();
    EXPECT_EQ(clicks, 1);
    classlib::TMenuItem* moreCopy = clone->Items()[1];
    ASSERT_EQ(moreCopy->Count(), 1);
    // Submenus can refer to the source's image list directly, so the inner copy keeps image index
    // 0 and needs no picture of its own.
    EXPECT_EQ(moreCopy->SubMenuImages(), &images);
    EXPECT_EQ(anchor, moreCopy->Items(0));
    EXPECT_EQ(anchor->ImageIndex(), 0);
    EXPECT_FALSE(anchor->Enabled());
    // The source is untouched.
    EXPECT_EQ(source.Items().Count(), 2);
    // The original submenu must still hold its own item: the clone builds new items and doesn't
    // move the existing ones.
    EXPECT_EQ(more->Items(0), inner);

    classlib::TMenuItem stranger(nullptr);
    anchor = &stranger;
    clone = TShellControlHelper::ClonePopupMenu(&source, anchor);
    EXPECT_EQ(anchor, nullptr);
    // A null source gives an empty menu and not a null pointer, so callers can use the result
    // without checking it.
    clone = TShellControlHelper::ClonePopupMenu(nullptr, anchor);
    EXPECT_EQ(clone->Items().Count(), 0);
}

TEST(ShellControlHelper, DragHelperWithoutDataObjectIsNone)
{
    EXPECT_FALSE(TShellControlHelper::CreateDragHelper(nullptr));
}

// ----- The clipboard (one suite at a time: the clipboard is shared)

namespace {

// Takes over the block. Once SetClipboardData succeeds the system owns the memory and it must not
// be freed here; only when the call fails does it still belong to this function.
void PutDropBlock(HGLOBAL pBlock)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Removes what the clipboard held before, so the drop list can't be mixed up with other
    // formats left over from an earlier step.
    EmptyClipboard();
    if (!SetClipboardData(CF_HDROP, pBlock))
        GlobalFree(pBlock);
    CloseClipboard();
}

} // namespace

TEST(ShellControlHelperClipboard, FileNamesOfTheClipboardsDropList)
{
    PutDropBlock(BuildDropFilesBlock({}));
    EXPECT_TRUE(TShellControlHelper::GetFilenamesFromClipboard().empty());

    // Spaces and non-ASCII letters must survive the round trip, and two entries show that the list
    // is split at its separators and keeps its order.
    const std::vector<std::wstring> two{L"C:\\first file.txt", L"D:\\second\\ünïcode.doc"};
    PutDropBlock(BuildDropFilesBlock(two));
    EXPECT_EQ(TShellControlHelper::GetFilenamesFromClipboard(), two);

    // A block whose list starts beyond its end gives nothing instead of reading past it.
    platform::UniqueHGlobal lying(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + 4));
    {
        // The inner scope ends the lock before the block is handed to the clipboard, which needs
        // an unlocked handle.
        platform::GlobalLockView<DROPFILES> view(lying.Get());
        // DROPFILES takes 20 bytes, so the block was requested with 24. An offset of 4096 lies far
        // outside it.
        view.Get()->pFiles = 4096;
        view.Get()->fWide = TRUE;
    }
    // Detach gives up ownership, as PutDropBlock takes it over; otherwise the wrapper would free
    // memory that the clipboard holds.
    PutDropBlock(lying.Detach());
    EXPECT_TRUE(TShellControlHelper::GetFilenamesFromClipboard().empty());

    // Text replaces the drop list, so the clipboard has content but no file names. That must give
    // an empty list, not an error.
    SetClipboardText(L"no files");
    EXPECT_TRUE(TShellControlHelper::GetFilenamesFromClipboard().empty());
}
