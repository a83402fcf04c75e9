// Memory of work items. A folder of 20,000 files creates and frees tens of thousands of small items within
// seconds: they come from the shared block pool instead of the process heap.
#include "threading/Kiv.Threading.h"

#include "platform/BlockPool.h"

namespace navora {

void* TBasicWorkItem::operator new(std::size_t pSize)
{
    return platform::BlockPool::WorkItems().Allocate(pSize);
}

void TBasicWorkItem::operator delete(void* pBlock, std::size_t pSize) noexcept
{
    platform::BlockPool::WorkItems().Release(pBlock, pSize);
}

} // namespace navora
