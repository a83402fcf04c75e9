#pragma once
// Path text primitives below every layer that handles paths: the two case-insensitive comparisons, the
// path-kind tests and the long-path form. Text only: nothing here touches the file system.

#include <string>
#include <string_view>

namespace platform {

// Ordinal comparison ignoring case the way the file system does (every letter, by the system's upper-case
// table): for names and paths.
bool EqualsOrdinalNoCase(std::wstring_view a, std::wstring_view b) noexcept;
bool StartsWithOrdinalNoCase(std::wstring_view text, std::wstring_view prefix) noexcept;
// The text in upper case by the same table: a key under which names that compare equal above meet.
std::wstring UpperCase(std::wstring_view text);

// Comparison ignoring the case of the ASCII letters A to Z only; every other character must match
// exactly. For the identity of item paths, which must not depend on the system's tables.
bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) noexcept;
bool StartsWithAsciiNoCase(std::wstring_view text, std::wstring_view prefix) noexcept;

// Second character ":" and first character A to Z in either case.
bool StartsWithDriveLetter(std::wstring_view path) noexcept;
// Starts with "\\?\".
bool IsLongPathForm(std::wstring_view path) noexcept;
// "\\server\share…" or "\\?\UNC\…"; "\\?\" followed by anything else is not UNC.
bool IsUncPath(std::wstring_view path) noexcept;
// "\\server" (one trailing delimiter allowed), without wildcards.
bool IsUncServer(std::wstring_view path) noexcept;
// "\\?\usb#vid…".
bool IsUsbDevicePath(std::wstring_view path) noexcept;
// "::{": a folder named by its class identifier.
bool IsFolderClassId(std::wstring_view path) noexcept;
// `superior` plus a "\" is a prefix of `candidate` (ordinal, ignoring case), and `candidate` is longer.
bool IsSubPathOf(std::wstring_view superior, std::wstring_view candidate);

// The form the file API takes beyond the classic path length: "\\?\" + path for a drive path,
// "\\?\UNC\" + the rest for a UNC path or server, a "\\?\" path as it is, anything else (relative paths)
// unchanged; always without a trailing "\".
std::wstring LongPathForm(std::wstring_view path);

} // namespace platform
