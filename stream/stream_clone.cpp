// StreamClone: the clone's calls, each the stream's own IStream code with the clone's seek
// pointer; and the stream's Clone, which makes one.
#include "stream/stream_clone.h"

#include "com/hresult.h"
#include "stream/quon_stream.h"

namespace quon {

// m_pStream is a plain pointer and counts nothing. The reference taken on pFace, which m_face
// holds, is what keeps the stream alive for as long as the clone may call it.
StreamClone::StreamClone(QuonStream* pStream, IStream* pFace, long lPosition) noexcept
    : m_pStream(pStream), m_face(pFace), m_lPosition(lPosition),
      m_key(pStream, static_cast<IStream*>(this))
{
    pFace->AddRef();
}

void* StreamClone::ListedInterface(REFIID riid) noexcept
{
    // The key is not among the listed interfaces, so it has to be answered before the list is
    // asked.
    if (riid == kIidStreamKey) return &m_key;
    return Implements::ListedInterface(riid);
}

// The seek pointer goes in by reference here and in Write, Seek and SetSize, so the stream's code
// moves the clone's own pointer.
STDMETHODIMP StreamClone::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    return m_pStream->ReadFace(m_lPosition, pv, cb, pcbRead);
}

STDMETHODIMP StreamClone::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    return m_pStream->WriteFace(m_lPosition, pv, cb, pcbWritten);
}

STDMETHODIMP StreamClone::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition)
{
    return m_pStream->SeekFace(m_lPosition, dlibMove, dwOrigin, plibNewPosition);
}

// The size belongs to the shared bytes: shortening through a clone shortens the stream and its
// other clones too.
STDMETHODIMP StreamClone::SetSize(ULARGE_INTEGER libNewSize)
{
    return m_pStream->SetSizeFace(m_lPosition, libNewSize);
}

STDMETHODIMP StreamClone::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                 ULARGE_INTEGER* pcbWritten)
{
    // The copy reads through this clone, whose seek pointer it advances.
    return m_pStream->CopyToFace(this, m_lPosition, pstm, cb, pcbRead, pcbWritten);
}

// What does not depend on a seek pointer is the stream's own answer.
STDMETHODIMP StreamClone::Commit(DWORD grfCommitFlags) { return m_face.Get()->Commit(grfCommitFlags); }
STDMETHODIMP StreamClone::Revert() { return m_face.Get()->Revert(); }
STDMETHODIMP StreamClone::LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType)
{
    return m_face.Get()->LockRegion(libOffset, cb, dwLockType);
}
STDMETHODIMP StreamClone::UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType)
{
    return m_face.Get()->UnlockRegion(libOffset, cb, dwLockType);
}
STDMETHODIMP StreamClone::Stat(STATSTG* pstatstg, DWORD grfStatFlag)
{
    return m_face.Get()->Stat(pstatstg, grfStatFlag);
}

// A clone of a clone is made by the stream itself. It starts at this clone's position but refers
// to the stream, so it does not depend on this clone staying alive.
STDMETHODIMP StreamClone::Clone(IStream** ppstm)
{
    return m_pStream->CloneFace(m_lPosition, ppstm);
}

HRESULT QuonStream::CloneFace(long lPosition, IStream** ppstm) noexcept
{
    RETURN_HR_IF(STG_E_INVALIDPOINTER, ppstm == nullptr);
    *ppstm = nullptr;
    IStream* const pFace = this;
    // The new object is asked for IStream, so the pointer stored through the void** cast is the
    // type that *ppstm is declared to hold.
    return detail::QueryNewObject(new PlainObject<StreamClone>(this, pFace, lPosition), IID_IStream,
                                  reinterpret_cast<void**>(ppstm));
}

}  // namespace quon
