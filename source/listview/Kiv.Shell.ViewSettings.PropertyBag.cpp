// The stores on the shell's per-folder view-state property bags: keys, value types and the "Sort" and
// "ColInfo" stream layouts.
#include "listview/Kiv.Shell.ViewSettings.h"

#include "classlib/Exceptions.h"
#include "platform/Guids.h"
#include "platform/Variant.h"
#include "platform/ViewStateBagStandIn.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

namespace navora {

namespace {

// Keeps a folder's view settings in the shell's view-state property bags. Open chooses the bag,
// trying the folder's own one for its template, then the user's defaults, then the system's.
// Getters go through typed readers that fall back to a default when there is no bag or no usable
// value, while setters go through typed writers that raise without a bag. Each writer raises a
// process-wide count, by which the cached sort column is recognised as stale. Sort and column
// lists are stored as byte streams, whose encoders and decoders must agree on the layout.
constexpr DWORD kFolderBagFlags = SHGVSPB_PERUSER | SHGVSPB_PERFOLDER;  // 5
constexpr DWORD kUserDefaultsFlags = SHGVSPB_PERUSER | SHGVSPB_ALLFOLDERS; // 9
constexpr DWORD kSystemDefaultsFlags = SHGVSPB_ALLUSERS | SHGVSPB_ALLFOLDERS; // 10

constexpr std::uint32_t kColInfoSignature = 0xFDDFDFFD;
constexpr std::uint32_t kColInfoHeaderValue = 16;
// A property key of 20 bytes (a 16-byte GUID and a 4-byte id) followed by a 4-byte width.
constexpr std::uint32_t kRecordSize = 24;
// Six 32-bit fields; the fifth holds the number of records.
constexpr size_t kColInfoHeaderSize = 24;

// DecodeSort reads stored records straight into this structure, so its memory layout is the stored
// one: 16 + 4 + 4 bytes.
static_assert(sizeof(SORTCOLUMN) == 24);

// Writes through any store of this process: a value read before the count changed may be stale.
std::atomic<unsigned> gBagWrites{0};
// Limits how long a cached sort column is served, since writes by other processes do not raise the
// count above.
constexpr ULONGLONG kSortReuseMs = 1000;
// ReadColumnInfo fills an array of these directly from the stream, so padding or a new field would
// break the stored format.
static_assert(sizeof(TKivViewSettingsPropertyBag::TKivShellColumnPersistedInfo) == 24);

// The shell's folder view modes (FOLDERVIEWMODE) and logical view modes of each view-mode index.
constexpr int kModeOfIndex[] = {1, 2, 3, 4, 5, 6, 8, -1};
// Parallel to kModeOfIndex and kViewIds: index 5 stands for mode 6, logical mode 2 and VID_Tile. A
// new view mode needs an entry at the same position in all three.
constexpr int kLogicalModeOfIndex[] = {3, 3, 4, 1, -1, 2, 5, -1};
// The reverse of kModeOfIndex: mode 8 gives index 6. Modes 0 and 7 do not occur in that table and
// give index 0.
constexpr BYTE kIndexOfMode[] = {0, 0, 1, 2, 3, 4, 5, 0, 6};
constexpr GUID kViewIds[] = {
    {0x0057D0E0, 0x3573, 0x11CF, {0xAE, 0x69, 0x08, 0x00, 0x2B, 0x2E, 0x12, 0x62}}, // VID_LargeIcons
    {0x089000C0, 0x3573, 0x11CF, {0xAE, 0x69, 0x08, 0x00, 0x2B, 0x2E, 0x12, 0x62}}, // VID_SmallIcons
    {0x0E1FA5E0, 0x3573, 0x11CF, {0xAE, 0x69, 0x08, 0x00, 0x2B, 0x2E, 0x12, 0x62}}, // VID_List
    {0x137E7700, 0x3573, 0x11CF, {0xAE, 0x69, 0x08, 0x00, 0x2B, 0x2E, 0x12, 0x62}}, // VID_Details
    {0x8BEBB290, 0x52D0, 0x11D0, {0xB7, 0xF4, 0x00, 0xC0, 0x4F, 0xD7, 0x06, 0xEC}}, // VID_Thumbnails
    {0x65F125E5, 0x7BE1, 0x4810, {0xBA, 0x9D, 0xD2, 0x71, 0xC8, 0x43, 0x2C, 0xE3}}, // VID_Tile
    {0x30C2C434, 0x0889, 0x4C8D, {0x98, 0x5D, 0xA9, 0xF7, 0x18, 0x30, 0xB0, 0xA9}}, // VID_Content
    {},                                                                               // automatic
};

// Copies the value's bytes as they lie in memory, so T must be a plain type without padding or
// pointers.
template <class T>
void Append(std::vector<BYTE>& pBytes, const T& pValue)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(&pValue);
    pBytes.insert(pBytes.end(), bytes, bytes + sizeof(T));
}

[[noreturn]] void RaiseNoBag()
{
    throw classlib::EInvalidOpException(L"Cannot write settings: No property bag was opened yet");
}

// Reads exactly `pSize` bytes; false when the stream ends before. A failure the stream reports raises.
bool ReadExactly(IStream* pStream, void* pBuffer, ULONG pSize)
{
    ULONG read = 0;
    HRESULT hr = pStream->Read(pBuffer, pSize, &read);
    CheckHResult(hr);
    // A stream may report success for a short read, so the byte count decides and not the result
    // code.
    return read == pSize;
}

// Bytes from the stream's position to its end.
std::uint64_t Remaining(IStream* pStream)
{
    STATSTG stat{};
    CheckHResult(pStream->Stat(&stat, STATFLAG_NONAME));
    // Moving by zero from the current position only asks where the stream stands.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    CheckHResult(pStream->Seek(zero, STREAM_SEEK_CUR, &position));
    // A position beyond the end counts as nothing left; the unsigned subtraction would otherwise
    // wrap to a huge number.
    return stat.cbSize.QuadPart > position.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Reading and writing values

bool TKivCustomViewStatePropertyBag::ReadBool(const wchar_t* pKey, bool pDefault)
{
    if (!fPropertyBag)
        return pDefault;
    platform::OwnedVariant value;
    // The type set here tells the bag which type is wanted. The result is converted all the same,
    // so a value that arrives in another type, such as a number, still counts if it can be
    // converted.
    value.Put()->vt = VT_BOOL;
    if (FAILED(fPropertyBag->Read(pKey, &value.Value(), nullptr)))
        return pDefault;
    platform::OwnedVariant converted;
    if (FAILED(VariantChangeType(converted.Put(), &value.Value(), 0, VT_BOOL)))
        return pDefault;
    return converted.Value().boolVal != VARIANT_FALSE;
}

int TKivCustomViewStatePropertyBag::ReadInt(const wchar_t* pKey, int pDefault)
{
    if (!fPropertyBag)
        return pDefault;
    platform::OwnedVariant value;
    value.Put()->vt = VT_I4;
    if (FAILED(fPropertyBag->Read(pKey, &value.Value(), nullptr)))
        return pDefault;
    platform::OwnedVariant converted;
    if (FAILED(VariantChangeType(converted.Put(), &value.Value(), 0, VT_I4)))
        return pDefault;
    return converted.Value().lVal;
}

std::wstring TKivCustomViewStatePropertyBag::ReadText(const wchar_t* pKey, const std::wstring& pDefault)
{
    if (!fPropertyBag)
        return pDefault;
    platform::OwnedVariant value;
    value.Put()->vt = VT_BSTR;
    // Unlike the number readers, this one converts nothing: a value of another type gives the
    // default.
    if (FAILED(fPropertyBag->Read(pKey, &value.Value(), nullptr)) || value.Type() != VT_BSTR)
        return pDefault;
    BSTR text = value.Value().bstrVal;
    // A null BSTR is a valid empty string. Taking the length from the BSTR keeps embedded null
    // characters.
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

// Returns null when there is no bag, no such value, or an object that is not a stream; callers
// need to test only the pointer.
platform::ComPtr<IStream> TKivCustomViewStatePropertyBag::ReadStream(const wchar_t* pKey)
{
    platform::ComPtr<IStream> stream;
    if (!fPropertyBag)
        return stream;
    platform::OwnedVariant value;
    value.Put()->vt = VT_UNKNOWN;
    if (FAILED(fPropertyBag->Read(pKey, &value.Value(), nullptr)) || value.Type() != VT_UNKNOWN ||
        !value.Value().punkVal)
        return stream;
    // The query takes a reference of its own, so the stream outlives the variant that is cleared
    // on return.
    value.Value().punkVal->QueryInterface(IID_IStream, stream.PutVoid());
    return stream;
}

// Missing text and text that is no GUID both end in the default.
GUID TKivCustomViewStatePropertyBag::ReadGuid(const wchar_t* pKey, const GUID& pDefault)
{
    std::wstring text = ReadText(pKey, {});
    std::optional<GUID> guid = platform::GuidFromString(text);
    return guid ? *guid : pDefault;
}

// An explicit folder type wins over the sniffed one, which is the value that Open writes.
std::wstring TKivCustomViewStatePropertyBag::ReadFolderType()
{
    std::wstring folderType = ReadText(L"FolderType", {});
    return folderType.empty() ? ReadText(L"SniffedFolderType", {}) : folderType;
}

// The pointer is borrowed: the member keeps the reference, so it must not be released by the
// caller.
IPropertyBag* TKivCustomViewStatePropertyBag::BagForWriting()
{
    if (!fPropertyBag)
        RaiseNoBag();
    return fPropertyBag.Get();
}

void TKivCustomViewStatePropertyBag::WriteBool(const wchar_t* pKey, bool pValue)
{
    IPropertyBag* bag = BagForWriting();
    platform::OwnedVariant value;
    value.Put()->vt = VT_BOOL;
    value.Value().boolVal = pValue ? VARIANT_TRUE : VARIANT_FALSE;
    // The result is held back until the count has been raised, so even a write that reports
    // failure makes cached values stale.
    const HRESULT hr = bag->Write(pKey, &value.Value());
    ++gBagWrites; // after the write: a read that counted before it is then seen as stale
    CheckHResult(hr);
}

void TKivCustomViewStatePropertyBag::WriteInt(const wchar_t* pKey, int pValue)
{
    IPropertyBag* bag = BagForWriting();
    platform::OwnedVariant value;
    value.Put()->vt = VT_I4;
    value.Value().lVal = pValue;
    const HRESULT hr = bag->Write(pKey, &value.Value());
    ++gBagWrites; // after the write: a read that counted before it is then seen as stale
    CheckHResult(hr);
}

void TKivCustomViewStatePropertyBag::WriteText(const wchar_t* pKey, const std::wstring& pValue)
{
    IPropertyBag* bag = BagForWriting();
    platform::OwnedVariant value = platform::OwnedVariant::FromString(pValue.data(), static_cast<UINT>(pValue.size()));
    if (value.IsEmpty())
        CheckHResult(E_OUTOFMEMORY);
    const HRESULT hr = bag->Write(pKey, &value.Value());
    ++gBagWrites; // after the write: a read that counted before it is then seen as stale
    CheckHResult(hr);
}

// SHCreateMemStream copies the bytes, so the vector may be a temporary, as it is in the callers
// here.
void TKivCustomViewStatePropertyBag::WriteStream(const wchar_t* pKey, const std::vector<BYTE>& pBytes)
{
    IPropertyBag* bag = BagForWriting();
    IStream* stream = SHCreateMemStream(pBytes.data(), static_cast<UINT>(pBytes.size()));
    if (!stream)
        CheckHResult(E_OUTOFMEMORY);
    platform::OwnedVariant value;
    value.Put()->vt = VT_UNKNOWN;
    value.Value().punkVal = stream; // the variant owns the stream's reference
    const HRESULT hr = bag->Write(pKey, &value.Value());
    ++gBagWrites; // after the write: a read that counted before it is then seen as stale
    CheckHResult(hr);
}

// ---------------------------------------------------------------------------------------------------------
// TKivCustomViewStatePropertyBag

int TKivCustomViewStatePropertyBag::GetFolderFlags()
{
    return ReadInt(L"FFlags", 0);
}

// Joins the two values that SetGroupBy stores. If both are missing, the result is a key of zeros.
TShellColumnId TKivCustomViewStatePropertyBag::GetGroupBy()
{
    return TShellColumnId(ReadGuid(L"GroupByKey:FMTID", GUID{}), static_cast<DWORD>(ReadInt(L"GroupByKey:PID", 0)));
}

bool TKivCustomViewStatePropertyBag::GetGroupByDirection()
{
    return ReadBool(L"GroupByDirection", false);
}

bool TKivCustomViewStatePropertyBag::GetGroupView()
{
    return ReadBool(L"GroupView", false);
}

int TKivCustomViewStatePropertyBag::GetViewIconSize()
{
    return ReadInt(L"IconSize", 0);
}

SORTCOLUMN TKivCustomViewStatePropertyBag::GetSortColumns()
{
    // The cached column is used only while a bag is open, no writer of this process has run since
    // it was read, and it is less than a second old.
    if (fSortColumnKnown && fPropertyBag && fSortWrites == gBagWrites.load() &&
        GetTickCount64() - fSortReadAt < kSortReuseMs)
        return fSortColumn;
    // The count is taken before the stream is read. A write that comes in between then leaves a
    // differing count, and the next call reads again.
    fSortWrites = gBagWrites.load();
    fSortReadAt = GetTickCount64();
    SORTCOLUMN result{};
    if (platform::ComPtr<IStream> stream = ReadStream(L"Sort")) {
        try {
            // An unusable stream gives the zeroed column, the same result as a missing value. That
            // is cached too, so a bag without a sort is not read again on each call.
            if (!TKivViewSettingsPropertyBag::DecodeSort(stream.Get(), result))
                result = {};
        } catch (const ENavoraError&) {
            result = {}; // a read error of the stream leaves the default sort
        }
    }
    fSortColumn = result;
    fSortColumnKnown = fPropertyBag != nullptr;
    return result;
}

BYTE TKivCustomViewStatePropertyBag::GetViewMode()
{
    // A missing mode is taken as 4, which the table turns into index 3.
    int mode = ReadInt(L"Mode", 4);
    // The table covers modes 0 to 8. Others, such as the -1 stored for the automatic mode, read
    // back as details.
    if (mode < 0 || mode >= static_cast<int>(std::size(kIndexOfMode)))
        return kViewModeDetails;
    return kIndexOfMode[mode];
}

void TKivCustomViewStatePropertyBag::SetFolderFlags(int pValue)
{
    WriteInt(L"FFlags", pValue);
}

void TKivCustomViewStatePropertyBag::SetGroupBy(const TShellColumnId& pValue)
{
    BagForWriting();
    // The property key is split over two values, its GUID as text and its id as a number; both
    // must be written for GetGroupBy to return the same key.
    WriteText(L"GroupByKey:FMTID", platform::GuidToString(pValue.Key().fmtid));
    WriteInt(L"GroupByKey:PID", static_cast<int>(pValue.Key().pid));
}

void TKivCustomViewStatePropertyBag::SetGroupByDirection(bool pValue)
{
    WriteBool(L"GroupByDirection", pValue);
}

void TKivCustomViewStatePropertyBag::SetGroupView(bool pValue)
{
    WriteBool(L"GroupView", pValue);
}

void TKivCustomViewStatePropertyBag::SetViewIconSize(int pValue)
{
    WriteInt(L"IconSize", pValue);
}

// The cached column is left alone: WriteStream raises the count, which makes the next
// GetSortColumns read the bag.
void TKivCustomViewStatePropertyBag::SetSortColumns(const SORTCOLUMN& pValue)
{
    WriteStream(L"Sort", TKivViewSettingsPropertyBag::EncodeSort(pValue));
}

void TKivCustomViewStatePropertyBag::SetViewMode(BYTE pValue)
{
    // The value is used as an index into three tables that end with the automatic mode, so
    // anything above it must be refused first.
    if (pValue > kViewModeAutomatic)
        throw classlib::EArgumentException(L"Unsupported view mode");
    BagForWriting();
    // The three values describe one mode and are written together: index 3 stores mode 4,
    // VID_Details and logical mode 1.
    WriteInt(L"Mode", kModeOfIndex[pValue]);
    WriteText(L"Vid", platform::GuidToString(kViewIds[pValue]));
    WriteInt(L"LogicalViewMode", kLogicalModeOfIndex[pValue]);
}

// Works out the template from the bag open so far, notes it in the folder's own bag, then opens
// the bag for the settings. Returns false without a folder or when none of the candidate bags
// opens; failure to get the folder's own bag raises.
bool TKivCustomViewStatePropertyBag::Open(IItemIdList* pFolderIdList, const std::wstring& pName)
{
    if (!pFolderIdList)
        return false;
    TKivBaseViewSettings::Open(pFolderIdList, pName);
    fName = pName.empty() ? L"Shell" : pName;
    fSortColumnKnown = false;

    // The folder type comes from the bag open until now (none on the first Open: Generic).
    const std::wstring folderType = ReadFolderType();
    // An unknown or missing type name stays Generic. The name had to be read before fPropertyBag
    // is replaced below.
    fViewTemplate = TKivPropertyBagViewTemplate::Generic;
    for (auto candidate : {TKivPropertyBagViewTemplate::Generic, TKivPropertyBagViewTemplate::Documents,
                           TKivPropertyBagViewTemplate::Pictures, TKivPropertyBagViewTemplate::Music,
                           TKivPropertyBagViewTemplate::Videos})
        if (ViewTemplateName(candidate) == folderType)
            fViewTemplate = candidate;

    PCIDLIST_ABSOLUTE pidl = pFolderIdList->WindowsPointer();
    {
        platform::ComPtr<IPropertyBag> folderBag;
        CheckHResult(platform::GetViewStatePropertyBag(pidl, fName, kFolderBagFlags, folderBag));
        // Made the current bag for a moment, because ReadText and WriteText work on the member.
        fPropertyBag = folderBag;
        // Reading is cheaper than writing the registry: a folder opened before mostly holds the name already.
        const std::wstring sniffed = ViewTemplateName(fViewTemplate);
        if (ReadText(L"SniffedFolderType", {}) != sniffed)
            WriteText(L"SniffedFolderType", sniffed);
        // Dropped so that the fallbacks start without a bag: if they fail too, the result is false
        // and the settings do not land in this one.
        fPropertyBag.Reset();
    }

    fSortColumnKnown = false;
    // With an empty pName this is "Shell", a backslash and the GUID of the template's folder type,
    // so each template has settings of its own within a folder.
    const std::wstring templateBag = fName + L"\\" + platform::GuidToString(FolderTypeIdOf(fViewTemplate));
    platform::ComPtr<IPropertyBag> bag;
    // Failure is no error here, as it is for the folder's bag above; the defaults are tried
    // instead. Their Open also clears fFolderIdList, because a defaults bag belongs to no folder.
    if (SUCCEEDED(platform::GetViewStatePropertyBag(pidl, templateBag, kFolderBagFlags, bag)) && bag)
        fPropertyBag = bag;
    else if (!Open(TKivPropertyBagLocation::UserDefaults, fName))
        Open(TKivPropertyBagLocation::SystemDefaults, fName);

    // Runs last, on whichever bag was chosen: one without a valid sort gets ascending by name
    // stored in it.
    if (fPropertyBag && !GetSortedBy().IsValid())
        SetSortColumns(NameAscending());
    return fPropertyBag != nullptr;
}

// On failure the bag that was open before stays in fPropertyBag, although the name and folder have
// already changed; a caller that wants none must reset it first, as the folder's Open does.
bool TKivCustomViewStatePropertyBag::Open(TKivPropertyBagLocation pLocation, const std::wstring& pName)
{
    fFolderIdList.Reset();
    fName = pName.empty() ? L"Shell" : pName;
    fSortColumnKnown = false;
    DWORD flags = pLocation == TKivPropertyBagLocation::UserDefaults ? kUserDefaultsFlags : kSystemDefaultsFlags;
    platform::ComPtr<IPropertyBag> bag;
    if (FAILED(platform::GetViewStatePropertyBag(nullptr, fName, flags, bag)) || !bag)
        return false;
    fPropertyBag = bag;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// TKivViewSettingsPropertyBag

TKivViewSettingsPropertyBag::TKivViewSettingsPropertyBag(bool pPerSpecialFolder, IKivShellColumnProviderPtr pColumnProvider)
    : TKivCustomViewStatePropertyBag(std::move(pColumnProvider)), fPerSpecialFolder(pPerSpecialFolder)
{
}

// With fPerSpecialFolder set, ordinary file-system folders are all replaced by the temp folder and
// so share one set of settings. Special folders, zip folders and folders in libraries keep their
// own.
bool TKivViewSettingsPropertyBag::Open(IItemIdList* pFolderIdList, const std::wstring& pName)
{
    IItemIdListPtr folder = pFolderIdList;
    if (fPerSpecialFolder && folder && folder->SpecialFolder() == TKivShellFolder::SF_FILESYSTEMFOLDER &&
        !IsZipFolder(folder.Get()) && !IsInLibraries(folder.Get())) {
        wchar_t temp[MAX_PATH + 1]{};
        DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        // GetTempPathW returns 0 on failure and the needed size when the buffer is too small. In
        // both cases the folder itself is used.
        if (length > 0 && length <= MAX_PATH)
            folder = TKivItemIdList::Create(std::wstring(temp, length));
    }
    return TKivCustomViewStatePropertyBag::Open(folder.Get(), pName);
}

// Turns the stored records back into columns, with the name column moved to the front. Missing or
// truncated data gives the default columns, while a read error reported by the stream raises.
std::vector<TColumnInfo> TKivViewSettingsPropertyBag::ReadColumnInfo()
{
    platform::ComPtr<IStream> stream = ReadStream(L"ColInfo");
    auto namedFirstDefaults = [this] {
        std::vector<TColumnInfo> columns = DefaultColumns();
        MoveNameColumnFirst(columns);
        return columns;
    };
    if (!stream)
        return namedFirstDefaults();

    std::uint32_t header[kColInfoHeaderSize / 4]{};
    // A value that ends before what it announces is what no writer makes: the folder's defaults stand in.
    if (!ReadExactly(stream.Get(), header, sizeof(header)))
        return namedFirstDefaults();
    const std::uint32_t count = header[4];
    // A count of zero is a complete value, unlike the truncated ones, and gives the defaults in
    // their own order.
    if (count == 0)
        return DefaultColumns();
    // Computed in 64 bits because the count is stored data: 178956971 records need 4294967304
    // bytes, which 32 bits would cut to 8.
    const std::uint64_t size = std::uint64_t(count) * kRecordSize;
    // Checked before the array is allocated, so a false count cannot demand more memory than the
    // stream has bytes for.
    if (size > Remaining(stream.Get()))
        return namedFirstDefaults();
    std::vector<TKivShellColumnPersistedInfo> records(count);
    if (!ReadExactly(stream.Get(), records.data(), static_cast<ULONG>(size)))
        return namedFirstDefaults();

    std::vector<TColumnInfo> result;
    result.reserve(count);
    // A key stored twice would give two columns one slot's values: the first one counts.
    std::set<PROPERTYKEY, platform::PropertyKeyLessThan> seen;
    for (const TKivShellColumnPersistedInfo& record : records) {
        if (!seen.insert(record.ShellColumn.Key()).second)
            continue;
        // Only the key and the width are stored; the rest of the column's description is looked up
        // again.
        TColumnInfo info = DescribeColumn(record.ShellColumn);
        info.fWidth = static_cast<int>(record.Width);
        result.push_back(std::move(info));
    }
    MoveNameColumnFirst(result);
    return result;
}

// An empty list writes nothing, so the columns stored earlier stay in force.
void TKivViewSettingsPropertyBag::WriteColumnInfo(const std::vector<TColumnInfo>& pColumnViewStates)
{
    if (pColumnViewStates.empty())
        return;
    WriteStream(L"ColInfo", EncodeColumnInfo(pColumnViewStates));
}

// The header is followed by one record per column: two columns make 24 + 2 * 24 = 72 bytes.
std::vector<BYTE> TKivViewSettingsPropertyBag::EncodeColumnInfo(const std::vector<TColumnInfo>& pColumns)
{
    std::vector<BYTE> bytes;
    bytes.reserve(kColInfoHeaderSize + pColumns.size() * kRecordSize);
    Append(bytes, kColInfoSignature);
    Append(bytes, kColInfoHeaderValue);
    Append(bytes, std::uint32_t{0});
    Append(bytes, std::uint32_t{0});
    // Must stay the fifth field, since ReadColumnInfo takes the count from header[4].
    Append(bytes, static_cast<std::uint32_t>(pColumns.size()));
    Append(bytes, kRecordSize);
    for (const TColumnInfo& column : pColumns) {
        TKivShellColumnPersistedInfo record{column.fShellColumn, static_cast<std::uint32_t>(column.fWidth)};
        Append(bytes, record);
    }
    return bytes;
}

// Stores a count of 1 and one record, 4 + 24 = 28 bytes. The fields are appended in the order of
// SORTCOLUMN, because DecodeSort reads them back as that structure.
std::vector<BYTE> TKivViewSettingsPropertyBag::EncodeSort(const SORTCOLUMN& pSortColumn)
{
    std::vector<BYTE> bytes;
    Append(bytes, std::uint32_t{1});
    Append(bytes, pSortColumn.propkey.fmtid);
    Append(bytes, static_cast<std::uint32_t>(pSortColumn.propkey.pid));
    Append(bytes, static_cast<std::int32_t>(pSortColumn.direction));
    return bytes;
}

// Returns the first record but insists that all announced ones are present: a count of 3 needs 4 +
// 3 * 24 = 76 bytes. When it returns false, pSortColumn is unchanged.
bool TKivViewSettingsPropertyBag::DecodeSort(IStream* pStream, SORTCOLUMN& pSortColumn)
{
    std::uint32_t count = 0;
    if (!pStream || !ReadExactly(pStream, &count, sizeof(count)) || count == 0)
        return false;
    // Record by record into one buffer: the count is outside input and needs no memory of its own.
    SORTCOLUMN first{}, record{};
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ReadExactly(pStream, &record, sizeof(record)))
            return false;
        // Later records are read only to prove that the stream is complete.
        if (i == 0)
            first = record;
    }
    pSortColumn = first;
    return true;
}

} // namespace navora
