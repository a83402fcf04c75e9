#pragma once
// Where exceptions that escape event handlers, queued calls and work items end up: the application's
// exception handler. The application installs its handler (TApplication::OnException); without one the
// default shows the message in a task-modal message box.

#include <exception>
#include <functional>
#include <string>

namespace classlib {

using TExceptionHandler = std::function<void(std::exception_ptr)>;

// Installs a handler (an empty one restores the default); returns the previous one.
TExceptionHandler SetExceptionHandler(TExceptionHandler pHandler);

// Hands an exception to the application's handler. Called on the main thread; from any other thread the
// exception is queued to the main thread first. Never raises.
void HandleException(std::exception_ptr pException) noexcept;

// The default handling: the message in a task-modal message box.
void ShowExceptionMessage(std::exception_ptr pException) noexcept;

// The message of any exception, for showing it.
std::wstring ExceptionMessage(std::exception_ptr pException);

} // namespace classlib
