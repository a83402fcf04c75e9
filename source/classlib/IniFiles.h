#pragma once
// INI files: sections of keys with string values, read and written through the platform's profile
// functions (TIniFile). A key may have an empty value; it still counts as present.

#include "classlib/Classes.h"

#include <string>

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

} // namespace classlib
