// A control's popup menu, its mouse enter, leave and wheel events and its long hint, driven by real input.
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/Menus.h"
#include "classlib/StdCtrls.h"
#include "support/Foreground.h"
#include "support/Pointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace classlib;

namespace {

void Pump(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    while (static_cast<int>(end - GetTickCount()) > 0) {
        Application().ProcessMessages();
        Sleep(5);
    }
}

// The pointer's moves reach the windows through the X server: wait for their effect.
template <class Pred>
bool PumpUntil(Pred done, DWORD limitMs = 2000)
{
    DWORD end = GetTickCount() + limitMs;
    while (!done() && static_cast<int>(end - GetTickCount()) > 0) {
        Application().ProcessMessages();
        Sleep(5);
    }
    return done();
}

// The pointer crossed the border pCrossings times or, when it went back for a moment on the way (see
// testsupport::MovePointer), two more each time: entries and leaves alternate, beginning with an entry.
testing::AssertionResult Alternates(const std::vector<std::wstring>& pLog, size_t pCrossings)
{
    bool alternates = pLog.size() >= pCrossings && (pLog.size() - pCrossings) % 2 == 0;
    for (size_t i = 0; alternates && i < pLog.size(); ++i)
        alternates = pLog[i] == (i % 2 == 0 ? L"enter" : L"leave");
    if (alternates)
        return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure() << "after " << pCrossings << " crossings:";
    for (const std::wstring& entry : pLog)
        failure << ' ' << testing::PrintToString(entry);
    return failure;
}

void Press(WORD key, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof(INPUT));
}

// Closes the first popup menu that shows (Escape once it is visible), from another thread while the
// menu's loop runs on the test's thread.
class MenuCloser {
public:
    MenuCloser()
        : fThread([this] {
              for (int i = 0; i < 300 && !fStop; ++i) {
                  HWND menu = FindWindowW(L"#32768", nullptr);
                  if (menu && IsWindowVisible(menu)) {
                      Sleep(30);
                      Press(VK_ESCAPE, false);
                      Press(VK_ESCAPE, true);
                      return;
                  }
                  Sleep(10);
              }
          })
    {
    }
    ~MenuCloser()
    {
        fStop = true;
        fThread.join();
    }

private:
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

class ControlInput : public testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        GetCursorPos(&fCursor);
        form = new TForm(nullptr);
        form->SetBounds(100, 100, 400, 300);
        panel = new TPanel(form);
        panel->SetParent(form);
        panel->SetBounds(20, 20, 200, 150);
        other = new TPanel(form);
        other->SetParent(form);
        other->SetBounds(250, 20, 100, 100);
        menu = new TPopupMenu(form);
        auto* item = new TMenuItem(menu);
        item->SetCaption(L"&Open");
        menu->Items().Add(item);
        menu->OnPopup = [this](TObject*) { ++popups; };
        form->Show();
        // The popup menu's keys and the focus tests' keys go to the foreground window.
        EXPECT_TRUE(testsupport::TakeForeground(form->HandleValue()));
    }
    void TearDown() override
    {
        Free(form);
        // Other suites' windows and menus appear where the pointer was left.
        SetCursorPos(fCursor.x, fCursor.y);
    }
    POINT ScreenPointOf(TWinControl* c, int x, int y)
    {
        POINT p{x, y};
        ClientToScreen(c->HandleValue(), &p);
        return p;
    }
    TForm* form = nullptr;
    TPanel* panel = nullptr;
    TPanel* other = nullptr;
    TPopupMenu* menu = nullptr;
    int popups = 0;
    POINT fCursor{};
};

class ControlInputPointer : public ControlInput {};
class ControlInputFocus : public ControlInput {};

} // namespace

