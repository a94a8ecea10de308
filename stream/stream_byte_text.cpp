// QuonStream: bytes as hex digits and as Base64 (text/byte_text.h), read from and written at
// Position. A bound file is read in bounded pieces straight into the text it becomes.
#include "stream/quon_stream.h"

#include <climits>

#include "com/hresult.h"
#include "errors/stream_error.h"
#include "memory/module_heap.h"
#include "text/byte_text.h"

namespace quon {

// One form of bytes as text: its lengths both ways, and its encoder and decoder.
struct ByteTextForm {
    // Both length functions are asked before anything is allocated or touched, and a false answer
    // means something different each way: ReadAsText reports out of memory for pfnLength,
    // WriteFromText reports a bad argument for pfnDecodedLength.
    bool (*pfnLength)(size_t cb, size_t* pcch) noexcept;
    HRESULT (*pfnEncode)(const BYTE* pb, size_t cb, wchar_t* pwch, size_t cch) noexcept;
    bool (*pfnDecodedLength)(const wchar_t* pwch, size_t cch, size_t* pcb) noexcept;
    size_t (*pfnDecode)(const wchar_t* pwch, size_t cch, BYTE* pb, size_t cb) noexcept;
};

namespace {

const ByteTextForm kHex = {HexLength, EncodeHex, HexDecodedLength, DecodeHex};
const ByteTextForm kBase64 = {Base64Length, EncodeBase64, Base64DecodedLength, DecodeBase64};

// A bound file's bytes are read in pieces of this size: a multiple of 3, so that each piece's
// Base64 ends on a whole group.
constexpr long kTextPieceBytes = 3 * 256 * 1024;

}  // namespace

// The text is sized and allocated whole, then filled: in one go from the memory buffer, or piece
// by piece from a bound file. *Text is set and Position moves only once every byte is encoded, so
// a failure leaves *Text null and Position where it was.
HRESULT QuonStream::ReadAsText(LONG Count, BSTR* Text, const ByteTextForm& form) noexcept
{
    RETURN_IF_NULL_OUT(Text);
    *Text = nullptr;
    if (Count < -1) return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);
    long cbSize = 0;
    const HRESULT hrSize = m_storage.Size(&cbSize);
    if (FAILED(hrSize)) return RaiseFailure(CLSID_QuonStream, hrSize, StreamErrFileAccess);
    // Position may stand past the end, which counts as nothing left. With a size of 10 and
    // Position 4, cbLeft is 6: a Count of 3 takes 3 bytes, while 8 or -1 takes 6. At Position 12
    // nothing is taken and the text is empty, not null.
    const long cbLeft = cbSize > m_lPosition ? cbSize - m_lPosition : 0;
    const long cb = Count >= 0 && Count < cbLeft ? Count : cbLeft;

    size_t cch = 0;
    if (!form.pfnLength(static_cast<size_t>(cb), &cch)) return RaiseOutOfMemory(CLSID_QuonStream);
    UniqueBstr text(SysAllocStringLen(nullptr, static_cast<UINT>(cch)));
    if (!text) return RaiseOutOfMemory(CLSID_QuonStream);
    HRESULT hr = S_OK;
    if (!m_storage.IsFile()) {
        const BYTE* pb = nullptr;
        long cbAt = 0;
        if (cb > 0 && !m_storage.BytesAt(m_lPosition, cb, &pb, &cbAt)) {
            return RaiseStreamError(CLSID_QuonStream, StreamErrNoBuffer);
        }
        hr = form.pfnEncode(pb, static_cast<size_t>(cb), text.Get(), cch);
    } else {
        const long cbPiece = cb < kTextPieceBytes ? cb : kTextPieceBytes;
        // An empty read still asks for one byte, so the null check below can only mean that memory
        // ran out.
        UniqueHeapBlock scratch(ModuleHeap::Allocate(static_cast<size_t>(cbPiece > 0 ? cbPiece : 1)));
        if (!scratch) return RaiseOutOfMemory(CLSID_QuonStream);
        auto* const pb = static_cast<BYTE*>(scratch.Get());
        wchar_t* pwch = text.Get();
        // 1,000,000 bytes are read as 786,432 and then 213,568. Only the last piece may have a
        // length that is not a multiple of 3, so the encoded pieces join into the same text as one
        // encoding of the whole.
        for (long cbDone = 0; cbDone < cb && SUCCEEDED(hr);) {
            const long cbAsk = cb - cbDone < cbPiece ? cb - cbDone : cbPiece;
            long cbRead = 0;
            hr = m_storage.ReadAt(m_lPosition + cbDone, pb, cbAsk, &cbRead);
            // A file shortened meanwhile cannot give the bytes the text was sized for.
            if (FAILED(hr) || cbRead != cbAsk) {
                return RaiseFailure(CLSID_QuonStream, FAILED(hr) ? hr : STG_E_READFAULT,
                                    StreamErrFileAccess);
            }
            size_t cchPiece = 0;
            form.pfnLength(static_cast<size_t>(cbAsk), &cchPiece);
            hr = form.pfnEncode(pb, static_cast<size_t>(cbAsk), pwch, cchPiece);
            pwch += cchPiece;
            cbDone += cbAsk;
        }
    }
    if (FAILED(hr)) return RaiseFailure(CLSID_QuonStream, hr);
    // Position counts bytes, not the characters they became.
    m_lPosition += cb;
    *Text = text.Release();
    return S_OK;
}

