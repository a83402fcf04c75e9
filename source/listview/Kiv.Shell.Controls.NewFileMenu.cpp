// The new-document types of the "New" sub-menu: the shell's registry data and templates, and the rules
// for the name a new document gets.
#include "listview/Kiv.Shell.Controls.NewFileMenu.h"

#include "platform/FolderStorageStandIn.h"
#include "platform/PathText.h"
#include "platform/UniqueAny.h"
#include "shell/NavoraErrors.h"

#include <array>
#include <cstring>
#include <cwchar>

namespace navora {

TKivNewFileMenuItem::TKivNewFileMenuItem(classlib::TComponent* AOwner, const std::wstring& pName,
                                         const std::wstring& pExtension, const std::wstring& pTemplate)
    : classlib::TMenuItem(AOwner), fName(pName), fExtension(pExtension), fTemplate(pTemplate)
{
}

namespace {

bool IsExcludedClass(const std::wstring& pClass)
{
    static constexpr std::array<const wchar_t*, 4> kExcluded = {L".lnk", L"Folder", L"Briefcase", L".library-ms"};
    for (const wchar_t* excluded : kExcluded)
        if (pClass == excluded)
            return true;
    return false;
}

platform::UniqueRegKey OpenKey(HKEY pRoot, const std::wstring& pPath)
{
    platform::UniqueRegKey key;
    if (RegOpenKeyExW(pRoot, pPath.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
        key.Reset();
    return key;
}

// A value's raw bytes and type; false when it cannot be read.
bool ReadValue(HKEY pKey, const wchar_t* pName, std::vector<std::uint8_t>& pBytes, DWORD& pType)
{
    DWORD size = 0;
    if (RegQueryValueExW(pKey, pName, nullptr, &pType, nullptr, &size) != ERROR_SUCCESS)
        return false;
    pBytes.assign(size, 0);
    if (size > 0 && RegQueryValueExW(pKey, pName, nullptr, &pType, pBytes.data(), &size) != ERROR_SUCCESS)
        return false;
    pBytes.resize(size);
    return true;
}

std::wstring AsText(const std::vector<std::uint8_t>& pBytes)
{
    std::wstring text(pBytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        std::memcpy(text.data(), pBytes.data(), text.size() * sizeof(wchar_t));
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

std::wstring SubKeyName(HKEY pKey, DWORD pIndex)
{
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(pKey, pIndex, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return {};
    return std::wstring(name, length);
}

bool FileExists(const std::wstring& pPath)
{
    DWORD attributes = GetFileAttributesW(platform::LongPathForm(pPath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring EnvironmentFolder(const wchar_t* pVariable)
{
    std::wstring value(MAX_PATH, L'\0');
    DWORD length = GetEnvironmentVariableW(pVariable, value.data(), static_cast<DWORD>(value.size()));
    if (length >= value.size()) {
        value.resize(length);
        length = GetEnvironmentVariableW(pVariable, value.data(), length);
    }
    value.resize(length < value.size() ? length : 0);
    return value;
}

} // namespace

std::vector<std::wstring> ParseNewFileClasses(const wchar_t* pText, std::size_t pLength)
{
    std::vector<std::wstring> classes;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= pLength; ++at) {
        if (at < pLength && pText[at] != L'\0')
            continue;
        if (at == start)
            break; // the empty string that closes the list
        std::wstring name(pText + start, at - start);
        if (!IsExcludedClass(name))
            classes.push_back(std::move(name));
        start = at + 1;
    }
    return classes;
}

std::vector<std::wstring> ReadNewFileClasses()
{
    if (platform::UniqueRegKey cache = OpenKey(HKEY_CURRENT_USER, kShellNewCacheKey)) {
        std::vector<std::uint8_t> bytes;
        DWORD type = 0;
        if (!ReadValue(cache.Get(), L"Classes", bytes, type))
            return {};
        return ParseNewFileClasses(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    }
    // Stand-in for a shell that keeps no cache of its new-document classes: the classes it would list, the
    // extensions of HKEY_CLASSES_ROOT with a "ShellNew" key, in the registry's order.
    std::vector<std::wstring> classes;
    for (DWORD index = 0;; ++index) {
        std::wstring name = SubKeyName(HKEY_CLASSES_ROOT, index);
        if (name.empty())
            break;
        if (name.front() != L'.' || IsExcludedClass(name))
            continue;
        TShellNewEntry entry;
        if (ReadShellNewEntry(name, entry))
            classes.push_back(name);
    }
    return classes;
}

bool ReadShellNewEntry(const std::wstring& pClass, TShellNewEntry& pEntry)
{
    pEntry = TShellNewEntry{pClass};
    platform::UniqueRegKey classKey = OpenKey(HKEY_CLASSES_ROOT, pClass);
    if (!classKey)
        return false;
    DWORD subKeys = 0;
    if (RegQueryInfoKeyW(classKey.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        subKeys == 0)
        return false;
    platform::UniqueRegKey shellNew = OpenKey(classKey.Get(), L"ShellNew");
    for (DWORD index = 0; !shellNew && index < subKeys; ++index) {
        std::wstring sub = SubKeyName(classKey.Get(), index);
        if (!sub.empty())
            shellNew = OpenKey(classKey.Get(), sub + L"\\ShellNew");
    }
    if (!shellNew)
        return false;
    std::vector<std::uint8_t> bytes;
    DWORD type = 0;
    if (ReadValue(shellNew.Get(), L"FileName", bytes, type) && (type == REG_SZ || type == REG_EXPAND_SZ))
        pEntry.TemplateName = AsText(bytes);
    if (ReadValue(shellNew.Get(), L"Data", bytes, type)) {
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            // A string value holds its text: written as the system's code page, as the shell does.
            std::wstring text = AsText(bytes);
            int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                           nullptr);
            pEntry.Data.assign(static_cast<std::size_t>(size), 0);
            WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                reinterpret_cast<char*>(pEntry.Data.data()), size, nullptr, nullptr);
        } else {
            pEntry.Data = std::move(bytes);
        }
    }
    pEntry.HasCommand =
        RegQueryValueExW(shellNew.Get(), L"Command", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    return true;
}

std::wstring ResolveTemplatePath(const std::wstring& pTemplateName)
{
    if (pTemplateName.empty())
        return {};
    if (platform::StartsWithDriveLetter(pTemplateName) || platform::IsUncPath(pTemplateName) ||
        platform::IsUncServer(pTemplateName))
        return pTemplateName;
    std::wstring systemRoot = EnvironmentFolder(L"SystemRoot");
    if (!systemRoot.empty()) {
        std::wstring candidate = systemRoot + L"\\ShellNew\\" + pTemplateName;
        if (FileExists(candidate))
            return candidate;
    }
    std::wstring programData = EnvironmentFolder(L"ProgramData");
    if (!programData.empty()) {
        std::wstring candidate = programData + L"\\Microsoft\\Windows\\Templates\\" + pTemplateName;
        if (FileExists(candidate))
            return candidate;
    }
    return {};
}

std::wstring NewFileExtension(const std::wstring& pClass)
{
    // A class name is no extension: the document would otherwise be named "Name" + class name.
    if (pClass.empty() || pClass.front() != L'.' || platform::EqualsOrdinalNoCase(pClass, L".bfc"))
        return {};
    return pClass;
}

std::vector<std::wstring> NewFileCandidates(const std::wstring& pName, const std::wstring& pExtension)
{
    std::vector<std::wstring> candidates{pName + pExtension};
    for (int number = 1; number <= 4; ++number)
        candidates.push_back(pName + L" (" + std::to_wstring(number) + L")" + pExtension);
    return candidates;
}

void CheckNewItemName(const std::wstring& pFolderPath, const std::wstring& pName)
{
    std::wstring given;
    const bool trailing = !pName.empty() && (pName.back() == L'.' || pName.back() == L' ');
    if (trailing || !platform::IsSingleElementName(pName) ||
        FAILED(platform::ElementNameInFolder(pFolderPath, pName, given)) || given != pName)
        RaiseWin32(ERROR_INVALID_NAME, pName);
}

} // namespace navora
