#include "platform/WineStubs.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace platform {

namespace {

// Exports that Wine 8 ships as stubs which abort the process when called (and one whose wrong answers
// cannot be told from right ones).
struct StubExport {
    const wchar_t* module;
    const char* function;
};
constexpr StubExport kAbortingStubs[] = {
    {L"propsys.dll", "PSGetNameFromPropertyKey"},   {L"propsys.dll", "PSEnumeratePropertyDescriptions"},
    {L"propsys.dll", "PSFormatForDisplayAlloc"},    {L"propsys.dll", "VariantCompare"},
    {L"propsys.dll", "VariantToPropVariant"},       {L"propsys.dll", "PropVariantToVariant"},
    {L"propsys.dll", "PSCreatePropertyChangeArray"}, {L"propsys.dll", "InitPropVariantFromFileTime"},
    // Not process-ending, but answers -1 for most value types without reporting a failure, so no fallback
    // could be chosen by its result.
    {L"propsys.dll", "PropVariantCompareEx"},
};

bool RunsOnWine() noexcept
{
    static const bool onWine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return onWine;
}

bool IsKnownStub(const wchar_t* module, const char* function) noexcept
{
    for (const auto& stub : kAbortingStubs)
        if (_wcsicmp(stub.module, module) == 0 && std::strcmp(stub.function, function) == 0)
            return true;
    return false;
}

} // namespace

bool IsCallableExport(const wchar_t* module, const char* function) noexcept
{
    HMODULE handle = GetModuleHandleW(module);
    if (!handle)
        handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!handle || !GetProcAddress(handle, function))
        return false;
    return !(RunsOnWine() && IsKnownStub(module, function));
}

} // namespace platform
