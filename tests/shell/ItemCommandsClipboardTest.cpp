// The context-menu runner on real shell menus: copy and cut put the files on the clipboard.
#include "shell/ContextMenuCommand.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"

#include "classlib/Exceptions.h"
#include "platform/UniqueAny.h"
#include "shell/NavoraErrors.h"
#include "support/TempFolder.h"
#include "support/ShellObjects.h"

#include <gtest/gtest.h>

#include <ole2.h>
#include <shlobj.h>

#include <thread>

using namespace navora;

// Each command gets its own menu, and the result is read back from the clipboard's data object, so
// the whole route from menu to clipboard is checked.
TEST(ItemCommandsClipboard, CopyAndCutPutTheFilesOnTheClipboard)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"one.txt", "1");
    temp.MakeFile(L"two words.txt", "2");
    std::vector<std::wstring> expected{temp.Str() + L"\\one.txt", temp.Str() + L"\\two words.txt"};

    auto menu = testsupport::ShellUIObject<IContextMenu>(temp.Str(), {L"one.txt", L"two words.txt"});
    ASSERT_TRUE(menu);
    RunContextMenuCommand(menu.Get(), TShellAction::saCopy, nullptr);
    auto copied = testsupport::ClipboardDataObject();
    ASSERT_TRUE(copied);
    EXPECT_EQ(GetFileNamesFromDataObject(copied.Get()), expected);
    EXPECT_TRUE(ClipboardHasFiles());
    // A bit test, because the preferred effect is a set of flags: copy may be joined with link,
    // but move must not be among them.
    EXPECT_FALSE(testsupport::PreferredDropEffect(copied.Get()) & DROPEFFECT_MOVE);

    auto cutMenu = testsupport::ShellUIObject<IContextMenu>(temp.Str(), {L"one.txt"});
    ASSERT_TRUE(cutMenu);
    RunContextMenuCommand(cutMenu.Get(), TShellCommand(L"cut"), nullptr);
    auto cut = testsupport::ClipboardDataObject();
    ASSERT_TRUE(cut);
    EXPECT_EQ(GetFileNamesFromDataObject(cut.Get()), (std::vector<std::wstring>{expected[0]}));
    EXPECT_EQ(testsupport::PreferredDropEffect(cut.Get()), static_cast<DWORD>(DROPEFFECT_MOVE));
    // Cut only marks the files: they are still there.
    EXPECT_NE(GetFileAttributesW(expected[0].c_str()), INVALID_FILE_ATTRIBUTES);
    // Emptying the clipboard drops the data object before the folder behind its files goes out of
    // scope.
    OleSetClipboard(nullptr);
}

TEST(ItemCommandsClipboard, CutAndCopyRefuseOtherThreads)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"file.txt");
    auto menu = testsupport::ShellUIObject<IContextMenu>(temp.Str(), {L"file.txt"});
    ASSERT_TRUE(menu);
    for (TShellAction action : {TShellAction::saCopy, TShellAction::saCut}) {
        // Both stay empty when nothing is raised, so the comparisons below also fail if the
        // command runs through on the worker.
        std::wstring message, source;
        // The exception is caught inside the thread, since one that left the thread function would
        // end the process.
        std::thread worker([&] {
            try {
                RunContextMenuCommand(menu.Get(), action, nullptr);
            } catch (const classlib::EAssertionFailed& e) {
                message = e.Message();
                source = e.Source();
            }
        });
        worker.join();
        EXPECT_EQ(message, kCutCopyMainThreadMessage);
        EXPECT_EQ(source, L"KivItemIdList");
    }
}

TEST(ItemCommandsClipboard, UnknownVerbsRaiseTheShellsError)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"file.txt");
    auto menu = testsupport::ShellUIObject<IContextMenu>(temp.Str(), {L"file.txt"});
    ASSERT_TRUE(menu);
    EXPECT_THROW(RunContextMenuCommand(menu.Get(), TShellCommand(L"no-such-verb"), nullptr), ENavoraError);
}

TEST(ItemCommandsClipboard, TextOnTheClipboard)
{
    // The blank after the escape is needed: a hex escape takes every hex digit that follows, so
    // without it the letters "acce" would be swallowed too.
    std::wstring text = L"C:\\some path\\with \x00e9 accent";
    SetClipboardText(text);
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::wstring read;
    // The handle belongs to the clipboard and is not freed here; the view ends with the if
    // statement, so the memory is unlocked before CloseClipboard.
    if (platform::GlobalLockView<const wchar_t> view(GetClipboardData(CF_UNICODETEXT)); view)
        read = view.Get();
    CloseClipboard();
    EXPECT_EQ(read, text);
}

TEST(ItemCommandsClipboard, ItemCommandsFillTheClipboard)
{
    testsupport::TempFolder temp;
    auto file = temp.MakeFile(L"item.txt", "i");
    platform::OwnedPidl pidl = platform::OwnedPidl::Adopt(ILCreateFromPathW(file.wstring().c_str()));
    // Detach hands the ID list to the item, which frees it under iloOwnsMemory; if pidl kept it as
    // well, it would be freed twice.
    IItemIdListPtr item = TKivItemIdList::Create(pidl.Detach(), TItemIdListOwnership::iloOwnsMemory);

    item->InvokeCommand(TShellAction::saCopyPath);
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::wstring text;
    if (platform::GlobalLockView<const wchar_t> view(GetClipboardData(CF_UNICODETEXT)); view)
        text = view.Get();
    CloseClipboard();
    EXPECT_EQ(text, item->DisplayPath());
    EXPECT_EQ(text, file.wstring());

    // The verb must work with a capital letter too, and the files must replace the path text of
    // the step before.
    item->InvokeCommand(TShellCommand(L"Copy"));
    auto copied = testsupport::ClipboardDataObject();
    ASSERT_TRUE(copied);
    EXPECT_EQ(GetFileNamesFromDataObject(copied.Get()), (std::vector<std::wstring>{file.wstring()}));

    item->InvokeCommand(TShellAction::saCut);
    auto cut = testsupport::ClipboardDataObject();
    ASSERT_TRUE(cut);
    EXPECT_EQ(GetFileNamesFromDataObject(cut.Get()), (std::vector<std::wstring>{file.wstring()}));
    EXPECT_EQ(testsupport::PreferredDropEffect(cut.Get()), static_cast<DWORD>(DROPEFFECT_MOVE));
    OleSetClipboard(nullptr);
}
