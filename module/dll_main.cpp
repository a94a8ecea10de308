// Entry points of the in-process server: load and unload, the class objects of the object table
// and the unload test.
#include <windows.h>

#include "QuonObjects.h"
#include "object_table.h"
#include "com/hresult.h"
#include "com/module.h"

namespace quon {
namespace {

// Gives back the module's cached reference on each class object (unload).
void ReleaseClassObjects() noexcept
{
    for (ObjectEntry& entry : g_objectTable) {
        IUnknown* pClassObject = entry.pClassObject.exchange(nullptr);
        if (pClassObject != nullptr) pClassObject->Release();
    }
}

HRESULT CachedClassObject(ObjectEntry& entry, IUnknown** ppClassObject) noexcept
{
    *ppClassObject = entry.pClassObject.load(std::memory_order_acquire);
    if (*ppClassObject != nullptr) return S_OK;
    CRITICAL_SECTION& cs = Module::ClassObjectSection();
    EnterCriticalSection(&cs);
    HRESULT hr = S_OK;
    *ppClassObject = entry.pClassObject.load(std::memory_order_relaxed);
    if (*ppClassObject == nullptr) {
        hr = entry.pfnCreateClassObject(IID_IUnknown, reinterpret_cast<void**>(ppClassObject));
        if (SUCCEEDED(hr)) entry.pClassObject.store(*ppClassObject, std::memory_order_release);
    }
    LeaveCriticalSection(&cs);
    return hr;
}

}  // namespace
}  // namespace quon

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(hInstance);
        if (!quon::Module::Initialize(hInstance, LIBID_QuonObjects)) return FALSE;
        quon::Module::AddShutdownCallback(&quon::ReleaseClassObjects);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        // A non-null reserved argument: the process is exiting rather than unloading us.
        quon::Module::Terminate(pvReserved != nullptr);
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() { return quon::Module::LockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    RETURN_IF_NULL_OUT(ppv);
    *ppv = nullptr;
    for (quon::ObjectEntry& entry : quon::g_objectTable) {
        if (*entry.pclsid != rclsid) continue;
        IUnknown* pClassObject = nullptr;
        RETURN_IF_FAILED(quon::CachedClassObject(entry, &pClassObject));
        return pClassObject->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
