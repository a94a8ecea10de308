#include "memory/automation_alloc.h"

#include "memory/module_heap.h"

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

namespace {

// A reference that points nowhere, directly or in the value that a reference to a VARIANT
// names (the copy follows that one further).
bool HasNullReference(const VARIANT* pvar) noexcept
{
    if ((V_VT(pvar) & VT_BYREF) == 0) return false;
    if (V_BYREF(pvar) == nullptr) return true;
    if (V_VT(pvar) != (VT_BYREF | VT_VARIANT)) return false;
    const VARIANT* pvarTarget = V_VARIANTREF(pvar);
    return (V_VT(pvarTarget) & VT_BYREF) != 0 && V_BYREF(pvarTarget) == nullptr;
}

// Whether the runtime takes an array of type vt as a value that it copies and clears (asked
// with no array in the value, so nothing is copied).
bool IsArrayValueType(VARTYPE vt) noexcept
{
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = vt;
    V_ARRAY(&var) = nullptr;
    VARIANT varCopy;
    VariantInit(&varCopy);
    const HRESULT hr = VariantCopy(&varCopy, &var);
    VariantClear(&varCopy);
    return hr != DISP_E_BADVARTYPE && VariantClear(&var) != DISP_E_BADVARTYPE;
}

}  // namespace

HRESULT CopyVariantInd(VARIANT* pvarDest, const VARIANT* pvarSrc) noexcept
{
    if (ModuleHeap::InjectedFailure()) return E_OUTOFMEMORY;
    // The runtime's copy reads through a null reference.
    if (HasNullReference(pvarSrc)) return E_POINTER;
    const HRESULT hr = VariantCopyInd(pvarDest, const_cast<VARIANT*>(pvarSrc));
    // The runtime copies the array behind a reference whatever the element type says, also as a
    // value it then cannot copy again or clear: such a copy is destroyed here, not kept.
    if (SUCCEEDED(hr) && (V_VT(pvarDest) & VT_ARRAY) != 0 && !IsArrayValueType(V_VT(pvarDest))) {
        SafeArrayDestroy(V_ARRAY(pvarDest));
        VariantInit(pvarDest);
        return DISP_E_BADVARTYPE;
    }
    return hr;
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
