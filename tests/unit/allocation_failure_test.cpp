// Every allocation of a scripted session made to fail in turn: module heap blocks, strings,
// arrays, copies of values and error objects. For each one the session must go on without a
// crash, the call that met the failure must fail cleanly or absorb it, the stream and the
// collection must be as a model of them says they were before that call, and once everything is
// released nothing may be left behind.
#include <functional>

#include "byte_values.h"
#include "errors/stream_error.h"
#include "task_memory.h"
#include "text/byte_text.h"
#include "test_support.h"

namespace quon::test {
namespace {

// Runs scripted sessions of stream and collection calls over and over, moving one allocation
// failure a place further in each run. A test builds a list of Steps, each pairing a call on the
// real objects with the matching change to a Model. WalkEveryAllocation resets the files and hands
// the list to RunSession, which makes a fresh World, calls each step, repeats a failed one with
// nothing armed, and compares the Model with what Observe reads. The countdown to the failure is
// shared state in ModuleHeap, so the harness pauses it around its own work. Steps depend on the
// position, bytes and bound file left by those before them, so moving or adding one changes the
// numbers expected further down.
std::wstring Widen(const std::string& ansi)
{
    std::wstring wide;
    // The step through unsigned char keeps bytes from 0x80 up as they are: where char is signed,
    // 0xE9 would otherwise widen to 0xFFE9 instead of 0x00E9. The result is one character per
    // byte, with no code page involved.
    for (char ch : ansi) wide += static_cast<wchar_t>(static_cast<unsigned char>(ch));
    return wide;
}

// What the stream and the collection should hold.
struct Model {
    // The whole content in raw bytes, including a byte order mark and line ends once the text
    // session has written them.
    std::string data;
    // A byte offset into data, from 0 to data.size(). The substr calls that check reads rely on
    // this range, since std::string::substr throws when its start lies past the end.
    LONG position = 0;
    std::string boundPath;  // empty in memory
    LONG cMembers = 0;
    bool operator==(const Model& other) const
    {
        return data == other.data && position == other.position &&
               boundPath == other.boundPath && cMembers == other.cMembers;
    }
};

// Lets a failed comparison of two models print something readable. Only the size of the data is
// shown, because the sessions hold thousands of bytes.
std::ostream& operator<<(std::ostream& os, const Model& m)
{
    return os << "{data " << m.data.size() << " bytes, position " << m.position << ", bound '"
              << m.boundPath << "', members " << m.cMembers << "}";
}

// The objects of one session and the model of them.
struct World {
    // These references are dropped when the World goes out of scope at the end of RunSession. The
    // leak checks in WalkEveryAllocation run after that, so a step must not store a reference
    // anywhere that outlives the World.
    ComPtr<IQuonStream> s;
    ComPtr<IQuonStreams> c;
    ComPtr<IEnumVARIANT> e, clone;
    // Changed by a step's apply alone, after its call has given the expected result. While a call
    // runs, the model therefore still shows the state before it, which is what the checks inside
    // the calls compare with.
    Model model;
};

// What a step's call does when it fails.
enum FailureTraits : unsigned {
    // A method of the stream or collection: it leaves an error object describing the failure.
    kRaisesError = 1,
    // The call may leave the state changed (an enumerator's position moves past what it
    // handed out before the failure).
    kStateOpen = 2,
};

// One call of a session and what it should do. The same call runs a second time in a session when
// the injected failure hits it, so it has to build its own arguments each time and must not depend
// on anything the first attempt left behind.
struct Step {
    const char* name;
    // Makes the one call under test and returns its result; checks what it hands out when it
    // succeeds.
    std::function<HRESULT(World&)> call;
    // S_OK for nearly all steps. The steps that pass a bad argument on purpose expect that refusal
    // here, so the refusal counts as the normal outcome and only running out of memory counts as a
    // failure.
    HRESULT expected;
    // The model's change when the call gives the expected result.
    std::function<void(Model&)> apply;
    // Steps made without naming traits must leave an error object when they fail. Creation,
    // enumerator calls and the IStream face pass other values, since no error object is looked for
    // after them.
    unsigned traits = kRaisesError;
};

// Makes an error object of an earlier failure the thread's current one.
void LeaveStaleError()
{
    ComPtr<ICreateErrorInfo> pCreate;
    ASSERT_EQ(S_OK, CreateErrorInfo(&pCreate));
    // The text differs from the "Out of memory" that RunSession looks for. A call that fails
    // without setting its own error object would leave this one in place, and the description
    // check would show it.
    pCreate->SetDescription(const_cast<LPOLESTR>(L"stale"));
    ComPtr<IErrorInfo> pInfo;
    ASSERT_EQ(S_OK, pCreate.As(&pInfo));
    SetErrorInfo(0, pInfo.Get());
}

// The result of the steps that are refused on purpose. If the injected failure hits such a step,
// E_OUTOFMEMORY is accepted for that one call, and the repeated call must give this value.
const HRESULT kBadArgument = StreamErrorHResult(StreamErrBadArgument);

// SetUp runs once per test, while a test runs many sessions. State that must be fresh for each
// session is therefore reset in the loop of WalkEveryAllocation and not here.
class AllocationFailureTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        RegisterStreamProgId();
        m_path = ScratchPath("session.bin");
        for (const char* suffix : {".0", ".1"}) ScratchPath((std::string("session.bin") + suffix).c_str());
    }

    // The state the objects show, read with every allocation let through.
    Model Observe(World& w)
    {
        // Before the create step has succeeded both pointers are null, and the result is a default
        // Model: no bytes, position 0, no path, no members. That is also what the session's model
        // holds at that point.
        Model seen;
        if (w.s) {
            EXPECT_EQ(S_OK, w.s->get_Position(&seen.position));
            LONG cbSize = -1;
            EXPECT_EQ(S_OK, w.s->get_Size(&cbSize));
            Bstr unique;
            EXPECT_EQ(S_OK, w.s->get_UniqueName(unique.Put()));
            // Narrows one character at a time, which undoes Widen for the scratch path the steps
            // pass in. An empty name leaves boundPath empty, the model's sign for a stream in
            // memory.
            for (wchar_t ch : unique.Text()) seen.boundPath += static_cast<char>(ch);
            // Reading the content moves the stream's position, so it is fetched first, set to 0
            // for the read and put back below. Without that, looking at the stream would change
            // the state the next step starts from.
            EXPECT_EQ(S_OK, w.s->put_Position(0));
            UniqueVariant bytes;
            // A count of 0 asks for everything from the position to the end. An empty stream is
            // not read, and data stays empty.
            if (cbSize > 0 && SUCCEEDED(w.s->ReadBytes(0, bytes.Get()))) {
                seen.data = ArrayBytes(V_ARRAY(bytes.Get()));
            }
            // Also catches a read that failed above: data would then be empty while the stream
            // reports a size greater than 0.
            EXPECT_EQ(static_cast<LONG>(seen.data.size()), cbSize);
            // Puts back the position found on entry, so that Observe can run between two steps, or
            // between a failed call and its repetition, without being noticed.
            EXPECT_EQ(S_OK, w.s->put_Position(seen.position));
            // A file kept open is read by the stream alone; the steps let go of it again.
            if (!seen.boundPath.empty() && !StreamObject(w.s.Get())->HoldsFile()) {
                EXPECT_EQ(seen.data, ReadWholeFile(seen.boundPath)) << "the file is the data";
            }
        }
        if (w.c) {
            EXPECT_EQ(S_OK, w.c->get_Count(&seen.cMembers));
        }
        // Drops the error object left on the thread, be it the stale one or one from a call, so
        // that it does not stay alive past this check.
        SetErrorInfo(0, nullptr);
        return seen;
    }

