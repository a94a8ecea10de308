#include "automation/dispatch_arguments.h"

#include "com/hresult.h"
#include "automation/argument_rules.h"

namespace quon {
namespace {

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
        if (!fNames) return DISP_E_PARAMNOTFOUND;
    }
    for (UINT i = 0; i < member.cCallerParams && i < 32; ++i) {
        const UINT iArg = ArgumentIndex(*pCaller, i, member.cCallerParams);
        if (iArg == pCaller->cArgs || (member.fVariants & (1UL << i)) != 0) continue;
        // A reference that points nowhere has no value to convert (the runtime's conversion
        // reads through it when it comes behind a reference to a VARIANT).
        if (RefersNowhere(&pCaller->rgvarg[iArg])) {
            if (puArgErr != nullptr) *puArgErr = iArg;
            return DISP_E_TYPEMISMATCH;
        }
        // The runtime's conversion reads through one reference to a VARIANT, not two.
        if (IsReferenceChain(pCaller->rgvarg[iArg])) return E_INVALIDARG;
        // No array converts to a parameter that is not a VARIANT; converting one copies it
        // first, and the runtime leaks that copy when the array's type is one it cannot clear.
        // A byte array converts to a string (its bytes are the string's).
        const VARIANT* pvarValue = ReferencedValue(&pCaller->rgvarg[iArg]);
        if (pvarValue != nullptr && (V_VT(pvarValue) & VT_ARRAY) != 0 &&
            !((member.fStrings & (1UL << i)) != 0 && IsByteArray(*pvarValue))) {
            if (puArgErr != nullptr) *puArgErr = iArg;
            return DISP_E_TYPEMISMATCH;
        }
        // Longs are converted here first: the runtime's Invoke leaks the copies it made of the
        // arguments before one that fails to convert (an object given with a Count too large).
        if (((member.fOptionalLongs | member.fDefaultLongs) & (1UL << i)) == 0 ||
            IsMissingMarker(pCaller->rgvarg[iArg])) {
            continue;
        }
        VARIANT varLong;
        VariantInit(&varLong);
        const HRESULT hr =
            VariantChangeType(&varLong, &pCaller->rgvarg[iArg], 0, VT_I4);
        VariantClear(&varLong);
        if (FAILED(hr)) {
            if (puArgErr != nullptr && hr == DISP_E_TYPEMISMATCH) *puArgErr = iArg;
            return hr;
        }
    }
    return S_OK;
}

// Which parameters the caller gives, which are put in here, and how many are passed.
CompletedArguments::Plan CompletedArguments::PlanArguments(const DispatchMember& member,
                                                          const DISPPARAMS& caller,
                                                          UINT cParams) noexcept
{
    Plan plan;
    // A property put's value stays named; every other parameter is passed in its position, up
    // to the last one that is given or completed here.
    for (UINT k = 0; k < caller.cNamedArgs; ++k) {
        if (caller.rgdispidNamedArgs[k] == DISPID_PROPERTYPUT) plan.fPutValue = true;
    }
    const UINT cPositionalParams = plan.fPutValue ? cParams - 1 : cParams;
    for (UINT i = 0; i < cParams; ++i) {
        const UINT iArg = ArgumentIndex(caller, i, cParams);
        const ULONG bit = 1UL << i;
        const VARIANT* pArg = iArg < caller.cArgs ? &caller.rgvarg[iArg] : nullptr;
        if (pArg == nullptr) {
            if (GetsZero(member.fOptionalLongs, i, pArg) && i < cPositionalParams) plan.fInHere |= bit;
        } else {
            plan.fGiven |= bit;
            if (GetsZero(member.fOptionalLongs, i, pArg)) {
                plan.fInHere |= bit;
            } else if ((member.fVariants & bit) == 0 && V_VT(pArg) == (VT_BYREF | VT_VARIANT) &&
                       ValueForScalar(*pArg) != nullptr) {
                // The description's Invoke copies the referenced value to convert it, and
                // under Wine leaks that copy when the conversion fails.
                plan.fInHere |= bit;
            }
        }
        if (i < cPositionalParams && ((plan.fGiven | plan.fInHere) & bit) != 0) plan.cPass = i + 1;
    }
    plan.fNamedOthers = caller.cNamedArgs > (plan.fPutValue ? 1u : 0u);
    return plan;
}

// A required parameter left out before one that is passed: too few arguments, named ones or not.
HRESULT CompletedArguments::CheckRequired(const Plan& plan) noexcept
{
    for (UINT i = 0; i < plan.cPass; ++i) {
        if (((plan.fGiven | plan.fInHere) & (1UL << i)) == 0) return DISP_E_BADPARAMCOUNT;
    }
    return S_OK;
}

// The copy: positional arguments in reverse order, then the named put value, each the caller's
// own, a 0 for a completed Count, or the value a reference refers to.
HRESULT CompletedArguments::Copy(const DispatchMember& member, const Plan& plan,
                                 UINT cParams) noexcept
{
    const DISPPARAMS& caller = *m_pCaller;
    const UINT cNamed = plan.fPutValue ? 1 : 0;
    const UINT cArgs = plan.cPass + cNamed;
    m_block.Reset(ModuleHeap::Allocate(sizeof(VARIANT) * cArgs + sizeof(DISPID) + sizeof(UINT) * cArgs));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, m_block.Get());
    auto* rgvarg = static_cast<VARIANT*>(m_block.Get());
    auto* pdispidPut = reinterpret_cast<DISPID*>(rgvarg + cArgs);
    m_piCaller = reinterpret_cast<UINT*>(pdispidPut + 1);
    *pdispidPut = DISPID_PROPERTYPUT;

    for (UINT i = 0; i < cParams; ++i) {
        const bool fValue = plan.fPutValue && i + 1 == cParams;
        if (!fValue && i >= plan.cPass) continue;
        const UINT iCopy = fValue ? 0 : cNamed + plan.cPass - 1 - i;  // positional ones in reverse
        const UINT iArg = ArgumentIndex(caller, i, cParams);
        const ULONG bit = 1UL << i;
        m_piCaller[iCopy] = kAddedHere;
        if ((plan.fInHere & bit) == 0) {
            rgvarg[iCopy] = caller.rgvarg[iArg];
            m_piCaller[iCopy] = iArg;
        } else if (GetsZero(member.fOptionalLongs, i, iArg < caller.cArgs ? &caller.rgvarg[iArg] : nullptr)) {
            SetZero(rgvarg[iCopy]);
        } else {
            // An [in] parameter: the callee does not write through it, so nothing goes back.
            rgvarg[iCopy] = *ValueForScalar(caller.rgvarg[iArg]);
        }
    }
    m_params.rgvarg = rgvarg;
    m_params.rgdispidNamedArgs = cNamed != 0 ? pdispidPut : nullptr;
    m_params.cArgs = cArgs;
    m_params.cNamedArgs = cNamed;
    m_fCopied = true;
    return S_OK;
}

HRESULT CompletedArguments::Prepare(const DispatchMember& member, DISPPARAMS* pCaller) noexcept
{
    m_pCaller = pCaller;
    const UINT cParams = member.cCallerParams < 32 ? member.cCallerParams : 32;
    if (!AreWellFormed(pCaller) || cParams == 0) return S_OK;
    const Plan plan = PlanArguments(member, *pCaller, cParams);
    if (!plan.fNamedOthers && plan.fInHere == 0) return S_OK;
    RETURN_IF_FAILED(CheckRequired(plan));
    return Copy(member, plan, cParams);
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
