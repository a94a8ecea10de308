#include "errors/stream_error.h"

#include "text/ansi_text.h"
#include "memory/automation_alloc.h"
#include "com/error_info.h"
#include "com/module.h"
#include "memory/raii.h"

namespace quon {
namespace {

constexpr UINT kMessageFileAccess = 535;
constexpr UINT kMessageOther = 528;
constexpr int kMessageBufferChars = 512;

// QuonSock.dll, opened as a resource file only, so that no code of whatever file is found runs
// here: first the copy shipped beside this DLL, found whatever folder the host program runs from
// and whatever the current folder, then whichever the system's search finds.
HMODULE LoadMessageLibrary() noexcept
{
    constexpr DWORD kAsResourceFile = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
    wchar_t wszBeside[MAX_PATH];
    if (Module::PathBeside(L"QuonSock.dll", wszBeside)) {
        const HMODULE hBeside = LoadLibraryExW(wszBeside, nullptr, kAsResourceFile);
        if (hBeside != nullptr) return hBeside;
    }
    return LoadLibraryExA("QuonSock.dll", nullptr, kAsResourceFile);
}

// The message for lCode from QuonSock.dll's string table. Empty when the library or the string is
// missing; null when the copy cannot be allocated.
BSTR LoadMessage(long lCode) noexcept
{
    UniqueModule hStrings(LoadMessageLibrary());
    if (!hStrings) return AllocString(L"");
    const UINT uId = lCode == StreamErrFileAccess ? kMessageFileAccess : kMessageOther;
    char szText[kMessageBufferChars];
    const int cch = LoadStringA(hStrings.Get(), uId, szText, kMessageBufferChars);
    return AnsiToBstr(szText, cch > 0 ? cch : 0);
}

}  // namespace

HRESULT RaiseStreamError(REFCLSID clsid, long lCode) noexcept
{
    if (lCode == 0) return S_OK;

    UniqueBstr bstrHelpFile(AnsiToBstr("Tessivox.hlp"));
    UniqueBstr bstrMessage(LoadMessage(lCode));

    ErrorInfoFields fields = {};
    fields.pguid = &GUID_NULL;
    fields.pclsid = &clsid;
    fields.pwszDescription = bstrMessage ? bstrMessage.Get() : L"Unknown Error";
    fields.pwszHelpFile = bstrHelpFile.Get();
    fields.dwHelpContext = static_cast<DWORD>(lCode);
    SetThreadErrorInfo(fields);

    return StreamErrorHResult(lCode);
}

HRESULT RaiseOutOfMemory(REFCLSID clsid) noexcept
{
    ErrorInfoFields fields = {};
    fields.pguid = &GUID_NULL;
    fields.pclsid = &clsid;
    fields.pwszDescription = L"Out of memory";
    SetThreadErrorInfo(fields);
    return E_OUTOFMEMORY;
}

HRESULT RaiseFailure(REFCLSID clsid, HRESULT hr, long lOtherCode) noexcept
{
    if (SUCCEEDED(hr)) return hr;
    if (hr == E_OUTOFMEMORY) return RaiseOutOfMemory(clsid);
    return lOtherCode != 0 ? RaiseStreamError(clsid, lOtherCode) : hr;
}

HRESULT RaiseCalleeFailure(REFCLSID clsid, HRESULT hr) noexcept
{
    if (SUCCEEDED(hr) || ThreadHasErrorInfo()) return hr;
    if (hr == E_OUTOFMEMORY) return RaiseOutOfMemory(clsid);
    wchar_t wszText[kMessageBufferChars];
    DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(hr), 0, wszText, kMessageBufferChars, nullptr);
    // The system's texts end with a line break.
    while (cch > 0 && (wszText[cch - 1] == L'\n' || wszText[cch - 1] == L'\r')) --cch;
    wszText[cch] = L'\0';

    ErrorInfoFields fields = {};
    fields.pguid = &GUID_NULL;
    fields.pclsid = &clsid;
    fields.pwszDescription = wszText;
    SetThreadErrorInfo(fields);
    return hr;
}

}  // namespace quon
