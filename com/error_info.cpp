/*
 * Builds an error object field by field through ICreateErrorInfo, then hands its IErrorInfo side
 * to the calling thread. The results of the single settings are not checked, so a detail that
 * cannot be set does not stop the others.
 */
#include "com/error_info.h"

#include <wrl/client.h>

#include "memory/automation_alloc.h"
#include "memory/raii.h"

namespace quon {

HRESULT SetThreadErrorInfo(const ErrorInfoFields& fields) noexcept
{
    Microsoft::WRL::ComPtr<ICreateErrorInfo> pCreate;
    const HRESULT hr = NewErrorInfo(&pCreate);
    if (FAILED(hr)) {
        // An older error object would describe some other failure.
        SetErrorInfo(0, nullptr);
        return hr;
    }

    pCreate->SetGUID(fields.pguid != nullptr ? *fields.pguid : GUID_NULL);
    if (fields.pclsid != nullptr) {
        LPOLESTR pwszProgId = nullptr;
        // Without a ProgID the source is simply not set, and the remaining fields are still filled
        // in.
        if (SUCCEEDED(ProgIdOf(*fields.pclsid, &pwszProgId)) && pwszProgId != nullptr) {
            pCreate->SetSource(pwszProgId);
        }
        CoTaskMemFree(pwszProgId);
    }
    if (fields.pwszHelpFile != nullptr) {
        pCreate->SetHelpContext(fields.dwHelpContext);
        pCreate->SetHelpFile(const_cast<LPOLESTR>(fields.pwszHelpFile));
    }
    pCreate->SetDescription(const_cast<LPOLESTR>(fields.pwszDescription != nullptr ? fields.pwszDescription : L""));

    Microsoft::WRL::ComPtr<IErrorInfo> pErrorInfo;
    // SetErrorInfo takes its own reference, so both smart pointers can release theirs on return.
    if (SUCCEEDED(pCreate.As(&pErrorInfo))) SetErrorInfo(0, pErrorInfo.Get());
    return S_OK;
}

bool ThreadHasErrorInfo() noexcept
{
    // GetErrorInfo takes the object off the thread: it is put back at once.
    Microsoft::WRL::ComPtr<IErrorInfo> pErrorInfo;
    // An empty thread gives S_FALSE, which SUCCEEDED would accept, hence the comparison with S_OK.
    if (GetErrorInfo(0, &pErrorInfo) != S_OK || !pErrorInfo) return false;
    SetErrorInfo(0, pErrorInfo.Get());
    return true;
}

}  // namespace quon
