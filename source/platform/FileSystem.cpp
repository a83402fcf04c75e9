#include "platform/FileSystem.h"

#include "platform/PathText.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> gRedirectionSwitchedOn{false};

using Wow64DisableFn = BOOL(WINAPI*)(PVOID*);
using Wow64RevertFn = BOOL(WINAPI*)(PVOID);

// Bound by name: the functions exist only on platforms with WOW64.
struct Wow64Functions {
    Wow64DisableFn disable = nullptr;
    Wow64RevertFn revert = nullptr;
};

const Wow64Functions& Wow64() noexcept
{
    static const Wow64Functions functions = [] {
        Wow64Functions f;
        if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
            f.disable = reinterpret_cast<Wow64DisableFn>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection"));
            f.revert = reinterpret_cast<Wow64RevertFn>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection"));
        }
        if (!f.disable || !f.revert)
            f = {};
        return f;
    }();
    return functions;
}

} // namespace

void FsRedirectionGuard::SetSwitchedOn(bool pOn) noexcept { gRedirectionSwitchedOn.store(pOn); }

bool FsRedirectionGuard::SwitchedOn() noexcept { return gRedirectionSwitchedOn.load(); }

FsRedirectionGuard::FsRedirectionGuard() noexcept
{
    if (!SwitchedOn() || !Wow64().disable)
        return;
    DWORD lastError = GetLastError();
    // Fails (and changes nothing) in a process that does not run under WOW64.
    fActive = Wow64().disable(&fOldValue) != FALSE;
    SetLastError(lastError);
}

FsRedirectionGuard::~FsRedirectionGuard()
{
    if (!fActive)
        return;
    DWORD lastError = GetLastError();
    Wow64().revert(fOldValue);
    SetLastError(lastError);
}

bool FindHandle::FindNext(WIN32_FIND_DATAW& pFindData) const noexcept
{
    return *this && FindNextFileW(Get(), &pFindData);
}

FindHandle FindFirst(std::wstring_view path, WIN32_FIND_DATAW& data)
{
    // Relative paths keep their form: the long-path prefix would make them name nothing.
    std::wstring longPath = LongPathForm(path);
    FsRedirectionGuard guard;
    return FindHandle(FindFirstFileW(longPath.c_str(), &data));
}

} // namespace platform
