// The zip archive stand-in over zlib (see the header for the contract it keeps).
#include "platform/ZipArchiveStandIn.h"

#include "platform/FileSystem.h"
#include "platform/OwnedHandle.h"
#include "platform/PathText.h"
#include "platform/UniqueAny.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <map>
#include <string_view>

namespace platform {

namespace {

using UniqueMapView = UniqueAny<LPVOID, CloseWith<&::UnmapViewOfFile>>;

// Zip fields are little-endian, so these values appear in the file low byte first:
// `kLocalSignature` is the byte sequence 50 4B 03 04. The same constants serve `ReadDirectory` and
// the writers, which keeps both sides of the format in step.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
// Lengths of the fixed part of each record, before its name and other variable fields. The code
// that builds records must append exactly this many bytes, and the reader adds them to an offset
// to find the name.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kMethodStore = 0;
constexpr std::uint16_t kMethodDeflate = 8;
// ZIP64 is not written: beyond these the archive is refused.
constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFEull;
constexpr std::size_t kMaxEntries = 0xFFFF;

ZipResult Fail(HRESULT pResult, const std::wstring& pMessage)
{
    return ZipResult{pResult, pMessage};
}

// For use straight after a failed Windows call, since a later call may replace the thread's error
// code. A code of 0 becomes `E_FAIL`, because `HRESULT_FROM_WIN32(0)` is `S_OK` and the failure
// would carry a success code. That can happen when `WriteAll` gives up on a write that reported
// success but wrote 0 bytes.
ZipResult LastError(const std::wstring& pMessage)
{
    DWORD code = GetLastError();
    return Fail(code ? HRESULT_FROM_WIN32(code) : E_FAIL, pMessage);
}

ZipResult Corrupt(const std::wstring& pZipPath, const std::wstring& pWhat)
{
    return Fail(HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT), pZipPath + L": " + pWhat);
}

// Asks for the size first and converts in a second call. The length is passed explicitly, so the
// result holds no terminating zero and its `size()` is the byte count that goes into the headers.
// One character can take several bytes: "ä" gives C3 A4, which is why the length limit on names is
// checked after this conversion.
std::string ToUtf8(std::wstring_view pText)
{
    // With a length of 0 the conversion call would fail, so the empty text is answered here.
    if (pText.empty())
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, pText.data(), static_cast<int>(pText.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pText.data(), static_cast<int>(pText.size()), result.data(), size, nullptr, nullptr);
    return result;
}

// The flags argument is 0, so bytes that are not valid in the code page are replaced and not
// reported. The result therefore cannot be relied on to give the original bytes back.
// `Entry::rawName` keeps those for comparing and rewriting.
std::wstring FromArchiveName(std::string_view pText, bool pUtf8)
{
    if (pText.empty())
        return {};
    // Names without the UTF-8 flag are in the OEM code page, as the DOS-era tools wrote them.
    UINT codePage = pUtf8 ? CP_UTF8 : CP_OEMCP;
    int size = MultiByteToWideChar(codePage, 0, pText.data(), static_cast<int>(pText.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, pText.data(), static_cast<int>(pText.size()), result.data(), size);
    return result;
}

// Appends low byte first whatever the byte order of the machine: 0x0800 becomes 00 08.
void Put16(std::string& pOut, std::uint16_t pValue)
{
    pOut.push_back(static_cast<char>(pValue & 0xFF));
    pOut.push_back(static_cast<char>(pValue >> 8));
}

// Low half first, so the four bytes come out in little-endian order: 0x06054b50 becomes 50 4B 05
// 06.
void Put32(std::string& pOut, std::uint32_t pValue)
{
    Put16(pOut, static_cast<std::uint16_t>(pValue & 0xFFFF));
    Put16(pOut, static_cast<std::uint16_t>(pValue >> 16));
}

// Reads single bytes, because fields in the mapped archive may lie at odd addresses. There is no
// bounds check here or in `Get32`: the caller must already know that the bytes are inside the
// mapping.
std::uint16_t Get16(const unsigned char* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(Get16(p)) | (static_cast<std::uint32_t>(Get16(p + 2)) << 16);
}

// Adds a delimiter only where the folder does not end in one: "C:\out" and "C:\out\" both give
// "C:\out\a.txt".
std::wstring JoinPath(const std::wstring& pFolder, const std::wstring& pName)
{
    if (!pFolder.empty() && (pFolder.back() == L'\\' || pFolder.back() == L'/'))
        return pFolder + pName;
    return pFolder + L'\\' + pName;
}

// One entry as the central directory describes it, with where its data lies.
struct Entry {
    // The name exactly as stored in the archive. It is compared byte for byte with the local
    // header and written back unchanged when `AddToZip` keeps the entry.
    std::string rawName;
    std::wstring name; // "/" as delimiter; a folder ends in "/"
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t externalAttributes = 0;
    // Start of the local header. The span from here to `dataOffset` plus `compressedSize` is what
    // `AddToZip` copies for a kept entry. Both are offsets into the mapping and not pointers, so
    // an `Entry` is of use only together with its `MappedArchive`.
    std::uint32_t localOffset = 0;
    std::size_t dataOffset = 0; // after the local header
    // Zip has no separate folder marker that this code consults: the trailing "/" decides.
    // `ReadDirectory` has turned backslashes into "/" by then, so "docs\" counts as a folder as
    // well.
    bool IsFolder() const { return !name.empty() && name.back() == L'/'; }
};

// An archive file mapped into memory, read-only.
class MappedArchive {
public:
    // Opens the file, then a mapping of it, then a view of the whole, each held by a member. Other
    // processes may read the file meanwhile but cannot open it for writing, so offsets that
    // `ReadDirectory` has checked still fit the bytes read later.
    ZipResult Open(const std::wstring& pPath)
    {
        fPath = pPath;
        fFile.Reset(CreateFileW(LongPathForm(pPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!fFile)
            return LastError(pPath);
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(fFile.Get(), &size))
            return LastError(pPath);
        if (size.QuadPart > 0xFFFFFFFFll)
            return Fail(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), pPath + L": archives over 4 GB are not supported");
        fSize = static_cast<std::size_t>(size.QuadPart);
        // A mapping cannot be made of a file without bytes, so this case gets its own message
        // here.
        if (fSize == 0)
            return Corrupt(pPath, L"the archive is empty");
        fMapping.Reset(CreateFileMappingW(fFile.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        if (!fMapping)
            return LastError(pPath);
        fView.Reset(MapViewOfFile(fMapping.Get(), FILE_MAP_READ, 0, 0, 0));
        if (!fView)
            return LastError(pPath);
        return {};
    }

    // Finds the end record, walks the central directory it points to and checks each entry against
    // its local header. After success, the header, name and compressed data of every entry are
    // known to lie inside the mapping, and `ReadEntryData` and `AddToZip` read them without
    // further bounds checks. After a failure `pEntries` may be partly filled.
    ZipResult ReadDirectory(std::vector<Entry>& pEntries)
    {
        const unsigned char* data = Data();
        if (fSize < kEndSize)
            return Corrupt(fPath, L"the archive is truncated");
        // The end record is the last one; a comment of up to 65535 bytes may follow it.
        std::size_t end = std::string::npos;
        std::size_t lowest = fSize > kEndSize + 0xFFFF ? fSize - kEndSize - 0xFFFF : 0;
        // Searches backwards from the last position where a whole end record fits. The signature
        // bytes could also occur inside a comment, so a hit counts only if the comment length at
        // +20 reaches exactly to the end of the file. In a 122-byte archive without a comment the
        // hit is at 100: 100 + 22 + 0 = 122.
        for (std::size_t at = fSize - kEndSize + 1; at-- > lowest;)
            if (Get32(data + at) == kEndSignature && at + kEndSize + Get16(data + at + 20) == fSize) {
                end = at;
                break;
            }
        if (end == std::string::npos)
            return Corrupt(fPath, L"the archive has no end record (truncated?)");
        const std::size_t count = Get16(data + end + 10);
        const std::size_t directorySize = Get32(data + end + 12);
        const std::size_t directoryOffset = Get32(data + end + 16);
        // These all-ones values tell a reader that the true number is in a ZIP64 record, so they
        // must not be taken as real counts or offsets.
        if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
            return Fail(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), fPath + L": ZIP64 archives are not supported");
        // Both disk numbers must be 0 and the entry count of this disk must equal the total, which
        // holds only for an archive in one piece.
        if (Get16(data + end + 4) != 0 || Get16(data + end + 6) != 0 || Get16(data + end + 8) != count)
            return Fail(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), fPath + L": multi-part archives are not supported");
        // Compares by subtraction, after making sure that it cannot go below zero; adding offset
        // and size could wrap where `size_t` has 32 bits. With `end` 1000 and an offset of 900, a
        // directory size of 200 is refused because only 100 bytes are left.
        if (directoryOffset > end || directorySize > end - directoryOffset)
            return Corrupt(fPath, L"the central directory lies outside the archive");
        std::size_t at = directoryOffset;
        const std::size_t directoryEnd = directoryOffset + directorySize;
        pEntries.clear();
        pEntries.reserve(count);
        for (std::size_t index = 0; index < count; ++index) {
            // `at` never passes `directoryEnd`, because a record is accepted only when its full
            // length fits. The unsigned difference therefore cannot wrap, and the fixed part may
            // be read once this test has passed.
            if (directoryEnd - at < kCentralHeaderSize || Get32(data + at) != kCentralSignature)
                return Corrupt(fPath, L"the central directory is damaged");
            Entry entry;
            entry.flags = Get16(data + at + 8);
            entry.method = Get16(data + at + 10);
            entry.time = Get16(data + at + 12);
            entry.date = Get16(data + at + 14);
            entry.crc = Get32(data + at + 16);
            entry.compressedSize = Get32(data + at + 20);
            entry.size = Get32(data + at + 24);
            const std::size_t nameLength = Get16(data + at + 28);
            const std::size_t extraLength = Get16(data + at + 30);
            const std::size_t commentLength = Get16(data + at + 32);
            entry.externalAttributes = Get32(data + at + 38);
            entry.localOffset = Get32(data + at + 42);
            // The variable parts follow the fixed 46 bytes: a 5-character name without extra field
            // or comment makes a record of 51 bytes. The extra field and comment are only stepped
            // over.
            const std::size_t recordSize = kCentralHeaderSize + nameLength + extraLength + commentLength;
            if (directoryEnd - at < recordSize)
                return Corrupt(fPath, L"the central directory is damaged");
            entry.rawName.assign(reinterpret_cast<const char*>(data + at + kCentralHeaderSize), nameLength);
            entry.name = FromArchiveName(entry.rawName, (entry.flags & kUtf8Flag) != 0);
            // Some tools write backslashes. With one delimiter, the folder test and the name
            // checks see the same structure for either kind; `rawName` keeps the stored form.
            std::replace(entry.name.begin(), entry.name.end(), L'\\', L'/');
            if (entry.flags & 0x0001)
                return Fail(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), fPath + L": encrypted entry " + entry.name);
            if (entry.method != kMethodStore && entry.method != kMethodDeflate)
                return Fail(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED),
                            fPath + L": unsupported compression of " + entry.name);
            // The local header must be where the directory says, and agree with it.
            const std::size_t local = entry.localOffset;
            // The whole fixed header must lie before the central directory. The order of the tests
            // matters: the subtraction is valid only once `local` is known to be smaller, and the
            // signature may be read only once the header is known to fit.
            if (local >= directoryOffset || directoryOffset - local < kLocalHeaderSize ||
                Get32(data + local) != kLocalSignature)
                return Corrupt(fPath, L"the central directory does not match the entry " + entry.name);
            const std::size_t localNameLength = Get16(data + local + 26);
            const std::size_t localExtraLength = Get16(data + local + 28);
            // The name comparison stays inside the mapping although the local name has not been
            // bounds-checked yet. The header ends at or before the directory, and the directory is
            // longer than this name, as its own record has just been checked. Different lengths
            // end the test before the comparison.
            if (localNameLength != nameLength ||
                std::memcmp(data + local + kLocalHeaderSize, entry.rawName.data(), nameLength) != 0 ||
                Get16(data + local + 8) != entry.method)
                return Corrupt(fPath, L"the central directory does not match the entry " + entry.name);
            // The local extra field can have another length than the one in the directory, so the
            // data position must come from the local header. For a header at 0 with a 5-byte name
            // and no extra field, the data starts at 35.
            entry.dataOffset = local + kLocalHeaderSize + localNameLength + localExtraLength;
            if (entry.dataOffset > directoryOffset || directoryOffset - entry.dataOffset < entry.compressedSize)
                return Corrupt(fPath, L"the data of the entry " + entry.name + L" lies outside the archive");
            pEntries.push_back(std::move(entry));
            at += recordSize;
        }
        return {};
    }

