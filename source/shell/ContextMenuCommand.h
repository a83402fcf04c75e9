#pragma once
// Runs one command through a shell context menu: the runner that items and collections of items share.

#include "shell/Kiv.Shell.Types.Actions.h"

#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <string>

namespace navora {

// Fills a temporary popup menu from `pMenu` (identifiers 1 to 32767, CMF_OPTIMIZEFORINVOKE) and invokes the
// command's verb with the owner window. Copy and cut must run on the main thread (assertion otherwise).
// Failing calls raise through the HRESULT check.
void RunContextMenuCommand(IContextMenu* pMenu, const TShellCommand& pCommand, HWND pOwner);

// The same for the menu entry at `pOffset` from the first identifier (the default entry of a menu).
void RunContextMenuCommandByOffset(IContextMenu* pMenu, const TShellCommand& pCommand, UINT pOffset, HWND pOwner);

// Invokes one entry of a menu whose QueryContextMenu has run: by `pVerb`, or where it is empty by the entry at
// `pOffset` from the first identifier. CMIC_MASK_UNICODE is always set, `pMask` adds further flags; a non-empty
// `pDirectory` is the working folder. Answers the menu's HRESULT, unchecked, for the caller to decide.
HRESULT InvokeContextMenuEntry(IContextMenu* pMenu, UINT pOffset, const std::wstring& pVerb, HWND pOwner,
                               DWORD pMask, const std::wstring& pDirectory);

// The text of the copy/cut assertion.
extern const wchar_t* const kCutCopyMainThreadMessage;

// The first and last identifiers the pack gives a context menu.
inline constexpr UINT kFirstMenuCommand = 1;
inline constexpr UINT kLastMenuCommand = 32767;

} // namespace navora
