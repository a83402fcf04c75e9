/*
 * Runs TNavora against real shell folders and compares its answers with the disk and the shell. A
 * navigator holds a folder and, once Next or a name or path has placed it, a current object that
 * the queries refer to. SampleFolder makes the files and supplies the expected listing, while
 * Enumerate and Find walk the navigator over them. Next returns false at the end and the following
 * call starts again from the first object, so one navigator can be listed repeatedly. Most
 * failures are expected as exceptions, whose type, text or code is checked.
 */
#include "navora/Navora.h"

#include "classlib/Exceptions.h"
#include "platform/Pidl.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/ShellLinkHelper.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using navora::ENavoraError;
using navora::IItemIdList;
using navora::IItemIdListPtr;
using navora::TEnumResult;
using navora::TItemIdListDisplayNameFormat;
using navora::TKivItemIdList;
using navora::TKivShellFolder;
using navora::TKivShellShowOption;
using navora::TKivShellShowOptions;
using navora::TNavora;

namespace {

// An empty zip archive (end-of-central-directory record only).
const std::string kEmptyZip("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);

// Compares ordinally and without regard to case, as Windows file names are compared. The length -1
// makes both strings end at their null character.
bool SameText(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A folder with files, a sub-folder, a hidden file, a zip file and a shortcut to a.txt.
struct SampleFolder {
    testsupport::TempFolder temp;
    std::filesystem::path a, b, noDot, sub, hidden, zip, link;

    SampleFolder()
    {
        a = temp.MakeFile(L"a.txt", "hello");
        b = temp.MakeFile(L"b.log", "x");
        noDot = temp.MakeFile(L"README", "r");
        sub = temp.MakeFolder(L"sub");
        temp.MakeFile(L"sub\\inner.txt", "i");
        hidden = temp.MakeFile(L"secret.txt", "s");
        // The hidden attribute goes on once the file exists. The file remains in OnDisk, so a
        // plain enumeration is expected to return it too.
        SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN);
        zip = temp.MakeFile(L"pack.zip", kEmptyZip);
        // The shortcut needs an item for its target, so a.txt has to be made before this point.
        IItemIdListPtr target = TKivItemIdList::Create(a.wstring());
        IItemIdListPtr created = navora::TShellLinkHelper::AddLinkTo(target.Get(), temp.Str(), L"shortcut");
        // The link is created under the bare name "shortcut", and the file on disk carries the
        // .lnk extension.
        link = temp.Path() / L"shortcut.lnk";
    }

    // Lists the top level only: seven names after construction, without sub\inner.txt. It reads
    // the disk at each call, so it also reflects renames made by a test.
    std::set<std::wstring> OnDisk() const
    {
        std::set<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp.Path()))
            names.insert(entry.path().filename().wstring());
        return names;
    }
};

// Collects names from the navigator's present position to the end. A set is used because the order
// in which the shell returns objects is not under test.
std::set<std::wstring> Enumerate(TNavora& navora)
{
    std::set<std::wstring> names;
    while (navora.Next())
        names.insert(navora.ObjectName());
    return names;
}

// Positions the navigator on the object of the folder whose object name is `name` (enumerating from the
// first object).
bool Find(TNavora& navora, const std::wstring& name)
{
    // Assigning the folder its own list discards the current position, so that the search covers
    // the whole folder wherever the navigator stood. On success the navigator stays on the object
    // found, which the callers rely on.
    navora.SetFolderIdList(navora.FolderIdList());
    while (navora.Next())
        if (SameText(navora.ObjectName(), name))
            return true;
    return false;
}

