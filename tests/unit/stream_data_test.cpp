// Read, Write, ReadString and ReadBytes on a stream in memory: the bytes moved, Position and
// Size, the buffer's growth in 4096-byte steps, the kinds of value refused and the failures.
#include <climits>
#include <random>

#include "byte_values.h"
#include "errors/stream_error.h"
#include "stream/buffer_growth.h"
#include "stream_calls.h"
#include "test_support.h"

namespace quon::test {
namespace {

// Each test puts values into a stream, then compares the returned count, Position, Size and the
// data with what a plain byte string would hold. Holding lets the same cases run in memory and
// bound to a file, so both must give the same results. Buffer growth is checked on live streams
// through BufferCapacity and directly through GrownCapacity. The random runs keep a model string
// beside the stream, comparing sizes after each operation and the whole data at the end. Result
// counts start at values such as -1 or 77, so that a result left alone can be told from one that
// was set.
const HRESULT kBadArgument = StreamErrorHResult(StreamErrBadArgument);

// A Count of 0 writes the whole value. The helper itself expects success, so the tests of refused
// writes call the stream directly.
LONG Write(IQuonStream* s, VARIANT* pvar, LONG Count = 0)
{
    LONG cb = -1;
    EXPECT_EQ(S_OK, s->Write(*pvar, Count, &cb));
    return cb;
}

// The text is stored as bytes of the ANSI code page, so the returned count is one of bytes.
LONG WriteText(IQuonStream* s, const wchar_t* pwsz, LONG Count = 0)
{
    UniqueVariant value;
    SetText(value.Get(), pwsz);
    return Write(s, value.Get(), Count);
}

// From the start, ReadString with Count 0 gives all the text; a second one gives the empty
// string, not a null one.
void ExpectAllReadOnce(IQuonStream* s, const wchar_t* pwszAll)
{
    ASSERT_EQ(S_OK, s->put_Position(0));
    Bstr first, second;
    EXPECT_EQ(S_OK, s->ReadString(0, first.Put()));
    EXPECT_EQ(pwszAll, first.Text());
    EXPECT_EQ(S_OK, s->ReadString(0, second.Put()));
    // COM treats a null BSTR as an empty string, so the pointer is checked apart from the text.
    ASSERT_NE(nullptr, second.Get());
    EXPECT_EQ(L"", second.Text());
    EXPECT_EQ(SizeOf(s), PositionOf(s));
}

class StreamDataTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        // ExpectError looks for a ProgID as the source of each error, so it is registered before
        // every test.
        RegisterStreamProgId();
    }

    // A new stream bound to a file that holds the bytes (createOpen keeps them), at Position 0.
    ComPtr<IQuonStream> BoundStream(const char* pszName, const std::string& bytes)
    {
        m_path = MakeFile(pszName, bytes);
        ComPtr<IQuonStream> s = NewStream();
        Bstr name(AnsiToWide(m_path).c_str());
        EXPECT_EQ(S_OK, s->put_FileName(name.Get()));
        EXPECT_EQ(static_cast<LONG>(bytes.size()), SizeOf(s.Get()));
        return s;
    }

    // A stream holding the bytes, at Position 0, in memory or bound to a file.
    ComPtr<IQuonStream> Holding(const std::string& bytes, bool fInFile)
    {
        if (fInFile) return BoundStream("data.bin", bytes);
        ComPtr<IQuonStream> s = NewStream();
        WriteBytes(s.Get(), bytes);
        // Writing left Position after the last byte. Going back to 0 puts the stream in memory in
        // the same state as a freshly bound one.
        EXPECT_EQ(S_OK, s->put_Position(0));
        return s;
    }

    // lCode is checked twice, once mapped to the HRESULT and once unchanged as the help context.
    // Call this straight after the failing call, before another one can replace the thread's error
    // object.
    static void ExpectError(HRESULT hr, long lCode)
    {
        EXPECT_EQ(StreamErrorHResult(lCode), hr);
        const ErrorObject error = TakeThreadError();
        EXPECT_EQ(S_OK, error.hrGet);
        EXPECT_EQ(L"Quon.QuonStream.1", error.source);
        EXPECT_EQ(static_cast<DWORD>(lCode), error.helpContext);
    }

    // ReadString and ReadBytes fail with lCode and hand back the empty string and an array of
    // 0 elements.
    static void ExpectReadsFailEmpty(IQuonStream* s, long lCode)
    {
        Bstr text;
        ExpectError(s->ReadString(3, text.Put()), lCode);
        ASSERT_NE(nullptr, text.Get());
        EXPECT_EQ(L"", text.Text());
        UniqueVariant bytes;
        // A count of 0 asks for everything, while ReadString above asked for 3, so both forms of
        // request are seen to fail.
        ExpectError(s->ReadBytes(0, bytes.Get()), lCode);
        ASSERT_EQ(VT_ARRAY | VT_UI1, V_VT(bytes.Get()));
        EXPECT_EQ(std::vector<LONG>{0}, ArrayCounts(V_ARRAY(bytes.Get())));
    }

