#pragma once
// Helpers of the integration tests, which load the built DLL (or a copy of it) by path:
// a loaded DLL and its entry points, GUIDs in registry form. Build-tree paths in Windows form
// (devsupport/build_paths.h), the registry helpers (shared/registry_helpers.h) and scratch folders
// (shared/scratch_folder.h) come with it.
#include <windows.h>

#include <string>

#include "devsupport/build_paths.h"
#include "shared/registry_helpers.h"
#include "shared/scratch_folder.h"

namespace quon::test {

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case, as the registry holds GUIDs.
std::string GuidString(REFGUID guid);

// The path of a loaded module through GetModuleFileNameW: every character as it is ("" when it
// is longer than MAX_PATH characters).
std::wstring WideModulePath(HMODULE hModule);

// A DLL loaded with LoadLibraryA (or, from a wide path, LoadLibraryW) for the owner's lifetime.
class LoadedDll {
public:
    explicit LoadedDll(const std::string& path);
    explicit LoadedDll(const std::wstring& path);
    LoadedDll(const LoadedDll&) = delete;
    LoadedDll& operator=(const LoadedDll&) = delete;
    ~LoadedDll();

    bool IsLoaded() const { return m_hModule != nullptr; }
    HMODULE Get() const { return m_hModule; }
    // The path as the system reports it for the loaded module (GetModuleFileNameA).
    std::string Path() const;
    // The same through GetModuleFileNameW: every character of the path as it is.
    std::wstring WidePath() const { return WideModulePath(m_hModule); }
    FARPROC Export(const char* pszName) const;
    // Calls an exported STDAPI function without arguments (DllRegisterServer,
    // DllUnregisterServer, DllCanUnloadNow); a missing export fails the test and gives E_FAIL.
    HRESULT Call(const char* pszName) const;

private:
    HMODULE m_hModule = nullptr;
};

}  // namespace quon::test
