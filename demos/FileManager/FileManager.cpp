// FileManager: a shell tree and a shell list coupled by a link, with history, search, check boxes and their
// size total, file operations and thumbnails; it starts in the user's profile folder.
//
// "--test-mode" runs it unattended (common/DemoTestMode.h); once the list shows its first folder it reports
// the window's place and "ready" on stdout (what tools/demo-screenshot waits for).
#include "Main.h"

#include "common/DemoTestMode.h"
#include "navora/Navora.Startup.h"
#include "shell/KivItemIdList.h"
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

    application.SetMainFormOnTaskbar(true);
    TMainForm* form = application.CreateForm<TMainForm>();
    if (testMode) {
        // Reported once, when the list has shown its first folder.
        auto populated = form->ShellList->OnPopulated;
        form->ShellList->OnPopulated = [form, populated, reported = false](classlib::TObject* Sender) mutable {
            populated(Sender);
            if (!reported) {
                reported = true;
                demos::ReportReady(form->Handle());
            }
        };
    }
    form->Show();
    form->Open(navora::TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_PROFILE).Get());
    application.Run();
    return 0;
}
