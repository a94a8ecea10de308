#pragma once
// Where a stream's bytes live: a memory buffer that the storage owns (its end and capacity with
// it), or a disk file bound by its path. Every operation names its offset: the position is the
// caller's, so that more than one position can read and write the same storage.
//
// The memory half is in stream_storage.cpp, the bound file's I/O in bound_file.cpp. The bound
// file is opened inside each operation (OpenBound, the one place that opens it) and closed before
// the operation returns, unless the storage keeps it open (KeepFileOpen): then the first
// operation opens it for reading and writing and every later one uses that handle. Failures are
// the storage codes of the platform's streams (STG_E_*) and E_OUTOFMEMORY; nothing here raises
// an error object.
#include <windows.h>
#include <objidl.h>

#include "memory/raii.h"
#include "stream/file_identity.h"
#include "text/wide_string.h"

namespace quon {

class StreamStorage {
public:
    // A memory storage with a first buffer; when that cannot be had it has none, and the first
    // write makes one.
    StreamStorage() noexcept;
    StreamStorage(const StreamStorage&) = delete;
    StreamStorage& operator=(const StreamStorage&) = delete;
    ~StreamStorage();

    bool IsFile() const noexcept { return m_fFile; }
    // The path the bound file is opened by; empty in memory.
    const WideString& FilePath() const noexcept { return m_path; }

    // The data's size. A file of 2 GiB or more counts as LONG_MAX bytes: its first bytes up to
    // that are the data.
    HRESULT Size(long* pcbSize) const noexcept;
    // Up to cbWanted bytes at lAt, never more than the data holds there. The count is left as it
    // was when nothing could be tried; once a bound file is open, the count the system gave is
    // reported also on failure (for WriteAt too).
    HRESULT ReadAt(long lAt, BYTE* pbTo, long cbWanted, long* pcbRead) const noexcept;
    // cb bytes at lAt; a write past the end lengthens the data (a gap before lAt in memory is
    // zeroed, a file's is the system's zeros). lAt + cb must not pass LONG_MAX.
    HRESULT WriteAt(long lAt, const BYTE* pbFrom, long cb, long* pcbWritten) noexcept;
    // Cuts or lengthens the data with zero bytes.
    HRESULT SetSize(long cbNew) noexcept;
    // No data: a memory buffer keeps its capacity; a bound file is emptied, or made again when it
    // has gone.
    HRESULT Empty() noexcept;
    // Cuts the data at cbNew (or lengthens it with zero bytes); in memory, capacity beyond the
    // next growth step after the data goes back to the heap.
    HRESULT Cut(long cbNew) noexcept;
    // Whole files (storage_whole_file.cpp). SaveTo writes every byte to the file at the open path
    // (whole_file.h: a new file, or one replaced whole); LoadFrom makes the bytes of the file at
    // the open path the data (a bound file is replaced whole by them), or changes nothing. A file
    // of 2 GiB or more cannot be loaded (STG_E_MEDIUMFULL).
    HRESULT SaveTo(const wchar_t* pwszPath, bool fReplace) const noexcept;
    HRESULT LoadFrom(const wchar_t* pwszPath) noexcept;
    // Size, and the file's times when bound.
    HRESULT Describe(STATSTG* pstatstg) const noexcept;
    // The bound file's identity; false in memory and when the file cannot be opened.
    bool Identity(FileIdentity* pIdentity) const noexcept;

    // The memory buffer in place, for conversions straight from and into it. BytesAt tells where
    // up to cbWanted bytes at lAt are and how many there are (false when there is no buffer).
    // RoomAt makes room for cb bytes at lAt (false when memory runs out), which the caller fills
    // and then reports with Filled, which moves the end past them.
    bool BytesAt(long lAt, long cbWanted, const BYTE** ppbFrom, long* pcb) const noexcept;
    bool RoomAt(long lAt, long cb, BYTE** ppbAt) noexcept;
    void Filled(long lAt, long cb) noexcept;
    long Capacity() const noexcept { return m_cbCapacity; }
    size_t Committed() const noexcept;

