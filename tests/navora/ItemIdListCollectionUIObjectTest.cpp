// The shell objects of item collections on real files and folders the test makes: the data object read back
// by the pack's readers, DragQueryFileW and the item-list format; collections made from data objects and
// shell-item arrays; the desktop's menu over items of different drives, its class keys and callback; bad
// input and references left behind.
#include "classlib/Classes.h"
#include "classlib/Exceptions.h"
#include "navora/Navora.DesktopFolder.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.ShellControlHelper.h"
#include "navora/Navora.h"
#include "platform/MemoryDataObject.h"
#include "platform/ShellNamespace.h"
#include "platform/UniqueAny.h"
#include "platform/Pidl.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using navora::IItemIdListPtr;
using navora::TItemIdListCollection;
using navora::TItemIdListComparison;
using navora::TKivItemIdList;
using platform::ComPtr;

namespace {

// Release returns the count that is left, so after the extra AddRef it gives the count as it was.
// The tests compare it before and after a scope to see that nothing in it kept the object.
ULONG RefCountOf(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// The names of a data object's CF_HDROP as DragQueryFileW reads them.
std::vector<std::wstring> DragQueryFiles(IDataObject* pDataObject)
{
    std::vector<std::wstring> names;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // On failure the list stays empty, so the caller's comparison with the expected names fails
    // instead of reading an unset medium.
    if (FAILED(pDataObject->GetData(&format, &medium)))
        return names;
    auto drop = static_cast<HDROP>(medium.hGlobal);
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Without a buffer the call returns the length without the terminating null. The second
        // call is told size() + 1, since it writes the null too: for a name of 5 characters it
        // writes 6, the last onto the string's own terminator.
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
        DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size() + 1));
        names.push_back(name);
    }
    // The medium belongs to the caller after GetData; the names are copies and outlive it.
    ReleaseStgMedium(&medium);
    return names;
}

std::vector<std::wstring> PathsOf(const std::vector<platform::OwnedPidl>& pLists)
{
    std::vector<std::wstring> paths;
    for (const platform::OwnedPidl& list : pLists)
        paths.push_back(TKivItemIdList::Create(list.Get(), navora::TItemIdListOwnership::iloCopyMemory)->Path());
    return paths;
}

ComPtr<IDataObject> DataObjectOf(TItemIdListCollection* pCollection)
{
    ComPtr<IUnknown> object = pCollection->GetUIObject(IID_IDataObject);
    return object.As<IDataObject>();
}

// b.TXT differs from a.txt in the case of its extension, c.doc has another one and sub has none;
// the menu's class names depend on this. 1.txt and 2.txt lie in different subfolders, so a set
// with both has no single parent folder.
class CollectionUIObjectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fA = fTemp.MakeFile(L"a.txt", "a").wstring();
        fB = fTemp.MakeFile(L"b.TXT", "b").wstring();
        fDoc = fTemp.MakeFile(L"c.doc", "c").wstring();
        fSub = fTemp.MakeFolder(L"sub").wstring();
        fDeep1 = fTemp.MakeFile(L"x\\one\\1.txt", "1").wstring();
        fDeep2 = fTemp.MakeFile(L"y\\2.txt", "2").wstring();
    }
    IItemIdListPtr Item(const std::wstring& pPath) { return TKivItemIdList::Create(pPath); }
    ComPtr<TItemIdListCollection> Collection(const std::vector<std::wstring>& pPaths)
    {
        auto collection = platform::MakeCom<TItemIdListCollection>();
        for (const std::wstring& path : pPaths)
            collection->Add(path);
        return collection;
    }
    // A fixed drive other than the temporary folder's, when the system has one.
    std::wstring OtherDrive()
    {
        // D is the last letter tried. With the temporary folder on C: and fixed drives D: and E:,
        // the result is E:\, the first one met from the end.
        for (wchar_t letter = L'Z'; letter > L'C'; --letter) {
            std::wstring root = std::wstring(1, letter) + L":\\";
            if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED && towupper(fTemp.Str()[0]) != letter)
                return root;
        }
        return {};
    }

    testsupport::TempFolder fTemp;
    std::wstring fA, fB, fDoc, fSub, fDeep1, fDeep2;
};

} // namespace

