// TextBytes: the bytes of a text read, from memory in place or from the bound file.
#include "stream/text_reading.h"

#include <climits>

#include "memory/module_heap.h"
#include "text/line_ends.h"
#include "text/text_codec.h"

namespace quon {

HRESULT TextBytes::Start(const StreamStorage& storage, const Charset& charset, long lAt, long* plStart) noexcept
{
    *plStart = lAt;
    // A position other than 0 is taken as it stands, so BOM-like bytes in the middle of the data
    // stay text.
    if (lAt != 0 || !charset.IsUnicode()) return S_OK;
    BYTE rgb[4] = {};
    long cb = 0;
    // Three bytes hold the longest BOM looked for, UTF-8's. Shorter data gives a smaller cb, and
    // only the bytes read are examined.
    const HRESULT hr = storage.ReadAt(0, rgb, 3, &cb);
    if (FAILED(hr)) return hr;
    *plStart = LeadingByteOrderMark(charset, reinterpret_cast<const char*>(rgb), static_cast<int>(cb));
    return S_OK;
}

bool TextBytes::Reserve(long cb) noexcept
{
    // The block only grows, so one reader can serve several reads without allocating again.
    if (cb <= m_cbOwned) return true;
    void* const pv = ModuleHeap::Reallocate(m_owned.Get(), static_cast<size_t>(cb));
    if (pv == nullptr) return false;
    // The reallocation has already consumed the old block, so the owner lets go of that pointer
    // without freeing it. On failure above, the old block stays owned.
    m_owned.Release();
    m_owned.Reset(pv);
    m_cbOwned = cb;
    return true;
}

HRESULT TextBytes::ReadSpan(const StreamStorage& storage, long lAt, long cbWanted) noexcept
{
    m_cbEnd = 0;
    m_pb = nullptr;
    m_cb = 0;
    m_fAtEnd = false;
    if (cbWanted < 0) cbWanted = 0;
    // In memory m_pb points into the storage's own buffer, so the result must be used before a
    // write makes that buffer move.
    if (!storage.IsFile()) {
        const BYTE* pb = nullptr;
        long cb = 0;
        if (storage.BytesAt(lAt, cbWanted, &pb, &cb)) {
            m_pb = reinterpret_cast<const char*>(pb);
            m_cb = cb;
        }
        m_fAtEnd = m_cb < cbWanted;
        return S_OK;
    }
    if (cbWanted > kLinePieceBytes) {
        // No more room than the file holds there.
        long cbSize = 0;
        const HRESULT hrSize = storage.Size(&cbSize);
        if (FAILED(hrSize)) return hrSize;
        const long cbAvailable = cbSize > lAt ? cbSize - lAt : 0;
        if (cbWanted > cbAvailable) {
            cbWanted = cbAvailable;
            // The shortened request can be filled completely, so the count read would no longer
            // show the end. With 10000 bytes in the file, lAt 4000 and 20000 wanted, 6000 are
            // asked for and 6000 come back.
            m_fAtEnd = true;
        }
    }
    if (!Reserve(cbWanted + 1)) return E_OUTOFMEMORY;
    long cb = 0;
    const HRESULT hr = storage.ReadAt(lAt, static_cast<BYTE*>(m_owned.Get()), cbWanted, &cb);
    if (FAILED(hr)) return hr;
    m_pb = static_cast<const char*>(m_owned.Get());
    m_cb = cb;
    m_fAtEnd = m_fAtEnd || cb < cbWanted;
    return S_OK;
}

HRESULT TextBytes::ReadLine(const StreamStorage& storage, const Charset& charset, long lAt, long cbPiece) noexcept
{
    if (!storage.IsFile()) {
        const HRESULT hr = ReadSpan(storage, lAt, LONG_MAX - lAt);
        if (FAILED(hr)) return hr;
        const LineEnd end = FindLineEnd(charset, m_pb, static_cast<int>(m_cb), true);
        if (end.cbEnd > 0) {
            m_cb = end.cbText;
            m_cbEnd = end.cbEnd;
            m_fAtEnd = false;
        }
        return S_OK;
    }
    // Pieces are appended to what is held; the search goes on from where the last one stopped (a
    // CR at the end of a piece is looked at again with the bytes after it).
    m_pb = nullptr;
    m_cb = 0;
    m_cbEnd = 0;
    m_fAtEnd = false;
    if (cbPiece < 1) cbPiece = 1;
    long cbHeld = 0;
    long iSearch = 0;
    for (;;) {
        // With the default piece the reads are 4096, 4096, 8192 and 16384 bytes.
        long cbRead = cbHeld > cbPiece ? cbHeld : cbPiece;
        if (cbRead > LONG_MAX - lAt - cbHeld) cbRead = LONG_MAX - lAt - cbHeld;
        if (!Reserve(cbHeld + cbRead)) return E_OUTOFMEMORY;
        // Reserve may have moved the block, so the pointer is taken anew in each round and
        // progress is kept as offsets.
        char* const pbHeld = static_cast<char*>(m_owned.Get());
        long cbGot = 0;
        const HRESULT hr = storage.ReadAt(lAt + cbHeld, reinterpret_cast<BYTE*>(pbHeld) + cbHeld, cbRead, &cbGot);
        if (FAILED(hr)) return hr;
        cbHeld += cbGot;
        const bool fEnd = cbGot < cbRead || cbRead == 0;
        const LineEnd end = FindLineEnd(charset, pbHeld + iSearch, static_cast<int>(cbHeld - iSearch), fEnd);
        m_pb = pbHeld;
        if (end.cbEnd > 0) {
            // The search began at iSearch, so its count is relative to that. For single-byte "ab",
            // CR, LF, "c" and a piece of 3, the first round stops at 2; the second finds CR LF
            // there, giving 2 + 0 bytes of text and 2 of line end.
            m_cb = iSearch + end.cbText;
            m_cbEnd = end.cbEnd;
            return S_OK;
        }
        if (fEnd) {
            m_cb = cbHeld;  // an odd last byte of UTF-16 too
            m_fAtEnd = true;
            return S_OK;
        }
        iSearch += end.cbText;
    }
}

}  // namespace quon
