// Readers of the file names and item lists that data objects carry, and the CF_HDROP writer. Blocks come
// from other programs: every reader checks each offset and count against the block's size.
#include "shell/Shell_Win32.h"
#include "shell/Shell_Win32.IdListArray.h"

#include "classlib/Exceptions.h"
#include "platform/Pidl.h"
#include "platform/UniqueAny.h"
#include "shell/NavoraErrors.h"

#include <shlobj.h>

#include <cstring>
#include <memory>
#include <optional>

namespace navora {

namespace {

// Records are read by offset, so the layout is fixed here and asserted below. The name fills the
// rest of each record: 72 + 260 * 2 = 592 bytes wide, 72 + 260 = 332 bytes ANSI.
constexpr std::size_t kDescriptorWSize = 592;
constexpr std::size_t kDescriptorASize = 332;
constexpr std::size_t kDescriptorNameOffset = 72;
constexpr std::size_t kDescriptorNameLength = 260;

static_assert(sizeof(FILEDESCRIPTORW) == kDescriptorWSize);
static_assert(sizeof(FILEDESCRIPTORA) == kDescriptorASize);
static_assert(offsetof(FILEDESCRIPTORW, cFileName) == kDescriptorNameOffset);
static_assert(sizeof(DROPFILES) == 20);

// Copied byte by byte because an offset taken from a block need not be aligned for a 32-bit read.
std::uint32_t ReadUInt32(const std::uint8_t* p)
{
    std::uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// The wide text at `p` up to its zero or `maxChars` characters, read without alignment assumptions.
std::wstring ReadWide(const std::uint8_t* p, std::size_t maxChars)
{
    std::wstring text;
    for (std::size_t i = 0; i < maxChars; ++i) {
        wchar_t c;
        std::memcpy(&c, p + i * sizeof(wchar_t), sizeof(wchar_t));
        if (c == 0)
            break;
        text += c;
    }
    return text;
}

std::wstring AnsiToWide(const char* p, std::size_t maxBytes)
{
    std::size_t length = 0;
    while (length < maxBytes && p[length] != 0)
        ++length;
    // MultiByteToWideChar treats a length of 0 as an error, so an empty text is answered before
    // the call. The length passed leaves out the zero, so the converted text holds none either.
    if (length == 0)
        return {};
    int chars = MultiByteToWideChar(CP_ACP, 0, p, static_cast<int>(length), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(chars), L'\0');
    MultiByteToWideChar(CP_ACP, 0, p, static_cast<int>(length), text.data(), chars);
    return text;
}

static_assert(offsetof(FILEDESCRIPTORW, dwFileAttributes) == 36 && offsetof(FILEDESCRIPTORW, nFileSizeHigh) == 64);
static_assert(offsetof(FILEDESCRIPTORA, dwFileAttributes) == 36 && offsetof(FILEDESCRIPTORA, nFileSizeHigh) == 64);

// Wide and ANSI records share their first 72 bytes and differ only in size and in the name's
// encoding, which is why those two are parameters.
template <class Reader>
std::vector<TFileDescriptorEntry> ReadDescriptors(const void* pBlock, std::size_t pSize, std::size_t pRecordSize,
                                                  Reader pReader)
{
    std::vector<TFileDescriptorEntry> entries;
    if (!pBlock || pSize < sizeof(std::uint32_t))
        return entries;
    auto bytes = static_cast<const std::uint8_t*>(pBlock);
    std::size_t claimed = ReadUInt32(bytes);
    std::size_t held = (pSize - sizeof(std::uint32_t)) / pRecordSize;
    // The block's own count is not relied on beyond what fits. A wide block of 1188 bytes holds
    // (1188 - 4) / 592 = 2 records, so a claimed 5 becomes 2; a record cut off at the end is left
    // out.
    std::size_t count = claimed < held ? claimed : held;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* record = bytes + sizeof(std::uint32_t) + i * pRecordSize;
        TFileDescriptorEntry entry;
        // Index is the record's position in the block, not in the result. Nameless records are
        // dropped below, so the two can differ, and a file's contents are requested from a data
        // object by block position.
        entry.Index = i;
        entry.Name = pReader(record + kDescriptorNameOffset);
        entry.Flags = ReadUInt32(record);
        // Copied whether or not Flags marks the attributes as valid; a user of the entry has to
        // look at Flags first.
        entry.Attributes = ReadUInt32(record + 36);
        // The size fields mean something only with this flag. The high half is widened before the
        // shift: high 1 and low 5 give 4294967301.
        if (entry.Flags & FD_FILESIZE)
            entry.Size = (std::uint64_t{ReadUInt32(record + 64)} << 32) | ReadUInt32(record + 68);
        if (!entry.Name.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::wstring> NamesOf(const std::vector<TFileDescriptorEntry>& pEntries)
{
    std::vector<std::wstring> names;
    for (const auto& entry : pEntries)
        names.push_back(entry.Name);
    return names;
}

// An HGLOBAL medium of a data object, locked for reading and released afterwards.
class LockedMedium {
public:
    // Ends in one of three states: nothing obtained, a medium obtained but not usable, or a locked
    // view. Only the last makes the object test true.
    LockedMedium(IDataObject* pDataObject, CLIPFORMAT pFormat)
    {
        if (!pDataObject || !pFormat)
            return;
        FORMATETC format{pFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        if (FAILED(pDataObject->GetData(&format, &fMedium)))
            return;
        // Set before the medium is examined, so that one of an unexpected kind is still released
        // by the destructor.
        fHeld = true;
        if (fMedium.tymed != TYMED_HGLOBAL || !fMedium.hGlobal)
            return;
        fView.emplace(fMedium.hGlobal);
    }
    ~LockedMedium()
    {
        // The memory must be unlocked before ReleaseStgMedium can free it. Left to member
        // destruction, the view would go only after this body, when the block may be gone.
        fView.reset();
        if (fHeld)
            ReleaseStgMedium(&fMedium);
    }
    // A copy would release the same medium a second time.
    LockedMedium(const LockedMedium&) = delete;
    LockedMedium& operator=(const LockedMedium&) = delete;

    const void* Data() const noexcept { return fView ? fView->Get() : nullptr; }
    std::size_t Size() const noexcept { return fView ? fView->Size() : 0; }
    explicit operator bool() const noexcept { return Data() != nullptr; }

private:
    STGMEDIUM fMedium{};
    bool fHeld = false;
    std::optional<platform::GlobalLockView<>> fView;
};

// The size of an item identifier list that must end inside `available` bytes; 0 when it does not.
std::size_t BoundedPidlSize(const std::uint8_t* p, std::size_t available)
{
    // `used` never exceeds `available`, so the subtractions below cannot wrap. One item of 6 bytes
    // followed by the terminator moves it from 0 to 6 and gives the size 8.
    std::size_t used = 0;
    for (;;) {
        if (available - used < sizeof(USHORT))
            return 0;
        USHORT cb;
        std::memcpy(&cb, p + used, sizeof(cb));
        if (cb == 0)
            return used + sizeof(USHORT);
        // An item's size includes its own two-byte size field, so 1 is malformed. Requiring at
        // least 2 also makes each round advance, which ends the loop.
        if (cb < sizeof(USHORT) || cb > available - used)
            return 0;
        used += cb;
    }
}

} // namespace

// Registering a name again yields the same number, so one call per process is enough; the same
// holds for the two formats below. Should registration fail, the format is 0, which LockedMedium
// turns away.
CLIPFORMAT FileGroupDescriptorWFormat()
{
    static const CLIPFORMAT format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW));
    return format;
}

CLIPFORMAT FileGroupDescriptorAFormat()
{
    // The wide call concerns only the format's name; the descriptors under this format hold ANSI
    // names.
    static const CLIPFORMAT format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"FileGroupDescriptor"));
    return format;
}

CLIPFORMAT ShellIdListArrayFormat()
{
    static const CLIPFORMAT format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_SHELLIDLIST));
    return format;
}

