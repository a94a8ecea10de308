#pragma once
// VARIANT arguments for late-bound calls in tests. Each holds what it was given (a new BSTR, a
// new reference); whoever passes it on clears it.
#include <windows.h>
#include <oleauto.h>

namespace quon::test {

inline VARIANT LongArg(LONG l)
{
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = VT_I4;
    V_I4(&var) = l;
    return var;
}

inline VARIANT StringArg(const wchar_t* pwsz)
{
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = VT_BSTR;
    V_BSTR(&var) = SysAllocString(pwsz);
    return var;
}

inline VARIANT DispatchArg(IDispatch* pDispatch)
{
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = VT_DISPATCH;
    V_DISPATCH(&var) = pDispatch;
    pDispatch->AddRef();
    return var;
}

// What a caller passes for an optional argument it leaves out.
inline VARIANT MissingArg()
{
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = VT_ERROR;
    V_ERROR(&var) = DISP_E_PARAMNOTFOUND;
    return var;
}

inline VARIANT EmptyArg()
{
    VARIANT var;
    VariantInit(&var);
    return var;
}

}  // namespace quon::test
