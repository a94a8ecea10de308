#pragma once
// The rules for a late-bound caller's arguments that are references or "missing" markers, in one
// place: the calls the dispatch layer makes itself (direct_arguments.cpp) and the arguments it
// completes for the type description's Invoke (dispatch_arguments.cpp) both follow them.
//
// - An optional long parameter (no default) that the caller leaves out, or passes as the
//   missing marker (VT_ERROR DISP_E_PARAMNOTFOUND), gets 0, which the objects read as
//   "everything".
// - A long parameter with a default ([optional, defaultvalue(x)]) that the caller leaves out
//   gets its default, as the description's Invoke gives it; the missing marker is an argument
//   like any other for it. A string parameter with the empty default gets a new empty string,
//   left out or missing.
// - A parameter that is not a VARIANT gets, for a reference to a VARIANT, the value it points to
//   (one reference is followed, as the runtime's conversion follows it); a reference to another
//   reference to a VARIANT is refused with E_INVALIDARG, as that conversion refuses it.
// - A reference that points nowhere, or an array (but a byte array for a string, which converts
//   to the string of its bytes), is no value for a parameter that is not a VARIANT.
// - A VARIANT parameter gets the argument as it is, a reference to a VARIANT included.
#include <windows.h>
#include <oaidl.h>

#include "automation/variant_reference.h"

namespace quon {

// A late-bound caller's marker for an argument left out.
inline bool IsMissingMarker(const VARIANT& var) noexcept
{
    return V_VT(&var) == VT_ERROR && V_ERROR(&var) == DISP_E_PARAMNOTFOUND;
}

// Whether optional long parameter i (bit i of fOptionalLongs) gets 0: its argument (null when
// the caller gives none) is left out or missing.
inline bool GetsZero(ULONG fOptionalLongs, UINT i, const VARIANT* pArg) noexcept
{
    return i < 32 && (fOptionalLongs & (1UL << i)) != 0 && (pArg == nullptr || IsMissingMarker(*pArg));
}

// A reference to a VARIANT that holds another such reference.
inline bool IsReferenceChain(const VARIANT& var) noexcept
{
    return V_VT(&var) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&var) != nullptr &&
           V_VT(V_VARIANTREF(&var)) == (VT_BYREF | VT_VARIANT);
}

// The value a parameter that is not a VARIANT receives for arg: arg itself, or the VARIANT that
// one reference to a VARIANT points to; null for a reference to a VARIANT that points nowhere or
// to another reference to a VARIANT.
inline const VARIANT* ValueForScalar(const VARIANT& arg) noexcept
{
    if (V_VT(&arg) != (VT_BYREF | VT_VARIANT)) return &arg;
    const VARIANT* pvarTarget = V_VARIANTREF(&arg);
    return pvarTarget != nullptr && V_VT(pvarTarget) != (VT_BYREF | VT_VARIANT) ? pvarTarget : nullptr;
}

// A byte array, by value or by reference (which converts to a string).
inline bool IsByteArray(const VARIANT& var) noexcept
{
    return (V_VT(&var) & ~VT_BYREF) == (VT_ARRAY | VT_UI1) &&
           ((V_VT(&var) & VT_BYREF) == 0 || V_BYREF(&var) != nullptr);
}

}  // namespace quon
