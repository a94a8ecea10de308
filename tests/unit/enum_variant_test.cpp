// The enumerator over VARIANTs: Next, Skip, Reset and Clone over the snapshot of a collection of
// real streams, the argument rules, clones sharing their owner's elements, module locks, the
// interfaces it answers; and, on the template itself, the state without an array and failing
// element copies.
#include "test_support.h"

#include <climits>
#include <initializer_list>

#include "com/enum_variant.h"

namespace quon::test {
namespace {

// A VARIANT array whose elements start as a recognisable value that Next must overwrite or
// leave alone.
class CallerArray {
public:
    // Every element is marked before a test sees it, so an untouched slot and one that Next set to
    // VT_EMPTY can be told apart.
    explicit CallerArray(ULONG cElements) : m_elements(cElements)
    {
        for (VARIANT& var : m_elements) MarkUntouched(&var);
    }
    // Copying the vector would duplicate the VARIANTs bit by bit without adding references, and
    // both destructors would then release the same stream.
    CallerArray(const CallerArray&) = delete;
    CallerArray& operator=(const CallerArray&) = delete;
    ~CallerArray()
    {
        // Gives back whatever Next stored here. A marked element is a plain VT_I4 and owns
        // nothing, so clearing it has no further effect.
        for (VARIANT& var : m_elements) VariantClear(&var);
    }
    VARIANT* Get() { return m_elements.data(); }
    VARIANT& operator[](size_t i) { return m_elements[i]; }
    bool Untouched(size_t i) const
    {
        // Both type and value must match. An element that was emptied, or that holds some other
        // number, counts as touched.
        return V_VT(&m_elements[i]) == VT_I4 && V_I4(&m_elements[i]) == kUntouched;
    }
    // The identity of the stream handed out in element i (null when it holds none).
    IUnknown* StreamAt(size_t i)
    {
        VARIANT& var = m_elements[i];
        // The type is tested before the pointer is read, because V_DISPATCH means nothing in a
        // marked VT_I4 element.
        if (V_VT(&var) != VT_DISPATCH || V_DISPATCH(&var) == nullptr) return nullptr;
        // COM promises equal pointers for one object only through its IUnknown, so streams are
        // compared by identity and not by the interface pointer handed out.
        return ComIdentity(V_DISPATCH(&var));
    }

private:
    // Must differ from any VT_I4 value that a test enumerates. The failing-copy test uses 100 to
    // 102, so its elements can't pass for untouched ones.
    static constexpr LONG kUntouched = 0x7E57;
    static void MarkUntouched(VARIANT* pvar)
    {
        VariantInit(pvar);
        V_VT(pvar) = VT_I4;
        V_I4(pvar) = kUntouched;
    }
    std::vector<VARIANT> m_elements;
};

// Three streams a, b and c in a collection, and an enumerator made from it.
class EnumVariantTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        m_collection = NewCollection();
        for (ComPtr<IQuonStream>& s : m_streams) {
            s = NewStream();
            // Adding in array order puts m_streams[i] at position i of the enumeration, and every
            // expected index in these tests rests on that.
            ASSERT_EQ(S_OK, m_collection->Add(s.Get()));
        }
        // Made only after all three Adds, since the enumerator works on the collection as it was
        // when asked.
        m_enum = NewEnumOf(m_collection.Get());
        ASSERT_NE(nullptr, m_enum.Get());
    }
    void TearDown() override
    {
        // Released here because the members would otherwise live until the fixture is destroyed,
        // which is after the base TearDown has run.
        m_enum.Reset();
        m_collection.Reset();
        for (ComPtr<IQuonStream>& s : m_streams) s.Reset();
        QuonTest::TearDown();
    }

    IUnknown* Stream(int i) { return ComIdentity(m_streams[i].Get()); }
    // Builds the expected list for RemainingIdentities in the order given, so comparing the two
    // checks order as well as membership.
    std::vector<IUnknown*> Streams(std::initializer_list<int> indexes)
    {
        std::vector<IUnknown*> identities;
        for (int i : indexes) identities.push_back(Stream(i));
        return identities;
    }
    ULONG RefCountOfStream(int i) { return RefCountOf(m_streams[i].Get()); }

    ComPtr<IQuonStreams> m_collection;
    ComPtr<IQuonStream> m_streams[3];
    ComPtr<IEnumVARIANT> m_enum;
};

