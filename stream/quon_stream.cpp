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

constexpr long kFirstBufferBytes = 4096;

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
    AllocateFirstBuffer();
}

QuonStream::~QuonStream()
{
    // Ref goes first, while the rest of the stream is whole: its final release may call back
    // (through a pointer that holds no reference) and finds an empty Ref and working data. What
    // such a call puts into Ref is given back too.
    while (V_VT(&m_varRef) != VT_EMPTY) ReplaceValue(m_varRef, nullptr);
    ReleaseBuffer();
    if (m_lStorage == StorageFile && m_bDeleteOnDestroy == VARIANT_TRUE) {
        DeleteFileW(m_strFullPath.Get());
    }
    SysFreeString(m_bstrFileName);
    m_bstrFileName = nullptr;
}

void QuonStream::AllocateFirstBuffer() noexcept
{
    m_pBuffer = static_cast<BYTE*>(ModuleHeap::Allocate(kFirstBufferBytes));
    m_pEnd = m_pBuffer;
    m_cbCapacity = m_pBuffer != nullptr ? kFirstBufferBytes : 0;
}

void QuonStream::ReleaseBuffer() noexcept
{
    ModuleHeap::Free(m_pBuffer);
    m_pBuffer = nullptr;
    m_pEnd = nullptr;
    m_cbCapacity = 0;
}

UniqueFile QuonStream::OpenFile(const wchar_t* pwszPath, DWORD dwAccess,
                                DWORD dwDisposition) noexcept
{
    return UniqueFile(CreateFileW(pwszPath, dwAccess, 0, nullptr, dwDisposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

long QuonStream::FileSizeOf(HANDLE hFile) noexcept
{
    LARGE_INTEGER cb = {};
    if (!GetFileSizeEx(hFile, &cb)) return 0;
    return cb.QuadPart > LONG_MAX ? LONG_MAX : static_cast<long>(cb.QuadPart);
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
    if (m_lStorage == StorageFile) {
        // A missing file leaves the position alone. A file that is there and cannot be had fails
        // the put: a position that did not move would send the next Write to the wrong offset.
        const UniqueFile file = OpenFile(GENERIC_READ, OPEN_EXISTING);
        if (!file) {
            if (IsMissingFile(GetLastError())) return S_OK;
            return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
        }
        const long cbFile = FileSizeOf(file.Get());
        m_lPosition = lPosition > cbFile ? cbFile : lPosition;
        return S_OK;
    }
    const long cbData = DataSize();
    m_lPosition = lPosition > cbData ? cbData : lPosition;
    return S_OK;
}

STDMETHODIMP QuonStream::get_Size(LONG* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    if (m_lStorage == StorageFile) {
        const UniqueFile file = OpenFile(GENERIC_READ, OPEN_EXISTING);
        *pVal = file ? FileSizeOf(file.Get()) : 0;
        return S_OK;
    }
    *pVal = DataSize();
    return S_OK;
}

STDMETHODIMP QuonStream::Clear()
{
    if (m_lStorage == StorageFile) {
        // CREATE_ALWAYS empties an existing file and creates a missing one. When it cannot (the
        // file held elsewhere or denied, its folder gone) nothing changes: a Clear that did not
        // happen must not pass for one, or a shorter Write would leave the old tail behind it.
        if (!OpenFile(GENERIC_READ, CREATE_ALWAYS)) {  // the handle closes at once
            return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
        }
    } else {
        m_pEnd = m_pBuffer;
    }
    m_lPosition = 0;
    return S_OK;
}

}  // namespace quon
