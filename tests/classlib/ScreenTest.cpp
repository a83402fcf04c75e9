// The screen's font list and the application's owner for modal windows, on the real system.
#include "classlib/Forms.h"
#include "classlib/Screen.h"
#include "support/Foreground.h"

#include <gtest/gtest.h>

#include <shlwapi.h>

using namespace classlib;

TEST(Screen, FontsListsEachInstalledFaceOnceInOrder)
{
    const TStringList& fonts = Screen().Fonts();
    ASSERT_GT(fonts.Count(), 0);
    // The face the shell uses for icon titles is an installed one.
    TFont iconFont;
    Screen().GetIconFont(iconFont);
    int index = -1;
    EXPECT_TRUE(fonts.Find(iconFont.Name(), index)) << iconFont.Name().c_str();
    for (int i = 0; i < fonts.Count(); ++i) {
        EXPECT_NE(fonts[i].front(), L'@');
        if (i > 0) {
            EXPECT_LT(StrCmpIW(fonts[i - 1].c_str(), fonts[i].c_str()), 0) << fonts[i].c_str();
        }
    }
    EXPECT_EQ(&Screen().Fonts(), &fonts); // read once
}

TEST(ApplicationFocus, ModalWindowsBelongToTheActiveFormOnlyInAPopupMode)
{
    Application().Initialize();
    auto* main = new TForm(nullptr);
    auto* other = new TForm(nullptr);
    TCustomForm* previousMain = Application().MainForm();
    Application().SetMainForm(main);
    main->Show();
    other->Show();
    Application().ProcessMessages();
    ASSERT_TRUE(testsupport::TakeForeground(other->HandleValue()));
    ASSERT_EQ(Screen().ActiveForm(), other);

    EXPECT_EQ(Application().ModalPopupMode(), pmNone);
    EXPECT_EQ(Application().ModalPopupOwner(), main->HandleValue());
    Application().SetModalPopupMode(pmAuto);
    EXPECT_EQ(Application().ModalPopupOwner(), other->HandleValue());
    Free(other);
    Application().ProcessMessages();
    if (Screen().ActiveForm() != main) { // no active form: the main form
        EXPECT_EQ(Application().ModalPopupOwner(), main->HandleValue());
    }
    Application().SetModalPopupMode(pmNone);
    Application().SetMainForm(previousMain);
    Free(main);
    EXPECT_EQ(Application().ModalPopupOwner(), previousMain ? previousMain->HandleValue() : nullptr);
}

// The active form is known from the forms' own activation messages; a window that is not a form, or a form
// that is gone, must never be answered from what an earlier message said.
TEST(ApplicationFocus, TheActiveFormFollowsActivationAndIsForgottenWhenAnotherWindowOrNoneTakesIt)
{
    Application().Initialize();
    auto* first = new TForm(nullptr);
    auto* second = new TForm(nullptr);
    first->Show();
    second->Show();
    Application().ProcessMessages();
    ASSERT_TRUE(testsupport::TakeForeground(first->HandleValue()));
    EXPECT_EQ(Screen().ActiveFormWindow(), first->HandleValue());
    EXPECT_EQ(Screen().ActiveForm(), first);
    ASSERT_TRUE(testsupport::TakeForeground(second->HandleValue()));
    EXPECT_EQ(Screen().ActiveFormWindow(), second->HandleValue());
    EXPECT_EQ(GetActiveWindow(), second->HandleValue());

    // A window of this thread that is no form: nothing is answered from the forms' messages.
    HWND plain = CreateWindowExW(0, L"STATIC", L"not a form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(testsupport::TakeForeground(plain));
    EXPECT_EQ(Screen().ActiveFormWindow(), nullptr);
    EXPECT_EQ(Screen().ActiveForm(), nullptr);
    DestroyWindow(plain);
    Application().ProcessMessages();

    ASSERT_TRUE(testsupport::TakeForeground(first->HandleValue()));
    EXPECT_EQ(Screen().ActiveFormWindow(), first->HandleValue());
    HWND gone = first->HandleValue();
    Free(first);
    Application().ProcessMessages();
    // The destroyed window is never answered; what is answered agrees with the platform.
    HWND tracked = Screen().ActiveFormWindow();
    EXPECT_NE(tracked, gone);
    if (tracked) {
        EXPECT_EQ(tracked, GetActiveWindow());
    }
    Free(second);
    Application().ProcessMessages();
    EXPECT_EQ(Screen().ActiveFormWindow(), nullptr);
}
