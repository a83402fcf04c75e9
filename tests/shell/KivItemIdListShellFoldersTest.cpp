/*
 * Checks how TKivItemIdList ties shell item lists to TKivShellFolder members in both directions:
 * from a member, a display name or a class identifier to an item, and from an item, a path or a
 * known-folder id back to a member. The tests run against the live shell of the machine, so most
 * expected paths and names are fetched at run time rather than written down. Whether two results
 * are one object is checked by raw pointer, whether they are the same location by Equals with
 * ilcExact. The flag of CreateForSpecialFolder decides whether a cached object may be returned.
 */
#include "shell/KivItemIdList.h"

#include "classlib/Exceptions.h"
#include "platform/Guids.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.Internal.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using navora::IItemIdListPtr;
using navora::TItemIdListComparison;
using navora::TItemIdListDisplayNameFormat;
using navora::TKivItemIdList;
using navora::TKivShellFolder;
using platform::OwnedPidl;

namespace {

// Yields an empty string when the shell cannot supply the folder. Callers assert that the result
// is not empty before they use it, because an empty path passed to Create means This PC and would
// test the wrong item. The buffer has MAX_PATH characters, as SHGetFolderPathW requires.
std::wstring FolderPath(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path)) ? path : L"";
}

} // namespace

TEST(KivItemIdListSpecialFolders, CacheKeepsObjectsExceptThisPcAndQuickAccess)
{
    IItemIdListPtr drives1 = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES, true);
    IItemIdListPtr drives2 = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES, true);
    // Both pointers are still held here, so differing addresses prove two objects; the next check
    // shows that they nevertheless name the same location.
    EXPECT_NE(drives1.Get(), drives2.Get());
    EXPECT_TRUE(drives1->Equals(drives2.Get(), TItemIdListComparison::ilcExact));
    IItemIdListPtr personal1 = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_PERSONAL, true);
    IItemIdListPtr personal2 = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_PERSONAL, true);
    EXPECT_EQ(personal1.Get(), personal2.Get());
    // Passing false goes past the cache. personal1 still holds the cached object, so the new item
    // cannot happen to reuse its address.
    EXPECT_NE(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_PERSONAL, false).Get(), personal1.Get());
    EXPECT_EQ(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_FILESYSTEMFOLDER, true).Get(),
              TKivItemIdList::EmptyItem().Get());
    EXPECT_TRUE(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_UNKNOWN, true)->IsInvalid());
}

TEST(KivItemIdListSpecialFolders, ItemsKnowWhichSpecialFolderTheyAre)
{
    IItemIdListPtr desktop = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP);
    EXPECT_EQ(desktop->Depth(), 0);
    EXPECT_EQ(desktop->SpecialFolder(), TKivShellFolder::SF_DESKTOP);
    EXPECT_TRUE(desktop->IsSpecialFolder(TKivShellFolder::SF_DESKTOP));

    // Items made from lists or paths find their identity themselves.
    OwnedPidl drivesList;
    ASSERT_TRUE(SUCCEEDED(platform::SpecialFolderLocation(CSIDL_DRIVES, drivesList)));
    // Detach gives up the list without freeing it, and iloOwnsMemory makes the item its new owner;
    // keeping it in drivesList as well would free it twice.
    EXPECT_EQ(TKivItemIdList::Create(drivesList.Detach(), navora::TItemIdListOwnership::iloOwnsMemory)->SpecialFolder(),
              TKivShellFolder::SF_DRIVES);
    std::wstring desktopDirectory = FolderPath(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(desktopDirectory.empty());
    IItemIdListPtr directory = TKivItemIdList::Create(desktopDirectory);
    // The directory that stores the user's desktop files is not the root of the shell namespace:
    // it maps to SF_DESKTOPDIRECTORY, and IsSpecialFolder(SF_DESKTOP) must stay false for it.
    EXPECT_EQ(directory->SpecialFolder(), TKivShellFolder::SF_DESKTOPDIRECTORY);
    EXPECT_FALSE(directory->IsSpecialFolder(TKivShellFolder::SF_DESKTOP));

    std::wstring documents = FolderPath(CSIDL_PERSONAL);
    ASSERT_FALSE(documents.empty());
    IItemIdListPtr documentsItem = TKivItemIdList::Create(documents);
    EXPECT_TRUE(documentsItem->IsSpecialFolder(TKivShellFolder::SF_PERSONAL));
    EXPECT_EQ(documentsItem->SpecialFolder(), TKivShellFolder::SF_PERSONAL);

    testsupport::TempFolder temp;
    IItemIdListPtr ordinary = TKivItemIdList::Create(temp.Str());
    EXPECT_FALSE(ordinary->IsSpecialFolder(TKivShellFolder::SF_PERSONAL));
    EXPECT_EQ(ordinary->SpecialFolder(), TKivShellFolder::SF_FILESYSTEMFOLDER);
    // A new item is created because earlier queries may have resolved the one above; the answer
    // must also be right when this is the first question asked.
    EXPECT_FALSE(TKivItemIdList::Create(temp.Str())->IsSpecialFolder(TKivShellFolder::SF_DESKTOP)); // unresolved
}

