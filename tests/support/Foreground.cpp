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
    const DWORD thread = GetWindowThreadProcessId(top, nullptr);
    ReleaseHeldInput();
    // Keys go to the window with the keyboard focus of the foreground thread. Under Wine the foreground
    // changes before the window's thread is told: for a while it is not yet active and has no focus, and a
    // key typed then is lost. The window holds the keyboard once its thread has it active with the focus
    // inside it.
    auto holds = [&] {
        GUITHREADINFO info{sizeof info};
        return GetForegroundWindow() == top && GetGUIThreadInfo(thread, &info) && info.hwndActive == top &&
               info.hwndFocus && (info.hwndFocus == top || IsChild(top, info.hwndFocus));
    };
    PumpUntil(
        [&] {
            if (GetForegroundWindow() != top)
                SetForegroundWindow(top);
            return holds();
        },
        pLimitMs);
    if (holds()) {
        // What the activation sent this thread (a form's own activation, its active control) is handled
        // before the test goes on.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return testing::AssertionSuccess();
    }
    if (GetForegroundWindow() != top)
        return testing::AssertionFailure() << "the test's window did not get the keyboard focus: the foreground is "
                                           << DescribeWindow(GetForegroundWindow());
    GUITHREADINFO info{sizeof info};
    GetGUIThreadInfo(thread, &info);
    return testing::AssertionFailure() << "the test's window is the foreground but its thread did not take the "
                                          "keyboard: the active window is "
                                       << DescribeWindow(info.hwndActive) << ", the focus "
                                       << DescribeWindow(info.hwndFocus);
}

void ReleaseHeldInput()
{
    // A test that ended inside a press (a failed drag, a click whose release never came) leaves the button
    // down on the display, and the next test's press would then start a drag or go nowhere.
    std::vector<INPUT> ups;
    auto mouseUp = [&](int pKey, DWORD pFlag) {
        if (GetAsyncKeyState(pKey) & 0x8000) {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = pFlag;
            ups.push_back(input);
        }
    };
    mouseUp(VK_LBUTTON, MOUSEEVENTF_LEFTUP);
    mouseUp(VK_RBUTTON, MOUSEEVENTF_RIGHTUP);
    mouseUp(VK_MBUTTON, MOUSEEVENTF_MIDDLEUP);
    for (WORD key : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN})
        if (GetAsyncKeyState(key) & 0x8000) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key;
            input.ki.dwFlags = KEYEVENTF_KEYUP;
            ups.push_back(input);
        }
    if (!ups.empty())
        SendInput(static_cast<UINT>(ups.size()), ups.data(), sizeof(INPUT));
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
