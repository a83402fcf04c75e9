/*
 * Provides small value types for pixel geometry, usable in constant expressions and zero by
 * default. A rectangle stores its four edges, and its size, corners and emptiness are worked out
 * from them on each call. TPoint and TRect convert implicitly to and from POINT and RECT, so they
 * pass straight into platform calls; TSize is built from two numbers.
 */
#pragma once
// Points, sizes and rectangles in pixels, convertible to and from the platform's POINT, SIZE and RECT.

#include <windows.h>

namespace classlib {

struct TPoint {
    int X = 0;
    int Y = 0;
    constexpr TPoint() = default;
    constexpr TPoint(int x, int y) : X(x), Y(y) {}
    constexpr TPoint(const POINT& p) : X(p.x), Y(p.y) {}
    constexpr operator POINT() const { return POINT{X, Y}; }
    friend constexpr bool operator==(const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y == b.Y; }
    friend constexpr TPoint operator+(const TPoint& a, const TPoint& b) { return {a.X + b.X, a.Y + b.Y}; }
    friend constexpr TPoint operator-(const TPoint& a, const TPoint& b) { return {a.X - b.X, a.Y - b.Y}; }
};

struct TSize {
    int cx = 0;
    int cy = 0;
    constexpr TSize() = default;
    constexpr TSize(int w, int h) : cx(w), cy(h) {}
    constexpr int Width() const { return cx; }
    constexpr int Height() const { return cy; }
    friend constexpr bool operator==(const TSize& a, const TSize& b) { return a.cx == b.cx && a.cy == b.cy; }
};

// Left and Top inside, Right and Bottom just outside.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
    constexpr TRect(const TPoint& topLeft, const TPoint& bottomRight)
        : Left(topLeft.X), Top(topLeft.Y), Right(bottomRight.X), Bottom(bottomRight.Y) {}
    constexpr TRect(const RECT& r) : Left(r.left), Top(r.top), Right(r.right), Bottom(r.bottom) {}
    constexpr operator RECT() const { return RECT{Left, Top, Right, Bottom}; }
    // Takes a size instead of the far edges: (10, 20, 30, 40) gives Right 40 and Bottom 60.
    static constexpr TRect FromBounds(int l, int t, int w, int h) { return {l, t, l + w, t + h}; }

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr TSize Size() const { return {Width(), Height()}; }
    constexpr TPoint TopLeft() const { return {Left, Top}; }
    constexpr TPoint BottomRight() const { return {Right, Bottom}; }
    // Reversed edges count as empty too, not just a zero width or height.
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    // The far edges are excluded, so of two rectangles side by side only one contains a point on
    // their shared edge: 0,0,10,10 holds (9, 9) but not (10, 10).
    constexpr bool Contains(const TPoint& p) const
    {
        return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
    }
    constexpr void Offset(int dx, int dy)
    {
        Left += dx;
        Right += dx;
        Top += dy;
        Bottom += dy;
    }
    // Each side moves, so the width changes by twice dx. Negative values shrink and may cross the
    // edges: 0..10 with dx -6 becomes 6..4, which IsEmpty reports as empty.
    constexpr void Inflate(int dx, int dy)
    {
        Left -= dx;
        Right += dx;
        Top -= dy;
        Bottom += dy;
    }
    // Compares edges, so two empty rectangles at different places are unequal.
    friend constexpr bool operator==(const TRect& a, const TRect& b)
    {
        return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
    }
};

inline constexpr TPoint Point(int x, int y)
{
    return {x, y};
}
inline constexpr TRect Rect(int l, int t, int r, int b)
{
    return {l, t, r, b};
}
// The last two arguments are width and height, where Rect takes right and bottom.
inline constexpr TRect Bounds(int l, int t, int w, int h)
{
    return TRect::FromBounds(l, t, w, h);
}

} // namespace classlib