    // Valid as long as this archive is neither destroyed nor assigned to, since either ends the
    // view.
    const unsigned char* Data() const noexcept { return static_cast<const unsigned char*>(fView.Get()); }
    const std::wstring& Path() const noexcept { return fPath; }

private:
    std::wstring fPath;
    OwnedHandle fFile;
    OwnedHandle fMapping;
    // Declared after the mapping and the file, so it is released first on destruction.
    UniqueMapView fView;
    std::size_t fSize = 0;
};

// Inflates (or copies) the entry's data in pieces to `pSink`, checking its size and checksum.
template <class Sink>
ZipResult ReadEntryData(const MappedArchive& pArchive, const Entry& pEntry, Sink&& pSink)
{
    const unsigned char* data = pArchive.Data() + pEntry.dataOffset;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t produced = 0;
    if (pEntry.method == kMethodStore) {
        // `ReadDirectory` checked only `compressedSize` against the bounds of the archive. Stored
        // data is read with `size`, so the two must be equal before a byte is touched.
        if (pEntry.compressedSize != pEntry.size)
            return Corrupt(pArchive.Path(), L"the sizes of the entry " + pEntry.name + L" disagree");
        crc = crc32(crc, data, pEntry.size);
        produced = pEntry.size;
        if (ZipResult result = pSink(data, pEntry.size); !result)
            return result;
    } else {
        z_stream stream{};
        // Negative window bits select raw deflate data without the zlib header and trailer, which
        // is how zip stores it. `AddToZip` compresses with the same setting.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return Fail(E_OUTOFMEMORY, pArchive.Path());
        // Frees the decompressor on each way out of this block, including the early returns for
        // damaged data and a failing sink.
        struct End {
            z_stream* s;
            ~End() { inflateEnd(s); }
        } end{&stream};
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = pEntry.compressedSize;
        unsigned char buffer[64 * 1024];
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            // Each round fills at most 64 KB, so memory use does not depend on the entry's size.
            // Input that runs out before the end of the stream makes a later call report no
            // progress, which is an error status and ends the loop below.
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END)
                return Corrupt(pArchive.Path(), L"the data of the entry " + pEntry.name + L" is damaged or truncated");
            const std::size_t got = sizeof buffer - stream.avail_out;
            produced += got;
            // Never more than the entry says it holds.
            if (produced > pEntry.size)
                return Corrupt(pArchive.Path(), L"the entry " + pEntry.name + L" is larger than its recorded size");
            crc = crc32(crc, buffer, static_cast<uInt>(got));
            if (got > 0)
                if (ZipResult result = pSink(buffer, got); !result)
                    return result;
            if (status == Z_OK && got == 0 && stream.avail_in == 0)
                return Corrupt(pArchive.Path(), L"the data of the entry " + pEntry.name + L" is truncated");
        }
    }
    if (produced != pEntry.size)
        return Corrupt(pArchive.Path(), L"the entry " + pEntry.name + L" is smaller than its recorded size");
    if (crc != pEntry.crc)
        return Corrupt(pArchive.Path(), L"the checksum of the entry " + pEntry.name + L" does not match");
    return {};
}