TEST_F(EnumVariantTest, AnEmptyCollectionGivesAnEnumeratorAtItsEnd)
{
    ComPtr<IQuonStreams> empty = NewCollection();
    ComPtr<IEnumVARIANT> pEnum = NewEnumOf(empty.Get());
    ASSERT_NE(nullptr, pEnum.Get());
    CallerArray out(1);
    // Starts at 99 so that the zero expected below proves that Next wrote the count.
    ULONG cFetched = 99;
    EXPECT_EQ(S_FALSE, pEnum->Next(1, out.Get(), &cFetched));
    EXPECT_EQ(0u, cFetched);
    EXPECT_TRUE(out.Untouched(0));
    // Skipping nothing succeeds even at the end. Only a skip that falls short gives S_FALSE.
    EXPECT_EQ(S_OK, pEnum->Skip(0));
    EXPECT_EQ(S_FALSE, pEnum->Skip(1));
}

TEST_F(EnumVariantTest, NextForOneHandsOutEachMemberInTurn)
{
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Taken before Next, so the difference afterwards is exactly the reference placed in the
        // caller's element.
        const ULONG cRef = RefCountOfStream(i);
        CallerArray out(1);
        ULONG cFetched = 0;
        ASSERT_EQ(S_OK, m_enum->Next(1, out.Get(), &cFetched));
        EXPECT_EQ(1u, cFetched);
        ASSERT_EQ(VT_DISPATCH, V_VT(&out[0]));
        EXPECT_EQ(Stream(i), out.StreamAt(0));
        EXPECT_EQ(cRef + 1, RefCountOfStream(i));  // the element is the caller's reference
    }
    CallerArray out(1);
    ULONG cFetched = 99;
    EXPECT_EQ(S_FALSE, m_enum->Next(1, out.Get(), &cFetched));
    EXPECT_EQ(0u, cFetched);
    EXPECT_TRUE(out.Untouched(0));
}

TEST_F(EnumVariantTest, NextForMoreThanAreLeftFillsOnlyWhatIsLeft)
{
    CallerArray out(5);
    ULONG cFetched = 0;
    // S_FALSE doesn't mean that nothing came back: five are wanted, three are left, and those
    // three are delivered with a count of 3. A caller must go by the count.
    EXPECT_EQ(S_FALSE, m_enum->Next(5, out.Get(), &cFetched));
    EXPECT_EQ(3u, cFetched);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Stream(i), out.StreamAt(i)) << i;
    EXPECT_TRUE(out.Untouched(3));
    EXPECT_TRUE(out.Untouched(4));

    ASSERT_EQ(S_OK, m_enum->Reset());
    ASSERT_EQ(S_OK, m_enum->Skip(1));
    CallerArray exact(2);
    // After Skip(1) two are left, so asking for two is met in full and gives S_OK, although it
    // also reaches the end.
    EXPECT_EQ(S_OK, m_enum->Next(2, exact.Get(), &cFetched));
    EXPECT_EQ(2u, cFetched);
    EXPECT_EQ(Stream(1), exact.StreamAt(0));
    EXPECT_EQ(Stream(2), exact.StreamAt(1));
}