// Notes what the navigator registers and takes no part in change handling: its other methods do
// nothing or return empty values.
class RecordingNotifier : public navora::IKivShellChangeNotifier {
public:
    void AddItemIdList(IItemIdList* pItemIdList, bool pRecursive, navora::TNotificationEvents) override
    {
        paths.push_back(pItemIdList->Path());
        // Once one registration was recursive the flag stays set, so a single check at the end
        // covers all calls so far.
        recursive = recursive || pRecursive;
    }
    platform::ComPtr<navora::ICancellationIndicator> CancellationIndicator() override { return {}; }
    void HandleChange(navora::TNotificationEvent, IItemIdList*, IItemIdList*, bool) override {}
    navora::TKivShellNotifierEventPIDL ChangePIDLHandler() override { return {}; }

    std::vector<std::wstring> paths;
    bool recursive = false;
};

// Exposes the loading state that a form stream sets.
class LoadingNavora : public TNavora {
public:
    // A navigator put in this state stays in it for the rest of the test, so anything it should
    // hold must be set beforehand.
    void BeginLoading() { IncludeState(classlib::csLoading); }
};

} // namespace

TEST(Navora, EnumeratesEveryObjectOfARealFolderAndStartsAgainAfterTheEnd)
{
    SampleFolder folder;
    TNavora navora;
    navora.SetFolder(folder.temp.Str());
    // Folder() ends in a backslash, while the path given to SetFolder here has none.
    EXPECT_TRUE(SameText(navora.Folder(), folder.temp.Str() + L"\\"));

    std::set<std::wstring> first = Enumerate(navora);
    EXPECT_EQ(first, folder.OnDisk());
    // After the end a new call starts from the first object again.
    EXPECT_EQ(Enumerate(navora), first);

    ASSERT_TRUE(Find(navora, L"sub"));
    EXPECT_TRUE(navora.IsFolder());
    EXPECT_TRUE(SameText(navora.FullPath(), folder.sub.wstring()));
    // BrowseObject makes the current object the folder, so the enumeration that follows lists the
    // contents of sub.
    EXPECT_TRUE(navora.BrowseObject());
    EXPECT_EQ(Enumerate(navora), std::set<std::wstring>{L"inner.txt"});
    // Going up makes the folder just left the current object, so FullPath is that of sub again and
    // not of the parent.
    EXPECT_TRUE(navora.SelectParent());
    EXPECT_TRUE(SameText(navora.FullPath(), folder.sub.wstring()));
}

TEST(Navora, ClassifiesFilesHiddenObjectsShortcutsAndSizes)
{
    SampleFolder folder;
    TNavora navora;
    navora.SetFolder(folder.temp.Str());

    ASSERT_TRUE(Find(navora, L"a.txt"));
    EXPECT_FALSE(navora.IsFolder());
    EXPECT_FALSE(navora.IsHidden());
    EXPECT_FALSE(navora.IsDrive());
    // The content "hello" is five bytes long.
    EXPECT_EQ(navora.GetFileSize(), 5);
    // Takes the present time as an OLE date in local time, the same form in which the navigator
    // gives the file's date.
    const double now = [] {
        SYSTEMTIME local;
        GetLocalTime(&local);
        double date = 0;
        SystemTimeToVariantTime(&local, &date);
        return date;
    }();
    // The file was made moments ago, so an hour's tolerance (1/24 of a day) leaves room for slow
    // runs.
    EXPECT_NEAR(navora.GetLastChangeDate(), now, 1.0 / 24);
    EXPECT_FALSE(navora.GetShellObjectName(true).empty());
    EXPECT_TRUE(navora.CanRename());
    EXPECT_FALSE(navora.HasSubFolders());

    ASSERT_TRUE(Find(navora, L"secret.txt"));
    EXPECT_TRUE(navora.IsHidden());

    TNavora links;
    links.SetFolder(folder.temp.Str());
    ASSERT_TRUE(Find(links, L"shortcut.lnk"));
    EXPECT_TRUE(links.IsLink());
    // An index of zero or more means the shell supplied an overlay for the shortcut.
    EXPECT_GE(links.GetOverlayIndex(), 0);
    EXPECT_TRUE(navora::TShellLinkHelper::Resolve(links.AbsoluteItemIdList().Get()) != nullptr);
}

