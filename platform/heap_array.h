#pragma once
// A growable array of plain values on the module heap. Appending reports running out of memory
// instead of throwing; the storage doubles, so a run of appends costs linear time.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "module_heap.h"

namespace quon {

template <typename T>
class HeapArray {
    static_assert(std::is_trivially_copyable<T>::value, "elements are moved as raw bytes");

public:
    HeapArray() noexcept = default;
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    ~HeapArray() { ModuleHeap::Free(m_p); }

    size_t Size() const noexcept { return m_c; }
    T* Data() noexcept { return m_p; }
    const T* Data() const noexcept { return m_p; }
    T& operator[](size_t i) noexcept { return m_p[i]; }
    const T& operator[](size_t i) const noexcept { return m_p[i]; }

    // False when memory runs out; the array is then unchanged.
    bool Append(const T& item) noexcept
    {
        if (m_c == m_cCapacity && !Grow()) return false;
        m_p[m_c++] = item;
        return true;
    }

    // Drops the elements from index c on; the storage is kept.
    void Truncate(size_t c) noexcept
    {
        if (c < m_c) m_c = c;
    }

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

}  // namespace quon
