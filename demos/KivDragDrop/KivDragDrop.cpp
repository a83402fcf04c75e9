// KivDragDrop: the list box and tree view of the main form accept files dropped from the shell, and their
// entries can be dragged back out.
//
// "--test-mode" runs it unattended (common/DemoTestMode.h) and makes it report on stdout what a test that
// drives it with the mouse needs: once the window shows, the screen rectangles of the window, the two drop
// targets and the tree's folders ("ready" last); when the window closes, the log, the list box and the tree
// ("closed" last).
#include "Main.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "common/DemoTestMode.h"
#include "navora/Navora.Startup.h"
#include "shell/Shell_Win32.h"

#include <windows.h>

#include <string>

namespace {

void Print(const std::wstring& pLine)
{
    const std::string text = classlib::ToUtf8(pLine) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::wstring RectText(const RECT& r)
{
    return std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) + L" " +
           std::to_wstring(r.bottom);
}

// The client area of a control's window in screen coordinates.
RECT ScreenClientRect(classlib::TWinControl& pControl)
{
    RECT r;
    GetClientRect(pControl.Handle(), &r);
    MapWindowPoints(pControl.Handle(), HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void ReportLayout(TMainForm& pForm)
{
    RECT window;
    GetWindowRect(pForm.Handle(), &window);
    Print(L"window " + RectText(window));
    Print(L"client FileListBox " + RectText(ScreenClientRect(*pForm.FileListBox)));
    Print(L"client TreeView " + RectText(ScreenClientRect(*pForm.TreeView)));
    RECT tab{};
    for (int i = 0; i < pForm.PageControl->PageCount(); ++i)
        if (TabCtrl_GetItemRect(pForm.PageControl->Handle(), i, &tab)) {
            MapWindowPoints(pForm.PageControl->Handle(), HWND_DESKTOP, reinterpret_cast<POINT*>(&tab), 2);
            Print(L"tab " + pForm.PageControl->Pages(i)->Name() + L" " + RectText(tab));
        }
    for (classlib::TTreeNode* node = pForm.TreeView->Items().GetFirstNode(); node; node = node->GetNextSibling()) {
        const classlib::TRect r = node->DisplayRect(true);
        RECT row{r.Left, r.Top, r.Right, r.Bottom};
        MapWindowPoints(pForm.TreeView->Handle(), HWND_DESKTOP, reinterpret_cast<POINT*>(&row), 2);
        Print(L"node " + RectText(row) + L" " + node->Text());
    }
    Print(L"ready");
}

void ReportState(TMainForm& pForm)
{
    for (int i = 0; i < pForm.EventLog->Lines().Count(); ++i)
        Print(L"log " + pForm.EventLog->Lines().Strings(i));
    for (int i = 0; i < pForm.FileListBox->Items().Count(); ++i)
        Print(L"list " + pForm.FileListBox->Items().Strings(i));
    for (classlib::TTreeNode* node = pForm.TreeView->Items().GetFirstNode(); node; node = node->GetNext())
        Print(L"tree " + std::to_wstring(node->Level()) + L" " + node->Text());
    Print(L"closed");
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const bool testMode = demos::IsTestMode(GetCommandLineW());
    classlib::TApplication& application = classlib::Application();
    application.Initialize();
    demos::PrepareTestMode(testMode);
    navora::ShellWin32Startup();
    navora::NavoraUnitStartup();

    application.SetMainFormOnTaskbar(true);
    TMainForm* form = application.CreateForm<TMainForm>();
    if (testMode) {
        // Runs once the message loop has shown the form.
        classlib::Queue([form] { ReportLayout(*form); });
        form->OnClose = [form](classlib::TObject*, classlib::TCloseAction&) { ReportState(*form); };
    }
    application.Run();
    return 0;
}
