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
