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
    // Classes step by granule bytes (a multiple of 16, the alignment of every block) up to largest; each
    // slab holds slabSize bytes.
    BlockPool(std::size_t granule, std::size_t largest, std::size_t slabSize);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Safe from any thread; raises std::bad_alloc when no memory is left.
    void* Allocate(std::size_t size);
    // `size` is the one Allocate was given (a sized operator delete passes it).
    void Release(void* block, std::size_t size) noexcept;

    // The pools of the class library's and the pack's small objects. Never destroyed: objects may outlive
    // static destruction order.
    static BlockPool& ListItems();
    static BlockPool& WorkItems();

private:
    struct SizeClass;
    void* Refill(SizeClass& sizeClass, std::size_t blockSize);
    bool Pooled(std::size_t size) const noexcept { return size != 0 && size <= fLargest; }
    std::size_t ClassOf(std::size_t size) const noexcept { return (size - 1) / fGranule; }

    std::size_t fGranule;
    std::size_t fLargest;
    std::size_t fSlabSize;
    SizeClass* fClasses;
};

} // namespace platform
