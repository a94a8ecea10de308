// The IStream contract, side by side: each sequence of calls runs on a memory QuonStream, on a
// QuonStream bound to a file and on the platform's memory stream (CreateStreamOnHGlobal). Every
// call must give the same result, counts, bytes, seek pointer and size on all three, except
// where a step says that the stream's own rule differs (and then it must really differ).
#include "istream_support.h"

#include <climits>
#include <map>
#include <optional>
#include <sstream>

namespace quon::test {
namespace {

// What one call shows: its result, the count or position it reports and the bytes it read; then
// the stream's seek pointer and size after it.
struct Seen {
    // The defaults stand for a call that was not made: when a step would crash the platform
    // stream, the test puts a bare Seen in place of its observation and never compares it.
    HRESULT hr = E_FAIL;
    // The meaning depends on the step: bytes moved for Read and Write, the new position for Seek,
    // two packed 32-bit halves for Stat and CopyTo, 1 or 0 for Clone. SetSize and plain calls
    // leave it 0.
    ULONGLONG n = 0;
    std::string bytes;
    // Position and size are not set by the step's own call. The test fills them in afterwards,
    // always from the stream the step was given, even when the step worked on a clone.
    ULONGLONG position = 0;
    ULONGLONG size = 0;

    // Every field takes part, so a stream that returns the right result but moves its seek pointer
    // differently still counts as different.
    bool operator==(const Seen& o) const
    {
        return hr == o.hr && n == o.n && bytes == o.bytes && position == o.position && size == o.size;
    }
    bool operator!=(const Seen& o) const { return !(*this == o); }
};

// Lets a failed EXPECT_EQ show both observations. Only the length of the bytes is printed, so two
// values that differ in content alone look the same here.
std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    // The switch back to decimal matters because std::hex stays in force on the stream and would
    // change how the counts and positions print.
    return os << "{hr 0x" << std::hex << static_cast<unsigned long>(s.hr) << std::dec << ", n " << s.n
              << ", " << s.bytes.size() << " bytes, position " << s.position << ", size " << s.size << "}";
}

// Equal byte runs, or where they first part (runs of a few KiB are not printed whole).
testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual)
{
    if (expected == actual) return testing::AssertionSuccess();
    // When one run is a prefix of the other, the loop stops at the end of the shorter one: "abc"
    // against "abcd" reports sizes 3 and 4 and a first difference at byte 3.
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    return testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size()
                                       << ", first difference at byte " << i;
}

using Call = std::function<Seen(IStream*)>;

// Where the stream's rule is not the platform memory stream's: what ours answers instead, where
// its seek pointer stands after the call (unchanged when not given), the bytes it then holds
// (unchanged when not given), and why.
struct Differs {
    // There is no default to fall back on: the result is compared exactly, also where only the
    // position or the bytes differ, as with S_OK for a shrinking SetSize.
    HRESULT hrOurs;
    std::optional<ULONGLONG> positionOurs;
    // This is the whole content of the stream after the call, not the bytes that the call itself
    // returned.
    std::optional<std::string> bytesOurs;
    // Besides being printed on failure, the pointer is compared with kUninitialised by address, so
    // an entry of that kind must use the constant itself and not a copy of its text.
    const char* why;
    // The platform stream is not called: it would crash.
    bool fPlatformCrashes = false;
};

// One call of a sequence together with what is expected of it. The functions below build steps,
// and Differing, FileTellsMore and On wrap them; as they pass steps by value, the wrappers can be
// nested.
struct Step {
    std::string what;
    // Runs once for each stream, after the function that built it has returned. It therefore
    // captures its arguments by value and must carry nothing over from one stream to the next.
    Call call;
    std::optional<Differs> differs = {};
    // A bound stream tells more than a memory stream (Stat: the name, the file's times, sharing).
    bool fFileTellsMore = false;
};

Step W(const std::string& bytes)
{
    return {"Write " + std::to_string(bytes.size()), [bytes](IStream* p) {
                Seen s;
                // The odd starting value exposes a stream that leaves the count unset where
                // another one sets it.
                ULONG cb = 0xDEAD;
                s.hr = p->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &cb);
                s.n = cb;
                return s;
            }};
}