    // This is the file of the latest BoundStream call. It is empty until then, so use it only
    // after binding.
    std::string m_path;
};

TEST_F(StreamDataTest, ThreeLettersWrittenAreReadBackOnce)
{
    ComPtr<IQuonStream> s = NewStream();
    EXPECT_EQ(3, WriteText(s.Get(), L"abc"));
    EXPECT_EQ(3, PositionOf(s.Get()));
    EXPECT_EQ(3, SizeOf(s.Get()));

    ExpectAllReadOnce(s.Get(), L"abc");
}

TEST_F(StreamDataTest, WriteCountLimitsTheBytesWrittenToTheValuesOwn)
{
    struct Case {
        LONG count;
        const char* expected;
    };
    // A count of 2 cuts the six letters to "ab", 0 sets no limit, 6 is the exact length, and 100
    // is more than the value has, so six bytes are written.
    for (const Case& c : {Case{2, "ab"}, Case{0, "abcdef"}, Case{6, "abcdef"}, Case{100, "abcdef"}}) {
        ComPtr<IQuonStream> s = NewStream();
        const LONG cbExpected = static_cast<LONG>(strlen(c.expected));
        EXPECT_EQ(cbExpected, WriteText(s.Get(), L"abcdef", c.count)) << c.count;
        EXPECT_EQ(cbExpected, PositionOf(s.Get()));
        EXPECT_EQ(c.expected, DataOf(s.Get()));
    }
}

TEST_F(StreamDataTest, NegativeWriteCountIsRefusedAndChangesNothing)
{
    ComPtr<IQuonStream> s = NewStream();
    WriteText(s.Get(), L"abc");
    UniqueVariant value;
    SetText(value.Get(), L"xyz");
    // LONG_MIN has no positive counterpart in a LONG, so a check that negated the count would miss
    // it.
    for (LONG count : {-1L, LONG_MIN}) {
        LONG cb = 77;
        EXPECT_EQ(kBadArgument, s->Write(*value.Get(), count, &cb));
        EXPECT_EQ(77, cb);
        EXPECT_EQ(3, PositionOf(s.Get()));
        EXPECT_EQ("abc", DataOf(s.Get()));
    }
}

TEST_F(StreamDataTest, EachKindOfValueWritesItsBytes)
{
    UniqueVariant text, byte, bytes, grid, byrefText, byrefByte, byrefBytes, inner, outer;
    UniqueBstr bstr;
    BYTE b = 'q';
    UniqueSafeArray psa;
    SetText(text.Get(), L"t\x4E2D");
    SetByte(byte.Get(), 'b');
    // The explicit length keeps the zero byte in the middle; built from the literal alone, the
    // string would end after the a.
    SetBytes(bytes.Get(), std::string("a\0z", 3));
    V_VT(grid.Get()) = VT_ARRAY | VT_UI1;
    // An array of 2 by 3 elements has to be written as all six of its bytes, not just those of one
    // dimension.
    V_ARRAY(grid.Get()) = NewByteArray(std::vector<ULONG>{2, 3});
    V_VT(byrefText.Get()) = VT_BYREF | VT_BSTR;
    // Clearing a VT_BYREF variant does not free what it points at, so the string and the array
    // below belong to bstr and psa.
    V_BSTRREF(byrefText.Get()) = bstr.Put();
    *V_BSTRREF(byrefText.Get()) = SysAllocString(L"ref");
    V_VT(byrefByte.Get()) = VT_BYREF | VT_UI1;
    V_UI1REF(byrefByte.Get()) = &b;
    V_VT(byrefBytes.Get()) = VT_BYREF | VT_ARRAY | VT_UI1;
    V_ARRAYREF(byrefBytes.Get()) = psa.Put();
    *V_ARRAYREF(byrefBytes.Get()) = NewByteArray("RB");
    SetReference(inner.Get(), text.Get());
    // outer points at inner, which points at text, so Write has to follow two references to reach
    // the string.
    SetReference(outer.Get(), inner.Get());

    struct Case {
        VARIANT* pvar;
        std::string expected;
    };
    const Case cases[] = {
        {text.Get(), "t?"},
        {byte.Get(), "b"},
        {bytes.Get(), std::string("a\0z", 3)},
        {grid.Get(), std::string("\0\1\2\3\4\5", 6)},
        {byrefText.Get(), "ref"},
        {byrefByte.Get(), "q"},
        {byrefBytes.Get(), "RB"},
        {outer.Get(), "t?"},
    };
    for (const Case& c : cases) {
        ComPtr<IQuonStream> s = NewStream();
        EXPECT_EQ(static_cast<LONG>(c.expected.size()), Write(s.Get(), c.pvar)) << c.expected;
        EXPECT_EQ(c.expected, DataOf(s.Get()));
    }
    // Writing must leave the caller's array as it was: the same 2 by 3 shape and no lock left
    // behind, since a locked array cannot be destroyed.
    EXPECT_EQ((std::vector<LONG>{2, 3}), ArrayCounts(V_ARRAY(grid.Get())));
    EXPECT_EQ(0u, V_ARRAY(grid.Get())->cLocks);
}

