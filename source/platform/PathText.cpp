/*
 * Compares path text without regard to case, sorts paths into kinds by their first characters and
 * builds the long-path form. Two families of comparison stand side by side: the ordinal one asks
 * the system, the ASCII one folds a to z itself through UpperAscii. The kind tests build on the
 * prefix functions and on one another; IsUncPath, for example, asks IsLongPathForm first, because
 * a long path also begins with two delimiters.
 */
#include "platform/PathText.h"

#include <windows.h>

namespace platform {

namespace {

constexpr wchar_t kDelimiter = L'\\';
constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

wchar_t UpperAscii(wchar_t c) noexcept { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool StartsWithTwoDelimiters(std::wstring_view path) noexcept
{
    return path.size() >= 2 && path[0] == kDelimiter && path[1] == kDelimiter;
}

std::wstring_view WithoutTrailingDelimiters(std::wstring_view path) noexcept
{
    while (!path.empty() && path.back() == kDelimiter)
        path.remove_suffix(1);
    return path;
}

} // namespace

bool EqualsOrdinalNoCase(std::wstring_view a, std::wstring_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    // An empty view may carry a null pointer, which the comparison refuses.
    if (a.empty())
        return true;
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool StartsWithOrdinalNoCase(std::wstring_view text, std::wstring_view prefix) noexcept
{
    // The size test comes first, so that the cut piece has exactly the length of the prefix; an
    // empty prefix matches any text.
    return text.size() >= prefix.size() && EqualsOrdinalNoCase(text.substr(0, prefix.size()), prefix);
}

std::wstring UpperCase(std::wstring_view text)
{
    std::wstring upper(text);
    if (!upper.empty())
        CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return upper;
}

bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}

bool StartsWithAsciiNoCase(std::wstring_view text, std::wstring_view prefix) noexcept
{
    return text.size() >= prefix.size() && EqualsAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

bool StartsWithDriveLetter(std::wstring_view path) noexcept
{
    return path.size() >= 2 && path[1] == L':' && UpperAscii(path[0]) >= L'A' && UpperAscii(path[0]) <= L'Z';
}

bool IsLongPathForm(std::wstring_view path) noexcept { return path.substr(0, kLongPrefix.size()) == kLongPrefix; }

bool IsUncPath(std::wstring_view path) noexcept
{
    // Without this branch "\\?\C:\x" would pass the test below, with "?" taken as the server name.
    if (IsLongPathForm(path))
        return StartsWithOrdinalNoCase(path, kLongUncPrefix);
    return path.size() > 2 && StartsWithTwoDelimiters(path) && path.find(kDelimiter, 2) != std::wstring_view::npos;
}

bool IsUncServer(std::wstring_view path) noexcept
{
    // Just one delimiter is dropped: "\\server\" is a server, while in "\\server\\" the search
    // below still finds one.
    if (!path.empty() && path.back() == kDelimiter)
        path.remove_suffix(1);
    return path.size() > 2 && StartsWithTwoDelimiters(path) && path.find(kDelimiter, 2) == std::wstring_view::npos &&
           path.find_first_of(L"*?") == std::wstring_view::npos;
}

bool IsUsbDevicePath(std::wstring_view path) noexcept { return StartsWithOrdinalNoCase(path, L"\\\\?\\usb#vid"); }

bool IsFolderClassId(std::wstring_view path) noexcept { return path.substr(0, 3) == L"::{"; }

bool IsSubPathOf(std::wstring_view superior, std::wstring_view candidate)
{
    std::wstring prefix(superior);
    // The closing delimiter makes the match end at a whole name: "C:\Foo" is above "C:\Foo\a" but
    // not above "C:\Foobar". A root such as "C:\" already has it.
    if (prefix.empty() || prefix.back() != kDelimiter)
        prefix += kDelimiter;
    return candidate.size() > prefix.size() && StartsWithOrdinalNoCase(candidate, prefix);
}

std::wstring LongPathForm(std::wstring_view path)
{
    // Tested before the UNC case, so that a prefix is not added twice. "C:\Temp\" becomes
    // "\\?\C:\Temp", and "\\server\share" loses its two delimiters to become
    // "\\?\UNC\server\share".
    if (IsLongPathForm(path))
        return std::wstring(WithoutTrailingDelimiters(path));
    if (StartsWithDriveLetter(path))
        return std::wstring(kLongPrefix) + std::wstring(WithoutTrailingDelimiters(path));
    // A UNC path or server: two leading delimiters and a name.
    if (StartsWithTwoDelimiters(path) && path.size() > 2 && path[2] != kDelimiter)
        return std::wstring(kLongUncPrefix) + std::wstring(WithoutTrailingDelimiters(path.substr(2)));
    return std::wstring(WithoutTrailingDelimiters(path));
}

} // namespace platform
