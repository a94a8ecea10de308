// The stream collection: positions, references on real streams, removal and clearing, release
// order at destruction, node reuse, refused arguments, memory exhaustion, and the snapshot that
// _NewEnum takes.
#include "test_support.h"

#include <climits>

namespace quon::test {
namespace {

// Checks the stream collection through IQuonStreams, mostly by comparing reference counts of real
// streams before and after each call. CountOf and MembersOf read the contents back through the
// public methods, while CollectionObject gives access to the number of node blocks. A failure with
// this code must also leave an error object on the thread, which ExpectBadArgumentError takes and
// compares. Where release order or lifetime matters, tracked streams write their ids to a
// DestructionLog. The last tests cover the enumerator, whose snapshot holds references of its own
// and so outlives changes to the collection and its destruction.
constexpr HRESULT kBadArgument = HRESULT(0x800A2EE1);

class CollectionTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        RegisterStreamProgId();
    }

    static LONG CountOf(IQuonStreams* pCollection)
    {
        // Starts at -1, so a get_Count that succeeds without writing cannot pass for an empty
        // collection.
        LONG cMembers = -1;
        EXPECT_EQ(S_OK, pCollection->get_Count(&cMembers));
        return cMembers;
    }

    // The members, by Item at every position.
    static std::vector<IQuonStream*> MembersOf(IQuonStreams* pCollection)
    {
        std::vector<IQuonStream*> members;
        const LONG cMembers = CountOf(pCollection);
        for (LONG i = 1; i <= cMembers; ++i) {
            // Releases its reference at the end of each pass. The returned pointers are therefore
            // borrowed: they leave the counts as they were and are valid while the collection or
            // the test still holds the streams.
            ComPtr<IQuonStream> pItem;
            EXPECT_EQ(S_OK, pCollection->Item(i, &pItem));
            members.push_back(pItem.Get());
        }
        return members;
    }

    // The error object of the collection's one raised failure.
    static void ExpectBadArgumentError()
    {
        const ErrorObject error = TakeThreadError();
        // A failed assertion leaves this helper alone; the calling test goes on.
        ASSERT_EQ(S_OK, error.hrGet);
        EXPECT_EQ(L"Quon.QuonStream.1", error.source);
        // Equal to the low word of kBadArgument: 0x2EE1 is 12001.
        EXPECT_EQ(12001u, error.helpContext);
        EXPECT_EQ(L"Tessivox.hlp", error.helpFile);
        EXPECT_EQ(GUID_NULL, error.guid);
    }
};

TEST_F(CollectionTest, NewCollectionIsEmpty)
{
    ComPtr<IQuonStreams> c = NewCollection();
    EXPECT_EQ(0, CountOf(c.Get()));
    ComPtr<IQuonStream> pItem;
    EXPECT_EQ(kBadArgument, c->Item(1, &pItem));
    EXPECT_EQ(nullptr, pItem.Get());
    ExpectBadArgumentError();
    // The first node block is taken by Add, not by construction, so an empty collection has none.
    EXPECT_EQ(0, CollectionObject(c.Get())->NodeBlockCount());
}

TEST_F(CollectionTest, PositionsOutsideTheMembersAreRefused)
{
    ComPtr<IQuonStream> a = NewStream(), b = NewStream();
    ComPtr<IQuonStreams> c = NewCollection();
    ASSERT_EQ(S_OK, c->Add(a.Get()));
    ASSERT_EQ(S_OK, c->Add(b.Get()));
    // Read after both Adds, so the baseline already includes the references held by the entries.
    const ULONG cRefA = RefCountOf(a.Get()), cRefB = RefCountOf(b.Get());

    using Operation = decltype(&IQuonStreams::Item);
    // Item and Remove have the same signature, so one member pointer type lets both run through
    // the same positions.
    const struct {
        const char* pszName;
        Operation operation;
    } operations[] = {{"Item", &IQuonStreams::Item}, {"Remove", &IQuonStreams::Remove}};
    for (const auto& op : operations) {
        // With two members the valid positions are 1 and 2, so 3 is the first one past the end.
        // The extremes of LONG would expose position arithmetic that overflows.
        for (LONG lPosition : {0L, -1L, 3L, LONG(INT_MIN), LONG(INT_MAX)}) {
            SCOPED_TRACE(std::string(op.pszName) + " at " + std::to_string(lPosition));
            // A refused position must leave the out parameter untouched, which a null start value
            // could not show. The pointer is raw because a ComPtr would try to release the made-up
            // address.
            IQuonStream* const pSentinel = reinterpret_cast<IQuonStream*>(0x5A5A5A50);
            IQuonStream* pItem = pSentinel;
            EXPECT_EQ(kBadArgument, (c.Get()->*op.operation)(lPosition, &pItem));
            EXPECT_EQ(pSentinel, pItem);
            ExpectBadArgumentError();
            EXPECT_EQ(2, CountOf(c.Get()));
            EXPECT_EQ(cRefA, RefCountOf(a.Get()));
            EXPECT_EQ(cRefB, RefCountOf(b.Get()));
        }
    }
    EXPECT_EQ((std::vector<IQuonStream*>{a.Get(), b.Get()}), MembersOf(c.Get()));
}

