#include "support/Foreground.h"

#include "classlib/Exceptions.h"
#include "platform/UniqueAny.h"
#include "support/Pump.h"

#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <set>

namespace testsupport {

namespace {

std::map<DWORD, PROCESSENTRY32W> Processes()
{
    std::map<DWORD, PROCESSENTRY32W> result;
    platform::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return result;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        result[entry.th32ProcessID] = entry;
    return result;
}

std::string ProgramOf(DWORD pProcessId)
{
    auto all = Processes();
    auto it = all.find(pProcessId);
    return it == all.end() ? std::string("?") : classlib::ToUtf8(it->second.szExeFile);
}

} // namespace

std::string DescribeWindow(HWND pWindow)
{
    if (!pWindow)
        return "no window";
    wchar_t className[256] = L"", title[256] = L"";
    GetClassNameW(pWindow, className, 256);
    GetWindowTextW(pWindow, title, 256);
    DWORD process = 0;
    GetWindowThreadProcessId(pWindow, &process);
    return "window of class \"" + classlib::ToUtf8(className) + "\" titled \"" + classlib::ToUtf8(title) +
           "\" of process " + std::to_string(process) + " (" + ProgramOf(process) + ")" +
           (process == GetCurrentProcessId() ? ", this test program" : "");
}

testing::AssertionResult TakeForeground(HWND pWindow, DWORD pLimitMs)
{
    HWND top = GetAncestor(pWindow, GA_ROOT);
    auto holds = [top] { return GetForegroundWindow() == top; };
    PumpUntil(
        [&] {
            if (!holds())
                SetForegroundWindow(top);
            return holds();
        },
        pLimitMs);
    if (holds())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the test's window did not get the keyboard focus: the foreground is "
                                       << DescribeWindow(GetForegroundWindow());
}

std::vector<ChildProcess> RunningChildProcesses()
{
    auto all = Processes();
    std::set<DWORD> ours{GetCurrentProcessId()};
    // Children, then their children: a process id appears once its parent is known to be ours.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [id, entry] : all)
            if (!ours.count(id) && ours.count(entry.th32ParentProcessID))
                grew = ours.insert(id).second || grew;
    }
    std::vector<ChildProcess> result;
    for (DWORD id : ours)
        if (id != GetCurrentProcessId())
            result.push_back({id, all[id].szExeFile});
    return result;
}

StartedProcesses::StartedProcesses()
{
    for (const auto& child : RunningChildProcesses())
        fBefore.push_back(child.id);
}

std::vector<ChildProcess> StartedProcesses::Running() const
{
    std::vector<ChildProcess> result;
    for (const auto& child : RunningChildProcesses())
        if (std::find(fBefore.begin(), fBefore.end(), child.id) == fBefore.end())
            result.push_back(child);
    return result;
}

testing::AssertionResult StartedProcesses::End(DWORD pLimitMs) const
{
    if (PumpUntil([this] { return Running().empty(); }, pLimitMs))
        return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure() << "processes the test started were still running:";
    for (const auto& child : Running()) {
        failure << " " << classlib::ToUtf8(child.program) << " (" << child.id << ")";
        platform::UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, child.id));
        if (process)
            TerminateProcess(process.Get(), 1);
    }
    return failure;
}

} // namespace testsupport
