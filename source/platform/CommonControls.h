#pragma once
// Whether the process uses version 6 of the common controls (the program's manifest asks for it). The
// version number comctl32 reports cannot decide it (Wine reports 5.81 with version 6 in use), nor can an
// export (Wine's comctl32 exports the same functions in both versions); what version 6 does can: only it
// lets an edit control take a cue banner.

namespace platform {

// Asks once per process, in the process's own activation context.
bool CommonControls6InUse() noexcept;

// Asks now, in the calling thread's active activation context.
bool ProbeCommonControls6() noexcept;

} // namespace platform
