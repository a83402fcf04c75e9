// The background menu and its "New" sub-menu: the new-file registry data (seeded in the test's prefix) and
// templates, the names of new documents, the items' state before the menu shows, and the real menu chosen
// from with the keyboard, with the effect checked on disk and in the list.
#include "classlib/Forms.h"
#include "listview/Kiv.Shell.Controls.BackgroundMenu.h"
#include "navora/Navora.SystemImageList.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"
#include "support/Foreground.h"
#include "support/Pointer.h"
#include "support/TempFolder.h"
#include "MenuTyper.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace navora;
namespace fs = std::filesystem;
using testsupport::MenuTyper;
using testsupport::Mnemonic;

namespace {

// Registry keys made for one test and removed with everything below them at its end.
class SeededKeys {
public:
    SeededKeys() = default;
    // Copying is off because the destructor deletes registry keys: a copy would delete the same
    // keys while the first object still counts on them.
    SeededKeys(const SeededKeys&) = delete;
    SeededKeys& operator=(const SeededKeys&) = delete;
    ~SeededKeys()
    {
        // Newest first. RegDeleteTreeW takes the sub-keys along, and its result is ignored, so a
        // key that has already gone does no harm here.
        for (auto it = fKeys.rbegin(); it != fKeys.rend(); ++it)
            RegDeleteTreeW(it->first, it->second.c_str());
    }
    // Creates root\path (remembered for removal) and sets a value when a name is given.
    void Set(HKEY pRoot, const std::wstring& pPath, const wchar_t* pName = nullptr, const std::wstring& pText = {},
             DWORD pType = REG_SZ)
    {
        HKEY key = nullptr;
        // A failed assertion returns from Set alone. The test is marked as failed but goes on, and
        // nothing is remembered for removal.
        ASSERT_EQ(RegCreateKeyExW(pRoot, pPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS)
            << "cannot seed " << fs::path(pPath).string();
        // No name means that just the key is made, while an empty name sets the key's default
        // value. The size counts the closing zero: L"hello" is stored as (5 + 1) * 2 = 12 bytes.
        if (pName)
            RegSetValueExW(key, pName, 0, pType, reinterpret_cast<const BYTE*>(pText.c_str()),
                           static_cast<DWORD>((pText.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        // The first part of the path is remembered, since keys above the last one may have been
        // created on the way. ".kivbgsub\\Kiv.Sub.1\\ShellNew" gives ".kivbgsub"; a path without a
        // backslash is taken whole, because find then returns npos.
        std::wstring top = pPath.substr(0, pPath.find(L'\\'));
        // Several values below one class share a top key, which is to be listed once.
        for (const auto& known : fKeys)
            if (known.first == pRoot && known.second == top)
                return;
        fKeys.emplace_back(pRoot, top);
    }
    // Remembers the full path as given, unlike Set: for a key deep under HKEY_CURRENT_USER the
    // first part would take unrelated settings with it. The caller creates the key itself and must
    // have made sure that it did not exist before.
    void Keep(HKEY pRoot, const std::wstring& pPath) { fKeys.emplace_back(pRoot, pPath); }

private:
    // Root and path below it. The roots passed in are predefined keys, so they need no closing.
    std::vector<std::pair<HKEY, std::wstring>> fKeys;
};

std::string ReadAll(const fs::path& pPath)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string, so a test for an empty file needs its own check that the file exists.
    std::ifstream in(pPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A list on a real window that shows a folder's files, as the shell list will: the menu's view.
class TTestView : public classlib::TCustomListView, public IKivBackgroundMenuView {
public:
    explicit TTestView(classlib::TComponent* AOwner) : classlib::TCustomListView(AOwner) { }

    // The view is its own list control, so what the menu does to the list shows directly in this
    // object.
    classlib::TCustomListView& ListControl() override { return *this; }
    IItemIdListPtr FolderIdList() override { return folder; }
    bool Thumbnails() override { return thumbnails; }
    void SetThumbnails(bool Value) override
    {
        // The order matters: SetViewStyle clears the thumbnails flag, so the flag is set after it.
        // The other way round it would always end up false.
        SetViewStyle(classlib::vsIcon);
        thumbnails = Value;
    }
    bool ShowExtraLargeIcons() override { return extraLarge; }
    void SetShowExtraLargeIcons(bool Value) override
    {
        // SetViewStyle leaves this flag alone but ends thumbnails, so switching to extra large
        // icons also switches thumbnails off.
        extraLarge = Value;
        SetViewStyle(classlib::vsIcon);
    }
    void SetViewStyle(classlib::TViewStyle Value) override
    {
        // A change of style by any route ends thumbnails. The menu's view entries depend on this,
        // as thumbnails and plain icons share vsIcon.
        thumbnails = false;
        classlib::TCustomListView::SetViewStyle(Value);
    }
    std::vector<TKivMenuColumn> MenuColumns() override { return columns; }
    int SortColumn() override { return sortColumn; }
    bool Sorted() override { return sorted; }
    void SetSortColumn(int Value) override
    {
        // The choice is just recorded, the items are not reordered; the tests look at these two
        // fields.
        sortColumn = Value;
        sorted = true;
    }
    void FullRefresh() override
    {
        ++refreshes;
        Items().BeginUpdate();
        Items().Clear();
        for (const auto& entry : fs::directory_iterator(folderPath)) {
            std::wstring name = entry.path().filename().wstring();
            // Folders keep their full name even where extensions are hidden. For a file, "Doc
            // (1).kivnum" becomes the caption "Doc (1)", which is what the caption editing test
            // relies on.
            if (!showExtensions && entry.is_regular_file())
                name = entry.path().stem().wstring();
            Items().Add()->SetCaption(name);
        }
        Items().EndUpdate();
    }
    bool ShowErrorMessages() override { return showErrors; }
    void ShowErrorMessage(const std::wstring& pMessage) override
    {
        // The message is recorded whether or not a box follows. The qualified call reaches the
        // interface's own implementation, whose box waits for an answer, so a test that turns
        // messageBoxes on needs something that answers it.
        messages.push_back(pMessage);
        if (messageBoxes)
            IKivBackgroundMenuView::ShowErrorMessage(pMessage);
    }

    void Open(const fs::path& pFolder)
    {
        // The path has to be set before FullRefresh, which lists it.
        folderPath = pFolder;
        folder = TKivItemIdList::Create(pFolder.wstring());
        FullRefresh();
    }

    // folderPath is what FullRefresh lists and what the tests check on disk; folder is what the
    // menu is given. Open sets both to the same place, but a test may replace folder alone, by a
    // virtual folder or by null, and the listing does not follow.
    fs::path folderPath;
    IItemIdListPtr folder;
    bool thumbnails = false;
    bool extraLarge = false;
    bool showExtensions = true;
    bool showErrors = true;
    bool messageBoxes = false; // the message box the view shows by default, too
    // Each entry holds the column's index, its caption and whether it is visible.
    std::vector<TKivMenuColumn> columns;
    int sortColumn = -1;
    bool sorted = false;
    int refreshes = 0;
    std::vector<std::wstring> messages;
};

// Shared surroundings of the window tests. A menu is declared after the fixture in the test's
// body, so that it is destroyed before the form, which is its owner, and before the view it refers
// to.
struct MenuFixture {
    testsupport::TempFolder temp;
    SeededKeys keys;
    classlib::TForm* form;
    TTestView* view;

    // Before the menu is made: a document type of the test's own with a template under %SystemRoot%.
    MenuFixture()
    {
        classlib::Application().Initialize();
        form = new classlib::TForm(nullptr);
        form->SetClientWidth(500);
        form->SetClientHeight(300);
        view = new TTestView(form);
        view->SetParent(form);
        view->SetAlign(classlib::alClient);
        view->SetViewStyle(classlib::vsReport);
        form->Show();
        // Lets the new window handle its pending messages before it is filled.
        classlib::Application().ProcessMessages();
        // The list shows a sub-folder, so templates and source files that a test puts elsewhere in
        // temp do not disturb its file counts, and a name that climbs out with ".." still lands
        // where the test can look for it.
        view->Open(temp.MakeFolder(L"work"));
    }
    // The body runs before the members are destroyed, and those go in reverse order: first the
    // window, then the seeded keys, last the temporary folder.
    ~MenuFixture() { classlib::Free(form); }

    void Pump() { classlib::Application().ProcessMessages(); }
};

TKivNewFileMenuItem* FindNewFileItem(TKivBackgroundContextMenu& pMenu, const std::wstring& pClass)
{
    // The cast passes over the folder and shortcut entries and the line, which are not document
    // items. The extension must match exactly, case included, and null means that the class is not
    // offered. The item belongs to the menu and must not outlive it.
    classlib::TMenuItem* menuNew = pMenu.MenuItemNew();
    for (int index = 0; index < menuNew->Count(); ++index)
        if (auto* item = dynamic_cast<TKivNewFileMenuItem*>(menuNew->Items(index));
            item && item->getExtension() == pClass)
            return item;
    return nullptr;
}

// A document type: HKCR\<class> with the type's name under its program identifier and a ShellNew key.
void SeedType(SeededKeys& pKeys, const std::wstring& pClass, const std::wstring& pTypeName, const wchar_t* pValue,
              const std::wstring& pText = {})
{
    // The leading dot is dropped, so ".kivtpl" gives "KivTestkivtplFile". The class must therefore
    // have at least one character, or substr throws.
    const std::wstring progId = L"KivTest" + pClass.substr(1) + L"File";
    // The empty value name sets the default value: here it links the class to its program
    // identifier, and below it gives that identifier its readable type name.
    pKeys.Set(HKEY_CLASSES_ROOT, pClass, L"", progId);
    pKeys.Set(HKEY_CLASSES_ROOT, pClass + L"\\ShellNew", pValue, pText);
    pKeys.Set(HKEY_CLASSES_ROOT, progId, L"", pTypeName);
}

} // namespace

// ----- Registry data and names, without a window

TEST(NewFileMenuData, ClassListKeepsTheShellsOrderAndLeavesOutLinksFoldersAndLibraries)
{
    // The literal holds zeros between the names, so the length comes from sizeof and not from a
    // string function. The subtraction drops the zero the compiler adds and leaves the two written
    // at the end, as a multi-string value has them.
    const wchar_t text[] = L".txt\0.lnk\0Folder\0.docx\0Briefcase\0.library-ms\0.LNK\0\0";
    EXPECT_EQ(ParseNewFileClasses(text, sizeof text / sizeof(wchar_t) - 1),
              (std::vector<std::wstring>{L".txt", L".docx", L".LNK"}))
        << "exact comparison: another spelling stays";
    // The last name has no closing zero at all. The parser must stop at the count of 5 and still
    // return ".b" instead of reading on.
    const wchar_t unterminated[] = {L'.', L'a', L'\0', L'.', L'b'};
    EXPECT_EQ(ParseNewFileClasses(unterminated, 5), (std::vector<std::wstring>{L".a", L".b"}));
    EXPECT_TRUE(ParseNewFileClasses(L"", 0).empty());
}

TEST(NewFileMenuData, ShellNewKeyOfTheClassOrOfItsFirstSubKey)
{
    SeededKeys keys;
    keys.Set(HKEY_CLASSES_ROOT, L".kivbgnull\\ShellNew", L"NullFile", L"");
    // Here the ShellNew key lies one level deeper, below a sub-key of the class, and must be found
    // as well.
    keys.Set(HKEY_CLASSES_ROOT, L".kivbgsub\\Kiv.Sub.1\\ShellNew", L"FileName", L"kiv-template.txt");
    keys.Set(HKEY_CLASSES_ROOT, L".kivbgdata\\ShellNew", L"Data", L"hello");
    keys.Set(HKEY_CLASSES_ROOT, L".kivbgcmd\\ShellNew", L"Command", L"calc.exe");
    // This class has a default value but no sub-key, so it must be refused below and left out of
    // the class list.
    keys.Set(HKEY_CLASSES_ROOT, L".kivbgbare", L"", L"nothing below");

    TShellNewEntry entry;
    ASSERT_TRUE(ReadShellNewEntry(L".kivbgnull", entry));
    EXPECT_TRUE(entry.TemplateName.empty());
    EXPECT_TRUE(entry.Data.empty());
    ASSERT_TRUE(ReadShellNewEntry(L".kivbgsub", entry));
    EXPECT_EQ(entry.TemplateName, L"kiv-template.txt");
    ASSERT_TRUE(ReadShellNewEntry(L".kivbgdata", entry));
    // The value was stored as wide text of 12 bytes but must come back as 5, one for each letter
    // and none for the zero.
    EXPECT_EQ(std::string(entry.Data.begin(), entry.Data.end()), "hello") << "a string value without its zero";
    ASSERT_TRUE(ReadShellNewEntry(L".kivbgcmd", entry));
    EXPECT_TRUE(entry.HasCommand);
    EXPECT_FALSE(ReadShellNewEntry(L".kivbgbare", entry)) << "a key without sub-keys has none";
    EXPECT_FALSE(ReadShellNewEntry(L".kivbgmissing", entry));

    // Where the shell keeps no list of its classes, every class with such a key is offered.
    HKEY cache = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellNewCacheKey, 0, KEY_READ, &cache) == ERROR_SUCCESS) {
        RegCloseKey(cache);
        // Skipping returns from the test here: the checks above have already counted, and the
        // seeded keys are still removed on the way out.
        GTEST_SKIP() << "the shell keeps its own list of new-document classes here";
    }
    std::vector<std::wstring> classes = ReadNewFileClasses();
    for (const wchar_t* seeded : {L".kivbgnull", L".kivbgsub", L".kivbgdata", L".kivbgcmd"})
        EXPECT_NE(std::find(classes.begin(), classes.end(), seeded), classes.end()) << fs::path(seeded).string();
    EXPECT_EQ(std::find(classes.begin(), classes.end(), L".kivbgbare"), classes.end());
}

TEST(NewFileMenuData, TheShellsClassListWhenItKeepsOne)
{
    SeededKeys keys;
    HKEY existing = nullptr;
    // The key is opened just to learn whether it exists. The test deletes it at the end, so it may
    // go on only where there was none.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellNewCacheKey, 0, KEY_READ, &existing) == ERROR_SUCCESS) {
        RegCloseKey(existing);
        GTEST_SKIP() << "the shell's own list is left alone";
    }
    // ".kivb" stands before ".kiva" on purpose: a result that was sorted instead of kept in the
    // list's order would fail the comparison.
    const wchar_t classes[] = L".kivb\0Folder\0.kiva\0\0";
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, kShellNewCacheKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // Remembered right after it was made and before anything else can go wrong, so the test's list
    // does not stay behind and steer later tests.
    keys.Keep(HKEY_CURRENT_USER, kShellNewCacheKey);
    RegSetValueExW(key, L"Classes", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(classes), sizeof classes);
    RegCloseKey(key);
    EXPECT_EQ(ReadNewFileClasses(), (std::vector<std::wstring>{L".kivb", L".kiva"}));
}

TEST(NewFileMenuData, TemplatesAreFoundUnderTheSystemFolderThenTheSharedTemplates)
{
    testsupport::TempFolder temp;
    const fs::path system = temp.MakeFolder(L"system");
    const fs::path shared = temp.MakeFolder(L"shared");
    // The file of this name lies in both places with different paths, which shows that the system
    // folder wins; the one that is only shared shows the second step of the search.
    temp.MakeFile(L"system\\ShellNew\\both.txt", "system");
    temp.MakeFile(L"shared\\Microsoft\\Windows\\Templates\\both.txt", "shared");
    temp.MakeFile(L"shared\\Microsoft\\Windows\\Templates\\only-shared.txt", "shared");
    struct Variable {
        const wchar_t* name;
        std::wstring before;
    } variables[] = {{L"SystemRoot", {}}, {L"ProgramData", {}}};
    // The old values are saved before either variable is changed. They belong to the whole
    // process, so later tests would otherwise look in folders that no longer exist.
    for (Variable& variable : variables) {
        wchar_t value[MAX_PATH] = {};
        GetEnvironmentVariableW(variable.name, value, MAX_PATH);
        variable.before = value;
    }
    SetEnvironmentVariableW(L"SystemRoot", system.c_str());
    SetEnvironmentVariableW(L"ProgramData", shared.c_str());
    // The checks up to the restoring loop use EXPECT and not ASSERT: an early return would leave
    // both variables pointing into the temporary folder.
    EXPECT_EQ(ResolveTemplatePath(L"both.txt"), (system / L"ShellNew" / L"both.txt").wstring());
    EXPECT_EQ(ResolveTemplatePath(L"only-shared.txt"),
              (shared / L"Microsoft\\Windows\\Templates" / L"only-shared.txt").wstring());
    // A relative name found in neither place gives an empty path, and so does an empty name. The
    // full paths below come back although the test makes no file there.
    EXPECT_EQ(ResolveTemplatePath(L"missing.txt"), L"");
    EXPECT_EQ(ResolveTemplatePath(L""), L"");
    EXPECT_EQ(ResolveTemplatePath(L"D:\\elsewhere\\t.txt"), L"D:\\elsewhere\\t.txt") << "a full path as it is";
    EXPECT_EQ(ResolveTemplatePath(L"\\\\server\\share\\t.txt"), L"\\\\server\\share\\t.txt");
    for (const Variable& variable : variables)
        SetEnvironmentVariableW(variable.name, variable.before.c_str());
}

TEST(NewFileMenuData, NamesOfNewDocuments)
{
    EXPECT_EQ(NewFileCandidates(L"Text Document", L".txt"),
              (std::vector<std::wstring>{L"Text Document.txt", L"Text Document (1).txt", L"Text Document (2).txt",
                                         L"Text Document (3).txt", L"Text Document (4).txt"}));
    EXPECT_EQ(NewFileExtension(L".txt"), L".txt");
    EXPECT_EQ(NewFileExtension(L".BFC"), L"") << "a briefcase gets no extension";
    EXPECT_EQ(NewFileExtension(L"txtfile"), L"") << "a class name is no extension";

    testsupport::TempFolder temp;
    const std::wstring folder = temp.Str();
    EXPECT_NO_THROW(CheckNewItemName(folder, L"Text Document (1).txt"));
    // The expected text is taken from the same source as the message, so the test does not depend
    // on the system's language.
    std::wstring invalidName = GetErrorText(ERROR_INVALID_NAME);
    // The kinds of name to refuse: ones that climb up or contain a separator, the two dot names,
    // device names with or without an extension and in either case, a dot or blank at the end, a
    // drive prefix, and nothing at all.
    for (const wchar_t* refused :
         {L"..\\up.txt", L"a\\b.txt", L"..", L".", L"CON", L"nul.txt", L"trailing.", L"blank ", L"c:x.txt", L""}) {
        // Without an exception the next line records the failure. An exception of another type is
        // not caught here and fails the test through the framework.
        try {
            CheckNewItemName(folder, refused);
            ADD_FAILURE() << "accepted " << fs::path(refused).string();
        } catch (const ENavoraError& e) {
            EXPECT_NE(e.Message().find(invalidName), std::wstring::npos)
                << fs::path(refused).string() << ": " << fs::path(e.Message()).string();
        }
    }
}

// ----- The items' state and the actions, on a real window

TEST(BackgroundMenu, LayoutAndTheViewEntryThatIsChecked)
{
    MenuFixture f;
    TKivBackgroundContextMenu menu(*f.view);
    EXPECT_EQ(menu.Owner(), f.form);
    classlib::TMenuItem& root = menu.Items();
    // An assertion, because the checks below index the entries up to 12.
    ASSERT_EQ(root.Count(), 13);
    EXPECT_EQ(root[0]->Count(), 4);
    for (int line : {1, 4, 7, 9, 11})
        EXPECT_TRUE(root[line]->IsLine()) << line;
    EXPECT_EQ(root[2], menu.MenuItemSort());
    EXPECT_EQ(root[5], menu.MenuItemFilePaste());
    EXPECT_EQ(root[6], menu.MenuItemFilePasteShortcut());
    EXPECT_EQ(root[8], menu.MenuItemNew());
    EXPECT_EQ(root[12], menu.MenuItemNewFolder());
    EXPECT_TRUE(menu.MenuItemNew()->Items(2)->IsLine()) << "folder, shortcut, then the documents";

    // The last member is the index of the view entry to be checked. With -1 no index can match, so
    // all four must be unchecked: plain large icons and small icons have no entry of their own.
    struct Case {
        classlib::TViewStyle style;
        bool thumbnails, extraLarge;
        int checked;
    } cases[] = {
        {classlib::vsReport, false, false, 3}, {classlib::vsList, false, false, 2},
        {classlib::vsIcon, true, false, 0},    {classlib::vsIcon, false, true, 1},
        {classlib::vsIcon, false, false, -1},  {classlib::vsSmallIcon, false, false, -1},
    };
    for (const Case& c : cases) {
        // The style goes first, because setting it clears the thumbnails flag that the next line
        // sets for the case.
        f.view->SetViewStyle(c.style);
        f.view->thumbnails = c.thumbnails;
        f.view->extraLarge = c.extraLarge;
        menu.UpdateItems();
        for (int entry = 0; entry < 4; ++entry)
            EXPECT_EQ(menu.MenuItemView(entry)->Checked(), entry == c.checked)
                << "style " << int(c.style) << " entry " << entry;
    }
}

TEST(BackgroundMenu, SortSubMenuListsTheVisibleColumnsAndChecksTheSortColumn)
{
    MenuFixture f;
    TKivBackgroundContextMenu menu(*f.view);
    // Six columns of which two are hidden, so four entries are expected. The gaps make position
    // and column index differ: "Type" stands at position 2 but has index 3, and the entry's Tag
    // must carry the 3.
    f.view->columns = {{0, L"Name", true}, {1, L"Size", true},      {2, L"Hidden A", false},
                       {3, L"Type", true}, {4, L"Hidden B", false}, {5, L"Modified", true}};
    f.view->sortColumn = 3;
    f.view->sorted = true;
    menu.UpdateItems();
    classlib::TMenuItem* sort = menu.MenuItemSort();
    EXPECT_TRUE(sort->Visible());
    ASSERT_EQ(sort->Count(), 4);
    const std::vector<std::pair<std::wstring, int>> expected = {
        {L"Name", 0}, {L"Size", 1}, {L"Type", 3}, {L"Modified", 5}};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(sort->Items(index)->Caption(), expected[index].first);
        EXPECT_EQ(sort->Items(index)->Tag(), expected[index].second);
        EXPECT_EQ(sort->Items(index)->Name(), L"_SortColumnPopupMenuItem" + std::to_wstring(expected[index].second));
        EXPECT_EQ(sort->Items(index)->Checked(), expected[index].second == 3);
        EXPECT_TRUE(sort->Items(index)->RadioItem());
    }
    // The sort column is still 3 here, so this shows that the Sorted answer decides about the
    // check mark, not the column alone.
    f.view->sorted = false;
    menu.UpdateItems();
    ASSERT_EQ(sort->Count(), 4) << "rebuilt, not added to";
    for (int index = 0; index < 4; ++index)
        EXPECT_FALSE(sort->Items(index)->Checked()) << "an unsorted list checks none";
    // The entry is fetched again rather than kept from before, since UpdateItems rebuilds the
    // sub-menu's entries. The click must move the sort column from 3 to 1.
    sort->Items(1)->Click();
    EXPECT_EQ(f.view->sortColumn, 1);

