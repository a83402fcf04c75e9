// TKivFolderSizeWorkItem: the size of a file or of a folder tree.
#include "threading/KivWorkItems.h"

#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/UniqueAny.h"

#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace navora {

namespace {

// Measures a file or folder tree and publishes its byte size, file count and folder count. DoWork
// normalises the root path, decides between a file, a folder and a drive root, and hands folders
// to ScanFolder, which recurses depth first and adds to totals passed by reference. Links go
// through ReadReparseTarget, whose result is checked against the root and against
// fFollowedTargets, the stack of link targets being scanned at that moment. The path helpers bring
// the compared paths to one plain form without trailing delimiters, which these checks rely on.
constexpr DWORD kReparseBufferSize = 16 * 1024;
constexpr ULONG kSymlinkFlagRelative = 1;

// The part of the platform's reparse data that links and mount points share (the kernel's layout; the
// MinGW user-mode headers do not declare it).
struct LinkReparseData {
    DWORD ReparseTag;
    WORD ReparseDataLength;
    WORD Reserved;
    // Offsets and lengths count bytes, not characters, and the offsets start at the names area
    // behind this header, not at the start of the buffer.
    WORD SubstituteNameOffset;
    WORD SubstituteNameLength;
    WORD PrintNameOffset;
    WORD PrintNameLength;
};

bool IsDelimiter(wchar_t pChar)
{
    return pChar == L'\\' || pChar == L'/';
}

// Strips repeated trailing delimiters, and the one of a drive root as well: "C:\data\\" gives
// "C:\data" and "C:\" gives "C:". A lone "\" stays, so a path made only of delimiters never
// becomes empty.
std::wstring WithoutTrailingDelimiter(std::wstring pPath)
{
    while (pPath.size() > 1 && IsDelimiter(pPath.back()) && !(pPath.size() == 3 && pPath[1] == L':'))
        pPath.pop_back();
    if (pPath.size() == 3 && pPath[1] == L':')
        pPath.pop_back();
    return pPath;
}

// "C:", or "\\server\share" of a UNC pPath; empty for anything else.
std::wstring DriveOf(const std::wstring& pPath)
{
    if (platform::StartsWithDriveLetter(pPath))
        return pPath.substr(0, 2);
    // The test for "?" keeps "\\?\" paths from being read as a server name. For
    // "\\nas\media\films" the server ends at index 5 and the share at 11, which leaves
    // "\\nas\media"; a path that ends at the share has no second delimiter and is returned whole.
    if (pPath.size() > 2 && IsDelimiter(pPath[0]) && IsDelimiter(pPath[1]) && pPath[2] != L'?') {
        size_t server = pPath.find_first_of(L"\\/", 2);
        if (server == std::wstring::npos || server + 1 >= pPath.size())
            return {};
        size_t share = pPath.find_first_of(L"\\/", server + 1);
        return pPath.substr(0, share);
    }
    return {};
}

bool IsDriveRoot(const std::wstring& pPath)
{
    const std::wstring drive = DriveOf(pPath);
    return !drive.empty() && platform::EqualsOrdinalNoCase(WithoutTrailingDelimiter(pPath), drive);
}

// "\??\C:\x" and "\??\UNC\server\share" as plain paths.
std::wstring PlainFromNtPath(std::wstring pPath)
{
    // The UNC forms must be tested first: the shorter prefix matches them too and would leave
    // "UNC\server\share" behind.
    if (pPath.rfind(L"\\??\\UNC\\", 0) == 0 || pPath.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + pPath.substr(8);
    if (pPath.rfind(L"\\??\\", 0) == 0 || pPath.rfind(L"\\\\?\\", 0) == 0)
        return pPath.substr(4);
    return pPath;
}

bool IsDotEntry(const wchar_t* pName)
{
    return (pName[0] == L'.' && pName[1] == 0) || (pName[0] == L'.' && pName[1] == L'.' && pName[2] == 0);
}

// The substitute name of a symbolic link or mount point.
bool ReadLinkData(const std::wstring& pPath, std::wstring& pTarget)
{
    // Opening the reparse point itself keeps the platform from following the link, so the query
    // below reads the link's own data. Backup semantics are required to open a directory.
    platform::UniqueHandle file(CreateFileW(platform::LongPathForm(pPath).c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                            nullptr));
    if (!file)
        return false;
    std::vector<std::byte> buffer(kReparseBufferSize);
    DWORD returned = 0;
    if (!DeviceIoControl(file.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), kReparseBufferSize, &returned,
                         nullptr) ||
        returned < sizeof(LinkReparseData))
        return false;
    LinkReparseData header;
    std::memcpy(&header, buffer.data(), sizeof header);
    // Symbolic links carry a flags field before their names; mount points (junctions) do not.
    size_t namesStart = sizeof(LinkReparseData);
    ULONG flags = 0;
    if (header.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
        if (returned < namesStart + sizeof(ULONG))
            return false;
        // The flags field moves the names from byte 16 to byte 20; with a substitute name at
        // offset 0, reading from 16 would take the flags for text.
        std::memcpy(&flags, buffer.data() + namesStart, sizeof flags);
        namesStart += sizeof(ULONG);
    } else if (header.ReparseTag != IO_REPARSE_TAG_MOUNT_POINT) {
        return false;
    }
    const size_t begin = namesStart + header.SubstituteNameOffset;
    // The lengths come from the disk, so the name must lie within the bytes actually returned
    // before it is copied.
    if (header.SubstituteNameLength == 0 || begin + header.SubstituteNameLength > returned)
        return false;
    std::wstring name(header.SubstituteNameLength / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), buffer.data() + begin, name.size() * sizeof(wchar_t));
    if (flags & kSymlinkFlagRelative) {
        // A relative target counts from the folder that holds the link: "..\b" in "C:\a\link" is
        // joined to "C:\a\..\b" and resolved to "C:\b".
        const size_t parentEnd = pPath.find_last_of(L"\\/");
        std::wstring resolved(MAX_PATH, L'\0');
        const std::wstring joined = pPath.substr(0, parentEnd + 1) + name;
        DWORD length = GetFullPathNameW(joined.c_str(), static_cast<DWORD>(resolved.size()), resolved.data(), nullptr);
        // On success the length excludes the terminating null; when the buffer is too small it is
        // the size needed. A value not below the buffer size therefore means one more try with a
        // larger buffer.
        if (length >= resolved.size()) {
            resolved.resize(length + 1);
            length = GetFullPathNameW(joined.c_str(), static_cast<DWORD>(resolved.size()), resolved.data(), nullptr);
        }
        if (length == 0 || length >= resolved.size())
            return false;
        resolved.resize(length);
        pTarget = resolved;
        return true;
    }
    pTarget = PlainFromNtPath(name);
    return true;
}

