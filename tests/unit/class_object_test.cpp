// Class objects: what they answer, the rule by which a client's reference locks the module,
// LockServer, and creation plain, aggregated or refused.
#include "test_support.h"

#include <ocidl.h>

#include <cstdint>

#include "shared/test_outer.h"
#include "com/class_factory.h"

namespace quon::test {
namespace {

// Put into an out-pointer before a call that must fail, so that a null afterwards proves the
// callee cleared it.
void* const kGarbage = reinterpret_cast<void*>(static_cast<uintptr_t>(0xBAADF00D));

// Every test starts with one class object held by m_cached and no client reference. TearDown
// compares the module heap's block count with the one taken before creation, so a test that leaks
// a module block fails there.
class ClassObjectTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        // Taken before the class object is created; a later count would include its block and the
        // comparison in TearDown could not match.
        m_cBlocksBefore = ModuleHeap::LiveBlocks();
        // The module's cached reference, as DllGetClassObject holds it.
        ASSERT_EQ(S_OK, ClassFactory<QuonStream>::Create(IID_IUnknown, &m_cached));
    }
    void TearDown() override
    {
        // The member itself would only be released when the fixture is destroyed, after the
        // comparison, so the reference has to go here first.
        m_cached.Reset();
        EXPECT_EQ(m_cBlocksBefore, ModuleHeap::LiveBlocks())
            << "the class object outlived its last reference";
        QuonTest::TearDown();
    }

    // Asks the cached object for IClassFactory instead of creating another class object, so all
    // references in a test count on the same one. A failure is recorded and leaves the returned
    // pointer empty.
    ComPtr<IClassFactory> ClientReference()
    {
        ComPtr<IClassFactory> pFactory;
        EXPECT_EQ(S_OK, m_cached.As(&pFactory));
        return pFactory;
    }

    ComPtr<IUnknown> m_cached;
    long m_cBlocksBefore = 0;
};

TEST_F(ClassObjectTest, OnlyClientReferencesBeyondTheModulesOwnHoldALock)
{
    EXPECT_EQ(0, Module::LockCount()) << "the module's own reference does not count";
    ComPtr<IClassFactory> pFactory = ClientReference();
    EXPECT_EQ(1, Module::LockCount());
    ComPtr<IClassFactory> pSecond = pFactory;
    EXPECT_EQ(1, Module::LockCount()) << "one lock however many client references";
    // Dropping one of two client references must leave the lock in place; only the release of the
    // last one below brings the count back to 0.
    pSecond.Reset();
    EXPECT_EQ(1, Module::LockCount());
    pFactory.Reset();
    EXPECT_EQ(0, Module::LockCount());
    // Taken again when a client comes back.
    pFactory = ClientReference();
    EXPECT_EQ(1, Module::LockCount());
}

TEST_F(ClassObjectTest, AnswersIUnknownAndIClassFactoryOnly)
{
    ComPtr<IClassFactory> pFactory = ClientReference();
    // Both pointers must be equal: the client's interface belongs to the cached object, not to a
    // separate one.
    EXPECT_EQ(m_cached.Get(), static_cast<IUnknown*>(pFactory.Get()));
    for (const IID* piid : {&IID_IDispatch, &IID_IQuonStream, &IID_IClassFactory2,
                            &IID_ISupportErrorInfo, &IID_IMarshal}) {
        void* pv = kGarbage;
        EXPECT_EQ(E_NOINTERFACE, m_cached->QueryInterface(*piid, &pv));
        EXPECT_EQ(nullptr, pv);
    }
    EXPECT_EQ(E_POINTER, m_cached->QueryInterface(IID_IClassFactory, nullptr));
}

// The client reference accounts for one lock throughout, so two LockServer(TRUE) calls give 1 + 2
// = 3 and the two matching calls return the count to 1.
TEST_F(ClassObjectTest, LockServerAddsAndTakesOneLockPerCall)
{
    ComPtr<IClassFactory> pFactory = ClientReference();
    EXPECT_EQ(1, Module::LockCount());
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    EXPECT_EQ(3, Module::LockCount());
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    EXPECT_EQ(1, Module::LockCount());
    // A lock outlives the client's references on the class object.
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    // The count goes from 2 to 1 here: the reference's lock is dropped and LockServer's stays. The
    // class object is then fetched again just to undo that remaining lock, which would otherwise
    // outlast the test.
    pFactory.Reset();
    EXPECT_EQ(1, Module::LockCount());
    pFactory = ClientReference();
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
}

// One refused CreateInstance call: whether an outer object is passed, the IID asked for and the
// result expected. The name labels failures through SCOPED_TRACE.
struct CreateCase {
    const char* pszName;
    bool fOuter;
    const IID* piid;
    HRESULT hr;
};

