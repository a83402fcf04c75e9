#include "platform/CrashGuard.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

LONG WINAPI EndProcessOnCrash(EXCEPTION_POINTERS* pException)
{
    const EXCEPTION_RECORD* record = pException ? pException->ExceptionRecord : nullptr;
    const DWORD code = record ? record->ExceptionCode : static_cast<DWORD>(EXCEPTION_NONCONTINUABLE_EXCEPTION);
    char text[160];
    const int length = std::snprintf(text, sizeof text, "Unhandled exception 0x%08lX at %p in thread %lu\n",
                                     static_cast<unsigned long>(code), record ? record->ExceptionAddress : nullptr,
                                     static_cast<unsigned long>(GetCurrentThreadId()));
    DWORD written = 0;
    // WriteFile, not stdio: the crashed thread may hold the C runtime's stream lock.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length > 0 ? length : 0), &written,
              nullptr);
    // Ends the process now: Wine ignores the error mode here and would otherwise ask, in a message box on the
    // virtual display, whether to debug the program.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void InstallCrashGuard()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&EndProcessOnCrash);
    // abort() reports on stderr, never in a message box.
    _set_error_mode(_OUT_TO_STDERR);
}

} // namespace platform
