// QuonStream: the data operations Read, Write, ReadString and ReadBytes.
#include "stream/quon_stream.h"

#include <climits>

#include "errors/stream_error.h"
#include "com/hresult.h"
#include "stream/stream_copy.h"
#include "stream/text_reading.h"

namespace quon {
namespace {

// Requests for more bytes than this are first cut to what the stream holds after Position, so
// that asking a short stream for 2 GiB makes no room for 2 GiB. Smaller requests are prepared
// as asked; the bytes delivered are the same either way.
constexpr long kLargeRequestBytes = 1024 * 1024;

// A value the adapter refuses is the caller's mistake; memory running out is not.
HRESULT RaiseAttachFailure(HRESULT hr) noexcept
{
    return RaiseFailure(CLSID_QuonStream, hr, StreamErrBadArgument);
}

// Ends the adapter's binding on every path out of Read and Write, so that the adapter never
// refers to a value its owner may free or change once the call has returned.
class AdapterBinding {
public:
    explicit AdapterBinding(CVariantBuffer& adapter) noexcept : m_adapter(adapter) {}
    AdapterBinding(const AdapterBinding&) = delete;
    AdapterBinding& operator=(const AdapterBinding&) = delete;
    // Last of all, once the stream's state is final, the value the binding replaced goes.
    ~AdapterBinding()
    {
        Abandon();
        m_adapter.ReleaseDisplaced();
    }

    // Gives the value its final form from the cb bytes delivered.
    HRESULT Finish(long cb) noexcept
    {
        m_adapter.SetCount(cb);
        return m_adapter.Detach();
    }
    // Nothing delivered: an output value becomes the empty string or an array of 0 elements.
    void Abandon() noexcept { Finish(0); }
    HRESULT Fail(long lCode) noexcept
    {
        Abandon();
        return RaiseStreamError(CLSID_QuonStream, lCode);
    }

private:
    CVariantBuffer& m_adapter;
};

// Reads through the stream's own interface into a new value of type vt that holds no string or
// array yet; the caller receives the value whatever Read returns. Count 0 is Read's own: the
// whole data, the size asked once.
HRESULT ReadNewValue(IQuonStream* pStream, VARTYPE vt, LONG Count, VARIANT* pvar) noexcept
{
    ZeroMemory(pvar, sizeof *pvar);
    V_VT(pvar) = vt;
    LONG cbRead = 0;
    return pStream->Read(pvar, Count, &cbRead);
}

}  // namespace

STDMETHODIMP QuonStream::Read(VARIANT* Buffer, LONG Count, LONG* Result)
{
    RETURN_IF_NULL_OUT(Result);
    RETURN_HR_IF_NULL(E_POINTER, Buffer);
    IQuonStream* const pSelf = this;
    LONG cbSize = -1;
    if (Count == 0) {
        pSelf->get_Size(&cbSize);
        Count = cbSize;  // the whole data, not what follows Position
    }
    if (Count > kLargeRequestBytes) {
        if (cbSize < 0) pSelf->get_Size(&cbSize);
        const long cbAvailable = cbSize > m_lPosition ? cbSize - m_lPosition : 0;
        if (Count > cbAvailable) Count = cbAvailable;
    }

    // The adapter may change the count: 1 for a single byte, the held size for -1. From memory
    // it takes the bytes where they are (a text is converted from there, with no copy first).
    const bool fFromMemory = !m_storage.IsFile();
    const HRESULT hr = m_adapter.AttachOutput(Buffer, &Count, fFromMemory);
    if (FAILED(hr)) return RaiseAttachFailure(hr);
    AdapterBinding binding(m_adapter);

    // Text read at the start passes over a BOM of the charset: Result counts it, as Position
    // moves past it.
    long lFrom = m_lPosition;
    if (m_adapter.HoldsText() && FAILED(TextBytes::Start(m_storage, m_charset, m_lPosition, &lFrom))) {
        return binding.Fail(StreamErrFileAccess);
    }
    long lCode = 0;
    if (fFromMemory) {
        const BYTE* pbFrom = nullptr;
        if (m_storage.BytesAt(lFrom, Count, &pbFrom, Result)) {
            m_adapter.Receive(pbFrom, *Result);
        } else {
            lCode = StreamErrNoBuffer;
        }
    } else if (FAILED(m_storage.ReadAt(lFrom, m_adapter.GetData(), Count, Result))) {
        lCode = StreamErrFileAccess;
    }
    if (lCode != 0) return binding.Fail(lCode);
    // Position moves only once the value holds what was read.
    if (FAILED(binding.Finish(*Result))) {
        *Result = 0;
        return RaiseOutOfMemory(CLSID_QuonStream);
    }
    *Result += lFrom - m_lPosition;
    m_lPosition += *Result;
    return S_OK;
}

STDMETHODIMP QuonStream::Write(VARIANT Buffer, LONG Count, LONG* Result)
{
    RETURN_IF_NULL_OUT(Result);
    if (Count < 0) return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);
    if (ISequentialStream* const pSource = StreamOfValue(&Buffer)) {
        const HRESULT hrCopy = WriteFromStream(pSource, Count, Result);
        pSource->Release();
        return hrCopy;
    }