TEST_F(CollectionTest, ItemHandsOutOneMoreReference)
{
    ComPtr<IQuonStream> s = NewStream();
    const ULONG cRefBefore = RefCountOf(s.Get());
    ComPtr<IQuonStreams> c = NewCollection();
    ASSERT_EQ(S_OK, c->Add(s.Get()));
    EXPECT_EQ(cRefBefore + 1, RefCountOf(s.Get()));

    // Held as a raw pointer so that the reference from Item is given up by an explicit Release:
    // the count goes from one above the start to two, and back to one.
    IQuonStream* pItem = nullptr;
    ASSERT_EQ(S_OK, c->Item(1, &pItem));
    EXPECT_EQ(s.Get(), pItem);
    EXPECT_EQ(cRefBefore + 2, RefCountOf(s.Get()));
    pItem->Release();
    EXPECT_EQ(cRefBefore + 1, RefCountOf(s.Get()));
    EXPECT_EQ(1, CountOf(c.Get()));
}

TEST_F(CollectionTest, OneStreamAddedTwiceStandsInTwoEntries)
{
    ComPtr<IQuonStream> s = NewStream();
    const ULONG cRefBefore = RefCountOf(s.Get());
    ComPtr<IQuonStreams> c = NewCollection();
    ASSERT_EQ(S_OK, c->Add(s.Get()));
    ASSERT_EQ(S_OK, c->Add(s.Get()));
    EXPECT_EQ(2, CountOf(c.Get()));
    EXPECT_EQ((std::vector<IQuonStream*>{s.Get(), s.Get()}), MembersOf(c.Get()));
    EXPECT_EQ(cRefBefore + 2, RefCountOf(s.Get()));

    ComPtr<IQuonStream> pRemoved;
    // Removing one of two equal entries must leave the other. The count does not change until
    // pRemoved is reset, because the entry's reference passes to the caller.
    ASSERT_EQ(S_OK, c->Remove(1, &pRemoved));
    EXPECT_EQ(s.Get(), pRemoved.Get());
    EXPECT_EQ(cRefBefore + 2, RefCountOf(s.Get()));  // one entry's, one the caller's
    pRemoved.Reset();
    EXPECT_EQ((std::vector<IQuonStream*>{s.Get()}), MembersOf(c.Get()));
    EXPECT_EQ(cRefBefore + 1, RefCountOf(s.Get()));
}

TEST_F(CollectionTest, RemoveHandsTheEntryReferenceToTheCallerAndClosesTheGap)
{
    // Positions count from 1 and the indexes from 0: removing position 2 takes streams[1] and
    // leaves 0, 2 and 3. The cases cover the head, the middle and the tail.
    const struct {
        LONG lPosition;
        std::vector<int> remaining;  // indexes into the four streams
    } cases[] = {
        {1, {1, 2, 3}},
        {2, {0, 2, 3}},
        {4, {0, 1, 2}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.lPosition);
        ComPtr<IQuonStream> streams[] = {NewStream(), NewStream(), NewStream(), NewStream()};
        ComPtr<IQuonStreams> c = NewCollection();
        for (const auto& s : streams) ASSERT_EQ(S_OK, c->Add(s.Get()));
        IQuonStream* pExpected = streams[each.lPosition - 1].Get();
        const ULONG cRefBefore = RefCountOf(pExpected);

        IQuonStream* pRemoved = nullptr;
        ASSERT_EQ(S_OK, c->Remove(each.lPosition, &pRemoved));
        EXPECT_EQ(pExpected, pRemoved);
        // Unchanged, since Remove moves the entry's reference to the caller without adding one;
        // the Release below then drops it. The streams array still owns the object, so it can be
        // added again.
        EXPECT_EQ(cRefBefore, RefCountOf(pExpected));
        pRemoved->Release();
        EXPECT_EQ(cRefBefore - 1, RefCountOf(pExpected));

        std::vector<IQuonStream*> expected;
        for (int i : each.remaining) expected.push_back(streams[i].Get());
        EXPECT_EQ(expected, MembersOf(c.Get()));
        // The list is still whole at both ends.
        ASSERT_EQ(S_OK, c->Add(pExpected));
        expected.push_back(pExpected);
        EXPECT_EQ(expected, MembersOf(c.Get()));
    }
}