// Aggregation is allowed only when IUnknown is requested, hence the first two rows. After each
// refusal the out-pointer is null and the locks, heap blocks and outer reference count are what
// they were before the call.
TEST_F(ClassObjectTest, CreateInstanceRefusesWithoutCreatingAnything)
{
    const CreateCase cases[] = {
        {"aggregated, IID other than IUnknown", true, &IID_IQuonStream, CLASS_E_NOAGGREGATION},
        {"aggregated, IDispatch", true, &IID_IDispatch, CLASS_E_NOAGGREGATION},
        {"plain, interface not answered", false, &IID_IEnumVARIANT, E_NOINTERFACE},
    };
    ComPtr<IClassFactory> pFactory = ClientReference();
    TestOuter outer;
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const long cBlocks = ModuleHeap::LiveBlocks();
        void* pv = kGarbage;
        EXPECT_EQ(c.hr, pFactory->CreateInstance(c.fOuter ? &outer : nullptr, *c.piid, &pv));
        EXPECT_EQ(nullptr, pv);
        EXPECT_EQ(1, Module::LockCount()) << "only the class object's own lock remains";
        EXPECT_EQ(cBlocks, ModuleHeap::LiveBlocks());
        EXPECT_EQ(1u, outer.RefCount());
    }
    // A null out-pointer is refused in both the plain and the aggregated form, even though the
    // IIDs are ones that would succeed.
    EXPECT_EQ(E_POINTER, pFactory->CreateInstance(nullptr, IID_IQuonStream, nullptr));
    EXPECT_EQ(E_POINTER, pFactory->CreateInstance(&outer, IID_IUnknown, nullptr));
}

TEST_F(ClassObjectTest, CreateInstanceMakesAPlainObjectForTheIid)
{
    ComPtr<IClassFactory> pFactory = ClientReference();
    ComPtr<IQuonStream> pStream;
    ASSERT_EQ(S_OK, pFactory->CreateInstance(nullptr, IID_IQuonStream,
                                             reinterpret_cast<void**>(pStream.GetAddressOf())));
    // A count of 1 shows that the caller holds the only reference and creation left none of its
    // own behind.
    EXPECT_EQ(1u, RefCountOf(pStream.Get()));
    EXPECT_EQ(2, Module::LockCount()) << "the class object and the stream";
    ComPtr<IUnknown> pUnknown;
    ASSERT_EQ(S_OK, pFactory->CreateInstance(nullptr, IID_IUnknown, &pUnknown));
    // The first stream is still alive, so the second adds its own lock: class object, stream,
    // stream.
    EXPECT_EQ(3, Module::LockCount());
}

TEST_F(ClassObjectTest, AllocationFailureGivesOutOfMemory)
{
    {
        // The inner block ends this object's lifetime before ClientReference and the loop below
        // run.
        AllocationFailure failure(1);
        void* pv = kGarbage;
        EXPECT_EQ(E_OUTOFMEMORY, ClassFactory<QuonStream>::Create(IID_IUnknown, &pv));
        EXPECT_EQ(nullptr, pv);
    }
    ComPtr<IClassFactory> pFactory = ClientReference();
    TestOuter outer;
    // Runs the plain and the aggregated path. IID_IUnknown is used for both, since any other IID
    // with an outer object would give CLASS_E_NOAGGREGATION instead of the allocation error.
    for (IUnknown* pOuter : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(&outer)}) {
        const long cBlocks = ModuleHeap::LiveBlocks();
        AllocationFailure failure(1);
        void* pv = kGarbage;
        EXPECT_EQ(E_OUTOFMEMORY, pFactory->CreateInstance(pOuter, IID_IUnknown, &pv));
        EXPECT_EQ(nullptr, pv);
        EXPECT_EQ(cBlocks, ModuleHeap::LiveBlocks());
    }
    EXPECT_EQ(1, Module::LockCount());
}

// Aggregation: the outer object owns the stream through the stream's own IUnknown; every other
// interface of the stream is the outer object's.
class AggregationTest : public ClassObjectTest {};

// The inner object's count must move independently of the outer's: the extra query raises pInner
// to 2, one for the outer object and one for pSame, while the outer stays at 1.
TEST_F(AggregationTest, HandsOutTheInnerNonDelegatingUnknown)
{
    TestOuter outer;
    ASSERT_EQ(S_OK, outer.Aggregate(ClientReference().Get()));
    IUnknown* pInner = outer.Inner();
    ASSERT_NE(nullptr, pInner);
    EXPECT_NE(static_cast<IUnknown*>(&outer), pInner);
    EXPECT_EQ(1u, outer.RefCount()) << "creating the inner object takes no reference on the outer";
    ComPtr<IUnknown> pSame;
    ASSERT_EQ(S_OK, pInner->QueryInterface(IID_IUnknown, &pSame));
    EXPECT_EQ(pInner, pSame.Get()) << "the non-delegating IUnknown answers IUnknown with itself";
    EXPECT_EQ(2u, RefCountOf(pInner));
    EXPECT_EQ(1u, outer.RefCount());
}

