// IQuonStream2 on the stream object: one object answers it beside IQuonStream and IDispatch,
// plain and aggregated, through one vtable; the text settings ByteOrderMark and LineSeparator
// and EOS, early bound and late bound (also on a stream that a collection hands out).
#include "test_support.h"

#include "com/class_factory.h"
#include "errors/stream_error.h"
#include "late_bound_test.h"
#include "memory/raii.h"
#include "shared/test_outer.h"
#include "shared/test_variants.h"
#include "stream_calls.h"

namespace quon::test {
namespace {

const HRESULT kBadArgument = StreamErrorHResult(StreamErrBadArgument);

ComPtr<IQuonStream2> NewStream2()
{
    return NewObject<QuonStream, IQuonStream2>();
}

class Stream2Test : public QuonTest {};

TEST_F(Stream2Test, OnePointerAnswersBothStreamInterfacesAndIDispatch)
{
    ComPtr<IQuonStream> pStream = NewStream();
    ASSERT_EQ(1u, RefCountOf(pStream.Get()));
    ComPtr<IQuonStream2> pStream2;
    ASSERT_EQ(S_OK, pStream.As(&pStream2));
    EXPECT_EQ(2u, RefCountOf(pStream.Get()));
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, pStream2.As(&pDispatch));
    EXPECT_EQ(3u, RefCountOf(pStream.Get()));
    // IQuonStream2 derives from IQuonStream: the same vtable serves both, and IDispatch is theirs.
    EXPECT_EQ(static_cast<void*>(pStream.Get()), static_cast<void*>(pStream2.Get()));
    EXPECT_EQ(static_cast<void*>(pStream.Get()), static_cast<void*>(pDispatch.Get()));
    EXPECT_EQ(ComIdentity(pStream.Get()), ComIdentity(pStream2.Get()));
    ComPtr<IQuonStream> pBack;
    ASSERT_EQ(S_OK, pStream2.As(&pBack));
    EXPECT_EQ(pStream.Get(), pBack.Get());
    pBack.Reset();
    pDispatch.Reset();
    pStream2.Reset();
    EXPECT_EQ(1u, RefCountOf(pStream.Get()));

