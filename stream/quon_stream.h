#pragma once
// QuonStream: a run of bytes with a current position, held in a memory buffer the object owns
// (StorageMemory) or in a disk file bound to it by name (StorageFile). The bound file is opened
// inside every operation that touches it and closed before the operation returns.
//
// The object's code is split by concern:
//   quon_stream.cpp        construction, destruction, plain properties, Position, Size, Clear
//   stream_file_binding.cpp FileName, UniqueName, the creation rules
//   stream_data.cpp        Read, Write, ReadString, ReadBytes
//   stream_istream.cpp     the IStream face: the same bytes and the same Position
//   stream_text.cpp        the text members of IQuonStream2
#include <windows.h>
#include <oleauto.h>

#include "QuonObjects.h"
#include "automation/dispatch.h"
#include "com/object.h"
#include "memory/raii.h"
#include "text/wide_string.h"
#include "stream/variant_buffer.h"

namespace quon {

enum StorageKind : long { StorageMemory = 0, StorageFile = 1 };

class QuonStream : public Implements<QuonStream, Dual<IQuonStream2, IQuonStream>, ISupportErrorInfo,
                                     Extending<IStream, ISequentialStream>>,
                   public ObjectRoot {
public:
    QuonStream() noexcept;
    virtual ~QuonStream();

    // ISupportErrorInfo
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

    // IQuonStream
    STDMETHODIMP get_FileName(BSTR* pVal) override;
    STDMETHODIMP put_FileName(BSTR newVal) override;
    STDMETHODIMP get_DeleteOnDestroy(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_DeleteOnDestroy(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_FileMode(FileModeConstants* pVal) override;
    STDMETHODIMP put_FileMode(FileModeConstants newVal) override;
    STDMETHODIMP get_Ref(VARIANT* pVal) override;
    STDMETHODIMP put_Ref(VARIANT newVal) override;
    STDMETHODIMP get_Position(LONG* pVal) override;
    STDMETHODIMP put_Position(LONG newVal) override;
    STDMETHODIMP get_Size(LONG* pVal) override;
    STDMETHODIMP get_UniqueName(BSTR* pVal) override;
    STDMETHODIMP Read(VARIANT* Buffer, LONG Count, LONG* Result) override;
    STDMETHODIMP Write(VARIANT Buffer, LONG Count, LONG* Result) override;
    STDMETHODIMP Clear() override;
    STDMETHODIMP ReadString(LONG Count, BSTR* Data) override;
    STDMETHODIMP ReadBytes(LONG Count, VARIANT* Data) override;

    // IQuonStream2 (stream_text.cpp)
    STDMETHODIMP get_Charset(BSTR* pVal) override;
    STDMETHODIMP put_Charset(BSTR newVal) override;
    STDMETHODIMP get_ByteOrderMark(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_ByteOrderMark(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_LineSeparator(LineSeparatorConstants* pVal) override;
    STDMETHODIMP put_LineSeparator(LineSeparatorConstants newVal) override;
    STDMETHODIMP get_EOS(VARIANT_BOOL* pVal) override;
    STDMETHODIMP ReadText(LONG Count, BSTR* Text) override;
    STDMETHODIMP WriteText(BSTR Text, LONG Options, LONG* Result) override;
    STDMETHODIMP ReadLine(BSTR* Text) override;
    STDMETHODIMP SkipLine() override;
    STDMETHODIMP WriteLine(BSTR Text, LONG* Result) override;

    // IStream. Its seek pointer is Position; a bound file is opened inside each call and closed
    // before it returns, as the dual members do.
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

    // Capacity of the memory buffer in bytes (tests watch its growth steps).
    long BufferCapacity() const noexcept { return m_cbCapacity; }
    // Memory committed for the buffer (tests and the benchmark watch what growth costs).
    size_t BufferCommitted() const noexcept { return ModuleHeap::CommittedBytes(m_pBuffer); }

private:
    // The first memory buffer; when it cannot be had the stream has none, and the first Write
    // makes one.
    void AllocateFirstBuffer() noexcept;

    // Binding to a file by name (stream_file_binding.cpp). CreateUnderFileMode applies the
    // creation rule to m_strFullPath and tells whether the file is new; CreateUniqueFile is the
    // createUnique rule's search for a free name. Both give S_OK when the file is there, S_FALSE
    // when it cannot be had, E_OUTOFMEMORY when memory runs out. BindFile moves a memory stream
    // into the file at m_strFullPath, UnbindFile moves the bound file's bytes into memory.
    HRESULT CreateUnderFileMode(bool& fCreated) noexcept;
    HRESULT CreateUniqueFile() noexcept;
    HRESULT BindFile() noexcept;
    HRESULT UnbindFile() noexcept;

    // Opens a file with no sharing, no security attributes, FILE_ATTRIBUTE_NORMAL and no
    // template. The caller owns the handle; it is empty when the open failed, and GetLastError
    // then tells why. The bound file is opened by its full path.
    static UniqueFile OpenFile(const wchar_t* pwszPath, DWORD dwAccess, DWORD dwDisposition) noexcept;
    UniqueFile OpenFile(DWORD dwAccess, DWORD dwDisposition) const noexcept
    {
        return OpenFile(m_strFullPath.Get(), dwAccess, dwDisposition);
    }
    // Whether a failed open's error means that no file is there: nothing to read and nothing to
    // lose, as against a file that is there and cannot be had (held elsewhere, access denied).
    static bool IsMissingFile(DWORD dwError) noexcept
    {
        return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
    }

    long DataSize() const noexcept { return static_cast<long>(m_pEnd - m_pBuffer); }
    // The size of an open file as the stream counts it. Sizes are signed 32-bit, so a file of
    // 2 GiB or more counts as LONG_MAX bytes: its first bytes up to that are the data.
    static long FileSizeOf(HANDLE hFile) noexcept;
    void ReleaseBuffer() noexcept;

    // The memory branches of Read and Write (stream_data.cpp). MemoryAtPosition tells where a
    // read of up to cbWanted bytes finds them in memory and how many there are; it returns 0, or
    // StreamErrNoBuffer with both left as they were when there is no buffer, and leaves Position
    // to the caller.
    long MemoryAtPosition(long cbWanted, const BYTE** ppbFrom, LONG* pcb) const noexcept;
    bool WriteToMemory(const BYTE* pbFrom, long cb) noexcept;
    // The two halves of a memory write: room for cb bytes at Position (the buffer grown, a gap
    // before Position zeroed; false when memory runs out), then Position moved past them.
    bool MakeRoomAtPosition(long cb, BYTE** ppbAt) noexcept;
    void AdvancePosition(long cb) noexcept;
    // The bound file opened with its pointer at Position; empty when the open or the seek fails.
    UniqueFile OpenFileAtPosition(DWORD dwAccess) const noexcept;

    // Write with a stream as its value (stream_data.cpp): copies from the source's position.
    HRESULT WriteFromStream(ISequentialStream* pSource, LONG Count, LONG* Result) noexcept;

    // The storage work of the IStream face (stream_istream.cpp); failures are STG_E_* codes.
    // The bound file's read and write serve the dual Read and Write too, and leave Position to
    // the caller; once the file is open they report the count the system gave, also on failure.
    HRESULT StorageSize(long* pcbSize) const noexcept;
    HRESULT ReadFromBoundFile(BYTE* pbTo, long cbWanted, long* pcbRead) const noexcept;
    HRESULT WriteToBoundFile(const BYTE* pbFrom, long cb, long* pcbWritten) const noexcept;
    HRESULT SetMemorySize(long cbNew) noexcept;
    HRESULT SetBoundFileSize(long cbNew) const noexcept;
    HRESULT StatBoundFile(STATSTG* pstatstg, DWORD grfStatFlag) noexcept;

    long m_lPosition = 0;
    VARIANT_BOOL m_bDeleteOnDestroy = VARIANT_FALSE;
    FileModeConstants m_lFileMode = createOpen;
    // The bound file's name as given (with createUnique's suffix), which UniqueName reports, and
    // the path it opens (stream/file_path.h), resolved when bound or renamed, which every file
    // call uses, so that a host that makes another folder current later reaches the same file.
    // Both are UTF-16 and go to the wide file calls: any name the file system takes will do.
    WideString m_strPath;
    WideString m_strFullPath;
    BSTR m_bstrFileName = nullptr;
    BYTE* m_pBuffer = nullptr;
    BYTE* m_pEnd = nullptr;
    long m_cbCapacity = 0;
    CVariantBuffer m_adapter;
    VARIANT m_varRef;
    long m_lStorage = StorageMemory;
    // The text settings: stored as given (a byte order mark is written only for exactly
    // VARIANT_TRUE), and the separator that lines are written with.
    VARIANT_BOOL m_bByteOrderMark = VARIANT_FALSE;
    LineSeparatorConstants m_lLineSeparator = separatorCrLf;
};

}  // namespace quon