    // Runs the steps with the nth allocation failing; false when the session made fewer than n
    // allocations.
    bool RunSession(const std::vector<Step>& steps, long nth)
    {
        // A new set of objects for each run, so a failure in one run cannot influence the next. It
        // is destroyed on return, after the failure has been disarmed below, so releasing the
        // objects happens with allocations let through.
        World w;
        ModuleHeap::FailNthAllocation(nth);
        bool fFailed = false;
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "allocation " << nth << " failing, step " << step.name);
            {
                // Making the stale error object allocates too. The remaining count is saved, the
                // failure disarmed and the count put back, so that these allocations neither fail
                // nor shift the numbering of the session's own. With 7 left before, 7 are left
                // after.
                const long cPaused = ModuleHeap::AllocationsBeforeFailure();
                ModuleHeap::FailNthAllocation(0);
                LeaveStaleError();
                ModuleHeap::FailNthAllocation(cPaused);
            }
            const long cBefore = ModuleHeap::AllocationsBeforeFailure();
            const HRESULT hr = step.call(w);
            // The countdown was running before the call and stands at 0 after it, so the failure
            // fell inside this call. Later steps start with 0 and give false, as only one
            // allocation fails in a session.
            const bool fFailedHere = cBefore > 0 && ModuleHeap::AllocationsBeforeFailure() == 0;
            fFailed = fFailed || fFailedHere;
            // Whatever is left of the countdown is kept while the checks run unarmed, and is armed
            // again at the end of the loop body. It is 0 once the failure has happened, which
            // leaves the rest of the session undisturbed.
            const long cLeft = ModuleHeap::AllocationsBeforeFailure();
            ModuleHeap::FailNthAllocation(0);

            // Reached also when the failure fell in this call and the call coped with it. Its
            // effect must then be the full one, since the model moves on and is compared with the
            // objects below.
            if (hr == step.expected) {
                step.apply(w.model);
            } else {
                // Any unexpected result must come from the injected failure. Otherwise the step or
                // the object is wrong by itself, and the message gives the result in hex.
                EXPECT_TRUE(fFailedHere) << "failed with nothing failing: 0x" << std::hex << hr;
                EXPECT_EQ(E_OUTOFMEMORY, hr) << "0x" << std::hex << hr;
                if (step.traits & kRaisesError) {
                    // The failed call must have replaced the stale error object with its own. This
                    // is read before Observe, which clears the thread's error object.
                    EXPECT_EQ(L"Out of memory", TakeThreadError().description);
                }
                if (!(step.traits & kStateOpen)) {
                    // The model has not been changed yet, so this demands that the failed call
                    // left bytes, position, bound file and member count alone. Steps marked
                    // kStateOpen are exempt.
                    EXPECT_EQ(w.model, Observe(w)) << "as before the failed call";
                }
                // Nothing fails any more: the call now does what it should.
                EXPECT_EQ(step.expected, step.call(w)) << "after the failure";
                // Applied after the repeated call, never between the two attempts, because the
                // repeated call checks its output against the state before the step.
                step.apply(w.model);
            }
            if (!(step.traits & kStateOpen)) {
                // Runs after every step and not just after a failed one, so a failure that was
                // absorbed but left wrong state shows at the step that caused it.
                EXPECT_EQ(w.model, Observe(w));
            }
            // Continues the countdown where the call left it. For example, a failure set for
            // allocation 10 with 4 used up by this call is armed again with 6 to go.
            ModuleHeap::FailNthAllocation(cLeft);
            if (HasFatalFailure()) break;
        }
        ModuleHeap::FailNthAllocation(0);
        // False means the countdown outlasted the session, which tells the caller that it has
        // passed the last allocation.
        return fFailed;
    }

    // Walks the failure over every allocation of the session; each run starts from the same
    // files and must leave nothing behind. The session makes at least cAllocations.
    void WalkEveryAllocation(const std::vector<Step>& steps, long cAllocations = 20)
    {
        // Both counts are taken before the first run. Each run is compared with this same starting
        // point, so a leak in one run is seen right after it.
        const long cHeapBlocks = ModuleHeap::LiveBlocks();
        const long cTaskBlocks = TaskMemory::LiveBlocks();
        long nth = 1;
        for (; nth < 5000; ++nth) {
            // All three files are reset for each run because a session changes them. A leftover
            // session.bin.0 would send createUnique to another name than the model expects, and
            // one session loads this file and expects "taken" back.
            MakeFile("session.bin", "taken");  // createUnique goes on to session.bin.0
            DeleteFileA((m_path + ".0").c_str());
            DeleteFileA((m_path + ".1").c_str());
            const bool fFailed = RunSession(steps, nth);
            SCOPED_TRACE(testing::Message() << "allocation " << nth << " failing");
            EXPECT_EQ(0, Module::LockCount()) << "an object outlived the session";
            EXPECT_EQ(cHeapBlocks, ModuleHeap::LiveBlocks());
            // The thread itself keeps the last error object and its strings alive, so it is
            // released before strings and arrays are counted.
            SetErrorInfo(0, nullptr);
            // Fewer blocks than at the start are accepted, since something counted there may have
            // been freed meanwhile; more are not.
            EXPECT_GE(cTaskBlocks, TaskMemory::LiveBlocks()) << "strings or arrays left behind";
            // The sessions end with session.bin.1 written or bound, so a file handle left open by
            // the stream would show here.
            EXPECT_TRUE(CanOpenExclusively(m_path + ".1"));
            // The first run in which nothing failed ends the walk. A run with a failed check ends
            // it as well, since the following runs would mostly repeat the same messages.
            if (!fFailed || HasFailure()) break;
        }
        if (!HasFailure()) {
            // The loop ends with nth one past the last allocation. A session with 37 allocations
            // ends at 38, so being greater than 20 means that at least 20 were made to fail. This
            // guards against a walk that stops early because the countdown never reached the
            // session.
            EXPECT_GT(nth, cAllocations) << "the walk reached the session's allocations";
        }
        RecordProperty("allocations", static_cast<int>(nth - 1));
    }

    // Full path of session.bin. The sessions derive session.bin.0 and session.bin.1 from it, and
    // the tests copy it into a local so that the lambdas can hold it by value.
    std::string m_path;
};

// Steps that call the stream.
Step Call(const char* name, std::function<HRESULT(IQuonStream*)> call,
          std::function<void(Model&)> apply, HRESULT expected = S_OK)
{
    // The stream is fetched from the World when the step runs, because each run has a new one. The
    // traits are left at their default, so steps made here must leave an error object when they
    // fail.
    return {name, [call](World& w) { return call(w.s.Get()); }, expected, std::move(apply)};
}

