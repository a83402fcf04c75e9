/*
 * Exercises the life of a TKivItemIdList against the live shell: creation from a path, a list, a
 * folder or a shell item, then resolution, comparison, splitting, joining and use through other
 * interfaces. An item made from an absolute path starts with just its text and asks the shell for
 * a list on the first call that needs one, so the order of calls inside a test matters wherever
 * IsResolved or the debug text is checked. Expected values come from direct shell calls on the
 * same files, made by the helpers below. Files are created under a TempFolder, while paths on
 * drive Q: stand for locations that do not exist.
 */
#include "shell/KivItemIdList.h"

#include "classlib/Exceptions.h"
#include "platform/Guids.h"
#include "platform/ShellNamespace.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.Internal.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/NavoraErrors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using navora::IItemIdList;
using navora::IItemIdListPtr;
using navora::TItemIdListComparison;
using navora::TItemIdListDisplayNameFormat;
using navora::TItemIdListOwnership;
using navora::TKivItemIdList;
using navora::TKivShellFolder;
using platform::ComPtr;
using platform::OwnedPidl;

namespace {

// Drops the result code, so it is meant for paths that the calling test has just created.
OwnedPidl ShellParse(const std::wstring& path)
{
    OwnedPidl pidl;
    platform::ShellParseDisplayName(path, nullptr, pidl);
    return pidl;
}

// Gives the shell's own name for a path, as the independent value that DisplayName is measured
// against.
std::wstring ShellName(const std::wstring& path, SIGDN form)
{
    OwnedPidl pidl = ShellParse(path);
    return platform::ShellItemDisplayName(platform::CreateShellItem(pidl.Absolute()).Get(), form);
}

// Compares without regard to case, because the shell may return a path in another case than the
// one passed in. The comparison is ordinal, so the user's locale has no influence, and -1 tells it
// that the strings end at their null character.
bool SameText(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace

TEST(KivItemIdList, PathItemResolvesOnFirstUseAndAnswersThroughTheShell)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.MakeFile(L"sub\\report.txt", "hello").wstring();

    IItemIdListPtr item = TKivItemIdList::Create(file);
    EXPECT_FALSE(item->IsResolved());
    EXPECT_EQ(item->Path(), file); // answered from the stored path
    EXPECT_FALSE(item->IsResolved());

    // IsInvalid cannot be answered from the text, so this call makes the item resolve; the checks
    // before it must stay before it.
    ASSERT_FALSE(item->IsInvalid());
    EXPECT_TRUE(item->IsResolved());
    OwnedPidl expected = ShellParse(file);
    EXPECT_EQ(item->Depth(), expected.Count());
    // Same item as the shell's own parse (the shell compares: the bytes may differ in cached file data).
    EXPECT_TRUE(ILIsEqual(item->WindowsPointer(), expected.Get()));
    EXPECT_EQ(item->Name(), L"report.txt");
    EXPECT_EQ(item->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder), ShellName(file, SIGDN_PARENTRELATIVE));
    EXPECT_EQ(item->DisplayName(TItemIdListDisplayNameFormat::dnfNormal), ShellName(file, SIGDN_NORMALDISPLAY));
    EXPECT_TRUE(SameText(item->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical), file));
    EXPECT_TRUE(SameText(item->DisplayPath(), file));
    EXPECT_FALSE(item->IsFolder());
    EXPECT_TRUE(item->GetParent()->IsFolder());
    EXPECT_TRUE(item->HasAttributes(SFGAO_FILESYSTEM));
    EXPECT_TRUE(item->ShellItem());
    EXPECT_TRUE(item->IsAbsolute());
    EXPECT_FALSE(item->IsSlow());
    EXPECT_EQ(item->SpecialFolder(), TKivShellFolder::SF_FILESYSTEMFOLDER);
}

TEST(KivItemIdList, StoredPathKeepsDriveRootsAndDropsOneTrailingDelimiter)
{
    testsupport::TempFolder temp;
    // One trailing delimiter is dropped when the path is stored. A drive root keeps its own,
    // because "C:" alone would no longer be the path of the root.
    EXPECT_EQ(TKivItemIdList::Create(temp.Str() + L"\\")->Path(), temp.Str());
    IItemIdListPtr root = TKivItemIdList::Create(L"C:\\");
    EXPECT_EQ(root->Path(), L"C:\\");
    EXPECT_EQ(root->Name(), L"C:\\");
    IItemIdListPtr bare = TKivItemIdList::Create(L"C:");
    // Although their texts differ, "C:" and "C:\" resolve to the same drive item.
    EXPECT_TRUE(root->Equals(bare.Get(), TItemIdListComparison::ilcExact));
}

