#include "automation_alloc.h"

#include "module_heap.h"

namespace quon {

BSTR AllocString(const OLECHAR* psz) noexcept
{
    return ModuleHeap::InjectedFailure() ? nullptr : SysAllocString(psz);
}

BSTR AllocStringLen(const OLECHAR* pch, UINT cch) noexcept
{
    return ModuleHeap::InjectedFailure() ? nullptr : SysAllocStringLen(pch, cch);
}

SAFEARRAY* CreateSafeArray(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) noexcept
{
    return ModuleHeap::InjectedFailure() ? nullptr : SafeArrayCreate(vt, cDims, rgsabound);
}

HRESULT RedimSafeArray(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) noexcept
{
    return ModuleHeap::InjectedFailure() ? E_OUTOFMEMORY : SafeArrayRedim(psa, psaboundNew);
}

HRESULT CopyVariant(VARIANT* pvarDest, const VARIANT* pvarSrc) noexcept
{
    if (ModuleHeap::InjectedFailure()) return E_OUTOFMEMORY;
    return VariantCopy(pvarDest, const_cast<VARIANT*>(pvarSrc));
}

HRESULT CopyVariantInd(VARIANT* pvarDest, const VARIANT* pvarSrc) noexcept
{
    if (ModuleHeap::InjectedFailure()) return E_OUTOFMEMORY;
    return VariantCopyInd(pvarDest, const_cast<VARIANT*>(pvarSrc));
}

HRESULT NewErrorInfo(ICreateErrorInfo** ppCreateErrorInfo) noexcept
{
    if (ModuleHeap::InjectedFailure()) {
        *ppCreateErrorInfo = nullptr;
        return E_OUTOFMEMORY;
    }
    return CreateErrorInfo(ppCreateErrorInfo);
}

HRESULT ProgIdOf(REFCLSID clsid, LPOLESTR* ppwszProgId) noexcept
{
    if (ModuleHeap::InjectedFailure()) {
        *ppwszProgId = nullptr;
        return E_OUTOFMEMORY;
    }
    return ProgIDFromCLSID(clsid, ppwszProgId);
}

}  // namespace quon
