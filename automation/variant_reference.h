#pragma once
// Following a VARIANT through references to other VARIANTs (VT_BYREF|VT_VARIANT), as script
// engines pass variables.
#include <windows.h>
#include <oaidl.h>

namespace quon {

// The value at the end of a chain of VT_BYREF|VT_VARIANT references; null when a reference
// points nowhere (then *pfNowhere, when given, is set) or the chain runs in a circle (a second
// pointer follows at half speed and meets the first only inside a circle).
inline const VARIANT* ReferencedValue(const VARIANT* pvar, bool* pfNowhere = nullptr) noexcept
{
    const VARIANT* pvarSlow = pvar;
    bool fAdvanceSlow = false;
    while (pvar != nullptr && V_VT(pvar) == (VT_BYREF | VT_VARIANT)) {
        pvar = V_VARIANTREF(pvar);
        if (pvar == nullptr && pfNowhere != nullptr) *pfNowhere = true;
        if (fAdvanceSlow) {
            pvarSlow = V_VARIANTREF(pvarSlow);
            if (pvarSlow == pvar) return nullptr;
        }
        fAdvanceSlow = !fAdvanceSlow;
    }
    return pvar;
}

inline VARIANT* ReferencedValue(VARIANT* pvar) noexcept
{
    return const_cast<VARIANT*>(ReferencedValue(static_cast<const VARIANT*>(pvar)));
}

// Whether a reference on the way to the value points nowhere: one to a VARIANT, or the value
// at the end a reference (of any type) that holds a null pointer. A circle is not one.
inline bool RefersNowhere(const VARIANT* pvar) noexcept
{
    bool fNowhere = false;
    const VARIANT* pvarValue = ReferencedValue(pvar, &fNowhere);
    return fNowhere || (pvarValue != nullptr && (V_VT(pvarValue) & VT_BYREF) != 0 &&
                        V_BYREF(pvarValue) == nullptr);
}

}  // namespace quon
