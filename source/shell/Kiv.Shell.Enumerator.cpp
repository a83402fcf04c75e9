/*
 * Holds one process-wide enumerator factory behind a mutex; installing swaps it, while creating
 * copies it out under the lock and calls the copy unlocked.
 */
#include "shell/Kiv.Shell.Enumerator.h"

#include "classlib/Exceptions.h"

#include <mutex>

namespace navora {

namespace {

// Made on first use: the navigator installs its factory while the program's statics are being made.
struct TFactorySlot {
    std::mutex lock;
    TKivShellEnumeratorFactory factory;
};

TFactorySlot& Slot()
{
    static TFactorySlot slot;
    return slot;
}

} // namespace

TKivShellEnumeratorFactory SetShellEnumeratorFactory(TKivShellEnumeratorFactory pFactory)
{
    TFactorySlot& slot = Slot();
    std::lock_guard guard(slot.lock);
    // After the swap pFactory holds the previous factory, empty on the first install, so a caller
    // can put it back later.
    std::swap(slot.factory, pFactory);
    return pFactory;
}

std::unique_ptr<IKivShellEnumerator> CreateShellEnumerator()
{
    TKivShellEnumeratorFactory factory;
    {
        TFactorySlot& slot = Slot();
        std::lock_guard guard(slot.lock);
        // Copied so that the call below runs without the lock: a factory that called back into
        // these functions would otherwise lock the same non-recursive mutex twice.
        factory = slot.factory;
    }
    // An empty slot and a factory that returns null both end in the exception, so callers never
    // receive null.
    std::unique_ptr<IKivShellEnumerator> enumerator = factory ? factory() : nullptr;
    if (!enumerator)
        throw classlib::EInvalidOpException(L"No shell enumerator is installed: link the navigator library.");
    return enumerator;
}

} // namespace navora