// Windows ties these names to devices even with an extension, so only the part before the first
// dot counts, without trailing spaces and in upper case: "nul.tar.gz" and "con .txt" are both
// device names. The numbered ports need exactly four characters, so "COM1" matches and "COM10"
// does not. The superscript digits 1, 2 and 3 count as port numbers too.
bool IsDeviceName(std::wstring_view pElement)
{
    std::wstring stem(pElement.substr(0, pElement.find(L'.')));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (wchar_t& c : stem)
        c = static_cast<wchar_t>(std::towupper(c));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
    for (const wchar_t* device : kDevices)
        if (stem == device)
            return true;
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0))
        return (stem[3] >= L'0' && stem[3] <= L'9') || stem[3] == L'\u00B9' || stem[3] == L'\u00B2' ||
               stem[3] == L'\u00B3';
    return false;
}

// Judges one path element, without delimiters. "." and ".." would move to another folder, and an
// empty element arises from doubled delimiters as in "a//b".
bool IsSafeElement(std::wstring_view pElement)
{
    if (pElement.empty() || pElement == L"." || pElement == L"..")
        return false;
    // Ordinary Windows path handling drops trailing dots and spaces, so "a." could end up as the
    // file "a", which is another name than the one checked.
    if (pElement.back() == L'.' || pElement.back() == L' ')
        return false;
    // The colon matters beyond being illegal in names: "a.txt:x" would address an alternate stream
    // of "a.txt".
    for (wchar_t c : pElement)
        if (c < 32 || std::wstring_view(L"<>:\"|?*\\/").find(c) != std::wstring_view::npos)
            return false;
    return !IsDeviceName(pElement);
}

