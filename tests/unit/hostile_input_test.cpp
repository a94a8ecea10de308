// Hostile values, seeded and bounded: random VARIANTs of every kind into Write, Read and Ref on
// streams in memory and in files, checked against what each value carries as stream data. No
// crash, no leak (the fixture counts heap blocks, strings and arrays), every failure a clean
// code, and a refused value left as it was. QUON_FUZZ_ITERATIONS runs more rounds,
// QUON_FUZZ_SEED other ones.
#include <climits>
#include <cstring>

#include "byte_values.h"
#include "hostile_values.h"
#include "errors/stream_error.h"
#include "stream_calls.h"
#include "test_support.h"

namespace quon::test {
namespace {

const HRESULT kBadArgument = StreamErrorHResult(StreamErrBadArgument);
const LONG kCounts[] = {0, 0, 0, -1, -1, 1, 2, 3, 7, 100, 5000, LONG_MAX, LONG_MIN, -2};

// The value that a read delivers into: the end of a chain of references to VARIANTs is not
// followed (a read refuses the reference itself).
struct OutputPlace {
    enum Kind { None, Text, Byte, Array } kind = None;
    BSTR* pbstr = nullptr;
    BYTE* pb = nullptr;
    SAFEARRAY** ppsa = nullptr;
};

OutputPlace OutputPlaceOf(VARIANT* pvar)
{
    OutputPlace place;
    switch (V_VT(pvar)) {
    case VT_BSTR: place = {OutputPlace::Text, &V_BSTR(pvar)}; break;
    case VT_BYREF | VT_BSTR: place = {OutputPlace::Text, V_BSTRREF(pvar)}; break;
    case VT_UI1: place.kind = OutputPlace::Byte; place.pb = &V_UI1(pvar); break;
    case VT_BYREF | VT_UI1: place.kind = OutputPlace::Byte; place.pb = V_UI1REF(pvar); break;
    case VT_ARRAY | VT_UI1: place.kind = OutputPlace::Array; place.ppsa = &V_ARRAY(pvar); break;
    case VT_BYREF | VT_ARRAY | VT_UI1: place.kind = OutputPlace::Array; place.ppsa = V_ARRAYREF(pvar); break;
    default: break;
    }
    const bool fNullReference = place.kind != OutputPlace::None && place.pbstr == nullptr &&
                                place.pb == nullptr && place.ppsa == nullptr;
    if (fNullReference) place.kind = OutputPlace::None;
    return place;
}

// The element count that a read with -1 asks for: the string's length, 1 for a byte, the
// array's elements (0 for none, or for more than 2 GiB of them).
LONG HeldCount(const OutputPlace& place)
{
    switch (place.kind) {
    case OutputPlace::Text: return static_cast<LONG>(SysStringLen(*place.pbstr));
    case OutputPlace::Byte: return 1;
    case OutputPlace::Array: {
        const SAFEARRAY* psa = *place.ppsa;
        if (psa == nullptr || psa->cDims == 0) return 0;
        unsigned long long c = 1;
        for (USHORT i = 0; i < psa->cDims; ++i) {
            c *= psa->rgsabound[i].cElements;
            if (c > LONG_MAX) return 0;
        }
        return static_cast<LONG>(c);
    }
    default: return 0;
    }
}

// An array whose elements are strings, objects or VARIANTs: its bytes are addresses, which a
// copy does not keep.
bool HoldsPointers(const VARIANT* pvar)
{
    for (int i = 0; i < 64 && V_VT(pvar) == (VT_BYREF | VT_VARIANT); ++i) pvar = V_VARIANTREF(pvar);
    if ((V_VT(pvar) & VT_ARRAY) == 0) return false;
    const SAFEARRAY* psa = (V_VT(pvar) & VT_BYREF) ? *V_ARRAYREF(pvar) : V_ARRAY(pvar);
    return psa != nullptr &&
           (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_RECORD)) != 0;
}

class HostileInputTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        RegisterStreamProgId();
    }

    // A stream with a few bytes, in memory or in a file, at a random position.
    ComPtr<IQuonStream> NewSubject(std::mt19937& random, bool fInFile, std::string& model)
    {
        ComPtr<IQuonStream> s = NewStream();
        model.assign(random() % 40, 'x');
        for (char& ch : model) ch = static_cast<char>(random());
        if (fInFile) {
            EXPECT_EQ(S_OK, PutName(s.Get(), MakeFile("subject.bin", model)));
        } else if (!model.empty()) {
            WriteBytes(s.Get(), model);
        }
        EXPECT_EQ(S_OK, s->put_Position(static_cast<LONG>(random() % (model.size() + 1))));
        return s;
    }

    static void CheckWrite(IQuonStream* s, VARIANT* pvar, LONG count, std::string& model)
    {
        std::string bytes;
        bool fTooLarge = false;
        const bool fCarries = StreamBytesOf(pvar, &bytes, &fTooLarge);
        const VARIANT before = *pvar;
        const LONG lPosition = PositionOf(s);
        LONG cb = 77;
        const HRESULT hr = s->Write(*pvar, count, &cb);
        EXPECT_EQ(0, memcmp(&before, pvar, sizeof before)) << "a written value stays as it was";
        if (!fCarries || count < 0) {
            EXPECT_EQ(fTooLarge && count >= 0 ? E_OUTOFMEMORY : kBadArgument, hr);
            EXPECT_EQ(77, cb);
            EXPECT_EQ(lPosition, PositionOf(s));
            return;
        }
        ASSERT_EQ(S_OK, hr);
        const size_t cbWritten = count == 0 || static_cast<size_t>(count) > bytes.size()
                                     ? bytes.size() : static_cast<size_t>(count);
        ASSERT_EQ(static_cast<LONG>(cbWritten), cb);
        const size_t at = static_cast<size_t>(lPosition);
        if (model.size() < at + cbWritten) model.resize(at + cbWritten);
        model.replace(at, cbWritten, bytes, 0, cbWritten);
        EXPECT_EQ(static_cast<LONG>(at + cbWritten), PositionOf(s));
    }

    static void CheckRead(IQuonStream* s, VARIANT* pvar, LONG count, const std::string& model)
    {
        const OutputPlace place = OutputPlaceOf(pvar);
        const LONG lPosition = PositionOf(s);
        LONG cbWanted = count == 0 ? static_cast<LONG>(model.size()) : count;
        if (cbWanted == -1) cbWanted = HeldCount(place);
        if (place.kind == OutputPlace::Byte) cbWanted = 1;
        const VARIANT before = *pvar;
        LONG cb = 77;
        const HRESULT hr = s->Read(pvar, count, &cb);
        if (place.kind == OutputPlace::None || count < -1) {
            EXPECT_EQ(kBadArgument, hr);
            EXPECT_EQ(0, memcmp(&before, pvar, sizeof before)) << "a refused value stays as it was";
            EXPECT_EQ(77, cb);
            EXPECT_EQ(lPosition, PositionOf(s));
            return;
        }
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(V_VT(&before), V_VT(pvar));
        const size_t available = model.size() - static_cast<size_t>(lPosition);
        const size_t cbRead = static_cast<size_t>(cbWanted) < available ? static_cast<size_t>(cbWanted) : available;
        const std::string expected = model.substr(static_cast<size_t>(lPosition), cbRead);
        ASSERT_EQ(static_cast<LONG>(cbRead), cb);
        EXPECT_EQ(lPosition + cb, PositionOf(s));
        if (place.kind == OutputPlace::Text) {
            ASSERT_NE(nullptr, *place.pbstr);
            EXPECT_EQ(AnsiToWide(expected), TextOf(*place.pbstr));
        } else if (place.kind == OutputPlace::Array) {
            ASSERT_NE(nullptr, *place.ppsa);
            EXPECT_EQ(std::vector<LONG>{static_cast<LONG>(cbRead)}, ArrayCounts(*place.ppsa));
            EXPECT_EQ(expected, ArrayBytes(*place.ppsa));
            EXPECT_EQ(0u, (*place.ppsa)->cLocks);
        } else if (cbRead == 1) {
            EXPECT_EQ(expected[0], static_cast<char>(*place.pb));
        }
    }

    // Ref keeps a copy of the value (the value behind a reference) and hands out copies of it.
    static void CheckRef(IQuonStream* s, VARIANT* pvar)
    {
        const VARIANT before = *pvar;
        EXPECT_EQ(S_OK, s->put_Ref(*pvar));
        EXPECT_EQ(0, memcmp(&before, pvar, sizeof before));
        UniqueVariant copy;
        ASSERT_EQ(S_OK, s->get_Ref(copy.Get())) << "type 0x" << std::hex << V_VT(pvar);
        EXPECT_EQ(0, V_VT(copy.Get()) & VT_BYREF) << "no reference into the caller's variables is kept";
        if ((V_VT(pvar) & VT_BYREF) == 0 && V_VT(copy.Get()) != VT_ERROR) {
            EXPECT_EQ(V_VT(pvar), V_VT(copy.Get()));
        }
        std::string bytes, copied;
        bool fTooLarge = false;
        if (StreamBytesOf(pvar, &bytes, &fTooLarge) && V_VT(copy.Get()) != VT_ERROR &&
            !HoldsPointers(pvar)) {
            EXPECT_TRUE(StreamBytesOf(copy.Get(), &copied, &fTooLarge));
            EXPECT_EQ(bytes, copied);
        }
    }
};

