#pragma once
// QuonStreams: an ordered collection of stream references with 1-based positions. Each entry
// holds one counted reference on its stream: Clear and destruction release it, Remove hands it
// to the caller, Item hands out a new one. _NewEnum hands out an enumerator over a snapshot of
// the members, which holds references of its own on the streams and none on the collection.
// Failures are raised with the stream class's identity, so their error objects name the stream
// class as the source.
#include <windows.h>
#include <oleauto.h>

#include "QuonObjects.h"
#include "collection/stream_list.h"
#include "automation/dispatch.h"
#include "memory/heap_array.h"
#include "com/object.h"

namespace quon {

class QuonStreams : public Implements<QuonStreams, Dual<IQuonStreams>, ISupportErrorInfo>,
                    public ObjectRoot {
public:

    QuonStreams() noexcept = default;
    // Releases the members first to last, then gives back the node storage.
    virtual ~QuonStreams();

    // ISupportErrorInfo
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

    // IQuonStreams
    STDMETHODIMP get__NewEnum(IUnknown** pVal) override;
    STDMETHODIMP Item(LONG Index, IQuonStream** pItem) override;
    STDMETHODIMP Add(IQuonStream* pStream) override;
    STDMETHODIMP Remove(LONG Index, IQuonStream** pItem) override;
    STDMETHODIMP Clear() override;
    STDMETHODIMP get_Count(LONG* pVal) override;

    // Blocks of nodes taken so far (tests watch that freed nodes are reused).
    long NodeBlockCount() const noexcept { return m_list.BlockCount(); }

private:
    // S_OK for a position from 1 to Count; otherwise raises StreamErrBadArgument.
    HRESULT CheckPosition(LONG Index) const noexcept;

    // Fills the first slots, in list order, with references on the members (VT_UNKNOWN), at most
    // one per slot; returns how many it filled (fewer when members leave meanwhile).
    size_t HoldMembers(VariantArray& slots) const noexcept;

    StreamList m_list;
    // Entries taken out so far: a change tells that pointers named before a call out may be gone.
    unsigned long m_cRemovals = 0;
};

}  // namespace quon
