// QuonStream: binding to a file by name (FileName, UniqueName, the creation rules).
#include "stream/quon_stream.h"

#include <charconv>
#include <climits>

#include "errors/stream_error.h"
#include "platform/automation_alloc.h"
#include "platform/hresult.h"
#include "platform/raii.h"

namespace quon {
namespace {

// The unique-name search tries the name itself and then name.0, name.1, ... up to this many
// names in all, so that a name the file system keeps refusing cannot hold the caller forever.
constexpr int kUniqueCandidates = 10000;
// Room behind the name for "." and a counter (int) and the terminating null.
constexpr size_t kSuffixChars = 1 + 10 + 1;

bool IsOpenablePath(int cch) noexcept
{
    return cch < MAX_PATH;
}

void ReplaceName(BSTR& bstrTarget, BSTR bstrNew) noexcept
{
    SysFreeString(bstrTarget);
    bstrTarget = bstrNew;
}

}  // namespace

HRESULT QuonStream::CreateUnderFileMode(bool& fCreated) noexcept
{
    fCreated = false;
    DWORD dwDisposition = 0;
    switch (m_lFileMode) {
    case createAlways: dwDisposition = CREATE_ALWAYS; break;
    case createExisting: dwDisposition = OPEN_EXISTING; break;
    case createOpen: dwDisposition = OPEN_ALWAYS; break;
    case createUnique: {
        const HRESULT hr = CreateUniqueFile();
        fCreated = hr == S_OK;
        return hr;
    }
    default:
        return S_FALSE;  // no creation rule: the binding fails as a failed open does
    }
    const UniqueFile file = OpenFile(GENERIC_READ, dwDisposition);
    if (!file) return S_FALSE;
    // CREATE_ALWAYS and OPEN_ALWAYS report ERROR_ALREADY_EXISTS when the file was there before.
    fCreated = dwDisposition != OPEN_EXISTING && GetLastError() != ERROR_ALREADY_EXISTS;
    return S_OK;
}

HRESULT QuonStream::CreateUniqueFile() noexcept
{
    // Every candidate is the assigned name plus a suffix: name, name.0, name.1, ...
    const size_t cchBase = static_cast<size_t>(m_strPath.Length());
    UniqueHeapBlock block(ModuleHeap::Allocate(cchBase + kSuffixChars));
    if (!block) return E_OUTOFMEMORY;
    char* const pszCandidate = static_cast<char*>(block.Get());
    CopyMemory(pszCandidate, m_strPath.Get(), cchBase + 1);

    for (int n = -1; n < kUniqueCandidates - 1; ++n) {
        if (n >= 0) {
            char* pch = pszCandidate + cchBase;
            *pch++ = '.';
            pch = std::to_chars(pch, pszCandidate + cchBase + kSuffixChars - 1, n).ptr;
            *pch = '\0';
            if (!IsOpenablePath(static_cast<int>(pch - pszCandidate))) return S_FALSE;
        }
        const DWORD dwError =
            OpenFile(pszCandidate, GENERIC_READ, CREATE_NEW) ? ERROR_SUCCESS : GetLastError();
        if (dwError == ERROR_SUCCESS) {
            if (n < 0 || m_strPath.Assign(pszCandidate)) return S_OK;
            DeleteFileA(pszCandidate);  // its name could not be kept: give the new file back
            return E_OUTOFMEMORY;
        }
        // Only a name that is taken sends the search on; any other failure would repeat.
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS) return S_FALSE;
    }
    return S_FALSE;
}

HRESULT QuonStream::BindFile() noexcept
{
    m_lStorage = StorageFile;
    bool fCreated = false;
    const HRESULT hrOpen = CreateUnderFileMode(fCreated);
    const bool fOpened = hrOpen == S_OK;

    // The bytes go into the file with one write, and the buffer is released only once the file
    // holds every one of them.
    bool fWritten = fOpened;
    const long cbData = DataSize();
    if (fOpened && cbData > 0) {
        const UniqueFile file = OpenFile(GENERIC_WRITE, CREATE_ALWAYS);
        DWORD cbWritten = 0;
        fWritten = file &&
                   WriteFile(file.Get(), m_pBuffer, static_cast<DWORD>(cbData), &cbWritten, nullptr) &&
                   cbWritten == static_cast<DWORD>(cbData);
    }
    if (fWritten) {
        ReleaseBuffer();
        return S_OK;
    }

    // Undo: the stream stays in memory with its buffer, data and position. A file that this
    // binding made holds nothing of anybody's, so it goes too.
    if (fCreated) DeleteFileA(m_strPath.Get());
    ReplaceName(m_bstrFileName, nullptr);
    m_strPath.Clear();
    m_lStorage = StorageMemory;
    if (hrOpen == E_OUTOFMEMORY) return RaiseOutOfMemory(CLSID_QuonStream);
    return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
}

