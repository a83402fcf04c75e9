#pragma once
// Helpers that the list view's and the tree view's units share.

#include <windows.h>

#include <algorithm>
#include <string>

namespace classlib::comctrls {

// The signed client coordinates of a mouse message (as windowsx.h has them; that header's macros clash
// with member names).
inline int XOf(LPARAM lp) noexcept
{
    return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp)));
}
inline int YOf(LPARAM lp) noexcept
{
    return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp)));
}

inline std::wstring OutOfBounds(int Index)
{
    return L"List index out of bounds (" + std::to_wstring(Index) + L")";
}

// Copies Text into a buffer of the control (cut to its size, always terminated).
inline void CopyToBuffer(const std::wstring& Text, wchar_t* Buffer, int Size)
{
    if (!Buffer || Size <= 0)
        return;
    size_t n = std::min(Text.size(), static_cast<size_t>(Size - 1));
    Text.copy(Buffer, n);
    Buffer[n] = L'\0';
}

// Sets or clears Mask in the window's style; repaints when that changes it.
inline void UpdateWindowStyle(HWND Wnd, DWORD Mask, bool Set)
{
    LONG_PTR style = GetWindowLongPtrW(Wnd, GWL_STYLE);
    LONG_PTR next = Set ? (style | static_cast<LONG_PTR>(Mask)) : (style & ~static_cast<LONG_PTR>(Mask));
    if (next != style) {
        SetWindowLongPtrW(Wnd, GWL_STYLE, next);
        InvalidateRect(Wnd, nullptr, TRUE);
    }
}

// Gives a variable a value for the length of a scope and puts the old one back at its end, on an exception too.
template <class T>
class ScopedValue {
public:
    ScopedValue(T& Variable, T Value) : fVariable(Variable), fOld(Variable) { fVariable = Value; }
    ~ScopedValue() { fVariable = fOld; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& fVariable;
    T fOld;
};

// The tree's timer that reports a changed selection after its delay.
constexpr UINT_PTR kChangeTimerId = 0x4B56;

// Counts the tree's own changes of the control, whose notifications then report nothing new.
struct QuietScope {
    int& counter;
    explicit QuietScope(int& Counter) : counter(Counter) { ++counter; }
    ~QuietScope() { --counter; }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;
};

// Visits Node and its descendants depth first (parents before children); Visit returns false to stop.
template <class Node, class F>
bool VisitSubtree(Node* N, F& Visit)
{
    if (!Visit(N))
        return false;
    for (int i = 0; i < N->Count(); ++i)
        if (!VisitSubtree(N->Item(i), Visit))
            return false;
    return true;
}

template <class Nodes, class F>
void VisitAll(const Nodes& All, F&& Visit)
{
    for (auto* n = All.GetFirstNode(); n;) {
        if (!VisitSubtree(n, Visit))
            return;
        // Roots are few: finding the next one by search costs little.
        n = n->GetNextSibling();
    }
}

} // namespace classlib::comctrls
