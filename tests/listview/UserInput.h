#pragma once
// Working a window as a user does: keys and clicks through the system's input queue (they go to the
// foreground window and the window under the pointer), and the application's message loop running
// meanwhile, so that dialog keys (Enter, Escape) reach the form's buttons as they do in the program.

#include "classlib/Forms.h"
#include "support/Pointer.h"

#include <windows.h>

namespace testsupport {

// Runs the application's messages for pMs milliseconds, or until pDone holds; pDone's last value.
template <class Pred>
bool RunFor(DWORD pMs, Pred pDone)
{
    const ULONGLONG end = GetTickCount64() + pMs;
    while (!pDone() && GetTickCount64() < end) {
        classlib::Application().ProcessMessages();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return pDone();
}
inline void RunFor(DWORD pMs)
{
    RunFor(pMs, [] { return false; });
}

// Presses and releases a key through the system's input queue (it goes to the foreground window).
inline void PressKey(WORD pVirtualKey)
{
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = pVirtualKey;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

// Clicks the left mouse button at a screen point, once the pointer rests there: an earlier move that the
// system takes in late would otherwise carry the pointer away between the press and the release.
inline void ClickAtScreen(POINT pScreen)
{
    testsupport::MovePointer(pScreen);
    INPUT in[2] = {testsupport::MouseButtonAt(pScreen, MOUSEEVENTF_LEFTDOWN),
                   testsupport::MouseButtonAt(pScreen, MOUSEEVENTF_LEFTUP)};
    SendInput(2, in, sizeof(INPUT));
}

} // namespace testsupport
