// Keeps the contract of IShellItem2::GetProperty / IShellFolder2::GetDetailsEx for the well-known keys of
// file-system items and drives where the shell's property stores are missing: the same value types the
// platform's property descriptions declare, UTC file times, and VT_EMPTY where the platform has no value.

#include "platform/PropertyValuesStandIn.h"

#include "platform/ComPtr.h"
#include "platform/Guids.h"
#include "platform/PropertySystem.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// These are the first halves of property keys. SourceOf matches them together with a pid, because
// one identifier can cover several unrelated values.
constexpr GUID kStorage{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};
constexpr GUID kShellDetails{0x28636AA6, 0x953D, 0x11D2, {0xB5, 0xD6, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
constexpr GUID kMessage{0xE3E0584C, 0xB788, 0x4A5A, {0xBB, 0x20, 0x7F, 0x5A, 0x44, 0xC9, 0xAC, 0xDD}};
constexpr GUID kVersion{0x0CEF7D53, 0xFA64, 0x11D1, {0xA2, 0x03, 0x00, 0x00, 0xF8, 0x1F, 0xED, 0xEE}};
constexpr GUID kItemDate{0xF7DB74B4, 0x4287, 0x4103, {0xAF, 0xBA, 0xF1, 0xB1, 0x3D, 0xCD, 0x75, 0xCF}};
constexpr GUID kFileExtension{0xE4F10A3C, 0x49E6, 0x405D, {0x82, 0x88, 0xA2, 0x3B, 0xD4, 0xEE, 0xAA, 0x6C}};
constexpr GUID kVolume{0x9B174B35, 0x40FF, 0x11D2, {0xA2, 0x7E, 0x00, 0xC0, 0x4F, 0xC3, 0x08, 0x71}};
constexpr GUID kLink{0xB9B4B3FC, 0x2B51, 0x4A42, {0xB5, 0xD8, 0x32, 0x41, 0x46, 0xAF, 0xCF, 0x25}};
constexpr GUID kImage{0x6444048F, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};

// Names the place a value is read from, not the property itself, so several keys can share an
// entry and their reader looks at the pid again. None marks a key that is not answered here.
enum class Source { None, FindData, TypeName, Name, Extension, ParsingPath, ParentPath, ItemType, Volume, Link,
                    Version, Image };

// Both IsStandInProperty and ReadStandInProperty decide through this mapping, so they cannot
// disagree about a key. The readers rely on it to let through only the pids they handle; a new key
// needs an entry here and a matching branch in its reader.
Source SourceOf(const PROPERTYKEY& key) noexcept
{
    const GUID& f = key.fmtid;
    DWORD pid = key.pid;
    if (f == kStorage) {
        switch (pid) {
        case 10: return Source::Name;
        case 4: return Source::TypeName;
        case 12: case 13: case 14: case 15: case 16: return Source::FindData;
        default: return Source::None;
        }
    }
    if (f == kShellDetails)
        return pid == 30 ? Source::ParsingPath : pid == 11 ? Source::ItemType : Source::None;
    if (f == kMessage && pid == 6)
        return Source::ParentPath;
    if (f == kItemDate && pid == 100)
        return Source::FindData;
    if (f == kFileExtension && pid == 100)
        return Source::Extension;
    if (f == kVolume && pid >= 2 && pid <= 4)
        return Source::Volume;
    if (f == kLink && pid == 2)
        return Source::Link;
    // ReadVersion treats any pid other than 3, 4, 5 and 7 as the product version, so this list
    // must stay exact.
    if (f == kVersion && (pid == 3 || pid == 4 || pid == 5 || pid == 7 || pid == 8))
        return Source::Version;
    if (f == kImage && ((pid >= 3 && pid <= 7) || pid == 13))
        return Source::Image;
    return Source::None;
}

std::wstring LongPath(const std::wstring& path)
{
    // MAX_PATH (260) counts the terminator, so 259 characters still fit without a prefix. The
    // prefix check has to come before the test for a network path, because a prefixed path starts
    // with two backslashes as well.
    if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    // For a network path the prefix replaces the two leading backslashes: \\server\share\x becomes
    // \\?\UNC\server\share\x, while C:\x becomes \\?\C:\x. Windows does not normalise prefixed
    // paths, so the input must be absolute and use backslashes.
    if (path.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

HRESULT SetString(PROPVARIANT* value, const std::wstring& text)
{
    // No text means no value: the tag stays VT_EMPTY as the caller initialised it, and this counts
    // as success.
    if (text.empty())
        return S_OK;
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    // PropVariantClear frees the string with CoTaskMemFree, so it must be allocated to match.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), bytes);
    value->vt = VT_LPWSTR;
    value->pwszVal = copy;
    return S_OK;
}

void SetUInt64(PROPVARIANT* value, ULONGLONG number)
{
    value->vt = VT_UI8;
    value->uhVal.QuadPart = number;
}

void SetUInt32(PROPVARIANT* value, ULONG number)
{
    value->vt = VT_UI4;
    value->ulVal = number;
}

// PathIsRootW accepts the root of a network share such as \\server\share as well as C:\, so the
// callers treat shares like drives.
bool IsDriveRoot(const std::wstring& path)
{
    return PathIsRootW(path.c_str()) != FALSE;
}

// A missing or unreadable item is not an error: the value stays empty and the result is S_OK.
HRESULT ReadFindData(const ItemForProperties& item, const PROPERTYKEY& key, PROPVARIANT* value)
{
    if (item.Path.empty())
        return S_OK;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    std::wstring path = item.Path;
    if (IsDriveRoot(path)) {
        // Roots have no find data; their attributes and times come from the directory itself.
        if (!GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data))
            return S_OK;
    } else if (!GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data)) {
        return S_OK;
    }
    bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The item date has a pid of 100, so it is recognised by its format identifier; it gives the
    // last write time, just as pid 14 does.
    if (key.fmtid == kItemDate || key.pid == 14) {
        value->vt = VT_FILETIME;
        value->filetime = data.ftLastWriteTime;
    } else if (key.pid == 15) {
        value->vt = VT_FILETIME;
        value->filetime = data.ftCreationTime;
    } else if (key.pid == 16) {
        value->vt = VT_FILETIME;
        value->filetime = data.ftLastAccessTime;
    } else if (key.pid == 13) {
        SetUInt32(value, data.dwFileAttributes);
    } else if (key.pid == 12 && !folder) {
        // The high half must be widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. High 1 and low 5 give 4294967301.
        SetUInt64(value, (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
    return S_OK;
}

HRESULT ReadTypeName(const ItemForProperties& item, PROPVARIANT* value)
{
    SHFILEINFOW info{};
    // The item identifier list is preferred because it also works for items without a path. With
    // SHGFI_PIDL the function reads its first argument as that list, hence the cast. An item with
    // neither gives 0 and so no value.
    DWORD_PTR ok = item.Pidl ? SHGetFileInfoW(reinterpret_cast<LPCWSTR>(item.Pidl), 0, &info, sizeof(info),
                                              SHGFI_PIDL | SHGFI_TYPENAME)
                 : !item.Path.empty() ? SHGetFileInfoW(item.Path.c_str(), 0, &info, sizeof(info), SHGFI_TYPENAME)
                                      : 0;
    return ok ? SetString(value, info.szTypeName) : S_OK;
}

std::wstring ExtensionOf(const ItemForProperties& item)
{
    // A folder name may contain a dot, as in "data.old", but that is not an extension.
    if (item.Path.empty() || item.IsFolder)
        return {};
    // The result includes the dot and starts at the last one: "a.tar.gz" gives ".gz". Without an
    // extension the pointer is at the terminator, which gives an empty string.
    LPCWSTR extension = PathFindExtensionW(item.Path.c_str());
    return extension ? extension : L"";
}

HRESULT ReadVolume(const ItemForProperties& item, const PROPERTYKEY& key, PROPVARIANT* value)
{
    if (item.Path.empty() || !IsDriveRoot(item.Path))
        return S_OK;
    std::wstring root = item.Path;
    // The volume functions want a trailing backslash, and a share root can pass the test above
    // without one.
    if (root.back() != L'\\')
        root += L'\\';
    // Keeps an empty removable drive from raising a system dialog. The mode applies to the whole
    // process, so both paths below restore it right after their call; a new early return in
    // between would have to do the same.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    if (key.pid == 4) {
        wchar_t fileSystem[MAX_PATH + 1]{};
        BOOL ok = GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1);
        SetErrorMode(previous);
        return ok ? SetString(value, fileSystem) : S_OK;
    }
    ULARGE_INTEGER available{}, total{}, free{};
    BOOL ok = GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free);
    SetErrorMode(previous);
    // pid 2 reports the free space of the whole volume; `available` can be smaller because it
    // respects the user's quota.
    if (ok)
        SetUInt64(value, key.pid == 2 ? free.QuadPart : total.QuadPart);
    return S_OK;
}

// Gives an empty string when the file has no version resource or none of the language tables tried
// has the name, which the caller turns into an empty value.
std::wstring VersionString(const std::wstring& path, const wchar_t* name)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(LongPath(path).c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(LongPath(path).c_str(), 0, size, block.data()))
        return {};
    // Mirrors the pairs stored in the resource, two 16-bit words each, so the field order must not
    // change.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    std::vector<Translation> candidates;
    // The pointer leads into `block`, and the length is in bytes: 8 bytes make two pairs. The
    // pairs are copied in the file's order, which sets the order of the search.
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length))
        candidates.assign(translations, translations + length / sizeof(Translation));
    // Added last so that the languages the file declares win. It still finds strings in files that
    // declare no translation or declare one without a matching table.
    candidates.push_back({0x0409, 0x04B0});
    for (const Translation& t : candidates) {
        wchar_t query[128];
        // Builds queries such as \StringFileInfo\040904b0\FileVersion. The longest name
        // ReadVersion passes makes 40 characters, well within the buffer; wsprintfW does not check
        // its size, so longer names would need care.
        wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\%s", t.language, t.codePage, name);
        wchar_t* text = nullptr;
        UINT textLength = 0;
        // An empty string does not end the search; the next language is tried. The text lies
        // inside `block` and is copied out, with wcsnlen stopping at the terminator or at the
        // reported length, whichever comes first.
        if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&text), &textLength) && text && textLength > 0)
            return std::wstring(text, wcsnlen(text, textLength));
    }
    return {};
}

