#include "platform/BlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Blocks of every pooled size and beyond are aligned, distinct and keep what is written into them while
// threads take and give back blocks of the same classes at once; a slab smaller than many blocks makes the
// refill path run under contention.
TEST(BlockPool, BlocksStayDistinctAndIntactUnderConcurrentUse)
{
    platform::BlockPool pool(16, 256, 64 * 1024);
    auto worker = [&pool](unsigned seed, bool& ok) {
        std::vector<std::pair<unsigned char*, std::size_t>> held;
        for (int round = 0; round < 2000; ++round) {
            std::size_t size = 1 + (seed * 7919u + round * 104729u) % 300; // some beyond the largest class
            auto* p = static_cast<unsigned char*>(pool.Allocate(size));
            if (reinterpret_cast<std::uintptr_t>(p) % 16 != 0)
                ok = false;
            std::memset(p, static_cast<int>(seed), size);
            held.emplace_back(p, size);
            if (round % 3 == 2) {
                auto [q, n] = held.front();
                for (std::size_t i = 0; i < n; ++i)
                    if (q[i] != static_cast<unsigned char>(seed))
                        ok = false;
                pool.Release(q, n);
                held.erase(held.begin());
            }
        }
        for (auto [q, n] : held) {
            for (std::size_t i = 0; i < n; ++i)
                if (q[i] != static_cast<unsigned char>(seed))
                    ok = false;
            pool.Release(q, n);
        }
    };
    bool ok[4] = {true, true, true, true};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back(worker, t + 1, std::ref(ok[t]));
    for (auto& t : threads)
        t.join();
    for (bool each : ok)
        EXPECT_TRUE(each);
}

TEST(BlockPool, AFreedBlockServesTheNextObjectOfItsClass)
{
    platform::BlockPool pool(64, 1024, 256 * 1024);
    void* a = pool.Allocate(100);
    pool.Release(a, 100);
    EXPECT_EQ(pool.Allocate(120), a); // same 128-byte class
    void* b = pool.Allocate(40);
    EXPECT_NE(b, a);
    pool.Release(b, 40);
    pool.Release(nullptr, 40); // as operator delete may
}

} // namespace