TEST_F(CollectionUIObjectFixture, DataObjectOfOneFolderReadsBackEverywhere)
{
    const std::vector<std::wstring> paths = {fA, fB, fSub, fDoc};
    auto collection = Collection(paths);
    ComPtr<IDataObject> data = DataObjectOf(collection.Get());
    ASSERT_TRUE(data);
    // The drop-file block and the item lists are separate formats of the one object, so each has
    // to name the same paths in the same order, with the upper case of b.TXT kept.
    EXPECT_EQ(navora::GetFileNamesFromDataObject(data.Get()), paths);
    EXPECT_EQ(DragQueryFiles(data.Get()), paths);
    EXPECT_EQ(PathsOf(navora::GetItemIdListsFromDataObject(data.Get())), paths);

    // A collection made from that data object holds the same items in the same order.
    auto back = platform::MakeCom<TItemIdListCollection>(data.Get());
    ASSERT_EQ(back->Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(back->GetItem(i)->Equals(collection->GetItem(i).Get(), TItemIdListComparison::ilcExact)) << i;

    // The same items relative to a base folder give the same data object.
    ComPtr<IShellFolder> base;
    ASSERT_HRESULT_SUCCEEDED(Item(fTemp.Str())->QueryInterface(IID_IShellFolder, base.PutVoid()));
    auto relative = platform::MakeCom<TItemIdListCollection>(base.Get());
    for (const wchar_t* name : {L"a.txt", L"b.TXT", L"sub", L"c.doc"})
        relative->Add(std::wstring(name));
    // Depth 1 shows that the items are held relative to the base; the full paths read back below
    // must therefore come from joining them to it.
    ASSERT_EQ(relative->GetItem(0)->Depth(), 1);
    ComPtr<IDataObject> relativeData = DataObjectOf(relative.Get());
    ASSERT_TRUE(relativeData);
    EXPECT_EQ(DragQueryFiles(relativeData.Get()), paths);

    // The helper makes the same from a list of paths; a path that names nothing gives no data object.
    classlib::TStringList list;
    for (const std::wstring& path : paths)
        list.Add(path);
    ComPtr<IDataObject> helperData = navora::TShellControlHelper::GetDataObjectForMultiFiles(list);
    ASSERT_TRUE(helperData);
    EXPECT_EQ(navora::GetFileNamesFromDataObject(helperData.Get()), paths);
    classlib::TStringList missing;
    missing.Add(fTemp.Str() + L"\\nothing\\here.txt");
    EXPECT_FALSE(navora::TShellControlHelper::GetDataObjectForMultiFiles(missing));
    // An empty list gives no object and no exception, unlike GetUIObject on an empty collection,
    // which throws.
    EXPECT_FALSE(navora::TShellControlHelper::GetDataObjectForMultiFiles(classlib::TStringList()));
}

TEST_F(CollectionUIObjectFixture, ItemsOfSeveralFoldersAndDrives)
{
    // Deep files of two subfolders: the temporary folder is the common one.
    const std::vector<std::wstring> deep = {fDeep1, fA, fDeep2};
    // The collection is a temporary and is gone after this line, so the data object must live on
    // its own. a.txt stands between the deep files, so the names must not come back grouped by
    // folder.
    ComPtr<IDataObject> data = DataObjectOf(Collection(deep).Get());
    ASSERT_TRUE(data);
    EXPECT_EQ(DragQueryFiles(data.Get()), deep);
    EXPECT_EQ(PathsOf(navora::GetItemIdListsFromDataObject(data.Get())), deep);
    auto back = platform::MakeCom<TItemIdListCollection>(data.Get());
    ASSERT_EQ(back->Count(), 3);
    EXPECT_EQ(back->GetItem(0)->Path(), fDeep1);

    std::wstring other = OtherDrive();
    if (other.empty())
        GTEST_SKIP() << "no second fixed drive";
    // Items of two drives: their menu is the desktop's, their data object still names both.
    auto drives = Collection({fA, other});
    ComPtr<IUnknown> menuObject = drives->GetUIObject(IID_IContextMenu);
    ComPtr<IContextMenu> menu = menuObject.As<IContextMenu>();
    ASSERT_TRUE(menu);
    platform::UniqueMenu popup(CreatePopupMenu());
    // Command ids may run from 1 to 0x7FFF. On success the result also carries a number derived
    // from the ids used, so it is tested for success and not for S_OK.
    HRESULT hr = menu->QueryContextMenu(popup.Get(), 0, 1, 0x7FFF, CMF_NORMAL);
    ASSERT_HRESULT_SUCCEEDED(hr);
    EXPECT_GT(GetMenuItemCount(popup.Get()), 0);
    ComPtr<IDataObject> drivesData = DataObjectOf(drives.Get());
    ASSERT_TRUE(drivesData);
    EXPECT_EQ(PathsOf(navora::GetItemIdListsFromDataObject(drivesData.Get())), (std::vector<std::wstring>{fA, other}));
}

TEST_F(CollectionUIObjectFixture, DesktopDataObjectAndFolder)
{
    std::vector<IItemIdListPtr> items = {Item(fA), Item(fDeep1), Item(fSub)};
    const std::vector<std::wstring> paths = {fA, fDeep1, fSub};
    ComPtr<IDataObject> data = navora::CreateDesktopDataObject(items);
    ASSERT_TRUE(data);
    // The drop-file block carries the display paths; the item lists stay the desktop-rooted ones.
    EXPECT_EQ(navora::GetFileNamesFromDataObject(data.Get()), paths);
    EXPECT_EQ(DragQueryFiles(data.Get()), paths);
    EXPECT_EQ(PathsOf(navora::GetItemIdListsFromDataObject(data.Get())), paths);

    // The inner scope releases the folder and the answer it gave, so the same count at its end
    // shows that the folder gives back its reference to data.
    const ULONG before = RefCountOf(data.Get());
    {
        auto folder = platform::MakeCom<navora::TKivDesktopFolder, IShellFolder>(data.Get());
        // Asked for a data object of any items, the folder answers the one it holds.
        ComPtr<IDataObject> answered;
        // A null child shows that the folder answers without looking at the items it is asked
        // about.
        PCUITEMID_CHILD none = nullptr;
        ASSERT_HRESULT_SUCCEEDED(folder->GetUIObjectOf(nullptr, 1, &none, IID_IDataObject, nullptr, answered.PutVoid()));
        EXPECT_EQ(answered.Get(), data.Get());
        // Everything else is the desktop's.
        STRRET name{};
        // The full list from the desktop is passed as if it were a child. The desktop is the root,
        // so such a list is relative to it, and the parsing name is the file's full path.
        platform::OwnedPidl list = platform::OwnedPidl::Clone(items[0]->WindowsPointer());
        ASSERT_HRESULT_SUCCEEDED(
            folder->GetDisplayNameOf(reinterpret_cast<PCUITEMID_CHILD>(list.Get()), SHGDN_FORPARSING, &name));
        EXPECT_EQ(platform::StrRetToString(name), fA);
        // Without a data object it passes the request on as well.
        auto plain = platform::MakeCom<navora::TKivDesktopFolder, IShellFolder>(nullptr);
        ComPtr<IDataObject> own;
        PCUITEMID_CHILD child = reinterpret_cast<PCUITEMID_CHILD>(list.Get());
        // The desktop may refuse this list; the test only rules out that an object given here is
        // the one the other folder holds.
        if (SUCCEEDED(plain->GetUIObjectOf(nullptr, 1, &child, IID_IDataObject, nullptr, own.PutVoid()))) {
            EXPECT_NE(own.Get(), data.Get());
        }
    }
    EXPECT_EQ(RefCountOf(data.Get()), before);
}

TEST_F(CollectionUIObjectFixture, DesktopMenuClassNamesAndCallback)
{
    // The file name has no dot, but its folder x.y has. Taking everything after the last dot of
    // the path would give .y\plain as an extension.
    const std::wstring dotted = fTemp.MakeFile(L"x.y\\plain", "p").wstring();
    auto items = [this](std::initializer_list<std::wstring> paths) {
        std::vector<IItemIdListPtr> list;
        for (const std::wstring& path : paths)
            list.push_back(Item(path));
        return list;
    };
    // Each expected list starts with * and ends with AllFilesystemObjects; the extensions between
    // are what changes. With windows8OrLater one appears only if the items agree on it: a.txt and
    // b.TXT give .txt, a.txt and c.doc give none. Otherwise each extension is listed once, in
    // lower case and sorted: a.txt, c.doc, b.TXT and the folder give .doc, .txt.
    struct Case {
        const char* name;
        std::vector<IItemIdListPtr> items;
        bool windows8OrLater;
        std::vector<std::wstring> expected;
    } cases[] = {
        {"one extension in any case", items({fA, fB}), true, {L"*", L".txt", L"AllFilesystemObjects"}},
        {"one item", items({fDoc}), true, {L"*", L".doc", L"AllFilesystemObjects"}},
        {"two extensions", items({fA, fDoc}), true, {L"*", L"AllFilesystemObjects"}},
        {"no extension", items({fSub, fSub}), true, {L"*", L"AllFilesystemObjects"}},
        {"dot in a folder name", items({dotted}), true, {L"*", L"AllFilesystemObjects"}},
        {"before Windows 8, each extension once", items({fA, fDoc, fB, fSub}), false,
         {L"*", L".doc", L".txt", L"AllFilesystemObjects"}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(navora::DesktopMenuClassNames(testCase.items, testCase.windows8OrLater), testCase.expected);
    }

    // The numbers next to the answered ones are in the table too: 0, 3 and 11 get E_NOTIMPL, so a
    // test for a range would not do. The callback is given null pointers and must answer by the
    // message alone.
    const struct {
        UINT message;
        HRESULT expected;
    } answers[] = {{1, S_OK}, {10, S_OK}, {17, S_OK}, {2, S_FALSE}, {3, E_NOTIMPL}, {0, E_NOTIMPL}, {11, E_NOTIMPL}};
    for (const auto& answer : answers)
        EXPECT_EQ(navora::DesktopMenuCallback(nullptr, nullptr, nullptr, answer.message, 0, 0), answer.expected)
            << answer.message;
}

TEST(DesktopMenu, AtMostSixteenClassKeysInNameOrder)
{
    // Twenty extensions of the test's own; every second one names a program identifier.
    const std::wstring programId = L"KivCollectionTest.ProgId";
    platform::UniqueRegKey program;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, programId.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              program.Put(), nullptr),
              ERROR_SUCCESS);
    // This key is never created, so it must be passed over without using up one of the 16 places.
    // That is why keys[i] below belongs to names[i + 1].
    std::vector<std::wstring> names = {L".kivtest-missing"};
    for (int i = 0; i < 20; ++i) {
        // Starting at 100 keeps the number at three digits, so the order by name is also the order
        // by number, .kivtest100 to .kivtest119.
        std::wstring name = L".kivtest" + std::to_wstring(100 + i);
        platform::UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Put(),
                                  nullptr),
                  ERROR_SUCCESS);
        // The default value of an extension key can name a program identifier. With an odd i it
        // does, and the key to open is then the one of the program, not of the extension.
        std::wstring value = i % 2 ? programId : L"";
        RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        // Marker holds the key's own name, so that an open handle can be traced to the name it
        // came from.
        RegSetValueExW(key.Get(), L"Marker", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
        names.push_back(name);
    }
    {
        std::vector<platform::UniqueRegKey> keys = navora::OpenDesktopMenuClassKeys(names);
        ASSERT_EQ(keys.size(), 16u);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            wchar_t marker[64] = {};
            // RegGetValueW takes the size of the buffer here and overwrites it with the size of
            // the data, so it is set anew for each key.
            DWORD size = sizeof(marker);
            LSTATUS status = RegGetValueW(keys[i].Get(), nullptr, L"Marker", RRF_RT_REG_SZ, nullptr, marker, &size);
            // keys[0] comes from .kivtest100 and reads that name back. keys[1] comes from
            // .kivtest101, which leads to the program's key, so reading Marker fails.
            if (i % 2) // the program identifier's key has no marker
                EXPECT_NE(status, ERROR_SUCCESS) << i;
            else
                EXPECT_EQ(std::wstring(marker), names[i + 1]) << i;
        }
    }
    for (std::size_t i = 1; i < names.size(); ++i)
        RegDeleteTreeW(HKEY_CLASSES_ROOT, names[i].c_str());
    program.Reset();
    RegDeleteTreeW(HKEY_CLASSES_ROOT, programId.c_str());
}

