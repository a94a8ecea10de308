// QuonStream: the IStream face. One stream, one position: the seek pointer is Position, and the
// bytes are the ones IQuonStream reads and writes, in memory or in the bound file. Positions and
// sizes stay within the signed 32-bit range of the dual interface, and Position within 0..Size.
// A bound file is opened inside each call, with the dual members' sharing, and closed before the
// call returns. Failures are the storage codes the platform's streams use; nothing here raises an
// error object (IStream does not support error information).
#include "stream/quon_stream.h"

#include <climits>

#include "com/hresult.h"
#include "memory/raii.h"
#include "stream/stream_copy.h"

namespace quon {
namespace {

// Why the bound file could not be opened, from the system's last-error code.
HRESULT OpenFailure() noexcept
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND: return STG_E_FILENOTFOUND;
    case ERROR_PATH_NOT_FOUND: return STG_E_PATHNOTFOUND;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return STG_E_SHAREVIOLATION;
    default: return STG_E_ACCESSDENIED;
    }
}

HRESULT WriteFailure() noexcept
{
    const DWORD dwError = GetLastError();
    return dwError == ERROR_DISK_FULL || dwError == ERROR_HANDLE_DISK_FULL ? STG_E_MEDIUMFULL
                                                                           : STG_E_WRITEFAULT;
}

ULONG AsCount(long cb) noexcept { return static_cast<ULONG>(cb); }

}  // namespace

HRESULT QuonStream::StorageSize(long* pcbSize) const noexcept
{
    if (m_lStorage != StorageFile) {
        *pcbSize = DataSize();
        return S_OK;
    }
    const UniqueFile file = OpenFile(GENERIC_READ, OPEN_EXISTING);
    if (!file) return OpenFailure();
    *pcbSize = FileSizeOf(file.Get());
    return S_OK;
}

HRESULT QuonStream::ReadFromBoundFile(BYTE* pbTo, long cbWanted, long* pcbRead) const noexcept
{
    const UniqueFile file = OpenFileAtPosition(GENERIC_READ);
    if (!file) return OpenFailure();
    // As in memory, the system is asked for no more than the data holds, so that a count above
    // the caller's room is never passed on.
    const long cbAvailable = FileSizeOf(file.Get()) - m_lPosition;
    if (cbWanted > cbAvailable) cbWanted = cbAvailable;
    DWORD cbRead = 0;
    const BOOL fRead = cbWanted <= 0 || ReadFile(file.Get(), pbTo, AsCount(cbWanted), &cbRead, nullptr);
    *pcbRead = static_cast<long>(cbRead);
    return fRead ? S_OK : STG_E_READFAULT;
}

HRESULT QuonStream::WriteToBoundFile(const BYTE* pbFrom, long cb, long* pcbWritten) const noexcept
{
    const UniqueFile file = OpenFileAtPosition(GENERIC_WRITE);
    if (!file) return OpenFailure();
    DWORD cbWritten = 0;
    const BOOL fWritten = cb == 0 || WriteFile(file.Get(), pbFrom, AsCount(cb), &cbWritten, nullptr);
    *pcbWritten = static_cast<long>(cbWritten);
    return fWritten ? S_OK : WriteFailure();
}

STDMETHODIMP QuonStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    if (pcbRead != nullptr) *pcbRead = 0;
    RETURN_HR_IF(STG_E_INVALIDPOINTER, pv == nullptr && cb > 0);
    // Position cannot pass the signed 32-bit range, so neither can what is read.
    const long cbRoom = LONG_MAX - m_lPosition;
    const long cbWanted = cb < AsCount(cbRoom) ? static_cast<long>(cb) : cbRoom;
    auto* const pbTo = static_cast<BYTE*>(pv);
    long cbRead = 0;
    if (m_lStorage == StorageFile) {
        RETURN_IF_FAILED(ReadFromBoundFile(pbTo, cbWanted, &cbRead));
    } else {
        const long cbAvailable = DataSize() - m_lPosition;
        cbRead = cbWanted < cbAvailable ? cbWanted : cbAvailable;
        if (cbRead > 0) CopyMemory(pbTo, m_pBuffer + m_lPosition, static_cast<size_t>(cbRead));
        if (cbRead < 0) cbRead = 0;
    }
    m_lPosition += cbRead;
    if (pcbRead != nullptr) *pcbRead = AsCount(cbRead);
    return S_OK;
}