void Unchanged(Model&) {}

HRESULT WriteValue(IQuonStream* s, VARIANT* pvar, LONG cbExpected)
{
    // Starts at -1, a count no write gives, so that a call which succeeds without setting it is
    // noticed. The value stays the caller's to clear.
    LONG cb = -1;
    const HRESULT hr = s->Write(*pvar, 0, &cb);
    if (hr == S_OK) {
        EXPECT_EQ(cbExpected, cb);
    }
    return hr;
}

void WriteIntoModel(Model& m, const std::string& bytes)
{
    // Grows the data only when the write passes its end, and an overwrite never shortens it. With
    // "hello" and position 5, a block of 6000 bytes gives size 6005 and position 6005; "file"
    // written later at position 6 changes bytes 6 to 9 and leaves the size alone.
    if (m.data.size() < m.position + bytes.size()) m.data.resize(m.position + bytes.size());
    m.data.replace(static_cast<size_t>(m.position), bytes.size(), bytes);
    m.position += static_cast<LONG>(bytes.size());
}

// Reads Count bytes as text and checks them against what the model holds at its position.
std::function<HRESULT(IQuonStream*)> ReadText(const Model* pModel, LONG Count)
{
    // Keeps a pointer to the model and looks at it when the call is made, so the model must
    // outlive the function. The steps below build it inside their own lambda, since the World and
    // its model do not exist yet when the list is made.
    return [pModel, Count](IQuonStream* s) {
        Bstr text;
        const HRESULT hr = s->ReadString(Count, text.Put());
        if (hr == S_OK) {
            EXPECT_EQ(Widen(pModel->data.substr(static_cast<size_t>(pModel->position),
                                                static_cast<size_t>(Count))),
                      text.Text());
        }
        return hr;
    };
}

