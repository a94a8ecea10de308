#include "dispatch_arguments.h"

#include "hresult.h"
#include "variant_reference.h"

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

}  // namespace

bool AreWellFormed(const DISPPARAMS* pParams) noexcept
{
    return pParams != nullptr && pParams->cNamedArgs <= pParams->cArgs &&
           (pParams->cArgs == 0 || pParams->rgvarg != nullptr) &&
           (pParams->cNamedArgs == 0 || pParams->rgdispidNamedArgs != nullptr);
}

HRESULT CheckArguments(const DispatchMember& member, const DISPPARAMS* pCaller,
                       UINT* puArgErr) noexcept
{
    if (!AreWellFormed(pCaller)) return S_OK;
    const bool fPut = (member.invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
    const UINT cPositional = pCaller->cArgs - pCaller->cNamedArgs;
    for (UINT k = 0; k < pCaller->cNamedArgs; ++k) {
        const DISPID dispid = pCaller->rgdispidNamedArgs[k];
        // A parameter after the positional arguments, or a property put's value.
        bool fNames = dispid == DISPID_PROPERTYPUT
                          ? fPut
                          : dispid >= 0 && static_cast<UINT>(dispid) >= cPositional &&
                                static_cast<UINT>(dispid) < member.cCallerParams;
        for (UINT j = 0; j < k && fNames; ++j) fNames = pCaller->rgdispidNamedArgs[j] != dispid;
        if (!fNames) {
            if (puArgErr != nullptr) *puArgErr = k;
            return DISP_E_PARAMNOTFOUND;
        }
    }
    for (UINT i = 0; i < member.cCallerParams && i < 32; ++i) {
        const UINT iArg = ArgumentIndex(*pCaller, i, member.cCallerParams);
        if (iArg == pCaller->cArgs || (member.fVariants & (1UL << i)) != 0) continue;
        // No array converts to a parameter that is not a VARIANT; converting one copies it
        // first, and the runtime leaks that copy when the array's type is one it cannot clear.
        const VARIANT* pvarValue = ReferencedValue(&pCaller->rgvarg[iArg]);
        if (pvarValue != nullptr && (V_VT(pvarValue) & VT_ARRAY) != 0) {
            if (puArgErr != nullptr) *puArgErr = iArg;
            return DISP_E_TYPEMISMATCH;
        }
        if ((member.fOptionalLongs & (1UL << i)) == 0 || IsMissingMarker(pCaller->rgvarg[iArg])) {
            continue;
        }
        VARIANT varLong;
        VariantInit(&varLong);
        const HRESULT hr =
            VariantChangeType(&varLong, &pCaller->rgvarg[iArg], 0, VT_I4);
        VariantClear(&varLong);
        if (FAILED(hr)) {
            if (puArgErr != nullptr) *puArgErr = iArg;
            return hr;
        }
    }
    return S_OK;
}

HRESULT CompletedArguments::Prepare(const DispatchMember& member, DISPPARAMS* pCaller) noexcept
{
    m_pCaller = pCaller;
    const UINT cParams = member.cCallerParams < 32 ? member.cCallerParams : 32;
    if (!AreWellFormed(pCaller) || cParams == 0) return S_OK;

    // A property put's value stays named; every other parameter is passed in its position, up
    // to the last one that is given or completed here.
    UINT iPutValue = pCaller->cArgs;
    for (UINT k = 0; k < pCaller->cNamedArgs; ++k) {
        if (pCaller->rgdispidNamedArgs[k] == DISPID_PROPERTYPUT) iPutValue = k;
    }
    const bool fPutValue = iPutValue != pCaller->cArgs;
    const UINT cPositionalParams = fPutValue ? cParams - 1 : cParams;
    UINT cPass = 0;
    ULONG fGiven = 0;
    ULONG fInHere = 0;  // completed with 0, or a reference passed as its value
    for (UINT i = 0; i < cParams; ++i) {
        const UINT iArg = ArgumentIndex(*pCaller, i, cParams);
        const ULONG bit = 1UL << i;
        const bool fOptionalLong = (member.fOptionalLongs & bit) != 0;
        if (iArg == pCaller->cArgs) {
            if (fOptionalLong && i < cPositionalParams) fInHere |= bit;
        } else {
            fGiven |= bit;
            if (fOptionalLong && IsMissingMarker(pCaller->rgvarg[iArg])) {
                fInHere |= bit;
            } else if ((member.fVariants & bit) == 0 &&
                       V_VT(&pCaller->rgvarg[iArg]) == (VT_BYREF | VT_VARIANT) &&
                       ReferencedValue(&pCaller->rgvarg[iArg]) != nullptr) {
                // The description's Invoke copies the referenced value to convert it, and
                // under Wine leaks that copy when the conversion fails.
                fInHere |= bit;
            }
        }
        if (i < cPositionalParams && ((fGiven | fInHere) & bit) != 0) cPass = i + 1;
    }
    const bool fNamedOthers = pCaller->cNamedArgs > (fPutValue ? 1u : 0u);
    if (!fNamedOthers && fInHere == 0) return S_OK;
    // A required parameter left out before one that is passed: too few arguments, or (among
    // named ones) one not found.
    for (UINT i = 0; i < cPass; ++i) {
        RETURN_HR_IF(fNamedOthers ? DISP_E_PARAMNOTFOUND : DISP_E_BADPARAMCOUNT,
                     ((fGiven | fInHere) & (1UL << i)) == 0);
    }

    const UINT cNamed = fPutValue ? 1 : 0;
    const UINT cArgs = cPass + cNamed;
    m_block.Reset(ModuleHeap::Allocate(sizeof(VARIANT) * cArgs + sizeof(DISPID) + sizeof(UINT) * cArgs));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, m_block.Get());
    auto* rgvarg = static_cast<VARIANT*>(m_block.Get());
    auto* pdispidPut = reinterpret_cast<DISPID*>(rgvarg + cArgs);
    m_piCaller = reinterpret_cast<UINT*>(pdispidPut + 1);
    *pdispidPut = DISPID_PROPERTYPUT;

    for (UINT i = 0; i < cParams; ++i) {
        const bool fValue = fPutValue && i + 1 == cParams;
        if (!fValue && i >= cPass) continue;
        const UINT iCopy = fValue ? 0 : cNamed + cPass - 1 - i;  // positional ones in reverse
        const UINT iArg = ArgumentIndex(*pCaller, i, cParams);
        const ULONG bit = 1UL << i;
        m_piCaller[iCopy] = kAddedHere;
        if ((fInHere & bit) == 0) {
            rgvarg[iCopy] = pCaller->rgvarg[iArg];
            m_piCaller[iCopy] = iArg;
        } else if ((member.fOptionalLongs & bit) != 0 &&
                   (iArg == pCaller->cArgs || IsMissingMarker(pCaller->rgvarg[iArg]))) {
            SetZero(rgvarg[iCopy]);
        } else {
            // An [in] parameter: the callee does not write through it, so nothing goes back.
            rgvarg[iCopy] = *ReferencedValue(&pCaller->rgvarg[iArg]);
        }
    }
    m_params.rgvarg = rgvarg;
    m_params.rgdispidNamedArgs = cNamed != 0 ? pdispidPut : nullptr;
    m_params.cArgs = cArgs;
    m_params.cNamedArgs = cNamed;
    m_fCopied = true;
    return S_OK;
}

void CompletedArguments::ReturnToCaller() noexcept
{
    if (!m_fCopied) return;
    for (UINT j = 0; j < m_params.cArgs; ++j) {
        if (m_piCaller[j] != kAddedHere) m_pCaller->rgvarg[m_piCaller[j]] = m_params.rgvarg[j];
    }
}

UINT CompletedArguments::CallerIndex(UINT iArg) const noexcept
{
    if (!m_fCopied) return iArg;
    return iArg < m_params.cArgs && m_piCaller[iArg] != kAddedHere ? m_piCaller[iArg] : 0;
}

}  // namespace quon
