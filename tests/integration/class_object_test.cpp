// The server's exports, its class objects, creation plain and aggregated, and the rule that
// decides when the module may be unloaded, seen from outside through the built DLL.
#include "class_object_support.h"

#include <ocidl.h>

#include <cstdint>

#include "shared/test_outer.h"

namespace quon::test {
namespace {

// Out pointers start from this non-null value, so finding null afterwards proves that the callee
// wrote it.
void* const kGarbage = reinterpret_cast<void*>(static_cast<uintptr_t>(0xBAADF00D));

// Tests pair this array with others by index (defaultInterfaces below), so the stream class has to
// stay first.
const CLSID* const kClasses[] = {&CLSID_QuonStream, &CLSID_QuonStreams};

class ServerTest : public LoadedServerTest {};

TEST_F(ServerTest, ExportsTheEntryPointsByOrdinalInTheirOrder)
{
    const char* const names[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                 "DllUnregisterServer"};
    for (WORD ordinal = 1; ordinal <= 4; ++ordinal) {
        // MAKEINTRESOURCEA passes the number in place of a name pointer, which makes
        // GetProcAddress search by ordinal. Ordinals start at 1 and the array at 0, so ordinal 1
        // is compared with names[0].
        FARPROC pByOrdinal = GetProcAddress(Module(), MAKEINTRESOURCEA(ordinal));
        ASSERT_NE(nullptr, reinterpret_cast<void*>(pByOrdinal)) << ordinal;
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(Module(), names[ordinal - 1])),
                  reinterpret_cast<void*>(pByOrdinal))
            << names[ordinal - 1];
    }
    // One past the last ordinal: a fifth export added at the end would fail here.
    EXPECT_EQ(nullptr, reinterpret_cast<void*>(GetProcAddress(Module(), MAKEINTRESOURCEA(5))));
}

TEST_F(ServerTest, GetClassObjectRefusesWhatItCannotGive)
{
    // Class and interface are both valid, so the null out pointer is the only reason to refuse.
    EXPECT_EQ(E_POINTER, GetClassObject(CLSID_QuonStream, IID_IClassFactory, nullptr));
    // Identities that are not classes of the module: nothing, an interface, the library.
    for (const GUID* pclsid : {&GUID_NULL, &IID_IQuonStream, &LIBID_QuonObjects}) {
        void* pv = kGarbage;
        EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, GetClassObject(*pclsid, IID_IClassFactory, &pv));
        EXPECT_EQ(nullptr, pv);
    }
    // Classes of the module, interfaces a class object does not have.
    for (const CLSID* pclsid : kClasses) {
        for (const IID* piid : {&IID_IDispatch, &IID_IQuonStream, &IID_IClassFactory2}) {
            void* pv = kGarbage;
            EXPECT_EQ(E_NOINTERFACE, GetClassObject(*pclsid, *piid, &pv));
            EXPECT_EQ(nullptr, pv);
        }
    }
}

TEST_F(ServerTest, EachClassHasOneClassObjectHandedOutEveryTime)
{
    ComPtr<IUnknown> classObjects[2];
    for (int i = 0; i < 2; ++i) {
        ComPtr<IClassFactory> pFirst = ClassObject(*kClasses[i]);
        ComPtr<IClassFactory> pSecond = ClassObject(*kClasses[i]);
        ComPtr<IUnknown> pUnknown;
        ASSERT_EQ(S_OK, GetClassObject(*kClasses[i], IID_PPV_ARGS(&pUnknown)));
        EXPECT_EQ(pFirst.Get(), pSecond.Get());
        // COM identity only requires that queries for IUnknown agree. This is stricter: the
        // factory interface itself has to sit at the same address.
        EXPECT_EQ(static_cast<IUnknown*>(pFirst.Get()), pUnknown.Get());
        classObjects[i] = pUnknown;
    }
    EXPECT_NE(classObjects[0].Get(), classObjects[1].Get());
    // Still the same one after every client let go.
    IUnknown* pStreamClassObject = classObjects[0].Get();
    classObjects[0].Reset();
    classObjects[1].Reset();
    EXPECT_EQ(S_OK, CanUnloadNow());
    EXPECT_EQ(static_cast<IUnknown*>(ClassObject(CLSID_QuonStream).Get()), pStreamClassObject);
}