TEST_F(StreamDataTest, RefusedKindsLeaveValuePositionAndResultUntouched)
{
    ComPtr<IQuonStream> s = NewStream();
    WriteText(s.Get(), L"abcdef");
    ASSERT_EQ(S_OK, s->put_Position(2));
    UniqueVariant empty, number, variants, text, reference;
    SetI4(number.Get(), 1234);
    SetVariantArray(variants.Get());
    SetText(text.Get(), L"held");
    SetReference(reference.Get(), text.Get());
    const BSTR bstr = V_BSTR(text.Get());

    for (VARIANT* pvar : {empty.Get(), number.Get(), variants.Get()}) {
        // This is a shallow copy that owns nothing and must not be cleared. The memcmp below finds
        // any change of type, value or pointer.
        const VARIANT before = *pvar;
        LONG cb = 77;
        EXPECT_EQ(kBadArgument, s->Write(*pvar, 0, &cb));
        EXPECT_EQ(kBadArgument, s->Read(pvar, 0, &cb));
        EXPECT_EQ(77, cb);
        EXPECT_EQ(0, memcmp(&before, pvar, sizeof before));
    }
    // A reference to a value is refused for reading, as is a count below -1.
    LONG cb = 77;
    EXPECT_EQ(kBadArgument, s->Read(reference.Get(), 0, &cb));
    EXPECT_EQ(kBadArgument, s->Read(text.Get(), -2, &cb));
    EXPECT_EQ(77, cb);
    // Comparing the pointer as well as the text helps to show that the string was not swapped for
    // an equal one.
    EXPECT_EQ(bstr, V_BSTR(text.Get()));
    EXPECT_EQ(L"held", TextOf(bstr));
    EXPECT_EQ(2, PositionOf(s.Get()));
    EXPECT_EQ("abcdef", DataOf(s.Get()));
}

TEST_F(StreamDataTest, NullOutPointersAreRefusedAndChangeNothing)
{
    ComPtr<IQuonStream> s = NewStream();
    WriteText(s.Get(), L"abc");
    // Position 1 is neither the start nor the end, so a call that moved bytes before checking its
    // pointers would show up in Position.
    ASSERT_EQ(S_OK, s->put_Position(1));
    UniqueVariant text;
    SetText(text.Get(), L"xyz");
    LONG cb = 0;
    EXPECT_EQ(E_POINTER, s->Write(*text.Get(), 0, nullptr));
    EXPECT_EQ(E_POINTER, s->Read(text.Get(), 0, nullptr));
    EXPECT_EQ(E_POINTER, s->Read(nullptr, 0, &cb));
    EXPECT_EQ(E_POINTER, s->ReadString(0, nullptr));
    EXPECT_EQ(E_POINTER, s->ReadBytes(0, nullptr));
    EXPECT_EQ(L"xyz", TextOf(V_BSTR(text.Get())));
    EXPECT_EQ(1, PositionOf(s.Get()));
    EXPECT_EQ("abc", DataOf(s.Get()));
}

TEST_F(StreamDataTest, BufferGrowsByTheFewestWholeStepsAndKeepsItsBytes)
{
    struct Case {
        LONG before;  // bytes written first, which is also the position of the second write
        LONG written;
        long expectedCapacity;
    };
    // 4000 + 200 bytes need two steps, 8192, and 8193 bytes need three, 12288. Exactly 4096 fit in
    // one step and one byte more takes a second. After 5000 bytes the buffer already has 8192, and
    // writing nothing adds no step.
    for (const Case& c : {Case{4000, 200, 8192}, Case{0, 8193, 12288}, Case{0, 4096, 4096},
                          Case{4096, 1, 8192}, Case{5000, 0, 8192}}) {
        ComPtr<IQuonStream> s = NewStream();
        std::string model;
        // The first write uses capitals and the second small letters, so a byte that ends up in
        // the wrong part is noticed.
        for (LONG i = 0; i < c.before; ++i) model += static_cast<char>('A' + i % 26);
        std::string more;
        for (LONG i = 0; i < c.written; ++i) more += static_cast<char>('a' + i % 26);
        if (!model.empty()) WriteBytes(s.Get(), model);
        EXPECT_EQ(c.written, WriteBytes(s.Get(), more));
        model += more;
        EXPECT_EQ(c.expectedCapacity, StreamObject(s.Get())->BufferCapacity()) << c.before << "+" << c.written;
        EXPECT_EQ(static_cast<LONG>(model.size()), SizeOf(s.Get()));
        EXPECT_EQ(model, DataOf(s.Get()));
    }
}

