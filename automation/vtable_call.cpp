#include "automation/vtable_call.h"

#include <wrl/client.h>

namespace quon {
namespace {

using Call0 = HRESULT(STDMETHODCALLTYPE*)(void*);
using Call1 = HRESULT(STDMETHODCALLTYPE*)(void*, Word);
using Call2 = HRESULT(STDMETHODCALLTYPE*)(void*, Word, Word);
using Call3 = HRESULT(STDMETHODCALLTYPE*)(void*, Word, Word, Word);
using CallV = HRESULT(STDMETHODCALLTYPE*)(void*, VARIANT);
using CallV2 = HRESULT(STDMETHODCALLTYPE*)(void*, VARIANT, Word, Word);

HRESULT CallSlot(void* pInterface, USHORT iSlot, const VARIANT* pvarFirst, const Word* pWords,
                 UINT cWords) noexcept
{
    void* pfn = (*static_cast<void***>(pInterface))[iSlot];
    if (pvarFirst != nullptr) {
        return cWords == 0 ? reinterpret_cast<CallV>(pfn)(pInterface, *pvarFirst)
                           : reinterpret_cast<CallV2>(pfn)(pInterface, *pvarFirst, pWords[0], pWords[1]);
    }
    switch (cWords) {
    case 0: return reinterpret_cast<Call0>(pfn)(pInterface);
    case 1: return reinterpret_cast<Call1>(pfn)(pInterface, pWords[0]);
    case 2: return reinterpret_cast<Call2>(pfn)(pInterface, pWords[0], pWords[1]);
    default: return reinterpret_cast<Call3>(pfn)(pInterface, pWords[0], pWords[1], pWords[2]);
    }
}

// A failed member, as the description's Invoke reports it: DISP_E_EXCEPTION, with the failure
// code and the thread's error object (taken from the thread) in the caller's EXCEPINFO.
HRESULT ReportFailure(HRESULT hrMember, EXCEPINFO* pExcepInfo) noexcept
{
    if (pExcepInfo != nullptr) {
        pExcepInfo->scode = hrMember;
        Microsoft::WRL::ComPtr<IErrorInfo> pErrorInfo;
        if (GetErrorInfo(0, &pErrorInfo) == S_OK && pErrorInfo) {
            pErrorInfo->GetSource(&pExcepInfo->bstrSource);
            pErrorInfo->GetDescription(&pExcepInfo->bstrDescription);
            pErrorInfo->GetHelpFile(&pExcepInfo->bstrHelpFile);
            pErrorInfo->GetHelpContext(&pExcepInfo->dwHelpContext);
        }
    }
    return DISP_E_EXCEPTION;
}

}  // namespace

HRESULT CallThroughSlot(void* pInterface, USHORT iSlot, VARTYPE vtResult, SlotArguments& args,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo) noexcept
{
    union {
        LONG l;
        VARIANT_BOOL f;
        BSTR bstr;
        IUnknown* pUnknown;
    } result;
    // All of it: a member that fails may leave its out-value as it found it, and `= {}` zeroes
    // only the first member (a LONG, half of a pointer on x86_64).
    ZeroMemory(&result, sizeof result);
    VARIANT varResult;
    V_VT(&varResult) = VT_EMPTY;
    if (vtResult != VT_EMPTY) {
        args.rgWords[args.cWords++] = vtResult == VT_VARIANT ? reinterpret_cast<Word>(&varResult)
                                                             : reinterpret_cast<Word>(&result);
    }
    HRESULT hr = CallSlot(pInterface, iSlot, args.pvarFirst, args.rgWords, args.cWords);
    // The description hands on a copy of a string result, and the copy of no string is an
    // empty one.
    if (vtResult == VT_BSTR && result.bstr == nullptr) {
        result.bstr = SysAllocString(L"");
        if (result.bstr == nullptr) hr = E_OUTOFMEMORY;
    }
    // The result goes to the caller also when the member fails (what it left there).
    if (vtResult != VT_VARIANT && vtResult != VT_EMPTY) {
        V_VT(&varResult) = vtResult;
        switch (vtResult) {
        case VT_I4: V_I4(&varResult) = result.l; break;
        case VT_BOOL: V_BOOL(&varResult) = result.f; break;
        case VT_BSTR: V_BSTR(&varResult) = result.bstr; break;
        default: V_UNKNOWN(&varResult) = result.pUnknown; break;
        }
    }
    // A member without a result leaves the caller's VARIANT alone, as the description does.
    if (pVarResult != nullptr && vtResult != VT_EMPTY) {
        *pVarResult = varResult;  // the caller's VARIANT is empty or not ours to clear
    } else {
        VariantClear(&varResult);
    }
    return FAILED(hr) ? ReportFailure(hr, pExcepInfo) : hr;
}

}  // namespace quon
