#pragma once
// The COM smart pointer of the pack. Unlike the MinGW ComPtr, Attach takes over the caller's reference
// without adding one, and refuses the pointer it already holds.

#include <unknwn.h>

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace platform {

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Shares the object: adds a reference.
    ComPtr(T* p) noexcept : fPtr(p) { AddRefIf(); }
    ComPtr(const ComPtr& other) noexcept : fPtr(other.fPtr) { AddRefIf(); }
    ComPtr(ComPtr&& other) noexcept : fPtr(std::exchange(other.fPtr, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& other) noexcept : fPtr(other.Get()) { AddRefIf(); }
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(fPtr, other.fPtr);
        return *this;
    }

    // Takes over a reference the caller owns.
    static ComPtr Adopt(T* p) noexcept
    {
        ComPtr result;
        result.fPtr = p;
        return result;
    }
    // Takes over the caller's reference to `p`. Attaching the pointer already held is an error
    // (std::invalid_argument, nothing changes, the caller keeps its reference): releasing first would free an
    // object the caller may not own, and keeping it would leak the reference the caller handed over.
    void Attach(T* p)
    {
        if (p && p == fPtr)
            throw std::invalid_argument("ComPtr::Attach: the pointer is already held");
        Reset();
        fPtr = p;
    }
    [[nodiscard]] T* Detach() noexcept { return std::exchange(fPtr, nullptr); }

    void Reset() noexcept
    {
        if (T* p = std::exchange(fPtr, nullptr))
            p->Release();
    }

    T* Get() const noexcept { return fPtr; }
    T* operator->() const noexcept { return fPtr; }
    explicit operator bool() const noexcept { return fPtr != nullptr; }

    // For out parameters: releases what is held and hands out the slot.
    T** Put() noexcept
    {
        Reset();
        return &fPtr;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

    // QueryInterface; an empty pointer when the object does not support U.
    template <class U>
    ComPtr<U> As() const noexcept
    {
        ComPtr<U> result;
        if (fPtr)
            fPtr->QueryInterface(__uuidof(U), result.PutVoid());
        return result;
    }
    template <class U>
    HRESULT As(ComPtr<U>& out) const noexcept
    {
        if (!fPtr) {
            out.Reset();
            return E_POINTER;
        }
        return fPtr->QueryInterface(__uuidof(U), out.PutVoid());
    }

    // Hands a new reference to a caller's out parameter.
    HRESULT CopyTo(T** out) const noexcept
    {
        if (!out)
            return E_POINTER;
        *out = fPtr;
        AddRefIf();
        return S_OK;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.fPtr == b.fPtr; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.fPtr == nullptr; }

private:
    void AddRefIf() const noexcept
    {
        if (fPtr)
            fPtr->AddRef();
    }

    T* fPtr = nullptr;
};

// Whether two pointers refer to the same COM object (compared through their IUnknown identity).
bool SameObject(IUnknown* a, IUnknown* b) noexcept;

} // namespace platform