TEST(KivItemIdList, MissingPathIsInvalidButKeepsItsPath)
{
    testsupport::TempFolder temp;
    std::wstring missing = temp.Str() + L"\\nothing\\here.txt";
    IItemIdListPtr item = TKivItemIdList::Create(missing);
    EXPECT_TRUE(item->IsInvalid());
    // Resolved means that the shell has been asked, not that it found something: after a failed
    // attempt IsResolved is true while WindowsPointer is null.
    EXPECT_TRUE(item->IsResolved());
    EXPECT_EQ(item->WindowsPointer(), nullptr);
    // Path and Name come from the stored text and survive the failure. The questions that need a
    // list get neutral answers, such as false, null or 0, instead of an exception.
    EXPECT_EQ(item->Path(), missing);
    EXPECT_EQ(item->Name(), L"here.txt");
    EXPECT_FALSE(item->HasAttributes(SFGAO_FILESYSTEM));
    EXPECT_FALSE(item->ShellItem());
    EXPECT_EQ(item->Depth(), 0);
    EXPECT_FALSE(item->IsSlow());
}

TEST(KivItemIdList, StartListsParentLastPartAndConcat)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.MakeFile(L"a\\b.txt").wstring();
    IItemIdListPtr item = TKivItemIdList::Create(file);
    int depth = item->Depth();
    // The start list of two elements taken below must be a real prefix of the item, so the item
    // needs more than two.
    ASSERT_GT(depth, 2);

    // Zero elements is the empty absolute list, which is the Desktop itself. A count beyond the
    // depth is cut back to the whole list, and only a negative count raises.
    EXPECT_TRUE(item->GetStartItemIdList(0)->IsSpecialFolder(TKivShellFolder::SF_DESKTOP));
    EXPECT_TRUE(item->GetStartItemIdList(depth)->Equals(item.Get(), TItemIdListComparison::ilcExact));
    EXPECT_TRUE(item->GetStartItemIdList(depth + 5)->Equals(item.Get(), TItemIdListComparison::ilcExact));
    EXPECT_EQ(item->GetStartItemIdList(2)->Depth(), 2);
    // Written as try and catch because the text is checked too, which EXPECT_THROW cannot do. The
    // message is compared character for character.
    try {
        item->GetStartItemIdList(-1);
        ADD_FAILURE() << "no exception";
    } catch (const classlib::EInvalidArgument& e) {
        EXPECT_EQ(e.Message(),
                  L"TKivItemIdList.GetStartItemIdList: The paramter pFragments must be greater or equal 0.");
    }
    EXPECT_THROW(TKivItemIdList::GetElementNo(item->WindowsPointer(), -1), classlib::EInvalidArgument);
    // GetElementNo points into the item's own list, so the count covers the rest of the list from
    // that element on. With a depth of 8, index 7 leaves 1 element, and index 11 lies past the end
    // and leaves 0.
    EXPECT_EQ(OwnedPidl::ElementCount(TKivItemIdList::GetElementNo(item->WindowsPointer(), depth - 1)), 1);
    EXPECT_EQ(OwnedPidl::ElementCount(TKivItemIdList::GetElementNo(item->WindowsPointer(), depth + 3)), 0);

    IItemIdListPtr parent = item->GetParent();
    EXPECT_TRUE(SameText(parent->Path(), temp.Str() + L"\\a"));
    IItemIdListPtr last = item->GetLastPart();
    EXPECT_EQ(last->Depth(), 1);
    EXPECT_FALSE(last->IsAbsolute()); // one element of a file-system folder
    // Parent and last part must join to the original item again, which shows that the split loses
    // nothing.
    EXPECT_TRUE(parent->Concat(last.Get())->Equals(item.Get(), TItemIdListComparison::ilcExact));
    // Adding null returns the very same object, not a copy, hence the comparison of pointers.
    EXPECT_EQ(parent->Concat(nullptr).Get(), parent.Get());
    // The shared empty item combines to a copy of the other list.
    EXPECT_TRUE(TKivItemIdList::EmptyItem()->Concat(item.Get())->Equals(item.Get(), TItemIdListComparison::ilcExact));
    EXPECT_TRUE(item->Concat(TKivItemIdList::EmptyItem().Get())->Equals(item.Get(), TItemIdListComparison::ilcExact));
}

