#include "memory/module_heap.h"

#include <cstdint>

namespace quon {
namespace {

HANDLE g_hHeap = nullptr;
volatile LONG g_cLiveBlocks = 0;
volatile LONG g_cUntilFailure = 0;

// Blocks of this size or more live in reserved address space of their own, with pages committed
// as they grow. A heap block that grows in small steps is copied on almost every step once it is
// large, which makes filling a stream quadratic. A large block grows in place: its pages are
// committed ahead in chunks (ModuleHeap::CommitAhead), and when its reservation is full the
// address space right after it is reserved too, so the block stays where it is as long as that
// space is free (VirtualAlloc places reservations from the bottom up, so it mostly is). Only when
// it is taken does the block move, to a reservation with room to grow. Moving copies every byte
// into pages touched for the first time, which costs more than filling them did.
constexpr size_t kLargeBlockBytes = 256 * 1024;
// A heap block that grows to this size moves to a large block already: the heap copies a block
// that it cannot grow in place, and a stream's buffer would be copied some sixty times on its way
// to 256 KiB.
constexpr size_t kGrowingLargeBlockBytes = 64 * 1024;
constexpr size_t kPageBytes = 4096;
constexpr size_t kReservationGranularity = 64 * 1024;  // where VirtualAlloc places reservations
// The room a reservation is given for growth: as much again as the block needs, but in a 32-bit
// process, where address space is short and a stream may grow to hundreds of MiB, no more than
// this beyond it.
constexpr size_t kMostGrowthRoom = sizeof(void*) == 4 ? 64 * 1024 * 1024 : SIZE_MAX;
// Reservations one block may span; past that it moves into a single one.
constexpr int kMostReservations = 48;

// Starts a large block's address space; the caller's bytes follow it. The block spans one or more
// adjacent reservations, each made by its own VirtualAlloc (pages are committed and released per
// reservation). The live large blocks form a circular list through the headers, so that Free can
// tell them from heap blocks.
struct alignas(16) LargeBlock {
    LargeBlock* pNext;
    LargeBlock* pPrev;
    size_t cbReserved;   // address space of every reservation, header included
    size_t cbCommitted;  // committed from the start, header included
    size_t cbSize;       // what the caller asked for
    int cReservations;
    size_t acbReservation[kMostReservations];  // in address order, the first at the header
};

LargeBlock g_largeBlocks = {&g_largeBlocks, &g_largeBlocks, 0, 0, 0, 0, {}};
SRWLOCK g_largeBlocksLock = SRWLOCK_INIT;

// cb rounded up to a multiple of unit (a power of two); 0 when that does not fit in size_t.
size_t RoundUp(size_t cb, size_t unit) noexcept
{
    return cb > SIZE_MAX - (unit - 1) ? 0 : (cb + unit - 1) & ~(unit - 1);
}

// Header and caller's bytes together; 0 when that does not fit in size_t.
size_t WithHeader(size_t cb) noexcept
{
    return cb > SIZE_MAX - sizeof(LargeBlock) ? 0 : cb + sizeof(LargeBlock);
}

void* BytesOf(LargeBlock* pBlock) noexcept
{
    return pBlock + 1;
}

BYTE* BaseOf(LargeBlock* pBlock) noexcept
{
    return reinterpret_cast<BYTE*>(pBlock);
}

// The address space to reserve for a block that needs cbNeeded (header included) and grows:
// room for as much again, bounded; 0 when that does not fit in size_t.
size_t GrowthReservation(size_t cbNeeded) noexcept
{
    const size_t cbRoom = cbNeeded < kMostGrowthRoom ? cbNeeded : kMostGrowthRoom;
    return cbNeeded > SIZE_MAX - cbRoom ? 0 : RoundUp(cbNeeded + cbRoom, kReservationGranularity);
}

// The large block whose bytes start at pv, or null for a heap block. Only a pointer that lies
// just past a reservation boundary can be one, so heap blocks rarely need the list.
LargeBlock* FindLargeBlock(const void* pv) noexcept
{
    const uintptr_t uBase = reinterpret_cast<uintptr_t>(pv) - sizeof(LargeBlock);
    if (uBase % kReservationGranularity != 0) return nullptr;
    LargeBlock* pFound = nullptr;
    AcquireSRWLockShared(&g_largeBlocksLock);
    for (LargeBlock* p = g_largeBlocks.pNext; p != &g_largeBlocks; p = p->pNext) {
        if (BytesOf(p) == pv) {
            pFound = p;
            break;
        }
    }
    ReleaseSRWLockShared(&g_largeBlocksLock);
    return pFound;
}

void Link(LargeBlock* pBlock) noexcept
{
    AcquireSRWLockExclusive(&g_largeBlocksLock);
    pBlock->pNext = g_largeBlocks.pNext;
    pBlock->pPrev = &g_largeBlocks;
    g_largeBlocks.pNext->pPrev = pBlock;
    g_largeBlocks.pNext = pBlock;
    ReleaseSRWLockExclusive(&g_largeBlocksLock);
}

void UnlinkAndRelease(LargeBlock* pBlock) noexcept
{
    AcquireSRWLockExclusive(&g_largeBlocksLock);
    pBlock->pPrev->pNext = pBlock->pNext;
    pBlock->pNext->pPrev = pBlock->pPrev;
    ReleaseSRWLockExclusive(&g_largeBlocksLock);
    // The header lives in the first reservation: read the others before releasing it.
    const int cReservations = pBlock->cReservations;
    size_t acb[kMostReservations];
    for (int i = 0; i < cReservations; ++i) acb[i] = pBlock->acbReservation[i];
    BYTE* pb = BaseOf(pBlock);
    for (int i = 0; i < cReservations; ++i) {
        VirtualFree(pb, 0, MEM_RELEASE);
        pb += acb[i];
    }
}

// Commits (fCommit) or decommits the pages from cbFrom to cbTo of the block's space, one
// reservation at a time; a commit that fails leaves what it committed before failing, which the
// caller does not count as committed (a later commit of the same pages does no harm).
bool ChangePages(LargeBlock* pBlock, size_t cbFrom, size_t cbTo, bool fCommit) noexcept
{
    size_t cbStart = 0;
    for (int i = 0; i < pBlock->cReservations && cbFrom < cbTo; ++i) {
        const size_t cbEnd = cbStart + pBlock->acbReservation[i];
        if (cbFrom < cbEnd) {
            const size_t cbUpTo = cbTo < cbEnd ? cbTo : cbEnd;
            BYTE* const pb = BaseOf(pBlock) + cbFrom;
            if (fCommit) {
                if (VirtualAlloc(pb, cbUpTo - cbFrom, MEM_COMMIT, PAGE_READWRITE) == nullptr) return false;
            } else {
                VirtualFree(pb, cbUpTo - cbFrom, MEM_DECOMMIT);
            }
            cbFrom = cbUpTo;
        }
        cbStart = cbEnd;
    }
    return true;
}

// Reserves the address space right after the block, cbWant if that much is free, or less down
// to cbLeast; false when not even that can be had.
bool ExtendInPlace(LargeBlock* pBlock, size_t cbLeast, size_t cbWant) noexcept
{
    if (pBlock->cReservations == kMostReservations) return false;
    cbLeast = RoundUp(cbLeast, kReservationGranularity);
    cbWant = RoundUp(cbWant, kReservationGranularity);
    if (cbLeast == 0 || cbWant < cbLeast || pBlock->cbReserved > SIZE_MAX - cbWant) return false;
    BYTE* const pbEnd = BaseOf(pBlock) + pBlock->cbReserved;
    if (reinterpret_cast<uintptr_t>(pbEnd) > UINTPTR_MAX - cbWant) return false;
    for (size_t cb = cbWant;;) {
        if (VirtualAlloc(pbEnd, cb, MEM_RESERVE, PAGE_NOACCESS) != nullptr) {
            pBlock->acbReservation[pBlock->cReservations++] = cb;
            pBlock->cbReserved += cb;
            return true;
        }
        if (cb == cbLeast) return false;
        const size_t cbHalf = RoundUp(cb / 2, kReservationGranularity);
        cb = cbHalf > cbLeast ? cbHalf : cbLeast;
    }
}

// Commits (or decommits) whole pages so that the block holds cb bytes; false when its space is
// too small or the commit fails, the block then being as it was. A block that grows beyond its
// committed pages commits up to cbAhead more (as far as its space goes); one that shrinks gives
// back every page beyond its size.
bool Resize(LargeBlock* pBlock, size_t cb, size_t cbAhead) noexcept
{
    const size_t cbCommit = RoundUp(WithHeader(cb), kPageBytes);
    if (cbCommit == 0 || cbCommit > pBlock->cbReserved) return false;
    if (cbCommit > pBlock->cbCommitted) {
        size_t cbTo = pBlock->cbReserved - cbCommit > cbAhead ? cbCommit + cbAhead : pBlock->cbReserved;
        if (!ChangePages(pBlock, pBlock->cbCommitted, cbTo, true)) {
            // Short of memory: the pages ahead are not needed.
            cbTo = cbCommit;
            if (!ChangePages(pBlock, pBlock->cbCommitted, cbTo, true)) return false;
        }
        pBlock->cbCommitted = cbTo;
    } else if (cbCommit < pBlock->cbCommitted && cb < pBlock->cbSize) {
        ChangePages(pBlock, cbCommit, pBlock->cbCommitted, false);
        pBlock->cbCommitted = cbCommit;
    }
    pBlock->cbSize = cb;
    return true;
}

// A new large block of cb bytes in a reservation of cbReserve bytes, or less down to the
// smallest that fits when that much address space cannot be had (a 32-bit process runs short
// of it).
LargeBlock* NewLargeBlock(size_t cb, size_t cbReserve) noexcept
{
    const size_t cbSmallest = RoundUp(WithHeader(cb), kReservationGranularity);
    if (cbSmallest == 0) return nullptr;
    cbReserve = RoundUp(cbReserve, kReservationGranularity);
    if (cbReserve < cbSmallest) cbReserve = cbSmallest;
    void* pvBase = nullptr;
    for (;;) {
        pvBase = VirtualAlloc(nullptr, cbReserve, MEM_RESERVE, PAGE_NOACCESS);
        if (pvBase != nullptr || cbReserve == cbSmallest) break;
        const size_t cbLess = cbSmallest + RoundUp((cbReserve - cbSmallest) / 2, kReservationGranularity);
        cbReserve = cbLess < cbReserve ? cbLess : cbSmallest;
    }
    if (pvBase == nullptr) return nullptr;
    const size_t cbCommit = RoundUp(WithHeader(cb), kPageBytes);
    if (VirtualAlloc(pvBase, cbCommit, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        VirtualFree(pvBase, 0, MEM_RELEASE);
        return nullptr;
    }
    auto* const pBlock = static_cast<LargeBlock*>(pvBase);
    pBlock->cbReserved = cbReserve;
    pBlock->cbCommitted = cbCommit;
    pBlock->cbSize = cb;
    pBlock->cReservations = 1;
    pBlock->acbReservation[0] = cbReserve;
    Link(pBlock);
    return pBlock;
}

void* ReallocateLarge(LargeBlock* pBlock, size_t cb) noexcept
{
    const size_t cbAhead = ModuleHeap::CommitAhead(cb);
    if (Resize(pBlock, cb, cbAhead)) return BytesOf(pBlock);
    const size_t cbCommit = RoundUp(WithHeader(cb), kPageBytes);
    if (cbCommit == 0 || cbCommit <= pBlock->cbReserved) return nullptr;  // the commit failed

    // The space is full: reserve what follows it, room to grow included, and else move.
    const size_t cbReserve = GrowthReservation(cbCommit);
    if (cbReserve != 0 && ExtendInPlace(pBlock, cbCommit - pBlock->cbReserved, cbReserve - pBlock->cbReserved) &&
        Resize(pBlock, cb, cbAhead)) {
        return BytesOf(pBlock);
    }
    LargeBlock* const pMoved = NewLargeBlock(cb, cbReserve);
    if (pMoved == nullptr) return nullptr;
    CopyMemory(BytesOf(pMoved), BytesOf(pBlock), pBlock->cbSize < cb ? pBlock->cbSize : cb);
    UnlinkAndRelease(pBlock);
    return BytesOf(pMoved);
}

// A heap block that grows large moves into a reservation of its own.
void* MoveToLargeBlock(void* pv, size_t cb) noexcept
{
    LargeBlock* const pMoved = NewLargeBlock(cb, GrowthReservation(WithHeader(cb)));
    if (pMoved == nullptr) return nullptr;
    const SIZE_T cbOld = HeapSize(g_hHeap, 0, pv);
    CopyMemory(BytesOf(pMoved), pv, cbOld != static_cast<SIZE_T>(-1) && cbOld < cb ? cbOld : cb);
    HeapFree(g_hHeap, 0, pv);
    return BytesOf(pMoved);
}

}  // namespace

bool ModuleHeap::Create() noexcept
{
    if (g_hHeap == nullptr) g_hHeap = HeapCreate(0, 0, 0);
    return g_hHeap != nullptr;
}

void ModuleHeap::Destroy() noexcept
{
    while (g_largeBlocks.pNext != &g_largeBlocks) UnlinkAndRelease(g_largeBlocks.pNext);
    if (g_hHeap != nullptr) HeapDestroy(g_hHeap);
    g_hHeap = nullptr;
    g_cLiveBlocks = 0;
}

void* ModuleHeap::Allocate(size_t cb) noexcept
{
    if (g_hHeap == nullptr || InjectedFailure()) return nullptr;
    void* pv = nullptr;
    if (cb >= kLargeBlockBytes) {
        // Reserved to size: a block allocated at its full size may never grow.
        LargeBlock* const pBlock = NewLargeBlock(cb, 0);
        pv = pBlock != nullptr ? BytesOf(pBlock) : nullptr;
    } else {
        pv = HeapAlloc(g_hHeap, 0, cb);
    }
    if (pv != nullptr) InterlockedIncrement(&g_cLiveBlocks);
    return pv;
}

void* ModuleHeap::Reallocate(void* pv, size_t cb) noexcept
{
    if (pv == nullptr) return Allocate(cb);
    if (g_hHeap == nullptr || InjectedFailure()) return nullptr;
    // One block takes the place of another: the live-block count stays.
    if (LargeBlock* const pBlock = FindLargeBlock(pv)) return ReallocateLarge(pBlock, cb);
    if (cb >= kGrowingLargeBlockBytes) return MoveToLargeBlock(pv, cb);
    return HeapReAlloc(g_hHeap, 0, pv, cb);
}

void ModuleHeap::Free(void* pv) noexcept
{
    if (pv == nullptr || g_hHeap == nullptr) return;
    if (LargeBlock* const pBlock = FindLargeBlock(pv)) {
        UnlinkAndRelease(pBlock);
        InterlockedDecrement(&g_cLiveBlocks);
        return;
    }
    if (HeapFree(g_hHeap, 0, pv)) InterlockedDecrement(&g_cLiveBlocks);
}

namespace {

// One count of a large block (cbCommitted or cbReserved), or a heap block's size; 0 for null.
size_t BlockBytes(const void* pv, size_t LargeBlock::*pcb) noexcept
{
    if (pv == nullptr || g_hHeap == nullptr) return 0;
    if (LargeBlock* const pBlock = FindLargeBlock(pv)) return pBlock->*pcb;
    const SIZE_T cb = HeapSize(g_hHeap, 0, pv);
    return cb != static_cast<SIZE_T>(-1) ? cb : 0;
}

}  // namespace

size_t ModuleHeap::CommittedBytes(const void* pv) noexcept
{
    return BlockBytes(pv, &LargeBlock::cbCommitted);
}

size_t ModuleHeap::ReservedBytes(const void* pv) noexcept
{
    return BlockBytes(pv, &LargeBlock::cbReserved);
}

size_t ModuleHeap::CommitAhead(size_t cb) noexcept
{
    constexpr size_t kLeast = 64 * 1024, kMost = 4 * 1024 * 1024;
    const size_t cbAhead = RoundUp(cb / 16, kPageBytes);
    return cbAhead < kLeast ? kLeast : cbAhead > kMost ? kMost : cbAhead;
}

long ModuleHeap::LiveBlocks() noexcept
{
    return g_cLiveBlocks;
}

void ModuleHeap::FailNthAllocation(long n) noexcept
{
    InterlockedExchange(&g_cUntilFailure, n > 0 ? n : 0);
}

long ModuleHeap::AllocationsBeforeFailure() noexcept
{
    return g_cUntilFailure;
}

bool ModuleHeap::InjectedFailure() noexcept
{
    return g_cUntilFailure > 0 && InterlockedDecrement(&g_cUntilFailure) == 0;
}

}  // namespace quon