HRESULT QuonStream::UnbindFile() noexcept
{
    // The bytes are read into a buffer of exactly the file's size. A missing or unopenable file
    // leaves the stream in memory with no data; the file itself is never changed.
    UniqueHeapBlock block;
    DWORD cbFile = 0;
    DWORD cbRead = 0;
    {
        const UniqueFile file = OpenFile(GENERIC_READ, OPEN_EXISTING);
        if (file) {
            // Sizes are signed 32-bit; a file of 2 GiB or more cannot be held in memory (its
            // low 32 bits alone would drop the rest). Running out of memory keeps the stream
            // bound rather than dropping its data.
            LARGE_INTEGER cbWhole = {};
            if (!GetFileSizeEx(file.Get(), &cbWhole) || cbWhole.QuadPart > LONG_MAX) {
                return RaiseOutOfMemory(CLSID_QuonStream);
            }
            cbFile = static_cast<DWORD>(cbWhole.QuadPart);
            block.Reset(ModuleHeap::Allocate(cbFile));
            if (!block) return RaiseOutOfMemory(CLSID_QuonStream);
            if (cbFile > 0 && !ReadFile(file.Get(), block.Get(), cbFile, &cbRead, nullptr)) cbRead = 0;
        }
    }
    ReleaseBuffer();
    if (block) {
        m_pBuffer = static_cast<BYTE*>(block.Release());
        m_pEnd = m_pBuffer + cbRead;
        m_cbCapacity = static_cast<long>(cbFile);
    }
    m_strPath.Clear();
    m_lStorage = StorageMemory;
    // Reads and writes start inside the data, also when the file was missing or had shrunk.
    if (m_lPosition > DataSize()) m_lPosition = DataSize();
    return S_OK;
}

STDMETHODIMP QuonStream::get_FileName(BSTR* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = AllocStringLen(m_bstrFileName, SysStringLen(m_bstrFileName));
    return *pVal != nullptr ? S_OK : RaiseOutOfMemory(CLSID_QuonStream);
}

STDMETHODIMP QuonStream::put_FileName(BSTR newVal)
{
    // The name counts up to its first null character. Its copy and its ANSI form are made
    // before the stream changes, so that running out of memory leaves the stream as it was.
    if (newVal == nullptr || newVal[0] == L'\0') {
        if (m_lStorage == StorageFile) RETURN_IF_FAILED(UnbindFile());
        ReplaceName(m_bstrFileName, nullptr);
        return S_OK;
    }
    UniqueBstr bstrName(AllocString(newVal));
    if (!bstrName) return RaiseOutOfMemory(CLSID_QuonStream);
    AnsiString path;
    // Non-empty text has a non-empty ANSI form unless the conversion runs out of memory.
    if (!path.AssignWide(bstrName.Get()) || path.IsEmpty()) {
        return RaiseOutOfMemory(CLSID_QuonStream);
    }
    // The file calls take paths shorter than MAX_PATH. A longer one, which a move may still
    // accept, would leave the stream bound to a file that it can never open again.
    if (!IsOpenablePath(path.Length())) {
        if (m_lStorage != StorageFile) ReplaceName(m_bstrFileName, nullptr);
        return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
    }

    if (m_lStorage == StorageFile) {
        // Another name for a bound stream moves its file. When the file system refuses the move
        // the stream stays bound to its file under the name it has.
        if (lstrcmpA(path.Get(), m_strPath.Get()) != 0) {
            if (!MoveFileA(m_strPath.Get(), path.Get())) {
                return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
            }
            m_strPath.Swap(path);
        }
        ReplaceName(m_bstrFileName, bstrName.Release());
        return S_OK;
    }

    ReplaceName(m_bstrFileName, bstrName.Release());
    m_strPath.Swap(path);
    return BindFile();
}

STDMETHODIMP QuonStream::get_UniqueName(BSTR* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = AnsiToBstr(m_strPath.Get(), m_strPath.Length());
    return *pVal != nullptr ? S_OK : RaiseOutOfMemory(CLSID_QuonStream);
}

}  // namespace quon
