#pragma once
// GUID and property-key helpers: comparison and the registry's text forms
// ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" and "{fmtid} pid").

#include <windows.h>
#include <wtypes.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Upper-case hexadecimal with braces, as the registry writes GUIDs.
std::wstring GuidToString(const GUID& guid);
// Reads the braced form (either case). Anything else gives no value.
std::optional<GUID> GuidFromString(std::wstring_view text);
bool GuidLess(const GUID& a, const GUID& b) noexcept;

bool PropertyKeyEquals(const PROPERTYKEY& a, const PROPERTYKEY& b) noexcept;
bool PropertyKeyLess(const PROPERTYKEY& a, const PROPERTYKEY& b) noexcept;
// "{fmtid} pid", the form the shell uses for canonical property keys.
std::wstring PropertyKeyToString(const PROPERTYKEY& key);
// Reads "{fmtid} pid" (blanks between the parts are optional). Anything else gives no value.
std::optional<PROPERTYKEY> PropertyKeyFromString(std::wstring_view text);

struct GuidLessThan {
    bool operator()(const GUID& a, const GUID& b) const noexcept { return GuidLess(a, b); }
};
struct PropertyKeyLessThan {
    bool operator()(const PROPERTYKEY& a, const PROPERTYKEY& b) const noexcept { return PropertyKeyLess(a, b); }
};

} // namespace platform
