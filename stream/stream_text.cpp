// QuonStream: the text members of IQuonStream2 (the text settings, EOS, the reads and writes of
// text and lines).
#include "stream/quon_stream.h"

#include "errors/stream_error.h"
#include "com/hresult.h"

namespace quon {

// filled in by the text members' change
STDMETHODIMP QuonStream::get_Charset(BSTR* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = nullptr;
    return E_NOTIMPL;
}

// filled in by the text members' change
STDMETHODIMP QuonStream::put_Charset(BSTR)
{
    return E_NOTIMPL;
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

// filled in by the text members' change
STDMETHODIMP QuonStream::ReadText(LONG, BSTR* Text)
{
    RETURN_IF_NULL_OUT(Text);
    *Text = nullptr;
    return E_NOTIMPL;
}

// filled in by the text members' change
STDMETHODIMP QuonStream::WriteText(BSTR, LONG, LONG* Result)
{
    RETURN_IF_NULL_OUT(Result);
    *Result = 0;
    return E_NOTIMPL;
}

// filled in by the text members' change
STDMETHODIMP QuonStream::ReadLine(BSTR* Text)
{
    RETURN_IF_NULL_OUT(Text);
    *Text = nullptr;
    return E_NOTIMPL;
}

// filled in by the text members' change
STDMETHODIMP QuonStream::SkipLine()
{
    return E_NOTIMPL;
}

// filled in by the text members' change
STDMETHODIMP QuonStream::WriteLine(BSTR, LONG* Result)
{
    RETURN_IF_NULL_OUT(Result);
    *Result = 0;
    return E_NOTIMPL;
}

}  // namespace quon
