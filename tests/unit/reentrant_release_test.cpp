// Calls that come back in: an object's final release, AddRef or QueryInterface runs client code
// (a script class's Class_Terminate, a C++ destructor, a proxy dispatching incoming calls) that
// calls the stream, the collection or the enumerator that is releasing or querying it. Each such
// call must find the caller's state whole: the new value in place, no dying object handed out,
// no write past what was allocated and no walk through entries that have left.
#include "test_support.h"

#include "com/enum_variant.h"
#include "memory/raii.h"
#include "stream_calls.h"

namespace quon::test {
namespace {

// An object that calls back once, when armed, from inside its own QueryInterface (for
// IDispatch), AddRef or Release, after its count has changed. It may aggregate a real stream, so
// that it can be a collection member whose IQuonStream counts and queries through it. It lives on
// the test's stack, with the test's own reference; the inner stream goes with it.
class CallingBack final : public IUnknown {
public:
    enum Hook { OnQuery, OnAddRef, OnRelease };

    CallingBack() = default;
    CallingBack(const CallingBack&) = delete;
    CallingBack& operator=(const CallingBack&) = delete;
    ~CallingBack()
    {
        if (m_pInner != nullptr) m_pInner->Release();
    }

    // The IQuonStream of a new stream aggregated into this object.
    ComPtr<IQuonStream> AggregateStream()
    {
        EXPECT_EQ(S_OK, CreateObject<QuonStream>(this, IID_IUnknown, reinterpret_cast<void**>(&m_pInner)));
        ComPtr<IQuonStream> pStream;
        if (m_pInner != nullptr) {
            EXPECT_EQ(S_OK, m_pInner->QueryInterface(IID_IQuonStream, reinterpret_cast<void**>(pStream.GetAddressOf())));
        }
        return pStream;
    }

    void Arm(Hook hook, std::function<void()> action)
    {
        m_hook = hook;
        m_action = std::move(action);
    }
    bool Fired() const { return m_fFired; }
    ULONG RefCount() const { return m_cRef; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        HRESULT hr = E_NOINTERFACE;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            hr = S_OK;
        } else if (m_pInner != nullptr) {
            hr = m_pInner->QueryInterface(riid, ppv);
        }
        if (riid == IID_IDispatch) Fire(OnQuery);
        return hr;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        const ULONG cRef = ++m_cRef;
        Fire(OnAddRef);
        return cRef;
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG cRef = --m_cRef;
        Fire(OnRelease);
        return cRef;
    }

private:
    void Fire(Hook hook)
    {
        if (!m_action || m_hook != hook) return;
        const std::function<void()> action = std::move(m_action);
        m_action = nullptr;
        m_fFired = true;
        action();
    }

    IUnknown* m_pInner = nullptr;
    ULONG m_cRef = 1;  // the test's own
    Hook m_hook = OnQuery;
    std::function<void()> m_action;
    bool m_fFired = false;
};

// A value that holds the object alone (the caller's reference passes to it).
void SetUnknown(VARIANT* pvar, IUnknown* pUnknown)
{
    VariantInit(pvar);
    V_VT(pvar) = VT_UNKNOWN;
    V_UNKNOWN(pvar) = pUnknown;
}

class ReentrantReleaseTest : public QuonTest {};

// --- the stream's Ref -----------------------------------------------------------------------

TEST_F(ReentrantReleaseTest, ReplacingRefReleasesTheOldObjectOnlyOnceTheNewValueIsIn)
{
    Bstr text(L"new");
    LONG lValue = 0;
    const struct {
        const char* pszName;
        VARTYPE vt;     // what is put
        void* pv;       // its by-reference pointer, or the string
        VARTYPE vtSeen; // what Ref reads as during the old object's final release
    } cases[] = {
        {"a string", VT_BSTR, text.Get(), VT_BSTR},
        {"Empty", VT_EMPTY, nullptr, VT_EMPTY},
        {"a value read through a reference", VT_BYREF | VT_I4, &lValue, VT_I4},
        {"a reference it cannot follow", VT_BYREF | VT_I4, nullptr, VT_ERROR},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.pszName);
        ComPtr<IQuonStream> s = NewStream();
        IQuonStream* const pStream = s.Get();
        IDispatch* pOld = nullptr;
        VARTYPE vtSeen = VT_ILLEGAL;
        bool fSawTheDyingObject = false;
        pOld = NewStubObject([&] {
            UniqueVariant seen;
            EXPECT_EQ(S_OK, pStream->get_Ref(seen.Get()));
            vtSeen = V_VT(seen.Get());
            if ((vtSeen == VT_UNKNOWN || vtSeen == VT_DISPATCH) && V_UNKNOWN(seen.Get()) == pOld) {
                // The reference get_Ref added is on an object about to be freed: not given back.
                fSawTheDyingObject = true;
                VariantInit(seen.Get());
            }
        });
        VARIANT var;
        SetUnknown(&var, pOld);
        ASSERT_EQ(S_OK, s->put_Ref(var));
        VariantClear(&var);  // Ref holds the only reference now

        VariantInit(&var);
        V_VT(&var) = each.vt;
        V_BYREF(&var) = each.pv;
        EXPECT_EQ(S_OK, s->put_Ref(var));
        EXPECT_FALSE(fSawTheDyingObject);
        EXPECT_EQ(each.vtSeen, vtSeen);
        UniqueVariant now;
        EXPECT_EQ(S_OK, s->get_Ref(now.Get()));
        EXPECT_EQ(each.vtSeen, V_VT(now.Get()));
    }
}

