// Starting programs and waiting for them, command-line quoting, macro expansion and the new-shortcut wizard.
#include "shell/Shell_Win32.h"
#include "shell/Shell_Win32.Internal.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "platform/UniqueAny.h"
#include "platform/PathText.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cwctype>

namespace navora {

namespace {

// Waits for the process. On the main thread the wait keeps the user interface alive: window messages are
// dispatched and queued calls run meanwhile (so workers waiting on the main thread are not blocked either).
// A quit request is put back for the application's loop and ends the wait.
void WaitForProcess(HANDLE pProcess)
{
    if (!classlib::IsMainThread()) {
        WaitForSingleObject(pProcess, INFINITE);
        return;
    }
    HANDLE handles[2] = {pProcess, classlib::SyncEvent()};
    const DWORD count = handles[1] ? 2 : 1;
    for (;;) {
        const DWORD result = MsgWaitForMultipleObjectsEx(count, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (result == WAIT_OBJECT_0 || result == WAIT_FAILED)
            return;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        classlib::CheckSynchronize();
    }
}

// Replaces every occurrence of `pMacro` (any case) by `pValue`.
std::wstring ReplaceAllNoCase(const std::wstring& pText, std::wstring_view pMacro, const std::wstring& pValue)
{
    std::wstring upperText = platform::UpperCase(pText);
    std::wstring upperMacro = platform::UpperCase(pMacro);
    std::wstring result;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = upperText.find(upperMacro, from);
        if (at == std::wstring::npos)
            break;
        result.append(pText, from, at - from);
        result += pValue;
        from = at + pMacro.size();
    }
    result.append(pText, from, std::wstring::npos);
    return result;
}

std::wstring ExpandEnvironment(const std::wstring& pText)
{
    DWORD needed = ExpandEnvironmentStringsW(pText.c_str(), nullptr, 0);
    if (needed == 0)
        return pText;
    std::wstring result(needed, L'\0');
    DWORD written = ExpandEnvironmentStringsW(pText.c_str(), result.data(), needed);
    if (written == 0 || written > needed)
        return pText;
    result.resize(written - 1);
    return result;
}

std::wstring ReplaceOnceNoCase(const std::wstring& pText, std::wstring_view pFrom, const std::wstring& pTo)
{
    std::size_t at = platform::UpperCase(pText).find(platform::UpperCase(pFrom));
    if (at == std::wstring::npos)
        return pText;
    return pText.substr(0, at) + pTo + pText.substr(at + pFrom.size());
}

bool ContainsNoCase(const std::wstring& pText, std::wstring_view pPart)
{
    return platform::UpperCase(pText).find(platform::UpperCase(pPart)) != std::wstring::npos;
}

std::wstring Trim(const std::wstring& pText)
{
    std::size_t first = pText.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return {};
    std::size_t last = pText.find_last_not_of(L" \t\r\n");
    return pText.substr(first, last - first + 1);
}

bool FileExists(const std::wstring& pPath)
{
    DWORD attributes = GetFileAttributesW(pPath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::wstring FindDriveUnlockCommand()
{
    std::wstring command = Trim(ReadRegistryDefaultValue(HKEY_CLASSES_ROOT, L"Drive\\shell\\unlock-bde\\command"));
    std::size_t blank = command.find(L' ');
    if (blank != std::wstring::npos)
        command.resize(blank);
    if (command.empty())
        return {};
    if (FileExists(ExpandMacros(command)))
        return command;
    // A 32-bit process finds the 64-bit system folder under SysNative.
    std::wstring native = ReplaceOnceNoCase(command, L"%SystemRoot%\\System32\\", L"%WinDir%\\SysNative\\");
    if (native != command && FileExists(ExpandMacros(native)))
        return native;
    return {};
}

std::wstring ReadRegistryDefaultValue(HKEY pRoot, const wchar_t* pSubKey)
{
    platform::UniqueRegKey owner;
    if (RegOpenKeyExW(pRoot, pSubKey, 0, KEY_READ, owner.Put()) != ERROR_SUCCESS)
        return {};
    HKEY key = owner.Get();
    std::wstring value;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS)
            value.assign(buffer.c_str());
    }
    return value;
}

bool RunProgram(const std::wstring& pFile, const std::wstring& pParameters, bool pWait, const std::wstring& pVerb)
{
    try {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = pVerb.empty() ? nullptr : pVerb.c_str();
        info.lpFile = pFile.c_str();
        info.lpParameters = pParameters.empty() ? nullptr : pParameters.c_str();
        info.nShow = SW_HIDE;
        if (!ShellExecuteExW(&info))
            return false;
        platform::UniqueHandle process(info.hProcess);
        if (pWait && process)
            WaitForProcess(process.Get());
        return true;
    } catch (...) {
        return false;
    }
}

std::wstring QuoteArgument(std::wstring_view pArgument)
{
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : pArgument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are doubled, and the quote itself escaped.
            result.append(backslashes * 2 + 1, L'\\');
            result += L'"';
        } else {
            result.append(backslashes, L'\\');
            result += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so that it stays a closing quote.
    result.append(backslashes * 2, L'\\');
    result += L'"';
    return result;
}

std::wstring ExpandMacros(const std::wstring& pText, const SYSTEMTIME& pNow, const std::wstring& pMyDocuments)
{
    std::wstring text = ExpandEnvironment(pText);
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%04u-%02u-%02u", pNow.wYear, pNow.wMonth, pNow.wDay);
    text = ReplaceAllNoCase(text, L"%DATE%", buffer);
    std::swprintf(buffer, 32, L"%02u-%02u-%02u", pNow.wHour, pNow.wMinute, pNow.wSecond);
    text = ReplaceAllNoCase(text, L"%TIME%", buffer);
    return ReplaceAllNoCase(text, L"%MYDOCUMENTS%", pMyDocuments);
}

std::wstring ExpandMacros(const std::wstring& pText)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::wstring documents;
    if (ContainsNoCase(pText, L"%MYDOCUMENTS%"))
        documents = MyDocumentsPath();
    return ExpandMacros(pText, now, documents);
}

void StartNewShortcutWizard(const std::wstring& pShortcutPath)
{
    if (pShortcutPath.empty())
        throw classlib::EInvalidArgument(L"pShortcutPath is empty");
    std::wstring folder = pShortcutPath;
    if (folder.back() != L'\\')
        folder += L'\\';
    std::wstring file = folder + L"newShortcut.lnk";
    try {
        platform::UniqueHandle created(
            CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!created)
            classlib::RaiseLastOSError();
    } catch (...) {
        // The application's handler shows the error; the wizard is not started for a file that is not there.
        classlib::HandleException(std::current_exception());
        return;
    }
    // rundll32 hands the whole rest of its command line to the entry point as one string: the path needs
    // no quoting to stay one argument, and the entry point takes it as it stands.
    RunProgram(L"rundll32.exe", L"AppWiz.Cpl,NewLinkHere " + file, false, L"open");
}

} // namespace navora