    // With no columns to sort by, the whole sub-menu is hidden instead of opening empty.
    f.view->columns.clear();
    menu.UpdateItems();
    EXPECT_FALSE(sort->Visible());
}

TEST(BackgroundMenu, NewIsOfferedOnlyInFileSystemStorage)
{
    MenuFixture f;
    TKivBackgroundContextMenu menu(*f.view);
    menu.UpdateItems();
    EXPECT_TRUE(menu.MenuItemNew()->Visible());
    EXPECT_FALSE(menu.MenuItemNewFolder()->Visible());
    // Entry 11 is the line above the separate new folder entry, and has to disappear together with
    // it.
    EXPECT_FALSE(menu.Items()[11]->Visible()) << "no line at the end";

    // A virtual folder: the folder's storage ability is the platform's answer.
    for (TKivShellFolder virtualFolder : {TKivShellFolder::SF_DRIVES, TKivShellFolder::SF_CONTROLS}) {
        f.view->folder = TKivItemIdList::CreateForSpecialFolder(virtualFolder);
        ASSERT_TRUE(f.view->folder && !f.view->folder->IsInvalid());
        menu.UpdateItems();
        EXPECT_FALSE(menu.MenuItemNew()->Visible());
        EXPECT_EQ(menu.MenuItemNewFolder()->Visible(), f.view->folder->HasAttributes(SFGAO_STORAGE));
    }
    // A view without a folder must be bearable for UpdateItems, and then offers neither way to
    // create something.
    f.view->folder = nullptr;
    menu.UpdateItems();
    EXPECT_FALSE(menu.MenuItemNew()->Visible());
    EXPECT_FALSE(menu.MenuItemNewFolder()->Visible());
}

TEST(BackgroundMenu, NewDocumentsFromTemplateDataOrNothingAndTheFiveCandidates)
{
    MenuFixture f;
    // The seeded template is a full path, so it is used as it is and no search in the template
    // folders takes place.
    const fs::path templateFile = f.temp.MakeFile(L"templates\\kiv.tpl", "template body");
    SeedType(f.keys, L".kivtpl", L"Kiv Template Doc", L"FileName", templateFile.wstring());
    SeedType(f.keys, L".kivdat", L"Kiv Data Doc", L"Data", L"seeded data");
    SeedType(f.keys, L".kivnul", L"Kiv Empty Doc", L"NullFile");
    TKivBackgroundContextMenu menu(*f.view);
    TKivNewFileMenuItem* withTemplate = FindNewFileItem(menu, L".kivtpl");
    TKivNewFileMenuItem* withData = FindNewFileItem(menu, L".kivdat");
    TKivNewFileMenuItem* empty = FindNewFileItem(menu, L".kivnul");
    ASSERT_TRUE(withTemplate && withData && empty);
    // The name comes from the shell, which may answer with nothing; the item then shows its
    // extension. The file names below are therefore built from getName and not from the seeded
    // text.
    const std::wstring typeName = TKivSystemImageList::GetFileType(L".kivtpl");
    EXPECT_EQ(withTemplate->getName(), typeName.empty() ? L".kivtpl" : typeName);
    EXPECT_EQ(withTemplate->Caption(), withTemplate->getName());
    EXPECT_EQ(withTemplate->getTemplate(), templateFile.wstring());
    EXPECT_EQ(empty->getTemplate(), L"");

    const fs::path work = f.view->folderPath;
    menu.CreateNewFile(*withTemplate);
    EXPECT_EQ(ReadAll(work / (withTemplate->getName() + L".kivtpl")), "template body");
    menu.CreateNewFile(*withData);
    EXPECT_EQ(ReadAll(work / (withData->getName() + L".kivdat")), "seeded data");
    menu.CreateNewFile(*empty);
    const fs::path first = work / (empty->getName() + L".kivnul");
    ASSERT_TRUE(fs::exists(first));
    EXPECT_EQ(fs::file_size(first), 0u);

    // Numbered while the name is taken, up to four; then nothing is made and the message shows.
    for (int number = 1; number <= 4; ++number) {
        menu.CreateNewFile(*empty);
        EXPECT_TRUE(fs::exists(work / (empty->getName() + L" (" + std::to_wstring(number) + L").kivnul"))) << number;
    }
    const auto countFiles = [&] { return std::distance(fs::directory_iterator(work), fs::directory_iterator()); };
    // Seven files at this point: one from the template, one from the data and five empty ones. The
    // sixth attempt must leave it at that.
    const auto before = countFiles();
    EXPECT_TRUE(f.view->messages.empty());
    menu.CreateNewFile(*empty);
    EXPECT_EQ(countFiles(), before);
    EXPECT_EQ(f.view->messages, std::vector<std::wstring>{L"File already exists"});
    f.view->showErrors = false;
    // The creation fails just as before, so the count of messages staying at 1 shows that the
    // view's setting silences it.
    menu.CreateNewFile(*empty);
    EXPECT_EQ(f.view->messages.size(), 1u) << "silent without error messages";
    EXPECT_EQ(countFiles(), before);
}

TEST(BackgroundMenu, NamesThatAreNoNamesCreateNothing)
{
    MenuFixture f;
    // A new folder's name.
    for (const wchar_t* refused : {L"..\\Escaped", L"COM1", L"Dot."}) {
        // Cleared in each round, so that exactly one message must come from this name.
        f.view->messages.clear();
        EXPECT_FALSE(f.view->CreateDir(refused, false)) << fs::path(refused).string();
        ASSERT_EQ(f.view->messages.size(), 1u);
        EXPECT_NE(f.view->messages[0].find(GetErrorText(ERROR_INVALID_NAME)), std::wstring::npos);
    }
    // From the listed folder "work", "..\\Escaped" would lead to this place, just outside the
    // list.
    EXPECT_FALSE(fs::exists(f.temp.Path() / L"Escaped"));
    EXPECT_EQ(std::distance(fs::directory_iterator(f.view->folderPath), fs::directory_iterator()), 0);
    f.view->messages.clear();

    // A document type's name from the registry.
    SeedType(f.keys, L".kivevil", L"..\\..\\Escaped", L"Data", L"x");
    TKivBackgroundContextMenu menu(*f.view);
    TKivNewFileMenuItem* evil = FindNewFileItem(menu, L".kivevil");
    ASSERT_NE(evil, nullptr);
    // Without a backslash in the item's name the seeded type name did not arrive, and the rest
    // would prove nothing about refused names.
    if (evil->getName().find(L'\\') == std::wstring::npos)
        GTEST_SKIP() << "the shell did not take the seeded type name";
    menu.CreateNewFile(*evil);
    EXPECT_FALSE(fs::exists(f.temp.Path() / L"Escaped.kivevil"));
    EXPECT_FALSE(fs::exists(f.temp.Path().parent_path() / L"Escaped.kivevil"));
    EXPECT_EQ(std::distance(fs::directory_iterator(f.view->folderPath), fs::directory_iterator()), 0);
    ASSERT_EQ(f.view->messages.size(), 1u);
    EXPECT_NE(f.view->messages[0].find(GetErrorText(ERROR_INVALID_NAME)), std::wstring::npos);
}

// Exposes the start of a helper program.
class TRunningMenu : public TKivBackgroundContextMenu {
public:
    using TKivBackgroundContextMenu::RunHelper;
    using TKivBackgroundContextMenu::TKivBackgroundContextMenu;
};

TEST(BackgroundMenu, HelperProgramsThatAreMissingAreReported)
{
    MenuFixture f;
    {
        TRunningMenu running(*f.view);
        const std::wstring missing = (f.temp.Path() / L"missing.exe").wstring();
        // The expected message is the program, a blank and the arguments, with their quotes left
        // as they are.
        running.RunHelper(missing, L"/x \"y\"");
        EXPECT_EQ(f.view->messages, std::vector<std::wstring>{L"Unable to run " + missing + L" /x \"y\""});
        f.view->messages.clear();
    }
    // The type is seeded as an empty document, yet this class is handled by a helper program: the
    // test expects a message and no file.
    SeedType(f.keys, L".contact", L"Kiv Contact", L"NullFile");
    TKivBackgroundContextMenu menu(*f.view);
    TKivNewFileMenuItem* contact = FindNewFileItem(menu, L".contact");
    ASSERT_NE(contact, nullptr);
    wchar_t programFiles[MAX_PATH] = {};
    GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH);
    // Where the program exists the message would not come, so there is nothing to check.
    if (fs::exists(fs::path(programFiles) / L"Windows Mail" / L"wab.exe"))
        GTEST_SKIP() << "the address book is installed here";
    menu.CreateNewFile(*contact);
    EXPECT_EQ(f.view->messages,
              std::vector<std::wstring>{L"Windows Mail not found, TKivBackGroundContextMenu.MenuItemNewFile"});
    EXPECT_EQ(std::distance(fs::directory_iterator(f.view->folderPath), fs::directory_iterator()), 0);
    f.view->messages.clear();

