#pragma once
// A shell tree on a form, rooted at a temporary folder, for the tests that work it as a user does: what the
// control shows is read back through its messages, and keys and clicks go through the system's input queue.

#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Forms.h"
#include "support/Foreground.h"
#include "support/Pointer.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

namespace treetest {

inline void Pump()
{
    classlib::Application().ProcessMessages();
    classlib::CheckSynchronize();
}

// Runs messages and queued calls until pDone holds (pLimitMs at most); pDone's last value.
template <class Pred>
bool WaitFor(Pred pDone, DWORD pLimitMs = 5000)
{
    const ULONGLONG end = GetTickCount64() + pLimitMs;
    while (!pDone() && GetTickCount64() < end) {
        Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return pDone();
}

// Key presses through the input queue; pModifiers are held meanwhile.
inline void Press(WORD pKey, std::initializer_list<WORD> pModifiers = {})
{
    std::vector<INPUT> in;
    auto key = [&](WORD vk, bool up) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        if (vk == VK_DELETE || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN)
            i.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        in.push_back(i);
    };
    for (WORD m : pModifiers)
        key(m, false);
    key(pKey, false);
    key(pKey, true);
    for (auto m = pModifiers.end(); m != pModifiers.begin();)
        key(*--m, true);
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    WaitFor([] { return false; }, 150);
}

// Types text as characters through the input queue.
inline void Type(const std::wstring& pText)
{
    std::vector<INPUT> in;
    for (wchar_t c : pText)
        for (DWORD flags : {DWORD(KEYEVENTF_UNICODE), DWORD(KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)}) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wScan = c;
            i.ki.dwFlags = flags;
            in.push_back(i);
        }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    WaitFor([] { return false; }, 150);
}

inline void Click(POINT pScreen, bool pDouble = false)
{
    testsupport::MovePointer(pScreen);
    for (int n = 0; n < (pDouble ? 2 : 1); ++n) {
        INPUT in[2] = {testsupport::MouseButtonAt(pScreen, MOUSEEVENTF_LEFTDOWN),
                       testsupport::MouseButtonAt(pScreen, MOUSEEVENTF_LEFTUP)};
        SendInput(2, in, sizeof(INPUT));
        WaitFor([] { return false; }, 60);
    }
    WaitFor([] { return false; }, 150);
}

struct TreeWindow {
    classlib::TForm* form;
    navora::TKivShellTree* tree;
    TreeWindow()
    {
        // The pointer starts away from where the window appears: under Wine a pointer resting over a control
        // when its window is made (where an earlier test left it) was seen to keep clicks and drags from
        // arriving.
        testsupport::MovePointer({1270, 1010});
        classlib::Application().Initialize();
        form = new classlib::TForm(nullptr);
        form->SetBounds(60, 60, 360, 420);
        tree = new navora::TKivShellTree(form);
        tree->SetParent(form);
        tree->SetAlign(classlib::alClient);
    }
    ~TreeWindow() { classlib::Free(form); }
    TreeWindow(const TreeWindow&) = delete;
    TreeWindow& operator=(const TreeWindow&) = delete;

    HWND Wnd() { return tree->Handle(); }
    void RootAt(const testsupport::TempFolder& pFolder)
    {
        tree->SetRootedAtFileSystemFolder(pFolder.Str());
        form->Show();
        Pump();
        WaitFor([this] { return Root() && Expanded(Root()); }, 3000);
    }
    HTREEITEM Next(HTREEITEM item, UINT code)
    {
        return reinterpret_cast<HTREEITEM>(SendMessageW(Wnd(), TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    std::wstring Text(HTREEITEM item)
    {
        wchar_t buffer[512] = {};
        TVITEMW tv{};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = item;
        tv.pszText = buffer;
        tv.cchTextMax = 512;
        SendMessageW(Wnd(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        return buffer;
    }
    UINT State(HTREEITEM item, UINT mask)
    {
        return static_cast<UINT>(SendMessageW(Wnd(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask)) & mask;
    }
    bool Expanded(HTREEITEM item) { return State(item, TVIS_EXPANDED) != 0; }
    bool Cut(HTREEITEM item) { return State(item, TVIS_CUT) != 0; }
    int StateImage(HTREEITEM item) { return static_cast<int>(State(item, TVIS_STATEIMAGEMASK) >> 12); }
    HTREEITEM Root() { return Next(nullptr, TVGN_ROOT); }
    HTREEITEM Caret() { return Next(nullptr, TVGN_CARET); }
    HTREEITEM ChildNamed(HTREEITEM parent, const std::wstring& name)
    {
        for (HTREEITEM child = Next(parent, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
            if (Text(child) == name)
                return child;
        return nullptr;
    }
    std::vector<std::wstring> Children(HTREEITEM parent)
    {
        std::vector<std::wstring> texts;
        for (HTREEITEM child = Next(parent, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
            texts.push_back(Text(child));
        return texts;
    }
    void Select(HTREEITEM item)
    {
        SendMessageW(Wnd(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        Pump();
    }
    // The item's rectangle in client coordinates (pTextOnly: of its caption).
    RECT ItemRect(HTREEITEM item, bool pTextOnly = true)
    {
        RECT r{};
        std::memcpy(&r, &item, sizeof(item));
        SendMessageW(Wnd(), TVM_GETITEMRECT, pTextOnly ? TRUE : FALSE, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    POINT Screen(POINT client)
    {
        ClientToScreen(Wnd(), &client);
        return client;
    }
    // The middle of the item's caption on the screen.
    POINT CaptionPoint(HTREEITEM item)
    {
        RECT r = ItemRect(item);
        return Screen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    HWND Editor() { return reinterpret_cast<HWND>(SendMessageW(Wnd(), TVM_GETEDITCONTROL, 0, 0)); }
    testing::AssertionResult Focus()
    {
        testing::AssertionResult taken = testsupport::TakeForeground(form->Handle());
        if (taken)
            SetFocus(Wnd());
        Pump();
        return taken;
    }
};

} // namespace treetest

namespace treetest {

// The first client x along the middle of the item's row where the control's hit test answers pFlags (the
// state image, the expand button), or -1.
inline int FindHit(HWND pTree, HTREEITEM pItem, UINT pFlags)
{
    RECT row{};
    std::memcpy(&row, &pItem, sizeof(pItem));
    SendMessageW(pTree, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&row));
    const int y = (row.top + row.bottom) / 2;
    for (int x = row.left; x < row.right; ++x) {
        TVHITTESTINFO hit{};
        hit.pt = {x, y};
        SendMessageW(pTree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.hItem == pItem && (hit.flags & pFlags)) {
            // The middle of the run of points with the flag.
            int end = x;
            for (;; ++end) {
                TVHITTESTINFO next{};
                next.pt = {end + 1, y};
                SendMessageW(pTree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&next));
                if (!(next.flags & pFlags) || end + 1 >= row.right)
                    break;
            }
            return (x + end) / 2;
        }
    }
    return -1;
}

} // namespace treetest
