// StreamStorage: the bound file's I/O, which the dual interface and the IStream face share, and
// the moves of the bytes between memory and the file when a stream is bound or unbound. The file
// is opened in OpenBound alone, and closed before each operation returns unless it is kept open.
#include "stream/stream_storage.h"

#include <climits>

#include "memory/module_heap.h"

namespace quon {
namespace {

// What a short read of a held file reads at once.
constexpr long kReadAheadBytes = 16 * 1024;

// Why a file could not be opened, from the system's last-error code.
HRESULT OpenFailure() noexcept
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND: return STG_E_FILENOTFOUND;
    case ERROR_PATH_NOT_FOUND: return STG_E_PATHNOTFOUND;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return STG_E_SHAREVIOLATION;
    default: return STG_E_ACCESSDENIED;
    }
}

HRESULT WriteFailure() noexcept
{
    const DWORD dwError = GetLastError();
    return dwError == ERROR_DISK_FULL || dwError == ERROR_HANDLE_DISK_FULL ? STG_E_MEDIUMFULL
                                                                           : STG_E_WRITEFAULT;
}

// The size of an open file as the stream counts it: signed 32-bit, LONG_MAX for 2 GiB and more.
long SizeOfOpenFile(HANDLE hFile) noexcept
{
    LARGE_INTEGER cb = {};
    if (!GetFileSizeEx(hFile, &cb)) return 0;
    return cb.QuadPart > LONG_MAX ? LONG_MAX : static_cast<long>(cb.QuadPart);
}

// Moves an open file's pointer to lAt. The seek is judged by the last-error code alone, so a
// code left by an earlier call must not count against it.
bool SeekTo(HANDLE hFile, long lAt) noexcept
{
    SetLastError(ERROR_SUCCESS);
    SetFilePointer(hFile, lAt, nullptr, FILE_BEGIN);
    return GetLastError() == ERROR_SUCCESS;
}

}  // namespace

