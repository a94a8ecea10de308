#pragma once
// Class objects: one per creatable class, answering IUnknown and IClassFactory only. The module
// keeps one reference on each class object it hands out (its cache); while any client holds a
// further reference the class object counts as one lock on the module.
#include <windows.h>
#include <unknwn.h>

#include "memory/module_heap.h"
#include "com/object.h"

namespace quon {

// Reference counting, the client-lock rule and LockServer, shared by every class object.
class ClassObjectBase : public Implements<ClassObjectBase, IClassFactory>, public HeapAllocated {
public:
    ClassObjectBase(const ClassObjectBase&) = delete;
    ClassObjectBase& operator=(const ClassObjectBase&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    IUnknown* OwnUnknown() noexcept { return this; }

protected:
    ClassObjectBase() noexcept;
    virtual ~ClassObjectBase();

private:
    // Changed with interlocked operations under m_cs, so that the lock taken at the step from
    // one reference to two and dropped at the step back cannot interleave with another thread's.
    volatile LONG m_cRef = 0;
    CRITICAL_SECTION m_cs;
};

// The class object of T: creates T plain, or aggregated when an outer object is given.
template <typename T>
class ClassFactory final : public ClassObjectBase {
public:
    // Creates a class object and queries it for riid (the module asks for IUnknown and caches
    // the result).
    static HRESULT Create(REFIID riid, void** ppv) noexcept
    {
        RETURN_IF_NULL_OUT(ppv);
        *ppv = nullptr;
        return detail::QueryNewObject(new ClassFactory(), riid, ppv);
    }

    STDMETHODIMP CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override
    {
        return CreateObject<T>(pOuter, riid, ppv);
    }

private:
    ClassFactory() noexcept = default;
};

}  // namespace quon
