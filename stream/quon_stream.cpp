// QuonStream: construction, destruction, the plain properties and the operations that move no
// data (Position, Size, Clear).
#include "stream/quon_stream.h"

#include <climits>

#include "errors/stream_error.h"
#include "memory/automation_alloc.h"
#include "com/hresult.h"
#include "memory/raii.h"

namespace quon {
namespace {

// Puts *pvarNew (taken over; null for Empty) into varHeld, then releases the old value. Its final
// release may call back into the owner (a script class's Class_Terminate, a destructor): by then
// varHeld holds the new value, and the old one is a copy that nothing else can reach.
void ReplaceValue(VARIANT& varHeld, VARIANT* pvarNew) noexcept
{
    UniqueVariant varOld;
    *varOld.Get() = varHeld;
    if (pvarNew != nullptr) {
        varHeld = *pvarNew;
        VariantInit(pvarNew);
    } else {
        VariantInit(&varHeld);
    }
}

}  // namespace

QuonStream::QuonStream() noexcept
{
    VariantInit(&m_varRef);
}

QuonStream::~QuonStream()
{
    // Ref goes first, while the rest of the stream is whole: its final release may call back
    // (through a pointer that holds no reference) and finds an empty Ref and working data. What
    // such a call puts into Ref is given back too.
    while (V_VT(&m_varRef) != VT_EMPTY) ReplaceValue(m_varRef, nullptr);
    m_storage.ReleaseHeldFile();  // a held file could not be deleted
    if (m_storage.IsFile() && m_bDeleteOnDestroy == VARIANT_TRUE) {
        DeleteFileW(m_storage.FilePath().Get());
    }
    SysFreeString(m_bstrFileName);
    m_bstrFileName = nullptr;
}

bool QuonStream::SharesStorageWith(IUnknown* pOther) const noexcept
{
    const QuonStream* const pStream = StreamKey::StreamBehind(pOther);
    if (pStream == nullptr) return false;
    if (pStream == this) return true;
    FileIdentity mine;
    FileIdentity theirs;
    return m_storage.Identity(&mine) && pStream->m_storage.Identity(&theirs) && mine == theirs;
}

STDMETHODIMP QuonStream::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_IQuonStream || riid == IID_IQuonStream2 ? S_OK : S_FALSE;
}

STDMETHODIMP QuonStream::get_DeleteOnDestroy(VARIANT_BOOL* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = m_bDeleteOnDestroy;
    return S_OK;
}

STDMETHODIMP QuonStream::put_DeleteOnDestroy(VARIANT_BOOL newVal)
{
    m_bDeleteOnDestroy = newVal;
    return S_OK;
}

STDMETHODIMP QuonStream::get_KeepOpen(VARIANT_BOOL* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = m_bKeepOpen;
    return S_OK;
}

STDMETHODIMP QuonStream::put_KeepOpen(VARIANT_BOOL newVal)
{
    // A bound file is held from now on (when it can be had; else the next call tries again); a
    // memory stream keeps the setting for its binding.
    m_bKeepOpen = newVal;
    m_storage.KeepFileOpen(newVal == VARIANT_TRUE);
    return S_OK;
}

STDMETHODIMP QuonStream::get_FileMode(FileModeConstants* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = m_lFileMode;
    return S_OK;
}

STDMETHODIMP QuonStream::put_FileMode(FileModeConstants newVal)
{
    m_lFileMode = newVal;
    return S_OK;
}

STDMETHODIMP QuonStream::get_Ref(VARIANT* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    VariantInit(pVal);
    const HRESULT hr = CopyVariant(pVal, &m_varRef);
    return RaiseFailure(CLSID_QuonStream, hr);
}

STDMETHODIMP QuonStream::put_Ref(VARIANT newVal)
{
    // A by-reference value is stored as the value it refers to: a stored reference would point
    // into the caller's variable and dangle once that variable is gone.
    UniqueVariant varNew;
    const HRESULT hr = CopyVariantInd(varNew.Get(), &newVal);
    if (FAILED(hr)) {
        VariantClear(varNew.Get());
        V_VT(varNew.Get()) = VT_ERROR;
        V_ERROR(varNew.Get()) = hr;
    }
    ReplaceValue(m_varRef, varNew.Get());
    return S_OK;
}

STDMETHODIMP QuonStream::get_Position(LONG* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = m_lPosition;
    return S_OK;
}

STDMETHODIMP QuonStream::put_Position(LONG newVal)
{
    const long lPosition = newVal < 0 ? 0 : newVal;
    long cbSize = 0;
    const HRESULT hr = m_storage.Size(&cbSize);
    if (FAILED(hr)) {
        // A missing file leaves the position alone. A file that is there and cannot be had fails
        // the put: a position that did not move would send the next Write to the wrong offset.
        if (StreamStorage::IsMissingFile(hr)) return S_OK;
        return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
    }
    m_lPosition = lPosition > cbSize ? cbSize : lPosition;
    return S_OK;
}

STDMETHODIMP QuonStream::get_Size(LONG* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    long cbSize = 0;
    *pVal = SUCCEEDED(m_storage.Size(&cbSize)) ? cbSize : 0;  // 0 for a file that cannot be opened
    return S_OK;
}

STDMETHODIMP QuonStream::Clear()
{
    // A bound file is emptied, or made again when it has gone. When it cannot be (held elsewhere
    // or denied, its folder gone) nothing changes: a Clear that did not happen must not pass for
    // one, or a shorter Write would leave the old tail behind it.
    if (FAILED(m_storage.Empty())) return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
    m_lPosition = 0;
    return S_OK;
}

}  // namespace quon