TEST(KivItemIdList, ParentOfDesktopAndOfInvalidListsRaise)
{
    IItemIdListPtr desktop = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP);
    try {
        desktop->GetParent();
        ADD_FAILURE() << "no exception";
    } catch (const navora::ENavoraError& e) {
        // rfind with position 0 matches at the start only, so this is a prefix check; the rest of
        // the text describes the Desktop item and is left open.
        EXPECT_EQ(e.Message().rfind(L"Could not get the parent ItemIdList for:  Internal data: FPath: ", 0), 0u)
            << classlib::ToUtf8(e.Message());
    }
    IItemIdListPtr invalid = TKivItemIdList::Create(L"Q:\\does\\not\\exist");
    try {
        invalid->GetParent();
        ADD_FAILURE() << "no exception";
    } catch (const navora::ENavoraError& e) {
        // An invalid item gets its own wording, followed by its debug information. Here the full
        // text can be compared, because it holds nothing but the path given above and fixed words.
        EXPECT_EQ(e.Message(), L"Could not get the parent ItemIdList for invalid ItemIdList:  Internal data: "
                               L"FPath: Q:\\does\\not\\exist, fSpecialFolder: SF_INVALID, Invalid");
    }
}

TEST(KivItemIdList, DisplayEqualityOfUnresolvedPathsNeedsNoShell)
{
    // The drive does not exist: any shell call would make the lists invalid, yet they are the same path.
    IItemIdListPtr a = TKivItemIdList::Create(L"Q:\\Projects\\Navora\\");
    IItemIdListPtr b = TKivItemIdList::Create(L"q:\\projects\\navora");
    // The two texts differ in case and in the trailing delimiter, and neither may count under
    // ilcDisplay.
    EXPECT_TRUE(a->Equals(b.Get(), TItemIdListComparison::ilcDisplay));
    EXPECT_EQ(a->CompareTo(b.Get(), TItemIdListComparison::ilcDisplay), 0);
    EXPECT_FALSE(a->IsResolved());
    EXPECT_FALSE(b->IsResolved());
    IItemIdListPtr c = TKivItemIdList::Create(L"Q:\\Projects\\Other");
    EXPECT_FALSE(a->Equals(c.Get(), TItemIdListComparison::ilcDisplay));
    EXPECT_FALSE(a->IsResolved());
    EXPECT_FALSE(a->Equals(nullptr, TItemIdListComparison::ilcDisplay));
    EXPECT_EQ(a->CompareTo(nullptr, TItemIdListComparison::ilcExact), -1);
    // An item equals itself under ilcExact even though its path leads to no list that could be
    // compared.
    EXPECT_TRUE(a->Equals(a.Get(), TItemIdListComparison::ilcExact));
}

TEST(KivItemIdList, ExactComparisonAndOrderThroughTheShell)
{
    testsupport::TempFolder temp;
    std::wstring first = temp.MakeFile(L"alpha.txt").wstring();
    std::wstring second = temp.MakeFile(L"beta.txt").wstring();
    IItemIdListPtr a1 = TKivItemIdList::Create(first);
    // a1 starts from text and a2 from a ready list, so equality must not depend on how an item was
    // made. Detach hands the list over, and the item frees it.
    IItemIdListPtr a2 = TKivItemIdList::Create(ShellParse(first).Detach(), TItemIdListOwnership::iloOwnsMemory);
    IItemIdListPtr b = TKivItemIdList::Create(second);
    EXPECT_TRUE(a1->Equals(a2.Get(), TItemIdListComparison::ilcExact));
    EXPECT_FALSE(a1->Equals(b.Get(), TItemIdListComparison::ilcExact));
    EXPECT_FALSE(a1->Equals(a1->GetParent().Get(), TItemIdListComparison::ilcExact));
    HRESULT ab = a1->CompareTo(b.Get(), TItemIdListComparison::ilcExact);
    HRESULT ba = b->CompareTo(a1.Get(), TItemIdListComparison::ilcExact);
    EXPECT_NE(ab, 0);
    EXPECT_NE(ba, 0);
    // The order is in the low 16 bits of the result, as with IShellFolder::CompareIDs, so it has
    // to be cast to short before its sign is tested: 0x0000FFFF is 65535 as an HRESULT but -1 as a
    // short. Swapping the operands must reverse the sign; which file comes first is left open.
    EXPECT_EQ(static_cast<short>(ab) < 0, static_cast<short>(ba) > 0);
}

