// FolderList: a form whose list box shows the objects of a folder, read by a TNavora.
//
// usage: FolderList.exe [FOLDER] [--print]
// FOLDER defaults to the program's own folder; with --print the program writes the list box's lines to its
// standard output once the form shows, and closes.
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/MainThread.h"
#include "classlib/StdCtrls.h"
#include "navora/Navora.h"
#include "shell/Shell_Win32.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

class TFolderForm : public classlib::TForm {
public:
    explicit TFolderForm(classlib::TComponent* AOwner) : TForm(AOwner)
    {
        SetCaption(L"Folder list");
        SetClientWidth(420);
        SetClientHeight(320);
        List = new classlib::TListBox(this);
        List->SetParent(this);
        List->SetAlign(classlib::alClient);
    }

    // One line per object of the folder, in the shell's order: the file names as they are on disk.
    void Fill(const std::wstring& pFolder)
    {
        navora::TNavora navora;
        navora.SetFolder(pFolder);
        while (navora.Next())
            List->Items().Add(navora.ObjectName());
    }

    classlib::TListBox* List;
};

static void Print(const std::wstring& pLine)
{
    const std::string text = classlib::ToUtf8(pLine) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring folder;
    bool print = false;
    for (int i = 1; i < count; ++i) {
        const std::wstring argument = arguments[i];
        if (argument == L"--print")
            print = true;
        else
            folder = argument;
    }
    LocalFree(arguments);
    if (folder.empty()) {
        wchar_t module[MAX_PATH];
        GetModuleFileName(nullptr, module, MAX_PATH);
        folder = module;
        folder.erase(folder.find_last_of(L'\\'));
    }
    if (GetFileAttributes(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Print(L"no such folder: " + folder);
        return 2;
    }

    classlib::TApplication& application = classlib::Application();
    application.Initialize();
    navora::ShellWin32Startup();
    TFolderForm* form = application.CreateForm<TFolderForm>();
    form->Fill(folder);
    if (print)
        classlib::Queue([form] {
            for (int i = 0; i < form->List->Count(); ++i)
                Print(form->List->Items().Strings(i));
            form->Close();
        });
    application.Run();
    return 0;
}
