/*
 * Gives the integration tests a DLL that stays loaded for an object's lifetime, calls to its
 * exports by name, and text forms of GUIDs and module paths. A failed load leaves a null handle,
 * which Export turns into a null pointer and Call into a test failure.
 */
#include "integration_support.h"

#include <objbase.h>

#include <gtest/gtest.h>

namespace quon::test {

std::string GuidString(REFGUID guid)
{
    // The braced form takes 38 characters and a terminator.
    wchar_t wsz[40] = {};
    StringFromGUID2(guid, wsz, 40);
    std::string text;
    for (const wchar_t* p = wsz; *p != L'\0'; ++p) text += static_cast<char>(*p);
    return text;
}

std::wstring WideModulePath(HMODULE hModule)
{
    wchar_t wsz[MAX_PATH + 1] = {};
    const DWORD cch = GetModuleFileNameW(hModule, wsz, MAX_PATH + 1);
    // A path that does not fit returns the buffer size, MAX_PATH + 1, and so gives "".
    return std::wstring(wsz, cch <= MAX_PATH ? cch : 0);
}

LoadedDll::LoadedDll(const std::string& path) : m_hModule(LoadLibraryA(path.c_str())) {}

LoadedDll::LoadedDll(const std::wstring& path) : m_hModule(LoadLibraryW(path.c_str())) {}

LoadedDll::~LoadedDll()
{
    if (m_hModule != nullptr) FreeLibrary(m_hModule);
}

std::string LoadedDll::Path() const
{
    char sz[MAX_PATH + 1] = {};
    const DWORD cch = GetModuleFileNameA(m_hModule, sz, MAX_PATH + 1);
    return std::string(sz, cch <= MAX_PATH ? cch : 0);
}

FARPROC LoadedDll::Export(const char* pszName) const
{
    return m_hModule != nullptr ? GetProcAddress(m_hModule, pszName) : nullptr;
}

HRESULT LoadedDll::Call(const char* pszName) const
{
    using EntryPoint = HRESULT(STDAPICALLTYPE*)();
    const auto pfn = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(Export(pszName)));
    if (pfn == nullptr) {
        ADD_FAILURE() << "no export " << pszName;
        return E_FAIL;
    }
    return pfn();
}

}  // namespace quon::test
