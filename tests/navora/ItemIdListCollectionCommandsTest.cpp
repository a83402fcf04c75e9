// Commands on item collections with real files and folders the test makes: the shell item array and its
// enumerator, the collection's enumerator, permanent deletion, the share contract, the collection's own
// context menu, the clipboard text of several items, and empty collections. Live arrays and item
// references are counted for leaks.
#include "classlib/Exceptions.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.ShellItemArray.h"
#include "navora/Navora.ShellServices.h"
#include "platform/Pidl.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace navora;

namespace {

// Release returns the count left after undoing the AddRef, so the object's count ends as it began.
// The number is good only for comparing moments at which the same holders exist.
ULONG References(IUnknown* pObject)
{
    pObject->AddRef();
    return pObject->Release();
}

// Gives an empty text on failure, so a comparison with a real path fails instead of reading a null
// pointer. The item itself must not be null.
std::wstring ShellItemPath(IShellItem* pItem)
{
    platform::TaskString name;
    if (FAILED(pItem->GetDisplayName(SIGDN_FILESYSPATH, name.Put())))
        return {};
    return name.Get();
}

// Gives an empty text both when the clipboard cannot be opened and when it holds no text.
std::wstring ClipboardText()
{
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT))
        if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Copied while locked, because the memory belongs to the clipboard and may go once it
            // is closed.
            text = chars;
            GlobalUnlock(data);
        }
    CloseClipboard();
    return text;
}

// A failed query is reported here and leaves the pointer null, so callers that go on to use it
// should assert it first.
platform::ComPtr<IShellItemArray> ShellItemArrayOf(IItemIdListCollection* pCollection)
{
    platform::ComPtr<IShellItemArray> array;
    EXPECT_HRESULT_SUCCEEDED(pCollection->QueryInterface(IID_IShellItemArray, array.PutVoid()));
    return array;
}

// Gives each test five real files and checks afterwards that no shell item array outlived it.
// TearDown runs when the locals of the test body are gone, so arrays held there do not count as
// leaks.
class CollectionCommandsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const wchar_t* name : {L"one.txt", L"two.txt", L"three.txt", L"four.txt", L"five.txt"})
            fPaths.push_back(fTemp.MakeFile(name, "x").wstring());
        // The count is compared with this start value and not with zero, so arrays alive before
        // the test do not matter.
        fArraysBefore = TShellItemArray::LiveInstances();
    }
    void TearDown() override { EXPECT_EQ(TShellItemArray::LiveInstances(), fArraysBefore) << "arrays leaked"; }
    // Adds the paths in the given order, keeping duplicates and paths that do not exist; several
    // tests depend on both.
    IItemIdListCollectionPtr Collection(const std::vector<std::wstring>& pPaths)
    {
        IItemIdListCollectionPtr collection = TItemIdListCollection::Create();
        for (const std::wstring& path : pPaths)
            collection->Add(path);
        return collection;
    }

    testsupport::TempFolder fTemp;
    // In the order of creation: 0 is one.txt, 1 two.txt, 2 three.txt, 3 four.txt and 4 five.txt.
    std::vector<std::wstring> fPaths;
    long fArraysBefore = 0;
};

// Tests that use the system clipboard run one at a time.
class CollectionCommandsClipboard : public CollectionCommandsFixture {};

// Restores the platform's share and property sheet when a test is done.
struct HandlerScope {
    // A handler set by a test may capture its locals by reference, so it must not stay in place
    // for the next test.
    ~HandlerScope()
    {
        SetShareHandler({});
        SetMultiFilePropertiesHandler({});
    }
};

} // namespace