std::vector<std::wstring> ReadDropFilesBlock(const void* pBlock, std::size_t pSize)
{
    std::vector<std::wstring> names;
    if (!pBlock || pSize < sizeof(DROPFILES))
        return names;
    auto bytes = static_cast<const std::uint8_t*>(pBlock);
    DROPFILES header;
    std::memcpy(&header, bytes, sizeof(header));
    std::size_t offset = header.pFiles;
    // Names cannot start inside the header or at or beyond the block's end.
    if (offset < sizeof(DROPFILES) || offset >= pSize)
        return names;
    // Names follow one another, each closed by a zero; an empty name (or the block's end) closes the list.
    while (offset < pSize) {
        std::wstring name;
        if (header.fWide) {
            // Rounds down, so a single odd byte at the end is not read as half a character; it
            // gives an empty name and ends the loop.
            std::size_t maxChars = (pSize - offset) / sizeof(wchar_t);
            name = ReadWide(bytes + offset, maxChars);
            // Steps over the name and its zero. With "a" and "b" starting at 20, the offset goes
            // to 24, then 28, where the empty name stops the loop. A last name without a zero is
            // kept, and the offset then passes the end.
            offset += (name.size() + 1) * sizeof(wchar_t);
        } else {
            const char* start = reinterpret_cast<const char*>(bytes + offset);
            // The length is counted in bytes before conversion, because the offset moves in bytes
            // and a multibyte name can have fewer characters than bytes.
            std::size_t n = 0;
            while (offset + n < pSize && start[n] != 0)
                ++n;
            name = AnsiToWide(start, n);
            offset += n + 1;
        }
        if (name.empty())
            break;
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::wstring> ReadFileGroupDescriptorW(const void* pBlock, std::size_t pSize)
{
    return NamesOf(ReadFileDescriptorEntries(pBlock, pSize, true));
}

std::vector<std::wstring> ReadFileGroupDescriptorA(const void* pBlock, std::size_t pSize)
{
    return NamesOf(ReadFileDescriptorEntries(pBlock, pSize, false));
}

std::vector<TFileDescriptorEntry> ReadFileDescriptorEntries(const void* pBlock, std::size_t pSize, bool pWide)
{
    if (pWide)
        return ReadDescriptors(pBlock, pSize, kDescriptorWSize,
                               [](const std::uint8_t* p) { return ReadWide(p, kDescriptorNameLength); });
    return ReadDescriptors(pBlock, pSize, kDescriptorASize, [](const std::uint8_t* p) {
        return AnsiToWide(reinterpret_cast<const char*>(p), kDescriptorNameLength);
    });
}

std::vector<TFileDescriptorEntry> GetFileDescriptorsFromDataObject(IDataObject* pDataObject)
{
    if (!pDataObject)
        return {};
    // Wide is tried first because ANSI names lose characters outside the code page. Once the wide
    // block is obtained its result stands, even when empty.
    if (LockedMedium wide(pDataObject, FileGroupDescriptorWFormat()); wide)
        return ReadFileDescriptorEntries(wide.Data(), wide.Size(), true);
    if (LockedMedium ansi(pDataObject, FileGroupDescriptorAFormat()); ansi)
        return ReadFileDescriptorEntries(ansi.Data(), ansi.Size(), false);
    return {};
}

// The block starts with the child count, then count + 1 offsets from the block's start: the
// parent's first, then one for each child. The result is all or nothing: on false both outputs are
// empty.
bool ReadIdListArrayParts(const void* pBlock, std::size_t pSize, std::vector<std::uint8_t>& pParent,
                          std::vector<std::vector<std::uint8_t>>& pChildren)
{
    pParent.clear();
    pChildren.clear();
    if (!pBlock || pSize < 2 * sizeof(UINT))
        return false;
    auto bytes = static_cast<const std::uint8_t*>(pBlock);
    std::size_t count = ReadUInt32(bytes);
    // The count and the parent's offset take two UINTs, and the size test above rules out a wrap
    // below zero. A block of 40 bytes has room for 10, so at most 8 children. Dividing the size
    // avoids a product that could overflow, and it also bounds the resize below.
    if (count > (pSize / sizeof(UINT)) - 2)
        return false;
    auto listAt = [&](std::size_t index, std::vector<std::uint8_t>& out) {
        // Index 0 reads the parent's offset at byte 4; child i is asked for as i + 1 and read at
        // byte 4 * (i + 2).
        std::size_t offset = ReadUInt32(bytes + sizeof(UINT) * (index + 1));
        if (offset >= pSize)
            return false;
        std::size_t size = BoundedPidlSize(bytes + offset, pSize - offset);
        if (size == 0)
            return false;
        out.assign(bytes + offset, bytes + offset + size);
        return true;
    };
    if (!listAt(0, pParent))
        return false;
    pChildren.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!listAt(i + 1, pChildren[i])) {
            pParent.clear();
            pChildren.clear();
            return false;
        }
    }
    return true;
}

