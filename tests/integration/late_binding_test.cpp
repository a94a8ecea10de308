// Late-bound calls through IDispatch against the library as the module registers itself, and
// what happens before it is registered.
#include "class_object_support.h"

#include "shared/test_outer.h"

namespace quon::test {
namespace {

class LateBindingTest : public LoadedServerTest {
protected:
    void SetUp() override
    {
        // The module has to be loaded first, because registration calls one of its exports. The
        // base TearDown unregisters it again.
        LoadedServerTest::SetUp();
        ASSERT_EQ(S_OK, RegisterServer());
    }
};

struct NamedMember {
    const wchar_t* pwszName;
    DISPID dispid;
};

TEST_F(LateBindingTest, MembersAnswerByNameWithTheirDispatchIdentifiers)
{
    // The last entry repeats ReadString in lower case with the same identifier: names are matched
    // without regard to case, as scripts expect.
    const NamedMember streamMembers[] = {
        {L"FileName", 1},    {L"DeleteOnDestroy", 2},
        {L"FileMode", 3},    {L"Ref", 4},
        {L"Position", 5},    {L"Size", 6},
        {L"UniqueName", 7},  {L"Read", 8},
        {L"Write", 9},       {L"Clear", 10},
        {L"ReadString", 11}, {L"ReadBytes", 12},
        {L"readstring", 11},
    };
    // Identifiers here are the collection's own: Clear is 4 where the stream has 10. DISPID_VALUE
    // (0) makes Item the default member, and DISPID_NEWENUM is -4.
    const NamedMember collectionMembers[] = {
        {L"_NewEnum", DISPID_NEWENUM},
        {L"Item", DISPID_VALUE},
        {L"Add", 2},
        {L"Remove", 3},
        {L"Clear", 4},
        {L"Count", 1},
        {L"COUNT", 1},
    };
    ComPtr<IQuonStream> pStream = Create<IQuonStream>(CLSID_QuonStream);
    ComPtr<IQuonStreams> pStreams = Create<IQuonStreams>(CLSID_QuonStreams);
    // The two arrays differ in length, so each is copied into a vector to give the loop one
    // element type. The object pointers are borrowed from pStream and pStreams, which outlive the
    // loop.
    for (const auto& [pObject, members] :
         {std::make_pair(
              static_cast<IUnknown*>(pStream.Get()),
              std::vector<NamedMember>(std::begin(streamMembers), std::end(streamMembers))),
          std::make_pair(static_cast<IUnknown*>(pStreams.Get()),
                         std::vector<NamedMember>(std::begin(collectionMembers),
                                                  std::end(collectionMembers)))}) {
        LateBound object(pObject);
        for (const NamedMember& member : members) {
            // DISPID_UNKNOWN (-1) is none of the expected values, so an identifier that was not
            // written shows up as a mismatch.
            DISPID dispid = DISPID_UNKNOWN;
            EXPECT_EQ(S_OK, object.IdOf(member.pwszName, &dispid)) << member.pwszName;
            EXPECT_EQ(member.dispid, dispid) << member.pwszName;
        }
        DISPID dispid = 0;
        // Neither interface has a member called Length.
        EXPECT_EQ(DISP_E_UNKNOWNNAME, object.IdOf(L"Length", &dispid));
    }

    // A put and a get by the identifier the name gave, seen early-bound too.
    LateBound stream(pStream.Get());
    DISPID dispidFileMode = 0;
    ASSERT_EQ(S_OK, stream.IdOf(L"FileMode", &dispidFileMode));
    EXPECT_EQ(S_OK, stream.Put(dispidFileMode, LongArg(createUnique)));
    // Starts at a different mode from the one put, so the match below proves that the getter wrote
    // it.
    FileModeConstants mode = createOpen;
    EXPECT_EQ(S_OK, pStream->get_FileMode(&mode));
    EXPECT_EQ(createUnique, mode);
    Variant result;
    EXPECT_EQ(S_OK, stream.Call(dispidFileMode, DISPATCH_PROPERTYGET, {}, result.Get()));
    EXPECT_EQ(createUnique, V_I4(result.Get()));
}

TEST_F(LateBindingTest, CollectionDefaultMemberIsItemAndMinusFourIsTheEnumerator)
{
    ComPtr<IQuonStreams> pStreams = Create<IQuonStreams>(CLSID_QuonStreams);
    ComPtr<IQuonStream> pFirst = Create<IQuonStream>(CLSID_QuonStream);
    ComPtr<IQuonStream> pSecond = Create<IQuonStream>(CLSID_QuonStream);
    // Two different streams are added so that the checks below can tell the second from the first,
    // and an index counted from 1 from one counted from 0.
    ASSERT_EQ(S_OK, pStreams->Add(pFirst.Get()));
    ASSERT_EQ(S_OK, pStreams->Add(pSecond.Get()));
    ComPtr<IDispatch> pSecondDispatch;
    // The results carry IDispatch pointers, so the expected address is taken from the same
    // interface; addresses of different interfaces of one object need not be equal.
    ASSERT_EQ(S_OK, pSecond.As(&pSecondDispatch));
    LateBound collection(pStreams.Get());

    // c(2) as VBScript and JScript call it.
    for (WORD wFlags : {WORD(DISPATCH_METHOD), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
        // A new Variant on each turn hands Invoke an empty result and releases the previous turn's
        // object.
        Variant item;
        ASSERT_EQ(S_OK, collection.Call(DISPID_VALUE, wFlags, {LongArg(2)}, item.Get())) << wFlags;
        ASSERT_EQ(VT_DISPATCH, V_VT(item.Get()));
        EXPECT_EQ(pSecondDispatch.Get(), V_DISPATCH(item.Get()));
    }

    // For Each (method and get together) and JScript's Enumerator (method alone).
    for (WORD wFlags : {WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD),
                        WORD(DISPATCH_PROPERTYGET)}) {
        Variant enumerator;
        ASSERT_EQ(S_OK, collection.Call(DISPID_NEWENUM, wFlags, {}, enumerator.Get())) << wFlags;
        ASSERT_EQ(VT_UNKNOWN, V_VT(enumerator.Get()));
        ComPtr<IEnumVARIANT> pEnum;
        ASSERT_EQ(S_OK, V_UNKNOWN(enumerator.Get())->QueryInterface(IID_PPV_ARGS(&pEnum)));
        // Skips pFirst, so the single element fetched next has to be pSecond.
        ASSERT_EQ(S_OK, pEnum->Skip(1));
        Variant element;
        ULONG cFetched = 0;
        ASSERT_EQ(S_OK, pEnum->Next(1, element.Get(), &cFetched));
        ASSERT_EQ(VT_DISPATCH, V_VT(element.Get()));
        EXPECT_EQ(pSecondDispatch.Get(), V_DISPATCH(element.Get()));
    }

    // Count read as a method call (JScript's c.Count()).
    Variant count;
    // Identifier 1 is Count, a property, and only the method flag is passed.
    ASSERT_EQ(S_OK, collection.Call(1, DISPATCH_METHOD, {}, count.Get()));
    EXPECT_EQ(2, V_I4(count.Get()));
}

TEST_F(LateBindingTest, PutOfAReadOnlyPropertyFails)
{
    ComPtr<IQuonStream> pStream = Create<IQuonStream>(CLSID_QuonStream);
    ComPtr<IQuonStreams> pStreams = Create<IQuonStreams>(CLSID_QuonStreams);
    LateBound stream(pStream.Get());
    // The puts carry a value of a plausible type, so the missing setter is what makes them fail.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, stream.Put(6, LongArg(10)));      // Size
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, stream.Put(7, StringArg(L"x")));  // UniqueName
    // The assignment by reference is refused in the same way as the plain one.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, stream.Put(6, LongArg(10), DISPATCH_PROPERTYPUTREF));
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, LateBound(pStreams.Get()).Put(1, LongArg(3)));  // Count
    // Starts at -1, so the 0 read back is the getter's answer and shows that the refused puts of
    // 10 changed nothing.
    LONG lSize = -1;
    EXPECT_EQ(S_OK, pStream->get_Size(&lSize));
    EXPECT_EQ(0, lSize);
}

