#include "navora/Navora.LocalTime.h"

#include <oleauto.h>

#include <mutex>
#include <utility>

namespace navora {

namespace {

std::mutex gZoneLock;
TTimeZoneOverride gZone;

} // namespace

TTimeZoneOverride SetLocalTimeZone(TTimeZoneOverride pZone)
{
    std::lock_guard guard(gZoneLock);
    return std::exchange(gZone, std::move(pZone));
}

bool UtcToLocalTime(const SYSTEMTIME& pUtc, SYSTEMTIME& pLocal)
{
    TTimeZoneOverride zone;
    {
        std::lock_guard guard(gZoneLock);
        zone = gZone;
    }
    return SystemTimeToTzSpecificLocalTime(zone ? &*zone : nullptr, &pUtc, &pLocal) != FALSE;
}

bool UtcDateToLocal(double pUtc, double& pLocal)
{
    SYSTEMTIME utc{}, local{};
    return VariantTimeToSystemTime(pUtc, &utc) && UtcToLocalTime(utc, local) &&
           SystemTimeToVariantTime(&local, &pLocal);
}

} // namespace navora
