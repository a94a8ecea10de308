#pragma once
// An array of plain C values (VARIANT, chars, small structs) on the module heap that reports
// running out of memory instead of throwing. It serves two uses: a fixed-size array whose
// elements are initialised when it is allocated and destroyed when it is released (so an array
// filled only in part can always be given back whole), and a growable array whose storage
// doubles, so a run of appends costs linear time.
#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "memory/automation_alloc.h"
#include "memory/module_heap.h"

namespace quon {

// Elements that need no initialisation and own nothing.
struct PlainElementTraits {
    template <typename T>
    static void Init(T*) noexcept {}
    template <typename T>
    static void Destroy(T*) noexcept {}
};

// Element traits for VARIANT. Copy writes into a destination that holds nothing to release
// (whatever it held is overwritten, not cleared) and leaves it empty when the copy fails.
struct VariantElementTraits {
    static void Init(VARIANT* pvar) noexcept { VariantInit(pvar); }
    static void Destroy(VARIANT* pvar) noexcept { VariantClear(pvar); }
    static HRESULT Copy(VARIANT* pvarDest, const VARIANT* pvarSrc) noexcept
    {
        VariantInit(pvarDest);
        const HRESULT hr = CopyVariant(pvarDest, pvarSrc);
        if (FAILED(hr)) VariantInit(pvarDest);
        return hr;
    }
};

template <typename T, typename Traits = PlainElementTraits>
class HeapArray {
    static_assert(std::is_trivially_copyable<T>::value, "elements are moved as raw bytes");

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
        m_p = static_cast<T*>(pv);
        m_c = cElements;
        m_cCapacity = cElements;
        for (size_t i = 0; i < m_c; ++i) Traits::Init(&m_p[i]);
        return true;
    }

    // Destroys every element and frees the storage.
    void Reset() noexcept
    {
        if (m_p == nullptr) return;
        for (size_t i = 0; i < m_c; ++i) Traits::Destroy(&m_p[i]);
        ModuleHeap::Free(m_p);
        m_p = nullptr;
        m_c = 0;
        m_cCapacity = 0;
    }

    // Appends a copy of item's bytes; false when memory runs out, the array then unchanged.
    bool Append(const T& item) noexcept
    {
        if (m_c == m_cCapacity && !Grow()) return false;
        m_p[m_c++] = item;
        return true;
    }

    // Destroys the elements from index c on; the storage is kept.
    void Truncate(size_t c) noexcept
    {
        while (m_c > c) Traits::Destroy(&m_p[--m_c]);
    }

    bool IsAllocated() const noexcept { return m_p != nullptr; }
    size_t Size() const noexcept { return m_c; }
    T* Data() const noexcept { return m_p; }
    T& operator[](size_t i) const noexcept { return m_p[i]; }

private:
    bool Grow() noexcept
    {
        const size_t cNew = m_cCapacity == 0 ? 16 : m_cCapacity * 2;
        if (cNew < m_cCapacity || cNew > SIZE_MAX / sizeof(T)) return false;
        void* pv = ModuleHeap::Reallocate(m_p, cNew * sizeof(T));
        if (pv == nullptr) return false;
        m_p = static_cast<T*>(pv);
        m_cCapacity = cNew;
        return true;
    }

    T* m_p = nullptr;
    size_t m_c = 0;
    size_t m_cCapacity = 0;
};

using VariantArray = HeapArray<VARIANT, VariantElementTraits>;

}  // namespace quon
