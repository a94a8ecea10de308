// QuonStream: binding to a file by name (FileName, UniqueName, the file branch of OpenStorage).
#include "stream/quon_stream.h"

#include "platform/hresult.h"

namespace quon {

VARIANT_BOOL QuonStream::OpenFileStorage() noexcept
{
    return VARIANT_FALSE;  // TODO(file binding)
}

STDMETHODIMP QuonStream::get_FileName(BSTR* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = SysAllocStringLen(m_bstrFileName, SysStringLen(m_bstrFileName));
    return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP QuonStream::put_FileName(BSTR)
{
    return E_NOTIMPL;  // TODO(file binding)
}

STDMETHODIMP QuonStream::get_UniqueName(BSTR* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = AnsiToBstr(m_strPath.Get(), m_strPath.Length());
    return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace quon