TEST_F(CollectionUIObjectFixture, BadInputAndReferences)
{
    // Empty, and only invalid items: nothing the shell could be asked about.
    auto empty = platform::MakeCom<TItemIdListCollection>();
    // EXPECT_THROW cannot look at the message, so the exception is caught here; ADD_FAILURE is
    // reached only if nothing was thrown. Another type of exception leaves the test body and fails
    // it as well.
    try {
        empty->GetUIObject(IID_IDataObject);
        ADD_FAILURE() << "no error";
    } catch (const classlib::EInvalidOpException& e) {
        EXPECT_EQ(e.Message(), L"There are no valid Shell ItemIdList in the TItemIdListCollection");
    }
    // Only invalid items: a shell failure with the same text, which a drag source takes as "no drag".
    auto invalidOnly = Collection({fTemp.Str() + L"\\missing.txt"});
    // The text is the same as for the empty collection, so a caller tells the two apart by the
    // type of the exception.
    try {
        invalidOnly->GetUIObject(IID_IContextMenu);
        ADD_FAILURE() << "no error";
    } catch (const navora::ENavoraError& e) {
        EXPECT_EQ(e.Message(), L"There are no valid Shell ItemIdList in the TItemIdListCollection");
    }

    // An invalid item among valid ones is left out.
    auto mixed = Collection({fA, fTemp.Str() + L"\\missing.txt", fB});
    ComPtr<IDataObject> data = DataObjectOf(mixed.Get());
    ASSERT_TRUE(data);
    EXPECT_EQ(DragQueryFiles(data.Get()), (std::vector<std::wstring>{fA, fB}));

    // The shell's refusal is raised with its code.
    try {
        // a.txt and b.txt are valid, so this error comes from asking for an interface the shell
        // does not give for them, and it carries a code.
        mixed->GetUIObject(IID_IPersistFolder2);
        ADD_FAILURE() << "no error";
    } catch (const navora::ENavoraError& e) {
        EXPECT_NE(e.ErrorCode(), 0u);
    }

    // Data objects without the item-list format, or with a block that lies, give empty collections.
    auto noFormat = platform::MakeCom<platform::MemoryDataObject, IDataObject>();
    // A missing format and a null data object are no errors: the constructor leaves the collection
    // empty.
    EXPECT_EQ(platform::MakeCom<TItemIdListCollection>(noFormat.Get())->Count(), 0);
    EXPECT_EQ(platform::MakeCom<TItemIdListCollection>(static_cast<IDataObject*>(nullptr))->Count(), 0);
    // The words are laid out as the shell's item-list block: the count of items, the byte offset
    // of the parent list, one offset per item, then the lists. Each word is 4 bytes, so with one
    // item the offsets end at byte 12. The lambda returns how many items the collection accepts.
    auto lying = [](std::vector<std::uint32_t> words) {
        auto object = platform::MakeCom<platform::MemoryDataObject>();
        std::size_t size = words.size() * sizeof(std::uint32_t);
        platform::UniqueHGlobal block(GlobalAlloc(GMEM_MOVEABLE, size));
        // The lock view is a temporary, so the block is unlocked again at the end of this
        // statement, before the object gets it.
        std::memcpy(platform::GlobalLockView<>(block.Get()).Get(), words.data(), size);
        object->Put(navora::ShellIdListArrayFormat(), block.Get());
        return platform::MakeCom<TItemIdListCollection>(static_cast<IDataObject*>(object.Get()))->Count();
    };
    // A million items need 4,000,008 bytes for the count and offsets alone, but the block has 20.
    EXPECT_EQ(lying({1000000, 12, 14, 0, 0}), 0) << "count beyond the block";
    // The block has 16 bytes; the parent list at 12 is in it, the child at 4000 is not.
    EXPECT_EQ(lying({1, 12, 4000, 0}), 0) << "offset beyond the block";
    // In little-endian order the bytes from 12 on are 00 04 00 00, so the parent list begins with
    // an entry of 0x0400 = 1024 bytes in a block of 16.
    EXPECT_EQ(lying({1, 12, 14, 0x00000400}), 0) << "list that runs past the block";
    EXPECT_EQ(lying({0, 8}), 0) << "no items";
    // A list that starts with a zero size is empty. The parent at 12 and the child at 16 both are,
    // and together they name the desktop itself, which counts as one item.
    EXPECT_EQ(lying({1, 12, 16, 0, 0}), 1) << "the desktop's own list for the parent and an empty child";

    // A collection made from a shell-item array; what it made and handed out holds no reference afterwards.
    IItemIdListPtr a = Item(fA);
    const ULONG before = RefCountOf(a.Get());
    {
        PCIDLIST_ABSOLUTE lists[] = {a->WindowsPointer(), Item(fB)->WindowsPointer()};
        ComPtr<IShellItemArray> array;
        ASSERT_HRESULT_SUCCEEDED(SHCreateShellItemArrayFromIDLists(1, lists, array.Put()));
        auto fromArray = platform::MakeCom<TItemIdListCollection>(array.Get());
        ASSERT_EQ(fromArray->Count(), 1);
        EXPECT_EQ(fromArray->GetItem(0)->Path(), fA);
        // From here the collection holds a, and its data object and menu may hold it too. All of
        // them end with the scope, so the count must be back at its old value, whatever was kept
        // for reuse in between.
        auto holder = platform::MakeCom<TItemIdListCollection>();
        holder->Add(a.Get());
        ComPtr<IDataObject> held = DataObjectOf(holder.Get());
        ComPtr<IUnknown> menu = holder->GetUIObject(IID_IContextMenu);
        EXPECT_TRUE(menu);
    }
    EXPECT_EQ(RefCountOf(a.Get()), before);
}

