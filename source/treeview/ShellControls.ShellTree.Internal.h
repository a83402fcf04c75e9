#pragma once
// Helpers the parts of the shell tree share.

#include <shlobj.h>

#include <cstring>

namespace navora {

// Whether the list pItem begins with the bytes of pFolder and has pExtra elements more. The shell's own
// comparison names every element (a tenth of a millisecond each under Wine); the objects of a background
// enumeration are built on the very bytes of their folder's list.
inline bool StartsWithList(PCIDLIST_ABSOLUTE pFolder, PCIDLIST_ABSOLUTE pItem, int pExtra)
{
    PCUIDLIST_RELATIVE f = pFolder;
    PCUIDLIST_RELATIVE i = pItem;
    while (f->mkid.cb) {
        if (f->mkid.cb != i->mkid.cb || std::memcmp(f, i, f->mkid.cb) != 0)
            return false;
        f = ILNext(f);
        i = ILNext(i);
    }
    for (; pExtra > 0; --pExtra) {
        if (!i->mkid.cb)
            return false;
        i = ILNext(i);
    }
    return i->mkid.cb == 0;
}

} // namespace navora
