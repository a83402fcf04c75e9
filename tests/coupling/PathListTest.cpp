/*
 * Runs TKivPathList through its public interface, on lists in memory and on real files in
 * temporary folders. Added paths go through a normal form first, and the expectations on
 * duplicates, order, lookup, removal and export all rest on that form. The static helpers that
 * judge or split one path are tested without a list. The tests share no state: each builds its own
 * lists, files and event handlers.
 */
#include <windows.h>

#include "classlib/Classes.h"
#include "coupling/KivSelectionList.h"
#include "platform/ComPtr.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

using navora::TKivPathList;

namespace {

std::vector<std::wstring> Entries(const classlib::TStrings& list) { return list.ToStringArray(); }

} // namespace

// The normal form drops a trailing backslash but gives a bare drive one: "C:\Temp\" becomes
// "C:\Temp" and "D:" becomes "D:\". A leading "-" stays in front of the path and takes part in the
// order, so that entry comes first.
TEST(PathList, NormalFormAndDuplicates)
{
    TKivPathList list;
    EXPECT_EQ(list.Add(L"C:\\Temp\\"), 0);
    EXPECT_EQ(list.Get(0), L"C:\\Temp");
    int count = list.Count();
    // A path that differs only in case counts as a duplicate: Add returns the index of the entry
    // already there, and the first spelling stays.
    EXPECT_EQ(list.Add(L"c:\\temp"), 0);
    EXPECT_EQ(list.Count(), count);
    list.Add(L"D:");
    list.Add(L"e:\\");
    list.Add(L"-C:\\Excluded\\");
    list.Add(L"\\\\*");
    EXPECT_EQ(Entries(list), (std::vector<std::wstring>{L"-C:\\Excluded", L"C:\\Temp", L"D:\\", L"e:\\", L"\\\\*"}));

    EXPECT_TRUE(list.ContainsPath(L"C:\\TEMP\\"));
    EXPECT_TRUE(list.ContainsPath(L"d:"));
    EXPECT_EQ(list.IndexOfPath(L"e:"), 3);
    // Lookup compares whole entries, so a path below a listed folder is not contained.
    EXPECT_FALSE(list.ContainsPath(L"C:\\Temp\\x"));
}

TEST(PathList, ConstructorsAndRanges)
{
    // The third path equals the first once normalised, so two entries remain, sorted, with the
    // first spelling "C:\b".
    TKivPathList fromText(L"C:\\b\\;C:\\a;c:\\B");
    EXPECT_EQ(Entries(fromText), (std::vector<std::wstring>{L"C:\\a", L"C:\\b"}));
    EXPECT_EQ(fromText.Delimiter(), L';');
    EXPECT_TRUE(fromText.StrictDelimiter());

    classlib::TStringList source;
    for (auto path : {L"C:\\1\\", L"C:\\2", L"C:\\3", L"C:\\4"})
        source.Add(path);
    TKivPathList copy(source);
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.Get(0), L"C:\\1");

    TKivPathList range;
    int changes = 0;
    range.OnChange = [&](classlib::TObject*) { ++changes; };
    // Takes the source's items at index 1 and 2, and reports both with a single OnChange.
    range.AddRange(source, 1, 2);
    EXPECT_EQ(Entries(range), (std::vector<std::wstring>{L"C:\\2", L"C:\\3"}));
    EXPECT_EQ(changes, 1);
    // An end of -1 reaches to the last source item. That offers "C:\3" and "C:\4", and only the
    // second is new.
    range.AddRange(source, 2, -1);
    EXPECT_EQ(Entries(range), (std::vector<std::wstring>{L"C:\\2", L"C:\\3", L"C:\\4"}));
}