TEST_F(CollectionTest, RemovingEveryMemberEmptiesTheList)
{
    ComPtr<IQuonStream> a = NewStream(), b = NewStream();
    ComPtr<IQuonStreams> c = NewCollection();
    ASSERT_EQ(S_OK, c->Add(a.Get()));
    ASSERT_EQ(S_OK, c->Add(b.Get()));
    // Removes at the current count, that is from the tail: position 2 gives b, then position 1
    // gives a, which is head and tail at once.
    for (IQuonStream* pExpected : {b.Get(), a.Get()}) {
        ComPtr<IQuonStream> pRemoved;
        ASSERT_EQ(S_OK, c->Remove(CountOf(c.Get()), &pRemoved));
        EXPECT_EQ(pExpected, pRemoved.Get());
    }
    EXPECT_EQ(0, CountOf(c.Get()));
    // An Add after the last removal must start the list afresh, with no link left to a removed
    // node.
    ASSERT_EQ(S_OK, c->Add(b.Get()));
    EXPECT_EQ((std::vector<IQuonStream*>{b.Get()}), MembersOf(c.Get()));
}

TEST_F(CollectionTest, ClearReleasesOneReferencePerEntry)
{
    ComPtr<IQuonStreams> c = NewCollection();
    EXPECT_EQ(S_OK, c->Clear());
    EXPECT_EQ(0, CountOf(c.Get()));

    ComPtr<IQuonStream> a = NewStream(), b = NewStream();
    const ULONG cRefA = RefCountOf(a.Get()), cRefB = RefCountOf(b.Get());
    // a is added twice and b once, so Clear has to release two references on a and one on b.
    for (IQuonStream* pStream : {a.Get(), b.Get(), a.Get()}) ASSERT_EQ(S_OK, c->Add(pStream));
    EXPECT_EQ(cRefA + 2, RefCountOf(a.Get()));
    EXPECT_EQ(S_OK, c->Clear());
    EXPECT_EQ(0, CountOf(c.Get()));
    EXPECT_EQ(cRefA, RefCountOf(a.Get()));
    EXPECT_EQ(cRefB, RefCountOf(b.Get()));

    ASSERT_EQ(S_OK, c->Add(b.Get()));
    EXPECT_EQ((std::vector<IQuonStream*>{b.Get()}), MembersOf(c.Get()));
}

TEST_F(CollectionTest, MembersAreReleasedFirstToLast)
{
    // Dropped by Clear and by the collection's destruction; the streams have no other owner.
    const struct {
        const char* pszHow;
        bool fDestroy;
    } cases[] = {{"Clear", false}, {"destruction", true}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.pszHow);
        const long cBlocksBefore = ModuleHeap::LiveBlocks();
        DestructionLog log;
        ComPtr<IQuonStreams> c = NewCollection();
        // The temporary returned by NewTrackedStream dies at the end of the statement, leaving the
        // collection as sole owner. Twelve members need a second node block, since a block holds
        // ten, so the release order is also checked across blocks.
        for (int id = 1; id <= 12; ++id) ASSERT_EQ(S_OK, c->Add(log.NewTrackedStream(id).Get()));
        EXPECT_TRUE(log.Ids().empty());
        if (each.fDestroy) {
            c.Reset();
        } else {
            EXPECT_EQ(S_OK, c->Clear());
        }
        EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), log.Ids());
        // Destroys the collection after Clear, which keeps its node blocks; in the destruction
        // case the pointer is already null and this does nothing.
        c.Reset();
        EXPECT_EQ(cBlocksBefore, ModuleHeap::LiveBlocks()) << "node blocks not given back";
    }
}

