#include "navora/Navora.DropEffects.h"

#include <oleidl.h>

namespace navora {

DWORD KivDropEffectToWindows(TKivDropEffect pEffect) noexcept
{
    switch (pEffect) {
    case deDefault:
        return DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    case deCopy:
        return DROPEFFECT_COPY;
    case deMove:
        return DROPEFFECT_MOVE;
    case deLink:
        return DROPEFFECT_LINK;
    case deNone:
        break;
    }
    return DROPEFFECT_NONE;
}

// The value is compared whole, so 3 (copy and move) becomes deDefault, and converting that back
// gives 7, not 3.
TKivDropEffect WindowsToKivDropEffect(DWORD pEffect) noexcept
{
    switch (pEffect) {
    case DROPEFFECT_NONE:
        return deNone;
    case DROPEFFECT_COPY:
        return deCopy;
    case DROPEFFECT_MOVE:
        return deMove;
    case DROPEFFECT_LINK:
        return deLink;
    default:
        return deDefault;
    }
}

DWORD KivDropEffectsToWindows(TKivDropEffects pEffects) noexcept
{
    DWORD result = DROPEFFECT_NONE;
    for (TKivDropEffect effect : {deDefault, deCopy, deMove, deLink, deNone}) {
        if (!pEffects.Contains(effect))
            continue;
        // {deCopy, deLink} gives 1 | 4 = 5, while {deCopy, deNone} returns 0 and discards the copy
        // bit already gathered.
        if (effect == deDefault || effect == deNone)
            return KivDropEffectToWindows(effect);
        result |= KivDropEffectToWindows(effect);
    }
    return result;
}

DWORD EffectiveDropEffect(TKivDropEffect pCopyMode, TKivDropEffects pAllowed) noexcept
{
    return pCopyMode != deDefault ? KivDropEffectToWindows(pCopyMode) : KivDropEffectsToWindows(pAllowed);
}

TKivDropEffects NormaliseDropEffects(TKivDropEffects pOld, TKivDropEffects pNew, bool& pHadDefault) noexcept
{
    pHadDefault = pNew.Contains(deDefault);
    TKivDropEffects result = pNew;
    for (TKivDropEffect exclusive : {deNone, deDefault}) {
        if (!result.Contains(exclusive))
            continue;
        if (!pOld.Contains(exclusive))
            return TKivDropEffects{exclusive};
        // Dropped only for the other effects added beside it: assigning the set it already is keeps it.
        TKivDropEffects others = result;
        others.Exclude(exclusive);
        if (!others.Empty())
            result.Exclude(exclusive);
    }
    return result;
}

} // namespace navora
