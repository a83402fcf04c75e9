/*
 * Takes an exception raised on any thread to one replaceable handler on the main thread.
 * HandleException queues itself there when called elsewhere, then runs the installed handler, or
 * ShowExceptionMessage when there is none. The message box gets its text from ExceptionMessage,
 * and gHandlerLock guards the handler while it is swapped or copied.
 */
#include "classlib/ExceptionHandler.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"

#include <windows.h>

#include <mutex>
#include <utility>

namespace classlib {

namespace {

std::mutex gHandlerLock;
TExceptionHandler gHandler;

} // namespace

void ShowExceptionMessage(std::exception_ptr e) noexcept
{
    try {
        std::wstring text = ExceptionMessage(e);
        MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    } catch (...) {
        OutputDebugStringW(L"An exception could not be shown.");
    }
}

TExceptionHandler SetExceptionHandler(TExceptionHandler pHandler)
{
    std::lock_guard lock(gHandlerLock);
    return std::exchange(gHandler, std::move(pHandler));
}

void HandleException(std::exception_ptr pException) noexcept
{
    if (!pException)
        return;
    try {
        if (!IsMainThread()) {
            // The captured exception_ptr keeps the exception object alive until the queued call
            // runs.
            Queue([pException] { HandleException(pException); });
            return;
        }
        TExceptionHandler handler;
        {
            std::lock_guard lock(gHandlerLock);
            // The copy is called after the lock is released, so a handler may itself call
            // SetExceptionHandler without deadlocking on this non-recursive mutex.
            handler = gHandler;
        }
        if (handler)
            handler(pException);
        else
            ShowExceptionMessage(pException);
    } catch (...) {
        OutputDebugStringW(L"The application's exception handler raised an exception.");
    }
}

std::wstring ExceptionMessage(std::exception_ptr pException)
{
    try {
        if (pException)
            std::rethrow_exception(pException);
    } catch (const Exception& e) {
        // Must come before std::exception, its base class, which would otherwise catch it and take
        // the text through UTF-8 and back.
        return e.Message();
    } catch (const std::exception& e) {
        return FromUtf8(e.what());
    } catch (...) {
        return L"Unknown exception";
    }
    return {};
}

} // namespace classlib