TEST_F(StreamDataTest, GrowingPastAMegabyteKeepsEveryByteAndEveryStep)
{
    ComPtr<IQuonStream> s = NewStream();
    std::string model;
    long capacity = StreamObject(s.Get())->BufferCapacity();
    while (model.size() < 1024 * 1024) {
        // A chunk is one byte longer than a step, so each write starts at a different offset
        // within its step. The loop ends after 256 chunks, at 1048832 bytes.
        std::string chunk(4097, '\0');
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((model.size() + i) * 13 + i / 7);
        ASSERT_EQ(4097, WriteBytes(s.Get(), chunk));
        model += chunk;
        // The expected capacity is carried along with the same function the next test checks by
        // numbers. Here the point is that the stream grows by that rule on every write.
        GrownCapacity(capacity, static_cast<long>(model.size()), &capacity);
        ASSERT_EQ(capacity, StreamObject(s.Get())->BufferCapacity()) << model.size();
    }
    EXPECT_EQ(model, DataOf(s.Get()));
}

TEST_F(StreamDataTest, GrowthAddsWholeStepsToTheOldCapacity)
{
    // Steps are counted from the old capacity. Going from 100 to 4197 is short by 4097 bytes,
    // which takes two steps and gives 100 + 8192 = 8292.
    struct Case {
        long capacity;
        // This is wider than long so that a row can ask for LONG_MAX + 1, which a 32-bit long
        // cannot hold.
        long long needed;
        bool fits;
        long expected;
    };
    // The last steps below the largest size are cut to it: every size up to LONG_MAX fits.
    const Case cases[] = {
        {100, 110, true, 4196},  // not rounded to a multiple of 4096
        {100, 4196, true, 4196},
        {100, 4197, true, 8292},
        {4096, 4200, true, 8192},
        {4096, 8193, true, 12288},
        {4096, 4096, true, 4096},
        {4096, 10, true, 4096},
        {0, 1, true, 4096},
        {0, 0, true, 0},
        {LONG_MAX - 4096, LONG_MAX, true, LONG_MAX},
        {0x7FFFF000, 0x7FFFF001, true, LONG_MAX},
        {4096, LONG_MAX, true, LONG_MAX},
        {100, LONG_MAX, true, LONG_MAX},
        {4096, 2147479552, true, 2147479552},  // the last whole step
        {4096, 2147479553, true, LONG_MAX},
        {LONG_MAX, LONG_MAX, true, LONG_MAX},
        {4096, LONG_MAX + 1LL, false, 0},
        {LONG_MAX, LONG_MAX + 1LL, false, 0},
    };
    // The step after 2147479552 would end at 2147483648, one above LONG_MAX, so a need of
    // 2147479553 gets LONG_MAX instead.
    for (const Case& c : cases) {
        long cbNew = -1;
        EXPECT_EQ(c.fits, GrownCapacity(c.capacity, c.needed, &cbNew)) << c.capacity << " " << c.needed;
        // For sizes above LONG_MAX only the false return counts; the 0 in those rows is not
        // compared with anything.
        if (c.fits) {
            EXPECT_EQ(c.expected, cbNew) << c.capacity << " " << c.needed;
        }
    }
}

TEST_F(StreamDataTest, WriteInsideTheDataOverwrites)
{
    ComPtr<IQuonStream> s = NewStream();
    WriteText(s.Get(), L"abcdef");
    ASSERT_EQ(S_OK, s->put_Position(2));
    EXPECT_EQ(2, WriteText(s.Get(), L"XY"));
    EXPECT_EQ(4, PositionOf(s.Get()));
    EXPECT_EQ(6, SizeOf(s.Get()));
    EXPECT_EQ("abXYef", DataOf(s.Get()));
    // The write starts at 4 with six bytes held, so "12" replaces "ef" and "34" lengthens the data
    // to 8.
    EXPECT_EQ(4, WriteText(s.Get(), L"1234"));
    EXPECT_EQ(8, SizeOf(s.Get()));
    EXPECT_EQ("abXY1234", DataOf(s.Get()));
}

