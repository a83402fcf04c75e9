#include "dragdrop/KivControls.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "support/Pointer.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace navora;
using namespace classlib;

namespace {

// A form with a list box to drag from and one that accepts drops, side by side; the tests move the pointer.
class DragWithThePointer : public testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm(nullptr);
        form->SetBounds(40, 40, 460, 260);
        source = new TListBox(form);
        source->SetParent(form);
        source->SetBounds(10, 10, 200, 150);
        source->Items().Add(L"first");
        source->Items().Add(L"second");
        target = new TListBox(form);
        target->SetParent(form);
        target->SetBounds(230, 10, 200, 150);
        form->Show();
        drag = new TKivDragFiles(form);
        drag->SetDragControl(source);
        drop = new TKivDropFiles(form);
        drop->SetControl(target);
        drop->OnDragEnter = [](TObject*, TShiftState, const TPoint&, TKivDropEffect& e) { e = deCopy; };
        drop->OnDrop = [this](TObject*, TShiftState, const TPoint&, TKivDropEffect&) {
            dropped = drop->DroppedFiles().ToStringArray();
        };
        testsupport::PumpUntil([] { return false; }, 100);
    }
    void TearDown() override { Free(form); }

    // The screen point at the middle of a control.
    static POINT Middle(TWinControl* pControl)
    {
        RECT r;
        GetWindowRect(pControl->Handle(), &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    // A press of the left button on the drag control, as the window procedure receives it, while another
    // thread posts what the user does next after `pDelayMs`.
    template <class Later>
    void PressWhile(DWORD pDelayMs, Later pLater)
    {
        const HWND window = source->Handle();
        std::thread user([=] {
            Sleep(pDelayMs);
            pLater(window);
        });
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 8));
        user.join();
    }

    TForm* form = nullptr;
    TListBox* source = nullptr;
    TListBox* target = nullptr;
    TKivDragFiles* drag = nullptr;
    TKivDropFiles* drop = nullptr;
    std::vector<std::wstring> dropped;
};

} // namespace