// s.Write x, s.ReadString, s.ReadBytes and s.Read buf as scripts write them: the Count left
// out, or passed as the "missing" marker, means everything.
TEST_F(LateBindingTest, LeftOutCountReadsEverythingAndWritesTheWholeValue)
{
    constexpr DISPID kPosition = 5, kSize = 6, kRead = 8, kWrite = 9, kReadString = 11,
                     kReadBytes = 12;
    ComPtr<IQuonStream> pStream = Create<IQuonStream>(CLSID_QuonStream);
    LateBound stream(pStream.Get());
    Variant written;
    // With no Count the whole string is written: six characters, reported as 6, and Size becomes
    // 6, one byte for each character.
    ASSERT_EQ(S_OK, stream.Call(kWrite, DISPATCH_METHOD, {StringArg(L"abcdef")}, written.Get()));
    EXPECT_EQ(6, V_I4(written.Get()));
    Variant size;
    ASSERT_EQ(S_OK, stream.Call(kSize, DISPATCH_PROPERTYGET, {}, size.Get()));
    EXPECT_EQ(6, V_I4(size.Get()));

    // A left-out argument can arrive in two ways: the argument list is shorter, or a VT_ERROR
    // marker fills its place. Both have to mean the same.
    for (bool fMarker : {false, true}) {
        SCOPED_TRACE(fMarker ? "missing marker" : "left out");
        // Position is set before each read, so that no read depends on where the one before it
        // stopped.
        ASSERT_EQ(S_OK, stream.Put(kPosition, LongArg(0)));
        Variant text;
        ASSERT_EQ(S_OK, fMarker
                            ? stream.Call(kReadString, DISPATCH_METHOD, {MissingArg()}, text.Get())
                            : stream.Call(kReadString, DISPATCH_METHOD, {}, text.Get()));
        ASSERT_EQ(VT_BSTR, V_VT(text.Get()));
        EXPECT_STREQ(L"abcdef", V_BSTR(text.Get()));

        // From Position 2: Size minus 2 bytes.
        ASSERT_EQ(S_OK, stream.Put(kPosition, LongArg(2)));
        Variant bytes;
        ASSERT_EQ(S_OK, fMarker
                            ? stream.Call(kReadBytes, DISPATCH_METHOD, {MissingArg()}, bytes.Get())
                            : stream.Call(kReadBytes, DISPATCH_METHOD, {}, bytes.Get()));
        ASSERT_EQ(VT_ARRAY | VT_UI1, V_VT(bytes.Get()));
        LONG lUpper = -1;
        ASSERT_EQ(S_OK, SafeArrayGetUBound(V_ARRAY(bytes.Get()), 1, &lUpper));
        // Size 6 minus Position 2 leaves 4 bytes, at indexes 0 to 3.
        EXPECT_EQ(3, lUpper);

        // Read buf: the caller's own variable receives the text.
        ASSERT_EQ(S_OK, stream.Put(kPosition, LongArg(0)));
        // In DISPPARAMS order, last argument first: args[0] stands for Count and args[1] is the
        // buffer. Without the marker the call gets args + 1 and a count of 1, so the buffer is
        // then the only argument.
        VARIANT args[2] = {MissingArg(), StringArg(L"x")};
        Variant result;
        const UINT cArgs = fMarker ? 2 : 1;
        // Call would work on a copy and clear it; CallInPlace leaves the array alone, so the text
        // the member stores can be examined.
        ASSERT_EQ(S_OK, stream.CallInPlace(kRead, DISPATCH_METHOD, fMarker ? args : args + 1, cArgs,
                                           result.Get()));
        EXPECT_EQ(6, V_I4(result.Get()));
        ASSERT_EQ(VT_BSTR, V_VT(&args[1]));
        EXPECT_STREQ(L"abcdef", V_BSTR(&args[1]));
        // The marker has to come through unchanged; it owns nothing, so only args[1] is cleared.
        EXPECT_EQ(VT_ERROR, V_VT(&args[0]));
        VariantClear(&args[1]);
    }
}

