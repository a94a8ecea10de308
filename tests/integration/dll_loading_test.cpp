// The built DLL loads and publishes its four entry points by name.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

std::string WindowsPathOf(const char* pszUnixPath)
{
    std::string path = "Z:";
    for (const char* p = pszUnixPath; *p != '\0'; ++p) path += (*p == '/') ? '\\' : *p;
    return path;
}

TEST(DllLoading, ExportsTheFourEntryPointsByName)
{
    HMODULE hModule = LoadLibraryA(WindowsPathOf(QUON_DLL_PATH).c_str());
    ASSERT_NE(nullptr, hModule) << GetLastError();
    for (const char* pszName :
         {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}) {
        EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(hModule, pszName))) << pszName;
    }
    FreeLibrary(hModule);
}

}  // namespace