Step R(ULONG cb)
{
    return {"Read " + std::to_string(cb), [cb](IStream* p) {
                Seen s;
                // The filler shows up in the compared bytes if a stream reports more bytes than it
                // really stored.
                std::string buffer(cb, '\xCC');
                ULONG cbRead = 0xDEAD;
                // A read of 0 bytes passes a null buffer, so R(0) also checks that null is
                // accepted when nothing is asked for.
                s.hr = p->Read(cb ? &buffer[0] : nullptr, cb, &cbRead);
                s.n = cbRead;
                // Bytes are kept only for a successful read with a believable count; a count above
                // the request still shows in n.
                if (SUCCEEDED(s.hr) && cbRead <= cb) s.bytes = buffer.substr(0, cbRead);
                return s;
            }};
}

Step S(LONGLONG llMove, DWORD dwOrigin)
{
    std::ostringstream what;
    what << "Seek " << llMove << " from " << dwOrigin;
    return {what.str(), [llMove, dwOrigin](IStream* p) {
                Seen s;
                LARGE_INTEGER move = {};
                move.QuadPart = llMove;
                ULARGE_INTEGER at = {};
                // The new position starts at 0, so a refused seek that does not touch it reports
                // 0. Whether the seek pointer really stayed put is seen from the position read
                // after the call.
                s.hr = p->Seek(move, dwOrigin, &at);
                s.n = at.QuadPart;
                return s;
            }};
}

// Nothing but the result is recorded here; the effect shows in the position, size and content that
// the test reads after each step.
Step Z(ULONGLONG cb)
{
    return {"SetSize " + std::to_string(cb), [cb](IStream* p) {
                Seen s;
                ULARGE_INTEGER size = {};
                size.QuadPart = cb;
                s.hr = p->SetSize(size);
                return s;
            }};
}

// Stat: n carries the type and the mode, bytes the name and whether any time is set.
Step St(DWORD grfStatFlag)
{
    return {"Stat " + std::to_string(grfStatFlag), [grfStatFlag](IStream* p) {
                Seen s;
                STATSTG stat;
                // Filling the structure first makes a field that Stat leaves unset visible: an
                // unset class, for example, would no longer equal GUID_NULL and would be reported
                // as a class.
                FillMemory(&stat, sizeof stat, 0xCC);
                s.hr = p->Stat(&stat, grfStatFlag);
                if (SUCCEEDED(s.hr)) {
                    // The type goes in the upper half and the mode in the lower, so a type of 2
                    // with a mode of 2 gives 0x200000002.
                    s.n = (static_cast<ULONGLONG>(stat.type) << 32) | stat.grfMode;
                    s.bytes = stat.pwcsName == nullptr ? "no name" : "a name";
                    // The caller owns the name that Stat returns and must free it with the COM
                    // allocator; freeing null does nothing.
                    CoTaskMemFree(stat.pwcsName);
                    if (stat.mtime.dwLowDateTime | stat.mtime.dwHighDateTime) s.bytes += ", times";
                    if (stat.clsid != GUID_NULL) s.bytes += ", a class";
                }
                return s;
            }};
}

// CopyTo into a new platform memory stream: n carries the counts read and written, bytes what
// arrived.
Step C(ULONGLONG cb)
{
    return {"CopyTo " + std::to_string(cb), [cb](IStream* p) {
                Seen s;
                ComPtr<IStream> pTarget;
                // Each run gets a fresh target, so the bytes found there are just what this call
                // copied. With "0123456789" and the pointer at 2, counts of 3, 4 and 100 deliver
                // "234", "5678" and "9".
                EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &pTarget));
                ULARGE_INTEGER cbCopy = {}, cbRead = {}, cbWritten = {};
                cbCopy.QuadPart = cb;
                s.hr = p->CopyTo(pTarget.Get(), cbCopy, &cbRead, &cbWritten);
                // Both counts go into one number, the read count in the upper half: 3 read and 3
                // written give 0x300000003. This holds as long as each count fits in 32 bits.
                s.n = (cbRead.QuadPart << 32) | cbWritten.QuadPart;
                s.bytes = AllBytesOf(pTarget.Get());
                return s;
            }};
}

