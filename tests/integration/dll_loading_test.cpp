// The built DLL loads and publishes its four entry points by name.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quon::test
