// QuonStream: binding to a file by name (FileName, UniqueName, the creation rules).
#include "stream/quon_stream.h"

#include <charconv>
#include <climits>

#include "errors/stream_error.h"
#include "memory/automation_alloc.h"
#include "com/hresult.h"
#include "memory/module_heap.h"
#include "memory/raii.h"
#include "stream/file_path.h"

namespace quon {
namespace {

// The unique-name search tries the name itself and then name.0, name.1, ... up to this many
// names in all, so that a name the file system keeps refusing cannot hold the caller forever.
constexpr int kUniqueCandidates = 10000;
// Room behind the name for "." and a counter (int) and the terminating null.
constexpr size_t kSuffixChars = 1 + 10 + 1;

// Writes ".n" and a null at pwch, which has room for kSuffixChars units; returns the units
// written before the null.
size_t WriteSuffix(wchar_t* pwch, int n) noexcept
{
    char szDigits[kSuffixChars];
    char* const pchEnd = std::to_chars(szDigits, szDigits + sizeof szDigits - 1, n).ptr;
    wchar_t* pwchAt = pwch;
    *pwchAt++ = L'.';
    for (const char* pch = szDigits; pch != pchEnd; ++pch) *pwchAt++ = static_cast<wchar_t>(*pch);
    *pwchAt = L'\0';
    return static_cast<size_t>(pwchAt - pwch);
}

void ReplaceName(BSTR& bstrTarget, BSTR bstrNew) noexcept
{
    SysFreeString(bstrTarget);
    bstrTarget = bstrNew;
}

}  // namespace

HRESULT QuonStream::CreateUnderFileMode(WideString& fullPath, bool& fCreated) noexcept
{
    fCreated = false;
    DWORD dwDisposition = 0;
    switch (m_lFileMode) {
    case createAlways: dwDisposition = CREATE_ALWAYS; break;
    case createExisting: dwDisposition = OPEN_EXISTING; break;
    case createOpen: dwDisposition = OPEN_ALWAYS; break;
    case createUnique: {
        const HRESULT hr = CreateUniqueFile(fullPath);
        fCreated = hr == S_OK;
        return hr;
    }
    default:
        return S_FALSE;  // no creation rule: the binding fails as a failed open does
    }
    const UniqueFile file = StreamStorage::OpenPath(fullPath.Get(), GENERIC_READ, dwDisposition);
    if (!file) return S_FALSE;
    // CREATE_ALWAYS and OPEN_ALWAYS report ERROR_ALREADY_EXISTS when the file was there before.
    fCreated = dwDisposition != OPEN_EXISTING && GetLastError() != ERROR_ALREADY_EXISTS;
    return S_OK;
}

HRESULT QuonStream::CreateUniqueFile(WideString& fullPath) noexcept
{
    // Every candidate is the assigned name plus a suffix: name, name.0, name.1, ...
    const size_t cchBase = m_strPath.Length();
    UniqueHeapBlock block(ModuleHeap::Allocate((cchBase + kSuffixChars) * sizeof(wchar_t)));
    if (!block) return E_OUTOFMEMORY;
    auto* const pwszCandidate = static_cast<wchar_t*>(block.Get());
    CopyMemory(pwszCandidate, m_strPath.Get(), (cchBase + 1) * sizeof(wchar_t));

    WideString candidatePath;
    size_t cchCandidate = cchBase;
    for (int n = -1; n < kUniqueCandidates - 1; ++n) {
        // Each candidate is resolved as a name of its own would be.
        const WideString* pPath = &fullPath;
        if (n >= 0) {
            cchCandidate = cchBase + WriteSuffix(pwszCandidate + cchBase, n);
            const HRESULT hr = ResolveOpenPath(pwszCandidate, candidatePath);
            if (hr != S_OK) return hr;
            pPath = &candidatePath;
        }
        const DWORD dwError = StreamStorage::OpenPath(pPath->Get(), GENERIC_READ, CREATE_NEW)
                                  ? ERROR_SUCCESS
                                  : GetLastError();
        if (dwError == ERROR_SUCCESS) {
            if (n >= 0) {
                m_strPath.Adopt(static_cast<wchar_t*>(block.Release()), cchCandidate);
                fullPath.Swap(candidatePath);
            }
            return S_OK;
        }
        // Only a name that is taken sends the search on; any other failure would repeat.
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS) return S_FALSE;
    }
    return S_FALSE;
}

