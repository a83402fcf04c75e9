/*
 * Keeps an INI file as an ordered list of sections, touching the disk at construction and in
 * UpdateFile. Loading runs the raw bytes through Decode to UTF-16 and through Parse into
 * fSections; Text turns fSections back into lines for UpdateFile. Within a section, Values holds
 * the entries in order and Index maps the upper-case key to a position in Values, so the two must
 * change together. The destructor does not write, so edits without a later UpdateFile are lost.
 */
#include <windows.h>

#include "classlib/IniFiles.h"
#include "classlib/Streams.h"
#include "platform/PathText.h"

#include <algorithm>
#include <optional>

namespace classlib {

namespace {

// Everything up to U+0020 counts as blank, so tabs and control characters go too, and a text of
// blanks gives an empty string.
std::wstring Trimmed(std::wstring_view s)
{
    auto blank = [](wchar_t c) { return c <= L' '; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return std::wstring(s);
}

bool HasLineBreak(const std::wstring& s)
{
    return s.find_first_of(L"\r\n") != std::wstring::npos;
}

// Tries the encodings from the surest sign to the weakest: UTF-16 mark, UTF-8 mark, strict UTF-8,
// then the system code page. An unmarked file holding the single byte E9 fails the strict UTF-8
// pass and is read in the code page.
std::wstring Decode(const std::string& bytes)
{
    // Measures first, then converts. Size 0 is answered up front because MultiByteToWideChar
    // rejects a zero length, and an empty file would look like a failed conversion.
    auto widen = [](const char* data, std::size_t size, UINT codePage, DWORD flags) -> std::optional<std::wstring> {
        if (size == 0)
            return std::wstring();
        int n = MultiByteToWideChar(codePage, flags, data, static_cast<int>(size), nullptr, 0);
        if (n <= 0)
            return std::nullopt;
        std::wstring text(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(codePage, flags, data, static_cast<int>(size), text.data(), n);
        return text;
    };
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        std::copy_n(bytes.data() + 2, text.size() * 2, reinterpret_cast<char*>(text.data()));
        return text;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return widen(bytes.data() + 3, bytes.size() - 3, CP_UTF8, 0).value_or(std::wstring());
    if (auto utf8 = widen(bytes.data(), bytes.size(), CP_UTF8, MB_ERR_INVALID_CHARS))
        return *utf8;
    return widen(bytes.data(), bytes.size(), CP_ACP, 0).value_or(std::wstring());
}

} // namespace

TMemIniFile::TMemIniFile(std::wstring FileName) : TCustomIniFile(std::move(FileName))
{
    if (GetFileAttributesW(this->FileName().c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    TFileStream stream(this->FileName(), fmOpenRead | fmShareDenyWrite);
    std::string bytes(static_cast<std::size_t>(stream.Seek(0, soEnd)), '\0');
    stream.Seek(0, soBeginning);
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    Parse(Decode(bytes));
}

TMemIniFile::~TMemIniFile() = default;

const TMemIniFile::Section* TMemIniFile::FindSection(const std::wstring& Name) const
{
    for (const Section& section : fSections)
        if (platform::EqualsOrdinalNoCase(section.Name, Name))
            return &section;
    return nullptr;
}

// Returns the section of that name or appends an empty one, which keeps names unique without
// regard to case. The reference points into fSections, so a later append may leave it dangling;
// Parse therefore takes a new one at each header.
TMemIniFile::Section& TMemIniFile::AddSection(const std::wstring& Name)
{
    if (const Section* existing = FindSection(Name))
        return const_cast<Section&>(*existing);
    fSections.push_back(Section{Name, {}, {}});
    return fSections.back();
}

// Replaces the content by the sections found in Text. A repeated section header adds to the first
// section of that name, and a line without "=" becomes a key with an empty value.
void TMemIniFile::Parse(const std::wstring& Text)
{
    fSections.clear();
    Section* current = nullptr;
    std::size_t start = 0;
    while (start <= Text.size()) {
        std::size_t end = Text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos)
            end = Text.size();
        std::wstring line = Trimmed(std::wstring_view(Text).substr(start, end - start));
        // CR LF is skipped as one break, and so is a lone CR or LF. At the end of the text start
        // becomes size + 1, which ends the loop.
        start = end + ((end + 1 < Text.size() && Text[end] == L'\r' && Text[end + 1] == L'\n') ? 2 : 1);
        if (line.empty() || line[0] == L';')
            continue;
        if (line.front() == L'[' && line.back() == L']') {
            current = &AddSection(Trimmed(std::wstring_view(line).substr(1, line.size() - 2)));
            continue;
        }
        if (!current)
            continue;
        std::size_t equals = line.find(L'=');
        std::wstring key = Trimmed(std::wstring_view(line).substr(0, equals));
        std::wstring value = equals == std::wstring::npos ? std::wstring() : Trimmed(std::wstring_view(line).substr(equals + 1));
        // The first of two equal keys wins, as with the profile functions.
        if (current->Index.emplace(platform::UpperCase(key), current->Values.size()).second)
            current->Values.emplace_back(std::move(key), std::move(value));
    }
}

std::wstring TMemIniFile::Text() const
{
    std::wstring text;
    for (const Section& section : fSections) {
        if (!text.empty())
            text += L"\r\n";
        text += L"[" + section.Name + L"]\r\n";
        for (const auto& [key, value] : section.Values)
            text += key + L"=" + value + L"\r\n";
    }
    return text;
}

std::wstring TMemIniFile::ReadString(const std::wstring& Section, const std::wstring& Ident,
                                     const std::wstring& Default) const
{
    const auto* section = FindSection(Section);
    if (!section)
        return Default;
    auto found = section->Index.find(platform::UpperCase(Ident));
    return found == section->Index.end() ? Default : section->Values[found->second].second;
}

// Checks the entry before AddSection runs, so a refused one leaves no empty section behind. Name,
// key and value are stored trimmed, because Parse would trim them on the next load.
void TMemIniFile::WriteString(const std::wstring& Section, const std::wstring& Ident, const std::wstring& Value)
{
    const std::wstring key = Trimmed(Ident);
    const bool representable = !Trimmed(Section).empty() && Section.find(L']') == std::wstring::npos &&
                               !key.empty() && key.find(L'=') == std::wstring::npos && key[0] != L';' &&
                               key[0] != L'[' && !HasLineBreak(Section) && !HasLineBreak(Ident) &&
                               !HasLineBreak(Value);
    if (!representable)
        throw EIniFileException(L"The entry [" + Section + L"] " + Ident + L" cannot be stored in an INI file");
    auto& section = AddSection(Trimmed(Section));
    // emplace leaves an existing key alone and yields its position, so an overwrite keeps the
    // key's place and first spelling. A new key gets the index its entry is about to take in
    // Values.
    auto [found, added] = section.Index.emplace(platform::UpperCase(key), section.Values.size());
    if (added)
        section.Values.emplace_back(key, Trimmed(Value));
    else
        section.Values[found->second].second = Trimmed(Value);
}

void TMemIniFile::ReadSection(const std::wstring& Section, TStrings& Strings) const
{
    Strings.WithinUpdate([&] {
        Strings.Clear();
        if (const auto* section = FindSection(Section))
            for (const auto& entry : section->Values)
                Strings.Add(entry.first);
    });
}

void TMemIniFile::ReadSections(TStrings& Strings) const
{
    Strings.WithinUpdate([&] {
        Strings.Clear();
        for (const auto& section : fSections)
            Strings.Add(section.Name);
    });
}

void TMemIniFile::EraseSection(const std::wstring& Section)
{
    std::erase_if(fSections, [&](const auto& section) { return platform::EqualsOrdinalNoCase(section.Name, Section); });
}

void TMemIniFile::DeleteKey(const std::wstring& Section, const std::wstring& Ident)
{
    const auto* found = FindSection(Section);
    if (!found)
        return;
    // The parameter Section hides the type of that name, hence the word struct. The cast is valid
    // because this method is not const.
    auto& section = const_cast<struct Section&>(*found);
    auto at = section.Index.find(platform::UpperCase(Ident));
    if (at == section.Index.end())
        return;
    section.Values.erase(section.Values.begin() + static_cast<std::ptrdiff_t>(at->second));
    // Erasing shifts the later entries down, so the positions are rebuilt: with A, B, C at 0, 1,
    // 2, deleting B moves C to 1.
    section.Index.clear();
    for (std::size_t i = 0; i < section.Values.size(); ++i)
        section.Index.emplace(platform::UpperCase(section.Values[i].first), i);
}

void TMemIniFile::UpdateFile()
{
    const std::wstring text = Text();
    // The temporary file lies in the same folder, so the final move is a rename rather than a copy
    // across volumes.
    const std::wstring temporary = FileName() + L".tmp~";
    try {
        // The stream closes at the end of the try block, before the move or, after an error,
        // before the delete; an open handle could block either.
        TFileStream stream(temporary, fmCreate);
        static constexpr unsigned char bom[] = {0xFF, 0xFE};
        stream.WriteBuffer(bom, sizeof(bom));
        stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size() * sizeof(wchar_t)));
    } catch (const EStreamError& error) {
        DeleteFileW(temporary.c_str());
        throw EIniFileException(L"Unable to write to " + FileName() + L": " + error.Message());
    }
    if (!MoveFileExW(temporary.c_str(), FileName().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        throw EIniFileException(L"Unable to write to " + FileName());
    }
}

void TMemIniFile::Clear()
{
    fSections.clear();
}

void TMemIniFile::GetStrings(TStrings& List) const
{
    List.WithinUpdate([&] {
        List.Clear();
        for (const auto& section : fSections) {
            if (List.Count() > 0)
                List.Add(L"");
            List.Add(L"[" + section.Name + L"]");
            for (const auto& [key, value] : section.Values)
                List.Add(key + L"=" + value);
        }
    });
}

// Goes through Parse, so comment lines, repeated keys and entries before the first section are
// dropped as on loading.
void TMemIniFile::SetStrings(const TStrings& List)
{
    std::wstring text;
    for (int i = 0; i < List.Count(); ++i)
        text += List[i] + L"\n";
    Parse(text);
}

} // namespace classlib