// The in-folder name of every object is the name its absolute item gives, in a file-system folder and in the
// virtual folders, and for an object the navigator was stood on by its absolute list.
TEST(Navora, InFolderNamesAreTheItemsOwnNames)
{
    SampleFolder folder;
    struct Case {
        const wchar_t* what;
        IItemIdListPtr folder;
    };
    const Case cases[] = {
        {L"file-system folder", TKivItemIdList::Create(folder.temp.Str())},
        {L"This PC", TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES)},
        {L"Desktop", TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP)},
    };
    for (const Case& c : cases) {
        TNavora navora;
        navora.SetShowErrorMessages(false);
        navora.SetFolderIdList(c.folder);
        // Counts the names really compared. Without the check after the loop, a folder that
        // returned nothing would pass unnoticed.
        int compared = 0;
        while (navora.Next()) {
            // The expected name is asked of the absolute item, independently of the navigator's
            // own folder, and objects with an empty name are left out.
            const std::wstring own = navora.AbsoluteItemIdList()->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
            if (own.empty())
                continue;
            EXPECT_EQ(navora.GetShellObjectName(true), own) << c.what;
            // Column 0 is the name column, so its text has to agree with the in-folder name.
            EXPECT_EQ(navora.GetColumnText(0, false), own) << c.what;
            ++compared;
        }
        EXPECT_GT(compared, 0) << c.what;
    }

    // Here no enumeration has taken place: the navigator is placed on a.txt by its absolute list
    // and must still know the name.
    TNavora standing(TKivItemIdList::Create(folder.a.wstring()).Get());
    EXPECT_FALSE(standing.GetShellObjectName(true).empty());
    EXPECT_EQ(standing.GetShellObjectName(true),
              standing.AbsoluteItemIdList()->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder));
}

TEST(Navora, FilterPatternsAndTheirTextForm)
{
    SampleFolder folder;
    TNavora navora;
    EXPECT_EQ(navora.Filter(), L"*");
    navora.SetFilter(L"*.txt;*.log");
    EXPECT_EQ(navora.Filter(), L"*.txt;*.log");
    // An empty filter is read back as "*", the same as a navigator that never had one.
    navora.SetFilter(L"");
    EXPECT_EQ(navora.Filter(), L"*");
    navora.SetFilter(L"*");
    EXPECT_EQ(navora.Filter(), L"*");

    navora.SetFolder(folder.temp.Str());
    struct Case {
        std::wstring filter;
        std::set<std::wstring> expected;
    };
    const std::set<std::wstring> all = folder.OnDisk();
    // "*." selects names without an extension, so README matches, and "*.*" selects names without
    // a dot as well. Case is ignored, as A.TXT shows. The hidden secret.txt passes "*.txt" because
    // the filter looks at names alone. pack.zip is filtered like a file, while sub passes every
    // filter.
    const Case cases[] = {
        {L"*.txt;*.log", {L"a.txt", L"b.log", L"secret.txt", L"sub"}},
        {L"*.", {L"README", L"sub"}},
        {L"*.*", all},
        {L"A.TXT", {L"a.txt", L"sub"}},
        // Empty patterns match no file; folders always pass.
        {L";;;", {L"sub"}},
    };
    for (const Case& c : cases) {
        navora.SetFilter(c.filter);
        // The previous pass ran to the end, so each case starts from the first object without
        // setting the folder again.
        EXPECT_EQ(Enumerate(navora), c.expected) << std::string(c.filter.begin(), c.filter.end());
    }

    // Ten thousand patterns: the last one matches.
    std::wstring many;
    // Builds "*.no0;*.no1;" and so on up to "*.no9999;". None of these matches a sample file, so
    // b.log can come only from the pattern added last.
    for (int i = 0; i < 10000; ++i)
        many += L"*.no" + std::to_wstring(i) + L";";
    many += L"*.log";
    navora.SetFilter(many);
    EXPECT_EQ(Enumerate(navora), (std::set<std::wstring>{L"b.log", L"sub"}));
}

