// Late binding through the type-library-driven IDispatch: the description loaded once from the
// registered library, names, the routing of invocation kinds the description alone refuses,
// optional counts left out, and the standard failures.
#include "test_support.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shared/test_variants.h"
#include "automation/dispatch.h"
#include "memory/raii.h"
#include "stream_calls.h"
#include "task_memory.h"
#include "late_bound_test.h"
#include "typelib_support.h"

namespace quon::test {
namespace {

// Member identifiers written out as numbers, because a late-bound caller may have them compiled
// in. Renumbering a member in the type library has to show up as a failure here and not follow
// silently.
constexpr DISPID kDispidRef = 4;
constexpr DISPID kDispidFileMode = 3;
constexpr DISPID kDispidSize = 6;
constexpr DISPID kDispidUniqueName = 7;
constexpr DISPID kDispidRead = 8;
constexpr DISPID kDispidWrite = 9;
constexpr DISPID kDispidClear = 10;
constexpr DISPID kDispidReadString = 11;
constexpr DISPID kDispidReadBytes = 12;

class DispatchTest : public LateBoundTest {};

// Arguments in the order a caller writes them; DISPPARAMS wants them reversed.
class Args {
public:
    Args(std::initializer_list<VARIANT> args) : Args(std::vector<VARIANT>(args)) {}
    // Takes the VARIANTs over bit by bit, so the strings and interface pointers in them now belong
    // to this object and the caller must not clear them. Reversal turns {"old", 2} into rgvarg[0]
    // = 2 and rgvarg[1] = "old". m_params points into m_args, so the vector must not grow
    // afterwards.
    explicit Args(std::vector<VARIANT> args) : m_args(std::move(args))
    {
        std::reverse(m_args.begin(), m_args.end());
        m_params.cArgs = static_cast<UINT>(m_args.size());
        m_params.rgvarg = m_args.empty() ? nullptr : m_args.data();
    }
    // A copy would clear the same VARIANTs twice, and its m_params would still point into the
    // other object's vector. With no move constructor either, an Args can be returned or chosen by
    // a conditional expression only as a temporary that is built in place.
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    ~Args()
    {
        // Clears what the slots hold now, which may be a string the callee wrote over the original
        // argument. A VT_BYREF argument frees nothing, so the value it refers to stays with its
        // owner.
        for (VARIANT& var : m_args) VariantClear(&var);
    }
    // Names the last argument a property put's value.
    Args& AsPutValue()
    {
        // Named arguments come first in rgvarg, and after the reversal the caller's last argument
        // is in slot 0. One name is therefore enough to mark the value of a put, whether by value
        // or by reference.
        m_params.cNamedArgs = 1;
        m_params.rgdispidNamedArgs = &m_dispidPut;
        return *this;
    }
    DISPPARAMS* Params() { return &m_params; }
    // Maps the caller's position to the reversed slot: of two arguments, Arg(0) is m_args[1] and
    // Arg(1) is m_args[0]. The index must be below the number of arguments, as the unsigned
    // subtraction wraps otherwise.
    VARIANT& Arg(size_t iCallerOrder) { return m_args[m_args.size() - 1 - iCallerOrder]; }

private:
    std::vector<VARIANT> m_args;
    // A member and not a local of AsPutValue, since m_params keeps its address until the call is
    // made.
    DISPID m_dispidPut = DISPID_PROPERTYPUT;
    DISPPARAMS m_params = {};
};

// Calls through the object's IDispatch as a late-bound caller would. A null pParams stands for an
// empty DISPPARAMS. A failed QueryInterface is returned as it is, so an unexpected code may come
// from there and not from the member.
HRESULT Invoke(IUnknown* pObject, DISPID dispid, WORD wFlags, DISPPARAMS* pParams,
               VARIANT* pResult = nullptr)
{
    ComPtr<IDispatch> pDispatch;
    HRESULT hr = pObject->QueryInterface(IID_PPV_ARGS(&pDispatch));
    if (FAILED(hr)) return hr;
    DISPPARAMS none = {};
    EXCEPINFO excepInfo = {};
    UINT uArgErr = 0;
    hr = pDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, wFlags,
                           pParams != nullptr ? pParams : &none, pResult, &excepInfo, &uArgErr);
    // The caller of IDispatch::Invoke owns the strings of EXCEPINFO. They are freed here whether
    // or not the call filled them, as SysFreeString accepts null, and tests that need the error
    // details call the interface directly.
    SysFreeString(excepInfo.bstrSource);
    SysFreeString(excepInfo.bstrDescription);
    SysFreeString(excepInfo.bstrHelpFile);
    return hr;
}

// Resolves a single name. If the object has no IDispatch the identifier is left untouched, which
// is why callers give it a starting value they can recognise.
HRESULT IdOf(IUnknown* pObject, const wchar_t* pwszName, DISPID* pdispid)
{
    ComPtr<IDispatch> pDispatch;
    HRESULT hr = pObject->QueryInterface(IID_PPV_ARGS(&pDispatch));
    if (FAILED(hr)) return hr;
    // GetIDsOfNames declares its names as non-const although they are input, so the cast only
    // satisfies the signature.
    LPOLESTR name = const_cast<LPOLESTR>(pwszName);
    return pDispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, pdispid);
}

TEST_F(DispatchTest, NamesResolveExactlyAndRegardlessOfCase)
{
    const struct {
        const wchar_t* pwszName;
        DISPID dispid;
    } cases[] = {
        {L"Position", 5},       {L"position", 5}, {L"READSTRING", kDispidReadString},
        {L"Size", kDispidSize}, {L"FileName", 1}, {L"Ref", kDispidRef},
        {L"Read", kDispidRead},
    };
    ComPtr<IQuonStream> pStream = NewStream();
    for (const auto& c : cases) {
        // Starts as the failure value, so a call that returns S_OK without writing the identifier
        // is caught by the comparison below.
        DISPID dispid = DISPID_UNKNOWN;
        EXPECT_EQ(S_OK, IdOf(pStream.Get(), c.pwszName, &dispid));
        EXPECT_EQ(c.dispid, dispid) << c.pwszName;
    }
    // Starts as 0 for the opposite reason: DISPID_UNKNOWN must have been written by the failing
    // call itself.
    DISPID dispid = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, IdOf(pStream.Get(), L"NoSuchMember", &dispid));
    EXPECT_EQ(DISPID_UNKNOWN, dispid);

    // A member with a parameter name: the description resolves both.
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, pStream.As(&pDispatch));
    // The first name is the member and the ones after it are parameters of that member. Parameters
    // are numbered from 0, so Write's Buffer is 0 and Count is 1.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Write"), const_cast<LPOLESTR>(L"Count")};
    DISPID dispids[2] = {};
    EXPECT_EQ(S_OK, pDispatch->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, dispids));
    EXPECT_EQ(kDispidWrite, dispids[0]);
    EXPECT_EQ(1, dispids[1]);

    // The interface identifier is reserved and must be IID_NULL. The name in the array is a valid
    // one, so the refusal can come only from the identifier.
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
              pDispatch->GetIDsOfNames(IID_IQuonStream, names, 1, LOCALE_USER_DEFAULT, dispids));
    EXPECT_EQ(E_POINTER,
              pDispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, nullptr));
}

