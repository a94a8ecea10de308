#pragma once
// A late-bound caller's arguments completed for the type description's Invoke: an optional
// long parameter that the caller leaves out, or passes as "missing" (VT_ERROR
// DISP_E_PARAMNOTFOUND), is given as 0, which the objects read as "everything". Without this
// the description's Invoke hands the callee DISP_E_PARAMNOTFOUND converted to a long.
//
// The caller's DISPPARAMS are not changed: the call gets a shallow copy, with the added values
// passed as named arguments (by parameter position) after the caller's own named ones.
// ReturnToCaller puts the caller's arguments back as the callee left them, since an
// [in, out] VARIANT* parameter may have been written through.
#include <windows.h>
#include <oaidl.h>

#include "raii.h"
#include "dispatch_description.h"

namespace quon {

class CompletedArguments {
public:
    CompletedArguments() noexcept = default;
    CompletedArguments(const CompletedArguments&) = delete;
    CompletedArguments& operator=(const CompletedArguments&) = delete;

    // E_OUTOFMEMORY when the copy cannot be made. Malformed DISPPARAMS are passed on unchanged
    // for the description's Invoke to refuse.
    HRESULT Prepare(const DispatchMember& member, DISPPARAMS* pCaller) noexcept;

    // The arguments to invoke with: the copy, or the caller's own when nothing was added.
    DISPPARAMS* Params() noexcept { return m_fCopied ? &m_params : m_pCaller; }
    // Copies the caller's arguments back from the copy (after the call).
    void ReturnToCaller() noexcept;
    // The caller's index of an argument index of Params() (for puArgErr).
    UINT CallerIndex(UINT iArg) const noexcept;

private:
    UINT CopyIndex(UINT iCaller) const noexcept
    {
        return iCaller < m_pCaller->cNamedArgs ? iCaller : iCaller + m_cAdded;
    }

    DISPPARAMS* m_pCaller = nullptr;
    DISPPARAMS m_params = {};
    UniqueHeapBlock m_block;
    bool* m_pfReplaced = nullptr;  // per caller argument: a "missing" marker replaced by 0
    UINT m_cAdded = 0;
    bool m_fCopied = false;
};

}  // namespace quon
