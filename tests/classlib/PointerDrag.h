#pragma once
// A drag with a mouse button from a screen point, as the user makes it: press, a few small moves past the
// drag threshold, release. List and tree views follow a pressed button in a loop of their own, so the input
// comes from another thread while this one keeps handling messages.
#include "classlib/Forms.h"
#include "support/Pointer.h"

#include <windows.h>

#include <atomic>
#include <thread>

inline void DragWithButton(POINT From, DWORD Down, DWORD Up)
{
    testsupport::MovePointer(From);
    classlib::Application().ProcessMessages();
    std::atomic<bool> done{false};
    std::thread hand([&] {
        INPUT input = testsupport::MouseButtonAt(From, Down);
        SendInput(1, &input, sizeof(INPUT));
        for (int step = 1; step <= 8; ++step) {
            Sleep(30);
            SetCursorPos(From.x + step * 4, From.y + step * 3);
        }
        Sleep(100);
        input = testsupport::MouseButtonAt({From.x + 32, From.y + 24}, Up);
        SendInput(1, &input, sizeof(INPUT));
        Sleep(100);
        done = true;
    });
    while (!done) {
        classlib::Application().ProcessMessages();
        Sleep(5);
    }
    hand.join();
    classlib::Application().ProcessMessages();
}
