/*
 * Turns a demo into an unattended program that reports through its standard handles. IsTestMode
 * looks for the switch, and PrepareTestMode takes the answer and routes exceptions reaching the
 * application to EndOnException. Print writes to stdout, while EndOnException writes to stderr
 * before the process ends.
 */
#include "common/DemoTestMode.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "platform/CrashGuard.h"
#include "platform/UniqueAny.h"

#include <shellapi.h>
#include <windows.h>

namespace demos {

bool IsTestMode(const std::wstring& pCommandLine)
{
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(pCommandLine.c_str(), &count);
    // Frees the argument array on each return path, the early one inside the loop included.
    platform::UniqueLocal owner(args);
    if (!args)
        return false;
    for (int i = 1; i < count; ++i)
        if (std::wstring(args[i]) == TestModeSwitch)
            return true;
    return false;
}

void PrepareTestMode(bool pTestMode)
{
    if (!pTestMode)
        return;
    platform::InstallCrashGuard();
    classlib::Application().OnException = [](classlib::TObject*, std::exception_ptr e) { EndOnException(e); };
}

void Print(const std::wstring& pLine)
{
    const std::string text = classlib::ToUtf8(pLine) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void ReportReady(HWND pWindow)
{
    RECT r{};
    GetWindowRect(pWindow, &r);
    Print(L"window " + std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) +
          L" " + std::to_wstring(r.bottom));
    Print(L"ready");
}

void EndOnException(std::exception_ptr pException) noexcept
{
    std::string text = "Exception: ";
    // Getting or converting the message may throw too, and an exception leaving this noexcept
    // function would call std::terminate with nothing written.
    try {
        text += classlib::ToUtf8(classlib::ExceptionMessage(pException));
    } catch (...) {
        text += "(no message)";
    }
    text += "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // The process ends here: a message box would wait for a click that never comes.
    TerminateProcess(GetCurrentProcess(), ExitCodeOnException);
    // ExitProcess is declared as not returning and TerminateProcess is not, so this call keeps the
    // [[noreturn]] promise.
    ExitProcess(ExitCodeOnException);
}

} // namespace demos