TEST_F(CollectionTest, FreedNodesAreReusedBeforeANewBlockIsTaken)
{
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<IQuonStreams> c = NewCollection();
    QuonStreams* pObject = CollectionObject(c.Get());
    // A failed assertion leaves only the lambda, so the counts checked after each call also show
    // whether all its Adds took place.
    auto addTimes = [&](int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(S_OK, c->Add(s.Get()));
    };

    // Ten entries fill the first block exactly, and the eleventh takes the second.
    addTimes(10);
    EXPECT_EQ(1, pObject->NodeBlockCount());
    addTimes(1);
    EXPECT_EQ(2, pObject->NodeBlockCount());

    // Each removal shifts the later members, so positions 1, 5 and 9 take the 1st, 6th and 11th of
    // the original entries: one at the head, one in the middle and the last.
    for (LONG lPosition : {1L, 5L, 9L}) {
        ComPtr<IQuonStream> pRemoved;
        ASSERT_EQ(S_OK, c->Remove(lPosition, &pRemoved));
    }
    // Eight entries are left, and twelve more make 20, exactly two blocks of ten. If the freed
    // nodes were not reused, a third block would be needed.
    addTimes(3 + 9);  // the three freed nodes, then the rest of the second block
    EXPECT_EQ(20, CountOf(c.Get()));
    EXPECT_EQ(2, pObject->NodeBlockCount());

    EXPECT_EQ(S_OK, c->Clear());
    EXPECT_EQ(2, pObject->NodeBlockCount());  // Clear keeps the blocks
    addTimes(20);
    EXPECT_EQ(2, pObject->NodeBlockCount());
    addTimes(1);
    EXPECT_EQ(3, pObject->NodeBlockCount());
    EXPECT_EQ(21, CountOf(c.Get()));
}

TEST_F(CollectionTest, ANullStreamIsRefused)
{
    ComPtr<IQuonStreams> c = NewCollection();
    EXPECT_EQ(kBadArgument, c->Add(nullptr));
    ExpectBadArgumentError();
    EXPECT_EQ(0, CountOf(c.Get()));
    // The null is refused before a node is taken, so not even the first block is allocated.
    EXPECT_EQ(0, CollectionObject(c.Get())->NodeBlockCount());
}

TEST_F(CollectionTest, NullOutParametersAreRefused)
{
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<IQuonStreams> c = NewCollection();
    ASSERT_EQ(S_OK, c->Add(s.Get()));
    const ULONG cRef = RefCountOf(s.Get());
    // An enumerator left behind by the refused get__NewEnum would show up here or in the stream's
    // count.
    const LONG cLocks = Module::LockCount();

    EXPECT_EQ(E_POINTER, c->get_Count(nullptr));
    EXPECT_EQ(E_POINTER, c->Item(1, nullptr));
    // Without a place for the reference the member has to stay in the list; removing it first
    // would lose it.
    EXPECT_EQ(E_POINTER, c->Remove(1, nullptr));
    EXPECT_EQ(E_POINTER, c->get__NewEnum(nullptr));
    EXPECT_EQ(1, CountOf(c.Get()));
    EXPECT_EQ(cRef, RefCountOf(s.Get()));
    EXPECT_EQ(cLocks, Module::LockCount());
}

TEST_F(CollectionTest, AddWithoutANewBlockGivesBackItsReference)
{
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<IQuonStreams> c = NewCollection();
    // Fills the first block, so that the next Add has to allocate and meets the failure.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(S_OK, c->Add(s.Get()));
    const ULONG cRef = RefCountOf(s.Get());
    {
        AllocationFailure failure(1);
        EXPECT_EQ(E_OUTOFMEMORY, c->Add(s.Get()));
    }
    EXPECT_EQ(cRef, RefCountOf(s.Get()));
    EXPECT_EQ(10, CountOf(c.Get()));
    EXPECT_EQ(1, CollectionObject(c.Get())->NodeBlockCount());
    // Allocation works again once the inner scope has ended, and the failed Add must have left the
    // list fit for use.
    EXPECT_EQ(S_OK, c->Add(s.Get()));
    EXPECT_EQ(11, CountOf(c.Get()));
}