// Where the link at `pPath` finally leads, from the platform's own resolution: for links whose reparse data
// cannot be read (symbolic links of the host file system under Wine).
bool FinalPathOf(const std::wstring& pPath, std::wstring& pTarget)
{
    // Without the open-reparse-point flag the platform follows the link, so the handle belongs to
    // the target and its name is the end of the whole chain.
    platform::UniqueHandle file(CreateFileW(platform::LongPathForm(pPath).c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file)
        return false;
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file.Get(), path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleW(file.Get(), path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= path.size())
        return false;
    path.resize(length);
    pTarget = PlainFromNtPath(path);
    return true;
}

} // namespace

TKivFolderSizeWorkItem::TKivFolderSizeWorkItem(const std::wstring& RootPath, std::intptr_t pTag,
                                               platform::ComPtr<ICancellationIndicator> pCancellationToken,
                                               bool Recursive, bool aFollowReparsePoints, int pFactor)
    : fFactor(pFactor), fRootPath(RootPath), fRecursive(Recursive), fFollowReparsePoints(aFollowReparsePoints)
{
    // These two are base class members, which the initializer list cannot set; the base is built
    // by its default constructor first.
    fTag = pTag;
    fCancellationToken = std::move(pCancellationToken);
}

void TKivFolderSizeWorkItem::DoWork()
{
    std::int64_t size = 0;
    int fileCount = 0;
    int folderCount = 0;
    const bool driveRoot = IsDriveRoot(fRootPath);
    const std::wstring root = WithoutTrailingDelimiter(fRootPath);
    WIN32_FIND_DATAW data{};
    // The root of a drive has no entry of its own: its first entry stands for it.
    platform::FindHandle find = platform::FindFirst(driveRoot ? root + L"\\*" : root, data);
    // A root that cannot be found leaves the stored totals as they were.
    if (!find)
        return;
    find.Close();
    if (driveRoot || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // The root counts as a folder itself; without recursion the result is one folder, no files
        // and size 0.
        folderCount = 1;
        if (fRecursive) {
            const bool rootIsReparsePoint = !driveRoot && IsReparsePoint(root, data.dwFileAttributes);
            fFollowedTargets.clear();
            ScanFolder(root + L"\\", size, fileCount, folderCount, rootIsReparsePoint);
        }
    } else {
        // The cast must precede the shift, as the high part has only 32 bits: high 1 and low 0
        // give 4,294,967,296 bytes.
        size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        fileCount = 1;
    }
    // The totals are gathered in locals and published only here, so a running scan shows no
    // intermediate numbers. The three stores are separate, not one joint snapshot.
    fSize.store(size);
    fFileCount.store(fileCount);
    fFolderCount.store(folderCount);
}

