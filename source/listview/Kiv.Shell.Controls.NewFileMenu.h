#pragma once
// The "New" sub-menu's document types: TKivNewFileMenuItem (one registered type with its template), the
// shell's new-file registry data they are read from, and the rules for the new document's name.

#include "classlib/Menus.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace navora {

// One document type of the "New" sub-menu.
class TKivNewFileMenuItem : public classlib::TMenuItem {
public:
    // pExtension: the registry class or extension (extensions with their leading dot); pTemplate: the
    // template file's full path, empty for a new empty file.
    TKivNewFileMenuItem(classlib::TComponent* AOwner, const std::wstring& pName, const std::wstring& pExtension,
                        const std::wstring& pTemplate);

    const std::wstring& getName() const noexcept { return fName; }
    const std::wstring& getExtension() const noexcept { return fExtension; }
    const std::wstring& getTemplate() const noexcept { return fTemplate; }
    // The content the registry gives for a new document without template ("Data"); empty otherwise.
    const std::vector<std::uint8_t>& getData() const noexcept { return fData; }
    void setData(std::vector<std::uint8_t> pData) { fData = std::move(pData); }

private:
    std::wstring fName;
    std::wstring fExtension;
    std::wstring fTemplate;
    std::vector<std::uint8_t> fData;
};

// The key of the current user under which the shell keeps its list of new-document classes.
inline constexpr const wchar_t* kShellNewCacheKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Discardable\\PostSetup\\ShellNew";

// What one class's "ShellNew" key says.
struct TShellNewEntry {
    std::wstring Class; // ".txt", or a class name
    std::wstring TemplateName; // value "FileName", as written
    std::vector<std::uint8_t> Data; // value "Data" (a string value without its terminating zero)
    bool HasCommand = false; // value "Command" (never run by the pack)
};

// The document classes in the shell's order: the cache key's "Classes" value when the key opens, else
// (where the shell keeps no such cache) every class of HKEY_CLASSES_ROOT with a "ShellNew" key. ".lnk",
// "Folder", "Briefcase" and ".library-ms" are left out.
std::vector<std::wstring> ReadNewFileClasses();
// Splits a list of zero-terminated strings (REG_MULTI_SZ), dropping the excluded classes above.
std::vector<std::wstring> ParseNewFileClasses(const wchar_t* pText, std::size_t pLength);
// HKEY_CLASSES_ROOT\<class>: its own "ShellNew" key, else the first sub-key's "ShellNew" that opens; a key
// without sub-keys has none. False when there is no such key.
bool ReadShellNewEntry(const std::wstring& pClass, TShellNewEntry& pEntry);
// The template's full path: a drive, UNC or server path as it is; else under %SystemRoot%\ShellNew, else
// under %ProgramData%\Microsoft\Windows\Templates when the file is there; empty when none exists.
std::wstring ResolveTemplatePath(const std::wstring& pTemplateName);

// The extension a new document of the class gets: the class when it is an extension (".bfc" gives none),
// nothing for a class name.
std::wstring NewFileExtension(const std::wstring& pClass);
// The five candidates for a new document in order: name + extension, then name + " (n)" + extension for
// n = 1 to 4.
std::vector<std::wstring> NewFileCandidates(const std::wstring& pName, const std::wstring& pExtension);
// Raises ENavoraError with the platform's message for an invalid name (ERROR_INVALID_NAME) unless pName can
// be one new item directly in the folder: no delimiter, not "." or "..", no device name, no trailing dot or
// blank (the platform would drop them, and the item would not get the name asked for).
void CheckNewItemName(const std::wstring& pFolderPath, const std::wstring& pName);

} // namespace navora