UniqueFile StreamStorage::OpenPath(const wchar_t* pwszPath, DWORD dwAccess, DWORD dwDisposition) noexcept
{
    return UniqueFile(CreateFileW(pwszPath, dwAccess, 0, nullptr, dwDisposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

UniqueFile StreamStorage::OpenBound(DWORD dwAccess, DWORD dwDisposition) const noexcept
{
    return OpenPath(m_path.Get(), dwAccess, dwDisposition);
}

bool StreamStorage::HoldFile() const noexcept
{
    if (!m_fKeepOpen || !m_fFile) return false;
    if (!m_held) {
        m_held = OpenBound(GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
        m_cbHeldSize = -1;
        m_lHeldPointer = m_held ? 0 : -1;
    }
    return static_cast<bool>(m_held);
}

long StreamStorage::SizeThrough(HANDLE hFile) const noexcept
{
    if (hFile != m_held.Get()) return SizeOfOpenFile(hFile);
    if (m_cbHeldSize < 0) m_cbHeldSize = SizeOfOpenFile(hFile);
    return m_cbHeldSize;
}

bool StreamStorage::SeekThrough(HANDLE hFile, long lAt) const noexcept
{
    if (hFile != m_held.Get()) return SeekTo(hFile, lAt);
    if (m_lHeldPointer == lAt) return true;
    m_lHeldPointer = -1;
    if (!SeekTo(hFile, lAt)) return false;
    m_lHeldPointer = lAt;
    return true;
}

void StreamStorage::Moved(HANDLE hFile, long lAt, long cb, bool fWrote) const noexcept
{
    if (hFile != m_held.Get()) return;
    m_lHeldPointer = lAt + cb;
    if (fWrote) m_cbAhead = 0;
    if (fWrote && m_cbHeldSize >= 0 && lAt + cb > m_cbHeldSize) m_cbHeldSize = lAt + cb;
}

HANDLE StreamStorage::FileFor(DWORD dwAccess, UniqueFile& opened) const noexcept
{
    if (HoldFile()) return m_held.Get();
    opened = OpenBound(dwAccess, OPEN_EXISTING);
    return opened ? opened.Get() : nullptr;
}

void StreamStorage::KeepFileOpen(bool fKeep) noexcept
{
    m_fKeepOpen = fKeep;
    if (fKeep) {
        HoldFile();
    } else {
        ReleaseHeldFile();
    }
}

HRESULT StreamStorage::FileSize(long* pcbSize) const noexcept
{
    UniqueFile opened;
    const HANDLE hFile = FileFor(GENERIC_READ, opened);
    if (hFile == nullptr) return Settled(OpenFailure());
    *pcbSize = SizeThrough(hFile);
    return S_OK;
}

HRESULT StreamStorage::ReadFileAt(long lAt, BYTE* pbTo, long cbWanted, long* pcbRead) const noexcept
{
    UniqueFile opened;
    const HANDLE hFile = FileFor(GENERIC_READ, opened);
    if (hFile == nullptr) return Settled(OpenFailure());
    // As in memory, the system is asked for no more than the data holds, so that a count above
    // the caller's room is never passed on.
    const long cbAvailable = SizeThrough(hFile) - lAt;
    if (cbWanted > cbAvailable) cbWanted = cbAvailable;
    if (cbWanted > 0 && cbWanted < kReadAheadBytes && hFile == m_held.Get() &&
        ReadAhead(hFile, lAt, pbTo, cbWanted, pcbRead)) {
        return S_OK;
    }
    if (!SeekThrough(hFile, lAt)) return Settled(OpenFailure());  // as a file that could not be had
    DWORD cbRead = 0;
    const BOOL fRead =
        cbWanted <= 0 || ReadFile(hFile, pbTo, static_cast<DWORD>(cbWanted), &cbRead, nullptr);
    *pcbRead = static_cast<long>(cbRead);
    Moved(hFile, lAt, *pcbRead, false);
    return Settled(fRead ? S_OK : STG_E_READFAULT);
}

bool StreamStorage::ReadAhead(HANDLE hFile, long lAt, BYTE* pbTo, long cbWanted, long* pcbRead) const noexcept
{
    const bool fWithin = m_cbAhead > 0 && lAt >= m_lAheadAt && lAt - m_lAheadAt <= m_cbAhead - cbWanted;
    if (!fWithin) {
        if (!m_ahead) m_ahead.Reset(ModuleHeap::Allocate(kReadAheadBytes));
        if (!m_ahead) return false;  // read directly
        m_cbAhead = 0;
        if (!SeekThrough(hFile, lAt)) return false;  // read directly, which fails as it should
        const long cbLeft = SizeThrough(hFile) - lAt;
        const DWORD cbAsk = static_cast<DWORD>(cbLeft < kReadAheadBytes ? cbLeft : kReadAheadBytes);
        DWORD cbGot = 0;
        if (!ReadFile(hFile, m_ahead.Get(), cbAsk, &cbGot, nullptr)) {
            m_lHeldPointer = -1;
            return false;  // read directly
        }
        Moved(hFile, lAt, static_cast<long>(cbGot), false);
        m_lAheadAt = lAt;
        m_cbAhead = static_cast<long>(cbGot);
        if (m_cbAhead < cbWanted) {
            m_cbAhead = 0;
            return false;  // shorter than the size said: read directly
        }
    }
    CopyMemory(pbTo, static_cast<const BYTE*>(m_ahead.Get()) + (lAt - m_lAheadAt), static_cast<size_t>(cbWanted));
    *pcbRead = cbWanted;
    return true;
}

HRESULT StreamStorage::WriteFileAt(long lAt, const BYTE* pbFrom, long cb, long* pcbWritten) const noexcept
{
    UniqueFile opened;
    const HANDLE hFile = FileFor(GENERIC_WRITE, opened);
    if (hFile == nullptr) return Settled(OpenFailure());
    if (!SeekThrough(hFile, lAt)) return Settled(OpenFailure());  // as a file that could not be had
    DWORD cbWritten = 0;
    const BOOL fWritten =
        cb == 0 || WriteFile(hFile, pbFrom, static_cast<DWORD>(cb), &cbWritten, nullptr);
    *pcbWritten = static_cast<long>(cbWritten);
    Moved(hFile, lAt, *pcbWritten, true);
    return Settled(fWritten ? S_OK : WriteFailure());
}

HRESULT StreamStorage::SetFileSize(long cbNew) const noexcept
{
    UniqueFile opened;
    const HANDLE hFile = FileFor(GENERIC_WRITE, opened);
    if (hFile == nullptr) return Settled(OpenFailure());
    LARGE_INTEGER llAt = {};
    llAt.QuadPart = cbNew;
    // The system fills a lengthened file with zero bytes.
    if (!SetFilePointerEx(hFile, llAt, nullptr, FILE_BEGIN) || !SetEndOfFile(hFile)) {
        return Settled(WriteFailure());
    }
    if (hFile == m_held.Get()) {
        m_cbHeldSize = cbNew;
        m_cbAhead = 0;
    }
    Moved(hFile, cbNew, 0, false);
    return S_OK;
}

HRESULT StreamStorage::EmptyFile() const noexcept
{
    if (HoldFile()) return SetFileSize(0);
    // CREATE_ALWAYS empties an existing file and creates a missing one; the handle closes at
    // once, unless the file is kept open and can be had for reading and writing.
    UniqueFile file = OpenBound(m_fKeepOpen ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, CREATE_ALWAYS);
    if (!file && m_fKeepOpen) file = OpenBound(GENERIC_READ, CREATE_ALWAYS);
    if (!file) return OpenFailure();
    return S_OK;
}

HRESULT StreamStorage::DescribeFile(STATSTG* pstatstg) const noexcept
{
    UniqueFile opened;
    const HANDLE hFile = FileFor(GENERIC_READ, opened);
    if (hFile == nullptr) return Settled(OpenFailure());
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(hFile, &info)) return Settled(STG_E_ACCESSDENIED);
    pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(SizeThrough(hFile));
    pstatstg->mtime = info.ftLastWriteTime;
    pstatstg->ctime = info.ftCreationTime;
    pstatstg->atime = info.ftLastAccessTime;
    return S_OK;
}

bool StreamStorage::Identity(FileIdentity* pIdentity) const noexcept
{
    if (!m_fFile) return false;
    UniqueFile opened;
    const HANDLE hFile = FileFor(GENERIC_READ, opened);
    return hFile != nullptr && IdentifyFile(hFile, pIdentity);
}

HRESULT StreamStorage::MoveIntoFile(WideString& path) noexcept
{
    // The bytes go into the file with one write, and the buffer is released only once the file
    // holds every one of them. A storage with no bytes leaves the file's own as they are.
    const long cbData = DataSize();
    if (cbData > 0) {
        const UniqueFile file = OpenPath(path.Get(), GENERIC_WRITE, CREATE_ALWAYS);
        if (!file) return OpenFailure();
        DWORD cbWritten = 0;
        if (!WriteFile(file.Get(), m_pBuffer, static_cast<DWORD>(cbData), &cbWritten, nullptr) ||
            cbWritten != static_cast<DWORD>(cbData)) {
            return WriteFailure();
        }
    }
    ReleaseBuffer();
    m_path.Swap(path);
    m_fFile = true;
    HoldFile();
    return S_OK;
}

HRESULT StreamStorage::MoveIntoMemory() noexcept
{
    // The bytes are read into a buffer of exactly the file's size; the file itself is never
    // changed. A file that is gone leaves no data and no buffer. One that is there and cannot be
    // opened or read (held elsewhere, access denied) fails and leaves the storage bound to it.
    UniqueHeapBlock block;
    DWORD cbFile = 0;
    DWORD cbRead = 0;
    {
        UniqueFile opened;
        const HANDLE hFile = FileFor(GENERIC_READ, opened);
        if (hFile == nullptr) {
            const HRESULT hr = Settled(OpenFailure());
            if (!IsMissingFile(hr)) return hr;
        } else {
            LARGE_INTEGER cbWhole = {};
            if (!GetFileSizeEx(hFile, &cbWhole)) return Settled(STG_E_ACCESSDENIED);
            // Sizes are signed 32-bit; a file of 2 GiB or more cannot be held in memory (its low
            // 32 bits alone would drop the rest). Memory running out leaves a held file held.
            if (cbWhole.QuadPart > LONG_MAX) return E_OUTOFMEMORY;
            cbFile = static_cast<DWORD>(cbWhole.QuadPart);
            block.Reset(ModuleHeap::Allocate(cbFile));
            if (!block) return E_OUTOFMEMORY;
            // A held handle reads from wherever the last operation left it.
            if (!SeekThrough(hFile, 0)) return Settled(STG_E_READFAULT);
            if (cbFile > 0 && !ReadFile(hFile, block.Get(), cbFile, &cbRead, nullptr)) {
                return Settled(STG_E_READFAULT);
            }
        }
    }
    ReleaseHeldFile();
    ReleaseBuffer();
    if (block) {
        AdoptBuffer(static_cast<BYTE*>(block.Release()), static_cast<long>(cbRead),
                    static_cast<long>(cbFile));
    }
    m_path.Clear();
    m_fFile = false;
    return S_OK;
}

}  // namespace quon
