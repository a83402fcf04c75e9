#pragma once
// One owner for every handle that a function closes, a line per kind of handle, and one scoped lock.
// A class that holds such a resource holds one of these instead of writing its own destructor.

#include <windows.h>

#include <commctrl.h>

#include <type_traits>
#include <utility>

namespace platform {

// Calls `Close` on a handle; the closing function's result is of no use to an owner that is letting go.
// Closing keeps the calling thread's last error, so an owner going out of scope between a failing call and
// the raise that reads its error does not change what is reported.
template <auto Close>
struct CloseWith {
    template <class Handle>
    void operator()(Handle handle) const noexcept
    {
        DWORD lastError = GetLastError();
        Close(handle);
        SetLastError(lastError);
    }
};

// Owns one handle of type `Handle` and closes it with `Closer` when it goes. The empty value is null; for
// the kernel's HANDLE, INVALID_HANDLE_VALUE is empty too, so the answer of either kind of creating call can
// be held as it stands.
template <class Handle, class Closer>
class UniqueAny {
public:
    UniqueAny() noexcept = default;
    explicit UniqueAny(Handle handle) noexcept : fHandle(handle) {}
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : fHandle(std::exchange(other.fHandle, Handle{})) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.fHandle, Handle{}));
        return *this;
    }
    ~UniqueAny() { Reset(); }

    static bool IsSet(Handle handle) noexcept
    {
        if constexpr (std::is_same_v<Handle, HANDLE>)
            return handle && handle != INVALID_HANDLE_VALUE;
        else
            return handle != Handle{};
    }

    Handle Get() const noexcept { return fHandle; }
    explicit operator bool() const noexcept { return IsSet(fHandle); }

    // Closes what is held and takes `handle`. Taking the handle already held keeps it open.
    void Reset(Handle handle = Handle{}) noexcept
    {
        Handle old = std::exchange(fHandle, handle);
        if (old != handle && IsSet(old))
            Closer()(old);
    }
    // Gives the handle up without closing it.
    [[nodiscard]] Handle Detach() noexcept { return std::exchange(fHandle, Handle{}); }
    // For out parameters: closes what is held and hands out the slot.
    Handle* Put() noexcept
    {
        Reset();
        return &fHandle;
    }

private:
    Handle fHandle{};
};

using UniqueHandle = UniqueAny<HANDLE, CloseWith<&::CloseHandle>>;
using UniqueFindHandle = UniqueAny<HANDLE, CloseWith<&::FindClose>>;
using UniqueMenu = UniqueAny<HMENU, CloseWith<&::DestroyMenu>>;
using UniqueModule = UniqueAny<HMODULE, CloseWith<&::FreeLibrary>>;
using UniqueHGlobal = UniqueAny<HGLOBAL, CloseWith<&::GlobalFree>>;
using UniqueLocal = UniqueAny<HLOCAL, CloseWith<&::LocalFree>>;
using UniqueRegKey = UniqueAny<HKEY, CloseWith<&::RegCloseKey>>;
using UniqueImageList = UniqueAny<HIMAGELIST, CloseWith<&::ImageList_Destroy>>;
using UniqueIcon = UniqueAny<HICON, CloseWith<&::DestroyIcon>>;
template <class Gdi>
using UniqueGdiObject = UniqueAny<Gdi, CloseWith<&::DeleteObject>>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueDC = UniqueAny<HDC, CloseWith<&::DeleteDC>>;

// A screen or window device context from GetDC, given back with ReleaseDC.
class WindowDC {
public:
    explicit WindowDC(HWND window) noexcept : fWindow(window), fDC(GetDC(window)) {}
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    ~WindowDC()
    {
        if (fDC)
            ReleaseDC(fWindow, fDC);
    }
    HDC Get() const noexcept { return fDC; }
    explicit operator bool() const noexcept { return fDC != nullptr; }

private:
    HWND fWindow;
    HDC fDC;
};

// The memory of a global block, locked for as long as the view lives.
template <class T = void>
class GlobalLockView {
public:
    explicit GlobalLockView(HGLOBAL block) noexcept : fBlock(block), fData(block ? GlobalLock(block) : nullptr) {}
    GlobalLockView(const GlobalLockView&) = delete;
    GlobalLockView& operator=(const GlobalLockView&) = delete;
    ~GlobalLockView()
    {
        if (fData)
            GlobalUnlock(fBlock);
    }
    T* Get() const noexcept { return static_cast<T*>(fData); }
    explicit operator bool() const noexcept { return fData != nullptr; }
    SIZE_T Size() const noexcept { return fData ? GlobalSize(fBlock) : 0; }

private:
    HGLOBAL fBlock;
    void* fData;
};

// Holds a critical section entered from construction until Unlock or the end of the scope.
class ScopedLock {
public:
    explicit ScopedLock(CRITICAL_SECTION& section) noexcept : fSection(&section) { EnterCriticalSection(fSection); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    ScopedLock(ScopedLock&& other) noexcept : fSection(std::exchange(other.fSection, nullptr)) {}
    ~ScopedLock() { Unlock(); }
    // Leaves early; the end of the scope then does nothing.
    void Unlock() noexcept
    {
        if (CRITICAL_SECTION* section = std::exchange(fSection, nullptr))
            LeaveCriticalSection(section);
    }

private:
    CRITICAL_SECTION* fSection;
};

// A critical section that lives as long as its owner.
class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&fSection); }
    explicit CriticalSection(DWORD spinCount) noexcept { InitializeCriticalSectionAndSpinCount(&fSection, spinCount); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { DeleteCriticalSection(&fSection); }

    [[nodiscard]] ScopedLock Lock() noexcept { return ScopedLock(fSection); }
    [[nodiscard]] bool TryEnter() noexcept { return TryEnterCriticalSection(&fSection) != FALSE; }
    void Enter() noexcept { EnterCriticalSection(&fSection); }
    void Leave() noexcept { LeaveCriticalSection(&fSection); }
    CRITICAL_SECTION& Native() noexcept { return fSection; }

private:
    CRITICAL_SECTION fSection;
};

} // namespace platform
