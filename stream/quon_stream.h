#pragma once
// QuonStream: a run of bytes with a current position, held by its storage (stream_storage.h) in
// a memory buffer or in a disk file bound to it by name. The bound file is opened inside every
// operation that touches it and closed before the operation returns, unless KeepOpen holds it.
//
// The object's code is split by concern:
//   quon_stream.cpp         construction, destruction, plain properties, Position, Size, Clear
//   stream_file_binding.cpp FileName, UniqueName, the creation rules
//   stream_data.cpp         Read, Write, ReadString, ReadBytes
//   stream_istream.cpp      the IStream face: the same bytes and the same Position
//   stream_clone.cpp        IStream clones: the same bytes, a seek pointer of their own
//   stream_text.cpp         the text members of IQuonStream2
//   text_reading.cpp        the bytes a text read takes: past a BOM, a line (a bound file in pieces)
//   stream_storage.cpp      the storage: the memory buffer, and each operation sent to memory or file
//   bound_file.cpp          the storage's bound file: its I/O, and the moves into and out of it
//   stream_copy.cpp         copies between streams in bounded chunks
//   stream_file_ops.cpp     SetEOS, CopyTo, SaveToFile, LoadFromFile
//   stream_byte_text.cpp    ReadHex, WriteHex, ReadBase64, WriteBase64
//   whole_file.cpp          a file written whole from bounded pieces, or not at all
//   stream_key.cpp          how one stream recognises another behind any interface pointer
//   file_path.cpp, file_identity.cpp  the path a name opens, and which file a handle reaches
//   variant_buffer.cpp      CVariantBuffer, the adapter between VARIANTs and bytes
#include <windows.h>
#include <oleauto.h>

#include "QuonObjects.h"
#include "automation/dispatch.h"
#include "com/object.h"
#include "memory/raii.h"
#include "text/wide_string.h"
#include "stream/stream_key.h"
#include "stream/stream_storage.h"
#include "stream/variant_buffer.h"
#include "text/charset.h"

namespace quon {

class QuonStream : public Implements<QuonStream, Dual<IQuonStream2, IQuonStream>,
                                     ISupportErrorInfo,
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

