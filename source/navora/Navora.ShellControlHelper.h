#pragma once
// Helpers the shell controls share: the texts of column values and pixel scaling.

#include "shell/Kiv.Shell.Types.Columns.h"

#include <oaidl.h>

#include <string>

namespace navora {

class TShellControlHelper {
public:
    // The text of a column value: empty for empty or null; the time columns (WriteTime, CreateTime,
    // AccessTime, ItemDate; local time) as date and time in the user's format; others as the column's
    // property description formats them. A value that cannot be converted gives the empty text.
    static std::wstring VariantToString(const VARIANT& pVariant, const TShellColumnId& pColumnId);
    // False for null, empty, a numeric 0 or an empty string; else true.
    static bool VarNotNull(const VARIANT& pValue);
    // Pixels at 96 dots per inch scaled to the screen's resolution; never less than `pPixels`.
    static int ScaledPixels(int pPixels);
};

} // namespace navora
