#pragma once
// Calls through a stream's IStream face that tests make again and again, and the platform's own
// streams to compare with.
#include <objidl.h>

#include <string>

#include "test_support.h"

namespace quon::test {

// The stream's IStream (the query must succeed).
ComPtr<IStream> StreamFace(IQuonStream* s);
// A stream bound to a new file at path, as its IStream.
ComPtr<IStream> NewBoundStreamFace(const std::string& path);
// The platform's memory stream (CreateStreamOnHGlobal, memory released with the stream).
ComPtr<IStream> NewPlatformMemoryStream();
// The platform's file stream over path (SHCreateStreamOnFileEx, read and write, created afresh).
ComPtr<IStream> NewPlatformFileStream(const std::string& path);
ComPtr<IStream> NewPlatformFileStream(const std::wstring& path);

// Writes the bytes at the stream's position (every byte must be taken).
void WriteAll(IStream* pStream, const std::string& bytes);
// Reads up to cb bytes at the stream's position; the read must succeed.
std::string ReadUpTo(IStream* pStream, ULONG cb);
// The seek pointer (a Seek of 0 from the current position) and the size (Stat, no name).
ULONGLONG SeekPointerOf(IStream* pStream);
ULONGLONG StatSizeOf(IStream* pStream);
// Every byte from the start, read with the seek pointer put back where it was.
std::string AllBytesOf(IStream* pStream);
// Moves the seek pointer (the seek must succeed).
void SeekTo(IStream* pStream, ULONGLONG llPosition);

// A VARIANT that refers to the object without a reference of its own (VT_UNKNOWN or
// VT_DISPATCH), as values passed by value are lent; it must not be cleared.
VARIANT BorrowedObject(IUnknown* pObject, VARTYPE vt = VT_UNKNOWN);

// An IStream for a test to script, living on the test's stack: it answers IUnknown,
// ISequentialStream and IStream with a visible reference count, and every call it does not
// override fails with E_NOTIMPL.
class StreamStub : public IStream {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
    STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

    ULONG RefCount() const { return m_cRef; }

private:
    ULONG m_cRef = 1;  // the test's own
};

// n bytes of a pattern that does not repeat within 251 bytes.
std::string PatternBytes(size_t n, unsigned seed = 0);

}  // namespace quon::test