TEST_F(StreamDataTest, ReadWithCountZeroDeliversTheRestFromPosition)
{
    for (bool fInFile : {false, true}) {
        SCOPED_TRACE(fInFile ? "in a file" : "in memory");
        ComPtr<IQuonStream> s = Holding("0123456789", fInFile);
        // Position 10 is the end of the data. Both reads still succeed there and deliver an array
        // of 0 elements, which for Read takes the place of "old".
        for (LONG p : {0L, 3L, 9L, 10L}) {
            ASSERT_EQ(S_OK, s->put_Position(p));
            UniqueVariant bytes;
            SetBytes(bytes.Get(), "old");
            LONG cb = -1;
            EXPECT_EQ(S_OK, s->Read(bytes.Get(), 0, &cb));
            EXPECT_EQ(10 - p, cb);
            EXPECT_EQ(10, PositionOf(s.Get()));
            EXPECT_EQ(std::string("0123456789").substr(static_cast<size_t>(p)), ArrayBytes(V_ARRAY(bytes.Get())));

            // The Read above moved Position to the end, so it has to be put back before ReadBytes
            // can deliver the same bytes.
            ASSERT_EQ(S_OK, s->put_Position(p));
            UniqueVariant data;
            EXPECT_EQ(S_OK, s->ReadBytes(0, data.Get()));
            ASSERT_EQ(VT_ARRAY | VT_UI1, V_VT(data.Get()));
            EXPECT_EQ(std::vector<LONG>{10 - p}, ArrayCounts(V_ARRAY(data.Get()))) << p;
            EXPECT_EQ(std::vector<LONG>{0}, ArrayLowerBounds(V_ARRAY(data.Get())));
        }
        if (fInFile) {
            // An exclusive open succeeds only when no other handle to the file is open, so this
            // shows that the reads left none behind.
            EXPECT_TRUE(CanOpenExclusively(m_path));
        }
    }
}

TEST_F(StreamDataTest, SingleByteReadTakesOneByteAndKeepsItsValueAtTheEnd)
{
    for (bool fInFile : {false, true}) {
        SCOPED_TRACE(fInFile ? "in a file" : "in memory");
        ComPtr<IQuonStream> s = Holding("xy", fInFile);
        UniqueVariant byte;
        SetByte(byte.Get(), 7);
        LONG cb = -1;
        // A VT_UI1 value has room for one byte, so a count of 10 still takes only the x and moves
        // Position to 1.
        EXPECT_EQ(S_OK, s->Read(byte.Get(), 10, &cb));
        EXPECT_EQ(1, cb);
        EXPECT_EQ('x', V_UI1(byte.Get()));
        EXPECT_EQ(1, PositionOf(s.Get()));

        ASSERT_EQ(S_OK, s->put_Position(2));
        // The 7 overwrites the x read before, and it is not in the data, so finding it afterwards
        // shows that a read at the end stores nothing.
        SetByte(byte.Get(), 7);
        EXPECT_EQ(S_OK, s->Read(byte.Get(), 10, &cb));
        EXPECT_EQ(0, cb);
        EXPECT_EQ(7, V_UI1(byte.Get()));
        EXPECT_EQ(2, PositionOf(s.Get()));
    }
}

TEST_F(StreamDataTest, TextReadWithMinusOneAsksForTheHeldLength)
{
    struct Case {
        const wchar_t* held;
        LONG position;
        LONG expectedCount;
        const wchar_t* expected;
    };
    for (bool fInFile : {false, true}) {
        // With "hello" held at Position 8, five bytes are asked for but two are left, so "89"
        // comes back. An empty held text asks for 0 bytes and gets none; a length of 0 found
        // through -1 does not mean the whole rest.
        for (const Case& c : {Case{L"hello", 0, 5, L"01234"}, Case{L"abc", 0, 3, L"012"},
                              Case{L"hello", 8, 2, L"89"}, Case{L"", 0, 0, L""}}) {
            SCOPED_TRACE(fInFile ? "in a file" : "in memory");
            ComPtr<IQuonStream> s = Holding("0123456789", fInFile);
            ASSERT_EQ(S_OK, s->put_Position(c.position));
            UniqueVariant text;
            SetText(text.Get(), c.held);
            LONG cb = -1;
            EXPECT_EQ(S_OK, s->Read(text.Get(), -1, &cb));
            EXPECT_EQ(c.expectedCount, cb) << c.held;
            EXPECT_EQ(c.expected, TextOf(V_BSTR(text.Get())));
            EXPECT_EQ(c.position + c.expectedCount, PositionOf(s.Get()));
        }
    }
}

TEST_F(StreamDataTest, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    ComPtr<IQuonStream> s = NewStream();
    EXPECT_EQ(4, WriteText(s.Get(), L"a\x4E2D\xE9z"));
    // The expected E9 byte relies on an ANSI code page that has this character at E9, as
    // Windows-1252 does.
    EXPECT_EQ("a?\xE9z", DataOf(s.Get()));
    ASSERT_EQ(S_OK, s->put_Position(0));
    Bstr text;
    EXPECT_EQ(S_OK, s->ReadString(0, text.Put()));
    // The loss happens on writing. The stored byte is a question mark, so reading cannot bring the
    // first character back.
    EXPECT_EQ(L"a?\xE9z", text.Text());
}

