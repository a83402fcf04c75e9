// Item collections on real files and folders the test makes: adding items, paths (absolute, "\*", relative to
// a base folder) and strings, their texts, the common parent of items across folders and drives, and bad input.
#include "classlib/Classes.h"
#include "classlib/Exceptions.h"
#include "coupling/KivShellChangeNotifier.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using navora::IItemIdListPtr;
using navora::TItemIdListCollection;
using navora::TItemIdListComparison;
using navora::TKivItemIdList;

namespace {

class ItemIdListCollectionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fA = fTemp.MakeFile(L"a.txt", "a").wstring();
        fB = fTemp.MakeFile(L"b.txt", "b").wstring();
        fDeep1 = fTemp.MakeFile(L"x\\one\\1.txt", "1").wstring();
        fDeep2 = fTemp.MakeFile(L"y\\2.txt", "2").wstring();
        fX = (fTemp.Path() / L"x").wstring();
    }
    IItemIdListPtr Item(const std::wstring& pPath) { return TKivItemIdList::Create(pPath); }

    testsupport::TempFolder fTemp;
    std::wstring fA, fB, fDeep1, fDeep2, fX;
};

} // namespace

TEST_F(ItemIdListCollectionFixture, ItemsPathsAndStringsInOrder)
{
    auto collection = platform::MakeCom<TItemIdListCollection>();
    // The smart pointer is a temporary that ends with this statement, so the collection must hold
    // the item itself for GetItem(0) to work below.
    collection->Add(Item(fA).Get());
    collection->Add(fB);
    collection->Add(fX + L"\\*"); // the folder itself
    classlib::TStringList paths;
    paths.Add(fDeep1);
    paths.Add(fA); // duplicates are kept
    collection->AddStrings(paths);
    ASSERT_EQ(collection->Count(), 5);
    // x\* comes back as the plain path of x, and fA stands at both ends because equal paths are
    // neither merged nor sorted.
    const std::wstring expected[] = {fA, fB, fX, fDeep1, fA};
    std::wstring lines;
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(collection->GetItem(index)->Path(), expected[index]) << index;
        lines += collection->GetItem(index)->DisplayPath() + L"\r\n"; // every line ends with CR LF
    }
    EXPECT_EQ(collection->ToString(), lines);
    classlib::TStringList copied;
    // The string list gets display paths, one entry per item and without the line ends of
    // ToString; entry 3 is the deep file.
    collection->CopyTo(copied);
    ASSERT_EQ(copied.Count(), 5);
    EXPECT_EQ(copied.Strings(3), collection->GetItem(3)->DisplayPath());

    // Another collection in its order, and a collection added to itself once.
    auto other = platform::MakeCom<TItemIdListCollection>();
    other->Add(fDeep2);
    // The five items follow fDeep2, so index 1 here is index 0 there. The pointers are compared
    // because the items are shared, not cloned.
    other->Add(collection.Get());
    EXPECT_EQ(other->Count(), 6);
    EXPECT_EQ(other->GetItem(1).Get(), collection->GetItem(0).Get());
    // Adding to itself must stop at the six items present at the start; a loop that followed the
    // growing count would never end.
    other->Add(other.Get());
    EXPECT_EQ(other->Count(), 12);

    // Assign replaces.
    paths.Clear();
    paths.Add(fDeep2);
    collection->Assign(paths);
    ASSERT_EQ(collection->Count(), 1);
    EXPECT_EQ(collection->GetItem(0)->Path(), fDeep2);
    collection->Assign(std::vector<IItemIdListPtr>{Item(fA), Item(fB)});
    EXPECT_EQ(collection->Count(), 2);
    // An empty collection has no lines, so its text has no CR LF either. It has no common
    // ancestor, but counts as having the same parent since no item contradicts it.
    collection->Clear();
    EXPECT_EQ(collection->Count(), 0);
    EXPECT_EQ(collection->ToString(), L"");
    EXPECT_FALSE(collection->GetLongestCommonAncestor());
    EXPECT_TRUE(collection->HaveSameParent());
}

TEST_F(ItemIdListCollectionFixture, BadInputGivesClearErrors)
{
    auto collection = platform::MakeCom<TItemIdListCollection>();
    // A bare nullptr could match several overloads of Add; the casts choose the item one here and
    // the collection one next.
    EXPECT_THROW(collection->Add(static_cast<navora::IItemIdList*>(nullptr)), classlib::EArgumentNilException);
    EXPECT_THROW(collection->Add(static_cast<navora::IItemIdListCollection*>(nullptr)),
                 classlib::EArgumentNilException);
    // The null stands after a valid item, and the count of 0 below shows that the failed call
    // leaves no half-filled list.
    EXPECT_THROW(collection->Assign(std::vector<IItemIdListPtr>{Item(fA), nullptr}), classlib::EArgumentNilException);
    EXPECT_EQ(collection->Count(), 0);
    // A path that does not exist is kept as an (invalid) item, as the item model keeps it.
    collection->Add(fTemp.Str() + L"\\missing\\nothing.txt");
    ASSERT_EQ(collection->Count(), 1);
    EXPECT_TRUE(collection->GetItem(0)->IsInvalid());
    EXPECT_THROW(collection->GetItem(1), classlib::EArgumentOutOfRangeException);
    EXPECT_THROW(collection->GetItem(-1), classlib::EArgumentOutOfRangeException);

    EXPECT_THROW(collection->GetUIObject(IID_IDataObject), navora::ENavoraError); // no valid item
    // One invalid item runs the command itself, and the item refuses.
    EXPECT_THROW(collection->InvokeCommand(std::wstring(L"open")), navora::ENavoraError);
    platform::ComPtr<navora::ICommandInvokable> invokable;
    EXPECT_HRESULT_SUCCEEDED(collection->QueryInterface(__uuidof(navora::ICommandInvokable),
                                                        reinterpret_cast<void**>(invokable.Put())));
}

