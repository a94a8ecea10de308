#pragma once
// The module's private heap: object memory and stream buffers come from it. It is made when the
// module loads and destroyed when it unloads; no allocation throws.
#include <windows.h>
#include <cstddef>

namespace quon {

class ModuleHeap {
public:
    static bool Create() noexcept;
    static void Destroy() noexcept;

    // Null on failure (or when the heap does not exist).
    static void* Allocate(size_t cb) noexcept;
    // Keeps the block's bytes; a null block is allocated afresh. On failure the old block is
    // left as it was and null is returned.
    static void* Reallocate(void* pv, size_t cb) noexcept;
    // Freeing null does nothing.
    static void Free(void* pv) noexcept;

    // Memory committed for the block at pv: for a large block the pages of its reservation that
    // are committed (its header included), for a heap block its size; 0 for null.
    static size_t CommittedBytes(const void* pv) noexcept;
    // Address space held for the block at pv: for a large block its reservations (its header
    // included), for a heap block its size; 0 for null.
    static size_t ReservedBytes(const void* pv) noexcept;
    // What a large block growing through Reallocate may hold committed beyond its size: pages
    // are committed ahead in chunks of about a sixteenth of the size, bounded, so that growth in
    // small steps makes few commit calls. cb is the size asked for.
    static size_t CommitAhead(size_t cb) noexcept;

    // Blocks handed out and not yet freed (leak accounting in tests).
    static long LiveBlocks() noexcept;
    // Test hook: the nth allocation from now fails (1: the next one); 0 lets every one through
    // again. It counts the heap's allocations and reallocations and every string, array, copy
    // and error object the objects make (memory/automation_alloc.h).
    static void FailNthAllocation(long n) noexcept;
    // Allocations still to pass before the armed failure; 0 when none is armed, also once it
    // has happened (a test stops walking n when a whole session leaves this above 0).
    static long AllocationsBeforeFailure() noexcept;
    // Asked once by every allocation: true for the one chosen to fail. A plain read of one
    // variable while nothing is armed.
    static bool InjectedFailure() noexcept;
};

// Allocates C++ objects on the module heap; a failed allocation yields null, not an exception,
// so `new T` is tested against null like any other allocation.
struct HeapAllocated {
    static void* operator new(size_t cb) noexcept { return ModuleHeap::Allocate(cb); }
    static void operator delete(void* pv) noexcept { ModuleHeap::Free(pv); }
};

}  // namespace quon
