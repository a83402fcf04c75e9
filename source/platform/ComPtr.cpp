/*
 * Decides whether two interface pointers belong to one object by comparing the IUnknown pointers
 * their QueryInterface calls hand out.
 */
#include "platform/ComPtr.h"

namespace platform {

bool SameObject(IUnknown* a, IUnknown* b) noexcept
{
    if (!a || !b)
        return a == b;
    ComPtr<IUnknown> identityA, identityB;
    a->QueryInterface(IID_IUnknown, identityA.PutVoid());
    b->QueryInterface(IID_IUnknown, identityB.PutVoid());
    return identityA && identityA == identityB;
}

} // namespace platform
