#include "dispatch_arguments.h"

#include "hresult.h"

namespace quon {
namespace {

bool IsMissingMarker(const VARIANT& var) noexcept
{
    return V_VT(&var) == VT_ERROR && V_ERROR(&var) == DISP_E_PARAMNOTFOUND;
}

void SetZero(VARIANT& var) noexcept
{
    VariantInit(&var);
    V_VT(&var) = VT_I4;
    V_I4(&var) = 0;
}

// The index in rgvarg of the argument for caller parameter iParam; cArgs when not passed.
UINT ArgumentIndex(const DISPPARAMS& params, UINT iParam, UINT cCallerParams) noexcept
{
    const UINT cPositional = params.cArgs - params.cNamedArgs;
    if (iParam < cPositional) return params.cArgs - 1 - iParam;
    for (UINT k = 0; k < params.cNamedArgs; ++k) {
        const DISPID dispid = params.rgdispidNamedArgs[k];
        if (dispid == static_cast<DISPID>(iParam)) return k;
        if (dispid == DISPID_PROPERTYPUT && iParam + 1 == cCallerParams) return k;
    }
    return params.cArgs;
}

bool IsWellFormed(const DISPPARAMS* pParams) noexcept
{
    return pParams != nullptr && pParams->cNamedArgs <= pParams->cArgs &&
           (pParams->cArgs == 0 || pParams->rgvarg != nullptr) &&
           (pParams->cNamedArgs == 0 || pParams->rgdispidNamedArgs != nullptr);
}

}  // namespace

HRESULT CompletedArguments::Prepare(const DispatchMember& member, DISPPARAMS* pCaller) noexcept
{
    m_pCaller = pCaller;
    if (member.fOptionalLongs == 0 || !IsWellFormed(pCaller)) return S_OK;

    ULONG fAdded = 0;
    ULONG fReplaced = 0;
    for (UINT i = 0; i < member.cCallerParams && i < 32; ++i) {
        if ((member.fOptionalLongs & (1UL << i)) == 0) continue;
        const UINT iArg = ArgumentIndex(*pCaller, i, member.cCallerParams);
        if (iArg == pCaller->cArgs) {
            fAdded |= 1UL << i;
            ++m_cAdded;
        } else if (IsMissingMarker(pCaller->rgvarg[iArg])) {
            fReplaced |= 1UL << i;
        }
    }
    if (fAdded == 0 && fReplaced == 0) return S_OK;

    const UINT cArgs = pCaller->cArgs + m_cAdded;
    const UINT cNamed = pCaller->cNamedArgs + m_cAdded;
    m_block.Reset(ModuleHeap::Allocate(sizeof(VARIANT) * cArgs + sizeof(DISPID) * cNamed +
                                       sizeof(bool) * pCaller->cArgs + 1));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, m_block.Get());
    auto* rgvarg = static_cast<VARIANT*>(m_block.Get());
    auto* rgdispid = reinterpret_cast<DISPID*>(rgvarg + cArgs);
    m_pfReplaced = reinterpret_cast<bool*>(rgdispid + cNamed);

    // The caller's named arguments keep their places; the added ones follow them, then the
    // caller's positional arguments.
    for (UINT k = 0; k < pCaller->cNamedArgs; ++k) rgdispid[k] = pCaller->rgdispidNamedArgs[k];
    for (UINT j = 0; j < pCaller->cArgs; ++j) {
        rgvarg[CopyIndex(j)] = pCaller->rgvarg[j];
        m_pfReplaced[j] = false;
    }
    UINT iAdded = pCaller->cNamedArgs;
    for (UINT i = 0; i < member.cCallerParams && i < 32; ++i) {
        if ((fAdded & (1UL << i)) != 0) {
            SetZero(rgvarg[iAdded]);
            rgdispid[iAdded++] = static_cast<DISPID>(i);
        } else if ((fReplaced & (1UL << i)) != 0) {
            const UINT iArg = ArgumentIndex(*pCaller, i, member.cCallerParams);
            SetZero(rgvarg[CopyIndex(iArg)]);
            m_pfReplaced[iArg] = true;
        }
    }
    m_params.rgvarg = rgvarg;
    m_params.rgdispidNamedArgs = cNamed != 0 ? rgdispid : nullptr;
    m_params.cArgs = cArgs;
    m_params.cNamedArgs = cNamed;
    m_fCopied = true;
    return S_OK;
}

void CompletedArguments::ReturnToCaller() noexcept
{
    if (!m_fCopied) return;
    for (UINT j = 0; j < m_pCaller->cArgs; ++j) {
        if (!m_pfReplaced[j]) m_pCaller->rgvarg[j] = m_params.rgvarg[CopyIndex(j)];
    }
}

UINT CompletedArguments::CallerIndex(UINT iArg) const noexcept
{
    if (!m_fCopied || iArg < m_pCaller->cNamedArgs) return iArg;
    if (iArg < m_pCaller->cNamedArgs + m_cAdded) return 0;
    return iArg - m_cAdded;
}

}  // namespace quon