TEST_F(HostileInputTest, RandomValuesIntoWriteReadAndRef)
{
    const unsigned seed = FuzzSeed(20240611);
    const int cRounds = FuzzIterations(30);
    for (int round = 0; round < cRounds && !HasFatalFailure(); ++round) {
        std::mt19937 random(seed + static_cast<unsigned>(round));
        SCOPED_TRACE(testing::Message() << "seed " << seed + round);
        const bool fInFile = round % 4 == 3;
        std::string model;
        ComPtr<IQuonStream> s = NewSubject(random, fInFile, model);
        // Reads replace the arrays they are given and Ref copies them, so only writes get arrays
        // that claim more than they hold.
        HostileValues writeValues(random, HostileOptions());
        HostileOptions kept;
        kept.fOverclaims = false;
        HostileValues values(random, kept);
        for (int op = 0; op < 60 && !HasFatalFailure(); ++op) {
            SCOPED_TRACE(op);
            const LONG count = kCounts[random() % (sizeof kCounts / sizeof kCounts[0])];
            switch (random() % 5) {
            case 0:
            case 1: CheckWrite(s.Get(), writeValues.Make(), count, model); break;
            case 2:
            case 3: CheckRead(s.Get(), values.Make(), count, model); break;
            default: CheckRef(s.Get(), values.Make()); break;
            }
            ASSERT_EQ(static_cast<LONG>(model.size()), SizeOf(s.Get()));
            if (random() % 8 == 0) {
                ASSERT_EQ(S_OK, s->put_Position(static_cast<LONG>(random() % (model.size() + 1))));
            }
        }
        EXPECT_EQ(model, DataOf(s.Get()));
        if (fInFile) {
            EXPECT_EQ(model, ReadWholeFile(ScratchPath("subject.bin")));
        }
    }
}