TEST_F(AllocationFailureTest, EveryAllocationOfAStreamSessionFailsCleanly)
{
    std::string block(6000, '\0');
    // A repeating alphabet instead of one letter, so that bytes landing at a wrong offset differ
    // from the expected ones unless they are off by a multiple of 26.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    const std::string path = m_path;

    std::vector<Step> steps;
    // Traits are 0 because creating the object is not a call on the stream, so no error object is
    // looked for. A failed creation is still followed by the state check, which then sees no
    // stream and an empty model.
    steps.push_back({"create",
                     [](World& w) {
                         return CreatePlainObject<QuonStream>(IID_IQuonStream, &w.s);
                     },
                     S_OK, Unchanged, 0});
    steps.push_back(Call("write text",
                         [](IQuonStream* s) {
                             UniqueVariant v;
                             SetText(v.Get(), L"hello");
                             return WriteValue(s, v.Get(), 5);
                         },
                         [](Model& m) { WriteIntoModel(m, "hello"); }));
    steps.push_back(Call("write growth",
                         [&block](IQuonStream* s) {
                             UniqueVariant v;
                             SetBytes(v.Get(), block);
                             return WriteValue(s, v.Get(), static_cast<LONG>(block.size()));
                         },
                         [&block](Model& m) { WriteIntoModel(m, block); }));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(3); },
                         [](Model& m) { m.position = 3; }));
    // From position 3 in "hello" followed by the alphabet, 4 bytes give "loab" and leave the
    // position at 7.
    steps.push_back({"read text",
                     [](World& w) { return ReadText(&w.model, 4)(w.s.Get()); }, S_OK,
                     [](Model& m) { m.position += 4; }});
    // Count 0 reads the rest: 6005 - 7 = 5998 bytes, which leaves the position at the end.
    steps.push_back({"read bytes",
                     [](World& w) {
                         UniqueVariant bytes;
                         const HRESULT hr = w.s->ReadBytes(0, bytes.Get());
                         if (hr == S_OK) {
                             EXPECT_EQ(w.model.data.substr(static_cast<size_t>(w.model.position)),
                                       ArrayBytes(V_ARRAY(bytes.Get())));
                         }
                         return hr;
                     },
                     S_OK, [](Model& m) { m.position = static_cast<LONG>(m.data.size()); }});
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(1); },
                         [](Model& m) { m.position = 1; }));
    // With -1 the string already in the VARIANT sets how much is read: "xyz" asks for 3 bytes, and
    // "ell" from position 1 replaces it. The position ends at 4, the offset that the next step has
    // written into its check.
    steps.push_back({"read into a held string",
                     [](World& w) {
                         UniqueVariant text;
                         SetText(text.Get(), L"xyz");
                         LONG cb = -1;
                         const HRESULT hr = w.s->Read(text.Get(), -1, &cb);
                         if (hr == S_OK) {
                             EXPECT_EQ(3, cb);
                             EXPECT_EQ(Widen(w.model.data.substr(1, 3)), TextOf(V_BSTR(text.Get())));
                         }
                         return hr;
                     },
                     S_OK, [](Model& m) { m.position += 3; }});
    // The count of 2 decides here and not the 3 bytes of the array passed in. Bytes 4 and 5 are
    // "oa", and the position ends at 6.
    steps.push_back({"read into a held array",
                     [](World& w) {
                         UniqueVariant bytes;
                         SetBytes(bytes.Get(), "old");
                         LONG cb = -1;
                         const HRESULT hr = w.s->Read(bytes.Get(), 2, &cb);
                         if (hr == S_OK) {
                             EXPECT_EQ(w.model.data.substr(4, 2), ArrayBytes(V_ARRAY(bytes.Get())));
                         }
                         return hr;
                     },
                     S_OK, [](Model& m) { m.position += 2; }});
    steps.push_back(Call("ref put",
                         [](IQuonStream* s) {
                             UniqueVariant v;
                             SetBytes(v.Get(), "kept");
                             return s->put_Ref(*v.Get());
                         },
                         Unchanged));
    steps.push_back(Call("ref get",
                         [](IQuonStream* s) {
                             UniqueVariant v;
                             const HRESULT hr = s->get_Ref(v.Get());
                             // S_OK with a VT_ERROR value is let through without a look at the
                             // content. Any other successful answer must be a byte array holding
                             // what the step before stored.
                             if (hr == S_OK && V_VT(v.Get()) != VT_ERROR) {
                                 EXPECT_EQ(VT_ARRAY | VT_UI1, V_VT(v.Get()));
                                 EXPECT_EQ("kept", ArrayBytes(V_ARRAY(v.Get())));
                             }
                             return hr;
                         },
                         Unchanged));
    steps.push_back(Call("file mode", [](IQuonStream* s) { return s->put_FileMode(createUnique); },
                         Unchanged));
    // session.bin exists, so createUnique moves on to session.bin.0, while data and position stay
    // as they were. A failed attempt must not leave that file behind, or the repeated call would
    // find the name taken and the bound path would differ from the model.
    steps.push_back(Call("bind",
                         [path](IQuonStream* s) {
                             Bstr name(Widen(path).c_str());
                             return s->put_FileName(name.Get());
                         },
                         [path](Model& m) { m.boundPath = path + ".0"; }));
    // Overwrites bytes 6 to 9 and moves the position to 10, with the size still 6005. Observe then
    // compares the file itself with the model, so the bytes must have reached it when the call
    // returns.
    steps.push_back(Call("write text into the file",
                         [](IQuonStream* s) {
                             UniqueVariant v;
                             SetText(v.Get(), L"file");
                             return WriteValue(s, v.Get(), 4);
                         },
                         [](Model& m) { WriteIntoModel(m, "file"); }));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(2); },
                         [](Model& m) { m.position = 2; }));
    // Five bytes from position 2 are "lloaf": the end of "hello", the first letter of the block
    // and the "f" just written.
    steps.push_back({"read text from the file",
                     [](World& w) { return ReadText(&w.model, 5)(w.s.Get()); }, S_OK,
                     [](Model& m) { m.position += 5; }});
    // FileName gives back the name that was asked for, without the suffix. The name really in use
    // is UniqueName, which Observe checks against boundPath.
    steps.push_back(Call("file name",
                         [path](IQuonStream* s) {
                             Bstr name;
                             const HRESULT hr = s->get_FileName(name.Put());
                             if (hr == S_OK) {
                                 EXPECT_EQ(Widen(path), name.Text());
                             }
                             return hr;
                         },
                         Unchanged));
    steps.push_back(Call("rename",
                         [path](IQuonStream* s) {
                             Bstr name(Widen(path + ".1").c_str());
                             return s->put_FileName(name.Get());
                         },
                         [path](Model& m) { m.boundPath = path + ".1"; }));
    // An empty name takes the stream back into memory. Only the path changes in the model, so the
    // bytes that were in the file must still be readable afterwards, and at the same position.
    steps.push_back(Call("unbind",
                         [](IQuonStream* s) {
                             Bstr empty(L"");
                             return s->put_FileName(empty.Get());
                         },
                         [](Model& m) { m.boundPath.clear(); }));
    steps.push_back(Call("refused value",
                         [](IQuonStream* s) {
                             UniqueVariant empty;
                             LONG cb = 0;
                             return s->Write(*empty.Get(), 0, &cb);
                         },
                         Unchanged, kBadArgument));
    steps.push_back({"create collection",
                     [](World& w) { return CreatePlainObject<QuonStreams>(IID_IQuonStreams, &w.c); },
                     S_OK, Unchanged, 0});
    for (int i = 0; i < 11; ++i) {  // the eleventh takes a second block of nodes
        // The same stream is added each time and every entry counts, so the collection ends with
        // 11 members. The later enumerator checks rely on all members being this one stream.
        steps.push_back({"add", [](World& w) { return w.c->Add(w.s.Get()); }, S_OK,
                         [](Model& m) { ++m.cMembers; }});
    }
    // The enumerator is kept in the World for the steps below. When the call fails, its out
    // pointer must be null so that a caller has nothing to release.
    steps.push_back({"snapshot",
                     [](World& w) {
                         ComPtr<IUnknown> pUnknown;
                         const HRESULT hr = w.c->get__NewEnum(&pUnknown);
                         if (hr == S_OK) {
                             EXPECT_EQ(S_OK, pUnknown.As(&w.e));
                         }
                         if (hr != S_OK) {
                             EXPECT_EQ(nullptr, pUnknown.Get());
                         }
                         return hr;
                     },
                     S_OK, Unchanged});
    // Asks for two members at once, so that the failure can also fall on the second after the
    // first has been copied. The count must then be 0 and the first slot empty again. As all
    // members are the same stream, the identity check holds even if a failed call moved the
    // enumerator on before the repetition.
    const auto next = [](IEnumVARIANT* pEnum, IQuonStream* s) {
        VARIANT rg[2];
        VariantInit(&rg[0]);
        VariantInit(&rg[1]);
        // A starting value that no correct call returns here, so an unset count is noticed.
        ULONG cFetched = 99;
        const HRESULT hr = pEnum->Next(2, rg, &cFetched);
        if (hr == S_OK) {
            EXPECT_EQ(2u, cFetched);
            for (VARIANT& var : rg) {
                EXPECT_EQ(VT_DISPATCH, V_VT(&var));
                EXPECT_EQ(ComIdentity(s), ComIdentity(V_DISPATCH(&var)));
            }
        } else {
            EXPECT_EQ(0u, cFetched);
            EXPECT_EQ(VT_EMPTY, V_VT(&rg[0])) << "this call's copies are given back";
        }
        VariantClear(&rg[0]);
        VariantClear(&rg[1]);
        return hr;
    };
    // The enumerator's interface has no error objects.
    steps.push_back({"next", [next](World& w) { return next(w.e.Get(), w.s.Get()); }, S_OK,
                     Unchanged, kStateOpen});
    steps.push_back({"clone", [](World& w) { return w.e->Clone(&w.clone); }, S_OK, Unchanged, 0});
    steps.push_back({"next on the clone",
                     [next](World& w) { return next(w.clone.Get(), w.s.Get()); }, S_OK, Unchanged,
                     kStateOpen});
    // Positions count from 1: with 11 members, 11 is the last one and 12, tried in the next step,
    // is refused.
    steps.push_back({"item",
                     [](World& w) {
                         ComPtr<IQuonStream> pItem;
                         const HRESULT hr = w.c->Item(11, &pItem);
                         if (hr == S_OK) {
                             EXPECT_EQ(w.s.Get(), pItem.Get());
                         }
                         return hr;
                     },
                     S_OK, Unchanged});
    steps.push_back({"refused position",
                     [](World& w) {
                         ComPtr<IQuonStream> pItem;
                         return w.c->Remove(12, &pItem);
                     },
                     kBadArgument, Unchanged});
    steps.push_back({"remove",
                     [](World& w) {
                         ComPtr<IQuonStream> pItem;
                         return w.c->Remove(1, &pItem);
                     },
                     S_OK, [](Model& m) { --m.cMembers; }});
    steps.push_back({"clear", [](World& w) { return w.c->Clear(); }, S_OK,
                     [](Model& m) { m.cMembers = 0; }});
    WalkEveryAllocation(steps);
}

// Steps that call the byte members of the stream.
Step Call2(const char* name, std::function<HRESULT(IQuonStream2*, const Model&)> call,
           std::function<void(Model&)> apply, HRESULT expected = S_OK)
{
    // The interface is asked for anew in each call and released on return, so the step leaves no
    // reference of its own. The model passed in is still the one from before the call.
    return {name,
            [call](World& w) {
                ComPtr<IQuonStream2> s2;
                EXPECT_EQ(S_OK, w.s.As(&s2));
                return call(s2.Get(), w.model);
            },
            expected, std::move(apply)};
}

