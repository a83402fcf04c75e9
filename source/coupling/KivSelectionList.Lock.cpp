// The selection list's lock: shared by readers, held alone by one writer, which may take it again.
#include <windows.h>

#include "coupling/KivSelectionList.h"

namespace navora {

void TKivReadWriteLock::BeginRead()
{
    // The writing thread already holds it alone: its reads nest inside its write.
    if (fWriter.load(std::memory_order_acquire) == GetCurrentThreadId()) {
        ++fWriteDepth;
        return;
    }
    fMutex.lock_shared();
}

void TKivReadWriteLock::EndRead()
{
    if (fWriter.load(std::memory_order_acquire) == GetCurrentThreadId()) {
        --fWriteDepth;
        return;
    }
    fMutex.unlock_shared();
}

void TKivReadWriteLock::BeginWrite()
{
    const DWORD self = GetCurrentThreadId();
    if (fWriter.load(std::memory_order_acquire) == self) {
        ++fWriteDepth;
        return;
    }
    fMutex.lock();
    fWriter.store(self, std::memory_order_release);
    fWriteDepth = 1;
}

void TKivReadWriteLock::EndWrite()
{
    if (--fWriteDepth > 0)
        return;
    fWriter.store(0, std::memory_order_release);
    fMutex.unlock();
}

} // namespace navora
