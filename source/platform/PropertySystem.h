#pragma once
// The system's property system as the pack uses it: descriptions of property keys (canonical name, title,
// display type, column width and state, value type), names to keys and back, display texts of values, and
// conversions and comparison of PROPVARIANT values. Every function asks the platform first; where the
// platform has no property system (its functions fail, or are stubs that must not be called, see
// WineStubs.h) the answers come from a catalogue of the well-known keys and from the pack's own conversions.

#include <windows.h>
#include <propsys.h>
#include <shobjidl.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PropertyDescriptionData {
    PROPERTYKEY Key{};
    std::wstring CanonicalName; // "System.Size"
    std::wstring DisplayName;   // "Size"; empty when the property has no title
    int DisplayType = -1;       // PROPDESC_DISPLAYTYPE
    UINT DefaultColumnWidth = 0; // in characters
    SHCOLSTATEF ColumnState = 0;
    VARTYPE ValueType = VT_EMPTY;
};

// The description of a key; no value when neither the system nor the catalogue knows the key.
std::optional<PropertyDescriptionData> DescribeProperty(const PROPERTYKEY& key);
// The key of a canonical name as the system resolves it (case-insensitive); no value when it does not.
std::optional<PROPERTYKEY> PropertyKeyFromName(const std::wstring& canonicalName);
// The canonical name of a key; empty when none is known.
std::wstring PropertyNameFromKey(const PROPERTYKEY& key);
// The keys of all property descriptions the system enumerates, in its order.
std::vector<PROPERTYKEY> EnumeratePropertyKeys();

// The display text of `value` as the key's description formats it (PDFF_* flags); empty for empty values.
std::wstring FormatPropertyForDisplay(const PROPERTYKEY& key, const PROPVARIANT& value, DWORD flags);
// A date and time (UTC) in the user's short date and short time format, shown in local time.
std::wstring FormatFileTimeForDisplay(const FILETIME& utc);
// A byte count as the system shows sizes: "12.3 KB" (or "13 KB" in whole kilobytes).
std::wstring FormatByteSize(ULONGLONG bytes, bool alwaysKB);

// Deep-copying conversions between VARIANT and PROPVARIANT; a failing HRESULT leaves `dst` empty.
HRESULT ConvertVariantToPropVariant(const VARIANT& src, PROPVARIANT* dst);
HRESULT ConvertPropVariantToVariant(const PROPVARIANT& src, VARIANT* dst);
// A copy of `src` changed to type `vt`; a failing HRESULT leaves `dst` empty.
HRESULT ChangePropVariantType(const PROPVARIANT& src, VARTYPE vt, PROPVARIANT* dst);
// Order of two values (negative, 0, positive) as the system compares them by default: empty and null
// first, numbers by value, texts without regard to case.
int ComparePropVariants(const PROPVARIANT& a, const PROPVARIANT& b);

// The catalogue itself (what the stand-in answers), for tests and enumeration.
const std::vector<PropertyDescriptionData>& PropertyCatalogue();

} // namespace platform
