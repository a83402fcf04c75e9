#pragma once
// Virtual files of a drop (mail attachments, archive members: a "FileGroupDescriptorW" with "FileContents"
// streams) written into the drag's own temporary folder. Their names come from the dragging program, so they
// are made into plain relative names that stay inside that folder.

#include <objidl.h>
#include <windows.h>

#include <string>
#include <vector>

namespace navora {

// The name as a relative path below a folder: every component without drive, root, "." and ".."; characters
// a file name cannot hold replaced by "_"; trailing dots and blanks dropped; device names ("CON", "NUL.txt",
// "COM1") prefixed with "_"; each component at most 200 characters (the extension kept). A name with nothing
// left becomes "_".
std::wstring SafeRelativeName(const std::wstring& pName);

// Writes the virtual files of the data object into `pFolder` (which must exist): folders of the descriptor as
// folders, files from their "FileContents" stream (index = position in the descriptor). Two entries whose safe
// names are equal get " (2)", " (3)", ... before the extension. A file whose stream is missing, fails, or
// ends before the size its descriptor states is not kept: it is written under a temporary name and renamed
// only when complete. Returns the full paths written, in descriptor order (folders included).
std::vector<std::wstring> WriteVirtualFiles(IDataObject* pDataObject, const std::wstring& pFolder);

} // namespace navora
