// Test runner: the module state (heap, lock count, critical sections) lives as long as the run,
// as it lives from the DLL's load to its unload in the product.
#include <gtest/gtest.h>

#include "QuonObjects.h"
#include "platform/module.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!quon::Module::Initialize(GetModuleHandleW(nullptr), LIBID_QuonObjects)) return 3;
    const int rc = RUN_ALL_TESTS();
    quon::Module::Terminate();
    return rc;
}
