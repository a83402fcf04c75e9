#pragma once
// Stand-in for PSCreatePropertyChangeArray where the platform's export may not be called: an
// IPropertyChangeArray of plain "set" changes (PKA_SET), each an IPropertyChange whose ApplyToPropVariant
// answers a copy of its value, as the platform's array does for PKA_SET.

#include "platform/ComPtr.h"

#include <propsys.h>

#include <utility>
#include <vector>

namespace platform {

ComPtr<IPropertyChangeArray> CreateSetPropertyChangeArray(const std::vector<std::pair<PROPERTYKEY, PROPVARIANT>>& pChanges);

} // namespace platform
