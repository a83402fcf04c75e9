// The image control on a real window: where the picture shows, read back from the display.
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"

#include <gtest/gtest.h>

using namespace classlib;

namespace {

struct ImageFixture {
    TForm* form;
    TImage* image;
    ImageFixture()
    {
        Application().Initialize();
        form = new TForm(nullptr);
        form->SetBounds(100, 100, 300, 250);
        form->SetColor(clWhite);
        image = new TImage(form);
        image->SetParent(form);
        image->SetBounds(10, 10, 100, 80);
        form->Show();
        Application().ProcessMessages();
    }
    ~ImageFixture() { Free(form); }
    // A picture of w × h pixels in red.
    void RedPicture(int w, int h)
    {
        TBitmap& bitmap = image->Picture().Bitmap();
        bitmap.SetSize(w, h);
        bitmap.Canvas().Brush().SetColor(clRed);
        bitmap.Canvas().FillRect(TRect(0, 0, w, h));
        image->Invalidate();
    }
    bool RedAt(int x, int y)
    {
        UpdateWindow(image->Handle());
        HDC dc = GetDC(image->Handle());
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(image->Handle(), dc);
        return c == RGB(255, 0, 0);
    }
};

} // namespace

TEST(Image, ThePictureShowsWherePlacementPutsIt)
{
    ImageFixture f;
    EXPECT_FALSE(f.RedAt(5, 5)); // no picture: the parent's colour
    f.RedPicture(20, 10);
    EXPECT_TRUE(f.RedAt(5, 5));
    EXPECT_FALSE(f.RedAt(50, 40));
    EXPECT_EQ(f.image->DestRect(), TRect(0, 0, 20, 10));

    f.image->SetCenter(true);
    EXPECT_TRUE(f.RedAt(50, 40));
    EXPECT_FALSE(f.RedAt(5, 5));
    EXPECT_EQ(f.image->DestRect(), TRect(40, 35, 60, 45));

    f.image->SetStretch(true);
    EXPECT_TRUE(f.RedAt(5, 5));
    EXPECT_TRUE(f.RedAt(95, 75));
    f.image->SetProportional(true); // 2:1 in 100 × 80: 100 × 50, centred
    EXPECT_EQ(f.image->DestRect(), TRect(0, 15, 100, 65));
    EXPECT_FALSE(f.RedAt(50, 5));
    EXPECT_TRUE(f.RedAt(50, 40));

    // Proportional alone shrinks a picture too large for the control, and leaves a small one as it is.
    f.image->SetStretch(false);
    f.image->SetCenter(false);
    f.RedPicture(400, 100);
    EXPECT_EQ(f.image->DestRect(), TRect(0, 0, 100, 25));
    f.RedPicture(30, 30);
    EXPECT_EQ(f.image->DestRect(), TRect(0, 0, 30, 30));
}

TEST(Image, AutoSizeTakesThePicturesSize)
{
    ImageFixture f;
    f.image->SetAutoSize(true);
    f.RedPicture(64, 48);
    EXPECT_EQ(f.image->Width(), 64);
    EXPECT_EQ(f.image->Height(), 48);
    RECT r;
    GetClientRect(f.image->Handle(), &r);
    EXPECT_EQ(r.right, 64);
    EXPECT_TRUE(f.RedAt(63, 47));
}
