#pragma once
// Following a VARIANT through references to other VARIANTs (VT_BYREF|VT_VARIANT), as script
// engines pass variables.
#include <windows.h>
#include <oaidl.h>

namespace quon {

// The value at the end of a chain of VT_BYREF|VT_VARIANT references; null when a reference
// points nowhere or the chain runs in a circle (a second pointer follows at half speed and
// meets the first only inside a circle).
inline const VARIANT* ReferencedValue(const VARIANT* pvar) noexcept
{
    const VARIANT* pvarSlow = pvar;
    bool fAdvanceSlow = false;
    while (pvar != nullptr && V_VT(pvar) == (VT_BYREF | VT_VARIANT)) {
        pvar = V_VARIANTREF(pvar);
        if (fAdvanceSlow) {
            pvarSlow = V_VARIANTREF(pvarSlow);
            if (pvarSlow == pvar) return nullptr;
        }
        fAdvanceSlow = !fAdvanceSlow;
    }
    return pvar;
}

// Whether a reference on the way to the value points nowhere: a VT_BYREF of any type, or one of
// the VARIANTs it leads to, holding a null pointer. A circle is not one (ReferencedValue tells).
inline bool RefersNowhere(const VARIANT* pvar) noexcept
{
    const VARIANT* pvarSlow = pvar;
    bool fAdvanceSlow = false;
    while ((V_VT(pvar) & VT_BYREF) != 0) {
        if (V_BYREF(pvar) == nullptr) return true;
        if (V_VT(pvar) != (VT_BYREF | VT_VARIANT)) return false;
        pvar = V_VARIANTREF(pvar);
        if (fAdvanceSlow) {
            pvarSlow = V_VARIANTREF(pvarSlow);
            if (pvarSlow == pvar) return false;
        }
        fAdvanceSlow = !fAdvanceSlow;
    }
    return false;
}

inline VARIANT* ReferencedValue(VARIANT* pvar) noexcept
{
    return const_cast<VARIANT*>(ReferencedValue(static_cast<const VARIANT*>(pvar)));
}

}  // namespace quon
