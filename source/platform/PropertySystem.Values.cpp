// Conversions and comparison of PROPVARIANT values. The platform's functions answer where they work; where
// they are missing, fail, or must not be called (WineStubs.h), the pack's own conversions keep the contracts
// of VariantToPropVariant, PropVariantToVariant, PropVariantChangeType and PropVariantCompareEx for the
// value types the shell's properties use.

#include "platform/Guids.h"
#include "platform/Variant.h"
#include "platform/PropertySystem.h"
#include "platform/WineStubs.h"

#include <propvarutil.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Returns null where the export is missing or must not be called, and callers take null as the
// signal to use their own conversion. GetModuleHandleW adds no reference to the DLL, so there is
// nothing to release. The callers below keep the result in a function-local static, so the lookup
// runs once per export.
template <class F>
F PropsysFunction(const char* name) noexcept
{
    if (!IsCallableExport(L"propsys.dll", name))
        return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"propsys.dll"), name)));
}

// Types whose value lives in the 8 bytes of the union in both VARIANT and PROPVARIANT.
bool IsPlainScalar(VARTYPE vt) noexcept
{
    // VT_DECIMAL is absent because it also fills the bytes between the tag and the union; strings
    // and interfaces are absent because a bitwise copy would leave two owners of one pointer.
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BOOL: case VT_ERROR:
        return true;
    default:
        return false;
    }
}

bool IsArrayOfPlainValues(VARTYPE vt) noexcept
{
    // A by-reference array belongs to somebody else, so it is refused here. Masking leaves the
    // element type: VT_ARRAY | VT_BSTR (0x2008) gives VT_BSTR (8), while an array of VT_VARIANT
    // matches none of the accepted elements.
    if (!(vt & VT_ARRAY) || (vt & VT_BYREF))
        return false;
    VARTYPE element = vt & VT_TYPEMASK;
    return (IsPlainScalar(element) && element != VT_EMPTY && element != VT_NULL) || element == VT_BSTR ||
           element == VT_DECIMAL;
}

// Expects `dst` to be initialised already: the tag is written only once the value is in place, so
// a failure leaves the tag as the caller set it.
HRESULT StandInVariantToPropVariant(const VARIANT& src, PROPVARIANT* dst)
{
    if (IsPlainScalar(src.vt)) {
        dst->vt = src.vt;
        // Copying the full 8 bytes serves every plain type without a case for each one; narrow
        // types simply carry their unused upper bytes along.
        dst->uhVal.QuadPart = src.ullVal;
        return S_OK;
    }
    switch (src.vt) {
    case VT_DECIMAL:
        // A DECIMAL is 16 bytes and starts at the tag itself, with scale, sign and high part lying
        // before the union. Copying the union alone would lose them.
        std::memcpy(static_cast<void*>(dst), &src, sizeof(DECIMAL));
        dst->vt = VT_DECIMAL;
        return S_OK;
    case VT_BSTR:
        // Copying by byte length keeps embedded nulls and odd-sized binary strings intact. A null
        // source has length 0 and is not reported as out of memory, whatever the allocation
        // returns.
        dst->bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src.bstrVal), SysStringByteLen(src.bstrVal));
        if (!dst->bstrVal && src.bstrVal)
            return E_OUTOFMEMORY;
        dst->vt = VT_BSTR;
        return S_OK;
    default:
        break;
    }
    if (IsArrayOfPlainValues(src.vt)) {
        if (!src.parray)
            return E_INVALIDARG;
        // SafeArrayCopy also duplicates BSTR elements, so source and copy can be cleared
        // independently.
        HRESULT hr = SafeArrayCopy(src.parray, &dst->parray);
        if (SUCCEEDED(hr))
            dst->vt = src.vt;
        return hr;
    }
    // Interfaces, references, records and arrays of variants are not property values.
    return DISP_E_BADVARTYPE;
}

// A null text becomes an empty BSTR, so a successful result holds a string that is not null.
HRESULT StringToVariant(const wchar_t* text, VARIANT* dst)
{
    dst->bstrVal = SysAllocString(text ? text : L"");
    if (!dst->bstrVal)
        return E_OUTOFMEMORY;
    dst->vt = VT_BSTR;
    return S_OK;
}

std::wstring AnsiToWide(const char* text)
{
    if (!text)
        return {};
    // With a length of -1 the count includes the terminator: "abc" gives 4. The terminator is
    // written into the string as well and popped at the end, leaving 3 characters. A failed call
    // gives 0 and an empty result.
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring result(length > 0 ? length : 0, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text, -1, result.data(), length);
    if (!result.empty())
        result.pop_back();
    return result;
}

