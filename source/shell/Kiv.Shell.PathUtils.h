#pragma once
// Classification and normalisation of path strings: rooted paths, URLs, UNC and volume paths, IP literals,
// canonical absolute forms and the long-path forms ("\\?\", "\\?\UNC\") the file API needs beyond the
// classic path length. Stateless; every function may be called from any thread.

#include <string>

namespace navora {

class TPathUtils {
public:
    TPathUtils() = delete;

    // Paths shorter than this are handed to the shell's path functions.
    static constexpr std::size_t MaxShellPath = 260;
    // The longest path the file API takes as it is; longer ones need the long-path prefix.
    static constexpr std::size_t MaxPlainFileApiPath = 247;
    // Buffer for the long form of a short (8.3) path.
    static constexpr std::size_t MaxLongPath = 32767;

    // Joins the two; raises classlib::EArgumentException when both are empty (the only function here that
    // raises on bad input).
    static std::wstring Combine(const std::wstring& pBasePath, const std::wstring& pRelativePath);
    // The process's current directory, read inside the file-system-redirection guard.
    static std::wstring GetCurrentDir();
    // The drive part of the current directory: "C:" for a drive path, "\\server\share" for a UNC path.
    static std::wstring GetCurrentDrive();
    // The display name of This PC when `pPath` starts with it (case-insensitive), else empty.
    static std::wstring GetSpecialFolderRoot(const std::wstring& pPath);
    // The long-path form; unchanged when not forced and at most 247 characters long.
    static std::wstring GetUnicodeAPICallPath(const std::wstring& pPath, bool pPathIsCanonic = false,
                                              bool pForce = false);
    static bool IsRooted(const std::wstring& pPath);
    // Starts with "\\?\".
    static bool IsUnicodeAPICallPath(const std::wstring& pPath);
    static bool IsURL(const std::wstring& pUrl);
    static bool IsValidIPv4(const std::wstring& pAddress);
    static bool IsValidIPv6(const std::wstring& pAddress);
    static bool IsValidIP(const std::wstring& pAddress);
    // An absolute canonical path; URLs are returned unchanged.
    static std::wstring MakeCanonic(const std::wstring& pPath);
    // Removes "." and ".." parts; the shell's canonicalisation for paths shorter than 260 characters.
    static std::wstring RemoveRelativeParts(const std::wstring& pPath);
    // Removes "." and ".." parts of a path split at `pPathDelimiter`; ".." never climbs above the root.
    static std::wstring RemoveRelativeParts(const std::wstring& pPath, wchar_t pPathDelimiter);
    static bool StartsWithDriveLetter(const std::wstring& pPath);
    // Whether the file or folder exists and carries FILE_ATTRIBUTE_REPARSE_POINT.
    static bool IsReparsePoint(const std::wstring& pPath);
};

} // namespace navora
