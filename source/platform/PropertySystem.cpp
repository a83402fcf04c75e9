/*
 * Describes property keys, translates them to and from names, and turns property values into
 * display text. Each public lookup asks a propsys export first, found once and kept in a
 * function-local static. Where the export is missing or fails, descriptions and names come from
 * PropertyCatalogue and display texts from StandInFormat, which relies on ChangePropVariantType
 * for its conversions. Resolving a name to a key has no such fallback and gives no value. Strings
 * handed out by the system pass through TakeCoTaskString, which copies and frees them.
 */
#include "platform/PropertySystem.h"

#include "platform/ComPtr.h"
#include "platform/Guids.h"
#include "platform/Variant.h"
#include "platform/WineStubs.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwchar>

namespace platform {

namespace {

// A propsys export, or null when it is missing or must not be called on this platform.
template <class F>
F PropsysFunction(const char* name) noexcept
{
    if (!IsCallableExport(L"propsys.dll", name))
        return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"propsys.dll"), name)));
}

// The result points into the catalogue's own vector, so it must not be freed. Null means that the
// key is not listed.
const PropertyDescriptionData* CatalogueEntry(const PROPERTYKEY& key)
{
    for (const auto& entry : PropertyCatalogue())
        if (PropertyKeyEquals(entry.Key, key))
            return &entry;
    return nullptr;
}

// Takes ownership of `text`, which must not be used afterwards. Null is accepted and gives an
// empty string, since CoTaskMemFree ignores null.
std::wstring TakeCoTaskString(LPWSTR text)
{
    std::wstring result = text ? text : L"";
    CoTaskMemFree(text);
    return result;
}

// Gives no value only when the description object itself cannot be had. A getter that fails
// afterwards leaves its field at the default, for example an empty title or a display type of -1.
std::optional<PropertyDescriptionData> SystemDescription(const PROPERTYKEY& key)
{
    using Fn = HRESULT(WINAPI*)(REFPROPERTYKEY, REFIID, void**);
    static const Fn get = PropsysFunction<Fn>("PSGetPropertyDescription");
    ComPtr<IPropertyDescription> description;
    if (!get || FAILED(get(key, IID_IPropertyDescription, description.PutVoid())) || !description)
        return std::nullopt;
    PropertyDescriptionData data;
    data.Key = key;
    LPWSTR text = nullptr;
    if (SUCCEEDED(description->GetCanonicalName(&text)))
        data.CanonicalName = TakeCoTaskString(text);
    // The previous string has been freed by now, so the pointer is reset before it is used again.
    text = nullptr;
    if (SUCCEEDED(description->GetDisplayName(&text)))
        data.DisplayName = TakeCoTaskString(text);
    PROPDESC_DISPLAYTYPE displayType{};
    if (SUCCEEDED(description->GetDisplayType(&displayType)))
        data.DisplayType = displayType;
    // The results of these three calls are not checked; the fields start with their defaults and
    // keep them when a call writes nothing.
    description->GetDefaultColumnWidth(&data.DefaultColumnWidth);
    description->GetColumnState(&data.ColumnState);
    description->GetPropertyType(&data.ValueType);
    return data;
}

} // namespace

std::optional<PropertyDescriptionData> DescribeProperty(const PROPERTYKEY& key)
{
    // The system's answer is taken whole: fields it left at their defaults are not filled in from
    // the catalogue.
    if (auto data = SystemDescription(key))
        return data;
    if (const PropertyDescriptionData* entry = CatalogueEntry(key))
        return *entry;
    return std::nullopt;
}

std::optional<PROPERTYKEY> PropertyKeyFromName(const std::wstring& canonicalName)
{
    using Fn = HRESULT(WINAPI*)(PCWSTR, PROPERTYKEY*);
    static const Fn get = PropsysFunction<Fn>("PSGetPropertyKeyFromName");
    PROPERTYKEY key{};
    // A name the system does not resolve is not looked up in the catalogue, so without a callable
    // export no name resolves.
    if (get && SUCCEEDED(get(canonicalName.c_str(), &key)))
        return key;
    return std::nullopt;
}

std::wstring PropertyNameFromKey(const PROPERTYKEY& key)
{
    using Fn = HRESULT(WINAPI*)(REFPROPERTYKEY, PWSTR*);
    static const Fn get = PropsysFunction<Fn>("PSGetNameFromPropertyKey");
    LPWSTR name = nullptr;
    if (get && SUCCEEDED(get(key, &name)))
        return TakeCoTaskString(name);
    // Reached when the direct lookup is missing or fails. DescribeProperty tries the system's
    // description and then the catalogue, and the name it yields may still be empty.
    if (auto data = DescribeProperty(key))
        return data->CanonicalName;
    return {};
}

std::vector<PROPERTYKEY> EnumeratePropertyKeys()
{
    using Fn = HRESULT(WINAPI*)(PROPDESC_ENUMFILTER, REFIID, void**);
    static const Fn enumerate = PropsysFunction<Fn>("PSEnumeratePropertyDescriptions");
    std::vector<PROPERTYKEY> keys;
    ComPtr<IPropertyDescriptionList> list;
    UINT count = 0;
    // Once the system has delivered a list and its count, that list is the answer, even when it is
    // empty. The catalogue is used only when one of these steps fails.
    if (enumerate && SUCCEEDED(enumerate(PDEF_ALL, IID_IPropertyDescriptionList, list.PutVoid())) && list &&
        SUCCEEDED(list->GetCount(&count))) {
        for (UINT i = 0; i < count; ++i) {
            ComPtr<IPropertyDescription> description;
            PROPERTYKEY key{};
            // An entry that cannot be read is skipped, so the result can be shorter than `count`.
            if (SUCCEEDED(list->GetAt(i, IID_IPropertyDescription, description.PutVoid())) && description &&
                SUCCEEDED(description->GetPropertyKey(&key)))
                keys.push_back(key);
        }
        return keys;
    }
    for (const auto& entry : PropertyCatalogue())
        keys.push_back(entry.Key);
    return keys;
}

