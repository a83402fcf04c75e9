#pragma once
// Owners for shell item identifier lists, task memory and STRRET text.

#include <shlobj.h>
#include <shtypes.h>

#include <cstddef>
#include <string>
#include <utility>

namespace platform {

// Owns one item identifier list (absolute or relative) allocated with the shell's task allocator.
// Copies clone the list; ownership of a raw pointer is only ever taken through Adopt.
class OwnedPidl {
public:
    OwnedPidl() noexcept = default;
    OwnedPidl(std::nullptr_t) noexcept {}
    OwnedPidl(const OwnedPidl& other) : fPidl(CloneRaw(other.fPidl)) {}
    OwnedPidl(OwnedPidl&& other) noexcept : fPidl(std::exchange(other.fPidl, nullptr)) {}
    ~OwnedPidl() { Reset(); }
    OwnedPidl& operator=(OwnedPidl other) noexcept
    {
        std::swap(fPidl, other.fPidl);
        return *this;
    }

    // Takes ownership of a list the caller allocated with the task allocator.
    static OwnedPidl Adopt(PIDLIST_RELATIVE pidl) noexcept;
    // A copy of any list; null stays null. Raises std::bad_alloc when the copy cannot be made.
    static OwnedPidl Clone(PCUIDLIST_RELATIVE pidl);
    // `parent` followed by `child`; either may be null (ILCombine's rules).
    static OwnedPidl Combine(PCUIDLIST_RELATIVE parent, PCUIDLIST_RELATIVE child);
    // The first `count` elements of `pidl` (all when it has fewer).
    static OwnedPidl Prefix(PCUIDLIST_RELATIVE pidl, int count);
    // An empty list: the Desktop when absolute.
    static OwnedPidl Empty();

    LPITEMIDLIST Get() const noexcept { return fPidl; }
    PCIDLIST_ABSOLUTE Absolute() const noexcept { return fPidl; }
    explicit operator bool() const noexcept { return fPidl != nullptr; }
    // For out parameters: frees what is held and hands out the slot.
    LPITEMIDLIST* Put() noexcept
    {
        Reset();
        return &fPidl;
    }
    [[nodiscard]] LPITEMIDLIST Detach() noexcept { return std::exchange(fPidl, nullptr); }
    void Reset() noexcept;

    // Size in bytes including the terminator; 0 for null.
    UINT Size() const noexcept;
    // Number of elements; 0 for null and for the empty list.
    int Count() const noexcept { return ElementCount(fPidl); }
    // A new list without the last element (the empty list stays empty).
    OwnedPidl Parent() const;
    // A new one-element list: a copy of the last element (null when there is none).
    OwnedPidl Last() const;

    static int ElementCount(PCUIDLIST_RELATIVE pidl) noexcept;
    // Whether two lists hold the same bytes.
    static bool BinaryEqual(PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) noexcept;

private:
    static LPITEMIDLIST CloneRaw(PCUIDLIST_RELATIVE pidl);
    LPITEMIDLIST fPidl = nullptr;
};

// Owns a block of COM task memory (CoTaskMemAlloc).
template <class T>
class TaskMem {
public:
    TaskMem() noexcept = default;
    explicit TaskMem(T* p) noexcept : fPtr(p) {}
    TaskMem(const TaskMem&) = delete;
    TaskMem& operator=(const TaskMem&) = delete;
    TaskMem(TaskMem&& other) noexcept : fPtr(std::exchange(other.fPtr, nullptr)) {}
    TaskMem& operator=(TaskMem&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fPtr = std::exchange(other.fPtr, nullptr);
        }
        return *this;
    }
    ~TaskMem() { Reset(); }

    T* Get() const noexcept { return fPtr; }
    explicit operator bool() const noexcept { return fPtr != nullptr; }
    T** Put() noexcept
    {
        Reset();
        return &fPtr;
    }
    [[nodiscard]] T* Detach() noexcept { return std::exchange(fPtr, nullptr); }
    void Reset() noexcept
    {
        if (T* p = std::exchange(fPtr, nullptr))
            CoTaskMemFree(const_cast<void*>(static_cast<const void*>(p)));
    }

private:
    T* fPtr = nullptr;
};

// A task-memory string (SHGetNameFromIDList, IShellItem::GetDisplayName, StringFromCLSID …).
class TaskString : public TaskMem<wchar_t> {
public:
    using TaskMem<wchar_t>::TaskMem;
    std::wstring Str() const { return Get() ? std::wstring(Get()) : std::wstring(); }
};

// The text of a STRRET (as IShellFolder::GetDisplayNameOf returns it); frees any memory it holds.
// Empty when the conversion fails.
std::wstring StrRetToString(STRRET& strret, PCUITEMID_CHILD pidl = nullptr);

} // namespace platform