    f.view->folder = nullptr;
    // Entry 1 of "New" is the shortcut. Without a folder there is no place to put one, and the
    // click must end in a message.
    menu.MenuItemNew()->Items(1)->Click();
    EXPECT_EQ(f.view->messages, std::vector<std::wstring>{L"pShortcutPath is empty"});
}

// ----- The real menu, chosen from with the keyboard

namespace {

class BackgroundMenuFocus : public testing::Test {
protected:
    void SetUp() override
    {
        // The typed keys go to the foreground window, so without it they would reach another one.
        // A fatal failure in SetUp keeps the test's body from running.
        ASSERT_TRUE(testsupport::TakeForeground(f.form->Handle()));
        // The ampersands give the sort entries the letters by which a test chooses them.
        f.view->columns = {{0, L"&Name", true}, {1, L"&Size", true}, {2, L"Hidden", false}, {3, L"&Type", true}};
    }
    POINT MenuPoint()
    {
        RECT r;
        GetWindowRect(f.view->Handle(), &r);
        // Screen coordinates, 40 pixels inside the list's top left corner.
        return {r.left + 40, r.top + 40};
    }
    // The keys that open "New" and go down to the entry at pIndex of its visible entries (the sub-menu
    // opens with its first entry selected).
    std::vector<WORD> KeysToNewEntry(TKivBackgroundContextMenu& pMenu, int pIndex)
    {
        // pIndex counts all entries, lines included, but the Down key stops neither at lines nor
        // at hidden entries, so just the others are counted. For the first document at index 3,
        // with folder, shortcut and a line before it, that makes two Downs and then Return; index
        // 0 needs no Down.
        std::vector<WORD> keys{Mnemonic(pMenu.MenuItemNew())};
        int visible = 0;
        for (int index = 0; index < pMenu.MenuItemNew()->Count() && index < pIndex; ++index)
            if (pMenu.MenuItemNew()->Items(index)->Visible() && !pMenu.MenuItemNew()->Items(index)->IsLine())
                ++visible;
        keys.insert(keys.end(), static_cast<std::size_t>(visible), VK_DOWN);
        keys.push_back(VK_RETURN);
        return keys;
    }
    // Made before the window: the pointer starts away from where it appears. Under Wine, a pointer resting
    // over the list when its window is made (where an earlier test left it) was seen to keep the keys from
    // choosing in the menu; that is not understood yet.
    struct PointerAway {
        PointerAway() { testsupport::MovePointer({1270, 1010}); }
    } pointerAway;
    // Must stay below pointerAway: members are built in the order of their declaration, and this
    // one makes the window.
    MenuFixture f;
};

} // namespace