    // IQuonStream2: the byte members (stream_file_ops.cpp, stream_byte_text.cpp)
    STDMETHODIMP SetEOS() override;
    STDMETHODIMP CopyTo(VARIANT Destination, LONG Count, LONG* Result) override;
    STDMETHODIMP SaveToFile(BSTR FileName, LONG Options) override;
    STDMETHODIMP LoadFromFile(BSTR FileName) override;
    STDMETHODIMP ReadHex(LONG Count, BSTR* Text) override;
    STDMETHODIMP WriteHex(BSTR Text, LONG* Result) override;
    STDMETHODIMP ReadBase64(LONG Count, BSTR* Text) override;
    STDMETHODIMP WriteBase64(BSTR Text, LONG* Result) override;
    // IQuonStream2: the bound file kept open between calls (quon_stream.cpp)
    STDMETHODIMP get_KeepOpen(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_KeepOpen(VARIANT_BOOL newVal) override;

    // IStream. Its seek pointer is Position; a bound file is opened inside each call and closed
    // before it returns (unless KeepOpen holds it), as the dual members do. Clone gives a second
    // seek pointer over the same bytes.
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

    // The interfaces listed above, and the key by which another stream recognises this one
    // (stream/stream_key.h); QueryInterface asks here.
    void* ListedInterface(REFIID riid) noexcept
    {
        if (riid == kIidStreamKey) return &m_key;
        return Implements::ListedInterface(riid);
    }

    // Capacity of the memory buffer in bytes (tests watch its growth steps).
    long BufferCapacity() const noexcept { return m_storage.Capacity(); }
    // Memory committed for the buffer (tests and the benchmark watch what growth costs).
    size_t BufferCommitted() const noexcept { return m_storage.Committed(); }
    // Whether the bound file is held open now (tests watch KeepOpen's handle).
    bool HoldsFile() const noexcept { return m_storage.HoldsFile(); }

    // The IStream calls over a seek pointer of the caller's (stream_istream.cpp): the stream's
    // own face passes Position, a clone (stream_clone.h) its own. CopyToFace reads through pSelf,
    // the face whose seek pointer lPosition is; CloneFace makes a clone starting at lPosition
    // (stream_clone.cpp).
    HRESULT ReadFace(long& lPosition, void* pv, ULONG cb, ULONG* pcbRead) noexcept;
    HRESULT WriteFace(long& lPosition, const void* pv, ULONG cb, ULONG* pcbWritten) noexcept;
    HRESULT SeekFace(long& lPosition, LARGE_INTEGER dlibMove, DWORD dwOrigin,
                     ULARGE_INTEGER* plibNewPosition) noexcept;
    HRESULT SetSizeFace(long& lPosition, ULARGE_INTEGER libNewSize) noexcept;
    HRESULT CopyToFace(IStream* pSelf, long lPosition, IStream* pstm, ULARGE_INTEGER cb,
                       ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) noexcept;
    HRESULT CloneFace(long lPosition, IStream** ppstm) noexcept;

private:
    // Binding to a file by name (stream_file_binding.cpp). CreateUnderFileMode applies the
    // creation rule to the open path fullPath and tells whether the file is new;
    // CreateUniqueFile is the createUnique rule's search for a free name, which changes m_strPath
    // and fullPath to the name found. Both give S_OK when the file is there, S_FALSE when it
    // cannot be had, E_OUTOFMEMORY when memory runs out. BindFile moves a memory stream into the
    // file at fullPath, UnbindFile moves the bound file's bytes into memory.
    HRESULT CreateUnderFileMode(WideString& fullPath, bool& fCreated) noexcept;
    HRESULT CreateUniqueFile(WideString& fullPath) noexcept;
    HRESULT BindFile(WideString& fullPath) noexcept;
    HRESULT UnbindFile() noexcept;

    // Write with a stream as its value (stream_data.cpp): copies from the source's position.
    HRESULT WriteFromStream(ISequentialStream* pSource, LONG Count, LONG* Result) noexcept;

    // The text members' steps (stream_text.cpp). TextStart: where a text read at Position
    // starts (past a BOM). WriteTextAt: the text (a null string is empty), the line separator
    // when fLine, a BOM first when one is due; Position advances. TakeLine: the line at Position,
    // its line end consumed; into *pText unless null.
    HRESULT TextStart(long* plStart) noexcept;
    HRESULT WriteTextAt(BSTR Text, bool fLine, LONG* Result) noexcept;
    HRESULT TakeLine(BSTR* pText) noexcept;
    // The BOM a text write at Position writes first: a Unicode charset's, at 0, when asked for.
    int DueByteOrderMark(const char** ppbBom) const noexcept;

    // Whether the object behind pOther is this stream or a QuonStream over the same bytes: the
    // same bound file, by identity. Copying between such streams would read what it writes.
    bool SharesStorageWith(IUnknown* pOther) const noexcept;

    // Bytes as text in one of its forms (stream_byte_text.cpp): Count bytes from Position, -1
    // for all to the end, and the bytes a text stands for written at Position.
    HRESULT ReadAsText(LONG Count, BSTR* Text, const struct ByteTextForm& form) noexcept;
    HRESULT WriteFromText(BSTR Text, LONG* Result, const struct ByteTextForm& form) noexcept;

    // The position is the stream's own: only its members change it, and every storage call is
    // told where to read or write.
    long m_lPosition = 0;
    VARIANT_BOOL m_bDeleteOnDestroy = VARIANT_FALSE;
    FileModeConstants m_lFileMode = createOpen;
    // The bound file's name as given (with createUnique's suffix), which UniqueName reports; the
    // path it opens (stream/file_path.h), resolved when bound or renamed, is the storage's, so
    // that a host that makes another folder current later reaches the same file. Both are UTF-16
    // and go to the wide file calls: any name the file system takes will do.
    WideString m_strPath;
    BSTR m_bstrFileName = nullptr;
    StreamStorage m_storage;
    CVariantBuffer m_adapter;
    VARIANT m_varRef;
    StreamKey m_key{this};
    // The text settings: stored as given (a byte order mark is written only for exactly
    // VARIANT_TRUE), and the separator that lines are written with.
    VARIANT_BOOL m_bByteOrderMark = VARIANT_FALSE;
    // The charset that text is read and written in; the default (the system's code page) reads
    // back its name only when asked, so that a new stream asks the database nothing.
    Charset m_charset;
    bool m_fCharsetNamed = false;
    LineSeparatorConstants m_lLineSeparator = separatorCrLf;
    // Stored as given; the file is kept open only for exactly VARIANT_TRUE.
    VARIANT_BOOL m_bKeepOpen = VARIANT_FALSE;
};

}  // namespace quon