bool ReadIdListArray(const void* pBlock, std::size_t pSize, std::vector<std::vector<std::uint8_t>>& pAbsoluteLists)
{
    pAbsoluteLists.clear();
    std::vector<std::uint8_t> parent;
    std::vector<std::vector<std::uint8_t>> children;
    if (!ReadIdListArrayParts(pBlock, pSize, parent, children))
        return false;
    for (const std::vector<std::uint8_t>& child : children) {
        // The parent without its terminator, then the child with its own.
        std::vector<std::uint8_t> combined(parent.begin(), parent.end() - sizeof(USHORT));
        combined.insert(combined.end(), child.begin(), child.end());
        pAbsoluteLists.push_back(std::move(combined));
    }
    return true;
}

std::vector<std::wstring> GetFileNamesFromDataObject(IDataObject* pDataObject)
{
    if (!pDataObject)
        return {};
    // Real paths come first; descriptors give only the names of files that may not exist on disk.
    // The first format that can be obtained decides the result, even when it yields no names.
    if (LockedMedium drop(pDataObject, CF_HDROP); drop)
        return ReadDropFilesBlock(drop.Data(), drop.Size());
    if (LockedMedium wide(pDataObject, FileGroupDescriptorWFormat()); wide)
        return ReadFileGroupDescriptorW(wide.Data(), wide.Size());
    if (LockedMedium ansi(pDataObject, FileGroupDescriptorAFormat()); ansi)
        return ReadFileGroupDescriptorA(ansi.Data(), ansi.Size());
    return {};
}

