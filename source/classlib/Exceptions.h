#pragma once
// The exception classes of the class library. Every exception carries a UTF-16 message; what() gives the
// same text in UTF-8 for code that only knows std::exception.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace classlib {

class Exception : public std::exception {
public:
    explicit Exception(std::wstring message);
    const std::wstring& Message() const noexcept { return fMessage; }
    void SetMessage(std::wstring message);
    const char* what() const noexcept override { return fWhat.c_str(); }

private:
    std::wstring fMessage;
    std::string fWhat;
};

// An operating-system error: a Win32 code or an HRESULT, kept as the 32-bit value the system reported.
class EOSError : public Exception {
public:
    EOSError(std::wstring message, std::uint32_t errorCode) : Exception(std::move(message)), fErrorCode(errorCode) {}
    std::uint32_t ErrorCode() const noexcept { return fErrorCode; }
    void SetErrorCode(std::uint32_t code) noexcept { fErrorCode = code; }

private:
    std::uint32_t fErrorCode;
};

// A failed COM call: ErrorCode() is its HRESULT.
class EOleSysError : public EOSError {
public:
    // The system's text for the code, or "OLE error " and eight hexadecimal digits when it has none.
    explicit EOleSysError(std::int32_t resultCode);
    EOleSysError(std::wstring message, std::int32_t resultCode);
    std::int32_t ResultCode() const noexcept { return static_cast<std::int32_t>(ErrorCode()); }
};

class EArgumentException : public Exception {
public:
    using Exception::Exception;
};
class EArgumentNilException : public EArgumentException {
public:
    using EArgumentException::EArgumentException;
};
class EArgumentOutOfRangeException : public EArgumentException {
public:
    using EArgumentException::EArgumentException;
};
class EInvalidArgument : public Exception {
public:
    using Exception::Exception;
};
class EInvalidOpException : public Exception {
public:
    using Exception::Exception;
};
class EInvalidCast : public Exception {
public:
    using Exception::Exception;
};
class ENotSupportedException : public Exception {
public:
    using Exception::Exception;
};
// An operation that exists but is not implemented for the case at hand.
class ENotImplemented : public Exception {
public:
    using Exception::Exception;
};
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception(L"Out of memory") {}
    using Exception::Exception;
};

class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// A failed internal consistency check. Message() is exactly the text the check gave; Source() names the
// unit that made the check.
class EAssertionFailed : public Exception {
public:
    EAssertionFailed(std::wstring message, std::wstring source)
        : Exception(std::move(message)), fSource(std::move(source)) {}
    const std::wstring& Source() const noexcept { return fSource; }

private:
    std::wstring fSource;
};

// Raises EAssertionFailed with `message` ("Assertion failure" when empty) unless `condition` holds.
void Assert(bool condition, std::wstring_view message = {}, std::wstring_view source = {});

// The system's text for a Win32 error code, trimmed of surrounding blanks and line breaks; empty when the
// system has none.
std::wstring SysErrorMessage(std::uint32_t errorCode);

// Raises EOSError for the calling thread's last Win32 error (or `errorCode` when given).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(std::uint32_t errorCode);

// Raises EOleSysError for a failing HRESULT; returns it otherwise.
std::int32_t OleCheck(std::int32_t resultCode);

// UTF-16 <-> UTF-8, for the edges where text leaves the platform's encoding.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

} // namespace classlib
