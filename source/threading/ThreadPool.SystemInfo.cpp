// Processor count, CPU usage, debug output and where the code runs: the platform facts the pool reads.
#include "threading/ThreadPool.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <cerrno>
#include <cstring>
#include <utility>
#include <mutex>

namespace navora {

namespace {

// Guards gDebugOutput, which may be replaced while other threads write messages.
std::mutex gDebugOutputLock;
TDebugOutput gDebugOutput;

// Joins the two 32-bit halves into one count of 100 ns units: high 1 and low 5 give 4294967301.
std::uint64_t FileTimeValue(const FILETIME& pTime)
{
    return (static_cast<std::uint64_t>(pTime.dwHighDateTime) << 32) | pTime.dwLowDateTime;
}

// The kernel's performance counters, for when the system times cannot be read.
class NtCpuSampler {
public:
    NtCpuSampler()
    {
        // The handle carries no reference to release. If the lookup fails, fQuery stays null and
        // Available reports it.
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
            fQuery = reinterpret_cast<QueryFn>(GetProcAddress(ntdll, "NtQuerySystemInformation"));
    }

    bool Available() const { return fQuery != nullptr; }

    // Idle time and system time in 100 ns units.
    bool Sample(std::int64_t& pIdle, std::int64_t& pSystem)
    {
        // SystemPerformanceInformation (2) starts with the idle time; SystemTimeOfDayInformation (3) has the
        // current time after the boot time.
        alignas(8) unsigned char performance[0x200] = {};
        alignas(8) unsigned char timeOfDay[0x30] = {};
        // Any status but 0 counts as failure, and both outputs then keep their former values.
        if (fQuery(2, performance, sizeof(performance), nullptr) != 0 ||
            fQuery(3, timeOfDay, sizeof(timeOfDay), nullptr) != 0)
            return false;
        std::memcpy(&pIdle, performance, sizeof(pIdle));
        std::memcpy(&pSystem, timeOfDay + 8, sizeof(pSystem));
        return true;
    }

private:
    using QueryFn = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
    QueryFn fQuery = nullptr;
};

// Shared by all callers of GetCPUUsage and guarded by lock. The two sources keep separate
// baselines because their figures cannot be mixed: total adds up the time of all processors,
// ntSystem is a single clock.
struct CpuUsageCache {
    std::mutex lock;
    bool sampled = false;
    std::uint64_t lastComputed = 0;
    int value = 0;
    std::uint64_t idle = 0, total = 0;
    bool ntSampled = false;
    std::int64_t ntIdle = 0, ntSystem = 0;
};

CpuUsageCache& TheCpuUsageCache()
{
    static CpuUsageCache cache;
    return cache;
}

} // namespace

// Returns the previous sink so that the caller can put it back; an empty one restores
// OutputDebugStringW.
TDebugOutput SetDebugOutput(TDebugOutput pSink)
{
    std::lock_guard lock(gDebugOutputLock);
    return std::exchange(gDebugOutput, std::move(pSink));
}

void DebugOutput(const std::wstring& pMessage)
{
    TDebugOutput sink;
    {
        // Copies the sink and calls it outside the lock, since a sink that itself calls
        // DebugOutput would otherwise deadlock. A sink can therefore still be called just after it
        // was replaced.
        std::lock_guard lock(gDebugOutputLock);
        sink = gDebugOutput;
    }
    if (sink)
        sink(pMessage);
    else
        OutputDebugStringW(pMessage.c_str());
}

bool IsInsideLibrary()
{
    HMODULE self = nullptr;
    // Finds the module that contains this very function, without adding a reference. It differs
    // from the process's executable when the code is linked into a DLL.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&IsInsideLibrary), &self);
    return self != nullptr && self != GetModuleHandleW(nullptr);
}

int TCustomThreadPool::ProcessorCountFrom(const wchar_t* pEnvironmentValue, int pSystemCount)
{
    if (pEnvironmentValue && *pEnvironmentValue) {
        wchar_t* end = nullptr;
        errno = 0;
        long value = std::wcstol(pEnvironmentValue, &end, 10);
        // The whole text must be a number from 1 to 4096: "8" gives 8, while "8x", "0" and "5000"
        // fall back to the system count.
        if (errno == 0 && end && *end == L'\0' && value > 0 && value <= 4096)
            return static_cast<int>(value);
    }
    return pSystemCount;
}

int TCustomThreadPool::ProcessorCount()
{
    static const int count = [] {
        wchar_t buffer[32];
        DWORD length = GetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", buffer, 32);
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        int systemCount = info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
        // A length of 0 means no value, and 32 or more means the buffer was too small and its
        // content is unusable.
        return ProcessorCountFrom(length > 0 && length < 32 ? buffer : nullptr, systemCount);
    }();
    return count;
}

int TCustomThreadPool::DefaultMaxRunningThreads()
{
    return ProcessorCount() * 3 + 2;
}

int TWorkerThreadPool::GetCPUUsage()
{
    CpuUsageCache& cache = TheCpuUsageCache();
    std::lock_guard lock(cache.lock);
    const std::uint64_t now = GetTickCount64();
    // Readings at most 200 ms old are reused, which also keeps the interval between two samples
    // long enough to measure.
    if (cache.sampled && now - cache.lastComputed <= 200)
        return cache.value;

    FILETIME idleTime, kernelTime, userTime;
    if (GetSystemTimes(&idleTime, &kernelTime, &userTime)) {
        const std::uint64_t idle = FileTimeValue(idleTime);
        const std::uint64_t total = FileTimeValue(kernelTime) + FileTimeValue(userTime);
        // Remains 100 if total has not moved since the last sample, which also avoids dividing by
        // zero.
        int usage = 100;
        if (cache.sampled && total != cache.total) {
            // Kernel time already includes idle time, so total covers everything: 300 idle out of
            // 400 gives 25 %.
            const double idleDelta = static_cast<double>(idle - cache.idle);
            const double totalDelta = static_cast<double>(total - cache.total);
            usage = static_cast<int>(std::lround((1.0 - idleDelta / totalDelta) * 100.0));
        } else if (!cache.sampled) {
            // The first reading has no interval yet: the usage since the system started.
            usage = total ? static_cast<int>(std::lround((1.0 - static_cast<double>(idle) / total) * 100.0)) : 100;
        }
        cache.idle = idle;
        cache.total = total;
        cache.value = usage < 0 ? 0 : usage;
    } else {
        static NtCpuSampler sampler;
        std::int64_t idle = 0, system = 0;
        if (sampler.Available() && sampler.Sample(idle, system)) {
            // Without a baseline there is no interval, so the first use takes two samples 100 ms
            // apart. The cache lock is held meanwhile, and other callers wait. If the second
            // sample fails, the delta is 0 and so is the usage.
            if (!cache.ntSampled) {
                cache.ntIdle = idle;
                cache.ntSystem = system;
                cache.ntSampled = true;
                Sleep(100);
                sampler.Sample(idle, system);
            }
            const double systemDelta = static_cast<double>(system - cache.ntSystem);
            int usage = 0;
            // Idle time is summed over all processors, hence the division. With 4 processors, 3000
            // idle in 1000 elapsed gives 100 - 75 + 0.5, cut to 25.
            if (systemDelta > 0)
                usage = static_cast<int>(100.0 - (static_cast<double>(idle - cache.ntIdle) / systemDelta) * 100.0 /
                                                     ProcessorCount() + 0.5);
            cache.ntIdle = idle;
            cache.ntSystem = system;
            cache.value = usage < 0 ? 0 : usage;
        }
    }
    // Reached even if neither source delivered: the old value stays, and the next attempt waits
    // until the 200 ms have passed.
    cache.sampled = true;
    cache.lastComputed = now;
    return cache.value;
}

} // namespace navora
