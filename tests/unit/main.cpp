// Test runner: the module state (heap, lock count, critical sections) lives as long as the run,
// as it lives from the DLL's load to its unload in the product.
// Started with --hold-file, the executable is instead another process that holds a file open.
#include <gtest/gtest.h>

#include <cstring>

#include "QuonObjects.h"
#include "file_holder.h"
#include "com/module.h"

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--hold-file") == 0) {
        return quon::test::HoldFileUntilReleased(argv[2], argv[3], argv[4]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (!quon::Module::Initialize(GetModuleHandleW(nullptr), LIBID_QuonObjects)) return 3;
    const int rc = RUN_ALL_TESTS();
    quon::Module::Terminate();
    return rc;
}
