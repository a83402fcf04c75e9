#pragma once
// Path-text rules the item identifier lists apply without asking the shell: delimiters, roots, path
// equality and the path-kind tests. Internal to the KivItemIdList unit.

#include <string>
#include <string_view>

namespace navora::itemidlist {

inline bool IsDelimiter(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

// ASCII case-insensitive equality (the path comparison of item identities).
bool SameTextAscii(std::wstring_view a, std::wstring_view b) noexcept;
bool StartsWithTextAscii(std::wstring_view text, std::wstring_view prefix) noexcept;
std::wstring UpperCase(std::wstring_view text);

// Without one trailing "\" or "/".
std::wstring_view WithoutTrailingDelimiter(std::wstring_view path) noexcept;
// Two paths are the same item when they are equal without one trailing delimiter, ignoring ASCII case.
bool SamePath(std::wstring_view a, std::wstring_view b) noexcept;

// The path-kind tests of the path list (TKivPathList), on views.
// Second character ":" and first character A to Z in either case.
bool StartsWithDriveLetter(std::wstring_view path);
// "\\server\share…" or "\\?\UNC\…"; "\\?\" followed by anything else is not UNC.
bool IsUNCPath(std::wstring_view path);
// "\\server" (one trailing delimiter allowed), without wildcards.
bool IsUncServer(std::wstring_view path);
bool IsUSBDevicePath(std::wstring_view path);
bool IsFolderClassId(std::wstring_view path);
// `superior` plus a delimiter is a case-insensitive prefix of `candidate`, which is not the same path.
bool IsSubPathOf(std::wstring_view superior, std::wstring_view candidate);

// The drive part of a path: "C:" or "\\server\share" (the "\\?\UNC\" form is read as "\\"); empty when
// the path has none.
std::wstring_view DrivePart(std::wstring_view path) noexcept;
// A root: equal to its drive part, or the drive part followed by one delimiter.
bool IsRoot(std::wstring_view path) noexcept;
// The part after the last "\", "/" or ":".
std::wstring_view FileNamePart(std::wstring_view path) noexcept;

} // namespace navora::itemidlist