TEST(Navora, ZipFilesUnderTheFileSystemOnlyRule)
{
    SampleFolder folder;
    TNavora navora;
    navora.SetFolder(folder.temp.Str());
    ASSERT_TRUE(Find(navora, L"pack.zip"));
    // Without the file-system rule the zip counts as a folder that can be opened. The second
    // navigator below must treat the same file as a plain file.
    EXPECT_TRUE(navora.HasSubFolders());

    TNavora fileSystemOnly;
    fileSystemOnly.SetFileSystemOnly(true);
    fileSystemOnly.SetFolder(folder.temp.Str());
    ASSERT_TRUE(Find(fileSystemOnly, L"pack.zip"));
    EXPECT_FALSE(fileSystemOnly.IsFolder());
    EXPECT_FALSE(fileSystemOnly.HasSubFolders());
    // The result is masked with the requested bit, so other attributes that may come back do not
    // matter.
    EXPECT_FALSE(fileSystemOnly.GetAttributes(SFGAO_BROWSABLE) & SFGAO_BROWSABLE);
    // Every object of a file-system folder passes the rule.
    fileSystemOnly.SetFolderIdList(fileSystemOnly.FolderIdList());
    EXPECT_EQ(Enumerate(fileSystemOnly), folder.OnDisk());
}

TEST(Navora, VisibilityUnderShowOptions)
{
    SampleFolder folder;
    using O = TKivShellShowOption;
    struct Case {
        std::wstring name;
        TKivShellShowOptions options;
        bool shown;
    };
    // Hidden objects need soShowHidden and files need soShowFiles, whereas a folder needs neither.
    // With soFileSystemOnly alone, sub is shown but pack.zip is not, because under that option the
    // zip counts as a file.
    const Case cases[] = {
        {L"secret.txt", {O::soShowFiles}, false},
        {L"secret.txt", {O::soShowFiles, O::soShowHidden}, true},
        {L"a.txt", {O::soShowFiles}, true},
        {L"a.txt", {}, false},
        {L"sub", {}, true},
        {L"sub", {O::soFileSystemOnly}, true},
        {L"a.txt", {O::soFileSystemOnly}, false},
        {L"a.txt", {O::soFileSystemOnly, O::soShowFiles}, true},
        {L"pack.zip", {O::soFileSystemOnly, O::soShowFiles}, true},
        {L"pack.zip", {O::soFileSystemOnly}, false},
    };
    for (const Case& c : cases) {
        TNavora navora;
        navora.SetFolder(folder.temp.Str());
        // Find reaches hidden files and files alike, because the options are applied by the call
        // below and not by the enumeration.
        ASSERT_TRUE(Find(navora, c.name));
        EXPECT_EQ(navora.ShowObjectAccordingShowOptions(c.options), c.shown)
            << std::string(c.name.begin(), c.name.end()) << " " << c.options.Bits();
    }
}

TEST(Navora, ObjectNameFindsObjectsAndRejectsBadNames)
{
    SampleFolder folder;
    TNavora navora;
    navora.SetShowErrorMessages(false);
    navora.SetFolder(folder.temp.Str());

    navora.SetObjectName(L"a.txt");
    EXPECT_TRUE(SameText(navora.FullPath(), folder.a.wstring()));
    EXPECT_EQ(navora.ObjectName(), L"a.txt");

    try {
        navora.SetObjectName(L"");
        FAIL() << "an empty name must raise";
    } catch (const ENavoraError& e) {
        EXPECT_NE(e.Message().find(L"Cannot find Object with empty name"), std::wstring::npos);
    }
    // A failed search leaves no current object. The a.txt found before must not remain, or later
    // calls would act on the wrong file.
    EXPECT_EQ(navora.ItemIdList(), nullptr);

    try {
        navora.SetObjectName(L"missing.txt");
        FAIL() << "a missing name must raise";
    } catch (const ENavoraError& e) {
        // Folder() already ends in a backslash, so the quoted folder in the message does too.
        EXPECT_NE(e.Message().find(L"Error: Cannot find Object \"missing.txt\" in Folder \"" + navora.Folder() + L"\""),
                  std::wstring::npos);
    }
    // ".." names no object of the folder.
    EXPECT_THROW(navora.SetObjectName(L".."), ENavoraError);
    // A name with "\" is a path: a full path finds the object, one that does not exist raises.
    navora.SetObjectName(folder.b.wstring());
    EXPECT_EQ(navora.ObjectName(), L"b.log");
    // The backslashes make this a path as well, and climbing out of the folder with ".." must not
    // turn it into a valid object.
    EXPECT_THROW(navora.SetObjectName(L"sub\\..\\..\\nothing"), ENavoraError);
}

