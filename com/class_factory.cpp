/*
 * Counts references on class objects and turns the step between one and two into a module lock or
 * unlock. The count starts at zero, so the first successful query brings it to one, and a class
 * object held by that reference alone does not keep the DLL loaded.
 */
#include "com/class_factory.h"

#include "com/hresult.h"
#include "com/module.h"

namespace quon {

ClassObjectBase::ClassObjectBase() noexcept { InitializeCriticalSection(&m_cs); }

ClassObjectBase::~ClassObjectBase() { DeleteCriticalSection(&m_cs); }

STDMETHODIMP ClassObjectBase::QueryInterface(REFIID riid, void** ppv)
{
    RETURN_IF_NULL_OUT(ppv);
    *ppv = nullptr;
    *ppv = ListedInterface(riid);
    RETURN_HR_IF(E_NOINTERFACE, *ppv == nullptr);
    AddRef();
    return S_OK;
}

// The first reference is the module's cached one; the second is the first held by a client.
STDMETHODIMP_(ULONG) ClassObjectBase::AddRef()
{
    EnterCriticalSection(&m_cs);
    const LONG cRef = InterlockedIncrement(&m_cRef);
    if (cRef == 2) Module::Lock();
    LeaveCriticalSection(&m_cs);
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP_(ULONG) ClassObjectBase::Release()
{
    EnterCriticalSection(&m_cs);
    const LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 1) Module::Unlock();
    LeaveCriticalSection(&m_cs);
    // The critical section is a member that the destructor deletes, so it has to be left before
    // this point.
    if (cRef == 0) delete this;
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP ClassObjectBase::LockServer(BOOL fLock)
{
    if (fLock) {
        Module::Lock();
    } else {
        Module::Unlock();
    }
    return S_OK;
}

}  // namespace quon
