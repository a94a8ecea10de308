#pragma once
// The module's creatable classes, in table order (the order of registration too).
#include <windows.h>

#include <atomic>

namespace quon {

struct ObjectEntry {
    const CLSID* pclsid;
    UINT idRegistryScript;  // "REGISTRY" resource holding the class's registrar script
    HRESULT (*pfnCreateClassObject)(REFIID riid, void** ppv) noexcept;
    // Created on the first request under the module's class-object section, then handed out
    // until the module unloads.
    std::atomic<IUnknown*> pClassObject;
};

ObjectEntry* ObjectTableBegin() noexcept;
ObjectEntry* ObjectTableEnd() noexcept;

}  // namespace quon