TEST(PathList, EventsAndRemoval)
{
    TKivPathList list;
    std::vector<std::wstring> log;
    list.OnAdd = [&](const std::wstring& path, int index) { log.push_back(L"+" + path + L"@" + std::to_wstring(index)); };
    list.OnRemove = [&](const std::wstring& path, int index) { log.push_back(L"-" + path + L"@" + std::to_wstring(index)); };
    list.Add(L"C:\\b");
    list.Add(L"C:\\a\\");
    list.Add(L"C:\\A"); // a duplicate: no event
    EXPECT_TRUE(list.Remove(L"c:\\B\\"));
    EXPECT_FALSE(list.Remove(L"C:\\missing"));
    // "C:\a" sorts before "C:\b" and pushes it from index 0 to 1, which is the index its removal
    // reports. The events carry the stored spelling, not the one passed to Remove.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"+C:\\b@0", L"+C:\\a@0", L"-C:\\b@1"}));

    list.Add(L"C:\\c");
    classlib::TStringList some;
    some.Add(L"C:\\a");
    some.Add(L"C:\\zz");
    // One path that is not found makes the result false, yet the others are still removed: "C:\a"
    // is gone afterwards.
    EXPECT_FALSE(list.Remove(some));
    EXPECT_EQ(Entries(list), (std::vector<std::wstring>{L"C:\\c"}));
    some.Clear();
    some.Add(L"C:\\c\\");
    EXPECT_TRUE(list.Remove(some));
    EXPECT_EQ(list.Count(), 0);
}

TEST(PathList, DoubleZeroTerminatedExport)
{
    TKivPathList list;
    EXPECT_EQ(list.StringPointer()[0], L'\0');
    list.Add(L"C:\\b");
    list.Add(L"C:\\a");
    const wchar_t* text = list.StringPointer();
    // The literal's own terminator supplies the second closing zero, giving 4+1+4+1+1 = 11
    // characters. The zeros inside call for wmemcmp, as a string comparison would stop after the
    // first path.
    const wchar_t expected[] = L"C:\\a\0C:\\b\0";
    EXPECT_EQ(std::wmemcmp(text, expected, sizeof(expected) / sizeof(wchar_t)), 0);
    EXPECT_EQ(list.StringPointer(), text); // cached while nothing changes
    list.Add(L"C:\\c");
    const wchar_t expectedAfter[] = L"C:\\a\0C:\\b\0C:\\c\0";
    EXPECT_EQ(std::wmemcmp(list.StringPointer(), expectedAfter, sizeof(expectedAfter) / sizeof(wchar_t)), 0);
}

TEST(PathList, CheckIfExists)
{
    testsupport::TempFolder temp;
    std::wstring folder = temp.MakeFolder(L"there").wstring();
    std::wstring file = temp.MakeFile(L"file.txt", "x").wstring();
    TKivPathList list;
    list.SetCheckIfExists(true);
    EXPECT_GE(list.Add(folder), 0);
    EXPECT_GE(list.Add(file), 0);
    // A mask and a "-" entry are accepted too, although neither text is itself the name of an
    // existing file.
    EXPECT_GE(list.Add(folder + L"\\*"), 0);
    EXPECT_GE(list.Add(L"-" + file), 0);
    EXPECT_EQ(list.Add(temp.Str() + L"\\missing"), -1);
    EXPECT_EQ(list.Count(), 4);
}

TEST(PathList, NetworkPaths)
{
    TKivPathList list;
    list.Add(L"C:\\x");
    EXPECT_FALSE(list.ContainsNetworkPath());
    list.Add(L"\\\\server\\share\\x");
    EXPECT_TRUE(list.ContainsNetworkPath());
    list.Clear();
    EXPECT_TRUE(list.ContainsNetworkPath());

    TKivPathList server;
    server.Add(L"\\\\server");
    EXPECT_TRUE(server.ContainsNetworkPath());
}