TEST_F(DispatchTest, DescriptionIsLoadedOnceAndShared)
{
    ComPtr<IQuonStream> pFirst = NewStream();
    ComPtr<IQuonStream> pSecond = NewStream();
    ComPtr<ITypeInfo> pFirstInfo, pSecondInfo;
    ASSERT_EQ(S_OK, pFirst->GetTypeInfo(0, LOCALE_USER_DEFAULT, &pFirstInfo));
    ASSERT_EQ(S_OK, pSecond->GetTypeInfo(0, LOCALE_USER_DEFAULT, &pSecondInfo));
    // Two separate streams hand out the very same pointer, which shows that the description
    // belongs to the type and not to the object.
    EXPECT_EQ(pFirstInfo.Get(), pSecondInfo.Get());
    TYPEATTR* pAttr = nullptr;
    ASSERT_EQ(S_OK, pFirstInfo->GetTypeAttr(&pAttr));
    // The description is that of the newer interface even when it is asked for through
    // IQuonStream, so late-bound callers see the members of both.
    EXPECT_EQ(IID_IQuonStream2, pAttr->guid);
    pFirstInfo->ReleaseTypeAttr(pAttr);
    UINT cInfo = 0;
    EXPECT_EQ(S_OK, pFirst->GetTypeInfoCount(&cInfo));
    EXPECT_EQ(1u, cInfo);
    ComPtr<ITypeInfo> pNone;
    // A count of 1 means that 0 is the sole valid index.
    EXPECT_EQ(DISP_E_BADINDEX, pFirst->GetTypeInfo(1, LOCALE_USER_DEFAULT, &pNone));
}

TEST_F(DispatchTest, PropertyGetCalledAsAMethodReadsTheProperty)
{
    ComPtr<IQuonStream> pStream = NewStream();
    ASSERT_EQ(S_OK, pStream->put_FileMode(createUnique));
    // Script engines often cannot tell a property read from a call without arguments, and send the
    // method flag alone or both flags together. Each combination has to end in the property's
    // getter.
    for (WORD wFlags : {WORD(DISPATCH_METHOD), WORD(DISPATCH_PROPERTYGET),
                        WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
        UniqueVariant result;
        EXPECT_EQ(S_OK, Invoke(pStream.Get(), kDispidFileMode, wFlags, nullptr, result.Get()))
            << wFlags;
        // The enumeration travels as a plain long, so a script sees VT_I4 and not a type of its
        // own.
        EXPECT_EQ(VT_I4, V_VT(result.Get()));
        EXPECT_EQ(createUnique, V_I4(result.Get()));
    }
}

TEST_F(DispatchTest, PutByReferenceReachesAPropertyThatHasOnlyAPut)
{
    ComPtr<IQuonStream> pStream = NewStream();
    ComPtr<IQuonStream> pOther = NewStream();
    Args args({DispatchArg(pOther.Get())});
    // Ref is declared with a put but no put-by-reference. The description's own Invoke would
    // refuse this kind, so the dispatch layer has to route it to the put.
    EXPECT_EQ(S_OK, Invoke(pStream.Get(), kDispidRef, DISPATCH_PROPERTYPUTREF,
                           args.AsPutValue().Params()));
    UniqueVariant ref;
    ASSERT_EQ(S_OK, pStream->get_Ref(ref.Get()));
    ASSERT_EQ(VT_DISPATCH, V_VT(ref.Get()));
    // Compares interface pointers: the property must hand back the same object it was given, not a
    // wrapper or the value of its default member.
    EXPECT_EQ(static_cast<IDispatch*>(pOther.Get()), V_DISPATCH(ref.Get()));
}

TEST_F(DispatchTest, StandardFailuresStay)
{
    ComPtr<IQuonStream> pStream = NewStream();
    const struct {
        const char* pszName;
        DISPID dispid;
        WORD wFlags;
        // Set for the puts, which need their value named DISPID_PROPERTYPUT and which are called
        // without a place for a result.
        bool fPut;
        size_t cArgs;
        HRESULT hr;
    } cases[] = {
        {"put of read-only Size", kDispidSize, DISPATCH_PROPERTYPUT, true, 1,
         DISP_E_MEMBERNOTFOUND},
        {"put-by-reference of Size", kDispidSize, DISPATCH_PROPERTYPUTREF, true, 1,
         DISP_E_MEMBERNOTFOUND},
        {"put of read-only UniqueName", kDispidUniqueName, DISPATCH_PROPERTYPUT, true, 1,
         DISP_E_MEMBERNOTFOUND},
        {"Clear called as a property", kDispidClear, DISPATCH_PROPERTYGET, false, 0,
         DISP_E_MEMBERNOTFOUND},
        {"unknown member", 99, DISPATCH_METHOD, false, 0, DISP_E_MEMBERNOTFOUND},
        {"Clear with an argument", kDispidClear, DISPATCH_METHOD, false, 1, DISP_E_BADPARAMCOUNT},
        {"ReadString with two arguments", kDispidReadString, DISPATCH_METHOD, false, 2,
         DISP_E_BADPARAMCOUNT},
        {"Write without its buffer", kDispidWrite, DISPATCH_METHOD, false, 0, DISP_E_BADPARAMCOUNT},
        {"Write with three arguments", kDispidWrite, DISPATCH_METHOD, false, 3,
         DISP_E_BADPARAMCOUNT},
    };
    for (const auto& c : cases) {
        // The conditional builds the chosen Args directly in the variable, which is needed because
        // the type can be neither copied nor moved. The values are arbitrary longs, as these calls
        // must fail on the member, the kind or the count before a value matters.
        Args args = c.cArgs == 0   ? Args({})
                    : c.cArgs == 1 ? Args({LongArg(1)})
                    : c.cArgs == 2 ? Args({LongArg(1), LongArg(2)})
                                   : Args({LongArg(1), LongArg(2), LongArg(3)});
        if (c.fPut) args.AsPutValue();
        UniqueVariant result;
        EXPECT_EQ(c.hr, Invoke(pStream.Get(), c.dispid, c.wFlags, args.Params(),
                               c.fPut ? nullptr : result.Get()))
            << c.pszName;
    }
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, pStream.As(&pDispatch));
    DISPPARAMS none = {};
    // Clear takes no arguments and would succeed with IID_NULL, so the reserved interface
    // identifier is what fails the call.
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
              pDispatch->Invoke(kDispidClear, IID_IQuonStream, 0, DISPATCH_METHOD, &none, nullptr,
                                nullptr, nullptr));
}

