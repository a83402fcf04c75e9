#pragma once
// The test programs' crash guard: the platform's, shared with the demos' test mode.

#include "platform/CrashGuard.h"

namespace navora::testsupport {

using platform::InstallCrashGuard;

} // namespace navora::testsupport
