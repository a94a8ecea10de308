#include "automation/dispatch_direct.h"

#include "memory/raii.h"
#include "automation/type_description.h"
#include "automation/variant_reference.h"

namespace quon {
namespace {

// The kind of a user-defined type: enumerations are passed as longs, dual interfaces as
// IDispatch.
TYPEKIND KindOf(ITypeInfo* pInfo, HREFTYPE hRef) noexcept
{
    Microsoft::WRL::ComPtr<ITypeInfo> pRef;
    if (FAILED(pInfo->GetRefTypeInfo(hRef, &pRef))) return TKIND_MAX;
    TypeAttr attr;
    if (FAILED(pRef->GetTypeAttr(attr.Put(pRef.Get())))) return TKIND_MAX;
    if (attr->typekind == TKIND_INTERFACE && (attr->wTypeFlags & TYPEFLAG_FDUAL) == 0) return TKIND_MAX;
    return attr->typekind;
}

// The interface of a dual interface's pointer; false for a type of any other kind.
bool DualInterfaceOf(ITypeInfo* pInfo, HREFTYPE hRef, IID* piid) noexcept
{
    Microsoft::WRL::ComPtr<ITypeInfo> pRef;
    if (FAILED(pInfo->GetRefTypeInfo(hRef, &pRef))) return false;
    TypeAttr attr;
    if (FAILED(pRef->GetTypeAttr(attr.Put(pRef.Get())))) return false;
    if ((attr->typekind != TKIND_INTERFACE && attr->typekind != TKIND_DISPATCH) ||
        (attr->wTypeFlags & TYPEFLAG_FDUAL) == 0) {
        return false;
    }
    *piid = attr->guid;
    return true;
}

// The type a caller's parameter is called with; VT_EMPTY for one not called directly. An
// [in] pointer of a dual interface is VT_DISPATCH, its interface in *piidObject.
VARTYPE ParameterType(ITypeInfo* pHalf, const ELEMDESC& param, IID* piidObject) noexcept
{
    const TYPEDESC& type = param.tdesc;
    const USHORT flags = param.paramdesc.wParamFlags;
    switch (type.vt) {
    case VT_I4:
    case VT_BOOL:
    case VT_BSTR:
    case VT_VARIANT:
        return (flags & PARAMFLAG_FOUT) == 0 ? static_cast<VARTYPE>(type.vt) : VARTYPE(VT_EMPTY);
    case VT_USERDEFINED:
        return (flags & PARAMFLAG_FOUT) == 0 && KindOf(pHalf, type.hreftype) == TKIND_ENUM ? VT_I4 : VT_EMPTY;
    case VT_PTR:
        if (type.lptdesc->vt == VT_USERDEFINED) {
            return (flags & PARAMFLAG_FOUT) == 0 &&
                           DualInterfaceOf(pHalf, type.lptdesc->hreftype, piidObject)
                       ? VT_DISPATCH
                       : VT_EMPTY;
        }
        return type.lptdesc->vt == VT_VARIANT && (flags & PARAMFLAG_FIN) != 0 &&
                       (flags & PARAMFLAG_FOUT) != 0
                   ? VT_VARIANT | VT_BYREF
                   : VT_EMPTY;
    default:
        return VT_EMPTY;
    }
}

// The type of the result that a retval parameter gives; VT_EMPTY for one not called directly.
VARTYPE ResultType(ITypeInfo* pHalf, const TYPEDESC& type) noexcept
{
    if (type.vt != VT_PTR) return VT_EMPTY;
    const TYPEDESC& target = *type.lptdesc;
    switch (target.vt) {
    case VT_I4:
    case VT_BOOL:
    case VT_BSTR:
    case VT_VARIANT:
    case VT_UNKNOWN:
        return target.vt;
    case VT_USERDEFINED:
        return KindOf(pHalf, target.hreftype) == TKIND_ENUM ? VT_I4 : VT_EMPTY;
    case VT_PTR:
        return target.lptdesc->vt == VT_USERDEFINED &&
                       KindOf(pHalf, target.lptdesc->hreftype) != TKIND_MAX &&
                       KindOf(pHalf, target.lptdesc->hreftype) != TKIND_ENUM
                   ? VT_DISPATCH
                   : VT_EMPTY;
    default:
        return VT_EMPTY;
    }
}

// A smaller integer for a long parameter (VBScript passes its integer literals as VT_I2), as
// the description's conversion widens it.
bool TakeSmallInteger(const VARIANT& arg, UINT_PTR* pWord) noexcept
{
    const bool fReference = (V_VT(&arg) & VT_BYREF) != 0;
    if (fReference && V_BYREF(&arg) == nullptr) return false;
    LONG l = 0;
    switch (V_VT(&arg) & ~VT_BYREF) {
    case VT_I2: l = fReference ? *V_I2REF(&arg) : V_I2(&arg); break;
    case VT_UI1: l = fReference ? *V_UI1REF(&arg) : V_UI1(&arg); break;
    case VT_I1: l = fReference ? *V_I1REF(&arg) : V_I1(&arg); break;
    case VT_UI2: l = fReference ? *V_UI2REF(&arg) : V_UI2(&arg); break;
    default: return false;
    }
    *pWord = static_cast<ULONG>(l);
    return true;
}

// The argument for a parameter of type vt, when it is of that type already (or a reference to
// it, which the description's Invoke would read through).
bool TakeWord(const VARIANT& arg, VARTYPE vt, UINT_PTR* pWord) noexcept
{
    if (vt == VT_I4 && TakeSmallInteger(arg, pWord)) return true;
    const bool fReference = V_VT(&arg) == (VT_BYREF | vt) && V_BYREF(&arg) != nullptr;
    if (V_VT(&arg) != vt && !fReference) return false;
    switch (vt) {
    case VT_I4:
        *pWord = static_cast<ULONG>(fReference ? *V_I4REF(&arg) : V_I4(&arg));
        return true;
    case VT_BOOL:
        *pWord = static_cast<USHORT>(fReference ? *V_BOOLREF(&arg) : V_BOOL(&arg));
        return true;
    case VT_BSTR:
        *pWord = reinterpret_cast<UINT_PTR>(fReference ? *V_BSTRREF(&arg) : V_BSTR(&arg));
        return true;
    default:
        return false;
    }
}

// The argument, or the VARIANT that a reference to a VARIANT points to; null for a reference
// that points nowhere or to another reference to a VARIANT (the runtime's conversion refuses
// such a chain with E_INVALIDARG where the description checks an optional long first).
const VARIANT* OneReferenceFollowed(const VARIANT& arg) noexcept
{
    if (V_VT(&arg) != (VT_BYREF | VT_VARIANT)) return &arg;
    const VARIANT* pvarTarget = V_VARIANTREF(&arg);
    return pvarTarget != nullptr && V_VT(pvarTarget) != (VT_BYREF | VT_VARIANT) ? pvarTarget : nullptr;
}

// Values the runtime's conversion turns into a long, a string or a VARIANT_BOOL without calling
// anyone: no objects (converting one asks it for its value), records or arrays.
bool IsPlainValue(VARTYPE vt) noexcept
{
    switch (vt & ~VT_BYREF) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_ERROR: case VT_BOOL: case VT_DECIMAL: case VT_I1:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return vt != (VT_BYREF | VT_EMPTY) && vt != (VT_BYREF | VT_NULL);
    default:
        return false;
    }
}

// An argument of another type converted to vt as the description's Invoke converts it (the
// runtime's conversion with no flags, through references, a reference to a VARIANT first
// followed to its value). False for a value that is not plain, a reference that points nowhere,
// or one that does not convert: the description then reports what it finds.
bool ConvertArgument(const VARIANT& arg, VARTYPE vt, VARIANT* pvarConverted) noexcept
{
    const VARIANT* pvarValue = OneReferenceFollowed(arg);
    if (pvarValue == nullptr || !IsPlainValue(V_VT(pvarValue)) ||
        ((V_VT(pvarValue) & VT_BYREF) != 0 && V_BYREF(pvarValue) == nullptr)) {
        return false;
    }
    return SUCCEEDED(VariantChangeType(pvarConverted, const_cast<VARIANT*>(pvarValue), 0, vt));
}

// An object argument queried for interface iid, as the description's Invoke queries it: an
// IDispatch pointer, by value, by reference or behind a reference to a VARIANT; Nothing passes
// null. False for any other argument (left to the description); true with *phr the query's
// failure when the object lacks the interface, S_OK and *pObject otherwise.
bool QueryObject(const VARIANT& arg, REFIID iid, Microsoft::WRL::ComPtr<IUnknown>* pObject,
                 HRESULT* phr) noexcept
{
    const VARIANT* pvarValue = OneReferenceFollowed(arg);
    if (pvarValue == nullptr) return false;
    IDispatch* pDispatch = nullptr;
    if (V_VT(pvarValue) == VT_DISPATCH) {
        pDispatch = V_DISPATCH(pvarValue);
    } else if (V_VT(pvarValue) == (VT_BYREF | VT_DISPATCH) && V_DISPATCHREF(pvarValue) != nullptr) {
        pDispatch = *V_DISPATCHREF(pvarValue);
    } else {
        return false;
    }
    *phr = pDispatch != nullptr
               ? pDispatch->QueryInterface(iid, reinterpret_cast<void**>(pObject->GetAddressOf()))
               : S_OK;
    return true;
}

// The member's vtable slot, called with up to three word-sized arguments after the interface
// pointer, or a VARIANT by value followed by up to two.
using Word = UINT_PTR;
using Call0 = HRESULT(STDMETHODCALLTYPE*)(void*);
using Call1 = HRESULT(STDMETHODCALLTYPE*)(void*, Word);
using Call2 = HRESULT(STDMETHODCALLTYPE*)(void*, Word, Word);
using Call3 = HRESULT(STDMETHODCALLTYPE*)(void*, Word, Word, Word);
using CallV = HRESULT(STDMETHODCALLTYPE*)(void*, VARIANT);
using CallV2 = HRESULT(STDMETHODCALLTYPE*)(void*, VARIANT, Word, Word);

HRESULT CallSlot(void* pInterface, USHORT iSlot, const VARIANT* pvarFirst, const Word* pWords,
                 UINT cWords) noexcept
{
    void* pfn = (*static_cast<void***>(pInterface))[iSlot];
    if (pvarFirst != nullptr) {
        return cWords == 0 ? reinterpret_cast<CallV>(pfn)(pInterface, *pvarFirst)
                           : reinterpret_cast<CallV2>(pfn)(pInterface, *pvarFirst, pWords[0], pWords[1]);
    }
    switch (cWords) {
    case 0: return reinterpret_cast<Call0>(pfn)(pInterface);
    case 1: return reinterpret_cast<Call1>(pfn)(pInterface, pWords[0]);
    case 2: return reinterpret_cast<Call2>(pfn)(pInterface, pWords[0], pWords[1]);
    default: return reinterpret_cast<Call3>(pfn)(pInterface, pWords[0], pWords[1], pWords[2]);
    }
}

// A failed member, as the description's Invoke reports it: DISP_E_EXCEPTION, with the failure
// code and the thread's error object (taken from the thread) in the caller's EXCEPINFO.
HRESULT ReportFailure(HRESULT hrMember, EXCEPINFO* pExcepInfo) noexcept
{
    if (pExcepInfo != nullptr) {
        pExcepInfo->scode = hrMember;
        IErrorInfo* pErrorInfo = nullptr;
        if (GetErrorInfo(0, &pErrorInfo) == S_OK && pErrorInfo != nullptr) {
            pErrorInfo->GetSource(&pExcepInfo->bstrSource);
            pErrorInfo->GetDescription(&pExcepInfo->bstrDescription);
            pErrorInfo->GetHelpFile(&pExcepInfo->bstrHelpFile);
            pErrorInfo->GetHelpContext(&pExcepInfo->dwHelpContext);
            pErrorInfo->Release();
        }
    }
    return DISP_E_EXCEPTION;
}

}  // namespace