    // Binding. OpenPath opens any path with no sharing, no security attributes,
    // FILE_ATTRIBUTE_NORMAL and no template; empty when the open failed, GetLastError then
    // telling why. MoveIntoFile writes the memory bytes into the file at path (taken over) and
    // binds it; MoveIntoMemory reads the bound file into a buffer of its size (a file that has
    // gone leaves no buffer at all) and leaves the file alone. Either leaves the storage as it
    // was when it fails. Rename takes over the path the bound file now has.
    static UniqueFile OpenPath(const wchar_t* pwszPath, DWORD dwAccess, DWORD dwDisposition) noexcept;
    UniqueFile OpenBound(DWORD dwAccess, DWORD dwDisposition) const noexcept;
    HRESULT MoveIntoFile(WideString& path) noexcept;
    HRESULT MoveIntoMemory() noexcept;
    void Rename(WideString& path) noexcept { m_path.Swap(path); }

    // Keeping the bound file open between operations. While kept, the bound file is held open for
    // reading and writing with no sharing, from the binding or the first operation on; an
    // operation that cannot have it so (a read-only file) opens the file for itself as it would
    // otherwise. A failed file operation drops the handle, and the next one opens the file
    // again. ReleaseHeldFile closes the handle now (before the file is renamed, replaced or
    // deleted); the setting stays.
    void KeepFileOpen(bool fKeep) noexcept;
    bool HoldsFile() const noexcept { return static_cast<bool>(m_held); }
    void ReleaseHeldFile() noexcept { DropHeldFile(); }

    // Whether a failure means that no file is there: nothing to read and nothing to lose, as
    // against a file that is there and cannot be had (held elsewhere, access denied).
    static bool IsMissingFile(HRESULT hr) noexcept
    {
        return hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND;
    }

private:
    // The first buffer's size, and the least that a loaded file's buffer has.
    static constexpr long kFirstBufferBytes = 4096;

    long DataSize() const noexcept { return static_cast<long>(m_pEnd - m_pBuffer); }
    void ReleaseBuffer() noexcept;
    void AdoptBuffer(BYTE* pBuffer, long cbData, long cbCapacity) noexcept;

    // The bound file's halves of the operations (bound_file.cpp).
    HRESULT FileSize(long* pcbSize) const noexcept;
    HRESULT ReadFileAt(long lAt, BYTE* pbTo, long cbWanted, long* pcbRead) const noexcept;
    HRESULT WriteFileAt(long lAt, const BYTE* pbFrom, long cb, long* pcbWritten) const noexcept;
    HRESULT SetFileSize(long cbNew) const noexcept;
    HRESULT EmptyFile() const noexcept;
    HRESULT DescribeFile(STATSTG* pstatstg) const noexcept;
    // The handle an operation works on: the held one when the file is kept open (opened here
    // when it is not yet held), else one opened for the operation alone into opened. Null when
    // the file cannot be opened, GetLastError then telling why.
    HANDLE FileFor(DWORD dwAccess, UniqueFile& opened) const noexcept;
    bool HoldFile() const noexcept;
    // While the handle is held nobody else can open the file, so its size and the handle's file
    // pointer change only by the storage's own calls: both are kept here (-1 when not known) and
    // forgotten with the handle.
    // For the same reason the bytes of the last short read are read ahead once into a buffer
    // (m_cbAhead bytes from m_lAheadAt), which reads within them are served from; the storage's
    // own writes and cuts forget them.
    void DropHeldFile() const noexcept
    {
        m_held.Reset();
        m_cbHeldSize = -1;
        m_lHeldPointer = -1;
        m_cbAhead = 0;
    }
    bool ReadAhead(HANDLE hFile, long lAt, BYTE* pbTo, long cbWanted, long* pcbRead) const noexcept;
    long SizeThrough(HANDLE hFile) const noexcept;
    bool SeekThrough(HANDLE hFile, long lAt) const noexcept;
    // What a read or write of cb bytes at lAt through hFile leaves.
    void Moved(HANDLE hFile, long lAt, long cb, bool fWrote) const noexcept;
    // A file operation's result; a failure drops the held handle.
    HRESULT Settled(HRESULT hr) const noexcept
    {
        if (FAILED(hr)) DropHeldFile();
        return hr;
    }

    BYTE* m_pBuffer = nullptr;
    BYTE* m_pEnd = nullptr;
    long m_cbCapacity = 0;
    bool m_fFile = false;
    bool m_fKeepOpen = false;
    WideString m_path;
    mutable UniqueFile m_held;
    mutable long m_cbHeldSize = -1;
    mutable long m_lHeldPointer = -1;
    mutable UniqueHeapBlock m_ahead;
    mutable long m_lAheadAt = 0;
    mutable long m_cbAhead = 0;
};

}  // namespace quon
