#pragma once
// The module's creatable classes, in table order: class identity, registration script, the
// creator of the class object and the class object cached once made.
#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace quon {

struct ObjectEntry {
    const CLSID* pclsid;
    UINT idRegistrationScript;  // resource of type "REGISTRY"
    HRESULT (*pfnCreateClassObject)(REFIID riid, void** ppv) noexcept;
    // Created on the first request under the module's class-object section, then handed out
    // until the module unloads.
    std::atomic<IUnknown*> pClassObject;
};

extern ObjectEntry g_objectTable[2];

}  // namespace quon
