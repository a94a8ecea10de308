// Positional access of the stream collection: Item and Remove start their walk from the nearest of
// the head, the tail and the last position reached, and must find exactly what a walk from the
// head finds, whatever Add, Remove and Clear did in between.
#include <algorithm>
#include <random>

#include "hostile_values.h"
#include "test_support.h"

namespace quon::test {
namespace {

constexpr HRESULT kBadArgument = HRESULT(0x800A2EE1);

class CollectionWalkTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        RegisterStreamProgId();
    }

    // Item at lPosition answers as the model does: its member with one more reference, or the
    // bad-argument failure outside 1 to the model's size.
    static void ExpectItem(IQuonStreams* c, const std::vector<IQuonStream*>& model, LONG lPosition)
    {
        SCOPED_TRACE(testing::Message() << "Item(" << lPosition << ") of " << model.size());
        ComPtr<IQuonStream> pItem;
        if (lPosition < 1 || lPosition > static_cast<LONG>(model.size())) {
            EXPECT_EQ(kBadArgument, c->Item(lPosition, &pItem));
            EXPECT_EQ(nullptr, pItem.Get());
            TakeThreadError();
            return;
        }
        ASSERT_EQ(S_OK, c->Item(lPosition, &pItem));
        EXPECT_EQ(model[static_cast<size_t>(lPosition - 1)], pItem.Get());
    }
};

TEST_F(CollectionWalkTest, RandomItemAddRemoveAndClearMatchAPlainArray)
{
    // Few distinct streams, so that equal neighbours would hide nothing: a wrong entry is found
    // by the reference counts at the end of every round, too.
    std::vector<ComPtr<IQuonStream>> pool;
    for (int i = 0; i < 7; ++i) pool.push_back(NewStream());

    const unsigned seed = FuzzSeed(5281);
    const int cRounds = FuzzIterations(12);
    int cItemsChecked = 0, cRemovesChecked = 0;
    for (int round = 0; round < cRounds && !HasFatalFailure(); ++round) {
        std::mt19937 random(seed + static_cast<unsigned>(round));
        SCOPED_TRACE(testing::Message() << "seed " << seed + round);
        ComPtr<IQuonStreams> c = NewCollection();
        std::vector<IQuonStream*> model;
        LONG lLast = 1;  // the last position asked for
        // Positions near the last one (the walk's own start), near either end, anywhere, and a
        // few outside the members.
        auto position = [&]() -> LONG {
            const LONG cSize = static_cast<LONG>(model.size());
            switch (random() % 6) {
            case 0: return cSize == 0 ? 1 : 1 + static_cast<LONG>(random() % static_cast<unsigned>(cSize));
            case 1: return 1 + static_cast<LONG>(random() % 3);
            case 2: return cSize - static_cast<LONG>(random() % 3);
            case 3: return cSize + static_cast<LONG>(random() % 3) - 1;
            default: return lLast + static_cast<LONG>(random() % 7) - 3;
            }
        };
        for (int op = 0; op < 1500 && !HasFatalFailure(); ++op) {
            const unsigned kind = random() % 100;
            if (kind < 30) {
                IQuonStream* const p = pool[random() % pool.size()].Get();
                ASSERT_EQ(S_OK, c->Add(p));
                model.push_back(p);
            } else if (kind < 46) {
                const LONG lPosition = position();
                lLast = lPosition;
                ComPtr<IQuonStream> pTaken;
                if (lPosition < 1 || lPosition > static_cast<LONG>(model.size())) {
                    EXPECT_EQ(kBadArgument, c->Remove(lPosition, &pTaken));
                    TakeThreadError();
                    continue;
                }
                ASSERT_EQ(S_OK, c->Remove(lPosition, &pTaken));
                EXPECT_EQ(model[static_cast<size_t>(lPosition - 1)], pTaken.Get()) << "Remove(" << lPosition << ")";
                model.erase(model.begin() + (lPosition - 1));
                ++cRemovesChecked;
            } else if (kind < 47) {
                ASSERT_EQ(S_OK, c->Clear());
                model.clear();
            } else if (kind < 52) {
                // A loop over the members, up or down, from some position on: the benchmark's case.
                const LONG cSize = static_cast<LONG>(model.size());
                const bool fUp = random() % 2 == 0;
                LONG lPosition = position();
                const int cSteps = static_cast<int>(random() % 40);
                for (int i = 0; i < cSteps && lPosition >= 0 && lPosition <= cSize + 1; ++i) {
                    ExpectItem(c.Get(), model, lPosition);
                    ++cItemsChecked;
                    lLast = lPosition;
                    lPosition += fUp ? 1 : -1;
                }
            } else {
                const LONG lPosition = position();
                ExpectItem(c.Get(), model, lPosition);
                ++cItemsChecked;
                lLast = lPosition;
            }
            LONG cMembers = -1;
            ASSERT_EQ(S_OK, c->get_Count(&cMembers));
            ASSERT_EQ(static_cast<LONG>(model.size()), cMembers);
        }
        for (LONG i = 1; i <= static_cast<LONG>(model.size()); ++i) ExpectItem(c.Get(), model, i);
        for (const ComPtr<IQuonStream>& p : pool) {
            const auto cEntries = std::count(model.begin(), model.end(), p.Get());
            EXPECT_EQ(static_cast<ULONG>(1 + cEntries), RefCountOf(p.Get())) << "one reference per entry";
        }
    }
    // The rounds must have reached deep into the list, not only its ends.
    EXPECT_GT(cItemsChecked, 1000 * cRounds / 2);
    EXPECT_GT(cRemovesChecked, 100 * cRounds);
}