HRESULT StandInPropVariantToVariant(const PROPVARIANT& src, VARIANT* dst)
{
    // For these types both structures have the same tag and layout, so a single copy routine
    // serves both directions through the casts.
    if (IsPlainScalar(src.vt) || src.vt == VT_DECIMAL || src.vt == VT_BSTR || IsArrayOfPlainValues(src.vt))
        return StandInVariantToPropVariant(reinterpret_cast<const VARIANT&>(src), reinterpret_cast<PROPVARIANT*>(dst));
    switch (src.vt) {
    case VT_LPWSTR:
        return StringToVariant(src.pwszVal, dst);
    case VT_LPSTR:
        return StringToVariant(AnsiToWide(src.pszVal).c_str(), dst);
    case VT_CLSID:
        return src.puuid ? StringToVariant(GuidToString(*src.puuid).c_str(), dst) : E_INVALIDARG;
    // There is no direct call from FILETIME to a variant date, so the value passes through
    // SYSTEMTIME. A time that either step cannot represent is reported as an overflow.
    case VT_FILETIME: {
        SYSTEMTIME st{};
        DOUBLE date = 0;
        if (!FileTimeToSystemTime(&src.filetime, &st) || !SystemTimeToVariantTime(&st, &date))
            return DISP_E_OVERFLOW;
        dst->vt = VT_DATE;
        dst->date = date;
        return S_OK;
    }
    case VT_VECTOR | VT_LPWSTR: {
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, src.calpwstr.cElems);
        if (!array)
            return E_OUTOFMEMORY;
        for (LONG i = 0; i < static_cast<LONG>(src.calpwstr.cElems); ++i) {
            BSTR item = SysAllocString(src.calpwstr.pElems[i] ? src.calpwstr.pElems[i] : L"");
            // SafeArrayPutElement stores its own copy of the BSTR, so `item` must be freed on
            // every pass, whether or not the call succeeded. SysFreeString accepts the null left
            // by a failed allocation.
            HRESULT hr = item ? SafeArrayPutElement(array, &i, item) : E_OUTOFMEMORY;
            SysFreeString(item);
            if (FAILED(hr)) {
                // Destroying the array also frees the strings stored so far; `dst` has not been
                // touched yet.
                SafeArrayDestroy(array);
                return hr;
            }
        }
        dst->vt = VT_ARRAY | VT_BSTR;
        dst->parray = array;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH:
        dst->vt = src.vt;
        // The interface is shared, not cloned. The added reference belongs to `dst` and is
        // released when the variant is cleared.
        dst->punkVal = src.punkVal;
        if (dst->punkVal)
            dst->punkVal->AddRef();
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}

HRESULT SetText(PROPVARIANT* dst, const std::wstring& text)
{
    // The size includes the terminator: "ab" takes 3 characters, 6 bytes. The memory must come
    // from CoTaskMemAlloc because PropVariantClear frees a VT_LPWSTR with CoTaskMemFree.
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), bytes);
    dst->vt = VT_LPWSTR;
    dst->pwszVal = copy;
    return S_OK;
}