TEST_F(CollectionTest, AnswersItsOwnInterfacesAndErrorInfoForIQuonStreamsOnly)
{
    ComPtr<IQuonStreams> c = NewCollection();
    IUnknown* pIdentity = ComIdentity(c.Get());
    const struct {
        const char* pszName;
        IID iid;
        HRESULT hrQuery;
    } interfaces[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"IQuonStreams", IID_IQuonStreams, S_OK},
        {"IDispatch", IID_IDispatch, S_OK},
        {"ISupportErrorInfo", IID_ISupportErrorInfo, S_OK},
        {"IQuonStream", IID_IQuonStream, E_NOINTERFACE},
        {"IEnumVARIANT", IID_IEnumVARIANT, E_NOINTERFACE},
    };
    for (const auto& each : interfaces) {
        SCOPED_TRACE(each.pszName);
        ComPtr<IUnknown> pInterface;
        EXPECT_EQ(each.hrQuery, c->QueryInterface(each.iid, &pInterface));
        if (each.hrQuery == S_OK) {
            // COM requires a query for IUnknown to give the same pointer from every interface of
            // one object, so equal identities prove that these belong to the collection.
            EXPECT_EQ(pIdentity, ComIdentity(pInterface.Get()));
        }
    }
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, c.As(&pDispatch));
    EXPECT_EQ(static_cast<IDispatch*>(c.Get()), pDispatch.Get());

    ComPtr<ISupportErrorInfo> pErrorInfo;
    ASSERT_EQ(S_OK, c.As(&pErrorInfo));
    EXPECT_EQ(S_OK, pErrorInfo->InterfaceSupportsErrorInfo(IID_IQuonStreams));
    for (const IID& iid : {IID_IQuonStream, IID_IDispatch, IID_IUnknown}) {
        // S_FALSE is a success code, so the exact value is compared; a SUCCEEDED test would accept
        // every IID.
        EXPECT_EQ(S_FALSE, pErrorInfo->InterfaceSupportsErrorInfo(iid));
    }
}

// --- the snapshot behind _NewEnum -----------------------------------------------------------

TEST_F(CollectionTest, NewEnumSnapshotsTheMembersInOrder)
{
    ComPtr<IQuonStream> a = NewStream(), b = NewStream();
    ComPtr<IQuonStreams> c = NewCollection();
    // a stands in two entries, so the snapshot must keep duplicates and count a reference for
    // each.
    for (IQuonStream* pStream : {a.Get(), b.Get(), a.Get()}) ASSERT_EQ(S_OK, c->Add(pStream));
    const ULONG cRefA = RefCountOf(a.Get()), cRefB = RefCountOf(b.Get());

    ComPtr<IUnknown> pUnknown;
    ASSERT_EQ(S_OK, c->get__NewEnum(&pUnknown));
    ASSERT_NE(nullptr, pUnknown.Get());
    // One reference per element, held by the enumerator; none on the collection.
    EXPECT_EQ(cRefA + 2, RefCountOf(a.Get()));
    EXPECT_EQ(cRefB + 1, RefCountOf(b.Get()));
    EXPECT_EQ(1u, RefCountOf(c.Get()));

    ComPtr<IEnumVARIANT> pEnum;
    ASSERT_EQ(S_OK, pUnknown.As(&pEnum));
    VARIANT elements[3];
    for (VARIANT& var : elements) VariantInit(&var);
    ULONG cFetched = 0;
    ASSERT_EQ(S_OK, pEnum->Next(3, elements, &cFetched));
    ASSERT_EQ(3u, cFetched);
    IQuonStream* const expected[] = {a.Get(), b.Get(), a.Get()};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(VT_DISPATCH, V_VT(&elements[i]));
        EXPECT_EQ(static_cast<IDispatch*>(expected[i]), V_DISPATCH(&elements[i]));
    }
    // Two references belong to the enumerator's elements and two to the copies handed out by Next;
    // VariantClear gives back the latter.
    EXPECT_EQ(cRefA + 4, RefCountOf(a.Get()));  // the caller's elements hold their own
    for (VARIANT& var : elements) VariantClear(&var);

    // pEnum and pUnknown are both references on the one enumerator, so its elements are released
    // when the second of them goes.
    pEnum.Reset();
    pUnknown.Reset();
    EXPECT_EQ(cRefA, RefCountOf(a.Get()));
    EXPECT_EQ(cRefB, RefCountOf(b.Get()));
}

