#pragma once
// Earlier names of two owners; the owners themselves are the aliases in UniqueAny.h.

#include "platform/UniqueAny.h"

namespace platform {

using OwnedHandle = UniqueHandle;
using OwnedMenu = UniqueMenu;

} // namespace platform
