// QuonStream: the data operations Read, Write, ReadString and ReadBytes.
#include "stream/quon_stream.h"

namespace quon {

STDMETHODIMP QuonStream::Read(VARIANT*, LONG, LONG*) { return E_NOTIMPL; }       // TODO(data)
STDMETHODIMP QuonStream::Write(VARIANT, LONG, LONG*) { return E_NOTIMPL; }       // TODO(data)
STDMETHODIMP QuonStream::ReadString(LONG, BSTR*) { return E_NOTIMPL; }           // TODO(data)
STDMETHODIMP QuonStream::ReadBytes(LONG, VARIANT*) { return E_NOTIMPL; }         // TODO(data)

}  // namespace quon