TEST_F(CollectionCommandsFixture, ShellItemArrayEnumeratesInOrder)
{
    IItemIdListCollectionPtr collection = Collection(fPaths);
    IItemIdListPtr first = collection->GetItem(0);
    // Taken before any array exists. The block below ends the life of the arrays, enumerators and
    // items, so the count afterwards must be the same again.
    ULONG firstReferences = References(first.Get());
    {
        platform::ComPtr<IShellItemArray> array = ShellItemArrayOf(collection.Get());
        ASSERT_TRUE(array);
        EXPECT_NE(array.Get(), ShellItemArrayOf(collection.Get()).Get()) << "a new array per request";
        DWORD count = 0;
        ASSERT_HRESULT_SUCCEEDED(array->GetCount(&count));
        EXPECT_EQ(count, 5u);
        platform::ComPtr<IShellItem> third;
        ASSERT_HRESULT_SUCCEEDED(array->GetItemAt(2, third.Put()));
        EXPECT_EQ(ShellItemPath(third.Get()), fPaths[2]);

        platform::ComPtr<IEnumShellItems> items;
        ASSERT_HRESULT_SUCCEEDED(array->EnumItems(items.Put()));
        // Raw pointers, because Next hands out references that the caller owns. Each one is
        // adopted below, which releases it without another AddRef.
        IShellItem* got[5] = {};
        // Starts at a value no call can return, so an untouched output shows.
        ULONG fetched = 99;
        EXPECT_EQ(items->Next(2, got, &fetched), S_OK);
        EXPECT_EQ(fetched, 2u);
        for (ULONG index = 0; index < fetched; ++index)
            platform::ComPtr<IShellItem>::Adopt(got[index]);
        // Five asked, three left: three with S_OK, then S_FALSE.
        EXPECT_EQ(items->Next(5, got, &fetched), S_OK);
        // Stops the test on a wrong count, since the loop would otherwise adopt pointers that were
        // not handed out.
        ASSERT_EQ(fetched, 3u);
        for (ULONG index = 0; index < fetched; ++index) {
            auto item = platform::ComPtr<IShellItem>::Adopt(got[index]);
            // Two items were consumed before, so the first of these is fPaths[2].
            EXPECT_EQ(ShellItemPath(item.Get()), fPaths[2 + index]);
        }
        EXPECT_EQ(items->Next(5, got, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
        EXPECT_EQ(items->Next(0, got, &fetched), S_FALSE);

        // The enumerator shares the array's position; Skip, Reset and Clone.
        EXPECT_EQ(items->Reset(), S_OK);
        // From the start, skipping four leaves index 4, the last file. A null count pointer is
        // accepted when one item is asked for.
        EXPECT_EQ(items->Skip(4), S_OK);
        EXPECT_EQ(items->Next(1, got, nullptr), S_OK);
        EXPECT_EQ(ShellItemPath(platform::ComPtr<IShellItem>::Adopt(got[0]).Get()), fPaths[4]);
        // The position is 5 here. Added in 32 bits, 5 + 0xFFFFFFFF would wrap to 4 and offer the
        // last item again; the next call shows that it stays at the end.
        EXPECT_EQ(items->Skip(0xFFFFFFFFu), S_OK);
        EXPECT_EQ(items->Next(1, got, nullptr), S_FALSE);
        platform::ComPtr<IEnumShellItems> clone;
        // The source stands at its end, yet the clone starts at the first item: it does not take
        // over the position.
        ASSERT_HRESULT_SUCCEEDED(items->Clone(clone.Put()));
        EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
        EXPECT_EQ(ShellItemPath(platform::ComPtr<IShellItem>::Adopt(got[0]).Get()), fPaths[0]);

        // What the array does not answer itself goes to the system array.
        SFGAOF attributes = 0;
        // With SIATTRIBFLAGS_AND a bit remains only if every item has it, and all five are real
        // files.
        EXPECT_HRESULT_SUCCEEDED(array->GetAttributes(SIATTRIBFLAGS_AND, SFGAO_FILESYSTEM, &attributes));
        EXPECT_EQ(attributes, static_cast<SFGAOF>(SFGAO_FILESYSTEM));
    }
    // Equal counts show that neither the array nor its enumerators kept a reference to the item.
    EXPECT_EQ(References(first.Get()), firstReferences);
}

TEST_F(CollectionCommandsFixture, ShellItemArraySkipsInvalidItemsAndMakesRelativeItemsAbsolute)
{
    // A missing file is consumed but not returned, and the system array leaves it out.
    IItemIdListCollectionPtr collection = Collection({fPaths[0], fTemp.Str() + L"\\missing.txt", fPaths[1]});
    platform::ComPtr<IShellItemArray> array = ShellItemArrayOf(collection.Get());
    platform::ComPtr<IEnumShellItems> items;
    ASSERT_HRESULT_SUCCEEDED(array->EnumItems(items.Put()));
    IShellItem* got[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(items->Next(3, got, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(ShellItemPath(platform::ComPtr<IShellItem>::Adopt(got[0]).Get()), fPaths[0]);
    EXPECT_EQ(ShellItemPath(platform::ComPtr<IShellItem>::Adopt(got[1]).Get()), fPaths[1]);
    // Two asked: the first two positions are consumed, of which only the valid one comes back.
    ASSERT_EQ(items->Reset(), S_OK);
    EXPECT_EQ(items->Next(2, got, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(ShellItemPath(platform::ComPtr<IShellItem>::Adopt(got[0]).Get()), fPaths[0]);
    EXPECT_EQ(items->Next(2, got, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(ShellItemPath(platform::ComPtr<IShellItem>::Adopt(got[0]).Get()), fPaths[1]);
    DWORD count = 0;
    EXPECT_HRESULT_SUCCEEDED(array->GetCount(&count));
    EXPECT_EQ(count, 2u);

    // Items of a base folder are handed out as the folder's children, not as Desktop children.
    platform::ComPtr<IShellFolder> base;
    ASSERT_HRESULT_SUCCEEDED(TKivItemIdList::Create(fTemp.Str())->QueryInterface(IID_IShellFolder, base.PutVoid()));
    IItemIdListCollectionPtr relative = TItemIdListCollection::Create(base.Get());
    relative->Add(L"two.txt");
    ASSERT_EQ(relative->GetItem(0)->Depth(), 1);
    array = ShellItemArrayOf(relative.Get());
    platform::ComPtr<IShellItem> item;
    ASSERT_HRESULT_SUCCEEDED(array->GetItemAt(0, item.Put()));
    EXPECT_EQ(ShellItemPath(item.Get()), fPaths[1]);

    // Nothing valid: no system array, so the array answers an empty count and fails what needs one.
    IItemIdListCollectionPtr invalid = Collection({fTemp.Str() + L"\\gone.txt"});
    array = ShellItemArrayOf(invalid.Get());
    EXPECT_HRESULT_SUCCEEDED(array->GetCount(&count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(array->GetItemAt(0, item.Put()), E_FAIL);
    EXPECT_EQ(TShellItemArray::PidlArrayToShellItemArray({invalid->GetItem(0)}).Get(), nullptr);
}

TEST_F(CollectionCommandsFixture, EmptyCollectionsDoNothingOrSayWhy)
{
    IItemIdListCollectionPtr collection = TItemIdListCollection::Create();
    // No command runs on nothing.
    for (TShellAction action : {TShellAction::saDeleteNoUndo, TShellAction::saCopyPath, TShellAction::saProperties,
                                TShellAction::saOpen})
        EXPECT_NO_THROW(collection->InvokeCommand(TShellCommand(action)));
    EXPECT_NO_THROW(collection->InvokeCommand(std::wstring(L"Windows.ModernShare")));
    int seen = 0;
    for (const IItemIdListPtr& item : collection->GetEnumerator())
        seen += item ? 1 : 0;
    EXPECT_EQ(seen, 0);

    // The shell asks for the array: the argument error ("Missing source files") comes back as a result.
    platform::ComPtr<IShellItemArray> array;
    EXPECT_EQ(collection->QueryInterface(IID_IShellItemArray, array.PutVoid()), E_INVALIDARG);
    EXPECT_FALSE(array);
    try {
        TShellItemArray::Create({});
        ADD_FAILURE() << "no assertion";
    } catch (const classlib::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), L"An empty array cannot be uased with TShellItemArray");
        EXPECT_EQ(e.Source(), L"Navora");
    }
}

TEST_F(CollectionCommandsFixture, EnumeratorWalksASnapshotInIndexOrder)
{
    // The same file is added twice to show that the walk neither merges duplicates nor sorts.
    IItemIdListCollectionPtr collection = Collection({fPaths[2], fPaths[0], fPaths[2]});
    // Taken before Clear, so the walk must hold its own references to the items.
    TItemIdListEnumerator enumerator = collection->GetEnumerator();
    // There is no current item before the first MoveNext, nor after the one that returns false.
    EXPECT_FALSE(enumerator.Current());
    collection->Clear(); // later changes do not disturb a running walk
    std::vector<std::wstring> walked;
    while (enumerator.MoveNext())
        walked.push_back(enumerator.Current()->Path());
    EXPECT_EQ(walked, (std::vector<std::wstring>{fPaths[2], fPaths[0], fPaths[2]}));
    EXPECT_FALSE(enumerator.Current());

    collection->Add(fPaths[4]);
    collection->Add(fPaths[3]);
    walked.clear();
    for (const IItemIdListPtr& item : collection->GetEnumerator())
        walked.push_back(item->Path());
    EXPECT_EQ(walked, (std::vector<std::wstring>{fPaths[4], fPaths[3]}));
}

TEST_F(CollectionCommandsFixture, DeleteNoUndoDeletesEveryItemForGood)
{
    // A folder with content, so the delete has to take the tree and not only an empty folder.
    std::wstring folder = fTemp.MakeFolder(L"sub").wstring();
    fTemp.MakeFile(L"sub\\inner.txt", "i");
    IItemIdListCollectionPtr collection = Collection({fPaths[0], fPaths[1], folder});
    TShellCommand command = TShellCommand::Create(TShellAction::saDeleteNoUndo);
    // Ask for no confirmation and no display, as nobody is there to answer a dialog during a test
    // run.
    command.OperationOptions.Include(TOperationOption::soNoConfirmation).Include(TOperationOption::soSilent);
    collection->InvokeCommand(command);
    for (const std::wstring& path : {fPaths[0], fPaths[1], folder})
        EXPECT_FALSE(std::filesystem::exists(path)) << std::string(path.begin(), path.end());
    EXPECT_TRUE(std::filesystem::exists(fPaths[2]));

    // An item that is gone raises, and nothing else is deleted.
    collection = Collection({fPaths[2], fPaths[0]});
    // fPaths[0] was deleted above. fPaths[2] comes first in the collection and still survives, so
    // the error is raised before the first deletion.
    EXPECT_THROW(collection->InvokeCommand(command), ENavoraError);
    EXPECT_TRUE(std::filesystem::exists(fPaths[2]));
}

TEST_F(CollectionCommandsFixture, ShareTitlesTheFirstItemAndCountsTheOthers)
{
    HandlerScope restore;
    std::vector<TSharingContract> shared;
    // Keeps a copy of each contract and ignores the second argument.
    SetShareHandler([&](const TSharingContract& pContract, const std::function<void()>&) { shared.push_back(pContract); });
    IItemIdListCollectionPtr collection = Collection({fPaths[0], fPaths[1], fPaths[2]});
    // Written in small letters here and with capitals below; both must reach the handler.
    collection->InvokeCommand(std::wstring(L"windows.modernshare"));
    ASSERT_EQ(shared.size(), 1u);
    // Refers into the vector, so it must not be used after the next share, whose push_back may
    // move the elements.
    const TSharingContract& contract = shared[0];
    // The number counts the items besides the first: 3 - 1 = 2.
    EXPECT_EQ(contract.DataTitle, collection->GetItem(0)->Name() + L" & 2 elements");
    EXPECT_EQ(contract.Files, (std::vector<std::wstring>{fPaths[0], fPaths[1], fPaths[2]}));
    EXPECT_EQ(contract.Description, L"Files");
    EXPECT_EQ(contract.DataText, L" ");
    // Ties the test to the file name of the test program; renaming the program changes the
    // expected text.
    EXPECT_EQ(contract.ApplicationName, L"navora_tests.exe");

    collection = Collection({fPaths[3], fPaths[4]});
    collection->InvokeCommand(TShellCommand(L"Windows.ModernShare"));
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[1].DataTitle, collection->GetItem(0)->Name() + L" & 1 elements");
}

TEST_F(CollectionCommandsFixture, OwnContextMenuOffersDeleteAndRunsActionVerbs)
{
    IItemIdListCollectionPtr collection = Collection({fPaths[0], fPaths[1]});
    auto menu = collection.As<IContextMenu>();
    ASSERT_TRUE(menu);
    // The verb is a menu offset packed into the pointer, not text; 0 means the first entry the
    // menu added.
    CMINVOKECOMMANDINFO byNumber{sizeof(CMINVOKECOMMANDINFO), 0, nullptr, MAKEINTRESOURCEA(0), nullptr, nullptr,
                                 SW_SHOWNORMAL, 0, nullptr};
    EXPECT_EQ(menu->InvokeCommand(&byNumber), E_FAIL) << "no entry before the menu was filled";

    platform::UniqueMenu popup(CreatePopupMenu());
    AppendMenuW(popup.Get(), MF_STRING, 1, L"first");
    AppendMenuW(popup.Get(), MF_STRING, 2, L"last");
    // Inserts at position 1, between the two entries, with identifiers from 100 to 200.
    HRESULT hr = menu->QueryContextMenu(popup.Get(), 1, 100, 200, CMF_NORMAL);
    EXPECT_TRUE(SUCCEEDED(hr));
    // The code part of the result is the highest offset used plus one, here 0 + 1, which tells the
    // caller where free identifiers begin.
    EXPECT_EQ(HRESULT_CODE(hr), 1) << "one identifier used";
    ASSERT_EQ(GetMenuItemCount(popup.Get()), 3);
    // Offset 0 becomes identifier 100 + 0.
    EXPECT_EQ(GetMenuItemID(popup.Get(), 1), 100u);
    wchar_t text[64] = {};
    GetMenuStringW(popup.Get(), 1, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(text), ShellActionCaption(TShellAction::saDelete, true));

    wchar_t verb[16] = {};
    // The interface passes wide text through a CHAR pointer; the size counts characters, not
    // bytes.
    EXPECT_EQ(menu->GetCommandString(0, GCS_VERBW, nullptr, reinterpret_cast<CHAR*>(verb), 16), S_OK);
    EXPECT_EQ(std::wstring(verb), L"DELETE");
    // Three characters hold two letters and the null: the verb is cut short and still reported as
    // S_OK.
    EXPECT_EQ(menu->GetCommandString(0, GCS_VERBW, nullptr, reinterpret_cast<CHAR*>(verb), 3), S_OK);
    EXPECT_EQ(std::wstring(verb), L"DE");
    // Only offset 0 has a verb, and only in its wide form; the other offset and the narrow form
    // fail.
    EXPECT_EQ(menu->GetCommandString(1, GCS_VERBW, nullptr, reinterpret_cast<CHAR*>(verb), 16), E_FAIL);
    EXPECT_EQ(menu->GetCommandString(0, GCS_VERBA, nullptr, reinterpret_cast<CHAR*>(verb), 16), E_FAIL);

    // Filling the menu made just one offset valid, so 1 is still refused.
    byNumber.lpVerb = MAKEINTRESOURCEA(1);
    EXPECT_EQ(menu->InvokeCommand(&byNumber), E_FAIL);
    CMINVOKECOMMANDINFO byText = byNumber;
    byText.lpVerb = "no such verb";
    EXPECT_EQ(menu->InvokeCommand(&byText), E_FAIL);

    // The entry on an empty collection: the delete runs on nothing and succeeds.
    IItemIdListCollectionPtr empty = TItemIdListCollection::Create();
    auto emptyMenu = empty.As<IContextMenu>();
    // The identifiers start at 1 here, but the command is still called by offset 0.
    emptyMenu->QueryContextMenu(popup.Get(), 0, 1, 10, CMF_NORMAL);
    byNumber.lpVerb = MAKEINTRESOURCEA(0);
    EXPECT_EQ(emptyMenu->InvokeCommand(&byNumber), S_OK);
    // One reference is held by the variable and one through the menu, so the calls above left none
    // behind.
    EXPECT_EQ(References(collection.Get()), 2u) << "the menu holds the collection once";
}

TEST_F(CollectionCommandsFixture, OwnContextMenuAnswersAnyExceptionAsAResult)
{
    // Whatever the command raises reaches the shell as a failure, never as an exception.
    HandlerScope restore;
    IItemIdListCollectionPtr collection = Collection({fPaths[0], fPaths[1]});
    auto menu = collection.As<IContextMenu>();
    CMINVOKECOMMANDINFO properties{sizeof(CMINVOKECOMMANDINFO), 0, nullptr, "properties", nullptr, nullptr,
                                   SW_SHOWNORMAL, 0, nullptr};
    struct Case {
        const char* name;
        std::function<void()> raise;
        HRESULT expected;
    };
    const Case cases[] = {
        {"standard library", [] { throw std::runtime_error("sheet"); }, E_UNEXPECTED},
        {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"shell error", [] { RaiseWin32(ERROR_ACCESS_DENIED); }, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int shown = 0;
        SetMultiFilePropertiesHandler([&](IDataObject*) -> HRESULT {
            ++shown;
            c.raise();
            return S_OK;
        });
        EXPECT_EQ(menu->InvokeCommand(&properties), c.expected);
        EXPECT_EQ(shown, 1);
    }
    SetMultiFilePropertiesHandler([](IDataObject*) { return S_OK; });
    EXPECT_EQ(menu->InvokeCommand(&properties), S_OK);
}

TEST_F(CollectionCommandsFixture, CommandsOfOneItemRunOnTheItem)
{
    // One item runs its own command: the item's refusal to rename comes through unchanged.
    IItemIdListCollectionPtr collection = Collection({fPaths[0]});
    EXPECT_THROW(collection->InvokeCommand(TShellAction::saRename), classlib::ENotSupportedException);
    // One item deleted for good through the item itself.
    TShellCommand command = TShellCommand::Create(TShellAction::saDeleteNoUndo);
    // Unlike the test with several items, this sets no operation options on the command.
    collection->InvokeCommand(command);
    EXPECT_FALSE(std::filesystem::exists(fPaths[0]));
}

TEST_F(CollectionCommandsClipboard, CopyPathOfSeveralItems)
{
    IItemIdListCollectionPtr collection = Collection({fPaths[0], fPaths[1]});
    collection->InvokeCommand(TShellAction::saCopyPath);
    EXPECT_EQ(ClipboardText(),
              collection->GetItem(0)->DisplayPath() + L"\r\n" + collection->GetItem(1)->DisplayPath() + L"\r\n");

    // The own menu runs a verb of any action, wide form first.
    SetClipboardText(L"before");
    collection = Collection({fPaths[2], fPaths[3]});
    auto menu = collection.As<IContextMenu>();
    CMINVOKECOMMANDINFOEX info{};
    info.cbSize = sizeof(info);
    info.fMask = CMIC_MASK_UNICODE;
    info.lpVerb = "no such verb";
    info.lpVerbW = L"COPYPATH";
    info.nShow = SW_SHOWNORMAL;
    EXPECT_EQ(menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info)), S_OK);
    EXPECT_EQ(ClipboardText(), collection->ToString());
}
