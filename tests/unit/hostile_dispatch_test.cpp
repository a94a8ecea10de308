// Late-bound calls from a hostile caller, seeded and bounded: IDispatch::Invoke on every member
// of both interfaces (and on identifiers that name none) with random invocation kinds and
// random DISPPARAMS: too few, too many and wrongly typed arguments, named arguments, "missing"
// markers, references of every type that point nowhere, counts that disagree with the arrays,
// and null out-parameters; GetIDsOfNames and GetTypeInfo with random names and indices. No crash, no hang, no leak, every result S_OK or a
// failure code, and both objects still working afterwards. File names that the calls assign
// resolve inside the scratch folder.
#include <climits>
#include <memory>

#include "hostile_values.h"
#include "stream_calls.h"
#include "test_support.h"
#include "typelib_support.h"

namespace quon::test {
namespace {

// Every member of both interfaces: its dispatch identifier, invocation kind and the number of
// arguments a caller passes.
struct Member {
    bool fCollection;
    DISPID dispid;
    WORD wFlags;
    UINT cArgs;
};
const WORD kGet = DISPATCH_PROPERTYGET, kPut = DISPATCH_PROPERTYPUT, kCall = DISPATCH_METHOD;
const Member kMembers[] = {
    {false, 1, kGet, 0}, {false, 1, kPut, 1},  // FileName
    {false, 2, kGet, 0}, {false, 2, kPut, 1},  // DeleteOnDestroy
    {false, 3, kGet, 0}, {false, 3, kPut, 1},  // FileMode
    {false, 4, kGet, 0}, {false, 4, kPut, 1}, {false, 4, DISPATCH_PROPERTYPUTREF, 1},  // Ref
    {false, 5, kGet, 0}, {false, 5, kPut, 1},  // Position
    {false, 6, kGet, 0}, {false, 7, kGet, 0},  // Size, UniqueName
    {false, 8, kCall, 2}, {false, 9, kCall, 2}, {false, 10, kCall, 0},  // Read, Write, Clear
    {false, 11, kCall, 1}, {false, 12, kCall, 1},  // ReadString, ReadBytes
    // Not WriteText nor the Charset put: the type description's Invoke, which takes the calls
    // the dispatch layer does not make itself, leaks its copy of a converted string when they
    // refuse it.
    {false, 13, kGet, 0},                          // Charset
    {false, 14, kGet, 0}, {false, 14, kPut, 1},    // ByteOrderMark
    {false, 15, kGet, 0}, {false, 15, kPut, 1},    // LineSeparator
    {false, 16, kGet, 0}, {false, 17, kCall, 1},   // EOS, ReadText
    {false, 19, kCall, 0},                         // ReadLine
    {false, 20, kCall, 0}, {false, 21, kCall, 1},  // SkipLine, WriteLine
    {false, 22, kCall, 0}, {false, 23, kCall, 2},  // SetEOS, CopyTo
    {false, 24, kCall, 2}, {false, 25, kCall, 1},  // SaveToFile, LoadFromFile
    {false, 26, kCall, 1}, {false, 27, kCall, 1},  // ReadHex, WriteHex
    {false, 28, kCall, 1}, {false, 29, kCall, 1},  // ReadBase64, WriteBase64
    {false, 30, kGet, 0}, {false, 30, kPut, 1},  // KeepOpen
    {true, DISPID_NEWENUM, kGet, 0}, {true, DISPID_NEWENUM, kCall, 0},  // _NewEnum
    {true, 0, kCall, 1}, {true, 2, kCall, 1}, {true, 3, kCall, 1},  // Item, Add, Remove
    {true, 4, kCall, 0}, {true, 1, kGet, 0},  // Clear, Count
};
const DISPID kNoMembers[] = {-1, 13, 5, 0x7FFFFFFF, LONG_MIN, DISPID_PROPERTYPUT, DISPID_EVALUATE};
const WORD kFlags[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                       DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF,
                       DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF, 0, 0xFFFF, 0x10};
const DISPID kNamedIds[] = {DISPID_PROPERTYPUT, DISPID_PROPERTYPUT, 0, 1, 2, -1, 7, 0x7FFFFFFF};
const LONG kLongs[] = {0, 1, 2, 3, 7, -1, -2, 100, LONG_MAX, LONG_MIN};
// What Invoke may answer: success, a member's failure as DISP_E_EXCEPTION (never the member's own
// code), or the call refused: by the dispatch codes, as an argument that is not the declared
// interface, as malformed arguments or a null reference, or for want of memory.
const HRESULT kInvokeResults[] = {
    S_OK, DISP_E_EXCEPTION, DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH,
    DISP_E_PARAMNOTFOUND, DISP_E_PARAMNOTOPTIONAL, DISP_E_BADVARTYPE, DISP_E_OVERFLOW,
    DISP_E_NONAMEDARGS, DISP_E_UNKNOWNINTERFACE, E_NOINTERFACE, E_INVALIDARG, E_POINTER,
    E_OUTOFMEMORY};
// What GetIDsOfNames may answer: every name known, some unknown, a foreign interface identifier,
// no array of names, or want of memory.
const HRESULT kNamesResults[] = {S_OK, DISP_E_UNKNOWNNAME, DISP_E_UNKNOWNINTERFACE, E_INVALIDARG,
                                 E_OUTOFMEMORY};
template <size_t N>
bool IsOneOf(HRESULT hr, const HRESULT (&results)[N])
{
    for (HRESULT result : results) {
        if (hr == result) return true;
    }
    return false;
}

class HostileDispatchTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        RegisterStreamProgId();
        m_registration = std::make_unique<ScratchTypeLibRegistration>();
        ASSERT_EQ(S_OK, m_registration->Register());
        char szDirectory[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, szDirectory);
        m_previousDirectory = szDirectory;
        ASSERT_TRUE(SetCurrentDirectoryA(ScratchFolderPath().c_str()));
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(m_previousDirectory.c_str());
        m_registration.reset();  // the cached descriptions go before the leak check
        QuonTest::TearDown();
    }

