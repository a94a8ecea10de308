// QuonStream: the IStream face. The stream's own seek pointer is Position, and the bytes are the
// ones IQuonStream reads and writes, in memory or in the bound file; a clone (stream_clone.cpp)
// has a seek pointer of its own over the same bytes, passed to the same calls here. Positions and
// sizes stay within the signed 32-bit range of the dual interface, and Position within 0..Size.
// A bound file is opened inside each call, with the dual members' sharing, and closed before the
// call returns, unless KeepOpen holds it. Failures are the storage codes the platform's streams
// use; nothing here raises an error object (IStream does not support error information).
#include "stream/quon_stream.h"

#include <climits>

#include "com/hresult.h"
#include "memory/raii.h"
#include "stream/stream_copy.h"

namespace quon {
namespace {

ULONG AsCount(long cb) noexcept { return static_cast<ULONG>(cb); }

}  // namespace

STDMETHODIMP QuonStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    return ReadFace(m_lPosition, pv, cb, pcbRead);
}

HRESULT QuonStream::ReadFace(long& lPosition, void* pv, ULONG cb, ULONG* pcbRead) noexcept
{
    if (pcbRead != nullptr) *pcbRead = 0;
    RETURN_HR_IF(STG_E_INVALIDPOINTER, pv == nullptr && cb > 0);
    // Position cannot pass the signed 32-bit range, so neither can what is read.
    const long cbRoom = LONG_MAX - lPosition;
    const long cbWanted = cb < AsCount(cbRoom) ? static_cast<long>(cb) : cbRoom;
    auto* const pbTo = static_cast<BYTE*>(pv);
    long cbRead = 0;
    RETURN_IF_FAILED(m_storage.ReadAt(lPosition, pbTo, cbWanted, &cbRead));
    lPosition += cbRead;
    if (pcbRead != nullptr) *pcbRead = AsCount(cbRead);
    return S_OK;
}

STDMETHODIMP QuonStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    return WriteFace(m_lPosition, pv, cb, pcbWritten);
}

HRESULT QuonStream::WriteFace(long& lPosition, const void* pv, ULONG cb, ULONG* pcbWritten) noexcept
{
    if (pcbWritten != nullptr) *pcbWritten = 0;
    RETURN_HR_IF(STG_E_INVALIDPOINTER, pv == nullptr && cb > 0);
    // The stream's largest size is the dual interface's: a write beyond it is refused whole.
    RETURN_HR_IF(STG_E_MEDIUMFULL, cb > AsCount(LONG_MAX - lPosition));
    const auto* const pbFrom = static_cast<const BYTE*>(pv);
    const long cbWrite = static_cast<long>(cb);
    long cbWritten = 0;
    RETURN_IF_FAILED(m_storage.WriteAt(lPosition, pbFrom, cbWrite, &cbWritten));
    lPosition += cbWritten;  // a write past the end lengthens the data
    if (pcbWritten != nullptr) *pcbWritten = AsCount(cbWritten);
    return S_OK;
}

STDMETHODIMP QuonStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                              ULARGE_INTEGER* plibNewPosition)
{
    return SeekFace(m_lPosition, dlibMove, dwOrigin, plibNewPosition);
}

HRESULT QuonStream::SeekFace(long& lPosition, LARGE_INTEGER dlibMove, DWORD dwOrigin,
                             ULARGE_INTEGER* plibNewPosition) noexcept
{
    // On every path out the caller learns where the stream stands.
    struct Report {
        ULARGE_INTEGER* p;
        const long& lPosition;
        ~Report()
        {
            if (p != nullptr) p->QuadPart = static_cast<ULONGLONG>(lPosition);
        }
    } report{plibNewPosition, lPosition};

    long cbSize = 0;
    RETURN_HR_IF(STG_E_INVALIDFUNCTION, dwOrigin > STREAM_SEEK_END);
    // Asking where the stream stands needs no file, as reading Position does not: it answers
    // also while the bound file is gone, held elsewhere or shorter than Position.
    if (dwOrigin == STREAM_SEEK_CUR && dlibMove.QuadPart == 0) return S_OK;
    RETURN_IF_FAILED(m_storage.Size(&cbSize));
    const LONGLONG llBase = dwOrigin == STREAM_SEEK_SET   ? 0
                            : dwOrigin == STREAM_SEEK_CUR ? lPosition
                                                          : cbSize;
    // Position never leaves 0..Size: a target below 0 or past the end is refused whole (the
    // compare is made before the sum, which cannot overflow then).
    const LONGLONG llMove = dlibMove.QuadPart;
    RETURN_HR_IF(STG_E_INVALIDFUNCTION, llMove < -llBase || llMove > cbSize - llBase);
    lPosition = static_cast<long>(llBase + llMove);
    return S_OK;
}

