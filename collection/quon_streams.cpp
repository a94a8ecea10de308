// QuonStreams: the members' operations and the snapshot behind _NewEnum.
#include "collection/quon_streams.h"

#include <wrl/client.h>

#include "errors/stream_error.h"
#include "platform/enum_variant.h"
#include "platform/heap_array.h"
#include "platform/hresult.h"

namespace quon {

QuonStreams::~QuonStreams()
{
    Clear();
}

STDMETHODIMP QuonStreams::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_IQuonStreams ? S_OK : S_FALSE;
}

HRESULT QuonStreams::CheckPosition(LONG Index) const noexcept
{
    if (Index < 1 || Index > m_list.Count()) {
        return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);
    }
    return S_OK;
}

STDMETHODIMP QuonStreams::get_Count(LONG* pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = m_list.Count();
    return S_OK;
}

STDMETHODIMP QuonStreams::Item(LONG Index, IQuonStream** pItem)
{
    RETURN_IF_NULL_OUT(pItem);
    RETURN_IF_FAILED(CheckPosition(Index));
    IQuonStream* pStream = m_list.At(Index);
    pStream->AddRef();
    *pItem = pStream;
    return S_OK;
}

STDMETHODIMP QuonStreams::Add(IQuonStream* pStream)
{
    // Every entry must be a stream that can be handed out, released and queried.
    if (pStream == nullptr) return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);
    Microsoft::WRL::ComPtr<IQuonStream> pReference(pStream);
    if (!m_list.Append(pStream)) return RaiseOutOfMemory(CLSID_QuonStream);
    pReference.Detach();  // the entry owns it now
    return S_OK;
}

STDMETHODIMP QuonStreams::Remove(LONG Index, IQuonStream** pItem)
{
    RETURN_IF_NULL_OUT(pItem);
    RETURN_IF_FAILED(CheckPosition(Index));
    // The entry's reference passes to the caller.
    *pItem = m_list.RemoveAt(Index);
    return S_OK;
}

STDMETHODIMP QuonStreams::Clear()
{
    // First to last, each stream released right after its entry has left the list.
    while (m_list.Count() > 0) m_list.RemoveAt(1)->Release();
    return S_OK;
}

STDMETHODIMP QuonStreams::get__NewEnum(IUnknown** pVal)
{
    RETURN_IF_NULL_OUT(pVal);
    *pVal = nullptr;
    // The snapshot: one VT_DISPATCH per entry, in list order. A member that does not answer
    // IDispatch leaves a null one. The temporary array gives back its references on every path;
    // the enumerator keeps copies of its own.
    VariantArray snapshot;
    if (!snapshot.Allocate(static_cast<size_t>(m_list.Count()))) {
        return RaiseOutOfMemory(CLSID_QuonStream);
    }
    size_t i = 0;
    m_list.ForEach([&snapshot, &i](IQuonStream* pStream) {
        VARIANT& var = snapshot[i++];
        V_VT(&var) = VT_DISPATCH;
        pStream->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&V_DISPATCH(&var)));
    });
    const HRESULT hr = EnumVariant::CreateCopy(snapshot.Data(), static_cast<ULONG>(snapshot.Size()),
                                               IID_IUnknown, reinterpret_cast<void**>(pVal));
    return RaiseFailure(CLSID_QuonStream, hr);
}

}  // namespace quon
