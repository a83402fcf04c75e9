// The stand-in keeps the contract of the shell's view-state bags: named values per folder (or for all
// folders) and bag name, per user or for all users, with the value types and stream bytes that were
// written, readable again in a later run. Its storage is the current user's registry.
#include "platform/ViewStateBagStandIn.h"

#include "platform/ComObject.h"
#include "platform/UniqueAny.h"
#include "platform/Variant.h"
#include "platform/WineStubs.h"
#include "platform/ServiceMissing.h"

#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <atomic>
#include <vector>

namespace platform {

namespace {

// Opens a named property bag for a folder's view state, trying up to three sources in order: the
// shell's own view-state export, the shell's bag over a registry key, and last a bag class that
// reads and writes registry values itself. GetViewStatePropertyBag drives this and moves on when
// IsServiceMissing accepts the previous result; other results go straight back to the caller. The
// last two sources share one key path, built from the flags, a hash of the folder's item list and
// the bag name. Two process-wide flags remember which exports were found lacking, so later calls
// skip them.
FARPROC ShellExport(const char* name) noexcept
{
    if (!IsCallableExport(L"shlwapi.dll", name))
        return nullptr;
    return GetProcAddress(GetModuleHandleW(L"shlwapi.dll"), name);
}

// Maps variants to values of one registry key: booleans and integers up to 32 bits become
// REG_DWORD, streams REG_BINARY, other types REG_SZ if they convert to text. The variant type is
// not stored, so a reader that names no type gets VT_I4, VT_BSTR or a stream.
class TRegistryPropertyBag : public ComObject<IPropertyBag> {
public:
    explicit TRegistryPropertyBag(UniqueRegKey key) : fKey(std::move(key)) {}

    // No exception may leave a COM method: the callers are the shell's as much as ours.
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override
    {
        return StandardComBoundary([&] { return DoRead(pszPropName, pVar); });
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT* pVar) override
    {
        return StandardComBoundary([&] { return DoWrite(pszPropName, pVar); });
    }

private:
    // The type in pVar on entry is the caller's request: VT_EMPTY takes whatever is stored,
    // another type asks for a conversion. pVar is written only on success.
    HRESULT DoRead(LPCOLESTR pszPropName, VARIANT* pVar)
    {
        if (!pszPropName || !pVar)
            return E_POINTER;
        const VARTYPE wanted = pVar->vt;
        // One query for the common small value; a larger one is read again at exactly its own size (what any
        // program stored there is outside input).
        BYTE small[512];
        DWORD type = 0, size = sizeof(small);
        LSTATUS status = RegQueryValueExW(fKey.Get(), pszPropName, nullptr, &type, small, &size);
        if (status == ERROR_FILE_NOT_FOUND)
            return E_INVALIDARG;
        std::vector<BYTE> data;
        // Here size holds the full length, say 600 for a 600-byte value, and the second query gets
        // a buffer that long. If the value shrank in between, the resize cuts the unused tail; if
        // it grew, the query fails again and the min keeps the resize within what was allocated.
        if (status == ERROR_MORE_DATA) {
            data.resize(size);
            status = RegQueryValueExW(fKey.Get(), pszPropName, nullptr, &type, data.data(), &size);
            data.resize(std::min<size_t>(size, data.size()));
        } else if (status == ERROR_SUCCESS) {
            data.assign(small, small + size);
        }
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);