TEST_F(CollectionUIObjectFixture, TenThousandItemsInTwoFolders)
{
    constexpr int kPerFolder = 5000;
    auto collection = platform::MakeCom<TItemIdListCollection>();
    std::vector<std::wstring> paths;
    for (const wchar_t* name : {L"first", L"second"}) {
        std::filesystem::path dir = fTemp.MakeFolder(name);
        for (int i = 0; i < kPerFolder; ++i) {
            std::wstring path = (dir / (L"f" + std::to_wstring(i) + L".txt")).wstring();
            platform::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
            ASSERT_TRUE(file);
        }
        // Items as a selection holds them: the folder's own children (parsing 5,000 paths one by one in a
        // folder this size is slow under Wine).
        ComPtr<IShellFolder> folder;
        ASSERT_HRESULT_SUCCEEDED(Item(dir.wstring())->QueryInterface(IID_IShellFolder, folder.PutVoid()));
        ComPtr<IEnumIDList> children;
        // S_FALSE would also count as success but may come without an enumerator, so exactly S_OK
        // is required.
        ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, children.Put()), S_OK);
        PITEMID_CHILD child = nullptr;
        while (children->Next(1, &child, nullptr) == S_OK) {
            // Next allocates each child and leaves it to the caller. owned frees it at the end of
            // the round, so child may still be used for the name below.
            platform::OwnedPidl owned = platform::OwnedPidl::Adopt(reinterpret_cast<PIDLIST_RELATIVE>(child));
            collection->Add(TKivItemIdList::Create(folder.Get(), owned.Get()).Get());
            // The expected paths are collected in the order of the enumeration, which need not be
            // f0, f1, f2. Both flags together give the name within the folder in its parsing form,
            // with the extension even if the user hides extensions.
            paths.push_back((dir / platform::FolderDisplayNameOf(folder.Get(), child, SHGDN_INFOLDER | SHGDN_FORPARSING))
                                .wstring());
        }
    }
    ASSERT_EQ(collection->Count(), 2 * kPerFolder);
    ComPtr<IDataObject> data = DataObjectOf(collection.Get());
    ASSERT_TRUE(data);
    EXPECT_EQ(navora::GetFileNamesFromDataObject(data.Get()), paths);
    EXPECT_EQ(DragQueryFiles(data.Get()).size(), paths.size());
    auto back = platform::MakeCom<TItemIdListCollection>(data.Get());
    ASSERT_EQ(back->Count(), 2 * kPerFolder);
    // Index 5000 is the first item of the second folder and 9999 the last of all, the places where
    // a wrong parent or a cut-off list would show.
    EXPECT_EQ(back->GetItem(kPerFolder)->Path(), paths[kPerFolder]);
    EXPECT_EQ(back->GetItem(2 * kPerFolder - 1)->Path(), paths.back());
}

