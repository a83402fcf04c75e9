#pragma once
// Declarations shared across the shell item model.

#include "platform/ComPtr.h"
#include "shell/Kiv.Shell.Types.Actions.h"

#include <string>

namespace navora {

enum class TItemIdListInfoLevel { Normal, Verbose };

// An object that can describe itself for error messages.
struct IHasDebugInfo : public IUnknown {
    virtual std::wstring STDMETHODCALLTYPE GetInfo(TItemIdListInfoLevel pLevel) = 0;
};

} // namespace navora

__CRT_UUID_DECL(navora::IHasDebugInfo, 0x68F5A3CD, 0xB8FE, 0x4400, 0xB3, 0x12, 0xDC, 0x23, 0x34, 0xAF, 0x73, 0x1E)