TEST_F(BackgroundMenuFocus, NewFolderStartsEditingItsCaption)
{
    TKivBackgroundContextMenu menu(*f.view);
    const POINT at = MenuPoint();
    // The picture goes where NAVORA_SCREENSHOTS names, else into the test's folder.
    const char* shots = std::getenv("NAVORA_SCREENSHOTS");
    const fs::path shot = (shots ? fs::path(shots) : f.temp.Path()) / L"background-menu.bmp";
    {
        // The typer is set up before Popup, as its keys are needed while the menu is open, and the
        // block ends it before the results are looked at.
        MenuTyper typer(KeysToNewEntry(menu, 0), shot.wstring());
        menu.Popup(at.x, at.y);
        EXPECT_GT(typer.PaintedPixels(), 500) << "the menu's entries were not painted";
    }
    // Handles what is still queued after the menu has closed, so that the checks see the finished
    // state.
    f.Pump();
    const fs::path created = f.view->folderPath / ShellCaptions().NewFolder;
    EXPECT_TRUE(fs::is_directory(created));
    EXPECT_TRUE(f.view->IsEditing());
    ASSERT_NE(f.view->Selected(), nullptr);
    EXPECT_EQ(f.view->Selected()->Caption(), ShellCaptions().NewFolder);
    // Ends the editing, so that no caption editor is open when the next menu takes the keys.
    f.view->Selected()->CancelEdit();

    // "New" again: the shell's rule numbers the second folder.
    {
        MenuTyper typer(KeysToNewEntry(menu, 0));
        menu.Popup(at.x, at.y);
    }
    f.Pump();
    EXPECT_TRUE(fs::is_directory(f.view->folderPath / (ShellCaptions().NewFolder + L" (1)")));
}