TEST_F(ControlInputPointer, RightClickShowsThePopupMenuAtThePointerForTheControl)
{
    panel->SetPopupMenu(menu);
    POINT p = ScreenPointOf(panel, 30, 40);
    testsupport::MovePointer(p);
    {
        MenuCloser closer;
        INPUT click[2] = {testsupport::MouseButtonAt(p, MOUSEEVENTF_RIGHTDOWN),
                          testsupport::MouseButtonAt(p, MOUSEEVENTF_RIGHTUP)};
        SendInput(2, click, sizeof(INPUT));
        for (int i = 0; i < 100 && popups == 0; ++i)
            Pump(10);
    }
    ASSERT_EQ(popups, 1);
    EXPECT_EQ(menu->PopupComponent(), panel);
    EXPECT_EQ(menu->PopupPoint(), TPoint(p.x, p.y));

    // A handler that takes the request keeps the menu away; a menu without AutoPopup is not shown.
    bool asked = false;
    panel->OnContextPopup = [&](TObject*, TPoint pos, bool& handled) {
        asked = true;
        EXPECT_EQ(pos, TPoint(30, 40));
        handled = true;
    };
    SendMessageW(panel->HandleValue(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(panel->HandleValue()),
                 MAKELPARAM(p.x, p.y));
    EXPECT_TRUE(asked);
    panel->OnContextPopup = nullptr;
    menu->SetAutoPopup(false);
    SendMessageW(panel->HandleValue(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(panel->HandleValue()),
                 MAKELPARAM(p.x, p.y));
    EXPECT_EQ(popups, 1);

    // A freed menu is forgotten.
    Free(menu);
    EXPECT_EQ(panel->PopupMenu(), nullptr);
    SendMessageW(panel->HandleValue(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(panel->HandleValue()),
                 MAKELPARAM(p.x, p.y));
}

TEST_F(ControlInputFocus, ShiftF10AndTheMenuKeyShowThePopupMenuAtTheControlsCentre)
{
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(20, 200, 160, 24);
    edit->SetPopupMenu(menu);
    ASSERT_TRUE(testsupport::TakeForeground(form->HandleValue()));
    edit->SetFocus();
    Pump(50);
    ASSERT_TRUE(edit->Focused());
    POINT centre = ScreenPointOf(edit, edit->ClientWidth() / 2, edit->ClientHeight() / 2);
    {
        MenuCloser closer;
        Press(VK_SHIFT, false);
        Press(VK_F10, false);
        Press(VK_F10, true);
        Press(VK_SHIFT, true);
        for (int i = 0; i < 100 && popups == 0; ++i)
            Pump(10);
    }
    ASSERT_EQ(popups, 1);
    EXPECT_EQ(menu->PopupComponent(), edit);
    EXPECT_EQ(menu->PopupPoint(), TPoint(centre.x, centre.y));
    Pump(100);
    // The menu key, as its messages reach the window (the virtual display's keyboard has no such key).
    {
        MenuCloser closer;
        PostMessageW(edit->HandleValue(), WM_KEYDOWN, VK_APPS, 1);
        PostMessageW(edit->HandleValue(), WM_KEYUP, VK_APPS, 0xC0000001);
        for (int i = 0; i < 100 && popups == 1; ++i)
            Pump(10);
    }
    EXPECT_EQ(popups, 2);
}

TEST_F(ControlInputPointer, EnterLeaveAndWheelFollowThePointerAndTheLongHintFollowsIt)
{
    std::vector<std::wstring> log;
    panel->OnMouseEnter = [&](TObject*) { log.push_back(L"enter"); };
    panel->OnMouseLeave = [&](TObject*) { log.push_back(L"leave"); };
    panel->SetHint(L"Panel|The panel's long hint");
    int delta = 0;
    TPoint at;
    POINT wheelAt{}; // where the wheel message says the pointer was, in the panel's coordinates
    panel->OnMouseWheel = [&](TObject*, TShiftState, int d, TPoint pos, bool& handled) {
        delta += d;
        at = pos;
        const DWORD messagePos = GetMessagePos();
        wheelAt = {static_cast<short>(LOWORD(messagePos)), static_cast<short>(HIWORD(messagePos))};
        ScreenToClient(panel->HandleValue(), &wheelAt);
        handled = true;
    };

    POINT away = ScreenPointOf(form, 380, 280);
    testsupport::MovePointer(away);
    PumpUntil([&] { return !panel->MouseInClient(); });
    Pump(100);
    log.clear();
    POINT in = ScreenPointOf(panel, 50, 60);
    testsupport::MovePointer(in);
    PumpUntil([&] { return panel->MouseInClient(); });
    EXPECT_TRUE(Alternates(log, 1));
    const size_t entered = log.size();
    int moves = 0;
    panel->OnMouseMove = [&](TObject*, TShiftState, int, int) { ++moves; };
    testsupport::MovePointer({in.x + 5, in.y + 5}); // moving inside is no new entry
    PumpUntil([&] { return moves > 0; });
    EXPECT_EQ(log.size(), entered);
    EXPECT_TRUE(panel->MouseInClient());
    EXPECT_EQ(Application().Hint(), L"The panel's long hint");

    INPUT wheel{};
    wheel.type = INPUT_MOUSE;
    wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
    wheel.mi.mouseData = static_cast<DWORD>(-WHEEL_DELTA);
    panel->SetFocus(); // the wheel goes to the focused window (and, on Windows 10, the one under the pointer)
    Pump(20);
    EXPECT_EQ(log.size(), entered) << "after the focus";
    SendInput(1, &wheel, sizeof(INPUT));
    for (int i = 0; i < 50 && delta == 0; ++i)
        Pump(10);
    EXPECT_EQ(delta, -WHEEL_DELTA);
    // The pointer rests at (55, 65), or at (50, 60) when Wine has just put it back for a moment.
    EXPECT_EQ(at, TPoint(wheelAt.x, wheelAt.y));
    EXPECT_TRUE(at == TPoint(55, 65) || at == TPoint(50, 60)) << at.X << ", " << at.Y;
    EXPECT_EQ(log.size(), entered) << "after the wheel";

    POINT elsewhere = ScreenPointOf(other, 50, 50);
    testsupport::MovePointer(elsewhere);
    PumpUntil([&] { return !panel->MouseInClient(); });
    EXPECT_TRUE(Alternates(log, 2));
    EXPECT_FALSE(panel->MouseInClient());
    EXPECT_EQ(Application().Hint(), L"");
}

TEST(Hints, ShortAndLongPartsOfAHint)
{
    struct Case {
        const wchar_t* hint;
        const wchar_t* shortPart;
        const wchar_t* longPart;
    } cases[] = {
        {L"Open|Opens the selected file", L"Open", L"Opens the selected file"},
        {L"Just one text", L"Just one text", L"Just one text"},
        {L"|Only long", L"", L"Only long"},
        {L"Only short|", L"Only short", L""},
        {L"a|b|c", L"a", L"b|c"},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetShortHint(c.hint), c.shortPart) << c.hint;
        EXPECT_EQ(GetLongHint(c.hint), c.longPart) << c.hint;
    }
}
