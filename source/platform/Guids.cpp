/*
 * Converts GUIDs and property keys to and from text, and compares them. The parsers check the
 * fixed layout before they read digits at fixed positions, and give no value on the first
 * mismatch. The property-key functions build on the GUID ones and add the decimal pid. The two
 * orderings compare raw bytes, which suits sorted containers but does not follow the order of the
 * text forms.
 */
#include "platform/Guids.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace platform {

namespace {

int HexDigit(wchar_t c) noexcept
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at `pos`; false when any is not a digit.
bool ReadHex(std::wstring_view text, size_t pos, int digits, unsigned long long& value) noexcept
{
    // The caller must make sure that pos + digits lies within the text. "1F" is read as 1, then 1
    // * 16 + 15 = 31. After a failure, value holds just the digits read so far.
    value = 0;
    for (int i = 0; i < digits; ++i) {
        int d = HexDigit(text[pos + i]);
        if (d < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
}

} // namespace

std::wstring GuidToString(const GUID& g)
{
    // The text has 38 characters and a closing zero, so 40 are enough.
    wchar_t buffer[40];
    std::swprintf(buffer, 40, L"{%08lX-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buffer;
}

std::optional<GUID> GuidFromString(std::wstring_view text)
{
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (text.size() != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' || text[14] != L'-' ||
        text[19] != L'-' || text[24] != L'-')
        return std::nullopt;
    GUID g{};
    unsigned long long v;
    if (!ReadHex(text, 1, 8, v))
        return std::nullopt;
    g.Data1 = static_cast<unsigned long>(v);
    if (!ReadHex(text, 10, 4, v))
        return std::nullopt;
    g.Data2 = static_cast<unsigned short>(v);
    if (!ReadHex(text, 15, 4, v))
        return std::nullopt;
    g.Data3 = static_cast<unsigned short>(v);
    // Offsets of the digit pairs in the whole text; the step from 22 to 25 skips the hyphen at 24.
    static constexpr size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, bytePos[i], 2, v))
            return std::nullopt;
        g.Data4[i] = static_cast<unsigned char>(v);
    }
    return g;
}

bool GuidLess(const GUID& a, const GUID& b) noexcept
{
    // On little-endian Windows the lowest byte of Data1 comes first in memory, so a Data1 of 0x100
    // sorts before a Data1 of 1.
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

bool PropertyKeyEquals(const PROPERTYKEY& a, const PROPERTYKEY& b) noexcept
{
    return a.pid == b.pid && IsEqualGUID(a.fmtid, b.fmtid);
}

bool PropertyKeyLess(const PROPERTYKEY& a, const PROPERTYKEY& b) noexcept
{
    // The pid decides only between equal fmtids. Both parts must take part, or a sorted container
    // would treat different keys of one fmtid as duplicates.
    int order = std::memcmp(&a.fmtid, &b.fmtid, sizeof(GUID));
    return order < 0 || (order == 0 && a.pid < b.pid);
}

std::wstring PropertyKeyToString(const PROPERTYKEY& key)
{
    return GuidToString(key.fmtid) + L" " + std::to_wstring(key.pid);
}

std::optional<PROPERTYKEY> PropertyKeyFromString(std::wstring_view text)
{
    // 38 characters of GUID and at least one digit.
    if (text.size() < 39)
        return std::nullopt;
    auto guid = GuidFromString(text.substr(0, 38));
    if (!guid)
        return std::nullopt;
    std::wstring_view rest = text.substr(38);
    while (!rest.empty() && rest.front() == L' ')
        rest.remove_prefix(1);
    // 4294967295, the largest DWORD, has ten digits. The limit also keeps the sum below from
    // overflowing its 64 bits; ten-digit values that are too large, such as 4294967296, are
    // refused after the loop.
    if (rest.empty() || rest.size() > 10)
        return std::nullopt;
    unsigned long long pid = 0;
    for (wchar_t c : rest) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        pid = pid * 10 + static_cast<unsigned>(c - L'0');
    }
    if (pid > 0xFFFFFFFFull)
        return std::nullopt;
    return PROPERTYKEY{*guid, static_cast<DWORD>(pid)};
}

} // namespace platform
