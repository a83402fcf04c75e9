#pragma once
// INI files: sections of keys with string values, read and written through the platform's profile
// functions (TIniFile) or held in memory and written whole (TMemIniFile). A key may have an empty value;
// it still counts as present.

#include "classlib/Classes.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace classlib {

class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TCustomIniFile : public TObject {
public:
    explicit TCustomIniFile(std::wstring FileName) : fFileName(std::move(FileName)) {}
    const std::wstring& FileName() const noexcept { return fFileName; }

    virtual std::wstring ReadString(const std::wstring& Section, const std::wstring& Ident,
                                    const std::wstring& Default) const = 0;
    virtual void WriteString(const std::wstring& Section, const std::wstring& Ident, const std::wstring& Value) = 0;
    // The key names of Section, in file order, replacing the content of Strings.
    virtual void ReadSection(const std::wstring& Section, TStrings& Strings) const = 0;
    virtual void ReadSections(TStrings& Strings) const = 0;
    virtual void EraseSection(const std::wstring& Section) = 0;
    virtual void DeleteKey(const std::wstring& Section, const std::wstring& Ident) = 0;
    // Writes buffered changes to the file.
    virtual void UpdateFile() = 0;

    int ReadInteger(const std::wstring& Section, const std::wstring& Ident, int Default) const;
    void WriteInteger(const std::wstring& Section, const std::wstring& Ident, int Value);
    bool ReadBool(const std::wstring& Section, const std::wstring& Ident, bool Default) const;
    void WriteBool(const std::wstring& Section, const std::wstring& Ident, bool Value);
    // Name=value entries of Section.
    void ReadSectionValues(const std::wstring& Section, TStrings& Strings) const;
    bool SectionExists(const std::wstring& Section) const;
    bool ValueExists(const std::wstring& Section, const std::wstring& Ident) const;

private:
    std::wstring fFileName;
};

// An INI file on the platform's profile functions. As with those, a file name without a folder means a
// file in the Windows folder; pass a full path.
class TIniFile : public TCustomIniFile {
public:
    explicit TIniFile(std::wstring FileName);
    ~TIniFile() override;

    std::wstring ReadString(const std::wstring& Section, const std::wstring& Ident,
                            const std::wstring& Default) const override;
    // Raises EIniFileException when the file cannot be written.
    void WriteString(const std::wstring& Section, const std::wstring& Ident, const std::wstring& Value) override;
    void ReadSection(const std::wstring& Section, TStrings& Strings) const override;
    void ReadSections(TStrings& Strings) const override;
    // Raises EIniFileException when the file cannot be written.
    void EraseSection(const std::wstring& Section) override;
    void DeleteKey(const std::wstring& Section, const std::wstring& Ident) override;
    void UpdateFile() override;
};

// An INI file held in memory: read whole when created, changed in memory only, and written back by
// UpdateFile (and only then) as UTF-16 with a byte-order mark, which the profile functions read too.
// Sections and keys compare without regard to case, as the platform's do, and keep their order.
// Comment lines (";") and lines before the first section are not kept. Reading accepts UTF-16 and UTF-8
// with a byte-order mark, UTF-8 without one, and else the system's code page.
class TMemIniFile : public TCustomIniFile {
public:
    // A missing file is an empty one; a file that exists but cannot be read raises EFOpenError/EReadError.
    explicit TMemIniFile(std::wstring FileName);
    ~TMemIniFile() override;

    std::wstring ReadString(const std::wstring& Section, const std::wstring& Ident,
                            const std::wstring& Default) const override;
    // A section with "]", a key with "=" or starting with ";" or "[", or any text with a line break would
    // read back as something else: they raise EIniFileException and change nothing.
    void WriteString(const std::wstring& Section, const std::wstring& Ident, const std::wstring& Value) override;
    void ReadSection(const std::wstring& Section, TStrings& Strings) const override;
    void ReadSections(TStrings& Strings) const override;
    void EraseSection(const std::wstring& Section) override;
    void DeleteKey(const std::wstring& Section, const std::wstring& Ident) override;
    // Writes the whole content through a temporary file beside it, so a failed write leaves the old file
    // as it was. Raises EIniFileException when the file cannot be written.
    void UpdateFile() override;

    void Clear();
    // The content as INI lines, and the content replaced by INI lines.
    void GetStrings(TStrings& List) const;
    void SetStrings(const TStrings& List);

private:
    struct Section {
        std::wstring Name;
        std::vector<std::pair<std::wstring, std::wstring>> Values;
        // Upper-case key -> index in Values.
        std::unordered_map<std::wstring, std::size_t> Index;
    };
    const Section* FindSection(const std::wstring& Name) const;
    Section& AddSection(const std::wstring& Name);
    void Parse(const std::wstring& Text);
    std::wstring Text() const;

    std::vector<Section> fSections;
};

} // namespace classlib