// Only the result is recorded. A call whose counts, bytes or pointers matter as well has to check
// them itself and turn a mismatch into E_FAIL.
Step Plain(const char* what, std::function<HRESULT(IStream*)> call)
{
    return {what, [call](IStream* p) {
                Seen s;
                s.hr = call(p);
                return s;
            }};
}

Step Differing(Step step, Differs differs)
{
    step.differs = differs;
    return step;
}

Step FileTellsMore(Step step)
{
    step.fFileTellsMore = true;
    return step;
}

// The clones a sequence made, for each stream it runs on, in the order they were made.
std::map<IStream*, std::vector<ComPtr<IStream>>>& Clones()
{
    // The key is a raw pointer, and a later stream may be given the same address. The test
    // therefore empties the map after each sequence, which also releases the clones before their
    // streams go.
    static std::map<IStream*, std::vector<ComPtr<IStream>>> clones;
    return clones;
}

// Clones the stream, or its clone iFrom: n tells whether a clone came back.
Step K(int iFrom = -1)
{
    return {"Clone" + (iFrom < 0 ? std::string() : " of clone " + std::to_string(iFrom)), [iFrom](IStream* p) {
                Seen s;
                // Clones are numbered from 0 in order of creation, so K(), K(0), K(1) make a
                // clone, a clone of that clone and a clone of the second one. An index that was
                // never made throws instead of reading past the end.
                IStream* const pFrom = iFrom < 0 ? p : Clones()[p].at(static_cast<size_t>(iFrom)).Get();
                ComPtr<IStream> pClone;
                s.hr = pFrom->Clone(&pClone);
                s.n = pClone ? 1 : 0;
                // The clone is filed under the stream that the step was given, also when it was
                // made from another clone, so one list serves the whole sequence.
                if (pClone) Clones()[p].push_back(pClone);
                return s;
            }};
}

// The step made on clone i; what it sees there carries the clone's seek pointer and size.
Step On(int i, Step step)
{
    step.what = "clone " + std::to_string(i) + ": " + step.what;
    // The inner call is copied out before step.call is replaced below. Being handed the clone as
    // its stream, it must not be a K step: that would file the new clone under the clone's own
    // pointer. K(i) is the way to clone clone i.
    const Call call = step.call;
    step.call = [i, call](IStream* p) {
        IStream* const pClone = Clones()[p].at(static_cast<size_t>(i)).Get();
        Seen s = call(pClone);
        // The test reads position and size from the original stream only, so the clone's own are
        // added to the bytes, where the ordinary comparison covers them.
        s.bytes += " | clone at " + std::to_string(SeekPointerOf(pClone)) + ", size " +
                   std::to_string(StatSizeOf(pClone));
        return s;
    };
    return step;
}

// A sequence starts on three new, empty streams. Its steps depend on the content and seek pointer
// left by the ones before, so inserting or moving one can change what later entries must expect.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// LONG is 32 bits on Windows, which makes this 2147483647. Its type is unsigned 64-bit, so
// kLargest + 1 in the table is a true 2147483648 and does not overflow.
const ULONGLONG kLargest = LONG_MAX;
// Using this constant turns off the check that the platform really differs, since its leftover
// bytes could happen to match the zeros that ours must hold.
const char* const kUninitialised = "the platform leaves the new bytes uninitialised";
const char* const kSeekError = "Wine's memory stream answers STG_E_SEEKERROR, the documented code is "
                               "STG_E_INVALIDFUNCTION";
// Goes with fPlatformCrashes set to true, so that only our two streams receive the null pointer
// with a count.
const char* const kNullBuffer = "Wine's memory stream copies through the null pointer";
const char* const kMode = "the platform's grfMode is 0; ours says the stream is read and written";
const char* const kWraps = "the platform's sum wraps around";