STDMETHODIMP QuonStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    if (pcbWritten != nullptr) *pcbWritten = 0;
    RETURN_HR_IF(STG_E_INVALIDPOINTER, pv == nullptr && cb > 0);
    // The stream's largest size is the dual interface's: a write beyond it is refused whole.
    RETURN_HR_IF(STG_E_MEDIUMFULL, cb > AsCount(LONG_MAX - m_lPosition));
    const auto* const pbFrom = static_cast<const BYTE*>(pv);
    const long cbWrite = static_cast<long>(cb);
    long cbWritten = cbWrite;
    if (m_lStorage == StorageFile) {
        RETURN_IF_FAILED(WriteToBoundFile(pbFrom, cbWrite, &cbWritten));
        m_lPosition += cbWritten;  // a write past the end lengthens the file
    } else if (!WriteToMemory(pbFrom, cbWrite)) {  // Write's own path: it moves Position
        return E_OUTOFMEMORY;
    }
    if (pcbWritten != nullptr) *pcbWritten = AsCount(cbWritten);
    return S_OK;
}

STDMETHODIMP QuonStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                              ULARGE_INTEGER* plibNewPosition)
{
    // On every path out the caller learns where the stream stands.
    struct Report {
        ULARGE_INTEGER* p;
        const long& lPosition;
        ~Report()
        {
            if (p != nullptr) p->QuadPart = static_cast<ULONGLONG>(lPosition);
        }
    } report{plibNewPosition, m_lPosition};

    long cbSize = 0;
    RETURN_HR_IF(STG_E_INVALIDFUNCTION, dwOrigin > STREAM_SEEK_END);
    // Asking where the stream stands needs no file, as reading Position does not: it answers
    // also while the bound file is gone, held elsewhere or shorter than Position.
    if (dwOrigin == STREAM_SEEK_CUR && dlibMove.QuadPart == 0) return S_OK;
    RETURN_IF_FAILED(StorageSize(&cbSize));
    const LONGLONG llBase = dwOrigin == STREAM_SEEK_SET   ? 0
                            : dwOrigin == STREAM_SEEK_CUR ? m_lPosition
                                                          : cbSize;
    // Position never leaves 0..Size: a target below 0 or past the end is refused whole (the
    // compare is made before the sum, which cannot overflow then).
    const LONGLONG llMove = dlibMove.QuadPart;
    RETURN_HR_IF(STG_E_INVALIDFUNCTION, llMove < -llBase || llMove > cbSize - llBase);
    m_lPosition = static_cast<long>(llBase + llMove);
    return S_OK;
}

HRESULT QuonStream::SetMemorySize(long cbNew) noexcept
{
    const long cbData = DataSize();
    if (cbNew <= cbData) {
        m_pEnd = m_pBuffer + cbNew;
        return S_OK;
    }
    // Growth is Write's own path: a write of nothing at the new end makes room in the same
    // steps and fills the gap from the old end with zero bytes.
    const long lPosition = m_lPosition;
    m_lPosition = cbNew;
    const bool fGrown = WriteToMemory(nullptr, 0);
    m_lPosition = lPosition;
    return fGrown ? S_OK : E_OUTOFMEMORY;
}

HRESULT QuonStream::SetBoundFileSize(long cbNew) const noexcept
{
    const UniqueFile file = OpenFile(GENERIC_WRITE, OPEN_EXISTING);
    if (!file) return OpenFailure();
    LARGE_INTEGER llAt = {};
    llAt.QuadPart = cbNew;
    // The system fills a lengthened file with zero bytes.
    if (!SetFilePointerEx(file.Get(), llAt, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get())) {
        return WriteFailure();
    }
    return S_OK;
}

