// QuonStreams: the members' operations and the snapshot behind _NewEnum.
#include "collection/quon_streams.h"

#include <wrl/client.h>

#include "errors/stream_error.h"
#include "com/enum_variant.h"
#include "memory/heap_array.h"
#include "com/hresult.h"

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
    ++m_cRemovals;
    return S_OK;
}

STDMETHODIMP QuonStreams::Clear()
{
    // First to last, each stream released right after its entry has left the list: its final
    // release may call back and finds a collection without it.
    while (m_list.Count() > 0) {
        IQuonStream* pStream = m_list.RemoveAt(1);
        ++m_cRemovals;
        pStream->Release();
    }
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
    // Every call on a member (AddRef, QueryInterface, Release) may call back and change the
    // collection, so the references come first and the queries after, over the array alone.
    const size_t cHeld = HoldMembers(snapshot);
    for (size_t i = 0; i < cHeld; ++i) {
        VARIANT& var = snapshot[i];
        IUnknown* const pMember = V_UNKNOWN(&var);
        IDispatch* pDispatch = nullptr;
        if (FAILED(pMember->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&pDispatch)))) {
            pDispatch = nullptr;
        }
        V_VT(&var) = VT_DISPATCH;
        V_DISPATCH(&var) = pDispatch;
        pMember->Release();  // the reference that kept it while it was queried
    }
    const HRESULT hr = EnumVariant::CreateCopy(snapshot.Data(), static_cast<ULONG>(cHeld),
                                               IID_IUnknown, reinterpret_cast<void**>(pVal));
    return RaiseFailure(CLSID_QuonStream, hr);
}

size_t QuonStreams::HoldMembers(VariantArray& slots) const noexcept
{
    // Pointers are written by walks that call nothing outside the collection, so the walk never
    // sees the list change; each is then made a reference (VT_UNKNOWN). An AddRef that removes
    // entries may have released the members named after it: those names are dropped and taken
    // again, from the position after the last one held, in the collection as it then stands.
    // Every slot is filled at most once, so there are at most as many AddRefs as slots.
    const size_t cSlots = slots.Size();
    size_t cHeld = 0;
    while (cHeld < cSlots) {
        size_t iEntry = 0;
        size_t cNamed = cHeld;
        m_list.ForEach([&](IQuonStream* pStream) {
            if (iEntry++ >= cHeld && cNamed < cSlots) V_UNKNOWN(&slots[cNamed++]) = pStream;
        });
        if (cNamed == cHeld) break;  // no more members
        const unsigned long cRemovals = m_cRemovals;
        while (cHeld < cNamed && cRemovals == m_cRemovals) {
            VARIANT& var = slots[cHeld++];
            V_UNKNOWN(&var)->AddRef();
            V_VT(&var) = VT_UNKNOWN;
        }
        for (size_t i = cHeld; i < cNamed; ++i) V_UNKNOWN(&slots[i]) = nullptr;
    }
    return cHeld;
}

}  // namespace quon
