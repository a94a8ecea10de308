#include "automation/dispatch_direct.h"

#include "automation/direct_arguments.h"
#include "automation/vtable_call.h"

namespace quon {
namespace {

// A shape the member can be called with directly: no more arguments than it takes, a property
// put's value named and the only argument, nothing else named.
bool FitsDirectCall(const DirectCall& call, bool fPut, const DISPPARAMS& params) noexcept
{
    if (!call.fCallable || params.cArgs > call.cParams) return false;
    return fPut ? params.cNamedArgs == 1 && params.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT &&
                      params.cArgs == call.cParams
                : params.cNamedArgs == 0;
}

}  // namespace

bool InvokeDirectly(const DirectCall& call, ULONG fOptionalLongs, bool fPut, void* pInterface,
                    const DISPPARAMS& params, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                    HRESULT* phr) noexcept
{
    if (!FitsDirectCall(call, fPut, params)) return false;
    DirectArguments arguments;
    if (!arguments.Take(call, fOptionalLongs, params, phr)) return false;
    if (SUCCEEDED(*phr)) {
        *phr = CallThroughSlot(pInterface, call.iSlot, call.vtResult, arguments.Slot(), pVarResult,
                               pExcepInfo);
    }
    return true;
}

}  // namespace quon