TEST_F(CollectionTest, LaterChangesLeaveTheSnapshotAsItWas)
{
    enum Change { AddOne, RemoveFirst, ClearAll, DestroyCollection };
    const struct {
        const char* pszName;
        Change change;
    } cases[] = {
        {"Add", AddOne},
        {"Remove", RemoveFirst},
        {"Clear", ClearAll},
        {"destruction", DestroyCollection},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.pszName);
        DestructionLog log;
        ComPtr<IQuonStreams> c = NewCollection();
        std::vector<IUnknown*> expected;
        for (int id = 1; id <= 3; ++id) {
            ComPtr<IQuonStream> s = log.NewTrackedStream(id);
            // Kept as a borrowed identity for comparison. The local reference on the stream ends
            // with the pass, leaving the collection as owner until the enumerator takes its own.
            expected.push_back(ComIdentity(s.Get()));
            ASSERT_EQ(S_OK, c->Add(s.Get()));
        }
        ComPtr<IEnumVARIANT> pEnum = NewEnumOf(c.Get());
        ASSERT_NE(nullptr, pEnum.Get());

        ComPtr<IQuonStream> pExtra = log.NewTrackedStream(4);
        switch (each.change) {
        case AddOne:
            ASSERT_EQ(S_OK, c->Add(pExtra.Get()));
            break;
        case RemoveFirst: {
            // Scoped to this case, so the caller's reference on stream 1 is gone before the checks
            // and only the snapshot keeps that stream alive.
            ComPtr<IQuonStream> pRemoved;
            ASSERT_EQ(S_OK, c->Remove(1, &pRemoved));
            break;
        }
        case ClearAll:
            ASSERT_EQ(S_OK, c->Clear());
            break;
        case DestroyCollection:
            c.Reset();
            break;
        }
        // Destroys stream 4 at once unless the Add case gave it to the collection; there it lives
        // until the collection is released below.
        pExtra.Reset();
        EXPECT_FALSE(log.Destroyed(1) || log.Destroyed(2) || log.Destroyed(3))
            << "a stream in a live snapshot was destroyed";
        EXPECT_EQ(expected, RemainingIdentities(pEnum.Get()));

        // With the collection gone too, the enumerator holds the last references.
        c.Reset();
        EXPECT_TRUE(log.Destroyed(4));
        EXPECT_FALSE(log.Destroyed(1));
        pEnum.Reset();
        // Stream 4 is not in the snapshot, so it comes first in each case, and the enumerator then
        // releases its elements in order.
        EXPECT_EQ((std::vector<int>{4, 1, 2, 3}), log.Ids());
    }
}

TEST_F(CollectionTest, NewEnumWithoutMemoryHandsOutNothing)
{
    // The allocations of _NewEnum in turn: the temporary array, the enumerator object, the
    // enumerator's own copy of the elements.
    for (long nth : {1L, 2L, 3L}) {
        SCOPED_TRACE(nth);
        ComPtr<IQuonStream> a = NewStream(), b = NewStream();
        ComPtr<IQuonStreams> c = NewCollection();
        ASSERT_EQ(S_OK, c->Add(a.Get()));
        ASSERT_EQ(S_OK, c->Add(b.Get()));
        const ULONG cRefA = RefCountOf(a.Get()), cRefB = RefCountOf(b.Get());
        const LONG cLocks = Module::LockCount();
        // Taken after the Adds, so the node block is part of the baseline. When the third
        // allocation fails, the two made before it must be freed to get back to this number.
        const long cBlocks = ModuleHeap::LiveBlocks();

        // Unlike Item and Remove at a bad position, a failed get__NewEnum must overwrite the out
        // pointer with null; the non-null start value makes that visible.
        IUnknown* pEnum = reinterpret_cast<IUnknown*>(0x5A5A5A50);
        {
            AllocationFailure failure(nth);
            EXPECT_EQ(E_OUTOFMEMORY, c->get__NewEnum(&pEnum));
        }
        EXPECT_EQ(nullptr, pEnum);
        EXPECT_EQ(cRefA, RefCountOf(a.Get()));
        EXPECT_EQ(cRefB, RefCountOf(b.Get()));
        EXPECT_EQ(cLocks, Module::LockCount());
        EXPECT_EQ(cBlocks, ModuleHeap::LiveBlocks());
    }
}

}  // namespace
}  // namespace quon::test
