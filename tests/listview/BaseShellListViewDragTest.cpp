// Dragging the selected items out of the base shell list view with the real pointer: a press on a row and
// moves past the drag threshold (the control's own begin-drag notice starts the shell drag), onto a window
// of the test that is a drop target and records what the drag offered and carried.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Forms.h"
#include "platform/ComObject.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "support/Pointer.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace navora;

namespace {

// A drop target that takes copies: it records the effects offered and the files dropped.
class RecordingTarget : public platform::ComObject<IDropTarget> {
public:
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* pdwEffect) override
    {
        offered = *pdwEffect;
        ++entered;
        *pdwEffect &= answer;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* pdwEffect) override
    {
        *pdwEffect &= answer;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObject, DWORD, POINTL, DWORD* pdwEffect) override
    {
        dropped = GetFileNamesFromDataObject(pDataObject);
        *pdwEffect &= answer;
        return S_OK;
    }
    DWORD answer = DROPEFFECT_COPY;
    DWORD offered = 0;
    int entered = 0;
    std::vector<std::wstring> dropped;
};

struct Operation {
    TKivShellOperations operations;
    std::vector<std::wstring> files;
    std::wstring destination;
};

class BaseShellListViewDragPointer : public testing::Test {
protected:
    void SetUp() override
    {
        // The pointer starts away from where the window appears (one resting over a new list view kept its
        // first presses from working under Wine).
        testsupport::MovePointer({1270, 1010});
        classlib::Application().Initialize();
        for (const wchar_t* name : {L"one.txt", L"two.txt", L"three.txt"})
            paths.push_back(temp.MakeFile(name, "content").wstring());
        form = new classlib::TForm(nullptr);
        form->SetBounds(60, 60, 640, 320);
        view = new TKivBaseShellListView(form);
        view->SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
        view->SetParent(form);
        view->SetBounds(0, 0, 300, 240);
        view->SetMultiSelect(true);
        view->SetRootFolder(TKivItemIdList::Create(temp.Str()).Get());
        view->Items().BeginUpdate();
        for (const std::wstring& path : paths)
            static_cast<TKivShellListItem*>(view->Items().Add())->SetAbsoluteItemIdList(TKivItemIdList::Create(path));
        view->Items().EndUpdate();
        panel = new classlib::TPanel(form);
        panel->SetParent(form);
        panel->SetBounds(320, 0, 300, 280);
        form->Show();
        target = platform::MakeCom<RecordingTarget, IDropTarget>();
        ASSERT_EQ(RegisterDragDrop(panel->Handle(), target.Get()), S_OK);
        view->OnOperation = [this](classlib::TObject*, TKivShellOperations pOperations,
                                   const classlib::TStrings& pFiles, const std::wstring& pDestination) {
            operations.push_back({pOperations, pFiles.ToStringArray(), pDestination});
        };
        view->OnBeginDrag = [this](classlib::TObject*, classlib::TListItem*, classlib::TMouseButton) { ++begun; };
        testsupport::PumpUntil([] { return false; }, 100);
    }
    void TearDown() override
    {
        RevokeDragDrop(panel->Handle());
        classlib::Free(form);
    }
    RecordingTarget& Target() { return *static_cast<RecordingTarget*>(target.Get()); }