TEST(Navora, RenameObjectRenamesAndRefusesBadNames)
{
    SampleFolder folder;
    TNavora navora;
    navora.SetShowErrorMessages(false);
    navora.SetFolder(folder.temp.Str());
    navora.SetObjectName(L"b.log");

    // The name is a variable because RenameObject takes it by reference. After the call it must
    // equal the object's in-folder name.
    std::wstring newName = L"c.log";
    EXPECT_EQ(navora.RenameObject(newName), S_OK);
    EXPECT_TRUE(std::filesystem::exists(folder.temp.Path() / L"c.log"));
    EXPECT_FALSE(std::filesystem::exists(folder.b));
    // The navigator has to follow the file to its new name, or it would stand on an object that no
    // longer exists.
    EXPECT_EQ(navora.ObjectName(), L"c.log");
    EXPECT_EQ(newName, navora.GetShellObjectName(true));

    // Taken after the successful rename, so the listing contains c.log and any further change
    // comes from a refused name.
    const std::set<std::wstring> before = folder.OnDisk();
    for (const std::wstring bad : {L"..", L".", L"..\\escaped.log", L"sub\\moved.log", L"x/y.log"}) {
        // A fresh copy for each attempt, since RenameObject needs a string it can change.
        std::wstring attempt = bad;
        EXPECT_TRUE(FAILED(navora.RenameObject(attempt))) << std::string(bad.begin(), bad.end());
        EXPECT_EQ(navora.ObjectName(), L"c.log");
    }
    EXPECT_EQ(folder.OnDisk(), before);
    // OnDisk sees neither the parent folder nor the contents of sub, so the places where "..\" and
    // "sub\" would have moved the file are checked separately.
    EXPECT_FALSE(std::filesystem::exists(folder.temp.Path().parent_path() / L"escaped.log"));
    EXPECT_FALSE(std::filesystem::exists(folder.sub / L"moved.log"));
}

TEST(Navora, FolderThatVanishesDuringEnumerationEndsIt)
{
    testsupport::TempFolder temp;
    std::filesystem::path gone = temp.MakeFolder(L"gone");
    for (int i = 0; i < 20; ++i)
        temp.MakeFile(L"gone\\f" + std::to_wstring(i) + L".txt", "x");
    TNavora navora;
    navora.SetShowErrorMessages(false);
    navora.SetFolder(gone.wstring());
    // The first Next must come before the deletion, so that the enumeration is already open when
    // the folder disappears.
    ASSERT_TRUE(navora.Next());
    std::filesystem::remove_all(gone);
    int more = 0;
    // The limit of 100 is well above the 20 files made, so reaching it means the enumeration does
    // not end.
    while (navora.Next() && more < 100)
        ++more;
    EXPECT_LT(more, 100);
    // A fresh enumeration of the vanished folder ends at once or raises the folder's error.
    try {
        EXPECT_FALSE(navora.Next());
    } catch (const ENavoraError&) {
    }
}

