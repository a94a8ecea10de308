/*
 * Builds byte SAFEARRAYs and VARIANTs for tests, and reads arrays and strings back into standard
 * containers that can be compared. A new array belongs to the caller until a VARIANT takes it;
 * VariantClear then destroys it. The setters clear the old value first, so their VARIANT must
 * already be initialized.
 */
#include "byte_values.h"

#include <gtest/gtest.h>

namespace quon::test {

SAFEARRAY* NewByteArray(const std::string& bytes)
{
    SAFEARRAYBOUND bound = {static_cast<ULONG>(bytes.size()), 0};
    SAFEARRAY* psa = SafeArrayCreate(VT_UI1, 1, &bound);
    EXPECT_NE(nullptr, psa);
    void* pv = nullptr;
    if (psa != nullptr && SUCCEEDED(SafeArrayAccessData(psa, &pv))) {
        if (!bytes.empty()) CopyMemory(pv, bytes.data(), bytes.size());
        SafeArrayUnaccessData(psa);
    }
    return psa;
}

SAFEARRAY* NewByteArray(const std::vector<ULONG>& counts)
{
    std::vector<SAFEARRAYBOUND> bounds;
    size_t cb = 1;
    for (ULONG c : counts) {
        bounds.push_back({c, 1});  // lower bounds of 1 play no part in the byte count
        cb *= c;
    }
    SAFEARRAY* psa = SafeArrayCreate(VT_UI1, static_cast<UINT>(bounds.size()), bounds.data());
    EXPECT_NE(nullptr, psa);
    void* pv = nullptr;
    if (psa != nullptr && SUCCEEDED(SafeArrayAccessData(psa, &pv))) {
        // Each byte holds its index in memory order, cut to eight bits: counts {2, 3} give 0 to 5,
        // and byte 256 would be 0 again.
        for (size_t i = 0; i < cb; ++i) static_cast<BYTE*>(pv)[i] = static_cast<BYTE>(i);
        SafeArrayUnaccessData(psa);
    }
    return psa;
}

std::string ArrayBytes(SAFEARRAY* psa)
{
    if (psa == nullptr) return std::string();
    size_t cb = SafeArrayGetElemsize(psa);
    // rgsabound holds the dimensions in reverse, which does not change the product: 2 by 3
    // one-byte elements give 6.
    for (USHORT i = 0; i < psa->cDims; ++i) cb *= psa->rgsabound[i].cElements;
    void* pv = nullptr;
    if (FAILED(SafeArrayAccessData(psa, &pv))) return std::string();
    std::string bytes(static_cast<const char*>(pv), cb);
    SafeArrayUnaccessData(psa);
    return bytes;
}

std::vector<LONG> ArrayCounts(SAFEARRAY* psa)
{
    std::vector<LONG> counts;
    for (UINT d = 1; d <= SafeArrayGetDim(psa); ++d) {
        LONG lLower = 0, lUpper = 0;
        SafeArrayGetLBound(psa, d, &lLower);
        SafeArrayGetUBound(psa, d, &lUpper);
        // Upper bounds are inclusive: 1 to 3 counts 3, and an empty dimension, 0 to -1, counts 0.
        counts.push_back(lUpper - lLower + 1);
    }
    return counts;
}

std::vector<LONG> ArrayLowerBounds(SAFEARRAY* psa)
{
    std::vector<LONG> bounds;
    for (UINT d = 1; d <= SafeArrayGetDim(psa); ++d) {
        LONG lLower = 0;
        SafeArrayGetLBound(psa, d, &lLower);
        bounds.push_back(lLower);
    }
    return bounds;
}

void SetText(VARIANT* pvar, const wchar_t* pwsz)
{
    VariantClear(pvar);
    V_VT(pvar) = VT_BSTR;
    // A null pointer gives a null BSTR, distinct from the allocated empty string that L"" gives.
    V_BSTR(pvar) = pwsz != nullptr ? SysAllocString(pwsz) : nullptr;
}

void SetBytes(VARIANT* pvar, const std::string& bytes)
{
    VariantClear(pvar);
    V_VT(pvar) = VT_ARRAY | VT_UI1;
    V_ARRAY(pvar) = NewByteArray(bytes);
}

void SetByte(VARIANT* pvar, BYTE b)
{
    VariantClear(pvar);
    V_VT(pvar) = VT_UI1;
    V_UI1(pvar) = b;
}

void SetI4(VARIANT* pvar, LONG l)
{
    VariantClear(pvar);
    V_VT(pvar) = VT_I4;
    V_I4(pvar) = l;
}

void SetVariantArray(VARIANT* pvar)
{
    VariantClear(pvar);
    V_VT(pvar) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(pvar) = SafeArrayCreateVector(VT_VARIANT, 0, 1);
}

void SetReference(VARIANT* pvar, VARIANT* pvarTarget)
{
    VariantClear(pvar);
    V_VT(pvar) = VT_BYREF | VT_VARIANT;
    // The target is only borrowed and must outlive this use; VariantClear does not free what a
    // VT_BYREF points to.
    V_VARIANTREF(pvar) = pvarTarget;
}

std::wstring TextOf(BSTR bstr)
{
    // The length comes from the BSTR, so embedded nulls are kept; for a null BSTR it is 0.
    return std::wstring(bstr != nullptr ? bstr : L"", SysStringLen(bstr));
}

}  // namespace quon::test