TEST_F(LateBindingTest, SetOnRefStoresTheObject)
{
    ComPtr<IQuonStream> pStream = Create<IQuonStream>(CLSID_QuonStream);
    ComPtr<IQuonStreams> pStreams = Create<IQuonStreams>(CLSID_QuonStreams);
    ComPtr<IDispatch> pStreamsDispatch;
    ASSERT_EQ(S_OK, pStreams.As(&pStreamsDispatch));
    // Assigning an object with Set arrives as a put by reference. Put still passes the value as
    // the named DISPID_PROPERTYPUT argument, which both kinds of put require.
    EXPECT_EQ(S_OK, LateBound(pStream.Get())
                        .Put(4, DispatchArg(pStreamsDispatch.Get()), DISPATCH_PROPERTYPUTREF));
    Variant ref;
    ASSERT_EQ(S_OK, pStream->get_Ref(ref.Get()));
    ASSERT_EQ(VT_DISPATCH, V_VT(ref.Get()));
    EXPECT_EQ(pStreamsDispatch.Get(), V_DISPATCH(ref.Get()));
}

TEST_F(LateBindingTest, MemberFailureReachesTheCallerAsAnException)
{
    ComPtr<IQuonStreams> pStreams = Create<IQuonStreams>(CLSID_QuonStreams);
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, pStreams.As(&pDispatch));
    // Index 1 is out of range because the collection is empty.
    VARIANT index = LongArg(1);
    DISPPARAMS params = {&index, nullptr, 1, 0};
    EXCEPINFO excepInfo = {};
    Variant result;
    // Invoke is called directly because LateBound frees the exception details and hands back only
    // the result code.
    EXPECT_EQ(DISP_E_EXCEPTION,
              pDispatch->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                &params, result.Get(), &excepInfo, nullptr));
    // Invoke itself answers only DISP_E_EXCEPTION; the member's own error code travels in scode.
    // The cast is needed because the literal is unsigned and scode is signed.
    EXPECT_EQ(static_cast<HRESULT>(0x800A2EE1), excepInfo.scode);
    // The collection's errors name the stream class, by its registered ProgID.
    ASSERT_NE(nullptr, excepInfo.bstrSource);
    EXPECT_STREQ(L"Quon.QuonStream.1", excepInfo.bstrSource);
    // Freed by hand, since this call bypasses InvokeInPlace, which otherwise does it.
    SysFreeString(excepInfo.bstrSource);
    SysFreeString(excepInfo.bstrDescription);
    SysFreeString(excepInfo.bstrHelpFile);
}

