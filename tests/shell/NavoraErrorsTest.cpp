#include "platform/ComObject.h"
#include "platform/UniqueAny.h"
#include "shell/NavoraErrors.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <functional>
#include <new>
#include <stdexcept>

using namespace navora;

namespace {

// The system's own text for a code, read the way a caller of FormatMessageW would.
std::wstring SystemText(DWORD code, HMODULE module = nullptr)
{
    wchar_t buffer[1024];
    // No insert arguments are passed, so inserts such as %1 have to stay in the text as they are;
    // without the ignore flag FormatMessageW would look for arguments.
    DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS | (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    // A failed lookup returns 0, which makes the text empty without reading the unset buffer. The
    // tests take an empty text to mean that the table has no entry.
    DWORD length = FormatMessageW(flags, module, code, 0, buffer, 1023, nullptr);
    std::wstring text(buffer, length);
    // Text from a module is not trimmed, so the WinInet test expects GetErrorText to return it
    // with whatever line break ends it.
    if (!module) {
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
            text.pop_back();
    }
    return text;
}

struct DebugObject : platform::ComObject<IHasDebugInfo> {
    std::wstring STDMETHODCALLTYPE GetInfo(TItemIdListInfoLevel level) override
    {
        // The two texts differ so that a message built at a level other than Normal shows
        // "verbose" and fails the comparison.
        return level == TItemIdListInfoLevel::Normal ? L"FPath: C:\\x" : L"verbose";
    }
};

struct PlainObject : platform::ComObject<IPersist> {
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
};

// Returns a copy, so the exception can be examined after the catch block ends. Other exception
// types pass through to the test framework. If nothing is thrown, the test is marked as failed but
// runs on with an ENavoraError built from empty text.
template <class F>
ENavoraError Raised(F&& f)
{
    try {
        f();
    } catch (const ENavoraError& e) {
        return e;
    }
    ADD_FAILURE() << "no ENavoraError";
    return ENavoraError(std::wstring(), nullptr);
}

} // namespace

TEST(ErrorText, SystemTableTrimmed)
{
    std::wstring expected = SystemText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(GetErrorText(2), expected);
    EXPECT_EQ(GetErrorText(static_cast<std::uint32_t>(E_FAIL)), SystemText(static_cast<DWORD>(E_FAIL)));
}

TEST(ErrorText, UnknownCodeGivesHexForm)
{
    EXPECT_EQ(GetErrorText(65535), L"Error Code 0x0000FFFF");
    // Whether the system table knows this code may differ between installations, so the expected
    // text follows the table.
    EXPECT_EQ(GetErrorText(0xDEADBEEF), SystemText(0xDEADBEEF).empty() ? L"Error Code 0xDEADBEEF"
                                                                          : SystemText(0xDEADBEEF));
}

TEST(ErrorText, WinInetCodesComeFromItsModule)
{
    platform::UniqueModule module(LoadLibraryW(L"wininet.dll"));
    ASSERT_TRUE(module);
    HMODULE wininet = module.Get();
    for (DWORD code : {DWORD{ERROR_INTERNET_TIMEOUT}, DWORD{ERROR_INTERNET_NAME_NOT_RESOLVED}, DWORD{12000},
                       DWORD{12174}}) {
        std::wstring expected = SystemText(code, wininet);
        wchar_t fallback[32];
        // A code without a text in the module has to come out in the hex form: 12000 would give
        // "Error Code 0x00002EE0".
        swprintf(fallback, 32, L"Error Code 0x%08X", static_cast<unsigned>(code));
        EXPECT_EQ(GetErrorText(code), expected.empty() ? std::wstring(fallback) : expected) << code;
    }
}

TEST(CheckHResult, PassesSuccessCodes)
{
    EXPECT_NO_THROW(CheckHResult(S_OK));
    EXPECT_NO_THROW(CheckHResult(S_FALSE));
    // This is the largest HRESULT with a clear sign bit, and the sign bit is what marks a failure.
    EXPECT_NO_THROW(CheckHResult(0x7FFFFFFF));
}

TEST(CheckHResult, MapsFailuresToTheirCodes)
{
    // The expected code is the low word when that lies from 2 to 12175, and otherwise the whole
    // HRESULT. 0x80072F8F has the low word 0x2F8F = 12175 and is shortened; 0x80072F90 is one
    // higher, at 12176, and stays whole.
    struct Case {
        HRESULT hr;
        std::uint32_t code;
    };
    const Case cases[] = {
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), 5},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 2},
        {E_FAIL, 0x80004005u},                     // low word 0x4005 lies above 12175
        {E_NOINTERFACE, 0x80004002u},              // low word 0x4002 too
        {static_cast<HRESULT>(0x80070001), 0x80070001u}, // low word 1 lies below 2
        {static_cast<HRESULT>(0x80072F8F), 12175}, // the last code taken from the low word
        {static_cast<HRESULT>(0x80072F90), 0x80072F90u},
        {E_OUTOFMEMORY, 14}, // 0x8007000E
    };
    for (const auto& c : cases) {
        ENavoraError e = Raised([&] { CheckHResult(c.hr); });
        EXPECT_EQ(e.ErrorCode(), c.code) << std::hex << c.hr;
        EXPECT_EQ(e.Message(), GetErrorText(c.code)) << std::hex << c.hr;
    }
}