TEST_F(StreamDataTest, RequestsThatCannotBeMetInMemoryFailCleanly)
{
    ComPtr<IQuonStream> s = NewStream();
    WriteText(s.Get(), L"abc");
    ASSERT_EQ(S_OK, s->put_Position(1));

    // The first allocation of each read is the one for the value it hands out.
    Bstr text;
    {
        // The inner block ends the forced failure before the checks that follow, which may need
        // allocations of their own.
        AllocationFailure failure(1);
        EXPECT_EQ(E_OUTOFMEMORY, s->ReadString(2, text.Put()));
    }
    EXPECT_EQ(L"Out of memory", TakeThreadError().description);
    UniqueVariant bytes;
    {
        AllocationFailure failure(1);
        EXPECT_EQ(E_OUTOFMEMORY, s->ReadBytes(2, bytes.Get()));
    }
    EXPECT_EQ(L"Out of memory", TakeThreadError().description);
    UniqueVariant held;
    SetBytes(held.Get(), "kept");
    LONG cb = 77;
    {
        AllocationFailure failure(1);
        EXPECT_EQ(E_OUTOFMEMORY, s->Read(held.Get(), 2, &cb));
    }
    EXPECT_EQ(77, cb);
    // The old array can survive only if Read makes the new one before it lets go of what the value
    // holds.
    EXPECT_EQ("kept", ArrayBytes(V_ARRAY(held.Get())));

    EXPECT_EQ(1, PositionOf(s.Get()));
    EXPECT_EQ("abc", DataOf(s.Get()));
}

TEST_F(StreamDataTest, RequestsBeyondTheDataAreCutToIt)
{
    // However many bytes are asked for, no more room is made than the data after Position can
    // fill, so a request for 2 GiB of a short stream reads what there is.
    for (bool fInFile : {false, true}) {
        SCOPED_TRACE(fInFile ? "in a file" : "in memory");
        ComPtr<IQuonStream> s = Holding("abc", fInFile);
        // Position 1 plus LONG_MAX does not fit in a LONG, so the cut must not rest on that sum.
        // With LONG_MAX - 1 the sum is exactly LONG_MAX, and the last count is large without
        // coming near the limit.
        for (LONG count : {LONG_MAX, LONG_MAX - 1, 1024L * 1024 + 1}) {
            SCOPED_TRACE(count);
            ASSERT_EQ(S_OK, s->put_Position(1));
            Bstr text;
            EXPECT_EQ(S_OK, s->ReadString(count, text.Put()));
            EXPECT_EQ(L"bc", text.Text());
            EXPECT_EQ(3, PositionOf(s.Get()));

            ASSERT_EQ(S_OK, s->put_Position(1));
            UniqueVariant bytes;
            EXPECT_EQ(S_OK, s->ReadBytes(count, bytes.Get()));
            EXPECT_EQ(std::vector<LONG>{2}, ArrayCounts(V_ARRAY(bytes.Get())));
            EXPECT_EQ("bc", ArrayBytes(V_ARRAY(bytes.Get())));

            // At the end of the data a huge count still succeeds with 0 bytes, and the held array
            // gives way to an empty one.
            ASSERT_EQ(S_OK, s->put_Position(3));
            UniqueVariant held;
            SetBytes(held.Get(), "old");
            LONG cb = -1;
            EXPECT_EQ(S_OK, s->Read(held.Get(), count, &cb));
            EXPECT_EQ(0, cb);
            EXPECT_EQ(std::vector<LONG>{0}, ArrayCounts(V_ARRAY(held.Get())));
        }
    }
}