TEST_F(AggregationTest, InterfacesCountOnTheOuterObjectAndShareItsIdentity)
{
    // Declared before the interface pointers on purpose: locals are destroyed in reverse order,
    // and those pointers release their references on this stack object.
    TestOuter outer;
    ASSERT_EQ(S_OK, outer.Aggregate(ClientReference().Get()));
    ComPtr<IQuonStream> pStream;
    ASSERT_EQ(S_OK, outer.Inner()->QueryInterface(IID_PPV_ARGS(&pStream)));
    EXPECT_EQ(2u, outer.RefCount()) << "the reference handed out is the outer object's";
    EXPECT_EQ(1u, RefCountOf(outer.Inner()));
    pStream->AddRef();
    EXPECT_EQ(3u, outer.RefCount());
    pStream->Release();
    EXPECT_EQ(2u, outer.RefCount());

    ComPtr<ISupportErrorInfo> pErrorInfo;
    // The queries are chained, stream to error info to dispatch, so each step shows that the
    // previous interface passes QueryInterface on to the outer object.
    ASSERT_EQ(S_OK, pStream->QueryInterface(IID_PPV_ARGS(&pErrorInfo)));
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, pErrorInfo->QueryInterface(IID_PPV_ARGS(&pDispatch)));
    for (IUnknown* pInterface :
         {static_cast<IUnknown*>(pStream.Get()), static_cast<IUnknown*>(pErrorInfo.Get()),
          static_cast<IUnknown*>(pDispatch.Get())}) {
        ComPtr<IUnknown> pIdentity;
        ASSERT_EQ(S_OK, pInterface->QueryInterface(IID_PPV_ARGS(&pIdentity)));
        EXPECT_EQ(static_cast<IUnknown*>(&outer), pIdentity.Get());
    }
    // The outer's initial reference plus pStream, pErrorInfo and pDispatch; each pIdentity was
    // released at the end of its pass.
    EXPECT_EQ(4u, outer.RefCount());

    // The object works through the delegating interfaces.
    EXPECT_EQ(S_OK, pStream->put_FileMode(createUnique));
    // Starts at a value other than the one stored, so a getter that wrote nothing would be caught.
    FileModeConstants mode = createOpen;
    EXPECT_EQ(S_OK, pStream->get_FileMode(&mode));
    EXPECT_EQ(createUnique, mode);
}

// The outer object alone decides what the aggregate answers: an interface it does not expose is
// not reachable from the inner object's interfaces either, so QueryInterface stays symmetric.
TEST_F(AggregationTest, InterfacesTheOuterObjectDoesNotExposeAreNotAnswered)
{
    TestOuter outer{IID_IQuonStream};
    ASSERT_EQ(S_OK, outer.Aggregate(ClientReference().Get()));
    ComPtr<IQuonStream> pStream;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_PPV_ARGS(&pStream)));
    for (const IID* piid : {&IID_ISupportErrorInfo, &IID_IDispatch}) {
        void* pv = kGarbage;
        EXPECT_EQ(E_NOINTERFACE, outer.QueryInterface(*piid, &pv));
        // Set again so that the null checked below can only come from the query made through the
        // stream.
        pv = kGarbage;
        EXPECT_EQ(E_NOINTERFACE, pStream->QueryInterface(*piid, &pv));
        EXPECT_EQ(nullptr, pv);
    }
    // The initial reference and pStream; the four refused queries added nothing.
    EXPECT_EQ(2u, outer.RefCount());
}

TEST_F(AggregationTest, InnerObjectLivesUntilTheOuterReleasesIt)
{
    TestOuter outer;
    // Held for the whole test so that the class object's lock stays a constant 1 and the remaining
    // changes in the count belong to the stream. The block count is taken after this and before
    // aggregation, so it excludes the stream.
    ComPtr<IClassFactory> pFactory = ClientReference();
    const long cBlocks = ModuleHeap::LiveBlocks();
    ASSERT_EQ(S_OK, outer.Aggregate(pFactory.Get()));
    ComPtr<IQuonStream> pStream;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_PPV_ARGS(&pStream)));
    EXPECT_EQ(2, Module::LockCount()) << "the class object and the aggregated stream";
    pStream.Reset();
    EXPECT_EQ(2, Module::LockCount()) << "references through the interfaces do not own the stream";
    // Only this release destroys the stream, which takes its lock and its heap blocks with it: the
    // count drops from 2 to 1.
    outer.ReleaseInner();
    EXPECT_EQ(1, Module::LockCount());
    EXPECT_EQ(cBlocks, ModuleHeap::LiveBlocks());
}

}  // namespace
}  // namespace quon::test
