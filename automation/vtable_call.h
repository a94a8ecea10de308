#pragma once
// Calling one member of an interface through its vtable slot, with its result taken into the
// caller's VARIANT and its failure reported as the type description's Invoke reports one.
#include <windows.h>
#include <oaidl.h>

namespace quon {

using Word = UINT_PTR;

// The call's arguments as the slot takes them: up to three word-sized ones after the interface
// pointer, or a VARIANT by value (pvarFirst) followed by none or two. rgWords has room for one
// more, the result's out-pointer, which the call adds when vtResult is not VT_EMPTY.
struct SlotArguments {
    static constexpr UINT kMaxWords = 4;
    Word rgWords[kMaxWords] = {};
    UINT cWords = 0;
    const VARIANT* pvarFirst = nullptr;
};

// Calls slot iSlot of pInterface. The result (of type vtResult: VT_I4, VT_BOOL, VT_BSTR,
// VT_VARIANT, VT_UNKNOWN, VT_DISPATCH, or VT_EMPTY for none) goes to *pVarResult, also when the
// member fails, as the description hands it on; a failure is DISP_E_EXCEPTION with the code and
// the thread's error object in *pExcepInfo.
HRESULT CallThroughSlot(void* pInterface, USHORT iSlot, VARTYPE vtResult, SlotArguments& args,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo) noexcept;

}  // namespace quon