HRESULT QuonStream::BindFile(WideString& fullPath) noexcept
{
    bool fCreated = false;
    const HRESULT hrOpen = CreateUnderFileMode(fullPath, fCreated);
    if (hrOpen == S_OK && SUCCEEDED(m_storage.MoveIntoFile(fullPath))) return S_OK;

    // Undo: the stream stays in memory with its buffer, data and position. A file that this
    // binding made holds nothing of anybody's, so it goes too.
    if (fCreated) DeleteFileW(fullPath.Get());
    ReplaceName(m_bstrFileName, nullptr);
    m_strPath.Clear();
    if (hrOpen == E_OUTOFMEMORY) return RaiseOutOfMemory(CLSID_QuonStream);
    return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
}

HRESULT QuonStream::UnbindFile() noexcept
{
    // A file that is there and cannot be opened or read (held elsewhere, access denied) fails
    // the unbinding and leaves the stream bound to it as it was, so that the caller can try
    // again; running out of memory keeps the stream bound rather than dropping its data.
    const HRESULT hr = m_storage.MoveIntoMemory();
    if (hr == E_OUTOFMEMORY) return RaiseOutOfMemory(CLSID_QuonStream);
    if (FAILED(hr)) return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
    m_strPath.Clear();
    // Reads and writes start inside the data, also when the file was missing or had shrunk.
    long cbSize = 0;
    m_storage.Size(&cbSize);
    if (m_lPosition > cbSize) m_lPosition = cbSize;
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
    // The name counts up to its first null character. Its copies and its path are made before
    // the stream changes, so that running out of memory leaves the stream as it was.
    if (newVal == nullptr || newVal[0] == L'\0') {
        if (m_storage.IsFile()) RETURN_IF_FAILED(UnbindFile());
        ReplaceName(m_bstrFileName, nullptr);
        return S_OK;
    }
    UniqueBstr bstrName(AllocString(newVal));
    if (!bstrName) return RaiseOutOfMemory(CLSID_QuonStream);
    WideString path;
    if (!path.Assign(bstrName.Get(), SysStringLen(bstrName.Get()))) {
        return RaiseOutOfMemory(CLSID_QuonStream);
    }
    // The name is resolved against the current folder now, once: a host that makes another
    // folder current later must not send the stream to another file.
    WideString fullPath;
    const HRESULT hrPath = ResolveOpenPath(path.Get(), fullPath);
    if (hrPath == E_OUTOFMEMORY) return RaiseOutOfMemory(CLSID_QuonStream);
    if (hrPath != S_OK) {
        if (!m_storage.IsFile()) ReplaceName(m_bstrFileName, nullptr);
        return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
    }

    if (m_storage.IsFile()) {
        // Any path but the identical one moves the bound file there, also one that differs only
        // in letter case: the file system alone knows whether it names the same file (a folder
        // may tell case apart). When it refuses the move the stream stays bound to its file
        // under the name it has.
        // A held file is closed first: the system moves no file that is open.
        m_storage.ReleaseHeldFile();
        const WideString& boundPath = m_storage.FilePath();
        if (!fullPath.IsIdenticalTo(boundPath) && !MoveFileW(boundPath.Get(), fullPath.Get())) {
            return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
        }
        m_strPath.Swap(path);
        m_storage.Rename(fullPath);
        ReplaceName(m_bstrFileName, bstrName.Release());
        return S_OK;
    }

    ReplaceName(m_bstrFileName, bstrName.Release());
    m_strPath.Swap(path);
    return BindFile(fullPath);
}

STDMETHODIMP QuonStream::get_UniqueName(BSTR* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = AllocStringLen(m_strPath.Get(), static_cast<UINT>(m_strPath.Length()));
    return *pVal != nullptr ? S_OK : RaiseOutOfMemory(CLSID_QuonStream);
}

}  // namespace quon
