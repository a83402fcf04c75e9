#pragma once
// Path-text rules the item identifier lists apply without asking the shell: delimiters, roots and path
// equality. Internal to the KivItemIdList unit.

#include <string>
#include <string_view>

namespace navora::itemidlist {

inline bool IsDelimiter(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

std::wstring UpperCase(std::wstring_view text);

// Without one trailing "\" or "/".
std::wstring_view WithoutTrailingDelimiter(std::wstring_view path) noexcept;
// Two paths are the same item when they are equal without one trailing delimiter, ignoring ASCII case.
bool SamePath(std::wstring_view a, std::wstring_view b) noexcept;

// The path-kind tests and the case-insensitive comparisons are platform/PathText.h's.

// The drive part of a path: "C:" or "\\server\share" (the "\\?\UNC\" form is read as "\\"); empty when
// the path has none.
std::wstring_view DrivePart(std::wstring_view path) noexcept;
// A root: equal to its drive part, or the drive part followed by one delimiter.
bool IsRoot(std::wstring_view path) noexcept;
// The part after the last "\", "/" or ":".
std::wstring_view FileNamePart(std::wstring_view path) noexcept;

// A shell display name that ends with "/" after a scheme and host (three "/" in all) loses that "/".
std::wstring TrimSchemeHostSlash(std::wstring pName);

} // namespace navora::itemidlist