TEST_F(EnumVariantTest, NextTakesItsArgumentsByTheRules)
{
    // The count pointer may be left out only when exactly one element is wanted; for 0 or 2 its
    // absence is E_POINTER. A null array is refused even when nothing is wanted.
    const struct {
        const char* pszName;
        ULONG celt;
        bool fArray;
        bool fFetched;
        HRESULT hr;
        ULONG cFetched;  // when the pointer is given and the call succeeds
    } cases[] = {
        {"null array, 1 wanted", 1, false, true, E_POINTER, 0},
        {"null array, 0 wanted", 0, false, true, E_POINTER, 0},
        {"null array, 2 wanted, no count", 2, false, false, E_POINTER, 0},
        {"0 wanted with the count", 0, true, true, S_OK, 0},
        {"0 wanted without the count", 0, true, false, E_POINTER, 0},
        {"2 wanted without the count", 2, true, false, E_POINTER, 0},
        {"1 wanted without the count", 1, true, false, S_OK, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.pszName);
        // Each case starts from the first element, because the previous one read the enumerator to
        // its end through RemainingIdentities.
        ASSERT_EQ(S_OK, m_enum->Reset());
        CallerArray out(2);
        ULONG cFetched = 99;
        EXPECT_EQ(each.hr, m_enum->Next(each.celt, each.fArray ? out.Get() : nullptr,
                                        each.fFetched ? &cFetched : nullptr));
        const bool fFetchedOne = each.hr == S_OK && each.celt == 1;
        if (each.fFetched) {
            // A refused call must not write the count, so 99 survives. A successful one overwrites
            // it, with 0 when nothing was wanted.
            EXPECT_EQ(each.hr == S_OK ? each.cFetched : 99u, cFetched);
        }
        if (fFetchedOne) {
            EXPECT_EQ(Stream(0), out.StreamAt(0));
        } else {
            EXPECT_TRUE(out.Untouched(0));
        }
        EXPECT_TRUE(out.Untouched(1));
        // Only the successful fetch of one moved the position.
        std::vector<IUnknown*> expected = fFetchedOne ? Streams({1, 2}) : Streams({0, 1, 2});
        EXPECT_EQ(expected, RemainingIdentities(m_enum.Get()));
    }
}

TEST_F(EnumVariantTest, NextDoesNotReleaseWhatTheCallerArrayHeld)
{
    // The caller's elements are out-values: a reference left in one is not the enumerator's.
    ComPtr<IQuonStream> pLeftOver = NewStream();
    const ULONG cRef = RefCountOf(pLeftOver.Get());
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = VT_UNKNOWN;
    // The pointer is stored without AddRef, so this VARIANT only borrows the reference pLeftOver
    // owns. If Next cleared the element first, the count would drop by one and the check below
    // would fail.
    V_UNKNOWN(&var) = pLeftOver.Get();
    ASSERT_EQ(S_OK, m_enum->Next(1, &var, nullptr));
    EXPECT_EQ(cRef, RefCountOf(pLeftOver.Get()));
    ASSERT_EQ(VT_DISPATCH, V_VT(&var));
    EXPECT_EQ(Stream(0), ComIdentity(V_DISPATCH(&var)));
    // By now the element holds the reference handed out by Next, and that one does belong to the
    // test.
    VariantClear(&var);
}

TEST_F(EnumVariantTest, SkipStopsAtTheEnd)
{
    // A skip that is too long still moves to the end: 4 from the start gives S_FALSE and leaves
    // nothing, just as 3 leaves nothing with S_OK.
    const struct {
        ULONG celt;
        HRESULT hr;
        std::vector<int> remaining;
    } cases[] = {
        {0, S_OK, {0, 1, 2}},
        {2, S_OK, {2}},
        {3, S_OK, {}},
        {4, S_FALSE, {}},
        {ULONG_MAX, S_FALSE, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.celt);
        ASSERT_EQ(S_OK, m_enum->Reset());
        EXPECT_EQ(each.hr, m_enum->Skip(each.celt));
        std::vector<IUnknown*> expected;
        for (int i : each.remaining) expected.push_back(Stream(i));
        EXPECT_EQ(expected, RemainingIdentities(m_enum.Get()));
    }
    // From the middle: exactly what is left, then past it.
    ASSERT_EQ(S_OK, m_enum->Reset());
    ASSERT_EQ(S_OK, m_enum->Skip(1));
    EXPECT_EQ(S_OK, m_enum->Skip(2));
    // The position is at the end here (1 + 2 = 3), where a skip of 0 still succeeds and a skip of
    // 1 falls short.
    EXPECT_EQ(S_OK, m_enum->Skip(0));
    EXPECT_EQ(S_FALSE, m_enum->Skip(1));
}

TEST_F(EnumVariantTest, ResetAfterTheEndStartsAgain)
{
    EXPECT_EQ(Streams({0, 1, 2}), RemainingIdentities(m_enum.Get()));
    EXPECT_EQ(S_OK, m_enum->Reset());
    EXPECT_EQ(Streams({0, 1, 2}), RemainingIdentities(m_enum.Get()));
}