// Reads Count bytes as hex or Base64 and checks the text against what crypt32 makes of the
// model's bytes at its position.
Step ReadAsText(const char* name, bool fHex, LONG Count)
{
    return Call2(
        name,
        [fHex, Count](IQuonStream2* s2, const Model& m) {
            Bstr text;
            const HRESULT hr = fHex ? s2->ReadHex(Count, text.Put()) : s2->ReadBase64(Count, text.Put());
            if (hr == S_OK) {
                // A negative count stands for the rest of the data. substr shortens a count that
                // runs past the end, as the position change below does.
                const std::string bytes = m.data.substr(static_cast<size_t>(m.position),
                                                        Count < 0 ? std::string::npos : static_cast<size_t>(Count));
                // The expected text is made with no failure armed.
                const long cPaused = ModuleHeap::AllocationsBeforeFailure();
                ModuleHeap::FailNthAllocation(0);
                BSTR bstrExpected = nullptr;
                EXPECT_EQ(S_OK, fHex ? HexString(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &bstrExpected)
                                     : Base64String(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &bstrExpected));
                EXPECT_EQ(std::wstring(bstrExpected, SysStringLen(bstrExpected)), text.Text());
                SysFreeString(bstrExpected);
                // Puts the countdown back after the expected text has been made. Without the pause
                // those allocations would be counted as the session's, or the failure would strike
                // the check itself. If the failure has already happened, the saved count is 0 and
                // nothing is armed.
                ModuleHeap::FailNthAllocation(cPaused);
            }
            return hr;
        },
        [Count](Model& m) {
            // The position moves by the bytes read, not by the characters of the text. With 11
            // bytes and position 6, a count of -1 moves it by 5 to the end.
            const LONG cbLeft = static_cast<LONG>(m.data.size()) - m.position;
            m.position += Count < 0 || Count > cbLeft ? cbLeft : Count;
        });
}

TEST_F(AllocationFailureTest, EveryAllocationOfAByteMembersSessionFailsCleanly)
{
    const std::string path = m_path;
    std::vector<Step> steps;
    steps.push_back({"create",
                     [](World& w) { return CreatePlainObject<QuonStream>(IID_IQuonStream, &w.s); },
                     S_OK, Unchanged, 0});
    // The 22 hex digits are the 11 bytes of "hello world"; the count and the position are in
    // bytes, not digits.
    steps.push_back(Call2("write hex",
                          [](IQuonStream2* s2, const Model&) {
                              Bstr text(L"68656C6C6F20776F726C64");
                              LONG cb = -1;
                              return s2->WriteHex(text.Get(), &cb);
                          },
                          [](Model& m) { WriteIntoModel(m, "hello world"); }));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(0); },
                         [](Model& m) { m.position = 0; }));
    steps.push_back(ReadAsText("read Base64", false, 5));
    // "IQ==" is the single byte "!". Written at position 5 it replaces the space, giving
    // "hello!world" with position 6, so the hex read that follows covers "world".
    steps.push_back(Call2("write Base64",
                          [](IQuonStream2* s2, const Model&) {
                              Bstr text(L"IQ==");
                              LONG cb = -1;
                              return s2->WriteBase64(text.Get(), &cb);
                          },
                          [](Model& m) { WriteIntoModel(m, "!"); }));
    steps.push_back(ReadAsText("read hex", true, -1));
    // Three digits do not make whole bytes, so the text is refused, and nothing of it may be
    // written.
    steps.push_back(Call2("refused hex",
                          [](IQuonStream2* s2, const Model&) {
                              Bstr text(L"abc");
                              LONG cb = -1;
                              return s2->WriteHex(text.Get(), &cb);
                          },
                          Unchanged, kBadArgument));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(8); },
                         [](Model& m) { m.position = 8; }));
    // Cuts the data at the position: 8 bytes, "hello!wo", remain. This is the text that is saved
    // next and loaded again near the end of the session.
    steps.push_back(Call2("cut", [](IQuonStream2* s2, const Model&) { return s2->SetEOS(); },
                          [](Model& m) { m.data.resize(8); }));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(2); },
                         [](Model& m) { m.position = 2; }));
    // Each call makes a new target, so a repeated copy does not add to what a failed one wrote.
    // The VARIANT only borrows the pointer and is not cleared, because pTarget releases it. From
    // position 2 of 8 bytes, 6 are copied.
    steps.push_back(Call2("copy to a platform stream",
                          [](IQuonStream2* s2, const Model& m) {
                              ComPtr<IStream> pTarget;
                              EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &pTarget));
                              VARIANT target;
                              V_VT(&target) = VT_UNKNOWN;
                              V_UNKNOWN(&target) = pTarget.Get();
                              LONG cb = -1;
                              const HRESULT hr = s2->CopyTo(target, -1, &cb);
                              if (hr == S_OK) {
                                  EXPECT_EQ(static_cast<LONG>(m.data.size()) - m.position, cb);
                              }
                              return hr;
                          },
                          [](Model& m) { m.position = static_cast<LONG>(m.data.size()); }));
    steps.push_back(Call2("save",
                          [path](IQuonStream2* s2, const Model& m) {
                              Bstr name(Widen(path + ".1").c_str());
                              const HRESULT hr = s2->SaveToFile(name.Get(), saveCreateOverWrite);
                              if (hr == S_OK) {
                                  EXPECT_EQ(m.data, ReadWholeFile(path + ".1"));
                              }
                              return hr;
                          },
                          Unchanged));
    // Replaces the whole content with the "taken" put into session.bin before each run and sets
    // the position to 0. The stream is not bound by this, so boundPath stays empty.
    steps.push_back(Call2("load",
                          [path](IQuonStream2* s2, const Model&) {
                              Bstr name(Widen(path).c_str());
                              return s2->LoadFromFile(name.Get());
                          },
                          [](Model& m) {
                              m.data = "taken";
                              m.position = 0;
                          }));
    steps.push_back(Call("file mode", [](IQuonStream* s) { return s->put_FileMode(createAlways); },
                         Unchanged));
    steps.push_back(Call("bind",
                         [path](IQuonStream* s) {
                             Bstr name(Widen(path + ".0").c_str());
                             return s->put_FileName(name.Get());
                         },
                         [path](Model& m) { m.boundPath = path + ".0"; }));
    // Six bytes over the five of "taken", starting at 0: the content becomes "foobar" and grows by
    // one byte.
    steps.push_back(Call2("write Base64 into the file",
                          [](IQuonStream2* s2, const Model&) {
                              Bstr text(L"Zm9vYmFy");
                              LONG cb = -1;
                              return s2->WriteBase64(text.Get(), &cb);
                          },
                          [](Model& m) { WriteIntoModel(m, "foobar"); }));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(1); },
                         [](Model& m) { m.position = 1; }));
    steps.push_back(ReadAsText("read Base64 from the file", false, 4));
    steps.push_back(ReadAsText("read hex from the file", true, -1));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(3); },
                         [](Model& m) { m.position = 3; }));
    steps.push_back(Call2("cut the file", [](IQuonStream2* s2, const Model&) { return s2->SetEOS(); },
                          [](Model& m) { m.data.resize(3); }));
    // Loads "hello!wo" from session.bin.1 while the stream stays bound to session.bin.0. The bound
    // file must take on the loaded bytes, as Observe compares it with the model.
    steps.push_back(Call2("load into the file",
                          [path](IQuonStream2* s2, const Model&) {
                              Bstr name(Widen(path + ".1").c_str());
                              return s2->LoadFromFile(name.Get());
                          },
                          [path](Model& m) {
                              m.data = "hello!wo";
                              m.position = 0;
                          }));
    steps.push_back(Call("unbind",
                         [](IQuonStream* s) {
                             Bstr empty(L"");
                             return s->put_FileName(empty.Get());
                         },
                         [](Model& m) { m.boundPath.clear(); }));
    WalkEveryAllocation(steps);
}

