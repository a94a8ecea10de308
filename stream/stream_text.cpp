// QuonStream: the text members of IQuonStream2 (the text settings, EOS, the reads and writes of
// text and lines).
#include "stream/quon_stream.h"

#include <climits>

#include "errors/stream_error.h"
#include "com/hresult.h"
#include "memory/automation_alloc.h"
#include "stream/text_reading.h"
#include "text/piece_decoder.h"
#include "text/text_codec.h"

namespace quon {
namespace {

// ReadText's counts that are not a number of characters.
constexpr LONG kReadAll = -1;
constexpr LONG kReadLine = -2;
// WriteText's options.
constexpr LONG kWriteText = 0;
constexpr LONG kWriteLine = 1;

// A storage failure as the stream reports it.
HRESULT RaiseStorageFailure(HRESULT hr) noexcept
{
    if (hr == E_OUTOFMEMORY) return RaiseOutOfMemory(CLSID_QuonStream);
    return RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess);
}

}  // namespace

STDMETHODIMP QuonStream::get_Charset(BSTR* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = AllocString(m_fCharsetNamed ? m_charset.wszName : DefaultCharset().wszName);
    return *pVal != nullptr ? S_OK : RaiseOutOfMemory(CLSID_QuonStream);
}

STDMETHODIMP QuonStream::put_Charset(BSTR newVal)
{
    Charset charset;
    if (!ResolveCharset(newVal, static_cast<int>(SysStringLen(newVal)), &charset)) {
        return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);
    }
    m_charset = charset;
    m_fCharsetNamed = true;
    m_adapter.SetCharset(charset);
    return S_OK;
}

STDMETHODIMP QuonStream::get_ByteOrderMark(VARIANT_BOOL* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = m_bByteOrderMark;
    return S_OK;
}

STDMETHODIMP QuonStream::put_ByteOrderMark(VARIANT_BOOL newVal)
{
    m_bByteOrderMark = newVal;
    return S_OK;
}

STDMETHODIMP QuonStream::get_LineSeparator(LineSeparatorConstants* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = m_lLineSeparator;
    return S_OK;
}

STDMETHODIMP QuonStream::put_LineSeparator(LineSeparatorConstants newVal)
{
    switch (newVal) {
    case separatorCrLf:
    case separatorLf:
    case separatorCr:
        m_lLineSeparator = newVal;
        return S_OK;
    default:
        return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);
    }
}