TEST_F(ReentrantReleaseTest, DestructionReleasesRefWhileTheRestOfTheStreamIsWhole)
{
    // The object in Ref calls back through a pointer that holds no reference.
    for (bool fInFile : {false, true}) {
        SCOPED_TRACE(fInFile ? "file" : "memory");
        const std::string path = ScratchPath("bound.bin");
        ComPtr<IQuonStream> s = NewStream();
        if (fInFile) {
            ASSERT_EQ(S_OK, PutName(s.Get(), MakeFile("bound.bin", "abc")));
            ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
        } else {
            WriteBytes(s.Get(), "abc");
        }
        ASSERT_EQ(S_OK, s->put_Position(3));
        IQuonStream* const pStream = s.Get();
        VARTYPE vtSeen = VT_ILLEGAL;
        LONG cbSeen = -1;
        std::string dataSeen;
        bool fCalledBack = false;
        VARIANT var;
        SetUnknown(&var, NewStubObject([&] {
            fCalledBack = true;
            UniqueVariant seen;
            EXPECT_EQ(S_OK, pStream->get_Ref(seen.Get()));
            vtSeen = V_VT(seen.Get());
            if (vtSeen != VT_EMPTY) VariantInit(seen.Get());  // the dying object: not given back
            WriteBytes(pStream, "de");
            cbSeen = SizeOf(pStream);
            dataSeen = DataOf(pStream);
        }));
        ASSERT_EQ(S_OK, s->put_Ref(var));
        VariantClear(&var);

        s.Reset();
        ASSERT_TRUE(fCalledBack);
        EXPECT_EQ(VT_EMPTY, vtSeen);
        EXPECT_EQ(5, cbSeen);
        EXPECT_EQ("abcde", dataSeen);
        if (fInFile) {
            EXPECT_FALSE(FileExists(path)) << "DeleteOnDestroy still deletes the file";
        }
    }
}

// --- the adapter: Read replacing the caller's array ------------------------------------------

TEST_F(ReentrantReleaseTest, ReadDestroysTheReplacedArrayOnlyOnceTheReadIsComplete)
{
    // The caller's value says bytes, but its array holds an object (the array's own type decides
    // what destroying it releases), whose final release calls the stream back.
    ComPtr<IQuonStream> s = NewStream();
    WriteBytes(s.Get(), "abc");
    ASSERT_EQ(S_OK, s->put_Position(0));
    IQuonStream* const pStream = s.Get();
    LONG lPositionSeen = -1;
    IUnknown* pElement = NewStubObject([&] {
        lPositionSeen = PositionOf(pStream);
        WriteBytes(pStream, "Z");
    });
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    ASSERT_NE(nullptr, psa);
    static_cast<IUnknown**>(psa->pvData)[0] = pElement;  // the array holds the only reference
    UniqueVariant value;
    V_VT(value.Get()) = VT_ARRAY | VT_UI1;
    V_ARRAY(value.Get()) = psa;

    LONG cbRead = 0;
    ASSERT_EQ(S_OK, s->Read(value.Get(), 10, &cbRead));
    EXPECT_EQ(3, cbRead);
    EXPECT_EQ(3, lPositionSeen) << "the old array went before the read was complete";
    ASSERT_EQ(VT_ARRAY | VT_UI1, V_VT(value.Get()));
    SAFEARRAY* const psaRead = V_ARRAY(value.Get());
    ASSERT_EQ(1u, psaRead->cDims);
    EXPECT_EQ(3u, psaRead->rgsabound[0].cElements) << "the array is cut to the bytes read";
    EXPECT_EQ(std::string("abc"), std::string(static_cast<const char*>(psaRead->pvData),
                                              psaRead->rgsabound[0].cElements));
    EXPECT_EQ(4, PositionOf(s.Get()));
    EXPECT_EQ("abcZ", DataOf(s.Get()));
}