// A stream that records the Count its data operations receive.
class CountRecorder : public QuonStream {
public:
    // Plays a callee that replaces its buffer. The result of 6 is the length of "filled", so a
    // test can tell that both the buffer and the return value came from here.
    STDMETHODIMP Read(VARIANT* Buffer, LONG Count, LONG* Result) override
    {
        Record(Count);
        // The incoming value must be released before the slot is overwritten, or the caller's
        // string would leak and spoil the tests' picture of ownership.
        VariantClear(Buffer);
        V_VT(Buffer) = VT_BSTR;
        V_BSTR(Buffer) = SysAllocString(L"filled");
        *Result = 6;
        return S_OK;
    }
    // The buffer comes by value and stays the caller's, so nothing is cleared here, unlike in
    // Read.
    STDMETHODIMP Write(VARIANT, LONG Count, LONG* Result) override
    {
        Record(Count);
        *Result = 0;
        return S_OK;
    }
    STDMETHODIMP ReadString(LONG Count, BSTR* Data) override
    {
        Record(Count);
        *Data = SysAllocString(L"");
        return S_OK;
    }
    STDMETHODIMP ReadBytes(LONG Count, VARIANT* Data) override
    {
        Record(Count);
        VariantInit(Data);
        return S_OK;
    }

    // Starts at a number that no case passes or expects, so a member that was not called cannot be
    // mistaken for one that received 0.
    LONG m_lCount = 0x7EEEEEEE;
    // Tells a fresh m_lCount from one left by an earlier call, and shows when a refused call never
    // reached the member.
    int m_cCalls = 0;

private:
    void Record(LONG lCount)
    {
        m_lCount = lCount;
        ++m_cCalls;
    }
};

// LeftOut passes fewer arguments, Missing passes a VT_ERROR marker in the Count's place, and Value
// passes a number. The first two must look the same to the member.
enum class CountGiven { LeftOut, Missing, Value };

// The arguments of a data operation: its buffer, if it takes one, then the Count as given.
std::vector<VARIANT> DataArguments(DISPID dispid, CountGiven given, LONG lCount)
{
    // The arguments are in caller order, and Args reverses them later. Write with Value and 2
    // gives {"abc", 2}, while ReadString with Value and 7 gives {7} because it has no buffer.
    std::vector<VARIANT> args;
    if (dispid == kDispidRead) args.push_back(EmptyArg());
    if (dispid == kDispidWrite) args.push_back(StringArg(L"abc"));
    if (given == CountGiven::Missing) args.push_back(MissingArg());
    if (given == CountGiven::Value) args.push_back(LongArg(lCount));
    return args;
}

TEST_F(DispatchTest, LeftOutOptionalCountArrivesAsZero)
{
    struct CountCase {
        const char* pszName;
        DISPID dispid;
        CountGiven given;
        // Used only when the Count is given as a Value; the other rows carry 0 as filler.
        LONG lGiven;
        LONG lExpected;
    };
    const CountCase cases[] = {
        {"ReadString", kDispidReadString, CountGiven::LeftOut, 0, 0},
        {"ReadString missing", kDispidReadString, CountGiven::Missing, 0, 0},
        {"ReadString 7", kDispidReadString, CountGiven::Value, 7, 7},
        {"ReadBytes", kDispidReadBytes, CountGiven::LeftOut, 0, 0},
        {"ReadBytes -1", kDispidReadBytes, CountGiven::Value, -1, -1},
        {"Write x", kDispidWrite, CountGiven::LeftOut, 0, 0},
        {"Write x, missing", kDispidWrite, CountGiven::Missing, 0, 0},
        {"Write x, 2", kDispidWrite, CountGiven::Value, 2, 2},
        {"Read buf", kDispidRead, CountGiven::LeftOut, 0, 0},
        {"Read buf, missing", kDispidRead, CountGiven::Missing, 0, 0},
        {"Read buf, 3", kDispidRead, CountGiven::Value, 3, 3},
    };
    ComPtr<IQuonStream> pStream;
    ASSERT_EQ(S_OK, CreatePlainObject<CountRecorder>(IID_PPV_ARGS(&pStream)));
    // The cast is valid because the object was created as a CountRecorder just above. The pointer
    // holds no reference, so pStream has to outlive it.
    auto* pRecorder = static_cast<CountRecorder*>(pStream.Get());
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        Args args(DataArguments(c.dispid, c.given, c.lGiven));
        DISPPARAMS* pParams = args.Params();
        // Copies the structure but not the arguments behind it. That is enough to notice a call
        // that changes the counts or puts another array into the caller's structure.
        const DISPPARAMS before = *pParams;
        // The types need a list of their own, because before.rgvarg is the same array the call
        // works on and would show any change on both sides.
        std::vector<VARTYPE> vtBefore;
        for (UINT i = 0; i < before.cArgs; ++i) vtBefore.push_back(V_VT(&before.rgvarg[i]));
        // m_lCount is not reset between rows, so several rows in a row expect the same 0. Exactly
        // one recorded call proves that the value compared below is from this row.
        pRecorder->m_cCalls = 0;
        UniqueVariant result;
        EXPECT_EQ(S_OK, Invoke(pStream.Get(), c.dispid, DISPATCH_METHOD, pParams, result.Get()));
        EXPECT_EQ(1, pRecorder->m_cCalls);
        EXPECT_EQ(c.lExpected, pRecorder->m_lCount);
        // The caller's DISPPARAMS are as they were.
        EXPECT_EQ(before.cArgs, pParams->cArgs);
        EXPECT_EQ(before.cNamedArgs, pParams->cNamedArgs);
        EXPECT_EQ(before.rgvarg, pParams->rgvarg);
        EXPECT_EQ(before.rgdispidNamedArgs, pParams->rgdispidNamedArgs);
        for (UINT i = 0; i < before.cArgs; ++i) {
            // Only the missing markers must keep their type. The buffer of Read may change: it
            // goes in as an empty value and comes back as the string "filled".
            if (vtBefore[i] == VT_ERROR) {
                EXPECT_EQ(VT_ERROR, V_VT(&pParams->rgvarg[i]));
            }
        }
    }
}

