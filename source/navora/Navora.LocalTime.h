#pragma once
// The shell's dates are UTC; the navigator shows them in local time. The zone is the system's current one,
// unless a program (or a test that needs a zone other than the machine's) puts another in place.

#include <windows.h>

#include <optional>

namespace navora {

using TTimeZoneOverride = std::optional<TIME_ZONE_INFORMATION>;

// Puts a zone in place of the system's (an empty one restores the system's); returns the previous one.
TTimeZoneOverride SetLocalTimeZone(TTimeZoneOverride pZone);

// A UTC time in local time; false when it cannot be converted.
bool UtcToLocalTime(const SYSTEMTIME& pUtc, SYSTEMTIME& pLocal);
// A UTC OLE date (VT_DATE) as a local one; false when it cannot be converted.
bool UtcDateToLocal(double pUtc, double& pLocal);

} // namespace navora