TEST_F(EnumVariantTest, ACloneHasItsOwnPositionOverTheSameElements)
{
    CallerArray first(1);
    ASSERT_EQ(S_OK, m_enum->Next(1, first.Get(), nullptr));
    // Stream 1 is measured because it has not been handed out yet. Its count would rise if Clone
    // copied the elements instead of sharing them.
    const ULONG cRefB = RefCountOfStream(1);

    ComPtr<IEnumVARIANT> pClone;
    ASSERT_EQ(S_OK, m_enum->Clone(&pClone));
    ASSERT_NE(nullptr, pClone.Get());
    EXPECT_NE(m_enum.Get(), pClone.Get());
    EXPECT_EQ(cRefB, RefCountOfStream(1)) << "a clone copies no element";

    // Advancing one does not move the other.
    EXPECT_EQ(Streams({1, 2}), RemainingIdentities(pClone.Get()));
    ComPtr<IEnumVARIANT> pCloneOfClone;
    // pClone has just been read to its end, so this clone starts there too. That makes the Reset
    // below necessary before anything can be read from it.
    ASSERT_EQ(S_OK, pClone->Clone(&pCloneOfClone));
    // Still at position 1, where the single Next left it, although its clone has meanwhile run to
    // the end.
    EXPECT_EQ(Streams({1, 2}), RemainingIdentities(m_enum.Get()));
    EXPECT_EQ(S_OK, pCloneOfClone->Reset());
    // Reset goes back to the first element, not to the position the clone was created at.
    EXPECT_EQ(Streams({0, 1, 2}), RemainingIdentities(pCloneOfClone.Get()));

    EXPECT_EQ(E_POINTER, m_enum->Clone(nullptr));
}

TEST_F(EnumVariantTest, ClonesKeepTheStreamsAliveAfterTheirSourceIsGone)
{
    // Declared before the interface pointers, so it is destroyed after them, even when a failed
    // assertion leaves the test early.
    DestructionLog log;
    ComPtr<IQuonStreams> c = NewCollection();
    // The temporary pointer drops its reference at the end of the statement, leaving the stream to
    // the collection.
    for (int id = 1; id <= 3; ++id) ASSERT_EQ(S_OK, c->Add(log.NewTrackedStream(id).Get()));
    ComPtr<IEnumVARIANT> pSource = NewEnumOf(c.Get());
    c.Reset();  // the enumerator now holds the streams' only references
    ASSERT_EQ(S_OK, pSource->Skip(1));

    ComPtr<IEnumVARIANT> pClone, pCloneOfClone;
    ASSERT_EQ(S_OK, pSource->Clone(&pClone));
    ASSERT_EQ(S_OK, pClone->Clone(&pCloneOfClone));
    // The source goes while clones made from it, directly and at second hand, remain. An empty log
    // shows that the elements outlive it.
    pSource.Reset();
    EXPECT_TRUE(log.Ids().empty());

    CallerArray out(3);
    ULONG cFetched = 0;
    // The clone took over position 1, so of the three wanted only streams 2 and 3 are left.
    EXPECT_EQ(S_FALSE, pClone->Next(3, out.Get(), &cFetched));
    EXPECT_EQ(2u, cFetched);
    EXPECT_TRUE(out.Untouched(2));
    // These references must go now. The array's destructor runs only at the end of the test, and
    // until then streams 2 and 3 would stay alive and be missing from the final log.
    for (int i = 0; i < 2; ++i) VariantClear(&out[i]);

    pClone.Reset();
    EXPECT_TRUE(log.Ids().empty());
    EXPECT_EQ(S_OK, pCloneOfClone->Reset());
    EXPECT_EQ(3u, RemainingIdentities(pCloneOfClone.Get()).size());
    pCloneOfClone.Reset();
    // The last clone's release frees all three elements, and the expected list also fixes the
    // order: first to last.
    EXPECT_EQ((std::vector<int>{1, 2, 3}), log.Ids());
}

