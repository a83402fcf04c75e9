#pragma once
// Helpers of the background-work tests: pumping the main thread's queue while waiting, latches, a scoped
// exception handler and a scoped debug-output sink.

#include "classlib/ExceptionHandler.h"
#include "classlib/MainThread.h"
#include "platform/UniqueAny.h"
#include "support/Pump.h"
#include "threading/ThreadPool.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace threadingtest {

using testsupport::PumpUntil;

// A manual-reset event: Set once, Wait from any thread.
class Latch {
public:
    Latch() : fEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;
    void Set() { SetEvent(fEvent.Get()); }
    bool IsSet() const { return WaitForSingleObject(fEvent.Get(), 0) == WAIT_OBJECT_0; }
    // Waits up to pLimitMs; on the main thread queued calls keep running meanwhile.
    bool Wait(DWORD pLimitMs = 30000) const
    {
        if (classlib::IsMainThread())
            return PumpUntil([this] { return IsSet(); }, pLimitMs);
        return WaitForSingleObject(fEvent.Get(), pLimitMs) == WAIT_OBJECT_0;
    }

private:
    platform::UniqueHandle fEvent;
};

struct HandlerScope {
    explicit HandlerScope(classlib::TExceptionHandler pHandler)
        : fPrevious(classlib::SetExceptionHandler(std::move(pHandler)))
    {
    }
    ~HandlerScope() { classlib::SetExceptionHandler(fPrevious); }
    classlib::TExceptionHandler fPrevious;
};

// A pool clock for ordering checks: every read advances it by pStep milliseconds, so waits measured on it
// end after a known number of reads, and the test compares clock values instead of wall time.
class SteppingClock {
public:
    explicit SteppingClock(std::uint64_t pStep) : fStep(pStep) {}
    navora::TTickSource Source()
    {
        return [this] { return fNow.fetch_add(fStep) + fStep; };
    }
    std::uint64_t Peek() const { return fNow.load(); }

private:
    std::uint64_t fStep;
    std::atomic<std::uint64_t> fNow{1000000};
};

// Collects debug output while it lives, each message with the value of pClock when it arrived.
class DebugSink {
public:
    explicit DebugSink(std::function<std::uint64_t()> pClock = nullptr)
        : fClock(std::move(pClock)), fPrevious(navora::SetDebugOutput([this](const std::wstring& m) {
              std::lock_guard lock(fLock);
              fMessages.push_back(m);
              fTimes.push_back(fClock ? fClock() : 0);
          }))
    {
    }
    ~DebugSink() { navora::SetDebugOutput(fPrevious); }
    std::vector<std::wstring> Messages()
    {
        std::lock_guard lock(fLock);
        return fMessages;
    }
    // The clock's value when the message arrived; nothing when it never did.
    std::optional<std::uint64_t> TimeOf(const std::wstring& pMessage)
    {
        std::lock_guard lock(fLock);
        for (size_t i = 0; i < fMessages.size(); ++i)
            if (fMessages[i] == pMessage)
                return fTimes[i];
        return std::nullopt;
    }

private:
    std::mutex fLock;
    std::vector<std::wstring> fMessages;
    std::vector<std::uint64_t> fTimes;
    std::function<std::uint64_t()> fClock;
    navora::TDebugOutput fPrevious;
};

// Runs this test program again with one (disabled) case and one environment variable set, and returns its
// exit code (STILL_ACTIVE when it had not ended after two minutes).
inline DWORD RunThisProgramWith(const std::wstring& pTestName, const std::wstring& pVariable,
                                const std::wstring& pValue)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine =
        L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + pTestName;
    // The environment block: the current one without pVariable, then pVariable=pValue.
    std::wstring environment;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        const std::wstring prefix = pVariable + L"=";
        for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1)
            if (_wcsnicmp(entry, prefix.c_str(), prefix.size()) != 0)
                environment.append(entry).push_back(L'\0');
        FreeEnvironmentStringsW(strings);
    }
    environment.append(pVariable + L"=" + pValue).push_back(L'\0');
    environment.push_back(L'\0');
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &process))
        return GetLastError() | 0x80000000u;
    platform::UniqueHandle thread(process.hThread), child(process.hProcess);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(child.Get(), 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(child.Get(), &code);
    else
        TerminateProcess(child.Get(), 1);
    return code;
}

} // namespace threadingtest