// --- the collection: members released while it can be called ---------------------------------

TEST_F(ReentrantReleaseTest, EachMemberReleasedByTheCollectionFindsItGone)
{
    // Each member's final release asks the collection what it holds; the first one also adds a
    // stream. Clear and destruction both end with nothing held: the leak check sees the added
    // stream go.
    for (bool fDestroy : {false, true}) {
        SCOPED_TRACE(fDestroy ? "destruction" : "Clear");
        ComPtr<IQuonStreams> c = NewCollection();
        IQuonStreams* const pCollection = c.Get();
        std::vector<IQuonStream*> members;
        std::vector<std::vector<IQuonStream*>> seen;  // the members each release saw
        for (int i = 0; i < 3; ++i) {
            ComPtr<IQuonStream> s = NewStream();
            VARIANT var;
            SetUnknown(&var, NewStubObject([&, i] {
                std::vector<IQuonStream*> now;
                LONG cMembers = -1;
                EXPECT_EQ(S_OK, pCollection->get_Count(&cMembers));
                for (LONG lPosition = 1; lPosition <= cMembers; ++lPosition) {
                    ComPtr<IQuonStream> pItem;
                    EXPECT_EQ(S_OK, pCollection->Item(lPosition, &pItem));
                    now.push_back(pItem.Get());
                }
                seen.push_back(now);
                if (i == 0) {
                    EXPECT_EQ(S_OK, pCollection->Add(NewStream().Get()));
                }
            }));
            ASSERT_EQ(S_OK, s->put_Ref(var));
            VariantClear(&var);
            ASSERT_EQ(S_OK, c->Add(s.Get()));
            members.push_back(s.Get());  // the collection holds the only reference
        }
        if (fDestroy) {
            c.Reset();
        } else {
            EXPECT_EQ(S_OK, c->Clear());
            LONG cMembers = -1;
            EXPECT_EQ(S_OK, c->get_Count(&cMembers));
            EXPECT_EQ(0, cMembers);
        }
        ASSERT_EQ(3u, seen.size());
        EXPECT_EQ((std::vector<IQuonStream*>{members[1], members[2]}), seen[0]);
        ASSERT_EQ(2u, seen[1].size());  // the third member and the stream the first one added
        EXPECT_EQ(members[2], seen[1][0]);
        EXPECT_EQ((std::vector<IQuonStream*>{seen[1][1]}), seen[2]);
    }
}

// --- the collection's snapshot ---------------------------------------------------------------