TEST(KivItemIdList, OwnershipForms)
{
    testsupport::TempFolder temp;
    OwnedPidl source = ShellParse(temp.Str());
    IItemIdListPtr copied = TKivItemIdList::Create(source.Get(), TItemIdListOwnership::iloCopyMemory);
    IItemIdListPtr foreign = TKivItemIdList::Create(source.Get(), TItemIdListOwnership::iloForeignOwned);
    EXPECT_NE(copied->WindowsPointer(), source.Get());
    // iloForeignOwned uses the caller's list in place, so source has to outlive the item, whereas
    // iloCopyMemory gives the item a list of its own.
    EXPECT_EQ(foreign->WindowsPointer(), source.Get());
    EXPECT_TRUE(copied->Equals(foreign.Get(), TItemIdListComparison::ilcExact));
    foreign.Reset(); // must not free the caller's list
    // Counting walks through the memory of source, so it also shows that the list is still intact
    // after the foreign item has gone.
    EXPECT_EQ(source.Count(), copied->Depth());
}

TEST(KivItemIdList, FolderChildAndShellItemConstructors)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.MakeFile(L"child.txt").wstring();
    ComPtr<IShellFolder> folder;
    ASSERT_TRUE(SUCCEEDED(navora::itemidlist::BindToFolder(ShellParse(temp.Str()).Absolute(), folder)));
    OwnedPidl relative;
    ASSERT_TRUE(SUCCEEDED(platform::ParseDisplayName(folder.Get(), nullptr, nullptr, L"child.txt", relative)));
    // With a folder and a child list the item works out the absolute location, so its path is that
    // of the file. The overload below takes text and a folder in the opposite order and keeps a
    // list relative to that folder.
    IItemIdListPtr child = TKivItemIdList::Create(folder.Get(), relative.Get());
    EXPECT_TRUE(SameText(child->Path(), file));

    // Relative to a folder: resolved at once, one element below it.
    IItemIdListPtr relativeItem = TKivItemIdList::Create(L"child.txt", folder.Get());
    EXPECT_TRUE(relativeItem->IsResolved());
    EXPECT_EQ(relativeItem->Depth(), 1);

    ComPtr<IShellItem> shellItem = platform::CreateShellItem(ShellParse(file).Absolute());
    IItemIdListPtr fromItem = TKivItemIdList::Create(shellItem.Get());
    EXPECT_TRUE(fromItem->IsResolved());
    EXPECT_TRUE(fromItem->Equals(child.Get(), TItemIdListComparison::ilcExact));
    try {
        // The cast selects the IShellItem overload; a bare nullptr would not say which one is
        // meant.
        TKivItemIdList::Create(static_cast<IShellItem*>(nullptr));
        ADD_FAILURE() << "no exception";
    } catch (const classlib::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), L"TKivItemIdList cannot be create with a ShellItem that is not assigned.");
    }
}

TEST(KivItemIdList, EmptyPathIsThisPcAndNetworkShorthand)
{
    // The explicit std::wstring selects the overload for paths. An empty path is a request for
    // This PC and not an invalid item, but Path stays empty because This PC has no place in the
    // file system.
    IItemIdListPtr thisPc = TKivItemIdList::Create(std::wstring());
    EXPECT_TRUE(thisPc->Equals(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES).Get(),
                               TItemIdListComparison::ilcExact));
    EXPECT_TRUE(thisPc->IsAbsolute());
    EXPECT_EQ(thisPc->Path(), L"");
    // Without the escapes this is two backslashes and an asterisk, a short form for the network
    // root.
    IItemIdListPtr network = TKivItemIdList::Create(L"\\\\*");
    EXPECT_TRUE(network->Equals(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_NETWORK).Get(),
                                TItemIdListComparison::ilcExact));
}

