#pragma once
// How a stream recognises another QuonStream behind an interface pointer of any origin without
// trusting the object: it asks for a private interface that only a QuonStream answers, with a
// key that is a member of the stream, and takes the answer for a stream only when it is a key of
// this class, told by its vtable, which no other object's code can have.
#include <windows.h>
#include <unknwn.h>

namespace quon {

class QuonStream;

// The identifier of the key's interface; published nowhere.
// {BCE75909-2BB5-45A0-93B1-07388403B977}
constexpr IID kIidStreamKey = {0xbce75909, 0x2bb5, 0x45a0, {0x93, 0xb1, 0x07, 0x38, 0x84, 0x03, 0xb9, 0x77}};

class StreamKey final : public IUnknown {
public:
    explicit StreamKey(QuonStream* pOwner) noexcept : m_pOwner(pOwner) {}
    // A key to pOwner held by another object over it (a clone), which it counts on instead.
    StreamKey(QuonStream* pOwner, IUnknown* pCounted) noexcept : m_pOwner(pOwner), m_pCounted(pCounted) {}
    StreamKey(const StreamKey&) = delete;
    StreamKey& operator=(const StreamKey&) = delete;

    // IUnknown: the owner's, so that the key counts on the stream (and on its outer object), or
    // the object's that holds it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // The QuonStream behind pObject, or null for any other object; no reference is kept.
    static QuonStream* StreamBehind(IUnknown* pObject) noexcept;

private:
    IUnknown* Counted() const noexcept;

    QuonStream* m_pOwner;
    IUnknown* m_pCounted = nullptr;
};

}  // namespace quon
