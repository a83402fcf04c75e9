// Folder walks of this layer go through the installed shell enumerator: display paths are matched against
// the names it gives, a folder it cannot read ends the walk, and a program that links the pack has the
// navigator installed.
#include "shell/Kiv.Shell.Enumerator.h"
#include "shell/KivItemIdList.h"

#include "classlib/Exceptions.h"
#include "support/FakeShellEnumerator.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <set>

using navora::IItemIdListPtr;
using navora::TItemIdListComparison;
using navora::TItemIdListDisplayNameFormat;
using navora::TKivItemIdList;
using navora::TKivShellFolder;
using testsupport::FakeShellFolders;

namespace {

IItemIdListPtr ThisPc()
{
    return TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
}

std::wstring ThisPcName()
{
    return ThisPc()->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
}

class ShellEnumeratorWalk : public ::testing::Test {
protected:
    ShellEnumeratorWalk()
        : fFolder(TKivItemIdList::Create(fTemp.MakeFolder(L"real folder").wstring())),
          fFile(TKivItemIdList::Create(fTemp.MakeFile(L"real folder\\real.txt").wstring()))
    {
        fFake.Add(ThisPc(), {fFolder, L"", L"Fake Folder", L""});
    }

    testsupport::TempFolder fTemp;
    IItemIdListPtr fFolder;
    IItemIdListPtr fFile;
    FakeShellFolders fFake;
};

// Each of the enumerator's names finds the object; the shell's own name of the file is never asked for,
// since the shell's parser would find it by itself.
TEST_F(ShellEnumeratorWalk, EachNameTheEnumeratorGivesFindsTheObject)
{
    struct Case {
        const wchar_t* label;
        testsupport::FakeShellObject object;
    };
    const Case cases[] = {
        {L"in-folder name", {fFile, L"", L"alias", L""}},
        {L"object name", {fFile, L"alias", L"", L""}},
        {L"normal name", {fFile, L"", L"", L"alias"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(classlib::ToUtf8(c.label));
        FakeShellFolders fake;
        fake.Add(ThisPc(), {fFolder, L"", L"Fake Folder", L""});
        fake.Add(fFolder, {TKivItemIdList::Create(fTemp.Str()), L"decoy", L"decoy", L"decoy"});
        fake.Add(fFolder, c.object);
        IItemIdListPtr parsed = TKivItemIdList::Parse(ThisPcName() + L"\\Fake Folder\\ALIAS");
        ASSERT_FALSE(parsed->IsInvalid());
        EXPECT_TRUE(parsed->Equals(fFile.Get(), TItemIdListComparison::ilcExact));
    }
}

TEST_F(ShellEnumeratorWalk, ANameNoObjectCarriesGivesAnInvalidItem)
{
    fFake.Add(fFolder, {fFile, L"alias", L"alias", L"alias"});
    const std::wstring text = ThisPcName() + L"\\Fake Folder\\other";
    IItemIdListPtr parsed = TKivItemIdList::Parse(text);
    EXPECT_TRUE(parsed->IsInvalid());
    EXPECT_EQ(parsed->Path(), text);
}

// Without a window the walk shows no dialogs; with one it lets the shell ask. A folder that cannot be read
// ends the walk.
TEST_F(ShellEnumeratorWalk, UnreadableFolderEndsTheWalkAndDialogsShowOnlyWithAWindow)
{
    fFake.FailOn(fFolder);
    const std::wstring text = ThisPcName() + L"\\Fake Folder\\alias";
    EXPECT_TRUE(TKivItemIdList::Parse(text)->IsInvalid());
    EXPECT_TRUE(TKivItemIdList::Parse(text, GetDesktopWindow())->IsInvalid());
    ASSERT_EQ(fFake.showErrorMessages.size(), 2u);
    EXPECT_FALSE(fFake.showErrorMessages[0]);
    EXPECT_TRUE(fFake.showErrorMessages[1]);
    ASSERT_FALSE(fFake.foldersRead.empty());
    EXPECT_TRUE(fFake.foldersRead.back()->Equals(fFolder.Get(), TItemIdListComparison::ilcExact));
}

TEST(ShellEnumerator, WithoutAnEnumeratorTheWalkRaisesAndParsingGivesAnInvalidItem)
{
    navora::TKivShellEnumeratorFactory installed = navora::SetShellEnumeratorFactory(nullptr);
    EXPECT_THROW(navora::CreateShellEnumerator(), classlib::EInvalidOpException);
    EXPECT_TRUE(TKivItemIdList::Parse(ThisPcName() + L"\\nothing here")->IsInvalid());
    navora::SetShellEnumeratorFactory(std::move(installed));
}

// A program that links the pack has the navigator installed: it lists a real folder's files.
TEST(ShellEnumerator, ThePackInstallsTheNavigator)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"one.txt");
    temp.MakeFile(L"two.txt");
    std::unique_ptr<navora::IKivShellEnumerator> enumerator = navora::CreateShellEnumerator();
    enumerator->SetShowErrorMessages(false);
    enumerator->SetFolderIdList(TKivItemIdList::Create(temp.Str()));
    std::set<std::wstring> names;
    while (enumerator->Next()) {
        names.insert(enumerator->ObjectName());
        EXPECT_EQ(enumerator->AbsoluteItemIdList()->Path(), temp.Str() + L"\\" + enumerator->ObjectName());
    }
    EXPECT_EQ(names, (std::set<std::wstring>{L"one.txt", L"two.txt"}));
}

} // namespace
