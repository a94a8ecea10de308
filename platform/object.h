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

#include "hresult.h"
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
    IUnknown* OwnUnknown() noexcept { return IdentityOf<T>(this); }

private:
    ULONG m_cRef = 0;
};

// T as part of an outer object. T's interfaces pass AddRef, Release and QueryInterface to the
// outer object, which alone decides what the aggregate answers; the outer object owns T through
// T's own non-delegating IUnknown (OwnUnknown), which holds T's reference count.
template <typename T>
class AggregatedObject final : public T {
public:
    // The outer object is not counted: it controls T's lifetime, not the other way round.
    explicit AggregatedObject(IUnknown* pOuter) noexcept : m_pOuter(pOuter), m_inner(this) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return m_pOuter->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pOuter->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pOuter->Release(); }

    IUnknown* OwnUnknown() noexcept { return &m_inner; }

private:
    // The non-delegating IUnknown: IUnknown gives itself and counts on T; T's other interfaces
    // are handed out with a reference on the outer object, as every call through them makes.
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(AggregatedObject* pOwner) noexcept : m_pOwner(pOwner) {}

        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            if (ppv == nullptr) return E_POINTER;
            if (riid == IID_IUnknown) {
                *ppv = static_cast<IUnknown*>(this);
                ++m_cRef;
                return S_OK;
            }
            *ppv = FindInterface<T>(m_pOwner, riid);
            if (*ppv == nullptr) return E_NOINTERFACE;
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
        STDMETHODIMP_(ULONG) Release() override
        {
            const ULONG cRef = --m_cRef;
            if (cRef == 0) delete m_pOwner;
            return cRef;
        }

    private:
        AggregatedObject* m_pOwner;
        ULONG m_cRef = 0;
    };

    IUnknown* m_pOuter;
    InnerUnknown m_inner;
};

namespace detail {

// Queries a new object (reference count 0) through its own IUnknown for riid; a failed query
// destroys it at once. A null object is a failed allocation.
template <typename TObject>
HRESULT QueryNewObject(TObject* pObject, REFIID riid, void** ppv) noexcept
{
    if (pObject == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = pObject->OwnUnknown()->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete pObject;
    return hr;
}

}  // namespace detail

// Creates a plain T and queries it for riid; when the query fails the object is destroyed at
// once and the failure returned.
template <typename T>
HRESULT CreatePlainObject(REFIID riid, void** ppv) noexcept
{
    RETURN_IF_NULL_OUT(ppv);
    *ppv = nullptr;
    return detail::QueryNewObject(new PlainObject<T>(), riid, ppv);
}

// Creates T plain, or aggregated into pOuter when one is given. An aggregate hands out only its
// non-delegating IUnknown, so any other IID with an outer object creates nothing.
template <typename T>
HRESULT CreateObject(IUnknown* pOuter, REFIID riid, void** ppv) noexcept
{
    if (pOuter == nullptr) return CreatePlainObject<T>(riid, ppv);
    RETURN_IF_NULL_OUT(ppv);
    *ppv = nullptr;
    RETURN_HR_IF(CLASS_E_NOAGGREGATION, riid != IID_IUnknown);
    return detail::QueryNewObject(new AggregatedObject<T>(pOuter), riid, ppv);
}

}  // namespace quon