// The entry name as a relative Windows path ("a\b.txt"), without a folder's trailing delimiter.
std::wstring RelativePath(const std::wstring& pName)
{
    std::wstring path = pName;
    while (!path.empty() && path.back() == L'/')
        path.pop_back();
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// One archive entry to be written, gathered before any output is made. The content is read only
// when its turn comes, so a large set of sources does not fill memory.
struct SourceFile {
    std::wstring path;    // on disk
    std::wstring name;    // in the archive, "/" as delimiter; folders end in "/"
    bool folder = false;
    FILETIME modified{};
    DWORD attributes = 0;
};

struct FileInfo {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    FILETIME modified{};
    std::uint64_t size = 0;
};

// The size comes in two 32-bit halves. The high half must be widened before the shift, or its bits
// would be lost: high 1 and low 0 give 4294967296.
FileInfo InfoOf(const WIN32_FIND_DATAW& pData)
{
    return {pData.dwFileAttributes, pData.ftLastWriteTime,
            static_cast<std::uint64_t>(pData.nFileSizeHigh) << 32 | pData.nFileSizeLow};
}

// Adds a file as one entry, and a folder as an entry of its own followed by its contents, depth
// first. For "docs" with one file the result is "docs/", then "docs/a.txt". The folder entry keeps
// empty folders in the archive. Attributes, time and size come from the caller's listing, so the
// files below need no query of their own.
ZipResult CollectSources(const std::wstring& pPath, const std::wstring& pName, const FileInfo& pInfo,
                         std::vector<SourceFile>& pFiles)
{
    SourceFile file{pPath, pName, (pInfo.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, pInfo.modified, pInfo.attributes};
    if (!file.folder) {
        if (pInfo.size > kMaxEntrySize)
            return Fail(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), pPath);
        pFiles.push_back(std::move(file));
        return {};
    }
    file.name += L'/';
    // Copied, not moved: `file.name` is still needed below as the prefix of the children's names.
    pFiles.push_back(file);
    // Reparse points (links, junctions) are archived as folders without following them.
    if (pInfo.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return {};
    WIN32_FIND_DATAW data{};
    FindHandle find = FindFirst(JoinPath(pPath, L"*"), data);
    if (!find)
        return {};
    do {
        std::wstring_view child(data.cFileName);
        // Each listing contains the folder itself and its parent; following them would recurse
        // without end.
        if (child == L"." || child == L"..")
            continue;
        if (ZipResult result =
                CollectSources(JoinPath(pPath, data.cFileName), file.name + data.cFileName, InfoOf(data), pFiles);
            !result)
            return result;
    } while (FindNextFileW(find.Get(), &data));
    return {};
}

// What a folder lists, by upper-case name: one listing for all sources of one folder.
class FolderInfos {
public:
    // The first question about a folder lists it whole; later ones are answered from the map. A
    // folder that cannot be listed is remembered as empty, so false means only that the listing
    // does not have the name. `AddToZip` then asks for the path itself and gets the true error.
    bool Find(const std::wstring& pFolder, const std::wstring& pName, FileInfo& pInfo)
    {
        const std::wstring key = UpperCase(pFolder);
        auto found = fFolders.find(key);
        if (found == fFolders.end()) {
            std::map<std::wstring, FileInfo> names;
            WIN32_FIND_DATAW data{};
            FindHandle find = FindFirst(JoinPath(pFolder, L"*"), data);
            if (find) {
                do
                    names.emplace(UpperCase(data.cFileName), InfoOf(data));
                while (FindNextFileW(find.Get(), &data));
            }
            found = fFolders.emplace(key, std::move(names)).first;
        }
        auto entry = found->second.find(UpperCase(pName));
        if (entry == found->second.end())
            return false;
        pInfo = entry->second;
        return true;
    }

private:
    std::map<std::wstring, std::map<std::wstring, FileInfo>> fFolders;
};

// Zip times are local times in the DOS format, so the UTC file time is converted first;
// `ExtractZip` goes the opposite way. The default date 0x21 is month 1 shifted left by 5 plus day
// 1, with a year offset of 0 from 1980.
void DosTime(const FILETIME& pTime, std::uint16_t& pDosTime, std::uint16_t& pDosDate)
{
    FILETIME local{};
    WORD date = 0x21, time = 0; // 1980-01-01 where the time cannot be given
    if (FileTimeToLocalFileTime(&pTime, &local))
        FileTimeToDosDateTime(&local, &date, &time);
    pDosTime = time;
    pDosDate = date;
}

// Writes bytes to a file handle; the whole buffer or a failure.
bool WriteAll(HANDLE pFile, const void* pData, std::size_t pSize)
{
    const char* at = static_cast<const char*>(pData);
    while (pSize > 0) {
        // `WriteFile` takes a 32-bit count, so larger buffers go out in pieces of at most 1 GB.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(pSize, 1u << 30));
        DWORD written = 0;
        // A write that succeeds with 0 bytes would repeat forever and therefore counts as a
        // failure.
        if (!WriteFile(pFile, at, chunk, &written, nullptr) || written == 0)
            return false;
        at += written;
        pSize -= written;
    }
    return true;
}

// Reads a whole file (up to the entry limit) into memory.
ZipResult ReadWholeFile(const std::wstring& pPath, std::string& pContent)
{
    OwnedHandle file(CreateFileW(LongPathForm(pPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return LastError(pPath);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size))
        return LastError(pPath);
    // Checked again although `CollectSources` did so, because the size seen in the listing may be
    // out of date.
    if (static_cast<std::uint64_t>(size.QuadPart) > kMaxEntrySize)
        return Fail(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), pPath);
    pContent.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < pContent.size()) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), pContent.data() + done,
                      static_cast<DWORD>(std::min<std::size_t>(pContent.size() - done, 1u << 30)), &got, nullptr))
            return LastError(pPath);
        if (got == 0)
            break;
        done += got;
    }
    pContent.resize(done);
    return {};
}

