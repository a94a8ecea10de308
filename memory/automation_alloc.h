#pragma once
// The automation runtime's allocating calls, as the objects make them: strings, arrays, copies
// of values and error objects. Each one first asks the module heap's test hook, so that a test
// can fail the nth allocation of any kind; unarmed, that costs one read.
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

namespace quon {

// SysAllocString / SysAllocStringLen; null when memory runs out.
BSTR AllocString(const OLECHAR* psz) noexcept;
BSTR AllocStringLen(const OLECHAR* pch, UINT cch) noexcept;
// SafeArrayCreate; null when memory runs out.
SAFEARRAY* CreateSafeArray(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) noexcept;
// SafeArrayRedim; the array is left as it was on failure.
HRESULT RedimSafeArray(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) noexcept;
// VariantCopy / VariantCopyInd; E_OUTOFMEMORY or the copy's own failure code. CopyVariantInd
// refuses a reference that points nowhere (E_POINTER), which the runtime would read through, and
// an array of a type the runtime cannot copy or clear (DISP_E_BADVARTYPE).
HRESULT CopyVariant(VARIANT* pvarDest, const VARIANT* pvarSrc) noexcept;
HRESULT CopyVariantInd(VARIANT* pvarDest, const VARIANT* pvarSrc) noexcept;
// CreateErrorInfo.
HRESULT NewErrorInfo(ICreateErrorInfo** ppCreateErrorInfo) noexcept;
// ProgIDFromCLSID; the caller frees the string with CoTaskMemFree.
HRESULT ProgIdOf(REFCLSID clsid, LPOLESTR* ppwszProgId) noexcept;

}  // namespace quon
