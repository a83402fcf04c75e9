// Cases the build runs through the Wine runner to show that a failed assertion and a crash reach CTest as
// failures (the CTest entries expect them to fail), and that a crash in any thread ends the program at once.
#include "support/CrashGuard.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <thread>

namespace {

[[noreturn]] void CrashHere()
{
    // A real page fault, as a bad pointer gives one.
    *static_cast<volatile int*>(nullptr) = 1;
    std::abort();
}

// Runs this program again with one case and tells how it ended: its exit code, or STILL_ACTIVE when it had
// not ended after a minute (a crash dialog would keep it waiting).
DWORD RunThisProgramWith(const std::wstring& pTestName)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine =
        L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + pTestName;
    // The child's report of its crash must not reach this program's own output, where the runner would take
    // it for a crash of this program.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
    STARTUPINFOW startup{sizeof(startup)};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(nul);
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return 0;
    }
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

} // namespace

TEST(Harness, Passing)
{
    EXPECT_EQ(1 + 1, 2);
}

TEST(Harness, FailingAssertion)
{
    EXPECT_EQ(1 + 1, 3);
}

TEST(Harness, Crash)
{
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

// Run only as the child of the cases below.
TEST(Harness, DISABLED_CrashInSecondThread)
{
    std::thread([] { CrashHere(); }).join();
}

TEST(Harness, DISABLED_CrashInShellThread)
{
    // A thread the shell creates and runs the callback on.
    ASSERT_TRUE(SHCreateThread(
        [](void*) -> DWORD {
            CrashHere();
        },
        nullptr, CTF_COINIT, nullptr));
    Sleep(INFINITE);
}

TEST(Harness, CrashInAnyThreadEndsTheProgramAtOnceWithItsCode)
{
    for (const wchar_t* name : {L"Harness.DISABLED_CrashInSecondThread", L"Harness.DISABLED_CrashInShellThread"}) {
        const DWORD code = RunThisProgramWith(name);
        EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE)) << "still running a minute after the crash";
        EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    }
}

int main(int argc, char** argv)
{
    navora::testsupport::InstallCrashGuard();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
