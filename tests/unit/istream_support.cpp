/*
 * Opens streams, either the module's own seen through IStream or the platform's, and drives them
 * with whole-call helpers, so one test body can compare both. The checks are EXPECT, not ASSERT: a
 * failed call is recorded and the helper carries on, so a factory may return null. Reads, writes
 * and seeks share the stream's one seek pointer.
 */
#include "istream_support.h"

#include <shlwapi.h>

#include "shared/scratch_folder.h"
#include "stream_calls.h"

namespace quon::test {

ComPtr<IStream> StreamFace(IQuonStream* s)
{
    ComPtr<IStream> pStream;
    EXPECT_EQ(S_OK, s->QueryInterface(IID_PPV_ARGS(&pStream)));
    return pStream;
}

ComPtr<IStream> NewBoundStreamFace(const std::string& path)
{
    // The mode is set before the name, because naming the stream binds it to the file. The
    // returned interface holds its own reference, which outlives s.
    ComPtr<IQuonStream> s = NewStream();
    EXPECT_EQ(S_OK, s->put_FileMode(createAlways));
    EXPECT_EQ(S_OK, PutName(s.Get(), path));
    return StreamFace(s.Get());
}

ComPtr<IStream> NewPlatformMemoryStream()
{
    ComPtr<IStream> pStream;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &pStream));
    return pStream;
}

ComPtr<IStream> NewPlatformFileStream(const std::string& path)
{
    return NewPlatformFileStream(WideFromAnsi(path));
}

ComPtr<IStream> NewPlatformFileStream(const std::wstring& path)
{
    ComPtr<IStream> pStream;
    EXPECT_EQ(S_OK, SHCreateStreamOnFileEx(path.c_str(), STGM_READWRITE | STGM_CREATE | STGM_SHARE_DENY_WRITE,
                                           FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &pStream));
    return pStream;
}

void WriteAll(IStream* pStream, const std::string& bytes)
{
    ULONG cb = 0;
    EXPECT_EQ(S_OK, pStream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &cb));
    EXPECT_EQ(bytes.size(), cb);
}

std::string ReadUpTo(IStream* pStream, ULONG cb)
{
    std::string bytes(cb, '\0');
    ULONG cbRead = 0;
    EXPECT_EQ(S_OK, pStream->Read(&bytes[0], cb, &cbRead));
    // A short read trims the zero padding: asking for 10 with 4 left returns 4 bytes.
    bytes.resize(cbRead);
    return bytes;
}

ULONGLONG SeekPointerOf(IStream* pStream)
{
    ULARGE_INTEGER at = {};
    EXPECT_EQ(S_OK, pStream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at));
    return at.QuadPart;
}

ULONGLONG StatSizeOf(IStream* pStream)
{
    STATSTG stat = {};
    // Without a name there is no string for the caller to free.
    EXPECT_EQ(S_OK, pStream->Stat(&stat, STATFLAG_NONAME));
    return stat.cbSize.QuadPart;
}

void SeekTo(IStream* pStream, ULONGLONG llPosition)
{
    LARGE_INTEGER move = {};
    move.QuadPart = static_cast<LONGLONG>(llPosition);
    EXPECT_EQ(S_OK, pStream->Seek(move, STREAM_SEEK_SET, nullptr));
}

std::string AllBytesOf(IStream* pStream)
{
    const ULONGLONG llAt = SeekPointerOf(pStream);
    SeekTo(pStream, 0);
    // StatSizeOf leaves the seek pointer at 0; the size must fit in a ULONG.
    std::string bytes = ReadUpTo(pStream, static_cast<ULONG>(StatSizeOf(pStream)));
    SeekTo(pStream, llAt);
    return bytes;
}

STDMETHODIMP StreamStub::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream
               ? static_cast<IStream*>(this)
               : nullptr;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

VARIANT BorrowedObject(IUnknown* pObject, VARTYPE vt)
{
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = vt;
    V_UNKNOWN(&value) = pObject;  // the same slot as V_DISPATCH
    return value;
}

std::string PatternBytes(size_t n, unsigned seed)
{
    std::string bytes(n, '\0');
    // 251 is prime, so steps of 7 visit each residue once: with seed 0, index 35 gives 245, 36
    // gives 1, and 251 gives 0 again.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

}  // namespace quon::test
