#pragma once
// The demos' test mode: a demo started with "--test-mode" runs unattended, as the tests run it. A crash in any
// thread ends it at once with the exception code, and an exception that reaches the application's handler is
// written to stderr and ends it, instead of waiting in a message box for a click.

#include <windows.h>

#include <exception>
#include <string>

namespace demos {

inline constexpr wchar_t TestModeSwitch[] = L"--test-mode";
// The exit code of a demo that ended on an exception in its test mode.
inline constexpr int ExitCodeOnException = 3;

// Whether one of the arguments of the command line (after the program's name) is exactly the test-mode
// switch.
bool IsTestMode(const std::wstring& pCommandLine);

// In test mode: installs the crash guard and makes the application's exception handler end the program.
// Without test mode nothing changes. Call before the first form is made.
void PrepareTestMode(bool pTestMode);

// Writes one line (UTF-8) to stdout: how a demo in test mode reports to the test that started it.
void Print(const std::wstring& pLine);
// Prints "window <left> <top> <right> <bottom>", the window's rectangle on the screen, then "ready": what
// tools/demo-screenshot waits for and captures.
void ReportReady(HWND pWindow);

// Writes the exception's message to stderr and ends the process with ExitCodeOnException.
[[noreturn]] void EndOnException(std::exception_ptr pException) noexcept;

} // namespace demos
