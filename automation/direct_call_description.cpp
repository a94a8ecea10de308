// Reading a member's function description into the shape of a direct call (DirectCall).
#include "automation/dispatch_direct.h"

#include "automation/type_description.h"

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

// The default of a long parameter declared [optional, defaultvalue(x)], as the description's
// Invoke gives it (the default converted to long); false for a parameter without one.
bool LongDefault(const ELEMDESC& param, LONG* plDefault) noexcept
{
    const PARAMDESC& desc = param.paramdesc;
    if ((desc.wParamFlags & PARAMFLAG_FHASDEFAULT) == 0 || desc.pparamdescex == nullptr) return false;
    VARIANT varLong;
    VariantInit(&varLong);
    if (FAILED(VariantChangeType(&varLong, &desc.pparamdescex->varDefaultValue, 0, VT_I4))) return false;
    *plDefault = V_I4(&varLong);
    return true;
}

// A string parameter declared [optional, defaultvalue("")]: left out, it gets a new empty string,
// as a copy of the default is. (Wine's description Invoke leaks the copy of the default it makes.)
bool EmptyTextDefault(const ELEMDESC& param) noexcept
{
    const PARAMDESC& desc = param.paramdesc;
    if ((desc.wParamFlags & PARAMFLAG_FHASDEFAULT) == 0 || desc.pparamdescex == nullptr) return false;
    const VARIANT& var = desc.pparamdescex->varDefaultValue;
    return V_VT(&var) == VT_BSTR && SysStringLen(V_BSTR(&var)) == 0;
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
        // A parameter of another type with a default (but a string's empty one) is called
        // directly when it is given; left out, the description gives it its default.
        if (vt == VT_I4 && LongDefault(param, &pCall->rglDefaults[pCall->cParams])) {
            pCall->fDefaults |= 1UL << pCall->cParams;
        }
        if (vt == VT_BSTR && EmptyTextDefault(param)) {
            pCall->fDefaults |= 1UL << pCall->cParams;
        }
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

}  // namespace quon
