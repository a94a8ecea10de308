// StreamStorage: construction, the memory buffer, and each operation sent to memory or to the
// bound file (bound_file.cpp).
#include "stream/stream_storage.h"

#include <climits>

#include "com/hresult.h"
#include "memory/module_heap.h"
#include "stream/buffer_growth.h"

namespace quon {
StreamStorage::StreamStorage() noexcept
{
    auto* const pBuffer = static_cast<BYTE*>(ModuleHeap::Allocate(kFirstBufferBytes));
    AdoptBuffer(pBuffer, 0, pBuffer != nullptr ? kFirstBufferBytes : 0);
}

StreamStorage::~StreamStorage()
{
    ReleaseBuffer();
}

void StreamStorage::ReleaseBuffer() noexcept
{
    ModuleHeap::Free(m_pBuffer);
    AdoptBuffer(nullptr, 0, 0);
}

void StreamStorage::AdoptBuffer(BYTE* pBuffer, long cbData, long cbCapacity) noexcept
{
    m_pBuffer = pBuffer;
    m_pEnd = pBuffer + cbData;
    m_cbCapacity = cbCapacity;
}

size_t StreamStorage::Committed() const noexcept
{
    return ModuleHeap::CommittedBytes(m_pBuffer);
}

HRESULT StreamStorage::Size(long* pcbSize) const noexcept
{
    if (m_fFile) return FileSize(pcbSize);
    *pcbSize = DataSize();
    return S_OK;
}

bool StreamStorage::BytesAt(long lAt, long cbWanted, const BYTE** ppbFrom, long* pcb) const noexcept
{
    if (m_pBuffer == nullptr) return false;
    const long cbAvailable = DataSize() - lAt;
    const long cb = cbWanted < cbAvailable ? cbWanted : cbAvailable;
    *ppbFrom = m_pBuffer + lAt;
    *pcb = cb > 0 ? cb : 0;
    return true;
}

HRESULT StreamStorage::ReadAt(long lAt, BYTE* pbTo, long cbWanted, long* pcbRead) const noexcept
{
    if (m_fFile) return ReadFileAt(lAt, pbTo, cbWanted, pcbRead);
    const BYTE* pbFrom = nullptr;
    long cb = 0;
    if (BytesAt(lAt, cbWanted, &pbFrom, &cb) && cb > 0) CopyMemory(pbTo, pbFrom, static_cast<size_t>(cb));
    *pcbRead = cb;
    return S_OK;
}

bool StreamStorage::RoomAt(long lAt, long cb, BYTE** ppbAt) noexcept
{
    if (cb > m_cbCapacity - lAt) {
        long cbCapacity = 0;
        if (!GrownCapacity(m_cbCapacity, static_cast<long long>(lAt) + cb, &cbCapacity)) return false;
        auto* const pBuffer =
            static_cast<BYTE*>(ModuleHeap::Reallocate(m_pBuffer, static_cast<size_t>(cbCapacity)));
        if (pBuffer == nullptr) return false;
        AdoptBuffer(pBuffer, DataSize(), cbCapacity);
    }
    BYTE* const pbAt = m_pBuffer + lAt;
    // An offset beyond the data (a position that an unbinding left past a shorter file, a
    // lengthening SetSize) must not leave uninitialised bytes in between.
    if (pbAt > m_pEnd) ZeroMemory(m_pEnd, static_cast<size_t>(pbAt - m_pEnd));
    *ppbAt = pbAt;
    return true;
}

void StreamStorage::Filled(long lAt, long cb) noexcept
{
    BYTE* const pbEnd = m_pBuffer + lAt + cb;
    if (pbEnd > m_pEnd) m_pEnd = pbEnd;
}

HRESULT StreamStorage::WriteAt(long lAt, const BYTE* pbFrom, long cb, long* pcbWritten) noexcept
{
    RETURN_HR_IF(STG_E_MEDIUMFULL, cb > LONG_MAX - lAt);
    if (m_fFile) return WriteFileAt(lAt, pbFrom, cb, pcbWritten);
    BYTE* pbAt = nullptr;
    if (!RoomAt(lAt, cb, &pbAt)) return E_OUTOFMEMORY;
    if (cb > 0) CopyMemory(pbAt, pbFrom, static_cast<size_t>(cb));
    Filled(lAt, cb);
    *pcbWritten = cb;
    return S_OK;
}

HRESULT StreamStorage::SetSize(long cbNew) noexcept
{
    if (m_fFile) return SetFileSize(cbNew);
    if (cbNew <= DataSize()) {
        m_pEnd = m_pBuffer + cbNew;
        return S_OK;
    }
    // Growth takes the steps of a write: room for nothing at the new end, the gap zeroed.
    BYTE* pbAt = nullptr;
    if (!RoomAt(cbNew, 0, &pbAt)) return E_OUTOFMEMORY;
    Filled(cbNew, 0);
    return S_OK;
}

HRESULT StreamStorage::Cut(long cbNew) noexcept
{
    RETURN_IF_FAILED(SetSize(cbNew));
    if (m_fFile) return S_OK;
    // Room for the data and one growth step after it; a heap that cannot shrink the block in
    // place keeps it as it is.
    const long long cbKeep = (static_cast<long long>(cbNew) / kBufferGrowthStep + 1) * kBufferGrowthStep;
    if (cbKeep >= m_cbCapacity) return S_OK;
    auto* const pBuffer =
        static_cast<BYTE*>(ModuleHeap::Reallocate(m_pBuffer, static_cast<size_t>(cbKeep)));
    if (pBuffer != nullptr) AdoptBuffer(pBuffer, DataSize(), static_cast<long>(cbKeep));
    return S_OK;
}

HRESULT StreamStorage::Empty() noexcept
{
    if (m_fFile) return EmptyFile();
    m_pEnd = m_pBuffer;
    return S_OK;
}

HRESULT StreamStorage::Describe(STATSTG* pstatstg) const noexcept
{
    if (m_fFile) return DescribeFile(pstatstg);
    pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(DataSize());
    return S_OK;
}

}  // namespace quon
