#pragma once
// Late-bound calls that the dispatch layer makes itself, without the type description's Invoke:
// for a member whose parameters and result are of the kinds below, a call whose arguments are
// already of the declared types (or references to them, or the missing marker or nothing for an
// optional long), or plain values that convert to them as the description converts them, goes
// straight through the member's vtable slot. Anything else (a conversion that fails, objects
// for a scalar, named arguments, counts that do not fit) is left to the description's Invoke,
// so what a caller sees is the same either way. Three jobs, three files: reading the member's
// description (direct_call_description.cpp), taking the arguments (direct_arguments.cpp, under
// the rules of argument_rules.h) and calling the slot (vtable_call.cpp).
#include <windows.h>
#include <oaidl.h>

namespace quon {

// What the dispatch layer needs to call one member itself; built once with the member table.
struct DirectCall {
    static constexpr UINT kMaxParams = 3;
    bool fCallable = false;
    USHORT iSlot = 0;  // the vtable slot of the member in the interface
    UINT cParams = 0;  // the caller's parameters
    // Per parameter: VT_I4 (also an enumeration), VT_BOOL, VT_BSTR, VT_VARIANT (by value),
    // VT_VARIANT | VT_BYREF ([in, out] VARIANT*) or VT_DISPATCH (a dual interface's pointer, of
    // interface iidObject).
    VARTYPE rgvtParams[kMaxParams] = {};
    // Bit i: long parameter i has a default ([optional, defaultvalue(x)]), rglDefaults[i], which
    // it gets when the caller leaves it out; or string parameter i has the empty default, and
    // gets a new empty string when left out or missing.
    ULONG fDefaults = 0;
    LONG rglDefaults[kMaxParams] = {};
    IID iidObject = {};
    // The result's type in the caller's VARIANT, VT_EMPTY when there is none: VT_I4, VT_BOOL,
    // VT_BSTR, VT_VARIANT (the member fills the caller's VARIANT), VT_UNKNOWN or VT_DISPATCH.
    VARTYPE vtResult = VT_EMPTY;
};

// Fills *pCall from the member's function in the interface half of a dual interface (pHalf);
// leaves fCallable false for a member of a kind the dispatch layer does not call itself.
void DescribeDirectCall(ITypeInfo* pHalf, const FUNCDESC& func, DirectCall* pCall) noexcept;

// Calls the member itself when the arguments allow it: true with *phr the call's result (as the
// description's Invoke would give it: DISP_E_EXCEPTION and EXCEPINFO from the thread's error
// object when the member fails); false, with nothing done, when the description must invoke.
// fOptionalLongs has bit i set for an optional long parameter i (left out or missing: 0).
bool InvokeDirectly(const DirectCall& call, ULONG fOptionalLongs, bool fPut, void* pInterface,
                    const DISPPARAMS& params, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                    HRESULT* phr) noexcept;

}  // namespace quon
