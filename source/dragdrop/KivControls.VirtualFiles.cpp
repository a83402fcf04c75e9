/*
 * Turns the virtual files of a data object into real files below a given folder. Each descriptor
 * name is cleaned component by component and then numbered until neither this run nor the folder
 * uses it. The content is read as a stream, whether the source hands out a stream or a memory
 * block, and is copied under a temporary name before the final rename. The helpers report failure
 * as a null stream or false, so that one bad entry is skipped and the others are still written.
 */
#include "dragdrop/KivControls.VirtualFiles.h"

#include "coupling/KivSelectionList.h"
#include "platform/ComPtr.h"
#include "platform/UniqueAny.h"
#include "shell/Shell_Win32.h"
#include "platform/PathText.h"

#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <set>

namespace navora {

namespace {

// Stays below the 255 characters that Windows file systems allow for a component, which leaves
// room for " (2)" and ".partial~".
constexpr std::size_t kMaxComponent = 200;

// Windows reserves these names with an extension too, so only the part before the first dot
// counts, without trailing blanks and in upper case: "nul .txt" gives "NUL". "COM1.log" matches,
// while "COM10" has five characters and does not.
bool IsDeviceName(const std::wstring& pComponent)
{
    std::wstring base = pComponent.substr(0, pComponent.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base)
        c = static_cast<wchar_t>(std::towupper(c));
    static const std::array<const wchar_t*, 6> plain{L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    if (std::find_if(plain.begin(), plain.end(), [&](const wchar_t* n) { return base == n; }) != plain.end())
        return true;
    return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           base[3] >= L'0' && base[3] <= L'9';
}

std::wstring SafeComponent(std::wstring pComponent)
{
    // Backslash and slash are missing here because SafeRelativeName has already split at them.
    // Replacing the colon also keeps a name from addressing an alternate data stream: "a.txt:x"
    // becomes "a.txt_x".
    for (wchar_t& c : pComponent)
        if (c < 32 || std::wcschr(L"<>:\"|?*", c))
            c = L'_';
    while (!pComponent.empty() && (pComponent.back() == L'.' || pComponent.back() == L' '))
        pComponent.pop_back();
    // Empty tells the caller to drop the component, as for "...".
    if (pComponent.empty())
        return pComponent;
    if (IsDeviceName(pComponent))
        pComponent.insert(0, 1, L'_');
    if (pComponent.size() > kMaxComponent) {
        std::size_t dot = pComponent.rfind(L'.');
        std::wstring extension;
        // An extension of up to 16 characters, dot included, survives the cut: 300 characters
        // ending in ".txt" are cut to 196 and get the 4 back. A longer one is cut like the rest.
        if (dot != std::wstring::npos && pComponent.size() - dot <= 16)
            extension.assign(pComponent, dot, std::wstring::npos);
        pComponent.resize(kMaxComponent - extension.size());
        pComponent += extension;
    }
    return pComponent;
}

// "name (n).ext" for the n-th entry of the same name.
std::wstring Numbered(const std::wstring& pRelative, int pNumber)
{
    std::size_t slash = pRelative.rfind(L'\\');
    std::size_t dot = pRelative.rfind(L'.');
    // A dot in a folder part or at the start of the file name begins no extension. Without a
    // backslash slash + 1 wraps to 0, so ".profile" is caught as well and becomes ".profile (2)";
    // "docs\a.txt" becomes "docs\a (2).txt".
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) || dot == slash + 1)
        dot = pRelative.size();
    return pRelative.substr(0, dot) + L" (" + std::to_wstring(pNumber) + L")" + pRelative.substr(dot);
}

// The "FileContents" of one entry as a stream; null when absent. A memory block is read as a stream of
// the size the descriptor states (it may be larger than its content), never beyond the block's real size.
platform::ComPtr<IStream> ContentsStream(IDataObject* pDataObject, std::size_t pIndex,
                                         std::optional<std::uint64_t> pStatedSize)
{
    static const CLIPFORMAT contents = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILECONTENTS));
    FORMATETC format{contents, nullptr, DVASPECT_CONTENT, static_cast<LONG>(pIndex), TYMED_ISTREAM | TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(pDataObject->GetData(&format, &medium)))
        return {};
    platform::ComPtr<IStream> stream;
    if (medium.tymed == TYMED_ISTREAM && medium.pstm) {
        stream = platform::ComPtr<IStream>(medium.pstm);
    } else if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        platform::ComPtr<IStream> memory;
        platform::GlobalLockView<> view(medium.hGlobal);
        // The block is copied into a stream with memory of its own, because ReleaseStgMedium frees
        // the original before the caller reads.
        if (view.Get() && SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, memory.Put()))) {
            std::size_t size = view.Size();
            // With 1000 stated and a block of 1024, 1000 bytes are copied. With 2000 stated, all
            // 1024 are, and CopyComplete then rejects the file as too short.
            if (pStatedSize && *pStatedSize < size)
                size = static_cast<std::size_t>(*pStatedSize);
            ULONG written = 0;
            if (SUCCEEDED(memory->Write(view.Get(), static_cast<ULONG>(size), &written)) && written == size) {
                LARGE_INTEGER zero{};
                // Writing left the position at the end; without the rewind the first read would
                // return nothing.
                memory->Seek(zero, STREAM_SEEK_SET, nullptr);
                stream = memory;
            }
        }
    }
    ReleaseStgMedium(&medium);
    return stream;
}