TEST_F(BackgroundMenuFocus, NumberedDocumentOpensItsCaptionOnlyWhereExtensionsAreHidden)
{
    SeedType(f.keys, L".kivnum", L"Kiv Numbered Doc", L"NullFile");
    TKivBackgroundContextMenu menu(*f.view);
    TKivNewFileMenuItem* item = FindNewFileItem(menu, L".kivnum");
    ASSERT_NE(item, nullptr);
    const std::wstring name = item->getName();
    // Takes the plain name, so the menu has to go on to the name with " (1)". The stream is closed
    // at the end of the statement.
    std::ofstream(f.view->folderPath / (name + L".kivnum")) << "taken";
    f.view->showExtensions = false;
    f.view->FullRefresh();
    const POINT at = MenuPoint();
    const char* shots = std::getenv("NAVORA_SCREENSHOTS");
    const fs::path shot = (shots ? fs::path(shots) : f.temp.Path()) / L"background-menu-new.bmp";
    {
        // The picture shows the "New" sub-menu open.
        MenuTyper typer(KeysToNewEntry(menu, item->MenuIndex()), shot.wstring(), 1);
        menu.Popup(at.x, at.y);
        EXPECT_GT(typer.PaintedPixels(), 500);
    }
    f.Pump();
    EXPECT_TRUE(fs::exists(f.view->folderPath / (name + L" (1).kivnum")));
    EXPECT_TRUE(f.view->IsEditing());
    ASSERT_NE(f.view->Selected(), nullptr);
    EXPECT_EQ(f.view->Selected()->Caption(), name + L" (1)");
    f.view->Selected()->CancelEdit();
    f.Pump();

    // Shown extensions: no caption is the name without extension, so nothing is selected or edited.
    f.view->showExtensions = true;
    // The selection left by the first half has to go, since the end of the test expects none.
    f.view->ClearSelection();
    {
        MenuTyper typer(KeysToNewEntry(menu, item->MenuIndex()));
        menu.Popup(at.x, at.y);
    }
    f.Pump();
    EXPECT_TRUE(fs::exists(f.view->folderPath / (name + L" (2).kivnum")));
    EXPECT_FALSE(f.view->IsEditing());
    EXPECT_EQ(f.view->Selected(), nullptr);
}

