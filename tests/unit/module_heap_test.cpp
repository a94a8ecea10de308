// The module heap: small blocks from the private heap, large blocks in reservations of their own
// that grow in place, and the live-block count over both kinds.
#include <cstdint>

#include "platform/module_heap.h"
#include "test_support.h"

namespace quon::test {
namespace {

class ModuleHeapTest : public QuonTest {};

constexpr size_t kLarge = 256 * 1024;

BYTE Pattern(size_t i)
{
    return static_cast<BYTE>(i * 7 + i / 251);
}

void Fill(void* pv, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) static_cast<BYTE*>(pv)[i] = Pattern(i);
}

bool Holds(const void* pv, size_t cb)
{
    for (size_t i = 0; i < cb; ++i) {
        if (static_cast<const BYTE*>(pv)[i] != Pattern(i)) return false;
    }
    return true;
}

// Bytes committed from the start of the reservation that holds pv.
size_t CommittedBytes(const void* pv)
{
    MEMORY_BASIC_INFORMATION info = {};
    VirtualQuery(pv, &info, sizeof info);
    MEMORY_BASIC_INFORMATION first = {};
    VirtualQuery(info.AllocationBase, &first, sizeof first);
    return first.State == MEM_COMMIT ? first.RegionSize : 0;
}

TEST_F(ModuleHeapTest, LargeBlockGrowsInPlaceMostlyAndCommitsNoMoreThanItHolds)
{
    const long cBefore = ModuleHeap::LiveBlocks();
    size_t cb = 4096;
    void* pv = ModuleHeap::Allocate(cb);
    ASSERT_NE(nullptr, pv);
    Fill(pv, 0, cb);
    int cMovesWhileLarge = 0;
    while (cb < 8 * 1024 * 1024) {
        void* pvGrown = ModuleHeap::Reallocate(pv, cb + 4096);
        ASSERT_NE(nullptr, pvGrown) << cb;
        if (pvGrown != pv && cb >= kLarge) ++cMovesWhileLarge;
        pv = pvGrown;
        Fill(pv, cb, cb + 4096);
        cb += 4096;
        if (cb >= kLarge) {
            const size_t cbCommitted = CommittedBytes(pv);
            ASSERT_GE(cbCommitted, cb);
            ASSERT_LE(cbCommitted, cb + 4096 + 64) << "no more than one step beyond the size";
        }
    }
    EXPECT_TRUE(Holds(pv, cb));
    // From 256 KiB to 8 MiB in 4 KiB steps is 1984 steps; a reservation that doubles moves a
    // handful of times.
    EXPECT_LE(cMovesWhileLarge, 8);
    EXPECT_EQ(cBefore + 1, ModuleHeap::LiveBlocks());
    ModuleHeap::Free(pv);
    EXPECT_EQ(cBefore, ModuleHeap::LiveBlocks());
}

TEST_F(ModuleHeapTest, BlocksChangeKindBothWaysAndAreCountedOnce)
{
    const long cBefore = ModuleHeap::LiveBlocks();
    void* pvSmall = ModuleHeap::Allocate(100);
    void* pvLarge = ModuleHeap::Allocate(1024 * 1024);
    ASSERT_NE(nullptr, pvSmall);
    ASSERT_NE(nullptr, pvLarge);
    EXPECT_EQ(cBefore + 2, ModuleHeap::LiveBlocks());
    Fill(pvSmall, 0, 100);
    Fill(pvLarge, 0, 1024 * 1024);
    EXPECT_LE(CommittedBytes(pvLarge), 1024 * 1024 + 4096u) << "allocated to size";

    void* pvNowLarge = ModuleHeap::Reallocate(pvSmall, 600 * 1024);
    ASSERT_NE(nullptr, pvNowLarge);
    EXPECT_TRUE(Holds(pvNowLarge, 100));
    void* pvShrunk = ModuleHeap::Reallocate(pvLarge, 100);
    ASSERT_NE(nullptr, pvShrunk);
    EXPECT_TRUE(Holds(pvShrunk, 100));
    EXPECT_LE(CommittedBytes(pvShrunk), 4096u) << "pages beyond the size are given back";
    EXPECT_EQ(cBefore + 2, ModuleHeap::LiveBlocks());

    ModuleHeap::Free(pvNowLarge);
    ModuleHeap::Free(pvShrunk);
    ModuleHeap::Free(nullptr);
    EXPECT_EQ(cBefore, ModuleHeap::LiveBlocks());
    void* pvNew = ModuleHeap::Reallocate(nullptr, kLarge);  // a null block is allocated afresh
    ASSERT_NE(nullptr, pvNew);
    EXPECT_EQ(cBefore + 1, ModuleHeap::LiveBlocks());
    ModuleHeap::Free(pvNew);
    EXPECT_EQ(cBefore, ModuleHeap::LiveBlocks());
}

TEST_F(ModuleHeapTest, FailedReallocationLeavesTheBlockAsItWas)
{
    const long cBefore = ModuleHeap::LiveBlocks();
    for (size_t cb : {size_t(100), size_t(1024 * 1024)}) {
        void* pv = ModuleHeap::Allocate(cb);
        ASSERT_NE(nullptr, pv);
        Fill(pv, 0, cb);
        for (size_t cbAsked : {SIZE_MAX, SIZE_MAX - 4096, SIZE_MAX / 2}) {
            EXPECT_EQ(nullptr, ModuleHeap::Reallocate(pv, cbAsked)) << cb << " to " << cbAsked;
        }
        EXPECT_EQ(nullptr, ModuleHeap::Allocate(SIZE_MAX));
        EXPECT_TRUE(Holds(pv, cb));
        EXPECT_EQ(cBefore + 1, ModuleHeap::LiveBlocks());
        ModuleHeap::Free(pv);
    }
    EXPECT_EQ(cBefore, ModuleHeap::LiveBlocks());
}

}  // namespace
}  // namespace quon::test
