#pragma once
// Early-return helpers: COM methods return an HRESULT on every path and never throw.
#include <windows.h>

#define RETURN_IF_FAILED(expr)                                                                   \
    do {                                                                                         \
        const HRESULT hrReturnIfFailed_ = (expr);                                                \
        if (FAILED(hrReturnIfFailed_)) return hrReturnIfFailed_;                                 \
    } while (0)

#define RETURN_HR_IF(hr, condition)                                                              \
    do {                                                                                         \
        if (condition) return (hr);                                                              \
    } while (0)

#define RETURN_HR_IF_NULL(hr, ptr) RETURN_HR_IF(hr, (ptr) == nullptr)

// Out-parameters are tested before anything else happens.
#define RETURN_IF_NULL_OUT(ptr) RETURN_HR_IF(E_POINTER, (ptr) == nullptr)

namespace quon {

// The thread's last Win32 error as an HRESULT, read right after a call that failed. E_FAIL when
// the call recorded no error, so that a failure never turns into S_OK.
inline HRESULT HrFromLastError() noexcept
{
    const DWORD dwError = GetLastError();
    return dwError == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(dwError);
}

}  // namespace quon