// At the end when Position has reached Size, which a bound file's size decides as it is now (a
// bound file that cannot be opened counts no bytes, as Size reports it).
STDMETHODIMP QuonStream::get_EOS(VARIANT_BOOL* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    LONG cbSize = 0;
    RETURN_IF_FAILED(get_Size(&cbSize));
    *pVal = m_lPosition >= cbSize ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

int QuonStream::DueByteOrderMark(const char** ppbBom) const noexcept
{
    *ppbBom = "";
    if (m_lPosition != 0 || m_bByteOrderMark != VARIANT_TRUE) return 0;
    return ByteOrderMark(m_charset, ppbBom);
}

HRESULT QuonStream::TextStart(long* plStart) noexcept
{
    const HRESULT hr = TextBytes::Start(m_storage, m_charset, m_lPosition, plStart);
    return FAILED(hr) ? RaiseStorageFailure(hr) : S_OK;
}

STDMETHODIMP QuonStream::ReadText(LONG Count, BSTR* Text)
{
    RETURN_IF_NULL_OUT(Text);
    *Text = nullptr;
    if (Count == kReadLine) return TakeLine(Text);
    if (Count < kReadAll) return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);

    long lStart = 0;
    RETURN_IF_FAILED(TextStart(&lStart));
    // All the rest, or a window that holds Count units and a character cut at its end.
    const long cbWindow = Count == kReadAll ? LONG_MAX - lStart : CountWindow(m_charset, Count);
    TextBytes bytes;
    HRESULT hr = bytes.ReadSpan(m_storage, lStart, cbWindow);
    if (FAILED(hr)) return RaiseStorageFailure(hr);

    UniqueBstr bstr;
    long cbTaken = bytes.Count();
    if (Count == kReadAll) {
        bstr.Reset(DecodeToBstr(m_charset, bytes.Data(), static_cast<int>(bytes.Count())));
    } else {
        const int cchRoom = MaxDecodedLength(m_charset, static_cast<int>(bytes.Count()));
        const int cchWindow = CountWindow(m_charset, Count);
        bstr.Reset(AllocStringLen(nullptr, static_cast<UINT>(cchRoom < cchWindow ? cchRoom : cchWindow)));
        if (bstr) {
            int cch = 0;
            const LeadBytes lead(m_charset);
            const auto decodeCount = [&](LONG cchWanted) {
                return DecodeCount(m_charset, lead, bytes.Data(), static_cast<int>(bytes.Count()), bytes.AtEnd(),
                                   cchWanted, bstr.Get(), static_cast<int>(SysStringLen(bstr.Get())), &cch);
            };
            cbTaken = decodeCount(Count);
            // One character asked for at a surrogate pair: the pair whole, since one fewer is none
            // and a loop of such reads would never move on.
            if (cch == 0 && Count == 1 && bytes.Count() > 0) cbTaken = decodeCount(2);
            // Cut to the units read; the block keeps its place and its text.
            BSTR bstrCut = bstr.Release();
            if (SysReAllocStringLen(&bstrCut, nullptr, static_cast<UINT>(cch))) {
                bstr.Reset(bstrCut);
            } else {
                SysFreeString(bstrCut);
            }
        }
    }
    if (!bstr) return RaiseOutOfMemory(CLSID_QuonStream);
    m_lPosition = lStart + cbTaken;
    *Text = bstr.Release();
    return S_OK;
}

HRESULT QuonStream::TakeLine(BSTR* pText) noexcept
{
    long lStart = 0;
    RETURN_IF_FAILED(TextStart(&lStart));
    TextBytes line;
    const HRESULT hr = line.ReadLine(m_storage, m_charset, lStart);
    if (FAILED(hr)) return RaiseStorageFailure(hr);
    if (pText != nullptr) {
        // Text before a line end is decoded as within the data that follows it.
        *pText = DecodeToBstr(m_charset, line.Data(), static_cast<int>(line.Count()), line.EndCount() > 0);
        if (*pText == nullptr) return RaiseOutOfMemory(CLSID_QuonStream);
    }
    m_lPosition = lStart + line.Count() + line.EndCount();
    return S_OK;
}

STDMETHODIMP QuonStream::ReadLine(BSTR* Text)
{
    RETURN_IF_NULL_OUT(Text);
    *Text = nullptr;
    return TakeLine(Text);
}

STDMETHODIMP QuonStream::SkipLine()
{
    return TakeLine(nullptr);
}

namespace {

// Texts whose largest form takes up to this are converted into a block of their own and then
// copied; larger ones are converted once, into place in memory (a block of three times a
// megabyte's text costs more than the conversion: docs/performance.md, row 12).
constexpr int kBlockedTextBytes = 64 * 1024;
// Up to this, the buffer is grown to hold a large text's largest form, so that the conversion
// needs no measuring first (which costs as much again in UTF-8 outside ASCII); beyond it, or when
// that room cannot be had, the text is measured and the buffer grown by what it takes.
constexpr int kLargestFormRoomBytes = 16 * 1024 * 1024;

// The bytes of a text write laid out at pb: the BOM, the text (cbText bytes, measured or at most
// cbRoom), the separator; the count of them, -1 when the room was too small.
long LayOut(const Charset& charset, const char* pbBom, int cbBom, BSTR Text, int cch, int cbRoom,
            const char* pbSeparator, int cbSeparator, char* pb) noexcept
{
    CopyMemory(pb, pbBom, static_cast<size_t>(cbBom));
    const int cbText = Encode(charset, Text, cch, pb + cbBom, cbRoom);
    if (cbText < 0) return -1;
    CopyMemory(pb + cbBom + cbText, pbSeparator, static_cast<size_t>(cbSeparator));
    return cbBom + cbText + cbSeparator;
}

}  // namespace

