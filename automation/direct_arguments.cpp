#include "automation/direct_arguments.h"

#include "automation/argument_rules.h"
#include "memory/automation_alloc.h"

namespace quon {
namespace {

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
// followed to its value; a byte array stays with the description, which makes it a string). False for a value that is not plain, a reference that points nowhere,
// or one that does not convert: the description then reports what it finds.
bool ConvertArgument(const VARIANT& arg, VARTYPE vt, VARIANT* pvarConverted) noexcept
{
    const VARIANT* pvarValue = ValueForScalar(arg);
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
    const VARIANT* pvarValue = ValueForScalar(arg);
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

}  // namespace

bool DirectArguments::TakeOne(VARTYPE vt, REFIID iidObject, const VARIANT& arg, UINT i,
                              HRESULT* phr) noexcept
{
    Word& word = m_slot.rgWords[m_slot.cWords];
    if (vt == VT_VARIANT) {
        // Passed as it is, a reference to a VARIANT included, as the description passes it.
        if ((V_VT(&arg) & VT_BYREF) != 0 &&
            (V_VT(&arg) != (VT_BYREF | VT_VARIANT) || V_VARIANTREF(&arg) == nullptr)) {
            return false;
        }
        m_slot.pvarFirst = &arg;
        return true;
    }
    if (vt == (VT_VARIANT | VT_BYREF)) {
        // The VARIANT a reference points to, as a script passes a variable; the description
        // gives the member a copy of any other argument and copies it back.
        if (V_VT(&arg) != (VT_BYREF | VT_VARIANT)) return false;
        VARIANT* pvarTarget = V_VARIANTREF(&arg);
        if (pvarTarget == nullptr || (V_VT(pvarTarget) & VT_BYREF) != 0) return false;
        word = reinterpret_cast<Word>(pvarTarget);
    } else if (vt == VT_DISPATCH) {
        if (!QueryObject(arg, iidObject, &m_object, phr)) return false;
        if (FAILED(*phr)) return true;
        word = reinterpret_cast<Word>(m_object.Get());
    } else if (!TakeWord(arg, vt, &word) &&
               (!ConvertArgument(arg, vt, m_converted[i].Get()) ||
                !TakeWord(*m_converted[i].Get(), vt, &word))) {
        return false;
    }
    ++m_slot.cWords;
    return true;
}

bool DirectArguments::TakeEmptyText(UINT i, HRESULT* phr) noexcept
{
    VARIANT* const pvar = m_converted[i].Get();
    V_VT(pvar) = VT_BSTR;
    V_BSTR(pvar) = AllocStringLen(nullptr, 0);
    if (V_BSTR(pvar) == nullptr) {
        V_VT(pvar) = VT_EMPTY;
        *phr = E_OUTOFMEMORY;
        return false;
    }
    m_slot.rgWords[m_slot.cWords++] = reinterpret_cast<UINT_PTR>(V_BSTR(pvar));
    return true;
}

}  // namespace quon