    ComPtr<ISupportErrorInfo> pErrorInfo;
    ASSERT_EQ(S_OK, pStream.As(&pErrorInfo));
    EXPECT_EQ(S_OK, pErrorInfo->InterfaceSupportsErrorInfo(IID_IQuonStream2));
    EXPECT_EQ(S_OK, pErrorInfo->InterfaceSupportsErrorInfo(IID_IQuonStream));
    EXPECT_EQ(S_FALSE, pErrorInfo->InterfaceSupportsErrorInfo(IID_IDispatch));
}

TEST_F(Stream2Test, AggregatedBothStreamInterfacesCountOnTheOuterObject)
{
    ComPtr<IClassFactory> pFactory;
    ASSERT_EQ(S_OK, ClassFactory<QuonStream>::Create(IID_PPV_ARGS(&pFactory)));
    {
        TestOuter outer;
        ASSERT_EQ(S_OK, outer.Aggregate(pFactory.Get()));
        ComPtr<IQuonStream2> pStream2;
        ASSERT_EQ(S_OK, outer.Inner()->QueryInterface(IID_PPV_ARGS(&pStream2)));
        EXPECT_EQ(2u, outer.RefCount());
        EXPECT_EQ(1u, RefCountOf(outer.Inner()));
        ComPtr<IQuonStream> pStream;
        ASSERT_EQ(S_OK, pStream2.As(&pStream));  // through the outer object
        EXPECT_EQ(3u, outer.RefCount());
        EXPECT_EQ(static_cast<void*>(pStream.Get()), static_cast<void*>(pStream2.Get()));
        ComPtr<IUnknown> pIdentity;
        ASSERT_EQ(S_OK, pStream2.As(&pIdentity));
        EXPECT_EQ(static_cast<IUnknown*>(&outer), pIdentity.Get());
        pIdentity.Reset();
        EXPECT_EQ(S_OK, pStream2->put_LineSeparator(separatorLf));
        LineSeparatorConstants separator = separatorCrLf;
        EXPECT_EQ(S_OK, pStream->QueryInterface(IID_PPV_ARGS(&pStream2)));
        EXPECT_EQ(S_OK, pStream2->get_LineSeparator(&separator));
        EXPECT_EQ(separatorLf, separator);
        pStream.Reset();
        pStream2.Reset();
        EXPECT_EQ(1u, outer.RefCount());
    }
    {
        // An outer object that exposes only IQuonStream: IQuonStream2 is not reachable.
        TestOuter outer{IID_IQuonStream};
        ASSERT_EQ(S_OK, outer.Aggregate(pFactory.Get()));
        ComPtr<IQuonStream> pStream;
        ASSERT_EQ(S_OK, outer.QueryInterface(IID_PPV_ARGS(&pStream)));
        ComPtr<IQuonStream2> pStream2;
        EXPECT_EQ(E_NOINTERFACE, pStream.As(&pStream2));
        ASSERT_EQ(S_OK, outer.Inner()->QueryInterface(IID_PPV_ARGS(&pStream2)));
        EXPECT_EQ(static_cast<void*>(pStream.Get()), static_cast<void*>(pStream2.Get()));
    }
}

TEST_F(Stream2Test, NewStreamHasTheTextDefaults)
{
    ComPtr<IQuonStream2> s = NewStream2();
    VARIANT_BOOL bMark = 1, bEnd = 0;
    LineSeparatorConstants separator = separatorCr;
    EXPECT_EQ(S_OK, s->get_ByteOrderMark(&bMark));
    EXPECT_EQ(S_OK, s->get_LineSeparator(&separator));
    EXPECT_EQ(S_OK, s->get_EOS(&bEnd));
    EXPECT_EQ(VARIANT_FALSE, bMark);
    EXPECT_EQ(separatorCrLf, separator);
    EXPECT_EQ(VARIANT_TRUE, bEnd) << "an empty stream is at its end";
    EXPECT_EQ(E_POINTER, s->get_ByteOrderMark(nullptr));
    EXPECT_EQ(E_POINTER, s->get_LineSeparator(nullptr));
    EXPECT_EQ(E_POINTER, s->get_EOS(nullptr));
}

TEST_F(Stream2Test, ByteOrderMarkStoresAnyValueAsGiven)
{
    ComPtr<IQuonStream2> s = NewStream2();
    for (VARIANT_BOOL value : {VARIANT_BOOL(-1), VARIANT_BOOL(1), VARIANT_BOOL(0x7FFF), VARIANT_BOOL(0)}) {
        VARIANT_BOOL read = 42;
        EXPECT_EQ(S_OK, s->put_ByteOrderMark(value));
        EXPECT_EQ(S_OK, s->get_ByteOrderMark(&read));
        EXPECT_EQ(value, read);
    }
}

TEST_F(Stream2Test, LineSeparatorTakesTheThreeSeparatorsAndRefusesAnythingElseUnchanged)
{
    ComPtr<IQuonStream2> s = NewStream2();
    for (LineSeparatorConstants value : {separatorLf, separatorCr, separatorCrLf, separatorCr}) {
        LineSeparatorConstants read = separatorLf;
        EXPECT_EQ(S_OK, s->put_LineSeparator(value));
        EXPECT_EQ(S_OK, s->get_LineSeparator(&read));
        EXPECT_EQ(value, read);
    }
    for (long refused : {5L, 0L, -2L, 11L, 12L, 14L, 0x7FFFFFFFL, -0x7FFFFFFFL - 1, 0x10AL}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(kBadArgument, s->put_LineSeparator(static_cast<LineSeparatorConstants>(refused)));
        const ErrorObject error = TakeThreadError();
        EXPECT_EQ(S_OK, error.hrGet);
        EXPECT_EQ(12001u, error.helpContext);
        EXPECT_EQ(L"Quon.QuonStream.1", error.source);
        LineSeparatorConstants read = separatorLf;
        EXPECT_EQ(S_OK, s->get_LineSeparator(&read));
        EXPECT_EQ(separatorCr, read) << "a refused value changes nothing";
    }
}

TEST_F(Stream2Test, EndOfStreamIsPositionAtSizeInMemory)
{
    ComPtr<IQuonStream2> s = NewStream2();
    WriteBytes(s.Get(), "abcdef");
    VARIANT_BOOL bEnd = 0;
    EXPECT_EQ(S_OK, s->get_EOS(&bEnd));
    EXPECT_EQ(VARIANT_TRUE, bEnd);
    for (LONG lPosition : {0L, 3L, 5L}) {
        ASSERT_EQ(S_OK, s->put_Position(lPosition));
        EXPECT_EQ(S_OK, s->get_EOS(&bEnd));
        EXPECT_EQ(VARIANT_FALSE, bEnd) << lPosition;
    }
    ASSERT_EQ(S_OK, s->put_Position(6));
    EXPECT_EQ(S_OK, s->get_EOS(&bEnd));
    EXPECT_EQ(VARIANT_TRUE, bEnd);
    EXPECT_EQ(S_OK, s->Clear());
    EXPECT_EQ(S_OK, s->get_EOS(&bEnd));
    EXPECT_EQ(VARIANT_TRUE, bEnd);
}

TEST_F(Stream2Test, EndOfStreamOnABoundFileFollowsTheFileAsItIsNow)
{
    const std::wstring path = MakeFile(L"eos.bin", "0123456789");
    ComPtr<IQuonStream2> s = NewStream2();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    ASSERT_EQ(S_OK, s->put_Position(10));
    VARIANT_BOOL bEnd = 0;
    EXPECT_EQ(S_OK, s->get_EOS(&bEnd));
    EXPECT_EQ(VARIANT_TRUE, bEnd);

    // Another writer makes the file longer: there is more to read.
    WriteWholeFile(path, "0123456789abc");
    EXPECT_EQ(S_OK, s->get_EOS(&bEnd));
    EXPECT_EQ(VARIANT_FALSE, bEnd);

    // A file held elsewhere counts no bytes, as Size reports it: at the end, without a failure.
    {
        const UniqueFile held(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(0, SizeOf(s.Get()));
        bEnd = 0;
        EXPECT_EQ(S_OK, s->get_EOS(&bEnd));
        EXPECT_EQ(VARIANT_TRUE, bEnd);
    }
    // So does a file that is gone.
    ASSERT_TRUE(DeleteFileW(path.c_str()));
    bEnd = 0;
    EXPECT_EQ(S_OK, s->get_EOS(&bEnd));
    EXPECT_EQ(VARIANT_TRUE, bEnd);
}

// Late bound through the stream's own IDispatch, with the library registered for the test.
class Stream2LateBoundTest : public LateBoundTest {
protected:
    static HRESULT Call(IDispatch* pDispatch, const wchar_t* pszName, WORD wFlags,
                        DISPPARAMS* pParams, VARIANT* pResult, EXCEPINFO* pExcepInfo)
    {
        DISPID dispid = DISPID_UNKNOWN;
        LPOLESTR psz = const_cast<LPOLESTR>(pszName);
        const HRESULT hr = pDispatch->GetIDsOfNames(IID_NULL, &psz, 1, LOCALE_USER_DEFAULT, &dispid);
        if (FAILED(hr)) return hr;
        UINT uArgErr = 0;
        return pDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, wFlags, pParams, pResult,
                                 pExcepInfo, &uArgErr);
    }
    static HRESULT Get(IDispatch* pDispatch, const wchar_t* pszName, UniqueVariant& result)
    {
        DISPPARAMS none = {};
        EXCEPINFO excepInfo = {};
        const HRESULT hr = Call(pDispatch, pszName, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none,
                                result.Put(), &excepInfo);
        ClearExcepInfo(excepInfo);
        return hr;
    }
    // A property put of a long; *pscode receives the member's failure when there is one.
    static HRESULT Put(IDispatch* pDispatch, const wchar_t* pszName, VARIANT value,
                       HRESULT* pscode = nullptr)
    {
        DISPID namedPut = DISPID_PROPERTYPUT;
        DISPPARAMS params = {&value, &namedPut, 1, 1};
        EXCEPINFO excepInfo = {};
        const HRESULT hr = Call(pDispatch, pszName, DISPATCH_PROPERTYPUT, &params, nullptr, &excepInfo);
        if (pscode != nullptr) *pscode = excepInfo.scode;
        ClearExcepInfo(excepInfo);
        VariantClear(&value);
        return hr;
    }
    static void ClearExcepInfo(EXCEPINFO& excepInfo)
    {
        SysFreeString(excepInfo.bstrSource);
        SysFreeString(excepInfo.bstrDescription);
        SysFreeString(excepInfo.bstrHelpFile);
    }

    // The text settings, put and read back late bound, as a script would.
    static void ExpectTextSettingsLateBound(IDispatch* pDispatch)
    {
        UniqueVariant value;
        ASSERT_EQ(S_OK, Get(pDispatch, L"LineSeparator", value));
        EXPECT_EQ(VT_I4, V_VT(value.Get()));
        EXPECT_EQ(-1, V_I4(value.Get()));
        // VBScript passes its small integer literals as VT_I2.
        VARIANT lf;
        VariantInit(&lf);
        V_VT(&lf) = VT_I2;
        V_I2(&lf) = 10;
        EXPECT_EQ(S_OK, Put(pDispatch, L"lineseparator", lf));
        ASSERT_EQ(S_OK, Get(pDispatch, L"LineSeparator", value));
        EXPECT_EQ(10, V_I4(value.Get()));
        HRESULT scode = S_OK;
        EXPECT_EQ(DISP_E_EXCEPTION, Put(pDispatch, L"LineSeparator", LongArg(5), &scode));
        EXPECT_EQ(kBadArgument, scode);
        ASSERT_EQ(S_OK, Get(pDispatch, L"LineSeparator", value));
        EXPECT_EQ(10, V_I4(value.Get())) << "a refused value changes nothing";

        ASSERT_EQ(S_OK, Get(pDispatch, L"ByteOrderMark", value));
        EXPECT_EQ(VT_BOOL, V_VT(value.Get()));
        EXPECT_EQ(VARIANT_FALSE, V_BOOL(value.Get()));
        VARIANT yes;
        VariantInit(&yes);
        V_VT(&yes) = VT_BOOL;
        V_BOOL(&yes) = VARIANT_TRUE;
        EXPECT_EQ(S_OK, Put(pDispatch, L"ByteOrderMark", yes));
        ASSERT_EQ(S_OK, Get(pDispatch, L"ByteOrderMark", value));
        EXPECT_EQ(VARIANT_TRUE, V_BOOL(value.Get()));

        ASSERT_EQ(S_OK, Get(pDispatch, L"EOS", value));
        EXPECT_EQ(VT_BOOL, V_VT(value.Get()));
        EXPECT_EQ(VARIANT_TRUE, V_BOOL(value.Get()));
        EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Put(pDispatch, L"EOS", LongArg(0)));
    }
};