TEST_F(ServerTest, CreateInstanceMakesPlainObjectsOrRefusesAndLeavesNoLock)
{
    ComPtr<IQuonStream> pStream = Create<IQuonStream>(CLSID_QuonStream);
    ComPtr<IQuonStreams> pStreams = Create<IQuonStreams>(CLSID_QuonStreams);
    ASSERT_TRUE(pStream && pStreams);
    // A count of 1 means that creation left no reference behind besides the one handed to the
    // client.
    EXPECT_EQ(1u, RefCountOf(pStream.Get()));
    EXPECT_EQ(1u, RefCountOf(pStreams.Get()));
    pStream.Reset();
    pStreams.Reset();

    TestOuter outer;
    for (const CLSID* pclsid : kClasses) {
        ComPtr<IClassFactory> pFactory = ClassObject(*pclsid);
        void* pv = kGarbage;
        // An aggregating caller has to ask for IUnknown, because it needs the inner object's own
        // one; asking for IDispatch is therefore refused.
        EXPECT_EQ(CLASS_E_NOAGGREGATION, pFactory->CreateInstance(&outer, IID_IDispatch, &pv));
        EXPECT_EQ(nullptr, pv);
        pv = kGarbage;
        // Here the object could be made but lacks the interface, so creation has to undo itself as
        // well as null the pointer.
        EXPECT_EQ(E_NOINTERFACE, pFactory->CreateInstance(nullptr, IID_IEnumVARIANT, &pv));
        EXPECT_EQ(nullptr, pv);
        EXPECT_EQ(E_POINTER, pFactory->CreateInstance(nullptr, IID_IUnknown, nullptr));
    }
    // The refused aggregations must not have kept a reference on the outer object.
    EXPECT_EQ(1u, outer.RefCount());
    // Nothing was left alive by the refused creations.
    EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST_F(ServerTest, AggregatedObjectsDelegateToTheOuterObject)
{
    const IID* const defaultInterfaces[] = {&IID_IQuonStream, &IID_IQuonStreams};
    for (int i = 0; i < 2; ++i) {
        TestOuter outer;
        ASSERT_EQ(S_OK, outer.Aggregate(ClassObject(*kClasses[i]).Get()));
        // Nothing else from the module is held here: the class object was a temporary, released at
        // the end of the statement above.
        EXPECT_EQ(S_FALSE, CanUnloadNow()) << "the inner object counts as a lock";
        IUnknown* pInner = outer.Inner();
        ASSERT_NE(nullptr, pInner);
        EXPECT_NE(static_cast<IUnknown*>(&outer), pInner);

        ComPtr<IUnknown> pInterface;
        ASSERT_EQ(S_OK, outer.QueryInterface(*defaultInterfaces[i], &pInterface));
        // The outer's own reference plus pInterface make 2; pIdentity and pDispatch below bring it
        // to 4, and the three resets take it back to 1.
        EXPECT_EQ(2u, outer.RefCount()) << "the reference is counted on the outer object";
        ComPtr<IUnknown> pIdentity;
        ASSERT_EQ(S_OK, pInterface->QueryInterface(IID_PPV_ARGS(&pIdentity)));
        EXPECT_EQ(static_cast<IUnknown*>(&outer), pIdentity.Get());
        ComPtr<IDispatch> pDispatch;
        ASSERT_EQ(S_OK, pInterface->QueryInterface(IID_PPV_ARGS(&pDispatch)));
        EXPECT_EQ(4u, outer.RefCount());
        pIdentity.Reset();
        pDispatch.Reset();
        pInterface.Reset();
        EXPECT_EQ(1u, outer.RefCount());

        // The non-delegating IUnknown gives itself for IUnknown and owns the inner object.
        ComPtr<IUnknown> pSame;
        ASSERT_EQ(S_OK, pInner->QueryInterface(IID_PPV_ARGS(&pSame)));
        EXPECT_EQ(pInner, pSame.Get());
        pSame.Reset();
        // Releases the last hold on the inner object, which destroys it, so the module is free
        // again before the next class is tried.
        outer.ReleaseInner();
        EXPECT_EQ(S_OK, CanUnloadNow());
    }
}

TEST_F(ServerTest, CanUnloadOnlyWhenNothingIsAlive)
{
    ComPtr<IQuonStream> pStream = Create<IQuonStream>(CLSID_QuonStream);
    EXPECT_EQ(S_FALSE, CanUnloadNow()) << "a stream";
    pStream.Reset();
    EXPECT_EQ(S_OK, CanUnloadNow());

    ComPtr<IQuonStreams> pStreams = Create<IQuonStreams>(CLSID_QuonStreams);
    EXPECT_EQ(S_FALSE, CanUnloadNow()) << "a collection";
    ComPtr<IUnknown> pEnumUnknown;
    ASSERT_EQ(S_OK, pStreams->get__NewEnum(&pEnumUnknown));
    // With the collection's client reference gone, the enumerator alone has to keep the module
    // loaded.
    pStreams.Reset();
    EXPECT_EQ(S_FALSE, CanUnloadNow()) << "an enumerator that outlives its collection";
    pEnumUnknown.Reset();
    EXPECT_EQ(S_OK, CanUnloadNow());

    ComPtr<IClassFactory> pFactory = ClassObject(CLSID_QuonStream);
    EXPECT_EQ(S_FALSE, CanUnloadNow()) << "a class object held by a client";
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    // Dropping the class object leaves LockServer as the only thing that holds the module.
    pFactory.Reset();
    EXPECT_EQ(S_FALSE, CanUnloadNow()) << "a server lock";
    pFactory = ClassObject(CLSID_QuonStreams);
    // The lock was taken through the stream's class object and is released through the
    // collection's: the count belongs to the module, not to one class.
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    pFactory.Reset();
    EXPECT_EQ(S_OK, CanUnloadNow());
}

// Unloading gives back what the module cached: the type descriptions (reference counts on the
// registered library's own type information fall back) and the class objects; the module then
// loads again from scratch.
TEST_F(ServerTest, UnloadReleasesTheCachedTypeDescriptions)
{
    ASSERT_EQ(S_OK, RegisterServer());
    ComPtr<ITypeLib> pTypeLib;
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_QuonObjects, 1, 1, LOCALE_NEUTRAL, &pTypeLib));
    ComPtr<ITypeInfo> pStreamInfo;
    ASSERT_EQ(S_OK, pTypeLib->GetTypeInfoOfGuid(IID_IQuonStream2, &pStreamInfo));
    const ULONG cRefBefore = RefCountOf(pStreamInfo.Get());
    {
        ComPtr<IQuonStream> pStream = Create<IQuonStream>(CLSID_QuonStream);
        DISPID dispid = 0;
        EXPECT_EQ(S_OK, LateBound(pStream.Get()).IdOf(L"Size", &dispid));
    }
    EXPECT_EQ(cRefBefore + 1, RefCountOf(pStreamInfo.Get())) << "cached by the module";
    ComPtr<IClassFactory> pFactory = ClassObject(CLSID_QuonStream);
    pFactory.Reset();
    EXPECT_EQ(S_OK, CanUnloadNow());
    Unload();
    EXPECT_EQ(cRefBefore, RefCountOf(pStreamInfo.Get()));

    Load();
    ComPtr<IQuonStream> pStream = Create<IQuonStream>(CLSID_QuonStream);
    ASSERT_TRUE(pStream);
    DISPID dispid = 0;
    EXPECT_EQ(S_OK, LateBound(pStream.Get()).IdOf(L"Size", &dispid));
    EXPECT_EQ(6, dispid);
}

}  // namespace
}  // namespace quon::test