// The IStream face: its calls leave no error object, and a failed call changes nothing but what
// its contract says (a copy's Position moves by what was read before the target failed).
std::function<HRESULT(World&)> OnFace(std::function<HRESULT(IStream*, const Model&)> call)
{
    // Gets IStream from the same stream object for each call and releases it on return, so both
    // faces work on one content and one position.
    return [call](World& w) {
        ComPtr<IStream> p;
        EXPECT_EQ(S_OK, w.s.As(&p));
        return call(p.Get(), w.model);
    };
}

Step FaceCall(const char* name, std::function<HRESULT(IStream*, const Model&)> call,
              std::function<void(Model&)> apply, unsigned traits = 0)
{
    return {name, OnFace(std::move(call)), S_OK, std::move(apply), traits};
}

HRESULT FaceWrite(IStream* p, const std::string& bytes)
{
    ULONG cb = 0;
    const HRESULT hr = p->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &cb);
    if (hr == S_OK) {
        EXPECT_EQ(bytes.size(), cb);
    }
    return hr;
}

HRESULT FaceSeek(IStream* p, LONGLONG llTo)
{
    // Moves to an absolute offset. The new position is not asked for here, as Observe reads it
    // back through get_Position.
    LARGE_INTEGER move = {};
    move.QuadPart = llTo;
    return p->Seek(move, STREAM_SEEK_SET, nullptr);
}

HRESULT FaceSetSize(IStream* p, ULONGLONG cb)
{
    ULARGE_INTEGER size = {};
    size.QuadPart = cb;
    return p->SetSize(size);
}

void SetSizeOfModel(Model& m, size_t cb)
{
    // Growing fills with zero bytes and leaves the position alone; cutting below the position
    // pulls it back to the new end. With 10 bytes and position 8, a size of 5 gives position 5.
    m.data.resize(cb, '\0');
    if (m.position > static_cast<LONG>(cb)) m.position = static_cast<LONG>(cb);
}

// Reads cb bytes and checks them against the model.
HRESULT FaceRead(IStream* p, const Model& m, ULONG cb)
{
    std::string bytes(cb, '\0');
    ULONG cbRead = 0;
    const HRESULT hr = p->Read(&bytes[0], cb, &cbRead);
    if (hr == S_OK) {
        // Both sides are cut to what is there: the model's part ends at its data and the buffer at
        // cbRead. A read that stops short of the available bytes therefore fails the comparison.
        EXPECT_EQ(m.data.substr(static_cast<size_t>(m.position), cb), bytes.substr(0, cbRead));
    }
    return hr;
}

// Copies the rest of the stream into a new stream that pTarget makes, and checks what arrived.
HRESULT FaceCopyRest(IStream* p, const Model& m, IStream* pTarget)
{
    ULARGE_INTEGER cb = {}, cbRead = {}, cbWritten = {};
    // The largest possible count, so the copy ends at the end of the stream and not at a limit.
    cb.QuadPart = ~0ULL;
    const HRESULT hr = p->CopyTo(pTarget, cb, &cbRead, &cbWritten);
    if (hr == S_OK) {
        EXPECT_EQ(m.data.size() - m.position, cbWritten.QuadPart);
        STATSTG stat = {};
        // The target must have been empty before, as its whole size is compared with the bytes
        // written. STATFLAG_NONAME means there is no name to free.
        EXPECT_EQ(S_OK, pTarget->Stat(&stat, STATFLAG_NONAME));
        EXPECT_EQ(cbWritten.QuadPart, stat.cbSize.QuadPart);
    }
    return hr;
}

void ToTheEnd(Model& m) { m.position = static_cast<LONG>(m.data.size()); }

HRESULT PutKeepOpen(IQuonStream* s, VARIANT_BOOL b)
{
    // While the file is kept open, Observe does not read it directly and checks the content
    // through the stream alone, until a later step passes VARIANT_FALSE.
    ComPtr<IQuonStream2> s2;
    EXPECT_EQ(S_OK, s->QueryInterface(IID_PPV_ARGS(&s2)));
    return s2->put_KeepOpen(b);
}

// Clones the stream, writes the bytes at the start through the clone and reads them back; the
// stream's own seek pointer stays.
HRESULT CloneWriteAndRead(IStream* p, const Model& m, const std::string& bytes)
{
    ComPtr<IStream> pClone;
    // A failure is handed back so that RunSession can repeat the step. As the step is not marked
    // kStateOpen, a failure is only acceptable before the bytes are written: after that the
    // content would differ from the unchanged model.
    RETURN_IF_FAILED(p->Clone(&pClone));
    RETURN_IF_FAILED(FaceSeek(pClone.Get(), 0));
    RETURN_IF_FAILED(FaceWrite(pClone.Get(), bytes));
    RETURN_IF_FAILED(FaceSeek(pClone.Get(), 0));
    // A copy with the new bytes in place, used only to check the clone's read. The session's model
    // is changed by the step's apply, which leaves the position untouched.
    Model expected = m;
    expected.data.replace(0, bytes.size(), bytes);
    expected.position = 0;
    return FaceRead(pClone.Get(), expected, static_cast<ULONG>(bytes.size()));
}

// Write with a new platform memory stream of these bytes as its value.
HRESULT WriteFromNewSource(IQuonStream* s, const std::string& bytes)
{
    ComPtr<IStream> pSource;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &pSource));
    ULONG cbPut = 0;
    EXPECT_EQ(S_OK, pSource->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &cbPut));
    LARGE_INTEGER zero = {};
    // Writing has moved the source's seek pointer to its end. It is set back so that the stream
    // has all the bytes to read from there.
    EXPECT_EQ(S_OK, pSource->Seek(zero, STREAM_SEEK_SET, nullptr));
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_UNKNOWN;
    V_UNKNOWN(&value) = pSource.Get();  // lent, as by-value arguments are
    LONG cb = -1;
    const HRESULT hr = s->Write(value, 0, &cb);
    if (hr == S_OK) {
        EXPECT_EQ(static_cast<LONG>(bytes.size()), cb);
    }
    return hr;
}

// A call on the stream's text members (IQuonStream2).
Step Call2(const char* name, std::function<HRESULT(IQuonStream2*)> call,
           std::function<void(Model&)> apply, HRESULT expected = S_OK)
{
    // Shares its name with the variant whose calls also take the model. The number of parameters
    // of the lambda decides which one is chosen.
    return {name,
            [call](World& w) {
                ComPtr<IQuonStream2> s2;
                EXPECT_EQ(S_OK, w.s.As(&s2));
                return call(s2.Get());
            },
            expected, std::move(apply)};
}