TEST_F(EnumVariantTest, EveryLiveEnumeratorHoldsAModuleLock)
{
    // The baseline already includes the lock of m_enum, which SetUp created.
    const LONG cLocks = Module::LockCount();
    ComPtr<IEnumVARIANT> pSecond = NewEnumOf(m_collection.Get());
    EXPECT_EQ(cLocks + 1, Module::LockCount());
    ComPtr<IEnumVARIANT> pClone, pCloneOfClone;
    ASSERT_EQ(S_OK, m_enum->Clone(&pClone));
    ASSERT_EQ(S_OK, pClone->Clone(&pCloneOfClone));
    // One lock for pSecond and one for each of the two clones, on top of the baseline.
    EXPECT_EQ(cLocks + 3, Module::LockCount());
    m_enum.Reset();  // the owner lives on behind its clones
    EXPECT_EQ(cLocks + 3, Module::LockCount());
    pClone.Reset();
    pCloneOfClone.Reset();
    // Dropping the two clones takes away three locks, theirs and that of the owner they kept
    // alive: +3 becomes 0, with pSecond still counted.
    EXPECT_EQ(cLocks, Module::LockCount());
    pSecond.Reset();
    // One below the baseline, since m_enum was part of it and is gone as well.
    EXPECT_EQ(cLocks - 1, Module::LockCount());
}

TEST_F(EnumVariantTest, AnswersIUnknownAsItsEnumerationInterfaceAndNothingElse)
{
    ComPtr<IUnknown> pUnknown;
    ASSERT_EQ(S_OK, m_enum.As(&pUnknown));
    // The same pointer must come back for both interfaces, which is why the pointer itself is
    // compared here and not an identity.
    EXPECT_EQ(static_cast<IUnknown*>(m_enum.Get()), pUnknown.Get());

    ComPtr<IUnknown> pFromNewEnum;
    ASSERT_EQ(S_OK, m_collection->get__NewEnum(&pFromNewEnum));
    ComPtr<IEnumVARIANT> pEnum;
    ASSERT_EQ(S_OK, pFromNewEnum.As(&pEnum));
    EXPECT_EQ(static_cast<IUnknown*>(pEnum.Get()), pFromNewEnum.Get());

    for (const IID& iid : {IID_IDispatch, IID_IEnumUnknown, IID_IQuonStreams, IID_ISupportErrorInfo,
                           IID_IClassFactory}) {
        // Starts as a non-null pattern so that the check below proves a failed QueryInterface sets
        // the result to null.
        void* pv = reinterpret_cast<void*>(0x5A5A5A50);
        EXPECT_EQ(E_NOINTERFACE, m_enum->QueryInterface(iid, &pv));
        EXPECT_EQ(nullptr, pv);
    }
}

// --- the template itself --------------------------------------------------------------------

class ArrayEnumeratorTest : public QuonTest {};

TEST_F(ArrayEnumeratorTest, WithoutAnArrayNextFailsUnlikeAnEmptyArray)
{
    ComPtr<IEnumVARIANT> pNone;
    // Created directly, so no array is ever attached. CreateCopy with a null source and a length
    // of 0 attaches an empty one instead, and the two states answer Next differently.
    ASSERT_EQ(S_OK, CreatePlainObject<EnumVariant>(IID_PPV_ARGS(&pNone)));
    ComPtr<IEnumVARIANT> pEmpty;
    ASSERT_EQ(S_OK, EnumVariant::CreateCopy(nullptr, 0, IID_PPV_ARGS(&pEmpty)));

    ComPtr<IEnumVARIANT> pCloneOfNone;
    // Cloning works without an array, and the clone is in the same state, so both go through the
    // same checks.
    ASSERT_EQ(S_OK, pNone->Clone(&pCloneOfNone));
    for (IEnumVARIANT* pEnum : {pNone.Get(), pCloneOfNone.Get()}) {
        CallerArray out(1);
        ULONG cFetched = 99;
        EXPECT_EQ(E_FAIL, pEnum->Next(1, out.Get(), &cFetched));
        // Unlike reaching the end, which sets the count to 0, this failure leaves it alone.
        EXPECT_EQ(99u, cFetched);
        EXPECT_EQ(E_POINTER, pEnum->Next(1, nullptr, &cFetched));  // arguments come first
        // Skip and Reset don't fail for want of an array; they behave as if there were no
        // elements.
        EXPECT_EQ(S_OK, pEnum->Skip(0));
        EXPECT_EQ(S_FALSE, pEnum->Skip(1));
        EXPECT_EQ(S_OK, pEnum->Reset());
    }
    CallerArray out(1);
    ULONG cFetched = 99;
    EXPECT_EQ(S_FALSE, pEmpty->Next(1, out.Get(), &cFetched));
    EXPECT_EQ(0u, cFetched);
}

