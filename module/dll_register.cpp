// Self-registration of the in-process server: the registration script of each class in the
// object table, then the type library.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include "QuonObjects.h"
#include "object_table.h"
#include "com/hresult.h"
#include "com/module.h"
#include "memory/raii.h"
#include "registration/registrar.h"
#include "registration/typelib_file.h"
#include "text/path_folder.h"

namespace {

using Microsoft::WRL::ComPtr;
using quon::RegistrarMode;
using quon::RegistrarReplacement;

using quon::kMaxModulePath;
using quon::kMaxTypeLibPath;

// The module path as the system reports it, in UTF-16 (so that a folder named in any script
// registers as it is), at most kMaxModulePath characters.
struct ModulePath {
    wchar_t wszPath[kMaxModulePath + 1];
    wchar_t wszQuoted[2 * kMaxModulePath + 1];  // each single quote doubled, for %MODULE%
};

HRESULT GetModulePath(ModulePath& path) noexcept
{
    const HINSTANCE hInstance = quon::Module::Instance();
    RETURN_HR_IF(E_UNEXPECTED, hInstance == nullptr);
    const DWORD cch = GetModuleFileNameW(hInstance, path.wszPath, kMaxModulePath + 1);
    RETURN_HR_IF(quon::HrFromLastError(), cch == 0);
    // A path cut short would register a file that does not exist.
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), cch > kMaxModulePath);
    path.wszPath[cch] = L'\0';
    wchar_t* pwchQuoted = path.wszQuoted;
    for (const wchar_t* p = path.wszPath; *p != L'\0'; ++p) {
        if (*p == L'\'') *pwchQuoted++ = L'\'';
        *pwchQuoted++ = *p;
    }
    *pwchQuoted = L'\0';
    return S_OK;
}

HRESULT RunClassScripts(const ModulePath& path, RegistrarMode mode) noexcept
{
    // Without the module's own handle the resources would be looked up in the program's file.
    const HINSTANCE hInstance = quon::Module::Instance();
    RETURN_HR_IF(E_UNEXPECTED, hInstance == nullptr);
    const RegistrarReplacement replacements[] = {{"MODULE", path.wszQuoted}};
    for (const quon::ObjectEntry& entry : quon::g_objectTable) {
        const HRESULT hr = quon::RunRegistrarResource(hInstance, entry.idRegistrationScript,
                                                      replacements, 1, mode);
        // Registration stops at the first failure; unregistration passes failures over.
        if (FAILED(hr) && mode == RegistrarMode::Register) return hr;
    }
    return S_OK;
}

HRESULT RegisterModuleTypeLib(const ModulePath& path) noexcept
{
    ComPtr<ITypeLib> pTypeLib;
    wchar_t wszLoadedFrom[kMaxTypeLibPath + 1];
    RETURN_IF_FAILED(quon::LoadModuleTypeLib(path.wszPath, &pTypeLib, wszLoadedFrom));
    wchar_t wszHelpDir[kMaxTypeLibPath + 1];
    const size_t cchHelpDir = quon::FolderLength(wszLoadedFrom);
    CopyMemory(wszHelpDir, wszLoadedFrom, cchHelpDir * sizeof(wchar_t));
    wszHelpDir[cchHelpDir] = L'\0';
    return RegisterTypeLib(pTypeLib.Get(), wszLoadedFrom, cchHelpDir != 0 ? wszHelpDir : nullptr);
}

// Removes the type library's registration, skipped when the library cannot be loaded or the
// system has no UnRegisterTypeLib.
void UnregisterModuleTypeLib(const ModulePath& path) noexcept
{
    using UnRegisterTypeLibFunction = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
    ComPtr<ITypeLib> pTypeLib;
    wchar_t wszLoadedFrom[kMaxTypeLibPath + 1];
    if (FAILED(quon::LoadModuleTypeLib(path.wszPath, &pTypeLib, wszLoadedFrom))) return;
    TLIBATTR* pAttr = nullptr;
    if (FAILED(pTypeLib->GetLibAttr(&pAttr)) || pAttr == nullptr) return;
    const TLIBATTR attr = *pAttr;
    pTypeLib->ReleaseTLibAttr(pAttr);
    quon::UniqueModule oleaut32(LoadLibraryA("oleaut32.dll"));
    if (!oleaut32) return;
    const auto pfnUnregister = reinterpret_cast<UnRegisterTypeLibFunction>(
        reinterpret_cast<void*>(GetProcAddress(oleaut32.Get(), "UnRegisterTypeLib")));
    if (pfnUnregister == nullptr) return;
    pfnUnregister(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind);
}

}  // namespace

STDAPI DllRegisterServer()
{
    ModulePath path;
    RETURN_IF_FAILED(GetModulePath(path));
    RETURN_IF_FAILED(RunClassScripts(path, RegistrarMode::Register));
    return RegisterModuleTypeLib(path);
}

// Reports no failure: whatever can be removed is removed.
STDAPI DllUnregisterServer()
{
    ModulePath path;
    const bool fHavePath = SUCCEEDED(GetModulePath(path));
    // Removing the class entries needs no path; finding the type library does.
    if (!fHavePath) path.wszQuoted[0] = L'\0';
    RunClassScripts(path, RegistrarMode::Unregister);
    if (fHavePath) UnregisterModuleTypeLib(path);
    return S_OK;
}