// A stream that records the arguments its text members receive.
class TextArgumentRecorder : public QuonStream {
public:
    STDMETHODIMP ReadText(LONG Count, BSTR* Text) override
    {
        m_lCount = Count;
        *Text = SysAllocString(L"");
        return S_OK;
    }
    STDMETHODIMP WriteText(BSTR Text, LONG Options, LONG* Result) override
    {
        // Keeps a null text apart from an empty one. WriteLine without its argument must receive
        // the declared default L"", and a null BSTR would otherwise pass for it.
        m_text = Text != nullptr ? Text : L"(null)";
        // The options share the field of ReadText's Count, so the table needs a single column of
        // expected numbers.
        m_lCount = Options;
        *Result = 0;
        return S_OK;
    }
    STDMETHODIMP WriteLine(BSTR Text, LONG* Result) override
    {
        m_text = Text != nullptr ? Text : L"(null)";
        *Result = 0;
        return S_OK;
    }

    // WriteLine has no numeric parameter, so its rows expect this starting value to be still in
    // place after the call.
    LONG m_lCount = 0x7EEEEEEE;
    std::wstring m_text;
};

constexpr DISPID kDispidReadText = 17;
constexpr DISPID kDispidWriteText = 18;
constexpr DISPID kDispidWriteLine = 21;

// Parameters with a declared default get it when the caller leaves them out or passes them as
// missing, on the dispatch layer's own calls and through the description alike.
TEST_F(DispatchTest, DeclaredDefaultsReachTheMemberWhenLeftOutOrMissing)
{
    enum class Given { Nothing, Missing, Value };
    const struct {
        const char* pszName;
        DISPID dispid;
        Given given;
        LONG lExpected;            // ReadText's Count, WriteText's Options
        const wchar_t* pszExpected;  // the text WriteText and WriteLine receive
    } cases[] = {
        {"ReadText()", kDispidReadText, Given::Nothing, -1, L""},
        {"ReadText(missing)", kDispidReadText, Given::Missing, -1, L""},
        {"ReadText(3)", kDispidReadText, Given::Value, 3, L""},
        {"WriteText \"t\"", kDispidWriteText, Given::Nothing, 0, L"t"},
        {"WriteText \"t\", missing", kDispidWriteText, Given::Missing, 0, L"t"},
        {"WriteText \"t\", 1", kDispidWriteText, Given::Value, 1, L"t"},
        {"WriteLine", kDispidWriteLine, Given::Nothing, 0x7EEEEEEE, L""},
        {"WriteLine missing", kDispidWriteLine, Given::Missing, 0x7EEEEEEE, L""},
        {"WriteLine \"w\"", kDispidWriteLine, Given::Value, 0x7EEEEEEE, L"w"},
    };
    ComPtr<IQuonStream2> pStream;
    ASSERT_EQ(S_OK, CreatePlainObject<TextArgumentRecorder>(IID_PPV_ARGS(&pStream)));
    auto* pRecorder = static_cast<TextArgumentRecorder*>(pStream.Get());
    // Every row runs twice: through the object's Invoke, and through the function that uses the
    // type description. Both must supply the same defaults, or the result would depend on which
    // path a call happens to take.
    for (bool fDirect : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.pszName << (fDirect ? ", direct" : ", description"));
            std::vector<VARIANT> args;
            // WriteText's text is required, so it comes first in all its rows and what varies is
            // the Options after it.
            if (c.dispid == kDispidWriteText) args.push_back(StringArg(L"t"));
            if (c.given == Given::Missing) args.push_back(MissingArg());
            if (c.given == Given::Value) {
                args.push_back(c.dispid == kDispidWriteLine ? StringArg(L"w") : LongArg(c.lExpected));
            }
            // callArgs now owns the values. The vector args keeps bitwise copies but never clears
            // them, and is used below merely for its size.
            Args callArgs(args);
            // Both fields are reset for every row, so a value from the row before cannot satisfy
            // the checks.
            pRecorder->m_lCount = 0x7EEEEEEE;
            pRecorder->m_text = L"not called";
            UniqueVariant result;
            EXCEPINFO excepInfo = {};
            UINT uArgErr = 0;
            const HRESULT hr =
                fDirect ? Invoke(pStream.Get(), c.dispid, DISPATCH_METHOD, callArgs.Params(), result.Get())
                        : DispatchInvokeThroughDescription(IID_IQuonStream2, pStream.Get(), c.dispid,
                                                           IID_NULL, DISPATCH_METHOD, callArgs.Params(),
                                                           result.Get(), &excepInfo, &uArgErr);
            EXPECT_EQ(S_OK, hr);
            EXPECT_EQ(c.lExpected, pRecorder->m_lCount);
            if (c.dispid != kDispidReadText) {
                EXPECT_EQ(c.pszExpected, pRecorder->m_text);
            }
            // The caller's missing marker is left as it was.
            if (c.given == Given::Missing) {
                // The marker is the last argument in caller order. For WriteText "t", missing that
                // is Arg(1), which is rgvarg[0].
                EXPECT_EQ(VT_ERROR, V_VT(&callArgs.Arg(args.size() - 1)));
            }
        }
    }
}