TEST(Navora, DriveThatIsNotReady)
{
    wchar_t letter = 0;
    // Looks for the first letter from Q to Y without a root directory, that is, one no drive uses.
    // If all are taken, letter stays 0 and the test stops at the assertion.
    for (wchar_t c = L'Q'; c <= L'Y' && !letter; ++c) {
        const wchar_t root[] = {c, L':', L'\\', 0};
        if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR)
            letter = c;
    }
    ASSERT_NE(letter, 0);
    const std::wstring root = std::wstring(1, letter) + L":\\";
    // A marker value: the check of the drive must leave the thread's last error as it found it,
    // even when the answer is no.
    SetLastError(1234);
    EXPECT_FALSE(TNavora::IsDriveAccessible(root));
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_TRUE(TNavora::IsDriveAccessible(L"C:\\"));
    // A server path has no drive letter to test and is expected to count as accessible.
    EXPECT_TRUE(TNavora::IsDriveAccessible(L"\\\\server"));

    // The drive's folder either cannot be set or gives no objects.
    TNavora navora;
    navora.SetShowErrorMessages(false);
    try {
        navora.SetFolder(root);
        EXPECT_FALSE(navora.Next());
    } catch (const ENavoraError& e) {
        // If the folder is refused, the exception must carry a real error code and not 0.
        EXPECT_NE(e.ErrorCode(), 0u);
    }
}

TEST(Navora, ThisPcListsItsDrives)
{
    TNavora navora;
    navora.SetShowErrorMessages(false);
    navora.SetSpecialFolder(TKivShellFolder::SF_DRIVES);
    EXPECT_EQ(navora.SpecialFolder(), TKivShellFolder::SF_DRIVES);
    bool foundC = false;
    // The loop goes on after C: is found, so the enumeration of all drives is also shown to
    // finish.
    while (navora.Next())
        if (SameText(navora.FullPath(), L"C:\\")) {
            foundC = true;
            EXPECT_TRUE(navora.IsDrive());
            EXPECT_TRUE(navora.IsFolder());
            EXPECT_TRUE(navora.HasSubFolders());
        }
    EXPECT_TRUE(foundC);

    TNavora fileSystemOnly;
    fileSystemOnly.SetFileSystemOnly(true);
    fileSystemOnly.SetSpecialFolder(TKivShellFolder::SF_DRIVES);
    // Reset so that the second result does not rest on the first pass. Drives must still be listed
    // under the file-system rule.
    foundC = false;
    while (fileSystemOnly.Next())
        foundC = foundC || SameText(fileSystemOnly.FullPath(), L"C:\\");
    EXPECT_TRUE(foundC);
}

TEST(Navora, DesktopAndRecycleBin)
{
    TNavora navora;
    navora.SetShowErrorMessages(false);
    navora.SetSpecialFolder(TKivShellFolder::SF_DESKTOP);
    EXPECT_TRUE(navora.CheckIfValid(false));
    EXPECT_TRUE(navora.HasSubFolders());
    // The desktop is the root of the shell namespace, so its absolute list has no items.
    EXPECT_EQ(navora.AbsoluteItemIdList()->Depth(), 0);

    SHFILEINFOW info{};
    platform::OwnedPidl desktop = platform::OwnedPidl::Empty();
    // SHGFI_PIDL makes the function read its first argument as an item list, hence the cast. An
    // empty list stands for the desktop itself.
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(desktop.Get()), 0, &info, sizeof(info), SHGFI_PIDL | SHGFI_DISPLAYNAME);
    EXPECT_EQ(navora.GetDesktopName(), info.szDisplayName);
    EXPECT_GE(navora.GetDesktopIconIndex(), 0);

    using O = TKivShellShowOption;
    bool sawRecycleBin = false, sawThisPc = false;
    while (navora.Next()) {
        TKivShellFolder kind = navora.AbsoluteItemIdList()->SpecialFolder();
        if (kind == TKivShellFolder::SF_BITBUCKET) {
            sawRecycleBin = true;
            // Showing files and hidden objects is not enough for the recycle bin. It needs its own
            // option, which the next line adds.
            EXPECT_FALSE(navora.ShowObjectAccordingShowOptions({O::soShowFiles, O::soShowHidden}));
            EXPECT_TRUE(navora.ShowObjectAccordingShowOptions({O::soShowFiles, O::soShowHidden, O::soShowRecycleBin}));
        }
        if (kind == TKivShellFolder::SF_DRIVES) {
            sawThisPc = true;
            EXPECT_TRUE(navora.IsFolder());
        }
    }
    EXPECT_TRUE(sawRecycleBin);
    EXPECT_TRUE(sawThisPc);

    TNavora recycleBin;
    recycleBin.SetShowErrorMessages(false);
    recycleBin.SetSpecialFolder(TKivShellFolder::SF_BITBUCKET);
    int count = 0;
    // The contents of the bin depend on the machine, so only the end of the enumeration is
    // checked, with a limit against an endless loop.
    while (recycleBin.Next() && count < 10000)
        ++count;
    EXPECT_LT(count, 10000);
}

