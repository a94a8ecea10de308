#pragma once
// Counts the blocks of the COM task allocator (where the automation runtime keeps strings and
// arrays) that are allocated and not yet freed, through a malloc spy that stays registered for
// the whole run. The runtime keeps freed strings in a cache of its own unless OANOCACHE is set
// in the environment before the process starts; without it the count is not told.
#include <windows.h>

namespace quon::test {

class TaskMemory {
public:
    // Registers the spy once; false when counting is not possible.
    static bool Watch();
    // Live blocks allocated since the spy was registered (frees of older blocks are not
    // counted).
    static long LiveBlocks();
};

}  // namespace quon::test