TEST(PathList, PathPredicates)
{
    struct Case {
        std::wstring path;
        bool unc, server;
    };
    // "\\server\" with its closing backslash counts as both kinds. After "\\?\" only "UNC\" in
    // either case makes a UNC path, and a wildcard in the server name makes neither.
    const std::vector<Case> cases = {
        {L"\\\\server\\share", true, false}, {L"\\\\server", false, true},    {L"\\\\server\\", true, true},
        {L"\\\\?\\UNC\\s\\x", true, false},  {L"\\\\?\\unc\\s\\x", true, false}, {L"\\\\?\\C:\\x", false, false},
        {L"\\\\serv*", false, false},        {L"C:\\x", false, false},       {L"\\x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TKivPathList::IsUNCPath(c.path), c.unc) << classlib::ToUtf8(c.path);
        EXPECT_EQ(TKivPathList::IsUncServer(c.path), c.server) << classlib::ToUtf8(c.path);
    }
    EXPECT_TRUE(TKivPathList::IsUSBDevicePath(L"\\\\?\\USB#VID_1234&PID_5678"));
    EXPECT_FALSE(TKivPathList::IsUSBDevicePath(L"\\\\?\\C:\\usb#vid"));
    EXPECT_TRUE(TKivPathList::IsFolderClassId(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"));
    EXPECT_FALSE(TKivPathList::IsFolderClassId(L"C:\\::{"));
    EXPECT_TRUE(TKivPathList::StartsWithDriveLetter(L"x:"));
    EXPECT_FALSE(TKivPathList::StartsWithDriveLetter(L"5:"));

    EXPECT_TRUE(TKivPathList::IsSubPathOf(L"C:\\a", L"c:\\A\\b"));
    EXPECT_TRUE(TKivPathList::IsSubPathOf(L"C:\\", L"C:\\a"));
    // A trailing backslash adds no level, and "C:\ab" below shares only letters with "C:\a", not a
    // folder boundary.
    EXPECT_FALSE(TKivPathList::IsSubPathOf(L"C:\\a", L"C:\\a\\"));
    EXPECT_FALSE(TKivPathList::IsSubPathOf(L"C:\\a", L"C:\\ab"));
    EXPECT_FALSE(TKivPathList::IsSubPathOf(L"C:\\a", L"C:\\a"));

    TKivPathList list(L"C:\\a\\x;c:\\A\\y");
    EXPECT_TRUE(list.AllItemsSubpathOf(L"C:\\a"));
    EXPECT_TRUE(list.AllItemsSubpathOf(L"C:\\a\\"));
    list.Add(L"C:\\ab");
    EXPECT_FALSE(list.AllItemsSubpathOf(L"C:\\a"));

    EXPECT_TRUE(TKivPathList::ShareSameRoot(TKivPathList(L"C:\\x")));
    EXPECT_TRUE(TKivPathList::ShareSameRoot(TKivPathList(L"C:\\x;c:\\y")));
    EXPECT_FALSE(TKivPathList::ShareSameRoot(TKivPathList(L"C:\\x;D:\\y")));
    // For UNC paths the root is server and share together, compared without regard to case.
    EXPECT_TRUE(TKivPathList::ShareSameRoot(TKivPathList(L"\\\\s\\share\\x;\\\\S\\SHARE\\y")));
}

TEST(PathList, Splitting)
{
    std::wstring folder;
    // The folder part keeps its separator, so folder and name joined give the input again.
    EXPECT_EQ(TKivPathList::SplitPath(L"C:\\a\\b.txt", folder), L"b.txt");
    EXPECT_EQ(folder, L"C:\\a\\");
    EXPECT_EQ(TKivPathList::SplitPath(L"dir/x", folder), L"x");
    EXPECT_EQ(folder, L"dir/");
    EXPECT_EQ(TKivPathList::SplitPath(L"C:x", folder), L"x");
    EXPECT_EQ(folder, L"C:");
    EXPECT_EQ(TKivPathList::SplitPath(L"name", folder), L"name");
    EXPECT_EQ(folder, L"");

    // Empty pieces are dropped: those before the server, between the doubled backslashes and after
    // the last one.
    auto parts = TKivPathList::SplitPathByDelimiter(L"\\\\server\\share\\\\dir\\", L'\\');
    EXPECT_EQ(parts->ToStringArray(), (std::vector<std::wstring>{L"server", L"share", L"dir"}));
}

TEST(PathList, ShortcutTarget)
{
    testsupport::TempFolder temp;
    std::wstring target = temp.MakeFile(L"target.txt", "x").wstring();
    std::wstring linkFile = temp.Str() + L"\\link.lnk";
    {
        platform::ComPtr<IShellLinkW> link;
        // COM must already be initialised on this thread, or no link object can be created.
        ASSERT_HRESULT_SUCCEEDED(
            CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.Put())));
        ASSERT_HRESULT_SUCCEEDED(link->SetPath(target.c_str()));
        platform::ComPtr<IPersistFile> file;
        ASSERT_HRESULT_SUCCEEDED(link.As(file));
        ASSERT_HRESULT_SUCCEEDED(file->Save(linkFile.c_str(), TRUE));
    }
    EXPECT_EQ(TKivPathList::GetShortcutTarget(linkFile), target);
    // An existing file that is no shortcut and a missing shortcut both yield an empty string.
    EXPECT_EQ(TKivPathList::GetShortcutTarget(target), L"");
    EXPECT_EQ(TKivPathList::GetShortcutTarget(temp.Str() + L"\\missing.lnk"), L"");

    std::wstring unchanged = target;
    TKivPathList::AdaptPathOnWow64Systems(unchanged);
    EXPECT_EQ(unchanged, target);
}