// Once registered, COM itself finds the classes by identity and by ProgID and creates them
// through the module's class objects, plain or aggregated.
TEST_F(LateBindingTest, RegisteredClassesAreCreatedThroughCom)
{
    const struct {
        const CLSID* pclsid;
        const wchar_t* pwszProgId;
        DISPID dispidCount;  // a property get that answers 0 on a new object
    } classes[] = {{&CLSID_QuonStream, L"Quon.QuonStream", 6},
                   {&CLSID_QuonStreams, L"Quon.QuonStreams", 1}};
    for (const auto& c : classes) {
        CLSID clsid = GUID_NULL;
        // The ProgID without a version number has to lead to the same class identifier that the
        // header declares.
        ASSERT_EQ(S_OK, CLSIDFromProgID(c.pwszProgId, &clsid));
        EXPECT_EQ(*c.pclsid, clsid);
        ComPtr<IDispatch> pObject;
        ASSERT_EQ(S_OK,
                  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pObject)));
        Variant value;
        // Reading a property by identifier shows that the object COM created also finds its type
        // description.
        ASSERT_EQ(
            S_OK,
            LateBound(pObject.Get()).Call(c.dispidCount, DISPATCH_PROPERTYGET, {}, value.Get()));
        EXPECT_EQ(0, V_I4(value.Get()));

        TestOuter outer;
        // Declared after outer, so it is released first and the inner object goes before the outer
        // it delegates to.
        ComPtr<IUnknown> pInner;
        // The smart pointer's type makes this a request for IUnknown, the one interface an
        // aggregating caller may ask for at creation; the request for IDispatch below is refused.
        ASSERT_EQ(S_OK,
                  CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pInner)));
        EXPECT_NE(static_cast<IUnknown*>(&outer), pInner.Get());
        void* pv = nullptr;
        EXPECT_EQ(CLASS_E_NOAGGREGATION,
                  CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IDispatch, &pv));
    }
}

// Before the library is registered the objects work through their vtables only.
class UnregisteredLibraryTest : public LoadedServerTest {};

TEST_F(UnregisteredLibraryTest, EarlyBoundCallsWorkAndLateBoundCallsFail)
{
    ComPtr<ITypeLib> pTypeLib;
    // A precondition, hence fatal: if the library were already registered on this system, the
    // failures expected below would not occur.
    ASSERT_FALSE(SUCCEEDED(LoadRegTypeLib(LIBID_QuonObjects, 1, 0, LOCALE_NEUTRAL, &pTypeLib)));

    ComPtr<IQuonStream> pStream = Create<IQuonStream>(CLSID_QuonStream);
    ComPtr<IQuonStreams> pStreams = Create<IQuonStreams>(CLSID_QuonStreams);
    // Calls through the vtable need no type description, so properties and Add work in full.
    ASSERT_EQ(S_OK, pStream->put_FileMode(createAlways));
    FileModeConstants mode = createOpen;
    EXPECT_EQ(S_OK, pStream->get_FileMode(&mode));
    EXPECT_EQ(createAlways, mode);
    ASSERT_EQ(S_OK, pStreams->Add(pStream.Get()));
    LONG cStreams = 0;
    EXPECT_EQ(S_OK, pStreams->get_Count(&cStreams));
    EXPECT_EQ(1, cStreams);

    for (IUnknown* pObject :
         {static_cast<IUnknown*>(pStream.Get()), static_cast<IUnknown*>(pStreams.Get())}) {
        ComPtr<IDispatch> pDispatch;
        ASSERT_EQ(S_OK, pObject->QueryInterface(IID_PPV_ARGS(&pDispatch)));
        ComPtr<ITypeInfo> pTypeInfo;
        // The objects still hand out IDispatch; the error appears only when a call needs the type
        // description.
        EXPECT_EQ(TYPE_E_LIBNOTREGISTERED,
                  pDispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &pTypeInfo));
        DISPID dispid = 0;
        // Clear is a member of both interfaces, so the failure cannot come from an unknown name.
        EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LateBound(pObject).IdOf(L"Clear", &dispid));
        Variant result;
        // Identifier 1 exists on both objects too (FileName and Count), so here again the library
        // is what is lacking.
        EXPECT_EQ(TYPE_E_LIBNOTREGISTERED,
                  LateBound(pObject).Call(1, DISPATCH_PROPERTYGET, {}, result.Get()));
    }
}

}  // namespace
}  // namespace quon::test
