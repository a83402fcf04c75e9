#pragma once
// Owners for kernel handles and menus.

#include <windows.h>

#include <utility>

namespace platform {

// Owns a kernel handle (CloseHandle). Both null and INVALID_HANDLE_VALUE mean "none", so the answer of
// either kind of creating call can be held as it stands.
class OwnedHandle {
public:
    OwnedHandle() noexcept = default;
    explicit OwnedHandle(HANDLE handle) noexcept : fHandle(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : fHandle(std::exchange(other.fHandle, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle other) noexcept
    {
        std::swap(fHandle, other.fHandle);
        return *this;
    }
    ~OwnedHandle()
    {
        if (*this)
            CloseHandle(fHandle);
    }

    HANDLE Get() const noexcept { return fHandle; }
    explicit operator bool() const noexcept { return fHandle && fHandle != INVALID_HANDLE_VALUE; }

private:
    HANDLE fHandle = nullptr;
};

// Owns a menu (DestroyMenu).
class OwnedMenu {
public:
    explicit OwnedMenu(HMENU menu) noexcept : fMenu(menu) {}
    OwnedMenu(const OwnedMenu&) = delete;
    OwnedMenu& operator=(const OwnedMenu&) = delete;
    ~OwnedMenu()
    {
        if (fMenu)
            DestroyMenu(fMenu);
    }

    HMENU Get() const noexcept { return fMenu; }
    explicit operator bool() const noexcept { return fMenu != nullptr; }

private:
    HMENU fMenu;
};

} // namespace platform