HRESULT StandInChangeType(const PROPVARIANT& src, VARTYPE vt, PROPVARIANT* dst)
{
    if (src.vt == vt)
        return PropVariantCopy(dst, &src);
    // These sources have no usable text conversion in oleaut32 or need a particular text form.
    // Source types not listed leave the switch and take the general route below.
    if (vt == VT_LPWSTR) {
        switch (src.vt) {
        case VT_LPSTR:
            return SetText(dst, AnsiToWide(src.pszVal));
        case VT_BSTR:
            // The temporary string lives until SetText has returned. Passing it as a C string ends
            // the text at the first embedded null.
            return SetText(dst, src.bstrVal ? std::wstring(src.bstrVal, SysStringLen(src.bstrVal)).c_str() : L"");
        case VT_CLSID:
            return src.puuid ? SetText(dst, GuidToString(*src.puuid)) : E_INVALIDARG;
        case VT_FILETIME: {
            // The canonical text form PropVariantChangeType gives dates: "yyyy/mm/dd:hh:mm:ss.fff".
            SYSTEMTIME st{};
            if (!FileTimeToSystemTime(&src.filetime, &st))
                return DISP_E_OVERFLOW;
            wchar_t text[64];
            std::swprintf(text, 64, L"%04u/%02u/%02u:%02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour,
                          st.wMinute, st.wSecond, st.wMilliseconds);
            return SetText(dst, text);
        }
        case VT_VECTOR | VT_LPWSTR: {
            std::wstring joined;
            // A null element still gets its separator, so "a", null, "b" becomes "a; ; b".
            for (ULONG i = 0; i < src.calpwstr.cElems; ++i) {
                if (i > 0)
                    joined += L"; ";
                if (src.calpwstr.pElems[i])
                    joined += src.calpwstr.pElems[i];
            }
            return SetText(dst, joined);
        }
        default:
            break;
        }
    }
    // This direct case also ends the recursion at the bottom of this function, which hands a
    // VT_DATE back in to reach VT_FILETIME.
    if (vt == VT_FILETIME && src.vt == VT_DATE) {
        SYSTEMTIME st{};
        if (!VariantTimeToSystemTime(src.date, &st) || !SystemTimeToFileTime(&st, &dst->filetime))
            return DISP_E_OVERFLOW;
        dst->vt = VT_FILETIME;
        return S_OK;
    }
    // Everything else through oleaut32's conversions, which work on every platform.
    OwnedVariant from, to;
    HRESULT hr = StandInPropVariantToVariant(src, from.Put());
    if (FAILED(hr))
        return hr;
    // oleaut32 knows neither VT_LPWSTR nor VT_FILETIME, so those targets go through VT_BSTR and
    // VT_DATE and are finished below. A VT_I4 of 5 wanted as VT_LPWSTR becomes the BSTR "5", which
    // SetText then copies. VARIANT_ALPHABOOL makes booleans come out as words instead of -1 and 0.
    VARTYPE through = vt == VT_LPWSTR ? VARTYPE(VT_BSTR) : vt == VT_FILETIME ? VARTYPE(VT_DATE) : vt;
    hr = VariantChangeTypeEx(to.Put(), &from.Value(), LOCALE_USER_DEFAULT, VARIANT_ALPHABOOL, through);
    if (FAILED(hr))
        return hr;
    if (vt == VT_LPWSTR)
        return SetText(dst, to.Value().bstrVal ? to.Value().bstrVal : L"");
    if (vt == VT_FILETIME) {
        // `date` holds a plain number and owns nothing, so it needs no clearing.
        PROPVARIANT date;
        PropVariantInit(&date);
        date.vt = VT_DATE;
        date.date = to.Value().date;
        return StandInChangeType(date, VT_FILETIME, dst);
    }
    return StandInVariantToPropVariant(to.Value(), dst);
}

bool IsEmptyOrNull(const PROPVARIANT& v) noexcept { return v.vt == VT_EMPTY || v.vt == VT_NULL; }

// Currency is left out because its integer is scaled by 10000, so 1.00 is stored as 10000 and
// would compare wrongly with a plain 1. Booleans do count as numbers.
bool IsNumber(VARTYPE vt) noexcept
{
    return IsPlainScalar(vt) && vt != VT_EMPTY && vt != VT_NULL && vt != VT_DATE && vt != VT_ERROR && vt != VT_CY;
}

// One common scale lets signed and unsigned types meet: a VT_I4 of -1 sorts below a VT_UI4 of 1.
// VARIANT_TRUE is stored as -1 and is mapped to 1 here, so that true sorts after false.
long double NumberOf(const PROPVARIANT& v) noexcept
{
    switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I4: case VT_INT: return v.lVal;
    case VT_UI4: case VT_UINT: return v.ulVal;
    case VT_I8: return static_cast<long double>(v.hVal.QuadPart);
    case VT_UI8: return static_cast<long double>(v.uhVal.QuadPart);
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_BOOL: return v.boolVal ? 1 : 0;
    default: return 0;
    }
}

// Needs nothing but operator<, which lets it serve numbers, booleans and strings. Values that are
// unordered, such as a NaN against a number, come out as 0.
template <class T>
int Order(T a, T b) noexcept
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// Goes through the public conversion, so the platform's text form is used where that export works,
// even when the comparison itself is done here.
bool TextOf(const PROPVARIANT& v, std::wstring& text)
{
    OwnedPropVariant converted;
    if (FAILED(ChangePropVariantType(v, VT_LPWSTR, converted.Put())) || converted.Get().vt != VT_LPWSTR)
        return false;
    text = converted.Get().pwszVal ? converted.Get().pwszVal : L"";
    return true;
}

int CompareTexts(const std::wstring& a, const std::wstring& b)
{
    // The call returns 1, 2 or 3 and 0 on failure, so subtracting CSTR_EQUAL (2) gives -1, 0 or 1.
    // A failure falls back to an ordinal comparison, which does regard case.
    int result = CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()),
                                 b.c_str(), static_cast<int>(b.size()), nullptr, nullptr, 0);
    return result == 0 ? Order(a, b) : result - CSTR_EQUAL;
}

