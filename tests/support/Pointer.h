#pragma once
// Moving the pointer of the virtual display. Under Wine's virtual desktop a move comes back from the X server
// as input of its own, and part of that input can carry the place the pointer came from: for up to about
// 100 ms the pointer is back there (several times that on a loaded machine, when the desktop's process reads
// its X input late), and a click, a drag or a wheel made then lands at the old place (a control also sees a
// leave and a new entry). A move is done once the pointer is at its place and no input came for a while; on
// Windows that is at once plus the quiet time.

#include "support/Pump.h"

#include <windows.h>

namespace testsupport {

// Moves the pointer to pScreen and waits until it rests there (3 s at most). pPump: the thread's messages
// and queued calls run meanwhile (the test's main thread); a helper thread passes false and only waits.
inline void MovePointer(POINT pScreen, bool pPump = true)
{
    constexpr ULONGLONG kQuietMs = 300;
    SetCursorPos(pScreen.x, pScreen.y);
    const ULONGLONG start = GetTickCount64();
    ULONGLONG quietSince = start;
    LASTINPUTINFO seen{sizeof seen};
    GetLastInputInfo(&seen);
    while (GetTickCount64() - start < 3000) {
        if (pPump)
            PumpUntil([] { return false; }, 5);
        else
            Sleep(5);
        LASTINPUTINFO now{sizeof now};
        GetLastInputInfo(&now);
        POINT at{};
        GetCursorPos(&at);
        if (at.x != pScreen.x || at.y != pScreen.y || now.dwTime != seen.dwTime)
            quietSince = GetTickCount64();
        else if (GetTickCount64() - quietSince >= kQuietMs)
            return;
        seen = now;
    }
}

// A mouse button event (MOUSEEVENTF_LEFTDOWN, ...) that carries the screen point it happens at. Under Wine a
// button event without a point is taken where the system last had the pointer, and that can still be an
// older place: with the pointer resting over a list when its window was made, a right click sent after the
// pointer moved to the list's header reached the list, never the header (seen in 5 runs of 5; with the
// point in the event in none).
inline INPUT MouseButtonAt(POINT pScreen, DWORD pButtonFlag)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(pScreen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(pScreen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = pButtonFlag | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return input;
}

} // namespace testsupport
