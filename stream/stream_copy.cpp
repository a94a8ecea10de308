/*
 * Moves bytes from one sequential stream to another through a scratch block, with helpers for the
 * steps around such a copy. StreamOfValue turns a caller's value into a stream, BytesLeftIn can
 * bound the run, and CopyStreamChunks loops and reports both byte counts and whose failure ended
 * it. RaiseStorageFailure turns a storage failure into a raised error. Nothing is kept here
 * between calls: progress lives in the streams' own positions.
 */
#include "stream/stream_copy.h"

#include <wrl/client.h>

#include "QuonObjects.h"
#include "automation/variant_reference.h"
#include "errors/stream_error.h"
#include "memory/raii.h"

namespace quon {

CopyOutcome CopyStreamChunks(ISequentialStream* pFrom, ISequentialStream* pTo,
                             ULONGLONG cbMax, bool fShortWriteStops, ULONG cbChunkMax) noexcept
{
    CopyOutcome outcome;
    if (cbMax == 0) return outcome;
    // A small copy allocates only what it needs. With cbMax at 600 KiB and chunks of 256 KiB, the
    // loop asks for 256, 256 and 88 KiB.
    const ULONG cbChunk = cbMax < cbChunkMax ? static_cast<ULONG>(cbMax) : cbChunkMax;
    UniqueHeapBlock scratch(ModuleHeap::Allocate(cbChunk));
    if (!scratch) {
        outcome.hr = E_OUTOFMEMORY;
        outcome.failed = CopyOutcome::ScratchSpace;
        return outcome;
    }
    auto* const pb = static_cast<BYTE*>(scratch.Get());
    while (outcome.cbRead < cbMax) {
        const ULONGLONG cbLeft = cbMax - outcome.cbRead;
        const ULONG cbAsk = cbLeft < cbChunk ? static_cast<ULONG>(cbLeft) : cbChunk;
        ULONG cbGot = 0;
        HRESULT hr = pFrom->Read(pb, cbAsk, &cbGot);
        if (FAILED(hr)) {
            outcome.hr = hr;
            outcome.failed = CopyOutcome::Source;
            break;
        }
        if (cbGot > cbAsk) cbGot = cbAsk;  // a source may not claim more than it was given room for
        // A successful read of 0 bytes is the end of the source, and outcome.hr stays S_OK.
        if (cbGot == 0) break;
        outcome.cbRead += cbGot;
        ULONG cbPut = 0;
        hr = pTo->Write(pb, cbGot, &cbPut);
        // A target that fails may have taken part of the chunk: those bytes arrived.
        outcome.cbWritten += cbPut < cbGot ? cbPut : cbGot;
        if (FAILED(hr)) {
            outcome.hr = hr;
            outcome.failed = CopyOutcome::Target;
            break;
        }
        // Tested after FAILED(hr), so the target's own error is the one reported. Without the flag
        // the untaken rest of the chunk is not offered again: if 60 of 100 bytes are taken, cbRead
        // grows by 100 and cbWritten by 60.
        if (fShortWriteStops && cbPut < cbGot) {
            outcome.hr = STG_E_MEDIUMFULL;
            outcome.failed = CopyOutcome::Target;
            break;
        }
    }
    return outcome;
}

ULONGLONG BytesLeftIn(ISequentialStream* pSource) noexcept
{
    Microsoft::WRL::ComPtr<IStream> pStream;
    if (FAILED(pSource->QueryInterface(IID_PPV_ARGS(&pStream))) || !pStream) return kUntoldSize;
    STATSTG stat = {};
    ULARGE_INTEGER at = {};
    // A move of zero from the current place reads the source's position without changing it.
    const LARGE_INTEGER here = {};
    const bool fTold = SUCCEEDED(pStream->Stat(&stat, STATFLAG_NONAME)) &&
                       SUCCEEDED(pStream->Seek(here, STREAM_SEEK_CUR, &at));
    CoTaskMemFree(stat.pwcsName);  // none was asked for
    if (!fTold) return kUntoldSize;
    // The values are unsigned, so a position past the end would otherwise wrap to a huge count.
    return stat.cbSize.QuadPart > at.QuadPart ? stat.cbSize.QuadPart - at.QuadPart : 0;
}

ISequentialStream* StreamOfValue(const VARIANT* pvar) noexcept
{
    pvar = ReferencedValue(pvar);
    if (pvar == nullptr) return nullptr;
    IUnknown* pObject = nullptr;
    switch (V_VT(pvar)) {
    case VT_UNKNOWN: pObject = V_UNKNOWN(pvar); break;
    case VT_DISPATCH: pObject = V_DISPATCH(pvar); break;
    // By-reference values hold the address of an interface pointer, and both that address and the
    // pointer behind it may be null.
    case VT_BYREF | VT_UNKNOWN: pObject = V_UNKNOWNREF(pvar) ? *V_UNKNOWNREF(pvar) : nullptr; break;
    case VT_BYREF | VT_DISPATCH: pObject = V_DISPATCHREF(pvar) ? *V_DISPATCHREF(pvar) : nullptr; break;
    default: return nullptr;
    }
    if (pObject == nullptr) return nullptr;
    void* pv = nullptr;
    if (SUCCEEDED(pObject->QueryInterface(IID_IStream, &pv)) && pv != nullptr) {
        // pv holds an IStream pointer, so it is cast back to that type first and then converts to
        // its base on return.
        return static_cast<IStream*>(pv);
    }
    pv = nullptr;
    if (SUCCEEDED(pObject->QueryInterface(IID_ISequentialStream, &pv)) && pv != nullptr) {
        return static_cast<ISequentialStream*>(pv);
    }
    return nullptr;
}

HRESULT RaiseStorageFailure(HRESULT hr) noexcept
{
    return RaiseFailure(CLSID_QuonStream, hr == STG_E_MEDIUMFULL ? E_OUTOFMEMORY : hr,
                        StreamErrFileAccess);
}

}  // namespace quon
