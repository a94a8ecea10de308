#pragma once
// QuonStream: a run of bytes with a current position, held in a memory buffer the object owns
// (StorageMemory) or in a disk file bound to it by name (StorageFile). The bound file is opened
// inside every operation that touches it and closed before the operation returns.
//
// The object's code is split by concern:
//   quon_stream.cpp        construction, destruction, plain properties, Position, Size, Clear
//   stream_file_binding.cpp FileName, UniqueName, the creation rules
//   stream_data.cpp        Read, Write, ReadString, ReadBytes
#include <windows.h>
#include <oleauto.h>

#include "QuonObjects.h"
#include "platform/ansi_text.h"
#include "platform/dispatch.h"
#include "platform/object.h"
#include "platform/raii.h"
#include "stream/variant_buffer.h"

namespace quon {

enum StorageKind : long { StorageMemory = 0, StorageFile = 1 };

class QuonStream : public Implements<QuonStream, Dual<IQuonStream>, ISupportErrorInfo>,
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
    static UniqueFile OpenFile(const char* pszPath, DWORD dwAccess, DWORD dwDisposition) noexcept;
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

    // The storage branches of Read and Write (stream_data.cpp); they return 0 or the error code
    // to raise. The reads deliver up to cbWanted bytes at pbTo and leave Position to the caller.
    long ReadFromMemory(BYTE* pbTo, long cbWanted, LONG* pcbRead) noexcept;
    long ReadFromFile(BYTE* pbTo, long cbWanted, LONG* pcbRead) noexcept;
    bool WriteToMemory(const BYTE* pbFrom, long cb) noexcept;
    long WriteToFile(const BYTE* pbFrom, long cb, LONG* pcbWritten) noexcept;
    // The bound file opened with its pointer at Position; empty when the open or the seek fails.
    UniqueFile OpenFileAtPosition(DWORD dwAccess) const noexcept;

    long m_lPosition = 0;
    VARIANT_BOOL m_bDeleteOnDestroy = VARIANT_FALSE;
    FileModeConstants m_lFileMode = createOpen;
    // The bound file's name as given (with createUnique's suffix), which UniqueName reports, and
    // its full path, resolved against the current folder when bound or renamed, which every file
    // call uses, so that a host that makes another folder current later reaches the same file.
    AnsiString m_strPath;
    AnsiString m_strFullPath;
    BSTR m_bstrFileName = nullptr;
    BYTE* m_pBuffer = nullptr;
    BYTE* m_pEnd = nullptr;
    long m_cbCapacity = 0;
    CVariantBuffer m_adapter;
    VARIANT m_varRef;
    long m_lStorage = StorageMemory;
};

}  // namespace quon