TEST_F(CollectionUIObjectFixture, NavigatorMultiObjects)
{
    navora::TNavora navigator;
    navigator.SetFolder(fTemp.Str());
    EXPECT_THROW(navigator.GetUIObject(IID_IDataObject), classlib::EInvalidOpException);
    navora::IItemIdListCollectionPtr multi = navigator.MultiObjects();
    ASSERT_TRUE(multi);
    EXPECT_EQ(navigator.MultiObjects().Get(), multi.Get()) << "made once";
    // Names are relative to the navigator's folder.
    multi->Add(std::wstring(L"a.txt"));
    multi->Add(std::wstring(L"c.doc"));
    EXPECT_EQ(multi->GetItem(0)->Depth(), 1);
    // The navigator takes the items from the collection that MultiObjects gave out, which is why
    // names added to multi appear here.
    ComPtr<IDataObject> data = navigator.GetUIObject(IID_IDataObject).As<IDataObject>();
    ASSERT_TRUE(data);
    EXPECT_EQ(DragQueryFiles(data.Get()), (std::vector<std::wstring>{fA, fDoc}));
    // Another folder drops the selection.
    navigator.SetFolder(fSub);
    // multi still holds the old collection, so its address cannot be used again and different
    // pointers really mean a new collection.
    EXPECT_NE(navigator.MultiObjects().Get(), multi.Get());
    EXPECT_EQ(navigator.MultiObjects()->Count(), 0);
}

