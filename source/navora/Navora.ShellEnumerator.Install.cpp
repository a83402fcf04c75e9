// Installs the navigator as the shell layer's enumerator when the program starts. This file is linked whole
// into every program that links the pack (see source/CMakeLists.txt): nothing refers to it, so a static
// library would leave it out.
#include "navora/Navora.ShellEnumerator.h"

namespace navora {

namespace {

const bool gInstalled = [] {
    SetShellEnumeratorFactory(&CreateNavoraShellEnumerator);
    return true;
}();

} // namespace

} // namespace navora