TEST_F(DispatchTest, BufferWrittenByTheCalleeReachesTheCallersArgument)
{
    ComPtr<IQuonStream> pStream;
    ASSERT_EQ(S_OK, CreatePlainObject<CountRecorder>(IID_PPV_ARGS(&pStream)));
    // Without a Count the dispatch layer has to complete the arguments itself, and a write into a
    // temporary copy of the buffer would be lost. Both forms must reach the caller's own slot.
    for (bool fCountGiven : {false, true}) {
        SCOPED_TRACE(fCountGiven ? "with Count" : "Count left out");
        Args args = fCountGiven ? Args({StringArg(L"old"), LongArg(2)}) : Args({StringArg(L"old")});
        UniqueVariant result;
        ASSERT_EQ(S_OK,
                  Invoke(pStream.Get(), kDispidRead, DISPATCH_METHOD, args.Params(), result.Get()));
        // The buffer is the first argument for the caller in both forms: rgvarg[0] when it stands
        // alone and rgvarg[1] when a Count follows it.
        VARIANT& buffer = args.Arg(0);
        ASSERT_EQ(VT_BSTR, V_VT(&buffer));
        EXPECT_STREQ(L"filled", V_BSTR(&buffer));
        EXPECT_EQ(6, V_I4(result.Get()));
    }
}

TEST_F(DispatchTest, NamedCountIsPassedAndALeftOutOneIsAddedBesideNamedArguments)
{
    ComPtr<IQuonStream> pStream;
    ASSERT_EQ(S_OK, CreatePlainObject<CountRecorder>(IID_PPV_ARGS(&pStream)));
    auto* pRecorder = static_cast<CountRecorder*>(pStream.Get());
    // Write Count:=4, Buffer:="abc" (named arguments in any order).
    {
        VARIANT rgvarg[2] = {LongArg(4), StringArg(L"abc")};
        // rgdispid[i] names rgvarg[i], so the 4 goes to parameter 1 and the string to parameter 0.
        // The order within the array carries no meaning for named arguments.
        DISPID rgdispid[2] = {1, 0};
        DISPPARAMS params = {rgvarg, rgdispid, 2, 2};
        UniqueVariant result;
        EXPECT_EQ(S_OK,
                  Invoke(pStream.Get(), kDispidWrite, DISPATCH_METHOD, &params, result.Get()));
        EXPECT_EQ(4, pRecorder->m_lCount);
        // These arguments lie in a plain array and not in an Args, so the test frees the string
        // itself. The long needs no clearing.
        VariantClear(&rgvarg[1]);
    }
    // Write Buffer:="abc".
    {
        VARIANT rgvarg[1] = {StringArg(L"abc")};
        DISPID rgdispid[1] = {0};
        // The members are the arguments, their names, the number of arguments and the number of
        // named ones. Here the single argument is a named one, so the missing Count cannot simply
        // be appended by position.
        DISPPARAMS params = {rgvarg, rgdispid, 1, 1};
        UniqueVariant result;
        EXPECT_EQ(S_OK,
                  Invoke(pStream.Get(), kDispidWrite, DISPATCH_METHOD, &params, result.Get()));
        EXPECT_EQ(0, pRecorder->m_lCount);
        // The Count was added to a copy: the caller's structure still holds one argument, and its
        // string is still there to be freed.
        EXPECT_EQ(1u, params.cArgs);
        EXPECT_EQ(VT_BSTR, V_VT(&rgvarg[0]));
        VariantClear(&rgvarg[0]);
    }
}

TEST_F(DispatchTest, AllocationFailuresFailTheCallAndAreNotRemembered)
{
    ComPtr<IQuonStream> pStream;
    ASSERT_EQ(S_OK, CreatePlainObject<CountRecorder>(IID_PPV_ARGS(&pStream)));
    DISPID dispid = DISPID_UNKNOWN;
    {
        // The member table of the description.
        AllocationFailure failure(1);
        // The first lookup of a name builds the member table, so the failing allocation has to
        // come back as the result of that lookup.
        EXPECT_EQ(E_OUTOFMEMORY, IdOf(pStream.Get(), L"ReadString", &dispid));
    }
    // The failure ended with its scope. The same lookup now succeeds, so the half-built table was
    // not kept and the error was not cached.
    EXPECT_EQ(S_OK, IdOf(pStream.Get(), L"ReadString", &dispid));
    EXPECT_EQ(kDispidReadString, dispid);
    {
        // The completed copy of the arguments (Write Buffer:="abc", the Count left out beside a
        // named argument).
        AllocationFailure failure(1);
        VARIANT rgvarg[1] = {StringArg(L"abc")};
        DISPID rgdispid[1] = {0};
        DISPPARAMS params = {rgvarg, rgdispid, 1, 1};
        UniqueVariant result;
        EXPECT_EQ(E_OUTOFMEMORY,
                  Invoke(pStream.Get(), kDispidWrite, DISPATCH_METHOD, &params, result.Get()));
        // The call failed before it reached the member. The block below relies on this, as it
        // expects the total to be 1 after its own call.
        EXPECT_EQ(0, static_cast<CountRecorder*>(pStream.Get())->m_cCalls);
        VariantClear(&rgvarg[0]);
    }
    {
        // A call the dispatch layer makes itself completes a left-out Count without a copy.
        AllocationFailure failure(1);
        Args args({});
        UniqueVariant result;
        EXPECT_EQ(S_OK, Invoke(pStream.Get(), kDispidReadString, DISPATCH_METHOD, args.Params(),
                               result.Get()));
        // The total is 1 because the refused call above was never counted.
        EXPECT_EQ(1, static_cast<CountRecorder*>(pStream.Get())->m_cCalls);
    }
}

// Loads the object's type description, which stays cached, so that later counts of strings
// and arrays see only what a call leaves behind.
void LoadDescription(IDispatch* pObject)
{
    ComPtr<ITypeInfo> pTypeInfo;
    EXPECT_EQ(S_OK, pObject->GetTypeInfo(0, LOCALE_USER_DEFAULT, &pTypeInfo));
}

TEST_F(DispatchTest, ArgumentsThatDisagreeWithTheirCountsAreRefused)
{
    ComPtr<IQuonStream> pStream = NewStream();
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, pStream.As(&pDispatch));
    VARIANT arg = LongArg(3);
    DISPID dispidPut = DISPID_PROPERTYPUT;
    const DISPPARAMS malformed[] = {
        {nullptr, nullptr, 2, 0},    // no arguments behind the count
        {&arg, nullptr, 1, 1},       // no names behind the count of named ones
        {&arg, &dispidPut, 1, 2},    // more named arguments than arguments
    };
    // Invoke takes a non-const DISPPARAMS, so each row is passed as a copy. These counts have to
    // be checked before the arrays are touched, since following them would read through null or
    // past the single argument.
    for (const DISPPARAMS& params : malformed) {
        DISPPARAMS copy = params;
        EXPECT_EQ(E_INVALIDARG, pDispatch->Invoke(5, IID_NULL, 0, DISPATCH_PROPERTYPUT, &copy,
                                                  nullptr, nullptr, nullptr));
    }
    // No DISPPARAMS at all is no arguments.
    UniqueVariant result;
    // Passes null for the error details as well, so Invoke must work without a place for either of
    // them.
    EXPECT_EQ(S_OK, pDispatch->Invoke(5, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, result.Get(),
                                      nullptr, nullptr));
    EXPECT_EQ(0, V_I4(result.Get()));
}

