// The fixture's leak accounting sees what a test leaves behind: strings and arrays of the
// automation runtime as well as module heap blocks.
#include "byte_values.h"
#include "task_memory.h"
#include "test_support.h"

namespace quon::test {
namespace {

class LeakCheckTest : public QuonTest {};

TEST_F(LeakCheckTest, CountsStringsArraysAndHeapBlocksUntilTheyAreFreed)
{
    ASSERT_TRUE(TaskMemory::Watch()) << "the run needs OANOCACHE set, or freed strings are cached";
    const long cTask = TaskMemory::LiveBlocks();
    const long cHeap = ModuleHeap::LiveBlocks();
    BSTR bstr = SysAllocString(L"left behind");
    SAFEARRAY* psa = NewByteArray("ab");
    void* pv = ModuleHeap::Allocate(10);
    EXPECT_LE(cTask + 2, TaskMemory::LiveBlocks());
    EXPECT_EQ(cHeap + 1, ModuleHeap::LiveBlocks());
    SysFreeString(bstr);
    SafeArrayDestroy(psa);
    ModuleHeap::Free(pv);
    EXPECT_EQ(cTask, TaskMemory::LiveBlocks());
    EXPECT_EQ(cHeap, ModuleHeap::LiveBlocks());
}

}  // namespace
}  // namespace quon::test
