// ExtraFields: a shell list of the Desktop with two columns the program adds and fills itself.
//
// "--test-mode" runs it unattended (common/DemoTestMode.h); once the list shows the Desktop it reports the
// window's place and "ready" on stdout (what tools/demo-screenshot waits for).
#include "Main.h"

#include "classlib/MainThread.h"
#include "common/DemoTestMode.h"
#include "navora/Navora.Startup.h"
#include "shell/Shell_Win32.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const bool testMode = demos::IsTestMode(GetCommandLineW());
    classlib::TApplication& application = classlib::Application();
    application.Initialize();
    demos::PrepareTestMode(testMode);
    navora::ShellWin32Startup();
    navora::NavoraUnitStartup();

    TMainForm* form = application.CreateForm<TMainForm>();
    if (testMode) {
        // Runs once the message loop has shown the form; by then the user may have closed it already.
        HWND window = form->Handle();
        classlib::Queue([window] {
            if (IsWindow(window))
                demos::ReportReady(window);
        });
    }
    application.Run();
    return 0;
}