TEST_F(DispatchTest, NamedArgumentsMustNameAParameterNoOtherArgumentStandsFor)
{
    ComPtr<IQuonStream> pStream = NewStream();
    struct NamedCase {
        const char* pszName;
        DISPID dispid;  // the name of the second of Write's two arguments
        HRESULT hr;
    };
    // Names of parameters are their indexes, and Write has 0 and 1. The buffer is already given by
    // position, which leaves 1 as the single valid name. DISPID_PROPERTYPUT names a value in a put
    // and is no parameter of a method.
    const NamedCase cases[] = {
        {"Count", 1, S_OK},
        {"Buffer, given by position already", 0, DISP_E_PARAMNOTFOUND},
        {"no such parameter", 2, DISP_E_PARAMNOTFOUND},
        {"negative", -7, DISP_E_PARAMNOTFOUND},
        {"a property put's value", DISPID_PROPERTYPUT, DISP_E_PARAMNOTFOUND},
    };
    // Must come before the first count of blocks. Otherwise the first row would load the
    // description, and its cached memory would look like something the call left behind.
    LoadDescription(pStream.Get());
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The count is taken outside the inner block and compared after it, when the test's own
        // string and the result are gone. What remains above it can come only from the call.
        const long cTask = TaskMemory::LiveBlocks();
        {
            VARIANT rgvarg[2] = {LongArg(2), StringArg(L"abc")};  // named, then positional
            DISPID rgdispid[1] = {c.dispid};
            DISPPARAMS params = {rgvarg, rgdispid, 2, 1};
            UniqueVariant result;
            EXPECT_EQ(c.hr, Invoke(pStream.Get(), kDispidWrite, DISPATCH_METHOD, &params, result.Get()));
            VariantClear(&rgvarg[1]);
        }
        EXPECT_EQ(cTask, TaskMemory::LiveBlocks()) << "no copy of the buffer is left behind";
    }
    LONG cbSize = 0;
    EXPECT_EQ(S_OK, pStream->get_Size(&cbSize));
    // The accepted row writes 2 of the 3 characters of "abc". A refused row that still wrote would
    // make the stream larger.
    EXPECT_EQ(2, cbSize) << "only the well-named call wrote";
}

TEST_F(DispatchTest, NamedArgumentsReachTheirParametersInAnyOrder)
{
    ComPtr<IQuonStream> pStream;
    ASSERT_EQ(S_OK, CreatePlainObject<CountRecorder>(IID_PPV_ARGS(&pStream)));
    auto* pRecorder = static_cast<CountRecorder*>(pStream.Get());
    LoadDescription(pStream.Get());
    for (bool fBufferFirst : {true, false}) {
        SCOPED_TRACE(fBufferFirst ? "Buffer:=, Count:=" : "Count:=, Buffer:=");
        const long cTask = TaskMemory::LiveBlocks();
        {
            VARIANT rgvarg[2];
            DISPID rgdispid[2];
            // Puts the buffer into slot 0 or slot 1, and 1 - iBuffer is the slot of the Count. The
            // names move along with the values, so both rounds describe the same call.
            const int iBuffer = fBufferFirst ? 0 : 1;
            rgvarg[iBuffer] = StringArg(L"old");
            rgdispid[iBuffer] = 0;
            rgvarg[1 - iBuffer] = LongArg(5);
            rgdispid[1 - iBuffer] = 1;
            DISPPARAMS params = {rgvarg, rgdispid, 2, 2};
            UniqueVariant result;
            EXPECT_EQ(S_OK, Invoke(pStream.Get(), kDispidRead, DISPATCH_METHOD, &params, result.Get()));
            EXPECT_EQ(5, pRecorder->m_lCount);
            // Buffer first in rgvarg is the reverse of the positional layout, so the layer has to
            // match arguments by name while still handing the member the caller's own slot.
            EXPECT_STREQ(L"filled", V_BSTR(&rgvarg[iBuffer])) << "the callee's write reaches the caller";
            VariantClear(&rgvarg[iBuffer]);
        }
        EXPECT_EQ(cTask, TaskMemory::LiveBlocks());
    }
}