void TKivFolderSizeWorkItem::ScanFolder(const std::wstring& pPath, std::int64_t& aSize, int& aFileCount,
                                        int& aFolderCount, bool IsParentFolderReparsePoint)
{
    WIN32_FIND_DATAW data{};
    // A folder that vanished or refuses access meanwhile has nothing to count.
    platform::FindHandle find = platform::FindFirst(pPath + L"*", data);
    if (!find)
        return;
    do {
        // Checked for each entry, so a pause takes hold between two entries. Canceled is final, so
        // after a cancellation the outer levels stop at their next check too.
        if (CheckCanceled())
            return;
        // Following ".." would lead the recursion back up the tree.
        if (IsDotEntry(data.cFileName))
            continue;
        const std::wstring entry = pPath + data.cFileName;
        const bool reparsePoint = IsReparsePoint(entry, data.dwFileAttributes);
        bool followedLink = false;
        if (reparsePoint) {
            // Links directly inside a link are followed even when following is off. With a link as
            // root, its direct child links are scanned, while those inside a plain subfolder are
            // skipped, because that level passes false.
            if (!fFollowReparsePoints && !IsParentFolderReparsePoint)
                continue;
            std::wstring target;
            if (ReadReparseTarget(entry, target)) {
                target = WithoutTrailingDelimiter(target);
                // A link back into the tree would count its content twice; one to a folder already being
                // scanned through another link, or to one above it, would never end.
                if (IsInsideRoot(target))
                    continue;
                // With "D:\x\y" on the stack, links to "D:\x\y" and to "D:\x" are both refused.
                const bool loops = std::any_of(fFollowedTargets.begin(), fFollowedTargets.end(),
                                               [&target](const std::wstring& pFollowed) {
                                                   return platform::EqualsOrdinalNoCase(pFollowed, target) ||
                                                          platform::IsSubPathOf(target, pFollowed);
                                               });
                if (loops)
                    continue;
                fFollowedTargets.push_back(target);
                followedLink = true;
            }
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ++aFolderCount;
            ScanFolder(entry + L"\\", aSize, aFileCount, aFolderCount, reparsePoint);
        } else {
            aSize += (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            ++aFileCount;
        }
        // Popping after the scan keeps only the targets on the current path in the list, so a
        // later sibling link to the same folder is followed again.
        if (followedLink)
            fFollowedTargets.pop_back();
    } while (find.FindNext(data));
}

bool TKivFolderSizeWorkItem::IsReparsePoint(const std::wstring&, DWORD pAttributes)
{
    return (pAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Compares text without regard to case; the caller must have stripped the trailing delimiter from
// pTarget.
bool TKivFolderSizeWorkItem::IsInsideRoot(const std::wstring& pTarget) const
{
    const std::wstring root = WithoutTrailingDelimiter(fRootPath);
    return platform::EqualsOrdinalNoCase(root, pTarget) || platform::IsSubPathOf(root, pTarget);
}

bool TKivFolderSizeWorkItem::ReadReparseTarget(const std::wstring& pPath, std::wstring& pTarget)
{
    // The link's own data comes first and gives its direct target; only if that fails does the
    // platform resolve the chain. Either helper writes pTarget only on success.
    return ReadLinkData(pPath, pTarget) || FinalPathOf(pPath, pTarget);
}

} // namespace navora
