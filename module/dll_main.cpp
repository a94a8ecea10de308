// Entry points of the in-process server.
#include <windows.h>

#include "QuonObjects.h"
#include "platform/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(hInstance);
        return quon::Module::Initialize(hInstance, LIBID_QuonObjects) ? TRUE : FALSE;
    }
    if (dwReason == DLL_PROCESS_DETACH) quon::Module::Terminate();
    return TRUE;
}

STDAPI DllCanUnloadNow() { return quon::Module::LockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID, REFIID, LPVOID* ppv)
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;  // TODO(server module)
}