TEST_F(DispatchTest, ArgumentsThatCannotBeParametersFailWithoutLeavingCopies)
{
    ComPtr<IQuonStream> pStream = NewStream();
    UniqueVariant bytes;
    V_VT(bytes.Get()) = VT_ARRAY | VT_UI1;
    SAFEARRAYBOUND bound = {3, 0};
    V_ARRAY(bytes.Get()) = SafeArrayCreate(VT_UI1, 1, &bound);
    UniqueVariant text;
    V_VT(text.Get()) = VT_BSTR;
    V_BSTR(text.Get()) = SysAllocString(L"not a number");
    struct MismatchCase {
        const char* pszName;
        DISPID dispid;
        // Borrowed from text or bytes above, which keep ownership and must outlive the loop.
        VARIANT* pvarCount;
        bool fByReference;
    };
    const MismatchCase cases[] = {
        {"Write, Count a text", kDispidWrite, text.Get(), false},
        {"Read, Count a text", kDispidRead, text.Get(), false},
        {"Write, Count an array", kDispidWrite, bytes.Get(), false},
        {"Write, Count a reference to an array", kDispidWrite, bytes.Get(), true},
        {"ReadString, Count a reference to an array", kDispidReadString, bytes.Get(), true},
    };
    LoadDescription(pStream.Get());
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const long cTask = TaskMemory::LiveBlocks();
        {
            std::vector<VARIANT> args;
            if (c.dispid != kDispidReadString) args.push_back(StringArg(L"buffer"));
            VARIANT count;
            // VariantCopy releases its destination first, so the destination must be a valid
            // VARIANT before the copy.
            VariantInit(&count);
            if (c.fByReference) {
                // The reference points at the borrowed value without copying it. Clearing the
                // argument later leaves that value alone, so it can serve several rows.
                V_VT(&count) = VT_BYREF | VT_VARIANT;
                V_VARIANTREF(&count) = c.pvarCount;
            } else {
                // A copy of its own, since Args will clear it and the original is needed again by
                // later rows.
                VariantCopy(&count, c.pvarCount);
            }
            args.push_back(count);
            // Args becomes the owner of both the buffer and the Count and frees them at the end of
            // the block, before the blocks are counted.
            Args params(std::move(args));
            UniqueVariant result;
            EXPECT_EQ(DISP_E_TYPEMISMATCH,
                      Invoke(pStream.Get(), c.dispid, DISPATCH_METHOD, params.Params(), result.Get()));
        }
        EXPECT_EQ(cTask, TaskMemory::LiveBlocks()) << "no copy of an argument is left behind";
    }
    // A reference to a value that is a long is passed as that long.
    UniqueVariant two;
    V_VT(two.Get()) = VT_I4;
    V_I4(two.Get()) = 2;
    VARIANT reference;
    V_VT(&reference) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&reference) = two.Get();
    LONG cb = 0;
    ASSERT_EQ(S_OK, pStream->Write(*text.Get(), 0, &cb));
    // The read has to start at the first character of the text that was just written.
    ASSERT_EQ(S_OK, pStream->put_Position(0));
    Args params({reference});
    UniqueVariant result;
    EXPECT_EQ(S_OK, Invoke(pStream.Get(), kDispidReadString, DISPATCH_METHOD, params.Params(), result.Get()));
    // The reference leads to the long 2, so ReadString returns the first two characters of "not a
    // number".
    EXPECT_STREQ(L"no", V_BSTR(result.Get()));
}

// Every type a reference may be to.
const VARTYPE kReferenceTypes[] = {VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR,
                                   VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_DECIMAL,
                                   VT_UNKNOWN, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8,
                                   VT_INT, VT_UINT, VT_RECORD, VT_ARRAY | VT_UI1,
                                   VT_ARRAY | VT_VARIANT};

// What a late-bound caller can see of both objects.
std::wstring StateOf(IQuonStream* pStream, IQuonStreams* pCollection)
{
    // The getters' results are not checked: one that fails leaves its starting value in the text,
    // and that shows as a difference as long as it worked before.
    Bstr name;
    VARIANT_BOOL fDelete = VARIANT_FALSE;
    FileModeConstants mode = createAlways;
    LONG lPosition = -1, cbSize = -1, cMembers = -1;
    UniqueVariant ref;
    pStream->get_FileName(name.Put());
    pStream->get_DeleteOnDestroy(&fDelete);
    pStream->get_FileMode(&mode);
    pStream->get_Position(&lPosition);
    pStream->get_Size(&cbSize);
    pStream->get_Ref(ref.Get());
    pCollection->get_Count(&cMembers);
    // Joins the values with bars so that one comparison covers them all. A stream of 2 bytes at
    // position 1 contributes "1|2". A null name counts as empty, and of Ref only the type is
    // recorded, not the value.
    return std::wstring(name.Get() != nullptr ? name.Get() : L"") + L"|" +
           std::to_wstring(fDelete) + L"|" + std::to_wstring(mode) + L"|" +
           std::to_wstring(lPosition) + L"|" + std::to_wstring(cbSize) + L"|" +
           std::to_wstring(V_VT(ref.Get())) + L"|" + std::to_wstring(cMembers);
}

TEST_F(DispatchTest, ReferencesThatPointNowhereAreRefusedForParametersThatAreNotVariants)
{
    struct NullCase {
        const char* pszName;
        bool fCollection;
        DISPID dispid;
        WORD wFlags;
        UINT cArgs;     // the last one (rgvarg[0]) points nowhere; the others are longs
        bool fPut;
    };
    const NullCase cases[] = {
        {"FileName put", false, 1, DISPATCH_PROPERTYPUT, 1, true},
        {"DeleteOnDestroy put", false, 2, DISPATCH_PROPERTYPUT, 1, true},
        {"FileMode put", false, kDispidFileMode, DISPATCH_PROPERTYPUT, 1, true},
        {"Position put", false, 5, DISPATCH_PROPERTYPUT, 1, true},
        {"Read's Count", false, kDispidRead, DISPATCH_METHOD, 2, false},
        {"Write's Count", false, kDispidWrite, DISPATCH_METHOD, 2, false},
        {"ReadString's Count", false, kDispidReadString, DISPATCH_METHOD, 1, false},
        {"ReadBytes's Count", false, kDispidReadBytes, DISPATCH_METHOD, 1, false},
        {"Item's Index", true, DISPID_VALUE, DISPATCH_METHOD, 1, false},
        {"Add's stream", true, 2, DISPATCH_METHOD, 1, false},
        {"Remove's Index", true, 3, DISPATCH_METHOD, 1, false},
    };
    ComPtr<IQuonStream> pStream = NewStream();
    ComPtr<IQuonStreams> pCollection = NewCollection();
    // Gives the objects a state in which a stray call would show: one member that Remove could
    // take away, 2 bytes that Write could extend and a position of 1 that Position or a read could
    // move.
    ASSERT_EQ(S_OK, pCollection->Add(NewStream().Get()));
    ASSERT_EQ(2, WriteBytes(pStream.Get(), "ab"));
    ASSERT_EQ(S_OK, pStream->put_Position(1));
    const std::wstring before = StateOf(pStream.Get(), pCollection.Get());
    for (const NullCase& c : cases) {
        for (VARTYPE vt : kReferenceTypes) {
            // With 0 the argument itself is the null reference; with 1 and 2 it is reached through
            // that many VT_VARIANT references, which the layer has to follow to find it.
            for (int cLevels = 0; cLevels < 3; ++cLevels) {
                SCOPED_TRACE(testing::Message() << c.pszName << ", vt 0x" << std::hex << vt
                                                << ", behind " << cLevels << " references");
                VARIANT nowhere, levels[2];
                V_VT(&nowhere) = VT_BYREF | vt;
                V_BYREF(&nowhere) = nullptr;
                VARIANT* pvarArg = &nowhere;
                // Each step wraps the one before. With two levels the argument is levels[1], which
                // refers to levels[0], which refers to nowhere.
                for (int i = 0; i < cLevels; ++i) {
                    V_VT(&levels[i]) = VT_BYREF | VT_VARIANT;
                    V_VARIANTREF(&levels[i]) = pvarArg;
                    pvarArg = &levels[i];
                }
                // The null reference is always in slot 0. The long in slot 1 is the buffer of Read
                // and Write, and cArgs hides it in the rows that take a single argument.
                VARIANT rgvarg[2] = {*pvarArg, LongArg(1)};
                DISPID dispidPut = DISPID_PROPERTYPUT;
                DISPPARAMS params = {rgvarg, c.fPut ? &dispidPut : nullptr, c.cArgs, c.fPut ? 1u : 0u};
                ComPtr<IDispatch> pDispatch;
                ASSERT_EQ(S_OK, c.fCollection ? pCollection.As(&pDispatch) : pStream.As(&pDispatch));
                UniqueVariant result;
                EXCEPINFO excepInfo = {};
                // Starts at an index no argument has, so the 0 expected below must have been
                // written by the call.
                UINT uArgErr = 99;
                EXPECT_EQ(DISP_E_TYPEMISMATCH,
                          pDispatch->Invoke(c.dispid, IID_NULL, 0, c.wFlags, &params,
                                            c.fPut ? nullptr : result.Get(), &excepInfo, &uArgErr));
                EXPECT_EQ(0u, uArgErr) << "the argument that points nowhere is blamed";
                // The refusal comes from the dispatch layer and not from the member, so there is
                // no exception text and nothing here to free.
                EXPECT_EQ(nullptr, excepInfo.bstrDescription);
                EXPECT_EQ(VT_EMPTY, V_VT(result.Get()));
                EXPECT_EQ(before, StateOf(pStream.Get(), pCollection.Get())) << "nothing changed";
            }
        }
    }
}