HRESULT QuonStream::WriteTextAt(BSTR Text, bool fLine, LONG* Result) noexcept
{
    *Result = 0;
    const char* pbBom = nullptr;
    const int cbBom = DueByteOrderMark(&pbBom);
    char rgbSeparator[4] = {};
    const int cbSeparator = fLine ? LineSeparatorBytes(m_charset, m_lLineSeparator, rgbSeparator) : 0;
    const int cch = static_cast<int>(SysStringLen(Text));
    const int cbMax = MaxEncodedLength(m_charset, cch);
    if (cbMax < 0 || cbMax > INT_MAX - 8) return RaiseOutOfMemory(CLSID_QuonStream);
    const int cbExtra = cbBom + cbSeparator;

    // In memory a large text goes straight into place: into room for its largest form (already
    // there, or made), or into room made for its measured form. The data is changed only once
    // the room is there.
    if (!m_storage.IsFile() && cbMax > kBlockedTextBytes) {
        const long cbRoomHere = m_storage.Capacity() - m_lPosition;
        BYTE* pbAt = nullptr;
        int cbText = cbMax;
        const bool fLargestForm = cbMax + cbExtra <= LONG_MAX - m_lPosition &&
                                  (cbRoomHere >= cbMax + cbExtra || cbMax <= kLargestFormRoomBytes) &&
                                  m_storage.RoomAt(m_lPosition, cbExtra + cbMax, &pbAt);
        if (!fLargestForm) {
            cbText = EncodedLength(m_charset, Text, cch);
            if (cbText <= 0) return RaiseOutOfMemory(CLSID_QuonStream);
            if (cbExtra + cbText > LONG_MAX - m_lPosition) return RaiseOutOfMemory(CLSID_QuonStream);
            if (!m_storage.RoomAt(m_lPosition, cbExtra + cbText, &pbAt)) return RaiseOutOfMemory(CLSID_QuonStream);
        }
        const long cbLaid = LayOut(m_charset, pbBom, cbBom, Text, cch, cbText, rgbSeparator, cbSeparator,
                                   reinterpret_cast<char*>(pbAt));
        if (cbLaid < 0) return RaiseOutOfMemory(CLSID_QuonStream);  // never: the room was measured
        m_storage.Filled(m_lPosition, cbLaid);
        m_lPosition += cbLaid;
        *Result = cbLaid;
        return S_OK;
    }

    // Room for the most the text can take, converted once into it, then written.
    UniqueHeapBlock block(ModuleHeap::Allocate(static_cast<size_t>(cbExtra + cbMax) + 1));
    if (!block) return RaiseOutOfMemory(CLSID_QuonStream);
    char* const pb = static_cast<char*>(block.Get());
    const long cb = LayOut(m_charset, pbBom, cbBom, Text, cch, cbMax, rgbSeparator, cbSeparator, pb);
    if (cb < 0) return RaiseOutOfMemory(CLSID_QuonStream);
    if (cb > LONG_MAX - m_lPosition) return RaiseOutOfMemory(CLSID_QuonStream);
    long cbWritten = 0;
    const HRESULT hr = m_storage.WriteAt(m_lPosition, reinterpret_cast<const BYTE*>(pb), cb, &cbWritten);
    if (FAILED(hr)) return RaiseStorageFailure(hr);
    m_lPosition += cbWritten;
    *Result = cbWritten;
    return S_OK;
}

STDMETHODIMP QuonStream::WriteText(BSTR Text, LONG Options, LONG* Result)
{
    RETURN_IF_NULL_OUT(Result);
    *Result = 0;
    if (Options != kWriteText && Options != kWriteLine) return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);
    return WriteTextAt(Text, Options == kWriteLine, Result);
}

STDMETHODIMP QuonStream::WriteLine(BSTR Text, LONG* Result)
{
    RETURN_IF_NULL_OUT(Result);
    return WriteTextAt(Text, true, Result);
}

}  // namespace quon
