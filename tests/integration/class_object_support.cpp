/*
 * Loads the built server by path for a test, reaches it through its exports and through IDispatch,
 * and checks at the end that nothing still keeps it loaded. SetUp initialises COM before Load
 * resolves the two entry points the fixture calls directly; those pointers are valid only while
 * m_pDll holds the module, so Unload clears them along with it. On the late-bound side Call and
 * Put go through InvokeWith, which reverses and then clears the arguments, while CallInPlace goes
 * straight to InvokeInPlace and leaves them to the caller.
 */
#include "class_object_support.h"

#include <algorithm>
#include <vector>

namespace quon::test {

ULONG RefCountOf(IUnknown* pUnknown)
{
    // Release reports the count that remains, so a temporary reference makes it readable: with one
    // holder it goes 1, 2, 1 and gives 1.
    pUnknown->AddRef();
    return pUnknown->Release();
}

namespace {

template <typename Fn>
Fn ExportOf(const LoadedDll& dll, const char* pszName)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(dll.Export(pszName)));
}

}  // namespace

void LoadedServerTest::SetUp()
{
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    Load();
}

void LoadedServerTest::Load()
{
    m_pDll = std::make_unique<LoadedDll>(WindowsPathOf(QUON_DLL_PATH));
    ASSERT_TRUE(m_pDll->IsLoaded()) << GetLastError();
    m_pfnCanUnloadNow = ExportOf<DllCanUnloadNowFn>(*m_pDll, "DllCanUnloadNow");
    m_pfnGetClassObject = ExportOf<DllGetClassObjectFn>(*m_pDll, "DllGetClassObject");
    ASSERT_NE(nullptr, m_pfnCanUnloadNow);
    ASSERT_NE(nullptr, m_pfnGetClassObject);
}

void LoadedServerTest::TearDown()
{
    if (m_pDll != nullptr) {
        // Asked while the module is still loaded, and after the test body's own smart pointers are
        // gone.
        EXPECT_EQ(S_OK, CanUnloadNow())
            << "an object, enumerator, class object or lock outlived the test";
        if (m_fRegistered) {
            EXPECT_EQ(S_OK, UnregisterServer());
        }
        Unload();
    }
    CoUninitialize();
}

ComPtr<IClassFactory> LoadedServerTest::ClassObject(REFCLSID rclsid) const
{
    ComPtr<IClassFactory> pFactory;
    EXPECT_EQ(S_OK, GetClassObject(rclsid, IID_PPV_ARGS(&pFactory)));
    return pFactory;
}

void LoadedServerTest::Unload()
{
    m_pDll.reset();
    m_pfnCanUnloadNow = nullptr;
    m_pfnGetClassObject = nullptr;
}

HRESULT LoadedServerTest::RegisterServer()
{
    // Set before the call, so that a registration that fails halfway is taken back too.
    m_fRegistered = true;
    return m_pDll->Call("DllRegisterServer");
}

LateBound::LateBound(IUnknown* pObject)
{
    EXPECT_EQ(S_OK, pObject->QueryInterface(IID_PPV_ARGS(&m_pDispatch)));
}

HRESULT LateBound::IdOf(const wchar_t* pwszName, DISPID* pdispid) const
{
    LPOLESTR name = const_cast<LPOLESTR>(pwszName);
    return m_pDispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, pdispid);
}

namespace {

HRESULT InvokeInPlace(IDispatch* pDispatch, DISPID dispid, WORD wFlags, VARIANT* rgvarg, UINT cArgs,
                      bool fPut, VARIANT* pResult)
{
    DISPID dispidPut = DISPID_PROPERTYPUT;
    // A property put must pass its value as the named argument DISPID_PROPERTYPUT; other calls
    // name none.
    DISPPARAMS params = {cArgs != 0 ? rgvarg : nullptr, fPut ? &dispidPut : nullptr, cArgs,
                         fPut ? 1u : 0u};
    EXCEPINFO excepInfo = {};
    UINT uArgErr = 0;
    const HRESULT hr = pDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, wFlags, &params,
                                         pResult, &excepInfo, &uArgErr);
    // The caller of Invoke owns these strings; SysFreeString ignores null, so success needs no
    // branch.
    SysFreeString(excepInfo.bstrSource);
    SysFreeString(excepInfo.bstrDescription);
    SysFreeString(excepInfo.bstrHelpFile);
    return hr;
}

HRESULT InvokeWith(IDispatch* pDispatch, DISPID dispid, WORD wFlags, std::vector<VARIANT>& args,
                   bool fPut, VARIANT* pResult)
{
    // DISPPARAMS wants the last argument first: {a, b} becomes rgvarg[0] = b, rgvarg[1] = a.
    std::reverse(args.begin(), args.end());
    const HRESULT hr = InvokeInPlace(pDispatch, dispid, wFlags, args.data(),
                                     static_cast<UINT>(args.size()), fPut, pResult);
    // These are bitwise copies of the caller's VARIANTs, so clearing them here ends the caller's
    // ownership as well.
    for (VARIANT& var : args) VariantClear(&var);
    return hr;
}

}  // namespace

HRESULT LateBound::Call(DISPID dispid, WORD wFlags, std::initializer_list<VARIANT> args,
                        VARIANT* pResult) const
{
    std::vector<VARIANT> copy(args.begin(), args.end());
    return InvokeWith(m_pDispatch.Get(), dispid, wFlags, copy, false, pResult);
}

HRESULT LateBound::CallInPlace(DISPID dispid, WORD wFlags, VARIANT* rgvarg, UINT cArgs,
                               VARIANT* pResult) const
{
    return InvokeInPlace(m_pDispatch.Get(), dispid, wFlags, rgvarg, cArgs, false, pResult);
}

HRESULT LateBound::Put(DISPID dispid, VARIANT value, WORD wFlags) const
{
    std::vector<VARIANT> args(1, value);
    return InvokeWith(m_pDispatch.Get(), dispid, wFlags, args, true, nullptr);
}

}  // namespace quon::test
