// The Windows side of the real-drag test of the demo (RealDrag.sh drives the mouse with xdotool on the
// virtual display). Modes:
//   explorer CAPTION LEFT TOP WIDTH HEIGHT   waits for Wine's file browser window with the caption, moves it
//                                            there and prints the screen rectangle of each row of its file
//                                            list ("row INDEX L T R B")
//   selected CAPTION                         prints the indices of the selected rows of that file list
//   close CAPTION                            asks the window with the caption to close
//   target LEFT TOP WIDTH HEIGHT OUTFILE     shows a window registered as drop target; each drop's paths are
//                                            appended to OUTFILE ("drop N" and one path a line); it prints
//                                            "ready" and ends when closed or after 120 s
// Every wait ends within its limit; the exit code is 0 on success, 1 when a wait ran out.
#include "platform/ComObject.h"
#include "platform/CrashGuard.h"
#include "platform/UniqueAny.h"

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Print(const std::string& pLine)
{
    std::printf("%s\n", pLine.c_str());
    std::fflush(stdout);
}

std::string Utf8(const std::wstring& pText)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, pText.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, pText.c_str(), -1, text.data(), size, nullptr, nullptr);
    return text;
}

std::string RectText(const RECT& r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// The top-level window with the caption, waiting up to pLimitMs for it.
HWND WaitForWindow(const std::wstring& pCaption, DWORD pLimitMs)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (HWND wnd = FindWindowW(nullptr, pCaption.c_str()); wnd && IsWindowVisible(wnd))
            return wnd;
        if (GetTickCount64() - start > pLimitMs)
            return nullptr;
        Sleep(100);
    }
}

// Searches the whole window tree: the file list may sit inside a splitter or a host window.
HWND FindDescendant(HWND pParent, const wchar_t* pClass)
{
    for (HWND child = GetWindow(pParent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (lstrcmpiW(name, pClass) == 0)
            return child;
        if (HWND deeper = FindDescendant(child, pClass))
            return deeper;
    }
    return nullptr;
}

int Explorer(const std::wstring& pCaption, int pLeft, int pTop, int pWidth, int pHeight)
{
    HWND window = WaitForWindow(pCaption, 30000);
    if (!window) {
        Print("no window");
        return 1;
    }
    SetWindowPos(window, HWND_TOP, pLeft, pTop, pWidth, pHeight, SWP_SHOWWINDOW);
    HWND list = nullptr;
    int count = 0;
    // The list is filled by the browser after it shows.
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < 30000) {
        list = FindDescendant(window, L"SysListView32");
        count = list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
        if (count > 0)
            break;
        Sleep(100);
    }
    if (count <= 0) {
        Print("no file list");
        return 1;
    }
    // Rows from the list's geometry: the messages that give item rectangles carry pointers, which do not
    // cross processes. Rows follow the header, each of the height the list reports for its items.
    RECT client;
    GetClientRect(list, &client);
    MapWindowPoints(list, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    int headerHeight = 0;
    if (HWND header = FindDescendant(list, L"SysHeader32")) {
        RECT h;
        GetWindowRect(header, &h);
        headerHeight = h.bottom - h.top;
    }
    const DWORD one = static_cast<DWORD>(SendMessageW(list, LVM_APPROXIMATEVIEWRECT, 1, MAKELPARAM(-1, -1)));
    const DWORD two = static_cast<DWORD>(SendMessageW(list, LVM_APPROXIMATEVIEWRECT, 2, MAKELPARAM(-1, -1)));
    const int rowHeight = HIWORD(two) - HIWORD(one);
    Print("list " + RectText(client) + " header " + std::to_string(headerHeight) + " rowheight " +
          std::to_string(rowHeight) + " count " + std::to_string(count));
    for (int i = 0; i < count; ++i) {
        RECT row{client.left, client.top + headerHeight + i * rowHeight, client.right,
                 client.top + headerHeight + (i + 1) * rowHeight};
        Print("row " + std::to_string(i) + " " + RectText(row));
    }
    return 0;
}

int Selected(const std::wstring& pCaption)
{
    HWND window = WaitForWindow(pCaption, 10000);
    HWND list = window ? FindDescendant(window, L"SysListView32") : nullptr;
    if (!list)
        return 1;
    std::string line = "selected";
    for (int i = -1; (i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;)
        line += " " + std::to_string(i);
    Print(line);
    return 0;
}

int Close(const std::wstring& pCaption)
{
    HWND window = WaitForWindow(pCaption, 10000);
    if (!window)
        return 1;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

// Records the paths of every drop (the shell's file-drop list) and answers copy.
class RecordingTarget : public platform::ComObject<IDropTarget> {
public:
    explicit RecordingTarget(std::wstring pOutFile) : fOutFile(std::move(pOutFile)) {}

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* pEffect) override
    {
        *pEffect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* pEffect) override
    {
        *pEffect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* pData, DWORD, POINTL, DWORD* pEffect) override
    {
        std::vector<std::wstring> paths;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (SUCCEEDED(pData->GetData(&format, &medium))) {
            auto drop = static_cast<HDROP>(medium.hGlobal);
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
                path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
                paths.push_back(path);
            }
            ReleaseStgMedium(&medium);
        }
        std::ofstream out(Utf8(fOutFile), std::ios::app);
        out << "drop " << paths.size() << "\n";
        for (const std::wstring& path : paths)
            out << Utf8(path) << "\n";
        *pEffect &= DROPEFFECT_COPY;
        return S_OK;
    }

private:
    std::wstring fOutFile;
};

int Target(int pLeft, int pTop, int pWidth, int pHeight, const std::wstring& pOutFile)
{
    if (FAILED(OleInitialize(nullptr)))
        return 1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND wnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_DESTROY)
            PostQuitMessage(0);
        return DefWindowProcW(wnd, msg, w, l);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"DemoDragHelperTarget";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Drop target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, pLeft, pTop,
                                  pWidth, pHeight, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window)
        return 1;
    auto target = platform::MakeCom<RecordingTarget, IDropTarget>(pOutFile);
    if (FAILED(RegisterDragDrop(window, target.Get())))
        return 1;
    SetTimer(window, 1, 120000, [](HWND wnd, UINT, UINT_PTR, DWORD) { DestroyWindow(wnd); });
    Print("ready");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    RevokeDragDrop(window);
    OleUninitialize();
    return 0;
}

} // namespace

int main()
{
    platform::InstallCrashGuard();
    // Lines end in "\n" alone, for the shell script that reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    platform::UniqueLocal owner(argv);
    std::vector<std::wstring> args(argv, argv + argc);
    auto number = [&](size_t i) { return i < args.size() ? _wtoi(args[i].c_str()) : 0; };
    if (args.size() == 7 && args[1] == L"explorer")
        return Explorer(args[2], number(3), number(4), number(5), number(6));
    if (args.size() == 3 && args[1] == L"selected")
        return Selected(args[2]);
    if (args.size() == 3 && args[1] == L"close")
        return Close(args[2]);
    if (args.size() == 7 && args[1] == L"target")
        return Target(number(2), number(3), number(4), number(5), args[6]);
    Print("usage: DemoDragHelper explorer|selected|close|target ...");
    return 2;
}