TEST_F(BackgroundMenuFocus, ViewAndSortEntriesChosenByKey)
{
    TKivBackgroundContextMenu menu(*f.view);
    const POINT at = MenuPoint();
    {
        // View > List.
        MenuTyper typer({Mnemonic(menu.Items()[0]), Mnemonic(menu.MenuItemView(2))});
        menu.Popup(at.x, at.y);
    }
    EXPECT_EQ(f.view->ViewStyle(), classlib::vsList);
    // The check marks follow the view only when the items are updated, so this comes before the
    // look at the entry.
    menu.UpdateItems();
    EXPECT_TRUE(menu.MenuItemView(2)->Checked());
    {
        // Sort > the third visible column ("Type", index 3).
        menu.UpdateItems();
        // The entry for 'T' exists only after UpdateItems has built the sub-menu from the columns.
        MenuTyper typer({Mnemonic(menu.MenuItemSort()), 'T'});
        menu.Popup(at.x, at.y);
    }
    // The column's own index, not its place in the menu: the hidden column has index 2 and is not
    // listed.
    EXPECT_EQ(f.view->sortColumn, 3);
}

TEST(BackgroundMenuClipboard, PasteFollowsTheClipboardAndPasteShortcutLinksEachFile)
{
    MenuFixture f;
    const fs::path first = f.temp.MakeFile(L"source\\first.txt", "1");
    const fs::path second = f.temp.MakeFile(L"source\\second.txt", "2");
    TKivBackgroundContextMenu menu(*f.view);
    // Null just empties the clipboard. It is opened with the view's window, because EmptyClipboard
    // makes that window the owner and SetClipboardData needs one. Once the data is set the block
    // belongs to the system, so it is not freed here.
    auto putOnClipboard = [&](HANDLE pData) {
        ASSERT_TRUE(OpenClipboard(f.view->Handle()));
        EmptyClipboard();
        if (pData)
            SetClipboardData(CF_HDROP, pData);
        CloseClipboard();
    };
    // Starts from an empty clipboard, whatever was on it before the test.
    putOnClipboard(nullptr);
    menu.UpdateItems();
    EXPECT_FALSE(menu.MenuItemFilePaste()->Enabled());
    EXPECT_FALSE(menu.MenuItemFilePasteShortcut()->Enabled());

    // A file that is gone meanwhile is skipped; the others get their shortcut in the list's folder.
    putOnClipboard(BuildDropFilesBlock({first.wstring(), (f.temp.Path() / L"gone.txt").wstring(), second.wstring()}));
    menu.UpdateItems();
    EXPECT_TRUE(menu.MenuItemFilePaste()->Enabled());
    EXPECT_TRUE(menu.MenuItemFilePasteShortcut()->Enabled());
    menu.MenuItemFilePasteShortcut()->Click();
    std::vector<std::wstring> links;
    for (const auto& entry : fs::directory_iterator(f.view->folderPath))
        if (entry.path().extension() == L".lnk")
            links.push_back(entry.path().filename().wstring());
    // Three paths were offered and one of them does not exist, so two shortcuts are left.
    EXPECT_EQ(links.size(), 2u);
    putOnClipboard(nullptr);
}

