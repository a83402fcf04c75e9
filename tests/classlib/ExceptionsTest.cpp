#include "classlib/Exceptions.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace classlib;

TEST(Exceptions, MessageIsKeptAndGivenAsUtf8)
{
    Exception e(L"caf\u00e9 \u2192 done");
    EXPECT_EQ(e.Message(), L"caf\u00e9 \u2192 done");
    EXPECT_STREQ(e.what(), "caf\xc3\xa9 \xe2\x86\x92 done");
    e.SetMessage(L"other");
    EXPECT_STREQ(e.what(), "other");
}

TEST(Exceptions, AssertRaisesWithQuotedMessageAndSource)
{
    EXPECT_NO_THROW(Assert(true, L"never"));
    try {
        Assert(false, L"Parameter pThreadPool must not be nil.", L"ThreadPool");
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
    EXPECT_NE(text.back(), L'\n');
    EXPECT_NE(text.back(), L' ');
    EXPECT_NE(text.front(), L' ');
    EXPECT_TRUE(SysErrorMessage(0xFFFF).empty());
}

TEST(Exceptions, HierarchyLetsCallersCatchByKind)
{
    EXPECT_THROW(throw EArgumentNilException(L"x"), EArgumentException);
    EXPECT_THROW(throw EInvalidOpException(L"x"), Exception);
    EXPECT_THROW(throw ENotSupportedException(L"x"), std::exception);
}
