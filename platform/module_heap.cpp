#include "module_heap.h"

#include <cstdint>

namespace quon {
namespace {

HANDLE g_hHeap = nullptr;
volatile LONG g_cLiveBlocks = 0;
volatile LONG g_cUntilFailure = 0;

// Blocks of this size or more live in a reservation of address space of their own, with pages
// committed as they grow. A heap block that grows in small steps is copied on almost every step
// once it is large, which makes filling a stream quadratic; a reservation grows in place, and
// when it is full the block moves to one twice as large, so moves become rarer as it grows.
constexpr size_t kLargeBlockBytes = 256 * 1024;
constexpr size_t kPageBytes = 4096;
constexpr size_t kReservationGranularity = 64 * 1024;  // where VirtualAlloc places reservations

// Starts a large block's reservation; the caller's bytes follow it. The live large blocks form a
// circular list through the headers, so that Free can tell them from heap blocks.
struct alignas(16) LargeBlock {
    LargeBlock* pNext;
    LargeBlock* pPrev;
    size_t cbReserved;   // address space, header included
    size_t cbCommitted;  // committed from the start, header included
    size_t cbSize;       // what the caller asked for
};

LargeBlock g_largeBlocks = {&g_largeBlocks, &g_largeBlocks, 0, 0, 0};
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

// The large block whose bytes start at pv, or null for a heap block. Only a pointer that lies
// just past a reservation boundary can be one, so heap blocks rarely need the list.
LargeBlock* FindLargeBlock(void* pv) noexcept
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
    VirtualFree(pBlock, 0, MEM_RELEASE);
}

// Commits (or decommits) whole pages so that the block holds cb bytes; false when the
// reservation is too small or the commit fails, the block then being as it was.
bool Resize(LargeBlock* pBlock, size_t cb) noexcept
{
    const size_t cbCommit = RoundUp(WithHeader(cb), kPageBytes);
    if (cbCommit == 0 || cbCommit > pBlock->cbReserved) return false;
    auto* const pbBase = reinterpret_cast<BYTE*>(pBlock);
    if (cbCommit > pBlock->cbCommitted) {
        if (VirtualAlloc(pbBase + pBlock->cbCommitted, cbCommit - pBlock->cbCommitted, MEM_COMMIT,
                         PAGE_READWRITE) == nullptr) {
            return false;
        }
    } else if (cbCommit < pBlock->cbCommitted) {
        VirtualFree(pbBase + cbCommit, pBlock->cbCommitted - cbCommit, MEM_DECOMMIT);
    }
    pBlock->cbCommitted = cbCommit;
    pBlock->cbSize = cb;
    return true;
}

// A new large block of cb bytes in a reservation of cbReserve bytes, or of the smallest one
// that fits when that much address space cannot be had (a 32-bit process runs short of it).
LargeBlock* NewLargeBlock(size_t cb, size_t cbReserve) noexcept
{
    const size_t cbSmallest = RoundUp(WithHeader(cb), kReservationGranularity);
    if (cbSmallest == 0) return nullptr;
    cbReserve = RoundUp(cbReserve, kReservationGranularity);
    if (cbReserve < cbSmallest) cbReserve = cbSmallest;
    void* pvBase = VirtualAlloc(nullptr, cbReserve, MEM_RESERVE, PAGE_NOACCESS);
    if (pvBase == nullptr && cbReserve > cbSmallest) {
        cbReserve = cbSmallest;
        pvBase = VirtualAlloc(nullptr, cbReserve, MEM_RESERVE, PAGE_NOACCESS);
    }
    if (pvBase == nullptr) return nullptr;
    if (VirtualAlloc(pvBase, RoundUp(WithHeader(cb), kPageBytes), MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        VirtualFree(pvBase, 0, MEM_RELEASE);
        return nullptr;
    }
    auto* const pBlock = static_cast<LargeBlock*>(pvBase);
    pBlock->cbReserved = cbReserve;
    pBlock->cbCommitted = RoundUp(WithHeader(cb), kPageBytes);
    pBlock->cbSize = cb;
    Link(pBlock);
    return pBlock;
}

// Twice what is asked, as address space only, so that growing blocks seldom move.
size_t GrowthReservation(size_t cb) noexcept
{
    return cb > SIZE_MAX / 2 ? cb : 2 * cb;
}

void* ReallocateLarge(LargeBlock* pBlock, size_t cb) noexcept
{
    if (Resize(pBlock, cb)) return BytesOf(pBlock);
    const size_t cbCommit = RoundUp(WithHeader(cb), kPageBytes);
    if (cbCommit == 0 || cbCommit <= pBlock->cbReserved) return nullptr;  // the commit failed

    // The reservation is full: move to one at least twice as large.
    size_t cbReserve = GrowthReservation(pBlock->cbReserved);
    if (cbReserve < GrowthReservation(cb)) cbReserve = GrowthReservation(cb);
    LargeBlock* const pMoved = NewLargeBlock(cb, cbReserve);
    if (pMoved == nullptr) return nullptr;
    CopyMemory(BytesOf(pMoved), BytesOf(pBlock), pBlock->cbSize < cb ? pBlock->cbSize : cb);
    UnlinkAndRelease(pBlock);
    return BytesOf(pMoved);
}

// A heap block that grows large moves into a reservation of its own.
void* MoveToLargeBlock(void* pv, size_t cb) noexcept
{
    LargeBlock* const pMoved = NewLargeBlock(cb, GrowthReservation(cb));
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
    if (cb >= kLargeBlockBytes) return MoveToLargeBlock(pv, cb);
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