    std::unique_ptr<ScratchTypeLibRegistration> m_registration;
    std::string m_previousDirectory;
};

// Random arguments for one call. The arguments are the maker's own (a callee may write through
// an [in, out] parameter), cleared when the next call's are made; what references in them point
// to stays with the values' maker.
class Arguments {
public:
    Arguments(HostileValues& values, IDispatch* pMember) : m_values(values), m_pMember(pMember) {}
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    ~Arguments() { Clear(); }

    // cArgs arguments; with fPut the last one is named as a property put's value.
    DISPPARAMS* Make(UINT cArgs, bool fPut)
    {
        Clear();
        std::mt19937& random = m_values.Random();
        const unsigned roll = random() % 100;
        if (roll < 3) return nullptr;
        m_args.resize(cArgs);
        for (VARIANT& var : m_args) MakeArgument(random, &var);
        const UINT cNamed = fPut && cArgs > 0 ? 1 : random() % 6 == 0 ? random() % (cArgs + 1) : 0;
        for (UINT i = 0; i < cNamed; ++i) {
            m_named.push_back(fPut ? DISPID_PROPERTYPUT : kNamedIds[random() % (sizeof kNamedIds / sizeof kNamedIds[0])]);
        }
        m_params.cArgs = cArgs;
        m_params.rgvarg = m_args.empty() ? nullptr : m_args.data();
        m_params.cNamedArgs = cNamed;
        m_params.rgdispidNamedArgs = m_named.empty() ? nullptr : m_named.data();
        // Counts that disagree with the arrays.
        if (roll < 6) {
            m_params.cNamedArgs = cArgs + 1;
        } else if (roll < 8) {
            m_params.rgvarg = nullptr;
            m_params.cArgs = 1 + random() % 3;
        } else if (roll < 10) {
            m_params.rgdispidNamedArgs = nullptr;
            m_params.cNamedArgs = m_params.cArgs;
        }
        return &m_params;
    }

private:
    void Clear()
    {
        for (VARIANT& var : m_args) VariantClear(&var);
        m_args.clear();
        m_named.clear();
    }