TEST_F(ReentrantReleaseTest, NewEnumHoldsOnlyMembersWhateverTheyDoWhileTaken)
{
    enum Change { AddOne, RemoveItself, ClearAll };
    const struct {
        const char* pszName;
        Change change;
    } changes[] = {{"adds", AddOne}, {"removes itself", RemoveItself}, {"clears", ClearAll}};
    const struct {
        const char* pszName;
        CallingBack::Hook hook;
    } hooks[] = {{"QueryInterface", CallingBack::OnQuery},
                 {"AddRef", CallingBack::OnAddRef},
                 {"Release", CallingBack::OnRelease}};
    for (const auto& change : changes) {
        for (const auto& hook : hooks) {
            SCOPED_TRACE(std::string("a member that ") + change.pszName + " from " + hook.pszName);
            CallingBack member;  // outlives the collection and the enumerator
            {
                ComPtr<IQuonStream> a = NewStream(), b = NewStream(), x = NewStream();
                ComPtr<IQuonStream> h = member.AggregateStream();
                ASSERT_NE(nullptr, h.Get());
                ComPtr<IQuonStreams> c = NewCollection();
                for (IQuonStream* pStream : {a.Get(), h.Get(), b.Get()}) {
                    ASSERT_EQ(S_OK, c->Add(pStream));
                }
                const ULONG cRefA = RefCountOf(a.Get()), cRefB = RefCountOf(b.Get());
                const ULONG cRefX = RefCountOf(x.Get()), cRefMember = member.RefCount();
                IQuonStreams* const pCollection = c.Get();
                member.Arm(hook.hook, [&] {
                    switch (change.change) {
                    case AddOne:
                        EXPECT_EQ(S_OK, pCollection->Add(x.Get()));
                        break;
                    case RemoveItself: {
                        ComPtr<IQuonStream> pRemoved;
                        EXPECT_EQ(S_OK, pCollection->Remove(2, &pRemoved));
                        break;
                    }
                    case ClearAll:
                        EXPECT_EQ(S_OK, pCollection->Clear());
                        break;
                    }
                });

                ComPtr<IEnumVARIANT> pEnum = NewEnumOf(c.Get());
                ASSERT_NE(nullptr, pEnum.Get());
                EXPECT_TRUE(member.Fired());
                // The members in order from the start, at most as many as there were.
                const std::vector<IUnknown*> all = {ComIdentity(a.Get()), &member,
                                                    ComIdentity(b.Get())};
                const std::vector<IUnknown*> got = RemainingIdentities(pEnum.Get());
                ASSERT_GE(got.size(), 2u);
                ASSERT_LE(got.size(), all.size());
                EXPECT_EQ(std::vector<IUnknown*>(all.begin(), all.begin() + got.size()), got);

                // Every reference the snapshot took is given back with the enumerator.
                pEnum.Reset();
                c.Reset();
                EXPECT_EQ(cRefA - 1, RefCountOf(a.Get()));
                EXPECT_EQ(cRefB - 1, RefCountOf(b.Get()));
                EXPECT_EQ(cRefX, RefCountOf(x.Get()));
                EXPECT_EQ(cRefMember - 1, member.RefCount());
            }
            EXPECT_EQ(1u, member.RefCount());
        }
    }
}

// --- the enumerator ----------------------------------------------------------------------------

TEST_F(ReentrantReleaseTest, NextClaimsItsElementsBeforeTheCopiesCallOut)
{
    // The first element's AddRef, made by Next's copy, moves the same enumerator.
    using Move = HRESULT (*)(IEnumVARIANT*);
    const struct {
        const char* pszName;
        Move move;
        HRESULT hrMove;
        HRESULT hrNextAfter;  // S_FALSE at the end, S_OK back at the start
    } moves[] = {
        {"Next", [](IEnumVARIANT* p) { UniqueVariant var; return p->Next(1, var.Get(), nullptr); },
         S_FALSE, S_FALSE},
        {"Skip", [](IEnumVARIANT* p) { return p->Skip(5); }, S_FALSE, S_FALSE},
        {"Reset", [](IEnumVARIANT* p) { return p->Reset(); }, S_OK, S_OK},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.pszName);
        CallingBack first, second;
        VARIANT elements[2];
        SetUnknown(&elements[0], &first);
        SetUnknown(&elements[1], &second);
        ComPtr<IEnumVARIANT> pEnum;
        ASSERT_EQ(S_OK, EnumVariant::CreateCopy(elements, 2, IID_IEnumVARIANT,
                                                reinterpret_cast<void**>(pEnum.GetAddressOf())));
        IEnumVARIANT* const pRaw = pEnum.Get();
        HRESULT hrMove = E_FAIL;
        first.Arm(CallingBack::OnAddRef, [&] { hrMove = move.move(pRaw); });

        VARIANT fetched[2];
        ULONG cFetched = 0;
        EXPECT_EQ(S_OK, pEnum->Next(2, fetched, &cFetched));
        ASSERT_EQ(2u, cFetched);
        EXPECT_TRUE(first.Fired());
        EXPECT_EQ(move.hrMove, hrMove);
        EXPECT_EQ(&first, V_UNKNOWN(&fetched[0]));
        EXPECT_EQ(&second, V_UNKNOWN(&fetched[1]));
        for (VARIANT& var : fetched) VariantClear(&var);
        {
            UniqueVariant after;
            EXPECT_EQ(move.hrNextAfter, pEnum->Next(1, after.Get(), nullptr));
        }
        pEnum.Reset();
        EXPECT_EQ(1u, first.RefCount());
        EXPECT_EQ(1u, second.RefCount());
    }
}

}  // namespace
}  // namespace quon::test
