#include "stream/stream_key.h"

#include "stream/quon_stream.h"

namespace quon {
namespace {

// A key's vtable, read from a key of this class.
const void* VtableOf(const void* pInterface) noexcept
{
    return *static_cast<const void* const*>(pInterface);
}

}  // namespace

IUnknown* StreamKey::Counted() const noexcept
{
    if (m_pCounted != nullptr) return m_pCounted;
    return static_cast<IStream*>(m_pOwner);
}

STDMETHODIMP StreamKey::QueryInterface(REFIID riid, void** ppv)
{
    return Counted()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) StreamKey::AddRef()
{
    return Counted()->AddRef();
}

STDMETHODIMP_(ULONG) StreamKey::Release()
{
    return Counted()->Release();
}

QuonStream* StreamKey::StreamBehind(IUnknown* pObject) noexcept
{
    if (pObject == nullptr) return nullptr;
    void* pv = nullptr;
    if (FAILED(pObject->QueryInterface(kIidStreamKey, &pv)) || pv == nullptr) return nullptr;
    auto* const pAnswer = static_cast<IUnknown*>(pv);
    // Any object may answer the identifier; only a key of this class has this vtable.
    const StreamKey probe(nullptr);
    QuonStream* const pStream =
        VtableOf(pAnswer) == VtableOf(&probe) ? static_cast<StreamKey*>(pAnswer)->m_pOwner : nullptr;
    // The caller's own reference keeps the stream alive once this one is given back.
    pAnswer->Release();
    return pStream;
}

}  // namespace quon
