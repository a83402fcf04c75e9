// Registry values and the navigation-pane settings of the current user.
#include "navora/Navora.ExplorerSettings.h"
#include "navora/Navora.ShellControlHelper.h"

#include "classlib/Exceptions.h"
#include "platform/UniqueAny.h"
#include "shell/Shell_Win32.h"

#include <atomic>
#include <vector>

namespace navora {

namespace {

// The trailing delimiter lets a value name be appended directly. GetRegistryValue cuts at the last
// delimiter, so kAdvanced + L"NavPaneShowAllFolders" opens the key ...\Explorer\Advanced and reads
// its value NavPaneShowAllFolders.
constexpr wchar_t kAdvanced[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\";

// Null selects TExplorerSettings::Default(). The atomic covers the pointer alone: an installed
// object must stay alive as long as ShellShowAllFolders may use it.
std::atomic<TExplorerSettingsClass> gExplorerSettings{nullptr};

// Whether the value is the number `pNumber`; null equals no number, and texts count by their numeric value.
bool ValueEquals(const platform::OwnedVariant& pValue, long pNumber)
{
    if (pValue.IsNull())
        return false;
    platform::OwnedVariant number;
    // The conversion writes into `number`, so the caller's variant keeps its type and value
    // despite the const_cast. A text that is no number fails here and equals nothing.
    if (FAILED(VariantChangeType(number.Put(), const_cast<VARIANT*>(&pValue.Value()), 0, VT_I4)))
        return false;
    return number.Value().lVal == pNumber;
}

bool CurrentUserValueEquals(const std::wstring& pPath, long pNumber)
{
    return ValueEquals(TShellControlHelper::GetRegistryValue(pPath, HKEY_CURRENT_USER), pNumber);
}

// A folder class identifier in its braced text form; anything else must not become part of a key path.
bool IsGuidText(const std::wstring& pText)
{
    CLSID clsid{};
    // CLSIDFromString also looks up program identifiers, so the form is checked first: 36
    // characters and two braces make 38.
    return pText.size() == 38 && pText.front() == L'{' && SUCCEEDED(CLSIDFromString(pText.c_str(), &clsid));
}

} // namespace

bool TExplorerSettings::ShellShowAllFolders() const
{
    return CurrentUserValueEquals(std::wstring(kAdvanced) + L"NavPaneShowAllFolders", 1);
}

bool TExplorerSettings::ShellShowNamespace(const std::wstring& pFolderClassGuid) const
{
    return CurrentUserValueEquals(
               L"SOFTWARE\\Classes\\CLSID\\" + pFolderClassGuid + L"\\System.IsPinnedToNameSpaceTree", 1) &&
           !CurrentUserValueEquals(
               L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\NonEnum\\" + pFolderClassGuid, 1);
}

const TExplorerSettings& TExplorerSettings::Default()
{
    static const TExplorerSettings settings;
    return settings;
}

platform::OwnedVariant TShellControlHelper::GetRegistryValue(const std::wstring& pRegistryPath,
                                                            HKEY pRegistryRootKey)
{
    // "A\B\C" gives the key "A\B" and the value "C". Without a delimiter the whole text is a value
    // name directly under the root; with a trailing one the name is empty, which reads the key's
    // default value.
    std::wstring::size_type split = pRegistryPath.find_last_of(L'\\');
    std::wstring keyPath = split == std::wstring::npos ? std::wstring() : pRegistryPath.substr(0, split);
    std::wstring valueName = split == std::wstring::npos ? pRegistryPath : pRegistryPath.substr(split + 1);
    if (pRegistryPath.empty())
        throw classlib::EArgumentException(L"GetRegistryValue: the registry path is empty.");
    // A leading delimiter names the root itself.
    while (!keyPath.empty() && keyPath.front() == L'\\')
        keyPath.erase(0, 1);

    platform::UniqueRegKey key;
    if (RegOpenKeyExW(pRegistryRootKey, keyPath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) !=
        ERROR_SUCCESS)
        return platform::OwnedVariant::Null();
    DWORD type = 0, size = 0;
    // With a null buffer the call reports only type and size.
    LSTATUS status = RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data;
    // The value may grow between the two reads: read again with the larger size.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        // The spare character keeps the buffer non-empty for a value of zero bytes; a null data
        // pointer would make the query return the size alone. `size` goes in as capacity and comes
        // out as bytes stored or needed: 10 bytes give a buffer of 12, and if the value has grown
        // to 20 meanwhile, the next pass takes 22.
        data.resize(size + sizeof(wchar_t));
        size = static_cast<DWORD>(data.size());
        status = RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_SUCCESS)
            break;
    }
    if (status != ERROR_SUCCESS)
        return platform::OwnedVariant::Null();

