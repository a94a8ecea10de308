// CVariantBuffer: the automation values that carry stream data, seen as runs of bytes.
#include "stream/variant_buffer.h"

#include <climits>

#include "text/text_codec.h"
#include "memory/automation_alloc.h"
#include "memory/raii.h"
#include "automation/variant_reference.h"

namespace quon {
namespace {

// Where each kind keeps its data, directly or through the reference; null for any other kind
// and for a reference that points nowhere.
BSTR* TextPlace(VARIANT* pvar) noexcept
{
    switch (V_VT(pvar)) {
    case VT_BSTR: return &V_BSTR(pvar);
    case VT_BYREF | VT_BSTR: return V_BSTRREF(pvar);
    default: return nullptr;
    }
}

BYTE* BytePlace(VARIANT* pvar) noexcept
{
    switch (V_VT(pvar)) {
    case VT_UI1: return &V_UI1(pvar);
    case VT_BYREF | VT_UI1: return V_UI1REF(pvar);
    default: return nullptr;
    }
}

SAFEARRAY** ArrayPlace(VARIANT* pvar) noexcept
{
    switch (V_VT(pvar)) {
    case VT_ARRAY | VT_UI1: return &V_ARRAY(pvar);
    case VT_BYREF | VT_ARRAY | VT_UI1: return V_ARRAYREF(pvar);
    default: return nullptr;
    }
}

// Elements of the array over all its dimensions (lower bounds play no part) times cbElement;
// false when that passes the signed 32-bit range.
bool ArraySize(const SAFEARRAY* psa, unsigned long long cbElement, long* pcb) noexcept
{
    *pcb = 0;
    if (psa->cDims == 0) return true;
    for (USHORT i = 0; i < psa->cDims; ++i) {
        if (psa->rgsabound[i].cElements == 0) return true;
    }
    unsigned long long cb = cbElement;
    for (USHORT i = 0; i < psa->cDims; ++i) {
        cb *= psa->rgsabound[i].cElements;
        if (cb > LONG_MAX) return false;
    }
    *pcb = static_cast<long>(cb);
    return true;
}

}  // namespace

bool CVariantBuffer::PrepareScratch(long cb) noexcept
{
    if (cb <= m_cbScratch && cb != 0) return true;
    auto* pScratch = static_cast<BYTE*>(ModuleHeap::Allocate(static_cast<size_t>(cb)));
    if (pScratch == nullptr && cb != 0) return false;
    ModuleHeap::Free(m_pScratch);
    m_pScratch = pScratch;
    m_cbScratch = cb;
    return true;
}

void CVariantBuffer::ReleaseLargeScratch() noexcept
{
    if (m_cbScratch <= kKeptScratchBytes) return;
    ModuleHeap::Free(m_pScratch);
    m_pScratch = nullptr;
    m_cbScratch = 0;
}

HRESULT CVariantBuffer::AttachInput(VARIANT* pvar, bool fCopies) noexcept
{
    Detach();
    m_bOutput = FALSE;
    m_pData = nullptr;
    m_cbCount = 0;
    pvar = ReferencedValue(pvar);
    if (pvar == nullptr) return E_INVALIDARG;

    HRESULT hr = E_INVALIDARG;
    if (BSTR* pbstr = TextPlace(pvar)) {
        hr = AttachInputText(*pbstr, fCopies);
    } else if (BYTE* pb = BytePlace(pvar)) {
        m_pData = pb;
        m_cbCount = 1;
        hr = S_OK;
    } else if (SAFEARRAY** ppsa = ArrayPlace(pvar)) {
        hr = AttachInputArray(*ppsa);
    }
    if (SUCCEEDED(hr)) m_pvar = pvar;
    if (FAILED(hr)) m_bstrInput = nullptr;
    return hr;
}

HRESULT CVariantBuffer::AttachInputText(BSTR bstr, bool fCopies) noexcept
{
    // Every UTF-16 unit is converted, embedded nulls included, and no terminator is added.
    const int cch = static_cast<int>(SysStringLen(bstr));
    const int cb = EncodedLength(m_charset, bstr, cch);
    if (cch > 0 && cb <= 0) return E_OUTOFMEMORY;  // the encoded form would pass 2 GiB
    m_cbCount = cb;
    m_bstrInput = cb > 0 ? bstr : nullptr;
    return fCopies ? S_OK : PrepareInput();
}

HRESULT CVariantBuffer::PrepareInput() noexcept
{
    if (m_bstrInput == nullptr) return S_OK;
    if (!PrepareScratch(m_cbCount)) return E_OUTOFMEMORY;
    Encode(m_charset, m_bstrInput, static_cast<int>(SysStringLen(m_bstrInput)),
           reinterpret_cast<char*>(m_pScratch), m_cbCount);
    m_pData = m_pScratch;
    m_bstrInput = nullptr;
    return S_OK;
}

void CVariantBuffer::CopyInput(BYTE* pbTo, long cb) const noexcept
{
    if (cb <= 0) return;
    if (m_bstrInput == nullptr) {
        CopyMemory(pbTo, m_pData, static_cast<size_t>(cb));
        return;
    }
    Encode(m_charset, m_bstrInput, static_cast<int>(SysStringLen(m_bstrInput)),
           reinterpret_cast<char*>(pbTo), cb);
}

HRESULT CVariantBuffer::AttachInputArray(SAFEARRAY* psa) noexcept
{
    if (psa == nullptr) return S_OK;  // no array: a run of 0 bytes
    long cb = 0;
    if (!ArraySize(psa, SafeArrayGetElemsize(psa), &cb)) return E_OUTOFMEMORY;
    void* pvData = nullptr;
    if (FAILED(SafeArrayAccessData(psa, &pvData))) return E_INVALIDARG;
    if (pvData == nullptr && cb != 0) {
        SafeArrayUnaccessData(psa);
        return E_INVALIDARG;
    }
    m_pData = static_cast<BYTE*>(pvData);
    m_cbCount = cb;
    return S_OK;
}

HRESULT CVariantBuffer::AttachOutput(VARIANT* pvar, long* pcbCount, bool fReceives) noexcept
{
    Detach();
    m_pData = nullptr;
    m_cbMax = 0;
    m_cbCount = 0;
    m_bOutput = TRUE;
    m_fTextReceived = false;
    if (pvar == nullptr || pcbCount == nullptr || *pcbCount < -1) return E_INVALIDARG;

    HRESULT hr = E_INVALIDARG;
    if (BSTR* pbstr = TextPlace(pvar)) {
        hr = AttachOutputText(pbstr, pcbCount, fReceives);
    } else if (BYTE* pb = BytePlace(pvar)) {
        *pcbCount = 1;
        m_cbMax = 1;
        m_pData = pb;
        hr = S_OK;
    } else if (SAFEARRAY** ppsa = ArrayPlace(pvar)) {
        hr = AttachOutputArray(ppsa, pcbCount);
    }
    if (SUCCEEDED(hr)) m_pvar = pvar;
    return hr;
}

HRESULT CVariantBuffer::AttachOutputText(BSTR* pbstr, long* pcbCount, bool fReceives) noexcept
{
    const long cb = *pcbCount == -1 ? static_cast<long>(SysStringLen(*pbstr)) : *pcbCount;
    // The old string goes only once the scratch buffer is there, so a failure changes nothing.
    if (!fReceives && !PrepareScratch(cb)) return E_OUTOFMEMORY;
    if (*pbstr != nullptr) SysFreeString(*pbstr);  // most outputs are new values: no call
    *pbstr = nullptr;
    *pcbCount = cb;
    m_fTextReceived = fReceives;
    m_pData = fReceives ? nullptr : m_pScratch;
    m_cbMax = fReceives ? 0 : m_cbScratch;
    return S_OK;
}

void CVariantBuffer::Receive(const BYTE* pb, long cb) noexcept
{
    if (cb <= 0) return;
    if (m_fTextReceived) {
        // Converted from where it is when the binding ends.
        m_pData = const_cast<BYTE*>(pb);
        m_cbMax = cb;
        return;
    }
    CopyMemory(m_pData, pb, static_cast<size_t>(cb < m_cbMax ? cb : m_cbMax));
}

HRESULT CVariantBuffer::AttachOutputArray(SAFEARRAY** ppsa, long* pcbCount) noexcept
{
    long cb = *pcbCount;
    if (cb == -1 && (*ppsa == nullptr || !ArraySize(*ppsa, 1, &cb))) cb = 0;
    // The new array is made and locked before the old one goes, so a failure changes nothing.
    SAFEARRAYBOUND bound = {static_cast<ULONG>(cb), 0};
    UniqueSafeArray psaNew(CreateSafeArray(VT_UI1, 1, &bound));
    if (!psaNew) return E_OUTOFMEMORY;
    void* pvData = nullptr;
    if (FAILED(SafeArrayAccessData(psaNew.Get(), &pvData))) return E_OUTOFMEMORY;
    // The old array is destroyed only when the call ends (ReleaseDisplaced): an array whose
    // elements are objects runs their final releases, which may call back into the stream.
    m_psaDisplaced.Reset(*ppsa);
    *ppsa = psaNew.Release();
    *pcbCount = cb;
    m_pData = static_cast<BYTE*>(pvData);
    m_cbMax = cb;
    return S_OK;
}

bool CVariantBuffer::HoldsText() const noexcept
{
    return m_pvar != nullptr && TextPlace(m_pvar) != nullptr;
}

HRESULT CVariantBuffer::EndBinding() noexcept
{
    const HRESULT hr = DetachValue();
    ReleaseLargeScratch();  // the call is over
    return hr;
}

HRESULT CVariantBuffer::DetachValue() noexcept
{
    m_bstrInput = nullptr;
    VARIANT* const pvar = m_pvar;
    if (pvar == nullptr) return S_OK;
    m_pvar = nullptr;
    if (SAFEARRAY** ppsa = ArrayPlace(pvar)) return DetachArray(*ppsa);
    if (BSTR* pbstr = TextPlace(pvar)) return m_bOutput ? DetachText(pbstr) : S_OK;
    return S_OK;  // a single byte was used in place
}

HRESULT CVariantBuffer::DetachArray(SAFEARRAY* psa) noexcept
{
    if (psa == nullptr) return S_OK;  // an input without an array was never locked
    SafeArrayUnaccessData(psa);
    if (!m_bOutput) return S_OK;
    const long cb = m_cbCount < 0 ? 0 : m_cbCount;
    if (cb >= m_cbMax) return S_OK;
    SAFEARRAYBOUND bound = {static_cast<ULONG>(cb), 0};
    return SUCCEEDED(RedimSafeArray(psa, &bound)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVariantBuffer::DetachText(BSTR* pbstr) noexcept
{
    const long cb = m_cbCount < 0 ? 0 : (m_cbCount > m_cbMax ? m_cbMax : m_cbCount);
    // No bytes give the empty string, not a null one.
    BSTR bstr = DecodeToBstr(m_charset, reinterpret_cast<const char*>(m_pData), cb);
    if (bstr == nullptr) return E_OUTOFMEMORY;
    *pbstr = bstr;
    return S_OK;
}

}  // namespace quon