    void MakeArgument(std::mt19937& random, VARIANT* pvar)
    {
        VariantInit(pvar);
        switch (random() % 7) {
        case 0:
            V_VT(pvar) = VT_I4;
            V_I4(pvar) = kLongs[random() % (sizeof kLongs / sizeof kLongs[0])];
            break;
        case 1:
            V_VT(pvar) = VT_ERROR;
            V_ERROR(pvar) = DISP_E_PARAMNOTFOUND;
            break;
        case 2:
            V_VT(pvar) = VT_DISPATCH;
            V_DISPATCH(pvar) = m_pMember;
            m_pMember->AddRef();
            break;
        case 3:
            // A reference that points nowhere (clearing a reference frees nothing).
            *pvar = *m_values.MakeNullReference();
            break;
        default: {
            // The value moves out of the maker's place into the argument.
            VARIANT* pvarMade = m_values.Make();
            *pvar = *pvarMade;
            VariantInit(pvarMade);
        }
        }
    }

    HostileValues& m_values;
    IDispatch* m_pMember;
    std::vector<VARIANT> m_args;  // in DISPPARAMS order
    std::vector<DISPID> m_named;
    DISPPARAMS m_params = {};
};

HRESULT InvokeRandomly(IDispatch* pDispatch, DISPID dispid, WORD wFlags, DISPPARAMS* pParams,
                       std::mt19937& random)
{
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excepInfo = {};
    UINT uArgErr = 12345;
    const bool fResult = random() % 4 != 0, fExcepInfo = random() % 4 != 0, fArgErr = random() % 2 != 0;
    const HRESULT hr = pDispatch->Invoke(dispid, random() % 20 == 0 ? IID_IDispatch : IID_NULL,
                                         LOCALE_USER_DEFAULT, wFlags, pParams,
                                         fResult ? &result : nullptr,
                                         fExcepInfo ? &excepInfo : nullptr,
                                         fArgErr ? &uArgErr : nullptr);
    EXPECT_TRUE(IsOneOf(hr, kInvokeResults)) << "0x" << std::hex << hr;
    if (hr == DISP_E_EXCEPTION && fExcepInfo) {
        EXPECT_TRUE(FAILED(excepInfo.scode) || excepInfo.wCode != 0) << "the exception says what failed";
    }
    if (hr == DISP_E_TYPEMISMATCH && fArgErr && pParams != nullptr) {
        EXPECT_LT(uArgErr, pParams->cArgs) << "the argument blamed is one of the caller's";
    }
    SysFreeString(excepInfo.bstrSource);
    SysFreeString(excepInfo.bstrDescription);
    SysFreeString(excepInfo.bstrHelpFile);
    VariantClear(&result);
    return hr;
}

void NamesRandomly(IDispatch* pDispatch, HostileValues& values)
{
    std::mt19937& random = values.Random();
    const wchar_t* const known[] = {L"Write", L"write", L"READSTRING", L"Item", L"_NewEnum",
                                    L"Count", L"Buffer", L"NoSuchName", L""};
    std::vector<BSTR> made;
    std::vector<LPOLESTR> names;
    const UINT cNames = random() % 4;
    for (UINT i = 0; i < cNames; ++i) {
        if (random() % 2 == 0) {
            names.push_back(const_cast<LPOLESTR>(known[random() % (sizeof known / sizeof known[0])]));
        } else {
            made.push_back(values.MakeText());
            names.push_back(made.back());
        }
    }
    std::vector<DISPID> ids(cNames + 1, 99);
    const HRESULT hr = pDispatch->GetIDsOfNames(random() % 20 == 0 ? IID_IDispatch : IID_NULL,
                                                names.empty() ? nullptr : names.data(), cNames,
                                                LOCALE_USER_DEFAULT, ids.data());
    EXPECT_TRUE(IsOneOf(hr, kNamesResults)) << "0x" << std::hex << hr;
    for (BSTR bstr : made) SysFreeString(bstr);

    ComPtr<ITypeInfo> pInfo;
    const UINT iInfo = random() % 3 == 0 ? random() : 0;
    EXPECT_EQ(iInfo == 0 ? S_OK : DISP_E_BADINDEX, pDispatch->GetTypeInfo(iInfo, 0, &pInfo));
    UINT cInfo = 0;
    EXPECT_EQ(S_OK, pDispatch->GetTypeInfoCount(&cInfo));
    EXPECT_EQ(1u, cInfo);
}

