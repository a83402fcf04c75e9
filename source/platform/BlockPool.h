#pragma once
// Small-object memory for classes that are created and freed by the tens of thousands (list items, work
// items). Under Wine each fresh block from the process heap costs microseconds; a pool carves blocks from
// large slabs, sorts them into size classes and keeps a freed block on its class's lock-free list for the
// next object of that size. Slabs are kept for the life of the process: the memory held is the largest
// number of objects alive at once. Blocks larger than the largest class go to the ordinary heap.

#include <cstddef>

namespace platform {

class BlockPool {
public:
    // Classes step by Granule bytes (a multiple of 16, the alignment of every block) up to Largest; each
    // slab holds SlabSize bytes.
    BlockPool(std::size_t Granule, std::size_t Largest, std::size_t SlabSize);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Safe from any thread; raises std::bad_alloc when no memory is left.
    void* Allocate(std::size_t Size);
    // Size is the one Allocate was given (a sized operator delete passes it).
    void Release(void* Block, std::size_t Size) noexcept;

    // The pools of the class library's and the pack's small objects. Never destroyed: objects may outlive
    // static destruction order.
    static BlockPool& ListItems();
    static BlockPool& WorkItems();

private:
    struct SizeClass;
    void* Refill(SizeClass& Class, std::size_t BlockSize);
    bool Pooled(std::size_t Size) const noexcept { return Size != 0 && Size <= fLargest; }
    std::size_t ClassOf(std::size_t Size) const noexcept { return (Size - 1) / fGranule; }

    std::size_t fGranule;
    std::size_t fLargest;
    std::size_t fSlabSize;
    SizeClass* fClasses;
};

} // namespace platform