TEST(ENavoraError, CodeAndMessageForms)
{
    ENavoraError plain(2u);
    EXPECT_EQ(plain.ErrorCode(), 2u);
    EXPECT_EQ(plain.Message(), GetErrorText(2));

    ENavoraError withText(2u, L"while reading");
    EXPECT_EQ(withText.Message(), GetErrorText(2) + L" while reading");

    ENavoraError fromHResult(E_FAIL, L"x");
    EXPECT_EQ(fromHResult.ErrorCode(), 0x80004005u);
    EXPECT_EQ(fromHResult.Message(), GetErrorText(0x80004005u) + L" x");
}

TEST(ENavoraError, DebugInformationForms)
{
    auto debug = platform::MakeCom<DebugObject, IHasDebugInfo>();
    auto plain = platform::MakeCom<PlainObject, IPersist>();

    // Without an error code the exception reports 0, and the debug text follows the caller's text
    // after a single space.
    ENavoraError withInfo(L"Cannot bind.", debug.Get());
    EXPECT_EQ(withInfo.Message(), L"Cannot bind. Internal data: FPath: C:\\x");
    EXPECT_EQ(withInfo.ErrorCode(), 0u);

    EXPECT_EQ(ENavoraError(L"Cannot bind.", plain.Get()).Message(), L"Cannot bind.");
    EXPECT_EQ(ENavoraError(L"Cannot bind.", nullptr).Message(), L"Cannot bind.");

    ENavoraError codeWithInfo(50u, debug.Get());
    EXPECT_EQ(codeWithInfo.ErrorCode(), 50u);
    // The forms with a code put two spaces before "Internal data:", where the form with text alone
    // puts one; the comparison is exact.
    EXPECT_EQ(codeWithInfo.Message(), GetErrorText(50) + L"  Internal data: FPath: C:\\x");
    EXPECT_EQ(ENavoraError(50u, plain.Get()).Message(), GetErrorText(50));
}

TEST(RaiseHelpers, EachWayOfFailingRaisesItsForm)
{
    auto debug = platform::MakeCom<DebugObject, IHasDebugInfo>();

    ENavoraError win32 = Raised([] { RaiseWin32(ERROR_PATH_NOT_FOUND, L"Links"); });
    EXPECT_EQ(win32.ErrorCode(), 3u);
    EXPECT_EQ(win32.Message(), GetErrorText(3) + L" Links");

    ENavoraError win32Info = Raised([&] { RaiseWin32(ERROR_NOT_SUPPORTED, debug.Get()); });
    EXPECT_EQ(win32Info.ErrorCode(), 50u);
    EXPECT_EQ(win32Info.Message(), GetErrorText(50) + L"  Internal data: FPath: C:\\x");

    // The last error is kept per thread and other Windows calls may overwrite it, so it is set
    // directly before the raise that reads it.
    SetLastError(ERROR_ACCESS_DENIED);
    ENavoraError last = Raised([] { RaiseLastWin32(L"CMD.EXE"); });
    EXPECT_EQ(last.ErrorCode(), 5u);
    EXPECT_EQ(last.Message(), GetErrorText(5) + L" CMD.EXE");
    // Leaves 0, the value for success, as the last error; the raise must still throw.
    SetLastError(ERROR_SUCCESS);
    EXPECT_NE(Raised([] { RaiseLastWin32(); }).ErrorCode(), 0u); // a failure never reports success

    ENavoraError message = Raised([&] { RaiseMessage(L"Cannot bind.", debug.Get()); });
    EXPECT_EQ(message.ErrorCode(), 0u);
    EXPECT_EQ(message.Message(), L"Cannot bind. Internal data: FPath: C:\\x");
    EXPECT_EQ(Raised([] { RaiseMessage(L"Element cannot be renamed"); }).Message(), L"Element cannot be renamed");
}

