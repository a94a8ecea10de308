// StreamStorage: its bytes saved to a whole file, and a whole file loaded as its bytes, in
// bounded pieces (whole_file.h): a bound file is never held in memory in full.
#include "stream/stream_storage.h"

#include <climits>

#include "com/hresult.h"
#include "memory/module_heap.h"
#include "stream/whole_file.h"

namespace quon {
namespace {

// A file to read from: read sharing, so that readers elsewhere are not shut out.
UniqueFile OpenToRead(const wchar_t* pwszPath) noexcept
{
    return UniqueFile(CreateFileW(pwszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The size of a file to load; STG_E_MEDIUMFULL for 2 GiB or more, which no stream holds.
HRESULT LoadableSize(HANDLE hFile, long* pcb) noexcept
{
    LARGE_INTEGER cb = {};
    if (!GetFileSizeEx(hFile, &cb)) return STG_E_ACCESSDENIED;
    if (cb.QuadPart > LONG_MAX) return STG_E_MEDIUMFULL;
    *pcb = static_cast<long>(cb.QuadPart);
    return S_OK;
}

}  // namespace

HRESULT StreamStorage::SaveTo(const wchar_t* pwszPath, bool fReplace) const noexcept
{
    if (!m_fFile) {
        MemoryPieces pieces(m_pBuffer, static_cast<DWORD>(DataSize()));
        return WriteWholeFile(pwszPath, fReplace, pieces);
    }
    // A kept file is read through its own handle: it refuses an open of its path.
    UniqueFile opened;
    const HANDLE hFile = FileFor(GENERIC_READ, opened);
    if (hFile == nullptr || !SeekThrough(hFile, 0)) return STG_E_ACCESSDENIED;
    const long cbSize = SizeThrough(hFile);
    if (hFile == m_held.Get()) m_lHeldPointer = -1;  // the pieces move it
    FilePieces pieces(hFile, static_cast<ULONGLONG>(cbSize));
    return WriteWholeFile(pwszPath, fReplace, pieces);
}

HRESULT StreamStorage::LoadFrom(const wchar_t* pwszPath) noexcept
{
    const UniqueFile source = OpenToRead(pwszPath);
    if (!source) return STG_E_FILENOTFOUND;
    long cbSize = 0;
    RETURN_IF_FAILED(LoadableSize(source.Get(), &cbSize));
    if (m_fFile) {
        FilePieces pieces(source.Get(), static_cast<ULONGLONG>(cbSize));
        return WriteWholeFile(m_path.Get(), true, pieces);
    }
    // Into a new buffer of the file's size, piece by piece; the old one goes once it is full.
    const long cbCapacity = cbSize > kFirstBufferBytes ? cbSize : kFirstBufferBytes;
    UniqueHeapBlock block(ModuleHeap::Allocate(static_cast<size_t>(cbCapacity)));
    if (!block) return E_OUTOFMEMORY;
    auto* const pb = static_cast<BYTE*>(block.Get());
    long cbRead = 0;
    while (cbRead < cbSize) {
        const long cbLeft = cbSize - cbRead;
        const DWORD cbAsk = cbLeft < static_cast<long>(kFilePieceBytes) ? static_cast<DWORD>(cbLeft) : kFilePieceBytes;
        DWORD cbGot = 0;
        if (!ReadFile(source.Get(), pb + cbRead, cbAsk, &cbGot, nullptr)) return STG_E_READFAULT;
        if (cbGot == 0) break;  // the file was shortened meanwhile: its bytes are what it held
        cbRead += static_cast<long>(cbGot);
    }
    ReleaseBuffer();
    AdoptBuffer(static_cast<BYTE*>(block.Release()), cbRead, cbCapacity);
    return S_OK;
}

}  // namespace quon