        OwnedVariant stored;
        switch (type) {
        case REG_DWORD:
            if (data.size() != sizeof(DWORD))
                return DISP_E_TYPEMISMATCH;
            stored.Put()->vt = VT_I4;
            std::memcpy(&stored.Value().lVal, data.data(), sizeof(DWORD));
            break;
        case REG_SZ:
        case REG_EXPAND_SZ: {
            // The stored text may or may not include its terminator: "ab" written with one is 6
            // bytes, so 3 characters, trimmed to 2. An odd last byte is dropped by the division.
            size_t chars = data.size() / sizeof(wchar_t);
            const auto* text = reinterpret_cast<const wchar_t*>(data.data());
            while (chars > 0 && text[chars - 1] == L'\0')
                --chars;
            stored = OwnedVariant::FromString(text, static_cast<UINT>(chars));
            // An empty string still gives VT_BSTR, so VT_EMPTY here means that the allocation
            // failed.
            if (stored.IsEmpty())
                return E_OUTOFMEMORY;
            break;
        }
        case REG_BINARY: {
            if (wanted != VT_EMPTY && wanted != VT_UNKNOWN)
                return DISP_E_TYPEMISMATCH;
            IStream* stream = SHCreateMemStream(data.data(), static_cast<UINT>(data.size()));
            if (!stream)
                return E_OUTOFMEMORY;
            // Initialised rather than cleared, because the incoming type is only a request and the
            // value beside it need not be valid. The stream's one reference passes to the caller.
            VariantInit(pVar);
            pVar->vt = VT_UNKNOWN;
            pVar->punkVal = stream;
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
        }
        if (wanted == VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        // Restores types the registry cannot express: a VT_BOOL true is stored as 1, loaded as
        // VT_I4 1, and turned back into VARIANT_TRUE when the caller asks for VT_BOOL.
        if (wanted != VT_EMPTY && wanted != stored.Type()) {
            OwnedVariant converted;
            if (FAILED(VariantChangeType(converted.Put(), &stored.Value(), 0, wanted)))
                return DISP_E_TYPEMISMATCH;
            stored = converted;
        }
        VariantInit(pVar);
        *pVar = stored.Value();
        VariantInit(&stored.Value()); // handed over to the caller
        return S_OK;
    }

    HRESULT DoWrite(LPCOLESTR pszPropName, VARIANT* pVar)
    {
        if (!pszPropName || !pVar)
            return E_POINTER;
        switch (pVar->vt) {
        // Writing VT_EMPTY deletes the value; deleting one that does not exist counts as success.
        case VT_EMPTY: {
            LSTATUS status = RegDeleteValueW(fKey.Get(), pszPropName);
            return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
        }
        case VT_BOOL:
            return SetDword(pszPropName, pVar->boolVal ? 1u : 0u);
        case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: {
            OwnedVariant number;
            // A negative number that does not fit VT_UI4 is converted to VT_I4 instead. Both
            // members share the variant's storage, so -1 is written through ulVal as 0xFFFFFFFF
            // and DoRead returns it as VT_I4 -1.
            if (FAILED(VariantChangeType(number.Put(), pVar, 0, VT_UI4)) &&
                FAILED(VariantChangeType(number.Put(), pVar, 0, VT_I4)))
                return DISP_E_TYPEMISMATCH;
            return SetDword(pszPropName, number.Value().ulVal);
        }
        case VT_UNKNOWN:
            return WriteStream(pszPropName, pVar->punkVal);
        default: {
            OwnedVariant text;
            if (FAILED(VariantChangeType(text.Put(), pVar, 0, VT_BSTR)))
                return DISP_E_TYPEMISMATCH;
            const BSTR value = text.Value().bstrVal;
            UINT chars = SysStringLen(value);
            // The size counts the terminator, which a BSTR has beyond its length: "ab" is written
            // as 6 bytes. A null BSTR means an empty string, so a literal supplies its terminator.
            return Set(pszPropName, REG_SZ, value ? reinterpret_cast<const BYTE*>(value) : reinterpret_cast<const BYTE*>(L""),
                       static_cast<DWORD>((chars + 1) * sizeof(wchar_t)));
        }
        }
    }

    HRESULT Set(LPCOLESTR name, DWORD type, const BYTE* data, DWORD size)
    {
        LSTATUS status = RegSetValueExW(fKey.Get(), name, 0, type, data, size);
        return HRESULT_FROM_WIN32(status);
    }
    HRESULT SetDword(LPCOLESTR name, DWORD value)
    {
        return Set(name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    // The whole stream, from its start.
    HRESULT WriteStream(LPCOLESTR name, IUnknown* unknown)
    {
        ComPtr<IStream> stream;
        if (!unknown || FAILED(unknown->QueryInterface(IID_IStream, stream.PutVoid())))
            return DISP_E_TYPEMISMATCH;
        STATSTG stat{};
        HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
        if (FAILED(hr))
            return hr;
        // Bounds the memory taken and keeps the casts to size_t and ULONG below lossless; exactly
        // 16 MiB is still accepted.
        if (stat.cbSize.QuadPart > 16u * 1024 * 1024)
            return E_INVALIDARG;
        LARGE_INTEGER zero{};
        if (FAILED(hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr)))
            return hr;
        std::vector<BYTE> data(static_cast<size_t>(stat.cbSize.QuadPart));
        ULONG read = 0;
        // An empty stream skips the read and is stored as a zero-length value. After a short read,
        // only the bytes received are written.
        if (!data.empty() && FAILED(hr = stream->Read(data.data(), static_cast<ULONG>(data.size()), &read)))
            return hr;
        return Set(name, REG_BINARY, data.data(), read);
    }

    // Opened for both reading and writing, and closed when the bag is destroyed.
    UniqueRegKey fKey;
};

// FNV-1a over the list's bytes: a short, stable key name for a folder.
std::uint64_t HashOf(PCIDLIST_ABSOLUTE pFolder) noexcept
{
    // The result becomes part of a persistent key name, so changing the algorithm or its constants
    // would leave existing values out of reach. A null folder hashes no bytes and gives this
    // starting value.
    std::uint64_t hash = 14695981039346656037ull;
    UINT size = pFolder ? ILGetSize(pFolder) : 0;
    const auto* bytes = reinterpret_cast<const BYTE*>(pFolder);
    for (UINT i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::wstring ViewStateBagKeyPath(PCIDLIST_ABSOLUTE pFolder, const std::wstring& pBagName, DWORD pFlags)
{
    // With SHGVSPB_ALLFOLDERS alone and the bag name "Shell", the result is the root followed by
    // \PerUser\Defaults\Shell. The folder is then ignored; without that flag its hash takes the
    // place of Defaults.
    std::wstring path = kViewStateRootKey;
    path += (pFlags & SHGVSPB_ALLUSERS) ? L"\\AllUsers" : L"\\PerUser";
    if (pFlags & SHGVSPB_ALLFOLDERS) {
        path += L"\\Defaults";
    } else {
        // Sixteen hexadecimal digits, zero-padded so that names have a fixed length, plus the
        // terminator.
        wchar_t hash[17];
        std::swprintf(hash, 17, L"%016llX", static_cast<unsigned long long>(HashOf(pFolder)));
        path += L"\\Folders\\";
        path += hash;
    }
    if (!pBagName.empty()) {
        path += L'\\';
        path += pBagName;
    }
    return path;
}

HRESULT CreateRegistryPropertyBag(const std::wstring& pKeyPath, ComPtr<IPropertyBag>& pBag)
{
    pBag.Reset();
    UniqueRegKey key;
    // Creates the missing keys along the path, so opening a bag leaves its key behind even if
    // nothing is written.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, pKeyPath.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                     nullptr, key.Put(), nullptr);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    pBag = MakeCom<TRegistryPropertyBag, IPropertyBag>(std::move(key));
    return S_OK;
}

HRESULT GetViewStatePropertyBag(PCIDLIST_ABSOLUTE pFolder, const std::wstring& pBagName, DWORD pFlags,
                                ComPtr<IPropertyBag>& pBag)
{
    pBag.Reset();
    using GetBag = HRESULT(WINAPI*)(PCIDLIST_ABSOLUTE, LPCWSTR, DWORD, REFIID, void**);
    // Stays in place when the export is absent or no longer asked, so the check below also covers
    // the case where no call was made.
    HRESULT hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    // Looked up once: the shell library is loaded for the whole process (the pack imports it).
    static const auto get = reinterpret_cast<GetBag>(ShellExport("SHGetViewStatePropertyBag"));
    // Once the platform said it does not provide the bags, it is not asked again: where it answers, it
    // answers every time.
    static std::atomic<bool> platformLacksBags{false};
    // Relaxed order is enough for both flags because they guard no other data; a thread that sees
    // an old value just asks the platform once more.
    static std::atomic<bool> platformLacksRegistryBags{false};
    if (get && !platformLacksBags.load(std::memory_order_relaxed)) {
        void* bag = nullptr;
        hr = get(pFolder, pBagName.c_str(), pFlags, IID_IPropertyBag, &bag);
        if (SUCCEEDED(hr) && bag)
            pBag = ComPtr<IPropertyBag>::Adopt(static_cast<IPropertyBag*>(bag));
    }
    // A real failure is returned as it is; falling back on it would split a folder's state between
    // two stores.
    if (!IsServiceMissing(hr))
        return hr;
    platformLacksBags.store(true, std::memory_order_relaxed);

    const std::wstring keyPath = ViewStateBagKeyPath(pFolder, pBagName, pFlags);
    using CreateOnKey = HRESULT(WINAPI*)(HKEY, LPCWSTR, DWORD, REFIID, void**);
    static const auto create = reinterpret_cast<CreateOnKey>(ShellExport("SHCreatePropertyBagOnRegKey"));
    if (create && !platformLacksRegistryBags.load(std::memory_order_relaxed)) {
        void* bag = nullptr;
        hr = create(HKEY_CURRENT_USER, keyPath.c_str(), STGM_READWRITE | STGM_CREATE, IID_IPropertyBag, &bag);
        if (SUCCEEDED(hr) && bag)
            pBag = ComPtr<IPropertyBag>::Adopt(static_cast<IPropertyBag*>(bag));
        // Success ends here as well; only a missing service leads on to the registry bag below.
        if (!IsServiceMissing(hr))
            return hr;
        platformLacksRegistryBags.store(true, std::memory_order_relaxed);
    }
    return CreateRegistryPropertyBag(keyPath, pBag);
}

} // namespace platform