TEST(KivItemIdList, SharedEmptyItemIsInvalid)
{
    IItemIdListPtr empty = TKivItemIdList::EmptyItem();
    // Two calls return one object, so callers may recognise the empty item by its pointer.
    EXPECT_EQ(empty.Get(), TKivItemIdList::EmptyItem().Get());
    EXPECT_TRUE(empty->IsInvalid());
    EXPECT_EQ(empty->Path(), L"");
    EXPECT_EQ(empty->Name(), L"");
    EXPECT_EQ(empty->SpecialFolder(), TKivShellFolder::SF_UNKNOWN);
}

TEST(KivItemIdList, IsParentOfByListAndByPath)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.MakeFile(L"x\\y\\z.txt").wstring();
    IItemIdListPtr folder = TKivItemIdList::Create(temp.Str() + L"\\x");
    IItemIdListPtr item = TKivItemIdList::Create(file);
    EXPECT_TRUE(folder->IsParentOf(item.Get(), false, TItemIdListComparison::ilcExact));
    EXPECT_FALSE(item->IsParentOf(folder.Get(), true, TItemIdListComparison::ilcExact));
    // The flag decides the case in which both sides are the same item: false asks for a true
    // ancestor, true also accepts the item itself.
    EXPECT_FALSE(folder->IsParentOf(folder.Get(), false, TItemIdListComparison::ilcExact));
    EXPECT_TRUE(folder->IsParentOf(folder.Get(), true, TItemIdListComparison::ilcExact));
    EXPECT_FALSE(folder->IsParentOf(nullptr, true, TItemIdListComparison::ilcExact));

    // Items that exist only as paths are related by their text when compared as displayed.
    IItemIdListPtr missingChild = TKivItemIdList::Create(temp.Str() + L"\\x\\gone\\file.txt");
    EXPECT_TRUE(folder->IsParentOf(missingChild.Get(), false, TItemIdListComparison::ilcDisplay));
    EXPECT_FALSE(folder->IsParentOf(missingChild.Get(), false, TItemIdListComparison::ilcExact));
    IItemIdListPtr sibling = TKivItemIdList::Create(temp.Str() + L"\\xy\\file.txt");
    // "\xy" begins with the text of "\x" but is not below it, so a text comparison has to end at a
    // delimiter and not at any matching prefix.
    EXPECT_FALSE(folder->IsParentOf(sibling.Get(), false, TItemIdListComparison::ilcDisplay));
}

TEST(KivItemIdList, DelegatesFolderAndStreamInterfaces)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.MakeFile(L"data.bin", "content!").wstring();
    IItemIdListPtr folderItem = TKivItemIdList::Create(temp.Str());
    ComPtr<IShellFolder> folder = folderItem.As<IShellFolder>();
    ASSERT_TRUE(folder);
    int children = 0;
    // Only entries that are not folders are listed, and the callback returns true to go on to the
    // next one. The folder holds the one file made above, so the count is 1.
    platform::EnumChildren(folder.Get(), nullptr, SHCONTF_NONFOLDERS, [&](PCUITEMID_CHILD) {
        ++children;
        return true;
    });
    EXPECT_EQ(children, 1);
    // What an item offers depends on what it stands for: a folder gives no stream, though a file
    // does.
    EXPECT_FALSE(folderItem.As<IStream>());

    IItemIdListPtr fileItem = TKivItemIdList::Create(file);
    ComPtr<IStream> stream = fileItem.As<IStream>();
    ASSERT_TRUE(stream);
    char buffer[16] = {};
    ULONG read = 0;
    EXPECT_TRUE(SUCCEEDED(stream->Read(buffer, sizeof(buffer), &read)));
    // The buffer is larger than the 8 bytes of the file, so the string is built from the number of
    // bytes actually read.
    EXPECT_EQ(std::string(buffer, read), "content!");
    EXPECT_TRUE(fileItem.As<ISequentialStream>());
    EXPECT_TRUE(fileItem.As<navora::ICommandInvokable>());
    EXPECT_TRUE(fileItem.As<navora::IHasDebugInfo>());
    EXPECT_TRUE(fileItem.As<navora::IMetaDataFormatter>());
}

