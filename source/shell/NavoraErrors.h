#pragma once
// The pack's exception for operating-system and shell errors, the text of an error code, and the one
// HRESULT check through which every failing shell call is raised.

#include "classlib/Exceptions.h"
#include "shell/Kiv.Shell.Types.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace navora {

class ENavoraError : public classlib::EOSError {
public:
    // The error text of the code, then a blank and `pMessage` when that is not empty.
    explicit ENavoraError(std::uint32_t pErrorCode, const std::wstring& pMessage = {});
    ENavoraError(HRESULT pErrorCode, const std::wstring& pMessage = {});
    ENavoraError(int pErrorCode, const std::wstring& pMessage = {});
    // `pMessage`, then " Internal data: " and the object's debug text when it has debug information.
    // ErrorCode() is 0.
    ENavoraError(const std::wstring& pMessage, IUnknown* pHasDebugInfo);
    // The error text of the code, followed by " Internal data: " and the debug text when the object has
    // debug information.
    ENavoraError(std::uint32_t pErrorCode, IUnknown* pHasDebugInfo);
    ENavoraError(HRESULT pErrorCode, IUnknown* pHasDebugInfo);
};

// The system's text for a Win32 or WinINet code; "Error Code 0x" and eight upper-case hexadecimal digits
// when no table has one. Never fails.
std::wstring GetErrorText(std::uint32_t pErrorCode);

// Raises ENavoraError for a failing HRESULT: a Win32 code in the low word (2 to 12175) is raised as that
// code, anything else as the whole HRESULT. `pMessage`, when given, follows the code's text.
void CheckHResult(HRESULT pResult);
void CheckHResult(HRESULT pResult, const std::wstring& pMessage);

// The ways the pack fails, named for what failed. Each raises ENavoraError.
// A Win32 (or WinINet) error code, with `pMessage` after its text.
[[noreturn]] void RaiseWin32(std::uint32_t pErrorCode, const std::wstring& pMessage = {});
// A Win32 error code, with the debug information of `pHasDebugInfo` after its text.
[[noreturn]] void RaiseWin32(std::uint32_t pErrorCode, IUnknown* pHasDebugInfo);
// The calling thread's last Win32 error (ERROR_OUTOFMEMORY should the thread have none).
[[noreturn]] void RaiseLastWin32(const std::wstring& pMessage = {});
// A failing HRESULT, through the same mapping as CheckHResult.
[[noreturn]] void RaiseHResult(HRESULT pResult, const std::wstring& pMessage = {});
// A failure of the pack's own named by a whole HRESULT (E_NOINTERFACE, DISP_E_TYPEMISMATCH, ...), raised as it
// stands: the low-word mapping is for what the platform answers, and would read DISP_E_TYPEMISMATCH as the
// Win32 code 5.
[[noreturn]] void RaiseHResultCode(HRESULT pResult, const std::wstring& pMessage = {});
[[noreturn]] void RaiseHResultCode(HRESULT pResult, IUnknown* pHasDebugInfo);
// A message of the pack's own, with the debug information of `pHasDebugInfo` (when it has any) after it.
[[noreturn]] void RaiseMessage(const std::wstring& pMessage, IUnknown* pHasDebugInfo = nullptr);

// The HRESULT that stands for the exception being handled, at a COM method's edge where no C++ exception may
// pass (the shell ends the process on one): an operating-system error gives its code (a Win32 code as
// HRESULT_FROM_WIN32, no code E_FAIL), out of memory E_OUTOFMEMORY, argument errors E_INVALIDARG, unsupported
// or unimplemented operations E_NOTIMPL, an invalid cast E_NOINTERFACE, any other exception E_UNEXPECTED. The
// exception's message goes to the debug output. Call only while an exception is being handled.
HRESULT ResultFromCaughtException() noexcept;

// Runs the body of a COM method and answers what leaves it as an HRESULT: the body's own result (S_OK for a
// body that returns nothing), or ResultFromCaughtException for an exception.
template <class TBody>
HRESULT ComBoundary(TBody&& pBody) noexcept
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<TBody&>>) {
            pBody();
            return S_OK;
        } else {
            return pBody();
        }
    } catch (...) {
        return ResultFromCaughtException();
    }
}

// The debug text of an object that has debug information; empty otherwise.
std::wstring DebugInfoOf(IUnknown* pObject, TItemIdListInfoLevel pLevel = TItemIdListInfoLevel::Normal);

} // namespace navora
