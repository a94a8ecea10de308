// The built DLL loads and publishes its four entry points by name; its version block carries
// the project's version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration_support.h"

namespace quon::test {
namespace {

TEST(DllLoading, ExportsTheFourEntryPointsByName)
{
    LoadedDll dll(WindowsPathOf(QUON_DLL_PATH));
    ASSERT_TRUE(dll.IsLoaded()) << GetLastError();
    for (const char* pszName :
         {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}) {
        EXPECT_NE(nullptr, reinterpret_cast<void*>(dll.Export(pszName))) << pszName;
    }
}

TEST(DllLoading, TheVersionBlockCarriesTheProjectsVersion)
{
    const std::string path = WindowsPathOf(QUON_DLL_PATH);
    DWORD dwHandle = 0;
    const DWORD cb = GetFileVersionInfoSizeA(path.c_str(), &dwHandle);
    ASSERT_NE(0u, cb) << GetLastError();
    std::vector<char> block(cb);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, cb, block.data()));
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT cbFixed = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&pFixed), &cbFixed));
    const std::string numbers = std::to_string(HIWORD(pFixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(pFixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(pFixed->dwFileVersionLS)) + "." +
                                std::to_string(LOWORD(pFixed->dwFileVersionLS));
    EXPECT_EQ(QUON_VERSION, numbers);
    EXPECT_EQ(pFixed->dwFileVersionMS, pFixed->dwProductVersionMS);
    EXPECT_EQ(pFixed->dwFileVersionLS, pFixed->dwProductVersionLS);
    for (const char* pszName : {"FileVersion", "ProductVersion"}) {
        char* pszValue = nullptr;
        UINT cch = 0;
        const std::string key = std::string("\\StringFileInfo\\040904B0\\") + pszName;
        ASSERT_TRUE(VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&pszValue), &cch))
            << pszName;
        EXPECT_STREQ(QUON_VERSION, pszValue) << pszName;
    }
}

}  // namespace
}  // namespace quon::test