TEST(KivItemIdListSpecialFolders, KnownFolderIdsMapToMembers)
{
    struct Case {
        const wchar_t* id;
        TKivShellFolder folder;
    } cases[] = {
        {L"{F42EE2D3-909F-4907-8871-4C22FC0BF756}", TKivShellFolder::SF_PERSONAL}, // the second Documents id
        {L"{FDD39AD0-238F-46AF-ADB4-6C85480369C7}", TKivShellFolder::SF_PERSONAL},
        {L"{679f85cb-0220-4080-b29b-5540cc05aab6}", TKivShellFolder::SF_QUICKACCESS},
        {L"{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}", TKivShellFolder::SF_DESKTOP},    // first match wins
        {L"{1777F761-68AD-4D8A-87BD-30B759FA33DD}", TKivShellFolder::SF_FAVORITES},
        {L"{52A4F021-7B75-48A9-9F6B-4B87A210BC8F}", TKivShellFolder::SF_QUICKLAUNCH},
        {L"{00000000-0000-0000-0000-000000000001}", TKivShellFolder::SF_INVALID},
    };
    // Each id must be a well-formed GUID in braces, since the parse result is dereferenced
    // directly. An id that belongs to no member gives SF_INVALID, as the last row shows.
    for (const auto& c : cases)
        EXPECT_EQ(navora::itemidlist::LookupKnownFolder(*platform::GuidFromString(c.id)), c.folder)
            << classlib::ToUtf8(c.id);
}

TEST(KivItemIdListSpecialFolders, NamesFindTheirSpecialFolder)
{
    IItemIdListPtr drives = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES, false);
    // The display name depends on the Windows language, so it is read from the item instead of
    // being spelled out. Lowering its case then shows that the lookup ignores case.
    std::wstring name = drives->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
    ASSERT_FALSE(name.empty());
    std::wstring lower = name;
    for (auto& c : lower)
        c = static_cast<wchar_t>(towlower(c));
    IItemIdListPtr byName = TKivItemIdList::CreateForSpecialFolder(lower);
    ASSERT_TRUE(byName);
    EXPECT_TRUE(byName->Equals(drives.Get(), TItemIdListComparison::ilcExact));
    IItemIdListPtr byClassId = TKivItemIdList::CreateForSpecialFolder(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    ASSERT_TRUE(byClassId);
    EXPECT_TRUE(byClassId->Equals(drives.Get(), TItemIdListComparison::ilcExact));
    // An unknown name gives a null pointer, unlike the overload taking a member, which returns an
    // invalid item for SF_UNKNOWN.
    EXPECT_FALSE(TKivItemIdList::CreateForSpecialFolder(L"no folder is called this"));
}

