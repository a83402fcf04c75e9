// Icon association for an extension: the keys it writes under the current user (the test's own extension
// keys, deleted afterwards), with and without a program identifier, and names that would leave their key.
#include "classlib/Exceptions.h"
#include "navora/Navora.ShellControlHelper.h"
#include "navora/Navora.SystemImageList.h"
#include "platform/UniqueAny.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using navora::TShellControlHelper;
using navora::TKivSystemImageList;

namespace {

constexpr wchar_t kClasses[] = L"Software\\Classes\\";

// Deletes the listed keys under the current user's classes when the test ends.
class ClassKeys {
public:
    ~ClassKeys()
    {
        for (const std::wstring& name : fNames)
            RegDeleteTreeW(HKEY_CURRENT_USER, (kClasses + name).c_str());
    }
    void Remove(const std::wstring& pName) { fNames.push_back(pName); }

private:
    std::vector<std::wstring> fNames;
};

std::wstring DefaultValue(const std::wstring& pKey)
{
    wchar_t buffer[512]{};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, pKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

bool KeyExists(const std::wstring& pKey)
{
    platform::UniqueRegKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, pKey.c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

std::wstring Shell32()
{
    wchar_t system[MAX_PATH]{};
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\shell32.dll";
}

std::wstring TestName(const wchar_t* pTag)
{
    return std::wstring(pTag) + std::to_wstring(GetCurrentProcessId());
}

TEST(AssociateIconWithExtension, WritesTheIconUnderTheExtensionOrItsProgramIdentifier)
{
    ClassKeys keys;
    // An extension without a program identifier: the icon goes below the extension's own key.
    const std::wstring plain = L".nvicon" + TestName(L"a");
    keys.Remove(plain);
    const int icon = TShellControlHelper::AssociateIconWithExtension(plain.substr(1), Shell32(), 3);
    EXPECT_EQ(DefaultValue(kClasses + plain + L"\\DefaultIcon"), Shell32() + L",3");
    EXPECT_GE(icon, 0);
    EXPECT_EQ(icon, TKivSystemImageList::GetIndexFromExtension(plain, navora::TKivImageListSize::si_Small, false));

    // With a program identifier: the extension keeps it and the icon goes below the identifier's key.
    const std::wstring withId = L".nvicon" + TestName(L"b");
    const std::wstring programId = L"NavoraTest.Icon" + TestName(L"p");
    keys.Remove(withId);
    keys.Remove(programId);
    {
        platform::UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kClasses + withId).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(programId.c_str()),
                                 static_cast<DWORD>((programId.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    EXPECT_GE(TShellControlHelper::AssociateIconWithExtension(withId, Shell32(), -1), 0);
    EXPECT_EQ(DefaultValue(kClasses + withId), programId);
    EXPECT_EQ(DefaultValue(kClasses + programId + L"\\DefaultIcon"), Shell32()) << "no index when it is negative";
    EXPECT_FALSE(KeyExists(kClasses + withId + L"\\DefaultIcon"));
}

TEST(AssociateIconWithExtension, NamesThatWouldLeaveTheirKeyAreRefused)
{
    ClassKeys keys;
    const std::wstring base = L".nvicon" + TestName(L"c");
    keys.Remove(base);
    const std::wstring badProgramIdExtension = L".nvicon" + TestName(L"d");
    keys.Remove(badProgramIdExtension);

    struct Case {
        std::wstring extension;
        std::wstring iconFile;
    };
    const Case cases[] = {{base + L"\\shell\\open", Shell32()}, {L".", Shell32()}, {L"", Shell32()},
                          {base, L""}};
    for (const Case& c : cases)
        EXPECT_EQ(TShellControlHelper::AssociateIconWithExtension(c.extension, c.iconFile, 0), -1)
            << classlib::ToUtf8(c.extension);
    EXPECT_FALSE(KeyExists(kClasses + base));

    // A program identifier read from the registry that names a path below another key.
    {
        platform::UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kClasses + badProgramIdExtension).c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        const std::wstring id = L"txtfile\\shell";
        RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                       static_cast<DWORD>((id.size() + 1) * sizeof(wchar_t)));
    }
    EXPECT_EQ(TShellControlHelper::AssociateIconWithExtension(badProgramIdExtension, Shell32(), 0), -1);
    EXPECT_FALSE(KeyExists(std::wstring(kClasses) + L"txtfile\\shell\\DefaultIcon"));
}

} // namespace