    // Into memory a text is converted straight to its place in the buffer, with no copy first.
    const bool fToMemory = !m_storage.IsFile();
    const HRESULT hr = m_adapter.AttachInput(&Buffer, fToMemory);
    if (FAILED(hr)) return RaiseAttachFailure(hr);
    AdapterBinding binding(m_adapter);

    // 0 writes all of the value's bytes; nothing beyond them is ever read.
    const long cbValue = m_adapter.GetCount();
    if (Count == 0 || Count > cbValue) Count = cbValue;
    // A text at the start gets a BOM first when one is asked for; Result counts it.
    const char* pbBom = nullptr;
    const long cbBom = m_adapter.HoldsText() ? DueByteOrderMark(&pbBom) : 0;
    if (Count > LONG_MAX - cbBom - m_lPosition) return RaiseOutOfMemory(CLSID_QuonStream);

    if (!fToMemory) {
        if (cbBom > 0) {
            long cbWritten = 0;
            if (FAILED(m_storage.WriteAt(m_lPosition, reinterpret_cast<const BYTE*>(pbBom), cbBom, &cbWritten))) {
                return binding.Fail(StreamErrFileAccess);
            }
            m_lPosition += cbBom;
        }
        if (FAILED(m_storage.WriteAt(m_lPosition, m_adapter.GetData(), Count, Result))) {
            return binding.Fail(StreamErrFileAccess);
        }
        m_lPosition += *Result;  // a write past the end lengthens the file
        *Result += cbBom;
        return S_OK;
    }
    // Part of a text is cut from its whole form in the charset.
    if (Count < cbValue && FAILED(m_adapter.PrepareInput())) return RaiseOutOfMemory(CLSID_QuonStream);
    BYTE* pbAt = nullptr;
    if (!m_storage.RoomAt(m_lPosition, cbBom + Count, &pbAt)) return RaiseOutOfMemory(CLSID_QuonStream);
    CopyMemory(pbAt, pbBom, static_cast<size_t>(cbBom));
    m_adapter.CopyInput(pbAt + cbBom, Count);
    m_storage.Filled(m_lPosition, cbBom + Count);
    m_lPosition += cbBom + Count;
    *Result = cbBom + Count;
    return S_OK;
}

HRESULT QuonStream::WriteFromStream(ISequentialStream* pSource, LONG Count, LONG* Result) noexcept
{
    *Result = 0;
    ISequentialStream* const pSelf = static_cast<IStream*>(this);
    // An error object that an earlier call left on the thread must not describe the source's
    // failure: whatever is there after the copy is the source's.
    SetErrorInfo(0, nullptr);
    // The copy would read what it has just written: from itself, or from another stream over
    // the same file.
    if (IsSameObject(pSource, pSelf) || SharesStorageWith(pSource)) {
        return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);
    }
    // Count 0 copies what the source holds past its position now. A source that tells no size
    // is copied until it has no more, which the stream's largest size bounds.
    const ULONGLONG cbMax = Count > 0 ? static_cast<ULONGLONG>(Count) : BytesLeftIn(pSource);
    const CopyOutcome outcome = CopyStreamChunks(pSource, pSelf, cbMax);
    *Result = static_cast<LONG>(outcome.cbWritten);
    switch (outcome.failed) {
    case CopyOutcome::Nothing: return S_OK;
    case CopyOutcome::Source: return RaiseCalleeFailure(CLSID_QuonStream, outcome.hr);
    case CopyOutcome::Target: return RaiseStorageFailure(outcome.hr);
    case CopyOutcome::ScratchSpace: break;
    }
    return RaiseOutOfMemory(CLSID_QuonStream);
}

STDMETHODIMP QuonStream::ReadString(LONG Count, BSTR* Data)
{
    RETURN_IF_NULL_OUT(Data);
    VARIANT var;
    const HRESULT hr = ReadNewValue(this, VT_BSTR, Count, &var);
    // After a failure: null when the value could not be made ready (a refused Count, memory
    // running out), else the empty string; Automation reads null as the empty string too.
    *Data = V_BSTR(&var);
    return hr;
}

STDMETHODIMP QuonStream::ReadBytes(LONG Count, VARIANT* Data)
{
    RETURN_IF_NULL_OUT(Data);
    return ReadNewValue(this, VT_ARRAY | VT_UI1, Count, Data);  // after a failure, 0 elements
}

}  // namespace quon
