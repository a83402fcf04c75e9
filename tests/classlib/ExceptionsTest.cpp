/*
 * Checks the exception classes and the helper functions that raise them. The helpers are made to
 * fail on purpose, and the caught object is then examined for its message, source or error code.
 * Texts that come from the system are compared with what SysErrorMessage returns at run time, so
 * the tests do not depend on the system's language.
 */
#include "classlib/Exceptions.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace classlib;

TEST(Exceptions, MessageIsKeptAndGivenAsUtf8)
{
    Exception e(L"caf\u00e9 \u2192 done");
    EXPECT_EQ(e.Message(), L"caf\u00e9 \u2192 done");
    // In UTF-8 U+00E9 takes two bytes (c3 a9) and U+2192 takes three (e2 86 92).
    EXPECT_STREQ(e.what(), "caf\xc3\xa9 \xe2\x86\x92 done");
    // The narrow text has to follow the new message even though what() was already called for the
    // old one.
    e.SetMessage(L"other");
    EXPECT_STREQ(e.what(), "other");
}

TEST(Exceptions, AssertRaisesWithQuotedMessageAndSource)
{
    EXPECT_NO_THROW(Assert(true, L"never"));
    try {
        Assert(false, L"Parameter pThreadPool must not be nil.", L"ThreadPool");
        // FAIL returns from the test and throws nothing, so the handler below sees only what
        // Assert raised.
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), L"Parameter pThreadPool must not be nil.");
        EXPECT_EQ(e.Source(), L"ThreadPool");
    }
    try {
        Assert(false);
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), L"Assertion failure");
    }
}

TEST(Exceptions, OSErrorCarriesCodeAndSystemText)
{
    try {
        RaiseLastOSError(ERROR_ACCESS_DENIED);
        FAIL() << "no exception";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), 5u);
        std::wstring text = SysErrorMessage(ERROR_ACCESS_DENIED);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(e.Message().find(text), std::wstring::npos);
    }
}

TEST(Exceptions, SysErrorMessageIsTrimmed)
{
    std::wstring text = SysErrorMessage(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    // System message texts usually end in a line break, which has to be cut off.
    EXPECT_NE(text.back(), L'\n');
    EXPECT_NE(text.back(), L' ');
    EXPECT_NE(text.front(), L' ');
    EXPECT_TRUE(SysErrorMessage(0xFFFF).empty());
}

TEST(Exceptions, HierarchyLetsCallersCatchByKind)
{
    // EXPECT_THROW catches by the type named, so a derived class passes only if it really inherits
    // from it.
    EXPECT_THROW(throw EArgumentNilException(L"x"), EArgumentException);
    EXPECT_THROW(throw EInvalidOpException(L"x"), Exception);
    EXPECT_THROW(throw ENotSupportedException(L"x"), std::exception);
}

TEST(Exceptions, OleCheckRaisesFailuresWithTheirCodeAndText)
{
    EXPECT_EQ(OleCheck(S_OK), S_OK);
    // S_FALSE is 1, a success code, so it is handed back and not raised.
    EXPECT_EQ(OleCheck(S_FALSE), S_FALSE);
    // A code the system describes, and one (a made-up facility) it has no text for.
    struct Case {
        HRESULT code;
        const wchar_t* withoutText;
    } cases[] = {{E_ACCESSDENIED, L"OLE error 80070005"}, {static_cast<HRESULT>(0x8ABC1234), L"OLE error 8ABC1234"}};
    for (const Case& c : cases) {
        try {
            OleCheck(c.code);
            ADD_FAILURE() << "no exception for " << std::hex << c.code;
        } catch (const EOSError& e) {
            // Caught as the base class, so the cast proves that the more specific type was thrown.
            auto* ole = dynamic_cast<const EOleSysError*>(&e);
            ASSERT_NE(ole, nullptr);
            EXPECT_EQ(ole->ResultCode(), c.code);
            std::wstring text = SysErrorMessage(static_cast<std::uint32_t>(c.code));
            EXPECT_EQ(e.Message(), text.empty() ? std::wstring(c.withoutText) : text);
        }
    }
}
