#pragma once
// A file written whole from a source of bytes in bounded pieces, or not at all. A new file is
// created and removed again when a piece fails; a file that is replaced is written beside its old
// self first (a new file in the same folder), which then takes the old one's place with one
// rename, so that a failure at any step leaves the old file as it was and no file beside it.
#include <windows.h>

namespace quon {

// The largest piece one read or write of a whole-file copy moves.
constexpr DWORD kFilePieceBytes = 1024 * 1024;

// Where the bytes come from, one piece at a time.
class PieceSource {
public:
    // The next piece in *ppb and *pcb (0 bytes: no more). The piece stays valid until the next
    // call. Failures are storage codes or E_OUTOFMEMORY.
    virtual HRESULT NextPiece(const BYTE** ppb, DWORD* pcb) noexcept = 0;

protected:
    ~PieceSource() = default;
};

// Reads up to cbLimit bytes of an open file from its file pointer, through a scratch block of
// kFilePieceBytes (or less for a shorter file) made on the first piece.
class FilePieces final : public PieceSource {
public:
    FilePieces(HANDLE hFile, ULONGLONG cbLimit) noexcept : m_hFile(hFile), m_cbLeft(cbLimit) {}
    FilePieces(const FilePieces&) = delete;
    FilePieces& operator=(const FilePieces&) = delete;
    ~FilePieces();
    HRESULT NextPiece(const BYTE** ppb, DWORD* pcb) noexcept override;

private:
    HANDLE m_hFile;
    ULONGLONG m_cbLeft;
    BYTE* m_pbScratch = nullptr;
};

// Bytes in memory, handed out where they are.
class MemoryPieces final : public PieceSource {
public:
    MemoryPieces(const BYTE* pb, DWORD cb) noexcept : m_pb(pb), m_cbLeft(cb) {}
    HRESULT NextPiece(const BYTE** ppb, DWORD* pcb) noexcept override;

private:
    const BYTE* m_pb;
    DWORD m_cbLeft;
};

// Writes every piece of the source to the file at the open path pwszPath: with fReplace false
// the file must not exist yet (STG_E_FILEALREADYEXISTS when it does), with fReplace true it is
// replaced or created. Storage codes for file failures, E_OUTOFMEMORY, or the source's failure.
HRESULT WriteWholeFile(const wchar_t* pwszPath, bool fReplace, PieceSource& source) noexcept;

// Test hooks: the nth piece written from now fails as a full disk (0: none), and the rename that
// puts a replacement in place is refused as access denied.
void FailNthPieceWrite(long n) noexcept;
void RefuseReplacingRename(bool fRefuse) noexcept;

}  // namespace quon