// --- display texts ---------------------------------------------------------------------------------------

std::wstring FormatFileTimeForDisplay(const FILETIME& utc)
{
    SYSTEMTIME universal{}, local{};
    // A null zone means the current one. Both texts are built from `local` because the shift can
    // change the day: 23:30 UTC is 00:30 on the next date in a zone one hour ahead.
    if (!FileTimeToSystemTime(&utc, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return {};
    wchar_t date[128]{}, time[128]{};
    // If either half cannot be formatted the whole text is empty, so callers do not see a date
    // without its time.
    if (!GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 128, nullptr) ||
        !GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, time, 128))
        return {};
    return std::wstring(date) + L' ' + time;
}

std::wstring FormatByteSize(ULONGLONG bytes, bool alwaysKB)
{
    wchar_t text[64]{};
    // The shell functions take a signed count, so anything above the signed maximum is capped
    // there; a plain cast would turn it negative.
    LONGLONG value = static_cast<LONGLONG>(std::min<ULONGLONG>(bytes, 0x7FFFFFFFFFFFFFFFull));
    if (alwaysKB ? !StrFormatKBSizeW(value, text, 64) : !StrFormatByteSizeW(value, text, 64))
        return {};
    return text;
}

namespace {

std::wstring AttributesText(ULONG attributes)
{
    // The letters the shell shows in its Attributes column, in its order.
    static const struct {
        ULONG flag;
        wchar_t letter;
    } letters[] = {{FILE_ATTRIBUTE_READONLY, L'R'},   {FILE_ATTRIBUTE_HIDDEN, L'H'},
                   {FILE_ATTRIBUTE_SYSTEM, L'S'},     {FILE_ATTRIBUTE_ARCHIVE, L'A'},
                   {FILE_ATTRIBUTE_COMPRESSED, L'C'}, {FILE_ATTRIBUTE_ENCRYPTED, L'E'},
                   {FILE_ATTRIBUTE_OFFLINE, L'O'}};
    std::wstring text;
    // The order of the table sets the order of the letters: read-only plus archive (0x21) gives
    // "RA". Flags without a letter, such as the directory flag, add nothing.
    for (const auto& l : letters)
        if (attributes & l.flag)
            text += l.letter;
    return text;
}

// The display text of a value where the system cannot format it: dates in the user's format, sizes as the
// shell shows them, attributes as letters, lists joined with "; ", anything else through the value's text.
// Keeps the contract of PSFormatForDisplay for the catalogue's keys.
std::wstring StandInFormat(const PROPERTYKEY& key, const PROPVARIANT& value, DWORD flags)
{
    // The two keys share a format identifier and differ only in the pid, 12 for the size and 13
    // for the attributes.
    static const PROPERTYKEY size{{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}}, 12};
    static const PROPERTYKEY attributes{{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}},
                                        13};
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return {};
    if (value.vt == VT_FILETIME)
        return FormatFileTimeForDisplay(value.filetime);
    if (value.vt == VT_DATE) {
        SYSTEMTIME local{}, universal{};
        FILETIME ft{};
        // A VT_DATE is taken as local time, while the formatter expects UTC and shifts back. In a
        // zone one hour ahead, 14:00 becomes 13:00 UTC here and is shown as 14:00 again.
        if (VariantTimeToSystemTime(value.date, &local) && TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) &&
            SystemTimeToFileTime(&universal, &ft))
            return FormatFileTimeForDisplay(ft);
        return {};
    }
    if (PropertyKeyEquals(key, size) || PropertyKeyEquals(key, attributes)) {
        OwnedPropVariant number;
        // Converting to VT_UI8 first lets any numeric type, or text holding a number, be
        // formatted. A value that cannot be converted goes on to the general text route below.
        if (SUCCEEDED(ChangePropVariantType(value, VT_UI8, number.Put())))
            return PropertyKeyEquals(key, size) ? FormatByteSize(number.Get().uhVal.QuadPart, flags & PDFF_ALWAYSKB)
                                                : AttributesText(static_cast<ULONG>(number.Get().uhVal.QuadPart));
    }
    // Must come before the general conversion, which would give the words for true and false.
    if (value.vt == VT_BOOL)
        return value.boolVal ? L"Yes" : L"No";
    OwnedPropVariant text;
    if (FAILED(ChangePropVariantType(value, VT_LPWSTR, text.Put())) || !text.Get().pwszVal)
        return {};
    return text.Get().pwszVal;
}

} // namespace

std::wstring FormatPropertyForDisplay(const PROPERTYKEY& key, const PROPVARIANT& value, DWORD flags)
{
    using Fn = HRESULT(WINAPI*)(REFPROPERTYKEY, REFPROPVARIANT, PROPDESC_FORMAT_FLAGS, PWSTR*);
    static const Fn format = PropsysFunction<Fn>("PSFormatForDisplayAlloc");
    LPWSTR text = nullptr;
    if (format && SUCCEEDED(format(key, value, static_cast<PROPDESC_FORMAT_FLAGS>(flags), &text)))
        return TakeCoTaskString(text);
    return StandInFormat(key, value, flags);
}

} // namespace platform