void DescribeDirectCall(ITypeInfo* pHalf, const FUNCDESC& func, DirectCall* pCall) noexcept
{
    *pCall = DirectCall();
    if (func.funckind != FUNC_PUREVIRTUAL || func.callconv != CC_STDCALL ||
        func.elemdescFunc.tdesc.vt != VT_HRESULT || func.cParamsOpt < 0) {
        return;
    }
    UINT cWords = 0;
    bool fVariantFirst = false;
    for (SHORT i = 0; i < func.cParams; ++i) {
        const ELEMDESC& param = func.lprgelemdescParam[i];
        const USHORT flags = param.paramdesc.wParamFlags;
        if ((flags & PARAMFLAG_FRETVAL) != 0) {
            if (i + 1 != func.cParams) return;
            pCall->vtResult = ResultType(pHalf, param.tdesc);
            if (pCall->vtResult == VT_EMPTY) return;
            ++cWords;
            continue;
        }
        if ((flags & PARAMFLAG_FLCID) != 0 || pCall->cParams == DirectCall::kMaxParams) return;
        IID iidObject = {};
        const VARTYPE vt = ParameterType(pHalf, param, &iidObject);
        if (vt == VT_EMPTY) return;
        if (vt == VT_DISPATCH) pCall->iidObject = iidObject;
        if (vt == VT_VARIANT) {
            if (i != 0) return;  // a VARIANT by value comes first or not at all
            fVariantFirst = true;
        } else {
            ++cWords;
        }
        pCall->rgvtParams[pCall->cParams++] = vt;
    }
    if (fVariantFirst ? cWords != 0 && cWords != 2 : cWords > 3) return;
    // One object parameter at most, the last one: its query is the last step before the call,
    // after which nothing is left to the description.
    for (UINT i = 0; i + 1 < pCall->cParams; ++i) {
        if (pCall->rgvtParams[i] == VT_DISPATCH) return;
    }
    pCall->iSlot = static_cast<USHORT>(func.oVft / sizeof(void*));
    pCall->fCallable = true;
}

