#pragma once
// The one reference-counting base for the pack's COM objects. List the interfaces the object answers;
// QueryInterface finds them by their __uuidof; base interfaces of the listed ones and delegated interfaces
// are answered by overriding QueryOther.

#include "platform/ComPtr.h"

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == __uuidof(IUnknown))
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        else if (!Find<First, Rest...>(riid, ppv))
            *ppv = QueryOther(riid);
        if (!*ppv)
            return E_NOINTERFACE;
        static_cast<IUnknown*>(*ppv)->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++fRefCount; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG count = --fRefCount;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    virtual ~ComObject() = default;
    // Answers interfaces beyond the listed ones (base interfaces, delegation); null when not supported.
    // The caller adds the reference.
    virtual void* QueryOther(REFIID) { return nullptr; }
    ULONG RefCount() const noexcept { return fRefCount.load(); }

private:
    template <class I, class... More>
    bool Find(REFIID riid, void** ppv)
    {
        if (riid == __uuidof(I)) {
            *ppv = static_cast<I*>(this);
            return true;
        }
        if constexpr (sizeof...(More) > 0)
            return Find<More...>(riid, ppv);
        return false;
    }

    std::atomic<ULONG> fRefCount{1};
};

// Runs the body of a COM method of this layer and answers what leaves it as an HRESULT: the body's own result
// (S_OK for a body that returns nothing), E_OUTOFMEMORY for std::bad_alloc, E_UNEXPECTED for anything else.
// Below the class library only the standard library raises; the pack's layers above use
// navora::ComBoundary, which knows their exceptions too.
template <class TBody>
HRESULT StandardComBoundary(TBody&& pBody) noexcept
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<TBody&>>) {
            pBody();
            return S_OK;
        } else {
            return pBody();
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Creates a COM object whose single reference the returned pointer owns.
template <class T, class I = T, class... Args>
ComPtr<I> MakeCom(Args&&... args)
{
    return ComPtr<I>::Adopt(static_cast<I*>(new T(std::forward<Args>(args)...)));
}

} // namespace platform