// Stands beside the final file, so the later move is a rename within one folder and needs no
// copying. The process and thread ids keep simultaneous writers apart: "a.zip" in process 1200,
// thread 3404 gives "a.zip.~1200-3404.tmp".
std::wstring TemporaryNameFor(const std::wstring& pPath)
{
    return pPath + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId()) +
           L".tmp";
}

} // namespace

// Accepts only relative names whose elements are all ordinary file names, with either delimiter.
// "a/b.txt" and "docs/" pass; "/a", "C:a", "a/../b" and "a//b" do not. `ExtractZip` depends on
// this before it joins a name to the destination folder.
bool IsSafeZipEntryName(const std::wstring& pName)
{
    if (pName.empty() || pName.front() == L'/' || pName.front() == L'\\')
        return false;
    if (pName.size() >= 2 && pName[1] == L':')
        return false;
    std::wstring_view rest(pName);
    // A folder's trailing delimiter is allowed; every element must be an ordinary name.
    if (rest.back() == L'/' || rest.back() == L'\\')
        rest.remove_suffix(1);
    // Takes the elements from the left. `rest` is not empty at the start, since the first
    // character is known not to be a delimiter, and the last element is the one without a
    // delimiter after it.
    while (true) {
        std::size_t at = rest.find_first_of(L"/\\");
        if (!IsSafeElement(rest.substr(0, at)))
            return false;
        if (at == std::wstring_view::npos)
            return true;
        rest.remove_prefix(at + 1);
    }
}

