#include "platform/BlockPool.h"

#include <windows.h>

#include <malloc.h>

#include <new>

namespace platform {

struct BlockPool::SizeClass {
    SLIST_HEADER freeBlocks;
    SRWLOCK slabLock = SRWLOCK_INIT;
};

BlockPool::BlockPool(std::size_t granule, std::size_t largest, std::size_t slabSize)
    : fGranule(granule), fLargest(largest), fSlabSize(slabSize)
{
    std::size_t count = largest / granule;
    // SLIST_HEADER needs 16-byte alignment, which the process heap does not promise.
    fClasses = static_cast<SizeClass*>(_aligned_malloc(sizeof(SizeClass) * count, MEMORY_ALLOCATION_ALIGNMENT));
    if (!fClasses)
        throw std::bad_alloc();
    for (std::size_t i = 0; i < count; ++i) {
        new (&fClasses[i]) SizeClass();
        InitializeSListHead(&fClasses[i].freeBlocks);
    }
}

BlockPool::~BlockPool()
{
    // The slabs stay: blocks handed out may still be in use.
    _aligned_free(fClasses);
}

// Carves a new slab into blocks of the class: one is returned, the rest go onto the list.
void* BlockPool::Refill(SizeClass& sizeClass, std::size_t blockSize)
{
    AcquireSRWLockExclusive(&sizeClass.slabLock);
    // Another thread may have refilled the list meanwhile.
    void* block = InterlockedPopEntrySList(&sizeClass.freeBlocks);
    if (!block) {
        auto* slab = static_cast<char*>(VirtualAlloc(nullptr, fSlabSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (slab) {
            block = slab;
            for (std::size_t offset = blockSize; offset + blockSize <= fSlabSize; offset += blockSize)
                InterlockedPushEntrySList(&sizeClass.freeBlocks, reinterpret_cast<PSLIST_ENTRY>(slab + offset));
        }
    }
    ReleaseSRWLockExclusive(&sizeClass.slabLock);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* BlockPool::Allocate(std::size_t size)
{
    if (!Pooled(size))
        return ::operator new(size);
    SizeClass& sizeClass = fClasses[ClassOf(size)];
    if (void* block = InterlockedPopEntrySList(&sizeClass.freeBlocks))
        return block;
    return Refill(sizeClass, (ClassOf(size) + 1) * fGranule);
}

void BlockPool::Release(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    if (!Pooled(size)) {
        ::operator delete(block);
        return;
    }
    InterlockedPushEntrySList(&fClasses[ClassOf(size)].freeBlocks, static_cast<PSLIST_ENTRY>(block));
}

BlockPool& BlockPool::ListItems()
{
    // 16-byte steps up to 256 bytes: an item and its descendants' items take the class of their own size.
    static BlockPool* pool = new BlockPool(16, 256, 128 * 1024);
    return *pool;
}

BlockPool& BlockPool::WorkItems()
{
    static BlockPool* pool = new BlockPool(64, 1024, 256 * 1024);
    return *pool;
}

} // namespace platform