TEST(KivItemIdList, DebugInformation)
{
    testsupport::TempFolder temp;
    IItemIdListPtr item = TKivItemIdList::Create(temp.Str());
    auto info = item.As<navora::IHasDebugInfo>();
    // Asking for debug information must not resolve the item, otherwise looking at it would change
    // its state. That is why the text says "Not Resolved yet".
    EXPECT_EQ(info->GetInfo(navora::TItemIdListInfoLevel::Normal),
              L"FPath: " + temp.Str() + L", fSpecialFolder: SF_INVALID, Not Resolved yet");
    // Called for its effect alone: fetching the pointer resolves the item, which turns the text
    // below to "Valid" and adds the depth. fSpecialFolder still reads SF_INVALID after that.
    item->WindowsPointer();
    std::wstring verbose = info->GetInfo(navora::TItemIdListInfoLevel::Verbose);
    int depth = item->Depth();
    std::wstring expectedStart =
        L"FPath: " + temp.Str() + L", fSpecialFolder: SF_INVALID, Valid, Depth: " + std::to_wstring(depth) + L", ";
    EXPECT_EQ(verbose.rfind(expectedStart, 0), 0u) << classlib::ToUtf8(verbose);
    EXPECT_NE(verbose.find(item->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder)), std::wstring::npos);
}

TEST(KivItemIdList, ReloadKeepsTheSameItem)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.MakeFile(L"r.txt").wstring();
    IItemIdListPtr item = TKivItemIdList::Create(file);
    LPITEMIDLIST before = item->WindowsPointer();
    // An independent copy is needed, because Reload may replace the item's list and the old
    // contents must remain available for both comparisons.
    OwnedPidl snapshot = OwnedPidl::Clone(before);
    EXPECT_TRUE(item->Reload());
    EXPECT_TRUE(OwnedPidl::BinaryEqual(item->WindowsPointer(), snapshot.Get()));
    EXPECT_TRUE(OwnedPidl::BinaryEqual(before, snapshot.Get())); // the old pointer stays usable
    EXPECT_FALSE(TKivItemIdList::Create(temp.Str() + L"\\gone.txt")->Reload());

    // The Desktop (the shared item of the special-folder cache) stays the Desktop.
    IItemIdListPtr desktop = TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_DESKTOP, false);
    EXPECT_TRUE(desktop->Reload());
    EXPECT_EQ(desktop->Depth(), 0);
    EXPECT_EQ(TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_DESKTOP, false)->Depth(), 0);
}

