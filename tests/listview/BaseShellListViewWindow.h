#pragma once
// A base shell list view on a real form over real files of the test's folder, for tests that work it as a
// user does: rows and their check boxes found through the control's own rectangles and hit tests, what it
// shows read back through its messages and its pixels.

#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Forms.h"
#include "shell/KivItemIdList.h"
#include "support/Pointer.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace listviewtest {

class ViewWindow {
public:
    // pNames: the files made in the folder and shown, in this order; names ending in "\" are folders.
    explicit ViewWindow(const std::vector<std::wstring>& pNames, int pWidth = 700, int pHeight = 300)
    {
        classlib::Application().Initialize();
        for (const std::wstring& name : pNames)
            if (name.back() == L'\\')
                temp.MakeFolder(name.substr(0, name.size() - 1));
            else
                temp.MakeFile(name, "content");
        folder = navora::TKivItemIdList::Create(temp.Str());
        form = new classlib::TForm(nullptr);
        form->SetBounds(100, 80, pWidth, pHeight);
        view = new navora::TKivBaseShellListView(form);
        view->SetViewSettings(platform::MakeCom<navora::TNoPersistViewSettings, navora::IKivViewSettings>());
        view->SetParent(form);
        view->SetAlign(classlib::alClient);
        view->SetMultiSelect(true);
        view->SetRootFolder(folder.Get());
        view->Items().BeginUpdate();
        for (const std::wstring& name : pNames) {
            const bool isFolder = name.back() == L'\\';
            auto* item = static_cast<navora::TKivShellListItem*>(view->Items().Add());
            item->SetAbsoluteItemIdList(navora::TKivItemIdList::Create(
                temp.Str() + L"\\" + (isFolder ? name.substr(0, name.size() - 1) : name)));
            if (isFolder)
                item->SetFlags(navora::TKivShellListItem::kFolder);
        }
        view->Items().EndUpdate();
        form->Show();
        Pump();
    }
    ~ViewWindow() { classlib::Free(form); }
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    void Pump() { classlib::Application().ProcessMessages(); }
    // Runs the messages for pMs milliseconds.
    void RunFor(DWORD pMs)
    {
        const ULONGLONG end = GetTickCount64() + pMs;
        testsupport::PumpUntil([&] { return GetTickCount64() >= end; }, pMs + 1000);
    }
    HWND Wnd() { return view->Handle(); }
    HWND Header() { return reinterpret_cast<HWND>(SendMessageW(Wnd(), LVM_GETHEADER, 0, 0)); }

    std::wstring Text(int pItem, int pControlColumn = 0)
    {
        wchar_t text[260] = {};
        LVITEMW item{};
        item.iSubItem = pControlColumn;
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(Wnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(pItem), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    // The selection state the control draws for the row (its state image).
    int StateImage(int pItem)
    {
        const UINT state =
            static_cast<UINT>(SendMessageW(Wnd(), LVM_GETITEMSTATE, static_cast<WPARAM>(pItem), LVIS_STATEIMAGEMASK));
        return static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12) - 1;
    }
    bool ControlSelected(int pItem)
    {
        return SendMessageW(Wnd(), LVM_GETITEMSTATE, static_cast<WPARAM>(pItem), LVIS_SELECTED) != 0;
    }
    // A rectangle of the row (LVIR_LABEL, LVIR_ICON, LVIR_BOUNDS) in client coordinates.
    RECT ItemRect(int pItem, int pPart = LVIR_LABEL)
    {
        RECT r{};
        r.left = pPart;
        SendMessageW(Wnd(), LVM_GETITEMRECT, static_cast<WPARAM>(pItem), reinterpret_cast<LPARAM>(&r));
        return r;
    }
    POINT ToScreen(POINT pClient)
    {
        ClientToScreen(Wnd(), &pClient);
        return pClient;
    }
    // The middle of the row's caption, on the screen.
    POINT OnCaption(int pItem)
    {
        const RECT r = ItemRect(pItem);
        return ToScreen({r.left + 8, (r.top + r.bottom) / 2});
    }
    // The row's check box on the screen, found by the control's own hit test.
    bool OnCheckBox(int pItem, POINT& pScreen)
    {
        const RECT r = ItemRect(pItem, LVIR_BOUNDS);
        for (int x = r.left; x < r.left + 40; ++x) {
            LVHITTESTINFO hit{};
            hit.pt = {x, (r.top + r.bottom) / 2};
            if (SendMessageW(Wnd(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == pItem &&
                (hit.flags & LVHT_ONITEMSTATEICON)) {
                pScreen = ToScreen({x + 2, hit.pt.y});
                return true;
            }
        }
        return false;
    }

    // The form's client area as a 24-bit BMP file in the folder NAVORA_SCREENSHOT_DIR names (when set).
    void Picture(const std::wstring& pName)
    {
        const wchar_t* dir = _wgetenv(L"NAVORA_SCREENSHOT_DIR");
        if (!dir)
            return;
        HWND wnd = form->Handle();
        RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump();
        RECT r{};
        GetClientRect(wnd, &r);
        HDC window = GetDC(wnd);
        HDC memory = CreateCompatibleDC(window);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, r.bottom, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, r.right, r.bottom, window, 0, 0, SRCCOPY);
        GdiFlush();
        const DWORD stride = (static_cast<DWORD>(r.right) * 3 + 3) & ~3u;
        const DWORD size = stride * static_cast<DWORD>(r.bottom);
        const DWORD headers = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
        BITMAPFILEHEADER file{0x4D42, headers + size, 0, 0, headers};
        std::ofstream out(std::filesystem::path(std::wstring(dir) + L"\\" + pName + L".bmp"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(&file), sizeof file);
        out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
        out.write(static_cast<const char*>(bits), size);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(wnd, window);
    }

    testsupport::TempFolder temp;
    navora::IItemIdListPtr folder;
    classlib::TForm* form = nullptr;
    navora::TKivBaseShellListView* view = nullptr;
};

// Input through the system's queue, as a user's hand gives it.
inline void SendKeys(std::initializer_list<std::pair<WORD, bool>> pKeys)
{
    std::vector<INPUT> in;
    for (const auto& [key, down] : pKeys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = key;
        i.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        in.push_back(i);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}
inline void Type(WORD pKey)
{
    SendKeys({{pKey, true}, {pKey, false}});
}
// A left click at a screen point, with Ctrl held when pControl. pWait lets it arrive before the pointer may
// move on; a burst of input passes false.
inline void Click(POINT pScreen, bool pControl = false, bool pWait = true)
{
    testsupport::MovePointer(pScreen);
    std::vector<INPUT> in;
    auto key = [&](bool down) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = VK_CONTROL;
        i.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        in.push_back(i);
    };
    if (pControl)
        key(true);
    for (DWORD flag : {static_cast<DWORD>(MOUSEEVENTF_LEFTDOWN), static_cast<DWORD>(MOUSEEVENTF_LEFTUP)})
        in.push_back(testsupport::MouseButtonAt(pScreen, flag));
    if (pControl)
        key(false);
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    if (!pWait)
        return;
    const ULONGLONG end = GetTickCount64() + 150;
    testsupport::PumpUntil([&] { return GetTickCount64() >= end; }, 1000);
}

} // namespace listviewtest