// Random writes and reads at random positions, each checked against a plain byte string, with
// the capacity following the 4096-byte steps throughout (when bChecksCapacity). model starts as
// the stream's data and ends as what it should hold.
void RunRandomRoundTrip(IQuonStream* s, unsigned seed, int cOperations, bool bChecksCapacity,
                        std::string& model)
{
    // The standard fixes the output of mt19937 for a given seed, so the seed and operation number
    // in a failure's trace are enough to repeat it.
    std::mt19937 random(seed);
    // n must be above 0. The plain remainder gives the same numbers with every library, which the
    // standard distributions do not promise.
    auto below = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    long capacity = bChecksCapacity ? StreamObject(s)->BufferCapacity() : 0;

    for (int op = 0; op < cOperations; ++op) {
        // The + 1 lets the end of the data be chosen too, where writes append and reads find
        // nothing. For an empty model it leaves 0 as the one choice.
        const size_t position = below(model.size() + 1);
        ASSERT_EQ(S_OK, s->put_Position(static_cast<LONG>(position)));
        // Kinds 0 to 2 write bytes, text and one byte; kinds 3 to 5 read with ReadBytes,
        // ReadString and Read into one byte.
        const size_t kind = below(6);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " op " << op << " kind " << kind
                                        << " at " << position << " of " << model.size());
        if (kind <= 2) {
            // Write bytes, text or one byte, sometimes with a count below the value's size.
            std::string bytes(below(kind == 0 ? 20000 : 60), '\0');
            // Only kind 0 uses arbitrary bytes. Text is kept to small letters, which come through
            // the conversion to wide text and back unchanged.
            for (char& ch : bytes) ch = kind == 0 ? static_cast<char>(random()) : static_cast<char>('a' + below(26));
            // The random length may be 0, so this either cuts the string to one byte or gives it a
            // single zero byte.
            if (kind == 2) bytes.resize(1);
            UniqueVariant value;
            if (kind == 0) SetBytes(value.Get(), bytes);
            if (kind == 1) SetText(value.Get(), AnsiToWide(bytes).c_str());
            if (kind == 2) SetByte(value.Get(), static_cast<BYTE>(bytes[0]));
            // One write in four draws a limit. The draw can itself give 0, which Write takes as no
            // limit, so the next line treats it as the whole value.
            const LONG count = below(4) == 0 ? static_cast<LONG>(below(bytes.size() + 1)) : 0;
            const size_t cbWritten = count == 0 ? bytes.size() : static_cast<size_t>(count);
            LONG cb = -1;
            ASSERT_EQ(S_OK, s->Write(*value.Get(), count, &cb));
            ASSERT_EQ(static_cast<LONG>(cbWritten), cb);
            // The model grows only when the write ends past its end. With 10 bytes held, 4 written
            // at 8 make it 12, while 4 written at 2 leave it at 10.
            if (model.size() < position + cbWritten) model.resize(position + cbWritten);
            model.replace(position, cbWritten, bytes, 0, cbWritten);
            // The need is the end of this write, not the size of the data. A need below the
            // present capacity leaves it unchanged.
            if (bChecksCapacity) GrownCapacity(capacity, static_cast<long>(position + cbWritten), &capacity);
        } else {
            // Read bytes, text or one byte; a count of 0 asks for the whole size.
            const LONG count = below(3) == 0 ? 0 : static_cast<LONG>(below(model.size() + 20) + 1);
            // A count can reach model.size() + 20, so some reads ask for more than there is.
            // substr cuts those at the end, as the stream should, and a read into one byte wants 1
            // whatever the count.
            const size_t cbWanted = kind == 5 ? 1 : (count == 0 ? model.size() : static_cast<size_t>(count));
            const std::string expected = model.substr(position, cbWanted);
            if (kind == 3) {
                UniqueVariant bytes;
                ASSERT_EQ(S_OK, s->ReadBytes(count, bytes.Get()));
                ASSERT_EQ(expected, ArrayBytes(V_ARRAY(bytes.Get())));
            } else if (kind == 4) {
                Bstr text;
                ASSERT_EQ(S_OK, s->ReadString(count, text.Put()));
                // Earlier writes may have stored any byte value, so the expected text goes through
                // the same conversion as the stream's.
                ASSERT_EQ(AnsiToWide(expected), text.Text());
            } else {
                UniqueVariant byte;
                SetByte(byte.Get(), 0);
                LONG cb = -1;
                ASSERT_EQ(S_OK, s->Read(byte.Get(), count, &cb));
                ASSERT_EQ(static_cast<LONG>(expected.size()), cb);
                // At the end of the data the read gives 0 bytes, and there is no byte to compare.
                if (!expected.empty()) {
                    ASSERT_EQ(static_cast<BYTE>(expected[0]), V_UI1(byte.Get()));
                }
            }
            ASSERT_EQ(static_cast<LONG>(position + expected.size()), PositionOf(s));
        }
        ASSERT_EQ(static_cast<LONG>(model.size()), SizeOf(s));
        if (bChecksCapacity) {
            ASSERT_EQ(capacity, StreamObject(s)->BufferCapacity());
        }
    }
    EXPECT_EQ(model, DataOf(s));
}

TEST_F(StreamDataTest, RandomWritesAndReadsMatchAPlainByteString)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        ComPtr<IQuonStream> s = NewStream();
        std::string model;
        // A failed ASSERT in the helper ends only that run, and the loop goes on with the next
        // seed.
        RunRandomRoundTrip(s.Get(), seed, 300, true, model);
    }
}

// A suite of its own lets the random test below share its name with the one for streams in memory.
class StreamFileDataTest : public StreamDataTest {};

TEST_F(StreamFileDataTest, WritesAndReadsGoToTheFileAndLeaveNoHandleOpen)
{
    ComPtr<IQuonStream> s = BoundStream("data.bin", "");
    EXPECT_EQ(3, WriteText(s.Get(), L"abc"));
    EXPECT_EQ(3, PositionOf(s.Get()));
    EXPECT_EQ("abc", ReadWholeFile(m_path));
    EXPECT_TRUE(CanOpenExclusively(m_path));

    ASSERT_EQ(S_OK, s->put_Position(1));
    EXPECT_EQ(2, WriteText(s.Get(), L"XY"));  // inside the data: overwrites
    EXPECT_EQ(5, WriteText(s.Get(), L"12345"));  // past the end: lengthens the file
    EXPECT_EQ("aXY12345", ReadWholeFile(m_path));
    EXPECT_EQ(8, SizeOf(s.Get()));

    ExpectAllReadOnce(s.Get(), L"aXY12345");
    EXPECT_TRUE(CanOpenExclusively(m_path));
}

