#pragma once
// Fixture for the tests that load the built QuonObjects.dll by path: an apartment, the module
// and its entry points, its class objects, and its self-registration in the prefix. At the end
// of every test the module must be unloadable (DllCanUnloadNow S_OK, so its lock count is 0),
// and the registration is taken back if the test made it.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QuonObjects.h"
#include "integration_support.h"
#include "shared/test_variants.h"

namespace quon::test {

using Microsoft::WRL::ComPtr;

ULONG RefCountOf(IUnknown* pUnknown);

using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

class LoadedServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    HMODULE Module() const { return m_pDll->Get(); }
    HRESULT CanUnloadNow() const { return m_pfnCanUnloadNow(); }
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const
    {
        return m_pfnGetClassObject(rclsid, riid, ppv);
    }
    ComPtr<IClassFactory> ClassObject(REFCLSID rclsid) const;
    // A new object of the class, through its class object (which is released again).
    template <typename I>
    ComPtr<I> Create(REFCLSID rclsid) const
    {
        ComPtr<I> pObject;
        ComPtr<IClassFactory> pFactory = ClassObject(rclsid);
        if (pFactory) {
            EXPECT_EQ(S_OK, pFactory->CreateInstance(nullptr, IID_PPV_ARGS(&pObject)));
        }
        return pObject;
    }

    // Unloads the module before the test's end, and loads it afresh (tests of what unloading
    // releases).
    void Unload();
    void Load();

    // DllRegisterServer: the classes and the type library; the fixture unregisters them.
    HRESULT RegisterServer();
    HRESULT UnregisterServer() const { return m_pDll->Call("DllUnregisterServer"); }

private:
    std::unique_ptr<LoadedDll> m_pDll;
    DllCanUnloadNowFn m_pfnCanUnloadNow = nullptr;
    DllGetClassObjectFn m_pfnGetClassObject = nullptr;
    bool m_fRegistered = false;
};

// Late-bound calls through IDispatch, as a script engine makes them.
class LateBound {
public:
    explicit LateBound(IUnknown* pObject);

    HRESULT IdOf(const wchar_t* pwszName, DISPID* pdispid) const;
    // Arguments in the order a caller writes them; they are cleared afterwards.
    HRESULT Call(DISPID dispid, WORD wFlags, std::initializer_list<VARIANT> args,
                 VARIANT* pResult = nullptr) const;
    HRESULT Put(DISPID dispid, VARIANT value, WORD wFlags = DISPATCH_PROPERTYPUT) const;
    // The caller's own arguments (last one first, as in DISPPARAMS), left as the call leaves
    // them.
    HRESULT CallInPlace(DISPID dispid, WORD wFlags, VARIANT* rgvarg, UINT cArgs,
                        VARIANT* pResult) const;

private:
    ComPtr<IDispatch> m_pDispatch;
};

// A VARIANT that is cleared when it goes out of scope.
class Variant {
public:
    Variant() { VariantInit(&m_var); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&m_var); }
    VARIANT* Get() { return &m_var; }
    VARIANT* operator->() { return &m_var; }

private:
    VARIANT m_var;
};

}  // namespace quon::test
