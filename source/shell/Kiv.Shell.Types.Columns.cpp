/*
 * Turns shell columns into names and back, and carries property values between PROPVARIANT,
 * automation variants, dates and text. A column is looked up through the property system first and
 * through a cached name table only on a miss. Values enter through Adopt, which hands the storage
 * to an owning wrapper, and the conversions read from that wrapper into fresh results. A failed
 * conversion shows as a neutral result such as 0, empty text or VT_NULL, not as an error code.
 */
#include "shell/Kiv.Shell.Types.Columns.h"

#include "platform/Guids.h"
#include "platform/PropertySystem.h"

#include <map>
#include <mutex>

namespace navora {

using platform::OwnedPropVariant;

// --- TShellColumnId --------------------------------------------------------------------------------------

bool TShellColumnId::IsValid() const noexcept { return Column.fmtid != GUID_NULL; }

bool operator==(const TShellColumnId& a, const TShellColumnId& b) noexcept
{
    return platform::PropertyKeyEquals(a.Column, b.Column);
}

std::wstring TShellColumnId::ToString() const
{
    if (!IsValid())
        return {};
    return platform::PropertyNameFromKey(Column);
}

namespace {

// The invariant locale keeps the result the same under any user locale, such as Turkish with its
// dotted i. Plain LCMAP_UPPERCASE keeps the length, so a buffer of the source's size is enough.
// Empty text is skipped because LCMapStringEx rejects a length of 0.
std::wstring UpperInvariant(const std::wstring& text)
{
    std::wstring upper(text);
    if (!upper.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), static_cast<int>(text.size()),
                      upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    return upper;
}

// Canonical name (upper case) to key, from every description the property system enumerates; built once.
const std::map<std::wstring, PROPERTYKEY>& NameDictionary()
{
    // Initialisation of a local static is thread-safe, so concurrent first callers wait for one
    // build. Properties registered after that are not picked up.
    static const std::map<std::wstring, PROPERTYKEY> dictionary = [] {
        std::map<std::wstring, PROPERTYKEY> names;
        for (const PROPERTYKEY& key : platform::EnumeratePropertyKeys()) {
            std::wstring name = platform::PropertyNameFromKey(key);
            if (!name.empty())
                names[UpperInvariant(name)] = key; // later entries overwrite earlier ones
        }
        return names;
    }();
    return dictionary;
}

} // namespace

TShellColumnId TShellColumnId::FromString(const std::wstring& pCanonicalName)
{
    if (pCanonicalName.empty())
        return {};
    // Asking the property system first means that a name it knows never triggers the full
    // enumeration behind NameDictionary.
    if (auto key = platform::PropertyKeyFromName(pCanonicalName))
        return TShellColumnId(*key);
    const auto& dictionary = NameDictionary();
    // Must fold case exactly as the build does: "system.size" and "System.Size" both look up
    // "SYSTEM.SIZE".
    auto found = dictionary.find(UpperInvariant(pCanonicalName));
    return found == dictionary.end() ? TShellColumnId() : TShellColumnId(found->second);
}

std::wstring TShellColumnId::DisplayName() const
{
    if (!IsValid())
        return {};
    auto description = platform::DescribeProperty(Column);
    return description ? description->DisplayName : std::wstring();
}

int TShellColumnId::GetDisplayType() const
{
    if (!IsValid())
        return -1;
    // -1 cannot be mistaken for a real type, since PROPDESC_DISPLAYTYPE starts at 0 (PDDT_STRING).
    auto description = platform::DescribeProperty(Column);
    return description ? description->DisplayType : -1;
}

// --- TShellPropertyValue ---------------------------------------------------------------------------------

TShellPropertyValue TShellPropertyValue::Adopt(PROPVARIANT& pValue)
{
    TShellPropertyValue value;
    value.fPropertyVariant = OwnedPropVariant::Adopt(pValue);
    return value;
}

TShellPropertyValue TShellPropertyValue::CreateNull()
{
    PROPVARIANT null;
    PropVariantInit(&null);
    null.vt = VT_NULL;
    return Adopt(null);
}

TShellPropertyValue TShellPropertyValue::CreateEmpty() { return {}; }

TShellPropertyValue TShellPropertyValue::FromOleVariant(const VARIANT& pValue)
{
    // An interface is no property value, whatever the platform's conversion would make of it.
    VARTYPE base = pValue.vt & VT_TYPEMASK;
    // The mask drops VT_ARRAY and VT_BYREF, so arrays of interfaces and references to them are
    // refused too: 0x2009 (VT_ARRAY | VT_DISPATCH) becomes 9, VT_DISPATCH.
    if (base == VT_UNKNOWN || base == VT_DISPATCH)
        return CreateNull();
    PROPVARIANT converted;
    if (FAILED(platform::ConvertVariantToPropVariant(pValue, &converted)))
        return CreateNull();
    return Adopt(converted);
}

platform::OwnedVariant TShellPropertyValue::ToOleVariant() const
{
    platform::OwnedVariant result;
    // The IsEmpty test keeps empty and null apart: an empty value never turns into Null here.
    if (FAILED(platform::ConvertPropVariantToVariant(PropVariant(), result.Put())) && !IsEmpty())
        return platform::OwnedVariant::Null();
    return result;
}

namespace {

// Uses the daylight-saving rule in force on the date itself, not today's: in a UTC+1 zone with
// summer time a July stamp moves by two hours even when read in January.
bool FileTimeToLocalDate(const FILETIME& utc, double& date)
{
    SYSTEMTIME universal{}, local{};
    return FileTimeToSystemTime(&utc, &universal) && SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) &&
           SystemTimeToVariantTime(&local, &date);
}

} // namespace

