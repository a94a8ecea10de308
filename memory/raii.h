#pragma once
// Owners for the platform's resources, so that every path out of an operation gives back what
// it took. One template shape (UniqueResource) serves every handle-like resource; VARIANT and the
// SAFEARRAY data lock have owners of their own because they are not single handles.
#include <windows.h>
#include <oleauto.h>

#include "module_heap.h"

namespace quon {

template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Type value) noexcept : m_value(value) {}
    UniqueResource(UniqueResource&& other) noexcept : m_value(other.Release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { Reset(); }

    Type Get() const noexcept { return m_value; }
    bool IsValid() const noexcept { return m_value != Traits::Empty(); }
    explicit operator bool() const noexcept { return IsValid(); }

    // Gives up ownership without releasing.
    Type Release() noexcept
    {
        Type value = m_value;
        m_value = Traits::Empty();
        return value;
    }

    void Reset(Type value = Traits::Empty()) noexcept
    {
        Type old = m_value;
        m_value = value;
        if (old != Traits::Empty()) Traits::Close(old);
    }

    // Releases what is held and returns the slot for an out-parameter.
    Type* Put() noexcept
    {
        Reset();
        return &m_value;
    }

private:
    Type m_value = Traits::Empty();
};

struct BstrTraits {
    using Type = BSTR;
    static Type Empty() noexcept { return nullptr; }
    static void Close(Type value) noexcept { SysFreeString(value); }
};

struct FileHandleTraits {
    using Type = HANDLE;
    static Type Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type value) noexcept { CloseHandle(value); }
};

struct ModuleHandleTraits {
    using Type = HMODULE;
    static Type Empty() noexcept { return nullptr; }
    static void Close(Type value) noexcept { FreeLibrary(value); }
};

struct HeapBlockTraits {
    using Type = void*;
    static Type Empty() noexcept { return nullptr; }
    static void Close(Type value) noexcept { ModuleHeap::Free(value); }
};

struct SafeArrayTraits {
    using Type = SAFEARRAY*;
    static Type Empty() noexcept { return nullptr; }
    static void Close(Type value) noexcept { SafeArrayDestroy(value); }
};

// An interface pointer holding one reference.
template <typename Interface>
struct InterfaceTraits {
    using Type = Interface*;
    static Type Empty() noexcept { return nullptr; }
    static void Close(Type value) noexcept { value->Release(); }
};

using UniqueBstr = UniqueResource<BstrTraits>;
using UniqueFile = UniqueResource<FileHandleTraits>;
using UniqueModule = UniqueResource<ModuleHandleTraits>;
using UniqueHeapBlock = UniqueResource<HeapBlockTraits>;
using UniqueSafeArray = UniqueResource<SafeArrayTraits>;
template <typename Interface>
using UniqueInterface = UniqueResource<InterfaceTraits<Interface>>;

// A VARIANT that is cleared when it goes out of scope.
class UniqueVariant {
public:
    // Empty and left empty without calling the runtime: the dispatch layer keeps a few of these
    // on every call, and most of them never receive a value.
    UniqueVariant() noexcept { V_VT(&m_var) = VT_EMPTY; }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    ~UniqueVariant()
    {
        if (V_VT(&m_var) != VT_EMPTY) VariantClear(&m_var);
    }

    VARIANT* Get() noexcept { return &m_var; }
    const VARIANT* Get() const noexcept { return &m_var; }
    VARIANT* operator->() noexcept { return &m_var; }

    // Clears the value and returns it for an out-parameter.
    VARIANT* Put() noexcept
    {
        VariantClear(&m_var);
        return &m_var;
    }

    // Moves the value to the caller's VARIANT (which must hold nothing to release).
    void Detach(VARIANT* pvarOut) noexcept
    {
        *pvarOut = m_var;
        VariantInit(&m_var);
    }

private:
    VARIANT m_var;
};

// SafeArrayAccessData for the owner's scope.
class SafeArrayDataLock {
public:
    SafeArrayDataLock() noexcept = default;
    SafeArrayDataLock(const SafeArrayDataLock&) = delete;
    SafeArrayDataLock& operator=(const SafeArrayDataLock&) = delete;
    ~SafeArrayDataLock() { Unlock(); }

    HRESULT Lock(SAFEARRAY* psa) noexcept
    {
        Unlock();
        void* pvData = nullptr;
        const HRESULT hr = SafeArrayAccessData(psa, &pvData);
        if (SUCCEEDED(hr)) {
            m_psa = psa;
            m_pvData = pvData;
        }
        return hr;
    }

    void Unlock() noexcept
    {
        if (m_psa != nullptr) SafeArrayUnaccessData(m_psa);
        m_psa = nullptr;
        m_pvData = nullptr;
    }

    void* Data() const noexcept { return m_pvData; }

private:
    SAFEARRAY* m_psa = nullptr;
    void* m_pvData = nullptr;
};

}  // namespace quon
