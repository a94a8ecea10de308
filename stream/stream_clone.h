#pragma once
// A clone of a stream's IStream face: a second seek pointer over the same bytes, starting where
// the original's stood. Every call goes into the stream's own IStream code with the clone's seek
// pointer, so the two read and write one storage (memory or the bound file, a held handle too)
// and the stream's Position does not move. The clone holds a reference on the stream (on its
// outer object when aggregated) and answers IStream, ISequentialStream and IUnknown, as the
// platform's clones do; to another stream it is the stream it was cloned from.
#include <windows.h>
#include <objidl.h>

#include "com/object.h"
#include "memory/raii.h"
#include "stream/stream_key.h"

namespace quon {

class QuonStream;

class StreamClone : public Implements<StreamClone, Extending<IStream, ISequentialStream>>,
                    public ObjectRoot {
public:
    // pFace is the stream's IStream; the clone takes a reference on it.
    StreamClone(QuonStream* pStream, IStream* pFace, long lPosition) noexcept;
    virtual ~StreamClone() = default;

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                      ULARGE_INTEGER* plibNewPosition) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
    STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten) override;
    STDMETHODIMP Commit(DWORD grfCommitFlags) override;
    STDMETHODIMP Revert() override;
    STDMETHODIMP LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                            DWORD dwLockType) override;
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                              DWORD dwLockType) override;
    STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    STDMETHODIMP Clone(IStream** ppstm) override;

    // The listed interfaces, and a key to the stream (stream/stream_key.h) that counts on the
    // clone.
    void* ListedInterface(REFIID riid) noexcept;

private:
    QuonStream* m_pStream;
    UniqueInterface<IStream> m_face;
    long m_lPosition;
    StreamKey m_key;
};

}  // namespace quon
