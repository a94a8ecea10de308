// The stream object in memory: defaults, the plain properties, Position, Size, Clear, Ref,
// ISupportErrorInfo and null out-parameters.
#include "memory/raii.h"
#include "test_support.h"

namespace quon::test {
namespace {

// Exercises a stream that holds no data, through its COM interface; the object behind it is
// reached just to read the buffer capacity. Each test starts from new objects and passes nothing
// on to the next. Out variables are mostly filled beforehand with a value that differs from the
// expected one, so a getter that returned S_OK without storing anything would be noticed. The
// tests on Ref and on interfaces also follow who owns a string, an array or a reference count
// after a call.
class StreamObjectTest : public QuonTest {};

TEST_F(StreamObjectTest, NewStreamHasDefaults)
{
    ComPtr<IQuonStream> s = NewStream();
    LONG lPosition = -1, cbSize = -1;
    VARIANT_BOOL bDelete = 1;
    FileModeConstants mode = createAlways;
    VARIANT varRef;
    VariantInit(&varRef);
    // A type other than VT_EMPTY, so the check below shows that get_Ref wrote the result. A long
    // owns no memory, so overwriting it leaks nothing.
    V_VT(&varRef) = VT_I4;
    EXPECT_EQ(S_OK, s->get_Position(&lPosition));
    EXPECT_EQ(S_OK, s->get_Size(&cbSize));
    EXPECT_EQ(S_OK, s->get_DeleteOnDestroy(&bDelete));
    EXPECT_EQ(S_OK, s->get_FileMode(&mode));
    EXPECT_EQ(S_OK, s->get_Ref(&varRef));
    EXPECT_EQ(0, lPosition);
    EXPECT_EQ(0, cbSize);
    EXPECT_EQ(0, bDelete);
    EXPECT_EQ(createOpen, mode);
    EXPECT_EQ(VT_EMPTY, V_VT(&varRef));
    // Capacity and Size are separate numbers: a new stream reports 4096 bytes of buffer while it
    // holds 0 bytes of data.
    EXPECT_EQ(4096, StreamObject(s.Get())->BufferCapacity());

    Bstr fileName, uniqueName;
    EXPECT_EQ(S_OK, s->get_FileName(fileName.Put()));
    EXPECT_EQ(S_OK, s->get_UniqueName(uniqueName.Put()));
    // By COM convention a null BSTR also means an empty string, but here a real zero-length string
    // is required. ASSERT stops the test before Text() would build a wstring from a null pointer.
    ASSERT_NE(nullptr, fileName.Get());
    ASSERT_NE(nullptr, uniqueName.Get());
    EXPECT_EQ(L"", fileName.Text());
    EXPECT_EQ(L"", uniqueName.Text());
}

TEST_F(StreamObjectTest, PlainPropertiesStoreAnyValueUnchecked)
{
    ComPtr<IQuonStream> s = NewStream();
    // VARIANT_TRUE is -1, yet 1 and 0x7FFF must come back as they were given, not turned into -1.
    // The start value 42 is not in the list, so a getter that stores nothing fails in each round.
    for (VARIANT_BOOL value : {VARIANT_BOOL(1), VARIANT_BOOL(-1), VARIANT_BOOL(0x7FFF), VARIANT_BOOL(0)}) {
        VARIANT_BOOL read = 42;
        EXPECT_EQ(S_OK, s->put_DeleteOnDestroy(value));
        EXPECT_EQ(S_OK, s->get_DeleteOnDestroy(&read));
        EXPECT_EQ(value, read);
    }
    // The longs are cast to the enum type, as a COM caller can pass any number; put_FileMode takes
    // -1 as readily as 3.
    for (long value : {7L, -1L, 0L, 3L}) {
        FileModeConstants read = createUnique;
        EXPECT_EQ(S_OK, s->put_FileMode(static_cast<FileModeConstants>(value)));
        EXPECT_EQ(S_OK, s->get_FileMode(&read));
        EXPECT_EQ(value, static_cast<long>(read));
    }
    // Setting these properties puts no data into the stream.
    LONG cbSize = -1;
    EXPECT_EQ(S_OK, s->get_Size(&cbSize));
    EXPECT_EQ(0, cbSize);
}

TEST_F(StreamObjectTest, PositionIsKeptWithinTheData)
{
    ComPtr<IQuonStream> s = NewStream();
    // With no data the one possible Position is 0, so 100 and -5 both end there, and put_Position
    // reports success instead of an error. The last two values are the largest and smallest LONG,
    // where careless arithmetic on the request would overflow.
    for (LONG requested : {-5L, 0L, 1L, 100L, LONG(0x7FFFFFFF), LONG(0x80000000)}) {
        LONG lPosition = -1;
        EXPECT_EQ(S_OK, s->put_Position(requested));
        EXPECT_EQ(S_OK, s->get_Position(&lPosition));
        EXPECT_EQ(0, lPosition) << requested;
    }
}

TEST_F(StreamObjectTest, ClearKeepsTheCapacity)
{
    ComPtr<IQuonStream> s = NewStream();
    EXPECT_EQ(S_OK, s->Clear());
    LONG lPosition = -1, cbSize = -1;
    EXPECT_EQ(S_OK, s->get_Position(&lPosition));
    EXPECT_EQ(S_OK, s->get_Size(&cbSize));
    EXPECT_EQ(0, lPosition);
    EXPECT_EQ(0, cbSize);
    // The same 4096 that a new stream reports: Clear must not give the buffer back.
    EXPECT_EQ(4096, StreamObject(s.Get())->BufferCapacity());
}

TEST_F(StreamObjectTest, RefHoldsACopyOfAString)
{
    ComPtr<IQuonStream> s = NewStream();
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = VT_BSTR;
    V_BSTR(&var) = SysAllocString(L"kept");
    // The VARIANT is passed by value, but its BSTR field still points at the caller's string, so
    // the stream has to copy the characters themselves.
    EXPECT_EQ(S_OK, s->put_Ref(var));
    VariantClear(&var);  // the stream holds its own copy

    VARIANT out1, out2;
    VariantInit(&out1);
    VariantInit(&out2);
    EXPECT_EQ(S_OK, s->get_Ref(&out1));
    EXPECT_EQ(S_OK, s->get_Ref(&out2));
    // The type is asserted first because V_BSTR would read the union as a pointer whatever it
    // holds.
    ASSERT_EQ(VT_BSTR, V_VT(&out1));
    EXPECT_STREQ(L"kept", V_BSTR(&out1));
    EXPECT_NE(V_BSTR(&out1), V_BSTR(&out2)) << "each get hands out a copy the caller owns";
    VariantClear(&out1);
    VariantClear(&out2);
}

TEST_F(StreamObjectTest, RefStoresTheValueBehindAReference)
{
    ComPtr<IQuonStream> s = NewStream();
    LONG lValue = 1234;
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = VT_BYREF | VT_I4;
    V_I4REF(&var) = &lValue;
    EXPECT_EQ(S_OK, s->put_Ref(var));
    lValue = 99;  // the caller's variable changes (or dies); the stored value does not

    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(S_OK, s->get_Ref(&out));
    // VT_BYREF is gone from the type: the long now lies in the VARIANT itself and no longer
    // depends on lValue.
    EXPECT_EQ(VT_I4, V_VT(&out));
    EXPECT_EQ(1234, V_I4(&out));
}

// put_Ref succeeds in all of these cases and stores a VT_ERROR value with the reason as its SCODE,
// which get_Ref then hands out.
TEST_F(StreamObjectTest, RefKeepsAnErrorForReferencesItCannotFollowOrKeep)
{
    // A reference that points nowhere (directly, or in the VARIANT a reference leads to) would
    // be read through; an array behind a reference whose element type the runtime does not
    // know would be copied into a value that can be neither copied again nor cleared.
    SAFEARRAYBOUND bound = {4, 0};
    UniqueSafeArray psa(SafeArrayCreate(VT_UI1, 1, &bound));
    // A by-reference array is passed as the address of a SAFEARRAY pointer, hence this extra
    // variable. The array really holds bytes; just the type given in the case table says VT_PTR.
    SAFEARRAY* psaPlace = psa.Get();
    VARIANT nowhere;
    V_VT(&nowhere) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&nowhere) = nullptr;
    struct RefCase {
        const char* pszName;
        VARTYPE vt;
        void* pv;
        SCODE scode;
    };
    const RefCase cases[] = {
        {"null reference to a long", VT_BYREF | VT_I4, nullptr, E_POINTER},
        {"null reference to a VARIANT", VT_BYREF | VT_VARIANT, nullptr, E_POINTER},
        {"reference to a null reference", VT_BYREF | VT_VARIANT, &nowhere, E_POINTER},
        {"array of pointers by reference", VT_BYREF | VT_ARRAY | VT_PTR, &psaPlace, DISP_E_BADVARTYPE},
    };
    ComPtr<IQuonStream> s = NewStream();
    for (const RefCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        VARIANT var;
        VariantInit(&var);
        V_VT(&var) = c.vt;
        V_BYREF(&var) = c.pv;
        EXPECT_EQ(S_OK, s->put_Ref(var));
        UniqueVariant out;
        EXPECT_EQ(S_OK, s->get_Ref(out.Get()));
        EXPECT_EQ(VT_ERROR, V_VT(out.Get()));
        EXPECT_EQ(c.scode, V_ERROR(out.Get()));
    }
    EXPECT_EQ(psa.Get(), psaPlace) << "the caller's array stays the caller's";
}

TEST_F(StreamObjectTest, RefHoldsAnObjectUntilReplacedOrDestroyed)
{
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<IQuonStream> held = NewStream();
    const ULONG cBefore = RefCountOf(held.Get());

    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = VT_DISPATCH;
    // The VARIANT borrows the pointer without AddRef, so var must not be cleared: that would
    // release a reference the test does not own.
    V_DISPATCH(&var) = held.Get();
    EXPECT_EQ(S_OK, s->put_Ref(var));
    EXPECT_EQ(cBefore + 1, RefCountOf(held.Get()));

    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(S_OK, s->get_Ref(&out));
    EXPECT_EQ(VT_DISPATCH, V_VT(&out));
    // One reference is the stream's and one belongs to out. Clearing out drops the second, and
    // storing an empty value drops the first.
    EXPECT_EQ(cBefore + 2, RefCountOf(held.Get()));
    VariantClear(&out);

    VARIANT empty;
    VariantInit(&empty);
    EXPECT_EQ(S_OK, s->put_Ref(empty));
    EXPECT_EQ(cBefore, RefCountOf(held.Get()));

    EXPECT_EQ(S_OK, s->put_Ref(var));
    s.Reset();
    EXPECT_EQ(cBefore, RefCountOf(held.Get())) << "destruction releases the held object";
}

TEST_F(StreamObjectTest, AnswersErrorInfoForItsOwnInterfaceOnly)
{
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<ISupportErrorInfo> info;
    ASSERT_EQ(S_OK, s.As(&info));
    EXPECT_EQ(S_OK, info->InterfaceSupportsErrorInfo(IID_IQuonStream));
    // S_FALSE is a success code too, so the exact value is compared; a SUCCEEDED test could not
    // tell yes from no.
    EXPECT_EQ(S_FALSE, info->InterfaceSupportsErrorInfo(IID_IQuonStreams));
    EXPECT_EQ(S_FALSE, info->InterfaceSupportsErrorInfo(IID_IDispatch));
    EXPECT_EQ(S_FALSE, info->InterfaceSupportsErrorInfo(IID_IUnknown));
}

TEST_F(StreamObjectTest, AnswersItsInterfacesWithOneIdentity)
{
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<IUnknown> unknown1, unknown2;
    ComPtr<IDispatch> dispatch;
    ComPtr<ISupportErrorInfo> info;
    ComPtr<IEnumVARIANT> notAnswered;
    EXPECT_EQ(S_OK, s.As(&unknown1));
    EXPECT_EQ(S_OK, s.As(&dispatch));
    EXPECT_EQ(S_OK, s.As(&info));
    EXPECT_EQ(S_OK, info.As(&unknown2));
    // COM's identity rule: asking for IUnknown gives the same pointer whichever interface of the
    // object is asked.
    EXPECT_EQ(unknown1.Get(), unknown2.Get());
    EXPECT_EQ(static_cast<IDispatch*>(s.Get()), dispatch.Get());
    EXPECT_EQ(E_NOINTERFACE, s.As(&notAnswered));
    EXPECT_EQ(nullptr, notAnswered.Get());
}

TEST_F(StreamObjectTest, NullOutParametersAreRefused)
{
    ComPtr<IQuonStream> s = NewStream();
    EXPECT_EQ(E_POINTER, s->get_FileName(nullptr));
    EXPECT_EQ(E_POINTER, s->get_DeleteOnDestroy(nullptr));
    EXPECT_EQ(E_POINTER, s->get_FileMode(nullptr));
    EXPECT_EQ(E_POINTER, s->get_Ref(nullptr));
    EXPECT_EQ(E_POINTER, s->get_Position(nullptr));
    EXPECT_EQ(E_POINTER, s->get_Size(nullptr));
    EXPECT_EQ(E_POINTER, s->get_UniqueName(nullptr));
    EXPECT_EQ(E_POINTER, s->QueryInterface(IID_IUnknown, nullptr));
}

TEST_F(StreamObjectTest, EachLiveStreamHoldsAModuleLock)
{
    // The count is compared with its value before the streams, so locks held by others would not
    // disturb the result.
    const LONG cBefore = Module::LockCount();
    {
        ComPtr<IQuonStream> a = NewStream();
        ComPtr<IQuonStream> b = NewStream();
        EXPECT_EQ(cBefore + 2, Module::LockCount());
    }
    EXPECT_EQ(cBefore, Module::LockCount());
}

TEST_F(StreamObjectTest, FailedQueryAtCreationDestroysTheObject)
{
    ComPtr<IEnumVARIANT> notAnswered;
    EXPECT_EQ(E_NOINTERFACE, CreatePlainObject<QuonStream>(IID_IEnumVARIANT, &notAnswered));
    EXPECT_EQ(nullptr, notAnswered.Get());
    // The object is made before the query fails, so its first reference has to be released on that
    // path. A leaked object would leave its module lock behind and the count at 1.
    EXPECT_EQ(0, Module::LockCount());
}

}  // namespace
}  // namespace quon::test
