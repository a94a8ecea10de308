#pragma once
// CVariantBuffer lets the stream treat an automation VARIANT as a run of bytes for the length of
// one Read or Write call: an input value (text, a byte, a byte array, held directly or by
// reference) is presented as a data pointer and a byte count, or copied where the owner wants
// it (a text is then converted straight into place); an output value is made ready to receive
// up to a requested number of bytes, or to take them from the owner's memory, and afterwards
// given its final form (text decoded into a new string, an array cut to the bytes delivered).
// Text is converted in the charset the owner sets (SetCharset); a new adapter's is the system's
// ANSI code page.
//
// The attach operations and Detach report why they fail, so that the stream can tell a value of
// the wrong kind (E_INVALIDARG) from memory running out (E_OUTOFMEMORY). A failed attach leaves
// the value untouched and the adapter idle.
#include <windows.h>
#include <oleauto.h>

#include "memory/module_heap.h"
#include "memory/raii.h"
#include "text/charset.h"

namespace quon {

class CVariantBuffer {
public:
    CVariantBuffer() noexcept = default;
    CVariantBuffer(const CVariantBuffer&) = delete;
    CVariantBuffer& operator=(const CVariantBuffer&) = delete;
    // No binding is open here: the stream ends every binding before its call returns.
    virtual ~CVariantBuffer() { ModuleHeap::Free(m_pScratch); }

    // Binds pvar for input: GetData() and GetCount() give the value's whole run of bytes.
    // E_INVALIDARG for a kind that carries no stream data; E_OUTOFMEMORY when the encoded form of
    // a text cannot be made. With fCopies the owner takes the bytes by CopyInput: a text is then
    // only measured here, and converted straight into the owner's memory, with no scratch
    // buffer; GetData() is null for it until PrepareInput.
    HRESULT AttachInput(VARIANT* pvar, bool fCopies = false) noexcept;
    // Makes GetData() hold the input's bytes (converts a text bound with fCopies into the
    // scratch buffer); E_OUTOFMEMORY when that cannot be had.
    HRESULT PrepareInput() noexcept;
    // Copies the first cb of the input's bytes to pbTo: all of them, or, after PrepareInput,
    // any number up to GetCount().
    void CopyInput(BYTE* pbTo, long cb) const noexcept;
    // Binds pvar for output, ready to receive up to *pcbCount bytes at GetData(). The count may
    // change: 1 for a single byte; -1 asks for the size of what the value holds now (the string's
    // length, the array's element count). E_INVALIDARG for a refused kind or a count below -1;
    // E_OUTOFMEMORY when the scratch buffer or the new array cannot be made. With fReceives the
    // owner hands the bytes over by Receive from memory of its own, which must stay unchanged
    // until Detach: a text then needs no scratch buffer and is converted from there.
    HRESULT AttachOutput(VARIANT* pvar, long* pcbCount, bool fReceives = false) noexcept;
    // Hands over the cb bytes at pb (at most the count the output was prepared for).
    void Receive(const BYTE* pb, long cb) noexcept;
    // Ends the binding: unlocks an array, cuts an output array to GetCount() elements, turns
    // received text into a new BSTR. The binding ends even when that fails (E_OUTOFMEMORY).
    HRESULT Detach() noexcept
    {
        // Inline for the owner's every path out, which mostly finds the binding already ended.
        if (m_pvar == nullptr && m_cbScratch <= kKeptScratchBytes) {
            m_bstrInput = nullptr;
            return S_OK;
        }
        return EndBinding();
    }
    // Destroys the value an output binding replaced. The owner calls it once its own state is
    // final, since that destruction may run client code that calls back into the owner.
    void ReleaseDisplaced() noexcept
    {
        // Taken out first: the destruction may call back and start another binding.
        if (m_psaDisplaced) UniqueSafeArray psa(m_psaDisplaced.Release());
    }

    // The charset that text values are converted in, from the next binding on.
    void SetCharset(const Charset& charset) noexcept { m_charset = charset; }
    // Whether the bound value is text (a string, directly or by reference).
    bool HoldsText() const noexcept;

    BYTE* GetData() const noexcept { return m_pData; }
    long GetCount() const noexcept { return m_cbCount; }
    void SetCount(long cbCount) noexcept { m_cbCount = cbCount; }

private:
    // Scratch space up to this size stays for the next call, which then needs no allocation;
    // more goes back to the heap when the call ends, so that one large call does not hold its
    // memory for the stream's life (in a 32-bit process a 400 MB text would otherwise stay until
    // release).
    static constexpr long kKeptScratchBytes = 64 * 1024;

    HRESULT EndBinding() noexcept;
    // Makes the scratch buffer hold cb bytes (reallocated when larger, or when cb is 0).
    bool PrepareScratch(long cb) noexcept;
    // Gives a scratch buffer larger than the one kept between calls back to the heap.
    void ReleaseLargeScratch() noexcept;
    HRESULT DetachValue() noexcept;
    HRESULT AttachInputText(BSTR bstr, bool fCopies) noexcept;
    HRESULT AttachInputArray(SAFEARRAY* psa) noexcept;
    HRESULT AttachOutputText(BSTR* pbstr, long* pcbCount, bool fReceives) noexcept;
    HRESULT AttachOutputArray(SAFEARRAY** ppsa, long* pcbCount) noexcept;
    HRESULT DetachText(BSTR* pbstr) noexcept;
    HRESULT DetachArray(SAFEARRAY* psa) noexcept;

    Charset m_charset;
    UniqueSafeArray m_psaDisplaced;  // the array an output binding replaced
    BOOL m_bOutput = FALSE;
    BSTR m_bstrInput = nullptr;      // input text not yet converted (the caller's string)
    bool m_fTextReceived = false;    // output text taken from the owner's memory at m_pData
    long m_cbScratch = 0;
    BYTE* m_pScratch = nullptr;
    VARIANT* m_pvar = nullptr;
    long m_cbCount = 0;
    long m_cbMax = 0;
    BYTE* m_pData = nullptr;
};

}  // namespace quon