TEST_F(StreamFileDataTest, FileGoneOrHeldOpenFailsAndKeepsPosition)
{
    ComPtr<IQuonStream> s = BoundStream("held.bin", "abcdef");
    ASSERT_EQ(S_OK, s->put_Position(2));
    // The order matters: the first pass needs the file to exist so that it can be opened, and its
    // handle closes at the end of the pass, so the second can delete the file.
    for (bool fDeleted : {false, true}) {
        SCOPED_TRACE(fDeleted ? "deleted" : "held open");
        UniqueFile held;
        if (fDeleted) {
            ASSERT_TRUE(DeleteFileA(m_path.c_str()));
        } else {
            // A share mode of 0 makes any other open of the file fail for as long as held lives.
            held.Reset(CreateFileA(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.IsValid());
        }
        UniqueVariant value;
        SetText(value.Get(), L"xyz");
        LONG cb = 77;
        // Write goes first because the failed Read after it empties the text that Write needs as
        // its value.
        ExpectError(s->Write(*value.Get(), 0, &cb), StreamErrFileAccess);
        ExpectError(s->Read(value.Get(), 0, &cb), StreamErrFileAccess);
        EXPECT_EQ(77, cb);
        ASSERT_NE(nullptr, V_BSTR(value.Get()));
        EXPECT_EQ(L"", TextOf(V_BSTR(value.Get()))) << "a failed read leaves the empty string";
        ExpectReadsFailEmpty(s.Get(), StreamErrFileAccess);
        EXPECT_EQ(2, PositionOf(s.Get()));
    }
    // Once the file is back, the stream uses it again; it kept no handle meanwhile.
    MakeFile("held.bin", "abcdef");
    EXPECT_TRUE(CanOpenExclusively(m_path));
    // Position is still 2 after all the failures, so XY replaces c and d.
    EXPECT_EQ(2, WriteText(s.Get(), L"XY"));
    EXPECT_EQ("abXYef", ReadWholeFile(m_path));
    EXPECT_TRUE(CanOpenExclusively(m_path));
}

TEST_F(StreamFileDataTest, StreamWithoutBufferFailsToReadUntilAWriteMakesOne)
{
    ComPtr<IQuonStream> s = BoundStream("gone.bin", "");
    ASSERT_TRUE(DeleteFileA(m_path.c_str()));
    Bstr none;
    ASSERT_EQ(S_OK, s->put_FileName(none.Get()));  // no file to read back: no buffer at all
    EXPECT_EQ(0, StreamObject(s.Get())->BufferCapacity());

    UniqueVariant byte;
    SetByte(byte.Get(), 5);
    LONG cb = 77;
    ExpectError(s->Read(byte.Get(), 1, &cb), StreamErrNoBuffer);
    EXPECT_EQ(77, cb);
    // The failed read leaves the 5 in a byte value, whereas ReadString and ReadBytes hand back
    // empty results.
    EXPECT_EQ(5, V_UI1(byte.Get()));
    ExpectReadsFailEmpty(s.Get(), StreamErrNoBuffer);

    EXPECT_EQ(2, WriteText(s.Get(), L"ok"));
    // Growth starts from a capacity of 0 here, so two bytes bring exactly one step.
    EXPECT_EQ(4096, StreamObject(s.Get())->BufferCapacity());
    EXPECT_EQ("ok", DataOf(s.Get()));
}

TEST_F(StreamFileDataTest, BufferReadBackFromAFileGrowsFromItsOwnSize)
{
    ComPtr<IQuonStream> s = BoundStream("hundred.bin", std::string(100, 'h'));
    Bstr none;
    ASSERT_EQ(S_OK, s->put_FileName(none.Get()));
    ASSERT_EQ(100, StreamObject(s.Get())->BufferCapacity());
    ASSERT_EQ(S_OK, s->put_Position(100));
    EXPECT_EQ(10, WriteText(s.Get(), L"0123456789"));
    // 110 bytes are needed and 100 are there, so one step is added to the 100. Rounding up to a
    // multiple of 4096 would have given 4096.
    EXPECT_EQ(4196, StreamObject(s.Get())->BufferCapacity());
    EXPECT_EQ(std::string(100, 'h') + "0123456789", DataOf(s.Get()));
}

TEST_F(StreamFileDataTest, RandomWritesAndReadsMatchAPlainByteString)
{
    ComPtr<IQuonStream> s = BoundStream("random.bin", "seed bytes");
    std::string model = "seed bytes";
    // The model has to start with the file's own bytes. The capacity is left unchecked, since the
    // bytes of a bound stream live in the file.
    RunRandomRoundTrip(s.Get(), 4u, 150, false, model);
    EXPECT_EQ(model, ReadWholeFile(m_path));
    EXPECT_TRUE(CanOpenExclusively(m_path));
}

}  // namespace
}  // namespace quon::test
