#pragma once
// The drop effects that the list, the tree and the drag-and-drop components share, and their mapping to the
// platform's DROPEFFECT bits (copy 1, move 2, link 4).

#include "classlib/Set.h"

#include <windows.h>

#include <cstdint>

namespace navora {

// deDefault lets the shell choose among copy, move and link.
enum TKivDropEffect : std::uint8_t { deDefault, deCopy, deMove, deLink, deNone };
using TKivDropEffects = classlib::TSet<TKivDropEffect>;

// deDefault -> copy, move and link (7); deNone -> 0.
DWORD KivDropEffectToWindows(TKivDropEffect pEffect) noexcept;
// 0 -> deNone, 1/2/4 -> deCopy/deMove/deLink; any combination -> deDefault.
TKivDropEffect WindowsToKivDropEffect(DWORD pEffect) noexcept;
// Members in declaration order: deDefault gives 7 at once, deNone gives 0 at once, the others add their bit.
DWORD KivDropEffectsToWindows(TKivDropEffects pEffects) noexcept;
// The forced effect when it is not deDefault, else the allowed set.
DWORD EffectiveDropEffect(TKivDropEffect pCopyMode, TKivDropEffects pAllowed) noexcept;
// The allowed set after assigning `pNew` over `pOld`: a newly added deNone (then deDefault) makes the set
// exactly that member, one that was there before is dropped from the new set when other effects are
// in it. `pHadDefault` tells whether
// deDefault was in `pNew` as given.
TKivDropEffects NormaliseDropEffects(TKivDropEffects pOld, TKivDropEffects pNew, bool& pHadDefault) noexcept;

} // namespace navora