// An archive without entries is just the end record with zero counts, sizes and offsets.
// `ReadDirectory` finds it at position 0 and returns an empty list. `CREATE_NEW` makes the call
// fail when the file exists, so a present archive is not emptied.
ZipResult CreateEmptyZip(const std::wstring& pZipPath)
{
    OwnedHandle file(CreateFileW(LongPathForm(pZipPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return LastError(pZipPath);
    std::string end;
    Put32(end, kEndSignature);
    end.append(kEndSize - 4, '\0');
    if (!WriteAll(file.Get(), end.data(), end.size()))
        return LastError(pZipPath);
    return {};
}

// Names come back with "/" as delimiter and folders ending in "/". `pNames` is changed only after
// the whole directory has been read successfully.
ZipResult ListZip(const std::wstring& pZipPath, std::vector<std::wstring>& pNames)
{
    MappedArchive archive;
    std::vector<Entry> entries;
    if (ZipResult result = archive.Open(pZipPath); !result)
        return result;
    if (ZipResult result = archive.ReadDirectory(entries); !result)
        return result;
    pNames.clear();
    for (const Entry& entry : entries)
        pNames.push_back(entry.name);
    return {};
}

// Builds the complete new archive under a temporary name and then puts it in place of the old one,
// so the present archive is untouched until the last step. Steps in order: list the sources,
// choose which present entries stay, write kept and new records, then the directory and the end
// record.
ZipResult AddToZip(const std::wstring& pZipPath, const std::vector<std::wstring>& pSources)
{
    std::vector<SourceFile> files;
    FolderInfos infos;
    for (const std::wstring& source : pSources) {
        std::wstring name = source;
        while (!name.empty() && (name.back() == L'\\' || name.back() == L'/'))
            name.pop_back();
        // `name` has lost its trailing delimiters but is otherwise a prefix of `source`, so `at`
        // fits both. "C:\dir\sub\" gives the entry name "sub" and the folder "C:\dir". A drive
        // root such as "C:\" leaves "C:" and is refused by the colon test below.
        std::size_t at = name.find_last_of(L"\\/");
        name = at == std::wstring::npos ? name : name.substr(at + 1);
        if (name.empty() || name.find(L':') != std::wstring::npos)
            return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_NAME), source);
        FileInfo info;
        if (!infos.Find(source.substr(0, at == std::wstring::npos ? 0 : at), name, info)) {
            WIN32_FILE_ATTRIBUTE_DATA data{};
            if (!GetFileAttributesExW(LongPathForm(source).c_str(), GetFileExInfoStandard, &data))
                return LastError(source);
            info = {data.dwFileAttributes, data.ftLastWriteTime,
                    static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow};
        }
        if (ZipResult result = CollectSources(source, name, info, files); !result)
            return result;
    }
    // The archive being written must not archive itself.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const SourceFile& file) { return EqualsOrdinalNoCase(file.path, pZipPath); }),
                files.end());

    // Present entries stay unless a new one has their name.
    MappedArchive existing;
    std::vector<Entry> kept;
    if (GetFileAttributesW(LongPathForm(pZipPath).c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (ZipResult result = existing.Open(pZipPath); !result)
            return result;
        if (ZipResult result = existing.ReadDirectory(kept); !result)
            return result;
        // The comparison ignores case, so adding "Readme.txt" replaces a present "README.TXT".
        // Folder names carry their "/" on both sides and match only other folders.
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&](const Entry& entry) {
                                      return std::any_of(files.begin(), files.end(), [&](const SourceFile& file) {
                                          return EqualsOrdinalNoCase(file.name, entry.name);
                                      });
                                  }),
                   kept.end());
    }
    if (kept.size() + files.size() > kMaxEntries)
        return Fail(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), pZipPath + L": more than 65535 entries");

    // Created after the sources were collected, so the temporary file does not turn up among them
    // when the archive lies inside a folder being added.
    const std::wstring temporary = TemporaryNameFor(pZipPath);
    OwnedHandle out(CreateFileW(LongPathForm(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out)
        return LastError(temporary);
    struct RemoveUnlessKept {
        const std::wstring& path;
        bool keep = false;
        ~RemoveUnlessKept()
        {
            if (!keep)
                DeleteFileW(LongPathForm(path).c_str());
        }
    } cleanup{temporary};

    std::string central;
    std::uint64_t offset = 0;
    std::string buffer;
    // Written in large pieces: many small entries would otherwise cost a system call each.
    std::string pending;
    auto flush = [&]() {
        bool ok = WriteAll(out.Get(), pending.data(), pending.size());
        pending.clear();
        return ok;
    };
    // `offset` counts all bytes accepted, including those still in `pending`, and is therefore the
    // position of the next record in the finished file. True may mean only that the bytes were
    // buffered: a disk error can surface at a later call, and the last part needs the explicit
    // `flush` at the end.
    auto write = [&](const void* pData, std::size_t pSize) {
        pending.append(static_cast<const char*>(pData), pSize);
        offset += pSize;
        return pending.size() < (1u << 20) || flush();
    };
    // Collects the directory in memory, because it must follow the data of all entries. The fields
    // before the name add up to `kCentralHeaderSize`, and their order must match what
    // `ReadDirectory` reads.
    auto addCentral = [&](const std::string& pName, std::uint16_t pFlags, std::uint16_t pMethod, std::uint16_t pTime,
                          std::uint16_t pDate, std::uint32_t pCrc, std::uint32_t pCompressed, std::uint32_t pSize,
                          std::uint32_t pAttributes, std::uint32_t pOffset) {
        Put32(central, kCentralSignature);
        Put16(central, 20); // made by: FAT/Windows, 2.0
        Put16(central, 20); // needed: 2.0
        Put16(central, pFlags);
        Put16(central, pMethod);
        Put16(central, pTime);
        Put16(central, pDate);
        Put32(central, pCrc);
        Put32(central, pCompressed);
        Put32(central, pSize);
        Put16(central, static_cast<std::uint16_t>(pName.size()));
        // Four empty fields: length of the extra field, length of the comment, disk number and
        // internal attributes.
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, pAttributes);
        Put32(central, pOffset);
        central += pName;
    };
    // `offset` has 64 bits so that a position too large for the format is noticed here and not cut
    // off by the conversion to 32 bits. It must be called before each such conversion.
    auto checkOffset = [&]() { return offset <= kMaxEntrySize; };

    // Entries kept: their local record copied as it is.
    for (const Entry& entry : kept) {
        if (!checkOffset())
            return Fail(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), pZipPath);
        const std::uint32_t localOffset = static_cast<std::uint32_t>(offset);
        const unsigned char* local = existing.Data() + entry.localOffset;
        // Header, name, extra field and compressed data go over in one piece without being
        // decompressed. With the header at 100, the data at 135 and 50 compressed bytes, 85 bytes
        // are copied. Only the position changes, so the directory record gets the new offset and
        // otherwise the old values.
        if (!write(local, entry.dataOffset - entry.localOffset + entry.compressedSize))
            return LastError(temporary);
        addCentral(entry.rawName, entry.flags, entry.method, entry.time, entry.date, entry.crc, entry.compressedSize,
                   entry.size, entry.externalAttributes, localOffset);
    }

    std::string content;
    std::string compressed;
    // One compressor for all entries, reset between them.
    struct Deflater {
        z_stream stream{};
        bool ready = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        ~Deflater()
        {
            if (ready)
                deflateEnd(&stream);
        }
        bool Ready() const noexcept { return ready; }
    } deflater;
    for (const SourceFile& file : files) {
        if (!checkOffset())
            return Fail(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), pZipPath);
        const std::string name = ToUtf8(file.name);
        if (name.size() > 0xFFFF)
            return Fail(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), file.path);
        std::uint16_t time = 0, date = 0;
        DosTime(file.modified, time, date);
        std::uint32_t crc = 0;
        std::uint16_t method = kMethodStore;
        content.clear();
        compressed.clear();
        if (!file.folder) {
            if (ZipResult result = ReadWholeFile(file.path, content); !result)
                return result;
            // The checksum is of the uncompressed bytes, whichever method is chosen below. Folders
            // and empty files keep 0, which is also the checksum of no data.
            crc = static_cast<std::uint32_t>(
                crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
            if (!content.empty()) {
                if (!deflater.Ready())
                    return Fail(E_OUTOFMEMORY, file.path);
                z_stream& stream = deflater.stream;
                // Also sets `total_out` back to 0, so that it gives the length of this entry alone
                // after compression.
                deflateReset(&stream);
                // The upper bound leaves room for the worst case, so a single `deflate` call with
                // `Z_FINISH` can complete the stream and any other status than `Z_STREAM_END` is
                // an error.
                compressed.resize(deflateBound(&stream, static_cast<uLong>(content.size())));
                stream.next_in = reinterpret_cast<Bytef*>(content.data());
                stream.avail_in = static_cast<uInt>(content.size());
                stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
                stream.avail_out = static_cast<uInt>(compressed.size());
                int status = deflate(&stream, Z_FINISH);
                compressed.resize(stream.total_out);
                if (status != Z_STREAM_END)
                    return Fail(E_FAIL, file.path);
                // Data that does not shrink is stored as it is.
                method = compressed.size() < content.size() ? kMethodDeflate : kMethodStore;
            }
        }
        // For a folder both strings are empty and the method is store, so only the header is
        // written.
        const std::string& data = method == kMethodDeflate ? compressed : content;
        // Taken before the header is written, since `write` moves `offset` on and the directory
        // needs the position of the header itself.
        const std::uint32_t localOffset = static_cast<std::uint32_t>(offset);
        buffer.clear();
        // The data is compressed before this point, so the header can state checksum and sizes at
        // once and need not be corrected later. The fixed fields add up to `kLocalHeaderSize`.
        Put32(buffer, kLocalSignature);
        Put16(buffer, 20);
        Put16(buffer, kUtf8Flag);
        Put16(buffer, method);
        Put16(buffer, time);
        Put16(buffer, date);
        Put32(buffer, crc);
        Put32(buffer, static_cast<std::uint32_t>(data.size()));
        Put32(buffer, static_cast<std::uint32_t>(content.size()));
        Put16(buffer, static_cast<std::uint16_t>(name.size()));
        Put16(buffer, 0);
        buffer += name;
        if (!write(buffer.data(), buffer.size()) || !write(data.data(), data.size()))
            return LastError(temporary);
        // MS-DOS attributes in the low byte, as Windows' own zip folders write them.
        addCentral(name, kUtf8Flag, method, time, date, crc, static_cast<std::uint32_t>(data.size()),
                   static_cast<std::uint32_t>(content.size()), file.attributes & 0xFF, localOffset);
    }
    if (!checkOffset() || central.size() > kMaxEntrySize)
        return Fail(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), pZipPath);
    // Must be read before `central` is written, which moves `offset` to the end of the directory.
    const std::uint32_t directoryOffset = static_cast<std::uint32_t>(offset);
    const auto entryCount = static_cast<std::uint16_t>(kept.size() + files.size());
    buffer.clear();
    // The fields mirror those read by `ReadDirectory`: two disk numbers, the count for this disk
    // and in total, size and offset of the directory, and the length of the comment.
    Put32(buffer, kEndSignature);
    Put16(buffer, 0);
    Put16(buffer, 0);
    Put16(buffer, entryCount);
    Put16(buffer, entryCount);
    Put32(buffer, static_cast<std::uint32_t>(central.size()));
    Put32(buffer, directoryOffset);
    Put16(buffer, 0);
    if (!write(central.data(), central.size()) || !write(buffer.data(), buffer.size()) || !flush())
        return LastError(temporary);
    // Both files must be closed before the move: the temporary one is open without sharing, and a
    // file that is still mapped cannot be replaced. `existing.Data()` is not valid after this.
    out.Reset();
    existing = MappedArchive();
    if (!MoveFileExW(LongPathForm(temporary).c_str(), LongPathForm(pZipPath).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return LastError(pZipPath);
    cleanup.keep = true;
    return {};
}

// Works in two passes over the entries. The first writes nothing and refuses the archive as a
// whole if one entry is unacceptable; the second creates folders and files. Each file entry is
// therefore decompressed twice. The destination folder must exist already, it is not created here.
ZipResult ExtractZip(const std::wstring& pZipPath, const std::wstring& pFolder, ZipCollision pCollision)
{
    DWORD folderAttributes = GetFileAttributesW(LongPathForm(pFolder).c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), pFolder);
    MappedArchive archive;
    std::vector<Entry> entries;
    if (ZipResult result = archive.Open(pZipPath); !result)
        return result;
    if (ZipResult result = archive.ReadDirectory(entries); !result)
        return result;

    // Everything is checked before the first file is written: names, data, checksums and collisions.
    std::vector<std::wstring> targets(entries.size());
    // Targets by upper-case path: a name twice, or a file where another entry needs a folder, is refused.
    std::map<std::wstring, bool> planned;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Entry& entry = entries[index];
        if (!IsSafeZipEntryName(entry.name))
            return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_NAME),
                        pZipPath + L": the entry name \"" + entry.name + L"\" leaves the destination folder or is not a "
                                                                         L"file name");
        // The sink throws the data away: this call is made only for the checks of size and
        // checksum.
        if (!entry.IsFolder())
            if (ZipResult result = ReadEntryData(archive, entry, [](const void*, std::size_t) { return ZipResult{}; });
                !result)
                return result;
        targets[index] = JoinPath(pFolder, RelativePath(entry.name));
        const std::wstring relative = UpperCase(RelativePath(entry.name));
        auto [at, inserted] = planned.emplace(relative, entry.IsFolder());
        // Keys are in upper case because "A.txt" and "a.txt" would be the same file on disk. Only
        // a folder may be repeated. A file "a" and a folder "a/" share the key "A" and are refused
        // too.
        if (!inserted && !(at->second && entry.IsFolder()))
            return Corrupt(pZipPath, L"the entry " + entry.name + L" is in the archive twice");
        // Covers the order where the file comes first: for "A\B\C.TXT" the parents "A" and "A\B"
        // are looked up, and either of them planned as a file is an error.
        for (std::size_t slash = relative.find(L'\\'); slash != std::wstring::npos;
             slash = relative.find(L'\\', slash + 1)) {
            auto parent = planned.find(relative.substr(0, slash));
            if (parent != planned.end() && !parent->second)
                return Corrupt(pZipPath, L"the entry " + entry.name + L" lies below a file of the archive");
        }
        // Covers the opposite order, a file "a" after "a/b.txt". The keys are sorted, so the first
        // one not below "A\" is a path under that folder if there is one. The delimiter belongs to
        // the search text: "A.TXT" sorts between "A" and "A\" and would otherwise be found
        // instead.
        if (!entry.IsFolder()) {
            auto below = planned.lower_bound(relative + L'\\');
            if (below != planned.end() && below->first.compare(0, relative.size() + 1, relative + L'\\') == 0)
                return Corrupt(pZipPath, L"the entry " + entry.name + L" is a file where other entries need a folder");
        }
        DWORD existing = GetFileAttributesW(LongPathForm(targets[index]).c_str());
        if (existing == INVALID_FILE_ATTRIBUTES)
            continue;
        const bool existingFolder = (existing & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (entry.IsFolder() != existingFolder && pCollision != ZipCollision::Rename)
            return Fail(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), targets[index]);
        // A folder entry that meets an existing folder is accepted in all modes, since its files
        // are merged into it. For files, `Fail` ends here, while `Rename` picks a free name in the
        // second pass.
        if (!entry.IsFolder() && pCollision == ZipCollision::Fail)
            return Fail(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), targets[index]);
        // Replacing a read-only file would fail in the move, after other entries had been written,
        // so it is refused while nothing has changed yet.
        if (!entry.IsFolder() && pCollision == ZipCollision::Overwrite && (existing & FILE_ATTRIBUTE_READONLY))
            return Fail(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), targets[index]);
    }

    auto makeFolders = [&](const std::wstring& pPath) -> ZipResult {
        // Each element below the destination, from the top.
        for (std::size_t at = pFolder.size() + 1; at <= pPath.size(); ++at) {
            if (at != pPath.size() && pPath[at] != L'\\')
                continue;
            std::wstring part = pPath.substr(0, at);
            if (!CreateDirectoryW(LongPathForm(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return LastError(part);
        }
        return {};
    };
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Entry& entry = entries[index];
        std::wstring target = targets[index];
        if (entry.IsFolder()) {
            if (ZipResult result = makeFolders(target); !result)
                return result;
            continue;
        }
        const std::size_t parentEnd = target.find_last_of(L'\\');
        const std::wstring parent = target.substr(0, parentEnd);
        // Archives need not contain entries for their folders, so the parents are created for each
        // file. A file directly in the destination has no parent to create.
        if (parent.size() > pFolder.size())
            if (ZipResult result = makeFolders(parent); !result)
                return result;
        // Asked again at writing time, so files written by earlier entries count as well. If
        // "a.txt" had to become "a (2).txt", an entry really named "a (2).txt" becomes "a (2)
        // (2).txt".
        if (pCollision == ZipCollision::Rename &&
            GetFileAttributesW(LongPathForm(target).c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::wstring name = target.substr(parentEnd + 1);
            std::size_t dot = name.find_last_of(L'.');
            // A dot at the start does not begin an extension: ".profile" becomes ".profile (2)",
            // while "a.tar.gz" becomes "a.tar (2).gz".
            if (dot == 0)
                dot = std::wstring::npos;
            for (unsigned number = 2;; ++number) {
                std::wstring candidate = JoinPath(parent, (dot == std::wstring::npos ? name : name.substr(0, dot)) + L" (" +
                                                              std::to_wstring(number) + L")" +
                                                              (dot == std::wstring::npos ? L"" : name.substr(dot)));
                if (GetFileAttributesW(LongPathForm(candidate).c_str()) == INVALID_FILE_ATTRIBUTES) {
                    target = candidate;
                    break;
                }
            }
        }
        const std::wstring temporary = TemporaryNameFor(target);
        OwnedHandle out(CreateFileW(LongPathForm(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out)
            return LastError(temporary);
        ZipResult written = ReadEntryData(archive, entry, [&](const void* pData, std::size_t pSize) {
            return WriteAll(out.Get(), pData, pSize) ? ZipResult{} : LastError(temporary);
        });
        // Set after the last write, which would otherwise change the time again, and while the
        // handle is open. A date that cannot be converted, such as 0 with its month 0, is no
        // error: the file then keeps the time of its extraction.
        if (written) {
            FILETIME local{}, utc{};
            if (DosDateTimeToFileTime(entry.date, entry.time, &local) && LocalFileTimeToFileTime(&local, &utc))
                SetFileTime(out.Get(), nullptr, nullptr, &utc);
        }
        // The file is open without sharing, so it must be closed before it can be moved or
        // deleted.
        out.Reset();
        // Without the replace flag, a file that has appeared under the target name since the check
        // makes the move fail and is not overwritten.
        if (written && !MoveFileExW(LongPathForm(temporary).c_str(), LongPathForm(target).c_str(),
                                    pCollision == ZipCollision::Overwrite ? MOVEFILE_REPLACE_EXISTING : 0))
            written = LastError(target);
        // Reached by a failed read, write or move alike. The temporary file is removed, and the
        // target name has not received incomplete data.
        if (!written) {
            DeleteFileW(LongPathForm(temporary).c_str());
            return written;
        }
    }
    return {};
}

} // namespace platform
