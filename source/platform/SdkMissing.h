#pragma once
// Declarations the MinGW-w64 SDK headers lack, from their documented values. Add them here as they are
// needed, each with the header of the Windows SDK that declares it.

#include <windows.h>
#include <shlobj.h>
