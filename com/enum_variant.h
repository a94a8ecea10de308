#pragma once
// An enumerator over an array of elements, for the IEnumXxx interfaces shaped like IEnumVARIANT
// (Next, Skip, Reset, Clone). It works in one of two modes:
//   copy mode (the owner): it copies the elements it is given and owns the copies;
//   shared mode (a clone): it refers to the owner's array, owns nothing, and holds a reference
//   on the owner, so the array outlives every clone.
// Clones of clones all refer to the one owner. Every live enumerator holds a module lock, and its
// IUnknown is the enumeration interface itself. An enumerator that holds no array (one that was
// never given elements) fails Next with E_FAIL; that is distinct from an empty array.
#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include "com/hresult.h"
#include "memory/heap_array.h"
#include "com/object.h"

namespace quon {

template <typename IEnum, typename T, typename Traits>
class ArrayEnumerator : public Implements<ArrayEnumerator<IEnum, T, Traits>, IEnum>,
                        public ObjectRoot {
public:
    using Object = PlainObject<ArrayEnumerator>;

    // Creates an owner over copies of the cElements elements at pElements and queries it for
    // riid. When the copies cannot be made no enumerator is handed out: *ppv is null and the
    // failure (E_OUTOFMEMORY, or the copy's own) is returned.
    static HRESULT CreateCopy(const T* pElements, ULONG cElements, REFIID riid, void** ppv) noexcept
    {
        RETURN_IF_NULL_OUT(ppv);
        *ppv = nullptr;
        ArrayEnumerator* pEnum = new Object();
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, pEnum);
        Microsoft::WRL::ComPtr<IEnum> pHold(pEnum);
        RETURN_IF_FAILED(pEnum->CopyElements(pElements, cElements));
        return pHold->QueryInterface(riid, ppv);
    }

    // Copies up to celt elements from the position into rgelt, which receives them as
    // out-values (nothing in it is released). The number fetched may be left out only when one
    // element is asked for. S_FALSE when fewer than celt were left.
    STDMETHODIMP Next(ULONG celt, T* rgelt, ULONG* pceltFetched) override
    {
        RETURN_HR_IF(E_POINTER, rgelt == nullptr || (celt != 1 && pceltFetched == nullptr));
        RETURN_HR_IF(E_FAIL, m_pElements == nullptr);
        const ULONG cLeft = m_cElements - m_iPosition;
        const ULONG cFetch = celt < cLeft ? celt : cLeft;
        if (pceltFetched != nullptr) *pceltFetched = cFetch;
        // The elements are claimed before the first copy: a copy adds a reference, a call out
        // that may come back here (Next, Skip, Reset) and must find the position past them.
        const ULONG iFirst = m_iPosition;
        m_iPosition += cFetch;
        for (ULONG i = 0; i < cFetch; ++i) {
            const HRESULT hr = Traits::Copy(&rgelt[i], &m_pElements[iFirst + i]);
            if (FAILED(hr)) {
                // The position stays past the elements copied; then this call's copies go.
                m_iPosition = iFirst + i;
                if (pceltFetched != nullptr) *pceltFetched = 0;
                for (ULONG j = 0; j < i; ++j) Traits::Destroy(&rgelt[j]);
                return hr;
            }
        }
        return celt > cLeft ? S_FALSE : S_OK;
    }

    // S_FALSE, with the position at the end, when fewer than celt elements were left.
    STDMETHODIMP Skip(ULONG celt) override
    {
        const ULONG cLeft = m_cElements - m_iPosition;
        if (celt > cLeft) {
            m_iPosition = m_cElements;
            return S_FALSE;
        }
        m_iPosition += celt;
        return S_OK;
    }

    STDMETHODIMP Reset() override
    {
        m_iPosition = 0;
        return S_OK;
    }

    // A new enumerator over the same array at the same position; no element is copied.
    STDMETHODIMP Clone(IEnum** ppEnum) override
    {
        RETURN_IF_NULL_OUT(ppEnum);
        *ppEnum = nullptr;
        ArrayEnumerator* pClone = new Object();
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, pClone);
        Microsoft::WRL::ComPtr<IEnum> pHold(pClone);
        IUnknown* pOwner = m_pOwner ? m_pOwner.Get() : static_cast<IEnum*>(this);
        pClone->m_pOwner = pOwner;
        pClone->m_pElements = m_pElements;
        pClone->m_cElements = m_cElements;
        pClone->m_iPosition = m_iPosition;
        *ppEnum = pHold.Detach();
        return S_OK;
    }

    bool HoldsArray() const noexcept { return m_pElements != nullptr; }
    ULONG Position() const noexcept { return m_iPosition; }

private:
    HRESULT CopyElements(const T* pElements, ULONG cElements) noexcept
    {
        RETURN_HR_IF(E_OUTOFMEMORY, !m_copies.Allocate(cElements));
        for (ULONG i = 0; i < cElements; ++i) {
            const HRESULT hr = Traits::Copy(&m_copies[i], &pElements[i]);
            if (FAILED(hr)) {
                m_copies.Reset();
                return hr;
            }
        }
        m_pElements = m_copies.Data();
        m_cElements = cElements;
        m_iPosition = 0;
        return S_OK;
    }

    // Members go in reverse order: the elements are given back before the owner is released.
    Microsoft::WRL::ComPtr<IUnknown> m_pOwner;  // shared mode: the enumerator owning the array
    HeapArray<T, Traits> m_copies;              // copy mode: the elements, owned
    const T* m_pElements = nullptr;             // null while holding no array
    ULONG m_cElements = 0;
    ULONG m_iPosition = 0;                      // next element to hand out, 0 to m_cElements
};

// The enumerator that automation collections hand out from _NewEnum.
using EnumVariant = ArrayEnumerator<IEnumVARIANT, VARIANT, VariantElementTraits>;

}  // namespace quon
