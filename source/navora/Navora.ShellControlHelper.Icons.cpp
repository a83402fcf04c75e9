// TShellControlHelper::AssociateIconWithExtension: the current user's icon for files of an extension.
#include "navora/Navora.ShellControlHelper.h"

#include "navora/Navora.SystemImageList.h"
#include "platform/FileSystem.h"
#include "platform/UniqueAny.h"
#include "shell/Shell_Win32.h"

#include <algorithm>
#include <optional>

namespace navora {

namespace {

constexpr wchar_t kClasses[] = L"Software\\Classes\\";

// A registry key name of one component: no delimiter, no control character. Text from the caller or from
// the registry that holds a "\" would reach another key than the one meant.
bool IsSingleKeyName(const std::wstring& pName)
{
    return pName.size() > 1 && pName.size() < 256 &&
           std::none_of(pName.begin(), pName.end(), [](wchar_t c) { return c == L'\\' || c < L' '; });
}

// The default value of a key, when it is a non-empty text.
std::optional<std::wstring> DefaultText(HKEY pRoot, const std::wstring& pKey)
{
    wchar_t buffer[512]{};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(pRoot, pKey.c_str(), nullptr, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size) !=
            ERROR_SUCCESS ||
        buffer[0] == L'\0')
        return std::nullopt;
    return std::wstring(buffer);
}

platform::UniqueRegKey CreateKey(HKEY pRoot, const std::wstring& pKey)
{
    platform::UniqueRegKey key;
    if (RegCreateKeyExW(pRoot, pKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.Put(),
                        nullptr) != ERROR_SUCCESS)
        key.Reset();
    return key;
}

bool WriteDefaultText(HKEY pKey, const std::wstring& pText)
{
    return RegSetValueExW(pKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(pText.c_str()),
                          static_cast<DWORD>((pText.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

} // namespace

int TShellControlHelper::AssociateIconWithExtension(const std::wstring& pFileExtension, const std::wstring& pIconFile,
                                                    int pIconIndex)
{
    platform::FsRedirectionGuard redirection;
    std::wstring extension = pFileExtension;
    if (extension.empty() || extension.front() != L'.')
        extension.insert(extension.begin(), L'.');
    if (!IsSingleKeyName(extension) || pIconFile.empty())
        return -1;

    const std::wstring extensionKey = kClasses + extension;
    std::optional<std::wstring> programId = DefaultText(HKEY_CURRENT_USER, extensionKey);
    if (!programId)
        programId = DefaultText(HKEY_LOCAL_MACHINE, extensionKey);
    if (programId && !IsSingleKeyName(*programId))
        return -1;

    platform::UniqueRegKey key = CreateKey(HKEY_CURRENT_USER, extensionKey);
    if (!key)
        return -1;
    if (programId) {
        if (!WriteDefaultText(key.Get(), *programId))
            return -1;
        key = CreateKey(HKEY_CURRENT_USER, kClasses + *programId);
        if (!key)
            return -1;
    }
    platform::UniqueRegKey defaultIcon = CreateKey(key.Get(), L"DefaultIcon");
    if (!defaultIcon)
        return -1;
    const std::wstring icon = pIconIndex >= 0 ? pIconFile + L',' + std::to_wstring(pIconIndex) : pIconFile;
    if (!WriteDefaultText(defaultIcon.Get(), icon))
        return -1;
    // The shell reads the association again.
    if (auto fileIconInit = ShellEntryPoints().FileIconInit)
        fileIconInit(TRUE);
    return TKivSystemImageList::GetIndexFromExtension(extension, TKivImageListSize::si_Small, false);
}

} // namespace navora