TEST(KivItemIdList, PathsBeyondTheShellLimitStayPathOnly)
{
    testsupport::TempFolder temp;
    std::wstring path = temp.Str();
    std::vector<std::wstring> folders;
    while (path.size() < 300) {
        path += L"\\" + std::wstring(60, L'd');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr)) << GetLastError();
        folders.push_back(path);
    }
    std::wstring file = path + L"\\long.txt";
    platform::UniqueHandle handle(
        CreateFileW((L"\\\\?\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(handle);
    DWORD written = 0;
    WriteFile(handle.Get(), "deep", 4, &written, nullptr);
    // The file was opened without sharing, so the handle must be closed before the item can open
    // the file for reading.
    handle.Reset();

    IItemIdListPtr item = TKivItemIdList::Create(file);
    EXPECT_EQ(item->Path(), file);
    EXPECT_EQ(item->Name(), L"long.txt");
    EXPECT_TRUE(item->HasAttributes(SFGAO_FILESYSTEM));
    EXPECT_TRUE(item->Equals(TKivItemIdList::Create(file + L"\\").Get(), TItemIdListComparison::ilcDisplay));
    IItemIdListPtr parsed = TKivItemIdList::Parse(file);
    EXPECT_EQ(parsed->Path(), file);
    // Either outcome is accepted, since it is up to the shell whether such a path gets a list.
    // Path, Name and the file-system attribute were checked above and have to hold in both cases.
    if (item->IsInvalid()) {
        // No list for such paths: the content is still read through the long-path form.
        ComPtr<IStream> stream = item.As<IStream>();
        ASSERT_TRUE(stream);
        char buffer[8] = {};
        ULONG read = 0;
        stream->Read(buffer, sizeof(buffer), &read);
        EXPECT_EQ(std::string(buffer, read), "deep");
    }

    DeleteFileW((L"\\\\?\\" + file).c_str());
    // Goes from the deepest folder upwards, because RemoveDirectoryW removes only empty folders.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        RemoveDirectoryW((L"\\\\?\\" + *it).c_str());
}

TEST(KivItemIdList, VolumeGuidItemIsHandBuiltBelowThisPc)
{
    wchar_t volume[64] = {};
    if (!GetVolumeNameForVolumeMountPointW(L"C:\\", volume, 64))
        GTEST_SKIP() << "no volume name for C:";
    auto guid = platform::GuidFromString(std::wstring(volume).substr(10, 38));
    ASSERT_TRUE(guid);
    OwnedPidl built = navora::itemidlist::VolumeGuidItem(*guid);
    IItemIdListPtr thisPc = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES, false);
    ASSERT_EQ(built.Count(), thisPc->Depth() + 1);
    // Everything above the last element must match This PC byte for byte; only the last element is
    // built by hand.
    EXPECT_TRUE(OwnedPidl::BinaryEqual(built.Parent().Get(), thisPc->WindowsPointer()));
    OwnedPidl lastPart = built.Last();
    auto last = reinterpret_cast<const BYTE*>(lastPart.Get());
    // An element starts with its own size in two bytes, low byte first. The 41 bytes are made up
    // of 2 for the size, 1 at offset 2, 22 zeros at offsets 3 to 24 and 16 for the GUID from
    // offset 25.
    EXPECT_EQ(last[0] | (last[1] << 8), 41);
    EXPECT_EQ(last[2], 0x21);
    for (int i = 3; i <= 24; ++i)
        EXPECT_EQ(last[i], 0) << i;
    EXPECT_EQ(std::memcmp(last + 25, &*guid, sizeof(GUID)), 0);
    // The two zero bytes after the element are the empty size that ends the list; without them a
    // reader would run on into foreign memory.
    EXPECT_EQ(last[41] | last[42], 0);

    // The volume path itself resolves (by the shell, or else through the hand-built item); an unreadable
    // GUID gives no list.
    EXPECT_FALSE(TKivItemIdList::Create(volume, nullptr, GetDesktopWindow())->IsInvalid());
    EXPECT_TRUE(TKivItemIdList::Create(L"\\\\?\\Volume{not-a-guid}\\", nullptr, GetDesktopWindow())->IsInvalid());
}

TEST(KivItemIdList, SchemeAndHostLoseTheirFinalSlashOnly)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* expected;
    } cases[] = {
        {L"http://host/", L"http://host"},
        {L"ftp://server/dir/", L"ftp://server/dir/"},
        {L"http://host", L"http://host"},
        {L"C:\\folder", L"C:\\folder"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(navora::itemidlist::TrimSchemeHostSlash(c.name), c.expected) << classlib::ToUtf8(c.name);
}

TEST(KivItemIdList, ItemsResolveConsistentlyFromManyThreads)
{
    testsupport::TempFolder temp;
    std::vector<std::wstring> files;
    for (int i = 0; i < 8; ++i)
        files.push_back(temp.MakeFile(L"f" + std::to_wstring(i) + L".txt").wstring());
    std::vector<IItemIdListPtr> items;
    for (const auto& file : files)
        items.push_back(TKivItemIdList::Create(file));

    // The threads only count failures, and the result is checked once after they have ended.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // COM is initialised per thread, so each worker needs its own call, paired with
            // CoUninitialize at its end.
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            // The items are shared and still unresolved when the threads start, so the first round
            // lets several threads meet in the first resolution of the same item. The later rounds
            // read what is already there and must get the same answers.
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < items.size(); ++i) {
                    if (items[i]->IsInvalid() || items[i]->Name() != L"f" + std::to_wstring(i) + L".txt" ||
                        !items[i]->ShellItem() || items[i]->Depth() < 3)
                        ++failures;
                }
            CoUninitialize();
        });
    }
    // The threads use items and failures by reference, so they have to finish before the counter
    // is read and before these locals go out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The list keeps each folder's find data on the way to the file, and the temporary folder's changes
    // whenever another program makes or removes a folder in it: the path and the file's own element are what
    // must match a fresh parse.
    for (size_t i = 0; i < items.size(); ++i) {
        OwnedPidl fresh = ShellParse(files[i]);
        PCIDLIST_ABSOLUTE resolved = items[i]->WindowsPointer();
        EXPECT_EQ(platform::PathFromIdList(resolved), platform::PathFromIdList(fresh.Absolute()));
        EXPECT_EQ(OwnedPidl::ElementCount(resolved), fresh.Count());
        // ILFindLastID returns a pointer into the given list, so both lists must stay alive during
        // the comparison; fresh and the item hold them until the end of the round.
        EXPECT_TRUE(OwnedPidl::BinaryEqual(ILFindLastID(resolved), ILFindLastID(fresh.Absolute())));
    }
}
