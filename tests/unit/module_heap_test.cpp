// The module heap: small blocks from the private heap, large blocks in reservations of their own
// that grow in place with pages committed a bounded chunk ahead, and the live-block count over
// both kinds.
#include <cstdint>
#include <vector>

#include "memory/module_heap.h"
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

constexpr size_t kPage = 4096;

size_t PagesOf(size_t cb)
{
    return (cb + kPage - 1) / kPage * kPage;
}

// Bytes committed from the start of the reservation that holds pv, as the system reports them,
// across the adjacent reservations that the block spans (up to cbReserved from its start).
size_t SystemCommittedBytes(const void* pv, size_t cbReserved)
{
    MEMORY_BASIC_INFORMATION info = {};
    VirtualQuery(pv, &info, sizeof info);
    const auto* pbBase = static_cast<const BYTE*>(info.AllocationBase);
    size_t cb = 0;
    while (cb < cbReserved) {
        MEMORY_BASIC_INFORMATION region = {};
        if (VirtualQuery(pbBase + cb, &region, sizeof region) == 0 || region.State != MEM_COMMIT) break;
        cb += region.RegionSize;
    }
    return cb < cbReserved ? cb : cbReserved;
}

TEST_F(ModuleHeapTest, LargeBlockGrowsInPlaceAndCommitsAtMostAChunkAhead)
{
    const long cBefore = ModuleHeap::LiveBlocks();
    size_t cb = 4096;
    void* pv = ModuleHeap::Allocate(cb);
    ASSERT_NE(nullptr, pv);
    Fill(pv, 0, cb);
    int cMovesWhileLarge = 0, cCommits = 0;
    size_t cbCommitted = ModuleHeap::CommittedBytes(pv);
    while (cb < 32 * 1024 * 1024) {
        void* pvGrown = ModuleHeap::Reallocate(pv, cb + 4096);
        ASSERT_NE(nullptr, pvGrown) << cb;
        if (pvGrown != pv && cb >= kLarge) ++cMovesWhileLarge;
        pv = pvGrown;
        Fill(pv, cb, cb + 4096);
        cb += 4096;
        const size_t cbNow = ModuleHeap::CommittedBytes(pv);
        ASSERT_GE(cbNow, cb);
        if (cb >= kLarge) {
            ASSERT_LE(cbNow, PagesOf(cb) + kPage + ModuleHeap::CommitAhead(cb)) << "at most a chunk beyond the size";
            ASSERT_EQ(cbNow, SystemCommittedBytes(pv, ModuleHeap::ReservedBytes(pv))) << cb;
            if (cbNow != cbCommitted) ++cCommits;
        }
        cbCommitted = cbNow;
    }
    EXPECT_TRUE(Holds(pv, cb));
    // From 256 KiB to 32 MiB in 4 KiB steps is 8128 steps. Chunks of a sixteenth of the size
    // (64 KiB at least) make some 16 commits per doubling and 60 to reach 1 MiB: about 140.
    EXPECT_LE(cCommits, 200);
    EXPECT_GE(cCommits, 60) << "a chunk is bounded";
    // The space after the block is mostly free (reservations are placed from the bottom up), so
    // the block seldom moves.
    EXPECT_LE(cMovesWhileLarge, 3);
    EXPECT_EQ(cBefore + 1, ModuleHeap::LiveBlocks());
    ModuleHeap::Free(pv);
    EXPECT_EQ(cBefore, ModuleHeap::LiveBlocks());
}

