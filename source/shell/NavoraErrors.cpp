/*
 * Turns Win32 codes, HRESULTs and plain messages into ENavoraError exceptions, and turns caught
 * exceptions back into HRESULTs at a COM method's edge. The raising functions end in an
 * ENavoraError constructor, which builds the text from GetErrorText for a code, plus the caller's
 * message or debug info queried from a COM object. ResultFromCaughtException goes the other way
 * and depends on the code stored then, where 0 marks an error raised from a message alone.
 */
#include "shell/NavoraErrors.h"

#include <cstdio>
#include <new>
#include <string_view>

namespace navora {

namespace {

constexpr std::uint32_t kWinInetFirst = 12000;
constexpr std::uint32_t kWinInetLast = 12174;
constexpr DWORD kTextBufferSize = 1023;
constexpr wchar_t kInternalData[] = L" Internal data: ";

// The WinINet module holds the texts of its own codes. It is loaded as data when the process has not
// loaded it already, and kept for the process's lifetime.
HMODULE WinInetModule() noexcept
{
    // The static is initialised once, even with several threads calling, so a failed load is
    // remembered as null and not tried again.
    static const HMODULE module = [] {
        HMODULE loaded = GetModuleHandleW(L"wininet.dll");
        if (!loaded)
            loaded = LoadLibraryExW(L"wininet.dll", nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_SEARCH_SYSTEM32);
        return loaded;
    }();
    return module;
}

std::wstring WinInetText(std::uint32_t code)
{
    // Empty means no text was found, either because the module is missing or because
    // FormatMessageW returned length 0; GetErrorText then uses its numeric fallback.
    HMODULE module = WinInetModule();
    if (!module)
        return {};
    wchar_t buffer[kTextBufferSize + 1];
    // No argument list is passed, so placeholders such as %1 must stay as they are; without the
    // ignore flag the call would look for values to insert.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                                  buffer, kTextBufferSize, nullptr);
    return std::wstring(buffer, length);
}

std::wstring JoinMessage(std::wstring text, const std::wstring& detail)
{
    if (!detail.empty())
        text += L" " + detail;
    return text;
}

std::wstring WithDebugInfo(IUnknown* object)
{
    std::wstring info = DebugInfoOf(object);
    return info.empty() ? std::wstring() : kInternalData + info;
}

} // namespace

std::wstring GetErrorText(std::uint32_t pErrorCode)
{
    std::wstring text = (pErrorCode >= kWinInetFirst && pErrorCode <= kWinInetLast)
                            ? WinInetText(pErrorCode)
                            : classlib::SysErrorMessage(pErrorCode);
    if (!text.empty())
        return text;
    wchar_t fallback[32];
    // The fallback keeps the message from being blank: 12001 without a text gives "Error Code
    // 0x00002EE1". At 21 characters plus the terminator it fits the buffer.
    std::swprintf(fallback, 32, L"Error Code 0x%08X", static_cast<unsigned>(pErrorCode));
    return fallback;
}

void CheckHResult(HRESULT pResult)
{
    CheckHResult(pResult, std::wstring());
}

void CheckHResult(HRESULT pResult, const std::wstring& pMessage)
{
    // Success codes other than S_OK, such as S_FALSE, also return without raising.
    if (pResult >= 0)
        return;
    auto code = static_cast<std::uint32_t>(pResult);
    std::uint32_t lowWord = code & 0xFFFF;
    // A low word from 2 to 12175 replaces the whole code, whatever the facility: 0x80070005 is
    // raised as 5. E_FAIL (0x80004005) has the low word 16389, so it stays whole. Use
    // RaiseHResultCode to keep the HRESULT unreduced.
    throw ENavoraError((lowWord >= 2 && lowWord <= 12175) ? lowWord : code, pMessage);
}

void RaiseWin32(std::uint32_t pErrorCode, const std::wstring& pMessage)
{
    throw ENavoraError(pErrorCode, pMessage);
}

void RaiseWin32(std::uint32_t pErrorCode, IUnknown* pHasDebugInfo)
{
    throw ENavoraError(pErrorCode, pHasDebugInfo);
}

void RaiseLastWin32(const std::wstring& pMessage)
{
    // Read before anything else here, since later calls may overwrite the thread's last error. A
    // zero is raised as ERROR_OUTOFMEMORY, so the exception never carries a success code.
    DWORD code = GetLastError();
    RaiseWin32(code != ERROR_SUCCESS ? code : static_cast<DWORD>(ERROR_OUTOFMEMORY), pMessage);
}

void RaiseHResult(HRESULT pResult, const std::wstring& pMessage)
{
    // A success code becomes E_UNEXPECTED, because CheckHResult would return on it and this
    // function must always raise.
    CheckHResult(pResult < 0 ? pResult : E_UNEXPECTED, pMessage);
    throw ENavoraError(static_cast<std::uint32_t>(E_UNEXPECTED), pMessage); // not reached
}

void RaiseHResultCode(HRESULT pResult, const std::wstring& pMessage)
{
    throw ENavoraError(pResult, pMessage);
}

void RaiseHResultCode(HRESULT pResult, IUnknown* pHasDebugInfo)
{
    throw ENavoraError(pResult, pHasDebugInfo);
}

void RaiseMessage(const std::wstring& pMessage, IUnknown* pHasDebugInfo)
{
    throw ENavoraError(pMessage, pHasDebugInfo);
}

// Call it only inside a catch block: the bare rethrow needs a current exception and otherwise
// terminates the process. Handlers are tried in order, so the general ones must stay last.
HRESULT ResultFromCaughtException() noexcept
{
    auto report = [](const wchar_t* pText) noexcept {
        OutputDebugStringW(L"Navora Components: exception at a COM method's edge: ");
        OutputDebugStringW(pText);
        OutputDebugStringW(L"\n");
    };
    try {
        throw;
    } catch (const classlib::EOSError& error) {
        report(error.Message().c_str());
        const std::uint32_t code = error.ErrorCode();
        // Errors raised from a message alone carry 0, which HRESULT_FROM_WIN32 would turn into
        // S_OK, reporting success to the COM caller.
        if (code == 0)
            return E_FAIL;
        // A whole HRESULT has its severity bit set; anything else is a Win32 code.
        return (code & 0x80000000u) ? static_cast<HRESULT>(code) : HRESULT_FROM_WIN32(code);
    } catch (const classlib::EOutOfMemory& error) {
        report(error.Message().c_str());
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        report(L"out of memory");
        return E_OUTOFMEMORY;
    } catch (const classlib::EArgumentException& error) {
        report(error.Message().c_str());
        return E_INVALIDARG;
    } catch (const classlib::EInvalidArgument& error) {
        report(error.Message().c_str());
        return E_INVALIDARG;
    } catch (const classlib::ENotSupportedException& error) {
        report(error.Message().c_str());
        return E_NOTIMPL;
    } catch (const classlib::ENotImplemented& error) {
        report(error.Message().c_str());
        return E_NOTIMPL;
    } catch (const classlib::EInvalidCast& error) {
        report(error.Message().c_str());
        return E_NOINTERFACE;
    } catch (const classlib::Exception& error) {
        report(error.Message().c_str());
        return E_UNEXPECTED;
    } catch (...) {
        report(L"unknown exception");
        return E_UNEXPECTED;
    }
}

std::wstring DebugInfoOf(IUnknown* pObject, TItemIdListInfoLevel pLevel)
{
    if (!pObject)
        return {};
    // An object that does not offer IHasDebugInfo yields an empty string, so callers may pass any
    // COM object, or null.
    platform::ComPtr<IHasDebugInfo> info;
    if (FAILED(pObject->QueryInterface(__uuidof(IHasDebugInfo), info.PutVoid())) || !info)
        return {};
    return info->GetInfo(pLevel);
}

ENavoraError::ENavoraError(std::uint32_t pErrorCode, const std::wstring& pMessage)
    : EOSError(JoinMessage(GetErrorText(pErrorCode), pMessage), pErrorCode)
{
}

ENavoraError::ENavoraError(HRESULT pErrorCode, const std::wstring& pMessage)
    : ENavoraError(static_cast<std::uint32_t>(pErrorCode), pMessage)
{
}

ENavoraError::ENavoraError(int pErrorCode, const std::wstring& pMessage)
    : ENavoraError(static_cast<std::uint32_t>(pErrorCode), pMessage)
{
}

ENavoraError::ENavoraError(const std::wstring& pMessage, IUnknown* pHasDebugInfo)
    : EOSError(pMessage + WithDebugInfo(pHasDebugInfo), 0)
{
}

ENavoraError::ENavoraError(std::uint32_t pErrorCode, IUnknown* pHasDebugInfo)
    : EOSError(JoinMessage(GetErrorText(pErrorCode), WithDebugInfo(pHasDebugInfo)), pErrorCode)
{
}

ENavoraError::ENavoraError(HRESULT pErrorCode, IUnknown* pHasDebugInfo)
    : ENavoraError(static_cast<std::uint32_t>(pErrorCode), pHasDebugInfo)
{
}

} // namespace navora
