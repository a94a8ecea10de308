#pragma once
// Object root and creators. An object class T derives from its interfaces and from ObjectRoot,
// names its interfaces in `using Interfaces = InterfaceList<...>`, and leaves IUnknown to the
// final wrapper that creates it: PlainObject<T> (its own reference count) or AggregatedObject<T>
// (IUnknown delegated to an outer object, with a non-delegating IUnknown of its own).
// QueryInterface is generated from the interface list: IUnknown is the first interface,
// IDispatch the first one that derives from IDispatch.
#include <windows.h>
#include <unknwn.h>
#include <oaidl.h>

#include <new>
#include <type_traits>
#include <utility>

#include "module.h"
#include "module_heap.h"

namespace quon {

template <typename... Interfaces>
struct InterfaceList {};

// Every COM object of the module: heap memory from the module heap and one module lock from
// construction to destruction.
class ObjectRoot : public HeapAllocated, private ModuleLockHolder {};

namespace detail {

template <typename T, typename I>
void* CastIfIid(T* self, REFIID riid) noexcept
{
    return riid == __uuidof(I) ? static_cast<void*>(static_cast<I*>(self)) : nullptr;
}

template <typename T, typename I>
void* CastIfDispatch(T* self) noexcept
{
    if constexpr (std::is_base_of_v<IDispatch, I>) {
        return static_cast<IDispatch*>(static_cast<I*>(self));
    } else {
        (void)self;
        return nullptr;
    }
}

template <typename T, typename List>
struct InterfaceFinder;

template <typename T, typename First, typename... Rest>
struct InterfaceFinder<T, InterfaceList<First, Rest...>> {
    static void* Find(T* self, REFIID riid) noexcept
    {
        if (riid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<First*>(self));
        void* pv = CastIfIid<T, First>(self, riid);
        ((pv = pv != nullptr ? pv : CastIfIid<T, Rest>(self, riid)), ...);
        if (pv == nullptr && riid == IID_IDispatch) {
            pv = CastIfDispatch<T, First>(self);
            ((pv = pv != nullptr ? pv : CastIfDispatch<T, Rest>(self)), ...);
        }
        return pv;
    }
};

}  // namespace detail

// The interface of T for riid, without a reference taken; null when T does not answer it.
template <typename T>
void* FindInterface(T* self, REFIID riid) noexcept
{
    return detail::InterfaceFinder<T, typename T::Interfaces>::Find(self, riid);
}

// T's own IUnknown (its first interface).
template <typename T>
IUnknown* IdentityOf(T* self) noexcept
{
    return static_cast<IUnknown*>(FindInterface(self, IID_IUnknown));
}

// A stand-alone object with its own (apartment, non-atomic) reference count.
template <typename T>
class PlainObject final : public T {
public:
    using T::T;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = FindInterface<T>(this, riid);
        if (*ppv == nullptr) return E_NOINTERFACE;
        ++m_cRef;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG cRef = --m_cRef;
        if (cRef == 0) delete this;
        return cRef;
    }

    ULONG RefCount() const noexcept { return m_cRef; }

private:
    ULONG m_cRef = 0;
};

// Creates a plain T and queries it for riid; when the query fails the object is destroyed at
// once and the failure returned.
template <typename T>
HRESULT CreatePlainObject(REFIID riid, void** ppv) noexcept
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    auto* pObject = new PlainObject<T>();
    if (pObject == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = pObject->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete pObject;
    return hr;
}

}  // namespace quon
