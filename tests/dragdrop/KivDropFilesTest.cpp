/*
 * Plays OLE's part against a TKivDropFiles: the tests call its IDropTarget directly with prepared
 * data objects, so no mouse, drag loop or second process is involved. The fixture puts the
 * component on a list box and records what each handler is given; the tests compare that with the
 * effects answered to OLE, the names in DroppedFiles and what lies on disk below TempRoot. Calls
 * follow OLE's order, DragEnter first and then either Drop or DragLeave.
 */
#include "dragdrop/KivControls.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "platform/MemoryDataObject.h"
#include "platform/Pidl.h"
#include "shell/Shell_Win32.h"
#include "support/TempFolder.h"
#include "support/VirtualFileSource.h"
#include "support/ShellObjects.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace navora;
using namespace classlib;

namespace {

// The effect each handler found on entry, one element per call, so the vectors show both the
// component's starting value and how often it called.
struct Seen {
    std::vector<TKivDropEffect> enter, over, drop;
    int leaves = 0;
};

class DropOnAForm : public testing::Test {
protected:
    // The recording handlers leave the effect untouched, so what OLE is answered is the
    // component's own default until a test installs another handler.
    void SetUp() override
    {
        form = new TForm(nullptr);
        list = new TListBox(form);
        list->SetParent(form);
        list->SetBounds(10, 10, 200, 150);
        form->Show();
        drop = new TKivDropFiles(form);
        drop->SetControl(list);
        drop->OnDragEnter = [this](TObject*, TShiftState, const TPoint&, TKivDropEffect& e) { seen.enter.push_back(e); };
        drop->OnDragOver = [this](TObject*, TShiftState, const TPoint&, TKivDropEffect& e) { seen.over.push_back(e); };
        drop->OnDrop = [this](TObject*, TShiftState, const TPoint&, TKivDropEffect& e) { seen.drop.push_back(e); };
        drop->OnDragLeave = [this](TObject*) { ++seen.leaves; };
    }
    // The form owns the list box and the component, so freeing it ends both.
    void TearDown() override { Free(form); }

    // A whole drag through what OLE holds: enter, one move, drop; the effects each call answered.
    std::vector<DWORD> DragAndDrop(IDataObject* pData)
    {
        IDropTarget* target = drop->DropTarget();
        POINTL at{50, 50};
        // The effect is in and out, so each call gets its own variable, offering copy and move (1
        // | 2 = 3); one call's answer cannot become the next one's offer.
        DWORD enter = DROPEFFECT_COPY | DROPEFFECT_MOVE, over = enter, dropped = enter;
        EXPECT_EQ(target->DragEnter(pData, MK_LBUTTON, at, &enter), S_OK);
        EXPECT_EQ(target->DragOver(MK_LBUTTON, at, &over), S_OK);
        // Key state 0: the button has been released by the time of a drop.
        EXPECT_EQ(target->Drop(pData, 0, at, &dropped), S_OK);
        return {enter, over, dropped};
    }

    TForm* form = nullptr;
    TListBox* list = nullptr;
    TKivDropFiles* drop = nullptr;
    Seen seen;
};

} // namespace

TEST_F(DropOnAForm, RegistersTheControlsWindowAndFollowsItsRecreation)
{
    HWND first = list->Handle();
    EXPECT_EQ(drop->RegisteredHandle(), first);
    // OLE accepts one target per window, so a refused second registration proves that the
    // component's own one is really in place, not just remembered in RegisteredHandle.
    EXPECT_EQ(RegisterDragDrop(first, drop->DropTarget()), DRAGDROP_E_ALREADYREGISTERED);

    list->RecreateWnd();
    HWND second = list->Handle();
    ASSERT_NE(second, first);
    drop->UpdateDragDropRegistration(); // what the 5-second timer runs
    EXPECT_EQ(drop->RegisteredHandle(), second);
    EXPECT_EQ(RegisterDragDrop(second, drop->DropTarget()), DRAGDROP_E_ALREADYREGISTERED);

    drop->SetEnabled(false);
    EXPECT_EQ(drop->RegisteredHandle(), nullptr);
    EXPECT_EQ(RegisterDragDrop(second, drop->DropTarget()), S_OK) << "the window was not revoked";
    // The probe above succeeded this time, so the registration belongs to the test and has to be
    // taken back here.
    RevokeDragDrop(second);
}

TEST_F(DropOnAForm, FilesOfTheFileSystemAreListedAsTheyAre)
{
    testsupport::TempFolder temp;
    temp.MakeFile(L"one.txt", "1");
    temp.MakeFile(L"two words.txt", "2");
    auto data = testsupport::ShellUIObject<IDataObject>(temp.Str(), {L"one.txt", L"two words.txt"});
    ASSERT_TRUE(data);

    // OnDragEnter starts from deNone, so an unchanged handler answers no effect; OnDragOver from deCopy.
    std::vector<DWORD> effects = DragAndDrop(data.Get());
    EXPECT_EQ(effects, (std::vector<DWORD>{DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_NONE}));
    EXPECT_EQ(seen.enter, std::vector<TKivDropEffect>{deNone});
    EXPECT_EQ(seen.over, std::vector<TKivDropEffect>{deCopy});
    EXPECT_EQ(seen.drop, std::vector<TKivDropEffect>{deNone});
    EXPECT_EQ(drop->DroppedFiles().ToStringArray(),
              (std::vector<std::wstring>{temp.Str() + L"\\one.txt", temp.Str() + L"\\two words.txt"}));
    EXPECT_FALSE(std::filesystem::exists(drop->TempRoot())) << "nothing is written for real files";

    // A handler that chooses deDefault answers copy, move and link.
    drop->OnDragEnter = [](TObject*, TShiftState, const TPoint&, TKivDropEffect& e) { e = deDefault; };
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(drop->DropTarget()->DragEnter(data.Get(), MK_LBUTTON, POINTL{5, 5}, &effect), S_OK);
    // 1 | 2 | 4, although only copy was offered: the answer is not limited to the offered effects.
    EXPECT_EQ(effect, 7u);
    EXPECT_EQ(drop->DropTarget()->DragLeave(), S_OK);
    // The earlier DragAndDrop ended in a drop, which raises no leave; this one comes from the
    // DragLeave above.
    EXPECT_EQ(seen.leaves, 1);
    EXPECT_EQ(drop->DataObject(), nullptr);
}

