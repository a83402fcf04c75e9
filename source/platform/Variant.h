#pragma once
// Owners of the system's tagged values: OwnedVariant for an automation VARIANT, OwnedPropVariant for a
// PROPVARIANT. Copies are deep (VariantCopy / PropVariantCopy) and the value is cleared on destruction.

#include <windows.h>
#include <oleauto.h>
#include <propidl.h>

#include <utility>

namespace platform {

class OwnedVariant {
public:
    OwnedVariant() noexcept { VariantInit(&fValue); }
    // A deep copy of `value`; a value that cannot be copied gives VT_EMPTY.
    explicit OwnedVariant(const VARIANT& value) noexcept : OwnedVariant() { Assign(value); }
    OwnedVariant(const OwnedVariant& other) noexcept : OwnedVariant() { Assign(other.fValue); }
    OwnedVariant(OwnedVariant&& other) noexcept : OwnedVariant() { std::swap(fValue, other.fValue); }
    OwnedVariant& operator=(OwnedVariant other) noexcept
    {
        std::swap(fValue, other.fValue);
        return *this;
    }
    ~OwnedVariant() { VariantClear(&fValue); }

    static OwnedVariant Null() noexcept
    {
        OwnedVariant v;
        v.fValue.vt = VT_NULL;
        return v;
    }
    static OwnedVariant FromString(const wchar_t* text, UINT length) noexcept
    {
        OwnedVariant v;
        if (BSTR b = SysAllocStringLen(text, length)) {
            v.fValue.vt = VT_BSTR;
            v.fValue.bstrVal = b;
        }
        return v;
    }

    const VARIANT& Value() const noexcept { return fValue; }
    VARIANT& Value() noexcept { return fValue; }
    // For out parameters: clears the value and hands out the slot.
    VARIANT* Put() noexcept
    {
        VariantClear(&fValue);
        return &fValue;
    }
    VARTYPE Type() const noexcept { return fValue.vt; }
    bool IsEmpty() const noexcept { return fValue.vt == VT_EMPTY; }
    bool IsNull() const noexcept { return fValue.vt == VT_NULL; }
    bool IsEmptyOrNull() const noexcept { return IsEmpty() || IsNull(); }

private:
    void Assign(const VARIANT& value) noexcept
    {
        if (FAILED(VariantCopy(&fValue, const_cast<VARIANT*>(&value))))
            VariantInit(&fValue);
    }
    VARIANT fValue;
};

class OwnedPropVariant {
public:
    OwnedPropVariant() noexcept { PropVariantInit(&fValue); }
    // A deep copy of `value`; a value that cannot be copied gives VT_EMPTY.
    explicit OwnedPropVariant(const PROPVARIANT& value) noexcept : OwnedPropVariant() { Assign(value); }
    OwnedPropVariant(const OwnedPropVariant& other) noexcept : OwnedPropVariant() { Assign(other.fValue); }
    OwnedPropVariant(OwnedPropVariant&& other) noexcept : OwnedPropVariant() { std::swap(fValue, other.fValue); }
    OwnedPropVariant& operator=(OwnedPropVariant other) noexcept
    {
        std::swap(fValue, other.fValue);
        return *this;
    }
    ~OwnedPropVariant() { PropVariantClear(&fValue); }

    // Takes over a value the caller owns and leaves VT_EMPTY in its place.
    static OwnedPropVariant Adopt(PROPVARIANT& value) noexcept
    {
        OwnedPropVariant result;
        std::swap(result.fValue, value);
        PropVariantInit(&value);
        return result;
    }

    const PROPVARIANT& Get() const noexcept { return fValue; }
    PROPVARIANT& Get() noexcept { return fValue; }
    PROPVARIANT* Put() noexcept
    {
        PropVariantClear(&fValue);
        return &fValue;
    }
    VARTYPE Type() const noexcept { return fValue.vt; }

private:
    void Assign(const PROPVARIANT& value) noexcept
    {
        if (FAILED(PropVariantCopy(&fValue, &value)))
            PropVariantInit(&fValue);
    }
    PROPVARIANT fValue;
};

} // namespace platform