// Expected positions and contents come from tracing the steps. Growing ten bytes to 4097 adds 4087
// zeros and leaves the pointer at 10; reading 20 from 4090 yields the last 7 and stops at 4097,
// where the pointer stays when the size grows to 8193.
std::vector<Sequence> Sequences()
{
    // Each character equals its own offset, so the bytes read show where the pointer was: after
    // writing all ten, moving back 3 and reading 2 gives "78".
    const std::string ten = "0123456789";
    return {
        {"write, read back, short read at the end, nothing at the end",
         {W("hello world"), S(0, STREAM_SEEK_SET), R(5), R(100), R(10), R(0)}},
        {"overwrite inside the data, write past the end",
         {W("abcdef"), S(2, STREAM_SEEK_SET), W("XY"), S(5, STREAM_SEEK_SET), W("tail"),
          S(0, STREAM_SEEK_SET), R(100)}},
        {"every origin",
         {W(ten), S(-3, STREAM_SEEK_CUR), R(2), S(-4, STREAM_SEEK_END), R(1), S(7, STREAM_SEEK_SET),
          S(0, STREAM_SEEK_END), R(5), S(-10, STREAM_SEEK_END), R(3), S(0, STREAM_SEEK_CUR)}},
        {"a seek below 0 is refused and moves nothing",
         {W(ten), Differing(S(-1, STREAM_SEEK_SET), {STG_E_INVALIDFUNCTION, {}, {}, kSeekError}),
          Differing(S(-11, STREAM_SEEK_END), {STG_E_INVALIDFUNCTION, {}, {}, kSeekError}),
          Differing(S(-11, STREAM_SEEK_CUR), {STG_E_INVALIDFUNCTION, {}, {}, kSeekError}),
          Differing(S(LLONG_MIN, STREAM_SEEK_CUR), {STG_E_INVALIDFUNCTION, {}, {}, kWraps}),
          Differing(S(LLONG_MIN, STREAM_SEEK_END), {STG_E_INVALIDFUNCTION, {}, {}, kWraps}), R(3)}},
        {"a seek past the end is refused: Position never leaves 0..Size",
         {W(ten), S(4, STREAM_SEEK_SET),
          Differing(S(11, STREAM_SEEK_SET), {STG_E_INVALIDFUNCTION, {}, {}, "the platform allows a gap"}),
          Differing(S(1, STREAM_SEEK_END), {STG_E_INVALIDFUNCTION, {}, {}, "the platform allows a gap"}),
          Differing(S(kLargest, STREAM_SEEK_SET), {STG_E_INVALIDFUNCTION, {}, {}, "beyond Size"}),
          R(2)}},
        {"a seek beyond the largest size is refused",
         {W(ten), S(3, STREAM_SEEK_SET),
          Differing(S(static_cast<LONGLONG>(kLargest) + 1, STREAM_SEEK_SET),
                    {STG_E_INVALIDFUNCTION, {}, {}, "sizes and positions are signed 32-bit"}),
          Differing(S(LLONG_MAX, STREAM_SEEK_SET), {STG_E_INVALIDFUNCTION, {}, {}, "signed 32-bit"}),
          Differing(S(LLONG_MAX, STREAM_SEEK_CUR), {STG_E_INVALIDFUNCTION, {}, {}, "signed 32-bit"}),
          Differing(S(LLONG_MAX, STREAM_SEEK_END), {STG_E_INVALIDFUNCTION, {}, {}, "signed 32-bit"}),
          R(1)}},
        {"an origin that is none of the three is refused",
         {W(ten), S(2, STREAM_SEEK_SET), Differing(S(0, 3), {STG_E_INVALIDFUNCTION, {}, {}, kSeekError}),
          Differing(S(1, 0xFFFFFFFF), {STG_E_INVALIDFUNCTION, {}, {}, kSeekError}), R(1)}},
        {"a seek on an empty stream",
         {S(0, STREAM_SEEK_SET), S(0, STREAM_SEEK_END), S(0, STREAM_SEEK_CUR), R(4),
          Differing(S(1, STREAM_SEEK_SET), {STG_E_INVALIDFUNCTION, {}, {}, "the platform allows a gap"})}},
        {"SetSize shrinks; Position stays within the new size",
         {W(ten), Differing(Z(4), {S_OK, 4, "0123", "the platform leaves its pointer past the end"}), R(3),
          S(0, STREAM_SEEK_SET), R(100)}},
        {"SetSize shrinks below a Position inside the data",
         {W(ten), S(2, STREAM_SEEK_SET), Z(6), R(100), S(0, STREAM_SEEK_SET), R(100)}},
        {"SetSize extends with zero bytes; Position stays",
         {W("ab"), Differing(Z(6), {S_OK, 2, std::string("ab\0\0\0\0", 6), kUninitialised}), R(10),
          S(0, STREAM_SEEK_SET), R(10), W("cdefghij"),
          Differing(Z(3), {S_OK, 3, std::string("ab\0", 3), "the platform leaves its pointer past the end"}),
          S(0, STREAM_SEEK_SET), R(10),
          Differing(Z(0), {S_OK, 0, "", "the platform leaves its pointer past the end"}), R(1)}},
        {"SetSize to the same size, and across the growth step",
         {W(ten), Z(10), Differing(Z(4097), {S_OK, 10, ten + std::string(4087, '\0'), kUninitialised}),
          S(4090, STREAM_SEEK_SET), R(20),
          Differing(Z(8193), {S_OK, 4097, ten + std::string(8183, '\0'), kUninitialised}),
          S(-5, STREAM_SEEK_END), R(10)}},
        {"SetSize above the largest size is refused",
         {W(ten), S(5, STREAM_SEEK_SET),
          Differing(Z(kLargest + 1), {STG_E_INVALIDFUNCTION, {}, {}, "sizes are signed 32-bit"}),
          Differing(Z(1ULL << 32), {STG_E_INVALIDFUNCTION, {}, {}, "the platform keeps the low 32 bits"}),
          Differing(Z(~0ULL), {STG_E_INVALIDFUNCTION, {}, {}, "the platform loses its data"}), R(10)}},
        {"null buffers with a count are refused; with 0 bytes they do nothing",
         {W(ten), S(2, STREAM_SEEK_SET),
          Differing(Plain("Read null 5", [](IStream* p) { ULONG cb = 0; return p->Read(nullptr, 5, &cb); }),
                    {STG_E_INVALIDPOINTER, {}, {}, kNullBuffer, true}),
          Differing(Plain("Write null 5", [](IStream* p) { ULONG cb = 0; return p->Write(nullptr, 5, &cb); }),
                    {STG_E_INVALIDPOINTER, {}, {}, kNullBuffer, true}),
          Plain("Read null 0", [](IStream* p) { ULONG cb = 7; return p->Read(nullptr, 0, &cb); }),
          Plain("Write null 0", [](IStream* p) { ULONG cb = 7; return p->Write(nullptr, 0, &cb); }),
          R(3)}},
        {"null out-counts and a null new position are allowed",
         {Plain("Write no count", [](IStream* p) { return p->Write("abcdef", 6, nullptr); }),
          Plain("Seek no position", [](IStream* p) { return p->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr); }),
          Plain("Read no count", [](IStream* p) { char b[4]; return p->Read(b, 4, nullptr); }),
          R(10)}},
        {"a huge count reads what there is",
         {W(ten), S(7, STREAM_SEEK_SET), R(0), Plain("Read ULONG_MAX into room for the rest", [](IStream* p) {
              // R cannot make this call, as it would allocate a buffer of the full count. Sixteen
              // bytes suffice because the pointer is at 7 of 10 and just three bytes remain; a
              // step that left more than 16 would overrun the array.
              char b[16];
              ULONG cb = 0;
              const HRESULT hr = p->Read(b, ULONG_MAX, &cb);
              return hr == S_OK && cb == 3 && std::string(b, 3) == "789" ? S_OK : E_FAIL;
          })}},
        {"CopyTo from Position, for a count, to the end, at the end",
         {W(ten), S(2, STREAM_SEEK_SET), C(3), C(0), C(4), C(100), C(~0ULL), C(5), S(-4, STREAM_SEEK_END),
          C(~0ULL), Plain("CopyTo nothing", [](IStream* p) {
              // The target is null and no particular result is written down: the entry only
              // demands that all three streams answer alike.
              ULARGE_INTEGER cb = {};
              cb.QuadPart = 1;
              return p->CopyTo(nullptr, cb, nullptr, nullptr);
          })}},
        {"Stat: type, size, no name in memory",
         {W(ten), FileTellsMore(Differing(St(STATFLAG_NONAME), {S_OK, {}, {}, kMode})), S(3, STREAM_SEEK_SET),
          FileTellsMore(Differing(St(STATFLAG_DEFAULT), {S_OK, {}, {}, kMode})),
          Differing(St(4), {STG_E_INVALIDFLAG, {}, {}, "the platform ignores flags it does not know"}),
          R(2)}},
        {"Commit and Revert succeed; nothing is transacted",
         {W(ten), Plain("Commit", [](IStream* p) { return p->Commit(STGC_DEFAULT); }),
          Plain("Revert", [](IStream* p) { return p->Revert(); }), S(0, STREAM_SEEK_SET), R(10)}},
        {"no region locks, no clone",
         {W(ten),
          Plain("LockRegion", [](IStream* p) {
              ULARGE_INTEGER at = {}, cb = {};
              cb.QuadPart = 4;
              return p->LockRegion(at, cb, LOCK_WRITE);
          }),
          Differing(Plain("UnlockRegion", [](IStream* p) {
                        ULARGE_INTEGER at = {}, cb = {};
                        cb.QuadPart = 4;
                        return p->UnlockRegion(at, cb, LOCK_WRITE);
                    }),
                    {STG_E_INVALIDFUNCTION, {}, {}, "no region was locked; the platform answers S_OK"}),
          Plain("Clone", [](IStream* p) {
              // The pointer starts as a non-null dummy to check the out-parameter: a failed Clone
              // must set it to null and a successful one must replace it. If result and pointer
              // disagree, the step reports E_FAIL; otherwise it passes on the real result.
              IStream* pClone = reinterpret_cast<IStream*>(1);
              const HRESULT hr = p->Clone(&pClone);
              if (SUCCEEDED(hr) && pClone != nullptr) pClone->Release();
              return SUCCEEDED(hr) == (pClone != nullptr) ? hr : E_FAIL;
          })}},
        {"a clone starts at the original's seek pointer and moves on its own",
         {W(ten), S(4, STREAM_SEEK_SET), K(), On(0, R(3)), R(2), On(0, S(0, STREAM_SEEK_CUR)),
          On(0, S(-2, STREAM_SEEK_END)), On(0, R(10)), S(1, STREAM_SEEK_CUR), R(1)}},
        {"what one writes the other reads",
         {W("abc"), K(), On(0, W("XYZ")), S(0, STREAM_SEEK_SET), R(10), On(0, S(0, STREAM_SEEK_SET)), W("12"),
          On(0, R(10)), On(0, W("tail")), R(10), S(0, STREAM_SEEK_SET), R(20)}},
        {"a clone's clone, and a clone that outlives nothing it needs",
         {W(ten), S(2, STREAM_SEEK_SET), K(), On(0, S(3, STREAM_SEEK_CUR)), K(0), On(1, R(10)), R(3),
          On(1, S(1, STREAM_SEEK_SET)), On(1, W("__")), On(0, S(0, STREAM_SEEK_SET)), On(0, R(10)), K(1),
          On(2, R(2))}},
        {"SetSize through a clone; CopyTo from a clone's seek pointer",
         {W(ten), S(2, STREAM_SEEK_SET), K(), On(0, S(5, STREAM_SEEK_SET)), On(0, Z(6)), On(0, R(10)), R(10),
          On(0, S(1, STREAM_SEEK_SET)), On(0, C(3)), R(1), On(0, C(~0ULL)), S(0, STREAM_SEEK_SET), C(~0ULL)}},
        {"a clone's Stat is the stream's; its seeks stay within 0..Size",
         {W(ten), S(3, STREAM_SEEK_SET), K(), On(0, FileTellsMore(Differing(St(STATFLAG_NONAME), {S_OK, {}, {}, kMode}))),
          On(0, Differing(S(-1, STREAM_SEEK_SET), {STG_E_INVALIDFUNCTION, {}, {}, kSeekError})),
          On(0, R(2)),
          On(0, Differing(S(11, STREAM_SEEK_SET), {STG_E_INVALIDFUNCTION, {}, {}, "the platform allows a gap"}))}},
    };
}

