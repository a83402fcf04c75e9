// Style hooks on a real window: the hook of the control's class sees its messages first and may paint over
// what the control painted; without a registration nothing changes.
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "classlib/StyleHooks.h"

#include <gtest/gtest.h>

using namespace classlib;

namespace {

// Paints a red square at the top left after the control painted, and counts the paints it saw.
class MarkerHook : public TStyleHook {
public:
    explicit MarkerHook(TWinControl* AControl) : TStyleHook(AControl) {}
    static inline int paints = 0;

protected:
    void WndProc(TMessage& Message, bool& Handled) override
    {
        if (Message.Msg != WM_PAINT)
            return;
        ++paints;
        CallDefaultProc(Message);
        HDC dc = GetDC(Control()->HandleValue());
        RECT r{0, 0, 10, 10};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &r, red);
        DeleteObject(red);
        ReleaseDC(Control()->HandleValue(), dc);
        Handled = true;
    }
};

// Keeps every message from the control.
class SwallowHook : public TStyleHook {
public:
    explicit SwallowHook(TWinControl* AControl) : TStyleHook(AControl) {}

protected:
    void WndProc(TMessage& Message, bool& Handled) override
    {
        if (Message.Msg == WM_USER + 7) {
            Message.Result = 42;
            Handled = true;
        }
    }
};

bool RedAt(TWinControl* c, int x, int y)
{
    InvalidateRect(c->HandleValue(), nullptr, TRUE);
    UpdateWindow(c->HandleValue());
    HDC dc = GetDC(c->HandleValue());
    COLORREF color = GetPixel(dc, x, y);
    ReleaseDC(c->HandleValue(), dc);
    return color == RGB(255, 0, 0);
}

} // namespace

TEST(StyleHooks, TheHookOfTheControlsClassSeesItsMessagesFirst)
{
    Application().Initialize();
    auto* form = new TForm(nullptr);
    form->SetBounds(100, 100, 300, 200);
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 100, 80);
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(10, 120, 100, 21);
    form->Show();
    Application().ProcessMessages();

    EXPECT_FALSE(TStyleEngine::HasStyleHook(panel));
    EXPECT_EQ(TStyleEngine::HookControl(panel), nullptr);
    EXPECT_FALSE(RedAt(panel, 3, 3));

    // Registered for the base class: the panel derives from it, the edit does not.
    TStyleEngine::RegisterStyleHook<TCustomPanel, MarkerHook>();
    EXPECT_TRUE(TStyleEngine::HasStyleHook(panel));
    EXPECT_FALSE(TStyleEngine::HasStyleHook(edit));
    TStyleHook* hook = TStyleEngine::HookControl(panel);
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->Control(), panel);
    MarkerHook::paints = 0;
    EXPECT_TRUE(RedAt(panel, 3, 3));
    EXPECT_FALSE(RedAt(panel, 50, 50)); // the control still painted the rest
    EXPECT_GT(MarkerHook::paints, 0);

    // The control's own class wins over a base class; a new hook replaces the old one.
    TStyleEngine::RegisterStyleHook<TPanel, SwallowHook>();
    ASSERT_NE(TStyleEngine::HookControl(panel), nullptr);
    EXPECT_EQ(panel->Perform(WM_USER + 7), 42);
    EXPECT_FALSE(RedAt(panel, 3, 3));

    TStyleEngine::UnRegisterStyleHook<TPanel>();
    TStyleEngine::UnRegisterStyleHook<TCustomPanel>();
    EXPECT_EQ(TStyleEngine::HookControl(panel), nullptr); // takes the old hook away
    EXPECT_EQ(panel->Perform(WM_USER + 7), 0);

    // A control freed with its hook on goes cleanly.
    TStyleEngine::RegisterStyleHook<TCustomPanel, MarkerHook>();
    ASSERT_NE(TStyleEngine::HookControl(panel), nullptr);
    Free(panel);
    TStyleEngine::UnRegisterStyleHook<TCustomPanel>();
    Free(form);
}
