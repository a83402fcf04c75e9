// Commands of item collections that go through the shell's objects for all items together: the property
// sheet and the clipboard copy through the data object, a verb through the common context menu, and the
// platform's share, on real files the test makes.
#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.ShellServices.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"
#include "support/TempFolder.h"
#include "support/ShellObjects.h"

#include <gtest/gtest.h>

#include <ole2.h>
#include <shlobj.h>

#include <string>
#include <vector>

using namespace navora;

namespace {

class CollectionShellObjectsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fOne = fTemp.MakeFile(L"one.txt", "1").wstring();
        fTwo = fTemp.MakeFile(L"two words.txt", "2").wstring();
    }
    void TearDown() override
    {
        SetShareHandler({});
        SetMultiFilePropertiesHandler({});
    }
    IItemIdListCollectionPtr Collection(const std::vector<std::wstring>& pPaths)
    {
        IItemIdListCollectionPtr collection = TItemIdListCollection::Create();
        for (const std::wstring& path : pPaths)
            collection->Add(path);
        return collection;
    }

    testsupport::TempFolder fTemp;
    std::wstring fOne, fTwo;
};

// Tests that use the system clipboard run one at a time.
class CollectionShellObjectsClipboard : public CollectionShellObjectsFixture {};

} // namespace

TEST_F(CollectionShellObjectsFixture, OneItemShowsTheMultiFileSheetOfTheCollectionsDataObject)
{
    std::vector<std::vector<std::wstring>> shown;
    SetMultiFilePropertiesHandler([&](IDataObject* pData) {
        shown.push_back(GetFileNamesFromDataObject(pData));
        return S_OK;
    });
    Collection({fOne})->InvokeCommand(TShellAction::saProperties);
    ASSERT_EQ(shown.size(), 1u) << "one item takes the collection-wide path";
    EXPECT_EQ(shown[0], (std::vector<std::wstring>{fOne}));
    Collection({fOne, fTwo})->InvokeCommand(TShellAction::saProperties);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (std::vector<std::wstring>{fOne, fTwo}));

    // A sheet that fails is raised.
    SetMultiFilePropertiesHandler([](IDataObject*) { return E_ACCESSDENIED; });
    EXPECT_THROW(Collection({fOne, fTwo})->InvokeCommand(TShellAction::saProperties), ENavoraError);
}

TEST_F(CollectionShellObjectsFixture, PlatformShareWithoutAShareDialogSaysSo)
{
    IItemIdListCollectionPtr collection = Collection({fOne, fTwo});
    bool platformShareRan = false;
    SetShareHandler([&](const TSharingContract&, const std::function<void()>& pPlatformShare) {
        platformShareRan = true;
        pPlatformShare();
    });
    try {
        collection->InvokeCommand(std::wstring(L"Windows.ModernShare"));
        // A system with a share entry in its menus shows its dialog.
    } catch (const ENavoraError& e) {
        EXPECT_EQ(e.Message().rfind(L"The system share dialog is not available for these items: ", 0), 0u)
            << std::string(e.Message().begin(), e.Message().end());
    }
    EXPECT_TRUE(platformShareRan);
}

TEST_F(CollectionShellObjectsClipboard, CopyAndCutOfSeveralItems)
{
    // Copy puts the collection's data object on the clipboard.
    Collection({fOne, fTwo})->InvokeCommand(TShellAction::saCopy);
    platform::ComPtr<IDataObject> copied = testsupport::ClipboardDataObject();
    ASSERT_TRUE(copied);
    EXPECT_EQ(GetFileNamesFromDataObject(copied.Get()), (std::vector<std::wstring>{fOne, fTwo}));
    copied.Reset();

    // Cut runs through the items' common context menu and marks the files to be moved.
    Collection({fTwo, fOne})->InvokeCommand(TShellAction::saCut);
    platform::ComPtr<IDataObject> cut = testsupport::ClipboardDataObject();
    ASSERT_TRUE(cut);
    EXPECT_EQ(GetFileNamesFromDataObject(cut.Get()), (std::vector<std::wstring>{fTwo, fOne}));
    EXPECT_EQ(testsupport::PreferredDropEffect(cut.Get()), static_cast<DWORD>(DROPEFFECT_MOVE));
    OleSetClipboard(nullptr);
}