STDMETHODIMP QuonStream::SetSize(ULARGE_INTEGER libNewSize)
{
    return SetSizeFace(m_lPosition, libNewSize);
}

HRESULT QuonStream::SetSizeFace(long& lPosition, ULARGE_INTEGER libNewSize) noexcept
{
    RETURN_HR_IF(STG_E_INVALIDFUNCTION, libNewSize.QuadPart > static_cast<ULONGLONG>(LONG_MAX));
    const long cbNew = static_cast<long>(libNewSize.QuadPart);
    RETURN_IF_FAILED(m_storage.SetSize(cbNew));
    // The seek pointer that cut the data, and Position with it, stay within it; a clone's other
    // than the caller's is left where it stood, as reading past the end reads nothing.
    if (lPosition > cbNew) lPosition = cbNew;
    if (m_lPosition > cbNew) m_lPosition = cbNew;
    return S_OK;
}

STDMETHODIMP QuonStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                ULARGE_INTEGER* pcbWritten)
{
    return CopyToFace(this, m_lPosition, pstm, cb, pcbRead, pcbWritten);
}

HRESULT QuonStream::CopyToFace(IStream* pSelf, long lPosition, IStream* pstm, ULARGE_INTEGER cb,
                               ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) noexcept
{
    if (pcbRead != nullptr) pcbRead->QuadPart = 0;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = 0;
    RETURN_HR_IF(STG_E_INVALIDPOINTER, pstm == nullptr);
    // A copy into itself (or a clone of it), or into another stream over the same file, would
    // read what it has just written.
    RETURN_HR_IF(STG_E_INVALIDFUNCTION, IsSameObject(pstm, pSelf) || SharesStorageWith(pstm));
    long cbSize = 0;
    RETURN_IF_FAILED(m_storage.Size(&cbSize));
    const ULONGLONG cbLeft = cbSize > lPosition ? static_cast<ULONGLONG>(cbSize - lPosition) : 0;
    const CopyOutcome outcome = CopyStreamChunks(pSelf, pstm, cb.QuadPart < cbLeft ? cb.QuadPart : cbLeft);
    if (pcbRead != nullptr) pcbRead->QuadPart = outcome.cbRead;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = outcome.cbWritten;
    return outcome.hr;
}

// Nothing is transacted: every write is in the stream when it returns.
STDMETHODIMP QuonStream::Commit(DWORD) { return S_OK; }
STDMETHODIMP QuonStream::Revert() { return S_OK; }

// No range can be locked: the bound file is opened with no sharing, inside each call or, with
// KeepOpen, from one call to the next; nobody else can open it to be kept out of a range.
STDMETHODIMP QuonStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}
STDMETHODIMP QuonStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP QuonStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag)
{
    RETURN_HR_IF(STG_E_INVALIDPOINTER, pstatstg == nullptr);
    ZeroMemory(pstatstg, sizeof *pstatstg);
    RETURN_HR_IF(STG_E_INVALIDFLAG, (grfStatFlag & ~(STATFLAG_NONAME | STATFLAG_NOOPEN)) != 0);
    const HRESULT hr = m_storage.Describe(pstatstg);
    if (FAILED(hr)) {
        ZeroMemory(pstatstg, sizeof *pstatstg);
        return hr;
    }
    pstatstg->type = STGTY_STREAM;
    // A memory stream has no name and no times; it is read and written by its owner alone. A
    // bound file is open for reading and writing, by each call or from one call to the next with
    // KeepOpen, and nobody else is let in meanwhile.
    if (!m_storage.IsFile()) {
        pstatstg->grfMode = STGM_READWRITE;
        return S_OK;
    }
    pstatstg->grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    if (grfStatFlag & STATFLAG_NONAME) return S_OK;
    // The name is UniqueName's: the name in use, as given.
    const size_t cbName = (m_strPath.Length() + 1) * sizeof(WCHAR);
    pstatstg->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(cbName));
    if (pstatstg->pwcsName == nullptr) {
        ZeroMemory(pstatstg, sizeof *pstatstg);
        return E_OUTOFMEMORY;
    }
    CopyMemory(pstatstg->pwcsName, m_strPath.Get(), cbName);
    return S_OK;
}

STDMETHODIMP QuonStream::Clone(IStream** ppstm)
{
    return CloneFace(m_lPosition, ppstm);
}

}  // namespace quon
