#pragma once
// IDispatch over a dual interface, driven by the module's registered type library: the type
// description of I is loaded on first need, cached until the module unloads and shared by all
// objects that implement I.
#include <windows.h>
#include <oaidl.h>

#include "com/hresult.h"
#include "com/module.h"
#include "automation/dispatch_description.h"

namespace quon {

// The version of the module's type library that the descriptions are loaded from.
constexpr WORD kTypeLibMajor = 1;
constexpr WORD kTypeLibMinor = 1;

// Loads (once) and hands out the type description of one interface of the module's library,
// from the library registered under the module's LIBID, version kTypeLibMajor.kTypeLibMinor. A
// failed load is not remembered, so a later call tries again.
class TypeInfoCache {
public:
    // The cached description of riid, without a new reference; the loader's code on failure.
    static HRESULT Get(REFIID riid, ITypeInfo** ppTypeInfo) noexcept;
    static HRESULT GetDescription(REFIID riid, const DispatchDescription** ppDescription) noexcept;
    // Releases every cached description (module unload).
    static void ReleaseAll() noexcept;
};

// GetIDsOfNames: a member name in any ASCII casing is answered from the member table; anything
// else (parameter names, names with other characters, names of no member) by the description's
// own case-insensitive lookup.
HRESULT DispatchGetIDsOfNames(REFIID iid, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                              DISPID* rgDispId) noexcept;

// Invoke of a member of interface iid on pInterface, as the description's Invoke does it.
// Beyond what the description's Invoke accepts, it takes a property get called as a method
// (JScript's `new Enumerator(c)` asks for _NewEnum so), a put-by-reference on a property that
// has only a put (VBScript's `Set s.Ref = obj`), optional long parameters left out by the
// caller, which get 0, and parameters with a declared default, which get it. Calls whose
// arguments are of the declared types already, or convert to them without calling out, are
// made directly (see dispatch_direct.h); the rest go through the description's Invoke.
HRESULT DispatchInvoke(REFIID iid, void* pInterface, DISPID dispIdMember, REFIID riid,
                       WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                       EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept;
// The same, every call through the description's Invoke (what the direct calls must equal).
HRESULT DispatchInvokeThroughDescription(REFIID iid, void* pInterface, DISPID dispIdMember,
                                         REFIID riid, WORD wFlags, DISPPARAMS* pDispParams,
                                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                         UINT* puArgErr) noexcept;

template <typename I>
class DispatchImpl : public I {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override
    {
        RETURN_IF_NULL_OUT(pctinfo);
        *pctinfo = 1;
        return S_OK;
    }

    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override
    {
        RETURN_IF_NULL_OUT(ppTInfo);
        *ppTInfo = nullptr;
        RETURN_HR_IF(DISP_E_BADINDEX, iTInfo != 0);
        ITypeInfo* pTypeInfo = nullptr;
        RETURN_IF_FAILED(TypeInfoCache::Get(__uuidof(I), &pTypeInfo));
        pTypeInfo->AddRef();
        *ppTInfo = pTypeInfo;
        return S_OK;
    }

    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                               DISPID* rgDispId) override
    {
        return DispatchGetIDsOfNames(__uuidof(I), riid, rgszNames, cNames, rgDispId);
    }

    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override
    {
        return DispatchInvoke(__uuidof(I), static_cast<I*>(this), dispIdMember, riid, wFlags,
                              pDispParams, pVarResult, pExcepInfo, puArgErr);
    }
};

}  // namespace quon
