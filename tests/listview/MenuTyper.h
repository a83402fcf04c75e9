#pragma once
// Choosing in a real popup menu with the keyboard: the menu runs its own loop on the test's thread, so the
// keys come from a thread of their own once the menu window shows; before them it can take a picture of the
// menu window (a popup menu shows only when captured by its own window).

#include "classlib/Menus.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// The key that chooses an entry: the letter after its "&".
inline WORD Mnemonic(const classlib::TMenuItem* pItem)
{
    const std::wstring& caption = pItem->Caption();
    for (std::size_t at = 0; at + 1 < caption.size(); ++at)
        if (caption[at] == L'&' && caption[at + 1] != L'&')
            return static_cast<WORD>(LOBYTE(VkKeyScanW(caption[at + 1])));
    ADD_FAILURE() << "no accelerator in " << std::filesystem::path(caption).string();
    return VK_ESCAPE;
}

// Types keys into the menu once it shows (from a thread of its own: the test's thread is inside the menu's
// loop). Before the keys it can take a picture of the menu window.
class MenuTyper {
public:
    // pShotAfter: the picture is taken after so many keys, of the menu window shown last.
    MenuTyper(std::vector<WORD> pKeys, std::wstring pShot = {}, std::size_t pShotAfter = 0)
        : fShot(std::move(pShot)), fShotAfter(pShotAfter), fThread([this, keys = std::move(pKeys)] { Run(keys); })
    {
    }
    ~MenuTyper()
    {
        fThread.join();
        EXPECT_TRUE(fSawMenu) << "the menu did not show";
        EXPECT_FALSE(fStuck) << "the menu did not close on the keys";
    }
    int PaintedPixels() const { return fPainted; }

private:
    static void Press(WORD pKey)
    {
        INPUT input[2] = {};
        input[0].type = input[1].type = INPUT_KEYBOARD;
        input[0].ki.wVk = input[1].ki.wVk = pKey;
        input[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, input, sizeof(INPUT));
    }
    void Run(const std::vector<WORD>& pKeys)
    {
        HWND menu = nullptr;
        for (int i = 0; i < 500 && !menu; ++i) {
            menu = FindWindowW(L"#32768", nullptr);
            if (menu && !IsWindowVisible(menu))
                menu = nullptr;
            if (!menu)
                Sleep(10);
        }
        fSawMenu = menu != nullptr;
        if (!menu)
            return;
        for (std::size_t index = 0; index <= pKeys.size(); ++index) {
            if (!fShot.empty() && index == fShotAfter) {
                Sleep(700);
                Capture(LastMenuWindow());
            }
            if (index == pKeys.size())
                break;
            // A key typed before the menu took in the one before it (a sub-menu that is not open yet) goes to
            // the wrong menu: each key waits until the menus show the effect of the one before, or a while
            // for a key that changes nothing they show.
            const std::vector<std::pair<HWND, int>> before = Shown();
            Press(pKeys[index]);
            for (int i = 0; i < 100 && Shown() == before; ++i)
                Sleep(10);
        }
        for (int i = 0; i < 300 && IsWindowVisible(menu); ++i)
            Sleep(10);
        if (IsWindowVisible(menu)) {
            fStuck = true;
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
            EnumThreadWindows(
                GetWindowThreadProcessId(menu, nullptr),
                [](HWND window, LPARAM) {
                    PostMessageW(window, WM_CANCELMODE, 0, 0);
                    return TRUE;
                },
                0);
        }
    }
    // The menu windows shown, each with its highlighted entry (-1 for none).
    static std::vector<std::pair<HWND, int>> Shown()
    {
        std::vector<std::pair<HWND, int>> shown;
        for (HWND window = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); window;
             window = FindWindowExW(nullptr, window, L"#32768", nullptr)) {
            if (!IsWindowVisible(window))
                continue;
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(window, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 200, &answer);
            auto menu = reinterpret_cast<HMENU>(answer);
            int highlighted = -1;
            for (int item = 0; menu && item < GetMenuItemCount(menu); ++item)
                if (GetMenuState(menu, static_cast<UINT>(item), MF_BYPOSITION) & MF_HILITE)
                    highlighted = item;
            shown.emplace_back(window, highlighted);
        }
        return shown;
    }
    // The menu window shown last is the top one: the first in the order of the windows.
    static HWND LastMenuWindow()
    {
        for (HWND window = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); window;
             window = FindWindowExW(nullptr, window, L"#32768", nullptr))
            if (IsWindowVisible(window))
                return window;
        return nullptr;
    }
    // The menu window as the screen shows it, saved as a bitmap file; counts the pixels that are not the
    // menu's background.
    void Capture(HWND pMenu)
    {
        RECT r;
        GetWindowRect(pMenu, &r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        GdiFlush();
        const auto* pixels = static_cast<const DWORD*>(bits);
        const DWORD background = pixels[static_cast<std::size_t>(height / 2) * width + width - 3] & 0xFFFFFF;
        for (int i = 0; i < width * height; ++i)
            if ((pixels[i] & 0xFFFFFF) != background)
                ++fPainted;
        BITMAPFILEHEADER file{
            0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + width * height * 4), 0, 0,
            sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
        std::ofstream out(std::filesystem::path(fShot), std::ios::binary);
        out.write(reinterpret_cast<const char*>(&file), sizeof file);
        out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
        out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(width) * height * 4);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }

    std::wstring fShot;
    std::size_t fShotAfter;
    std::atomic<bool> fSawMenu{false};
    std::atomic<bool> fStuck{false};
    std::atomic<int> fPainted{0};
    std::thread fThread;
};

} // namespace testsupport