// Copies the stream into a new file; true only when the stream ended normally and, with a stated size, gave
// exactly that many bytes.
bool CopyComplete(IStream* pStream, const std::wstring& pTarget, std::optional<std::uint64_t> pStatedSize)
{
    // CREATE_NEW fails when the file exists, so nothing is overwritten.
    platform::UniqueHandle file(CreateFileW(TKivSelectionList::GetUnicodeAPICallPath(pTarget).c_str(), GENERIC_WRITE, 0,
                                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        ULONG read = 0;
        HRESULT hr = pStream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
        if (FAILED(hr))
            return false;
        // Handled before the end test, since a stream may deliver its last bytes together with
        // S_FALSE.
        if (read > 0) {
            DWORD written = 0;
            if (!WriteFile(file.Get(), buffer.data(), read, &written, nullptr) || written != read)
                return false;
            total += read;
            if (pStatedSize && total > *pStatedSize)
                return false;
        }
        if (read == 0 || hr == S_FALSE)
            break;
    }
    return !pStatedSize || total == *pStatedSize;
}

} // namespace

std::wstring SafeRelativeName(const std::wstring& pName)
{
    std::wstring result;
    std::size_t start = 0;
    while (start <= pName.size()) {
        std::size_t end = pName.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = pName.size();
        std::wstring component = pName.substr(start, end - start);
        start = end + 1;
        // Drives and dot components vanish instead of being replaced: "C:\..\mail/report?.txt"
        // becomes "mail\report_.txt". Empty components from leading or doubled separators are
        // dropped further down.
        bool isDrive = component.size() == 2 && component[1] == L':';
        if (component == L"." || component == L".." || isDrive)
            continue;
        component = SafeComponent(std::move(component));
        if (component.empty())
            continue;
        if (!result.empty())
            result += L'\\';
        result += component;
    }
    return result.empty() ? std::wstring(L"_") : result;
}

std::vector<std::wstring> WriteVirtualFiles(IDataObject* pDataObject, const std::wstring& pFolder)
{
    std::vector<std::wstring> written;
    if (!pDataObject)
        return written;
    // Upper-case names, because Windows treats "A.txt" and "a.TXT" as the same file.
    std::set<std::wstring> taken;
    for (const TFileDescriptorEntry& entry : GetFileDescriptorsFromDataObject(pDataObject)) {
        // The attributes mean something only when the descriptor sets FD_ATTRIBUTES.
        const bool isFolder = (entry.Flags & FD_ATTRIBUTES) && (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY);
        std::wstring relative = SafeRelativeName(entry.Name);
        // A folder named twice is one folder; a file never takes a name already used.
        if (!isFolder || taken.count(platform::UpperCase(relative)) == 0) {
            // Each round numbers the original name again, so the third "a.txt" becomes "a (3).txt"
            // and not "a (2) (3).txt".
            for (int n = 2; taken.count(platform::UpperCase(relative)) > 0 ||
                            GetFileAttributesW((pFolder + L"\\" + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
                 ++n)
                relative = Numbered(SafeRelativeName(entry.Name), n);
        }
        taken.insert(platform::UpperCase(relative));
        const std::wstring target = pFolder + L"\\" + relative;
        if (isFolder) {
            if (TKivSelectionList::ForceDirectories(target))
                written.push_back(target);
            continue;
        }
        // A file such as "mail\a.txt" may come without a descriptor entry for "mail".
        TKivSelectionList::ForceDirectories(TKivSelectionList::GetParentPathFromPath(target));
        platform::ComPtr<IStream> stream = ContentsStream(pDataObject, entry.Index, entry.Size);
        if (!stream)
            continue;
        // Written under a name of its own first, so no partial file ever carries the entry's name.
        const std::wstring partial = target + L".partial~";
        // The copy runs first and the rename only after its success. With flags 0 the rename does
        // not replace an existing file.
        if (CopyComplete(stream.Get(), partial, entry.Size) &&
            MoveFileExW(TKivSelectionList::GetUnicodeAPICallPath(partial).c_str(),
                        TKivSelectionList::GetUnicodeAPICallPath(target).c_str(), 0)) {
            written.push_back(target);
        } else {
            DeleteFileW(TKivSelectionList::GetUnicodeAPICallPath(partial).c_str());
        }
    }
    return written;
}

} // namespace navora