HRESULT ReadVersion(const ItemForProperties& item, const PROPERTYKEY& key, PROPVARIANT* value)
{
    if (item.Path.empty() || item.IsFolder)
        return S_OK;
    const wchar_t* name = key.pid == 3   ? L"FileDescription"
                          : key.pid == 4 ? L"FileVersion"
                          : key.pid == 5 ? L"InternalName"
                          : key.pid == 7 ? L"ProductName"
                                         : L"ProductVersion";
    return SetString(value, VersionString(item.Path, name));
}

HRESULT ReadImage(const ItemForProperties& item, const PROPERTYKEY& key, PROPVARIANT* value)
{
    if (item.Path.empty() || item.IsFolder)
        return S_OK;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    // COM must be initialised on the calling thread, otherwise the factory cannot be created and
    // the value stays empty. Only the first frame is opened, so a file with several pages or
    // frames answers for that one.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.PutVoid())) ||
        FAILED(factory->CreateDecoderFromFilename(LongPath(item.Path).c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())))
        return S_OK; // not an image the codecs know
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height)))
        return S_OK;
    switch (key.pid) {
    case 3:
        SetUInt32(value, width);
        return S_OK;
    case 4:
        SetUInt32(value, height);
        return S_OK;
    case 13:
        // The dimensions are a text, for example "1920 x 1080", while width and height alone are
        // numbers.
        return SetString(value, std::to_wstring(width) + L" x " + std::to_wstring(height));
    case 5:
    case 6: {
        double dpiX = 0, dpiY = 0;
        if (SUCCEEDED(frame->GetResolution(&dpiX, &dpiY))) {
            value->vt = VT_R8;
            // pid 5 is the horizontal and pid 6 the vertical resolution, both in dots per inch.
            value->dblVal = key.pid == 5 ? dpiX : dpiY;
        }
        return S_OK;
    }
    case 7: {
        WICPixelFormatGUID format{};
        ComPtr<IWICComponentInfo> info;
        ComPtr<IWICPixelFormatInfo> pixelInfo;
        UINT bits = 0;
        // The frame gives only the identifier of its pixel format. The factory turns that into a
        // component description, whose pixel format interface knows the bit count. If any step
        // fails the value stays empty.
        if (SUCCEEDED(frame->GetPixelFormat(&format)) && SUCCEEDED(factory->CreateComponentInfo(format, info.Put())) &&
            SUCCEEDED(info.As(pixelInfo)) && SUCCEEDED(pixelInfo->GetBitsPerPixel(&bits)))
            SetUInt32(value, bits);
        return S_OK;
    }
    default:
        return S_OK;
    }
}

} // namespace