TEST(KivDragFiles, TheDragButtonDecidesWhetherTheDragGoesOnDropsOrIsCancelled)
{
    TKivDragFiles drag(nullptr);
    EXPECT_EQ(drag.DropSource()->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
    EXPECT_EQ(drag.DragButton(), 0u);
    EXPECT_TRUE(drag.Enabled());
    EXPECT_EQ(drag.Files()->Count(), 0);
    // With no drag running no button is the drag button: any press cancels, none drops.
    EXPECT_EQ(drag.QueryContinueDrag(FALSE, MK_LBUTTON), DRAGDROP_S_CANCEL);
    EXPECT_EQ(drag.QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
    EXPECT_EQ(drag.QueryContinueDrag(TRUE, 0), DRAGDROP_S_CANCEL);
}

TEST_F(DragWithThePointer, QueriesDuringADragFollowTheButtonThatStartedIt)
{
    struct Case {
        BOOL escape;
        DWORD keys;
        HRESULT expected;
    };
    static const Case cases[] = {
        {FALSE, MK_LBUTTON, S_OK},
        {FALSE, MK_LBUTTON | MK_SHIFT | MK_CONTROL, S_OK},
        {FALSE, 0, DRAGDROP_S_DROP},
        {FALSE, MK_SHIFT, DRAGDROP_S_DROP},
        {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
        {FALSE, MK_LBUTTON | MK_RBUTTON, DRAGDROP_S_CANCEL},
        {FALSE, MK_MBUTTON, DRAGDROP_S_CANCEL},
    };
    std::vector<HRESULT> answers;
    drag->OnBeginOleDrag = [&](TObject*, TMouseButton pButton, const IItemIdListCollectionPtr& pFiles, TKivDropEffect&) {
        EXPECT_EQ(pButton, mbLeft);
        pFiles->Add(L"C:\\windows");
        EXPECT_EQ(drag->Files()->Count(), 1);
    };
    // Asked while the shell's drag loop runs, when the pointer first enters the target.
    drop->OnDragEnter = [&](TObject*, TShiftState, const TPoint&, TKivDropEffect& e) {
        EXPECT_EQ(drag->DragButton(), static_cast<DWORD>(MK_LBUTTON));
        for (const Case& c : cases)
            answers.push_back(drag->QueryContinueDrag(c.escape, c.keys));
        e = deCopy;
    };
    // No button is held on the virtual display, so the loop drops at once, over whatever window the platform
    // thinks the pointer is on. Under Wine the pointer can still read its previous place for a moment after a
    // move; a drag that did not start over the target asked nothing, and is made again (at most three times).
    for (int attempt = 0; attempt < 3 && answers.empty(); ++attempt) {
        testsupport::MovePointer(Middle(target));
        drag->BeginOleDrag(mbLeft, deCopy);
    }
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], cases[i].expected) << "case " << i;
    EXPECT_EQ(drag->DragButton(), 0u) << "a finished drag leaves no drag button";
    EXPECT_EQ(drag->Files()->Count(), 0) << "a finished drag leaves no files";
}

TEST_F(DragWithThePointer, APressAndAMoveOutOfTheDragRectangleAfter200MsDragsTheHandlersFilesToTheTargetUnderThePointer)
{
    testsupport::TempFolder temp;
    const std::wstring a = temp.MakeFile(L"a.txt", "a").wstring(), b = temp.MakeFile(L"b b.txt", "b").wstring();
    int begun = 0;
    TKivDropEffect offered = deNone;
    drag->OnBeginOleDrag = [&](TObject* pSender, TMouseButton, const IItemIdListCollectionPtr& pFiles,
                               TKivDropEffect& pEffect) {
        ++begun;
        EXPECT_EQ(pSender, drag);
        offered = pEffect;
        pFiles->Add(a);
        pFiles->Add(b);
    };
    const POINT over = Middle(target);
    PressWhile(300, [over](HWND pWindow) {
        // The move message carries the pointer's position: it is over the drop target by then.
        testsupport::MovePointer(over, false);
        PostMessageW(pWindow, WM_MOUSEMOVE, MK_LBUTTON, 0);
    });
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(offered, deDefault);
    EXPECT_EQ(dropped, (std::vector<std::wstring>{a, b}));
    EXPECT_EQ(drag->Files()->Count(), 0);
    EXPECT_EQ(drag->DragButton(), 0u);
}

TEST_F(DragWithThePointer, ADragOfOnlyInvalidItemsStartsNothingAndShowsNothing)
{
    testsupport::TempFolder temp;
    std::vector<std::wstring> handled;
    TExceptionHandler previous =
        SetExceptionHandler([&](std::exception_ptr e) { handled.push_back(ExceptionMessage(e)); });
    int begun = 0, entered = 0;
    drag->OnBeginOleDrag = [&](TObject*, TMouseButton, const IItemIdListCollectionPtr& pFiles, TKivDropEffect&) {
        ++begun;
        pFiles->Add(temp.Str() + L"\\gone.txt");
        pFiles->Add(temp.Str() + L"\\gone too");
    };
    drop->OnDragEnter = [&](TObject*, TShiftState, const TPoint&, TKivDropEffect& e) {
        ++entered;
        e = deCopy;
    };
    const POINT over = Middle(target);
    PressWhile(300, [over](HWND pWindow) {
        testsupport::MovePointer(over, false);
        PostMessageW(pWindow, WM_MOUSEMOVE, MK_LBUTTON, 0);
    });
    testsupport::PumpUntil([] { return false; }, 100);
    SetExceptionHandler(previous);
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(entered, 0) << "a drag ran";
    EXPECT_TRUE(dropped.empty());
    EXPECT_TRUE(handled.empty()) << (handled.empty() ? "" : ToUtf8(handled[0]));
    EXPECT_EQ(drag->Files()->Count(), 0);
    EXPECT_EQ(drag->DragButton(), 0u);
}

TEST_F(DragWithThePointer, AClickOrAnEarlyMoveStartsNoDragAndTheControlGetsThePress)
{
    int begun = 0;
    drag->OnBeginOleDrag = [&](TObject*, TMouseButton, const IItemIdListCollectionPtr&, TKivDropEffect&) { ++begun; };
    const POINT away = Middle(target);

    // A move far away, but queued before the 200 ms have passed, then the release.
    testsupport::MovePointer(away);
    PressWhile(0, [](HWND pWindow) {
        PostMessageW(pWindow, WM_MOUSEMOVE, MK_LBUTTON, 0);
        Sleep(300);
        PostMessageW(pWindow, WM_LBUTTONUP, 0, MAKELPARAM(20, 8));
    });
    EXPECT_EQ(begun, 0);
    EXPECT_TRUE(source->Selected(0)) << "the list box did not get the press";

    // Switched off, the component lets every press through at once.
    source->SetSelected(0, false);
    drag->SetEnabled(false);
    const TRect second = source->ItemRect(1);
    const LPARAM at = MAKELPARAM(second.Left + 5, (second.Top + second.Bottom) / 2);
    SendMessageW(source->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(source->Handle(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(begun, 0);
    EXPECT_TRUE(source->Selected(1));
}

TEST_F(DragWithThePointer, TheControlGetsItsWindowProcedureBackAndItsRemovalIsNoticed)
{
    int begun = 0;
    drag->OnBeginOleDrag = [&](TObject*, TMouseButton, const IItemIdListCollectionPtr&, TKivDropEffect&) { ++begun; };
    drag->SetDragControl(nullptr);
    PressWhile(300, [this](HWND pWindow) {
        testsupport::MovePointer(Middle(target), false);
        PostMessageW(pWindow, WM_MOUSEMOVE, MK_LBUTTON, 0);
    });
    EXPECT_EQ(begun, 0) << "the hook stayed on the control";

    drag->SetDragControl(source);
    Free(source);
    EXPECT_EQ(drag->DragControl(), nullptr);
    drag->BeginOleDrag(mbLeft, deCopy); // without a control nothing happens
    EXPECT_EQ(begun, 0);
}