TEST_F(CollectionUIObjectFixture, DataObjectListsItsFormatsAndKeepsWhatIsSetOnIt)
{
    const std::vector<std::wstring> paths = {fA, fB, fDeep1};
    auto collection = Collection(paths);
    ComPtr<IDataObject> data = DataObjectOf(collection.Get());
    ASSERT_TRUE(data);
    // The item lists first, as they are before anything else was asked of the shell.
    EXPECT_EQ(PathsOf(navora::GetItemIdListsFromDataObject(data.Get())), paths);
    const CLIPFORMAT preferred = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT));
    platform::UniqueHGlobal block(GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD)));
    ASSERT_TRUE(block);
    *static_cast<DWORD*>(GlobalLock(block.Get())) = DROPEFFECT_MOVE;
    GlobalUnlock(block.Get());
    FORMATETC format{preferred, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block.Get();
    // FALSE leaves the block with the caller, where UniqueHGlobal frees it; the data object has to
    // keep a copy.
    ASSERT_HRESULT_SUCCEEDED(data->SetData(&format, &medium, FALSE));

    std::vector<CLIPFORMAT> listed;
    ComPtr<IEnumFORMATETC> formats;
    ASSERT_HRESULT_SUCCEEDED(data->EnumFormatEtc(DATADIR_GET, formats.Put()));
    FORMATETC next;
    while (formats->Next(1, &next, nullptr) == S_OK) {
        // ptd, when set, was allocated for the caller, who has to free it.
        const platform::TaskMem<DVTARGETDEVICE> device(next.ptd);
        listed.push_back(next.cfFormat);
    }
    // Exactly one entry is expected: the format set from outside must be listed, and the item-list
    // and drop-file formats must not appear twice.
    for (CLIPFORMAT expected : {navora::ShellIdListArrayFormat(), static_cast<CLIPFORMAT>(CF_HDROP), preferred})
        EXPECT_EQ(std::count(listed.begin(), listed.end(), expected), 1) << expected;

    EXPECT_EQ(DragQueryFiles(data.Get()), paths);
    EXPECT_EQ(PathsOf(navora::GetItemIdListsFromDataObject(data.Get())), paths);
    STGMEDIUM back{};
    ASSERT_HRESULT_SUCCEEDED(data->GetData(&format, &back));
    EXPECT_EQ(*static_cast<DWORD*>(GlobalLock(back.hGlobal)), static_cast<DWORD>(DROPEFFECT_MOVE));
    GlobalUnlock(back.hGlobal);
    ReleaseStgMedium(&back);
}

