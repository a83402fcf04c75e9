// Keyboard focus and Tab navigation (needs the display's keyboard focus: the suite runs alone).
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "support/Foreground.h"

#include <gtest/gtest.h>

using namespace classlib;

namespace {
// Moves the focus through three edits and a button with Tab, and checks the focused control, the
// form's ActiveControl and the order of the exit and enter events. The tab order is fixed before
// the form is shown, and the form must hold the foreground before the first SetFocus. Each Tab is
// posted to the control that has the focus at that moment, so the steps depend on one another.
template <class Pred>
bool LoopUntil(Pred done, int limit = 2000)
{
    for (int i = 0; i < limit && !done(); ++i) {
        if (!PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE) && !done())
            break;
        Application().HandleMessage();
    }
    return done();
}
} // namespace

TEST(TabFocus, TabMovesInTabOrderSkippingControlsWithoutTabStop)
{
    Application().Initialize();
    auto* form = new TForm(nullptr);
    auto* first = new TEdit(form);
    auto* skipped = new TEdit(form);
    auto* third = new TEdit(form);
    auto* button = new TButton(form);
    int y = 10;
    // The casts give the list one element type, which edit and button pointers together would not.
    for (TWinControl* c : {static_cast<TWinControl*>(first), static_cast<TWinControl*>(skipped),
                           static_cast<TWinControl*>(third), static_cast<TWinControl*>(button)}) {
        c->SetParent(form);
        c->SetTop(y);
        y += 30;
    }
    skipped->SetTabStop(false);
    button->SetTabOrder(0); // the button comes first, then the edits in the order they were added
    EXPECT_EQ(button->TabOrder(), 0);
    EXPECT_EQ(first->TabOrder(), 1);

    std::vector<std::wstring> log;
    third->OnEnter = [&](TObject*) { log.push_back(L"enter third"); };
    first->OnExit = [&](TObject*) { log.push_back(L"exit first"); };
    form->Show();
    Application().ProcessMessages();
    ASSERT_TRUE(testsupport::TakeForeground(form->HandleValue()));
    first->SetFocus();
    ASSERT_TRUE(first->Focused());
    EXPECT_EQ(form->ActiveControl(), first);

    auto tab = [&](TWinControl* from) {
        PostMessageW(from->HandleValue(), WM_KEYDOWN, VK_TAB, 1);
        Application().ProcessMessages();
    };
    // From position 1 the focus passes over the edit without a tab stop and lands on the third.
    tab(first);
    EXPECT_TRUE(third->Focused());
    EXPECT_EQ(form->ActiveControl(), third);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"exit first", L"enter third"}));
    tab(third);
    EXPECT_TRUE(button->Focused()); // wraps round to the start of the order
    tab(button);
    EXPECT_TRUE(first->Focused());
    Free(form);
}