TEST(Navora, ConstructorsAndCopies)
{
    SampleFolder folder;
    TNavora fromPath(folder.a.wstring());
    EXPECT_TRUE(SameText(fromPath.FullPath(), folder.a.wstring()));
    EXPECT_EQ(fromPath.ObjectName(), L"a.txt");
    EXPECT_TRUE(SameText(fromPath.Folder(), folder.temp.Str() + L"\\"));

    IItemIdListPtr item = TKivItemIdList::Create(folder.sub.wstring());
    TNavora fromList(item.Get());
    EXPECT_TRUE(fromList.IsFolder());
    EXPECT_EQ(fromList.ObjectName(), L"sub");

    // The options set here differ from their defaults, so a value that the copy failed to take
    // over would show up below.
    TNavora original;
    original.SetShowErrorMessages(false);
    original.SetFileSystemOnly(true);
    original.SetReadOnly(true);
    original.SetForNavigation(true);
    original.SetAcceptSearchFolderPaths(true);
    original.SetAsyncContextMenuOperations(false);
    original.SetShowContextMenuOnTop(true);
    original.SetFilter(L"*.txt");
    original.SetFolder(folder.temp.Str());
    int renamed = 0;
    original.OnRename = [&](classlib::TObject*) { ++renamed; };
    TNavora copy(original);
    // The owner is not copied, so the copy belongs to nobody but this scope.
    EXPECT_EQ(copy.Owner(), nullptr);
    EXPECT_FALSE(copy.ShowErrorMessages());
    EXPECT_TRUE(copy.FileSystemOnly());
    EXPECT_TRUE(copy.ReadOnly());
    EXPECT_TRUE(copy.ForNavigation());
    EXPECT_TRUE(copy.AcceptSearchFolderPaths());
    EXPECT_FALSE(copy.AsyncContextMenuOperations());
    EXPECT_TRUE(copy.ShowContextMenuOnTop());
    EXPECT_EQ(copy.Filter(), L"*.txt");
    EXPECT_TRUE(copy.FolderIdList()->Equals(original.FolderIdList().Get(), navora::TItemIdListComparison::ilcExact));
    // Calling the copied handler directly raises the counter captured from the original, which
    // proves that the event went along.
    copy.OnRename(nullptr);
    EXPECT_EQ(renamed, 1);

    TNavora defaults;
    EXPECT_TRUE(defaults.ShowErrorMessages());
    EXPECT_FALSE(defaults.FileSystemOnly());
    EXPECT_TRUE(defaults.AsyncContextMenuOperations());
    EXPECT_FALSE(defaults.AcceptSearchFolderPaths());
    EXPECT_EQ(defaults.SpecialFolder(), TKivShellFolder::SF_INVALID);
    // Searching backwards from position 0 succeeds only if the text starts with the prefix, so the
    // version number itself stays open.
    EXPECT_EQ(defaults.Version().rfind(L"TNavora V", 0), 0u);
}

