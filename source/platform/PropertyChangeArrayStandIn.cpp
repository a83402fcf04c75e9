/*
 * Builds an in-memory IPropertyChangeArray from pairs of key and value.
 * CreateSetPropertyChangeArray wraps each pair in a SetPropertyChange and appends it to a
 * SetPropertyChangeArray, whose vector holds the changes in the order given. The array reaches its
 * elements only through IPropertyChange, so changes that callers insert later need not be of the
 * class defined here. The vector is not locked, so callers must not change one array from several
 * threads at once.
 */
#include "platform/PropertyChangeArrayStandIn.h"

#include "platform/ComObject.h"
#include "platform/Variant.h"

namespace platform {

namespace {

class SetPropertyChange : public ComObject<IPropertyChange> {
public:
    SetPropertyChange(const PROPERTYKEY& pKey, const PROPVARIANT& pValue) : fKey(pKey), fValue(pValue) {}

    HRESULT STDMETHODCALLTYPE SetPropertyKey(REFPROPERTYKEY key) override
    {
        fKey = key;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyKey(PROPERTYKEY* pkey) override
    {
        if (!pkey)
            return E_POINTER;
        *pkey = fKey;
        return S_OK;
    }
    // The current value, the first argument, is ignored because a set change replaces it outright.
    // The copy belongs to the caller. PropVariantCopy overwrites the output without freeing it, so
    // it must not hold a value that still needs clearing.
    HRESULT STDMETHODCALLTYPE ApplyToPropVariant(REFPROPVARIANT, PROPVARIANT* ppropvarOut) override
    {
        if (!ppropvarOut)
            return E_POINTER;
        return PropVariantCopy(ppropvarOut, &fValue.Get());
    }

protected:
    void* QueryOther(REFIID riid) override
    {
        // IPropertyChange derives from IObjectWithPropertyKey, so a caller may ask for that base
        // by its own identifier.
        return riid == __uuidof(IObjectWithPropertyKey) ? static_cast<IObjectWithPropertyKey*>(this) : nullptr;
    }

private:
    PROPERTYKEY fKey;
    OwnedPropVariant fValue;
};

class SetPropertyChangeArray : public ComObject<IPropertyChangeArray> {
public:
    HRESULT STDMETHODCALLTYPE GetCount(UINT* pcOperations) override
    {
        if (!pcOperations)
            return E_POINTER;
        *pcOperations = static_cast<UINT>(fChanges.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(UINT iIndex, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iIndex >= fChanges.size())
            return E_INVALIDARG;
        return fChanges[iIndex]->QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE InsertAt(UINT iIndex, IPropertyChange* ppropChange) override
    {
        // An index equal to the count is valid and inserts at the end: with three changes, 3
        // appends and 4 is refused.
        if (!ppropChange || iIndex > fChanges.size())
            return E_INVALIDARG;
        fChanges.insert(fChanges.begin() + iIndex, ComPtr<IPropertyChange>(ppropChange));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Append(IPropertyChange* ppropChange) override
    {
        if (!ppropChange)
            return E_INVALIDARG;
        fChanges.emplace_back(ppropChange);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AppendOrReplace(IPropertyChange* ppropChange) override
    {
        if (!ppropChange)
            return E_INVALIDARG;
        PROPERTYKEY key{};
        HRESULT hr = ppropChange->GetPropertyKey(&key);
        if (FAILED(hr))
            return hr;
        for (ComPtr<IPropertyChange>& change : fChanges) {
            PROPERTYKEY existing{};
            // A change that cannot report its key counts as no match. Only the first match is
            // replaced, and the new change takes over its position.
            if (SUCCEEDED(change->GetPropertyKey(&existing)) && IsEqualPropertyKey(existing, key)) {
                change = ComPtr<IPropertyChange>(ppropChange);
                return S_OK;
            }
        }
        return Append(ppropChange);
    }
    HRESULT STDMETHODCALLTYPE RemoveAt(UINT iIndex) override
    {
        if (iIndex >= fChanges.size())
            return E_INVALIDARG;
        fChanges.erase(fChanges.begin() + iIndex);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsKeyInArray(REFPROPERTYKEY key) override
    {
        for (ComPtr<IPropertyChange>& change : fChanges) {
            PROPERTYKEY existing{};
            if (SUCCEEDED(change->GetPropertyKey(&existing)) && IsEqualPropertyKey(existing, key))
                return S_OK;
        }
        return S_FALSE;
    }

private:
    std::vector<ComPtr<IPropertyChange>> fChanges;
};

} // namespace

ComPtr<IPropertyChangeArray> CreateSetPropertyChangeArray(const std::vector<std::pair<PROPERTYKEY, PROPVARIANT>>& pChanges)
{
    ComPtr<IPropertyChangeArray> array = MakeCom<SetPropertyChangeArray, IPropertyChangeArray>();
    // Append is used rather than AppendOrReplace, so a key listed twice yields two changes.
    for (const auto& [key, value] : pChanges)
        array->Append(MakeCom<SetPropertyChange, IPropertyChange>(key, value).Get());
    return array;
}

} // namespace platform
