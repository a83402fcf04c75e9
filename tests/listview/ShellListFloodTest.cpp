// 10,000 files made and then removed in the shown folder by another program - a second Windows program in
// the same prefix, and a Linux process writing into the prefix's drive directly - while the list follows
// its notifications: afterwards it shows exactly the folder's content, nothing twice and nothing missing.
// The longest time the user-interface thread spent away from its message loop meanwhile is printed.
#include "ShellListWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace navora;
using shelllisttest::ShellListWindow;

namespace {

constexpr int kFiles = 10000;

// Runs the loop until `done` holds or `pLimitMs` pass; `pLongestMs` takes the longest time between two
// returns to the loop.
template <class Pred>
bool PumpMeasuring(Pred done, DWORD pLimitMs, double& pLongestMs)
{
    const ULONGLONG start = GetTickCount64();
    LARGE_INTEGER frequency, last, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&last);
    while (!done()) {
        if (GetTickCount64() - start > pLimitMs)
            return done();
        HANDLE sync = classlib::SyncEvent();
        MsgWaitForMultipleObjects(1, &sync, FALSE, 5, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            QueryPerformanceCounter(&now);
            pLongestMs = std::max(pLongestMs, 1000.0 * static_cast<double>(now.QuadPart - last.QuadPart) /
                                                  static_cast<double>(frequency.QuadPart));
            last = now;
        }
        classlib::CheckSynchronize();
        QueryPerformanceCounter(&now);
        // The wait itself is no gap.
        last = now;
    }
    return true;
}

std::vector<std::wstring> FolderContent(const std::filesystem::path& pFolder)
{
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(pFolder))
        names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

// The list settled (no fill, no reconciliation pending) on exactly the folder's content.
// (Polled on the list's items; the window is read once at the end.)
bool ShowsExactly(ShellListWindow& w, const std::filesystem::path& pFolder)
{
    if (w.list->IsPopulating() || w.list->UpdatePending())
        return false;
    std::vector<std::wstring> shown;
    for (int i = 0; i < w.list->Items().Count(); ++i)
        shown.push_back(w.list->Items()[i]->Caption());
    std::sort(shown.begin(), shown.end());
    return shown == FolderContent(pFolder);
}

void ExpectSettledOn(ShellListWindow& w, const std::filesystem::path& pFolder, const char* pPhase, double& pLongest)
{
    const bool settled = PumpMeasuring([&] { return ShowsExactly(w, pFolder); }, 90000, pLongest);
    std::vector<std::wstring> shown = w.Captions();
    const std::set<std::wstring> distinct(shown.begin(), shown.end());
    EXPECT_EQ(std::vector<std::wstring>(distinct.begin(), distinct.end()), FolderContent(pFolder)) << pPhase;
    EXPECT_TRUE(settled) << pPhase << ": " << shown.size() << " rows for " << FolderContent(pFolder).size()
                         << " files; populating " << w.list->IsPopulating() << ", update pending "
                         << w.list->UpdatePending() << ", notifier enabled " << w.list->ShellChangeNotifier()->Enabled();
    EXPECT_EQ(distinct.size(), shown.size()) << pPhase << ": rows shown twice";
}

// Runs a program of the prefix and pumps until it has ended.
void RunWindowsProgram(std::wstring pCommandLine, double& pLongest)
{
    STARTUPINFOW startup{sizeof startup};
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, pCommandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &process))
        << GetLastError();
    PumpMeasuring([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 100000, pLongest);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

TEST(ShellListFlood, TenThousandFilesMadeAndRemovedByAnotherWindowsProgram)
{
    ShellListWindow w;
    const std::filesystem::path folder = w.temp.MakeFolder(L"flood");
    w.list->SetPath(folder.wstring());
    double longest = 0;
    RunWindowsProgram(L"cmd.exe /c for /l %i in (0,1," + std::to_wstring(kFiles - 1) + L") do @type nul > " +
                          folder.wstring() + L"\\f%i.txt",
                      longest);
    ASSERT_EQ(FolderContent(folder).size(), static_cast<size_t>(kFiles));
    ExpectSettledOn(w, folder, "made", longest);
    std::printf("[ INFO ] 10,000 files made by cmd.exe: longest message-loop gap %.0f ms\n", longest);
    longest = 0;
    RunWindowsProgram(L"cmd.exe /c del /q " + folder.wstring() + L"\\*.txt", longest);
    ASSERT_TRUE(FolderContent(folder).empty());
    ExpectSettledOn(w, folder, "removed", longest);
    std::printf("[ INFO ] 10,000 files removed by cmd.exe: longest message-loop gap %.0f ms\n", longest);
}

// The Unix path of a Windows path, where the program runs under Wine; empty elsewhere.
std::string UnixPathOf(const std::wstring& pPath)
{
    using TUnixName = char*(__cdecl*)(const wchar_t*);
    auto unixName = reinterpret_cast<TUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return {};
    char* name = unixName(pPath.c_str());
    if (!name)
        return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Starts /bin/sh with the script; Wine gives no handle to wait on, so the script ends by making pDone.
void RunLinuxScript(const std::string& pScript, const std::filesystem::path& pDone, double& pLongest)
{
    std::wstring command = L"/bin/sh -c \"" + std::wstring(pScript.begin(), pScript.end()) + L"\"";
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    ASSERT_TRUE(PumpMeasuring([&] { return std::filesystem::exists(pDone); }, 60000, pLongest));
}

TEST(ShellListFlood, TenThousandFilesMadeAndRemovedByALinuxProcessInThePrefixDrive)
{
    ShellListWindow w;
    const std::filesystem::path folder = w.temp.MakeFolder(L"flood");
    const std::string unixFolder = UnixPathOf(folder.wstring());
    if (unixFolder.empty())
        GTEST_SKIP() << "not running under Wine";
    w.list->SetPath(folder.wstring());
    double longest = 0;
    RunLinuxScript("cd '" + unixFolder + "' && i=0; while [ $i -lt " + std::to_string(kFiles) +
                       " ]; do : > f$i.txt; i=$((i+1)); done; : > ../made.done",
                   w.temp.Path() / L"made.done", longest);
    ASSERT_EQ(FolderContent(folder).size(), static_cast<size_t>(kFiles));
    ExpectSettledOn(w, folder, "made", longest);
    std::printf("[ INFO ] 10,000 files made by /bin/sh: longest message-loop gap %.0f ms\n", longest);
    longest = 0;
    RunLinuxScript("cd '" + unixFolder + "' && rm -f f*.txt; : > ../removed.done", w.temp.Path() / L"removed.done",
                   longest);
    ASSERT_TRUE(FolderContent(folder).empty());
    ExpectSettledOn(w, folder, "removed", longest);
    std::printf("[ INFO ] 10,000 files removed by /bin/sh: longest message-loop gap %.0f ms\n", longest);
}

} // namespace