TEST(Navora, MisuseRaisesTheQuotedErrors)
{
    // Has neither folder nor object until SetFolder further down. The checks before that call
    // depend on this, so their order matters.
    TNavora navora;
    try {
        navora.SetAbsoluteItemIdList({});
        FAIL();
    } catch (const classlib::EInvalidArgument& e) {
        EXPECT_EQ(e.Message(), L"\"nil\" is not a valid value that can be assigned to TNavora.AbsoluteItemIdList");
    }
    try {
        navora.SetAbsoluteItemIdList(TKivItemIdList::Parse(L"Z:\\no\\such\\thing"));
        FAIL();
    } catch (const ENavoraError& e) {
        EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
    }
    EXPECT_THROW(navora.GetAttributes(SFGAO_FOLDER), classlib::EAssertionFailed);
    try {
        navora.GetShellObjectName(true);
        FAIL();
    } catch (const classlib::EInvalidOpException& e) {
        EXPECT_EQ(e.Message(), L"TNavora cannot return the current object's name if there is no current object.");
    }
    try {
        navora.CanRename();
        FAIL();
    } catch (const classlib::EInvalidOpException& e) {
        EXPECT_EQ(e.Message(), L"No valid shell objects is currently assigned in this instance of TNavora");
    }
    EXPECT_THROW(navora.Next(), classlib::EAssertionFailed);

    testsupport::TempFolder temp;
    navora.SetFolder(temp.Str());
    try {
        navora.HasSubFolders();
        FAIL();
    } catch (const classlib::EInvalidOpException& e) {
        // Now there is a folder but still no current object, and this query fails with its own
        // message.
        EXPECT_EQ(e.Message(), L"No valid folder is currently assigned");
    }
    // The temporary folder is empty, so the first call already reports the end, where without a
    // folder it raised an assertion.
    EXPECT_FALSE(navora.Next());
    EXPECT_THROW(navora.GetThumbnailImage(nullptr), classlib::EInvalidArgument);
}

TEST(Navora, SpecialFolderWhileLoadingAndTheNotifierRegistration)
{
    LoadingNavora loading;
    loading.SetSpecialFolder(TKivShellFolder::SF_DESKTOP);
    // Loading begins after the desktop was set. The assignment that follows must then be ignored,
    // leaving the desktop in place.
    loading.BeginLoading();
    loading.SetSpecialFolder(TKivShellFolder::SF_FILESYSTEMFOLDER);
    EXPECT_EQ(loading.SpecialFolder(), TKivShellFolder::SF_DESKTOP);

    SampleFolder folder;
    TNavora navora;
    navora.SetFolder(folder.temp.Str());
    RecordingNotifier notifier;
    navora.CopyTo(&notifier);
    // Without a current object the folder itself is registered. Once a.txt is current, the second
    // call registers the file instead.
    ASSERT_EQ(notifier.paths.size(), 1u);
    EXPECT_TRUE(SameText(notifier.paths[0], folder.temp.Str()));
    navora.SetObjectName(L"a.txt");
    navora.CopyTo(&notifier);
    // Asserted because the next line reads the second entry.
    ASSERT_EQ(notifier.paths.size(), 2u);
    EXPECT_TRUE(SameText(notifier.paths[1], folder.a.wstring()));
    EXPECT_FALSE(notifier.recursive);

    // With a notifier the folder is enumerated at once.
    navora.SetFolder(folder.temp.Str());
    int count = 0;
    // This form of Next reports a result code, and anything other than sbnOK ends the loop.
    while (navora.Next(&notifier) == TEnumResult::sbnOK)
        ++count;
    // Compared before the link below is made. That link goes into sub, so it would not alter this
    // top-level count anyway.
    EXPECT_EQ(count, static_cast<int>(folder.OnDisk().size()));

    IItemIdListPtr created = navora.AddLinkTo(folder.sub.wstring(), L"to-folder");
    ASSERT_TRUE(created != nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder.sub / L"to-folder.lnk"));
}
