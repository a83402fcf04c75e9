#pragma once
// File-system primitives below every layer that touches files: the WOW64 redirection guard and the
// find-first search on the long-path form.

#include "platform/UniqueAny.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// Process-wide switch and guarded section for WOW64 file-system redirection. While the switch is on and
// the platform has Wow64DisableWow64FsRedirection, a guarded section switches redirection off for the
// calling thread and restores it at its end; otherwise it does nothing. It never changes the calling
// thread's last error.
class FsRedirectionGuard {
public:
    // Off at start.
    static void SetSwitchedOn(bool pOn) noexcept;
    static bool SwitchedOn() noexcept;

    FsRedirectionGuard() noexcept;
    ~FsRedirectionGuard();
    FsRedirectionGuard(const FsRedirectionGuard&) = delete;
    FsRedirectionGuard& operator=(const FsRedirectionGuard&) = delete;

    // Whether this section actually switched redirection off (only in a 32-bit process on 64-bit Windows).
    bool Active() const noexcept { return fActive; }

private:
    void* fOldValue = nullptr;
    bool fActive = false;
};

// Owns the handle of a find-first search and steps through it.
class FindHandle : public UniqueFindHandle {
public:
    using UniqueFindHandle::UniqueFindHandle;
    // The next entry of the search; false at its end.
    bool FindNext(WIN32_FIND_DATAW& pFindData) const noexcept;
    void Close() noexcept { Reset(); }
};

// The platform's find-first on the long-path form of `path`, inside the redirection guard; the calling
// thread's last error is the one the search set.
FindHandle FindFirst(std::wstring_view path, WIN32_FIND_DATAW& data);

} // namespace platform