TEST(KivItemIdListSpecialFolders, ParentOfSpecialFolderAndNetworkItems)
{
    testsupport::TempFolder temp;
    IItemIdListPtr item = TKivItemIdList::Create(temp.MakeFile(L"n.txt").wstring());
    EXPECT_TRUE(TKivItemIdList::IsParentOf(TKivShellFolder::SF_DRIVES, item.Get(), false));
    EXPECT_TRUE(TKivItemIdList::IsParentOf(TKivShellFolder::SF_DESKTOP, item.Get(), false));
    // SF_UNKNOWN and SF_INVALID stand for no folder, so they are parents of nothing, even with the
    // last argument set to true.
    EXPECT_FALSE(TKivItemIdList::IsParentOf(TKivShellFolder::SF_UNKNOWN, item.Get(), true));
    EXPECT_FALSE(TKivItemIdList::IsParentOf(TKivShellFolder::SF_INVALID, item.Get(), true));
    EXPECT_FALSE(TKivItemIdList::IsNetworkPidl(item.Get()));
    IItemIdListPtr network = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_NETWORK);
    EXPECT_TRUE(TKivItemIdList::IsNetworkPidl(network.Get()));
    EXPECT_TRUE(network->IsAbsolute());
    EXPECT_EQ(network->Path(), L""); // a folder class identifier is no path
}

TEST(KivItemIdListSpecialFolders, UnbindableShellLocationsAreInvalid)
{
    // Class identifiers that name no folder are rejected even where the shell parses them.
    EXPECT_TRUE(TKivItemIdList::Create(L"::{00000000-0000-0000-0000-00000000ABCD}")->IsInvalid());
    EXPECT_TRUE(TKivItemIdList::Create(L"shell:NoSuchLocation")->IsInvalid());
    // Real ones stay valid.
    IItemIdListPtr thisPc = TKivItemIdList::Create(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    ASSERT_FALSE(thisPc->IsInvalid());
    EXPECT_TRUE(thisPc->Equals(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES).Get(),
                               TItemIdListComparison::ilcExact));
}

// A special folder's path ends without a delimiter (a drive root keeps its own), so that the shell hands a
// program the path as it is and not with an escaped quote after it.
TEST(KivItemIdListSpecialFolders, FolderPathsEndWithoutADelimiter)
{
    int withPath = 0;
    // Walks the members by value, from SF_BITBUCKET up to but not including SF_UNKNOWN, so the
    // test depends on the order of the enumeration. Members without a valid item on this machine
    // are skipped.
    for (int i = static_cast<int>(TKivShellFolder::SF_BITBUCKET); i < static_cast<int>(TKivShellFolder::SF_UNKNOWN); ++i) {
        IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(static_cast<TKivShellFolder>(i), false);
        if (item->IsInvalid())
            continue;
        const std::wstring path = item->Path();
        const auto listPath = platform::PathFromIdList(item->WindowsPointer());
        // Skips folders without a path and drive roots: "C:\" has exactly 3 characters and rightly
        // ends with a delimiter.
        if (path.size() <= 3)
            continue;
        ++withPath;
        SCOPED_TRACE(classlib::ToUtf8(path));
        EXPECT_NE(path.back(), L'\\');
        // The path the item reports and the one the shell derives from its list must agree
        // exactly, so trimming only one of them would fail here.
        ASSERT_TRUE(listPath.has_value());
        EXPECT_EQ(*listPath, path);
        EXPECT_EQ(item->SpecialFolder(), static_cast<TKivShellFolder>(i));
    }
    // Keeps the loop from passing without having checked anything: at least six folders must have
    // reached the path checks.
    EXPECT_GT(withPath, 5);
    EXPECT_TRUE(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_PERSONAL, false)
                    ->Equals(TKivItemIdList::Create(FolderPath(CSIDL_PERSONAL)).Get(), TItemIdListComparison::ilcExact));
}
