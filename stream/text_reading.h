#pragma once
// Finding the bytes that a text read takes from a storage: past a BOM at the start, a line up to
// its line end, a window for a counted read, all the rest. Memory is used where it lies; a bound
// file is read into a block of the reader's own, a line in pieces (the first cbPiece bytes, then
// as many again as are held), so that a line never costs the whole file.
#include <windows.h>

#include "memory/raii.h"
#include "stream/stream_storage.h"
#include "text/charset.h"

namespace quon {

// Bytes a line is first looked for in, in a bound file: one read holds most lines, and each
// further read doubles what is held (docs/performance.md, the line rows).
constexpr long kLinePieceBytes = 4096;

class TextBytes {
public:
    const char* Data() const noexcept { return m_pb; }
    // Bytes of text (a line's without its line end).
    long Count() const noexcept { return m_cb; }
    // Bytes of the line end after the text; 0 when the text runs to the end of the data.
    long EndCount() const noexcept { return m_cbEnd; }
    // The bytes run to the end of the data.
    bool AtEnd() const noexcept { return m_fAtEnd; }

    // The offset where text at lAt starts: past a BOM of a Unicode charset at offset 0.
    static HRESULT Start(const StreamStorage& storage, const Charset& charset, long lAt, long* plStart) noexcept;
    // Up to cbWanted bytes at lAt.
    HRESULT ReadSpan(const StreamStorage& storage, long lAt, long cbWanted) noexcept;
    // The line at lAt: its text and the line end after it (LF, CR LF, a CR alone).
    HRESULT ReadLine(const StreamStorage& storage, const Charset& charset, long lAt,
                     long cbPiece = kLinePieceBytes) noexcept;

private:
    bool Reserve(long cb) noexcept;

    const char* m_pb = nullptr;
    long m_cb = 0;
    long m_cbEnd = 0;
    bool m_fAtEnd = true;
    UniqueHeapBlock m_owned;
    long m_cbOwned = 0;
};

}  // namespace quon