// Reads with a text member and checks the text; the model's position moves by cbTaken.
Step TextRead(const char* name, std::function<HRESULT(IQuonStream2*, BSTR*)> read, std::wstring expected, LONG cbTaken)
{
    // The expected text is given by the caller and not taken from the model, because the model
    // holds encoded bytes. cbTaken counts bytes, including a mark or line end that does not appear
    // in the text.
    return Call2(name,
                 [read, expected](IQuonStream2* s) {
                     Bstr text;
                     const HRESULT hr = read(s, text.Put());
                     if (hr == S_OK) {
                         EXPECT_EQ(expected, text.Text());
                     }
                     return hr;
                 },
                 [cbTaken](Model& m) { m.position += cbTaken; });
}

Step TextWrite(const char* name, const wchar_t* pwszText, bool fLine, std::string bytes)
{
    // Keeps only the pointer to the text, so it must outlive the steps, as a literal does. The
    // bytes are the full encoded form with mark and line end, and the returned count must cover
    // all of them.
    return Call2(name,
                 [pwszText, fLine, bytes](IQuonStream2* s) {
                     Bstr text(pwszText);
                     LONG cb = -1;
                     const HRESULT hr = fLine ? s->WriteLine(text.Get(), &cb) : s->WriteText(text.Get(), 0, &cb);
                     if (hr == S_OK) {
                         EXPECT_EQ(static_cast<LONG>(bytes.size()), cb);
                     }
                     return hr;
                 },
                 [bytes](Model& m) { WriteIntoModel(m, bytes); });
}

TEST_F(AllocationFailureTest, EveryAllocationOfATextSessionFailsCleanly)
{
    const std::string path = m_path;
    std::vector<Step> steps;
    steps.push_back({"create",
                     [](World& w) { return CreatePlainObject<QuonStream>(IID_IQuonStream, &w.s); },
                     S_OK, Unchanged, 0});
    steps.push_back(Call2("charset", [](IQuonStream2* s) { return s->put_Charset(Bstr(L"utf-8").Get()); }, Unchanged));
    steps.push_back(Call2("charset get",
                          [](IQuonStream2* s) {
                              Bstr name;
                              const HRESULT hr = s->get_Charset(name.Put());
                              if (hr == S_OK) {
                                  EXPECT_EQ(L"utf-8", name.Text());
                              }
                              return hr;
                          },
                          Unchanged));
    // Set before the first write, which is at position 0 and so puts the mark in front. The writes
    // after it start further in and are expected to add none.
    steps.push_back(Call2("bom", [](IQuonStream2* s) { return s->put_ByteOrderMark(VARIANT_TRUE); }, Unchanged));
    // The 7 characters take 8 bytes in UTF-8, as the accented letter takes two, and the mark adds
    // 3: position 11.
    steps.push_back(TextWrite("write text", L"h\xE9llo\nw", false, "\xEF\xBB\xBFh\xC3\xA9llo\nw"));
    steps.push_back(TextWrite("write line", L"\x20AC", true, "\xE2\x82\xAC\r\n"));
    steps.push_back(Call("write a string",
                         [](IQuonStream* s) {
                             UniqueVariant v;
                             SetText(v.Get(), L"\xE9" L"nd");
                             return WriteValue(s, v.Get(), 4);
                         },
                         [](Model& m) { WriteIntoModel(m, "\xC3\xA9nd"); }));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(0); },
                         [](Model& m) { m.position = 0; }));
    // Three characters but 7 bytes: 3 for the mark, which is not part of the text, then 1, 2 and
    // 1.
    steps.push_back(TextRead("read 3", [](IQuonStream2* s, BSTR* p) { return s->ReadText(3, p); }, L"h\xE9l", 7));
    // A lone line feed ends the line too: "lo" and the feed are 3 bytes, and the position is 10.
    // The skipped line after it has 1 + 3 + 2 = 6 bytes, as it ends in carriage return and line
    // feed.
    steps.push_back(TextRead("read line", [](IQuonStream2* s, BSTR* p) { return s->ReadLine(p); }, L"lo", 3));
    steps.push_back(Call2("skip line", [](IQuonStream2* s) { return s->SkipLine(); }, [](Model& m) { m.position += 6; }));
    steps.push_back(TextRead("read all", [](IQuonStream2* s, BSTR* p) { return s->ReadText(-1, p); }, L"\xE9nd", 4));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(0); },
                         [](Model& m) { m.position = 0; }));
    // ReadString counts bytes even with a charset set: 4 bytes after the 3 of the mark give
    // position 7.
    steps.push_back(Call("read a string",
                         [](IQuonStream* s) {
                             Bstr text;
                             const HRESULT hr = s->ReadString(4, text.Put());
                             if (hr == S_OK) {
                                 EXPECT_EQ(L"h", text.Text().substr(0, 1));
                             }
                             return hr;
                         },
                         [](Model& m) { m.position = 7; }));
    steps.push_back(Call("file mode", [](IQuonStream* s) { return s->put_FileMode(createUnique); }, Unchanged));
    steps.push_back(Call("bind",
                         [path](IQuonStream* s) {
                             Bstr name(Widen(path).c_str());
                             return s->put_FileName(name.Get());
                         },
                         [path](Model& m) { m.boundPath = path + ".0"; }));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(0); },
                         [](Model& m) { m.position = 0; }));
    steps.push_back(TextRead("read a line from the file", [](IQuonStream2* s, BSTR* p) { return s->ReadLine(p); },
                             L"h\xE9llo", 10));
    steps.push_back(TextRead("read 2 from the file", [](IQuonStream2* s, BSTR* p) { return s->ReadText(2, p); },
                             L"w\x20AC", 4));
    // Written at position 14, these 4 bytes replace the old line end and the two-byte letter
    // behind it. That leaves "nd" as the rest for the next step.
    steps.push_back(TextWrite("write a line into the file", L"\xFC", true, "\xC3\xBC\r\n"));
    steps.push_back(TextRead("read the rest of the file", [](IQuonStream2* s, BSTR* p) { return s->ReadText(-1, p); },
                             L"nd", 2));
    steps.push_back(Call("rename",
                         [path](IQuonStream* s) {
                             Bstr name(Widen(path + ".1").c_str());
                             return s->put_FileName(name.Get());
                         },
                         [path](Model& m) { m.boundPath = path + ".1"; }));
    steps.push_back(Call("unbind", [](IQuonStream* s) { return s->put_FileName(Bstr(L"").Get()); },
                         [](Model& m) { m.boundPath.clear(); }));
    // Reading a line at the end gives an empty text and S_OK, not an error, and the position
    // stays.
    steps.push_back(TextRead("read a line after unbinding", [](IQuonStream2* s, BSTR* p) { return s->ReadLine(p); },
                             L"", 0));
    WalkEveryAllocation(steps, 10);
}

