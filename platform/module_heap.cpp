#include "module_heap.h"

namespace quon {
namespace {

HANDLE g_hHeap = nullptr;
volatile LONG g_cLiveBlocks = 0;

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
    if (g_hHeap == nullptr) return nullptr;
    void* pv = HeapAlloc(g_hHeap, 0, cb);
    if (pv != nullptr) InterlockedIncrement(&g_cLiveBlocks);
    return pv;
}

void* ModuleHeap::Reallocate(void* pv, size_t cb) noexcept
{
    if (pv == nullptr) return Allocate(cb);
    if (g_hHeap == nullptr) return nullptr;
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

}  // namespace quon