TEST_F(ItemIdListCollectionFixture, PathsRelativeToABaseFolder)
{
    platform::ComPtr<IShellFolder> base;
    ASSERT_HRESULT_SUCCEEDED(
        Item(fTemp.Str())->QueryInterface(IID_IShellFolder, reinterpret_cast<void**>(base.Put())));
    auto collection = platform::MakeCom<TItemIdListCollection>(base.Get());
    // The bare names are resolved against the base folder, so each item is just its own child
    // entry and Depth is 1 instead of the number of levels from the desktop.
    collection->Add(L"a.txt");
    collection->Add(L"b.txt");
    ASSERT_EQ(collection->Count(), 2);
    EXPECT_EQ(collection->GetItem(0)->Depth(), 1);
    EXPECT_TRUE(collection->HaveSameParent());
    // A drive path stays absolute even with a base folder.
    collection->Add(fDeep1);
    EXPECT_EQ(collection->GetItem(2)->Path(), fDeep1);
    EXPECT_FALSE(collection->HaveSameParent());
}

TEST_F(ItemIdListCollectionFixture, CommonAncestorAndSameParent)
{
    IItemIdListPtr temp = Item(fTemp.Str());
    IItemIdListPtr desktop = TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_DESKTOP, false);
    IItemIdListPtr thisPC = TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_DRIVES, false);
    // Another drive than the temporary folder's, when the system has one.
    std::wstring otherDrive;
    for (wchar_t letter = L'Z'; letter > L'C' && otherDrive.empty(); --letter) {
        std::wstring root = std::wstring(1, letter) + L":\\";
        if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED && towupper(fTemp.Str()[0]) != letter)
            otherDrive = root;
    }
    // The ancestor lies strictly above the items: a.txt alone gives its folder, and x with its own
    // 1.txt gives the temporary folder, not x, in whichever order they are added. The desktop has
    // nothing above it and is its own answer. sameParent asks for more than a common ancestor:
    // a.txt and 1.txt share the temporary folder, but only a.txt lies directly in it.
    struct Case {
        const char* name;
        std::vector<std::wstring> paths;
        IItemIdListPtr ancestor;
        bool sameParent;
    } cases[] = {
        {"one file", {fA}, temp, true},
        {"files of one folder", {fA, fB}, temp, true},
        {"a file and a folder's deep file", {fA, fDeep1}, temp, false},
        {"deep files of two subfolders", {fDeep1, fDeep2}, temp, false},
        {"a folder and its own file", {fX, fDeep1}, temp, false},
        {"a deep file first", {fDeep1, fX}, temp, false},
        {"the Desktop and a file", {L"", fA}, desktop, false},
    };
    for (Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto collection = platform::MakeCom<TItemIdListCollection>();
        for (const std::wstring& path : testCase.paths)
            collection->Add(path.empty() ? desktop.Get() : Item(path).Get());
        IItemIdListPtr ancestor = collection->GetLongestCommonAncestor();
        ASSERT_TRUE(ancestor);
        EXPECT_TRUE(ancestor->Equals(testCase.ancestor.Get(), TItemIdListComparison::ilcDisplay))
            << ancestor->DisplayPath();
        EXPECT_EQ(collection->HaveSameParent(), testCase.sameParent);
    }
    if (!otherDrive.empty()) {
        SCOPED_TRACE("two drives");
        auto collection = platform::MakeCom<TItemIdListCollection>();
        collection->Add(fA);
        collection->Add(otherDrive);
        // Starts false so that only the call can make it true. It speaks of the items, a file and
        // a drive root, and not of the ancestor: This PC is no file-system folder.
        bool allFileSystem = false;
        IItemIdListPtr ancestor = collection->GetLongestCommonAncestor(allFileSystem);
        EXPECT_TRUE(ancestor->Equals(thisPC.Get(), TItemIdListComparison::ilcDisplay));
        EXPECT_TRUE(allFileSystem);
    }
}

TEST_F(ItemIdListCollectionFixture, CopyToANotifierRegistersEveryItemAbsoluteWithItsSettings)
{
    platform::ComPtr<IShellFolder> base;
    ASSERT_HRESULT_SUCCEEDED(Item(fX)->QueryInterface(IID_IShellFolder, base.PutVoid()));
    auto collection = platform::MakeCom<TItemIdListCollection>(base.Get());
    collection->Add(fA);
    collection->Add(L"one"); // relative to the base folder
    collection->Add(fTemp.Str() + L"\\gone"); // invalid: the notifier ignores it
    ASSERT_EQ(collection->GetItem(1)->Depth(), 1);

    navora::TKivShellChangeNotifier notifier(true);
    // Both settings are made before CopyTo, so the details read back for each registered item must
    // carry them.
    notifier.SetRecursive(false);
    const navora::TNotificationEvents filter{navora::TNotificationEvent::neFileCreate};
    notifier.SetEventFilter(filter);
    collection->CopyTo(notifier);
    EXPECT_EQ(notifier.Count(), 2);
    // Both lookups use absolute items. The second item was added as just "one", so it is found
    // only if CopyTo joined it to the base folder x first.
    for (const std::wstring& path : {fA, fX + L"\\one"}) {
        SCOPED_TRACE(classlib::ToUtf8(path));
        navora::TNotificationDetails details;
        ASSERT_TRUE(notifier.GetDetails(Item(path).Get(), details));
        EXPECT_FALSE(details.Recursive);
        EXPECT_EQ(details.EventFilter, filter);
    }
}
