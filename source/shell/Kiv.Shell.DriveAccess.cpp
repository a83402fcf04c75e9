// Whether a drive can be read, offering the log-on where the platform asks for one.
#include "shell/Kiv.Shell.DriveAccess.h"

#include "classlib/MainThread.h"
#include "platform/PathText.h"
#include "platform/ShellNamespace.h"
#include "shell/Kiv.Shell.Enumerator.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <shlobj.h>

namespace navora {

using namespace itemidlist;

namespace {

constexpr DWORD kBitLockerLocked = 0x80310000;

bool FreeSpaceAnswers(const std::wstring& root)
{
    ULARGE_INTEGER available, total, free;
    return GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free) != FALSE;
}

bool NeedsLogOn(DWORD error)
{
    return error == ERROR_LOGON_FAILURE || error == ERROR_CANT_ACCESS_FILE || error == kBitLockerLocked ||
           error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_NETPATH || error == ERROR_ACCESS_DENIED;
}

bool IsRemoteDriveLetter(const std::wstring& root)
{
    return platform::StartsWithDriveLetter(root) && GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

// Whether a window of this process is in the foreground: only then may a log-on be offered.
bool ApplicationFormActive()
{
    HWND foreground = GetForegroundWindow();
    DWORD process = 0;
    return foreground && GetWindowThreadProcessId(foreground, &process) && process == GetCurrentProcessId();
}

} // namespace

HRESULT AuthenticateFolder(const std::wstring& pPath, bool pInteractive)
{
    try {
        std::unique_ptr<IKivShellEnumerator> enumerator = CreateShellEnumerator();
        enumerator->SetShowErrorMessages(pInteractive);
        enumerator->SetFolderIdList(
            TKivItemIdList::Create(pPath, nullptr, pInteractive ? ApplicationWindow() : nullptr));
        // Binding the folder and reading its first item is what makes the shell ask for credentials.
        enumerator->Next();
        return S_OK;
    } catch (const ENavoraError&) {
        // The path-not-found code (3) as a failing HRESULT, so that FAILED() sees it.
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
}

bool IsDriveAccessible(const std::wstring& pPath)
{
    if (platform::IsUncServer(pPath))
        return true;
    std::wstring root(DrivePart(pPath));
    if (root.empty())
        root = pPath;
    if (root.empty() || root.back() != L'\\')
        root += L'\\';

    const DWORD savedError = GetLastError();
    bool accessible;
    {
        platform::CriticalErrorsSuppressed noErrorBoxes;
        accessible = FreeSpaceAnswers(root);
        if (!accessible) {
            const DWORD error = GetLastError();
            if (NeedsLogOn(error) || (IsUserAnAdmin() && IsRemoteDriveLetter(root))) {
                if (ApplicationFormActive())
                    accessible = SUCCEEDED(AuthenticateFolder(root, classlib::IsMainThread())) &&
                                 FreeSpaceAnswers(root);
                else
                    accessible = error == ERROR_LOGON_FAILURE;
            }
        }
    }
    SetLastError(savedError);
    return accessible;
}

} // namespace navora
