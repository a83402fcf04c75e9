/*
 * Implements the typed reads and writes of the INI classes on top of ReadString, WriteString and
 * ReadSection, and the file-backed class on the platform's profile functions. Numbers and booleans
 * travel as text, so the file-backed and the in-memory class share these conversions. The
 * file-backed class holds no content of its own: its calls go straight to the profile functions
 * with the file name, and UpdateFile flushes their cache.
 */
#include <windows.h>

#include "classlib/IniFiles.h"

#include <climits>
#include <cwchar>
#include <vector>

namespace classlib {

namespace {

// The double-zero-terminated list a profile function fills (section or key names), grown until it fits.
std::vector<std::wstring> ReadNameList(const wchar_t* section, const std::wstring& file)
{
    std::vector<wchar_t> buffer(4096);
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD n = section ? GetPrivateProfileStringW(section, nullptr, L"", buffer.data(), size, file.c_str())
                          : GetPrivateProfileSectionNamesW(buffer.data(), size, file.c_str());
        // A profile function that runs out of room returns size - 2 for a list, so n = 4094 with
        // 4096 characters means cut off, and the buffer grows fourfold. At 2^26 characters growth
        // stops and the list is taken as it came.
        if (n + 2 >= size && size < (1u << 26)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        std::vector<std::wstring> names;
        for (const wchar_t* p = buffer.data(); p < buffer.data() + n && *p; p += std::wcslen(p) + 1)
            names.emplace_back(p);
        return names;
    }
}

void Fill(TStrings& strings, const std::vector<std::wstring>& names)
{
    strings.WithinUpdate([&] {
        strings.Clear();
        strings.AddStrings(names);
    });
}

} // namespace

// Accepts decimal and, after 0x or $, hexadecimal: "0x1F" and "$1F" give 31. Text left over after
// the number, as in "12 px", or a value beyond int, such as 0xFFFFFFFF, gives Default.
int TCustomIniFile::ReadInteger(const std::wstring& Section, const std::wstring& Ident, int Default) const
{
    std::wstring s = ReadString(Section, Ident, L"");
    if (s.empty())
        return Default;
    wchar_t* end = nullptr;
    bool hex = s.size() > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X');
    long long v = hex ? std::wcstoll(s.c_str() + 2, &end, 16)
                      : (s[0] == L'$' ? std::wcstoll(s.c_str() + 1, &end, 16) : std::wcstoll(s.c_str(), &end, 10));
    if (!end || *end != L'\0' || v < INT_MIN || v > INT_MAX)
        return Default;
    return static_cast<int>(v);
}

void TCustomIniFile::WriteInteger(const std::wstring& Section, const std::wstring& Ident, int Value)
{
    WriteString(Section, Ident, std::to_wstring(Value));
}

bool TCustomIniFile::ReadBool(const std::wstring& Section, const std::wstring& Ident, bool Default) const
{
    // Default travels as 1 or 0 through ReadInteger, so a word such as "true" gives Default, while
    // a non-zero number gives true.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::wstring& Section, const std::wstring& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? L"1" : L"0");
}

void TCustomIniFile::ReadSectionValues(const std::wstring& Section, TStrings& Strings) const
{
    TStringList keys;
    ReadSection(Section, keys);
    Strings.WithinUpdate([&] {
        Strings.Clear();
        for (const std::wstring& key : keys)
            Strings.Add(key + L"=" + ReadString(Section, key, L""));
    });
}

bool TCustomIniFile::SectionExists(const std::wstring& Section) const
{
    TStringList keys;
    ReadSection(Section, keys);
    if (keys.Count() > 0)
        return true;
    TStringList sections;
    ReadSections(sections);
    return sections.IndexOf(Section) >= 0;
}

bool TCustomIniFile::ValueExists(const std::wstring& Section, const std::wstring& Ident) const
{
    // An entry with an empty value counts as present, so the key names are searched instead of
    // testing the text that ReadString returns.
    TStringList keys;
    ReadSection(Section, keys);
    return keys.IndexOf(Ident) >= 0;
}

TIniFile::TIniFile(std::wstring FileName) : TCustomIniFile(std::move(FileName)) {}

TIniFile::~TIniFile()
{
    // During destruction this runs TIniFile's own UpdateFile, not that of a derived class.
    UpdateFile();
}

std::wstring TIniFile::ReadString(const std::wstring& Section, const std::wstring& Ident,
                                  const std::wstring& Default) const
{
    std::vector<wchar_t> buffer(2048);
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD n = GetPrivateProfileStringW(Section.c_str(), Ident.c_str(), Default.c_str(), buffer.data(), size,
                                           FileName().c_str());
        // A cut-off value returns size - 1, since a single zero ends it where a list needs two:
        // 2047 characters from a buffer of 2048 lead to another try with 8192.
        if (n + 1 >= size && size < (1u << 24)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        return std::wstring(buffer.data(), n);
    }
}

void TIniFile::WriteString(const std::wstring& Section, const std::wstring& Ident, const std::wstring& Value)
{
    if (!WritePrivateProfileStringW(Section.c_str(), Ident.c_str(), Value.c_str(), FileName().c_str()))
        throw EIniFileException(L"Unable to write to " + FileName());
}

void TIniFile::ReadSection(const std::wstring& Section, TStrings& Strings) const
{
    Fill(Strings, ReadNameList(Section.c_str(), FileName()));
}

void TIniFile::ReadSections(TStrings& Strings) const
{
    Fill(Strings, ReadNameList(nullptr, FileName()));
}

void TIniFile::EraseSection(const std::wstring& Section)
{
    // A null key makes the profile function remove the whole section; DeleteKey passes a null
    // value instead to remove one key.
    if (!WritePrivateProfileStringW(Section.c_str(), nullptr, nullptr, FileName().c_str()))
        throw EIniFileException(L"Unable to write to " + FileName());
}

void TIniFile::DeleteKey(const std::wstring& Section, const std::wstring& Ident)
{
    WritePrivateProfileStringW(Section.c_str(), Ident.c_str(), nullptr, FileName().c_str());
}

void TIniFile::UpdateFile()
{
    // Flushes the system's profile cache for this file.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, FileName().c_str());
}

} // namespace classlib
