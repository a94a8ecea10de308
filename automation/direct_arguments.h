#pragma once
// A late-bound caller's arguments taken for a direct call (see dispatch_direct.h), under the rules
// of argument_rules.h: each of the declared type already, a reference to it, or a plain value
// converted to it as the description's Invoke converts it; anything else is left to the
// description.
#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include "memory/raii.h"
#include "automation/dispatch_direct.h"
#include "automation/argument_rules.h"
#include "automation/vtable_call.h"

namespace quon {

class DirectArguments {
public:
    DirectArguments() noexcept = default;
    DirectArguments(const DirectArguments&) = delete;
    DirectArguments& operator=(const DirectArguments&) = delete;

    // Takes the caller's arguments (positional, in DISPPARAMS order) for call's parameters:
    // false, with nothing called, when the description must invoke; true when they are taken
    // (*phr S_OK) or the object parameter's query failed (*phr the failure, the call's answer).
    bool Take(const DirectCall& call, ULONG fOptionalLongs, const DISPPARAMS& params,
              HRESULT* phr) noexcept;

    // What the slot is called with; valid while this object lives.
    SlotArguments& Slot() noexcept { return m_slot; }

private:
    bool TakeOne(VARTYPE vt, REFIID iidObject, const VARIANT& arg, UINT i, HRESULT* phr) noexcept;
    // A new empty string for parameter i; false, with *phr E_OUTOFMEMORY, when it cannot be had.
    bool TakeEmptyText(UINT i, HRESULT* phr) noexcept;

    SlotArguments m_slot;
    UniqueVariant m_converted[DirectCall::kMaxParams];  // made here, freed after the call
    Microsoft::WRL::ComPtr<IUnknown> m_object;           // the object parameter's interface
};

// Inline: it runs on every direct call, most of which take no argument or one.
inline bool DirectArguments::Take(const DirectCall& call, ULONG fOptionalLongs,
                                  const DISPPARAMS& params, HRESULT* phr) noexcept
{
    *phr = S_OK;
    for (UINT i = 0; i < call.cParams; ++i) {
        const VARIANT* pArg = i < params.cArgs ? &params.rgvarg[params.cArgs - 1 - i] : nullptr;
        if (GetsZero(fOptionalLongs, i, pArg)) {
            m_slot.rgWords[m_slot.cWords++] = 0;
            continue;
        }
        if ((call.fDefaults & (1UL << i)) != 0) {
            if (call.rgvtParams[i] == VT_BSTR) {
                // The empty text, left out or missing, as the description gives it.
                if (pArg == nullptr || IsMissingMarker(*pArg)) {
                    if (!TakeEmptyText(i, phr)) return true;
                    continue;
                }
            } else if (pArg == nullptr) {
                m_slot.rgWords[m_slot.cWords++] = static_cast<ULONG>(call.rglDefaults[i]);
                continue;
            }
        }
        if (pArg == nullptr || !TakeOne(call.rgvtParams[i], call.iidObject, *pArg, i, phr)) return false;
        if (FAILED(*phr)) return true;
    }
    return true;
}

}  // namespace quon