bool InvokeDirectly(const DirectCall& call, ULONG fOptionalLongs, ULONG fDefaults,
                    const VARIANT* rgvarDefault, bool fPut, void* pInterface,
                    const DISPPARAMS& params, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                    HRESULT* phr) noexcept
{
    if (!call.fCallable || params.cArgs > call.cParams) return false;
    // A property put's value is named, and is the only argument; nothing else is named.
    if (fPut ? params.cNamedArgs != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT ||
                   params.cArgs != call.cParams
             : params.cNamedArgs != 0) {
        return false;
    }
    Word words[DirectCall::kMaxParams + 1] = {};
    UINT cWords = 0;
    const VARIANT* pvarFirst = nullptr;
    UniqueVariant converted[DirectCall::kMaxParams];
    Microsoft::WRL::ComPtr<IUnknown> object;  // the object parameter's interface, for the call
    for (UINT i = 0; i < call.cParams; ++i) {
        const VARTYPE vt = call.rgvtParams[i];
        const VARIANT* pArg = i < params.cArgs ? &params.rgvarg[params.cArgs - 1 - i] : nullptr;
        if ((fOptionalLongs & (1UL << i)) != 0 && (pArg == nullptr || IsMissingMarker(*pArg))) {
            words[cWords++] = 0;  // an optional long left out: everything
            continue;
        }
        if ((fDefaults & (1UL << i)) != 0 && (pArg == nullptr || IsMissingMarker(*pArg))) {
            // The declared default, held by the description for as long as the call lasts.
            if (!TakeWord(rgvarDefault[i], vt, &words[cWords])) return false;
            ++cWords;
            continue;
        }
        if (pArg == nullptr) return false;
        if (vt == VT_VARIANT) {
            // Passed as it is, a reference to a VARIANT included, as the description passes it.
            if ((V_VT(pArg) & VT_BYREF) != 0 &&
                (V_VT(pArg) != (VT_BYREF | VT_VARIANT) || V_VARIANTREF(pArg) == nullptr)) {
                return false;
            }
            pvarFirst = pArg;
        } else if (vt == (VT_VARIANT | VT_BYREF)) {
            // The VARIANT a reference points to, as a script passes a variable; the
            // description gives the member a copy of any other argument and copies it back.
            if (V_VT(pArg) != (VT_BYREF | VT_VARIANT)) return false;
            VARIANT* pvarTarget = V_VARIANTREF(pArg);
            if (pvarTarget == nullptr || (V_VT(pvarTarget) & VT_BYREF) != 0) return false;
            words[cWords++] = reinterpret_cast<Word>(pvarTarget);
        } else if (vt == VT_DISPATCH) {
            if (!QueryObject(*pArg, call.iidObject, &object, phr)) return false;
            if (FAILED(*phr)) return true;
            words[cWords++] = reinterpret_cast<Word>(object.Get());
        } else if (!TakeWord(*pArg, vt, &words[cWords])) {
            // Held until the call returns (a string made here is freed then).
            if (!ConvertArgument(*pArg, vt, converted[i].Get()) ||
                !TakeWord(*converted[i].Get(), vt, &words[cWords])) {
                return false;
            }
            ++cWords;
        } else {
            ++cWords;
        }
    }

    union {
        LONG l;
        VARIANT_BOOL f;
        BSTR bstr;
        IUnknown* pUnknown;
    } result = {};
    VARIANT varResult;
    V_VT(&varResult) = VT_EMPTY;
    if (call.vtResult != VT_EMPTY) {
        words[cWords++] = call.vtResult == VT_VARIANT ? reinterpret_cast<Word>(&varResult)
                                                      : reinterpret_cast<Word>(&result);
    }
    HRESULT hr = CallSlot(pInterface, call.iSlot, pvarFirst, words, cWords);
    // The description hands on a copy of a string result, and the copy of no string is an
    // empty one.
    if (call.vtResult == VT_BSTR && result.bstr == nullptr) {
        result.bstr = SysAllocString(L"");
        if (result.bstr == nullptr) hr = E_OUTOFMEMORY;
    }
    // The result goes to the caller also when the member fails (what it left there).
    if (call.vtResult != VT_VARIANT && call.vtResult != VT_EMPTY) {
        V_VT(&varResult) = call.vtResult;
        switch (call.vtResult) {
        case VT_I4: V_I4(&varResult) = result.l; break;
        case VT_BOOL: V_BOOL(&varResult) = result.f; break;
        case VT_BSTR: V_BSTR(&varResult) = result.bstr; break;
        default: V_UNKNOWN(&varResult) = result.pUnknown; break;
        }
    }
    // A member without a result leaves the caller's VARIANT alone, as the description does.
    if (pVarResult != nullptr && call.vtResult != VT_EMPTY) {
        *pVarResult = varResult;  // the caller's VARIANT is empty or not ours to clear
    } else {
        VariantClear(&varResult);
    }
    *phr = FAILED(hr) ? ReportFailure(hr, pExcepInfo) : hr;
    return true;
}

}  // namespace quon