int StandInCompare(const PROPVARIANT& a, const PROPVARIANT& b)
{
    // Empty and null count as the same thing: two of them give 0, and one against a real value
    // gives Order(false, true), which is -1.
    if (IsEmptyOrNull(a) || IsEmptyOrNull(b))
        return Order(!IsEmptyOrNull(a), !IsEmptyOrNull(b));
    if (IsNumber(a.vt) && IsNumber(b.vt))
        return Order(NumberOf(a), NumberOf(b));
    if (a.vt == b.vt) {
        switch (a.vt) {
        case VT_FILETIME:
            return CompareFileTime(&a.filetime, &b.filetime);
        case VT_DATE:
            return Order(a.date, b.date);
        case VT_CY:
            return Order(a.cyVal.int64, b.cyVal.int64);
        case VT_CLSID:
            // memcmp promises only a sign, so Order reduces it to -1, 0 or 1. A null pointer on
            // either side leaves the choice to the general route below.
            if (a.puuid && b.puuid)
                return Order(std::memcmp(a.puuid, b.puuid, sizeof(GUID)), 0);
            break;
        default:
            break;
        }
    }
    // Different types: the second value in the type of the first, as PropVariantCompareEx does.
    OwnedPropVariant converted;
    // Text on the left skips this step and is compared as text. Otherwise a VT_I4 of 5 against the
    // string "7" converts the string to 7 and gives -1. The recursion stops after one step because
    // the converted value has the type of `a`; the last condition keeps values that already share
    // a type from coming back here endlessly.
    if (!(a.vt == VT_LPWSTR || a.vt == VT_BSTR || a.vt == VT_LPSTR) &&
        SUCCEEDED(ChangePropVariantType(b, a.vt, converted.Put())) && converted.Get().vt == a.vt &&
        a.vt != b.vt)
        return StandInCompare(a, converted.Get());
    std::wstring ta, tb;
    if (TextOf(a, ta) && TextOf(b, tb))
        return CompareTexts(ta, tb);
    // Values without a text form still need a stable order for sorting, so their type numbers
    // decide.
    return Order(a.vt, b.vt);
}

} // namespace

HRESULT ConvertVariantToPropVariant(const VARIANT& src, PROPVARIANT* dst)
{
    if (!dst)
        return E_POINTER;
    PropVariantInit(dst);
    using Fn = HRESULT(WINAPI*)(REFVARIANT, PROPVARIANT*);
    static const Fn convert = PropsysFunction<Fn>("VariantToPropVariant");
    HRESULT hr = convert ? convert(src, dst) : StandInVariantToPropVariant(src, dst);
    if (FAILED(hr))
        PropVariantInit(dst);
    return hr;
}

HRESULT ConvertPropVariantToVariant(const PROPVARIANT& src, VARIANT* dst)
{
    if (!dst)
        return E_POINTER;
    VariantInit(dst);
    using Fn = HRESULT(WINAPI*)(REFPROPVARIANT, VARIANT*);
    static const Fn convert = PropsysFunction<Fn>("PropVariantToVariant");
    HRESULT hr = convert ? convert(src, dst) : StandInPropVariantToVariant(src, dst);
    if (FAILED(hr))
        VariantInit(dst);
    return hr;
}

HRESULT ChangePropVariantType(const PROPVARIANT& src, VARTYPE vt, PROPVARIANT* dst)
{
    if (!dst)
        return E_POINTER;
    PropVariantInit(dst);
    using Fn = HRESULT(WINAPI*)(PROPVARIANT*, REFPROPVARIANT, PROPVAR_CHANGE_FLAGS, VARTYPE);
    static const Fn change = PropsysFunction<Fn>("PropVariantChangeType");
    if (change && SUCCEEDED(change(dst, src, PVCHF_DEFAULT, vt)))
        return S_OK;
    PropVariantInit(dst);
    HRESULT hr = StandInChangeType(src, vt, dst);
    if (FAILED(hr)) {
        PropVariantClear(dst);
        PropVariantInit(dst);
    }
    return hr;
}

int ComparePropVariants(const PROPVARIANT& a, const PROPVARIANT& b)
{
    using Fn = INT(WINAPI*)(REFPROPVARIANT, REFPROPVARIANT, PROPVAR_COMPARE_UNIT, PROPVAR_COMPARE_FLAGS);
    static const Fn compare = PropsysFunction<Fn>("PropVariantCompareEx");
    if (compare)
        return compare(a, b, PVCU_DEFAULT, PVCF_DEFAULT);
    return StandInCompare(a, b);
}

} // namespace platform