    POINT RowMiddle(int pIndex)
    {
        RECT r{};
        r.left = LVIR_LABEL;
        SendMessageW(view->Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(pIndex), reinterpret_cast<LPARAM>(&r));
        POINT p{r.left + 10, (r.top + r.bottom) / 2};
        ClientToScreen(view->Handle(), &p);
        return p;
    }
    POINT PanelMiddle()
    {
        RECT r;
        GetWindowRect(panel->Handle(), &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    // Presses the left button on the row, moves past the drag threshold and on to the panel, then
    // releases the button there (or presses Escape first). Another thread is the user's hand: the drag
    // loops run on this one.
    // Under Wine's virtual desktop a press can land where the pointer was before (see Pointer.h): a drag
    // the control did not begin is made again, at most three times.
    void DragRowToPanel(int pRow, bool pEscape = false)
    {
        const int before = begun;
        for (int attempt = 0; attempt < 3 && begun == before; ++attempt)
            DragOnce(pRow, pEscape);
    }
    void DragOnce(int pRow, bool pEscape)
    {
        const POINT from = RowMiddle(pRow), to = PanelMiddle();
        testsupport::PumpUntil([] { return false; }, 600);
        testsupport::MovePointer(from);

        std::atomic<bool> done{false};
        std::thread hand([&] {
            INPUT input = testsupport::MouseButtonAt(from, MOUSEEVENTF_LEFTDOWN);
            SendInput(1, &input, sizeof(INPUT));
            for (int step = 1; step <= 6; ++step) {
                Sleep(40);
                SetCursorPos(from.x + step * 4, from.y + step);
            }
            for (int step = 1; step <= 10; ++step) {
                Sleep(40);
                SetCursorPos(from.x + (to.x - from.x) * step / 10, from.y + (to.y - from.y) * step / 10);
            }
            Sleep(300);
            if (pEscape) {
                INPUT key[2] = {};
                key[0].type = key[1].type = INPUT_KEYBOARD;
                key[0].ki.wVk = key[1].ki.wVk = VK_ESCAPE;
                key[1].ki.dwFlags = KEYEVENTF_KEYUP;
                SendInput(2, key, sizeof(INPUT));
                Sleep(200);
            }
            input = testsupport::MouseButtonAt(to, MOUSEEVENTF_LEFTUP);
            SendInput(1, &input, sizeof(INPUT));
            Sleep(200);
            done = true;
        });
        while (!done)
            testsupport::PumpUntil([] { return false; }, 5);
        hand.join();
        testsupport::PumpUntil([] { return false; }, 100);
    }

    // The drag loop itself with the real pointer: the button goes down away from the list (on the form's
    // free strip below it), the view starts its shell drag, and the hand moves onto the panel and releases
    // there (or presses Escape first).
    void ShellDragToPanel(bool pEscape = false)
    {
        RECT r;
        GetWindowRect(form->Handle(), &r);
        const POINT from{r.left + 150, r.bottom - 20}, to = PanelMiddle();
        testsupport::PumpUntil([] { return false; }, 300);
        testsupport::MovePointer(from);
        INPUT down = testsupport::MouseButtonAt(from, MOUSEEVENTF_LEFTDOWN);
        SendInput(1, &down, sizeof(INPUT));
        testsupport::PumpUntil([] { return false; }, 100);
        std::thread hand([&] {
            for (int step = 1; step <= 10; ++step) {
                Sleep(40);
                SetCursorPos(from.x + (to.x - from.x) * step / 10, from.y + (to.y - from.y) * step / 10);
            }
            Sleep(300);
            if (pEscape) {
                INPUT key[2] = {};
                key[0].type = key[1].type = INPUT_KEYBOARD;
                key[0].ki.wVk = key[1].ki.wVk = VK_ESCAPE;
                key[1].ki.dwFlags = KEYEVENTF_KEYUP;
                SendInput(2, key, sizeof(INPUT));
                Sleep(200);
            }
            INPUT up = testsupport::MouseButtonAt(to, MOUSEEVENTF_LEFTUP);
            SendInput(1, &up, sizeof(INPUT));
        });
        view->StartShellDrag(classlib::mbLeft);
        hand.join();
        testsupport::PumpUntil([] { return false; }, 100);
    }

    testsupport::TempFolder temp;
    std::vector<std::wstring> paths;
    classlib::TForm* form = nullptr;
    TKivBaseShellListView* view = nullptr;
    classlib::TPanel* panel = nullptr;
    platform::ComPtr<IDropTarget> target;
    std::vector<Operation> operations;
    int begun = 0;
};

} // namespace

TEST_F(BaseShellListViewDragPointer, TwoSelectedItemsAreDraggedAsTheirFilesAndACopyIsReported)
{
    view->Items()[0]->SetSelected(true);
    view->Items()[2]->SetSelected(true);
    DragRowToPanel(0);
    ASSERT_GE(Target().entered, 1) << "no drag reached the panel";
    EXPECT_EQ(Target().offered, static_cast<DWORD>(DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK));
    EXPECT_EQ(Target().dropped, (std::vector<std::wstring>{paths[0], paths[2]}));
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].operations, (TKivShellOperations{sopDrag, sopCopy}));
    EXPECT_EQ(operations[0].files, (std::vector<std::wstring>{paths[0], paths[2]}));
    EXPECT_TRUE(operations[0].destination.empty());
    EXPECT_EQ(view->DragButton(), 0);
}

TEST_F(BaseShellListViewDragPointer, TheAllowedEffectsAndCopyModeLimitWhatTheDragOffers)
{
    struct Case {
        TKivDropEffects allowed;
        TKivDropEffect copyMode;
        DWORD offered;
    };
    for (const Case& c : {Case{{deCopy, deLink}, deDefault, DROPEFFECT_COPY | DROPEFFECT_LINK},
                          Case{{deDefault}, deMove, DROPEFFECT_MOVE}}) {
        Target().entered = 0;
        view->SetAllowedDragEffects(c.allowed);
        view->SetCopyMode(c.copyMode);
        view->Items()[1]->SetSelected(true);
        Target().answer = 0; // refuses: nothing is dropped, nothing reported
        ShellDragToPanel();
        ASSERT_GE(Target().entered, 1) << c.allowed.Bits();
        EXPECT_EQ(Target().offered, c.offered) << c.allowed.Bits();
    }
    EXPECT_TRUE(operations.empty());
}

TEST_F(BaseShellListViewDragPointer, EscapeCancelsTheDragAndANullDataObjectStartsNone)
{
    view->Items()[1]->SetSelected(true);
    ShellDragToPanel(true);
    EXPECT_GE(Target().entered, 1);
    EXPECT_TRUE(Target().dropped.empty());
    EXPECT_TRUE(operations.empty());

    int asked = 0;
    view->OnBeforeShellDrag = [&](classlib::TObject* pSender, platform::ComPtr<IDataObject>& pData) {
        ++asked;
        EXPECT_EQ(pSender, view);
        EXPECT_TRUE(pData);
        pData.Reset();
    };
    Target().entered = 0;
    ShellDragToPanel();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Target().entered, 0);
    EXPECT_TRUE(operations.empty());
}

TEST(BaseShellListViewDrag, SettingTheAllowedEffectsNormalisesThemAndResetsCopyMode)
{
    classlib::Application().Initialize();
    TKivBaseShellListView view(nullptr);
    view.SetCopyMode(deLink);
    view.SetAllowedDragEffects({deDefault, deCopy});
    EXPECT_EQ(view.AllowedDragEffects(), (TKivDropEffects{deCopy}));
    EXPECT_EQ(view.CopyMode(), deDefault);
    view.SetAllowedDragEffects({deCopy, deNone});
    EXPECT_EQ(view.AllowedDragEffects(), (TKivDropEffects{deNone}));
    view.SetCopyMode(deMove);
    view.SetAllowedDropEffects({deDefault});
    EXPECT_EQ(view.AllowedDropEffects(), (TKivDropEffects{deDefault}));
    EXPECT_EQ(view.CopyMode(), deDefault);
    view.SetAllowedDropEffects({deDefault, deMove, deLink});
    EXPECT_EQ(view.AllowedDropEffects(), (TKivDropEffects{deMove, deLink}));
}
