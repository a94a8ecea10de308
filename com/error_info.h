#pragma once
// Fills a new error-information object and makes it the thread's current one.
#include <windows.h>
#include <oaidl.h>

namespace quon {

struct ErrorInfoFields {
    const GUID* pguid;         // interface GUID the error is about
    const CLSID* pclsid;       // its ProgID becomes the source, when one is registered
    const wchar_t* pwszDescription;
    const wchar_t* pwszHelpFile;  // null: neither help file nor help context is set
    DWORD dwHelpContext;
};

// Order of settings: GUID, source, help context and file, description; then SetErrorInfo.
// Returns the result of CreateErrorInfo; when that fails the thread is left with no error object
// at all, rather than an older one that describes another failure.
HRESULT SetThreadErrorInfo(const ErrorInfoFields& fields) noexcept;

// Whether the thread holds an error object; the object stays where it is.
bool ThreadHasErrorInfo() noexcept;

}  // namespace quon