TEST_F(AllocationFailureTest, EveryAllocationOfAnIStreamSessionFailsCleanly)
{
    const std::string block(6000, 'q');
    const std::string path = m_path + ".1";

    std::vector<Step> steps;
    steps.push_back({"create",
                     [](World& w) { return CreatePlainObject<QuonStream>(IID_IQuonStream, &w.s); },
                     S_OK, Unchanged, 0});
    for (int i = 0; i < 2; ++i) {  // the second passes the first buffer's capacity
        steps.push_back(FaceCall("IStream write",
                                 [&block](IStream* p, const Model&) { return FaceWrite(p, block); },
                                 [&block](Model& m) { WriteIntoModel(m, block); }));
    }
    steps.push_back(FaceCall("IStream seek", [](IStream* p, const Model&) { return FaceSeek(p, 3); },
                             [](Model& m) { m.position = 3; }));
    // Moves the position from 3 to 103, so the copy below, made after the size has gone to 20000
    // and down to 9000, has 8897 bytes to deliver.
    steps.push_back(FaceCall("IStream read", [](IStream* p, const Model& m) { return FaceRead(p, m, 100); },
                             [](Model& m) { m.position += 100; }));
    steps.push_back(FaceCall("IStream set size up", [](IStream* p, const Model&) { return FaceSetSize(p, 20000); },
                             [](Model& m) { SetSizeOfModel(m, 20000); }));
    steps.push_back(FaceCall("IStream set size down", [](IStream* p, const Model&) { return FaceSetSize(p, 9000); },
                             [](Model& m) { SetSizeOfModel(m, 9000); }));
    steps.push_back(FaceCall("IStream stat",
                             [](IStream* p, const Model& m) {
                                 STATSTG stat = {};
                                 const HRESULT hr = p->Stat(&stat, STATFLAG_DEFAULT);
                                 if (hr == S_OK) {
                                     EXPECT_EQ(m.data.size(), stat.cbSize.QuadPart);
                                 }
                                 return hr;
                             },
                             Unchanged));
    steps.push_back(FaceCall("IStream copy into a platform stream",
                             [](IStream* p, const Model& m) {
                                 ComPtr<IStream> pTarget;
                                 EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &pTarget));
                                 return FaceCopyRest(p, m, pTarget.Get());
                             },
                             ToTheEnd));
    steps.push_back(FaceCall("IStream seek", [](IStream* p, const Model&) { return FaceSeek(p, 10); },
                             [](Model& m) { m.position = 10; }));
    // The target's growth fails too; the copy stops after what it read, so the call starts from
    // the model's position (a retry after a failure then copies the same bytes).
    steps.push_back(FaceCall("IStream copy into another stream",
                             [](IStream* p, const Model& m) {
                                 ComPtr<IStream> pTarget;
                                 // The target is one of the module's own objects, so creating it
                                 // can meet the injected failure as well. The result is returned
                                 // for RunSession to judge instead of being expected to be S_OK.
                                 HRESULT hr = CreatePlainObject<QuonStream>(IID_IStream, &pTarget);
                                 if (FAILED(hr)) return hr;
                                 EXPECT_EQ(S_OK, FaceSeek(p, m.position));
                                 return FaceCopyRest(p, m, pTarget.Get());
                             },
                             ToTheEnd, kStateOpen));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(20); },
                         [](Model& m) { m.position = 20; }));
    // 6000 bytes at position 20 end at 6020, inside the 9000 there are, so the content is
    // overwritten without growing.
    steps.push_back(Call("write a stream", [&block](IQuonStream* s) { return WriteFromNewSource(s, block); },
                         [&block](Model& m) { WriteIntoModel(m, block); }));
    steps.push_back(Call("file mode", [](IQuonStream* s) { return s->put_FileMode(createAlways); }, Unchanged));
    steps.push_back(Call("bind",
                         [path](IQuonStream* s) {
                             Bstr name(Widen(path).c_str());
                             return s->put_FileName(name.Get());
                         },
                         [path](Model& m) { m.boundPath = path; }));
    steps.push_back(FaceCall("IStream write into the file",
                             [](IStream* p, const Model&) { return FaceWrite(p, "file bytes"); },
                             [](Model& m) { WriteIntoModel(m, "file bytes"); }));
    steps.push_back(FaceCall("IStream set size of the file",
                             [](IStream* p, const Model&) { return FaceSetSize(p, 13000); },
                             [](Model& m) { SetSizeOfModel(m, 13000); }));
    steps.push_back(FaceCall("IStream stat of the file",
                             [path](IStream* p, const Model&) {
                                 STATSTG stat = {};
                                 const HRESULT hr = p->Stat(&stat, STATFLAG_DEFAULT);
                                 if (hr == S_OK) {
                                     // A missing name is compared as an empty string, so it shows
                                     // as a failed check instead of a null pointer being read.
                                     EXPECT_EQ(Widen(path), stat.pwcsName ? stat.pwcsName : L"");
                                 }
                                 // The name belongs to the caller and is freed on failure too;
                                 // stat starts zeroed, and CoTaskMemFree accepts null. Otherwise
                                 // it would be counted as a block left behind.
                                 CoTaskMemFree(stat.pwcsName);
                                 return hr;
                             },
                             Unchanged));
    steps.push_back(FaceCall("IStream seek", [](IStream* p, const Model&) { return FaceSeek(p, 5); },
                             [](Model& m) { m.position = 5; }));
    steps.push_back(FaceCall("IStream read from the file",
                             [](IStream* p, const Model& m) { return FaceRead(p, m, 7000); },
                             [](Model& m) { m.position += 7000; }));
    steps.push_back(FaceCall("IStream copy from the file",
                             [](IStream* p, const Model& m) {
                                 ComPtr<IStream> pTarget;
                                 EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &pTarget));
                                 return FaceCopyRest(p, m, pTarget.Get());
                             },
                             ToTheEnd));
    steps.push_back(Call("position", [](IQuonStream* s) { return s->put_Position(100); },
                         [](Model& m) { m.position = 100; }));
    steps.push_back(Call("write a stream into the file",
                         [&block](IQuonStream* s) { return WriteFromNewSource(s, block); },
                         [&block](Model& m) { WriteIntoModel(m, block); }));
    steps.push_back(Call("keep the file open", [](IQuonStream* s) { return PutKeepOpen(s, VARIANT_TRUE); },
                         Unchanged));
    steps.push_back(FaceCall("IStream write through the held file",
                             [](IStream* p, const Model&) { return FaceWrite(p, "held"); },
                             [](Model& m) { WriteIntoModel(m, "held"); }));
    // The clone changes bytes 0 and 1 of the content they share, while the stream's own position
    // stays at 6104, where the write before left it.
    steps.push_back(FaceCall("IStream clone writes and reads at its own seek pointer",
                             [](IStream* p, const Model& m) { return CloneWriteAndRead(p, m, "cl"); },
                             [](Model& m) { m.data.replace(0, 2, "cl"); }));
    steps.push_back(Call("let go of the file", [](IQuonStream* s) { return PutKeepOpen(s, VARIANT_FALSE); },
                         Unchanged));
    // Its paths allocate little: the buffer's growth, a copy's scratch block, the names, a clone.
    WalkEveryAllocation(steps, 12);
}

}  // namespace
}  // namespace quon::test
