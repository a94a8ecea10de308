// A memory stream filled by small writes: its capacity takes every 4096-byte step, while the
// memory committed for its buffer runs at most a bounded chunk ahead and changes seldom.
#include <vector>

#include "memory/module_heap.h"
#include "stream/buffer_growth.h"
#include "stream_calls.h"
#include "test_support.h"

namespace quon::test {
namespace {

class StreamGrowthTest : public QuonTest {};

constexpr size_t kPage = 4096;

// What a buffer of cbCapacity may hold committed: its pages (with a page for the large block's
// header and the rounding) and the chunk committed ahead of a growing block.
size_t MostCommitted(long cbCapacity)
{
    const size_t cb = static_cast<size_t>(cbCapacity);
    return (cb + kPage - 1) / kPage * kPage + kPage + ModuleHeap::CommitAhead(cb);
}

TEST_F(StreamGrowthTest, SmallWritesTakeEveryStepAndCommitInFewChunks)
{
    ComPtr<IQuonStream> s = NewStream();
    QuonStream* const pObject = StreamObject(s.Get());
    std::string chunk(64, '\0');
    long cbCapacity = pObject->BufferCapacity();
    size_t cbCommitted = pObject->BufferCommitted();
    int cCapacityChanges = 0, cCommitChanges = 0;
    LONG cbWritten = 0;
    const LONG cbTotal = 24 * 1024 * 1024 + 3 * 64;  // not a whole step
    while (cbWritten < cbTotal) {
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((cbWritten + i) * 31 + (cbWritten >> 12));
        ASSERT_EQ(64, WriteBytes(s.Get(), chunk));
        cbWritten += 64;
        long cbExpected = 0;
        ASSERT_TRUE(GrownCapacity(cbCapacity, cbWritten, &cbExpected));
        ASSERT_EQ(cbExpected, pObject->BufferCapacity()) << cbWritten;
        if (cbExpected != cbCapacity) ++cCapacityChanges;
        cbCapacity = cbExpected;
        const size_t cbNow = pObject->BufferCommitted();
        ASSERT_GE(cbNow, static_cast<size_t>(cbCapacity)) << cbWritten;
        ASSERT_LE(cbNow, MostCommitted(cbCapacity)) << cbWritten;
        if (cbNow != cbCommitted) ++cCommitChanges;
        cbCommitted = cbNow;
    }
    // Every 4096 bytes is a step; the commits come in chunks of a sixteenth of the size, at
    // least 64 KiB: some 16 per doubling of the size past 1 MiB.
    EXPECT_EQ((cbTotal + 4095) / 4096 - 1, cCapacityChanges);
    EXPECT_LT(cCommitChanges, 250) << "commits";
    EXPECT_GT(cCommitChanges, 20) << "a chunk is bounded";

    std::string expected(static_cast<size_t>(cbTotal), '\0');
    for (LONG at = 0; at < cbTotal; at += 64) {
        for (size_t i = 0; i < 64; ++i) {
            expected[static_cast<size_t>(at) + i] = static_cast<char>((at + i) * 31 + (at >> 12));
        }
    }
    EXPECT_TRUE(DataOf(s.Get()) == expected) << "the bytes kept through every move";
}

TEST_F(StreamGrowthTest, ClearKeepsTheCapacityAndTheCommittedMemory)
{
    ComPtr<IQuonStream> s = NewStream();
    QuonStream* const pObject = StreamObject(s.Get());
    const std::string bytes(3 * 1024 * 1024 + 7, 'q');
    ASSERT_EQ(static_cast<LONG>(bytes.size()), WriteBytes(s.Get(), bytes));
    const long cbCapacity = pObject->BufferCapacity();
    const size_t cbCommitted = pObject->BufferCommitted();
    EXPECT_LE(cbCommitted, MostCommitted(cbCapacity));
    ASSERT_EQ(S_OK, s->Clear());
    EXPECT_EQ(cbCapacity, pObject->BufferCapacity());
    EXPECT_EQ(cbCommitted, pObject->BufferCommitted());
    ASSERT_EQ(static_cast<LONG>(bytes.size()), WriteBytes(s.Get(), bytes));
    EXPECT_EQ(cbCapacity, pObject->BufferCapacity());
    EXPECT_EQ(cbCommitted, pObject->BufferCommitted());
}

}  // namespace
}  // namespace quon::test