TEST_F(ModuleHeapTest, AFullBlockTakesTheSpaceAfterItOrMovesWhenThatIsTaken)
{
    const long cBefore = ModuleHeap::LiveBlocks();
    const size_t cb = 1024 * 1024;
    for (bool fTaken : {true, false}) {
        SCOPED_TRACE(fTaken ? "the space after is taken" : "the space after is free");
        // A block reserved to size, so that the next growth fills it. A new reservation may
        // land in a hole that ends right after it: blocks are taken until one has space after
        // it (the ones in holes are kept meanwhile, so that the holes fill).
        std::vector<void*> inHoles;
        void* pv = nullptr;
        BYTE* pbAfter = nullptr;
        MEMORY_BASIC_INFORMATION after = {};
        while (inHoles.size() < 16) {
            pv = ModuleHeap::Allocate(cb);
            ASSERT_NE(nullptr, pv);
            MEMORY_BASIC_INFORMATION info = {};
            VirtualQuery(pv, &info, sizeof info);
            pbAfter = static_cast<BYTE*>(info.AllocationBase) + ModuleHeap::ReservedBytes(pv);
            VirtualQuery(pbAfter, &after, sizeof after);
            if (after.State == MEM_FREE && after.RegionSize >= 4 * cb) break;
            inHoles.push_back(pv);
        }
        ASSERT_LT(inHoles.size(), 16u) << "no block with free space after it";
        for (void* pvInHole : inHoles) ModuleHeap::Free(pvInHole);
        Fill(pv, 0, cb);
        void* pvTaker = nullptr;
        if (fTaken) {
            pvTaker = VirtualAlloc(pbAfter, 64 * 1024, MEM_RESERVE, PAGE_NOACCESS);
            ASSERT_EQ(pbAfter, pvTaker);
        }
        void* pvGrown = ModuleHeap::Reallocate(pv, 2 * cb);
        ASSERT_NE(nullptr, pvGrown);
        if (fTaken) {
            EXPECT_NE(pv, pvGrown) << "moved";
        } else {
            EXPECT_EQ(pv, pvGrown) << "grown in place";
        }
        EXPECT_TRUE(Holds(pvGrown, cb));
        Fill(pvGrown, cb, 2 * cb);
        EXPECT_TRUE(Holds(pvGrown, 2 * cb));
        EXPECT_EQ(ModuleHeap::CommittedBytes(pvGrown), SystemCommittedBytes(pvGrown, ModuleHeap::ReservedBytes(pvGrown)));
        // Shrinking gives back the pages beyond the size, over every reservation.
        void* pvShrunk = ModuleHeap::Reallocate(pvGrown, 100);
        ASSERT_EQ(pvGrown, pvShrunk);
        EXPECT_TRUE(Holds(pvShrunk, 100));
        EXPECT_EQ(kPage, ModuleHeap::CommittedBytes(pvShrunk));
        EXPECT_EQ(kPage, SystemCommittedBytes(pvShrunk, ModuleHeap::ReservedBytes(pvShrunk)));
        EXPECT_EQ(cBefore + 1, ModuleHeap::LiveBlocks());
        ModuleHeap::Free(pvShrunk);
        // Every reservation of the block is given back; the one in the way is not the heap's.
        if (!fTaken) {
            MEMORY_BASIC_INFORMATION freed = {};
            VirtualQuery(pbAfter, &freed, sizeof freed);
            EXPECT_EQ(static_cast<DWORD>(MEM_FREE), freed.State);
        }
        if (pvTaker != nullptr) {
            MEMORY_BASIC_INFORMATION taker = {};
            VirtualQuery(pvTaker, &taker, sizeof taker);
            EXPECT_EQ(static_cast<DWORD>(MEM_RESERVE), taker.State);
            VirtualFree(pvTaker, 0, MEM_RELEASE);
        }
    }
    EXPECT_EQ(cBefore, ModuleHeap::LiveBlocks());
}

// A stream may grow to hundreds of MiB in a 32-bit process: the address space held beyond the
// size stays bounded (64 MiB there), so that growth does not run out of it before memory does.
TEST_F(ModuleHeapTest, GrowingTo256MiBHoldsBoundedAddressSpace)
{
    const size_t cbMost = 256 * 1024 * 1024;
    const size_t cbRoomMost = sizeof(void*) == 4 ? 64 * 1024 * 1024 : cbMost;
    void* pv = ModuleHeap::Allocate(kLarge);
    ASSERT_NE(nullptr, pv);
    Fill(pv, 0, 4096);
    for (size_t cb = kLarge; cb <= cbMost; cb += 1024 * 1024) {
        void* pvGrown = ModuleHeap::Reallocate(pv, cb);
        ASSERT_NE(nullptr, pvGrown) << cb;
        pv = pvGrown;
        static_cast<BYTE*>(pv)[cb - 1] = Pattern(cb);  // pages are touched only here and there
        const size_t cbReserved = ModuleHeap::ReservedBytes(pv);
        ASSERT_GE(cbReserved, cb);
        // Room for growth beyond the pages, and the rounding of reservations to 64 KiB.
        ASSERT_LE(cbReserved, PagesOf(cb) + (cb < cbRoomMost ? cb : cbRoomMost) + 4 * 64 * 1024) << cb;
        ASSERT_LE(ModuleHeap::CommittedBytes(pv), PagesOf(cb) + kPage + ModuleHeap::CommitAhead(cb)) << cb;
    }
    EXPECT_TRUE(Holds(pv, 4096));
    for (size_t cb = kLarge; cb <= cbMost; cb += 1024 * 1024) EXPECT_EQ(Pattern(cb), static_cast<BYTE*>(pv)[cb - 1]) << cb;
    ModuleHeap::Free(pv);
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
    EXPECT_LE(ModuleHeap::CommittedBytes(pvLarge), 1024 * 1024 + 4096u) << "allocated to size";

    void* pvNowLarge = ModuleHeap::Reallocate(pvSmall, 600 * 1024);
    ASSERT_NE(nullptr, pvNowLarge);
    EXPECT_TRUE(Holds(pvNowLarge, 100));
    void* pvShrunk = ModuleHeap::Reallocate(pvLarge, 100);
    ASSERT_NE(nullptr, pvShrunk);
    EXPECT_TRUE(Holds(pvShrunk, 100));
    EXPECT_LE(ModuleHeap::CommittedBytes(pvShrunk), 4096u) << "pages beyond the size are given back";
    EXPECT_EQ(ModuleHeap::CommittedBytes(pvShrunk), SystemCommittedBytes(pvShrunk, ModuleHeap::ReservedBytes(pvShrunk)));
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