namespace {

// Answers the message box the test's thread shows: reads its text and presses Enter.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer()
        : fThread([this] {
              // Looks for the box up to 500 times with 10 ms between, about five seconds, and then
              // gives up with an empty text, so Join cannot hang when no box comes.
              for (int i = 0; i < 500; ++i) {
                  // This is the window class of standard dialogs. No title is asked for, so the
                  // first visible dialog is taken; no other one should be open during the test.
                  HWND box = FindWindowW(L"#32770", nullptr);
                  if (box && IsWindowVisible(box)) {
                      wchar_t text[512] = {};
                      // The text is read before the key is sent, as the box is gone afterwards.
                      GetDlgItemTextW(box, 0xFFFF, text, 512);
                      fText = text;
                      SetForegroundWindow(box);
                      // SendInput goes to whatever has the keyboard, so the box gets a moment to
                      // come to the front.
                      Sleep(100);
                      INPUT input[2] = {};
                      input[0].type = input[1].type = INPUT_KEYBOARD;
                      input[0].ki.wVk = input[1].ki.wVk = VK_RETURN;
                      input[1].ki.dwFlags = KEYEVENTF_KEYUP;
                      SendInput(2, input, sizeof(INPUT));
                      // Waits up to 200 * 10 ms, two seconds, for the box to close.
                      for (int j = 0; j < 200 && IsWindow(box) && IsWindowVisible(box); ++j)
                          Sleep(10);
                      // If the key did not reach the box, the command of its OK button is posted
                      // instead; otherwise the test's thread would stay inside the message box.
                      if (IsWindow(box) && IsWindowVisible(box))
                          PostMessageW(box, WM_COMMAND, IDOK, 0);
                      return;
                  }
                  Sleep(10);
              }
          })
    {
    }
    ~MessageBoxAnswerer() { Join(); }
    // The text is written by the thread, so it may be read only after the thread has ended. A
    // second call, as the destructor makes it, finds nothing to join and just returns.
    const std::wstring& Join()
    {
        if (fThread.joinable())
            fThread.join();
        return fText;
    }

private:
    // Declared before the thread, because the thread starts while the object is still being built
    // and writes to this string.
    std::wstring fText;
    std::thread fThread;
};

} // namespace

TEST_F(BackgroundMenuFocus, FiveCandidatesTakenShowsTheMessageBox)
{
    SeedType(f.keys, L".kivfull", L"Kiv Full Doc", L"NullFile");
    TKivBackgroundContextMenu menu(*f.view);
    TKivNewFileMenuItem* item = FindNewFileItem(menu, L".kivfull");
    ASSERT_NE(item, nullptr);
    // All five names the menu would try are taken, so none is left for the new document.
    for (const std::wstring& name : NewFileCandidates(item->getName(), L".kivfull"))
        std::ofstream(f.view->folderPath / name) << "taken";
    f.view->FullRefresh();
    f.view->messageBoxes = true;
    const POINT at = MenuPoint();
    // Started before the menu opens: the box appears while this thread is still inside Popup and
    // waits there for an answer. The five seconds of the search therefore include the time for
    // typing the keys.
    MessageBoxAnswerer answerer;
    {
        MenuTyper typer(KeysToNewEntry(menu, item->MenuIndex()));
        menu.Popup(at.x, at.y);
    }
    EXPECT_EQ(answerer.Join(), L"File already exists");
    // Still the five files made above: the refused document left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.view->folderPath), fs::directory_iterator()), 5);
}
