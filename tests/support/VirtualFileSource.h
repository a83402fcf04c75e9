/*
 * Serves a fixed list of entries through IDataObject, so tests can feed paste or drop code without
 * real files. A consumer first takes the descriptor block, which lists names, attributes and
 * sizes, and then asks for each entry's stream by its zero-based index in that list. Stated size
 * and actual content are independent, so the two may disagree. ReadFileText is the counterpart for
 * checking what ended up on disk.
 */
#pragma once
// A data object as a mail program or an archive offers virtual files: a "FileGroupDescriptorW" and one
// "FileContents" stream per entry, with whatever names and sizes the test gives (hostile ones included).

#include "platform/ComObject.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct VirtualFile {
    std::wstring Name;
    // Null: the entry has no "FileContents".
    std::optional<std::string> Content;
    // The size the descriptor states; none: no FD_FILESIZE.
    std::optional<std::uint64_t> StatedSize = std::nullopt;
    // Sets only the directory attribute in the descriptor; Content is still served if the test
    // gives one.
    bool Folder = false;
};

class VirtualFileSource : public platform::ComObject<IDataObject> {
public:
    explicit VirtualFileSource(std::vector<VirtualFile> pFiles) : fFiles(std::move(pFiles)) {}
    static platform::ComPtr<IDataObject> Make(std::vector<VirtualFile> pFiles)
    {
        return platform::MakeCom<VirtualFileSource, IDataObject>(std::move(pFiles));
    }
    static CLIPFORMAT Descriptor() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW)); }
    static CLIPFORMAT Contents() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILECONTENTS)); }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pFormat, STGMEDIUM* pMedium) override
    {
        if (!pFormat || !pMedium)
            return E_INVALIDARG;
        *pMedium = STGMEDIUM{};
        if (pFormat->cfFormat == Descriptor() && (pFormat->tymed & TYMED_HGLOBAL)) {
            // The declared struct already holds one descriptor, so the size is built from the
            // count field plus one descriptor per entry; an empty list gives just the count.
            SIZE_T size = sizeof(UINT) + fFiles.size() * sizeof(FILEDESCRIPTORW);
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
            auto* group = static_cast<FILEGROUPDESCRIPTORW*>(GlobalLock(block));
            group->cItems = static_cast<UINT>(fFiles.size());
            for (std::size_t i = 0; i < fFiles.size(); ++i) {
                FILEDESCRIPTORW& d = group->fgd[i];
                d.dwFlags = FD_ATTRIBUTES;
                d.dwFileAttributes = fFiles[i].Folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
                // Without the flag the size fields stay zero and tell the consumer nothing, which
                // differs from a stated size of 0.
                if (fFiles[i].StatedSize) {
                    d.dwFlags |= FD_FILESIZE;
                    // The 64-bit size is split in two halves: 5 GiB, 0x140000000, gives high 1 and
                    // low 0x40000000.
                    d.nFileSizeHigh = static_cast<DWORD>(*fFiles[i].StatedSize >> 32);
                    d.nFileSizeLow = static_cast<DWORD>(*fFiles[i].StatedSize);
                }
                // Copies at most 259 characters of the 260 the field holds; the zero-filled block
                // supplies the terminator, so a longer name arrives cut off.
                wcsncpy(d.cFileName, fFiles[i].Name.c_str(), MAX_PATH - 1);
            }
            GlobalUnlock(block);
            pMedium->tymed = TYMED_HGLOBAL;
            // pUnkForRelease is still null from the reset above, so the receiver owns the block
            // and frees it with ReleaseStgMedium.
            pMedium->hGlobal = block;
            return S_OK;
        }
        // With two entries, indexes 0 and 1 pass; -1 and 2 fall through to DV_E_FORMATETC. The
        // sign is tested before the cast, which would turn -1 into a huge value.
        if (pFormat->cfFormat == Contents() && (pFormat->tymed & TYMED_ISTREAM) && pFormat->lindex >= 0 &&
            static_cast<std::size_t>(pFormat->lindex) < fFiles.size()) {
            const auto& content = fFiles[static_cast<std::size_t>(pFormat->lindex)].Content;
            // Only a missing content is refused; an empty string goes on to the stream branch.
            if (!content)
                return DV_E_FORMATETC;
            pMedium->tymed = TYMED_ISTREAM;
            pMedium->pstm = SHCreateMemStream(reinterpret_cast<const BYTE*>(content->data()), static_cast<UINT>(content->size()));
            return pMedium->pstm ? S_OK : E_OUTOFMEMORY;
        }
        return DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pFormat) override
    {
        // Judges by the clipboard format alone; medium and index are checked in GetData.
        return pFormat && (pFormat->cfFormat == Descriptor() || pFormat->cfFormat == Contents()) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* pOut) override
    {
        // A null target device goes with DATA_S_SAMEFORMATETC: the output adds nothing to the
        // format asked about.
        if (pOut)
            pOut->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD pDirection, IEnumFORMATETC** ppEnum) override
    {
        if (pDirection != DATADIR_GET)
            return E_NOTIMPL;
        FORMATETC formats[] = {{Descriptor(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                               {Contents(), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}};
        return SHCreateStdEnumFmtEtc(2, formats, ppEnum);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::vector<VirtualFile> fFiles;
};

inline std::string ReadFileText(const std::filesystem::path& pPath)
{
    std::ifstream in(pPath, std::ios::binary);
    std::ostringstream text;
    // A missing file and an empty one both give an empty string, so a test that must tell them
    // apart has to check existence itself.
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
