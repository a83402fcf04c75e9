#include "platform/CommonControls.h"

#include <windows.h>

#include <commctrl.h>

namespace platform {

bool ProbeCommonControls6() noexcept
{
    // A message-only edit control: never shown, needs no message loop, and is gone at once.
    HWND edit = CreateWindowExW(0, L"Edit", nullptr, WS_CHILD, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!edit)
        return false;
    const bool banner = SendMessageW(edit, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(L"probe")) != FALSE;
    DestroyWindow(edit);
    return banner;
}

bool CommonControls6InUse() noexcept
{
    static const bool inUse = ProbeCommonControls6();
    return inUse;
}

} // namespace platform