// True means that the key is handled here, not that a given item has a value for it.
bool IsStandInProperty(const PROPERTYKEY& key) noexcept { return SourceOf(key) != Source::None; }

// S_OK with VT_EMPTY means that the item has no such value. The only errors are E_POINTER and
// E_OUTOFMEMORY. `value` is initialised without being cleared, so it must not own anything on
// entry.
HRESULT ReadStandInProperty(const ItemForProperties& item, const PROPERTYKEY& key, PROPVARIANT* value)
{
    if (!value)
        return E_POINTER;
    PropVariantInit(value);
    switch (SourceOf(key)) {
    case Source::FindData:
        return ReadFindData(item, key, value);
    case Source::TypeName:
        return ReadTypeName(item, value);
    case Source::Name:
        return SetString(value, item.DisplayName);
    case Source::Extension:
        return SetString(value, ExtensionOf(item));
    case Source::ParsingPath:
        return SetString(value, item.ParsingName);
    case Source::ParentPath: {
        // A root has no parent, so its value stays empty.
        if (item.Path.empty() || IsDriveRoot(item.Path))
            return S_OK;
        std::wstring parent = item.Path;
        size_t slash = parent.find_last_of(L'\\');
        if (slash == std::wstring::npos)
            return S_OK;
        parent.resize(slash);
        // Cutting C:\a.txt at its last backslash leaves "C:", which would mean the current
        // directory of that drive, so the backslash is put back. C:\dir\a.txt needs no such step
        // and gives C:\dir.
        if (parent.size() == 2 && parent[1] == L':')
            parent += L'\\';
        return SetString(value, parent);
    }
    case Source::ItemType: {
        // Files answer their extension, file-system folders "Directory", as the platform does.
        if (item.IsFolder)
            return item.Path.empty() ? S_OK : SetString(value, L"Directory");
        return SetString(value, ExtensionOf(item));
    }
    case Source::Volume:
        return ReadVolume(item, key, value);
    case Source::Link:
        // The target comes ready from the caller; an item without one has an empty string here and
        // so gets no value.
        return SetString(value, item.LinkTargetPath);
    case Source::Version:
        return ReadVersion(item, key, value);
    case Source::Image:
        return ReadImage(item, key, value);
    case Source::None:
        break;
    }
    return S_OK;
}

} // namespace platform
