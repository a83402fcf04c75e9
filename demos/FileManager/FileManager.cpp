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

#include "platform/Pidl.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace {

// The folder the program starts in: the user's profile folder (documents, pictures, downloads, ...), else
// This PC.
navora::IItemIdListPtr StartFolder()
{
    platform::TaskString path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, path.Put())))
        if (navora::IItemIdListPtr folder = navora::TKivItemIdList::Create(path.Str()); folder && !folder->IsInvalid())
            return folder;
    return navora::TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_DRIVES);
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
    navora::IItemIdListPtr start = StartFolder();
    if (testMode) {
        // Reported once, when the list has shown the folder the program starts in.
        auto populated = form->ShellList->OnPopulated;
        form->ShellList->OnPopulated = [form, populated, start, reported = false](classlib::TObject* Sender) mutable {
            populated(Sender);
            navora::IItemIdListPtr shown = form->ShellList->FolderIdList();
            if (!reported && shown && shown->Equals(start.Get(), navora::TItemIdListComparison::ilcDisplay)) {
                reported = true;
                demos::ReportReady(form->Handle());
            }
        };
    }
    form->Show();
    form->Open(start.Get());
    application.Run();
    return 0;
}
