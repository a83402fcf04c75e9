#pragma once
// The file operation engine's flags (FOF_*, FOFX_*) for the operation options; soAsync has none (it
// selects asynchronous running).

#include "shell/Kiv.Shell.Types.Actions.h"

#include <windows.h>

namespace navora {

DWORD OperationOptionsToFlags(const TOperationOptions& pOptions) noexcept;

} // namespace navora