TEST_F(Stream2LateBoundTest, TextSettingsThroughTheStreamsIDispatch)
{
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, s.As(&pDispatch));
    ExpectTextSettingsLateBound(pDispatch.Get());
    // Members of IQuonStream still answer through the same IDispatch.
    WriteBytes(s.Get(), "xyz");
    UniqueVariant value;
    ASSERT_EQ(S_OK, Get(pDispatch.Get(), L"Size", value));
    EXPECT_EQ(3, V_I4(value.Get()));
    ASSERT_EQ(S_OK, Put(pDispatch.Get(), L"Position", LongArg(1)));
    ASSERT_EQ(S_OK, Get(pDispatch.Get(), L"EOS", value));
    EXPECT_EQ(VARIANT_FALSE, V_BOOL(value.Get()));
}

TEST_F(Stream2LateBoundTest, AStreamHandedOutByTheCollectionShowsTheNewMembers)
{
    ComPtr<IQuonStreams> c = NewCollection();
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, c->Add(s.Get()));
    s.Reset();
    ComPtr<IQuonStream> pItem;
    ASSERT_EQ(S_OK, c->Item(1, &pItem));
    // What a script receives: the IQuonStream pointer as its IDispatch.
    ExpectTextSettingsLateBound(pItem.Get());

    ComPtr<IEnumVARIANT> pEnum = NewEnumOf(c.Get());
    UniqueVariant element;
    ULONG cFetched = 0;
    ASSERT_EQ(S_OK, pEnum->Next(1, element.Put(), &cFetched));
    ASSERT_EQ(VT_DISPATCH, V_VT(element.Get()));
    UniqueVariant value;
    ASSERT_EQ(S_OK, Get(V_DISPATCH(element.Get()), L"LineSeparator", value));
    EXPECT_EQ(10, V_I4(value.Get())) << "the same stream, as the collection's Item left it";
}

}  // namespace
}  // namespace quon::test
