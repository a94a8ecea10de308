/*
 * Copies bytes from a PieceSource into a file through one loop, WriteEveryPiece, which asks for a
 * piece, writes it, and stops at an empty piece or the first failure. WriteWholeFile picks the
 * target: the path itself when nothing may be replaced, otherwise a temporary neighbour that is
 * renamed over the path. Win32 failures travel through the thread's last error until
 * LastFileFailure turns them into storage codes. Two file-level variables, set by the hooks at the
 * end, inject failures into the same paths.
 */
#include "stream/whole_file.h"

#include "memory/module_heap.h"
#include "memory/raii.h"
#include "stream/file_path.h"
#include "text/path_folder.h"
#include "text/wide_string.h"

namespace quon {
namespace {

long g_cPieceWritesBeforeFailure = 0;
bool g_fRefuseRename = false;

// Must run before any other call that can change the last error. Codes not listed, such as the
// ERROR_FILENAME_EXCED_RANGE set by CreateFileBeside, come out as STG_E_ACCESSDENIED.
HRESULT LastFileFailure() noexcept
{
    switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return STG_E_FILEALREADYEXISTS;
    case ERROR_FILE_NOT_FOUND: return STG_E_FILENOTFOUND;
    case ERROR_PATH_NOT_FOUND: return STG_E_PATHNOTFOUND;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return STG_E_SHAREVIOLATION;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return STG_E_MEDIUMFULL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return E_OUTOFMEMORY;
    default: return STG_E_ACCESSDENIED;
    }
}

bool WritePiece(HANDLE hFile, const BYTE* pb, DWORD cb) noexcept
{
    // With the counter at 3, two writes go through and the third fails; the counter is then 0,
    // which switches the hook off again.
    if (g_cPieceWritesBeforeFailure > 0 && --g_cPieceWritesBeforeFailure == 0) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    DWORD cbWritten = 0;
    if (!WriteFile(hFile, pb, cb, &cbWritten, nullptr)) return false;
    // A short write still counts as success for WriteFile, so the error code has to be set by hand
    // below.
    if (cbWritten == cb) return true;
    SetLastError(ERROR_DISK_FULL);
    return false;
}

HRESULT WriteEveryPiece(HANDLE hFile, PieceSource& source) noexcept
{
    for (;;) {
        const BYTE* pb = nullptr;
        DWORD cb = 0;
        const HRESULT hr = source.NextPiece(&pb, &cb);
        if (FAILED(hr)) return hr;
        if (cb == 0) return S_OK;
        if (!WritePiece(hFile, pb, cb)) return LastFileFailure();
    }
}

UniqueFile CreateNewFile(const wchar_t* pwszPath) noexcept
{
    return UniqueFile(CreateFileW(pwszPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A new file in the folder of pwszPath under a name of its own ("~qs" and eight hex digits),
// its path in temp. Empty when none can be made, GetLastError telling why.
UniqueFile CreateFileBeside(const wchar_t* pwszPath, WideString& temp) noexcept
{
    static LONG s_lCounter = 0;
    constexpr wchar_t kDigits[] = L"0123456789abcdef";
    constexpr size_t kNameChars = 3 + 8 + 4;  // "~qs", the digits, ".tmp"
    const size_t cchFolder = FolderLength(pwszPath);
    if (cchFolder + kNameChars >= kMaxOpenPathChars) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return UniqueFile();
    }
    wchar_t* const pwsz =
        static_cast<wchar_t*>(ModuleHeap::Allocate((cchFolder + kNameChars + 1) * sizeof(wchar_t)));
    if (pwsz == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return UniqueFile();
    }
    temp.Adopt(pwsz, cchFolder + kNameChars);
    CopyMemory(pwsz, pwszPath, cchFolder * sizeof(wchar_t));
    CopyMemory(pwsz + cchFolder, L"~qs", 3 * sizeof(wchar_t));
    // Offset 11 is the 3 prefix characters plus 8 digits; the fifth character copied is the
    // terminator.
    CopyMemory(pwsz + cchFolder + 11, L".tmp", 5 * sizeof(wchar_t));
    for (int iTry = 0; iTry < 64; ++iTry) {
        // The counter changes on every try, so two tries within one clock tick still get different
        // names.
        DWORD dwTag = GetTickCount() * 2654435761u ^ GetCurrentProcessId() << 16 ^
                      static_cast<DWORD>(InterlockedIncrement(&s_lCounter));
        // Lowest digit first: a tag of 0x1234abcd is written as "dcba4321".
        for (size_t i = 0; i < 8; ++i, dwTag >>= 4) pwsz[cchFolder + 3 + i] = kDigits[dwTag & 15];
        UniqueFile file = CreateNewFile(pwsz);
        // Only a name already taken is worth another try; any other error would recur, so it ends
        // the loop.
        if (file || (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)) {
            return file;
        }
    }
    return UniqueFile();
}

}  // namespace

// Frees the scratch block only; the file handle is left open for its owner.
FilePieces::~FilePieces()
{
    ModuleHeap::Free(m_pbScratch);
}

HRESULT FilePieces::NextPiece(const BYTE** ppb, DWORD* pcb) noexcept
{
    *pcb = 0;
    if (m_cbLeft == 0) return S_OK;
    const DWORD cbAsk = m_cbLeft < kFilePieceBytes ? static_cast<DWORD>(m_cbLeft) : kFilePieceBytes;
    if (m_pbScratch == nullptr) {
        // The first request is the largest, since m_cbLeft only shrinks, so this one block fits
        // all later pieces: 2.5 MiB is read as 1, 1 and 0.5 MiB.
        m_pbScratch = static_cast<BYTE*>(ModuleHeap::Allocate(cbAsk));
        if (m_pbScratch == nullptr) return E_OUTOFMEMORY;
    }
    DWORD cbRead = 0;
    if (!ReadFile(m_hFile, m_pbScratch, cbAsk, &cbRead, nullptr)) return STG_E_READFAULT;
    // A read of 0 bytes means the file ended before the limit, and clearing the rest keeps later
    // calls at "no more".
    m_cbLeft = cbRead == 0 ? 0 : m_cbLeft - cbRead;
    *ppb = m_pbScratch;
    *pcb = cbRead;
    return S_OK;
}

HRESULT MemoryPieces::NextPiece(const BYTE** ppb, DWORD* pcb) noexcept
{
    const DWORD cb = m_cbLeft < kFilePieceBytes ? m_cbLeft : kFilePieceBytes;
    *ppb = m_pb;
    *pcb = cb;
    m_pb += cb;
    m_cbLeft -= cb;
    return S_OK;
}

HRESULT WriteWholeFile(const wchar_t* pwszPath, bool fReplace, PieceSource& source) noexcept
{
    if (!fReplace) {
        UniqueFile file = CreateNewFile(pwszPath);
        // Nothing is deleted here, because a file found at this path belongs to someone else.
        if (!file) return LastFileFailure();
        const HRESULT hr = WriteEveryPiece(file.Get(), source);
        if (FAILED(hr)) {
            // The handle was opened without sharing, so it must be closed before the delete can
            // succeed. The result is already in hr, out of reach of later last-error changes.
            file.Reset();
            DeleteFileW(pwszPath);
        }
        return hr;
    }
    WideString temp;
    UniqueFile file = CreateFileBeside(pwszPath, temp);
    if (!file) return LastFileFailure();
    HRESULT hr = WriteEveryPiece(file.Get(), source);
    // Closed on both outcomes, as neither the rename nor the delete below works while this
    // unshared handle is open.
    file.Reset();
    if (SUCCEEDED(hr)) {
        // One rename on one volume: the old file stays until the new one takes its name whole.
        if (g_fRefuseRename) {
            SetLastError(ERROR_ACCESS_DENIED);
            hr = LastFileFailure();
        } else if (!MoveFileExW(temp.Get(), pwszPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            hr = LastFileFailure();
        }
    }
    if (FAILED(hr)) DeleteFileW(temp.Get());
    return hr;
}

void FailNthPieceWrite(long n) noexcept
{
    g_cPieceWritesBeforeFailure = n;
}

void RefuseReplacingRename(bool fRefuse) noexcept
{
    g_fRefuseRename = fRefuse;
}

}  // namespace quon
