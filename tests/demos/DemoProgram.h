#pragma once
// A demo program of this build started as a user starts it, in its test mode: its window found among the
// display's windows, closed, and its exit code read. The program never outlives the test.

#include "platform/UniqueAny.h"
#include "support/Pump.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace demotest {

// build\demos\<pName>.exe beside build\tests\ of this test program.
inline std::wstring ProgramPath(const std::wstring& pName)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return (std::filesystem::path(self).parent_path().parent_path() / L"demos" / (pName + L".exe")).wstring();
}

inline std::wstring WindowText(HWND pWnd)
{
    wchar_t text[512] = {};
    GetWindowTextW(pWnd, text, 512);
    return text;
}

// The first window below pParent (at any depth) of the window class, or null.
inline HWND FindDescendant(HWND pParent, const wchar_t* pClass)
{
    for (HWND child = GetWindow(pParent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (_wcsicmp(name, pClass) == 0)
            return child;
        if (HWND deeper = FindDescendant(child, pClass))
            return deeper;
    }
    return nullptr;
}

class StartedProgram {
public:
    // Starts the program with "--test-mode"; Started() tells whether it runs.
    explicit StartedProgram(const std::wstring& pName)
    {
        const std::wstring program = ProgramPath(pName);
        std::wstring commandLine = L"\"" + program + L"\" --test-mode";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info)) {
            fProcess.Reset(info.hProcess);
            platform::UniqueHandle thread(info.hThread);
            fProcessId = info.dwProcessId;
        }
    }
    ~StartedProgram()
    {
        if (fProcess && WaitForSingleObject(fProcess.Get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(fProcess.Get(), 99);
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool Started() const noexcept { return static_cast<bool>(fProcess); }
    bool Ended() const { return WaitForSingleObject(fProcess.Get(), 0) == WAIT_OBJECT_0; }

    // Its visible top-level window whose caption starts with pCaption, waited for up to pLimitMs; null when
    // none came (or the program ended).
    HWND WaitForWindow(const std::wstring& pCaption, DWORD pLimitMs = 60000)
    {
        HWND window = nullptr;
        testsupport::PumpUntil(
            [&] {
                window = FindWindowOf(pCaption);
                return window != nullptr || Ended();
            },
            pLimitMs);
        return window;
    }

    // Closes the window as the user does and gives the program's exit code (STILL_ACTIVE when it did not end).
    DWORD CloseAndWait(HWND pWindow)
    {
        PostMessageW(pWindow, WM_CLOSE, 0, 0);
        testsupport::PumpUntil([&] { return Ended(); }, 30000);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(fProcess.Get(), &code);
        return code;
    }

private:
    HWND FindWindowOf(const std::wstring& pCaption) const
    {
        struct Search {
            DWORD processId;
            const std::wstring* caption;
            HWND found;
        } search{fProcessId, &pCaption, nullptr};
        EnumWindows(
            [](HWND wnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD pid = 0;
                GetWindowThreadProcessId(wnd, &pid);
                if (pid == s->processId && IsWindowVisible(wnd) && WindowText(wnd).starts_with(*s->caption)) {
                    s->found = wnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    platform::UniqueHandle fProcess;
    DWORD fProcessId = 0;
};

} // namespace demotest
