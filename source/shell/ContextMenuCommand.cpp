#include "shell/ContextMenuCommand.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "platform/MemoryDataObject.h"
#include "platform/UniqueAny.h"
#include "shell/NavoraErrors.h"

#include <string>

namespace navora {

const wchar_t* const kCutCopyMainThreadMessage =
    L"The Shell cut and copy operation do not work outside the main thread. I should also not be done "
    L"concurrently as the paste will only work if the cut/copy is fully processed.";

namespace {

std::string ToAnsi(const std::wstring& pText)
{
    if (pText.empty())
        return {};
    int size = WideCharToMultiByte(CP_ACP, 0, pText.c_str(), static_cast<int>(pText.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, pText.c_str(), static_cast<int>(pText.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

std::wstring Lower(std::wstring pText)
{
    if (!pText.empty())
        CharLowerBuffW(pText.data(), static_cast<DWORD>(pText.size()));
    return pText;
}

// `pOffset` < 0: invoke by the command's verb; otherwise by the entry's offset.
void Run(IContextMenu* pMenu, const TShellCommand& pCommand, int pOffset, HWND pOwner)
{
    if (!pMenu)
        throw classlib::EArgumentNilException(L"RunContextMenuCommand: no context menu");
    if (pCommand.In({TShellAction::saCopy, TShellAction::saCut}))
        classlib::Assert(classlib::IsMainThread(), kCutCopyMainThreadMessage, L"KivItemIdList");

    platform::UniqueMenu menu(CreatePopupMenu());
    if (!menu)
        classlib::RaiseLastOSError();
    // An access violation inside a menu handler cannot be caught here (no structured exceptions): a handler
    // that crashes ends the process, one that fails is raised.
    CheckHResult(pMenu->QueryContextMenu(menu.Get(), 0, kFirstMenuCommand, kLastMenuCommand, CMF_OPTIMIZEFORINVOKE));

    DWORD mask = CMIC_MASK_ASYNCOK;
    bool deleting = pCommand.In({TShellAction::saDelete, TShellAction::saDeleteNoUndo});
    if (deleting && !pCommand.OperationOptions.Contains(TOperationOption::soAllowUndo))
        mask |= CMIC_MASK_SHIFT_DOWN; // permanent deletion
    if (pCommand.OperationOptions.Contains(TOperationOption::soSilent))
        mask |= CMIC_MASK_FLAG_NO_UI;
    const std::wstring verb = pCommand.ShellVerb();
    const bool byVerb = pOffset < 0;
    const UINT offset = byVerb ? 0 : static_cast<UINT>(pOffset);
    const std::wstring directory =
        pCommand.In({TShellAction::saDefault, TShellAction::saOpen}) ? pCommand.Destination : std::wstring();
    HRESULT hr = InvokeContextMenuEntry(pMenu, offset, byVerb ? verb : std::wstring(), pOwner, mask, directory);
    // Shell verbs are case-insensitive; a menu that matches them by exact case is asked again with the
    // canonical lower-case spelling.
    std::wstring lowerVerb = Lower(verb);
    if (FAILED(hr) && byVerb && lowerVerb != verb)
        hr = InvokeContextMenuEntry(pMenu, offset, lowerVerb, pOwner, mask, directory);
    CheckHResult(hr);
    // A paste after a cut moves the files only when the clipboard says so; where the menu leaves the mark
    // out the stand-in adds it. Failing to add it leaves a clipboard whose paste copies: nothing is lost.
    if (pCommand == TShellAction::saCut)
        platform::EnsureClipboardMarkedAsMove();
}

} // namespace

HRESULT InvokeContextMenuEntry(IContextMenu* pMenu, UINT pOffset, const std::wstring& pVerb, HWND pOwner,
                               DWORD pMask, const std::wstring& pDirectory)
{
    CMINVOKECOMMANDINFOEX info{};
    info.cbSize = sizeof(info);
    info.fMask = CMIC_MASK_UNICODE | pMask;
    info.hwnd = pOwner;
    const std::string verbAnsi = ToAnsi(pVerb);
    if (pVerb.empty()) {
        info.lpVerb = MAKEINTRESOURCEA(pOffset);
        info.lpVerbW = MAKEINTRESOURCEW(pOffset);
    } else {
        info.lpVerb = verbAnsi.c_str();
        info.lpVerbW = pVerb.c_str();
    }
    info.nShow = SW_SHOWNORMAL;
    const std::string directoryAnsi = ToAnsi(pDirectory);
    if (!pDirectory.empty()) {
        info.lpDirectory = directoryAnsi.c_str();
        info.lpDirectoryW = pDirectory.c_str();
    }
    // An access violation inside a menu handler cannot be caught with this compiler; the HRESULT decides.
    return pMenu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
}

void RunContextMenuCommand(IContextMenu* pMenu, const TShellCommand& pCommand, HWND pOwner)
{
    Run(pMenu, pCommand, -1, pOwner);
}

void RunContextMenuCommandByOffset(IContextMenu* pMenu, const TShellCommand& pCommand, UINT pOffset, HWND pOwner)
{
    Run(pMenu, pCommand, static_cast<int>(pOffset), pOwner);
}

} // namespace navora
