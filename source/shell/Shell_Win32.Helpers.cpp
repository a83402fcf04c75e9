// Smaller helpers the pack shares: system folders, search URLs, file sizes, natural order, WOW64 and key
// presses.
#include "shell/Shell_Win32.h"
#include "shell/Shell_Win32.Internal.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "classlib/Screen.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/Pidl.h"
#include "platform/UniqueAny.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>

namespace navora {

// The lookups here turn a failed system call into a plain result such as a default path, an empty
// string, -1, false or null, while SetClipboardText throws instead and keeps the clipboard open
// just for its own scope through OpenedClipboard. ApplicationWindow asks about the main thread
// whichever thread calls it. PostKeyPress depends on its calling thread, whose key state and
// message queue it uses.
std::wstring GetWindowsDir()
{
    wchar_t buffer[MAX_PATH + 1];
    UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    // A buffer that is too small makes the call answer the size it needs, so a value above
    // MAX_PATH means that no usable path was written.
    if (length == 0 || length > MAX_PATH)
        return L"C:\\Windows";
    return std::wstring(buffer, length);
}

std::wstring GetTempDir()
{
    wchar_t buffer[MAX_PATH + 2];
    DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        return {};
    return std::wstring(buffer, length);
}

bool IsSearchUrl(std::wstring_view pPath)
{
    // Quotes and blanks are dropped wherever they stand, so a quoted or indented search-ms: text
    // still matches; case is ignored.
    std::wstring text;
    for (wchar_t c : pPath)
        if (c != L'"' && c != L' ')
            text += c;
    constexpr std::wstring_view kScheme = L"search-ms:";
    return platform::StartsWithOrdinalNoCase(text, kScheme);
}

bool IsNetworkPath(const std::wstring& pPath)
{
    if (platform::IsUncPath(pPath) || platform::IsUncServer(pPath))
        return true;
    if (!platform::StartsWithDriveLetter(pPath))
        return false;
    // GetDriveTypeW wants a root with its backslash: Z:\docs\a.txt is asked about as Z:\, and a
    // mapped network drive answers DRIVE_REMOTE.
    const wchar_t root[] = {pPath[0], L':', L'\\', L'\0'};
    return GetDriveTypeW(root) == DRIVE_REMOTE;
}

std::int64_t GetFileSizeByFind(const std::wstring& pPath)
{
    WIN32_FIND_DATAW data;
    if (!platform::FindFirst(pPath, data))
        return -1;
    // The high half is widened before the shift, which would not fit in 32 bits: high 1 and low 5
    // give 4294967301.
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int CompareNatural(const std::wstring& a, const std::wstring& b)
{
    return StrCmpLogicalW(a.c_str(), b.c_str());
}

bool IsWow64()
{
    auto isWow64Process = ShellEntryPoints().IsWow64Process;
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

void PostKeyPress(HWND pWindow, WORD pKey, std::initializer_list<TKeyModifier> pModifiers)
{
    bool alt = false;
    BYTE saved[256];
    if (!GetKeyboardState(saved))
        return;
    BYTE state[256];
    std::memcpy(state, saved, sizeof(state));
    for (TKeyModifier modifier : pModifiers) {
        switch (modifier) {
        case TKeyModifier::kmShift:
            state[VK_SHIFT] |= 0x80;
            break;
        case TKeyModifier::kmCtrl:
            state[VK_CONTROL] |= 0x80;
            break;
        case TKeyModifier::kmAlt:
            state[VK_MENU] |= 0x80;
            alt = true;
            break;
        }
    }
    // This changes the calling thread's key state alone, so pWindow must belong to that thread for
    // its handlers to see the modifiers.
    SetKeyboardState(state);
    UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
    LPARAM contextBit = alt ? (LPARAM{1} << 29) : 0;
    PostMessageW(pWindow, down, pKey, 1 | contextBit);
    // Bits 30 and 31 mark a key that was down and is now released: the value is 0xC0000001, or
    // 0xE0000001 with Alt.
    PostMessageW(pWindow, up, pKey, 1 | contextBit | (LPARAM{1} << 30) | (LPARAM{1} << 31));
    // The modifiers must be down while the window handles the messages.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    SetKeyboardState(saved);
}

namespace {

class OpenedClipboard {
public:
    // Each failed try is followed by 10 ms of sleep, so a clipboard that stays busy costs about
    // 200 ms before IsOpen answers false.
    OpenedClipboard()
    {
        // Another program may hold the clipboard for a moment.
        for (int attempt = 0; attempt < 20 && !fOpen; ++attempt) {
            fOpen = OpenClipboard(nullptr) != FALSE;
            if (!fOpen)
                Sleep(10);
        }
    }
    ~OpenedClipboard()
    {
        if (fOpen)
            CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    bool IsOpen() const noexcept { return fOpen; }

private:
    bool fOpen = false;
};

BOOL CALLBACK FindVisibleWindow(HWND pWindow, LPARAM pResult)
{
    if (IsWindowVisible(pWindow) && !GetWindow(pWindow, GW_OWNER)) {
        *reinterpret_cast<HWND*>(pResult) = pWindow;
        return FALSE;
    }
    return TRUE;
}

} // namespace

void SetClipboardText(const std::wstring& pText)
{
    std::size_t bytes = (pText.size() + 1) * sizeof(wchar_t);
    platform::UniqueHGlobal block(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!block)
        throw classlib::EOutOfMemory();
    if (platform::GlobalLockView<> view(block.Get()); view)
        std::memcpy(view.Get(), pText.c_str(), bytes);
    OpenedClipboard clipboard;
    if (!clipboard.IsOpen())
        classlib::RaiseLastOSError();
    EmptyClipboard();
    // Until this call succeeds, block owns the memory and frees it if an exception leaves;
    // afterwards it must let go, or the clipboard's data would be freed.
    if (!SetClipboardData(CF_UNICODETEXT, block.Get()))
        classlib::RaiseLastOSError();
    // The clipboard owns the block now.
    (void)block.Detach();
}

HWND ApplicationWindow()
{
    // One of the application's forms is active: its own activation messages said so, without asking.
    if (HWND form = classlib::Screen().ActiveFormWindow())
        return form;
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    DWORD mainThread = classlib::MainThreadId();
    if (GetGUIThreadInfo(mainThread, &info) && info.hwndActive)
        return info.hwndActive;
    HWND found = nullptr;
    EnumThreadWindows(mainThread, FindVisibleWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

} // namespace navora