    platform::OwnedVariant result;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
        // The size is in bytes, and an odd last byte is dropped: 7 bytes count as 3 characters.
        UINT length = size / sizeof(wchar_t);
        // The stored text may or may not carry its terminator.
        while (length > 0 && text[length - 1] == L'\0')
            --length;
        // The length is passed along because the data need not end in a null. Variables such as
        // %USERPROFILE% in a REG_EXPAND_SZ text stay unexpanded.
        result = platform::OwnedVariant::FromString(text, length);
    } else if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD number = 0;
        memcpy(&number, data.data(), sizeof number);
        result.Put()->vt = VT_I4;
        // The number becomes signed: 0xFFFFFFFF reads as -1.
        result.Value().lVal = static_cast<LONG>(number);
    }
    return result;
}

void TShellControlHelper::SetExplorerSettings(TExplorerSettingsClass lExplorerSettings)
{
    gExplorerSettings.store(lExplorerSettings);
}

bool TShellControlHelper::ShellShowAllFolders()
{
    // One load into a local: a concurrent SetExplorerSettings(nullptr) cannot slip in between the
    // null test and the dereference.
    TExplorerSettingsClass settings = gExplorerSettings.load();
    return (settings ? *settings : TExplorerSettings::Default()).ShellShowAllFolders();
}

bool TShellControlHelper::ShellExpandToCurrentFolder()
{
    return CurrentUserValueEquals(std::wstring(kAdvanced) + L"NavPaneExpandToCurrentFolder", 1);
}

bool TShellControlHelper::ShellShowFavorites()
{
    // The newest system is tested first, since Windows 10 would also pass the Windows 8 test
    // below. Only a machine-wide HubMode of 1 hides the favorites; a missing value shows them.
    if (IsWindows10OrLater())
        return !ValueEquals(GetRegistryValue(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HubMode",
                                             HKEY_LOCAL_MACHINE),
                            1);
    // Comparing with 0 and negating makes a missing value count as shown, whereas the settings
    // compared with 1 count as off when missing.
    if (IsWindows8OrLater())
        return !CurrentUserValueEquals(std::wstring(kAdvanced) + L"NavPaneShowFavorites", 0);
    return true;
}

bool TShellControlHelper::ShellShowLibraries()
{
    if (!IsWindows8OrLater())
        return true;
    platform::OwnedVariant pinned = GetRegistryValue(
        L"Software\\Classes\\CLSID\\{031E4825-7B94-4dc3-B131-E946B44C8DD5}\\System.IsPinnedToNameSpaceTree",
        HKEY_CURRENT_USER);
    // A missing value or a 0 hides the libraries; any other number shows them.
    return VarNotNull(pinned.Value());
}

bool TShellControlHelper::ShellShowNamespace(const std::wstring& pFolderClassGuid)
{
    if (!IsWindows10OrLater() || !IsGuidText(pFolderClassGuid))
        return false;
    TExplorerSettingsClass settings = gExplorerSettings.load();
    return (settings ? *settings : TExplorerSettings::Default()).ShellShowNamespace(pFolderClassGuid);
}

bool TShellControlHelper::ShellShowOneDrive()
{
    return ShellShowNamespace(L"{018D5C66-4533-4307-9B53-224DE2ED1FE6}");
}

} // namespace navora