STDMETHODIMP QuonStream::SetSize(ULARGE_INTEGER libNewSize)
{
    RETURN_HR_IF(STG_E_INVALIDFUNCTION, libNewSize.QuadPart > static_cast<ULONGLONG>(LONG_MAX));
    const long cbNew = static_cast<long>(libNewSize.QuadPart);
    RETURN_IF_FAILED(m_lStorage == StorageFile ? SetBoundFileSize(cbNew) : SetMemorySize(cbNew));
    if (m_lPosition > cbNew) m_lPosition = cbNew;
    return S_OK;
}

STDMETHODIMP QuonStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                ULARGE_INTEGER* pcbWritten)
{
    if (pcbRead != nullptr) pcbRead->QuadPart = 0;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = 0;
    RETURN_HR_IF(STG_E_INVALIDPOINTER, pstm == nullptr);
    IStream* const pSelf = this;
    // A copy into itself, or into another stream over the same file, would read what it has
    // just written.
    RETURN_HR_IF(STG_E_INVALIDFUNCTION, IsSameObject(pstm, pSelf) || SharesStorageWith(pstm));
    long cbSize = 0;
    RETURN_IF_FAILED(StorageSize(&cbSize));
    const ULONGLONG cbLeft = cbSize > m_lPosition ? static_cast<ULONGLONG>(cbSize - m_lPosition) : 0;
    const CopyOutcome outcome = CopyStreamChunks(pSelf, pstm, cb.QuadPart < cbLeft ? cb.QuadPart : cbLeft);
    if (pcbRead != nullptr) pcbRead->QuadPart = outcome.cbRead;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = outcome.cbWritten;
    return outcome.hr;
}

// Nothing is transacted: every write is in the stream when it returns.
STDMETHODIMP QuonStream::Commit(DWORD) { return S_OK; }
STDMETHODIMP QuonStream::Revert() { return S_OK; }

// No range can be locked: the bound file is held only inside each call, and then exclusively.
STDMETHODIMP QuonStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}
STDMETHODIMP QuonStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

HRESULT QuonStream::StatBoundFile(STATSTG* pstatstg, DWORD grfStatFlag) noexcept
{
    {
        const UniqueFile file = OpenFile(GENERIC_READ, OPEN_EXISTING);
        if (!file) return OpenFailure();
        BY_HANDLE_FILE_INFORMATION info = {};
        if (!GetFileInformationByHandle(file.Get(), &info)) return STG_E_ACCESSDENIED;
        pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(FileSizeOf(file.Get()));
        pstatstg->mtime = info.ftLastWriteTime;
        pstatstg->ctime = info.ftCreationTime;
        pstatstg->atime = info.ftLastAccessTime;
    }
    // Each call opens the file for reading and writing and lets nobody else in meanwhile.
    pstatstg->grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    if (grfStatFlag & STATFLAG_NONAME) return S_OK;
    // The name is UniqueName's: the name in use, as given.
    const size_t cbName = (m_strPath.Length() + 1) * sizeof(WCHAR);
    pstatstg->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(cbName));
    if (pstatstg->pwcsName == nullptr) return E_OUTOFMEMORY;
    CopyMemory(pstatstg->pwcsName, m_strPath.Get(), cbName);
    return S_OK;
}

STDMETHODIMP QuonStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag)
{
    RETURN_HR_IF(STG_E_INVALIDPOINTER, pstatstg == nullptr);
    ZeroMemory(pstatstg, sizeof *pstatstg);
    RETURN_HR_IF(STG_E_INVALIDFLAG, (grfStatFlag & ~(STATFLAG_NONAME | STATFLAG_NOOPEN)) != 0);
    pstatstg->type = STGTY_STREAM;
    if (m_lStorage == StorageFile) {
        const HRESULT hr = StatBoundFile(pstatstg, grfStatFlag);
        if (FAILED(hr)) ZeroMemory(pstatstg, sizeof *pstatstg);
        return hr;
    }
    // A memory stream has no name and no times; it is read and written by its owner alone.
    pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(DataSize());
    pstatstg->grfMode = STGM_READWRITE;
    return S_OK;
}

// One stream has one position; a second seek pointer over the same bytes is not offered.
STDMETHODIMP QuonStream::Clone(IStream** ppstm)
{
    if (ppstm != nullptr) *ppstm = nullptr;
    return E_NOTIMPL;
}

}  // namespace quon
