/*
 * Builds the library's exceptions and turns system error codes into them. RaiseLastOSError and
 * OleCheck throw, taking their text from SysErrorMessage, and each message is kept in UTF-16 along
 * with a UTF-8 copy for what(). ToUtf8 and FromUtf8 do the conversions.
 */
#include "classlib/Exceptions.h"

#include <windows.h>

#include <cwchar>

namespace classlib {

// fWhat is converted from fMessage, not from the parameter, which has been moved from by then;
// this relies on fMessage being declared first.
Exception::Exception(std::wstring message) : fMessage(std::move(message)), fWhat(ToUtf8(fMessage)) {}

void Exception::SetMessage(std::wstring message)
{
    fMessage = std::move(message);
    fWhat = ToUtf8(fMessage);
}

void Assert(bool condition, std::wstring_view message, std::wstring_view source)
{
    if (condition)
        return;
    throw EAssertionFailed(message.empty() ? std::wstring(L"Assertion failure") : std::wstring(message),
                           std::wstring(source));
}

std::wstring SysErrorMessage(std::uint32_t errorCode)
{
    wchar_t buffer[1024];
    // No arguments are passed, so inserts such as %1 must stay as text. On failure the length is 0
    // and the result is empty.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode,
                                  0, buffer, 1023, nullptr);
    std::wstring_view text(buffer, length);
    constexpr std::wstring_view blanks = L" \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::wstring_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    // "Access is denied." followed by a line break has first 0 and last 16, so 17 characters are
    // kept.
    return std::wstring(text.substr(first, last - first + 1));
}

void RaiseLastOSError()
{
    RaiseLastOSError(GetLastError());
}

void RaiseLastOSError(std::uint32_t errorCode)
{
    std::wstring text = SysErrorMessage(errorCode);
    std::wstring message = L"System Error. Code: " + std::to_wstring(errorCode) + L".";
    if (!text.empty())
        message += L"\n" + text;
    throw EOSError(std::move(message), errorCode);
}

EOleSysError::EOleSysError(std::int32_t resultCode) : EOleSysError(std::wstring(), resultCode) {}

EOleSysError::EOleSysError(std::wstring message, std::int32_t resultCode)
    : EOSError(std::move(message), static_cast<std::uint32_t>(resultCode))
{
    // A text from the caller wins; the lookup is for an empty one, which is also what the
    // constructor with just a code passes.
    if (!Message().empty())
        return;
    std::wstring text = SysErrorMessage(static_cast<std::uint32_t>(resultCode));
    if (text.empty()) {
        // Eight digits and the terminating null.
        wchar_t code[9];
        swprintf(code, 9, L"%08X", static_cast<unsigned>(resultCode));
        text = L"OLE error " + std::wstring(code);
    }
    SetMessage(std::move(text));
}

std::int32_t OleCheck(std::int32_t resultCode)
{
    // The sign bit of an HRESULT marks failure, so success codes other than zero, such as S_FALSE
    // (1), are returned to the caller.
    if (resultCode < 0)
        throw EOleSysError(resultCode);
    return resultCode;
}

std::string ToUtf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    // The first call measures and the second fills. The length is passed explicitly, so no
    // terminator is counted and embedded nulls survive; "é" is one UTF-16 unit and gives size 2.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

std::wstring FromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    // Measured first and then filled, as in ToUtf8; without an error flag, invalid bytes become
    // replacement characters instead of failing.
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

} // namespace classlib
