// Registry values and the navigation-pane settings, written into the registry by the test, read back through
// the queries, and restored afterwards.
#include "classlib/Exceptions.h"
#include "navora/Navora.ExplorerSettings.h"
#include "navora/Navora.ShellControlHelper.h"
#include "platform/UniqueAny.h"
#include "shell/Shell_Win32.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using navora::TShellControlHelper;

namespace {

constexpr wchar_t kAdvanced[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";

// Keeps one registry value as it was: its type and data, or its absence and the keys that had to be made.
class RegistryValueGuard {
public:
    // Walks the key path one component at a time and stops at the first that cannot be opened. For
    // "Software\\A\\B" it tries "Software", then "Software\\A", then the whole path. Must run
    // before the test writes, since whatever it finds is taken as the state to restore.
    RegistryValueGuard(HKEY pRoot, std::wstring pKey, std::wstring pValue)
        : fRoot(pRoot), fKey(std::move(pKey)), fValue(std::move(pValue))
    {
        // The first component of the key path that does not exist yet is removed with its tree at the end.
        std::wstring::size_type at = 0;
        while (true) {
            // The search starts one past the last delimiter. On the last component it gives npos,
            // and substr then yields the whole path.
            at = fKey.find(L'\\', at + 1);
            std::wstring prefix = fKey.substr(0, at);
            platform::UniqueRegKey probe;
            // The 64-bit view is named in each open, create and read here, so that a 32-bit build
            // saves, writes and restores the same key.
            if (RegOpenKeyExW(fRoot, prefix.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, probe.Put()) != ERROR_SUCCESS) {
                fCreatedKey = prefix;
                break;
            }
            if (at == std::wstring::npos)
                break;
        }
        // Without the key there is no old value to save; the destructor removes the tree instead.
        if (fCreatedKey)
            return;
        // The first call asks only for type and size. If it fails, fOld stays empty and the
        // destructor deletes the value.
        DWORD size = 0;
        // RRF_NOEXPAND keeps the raw text of an expandable string, so that it is put back with its
        // variables intact.
        if (RegGetValueW(fRoot, fKey.c_str(), fValue.c_str(), RRF_RT_ANY | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY,
                         &fType, nullptr, &size) == ERROR_SUCCESS) {
            std::vector<BYTE> data(size);
            RegGetValueW(fRoot, fKey.c_str(), fValue.c_str(), RRF_RT_ANY | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY,
                         &fType, data.data(), &size);
            // The second call reports the bytes really copied, which may be fewer than the size
            // first asked for.
            data.resize(size);
            fOld = std::move(data);
        }
    }
    // Runs even when an assertion leaves the test early. A key made during the test goes with
    // everything below it, including values of other guards; otherwise only this one value is put
    // back or deleted.
    ~RegistryValueGuard()
    {
        if (fCreatedKey) {
            RegDeleteTreeW(fRoot, fCreatedKey->c_str());
            return;
        }
        platform::UniqueRegKey key;
        // The key may have been deleted meanwhile, in which case it is not made again.
        if (RegOpenKeyExW(fRoot, fKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS)
            return;
        if (fOld)
            RegSetValueExW(key.Get(), fValue.c_str(), 0, fType, fOld->data(), static_cast<DWORD>(fOld->size()));
        else
            RegDeleteValueW(key.Get(), fValue.c_str());
    }
    // A copy would restore the same value a second time, perhaps after a later write.
    RegistryValueGuard(const RegistryValueGuard&) = delete;
    RegistryValueGuard& operator=(const RegistryValueGuard&) = delete;

    // Creates missing keys on the way, which the constructor has already noted for removal. The
    // assertions leave only this method when they fail, so the calling test runs on with the
    // failure recorded.
    void Write(DWORD pType, const void* pData, DWORD pSize)
    {
        platform::UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExW(fRoot, fKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                  key.Put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.Get(), fValue.c_str(), 0, pType, static_cast<const BYTE*>(pData), pSize),
                  ERROR_SUCCESS);
    }
    void Number(DWORD pNumber) { Write(REG_DWORD, &pNumber, sizeof pNumber); }
    void Text(const std::wstring& pText)
    {
        // The size is in bytes and includes the terminating null: "1" takes (1 + 1) * 2 = 4 bytes.
        Write(REG_SZ, pText.c_str(), static_cast<DWORD>((pText.size() + 1) * sizeof(wchar_t)));
    }
    // Deletes the value but leaves the key. A missing key or value is no failure, so tests can
    // call it to reach a known start.
    void Remove()
    {
        platform::UniqueRegKey key;
        if (RegOpenKeyExW(fRoot, fKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.Put()) == ERROR_SUCCESS)
            RegDeleteValueW(key.Get(), fValue.c_str());
    }
    std::wstring Path() const { return fKey + L"\\" + fValue; }

private:
    HKEY fRoot;
    std::wstring fKey, fValue;
    // Has meaning only while fOld is set.
    DWORD fType = 0;
    // Empty means the value did not exist, which differs from a value that existed with no data.
    std::optional<std::vector<BYTE>> fOld;
    // Set only when part of the path was missing; it then takes precedence over fOld in the
    // destructor.
    std::optional<std::wstring> fCreatedKey;
};

// The text with its braces is 38 characters plus the null, so 40 are enough.
std::wstring NewGuidText()
{
    GUID guid{};
    EXPECT_HRESULT_SUCCEEDED(CoCreateGuid(&guid));
    wchar_t text[40]{};
    StringFromGUID2(guid, text, 40);
    return text;
}

// Overrides a single query, so that its answer can be told apart from the registry's.
class AllFoldersAlways : public navora::TExplorerSettings {
public:
    bool ShellShowAllFolders() const override { return true; }
};

} // namespace

TEST(ExplorerSettings, RegistryValuesByKind)
{
    std::wstring key = L"Software\\NavoraTests\\" + NewGuidText();
    // This first guard sees the key missing and will remove it. Its write creates the key, so the
    // later guards record only absent values. They are destroyed in reverse order, which leaves
    // the removal of the tree to this one.
    RegistryValueGuard text(HKEY_CURRENT_USER, key, L"Text");
    text.Text(L"hello");
    RegistryValueGuard unterminated(HKEY_CURRENT_USER, key, L"Unterminated");
    // Stores 3 * 2 = 6 bytes without a terminating null; the reader must still return exactly
    // three characters.
    unterminated.Write(REG_SZ, L"abc", 3 * sizeof(wchar_t));
    RegistryValueGuard expand(HKEY_CURRENT_USER, key, L"Expand");
    expand.Write(REG_EXPAND_SZ, L"%TEMP%", 7 * sizeof(wchar_t));
    RegistryValueGuard number(HKEY_CURRENT_USER, key, L"Number");
    // Registry numbers come back as signed 32-bit values, so 0xFFFFFFFE reads as -2.
    number.Number(0xFFFFFFFEu);
    RegistryValueGuard wide(HKEY_CURRENT_USER, key, L"Wide");
    ULONGLONG big = 5;
    wide.Write(REG_QWORD, &big, sizeof big);
    RegistryValueGuard binary(HKEY_CURRENT_USER, key, L"Binary");
    binary.Write(REG_BINARY, "\1\2", 2);

    auto read = [&](const std::wstring& pName) {
        return TShellControlHelper::GetRegistryValue(key + L"\\" + pName, HKEY_CURRENT_USER);
    };
    platform::OwnedVariant value = read(L"Text");
    ASSERT_EQ(value.Type(), VT_BSTR);
    EXPECT_STREQ(value.Value().bstrVal, L"hello");
    value = read(L"Unterminated");
    ASSERT_EQ(value.Type(), VT_BSTR);
    EXPECT_EQ(std::wstring(value.Value().bstrVal, SysStringLen(value.Value().bstrVal)), L"abc");
    value = read(L"Expand");
    ASSERT_EQ(value.Type(), VT_BSTR);
    EXPECT_STREQ(value.Value().bstrVal, L"%TEMP%");
    value = read(L"Number");
    ASSERT_EQ(value.Type(), VT_I4);
    EXPECT_EQ(value.Value().lVal, -2);
    // A value of a kind that is not converted gives an empty variant, while a missing value or key
    // gives null. Callers can thus tell the two apart.
    EXPECT_EQ(read(L"Wide").Type(), VT_EMPTY);
    EXPECT_EQ(read(L"Binary").Type(), VT_EMPTY);
    EXPECT_TRUE(read(L"Missing").IsNull());
    EXPECT_TRUE(TShellControlHelper::GetRegistryValue(key + L"\\NoKey\\Value", HKEY_CURRENT_USER).IsNull());
    // A leading delimiter names the same key.
    EXPECT_EQ(TShellControlHelper::GetRegistryValue(L"\\" + key + L"\\Number", HKEY_CURRENT_USER).Value().lVal, -2);
    EXPECT_THROW(TShellControlHelper::GetRegistryValue(L"", HKEY_CURRENT_USER), classlib::EArgumentException);
    // The guards run after this, and those that only hold a value find the key gone and do
    // nothing.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

TEST(ExplorerSettings, NavigationPaneFlagsFollowTheCurrentUsersValues)
{
    struct Query {
        const wchar_t* valueName;
        bool (*query)();
    } const queries[] = {
        {L"NavPaneShowAllFolders", &TShellControlHelper::ShellShowAllFolders},
        {L"NavPaneExpandToCurrentFolder", &TShellControlHelper::ShellExpandToCurrentFolder},
    };
    // Only 1 counts as on, as a number or as text. 2 is off, so the query is no plain test for
    // nonzero, and a missing value is off as well.
    for (const Query& query : queries) {
        SCOPED_TRACE(query.valueName);
        RegistryValueGuard value(HKEY_CURRENT_USER, kAdvanced, query.valueName);
        value.Number(1);
        EXPECT_TRUE(query.query());
        value.Number(0);
        EXPECT_FALSE(query.query());
        value.Number(2);
        EXPECT_FALSE(query.query());
        value.Text(L"1");
        EXPECT_TRUE(query.query());
        value.Remove();
        EXPECT_FALSE(query.query());
    }
}

TEST(ExplorerSettings, AnotherSettingsClassAnswersShowAllFolders)
{
    RegistryValueGuard value(HKEY_CURRENT_USER, kAdvanced, L"NavPaneShowAllFolders");
    value.Number(0);
    // The settings are handed over by address, so the object must live until nullptr replaces it;
    // being static, it outlives the test.
    static const AllFoldersAlways always;
    TShellControlHelper::SetExplorerSettings(&always);
    EXPECT_TRUE(TShellControlHelper::ShellShowAllFolders());
    // The registry still says 0, which the default object reports; only the helper's answer
    // changed.
    EXPECT_FALSE(navora::TExplorerSettings::Default().ShellShowAllFolders());
    // Goes back to the default settings, on which the other tests rely.
    TShellControlHelper::SetExplorerSettings(nullptr);
    EXPECT_FALSE(TShellControlHelper::ShellShowAllFolders());
}

TEST(ExplorerSettings, FavoritesAndLibraries)
{
    // Which values count depends on the version the system reports.
    if (navora::IsWindows10OrLater()) {
        // Writing below HKEY_LOCAL_MACHINE normally needs an elevated process; without one the
        // writes here fail and are reported. The value works in reverse: 1 hides the favorites,
        // and 0 or no value shows them.
        RegistryValueGuard hub(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer",
                               L"HubMode");
        hub.Number(1);
        EXPECT_FALSE(TShellControlHelper::ShellShowFavorites());
        hub.Number(0);
        EXPECT_TRUE(TShellControlHelper::ShellShowFavorites());
        hub.Remove();
        EXPECT_TRUE(TShellControlHelper::ShellShowFavorites());
    } else if (navora::IsWindows8OrLater()) {
        // Here the flag has its plain sense, but a missing value still means shown.
        RegistryValueGuard favorites(HKEY_CURRENT_USER, kAdvanced, L"NavPaneShowFavorites");
        favorites.Number(0);
        EXPECT_FALSE(TShellControlHelper::ShellShowFavorites());
        favorites.Remove();
        EXPECT_TRUE(TShellControlHelper::ShellShowFavorites());
    }

    RegistryValueGuard libraries(HKEY_CURRENT_USER,
                                 L"Software\\Classes\\CLSID\\{031E4825-7B94-4dc3-B131-E946B44C8DD5}",
                                 L"System.IsPinnedToNameSpaceTree");
    // Before Windows 8 the libraries are shown whatever the value says, so each "not pinned" case
    // expects true there and false later.
    bool always = !navora::IsWindows8OrLater();
    libraries.Number(1);
    EXPECT_TRUE(TShellControlHelper::ShellShowLibraries());
    libraries.Number(0);
    EXPECT_EQ(TShellControlHelper::ShellShowLibraries(), always);
    libraries.Text(L"");
    EXPECT_EQ(TShellControlHelper::ShellShowLibraries(), always);
    libraries.Remove();
    EXPECT_EQ(TShellControlHelper::ShellShowLibraries(), always);
}

TEST(ExplorerSettings, NamespacesArePinnedAndNotHiddenByPolicy)
{
    if (!navora::IsWindows10OrLater())
        GTEST_SKIP() << "namespaces are never shown before Windows 10";
    const std::wstring oneDrive = L"{018D5C66-4533-4307-9B53-224DE2ED1FE6}";
    // The fresh identifier goes through the general query and the fixed one through its own; both
    // must obey the same two values.
    for (const std::wstring& guid : {NewGuidText(), oneDrive}) {
        SCOPED_TRACE(guid);
        auto shown = [&] {
            return guid == oneDrive ? TShellControlHelper::ShellShowOneDrive()
                                    : TShellControlHelper::ShellShowNamespace(guid);
        };
        RegistryValueGuard pinned(HKEY_CURRENT_USER, L"SOFTWARE\\Classes\\CLSID\\" + guid,
                                  L"System.IsPinnedToNameSpaceTree");
        RegistryValueGuard policy(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\NonEnum",
                                  guid);
        // The account may already hold values for the fixed identifier, so both are cleared first;
        // the guards put them back.
        pinned.Remove();
        policy.Remove();
        EXPECT_FALSE(shown());
        pinned.Number(1);
        EXPECT_TRUE(shown());
        // The policy outranks the pin: with the pin at 1, policy 1 hides the namespace and policy
        // 0 shows it again.
        policy.Number(1);
        EXPECT_FALSE(shown());
        policy.Number(0);
        EXPECT_TRUE(shown());
        pinned.Number(0);
        EXPECT_FALSE(shown());
    }
    // Text that is not a class identifier never reaches a key path.
    RegistryValueGuard escaped(HKEY_CURRENT_USER, L"SOFTWARE\\Classes\\CLSID\\x", L"System.IsPinnedToNameSpaceTree");
    // The value is there and says pinned, so a false answer can only come from the text being
    // refused.
    escaped.Number(1);
    EXPECT_FALSE(TShellControlHelper::ShellShowNamespace(L"x"));
    EXPECT_FALSE(TShellControlHelper::ShellShowNamespace(L""));
}
