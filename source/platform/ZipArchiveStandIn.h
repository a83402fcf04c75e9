#pragma once
// Stand-in for the shell's zip folders where the platform has none: an archive writer and reader over zlib
// that keeps the shell's contract for otZip and otUnzip. Archives are plain ZIP files (deflate, UTF-8 names,
// a central directory) that other tools open. The reader never writes outside the destination folder: an
// archive with an entry whose name is absolute, has a drive, a "." or ".." element, a device name or a
// character that a file name cannot hold is refused as a whole before anything is written. A truncated
// archive, a central directory that disagrees with the entries, or a checksum or size that does not match
// is refused as well; every entry is checked before the first file is written, and each file is written
// under a temporary name and renamed when complete.

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// How extraction treats a file that exists at the destination.
enum class ZipCollision { Fail, Overwrite, Rename };

// The archive's error: the HRESULT and a text that names the entry or the archive.
struct ZipResult {
    HRESULT result = S_OK;
    std::wstring message;
    explicit operator bool() const noexcept { return SUCCEEDED(result); }
};

// Writes an empty archive at the path; fails when the file exists.
ZipResult CreateEmptyZip(const std::wstring& pZipPath);
// Adds the files and folders (with their content, below their own name) to the archive, keeping its present
// entries; an entry of the same name is replaced. The archive is rewritten under a temporary name and put in
// place when complete.
ZipResult AddToZip(const std::wstring& pZipPath, const std::vector<std::wstring>& pSources);
// Extracts every entry below the folder (which must exist).
ZipResult ExtractZip(const std::wstring& pZipPath, const std::wstring& pFolder, ZipCollision pCollision);
// The entry names of the archive, in central-directory order.
ZipResult ListZip(const std::wstring& pZipPath, std::vector<std::wstring>& pNames);

// Whether `pName` (an archive entry name, "/" or "\" as delimiters) stays below the folder it is extracted to
// and names only ordinary files and folders.
bool IsSafeZipEntryName(const std::wstring& pName);

} // namespace platform
