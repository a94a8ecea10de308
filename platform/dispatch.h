#pragma once
// IDispatch over a dual interface, driven by the module's registered type library: the type
// description of I is loaded on first need, cached until the module unloads and shared by all
// objects that implement I.
#include <windows.h>
#include <oaidl.h>

#include "hresult.h"
#include "module.h"

namespace quon {

// Loads (once) and hands out the type description of one interface of the module's library.
class TypeInfoCache {
public:
    // The cached description of riid, without a new reference; the loader's code on failure.
    static HRESULT Get(REFIID riid, ITypeInfo** ppTypeInfo) noexcept;
    // Releases every cached description (module unload).
    static void ReleaseAll() noexcept;
};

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

    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                               DISPID* rgDispId) override
    {
        ITypeInfo* pTypeInfo = nullptr;
        RETURN_IF_FAILED(TypeInfoCache::Get(__uuidof(I), &pTypeInfo));
        return pTypeInfo->GetIDsOfNames(rgszNames, cNames, rgDispId);
    }

    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override
    {
        RETURN_HR_IF(DISP_E_UNKNOWNINTERFACE, riid != IID_NULL);
        ITypeInfo* pTypeInfo = nullptr;
        RETURN_IF_FAILED(TypeInfoCache::Get(__uuidof(I), &pTypeInfo));
        return pTypeInfo->Invoke(static_cast<I*>(this), dispIdMember, wFlags, pDispParams,
                                 pVarResult, pExcepInfo, puArgErr);
    }
};

}  // namespace quon
