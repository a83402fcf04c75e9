#pragma once
// Keyboard input for tests that type into their own window. Input goes to the foreground window, and on a
// shared display another program may hold it (a console window a test started, a window of a test running
// beside this one). A test takes the foreground before it types, and when it cannot it fails at once and
// says whose window holds it, instead of typing into that window and waiting for keys that never arrive.
// Programs a test starts end before the test does, so they cannot take the foreground from a later one.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// Class, title, process id and program of a window (or "no window").
std::string DescribeWindow(HWND pWindow);

// Makes the top-level window of pWindow the foreground window and waits until its thread has it active with
// the keyboard focus inside it, running its messages meanwhile (up to pLimitMs); fails naming the window that
// holds the foreground, or the active and focused windows when only the foreground moved.
testing::AssertionResult TakeForeground(HWND pWindow, DWORD pLimitMs = 2000);

// Releases the mouse buttons and modifier keys the display still has down (left by an earlier test).
void ReleaseHeldInput();

// Processes started by this one (and their own children) that are still running, by id and program name.
struct ChildProcess {
    DWORD id;
    std::wstring program;
};
std::vector<ChildProcess> RunningChildProcesses();

// The processes a test starts: those that this program (or its children) started after the watch was
// made. Wine's own helper processes that already run are not the test's.
class StartedProcesses {
public:
    StartedProcesses();
    // Waits up to pLimitMs for them to end; fails naming those still running, after ending them so that they
    // cannot disturb the tests that follow.
    testing::AssertionResult End(DWORD pLimitMs = 10000) const;

private:
    std::vector<ChildProcess> Running() const;
    std::vector<DWORD> fBefore;
};

} // namespace testsupport
