// Property values of an item: read through the shell item's property store, and where the shell has none,
// from the file system (platform/PropertyValuesStandIn.h); their display texts; and writing a property.

#include "classlib/Exceptions.h"
#include "platform/Variant.h"
#include "platform/PropertySystem.h"
#include "platform/PropertyValuesStandIn.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"

#include <propsys.h>
#include <shobjidl.h>

#include <cstdint>
#include <limits>

namespace navora {

using platform::ComPtr;

namespace {

// Fills the list and path for every key, but the names, the link target and the folder flag only
// for keys that use them, so a read does not pay for shell queries it has no use for.
platform::ItemForProperties StandInItem(IItemIdList* pItem, const TShellColumnId& pKey)
{
    platform::ItemForProperties item;
    item.Pidl = pItem->WindowsPointer();
    item.Path = pItem->Path();
    if (pKey == TShellColumns::Name())
        item.DisplayName = pItem->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
    else if (pKey == TShellColumns::Path())
        item.ParsingName = pItem->DisplayName(TItemIdListDisplayNameFormat::dnfAbsoluteParsing);
    else if (pKey == TShellColumns::ShortcutTarget() && pItem->HasAttributes(SFGAO_LINK)) {
        IItemIdListPtr target = pItem->LinkTarget();
        // LinkTarget returns the item itself when nothing was resolved, and an item must not be
        // reported as its own target.
        if (target && target.Get() != pItem)
            item.LinkTargetPath = target->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical);
    }
    if (pKey != TShellColumns::Name() && pKey != TShellColumns::Path())
        item.IsFolder = pItem->IsFolder();
    return item;
}

// Writes the file times and attributes of a file-system item where the shell offers no writable property
// store; keeps the contract of a read-write store for these keys (the value is UTC after conversion).
bool WriteStandInProperty(const std::wstring& pPath, const TShellColumnId& pKey, const PROPVARIANT& pValue)
{
    // False means that this route does not handle the item or key, and the caller then raises the
    // shell's own error. Once a key is accepted, failures are raised from here with the path.
    if (pPath.empty())
        return false;
    if (pKey == TShellColumns::Attributes()) {
        platform::OwnedPropVariant number;
        // The value is converted first because ulVal may be read only from a VT_UI4 variant.
        if (FAILED(platform::ChangePropVariantType(pValue, VT_UI4, number.Put())))
            RaiseHResultCode(DISP_E_TYPEMISMATCH, pPath);
        if (!SetFileAttributesW(pPath.c_str(), number.Get().ulVal))
            RaiseLastWin32(pPath);
        return true;
    }
    bool write = pKey == TShellColumns::WriteTime(), create = pKey == TShellColumns::CreateTime(),
         access = pKey == TShellColumns::AccessTime();
    if (!write && !create && !access)
        return false;
    // SetPropertyValue has already turned VT_DATE into VT_FILETIME, so another type here is no
    // date at all.
    if (pValue.vt != VT_FILETIME)
        RaiseHResultCode(DISP_E_TYPEMISMATCH, pPath);
    // Write access to the attributes is enough for setting times and does not ask for the file's
    // data. FILE_FLAG_BACKUP_SEMANTICS is needed for CreateFileW to open a folder.
    platform::UniqueHandle file(CreateFileW(pPath.c_str(), FILE_WRITE_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file)
        RaiseLastWin32(pPath);
    // A null pointer leaves that time unchanged, so only the time named by the key is written.
    if (!SetFileTime(file.Get(), create ? &pValue.filetime : nullptr, access ? &pValue.filetime : nullptr,
                     write ? &pValue.filetime : nullptr))
        RaiseLastWin32(pPath);
    return true;
}

} // namespace

// Asks the shell item first and the file system second. An invalid key, an invalid item or a
// property that neither source has gives an empty value, not an exception of its own.
TShellPropertyValue STDMETHODCALLTYPE TKivItemIdList::GetPropertyValue(const TShellColumnId& pShellColumnId)
{
    if (!pShellColumnId.IsValid() || IsInvalid())
        return {};
    ComPtr<IShellItem2> item;
    if (ComPtr<IShellItem> shellItem = ShellItem())
        shellItem.As(item);
    PROPVARIANT value;
    PropVariantInit(&value);
    // Success ends the search even if the shell delivers an empty value; the second source is used
    // only when the call fails or there is no IShellItem2. Adopt takes over the variant, so it
    // must not be cleared afterwards.
    if (item && SUCCEEDED(item->GetProperty(pShellColumnId.Column, &value)))
        return TShellPropertyValue::Adopt(value);
    PropVariantClear(&value);
    if (!platform::IsStandInProperty(pShellColumnId.Column))
        return {};
    if (FAILED(platform::ReadStandInProperty(StandInItem(this, pShellColumnId), pShellColumnId.Column, &value)))
        return {};
    return TShellPropertyValue::Adopt(value);
}

// Joins the texts of the columns in the given order, one per line. Columns without a value or text
// are left out and cause no blank line. With pFirstOnly the first text found is returned and later
// columns are not read.
std::wstring STDMETHODCALLTYPE TKivItemIdList::GetShellInformation(const std::vector<TShellColumnId>& pSHColumns,
                                                                   bool pFirstOnly)
{
    std::wstring result;
    for (const TShellColumnId& column : pSHColumns) {
        // The UI status is answered through the state property, and the value and its formatting
        // both use the replaced key.
        TShellColumnId key = column == TShellColumns::StorageProviderUIStatus() ? TShellColumns::StorageProviderState()
                                                                                 : column;
        std::wstring text;
        try {
            TShellPropertyValue value = GetPropertyValue(key);
            if (value.IsEmpty() || value.IsNull())
                continue;
            // File sizes are always shown in KB, so their unit does not change with the magnitude.
            DWORD flags = PDFF_DEFAULT | (key == TShellColumns::Size() ? PDFF_ALWAYSKB : 0);
            text = platform::FormatPropertyForDisplay(key.Column, value.PropVariant(), flags);
            if (text.empty())
                text = value.ToString();
        } catch (const classlib::EOSError&) {
            continue; // errors the system raised for this key
        }
        if (text.empty())
            continue;
        if (pFirstOnly)
            return text;
        if (!result.empty())
            result += L"\r\n";
        result += text;
    }
    return result;
}

// Writes through the shell's property store and turns to the file system only if the shell does
// not implement one. Failures are raised as exceptions, so a normal return means that the value
// was written.
void STDMETHODCALLTYPE TKivItemIdList::SetPropertyValue(const TShellColumnId& pKey, const TShellPropertyValue& pValue)
{
    ComPtr<IShellItem2> item;
    if (ComPtr<IShellItem> shellItem = ShellItem())
        shellItem.As(item);
    if (!item)
        RaiseHResultCode(E_NOINTERFACE, static_cast<IHasDebugInfo*>(this));
    // Dates are given in local time; the store keeps UTC file times.
    platform::OwnedPropVariant value(pValue.PropVariant());
    if (value.Type() == VT_DATE) {
        double utc = pValue.ToFileDateTime();
        SYSTEMTIME st{};
        PROPVARIANT fileTime;
        PropVariantInit(&fileTime);
        // The type is set before the conversion fills the file time. This variant owns no memory,
        // so raising an error before Adopt leaks nothing.
        fileTime.vt = VT_FILETIME;
        if (!VariantTimeToSystemTime(utc, &st) || !SystemTimeToFileTime(&st, &fileTime.filetime))
            RaiseHResultCode(DISP_E_OVERFLOW, static_cast<IHasDebugInfo*>(this));
        value = platform::OwnedPropVariant::Adopt(fileTime);
    }
    ComPtr<IPropertyStore> store;
    HRESULT hr = item->GetPropertyStoreForKeys(&pKey.Column, 1, GPS_READWRITE, IID_IPropertyStore, store.PutVoid());
    if (FAILED(hr)) {
        // Only E_NOTIMPL leads to the direct write. Other errors, such as denied access, are
        // raised as they are, and so is E_NOTIMPL itself when the key is neither the attributes
        // nor one of the three file times.
        if (hr == E_NOTIMPL && WriteStandInProperty(Path(), pKey, value.Get()))
            return;
        RaiseHResultCode(hr, static_cast<IHasDebugInfo*>(this));
    }
    // SetValue changes the store in memory only; nothing is saved until Commit succeeds.
    CheckHResult(store->SetValue(pKey.Column, value.Get()));
    CheckHResult(store->Commit());
}

std::wstring STDMETHODCALLTYPE TKivItemIdList::FormatText(const TShellColumnId& pColumn)
{
    return GetShellInformation({pColumn}, true);
}

// The smallest 64-bit value stands for "no number", which lets callers tell a missing value from a
// real 0. It is returned for empty and null values and for those that cannot be converted to
// VT_I8.
std::int64_t STDMETHODCALLTYPE TKivItemIdList::FormatInt64(const TShellColumnId& pColumn)
{
    TShellPropertyValue value = GetPropertyValue(pColumn);
    platform::OwnedPropVariant number;
    if (value.IsEmpty() || value.IsNull() ||
        FAILED(platform::ChangePropVariantType(value.PropVariant(), VT_I8, number.Put())) || number.Type() != VT_I8)
        return std::numeric_limits<std::int64_t>::min();
    return number.Get().hVal.QuadPart;
}

} // namespace navora