TEST_F(DispatchTest, ReferencesThatPointNowhereReachVariantParametersAsTheyAre)
{
    ComPtr<IQuonStream> pStream = NewStream();
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, pStream.As(&pDispatch));
    for (VARTYPE vt : kReferenceTypes) {
        SCOPED_TRACE(testing::Message() << "vt 0x" << std::hex << vt);
        VARIANT nowhere;
        V_VT(&nowhere) = VT_BYREF | vt;
        V_BYREF(&nowhere) = nullptr;
        // Ref keeps the failure of copying the value it was given.
        {
            DISPID dispidPut = DISPID_PROPERTYPUT;
            // A fresh copy for each call, so that a change made by one call cannot alter what the
            // next one receives.
            VARIANT arg = nowhere;
            DISPPARAMS params = {&arg, &dispidPut, 1, 1};
            // Ref is a VARIANT parameter, so the layer passes the null reference on. The put
            // succeeds, and the failed copy shows as VT_ERROR when the property is read back.
            EXPECT_EQ(S_OK, pDispatch->Invoke(kDispidRef, IID_NULL, 0, DISPATCH_PROPERTYPUT,
                                              &params, nullptr, nullptr, nullptr));
            UniqueVariant ref;
            ASSERT_EQ(S_OK, pStream->get_Ref(ref.Get()));
            EXPECT_EQ(VT_ERROR, V_VT(ref.Get()));
        }
        // Write and Read refuse it with their error.
        for (DISPID dispid : {kDispidWrite, kDispidRead}) {
            VARIANT arg = nowhere;
            // One positional argument: the buffer alone, with the Count left out, so the null
            // reference is the one thing that can fail the call.
            DISPPARAMS params = {&arg, nullptr, 1, 0};
            UniqueVariant result;
            EXCEPINFO excepInfo = {};
            // Here the member itself refuses. Its error is therefore reported as DISP_E_EXCEPTION
            // with the real code in scode, where a parameter of another type gives
            // DISP_E_TYPEMISMATCH before the member is called.
            EXPECT_EQ(DISP_E_EXCEPTION, pDispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD,
                                                          &params, result.Get(), &excepInfo,
                                                          nullptr));
            EXPECT_TRUE(FAILED(excepInfo.scode)) << "0x" << std::hex << excepInfo.scode;
            SysFreeString(excepInfo.bstrSource);
            SysFreeString(excepInfo.bstrDescription);
            SysFreeString(excepInfo.bstrHelpFile);
        }
    }
    LONG cbSize = -1;
    EXPECT_EQ(S_OK, pStream->get_Size(&cbSize));
    // Checked once after all types, which is enough because no call in the loop may write
    // anything.
    EXPECT_EQ(0, cbSize);
}

// Without the registered library only early binding works; a failed load is tried again later.
class UnregisteredDispatchTest : public QuonTest {};

TEST_F(UnregisteredDispatchTest, LateBindingFailsUntilTheLibraryIsRegistered)
{
    // Set up first but not registered until Register is called below, so everything before that
    // runs without the library.
    ScratchTypeLibRegistration registration;
    ComPtr<IQuonStream> pStream = NewStream();
    ASSERT_EQ(S_OK, pStream->put_FileMode(createAlways));
    // Starts at another mode than the one just put, so the getter must have written the value that
    // is compared.
    FileModeConstants mode = createOpen;
    EXPECT_EQ(S_OK, pStream->get_FileMode(&mode));
    EXPECT_EQ(createAlways, mode);

    ComPtr<ITypeInfo> pTypeInfo;
    // Without a description all three late-bound entries return the load's own error, so a caller
    // learns that the library is not registered and does not take the member for unknown.
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, pStream->GetTypeInfo(0, LOCALE_USER_DEFAULT, &pTypeInfo));
    EXPECT_EQ(nullptr, pTypeInfo.Get());
    DISPID dispid = 0;
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, IdOf(pStream.Get(), L"FileMode", &dispid));
    UniqueVariant result;
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED,
              Invoke(pStream.Get(), kDispidFileMode, DISPATCH_PROPERTYGET, nullptr, result.Get()));

    ASSERT_EQ(S_OK, registration.Register());
    // Uses the same stream that failed before. Its success shows that neither the object nor the
    // shared description remembered the failed load.
    EXPECT_EQ(S_OK,
              Invoke(pStream.Get(), kDispidFileMode, DISPATCH_PROPERTYGET, nullptr, result.Get()));
    EXPECT_EQ(createAlways, V_I4(result.Get()));
}

}  // namespace
}  // namespace quon::test
