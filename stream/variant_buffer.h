#pragma once
// CVariantBuffer lets the stream treat an automation VARIANT as a run of bytes for the length of
// one Read or Write call: an input value (text, a byte, a byte array, held directly or by
// reference) is presented as a data pointer and a byte count; an output value is made ready to
// receive up to a requested number of bytes and afterwards given its final form (text converted
// from ANSI into a new string, an array cut to the bytes delivered).
#include <windows.h>
#include <oleauto.h>

#include "platform/module_heap.h"

namespace quon {

class CVariantBuffer {
public:
    CVariantBuffer() noexcept = default;
    CVariantBuffer(const CVariantBuffer&) = delete;
    CVariantBuffer& operator=(const CVariantBuffer&) = delete;
    // No binding is open here: the stream ends every binding before its call returns.
    virtual ~CVariantBuffer() { ModuleHeap::Free(m_pScratch); }

    // Binds pvar for input; false (value untouched, adapter idle) for a kind that carries no
    // stream data.
    bool AttachInput(VARIANT* pvar) noexcept;
    // Binds pvar for output, ready to receive up to *pcbCount bytes at GetData(); may lower or
    // set the count (-1 asks for the size of what the value holds now).
    bool AttachOutput(VARIANT* pvar, long* pcbCount) noexcept;
    // Ends the binding: unlocks an array, cuts an output array, turns received text into a BSTR.
    void Detach() noexcept;

    BYTE* GetData() const noexcept { return m_pData; }
    long GetCount() const noexcept { return m_cbCount; }
    void SetCount(long cbCount) noexcept { m_cbCount = cbCount; }

private:
    BOOL m_bOutput = FALSE;
    long m_cbScratch = 0;
    BYTE* m_pScratch = nullptr;
    VARIANT* m_pvar = nullptr;
    long m_cbCount = 0;
    long m_cbMax = 0;
    BYTE* m_pData = nullptr;
};

}  // namespace quon
