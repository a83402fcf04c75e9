#pragma once
// The navigator as the shell layer's enumerator: parsing and the search scope see a folder's objects as a
// TNavora with its default settings sees them.

#include "shell/Kiv.Shell.Enumerator.h"

#include <memory>

namespace navora {

std::unique_ptr<IKivShellEnumerator> CreateNavoraShellEnumerator();

} // namespace navora
