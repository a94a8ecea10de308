#include "module_heap.h"

namespace quon {
namespace {

HANDLE g_hHeap = nullptr;
volatile LONG g_cLiveBlocks = 0;
volatile LONG g_cUntilFailure = 0;

// Counts down the test hook's allocations; true for the one that is to fail.
bool InjectedFailure() noexcept
{
    return g_cUntilFailure > 0 && InterlockedDecrement(&g_cUntilFailure) == 0;
}

}  // namespace

bool ModuleHeap::Create() noexcept
{
    if (g_hHeap == nullptr) g_hHeap = HeapCreate(0, 0, 0);
    return g_hHeap != nullptr;
}

void ModuleHeap::Destroy() noexcept
{
    if (g_hHeap != nullptr) HeapDestroy(g_hHeap);
    g_hHeap = nullptr;
    g_cLiveBlocks = 0;
}

void* ModuleHeap::Allocate(size_t cb) noexcept
{
    if (g_hHeap == nullptr || InjectedFailure()) return nullptr;
    void* pv = HeapAlloc(g_hHeap, 0, cb);
    if (pv != nullptr) InterlockedIncrement(&g_cLiveBlocks);
    return pv;
}

void* ModuleHeap::Reallocate(void* pv, size_t cb) noexcept
{
    if (pv == nullptr) return Allocate(cb);
    if (g_hHeap == nullptr || InjectedFailure()) return nullptr;
    return HeapReAlloc(g_hHeap, 0, pv, cb);
}

void ModuleHeap::Free(void* pv) noexcept
{
    if (pv == nullptr || g_hHeap == nullptr) return;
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

}  // namespace quon
