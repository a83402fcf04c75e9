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

// The stand-in target for dropping pFiles (full paths) into pFolder; null when it would not take them
// (no folder path, no files, a file already in the folder, the folder inside a dropped folder).
ComPtr<IDropTarget> CreateFolderDropStandIn(const std::wstring& pFolder, const std::vector<std::wstring>& pFiles);

} // namespace platform
