#pragma once
// A program that runs unattended (a test program, a demo in its test mode) must end at once when any of its
// threads crashes: no crash dialog, no critical-error box, whatever the Wine prefix or the system says about
// debuggers.

namespace platform {

// Turns off the system's error boxes and installs an unhandled-exception filter that writes the exception
// code to stderr and ends the process with that code.
void InstallCrashGuard();

} // namespace platform
