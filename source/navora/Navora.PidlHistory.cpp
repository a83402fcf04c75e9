/*
 * Keeps visited items in fItems and the index of the current one in fPosition, both guarded by
 * fLock. The interface methods take the lock and then use ItemAt and DeleteCurrent, which take
 * none and rely on the caller holding it. Add cuts the list after the current entry and appends
 * there, while the move methods shift the index and leave the entries alone.
 */
#include "navora/Navora.PidlHistory.h"

#include "classlib/Exceptions.h"

#include <algorithm>

namespace navora {

IKivShellHistoryPtr TPidlHistory::Create()
{
    return platform::MakeCom<TPidlHistory, IKivShellHistory>();
}

IItemIdListPtr TPidlHistory::ItemAt(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(fItems.size()))
        return nullptr;
    return fItems[static_cast<size_t>(Index)];
}

IItemIdListPtr TPidlHistory::Items(int Index)
{
    std::lock_guard guard(fLock);
    if (Index < 0 || Index >= static_cast<int>(fItems.size()))
        throw classlib::EArgumentOutOfRangeException(L"History index " + std::to_wstring(Index) +
                                                     L" is out of range (count " +
                                                     std::to_wstring(fItems.size()) + L").");
    return fItems[static_cast<size_t>(Index)];
}

std::wstring TPidlHistory::GetPaths(int Index)
{
    // Items locks just for the lookup, so DisplayName runs after the lock is released.
    return Items(Index)->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical);
}

IItemIdListPtr STDMETHODCALLTYPE TPidlHistory::GetCurrentItemIDList()
{
    std::lock_guard guard(fLock);
    // The position is stored unchecked, so one beyond the entries gives no item rather than a stray read.
    return ItemAt(fPosition);
}

int STDMETHODCALLTYPE TPidlHistory::GetCount()
{
    std::lock_guard guard(fLock);
    return static_cast<int>(fItems.size());
}

int STDMETHODCALLTYPE TPidlHistory::GetPosition()
{
    std::lock_guard guard(fLock);
    return fItems.empty() ? -1 : fPosition;
}

void STDMETHODCALLTYPE TPidlHistory::SetPosition(int pPosition)
{
    std::lock_guard guard(fLock);
    fPosition = pPosition;
}

// Needs fPosition to be a valid index; Add makes sure of that through ItemAt. Deleting entry 0
// leaves the position at -1 even if entries follow, which Add then settles.
void TPidlHistory::DeleteCurrent()
{
    fItems.erase(fItems.begin() + fPosition);
    --fPosition;
}

void STDMETHODCALLTYPE TPidlHistory::Add(IItemIdList* pItemIdList)
{
    if (!pItemIdList || pItemIdList->IsInvalid())
        return;
    std::lock_guard guard(fLock);
    if (IItemIdListPtr current = ItemAt(fPosition)) {
        if (!pItemIdList->Equals(current.Get(), TItemIdListComparison::ilcDisplay)) {
            // An entry whose item is gone (a deleted or renamed folder) cannot be gone back to.
            if (!current->Reload())
                DeleteCurrent();
        } else {
            DeleteCurrent();
        }
    }
    // Going somewhere new after moving back drops the entries ahead.
    int keep = std::clamp(fPosition + 1, 0, static_cast<int>(fItems.size()));
    // With A, B, C and B current, adding D keeps two entries and gives A, B, D. Adding an item
    // equal to B first deletes B, keeps just A and gives A, B. The clamp covers a stored position
    // outside the list.
    fItems.resize(static_cast<size_t>(keep));
    fItems.emplace_back(pItemIdList);
    fPosition = static_cast<int>(fItems.size()) - 1;
}

void STDMETHODCALLTYPE TPidlHistory::Clear()
{
    std::lock_guard guard(fLock);
    fItems.clear();
    fPosition = -1;
}

bool STDMETHODCALLTYPE TPidlHistory::IsMovePossible(int pDelta)
{
    std::lock_guard guard(fLock);
    int count = static_cast<int>(fItems.size());
    classlib::Assert(count > 0 || fPosition < 0, L"Either Count must be greater 0 or Position must be smaller than 0.",
                     L"Navora");
    if (count == 0)
        return false;
    if (pDelta > 0)
        return count - 1 - fPosition >= pDelta;
    // Widened before the negation, because the lowest int has no positive counterpart. At position
    // 2, a delta of -2 is possible and -3 is not.
    return fPosition >= -static_cast<long long>(pDelta);
}

void STDMETHODCALLTYPE TPidlHistory::MoveBack(std::uint8_t pSteps)
{
    std::lock_guard guard(fLock);
    for (int step = 0; step < pSteps && fPosition > 0; ++step)
        --fPosition;
}

void STDMETHODCALLTYPE TPidlHistory::MoveForward(std::uint8_t pSteps)
{
    std::lock_guard guard(fLock);
    for (int step = 0; step < pSteps && fPosition < static_cast<int>(fItems.size()) - 1; ++step)
        ++fPosition;
}

} // namespace navora
