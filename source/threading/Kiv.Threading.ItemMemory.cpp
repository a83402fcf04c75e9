// Memory of work items. A folder of 20,000 files creates and frees tens of thousands of small items within
// seconds; under Wine each fresh block from the process heap costs microseconds. Blocks are carved from large
// slabs, sorted into size classes of 64 bytes, and a freed block goes onto its class's lock-free list for the
// next item of that size. Slabs are kept for the life of the process: the memory held is the largest number
// of items alive at once, and larger items go to the ordinary heap.
#include "threading/Kiv.Threading.h"

#include <malloc.h>

#include <new>

namespace navora {

namespace {

constexpr std::size_t kGranule = 64;
constexpr std::size_t kClasses = 16; // blocks up to 1 KB
constexpr std::size_t kSlabSize = 256 * 1024;

struct SizeClass {
    SLIST_HEADER freeBlocks;
    SRWLOCK slabLock = SRWLOCK_INIT;
};

SizeClass* Classes()
{
    // SLIST_HEADER needs 16-byte alignment, which a plain static array of it gets from its type.
    static SizeClass* classes = [] {
        auto* all = static_cast<SizeClass*>(_aligned_malloc(sizeof(SizeClass) * kClasses, MEMORY_ALLOCATION_ALIGNMENT));
        if (!all)
            throw std::bad_alloc();
        for (std::size_t i = 0; i < kClasses; ++i) {
            new (&all[i]) SizeClass();
            InitializeSListHead(&all[i].freeBlocks);
        }
        return all;
    }();
    return classes;
}

std::size_t ClassOf(std::size_t pSize)
{
    return (pSize + kGranule - 1) / kGranule - 1;
}

// Carves a new slab into blocks of the class: one is returned, the rest go onto the list.
void* Refill(SizeClass& pClass, std::size_t pBlockSize)
{
    AcquireSRWLockExclusive(&pClass.slabLock);
    // Another thread may have refilled the list meanwhile.
    void* block = InterlockedPopEntrySList(&pClass.freeBlocks);
    if (!block) {
        auto* slab = static_cast<char*>(VirtualAlloc(nullptr, kSlabSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (slab) {
            block = slab;
            for (std::size_t offset = pBlockSize; offset + pBlockSize <= kSlabSize; offset += pBlockSize)
                InterlockedPushEntrySList(&pClass.freeBlocks, reinterpret_cast<PSLIST_ENTRY>(slab + offset));
        }
    }
    ReleaseSRWLockExclusive(&pClass.slabLock);
    if (!block)
        throw std::bad_alloc();
    return block;
}

} // namespace

void* TBasicWorkItem::operator new(std::size_t pSize)
{
    if (pSize == 0 || pSize > kGranule * kClasses)
        return ::operator new(pSize);
    SizeClass& sizeClass = Classes()[ClassOf(pSize)];
    if (void* block = InterlockedPopEntrySList(&sizeClass.freeBlocks))
        return block;
    return Refill(sizeClass, (ClassOf(pSize) + 1) * kGranule);
}

void TBasicWorkItem::operator delete(void* pBlock, std::size_t pSize) noexcept
{
    if (!pBlock)
        return;
    if (pSize == 0 || pSize > kGranule * kClasses) {
        ::operator delete(pBlock);
        return;
    }
    InterlockedPushEntrySList(&Classes()[ClassOf(pSize)].freeBlocks, static_cast<PSLIST_ENTRY>(pBlock));
}

} // namespace navora