double TShellPropertyValue::ToDateTime() const
{
    const PROPVARIANT& value = PropVariant();
    if (value.vt == VT_FILETIME) {
        double date = 0;
        return FileTimeToLocalDate(value.filetime, date) ? date : 0;
    }
    if (value.vt == VT_DATE)
        return value.date;
    OwnedPropVariant converted;
    // The date member of the union may be read only when the type really is VT_DATE. The 0 for
    // failure is also midnight of 30 December 1899, so callers cannot tell the two apart.
    if (FAILED(platform::ChangePropVariantType(value, VT_DATE, converted.Put())) || converted.Type() != VT_DATE)
        return 0;
    return converted.Get().date;
}

double TShellPropertyValue::ToLocalDateTime() const { return ToDateTime(); }

double TShellPropertyValue::ToFileDateTime() const
{
    const PROPVARIANT& value = PropVariant();
    if (value.vt != VT_DATE)
        return ToDateTime();
    SYSTEMTIME local{}, universal{};
    FILETIME file{};
    double date = 0;
    // Local date to UTC and back to a day count: noon, 45000.5, in a zone at UTC+1 becomes about
    // 45000.4583. The step through FILETIME limits the range, so a year before 1601 gives 0.
    if (!VariantTimeToSystemTime(value.date, &local) || !TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) ||
        !SystemTimeToFileTime(&universal, &file) || !FileTimeToSystemTime(&file, &universal) ||
        !SystemTimeToVariantTime(&universal, &date))
        return 0;
    return date;
}

std::wstring TShellPropertyValue::ToString() const
{
    OwnedPropVariant text;
    // The pointer is tested as well because building a std::wstring from null is undefined.
    if (FAILED(platform::ChangePropVariantType(PropVariant(), VT_LPWSTR, text.Put())) || text.Type() != VT_LPWSTR ||
        !text.Get().pwszVal)
        return {};
    return text.Get().pwszVal;
}

// The class's == and != rest on this result, so a change to the order also changes which values
// count as equal.
int TShellPropertyValue::CompareTo(const TShellPropertyValue& pValue2) const
{
    return platform::ComparePropVariants(PropVariant(), pValue2.PropVariant());
}

// --- TShellColumns ---------------------------------------------------------------------------------------

TShellColumnId TShellColumns::Image_Compression()
{
    // The first answer is kept for the life of the process, even when it is the invalid identity.
    static const TShellColumnId key = TShellColumnId::FromString(L"System.Image.Compression");
    return key;
}

bool TShellColumns::IsCustomColumnId(const TShellColumnId& pShellColumnId) noexcept
{
    // Any property identifier under this format counts; columns under KivFormatId do not.
    return pShellColumnId.Column.fmtid == CustomFormatId;
}

} // namespace navora