// Walking the members in order, up and down, and removing as it goes, over a list long enough
// that the head, the tail and the last position are far apart.
TEST_F(CollectionWalkTest, LoopsUpAndDownAndRemovalsInALoopFindTheRightMembers)
{
    std::vector<ComPtr<IQuonStream>> streams;
    for (int i = 0; i < 5; ++i) streams.push_back(NewStream());
    ComPtr<IQuonStreams> c = NewCollection();
    std::vector<IQuonStream*> model;
    for (int i = 0; i < 500; ++i) {
        IQuonStream* const p = streams[static_cast<size_t>(i * i % 5)].Get();
        ASSERT_EQ(S_OK, c->Add(p));
        model.push_back(p);
    }
    const auto size = [&] { return static_cast<LONG>(model.size()); };
    for (LONG i = 1; i <= size(); ++i) ExpectItem(c.Get(), model, i);
    for (LONG i = size(); i >= 1; --i) ExpectItem(c.Get(), model, i);
    // Every third member removed, going up: each removal is right after the last position.
    for (LONG i = 1; i <= size(); i += 2) {
        ComPtr<IQuonStream> pTaken;
        ASSERT_EQ(S_OK, c->Remove(i, &pTaken));
        ASSERT_EQ(model[static_cast<size_t>(i - 1)], pTaken.Get()) << i;
        model.erase(model.begin() + (i - 1));
        ExpectItem(c.Get(), model, i);
    }
    // The tail removed, again and again, then the members added after it.
    for (int i = 0; i < 50; ++i) {
        ComPtr<IQuonStream> pTaken;
        ASSERT_EQ(S_OK, c->Remove(size(), &pTaken));
        ASSERT_EQ(model.back(), pTaken.Get());
        model.pop_back();
        ExpectItem(c.Get(), model, size());
        ExpectItem(c.Get(), model, size() + 1);
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(S_OK, c->Add(streams[static_cast<size_t>(i)].Get()));
        model.push_back(streams[static_cast<size_t>(i)].Get());
    }
    for (LONG i = size(); i >= 1; i -= 7) ExpectItem(c.Get(), model, i);
    for (LONG i = 1; i <= size(); ++i) ExpectItem(c.Get(), model, i);
    // Emptied by removing the head, the last position being the head throughout.
    while (!model.empty()) {
        ComPtr<IQuonStream> pTaken;
        ASSERT_EQ(S_OK, c->Remove(1, &pTaken));
        ASSERT_EQ(model.front(), pTaken.Get());
        model.erase(model.begin());
        ExpectItem(c.Get(), model, 1);
    }
    ASSERT_EQ(S_OK, c->Add(streams[0].Get()));
    model.push_back(streams[0].Get());
    ExpectItem(c.Get(), model, 1);
    ExpectItem(c.Get(), model, 2);
}

}  // namespace
}  // namespace quon::test