// The whole text is measured before the storage is touched, so text refused by pfnDecodedLength
// writes nothing. *Result stays 0 on every failure and otherwise counts decoded bytes, not
// characters.
HRESULT QuonStream::WriteFromText(BSTR Text, LONG* Result, const ByteTextForm& form) noexcept
{
    RETURN_IF_NULL_OUT(Result);
    *Result = 0;
    const size_t cch = SysStringLen(Text);
    const wchar_t* const pwch = Text != nullptr ? Text : L"";
    size_t cb = 0;
    if (!form.pfnDecodedLength(pwch, cch, &cb)) {
        return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);
    }
    // Keeps Position plus the bytes written within a long. At Position 2,147,483,600 there is room
    // for 47 bytes, so 48 are refused.
    if (cb > static_cast<size_t>(LONG_MAX - m_lPosition)) return RaiseOutOfMemory(CLSID_QuonStream);
    const long cbWrite = static_cast<long>(cb);
    if (!m_storage.IsFile()) {
        // Decoded straight into its place in the buffer.
        BYTE* pbAt = nullptr;
        if (!m_storage.RoomAt(m_lPosition, cbWrite, &pbAt)) return RaiseOutOfMemory(CLSID_QuonStream);
        form.pfnDecode(pwch, cch, pbAt, cb);
        // Filled comes after the decoding, when the bytes it reports are really in place.
        m_storage.Filled(m_lPosition, cbWrite);
    } else {
        // Unlike a read, a write to a bound file holds all the decoded bytes in memory at once and
        // hands them over in a single WriteAt.
        UniqueHeapBlock bytes(ModuleHeap::Allocate(cb > 0 ? cb : 1));
        if (!bytes) return RaiseOutOfMemory(CLSID_QuonStream);
        auto* const pb = static_cast<BYTE*>(bytes.Get());
        form.pfnDecode(pwch, cch, pb, cb);
        long cbWritten = 0;
        const HRESULT hr = m_storage.WriteAt(m_lPosition, pb, cbWrite, &cbWritten);
        if (FAILED(hr)) return RaiseFailure(CLSID_QuonStream, hr, StreamErrFileAccess);
    }
    m_lPosition += cbWrite;
    *Result = cbWrite;
    return S_OK;
}

// The four public members differ only in direction and in the table they pass, so limits, failure
// reports and the move of Position are the same for hex and Base64.
STDMETHODIMP QuonStream::ReadHex(LONG Count, BSTR* Text)
{
    return ReadAsText(Count, Text, kHex);
}

STDMETHODIMP QuonStream::WriteHex(BSTR Text, LONG* Result)
{
    return WriteFromText(Text, Result, kHex);
}

STDMETHODIMP QuonStream::ReadBase64(LONG Count, BSTR* Text)
{
    return ReadAsText(Count, Text, kBase64);
}

STDMETHODIMP QuonStream::WriteBase64(BSTR Text, LONG* Result)
{
    return WriteFromText(Text, Result, kBase64);
}

}  // namespace quon