TEST_F(DropOnAForm, VirtualFilesAreWrittenIntoTheDragsOwnFolder)
{
    // A plain name, a name that climbs two folders up, and a file that does not arrive whole. The
    // second must end up as escape.txt inside the drag's folder.
    auto data = testsupport::VirtualFileSource::Make({
        {L"mail.txt", "body"},
        {L"..\\..\\escape.txt", "x"},
        {L"partial.bin", "cut", 50},
    });
    IDropTarget* target = drop->DropTarget();
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target->DragEnter(data.Get(), MK_LBUTTON, POINTL{20, 20}, &effect), S_OK);
    // At entry: the names as they will be written, in one new folder below the component's root.
    ASSERT_EQ(drop->DroppedFiles().Count(), 3);
    std::filesystem::path folder = std::filesystem::path(drop->DroppedFiles()[0]).parent_path();
    EXPECT_EQ(folder.parent_path().wstring(), drop->TempRoot());
    EXPECT_EQ(drop->DroppedFiles().ToStringArray(),
              (std::vector<std::wstring>{(folder / L"mail.txt").wstring(), (folder / L"escape.txt").wstring(),
                                         (folder / L"partial.bin").wstring()}));

    // The effect still holds DragEnter's answer, none, since the handler only records; the files
    // are written all the same.
    ASSERT_EQ(target->Drop(data.Get(), 0, POINTL{20, 20}, &effect), S_OK);
    // After the drop: what the folder really holds; the cut-short file is not among it.
    std::vector<std::wstring> written = drop->DroppedFiles().ToStringArray();
    std::sort(written.begin(), written.end()); // the folder's enumeration order is the file system's
    EXPECT_EQ(written, (std::vector<std::wstring>{(folder / L"escape.txt").wstring(), (folder / L"mail.txt").wstring()}));
    EXPECT_EQ(drop->TempFiles().Count(), 2);
    EXPECT_EQ(testsupport::ReadFileText(folder / L"mail.txt"), "body");
    EXPECT_EQ(seen.drop.size(), 1u);

    // The component's folder goes with it.
    std::wstring root = drop->TempRoot();
    // Deleted ahead of its owner, which TearDown still frees. The root's path was copied first
    // because the component can no longer be asked for it.
    delete drop;
    drop = nullptr;
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST_F(DropOnAForm, WithoutTemporaryFilesVirtualFilesAreLeftOut)
{
    drop->SetUseTemporaryFiles(false);
    auto data = testsupport::VirtualFileSource::Make({{L"mail.txt", "body"}});
    DragAndDrop(data.Get());
    EXPECT_EQ(drop->DroppedFiles().Count(), 0);
    EXPECT_FALSE(std::filesystem::exists(drop->TempRoot()));
}

TEST_F(DropOnAForm, HostileBlocksAndFailingHandlersEndTheCallCleanly)
{
    // A CF_HDROP that claims its names start past its end, and one without names.
    auto lying = platform::MakeCom<platform::MemoryDataObject, IDataObject>();
    DROPFILES header{};
    // The block has room for the header and 8 zero bytes, so an offset of 4000 lies far outside
    // it.
    header.pFiles = 4000;
    header.fWide = TRUE;
    platform::UniqueHGlobal block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(header) + 8));
    // The temporary lock view lives to the end of the statement, which keeps the pointer valid for
    // the copy.
    std::memcpy(platform::GlobalLockView<>(block.Get()).Get(), &header, sizeof(header));
    static_cast<platform::MemoryDataObject*>(lying.Get())->Put(CF_HDROP, block.Get());
    // DragAndDrop itself expects S_OK from all three calls, so an unreadable list has to count as
    // an empty one, not as a failure.
    DragAndDrop(lying.Get());
    EXPECT_EQ(drop->DroppedFiles().Count(), 0);

    auto empty = platform::MakeCom<platform::MemoryDataObject, IDataObject>();
    navora::SetFileNamesToDataObject(empty.Get(), {});
    DragAndDrop(empty.Get());
    EXPECT_EQ(drop->DroppedFiles().Count(), 0);

    // An exception in a handler reaches the application; OLE is answered "unexpected, no effect".
    std::vector<std::wstring> handled;
    // The handler is global and captures a local vector, so the previous one is put back right
    // after the call.
    TExceptionHandler previous = SetExceptionHandler([&](std::exception_ptr e) { handled.push_back(ExceptionMessage(e)); });
    drop->OnDragEnter = [](TObject*, TShiftState, const TPoint&, TKivDropEffect&) { throw EInvalidOpException(L"refused"); };
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(drop->DropTarget()->DragEnter(empty.Get(), MK_LBUTTON, POINTL{1, 1}, &effect), E_UNEXPECTED);
    SetExceptionHandler(previous);
    EXPECT_EQ(effect, 0u);
    EXPECT_EQ(handled, std::vector<std::wstring>{L"refused"});
}
