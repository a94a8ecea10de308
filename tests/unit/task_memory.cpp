/*
 * Keeps a running count of live COM task memory blocks through a process-wide allocator spy. Watch
 * registers g_spy on its first success; from then on COM calls the Pre and Post hooks around its
 * allocator's work, and they adjust the one counter that LiveBlocks reads. Requested sizes and
 * pointers pass through unchanged.
 */
#include "task_memory.h"

#include <objidl.h>

namespace quon::test {
namespace {

class CountingSpy final : public IMallocSpy {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = riid == IID_IUnknown || riid == IID_IMallocSpy ? static_cast<IMallocSpy*>(this) : nullptr;
        return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    // Lives as long as the process: COM may hold the spy after a revoke.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T cbRequest) override { return cbRequest; }
    STDMETHODIMP_(void*) PostAlloc(void* pActual) override
    {
        // Interlocked, since any thread of the process may allocate; a failed allocation arrives
        // as null and is not counted.
        if (pActual != nullptr) InterlockedIncrement(&m_cLive);
        return pActual;
    }
    STDMETHODIMP_(void*) PreFree(void* pRequest, BOOL fSpyed) override
    {
        // fSpyed is false for a block older than the registration, which was never added to the
        // count.
        if (pRequest != nullptr && fSpyed) InterlockedDecrement(&m_cLive);
        return pRequest;
    }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    // A reallocation of null allocates, one to 0 bytes frees; the thread that asks is the one
    // that is told the outcome, and a test's calls do not overlap.
    STDMETHODIMP_(SIZE_T) PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest,
                                     BOOL fSpyed) override
    {
        m_fReallocFromNull = pRequest == nullptr;
        m_fReallocFrees = pRequest != nullptr && cbRequest == 0 && fSpyed;
        *ppNewRequest = pRequest;
        return cbRequest;
    }
    STDMETHODIMP_(void*) PostRealloc(void* pActual, BOOL) override
    {
        // Resizing an existing block leaves the count alone. With 4 live blocks, a successful
        // realloc of null makes 5.
        if (m_fReallocFromNull && pActual != nullptr) InterlockedIncrement(&m_cLive);
        if (m_fReallocFrees) InterlockedDecrement(&m_cLive);
        return pActual;
    }
    STDMETHODIMP_(void*) PreGetSize(void* pRequest, BOOL) override { return pRequest; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
    STDMETHODIMP_(void*) PreDidAlloc(void* pRequest, BOOL) override { return pRequest; }
    STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

    long Live() const { return m_cLive; }

private:
    volatile LONG m_cLive = 0;
    bool m_fReallocFromNull = false;
    bool m_fReallocFrees = false;
};

CountingSpy g_spy;
bool g_fRegistered = false;

}  // namespace

bool TaskMemory::Watch()
{
    if (!g_fRegistered) {
        // With no buffer the call returns the size needed, so 0 means unset. A failure is not
        // remembered: the next call tries again.
        if (GetEnvironmentVariableA("OANOCACHE", nullptr, 0) == 0) return false;
        g_fRegistered = SUCCEEDED(CoRegisterMallocSpy(&g_spy));
    }
    return g_fRegistered;
}

long TaskMemory::LiveBlocks()
{
    return g_spy.Live();
}

}  // namespace quon::test