std::vector<platform::OwnedPidl> GetItemIdListsFromDataObject(IDataObject* pDataObject)
{
    std::vector<platform::OwnedPidl> result;
    LockedMedium medium(pDataObject, ShellIdListArrayFormat());
    if (!medium)
        return result;
    std::vector<std::vector<std::uint8_t>> lists;
    if (!ReadIdListArray(medium.Data(), medium.Size(), lists))
        return result;
    // Each list is cloned because the byte vectors end with this function, while the caller keeps
    // the result.
    for (const auto& list : lists)
        result.push_back(platform::OwnedPidl::Clone(reinterpret_cast<PCUIDLIST_RELATIVE>(list.data())));
    return result;
}

bool GetIdListArrayFromDataObject(IDataObject* pDataObject, std::vector<std::uint8_t>& pParent,
                                  std::vector<std::vector<std::uint8_t>>& pChildren)
{
    // Cleared here as well, since without a medium ReadIdListArrayParts is not reached and old
    // contents would remain.
    pParent.clear();
    pChildren.clear();
    LockedMedium medium(pDataObject, ShellIdListArrayFormat());
    return medium && ReadIdListArrayParts(medium.Data(), medium.Size(), pParent, pChildren);
}

bool ClipboardHasFiles()
{
    // Asks only whether a format is present, which needs neither an open clipboard nor the data
    // itself.
    return IsClipboardFormatAvailable(CF_HDROP) || IsClipboardFormatAvailable(FileGroupDescriptorWFormat());
}

HGLOBAL BuildDropFilesBlock(const std::vector<std::wstring>& pFileNames)
{
    std::size_t chars = 1; // the zero that closes the list
    for (const std::wstring& name : pFileNames) {
        // An empty name or one with a zero inside would end the list early and lose the names after it.
        if (name.empty() || name.find(L'\0') != std::wstring::npos)
            throw classlib::EArgumentException(L"GetDropFiles: A file name is empty or contains a zero character.");
        chars += name.size() + 1;
    }
    std::size_t size = sizeof(DROPFILES) + chars * sizeof(wchar_t);
    platform::UniqueHGlobal block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, size));
    if (!block)
        throw classlib::EOutOfMemory(L"GetDropFiles: Could not allocate memory.");
    platform::GlobalLockView<std::uint8_t> view(block.Get());
    if (!view)
        throw classlib::EOutOfMemory(L"GetDropFiles: Could not allocate memory.");
    std::uint8_t* bytes = view.Get();
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.fNC = FALSE;
    // The wide flag with all bits set, as the drop-file block is laid out; readers take any non-zero value.
    header.fWide = static_cast<BOOL>(0xFFFFFFFFu);
    std::memcpy(bytes, &header, sizeof(header));
    std::size_t offset = sizeof(DROPFILES);
    for (const std::wstring& name : pFileNames) {
        std::memcpy(bytes + offset, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
        offset += (name.size() + 1) * sizeof(wchar_t);
    }
    return block.Detach();
}

void SetFileNamesToDataObject(IDataObject* pDataObject, const std::vector<std::wstring>& pFileNames)
{
    if (!pDataObject)
        throw classlib::EArgumentNilException(L"pDataObject");
    // Keeps ownership for the whole call; the medium below only borrows the handle through Get.
    platform::UniqueHGlobal block(BuildDropFilesBlock(pFileNames));
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block.Get();
    // With fRelease FALSE the data object copies the block; this one is freed here either way.
    CheckHResult(pDataObject->SetData(&format, &medium, FALSE));
}

} // namespace navora
