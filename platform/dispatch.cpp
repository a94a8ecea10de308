#include "dispatch.h"

namespace quon {
namespace {

struct CachedTypeInfo {
    IID iid;
    ITypeInfo* pTypeInfo;
};

constexpr int kMaxCachedTypeInfos = 8;
CachedTypeInfo g_cache[kMaxCachedTypeInfos] = {};
int g_cCached = 0;
// Read and changed only inside the type-info section, so it needs no atomic.
bool g_fShutdownRegistered = false;

}  // namespace

HRESULT TypeInfoCache::Get(REFIID riid, ITypeInfo** ppTypeInfo) noexcept
{
    *ppTypeInfo = nullptr;
    CRITICAL_SECTION& cs = Module::TypeInfoSection();
    EnterCriticalSection(&cs);
    HRESULT hr = S_OK;
    for (int i = 0; i < g_cCached && *ppTypeInfo == nullptr; ++i) {
        if (g_cache[i].iid == riid) *ppTypeInfo = g_cache[i].pTypeInfo;
    }
    if (*ppTypeInfo == nullptr) {
        ITypeLib* pTypeLib = nullptr;
        hr = LoadRegTypeLib(Module::LibId(), 1, 0, LOCALE_NEUTRAL, &pTypeLib);
        ITypeInfo* pTypeInfo = nullptr;
        if (SUCCEEDED(hr)) {
            hr = pTypeLib->GetTypeInfoOfGuid(riid, &pTypeInfo);
            pTypeLib->Release();
        }
        if (SUCCEEDED(hr) && g_cCached == kMaxCachedTypeInfos) {
            pTypeInfo->Release();
            hr = E_OUTOFMEMORY;
        }
        if (SUCCEEDED(hr)) {
            g_cache[g_cCached++] = {riid, pTypeInfo};
            *ppTypeInfo = pTypeInfo;
        }
    }
    if (SUCCEEDED(hr) && !g_fShutdownRegistered) {
        g_fShutdownRegistered = Module::AddShutdownCallback(&TypeInfoCache::ReleaseAll);
    }
    LeaveCriticalSection(&cs);
    return hr;
}

void TypeInfoCache::ReleaseAll() noexcept
{
    for (int i = 0; i < g_cCached; ++i) g_cache[i].pTypeInfo->Release();
    g_cCached = 0;
    g_fShutdownRegistered = false;
}

}  // namespace quon