// Asking again for an object of an unchanged collection reuses its copy of the items; every kind of change
// must reach the next object.
TEST_F(CollectionUIObjectFixture, AChangedCollectionGivesTheNextObjectItsNewItems)
{
    auto collection = Collection({fA, fB});
    EXPECT_EQ(DragQueryFiles(DataObjectOf(collection.Get()).Get()), (std::vector<std::wstring>{fA, fB}));
    ASSERT_TRUE(collection->GetUIObject(IID_IContextMenu));
    collection->Add(fDoc);
    EXPECT_EQ(DragQueryFiles(DataObjectOf(collection.Get()).Get()), (std::vector<std::wstring>{fA, fB, fDoc}));
    // Assign has to drop the three old items from the kept copy as well as bring in the new one.
    collection->Assign(std::vector<IItemIdListPtr>{Item(fSub)});
    EXPECT_EQ(DragQueryFiles(DataObjectOf(collection.Get()).Get()), (std::vector<std::wstring>{fSub}));
    auto other = Collection({fA});
    collection->Add(other.Get());
    EXPECT_EQ(DragQueryFiles(DataObjectOf(collection.Get()).Get()), (std::vector<std::wstring>{fSub, fA}));
    collection->Clear();
    // After Clear the old copy must not be served: the request fails as for a collection that was
    // empty from the start.
    EXPECT_THROW(collection->GetUIObject(IID_IContextMenu), classlib::EInvalidOpException);
}