TEST(RaiseHelpers, HResultsGoThroughTheOneCheck)
{
    // The same mapping as CheckHResult, with the caller's text after the code's.
    ENavoraError win32 = Raised([] { RaiseHResult(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), L"C:\\x"); });
    EXPECT_EQ(win32.ErrorCode(), 5u);
    EXPECT_EQ(win32.Message(), GetErrorText(5) + L" C:\\x");
    ENavoraError whole = Raised([] { RaiseHResult(E_FAIL, L"C:\\x"); });
    EXPECT_EQ(whole.ErrorCode(), 0x80004005u);
    ENavoraError checked = Raised([] { CheckHResult(E_NOINTERFACE, L"C:\\x"); });
    EXPECT_EQ(checked.ErrorCode(), 0x80004002u);
    EXPECT_EQ(checked.Message(), GetErrorText(0x80004002u) + L" C:\\x");
    // A success handed to the raise is still a failure: the caller decided that something failed.
    EXPECT_NE(Raised([] { RaiseHResult(S_OK); }).ErrorCode(), 0u);
}

TEST(ComBoundary, EveryExceptionBecomesAnHResult)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        HRESULT expected;
    };
    const Case cases[] = {
        {"Win32 code", [] { RaiseWin32(ERROR_ACCESS_DENIED); }, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"whole HRESULT", [] { RaiseHResultCode(DISP_E_TYPEMISMATCH); }, DISP_E_TYPEMISMATCH},
        {"message without code", [] { RaiseMessage(L"no valid items"); }, E_FAIL},
        {"OLE error", [] { classlib::OleCheck(REGDB_E_CLASSNOTREG); }, REGDB_E_CLASSNOTREG},
        {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"out of memory", [] { throw classlib::EOutOfMemory(); }, E_OUTOFMEMORY},
        {"argument", [] { throw classlib::EArgumentException(L"Missing source files"); }, E_INVALIDARG},
        {"nil argument", [] { throw classlib::EArgumentNilException(L"nil"); }, E_INVALIDARG},
        {"invalid argument", [] { throw classlib::EInvalidArgument(L"bad"); }, E_INVALIDARG},
        {"not supported", [] { throw classlib::ENotSupportedException(L"no"); }, E_NOTIMPL},
        {"not implemented", [] { throw classlib::ENotImplemented(L"no"); }, E_NOTIMPL},
        {"invalid cast", [] { throw classlib::EInvalidCast(L"cast"); }, E_NOINTERFACE},
        {"invalid operation", [] { throw classlib::EInvalidOpException(L"empty"); }, E_UNEXPECTED},
        {"assertion", [] { classlib::Assert(false, L"x", L"Navora"); }, E_UNEXPECTED},
        {"standard library", [] { throw std::runtime_error("x"); }, E_UNEXPECTED},
        {"anything", [] { throw 42; }, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComBoundary([&] { c.raise(); }), c.expected);
    }
}

TEST(ComBoundary, PassesTheBodysOwnResult)
{
    EXPECT_EQ(ComBoundary([] {}), S_OK);
    EXPECT_EQ(ComBoundary([] { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(ComBoundary([]() -> HRESULT { return E_POINTER; }), E_POINTER);
}
