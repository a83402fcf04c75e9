/*
 * Turns variant column values into display text, tests variants for content and scales pixel sizes
 * to a monitor. Text conversion branches on the column: time columns go through an OLE date to the
 * user's locale formats, while others go through the property system, with the value's own text as
 * fallback. No state is kept between calls, but scaling depends on which form is active at that
 * moment.
 */
#include "navora/Navora.ShellControlHelper.h"

#include "classlib/Forms.h"
#include "classlib/Screen.h"
#include "platform/PropertySystem.h"
#include "platform/Variant.h"

#include <oleauto.h>

namespace navora {

namespace {

bool IsTimeColumn(const TShellColumnId& pColumnId)
{
    return pColumnId == TShellColumns::WriteTime() || pColumnId == TShellColumns::CreateTime() ||
           pColumnId == TShellColumns::AccessTime() || pColumnId == TShellColumns::ItemDate();
}

std::wstring LocalDateTimeText(const VARIANT& pVariant)
{
    platform::OwnedVariant date;
    if (FAILED(VariantChangeType(date.Put(), const_cast<VARIANT*>(&pVariant), 0, VT_DATE)))
        return {};
    // The date is split into its fields without a time zone conversion, so the value must already
    // be in local time.
    SYSTEMTIME local{};
    if (!VariantTimeToSystemTime(date.Value().date, &local))
        return {};
    wchar_t day[128]{}, time[128]{};
    if (!GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, day, 128, nullptr) ||
        !GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, time, 128))
        return {};
    return std::wstring(day) + L' ' + time;
}

} // namespace

std::wstring TShellControlHelper::VariantToString(const VARIANT& pVariant, const TShellColumnId& pColumnId)
{
    if (pVariant.vt == VT_EMPTY || pVariant.vt == VT_NULL)
        return {};
    if (IsTimeColumn(pColumnId))
        return LocalDateTimeText(pVariant);
    TShellPropertyValue value = TShellPropertyValue::FromOleVariant(pVariant);
    if (value.IsNull())
        return {};
    std::wstring text = platform::FormatPropertyForDisplay(pColumnId.Column, value.PropVariant(), PDFF_DEFAULT);
    // When the property system yields no text, the value's own text is shown rather than an empty
    // cell.
    return text.empty() ? value.ToString() : text;
}

bool TShellControlHelper::VarNotNull(const VARIANT& pValue)
{
    switch (pValue.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return false;
    case VT_BSTR:
        // A null BSTR is a valid empty string. Text is judged by length and not converted, so "0"
        // counts as not null.
        return pValue.bstrVal && SysStringLen(pValue.bstrVal) > 0;
    default: {
        platform::OwnedVariant number;
        if (SUCCEEDED(VariantChangeType(number.Put(), const_cast<VARIANT*>(&pValue), 0, VT_R8)))
            return number.Value().dblVal != 0;
        // A type without a numeric form still holds something, so it counts as not null.
        return true;
    }
    }
}

int TShellControlHelper::ScaledPixels(int pPixels)
{
    // The monitor the user works on: the active form's, when it has a window.
    classlib::TScreen& screen = classlib::Screen();
    const classlib::TCustomForm* form = screen.ActiveForm();
    const int dpi = form && form->HandleAllocated() ? screen.MonitorFromWindow(form->HandleValue()).PixelsPerInch()
                                                    : screen.PixelsPerInch();
    // MulDiv rounds to nearest: 3 pixels at 120 dpi are 3.75 and give 4. At 72 dpi 16 would become
    // 12, so 16 is returned. The same comparison catches the -1 MulDiv returns on overflow, for
    // sizes that are not negative.
    int scaled = MulDiv(pPixels, dpi, 96);
    return scaled < pPixels ? pPixels : scaled;
}

} // namespace navora
