#pragma once
// A fixed-size array of plain C elements (VARIANT and the like) on the module heap. Every element
// is initialised when the array is allocated and destroyed when it is released, so an array that
// was filled only in part can always be given back whole.
#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>

#include "module_heap.h"

namespace quon {

// Element traits for VARIANT. Copy writes into a destination that holds nothing to release
// (whatever it held is overwritten, not cleared) and leaves it empty when the copy fails.
struct VariantElementTraits {
    static void Init(VARIANT* pvar) noexcept { VariantInit(pvar); }
    static void Destroy(VARIANT* pvar) noexcept { VariantClear(pvar); }
    static HRESULT Copy(VARIANT* pvarDest, const VARIANT* pvarSrc) noexcept
    {
        VariantInit(pvarDest);
        const HRESULT hr = VariantCopy(pvarDest, const_cast<VARIANT*>(pvarSrc));
        if (FAILED(hr)) VariantInit(pvarDest);
        return hr;
    }
};

template <typename T, typename Traits>
class HeapArray {
public:
    HeapArray() noexcept = default;
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    ~HeapArray() { Reset(); }

    // Replaces the array by one of cElements initialised elements. An array of 0 elements is
    // still an array, told apart from none. False when the memory cannot be had; nothing is
    // held then.
    bool Allocate(size_t cElements) noexcept
    {
        Reset();
        if (cElements > SIZE_MAX / sizeof(T)) return false;
        void* pv = ModuleHeap::Allocate(cElements != 0 ? cElements * sizeof(T) : 1);
        if (pv == nullptr) return false;
        m_pElements = static_cast<T*>(pv);
        m_cElements = cElements;
        for (size_t i = 0; i < m_cElements; ++i) Traits::Init(&m_pElements[i]);
        return true;
    }

    // Destroys every element and frees the array.
    void Reset() noexcept
    {
        if (m_pElements == nullptr) return;
        for (size_t i = 0; i < m_cElements; ++i) Traits::Destroy(&m_pElements[i]);
        ModuleHeap::Free(m_pElements);
        m_pElements = nullptr;
        m_cElements = 0;
    }

    bool IsAllocated() const noexcept { return m_pElements != nullptr; }
    T* Data() const noexcept { return m_pElements; }
    size_t Size() const noexcept { return m_cElements; }
    T& operator[](size_t i) const noexcept { return m_pElements[i]; }

private:
    T* m_pElements = nullptr;
    size_t m_cElements = 0;
};

using VariantArray = HeapArray<VARIANT, VariantElementTraits>;

}  // namespace quon
