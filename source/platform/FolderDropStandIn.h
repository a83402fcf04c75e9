#pragma once
// Stand-in for a file-system folder's drop target that takes no files at all (Wine's shell folders answer
// no effect to every drag and drop nothing): the dragged files are copied or moved into the folder with the
// platform's file operation, the effect chosen by the keys as the shell chooses it (Ctrl copies, Shift
// moves, else a move on the same drive and a copy to another; Ctrl+Shift, a link, is not made). A drop the
// shell refuses for a reason stays refused: files already in the folder and a folder dropped into itself
// are not taken.

#include "platform/ComPtr.h"

#include <windows.h>
#include <oleidl.h>

#include <string>
#include <vector>

namespace platform {

// Whether pFolder takes pFiles (full paths) at all: not without a folder path or files, not when a file is
// in the folder already, not when the folder is inside a dropped folder.
bool FolderTakesFiles(const std::wstring& pFolder, const std::vector<std::wstring>& pFiles);

// The stand-in target for dropping pFiles into pFolder; null where FolderTakesFiles says no.
ComPtr<IDropTarget> CreateFolderDropStandIn(const std::wstring& pFolder, const std::vector<std::wstring>& pFiles);

// Copies or moves pFiles into pFolder as the stand-in's drop does, then tells the shell the folders that
// changed; true when every file went. A copy asks before replacing a file; a move replaces none.
bool TransferFilesIntoFolder(const std::wstring& pFolder, const std::vector<std::wstring>& pFiles, bool pMove);

} // namespace platform
