#pragma once
// Object root and creators. An object class T lists its interfaces once, in its base
// `Implements<T, Entries...>`, which derives from each of them and generates QueryInterface from
// the same list; T also derives from ObjectRoot and leaves IUnknown to the final wrapper that
// creates it: PlainObject<T> (its own reference count) or AggregatedObject<T> (IUnknown delegated
// to an outer object, with a non-delegating IUnknown of its own).
// An entry is an interface I, `Dual<I, Bases...>` (a dual interface, implemented by
// DispatchImpl<I>, also answered for the dual interfaces it derives from, whose IDispatch is
// I's) or `Extending<I, Bases...>` (I, also answered for the interfaces it derives from).
// IUnknown is the first entry, IDispatch the first entry that derives from IDispatch.
#include <windows.h>
#include <unknwn.h>
#include <oaidl.h>

#include <new>
#include <type_traits>
#include <utility>

#include "com/hresult.h"
#include "com/module.h"
#include "memory/module_heap.h"

namespace quon {

template <typename... Interfaces>
struct InterfaceList {};

template <typename I>
class DispatchImpl;

// A dual interface: the object derives from DispatchImpl<I>, which implements IDispatch over I.
// Bases are the dual interfaces I derives from: one vtable serves them all, so a client that
// holds one of them late-binds to every member of I.
template <typename I, typename... Bases>
struct Dual {};

// An interface that derives from others (IStream from ISequentialStream): the object derives
// from I and answers I and each of Bases through it.
template <typename I, typename... Bases>
struct Extending {};

// What one entry of an interface list makes: the base class the object derives from, and the
// interfaces it answers through that base.
template <typename Entry>
struct InterfaceEntry {
    using Base = Entry;
    using Answers = InterfaceList<Entry>;
};

template <typename I, typename... Bases>
struct InterfaceEntry<Dual<I, Bases...>> {
    static_assert((std::is_base_of_v<Bases, I> && ...), "a dual interface's bases are its own");
    using Base = DispatchImpl<I>;
    using Answers = InterfaceList<I, Bases...>;
};

template <typename I, typename... Bases>
struct InterfaceEntry<Extending<I, Bases...>> {
    using Base = I;
    using Answers = InterfaceList<I, Bases...>;
};

// Every COM object of the module: heap memory from the module heap and one module lock from
// construction to destruction.
class ObjectRoot : public HeapAllocated, private ModuleLockHolder {};

namespace detail {

template <typename Base, typename List>
struct AnsweredThrough;

template <typename Base, typename... Is>
struct AnsweredThrough<Base, InterfaceList<Is...>> {
    static void* Find(Base* pBase, REFIID riid) noexcept
    {
        void* pv = nullptr;
        ((pv = pv == nullptr && riid == __uuidof(Is) ? static_cast<Is*>(pBase) : pv), ...);
        return pv;
    }
};

template <typename Base>
void* AsDispatch(Base* pBase) noexcept
{
    if constexpr (std::is_base_of_v<IDispatch, Base>) {
        return static_cast<IDispatch*>(pBase);
    } else {
        (void)pBase;
        return nullptr;
    }
}

template <typename First, typename... Rest>
struct FirstOf {
    using Type = First;
};

}  // namespace detail

// The base of an object class T that answers the interfaces of Entries: T derives from each
// entry's base class through it, and its QueryInterface answers exactly the listed interfaces.
// The same base listed twice does not compile.
template <typename T, typename... Entries>
class Implements : public InterfaceEntry<Entries>::Base... {
public:
    static_assert(sizeof...(Entries) > 0, "an object answers at least one interface");

    // The interface for riid, without a reference taken; null when the object does not answer it.
    void* ListedInterface(REFIID riid) noexcept
    {
        static_assert(std::is_base_of_v<Implements, T>, "T derives from Implements<T, ...>");
        using First = typename InterfaceEntry<typename detail::FirstOf<Entries...>::Type>::Base;
        if (riid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<First*>(this));
        void* pv = nullptr;
        ((pv = pv != nullptr ? pv : Through<Entries>(riid)), ...);
        if (pv == nullptr && riid == IID_IDispatch) {
            ((pv = pv != nullptr ? pv : detail::AsDispatch(BaseOf<Entries>())), ...);
        }
        return pv;
    }

private:
    template <typename Entry>
    typename InterfaceEntry<Entry>::Base* BaseOf() noexcept
    {
        return static_cast<typename InterfaceEntry<Entry>::Base*>(this);
    }
    template <typename Entry>
    void* Through(REFIID riid) noexcept
    {
        using Entered = InterfaceEntry<Entry>;
        return detail::AnsweredThrough<typename Entered::Base, typename Entered::Answers>::Find(
            BaseOf<Entry>(), riid);
    }
};

// The interface of T for riid, without a reference taken; null when T does not answer it.
template <typename T>
void* FindInterface(T* self, REFIID riid) noexcept
{
    return self->ListedInterface(riid);
}

// T's own IUnknown (its first interface).
template <typename T>
IUnknown* IdentityOf(T* self) noexcept
{
    return static_cast<IUnknown*>(FindInterface(self, IID_IUnknown));
}

// True when both pointers reach the same COM object (the same IUnknown identity). A pointer whose
// object does not answer IUnknown counts as another object.
inline bool IsSameObject(IUnknown* pFirst, IUnknown* pSecond) noexcept
{
    if (pFirst == nullptr || pSecond == nullptr) return pFirst == pSecond;
    IUnknown* pIdentity1 = nullptr;
    IUnknown* pIdentity2 = nullptr;
    const bool fBoth = SUCCEEDED(pFirst->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity1))) &&
                       SUCCEEDED(pSecond->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity2)));
    const bool fSame = fBoth && pIdentity1 != nullptr && pIdentity1 == pIdentity2;
    if (pIdentity1 != nullptr) pIdentity1->Release();
    if (pIdentity2 != nullptr) pIdentity2->Release();
    return fSame;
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
