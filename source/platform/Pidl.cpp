/*
 * Copies, joins, cuts and measures item identifier lists, and turns a STRRET into a string. A list
 * is a run of elements, each starting with its size in bytes (cb), closed by a cb of 0; Prefix and
 * ElementCount walk it by these sizes. Functions that make a list hand the new block to Adopt, so
 * an OwnedPidl frees it later, and raise std::bad_alloc when memory runs out.
 */
#include "platform/Pidl.h"

#include <shlwapi.h>

#include <cstring>
#include <new>

namespace platform {

OwnedPidl OwnedPidl::Adopt(PIDLIST_RELATIVE pidl) noexcept
{
    OwnedPidl result;
    result.fPidl = pidl;
    return result;
}

LPITEMIDLIST OwnedPidl::CloneRaw(PCUIDLIST_RELATIVE pidl)
{
    if (!pidl)
        return nullptr;
    LPITEMIDLIST copy = ILClone(pidl);
    if (!copy)
        throw std::bad_alloc();
    return copy;
}

OwnedPidl OwnedPidl::Clone(PCUIDLIST_RELATIVE pidl)
{
    return Adopt(CloneRaw(pidl));
}

OwnedPidl OwnedPidl::Combine(PCUIDLIST_RELATIVE parent, PCUIDLIST_RELATIVE child)
{
    // ILCombine answers null for two nulls, so this case is taken out first; a null below then
    // means a failed allocation.
    if (!parent && !child)
        return {};
    LPITEMIDLIST combined = ILCombine(reinterpret_cast<PCIDLIST_ABSOLUTE>(parent), child);
    if (!combined)
        throw std::bad_alloc();
    return Adopt(combined);
}

OwnedPidl OwnedPidl::Prefix(PCUIDLIST_RELATIVE pidl, int count)
{
    if (!pidl)
        return {};
    auto bytes = reinterpret_cast<const BYTE*>(pidl);
    size_t length = 0;
    // Adds up the sizes of the wanted elements and stops early at the terminator. With elements of
    // 20 and 30 bytes and a count of 1, length is 20 and the copy takes 22 bytes with its
    // terminator. A count of 0 or less gives an empty list.
    for (int i = 0; i < count; ++i) {
        USHORT cb = reinterpret_cast<const SHITEMID*>(bytes + length)->cb;
        if (cb == 0)
            break;
        length += cb;
    }
    auto copy = static_cast<BYTE*>(CoTaskMemAlloc(length + sizeof(USHORT)));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, bytes, length);
    std::memset(copy + length, 0, sizeof(USHORT));
    return Adopt(reinterpret_cast<LPITEMIDLIST>(copy));
}

OwnedPidl OwnedPidl::Empty()
{
    auto p = static_cast<LPITEMIDLIST>(CoTaskMemAlloc(sizeof(USHORT)));
    if (!p)
        throw std::bad_alloc();
    p->mkid.cb = 0;
    return Adopt(p);
}

void OwnedPidl::Reset() noexcept
{
    if (LPITEMIDLIST p = std::exchange(fPidl, nullptr))
        ILFree(p);
}

UINT OwnedPidl::Size() const noexcept
{
    return fPidl ? ILGetSize(fPidl) : 0;
}

OwnedPidl OwnedPidl::Parent() const
{
    int count = Count();
    return fPidl ? Prefix(fPidl, count > 0 ? count - 1 : 0) : OwnedPidl();
}

OwnedPidl OwnedPidl::Last() const
{
    if (Count() == 0)
        return {};
    PUITEMID_CHILD last = ILFindLastID(fPidl);
    return Prefix(last, 1);
}

int OwnedPidl::ElementCount(PCUIDLIST_RELATIVE pidl) noexcept
{
    int count = 0;
    for (auto p = reinterpret_cast<const BYTE*>(pidl); p && reinterpret_cast<const SHITEMID*>(p)->cb != 0;
         p += reinterpret_cast<const SHITEMID*>(p)->cb)
        ++count;
    return count;
}

bool OwnedPidl::BinaryEqual(PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) noexcept
{
    // Two nulls are equal, but null differs from the empty list.
    if (!a || !b)
        return a == b;
    UINT sizeA = ILGetSize(a);
    return sizeA == ILGetSize(b) && std::memcmp(a, b, sizeA) == 0;
}

std::wstring StrRetToString(STRRET& strret, PCUITEMID_CHILD pidl)
{
    TaskString text;
    if (FAILED(StrRetToStrW(&strret, pidl, text.Put())))
        return {};
    return text.Str();
}

} // namespace platform
