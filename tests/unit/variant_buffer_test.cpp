// CVariantBuffer: which values carry stream data, the runs of bytes they yield as input, and how
// output values are prepared and finished.
#include <climits>
#include <cstring>

#include "byte_values.h"
#include "stream/variant_buffer.h"
#include "test_support.h"

namespace quon::test {
namespace {

// Binds real VARIANTs to a CVariantBuffer and checks what comes out of them and what is put into
// them. On the input side a value goes through AttachInput, is read by GetData() and GetCount() or
// by CopyInput, and is let go by Detach. On the output side AttachOutput settles the count and
// prepares the value, the test writes through GetData() or hands bytes to Receive, SetCount tells
// how many there are, and Detach finishes the value. Tables drive the larger tests, and array lock
// counts, addresses and live heap blocks show what the adapter did to the value and to its own
// memory.
class VariantBufferTest : public QuonTest {};

// A value under test with the places that by-reference forms point to.
struct Subject {
    UniqueVariant value;
    UniqueVariant inner;
    UniqueVariant innermost;
    // A by-reference VARIANT does not own what it points to, so the string it names needs an owner
    // here; psa does the same for arrays.
    UniqueBstr bstr;
    BYTE b = 0;
    UniqueSafeArray psa;
};

// Takes the length from GetCount(), so null bytes inside the run are kept and compared.
std::string RunOf(const CVariantBuffer& adapter)
{
    return std::string(reinterpret_cast<const char*>(adapter.GetData()),
                       static_cast<size_t>(adapter.GetCount()));
}

struct InputCase {
    const char* name;
    // A plain function pointer, so the lambdas can capture nothing: whatever a case needs to stay
    // alive has to be put in the Subject.
    void (*make)(Subject&);
    // A std::string with its own length, because some expected runs hold null bytes that would end
    // a C string early.
    std::string expected;
};

const InputCase kInputCases[] = {
    {"text", [](Subject& s) { SetText(s.value.Get(), L"abc"); }, "abc"},
    {"text with an embedded null",
     [](Subject& s) {
         SetText(s.value.Get(), nullptr);
         // The length is given because SysAllocString would stop at the embedded null and store
         // only "a". The slot was null until here, so no earlier string is lost.
         V_BSTR(s.value.Get()) = SysAllocStringLen(L"a\0b", 3);
     },
     std::string("a\0b", 3)},
    {"empty text", [](Subject& s) { SetText(s.value.Get(), L""); }, ""},
    {"null text", [](Subject& s) { SetText(s.value.Get(), nullptr); }, ""},
    {"text by reference",
     [](Subject& s) {
         V_VT(s.value.Get()) = VT_BYREF | VT_BSTR;
         // Put() gives the address of the slot that s.bstr owns. The string allocated into it next
         // is therefore seen through the reference and still freed with the Subject.
         V_BSTRREF(s.value.Get()) = s.bstr.Put();
         *V_BSTRREF(s.value.Get()) = SysAllocString(L"xyz");
     },
     "xyz"},
    {"character outside the code page", [](Subject& s) { SetText(s.value.Get(), L"a\x4E2Dz"); }, "a?z"},
    {"character of the code page", [](Subject& s) { SetText(s.value.Get(), L"\xE9\x20AC"); }, "\xE9\x80"},
    {"byte", [](Subject& s) { SetByte(s.value.Get(), 0x7F); }, "\x7F"},
    {"byte by reference",
     [](Subject& s) {
         s.b = 0x80;
         V_VT(s.value.Get()) = VT_BYREF | VT_UI1;
         V_UI1REF(s.value.Get()) = &s.b;
     },
     "\x80"},
    {"byte array", [](Subject& s) { SetBytes(s.value.Get(), std::string("\x01\x00\x03", 3)); },
     std::string("\x01\x00\x03", 3)},
    {"byte array by reference",
     [](Subject& s) {
         V_VT(s.value.Get()) = VT_BYREF | VT_ARRAY | VT_UI1;
         V_ARRAYREF(s.value.Get()) = s.psa.Put();
         *V_ARRAYREF(s.value.Get()) = NewByteArray("pq");
     },
     "pq"},
    {"byte array without an array",
     [](Subject& s) { V_VT(s.value.Get()) = VT_ARRAY | VT_UI1; V_ARRAY(s.value.Get()) = nullptr; }, ""},
    {"reference to a reference to text",
     [](Subject& s) {
         // Built from the inside out: value refers to inner, inner refers to innermost, so the
         // adapter must follow two references before it finds text.
         SetText(s.innermost.Get(), L"deep");
         SetReference(s.inner.Get(), s.innermost.Get());
         SetReference(s.value.Get(), s.inner.Get());
     },
     "deep"},
};

TEST_F(VariantBufferTest, InputValuesYieldTheirBytes)
{
    for (const InputCase& c : kInputCases) {
        Subject s;
        c.make(s);
        // Declared after the Subject and so destroyed before it, which keeps the bound value alive
        // for the adapter even when an ASSERT leaves the loop early.
        CVariantBuffer adapter;
        ASSERT_EQ(S_OK, adapter.AttachInput(s.value.Get())) << c.name;
        EXPECT_EQ(c.expected, RunOf(adapter)) << c.name;
        EXPECT_EQ(S_OK, adapter.Detach()) << c.name;
    }
}

// Bound for copying, the same bytes come by CopyInput (a text converted straight into the room
// given), and after PrepareInput by GetData() and in part by CopyInput.
TEST_F(VariantBufferTest, InputValuesBoundForCopyingYieldTheSameBytes)
{
    for (const InputCase& c : kInputCases) {
        Subject s;
        c.make(s);
        CVariantBuffer adapter;
        ASSERT_EQ(S_OK, adapter.AttachInput(s.value.Get(), true)) << c.name;
        ASSERT_EQ(static_cast<long>(c.expected.size()), adapter.GetCount()) << c.name;
        // The four extra '#' characters show a write past the count: "abc" must come back as
        // "abc####". They also give an empty run a valid address to pass.
        std::string copied(c.expected.size() + 4, '#');
        adapter.CopyInput(reinterpret_cast<BYTE*>(&copied[0]), adapter.GetCount());
        EXPECT_EQ(c.expected + "####", copied) << c.name;
        ASSERT_EQ(S_OK, adapter.PrepareInput()) << c.name;
        EXPECT_EQ(c.expected, RunOf(adapter)) << c.name;
        // Tries each length from nothing to the whole run. For "abc" and cb = 2 the result must be
        // "ab#": the right prefix, and the byte after it untouched.
        for (long cb = 0; cb <= adapter.GetCount(); ++cb) {
            std::string part(static_cast<size_t>(cb) + 1, '#');
            adapter.CopyInput(reinterpret_cast<BYTE*>(&part[0]), cb);
            EXPECT_EQ(c.expected.substr(0, static_cast<size_t>(cb)) + "#", part) << c.name;
        }
        EXPECT_EQ(S_OK, adapter.Detach()) << c.name;
    }
}

TEST_F(VariantBufferTest, BytesAndArraysAreUsedInPlaceAndLockedOnlyWhileBound)
{
    UniqueVariant byte;
    SetByte(byte.Get(), 1);
    UniqueVariant bytes;
    SetBytes(bytes.Get(), "abc");
    SAFEARRAY* const psa = V_ARRAY(bytes.Get());
    CVariantBuffer adapter;

    ASSERT_EQ(S_OK, adapter.AttachInput(byte.Get()));
    EXPECT_EQ(&V_UI1(byte.Get()), adapter.GetData());
    ASSERT_EQ(S_OK, adapter.AttachInput(bytes.Get()));  // ends the binding before
    EXPECT_EQ(psa->pvData, adapter.GetData());
    // The lock count tells whether the array is held. A SAFEARRAY that is still locked cannot be
    // destroyed or resized, so a lock left behind by Detach would block its owner.
    EXPECT_EQ(1u, psa->cLocks);
    EXPECT_EQ(S_OK, adapter.Detach());
    EXPECT_EQ(0u, psa->cLocks);
    EXPECT_EQ(psa, V_ARRAY(bytes.Get()));
    EXPECT_EQ("abc", ArrayBytes(psa));
}

TEST_F(VariantBufferTest, TwoByThreeArrayYieldsSixBytesAndKeepsItsShape)
{
    UniqueVariant value;
    V_VT(value.Get()) = VT_ARRAY | VT_UI1;
    V_ARRAY(value.Get()) = NewByteArray(std::vector<ULONG>{2, 3});
    CVariantBuffer adapter;
    ASSERT_EQ(S_OK, adapter.AttachInput(value.Get()));
    // The run covers all dimensions, 2 * 3 = 6 bytes, in the order the array stores them.
    EXPECT_EQ(std::string("\x00\x01\x02\x03\x04\x05", 6), RunOf(adapter));
    EXPECT_EQ(S_OK, adapter.Detach());
    EXPECT_EQ((std::vector<LONG>{2, 3}), ArrayCounts(V_ARRAY(value.Get())));
    EXPECT_EQ((std::vector<LONG>{1, 1}), ArrayLowerBounds(V_ARRAY(value.Get())));
    EXPECT_EQ(0u, V_ARRAY(value.Get())->cLocks);
}

struct RefusedCase {
    const char* name;
    void (*make)(Subject&);
};

const RefusedCase kRefusedCases[] = {
    {"VT_EMPTY", [](Subject&) {}},
    {"VT_I4", [](Subject& s) { SetI4(s.value.Get(), 1234); }},
    {"VT_ARRAY|VT_VARIANT", [](Subject& s) { SetVariantArray(s.value.Get()); }},
    {"VT_ARRAY|VT_I4",
     [](Subject& s) {
         V_VT(s.value.Get()) = VT_ARRAY | VT_I4;
         V_ARRAY(s.value.Get()) = SafeArrayCreateVector(VT_I4, 0, 2);
     }},
    {"byte by reference to nowhere",
     [](Subject& s) { V_VT(s.value.Get()) = VT_BYREF | VT_UI1; V_UI1REF(s.value.Get()) = nullptr; }},
};

TEST_F(VariantBufferTest, OtherKindsAreRefusedBothWaysAndLeftUntouched)
{
    for (const RefusedCase& c : kRefusedCases) {
        Subject s;
        c.make(s);
        // A bitwise copy, not VariantCopy: it owns nothing and must not be cleared. It keeps the
        // original pointers, so the comparisons below also notice a string or array that was
        // replaced by an equal one.
        const VARIANT before = *s.value.Get();
        CVariantBuffer adapter;
        EXPECT_EQ(E_INVALIDARG, adapter.AttachInput(s.value.Get())) << c.name;
        // An arbitrary count that a refused call must hand back unchanged.
        long cb = 5;
        EXPECT_EQ(E_INVALIDARG, adapter.AttachOutput(s.value.Get(), &cb)) << c.name;
        EXPECT_EQ(5, cb) << c.name;
        EXPECT_EQ(0, std::memcmp(&before, s.value.Get(), sizeof before)) << c.name;
        // Detach after refused attaches has nothing to finish, and must still succeed without
        // touching the value.
        EXPECT_EQ(S_OK, adapter.Detach()) << c.name;
        EXPECT_EQ(0, std::memcmp(&before, s.value.Get(), sizeof before)) << c.name;
    }
}

TEST_F(VariantBufferTest, ReferencesToValuesAreForInputOnly)
{
    UniqueVariant text, reference;
    SetText(text.Get(), L"kept");
    // Kept as an address, so that a string freed and allocated anew is noticed even if its text is
    // the same.
    const BSTR bstr = V_BSTR(text.Get());
    SetReference(reference.Get(), text.Get());
    CVariantBuffer adapter;
    long cb = -1;
    EXPECT_EQ(E_INVALIDARG, adapter.AttachOutput(reference.Get(), &cb));
    // Still -1: the count is not resolved to the 4 characters of "kept" when the value is refused.
    EXPECT_EQ(-1, cb);
    EXPECT_EQ(bstr, V_BSTR(text.Get()));
    EXPECT_EQ(L"kept", TextOf(V_BSTR(text.Get())));

    // A reference that leads back to itself is refused, not followed for ever.
    UniqueVariant a, b;
    SetReference(a.Get(), b.Get());
    SetReference(b.Get(), a.Get());
    EXPECT_EQ(E_INVALIDARG, adapter.AttachInput(a.Get()));
    // The loop above runs through two values; this one is a value that refers directly to itself.
    SetReference(a.Get(), a.Get());
    EXPECT_EQ(E_INVALIDARG, adapter.AttachInput(a.Get()));
}

TEST_F(VariantBufferTest, CountsBelowMinusOneAreRefusedForOutput)
{
    UniqueVariant text;
    SetText(text.Get(), L"abc");
    const BSTR bstr = V_BSTR(text.Get());
    CVariantBuffer adapter;
    // -1 is the lowest count accepted and asks for the size of what the value holds. These are its
    // nearest neighbour below and the far end of the range.
    for (long requested : {-2L, LONG_MIN}) {
        long cb = requested;
        EXPECT_EQ(E_INVALIDARG, adapter.AttachOutput(text.Get(), &cb));
        EXPECT_EQ(requested, cb);
        EXPECT_EQ(bstr, V_BSTR(text.Get()));
    }
}

TEST_F(VariantBufferTest, SingleByteOutputReceivesOneByteInPlace)
{
    // Whatever is asked for, a single byte has room for exactly one, so 10, -1, 0 and 1 all come
    // back as 1.
    for (long requested : {10L, -1L, 0L, 1L}) {
        Subject s;
        SetByte(s.value.Get(), 9);
        s.b = 9;
        V_VT(s.inner.Get()) = VT_BYREF | VT_UI1;
        V_UI1REF(s.inner.Get()) = &s.b;
        for (VARIANT* pvar : {s.value.Get(), s.inner.Get()}) {
            CVariantBuffer adapter;
            long cb = requested;
            ASSERT_EQ(S_OK, adapter.AttachOutput(pvar, &cb)) << requested;
            EXPECT_EQ(1, cb) << requested;
            *adapter.GetData() = 0x42;
            adapter.SetCount(1);
            EXPECT_EQ(S_OK, adapter.Detach());
        }
        EXPECT_EQ(0x42, V_UI1(s.value.Get()));
        EXPECT_EQ(0x42, s.b);
    }
}

// The count passed in, the bytes then written, and the elements the finished array must have. With
// {-1, 2, 2} the old 2 by 3 array sets the room at 6, two bytes are written, and the array ends
// with 2 elements.
struct ArrayOutputCase {
    long requested;
    long delivered;
    long expectedElements;
};

TEST_F(VariantBufferTest, ArrayOutputIsANewOneDimensionalArrayCutToTheBytesDelivered)
{
    const ArrayOutputCase cases[] = {{10, 4, 4}, {10, 10, 10}, {10, 0, 0}, {0, 0, 0}, {-1, 6, 6}, {-1, 2, 2}};
    for (const ArrayOutputCase& c : cases) {
        Subject s;
        V_VT(s.value.Get()) = VT_ARRAY | VT_UI1;
        V_ARRAY(s.value.Get()) = NewByteArray(std::vector<ULONG>{2, 3});  // -1 asks for its 6
        V_VT(s.inner.Get()) = VT_BYREF | VT_ARRAY | VT_UI1;
        V_ARRAYREF(s.inner.Get()) = s.psa.Put();
        *V_ARRAYREF(s.inner.Get()) = NewByteArray(std::vector<ULONG>{3, 2});
        for (VARIANT* pvar : {s.value.Get(), s.inner.Get()}) {
            // The address of the slot rather than of the array, since AttachOutput puts a
            // different array there. For the by-reference form the slot lies outside the VARIANT.
            SAFEARRAY** ppsa = V_VT(pvar) & VT_BYREF ? V_ARRAYREF(pvar) : &V_ARRAY(pvar);
            // Only compared as an address. After the attach it must not be read, because the array
            // it named has been replaced.
            const SAFEARRAY* const psaOld = *ppsa;
            CVariantBuffer adapter;
            long cb = c.requested;
            ASSERT_EQ(S_OK, adapter.AttachOutput(pvar, &cb)) << c.requested;
            EXPECT_EQ(c.requested == -1 ? 6 : c.requested, cb);
            ASSERT_NE(psaOld, *ppsa);
            EXPECT_EQ(1u, (*ppsa)->cLocks);
            for (long i = 0; i < c.delivered; ++i) adapter.GetData()[i] = static_cast<BYTE>('a' + i);
            adapter.SetCount(c.delivered);
            EXPECT_EQ(S_OK, adapter.Detach());
            EXPECT_EQ(0u, (*ppsa)->cLocks);
            EXPECT_EQ(std::vector<LONG>{c.expectedElements}, ArrayCounts(*ppsa)) << c.requested;
            // The new array starts at index 0 whatever the bounds of the one it replaces.
            EXPECT_EQ(std::vector<LONG>{0}, ArrayLowerBounds(*ppsa));
            EXPECT_EQ(std::string("abcdefghij", static_cast<size_t>(c.expectedElements)), ArrayBytes(*ppsa));
        }
    }
}

TEST_F(VariantBufferTest, ArrayOutputWithoutAnArrayAsksForNothingOnMinusOne)
{
    UniqueVariant value;
    V_VT(value.Get()) = VT_ARRAY | VT_UI1;
    V_ARRAY(value.Get()) = nullptr;
    CVariantBuffer adapter;
    long cb = -1;
    ASSERT_EQ(S_OK, adapter.AttachOutput(value.Get(), &cb));
    EXPECT_EQ(0, cb);
    EXPECT_EQ(S_OK, adapter.Detach());
    // Even with nothing asked for and nothing delivered, the null pointer gives way to a real
    // array of no elements.
    ASSERT_NE(nullptr, V_ARRAY(value.Get()));
    EXPECT_EQ(std::vector<LONG>{0}, ArrayCounts(V_ARRAY(value.Get())));
}

struct TextOutputCase {
    const wchar_t* held;
    long requested;
    const char* delivered;
    // The room AttachOutput reports, not the length of the result: "12345" with -1 gives 5, even
    // where only the two bytes of "he" follow.
    long expectedCount;
    const wchar_t* expectedText;
};

TEST_F(VariantBufferTest, TextOutputBecomesANewStringFromTheBytesDelivered)
{
    const TextOutputCase cases[] = {
        {L"12345", -1, "hello", 5, L"hello"},
        {L"12345", -1, "he", 5, L"he"},
        {nullptr, -1, "", 0, L""},
        {L"old", 10, "", 10, L""},
        {L"old", 4, "\xE9\x80?", 4, L"\xE9\x20AC?"},
    };
    for (const TextOutputCase& c : cases) {
        Subject s;
        SetText(s.value.Get(), c.held);
        V_VT(s.inner.Get()) = VT_BYREF | VT_BSTR;
        V_BSTRREF(s.inner.Get()) = s.bstr.Put();
        *V_BSTRREF(s.inner.Get()) = c.held != nullptr ? SysAllocString(c.held) : nullptr;
        for (VARIANT* pvar : {s.value.Get(), s.inner.Get()}) {
            // Delivered into the scratch buffer, or received from the owner's memory.
            for (bool fReceives : {false, true}) {
                BSTR* const pbstr = V_VT(pvar) & VT_BYREF ? V_BSTRREF(pvar) : &V_BSTR(pvar);
                // Each pass replaces the string, so the held text is put back before the next one;
                // otherwise -1 would measure the previous result. SysFreeString accepts null.
                SysFreeString(*pbstr);
                *pbstr = c.held != nullptr ? SysAllocString(c.held) : nullptr;
                CVariantBuffer adapter;
                long cb = c.requested;
                ASSERT_EQ(S_OK, adapter.AttachOutput(pvar, &cb, fReceives));
                EXPECT_EQ(c.expectedCount, cb);
                EXPECT_EQ(nullptr, *pbstr) << "the old string is freed";
                const std::string delivered = c.delivered;
                if (fReceives) {
                    adapter.Receive(reinterpret_cast<const BYTE*>(delivered.data()), static_cast<long>(delivered.size()));
                } else {
                    CopyMemory(adapter.GetData(), delivered.data(), delivered.size());
                }
                // Both ways state the count before Detach, which makes the string from that many
                // bytes and not from the whole room.
                adapter.SetCount(static_cast<long>(delivered.size()));
                EXPECT_EQ(S_OK, adapter.Detach());
                ASSERT_NE(nullptr, *pbstr) << "no bytes give the empty string, not a null one";
                EXPECT_EQ(c.expectedText, TextOf(*pbstr)) << fReceives;
            }
        }
    }
}

TEST_F(VariantBufferTest, ReceivedBytesFillArraysAndSingleBytes)
{
    UniqueVariant bytes, byte;
    SetBytes(bytes.Get(), "old");
    SetByte(byte.Get(), 1);
    CVariantBuffer adapter;
    long cb = 10;
    ASSERT_EQ(S_OK, adapter.AttachOutput(bytes.Get(), &cb, true));
    adapter.Receive(reinterpret_cast<const BYTE*>("abcd"), 4);
    adapter.SetCount(4);
    EXPECT_EQ(S_OK, adapter.Detach());
    EXPECT_EQ("abcd", ArrayBytes(V_ARRAY(bytes.Get())));
    // The count is both input and output, so it is set again before the next attach. The single
    // byte then brings 10 down to 1.
    cb = 10;
    ASSERT_EQ(S_OK, adapter.AttachOutput(byte.Get(), &cb, true));
    EXPECT_EQ(1, cb);
    adapter.Receive(reinterpret_cast<const BYTE*>("z"), 1);
    adapter.SetCount(1);
    EXPECT_EQ(S_OK, adapter.Detach());
    EXPECT_EQ('z', V_UI1(byte.Get()));
}

TEST_F(VariantBufferTest, AllocationFailuresLeaveTheValueUntouched)
{
    UniqueVariant text, bytes;
    SetText(text.Get(), L"kept");
    SetBytes(bytes.Get(), "kept");
    const BSTR bstr = V_BSTR(text.Get());
    SAFEARRAY* const psa = V_ARRAY(bytes.Get());
    CVariantBuffer adapter;
    for (VARIANT* pvar : {text.Get(), bytes.Get()}) {
        // The scratch buffer or the new array cannot be had: the hook fails it, and in a 32-bit
        // process so does a request for 2 GiB.
        long cb = 4;
        {
            // The inner scope confines the forced failure to this one attach.
            AllocationFailure failure(1);
            EXPECT_EQ(E_OUTOFMEMORY, adapter.AttachOutput(pvar, &cb));
        }
        EXPECT_EQ(4, cb);
        if (sizeof(void*) == 4) {
            cb = LONG_MAX;
            EXPECT_EQ(E_OUTOFMEMORY, adapter.AttachOutput(pvar, &cb));
            EXPECT_EQ(LONG_MAX, cb);
        }
    }
    EXPECT_EQ(bstr, V_BSTR(text.Get()));
    EXPECT_EQ(L"kept", TextOf(bstr));
    EXPECT_EQ(psa, V_ARRAY(bytes.Get()));
    EXPECT_EQ("kept", ArrayBytes(psa));
    EXPECT_EQ(0u, psa->cLocks);

    // The adapter is still usable afterwards.
    long cb = -1;
    ASSERT_EQ(S_OK, adapter.AttachOutput(text.Get(), &cb));
    // -1 resolves to the length of "kept", which shows that the failed calls left the string in
    // place to be measured.
    EXPECT_EQ(4, cb);
    adapter.SetCount(0);
    EXPECT_EQ(S_OK, adapter.Detach());
}

// Whether the page at pv is committed memory: a large scratch buffer lives in address space of
// its own, which is released with it.
bool Committed(const void* pv)
{
    MEMORY_BASIC_INFORMATION info = {};
    // VirtualQuery only describes the address and does not read it, so it can be asked about
    // memory already released, which then shows a state other than MEM_COMMIT.
    return VirtualQuery(pv, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT;
}

TEST_F(VariantBufferTest, LargeScratchSpaceIsGivenBackWhenTheCallEndsAndASmallOneKept)
{
    CVariantBuffer adapter;
    UniqueVariant small;
    SetText(small.Get(), L"abc");
    ASSERT_EQ(S_OK, adapter.AttachInput(small.Get()));
    BYTE* const pbSmall = adapter.GetData();
    EXPECT_EQ(S_OK, adapter.Detach());
    // Counted after one small call, so the baseline includes the small buffer the adapter keeps.
    const long cBlocksAfterSmallCall = ModuleHeap::LiveBlocks();
    ASSERT_EQ(S_OK, adapter.AttachInput(small.Get()));
    EXPECT_EQ(pbSmall, adapter.GetData()) << "the small scratch buffer serves the next call";
    EXPECT_EQ(S_OK, adapter.Detach());

    const long cbLarge = 4 * 1024 * 1024;
    UniqueVariant large;
    SetText(large.Get(), nullptr);
    // With a null source the characters are left uninitialised; the loop below fills them with the
    // letters a to z in turn.
    V_BSTR(large.Get()) = SysAllocStringLen(nullptr, static_cast<UINT>(cbLarge));
    for (long i = 0; i < cbLarge; ++i) V_BSTR(large.Get())[i] = static_cast<wchar_t>(L'a' + i % 26);
    // Input comes first because the output pass replaces the string, and the checks at the end
    // look at that replacement.
    for (bool fOutput : {false, true}) {
        long cb = cbLarge;
        ASSERT_EQ(S_OK, fOutput ? adapter.AttachOutput(large.Get(), &cb) : adapter.AttachInput(large.Get()));
        const BYTE* const pbLarge = adapter.GetData();
        // Both ends must be committed now, or finding the memory gone after Detach would prove
        // nothing.
        ASSERT_TRUE(Committed(pbLarge) && Committed(pbLarge + cbLarge - 1)) << fOutput;
        if (fOutput) {
            FillMemory(adapter.GetData(), static_cast<size_t>(cbLarge), 'q');
            adapter.SetCount(cbLarge);
        }
        EXPECT_EQ(cbLarge, adapter.GetCount()) << fOutput;
        EXPECT_EQ(S_OK, adapter.Detach());
        EXPECT_FALSE(Committed(pbLarge)) << fOutput << ": the large scratch buffer is given back";
        // At most the baseline, not exactly it: the large calls may leave fewer blocks behind, but
        // not more.
        EXPECT_LE(ModuleHeap::LiveBlocks(), cBlocksAfterSmallCall) << fOutput;
    }
    ASSERT_EQ(static_cast<UINT>(cbLarge), SysStringLen(V_BSTR(large.Get())));
    EXPECT_EQ(std::wstring(static_cast<size_t>(cbLarge), L'q'), TextOf(V_BSTR(large.Get())));
}

}  // namespace
}  // namespace quon::test
