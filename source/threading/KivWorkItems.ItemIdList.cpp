// TKivItemIdListWorkItem: an item identifier list resolved from a path on a pool thread.
#include "threading/KivWorkItems.h"

#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/ShellNamespace.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "shell/KivItemIdList.h"

namespace navora {

namespace {

bool IsDriveRootPath(const std::wstring& pPath)
{
    return platform::StartsWithDriveLetter(pPath) &&
           (pPath.size() == 2 || (pPath.size() == 3 && (pPath[2] == L'\\' || pPath[2] == L'/')));
}

} // namespace

TKivItemIdListWorkItem::TKivItemIdListWorkItem(const std::wstring& pPath, IItemIDListViewer* pItemIDListViewer,
                                               std::intptr_t pTag,
                                               platform::ComPtr<ICancellationIndicator> pCancellationToken,
                                               TResolveItemIdListFlags pFlags)
    : fPath(pPath), fItemIdListViewer(pItemIDListViewer), fFlags(pFlags)
{
    fTag = pTag;
    fCancellationToken = std::move(pCancellationToken);
}

TKivItemIdListWorkItem::TKivItemIdListWorkItem(IItemIdListPtr pItemIdList, IItemIDListViewer* pItemIDListViewer,
                                               std::intptr_t pTag,
                                               platform::ComPtr<ICancellationIndicator> pCancellationToken,
                                               TResolveItemIdListFlags pFlags)
    : fItemIdList(std::move(pItemIdList)), fItemIdListViewer(pItemIDListViewer), fFlags(pFlags)
{
    fTag = pTag;
    fCancellationToken = std::move(pCancellationToken);
}

IItemIdListPtr TKivItemIdListWorkItem::ItemIdList()
{
    return fItemIdList;
}

std::wstring TKivItemIdListWorkItem::Path()
{
    return fPath;
}

void TKivItemIdListWorkItem::DoWork()
{
    if (CheckCanceled())
        return;
    if (!fItemIdList)
        fItemIdList = TKivItemIdList::Parse(fPath);
    if (!fItemIdList)
        return;
    // Asking for these loads the properties the controls show first; the text itself is of no use here.
    if (!fItemIdList->IsInvalid())
        fItemIdList->GetShellInformation(
            {TShellColumns::ElementType(), TShellColumns::Size(), TShellColumns::FreeSize(), TShellColumns::Name()},
            false);
    if (fFlags.Contains(TResolveItemIdListFlag::CheckIfExists) && !ItemExists())
        fItemIdList = TKivItemIdList::EmptyItem();
}

bool TKivItemIdListWorkItem::ItemExists()
{
    const std::wstring path = fItemIdList->Path();
    if (path.empty())
        return true;
    // Only items made from a local or network path are checked; virtual items have nothing to look up.
    if (!platform::StartsWithDriveLetter(fPath) && !platform::IsUncPath(fPath) && !platform::IsUncServer(fPath))
        return true;
    platform::CriticalErrorsSuppressed suppressed;
    if (IsDriveRootPath(path)) {
        ULARGE_INTEGER freeBytes{};
        return GetDiskFreeSpaceExW(path.c_str(), &freeBytes, nullptr, nullptr) != FALSE;
    }
    WIN32_FIND_DATAW data{};
    return static_cast<bool>(platform::FindFirst(path, data));
}

void TKivItemIdListWorkItem::DoFinished()
{
    IItemIDListViewer* viewer = fItemIdListViewer.load();
    if (!viewer || CheckCanceled())
        return;
    viewer->ItemDataLoaded(platform::ComPtr<IItemIdListWorkItem>(static_cast<IItemIdListWorkItem*>(this)));
}

void TKivItemIdListWorkItem::Terminate()
{
    TBasicWorkItem::Terminate();
    fItemIdListViewer.store(nullptr);
}

void* TKivItemIdListWorkItem::QueryOther(REFIID riid)
{
    if (riid == __uuidof(IItemIdListWorkItem))
        return static_cast<IItemIdListWorkItem*>(this);
    return TBasicWorkItem::QueryOther(riid);
}

} // namespace navora
