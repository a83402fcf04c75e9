#pragma once
// The last rule of TNavora::ShowObjectAccordingShowOptions, apart so that it can be checked for attribute sets
// the running platform does not produce (Wine has no zip folders).

#include <windows.h>

namespace navora {

// Whether an object with the shell attributes `pAttributes` (SFGAO_FOLDER, SFGAO_FILESYSANCESTOR,
// SFGAO_FILESYSTEM, SFGAO_STREAM) shows when only file-system objects are shown. `pIsFolder` is the
// navigator's IsFolder for it (false for a stream such as a zip file while FileSystemOnly is set).
// With `pShowFiles` every file-system object shows; without it only folders, of which a stream that is also
// a folder (a zip file) counts only while `pIsFolder` says so.
bool ShownAsFileSystemObject(ULONG pAttributes, bool pIsFolder, bool pShowFiles) noexcept;

} // namespace navora