// Random bytes, read and written by the text members in random charsets at random positions:
// every call succeeds (or refuses a bad count with 12001, changing nothing), Position stays within
// the data and moves only forward on a read, a read at the end gives "" and stays, and the
// bytes the stream holds are those the model says (text written in the charset as the system
// encodes it).
TEST_F(HostileInputTest, RandomBytesThroughEveryTextMember)
{
    const wchar_t* const charsets[] = {L"utf-8", L"unicode", L"utf-16be", L"shift_jis", L"big5", L"windows-1251"};
    const LONG counts[] = {-1, -2, -3, 0, 1, 2, 3, 5, 64, LONG_MAX, LONG_MIN};
    const wchar_t* const texts[] = {L"", L"a\r", L"\n\xE9", L"\xD800", L"\xD83D\xDE00\r\n", L"\x65E5\r\r\n"};
    const unsigned seed = FuzzSeed(20270102);
    const int cRounds = FuzzIterations(30);
    for (int round = 0; round < cRounds && !HasFatalFailure(); ++round) {
        std::mt19937 random(seed + static_cast<unsigned>(round));
        SCOPED_TRACE(testing::Message() << "seed " << seed + round);
        std::string model;
        ComPtr<IQuonStream> s1 = NewSubject(random, round % 3 == 2, model);
        ComPtr<IQuonStream2> s;
        ASSERT_EQ(S_OK, s1.As(&s));
        const wchar_t* const pwszCharset = charsets[random() % (sizeof charsets / sizeof charsets[0])];
        ASSERT_EQ(S_OK, s->put_Charset(Bstr(pwszCharset).Get()));
        EXPECT_EQ(S_OK, s->put_ByteOrderMark(random() % 2 ? VARIANT_TRUE : VARIANT_FALSE));
        for (int op = 0; op < 40 && !HasFatalFailure(); ++op) {
            SCOPED_TRACE(op);
            const LONG lBefore = PositionOf(s.Get());
            const LONG cbSize = static_cast<LONG>(model.size());
            Bstr text;
            HRESULT hr = S_OK;
            switch (random() % 6) {
            case 0: {
                const LONG count = counts[random() % (sizeof counts / sizeof counts[0])];
                hr = s->ReadText(count, text.Put());
                if (count < -2) {
                    EXPECT_EQ(kBadArgument, hr);
                    EXPECT_EQ(lBefore, PositionOf(s.Get()));
                    continue;
                }
                break;
            }
            case 1: hr = s->ReadLine(text.Put()); break;
            case 2: hr = s->SkipLine(); break;
            case 3:
            case 4: {
                const wchar_t* const pwsz = texts[random() % (sizeof texts / sizeof texts[0])];
                LONG cb = -1;
                const bool fLine = random() % 2 != 0;
                hr = fLine ? s->WriteLine(Bstr(pwsz).Get(), &cb) : s->WriteText(Bstr(pwsz).Get(), 0, &cb);
                EXPECT_EQ(S_OK, hr);
                EXPECT_EQ(lBefore + cb, PositionOf(s.Get()));
                const std::string bytes = DataOf(s.Get());
                ASSERT_GE(bytes.size(), model.size());
                EXPECT_EQ(model.substr(0, static_cast<size_t>(lBefore)), bytes.substr(0, static_cast<size_t>(lBefore)));
                if (static_cast<size_t>(lBefore + cb) < model.size()) {
                    EXPECT_EQ(model.substr(static_cast<size_t>(lBefore + cb)), bytes.substr(static_cast<size_t>(lBefore + cb)));
                }
                model = bytes;
                continue;
            }
            default:
                hr = s->put_Position(static_cast<LONG>(random() % (model.size() + 1)));
                EXPECT_EQ(S_OK, hr);
                continue;
            }
            EXPECT_EQ(S_OK, hr);
            const LONG lAfter = PositionOf(s.Get());
            EXPECT_GE(lAfter, lBefore);
            EXPECT_LE(lAfter, cbSize);
            if (lBefore == cbSize) {
                EXPECT_EQ(L"", text.Text()) << "at the end";
                EXPECT_EQ(lBefore, lAfter);
            }
            EXPECT_EQ(model, DataOf(s.Get())) << "a read changes no byte";
        }
    }
}

}  // namespace
}  // namespace quon::test
