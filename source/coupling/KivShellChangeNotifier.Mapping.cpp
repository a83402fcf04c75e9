/*
 * Translates between the notifier's events and the shell's SHCNE codes through one table used in
 * both directions. ShellEventMask builds the mask that a registration hands to the shell,
 * EventFromShellCode names the event of an arriving code, and DriveRootFromFreeSpaceList unpacks
 * the drive mask that comes with a free-space event.
 */
#include "coupling/KivShellChangeNotifier.h"

#include <shlobj.h>

#include <cstring>
#include <utility>

namespace navora {

namespace {

using E = TNotificationEvent;

// Each member with the shell event flags it registers for; neUnknown registers for everything, the two
// enumeration members for nothing.
constexpr std::pair<E, LONG> kEventFlags[] = {
    {E::neAssociationChange, SHCNE_ASSOCCHANGED}, {E::neAttributesChange, SHCNE_ATTRIBUTES},
    {E::neFileChange, SHCNE_UPDATEITEM},          {E::neFileCreate, SHCNE_CREATE},
    {E::neFileDelete, SHCNE_DELETE},              {E::neFileRename, SHCNE_RENAMEITEM},
    {E::neDriveAdd, SHCNE_DRIVEADD},              {E::neDriveRemove, SHCNE_DRIVEREMOVED},
    {E::neShellDriveAdd, SHCNE_DRIVEADDGUI},      {E::neDriveSpaceChange, SHCNE_FREESPACE},
    {E::neMediaInsert, SHCNE_MEDIAINSERTED},      {E::neMediaRemove, SHCNE_MEDIAREMOVED},
    {E::neFolderCreate, SHCNE_MKDIR},             {E::neFolderDelete, SHCNE_RMDIR},
    {E::neFolderRename, SHCNE_RENAMEFOLDER},      {E::neFolderUpdate, SHCNE_UPDATEDIR},
    {E::neNetShare, SHCNE_NETSHARE | SHCNE_NETUNSHARE}, {E::neServerDisconnect, SHCNE_SERVERDISCONNECT},
    {E::neImageListChange, SHCNE_UPDATEIMAGE},    {E::neUnknown, 0x7FFFFFFF},
};

} // namespace

LONG ShellEventMask(TNotificationEvents pEvents) noexcept
{
    LONG mask = 0;
    for (const auto& [event, flags] : kEventFlags)
        if (pEvents.Contains(event))
            mask |= flags;
    return mask;
}

TNotificationEvent EventFromShellCode(LONG pCode) noexcept
{
    // The table holds the two share codes combined into one value, which a single arriving code
    // does not equal, so they are matched here first.
    if (pCode == SHCNE_NETSHARE || pCode == SHCNE_NETUNSHARE)
        return E::neNetShare;
    for (const auto& [event, flags] : kEventFlags)
        if (event != E::neNetShare && event != E::neUnknown && pCode == flags)
            return event;
    return E::neUnknown;
}

std::wstring DriveRootFromFreeSpaceList(PCUIDLIST_RELATIVE pRawList) noexcept
{
    if (!pRawList || pRawList->mkid.cb < sizeof(USHORT) + sizeof(DWORD))
        return {};
    DWORD mask = 0;
    // The mask starts at offset 2, which is not aligned for a DWORD, so it is copied out byte by
    // byte.
    std::memcpy(&mask, reinterpret_cast<const BYTE*>(pRawList) + sizeof(USHORT), sizeof(mask));
    // The lowest set bit wins: a mask of 0x0C has bits 2 and 3 set and yields C:\.
    for (int drive = 0; drive < 26; ++drive)
        if (mask & (DWORD{1} << drive))
            return std::wstring{static_cast<wchar_t>(L'A' + drive), L':', L'\\'};
    return {};
}

} // namespace navora
