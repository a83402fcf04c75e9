/*
 * Takes paths apart by their text alone, so it works for paths that do not exist. DrivePart finds
 * the drive or share, and IsRoot builds on it by allowing at most one delimiter after that part.
 * The functions that return a view point into the caller's text, which must outlive the result.
 */
#include "shell/KivItemIdList.PathText.h"

#include "platform/PathText.h"

#include <algorithm>
#include <cwctype>

namespace navora::itemidlist {

std::wstring UpperCase(std::wstring_view text)
{
    std::wstring result(text);
    for (auto& c : result)
        c = static_cast<wchar_t>(std::towupper(c));
    return result;
}

std::wstring_view WithoutTrailingDelimiter(std::wstring_view path) noexcept
{
    if (!path.empty() && IsDelimiter(path.back()))
        path.remove_suffix(1);
    return path;
}

bool SamePath(std::wstring_view a, std::wstring_view b) noexcept
{
    return platform::EqualsAsciiNoCase(WithoutTrailingDelimiter(a), WithoutTrailingDelimiter(b));
}

std::wstring_view DrivePart(std::wstring_view path) noexcept
{
    if (platform::StartsWithDriveLetter(path))
        return path.substr(0, 2);
    // For "\\srv\share\dir" the search starts at 2, finds the backslashes at 5 and 11, and returns
    // "\\srv\share". The long UNC form starts at 8 and keeps its prefix in the result. An empty
    // server or share name gives no drive part.
    std::size_t start = 0;
    if (platform::StartsWithAsciiNoCase(path, L"\\\\?\\UNC\\"))
        start = 8;
    else if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?')
        start = 2;
    else
        return {};
    std::size_t server = path.find(L'\\', start);
    if (server == std::wstring_view::npos || server == start)
        return {};
    std::size_t share = path.find(L'\\', server + 1);
    if (share == server + 1)
        return {};
    return path.substr(0, share == std::wstring_view::npos ? path.size() : share);
}

bool IsRoot(std::wstring_view path) noexcept
{
    std::wstring_view drive = DrivePart(path);
    if (drive.empty())
        return false;
    return path.size() == drive.size() || (path.size() == drive.size() + 1 && IsDelimiter(path.back()));
}

std::wstring_view FileNamePart(std::wstring_view path) noexcept
{
    // "C:\dir\a.txt" gives "a.txt", "C:a.txt" gives the same, and "C:\dir\" gives an empty text.
    std::size_t last = path.find_last_of(L"\\/:");
    return last == std::wstring_view::npos ? path : path.substr(last + 1);
}

std::wstring TrimSchemeHostSlash(std::wstring pName)
{
    if (!pName.empty() && pName.back() == L'/' && std::count(pName.begin(), pName.end(), L'/') == 3)
        pName.pop_back();
    return pName;
}

} // namespace navora::itemidlist