TEST_F(ArrayEnumeratorTest, AnElementThatCannotBeCopiedHandsOutNoEnumerator)
{
    // Taken before the attempt, so an equal number afterwards shows that the failed creation left
    // no block behind, although its first element could be copied.
    const long cBlocks = ModuleHeap::LiveBlocks();
    VARIANT elements[2];
    VariantInit(&elements[0]);
    V_VT(&elements[0]) = VT_BSTR;
    V_BSTR(&elements[0]) = SysAllocString(L"kept");
    VariantInit(&elements[1]);
    V_VT(&elements[1]) = 15;  // no such type: VariantCopy refuses it

    // A raw pointer, because the made-up starting value must never be released. It shows that
    // CreateCopy nulls its result on failure.
    IEnumVARIANT* pEnum = reinterpret_cast<IEnumVARIANT*>(0x5A5A5A50);
    EXPECT_EQ(DISP_E_BADVARTYPE, EnumVariant::CreateCopy(elements, 2, IID_PPV_ARGS(&pEnum)));
    EXPECT_EQ(nullptr, pEnum);
    EXPECT_EQ(cBlocks, ModuleHeap::LiveBlocks());
    // Only the string needs freeing. The second element owns nothing.
    VariantClear(&elements[0]);
}

// VARIANT traits whose Copy fails, leaving the destination empty as VariantElementTraits does,
// once the given number of copies has been made.
struct FailingCopyTraits : VariantElementTraits {
    // Shared by every enumerator of this type and kept between tests, so a test must set it before
    // each step that copies.
    static inline int s_cCopiesLeft = INT_MAX;
    static HRESULT Copy(VARIANT* pvarDest, const VARIANT* pvarSrc) noexcept
    {
        // The count is tested before it is lowered: with 1 left, the first copy sees 1 and
        // succeeds, the second sees 0 and fails, and so does each one after it.
        if (s_cCopiesLeft-- > 0) return VariantElementTraits::Copy(pvarDest, pvarSrc);
        // Initialised and not cleared, since the destination may hold leftover data that is not
        // ours to release.
        VariantInit(pvarDest);
        return E_OUTOFMEMORY;
    }
};
using FailingEnum = ArrayEnumerator<IEnumVARIANT, VARIANT, FailingCopyTraits>;

TEST_F(ArrayEnumeratorTest, AFailedCopyInNextGivesBackThatCallsElements)
{
    VARIANT elements[3];
    for (int i = 0; i < 3; ++i) {
        VariantInit(&elements[i]);
        V_VT(&elements[i]) = VT_I4;
        V_I4(&elements[i]) = 100 + i;
    }
    // Set before CreateCopy so that copying the source elements into the enumerator can't use up
    // the allowance.
    FailingCopyTraits::s_cCopiesLeft = INT_MAX;
    ComPtr<IEnumVARIANT> pEnum;
    ASSERT_EQ(S_OK, FailingEnum::CreateCopy(elements, 3, IID_PPV_ARGS(&pEnum)));

    FailingCopyTraits::s_cCopiesLeft = 1;  // the second element of the next call fails
    CallerArray out(3);
    ULONG cFetched = 99;
    // Element 100 is copied into out[0], the copy of 101 fails, and the third slot is never
    // reached, hence its mark survives.
    EXPECT_EQ(E_OUTOFMEMORY, pEnum->Next(3, out.Get(), &cFetched));
    // The count is written even on this failure, and as 0, because the one element already copied
    // has been taken back.
    EXPECT_EQ(0u, cFetched);
    EXPECT_EQ(VT_EMPTY, V_VT(&out[0]));  // this call's copy, given back
    EXPECT_EQ(VT_EMPTY, V_VT(&out[1]));
    EXPECT_TRUE(out.Untouched(2));

    // The position stays past the element that was copied; the elements themselves are intact.
    FailingCopyTraits::s_cCopiesLeft = INT_MAX;
    CallerArray rest(3);
    // Reading goes on at 101, so two of the three wanted are left. Element 100 was given back and
    // would come again only after a Reset.
    EXPECT_EQ(S_FALSE, pEnum->Next(3, rest.Get(), &cFetched));
    EXPECT_EQ(2u, cFetched);
    EXPECT_EQ(101, V_I4(&rest[0]));
    EXPECT_EQ(102, V_I4(&rest[1]));
}

}  // namespace
}  // namespace quon::test