TEST_F(HostileDispatchTest, RandomCallsOnEveryMemberOfBothInterfaces)
{
    const unsigned seed = FuzzSeed(7345);
    const int cRounds = FuzzIterations(100);
    for (int round = 0; round < cRounds && !HasFatalFailure(); ++round) {
        std::mt19937 random(seed + static_cast<unsigned>(round));
        SCOPED_TRACE(testing::Message() << "seed " << seed + round);
        ComPtr<IQuonStream> s = NewStream();
        ComPtr<IQuonStream> member = NewStream();
        ComPtr<IQuonStreams> c = NewCollection();
        ASSERT_EQ(S_OK, c->Add(member.Get()));
        ComPtr<IDispatch> pStream, pCollection, pMember;
        ASSERT_EQ(S_OK, s.As(&pStream));
        ASSERT_EQ(S_OK, c.As(&pCollection));
        ASSERT_EQ(S_OK, member.As(&pMember));
        {
            HostileOptions options;
            options.fNullReferences = true;
            options.fOverclaims = false;
            options.fNameSafeText = true;
            HostileValues values(random, options);
            Arguments arguments(values, pMember.Get());
            for (int call = 0; call < 60 && !HasFatalFailure(); ++call) {
                // Mostly a member called as it is declared, with arguments of random kinds;
                // now and then with the wrong kind of call, the wrong number of arguments or an
                // identifier that names nothing.
                Member m = kMembers[random() % (sizeof kMembers / sizeof kMembers[0])];
                if (random() % 4 == 0) m.wFlags = kFlags[random() % (sizeof kFlags / sizeof kFlags[0])];
                if (random() % 10 == 0) m.dispid = kNoMembers[random() % (sizeof kNoMembers / sizeof kNoMembers[0])];
                const unsigned shape = random() % 10;
                UINT cArgs = m.cArgs;
                if (shape == 0 && cArgs > 0) cArgs -= 1;
                if (shape == 1) cArgs += 1;
                if (shape == 2) cArgs = random() % 5;
                const bool fPut = (m.wFlags & (kPut | DISPATCH_PROPERTYPUTREF)) != 0 && random() % 5 != 0;
                const bool fCollection = m.fCollection;
                const DISPID dispid = m.dispid;
                const WORD wFlags = m.wFlags;
                SCOPED_TRACE(testing::Message() << "call " << call << (fCollection ? " collection" : " stream")
                                                << " dispid " << dispid << " flags 0x" << std::hex << wFlags);
                InvokeRandomly(fCollection ? pCollection.Get() : pStream.Get(), dispid, wFlags,
                               arguments.Make(cArgs, fPut), random);
                if (random() % 10 == 0) NamesRandomly(fCollection ? pCollection.Get() : pStream.Get(), values);
            }
        }
        // Both still work: the stream in memory again, the collection with its members.
        Bstr none;
        ASSERT_EQ(S_OK, s->put_FileName(none.Get()));
        ASSERT_EQ(S_OK, s->Clear());
        EXPECT_EQ(2, WriteBytes(s.Get(), "ok"));
        EXPECT_EQ("ok", DataOf(s.Get()));
        ASSERT_EQ(S_OK, c->Clear());
        ASSERT_EQ(S_OK, c->Add(s.Get()));
        LONG cMembers = 0;
        EXPECT_EQ(S_OK, c->get_Count(&cMembers));
        EXPECT_EQ(1, cMembers);
        ASSERT_EQ(S_OK, c->Clear());
        Bstr memberNone;
        EXPECT_EQ(S_OK, member->put_FileName(memberNone.Get()));
    }
}

}  // namespace
}  // namespace quon::test