class IStreamContractTest : public QuonTest {};

// Each step runs on the platform, memory and bound streams in turn. Memory and bound must always
// agree; the platform must agree with them unless the step carries a Differs, and then ours is
// held to the table and the platform is brought back into line for the next step.
TEST_F(IStreamContractTest, EverySequenceMatchesThePlatformMemoryStreamExceptWhereTheRulesDiffer)
{
    int iSequence = 0;
    int cCompared = 0;
    for (const Sequence& sequence : Sequences()) {
        SCOPED_TRACE(sequence.name);
        ComPtr<IStream> platform = NewPlatformMemoryStream();
        ComPtr<IStream> memory = StreamFace(NewStream().Get());
        // The running number gives each sequence a file of its own, so no bound stream starts with
        // the content of an earlier one.
        ComPtr<IStream> bound =
            NewBoundStreamFace(ScratchPath(("sequence" + std::to_string(iSequence++) + ".bin").c_str()));
        ASSERT_TRUE(platform && memory && bound);
        for (const Step& step : sequence.steps) {
            SCOPED_TRACE(step.what);
            // State before the call is taken from the memory stream, as the fallback for a Differs
            // that names no position or bytes. Reading the content between steps relies on
            // AllBytesOf leaving the seek pointer where it was.
            const ULONGLONG llBefore = SeekPointerOf(memory.Get());
            const std::string bytesBefore = AllBytesOf(memory.Get());
            // The call comes first and the pointer and size are read after it, so even a refused
            // call shows whether it moved or resized anything.
            auto observe = [&step](IStream* p) {
                Seen seen = step.call(p);
                seen.position = SeekPointerOf(p);
                seen.size = StatSizeOf(p);
                return seen;
            };
            const bool fCallPlatform = !step.differs || !step.differs->fPlatformCrashes;
            const Seen seenPlatform = fCallPlatform ? observe(platform.Get()) : Seen{};
            const Seen seenMemory = observe(memory.Get());
            const Seen seenBound = observe(bound.Get());
            if (!step.fFileTellsMore) {
                EXPECT_EQ(seenMemory, seenBound) << "memory and file give the same";
            } else {
                // The count and bytes are left out because they hold the name and times that only
                // a file has; result, position and size must still agree.
                EXPECT_EQ(seenMemory.hr, seenBound.hr);
                EXPECT_EQ(seenMemory.position, seenBound.position);
                EXPECT_EQ(seenMemory.size, seenBound.size);
            }
            const std::string bytesMemory = AllBytesOf(memory.Get());
            EXPECT_TRUE(SameBytes(bytesMemory, AllBytesOf(bound.Get())));
            if (!step.differs) {
                EXPECT_EQ(seenPlatform, seenMemory);
                EXPECT_TRUE(SameBytes(AllBytesOf(platform.Get()), bytesMemory));
            } else {
                // For a refused seek without position or bytes, ours must stand exactly as before
                // the call. For SetSize 4 on ten bytes with the pointer at 10, the entry demands
                // S_OK, position 4 and "0123".
                const Differs& d = *step.differs;
                EXPECT_EQ(d.hrOurs, seenMemory.hr) << d.why;
                EXPECT_EQ(d.positionOurs.value_or(llBefore), seenMemory.position);
                EXPECT_TRUE(SameBytes(d.bytesOurs.value_or(bytesBefore), bytesMemory));
                // Uninitialised bytes may happen to be zero.
                if (d.why != kUninitialised && fCallPlatform) {
                    // Keeps the table honest: an entry whose difference has disappeared fails
                    // here. A difference in either the observation or the content is enough.
                    EXPECT_TRUE(seenPlatform != seenMemory || AllBytesOf(platform.Get()) != bytesMemory)
                        << "the table says this differs: " << d.why;
                }
                // The platform stream goes on from where ours stands.
                ULARGE_INTEGER size = {};
                // The size is set first because writing alone would not cut off surplus bytes. The
                // write then replaces lost or uninitialised content, and the seek comes last
                // because writing moves the pointer. Only the original is realigned: a clone of
                // the platform stream keeps its own pointer, so a differing seek that moves it has
                // to be that clone's last step.
                size.QuadPart = bytesMemory.size();
                EXPECT_EQ(S_OK, platform->SetSize(size));
                SeekTo(platform.Get(), 0);
                WriteAll(platform.Get(), bytesMemory);
                SeekTo(platform.Get(), seenMemory.position);
            }
            ++cCompared;
        }
        Clones().clear();
    }
    // Guards against a table that has lost most of its steps and would pass by comparing next to
    // nothing. It counts steps, not sequences.
    EXPECT_GT(cCompared, 80);
}

}  // namespace
}  // namespace quon::test
