#include "automation/dispatch.h"

#include <atomic>

#include "automation/dispatch_arguments.h"
#include "automation/dispatch_direct.h"

namespace quon {
namespace {

struct CachedDescription {
    IID iid;
    DispatchDescription description;
};

// Written under the module's type-description section. An entry below g_cCached is complete
// and stays unchanged until the module unloads (when no object is left to call), so readers
// that see the count (published last, with release order) read the entry without the lock.
constexpr int kMaxCachedDescriptions = 8;
CachedDescription g_cache[kMaxCachedDescriptions];
std::atomic<int> g_cCached{0};
bool g_fShutdownRegistered = false;

// GUIDs compared inline (this runs on every late-bound call).
bool IsSameGuid(const GUID& a, const GUID& b) noexcept
{
    const auto* pa = reinterpret_cast<const ULONG*>(&a);
    const auto* pb = reinterpret_cast<const ULONG*>(&b);
    return pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2] && pa[3] == pb[3];
}

const DispatchDescription* PublishedDescription(REFIID riid) noexcept
{
    const int cCached = g_cCached.load(std::memory_order_acquire);
    for (int i = 0; i < cCached; ++i) {
        if (IsSameGuid(g_cache[i].iid, riid)) return &g_cache[i].description;
    }
    return nullptr;
}

HRESULT LoadDescription(REFIID riid, DispatchDescription& description) noexcept
{
    ITypeLib* pTypeLib = nullptr;
    RETURN_IF_FAILED(LoadRegTypeLib(Module::LibId(), kTypeLibMajor, kTypeLibMinor, LOCALE_NEUTRAL,
                                    &pTypeLib));
    ITypeInfo* pTypeInfo = nullptr;
    const HRESULT hr = pTypeLib->GetTypeInfoOfGuid(riid, &pTypeInfo);
    pTypeLib->Release();
    RETURN_IF_FAILED(hr);
    return description.Build(pTypeInfo);
}

// The invocation kinds the caller asked for, routed to what the member has.
WORD RoutedFlags(const DispatchDescription& description, DISPID dispid, WORD wFlags) noexcept
{
    // A call that may also be a put is not a get (the description runs the put).
    if ((wFlags & DISPATCH_METHOD) != 0 &&
        (wFlags & (DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) == 0 &&
        !description.HasMember(dispid, INVOKE_FUNC) &&
        description.HasMember(dispid, INVOKE_PROPERTYGET)) {
        wFlags |= DISPATCH_PROPERTYGET;
    }
    if ((wFlags & DISPATCH_PROPERTYPUTREF) != 0 &&
        !description.HasMember(dispid, INVOKE_PROPERTYPUTREF) &&
        description.HasMember(dispid, INVOKE_PROPERTYPUT)) {
        wFlags = static_cast<WORD>((wFlags & ~DISPATCH_PROPERTYPUTREF) | DISPATCH_PROPERTYPUT);
    }
    return wFlags;
}

bool IsPut(const DispatchMember& member) noexcept
{
    return (member.invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
}

bool NamesPutValue(const DISPPARAMS& params) noexcept
{
    for (UINT k = 0; k < params.cNamedArgs; ++k) {
        if (params.rgdispidNamedArgs[k] == DISPID_PROPERTYPUT) return true;
    }
    return false;
}

}  // namespace

HRESULT TypeInfoCache::GetDescription(REFIID riid, const DispatchDescription** ppDescription) noexcept
{
    *ppDescription = PublishedDescription(riid);
    if (*ppDescription != nullptr) return S_OK;
    CRITICAL_SECTION& cs = Module::TypeInfoSection();
    EnterCriticalSection(&cs);
    HRESULT hr = S_OK;
    // Another apartment may have loaded it while this one waited.
    *ppDescription = PublishedDescription(riid);
    if (*ppDescription == nullptr) {
        const int iNew = g_cCached.load(std::memory_order_relaxed);
        hr = iNew < kMaxCachedDescriptions ? LoadDescription(riid, g_cache[iNew].description)
                                           : E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) {
            g_cache[iNew].iid = riid;
            *ppDescription = &g_cache[iNew].description;
            g_cCached.store(iNew + 1, std::memory_order_release);
        }
    }
    if (SUCCEEDED(hr) && !g_fShutdownRegistered) {
        g_fShutdownRegistered = Module::AddShutdownCallback(&TypeInfoCache::ReleaseAll);
    }
    LeaveCriticalSection(&cs);
    return hr;
}

HRESULT TypeInfoCache::Get(REFIID riid, ITypeInfo** ppTypeInfo) noexcept
{
    *ppTypeInfo = nullptr;
    const DispatchDescription* pDescription = nullptr;
    RETURN_IF_FAILED(GetDescription(riid, &pDescription));
    *ppTypeInfo = pDescription->TypeInfo();
    return S_OK;
}

void TypeInfoCache::ReleaseAll() noexcept
{
    CRITICAL_SECTION& cs = Module::TypeInfoSection();
    EnterCriticalSection(&cs);
    const int cCached = g_cCached.load(std::memory_order_relaxed);
    g_cCached.store(0, std::memory_order_release);
    for (int i = 0; i < cCached; ++i) g_cache[i].description.Reset();
    g_fShutdownRegistered = false;
    LeaveCriticalSection(&cs);
}

HRESULT DispatchGetIDsOfNames(REFIID iid, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                              DISPID* rgDispId) noexcept
{
    RETURN_HR_IF(DISP_E_UNKNOWNINTERFACE, riid != IID_NULL);
    RETURN_HR_IF(E_INVALIDARG, rgszNames == nullptr);
    RETURN_IF_NULL_OUT(rgDispId);
    const DispatchDescription* pDescription = nullptr;
    RETURN_IF_FAILED(TypeInfoCache::GetDescription(iid, &pDescription));
    // Parameter names (cNames > 1) are the description's to resolve.
    if (cNames == 1 && rgszNames[0] != nullptr && pDescription->FindName(rgszNames[0], rgDispId)) {
        return S_OK;
    }
    return pDescription->TypeInfo()->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

namespace {

HRESULT InvokeMember(bool fDirect, REFIID iid, void* pInterface, DISPID dispIdMember, REFIID riid,
                     WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                     EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept
{
    RETURN_HR_IF(DISP_E_UNKNOWNINTERFACE, !IsSameGuid(riid, IID_NULL));
    // The description's Invoke reads the arrays as their counts say, null or not; no arguments
    // at all is taken as an empty list.
    DISPPARAMS none = {};
    if (pDispParams == nullptr) pDispParams = &none;
    RETURN_HR_IF(E_INVALIDARG, !AreWellFormed(pDispParams));
    const DispatchDescription* pDescription = nullptr;
    RETURN_IF_FAILED(TypeInfoCache::GetDescription(iid, &pDescription));
    ITypeInfo* pTypeInfo = pDescription->TypeInfo();
    wFlags = RoutedFlags(*pDescription, dispIdMember, wFlags);
    const DispatchMember* pMember = pDescription->FindMember(dispIdMember, wFlags);
    // No such member, one inherited from IUnknown or IDispatch, or a put whose value is not
    // named as one: the description's answer, which it gives before it converts anything.
    if (pMember == nullptr || pMember->fInherited || (IsPut(*pMember) && !NamesPutValue(*pDispParams))) {
        return pTypeInfo->Invoke(pInterface, dispIdMember, wFlags, pDispParams, pVarResult,
                                 pExcepInfo, puArgErr);
    }
    HRESULT hrDirect = S_OK;
    if (fDirect &&
        InvokeDirectly(pMember->direct, pMember->fOptionalLongs, IsPut(*pMember), pInterface,
                       *pDispParams, pVarResult, pExcepInfo, &hrDirect)) {
        return hrDirect;
    }
    // More arguments than the member takes (the description's Invoke lets some through).
    RETURN_HR_IF(DISP_E_BADPARAMCOUNT, pDispParams->cArgs > pMember->cCallerParams);
    RETURN_IF_FAILED(CheckArguments(*pMember, pDispParams, puArgErr));
    CompletedArguments arguments;
    RETURN_IF_FAILED(arguments.Prepare(*pMember, pDispParams));
    // A type mismatch always names an argument (the first when the description names none); a
    // parameter not found only when the description names one, in the caller's numbering.
    constexpr UINT kNoIndex = ~0u;
    UINT uArgErr = kNoIndex;
    const HRESULT hr = pTypeInfo->Invoke(pInterface, dispIdMember, wFlags, arguments.Params(),
                                         pVarResult, pExcepInfo, &uArgErr);
    arguments.ReturnToCaller();
    if (puArgErr != nullptr && hr == DISP_E_TYPEMISMATCH) {
        *puArgErr = arguments.CallerIndex(uArgErr != kNoIndex ? uArgErr : 0);
    } else if (puArgErr != nullptr && hr == DISP_E_PARAMNOTFOUND && uArgErr != kNoIndex) {
        *puArgErr = arguments.CallerIndex(uArgErr);
    }
    return hr;
}

}  // namespace

HRESULT DispatchInvoke(REFIID iid, void* pInterface, DISPID dispIdMember, REFIID riid, WORD wFlags,
                       DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                       UINT* puArgErr) noexcept
{
    return InvokeMember(true, iid, pInterface, dispIdMember, riid, wFlags, pDispParams, pVarResult,
                        pExcepInfo, puArgErr);
}

HRESULT DispatchInvokeThroughDescription(REFIID iid, void* pInterface, DISPID dispIdMember,
                                         REFIID riid, WORD wFlags, DISPPARAMS* pDispParams,
                                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                         UINT* puArgErr) noexcept
{
    return InvokeMember(false, iid, pInterface, dispIdMember, riid, wFlags, pDispParams,
                        pVarResult, pExcepInfo, puArgErr);
}

}  // namespace quon
