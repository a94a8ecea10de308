// The stream's IStream face next to its dual interface: what QueryInterface answers (plain and
// aggregated), one position and the same bytes through both, Stat, CopyTo, Write with a stream
// as its value, hostile arguments, and a bound file deleted or held between calls.
#include "istream_support.h"

#include <climits>

#include "byte_values.h"
#include "errors/stream_error.h"
#include "file_holder.h"
#include "com/class_factory.h"
#include "shared/test_outer.h"
#include "stream_calls.h"

namespace quon::test {
namespace {

// Write on the dual interface answers refusals with these codes, whereas the IStream methods
// answer with STG_E_ codes, so one condition, such as a file held elsewhere, is checked against a
// different value on each face.
const HRESULT kBadArgument = StreamErrorHResult(StreamErrBadArgument);
const HRESULT kFileAccess = StreamErrorHResult(StreamErrFileAccess);

// A stream whose reads and writes fail once it has moved a given number of bytes; it reads from,
// and writes into, a byte string of its own, and offers nothing else.
class ScriptedStream final : public StreamStub {
public:
    // The byte allowance is one budget that Read and Write both draw on. hrFailure is returned
    // once it is used up, so a test that passes ULONG_MAX with S_OK gets a stream that in practice
    // never fails.
    ScriptedStream(std::string bytes, ULONG cbBeforeFailure, HRESULT hrFailure)
        : m_bytes(std::move(bytes)), m_cbLeft(cbBeforeFailure), m_hrFailure(hrFailure) {}

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        ++m_cCalls;
        // The failure comes before pcbRead is touched, so a caller that did not set its own count
        // to zero would see a stale value here.
        if (m_cbLeft == 0) return Fail();
        const ULONG cbHave = static_cast<ULONG>(m_bytes.size() - m_iRead);
        // The piece is the least of what was asked, what is left of the bytes and what is left of
        // the budget. With "abcdef" and a budget of 4, a large request gets "abcd" and the next
        // call fails. With the bytes used up but budget left, it gives 0 bytes and S_OK, the usual
        // sign of the end.
        ULONG n = cb < cbHave ? cb : cbHave;
        if (n > m_cbLeft) n = m_cbLeft;
        CopyMemory(pv, m_bytes.data() + m_iRead, n);
        m_iRead += n;
        m_cbLeft -= n;
        *pcbRead = n;
        return S_OK;
    }
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        ++m_cCalls;
        if (m_cbLeft == 0) return Fail();
        // A piece larger than the remaining budget is taken in part and still answered with S_OK.
        // Only the count tells the caller that bytes were left over, and the failure code follows
        // on the next call.
        const ULONG n = cb < m_cbLeft ? cb : m_cbLeft;
        // Written bytes go to the end of m_bytes wherever m_iRead stands, so several copies into
        // one target add up in order.
        m_bytes.append(static_cast<const char*>(pv), n);
        m_cbLeft -= n;
        if (pcbWritten != nullptr) *pcbWritten = n;
        return S_OK;
    }

    const std::string& Bytes() const { return m_bytes; }
    int Calls() const { return m_cCalls; }
    // From now on a failure leaves an error object of the stream's own with this description.
    void DescribeFailuresAs(const wchar_t* pwszDescription) { m_pwszDescription = pwszDescription; }

private:
    // Without a description the thread's error object is left as it was, so one from an earlier
    // call is still there when the caller looks. The test of error descriptions depends on this.
    HRESULT Fail()
    {
        if (m_pwszDescription != nullptr) {
            ComPtr<ICreateErrorInfo> pCreate;
            ComPtr<IErrorInfo> pInfo;
            if (SUCCEEDED(CreateErrorInfo(&pCreate)) && SUCCEEDED(pCreate.As(&pInfo))) {
                pCreate->SetSource(const_cast<LPOLESTR>(L"Scripted.Stream"));
                pCreate->SetDescription(const_cast<LPOLESTR>(m_pwszDescription));
                // SetErrorInfo takes a reference of its own, so the object outlives the two local
                // pointers.
                SetErrorInfo(0, pInfo.Get());
            }
        }
        return m_hrFailure;
    }

    const wchar_t* m_pwszDescription = nullptr;
    std::string m_bytes;
    size_t m_iRead = 0;
    ULONG m_cbLeft;
    HRESULT m_hrFailure;
    int m_cCalls = 0;
};

// Most tests run their body on both storages through BothStorages, so a difference between memory
// and file shows up under the trace name "memory" or "file".
class IStreamFaceTest : public QuonTest {
protected:
    // A memory stream and one bound to a file, each holding the bytes with Position at lPosition.
    std::vector<std::pair<const char*, ComPtr<IQuonStream>>> BothStorages(const std::string& bytes,
                                                                       LONG lPosition)
    {
        ComPtr<IQuonStream> memory = NewStream();
        ComPtr<IQuonStream> bound = NewStream();
        EXPECT_EQ(S_OK, bound->put_FileMode(createAlways));
        // The counter gives each call in a test a file of its own, "both0.bin" and then
        // "both1.bin", so two bound streams never share one.
        EXPECT_EQ(S_OK, PutName(bound.Get(), ScratchPath(("both" + std::to_string(m_cBoth++) + ".bin").c_str())));
        for (IQuonStream* s : {memory.Get(), bound.Get()}) {
            if (!bytes.empty()) WriteBytes(s, bytes);
            // Writing leaves Position behind the last byte, so it has to be set after the bytes
            // are in.
            EXPECT_EQ(S_OK, s->put_Position(lPosition));
        }
        return {{"memory", memory}, {"file", bound}};
    }

    int m_cBoth = 0;
};

TEST_F(IStreamFaceTest, AStreamAnswersIStreamAndISequentialStreamWithOneIdentity)
{
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<IStream> pStream;
    ComPtr<ISequentialStream> pSequential;
    ASSERT_EQ(S_OK, s.As(&pStream));
    ASSERT_EQ(S_OK, s.As(&pSequential));
    // The pointers themselves are compared, not just the identities: a sequential face kept as a
    // separate object or base would have another address.
    EXPECT_EQ(static_cast<ISequentialStream*>(pStream.Get()), pSequential.Get())
        << "ISequentialStream is the IStream's base";
    EXPECT_EQ(ComIdentity(s.Get()), ComIdentity(pStream.Get()));
    ComPtr<IQuonStream> pBack;
    EXPECT_EQ(S_OK, pStream.As(&pBack));
    EXPECT_EQ(s.Get(), pBack.Get());
    ComPtr<ISupportErrorInfo> pInfo;
    ASSERT_EQ(S_OK, pStream.As(&pInfo));
    EXPECT_EQ(S_FALSE, pInfo->InterfaceSupportsErrorInfo(IID_IStream)) << "IStream has no error objects";
    EXPECT_EQ(S_OK, pInfo->InterfaceSupportsErrorInfo(IID_IQuonStream));
}

TEST_F(IStreamFaceTest, AnAggregatedStreamAnswersIStreamThroughItsOuterObject)
{
    // One class object serves both outer objects below. The test needs it as IClassFactory because
    // aggregation goes through CreateInstance with an outer object.
    ComPtr<IUnknown> pCached;
    ASSERT_EQ(S_OK, ClassFactory<QuonStream>::Create(IID_IUnknown, &pCached));
    ComPtr<IClassFactory> pFactory;
    ASSERT_EQ(S_OK, pCached.As(&pFactory));
    {
        // The outer object lives on the stack and is declared before the interface pointers, which
        // are therefore released before it is destroyed. Moving it below them would leave them
        // calling into a dead object.
        TestOuter outer;
        ASSERT_EQ(S_OK, outer.Aggregate(pFactory.Get()));
        ComPtr<IStream> pStream;
        ASSERT_EQ(S_OK, outer.QueryInterface(IID_PPV_ARGS(&pStream)));
        // One reference is the outer object's own and the other is pStream's. If the inner stream
        // counted for itself, the number here would stay at 1.
        EXPECT_EQ(2u, outer.RefCount()) << "the reference is the outer object's";
        ComPtr<IUnknown> pIdentity;
        ASSERT_EQ(S_OK, pStream.As(&pIdentity));
        // COM's identity rule: asking an aggregated interface for IUnknown must give the outer
        // object's, not the inner stream's own.
        EXPECT_EQ(static_cast<IUnknown*>(&outer), pIdentity.Get());
        ComPtr<ISequentialStream> pSequential;
        ASSERT_EQ(S_OK, pStream.As(&pSequential));
        WriteAll(pStream.Get(), "aggregated");
        ComPtr<IQuonStream> s;
        ASSERT_EQ(S_OK, outer.QueryInterface(IID_PPV_ARGS(&s)));
        EXPECT_EQ(10, PositionOf(s.Get()));
        EXPECT_EQ("aggregated", DataOf(s.Get()));
        // A copy into the aggregate itself is a copy into this very stream.
        ULARGE_INTEGER cb = {};
        cb.QuadPart = 4;
        // Position stands at 10 after the write, so it goes back to the start to leave the copy
        // four bytes it could take. The refusal then cannot be mistaken for a copy with nothing to
        // do.
        EXPECT_EQ(S_OK, pStream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
        EXPECT_EQ(STG_E_INVALIDFUNCTION, pStream->CopyTo(pStream.Get(), cb, nullptr, nullptr));
    }
    {
        // An outer object that does not pass IStream on: nothing reaches it.
        TestOuter outer{IID_IQuonStream};
        ASSERT_EQ(S_OK, outer.Aggregate(pFactory.Get()));
        ComPtr<IQuonStream> s;
        ASSERT_EQ(S_OK, outer.QueryInterface(IID_PPV_ARGS(&s)));
        for (const IID* piid : {&IID_IStream, &IID_ISequentialStream}) {
            // The pointer starts as a non-null value so that the check for null proves that the
            // failed QueryInterface cleared it.
            void* pv = reinterpret_cast<void*>(1);
            EXPECT_EQ(E_NOINTERFACE, s->QueryInterface(*piid, &pv));
            EXPECT_EQ(nullptr, pv);
        }
    }
}

TEST_F(IStreamFaceTest, BothInterfacesShareOnePositionAndTheSameBytes)
{
    for (auto& [name, s] : BothStorages("", 0)) {
        SCOPED_TRACE(name);
        ComPtr<IStream> p = StreamFace(s.Get());
        // IStream::Write, then ReadString.
        WriteAll(p.Get(), "native bytes");
        EXPECT_EQ(12, PositionOf(s.Get()));
        EXPECT_EQ(12, SizeOf(s.Get()));
        // In "native bytes" the word "bytes" starts at offset 7, after six letters and a space.
        ASSERT_EQ(S_OK, s->put_Position(7));
        Bstr text;
        ASSERT_EQ(S_OK, s->ReadString(0, text.Put()));
        EXPECT_EQ(L"bytes", text.Text());
        // Position put, then IStream::Read.
        ASSERT_EQ(S_OK, s->put_Position(2));
        EXPECT_EQ("tive", ReadUpTo(p.Get(), 4));
        EXPECT_EQ(6, PositionOf(s.Get()));
        // Write through the dual interface, then Seek and Read.
        EXPECT_EQ(3, WriteBytes(s.Get(), "XYZ"));
        EXPECT_EQ(9u, SeekPointerOf(p.Get()));
        SeekTo(p.Get(), 0);
        EXPECT_EQ(0, PositionOf(s.Get()));
        EXPECT_EQ("nativeXYZtes", ReadUpTo(p.Get(), 100));
        // SetSize, then Size; Position stays within.
        ULARGE_INTEGER size = {};
        // The read before this left Position at 12. Cutting the stream to 6 bytes has to pull it
        // back to 6, or it would stand past the end.
        size.QuadPart = 6;
        ASSERT_EQ(S_OK, p->SetSize(size));
        EXPECT_EQ(6, SizeOf(s.Get()));
        EXPECT_EQ(6, PositionOf(s.Get()));
        EXPECT_EQ("native", DataOf(s.Get()));
        // Growing from 6 to 9 must fill with zero bytes. The "XYZ" cut off just before would show
        // up here if the old buffer contents came back.
        size.QuadPart = 9;
        ASSERT_EQ(S_OK, p->SetSize(size));
        EXPECT_EQ(std::string("native\0\0\0", 9), DataOf(s.Get()));
        // Clear, then Stat.
        ASSERT_EQ(S_OK, s->Clear());
        EXPECT_EQ(0u, StatSizeOf(p.Get()));
        EXPECT_EQ(0u, SeekPointerOf(p.Get()));
    }
}

TEST_F(IStreamFaceTest, GrowthThroughIStreamTakesTheSameStepsAsWrite)
{
    ComPtr<IQuonStream> native = NewStream();
    ComPtr<IQuonStream> dual = NewStream();
    ComPtr<IStream> p = StreamFace(native.Get());
    // The running totals are 100, 4096, 4097, 9097, 17289 and 17290, so the sizes first fill 4096
    // bytes exactly and then pass that by one. Capacities are compared after each write, because
    // equal final sizes could hide different steps on the way.
    for (size_t cb : {100u, 3996u, 1u, 5000u, 8192u, 1u}) {
        const std::string bytes = PatternBytes(cb, static_cast<unsigned>(cb));
        WriteAll(p.Get(), bytes);
        WriteBytes(dual.Get(), bytes);
        EXPECT_EQ(StreamObject(dual.Get())->BufferCapacity(), StreamObject(native.Get())->BufferCapacity());
    }
    EXPECT_EQ(DataOf(dual.Get()), DataOf(native.Get()));
    // SetSize grows by the same steps.
    ComPtr<IQuonStream> sized = NewStream();
    ULARGE_INTEGER size = {};
    // One byte more than 4096 asks for a second step, so the capacity is 8192 and not the exact
    // size.
    size.QuadPart = 4097;
    ASSERT_EQ(S_OK, StreamFace(sized.Get())->SetSize(size));
    EXPECT_EQ(8192, StreamObject(sized.Get())->BufferCapacity());
}

TEST_F(IStreamFaceTest, StatTellsTypeSizeNameTimesAndMode)
{
    ComPtr<IQuonStream> memory = NewStream();
    WriteBytes(memory.Get(), "12345");
    STATSTG stat = {};
    ASSERT_EQ(S_OK, StreamFace(memory.Get())->Stat(&stat, STATFLAG_DEFAULT));
    EXPECT_EQ(STGTY_STREAM, static_cast<STGTY>(stat.type));
    EXPECT_EQ(5u, stat.cbSize.QuadPart);
    EXPECT_EQ(nullptr, stat.pwcsName) << "a memory stream has no name";
    EXPECT_EQ(static_cast<DWORD>(STGM_READWRITE), stat.grfMode);
    // The two halves are joined with OR, so the result is zero only when both are zero.
    EXPECT_EQ(0u, stat.mtime.dwLowDateTime | stat.mtime.dwHighDateTime);
    EXPECT_EQ(0u, stat.grfLocksSupported);

    const std::string path = ScratchPath("stat.bin");
    ComPtr<IQuonStream> bound = NewStream();
    ASSERT_EQ(S_OK, PutName(bound.Get(), path));
    WriteBytes(bound.Get(), "1234567");
    FILETIME written = {};
    {
        // Share mode 0 makes this open fail while another handle to the file is open for reading
        // or writing, so its success also shows that the stream keeps no handle between calls.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        GetFileTime(h, nullptr, nullptr, &written);
        // The handle must be closed before Stat is called: while it is held, Stat on the bound
        // stream would fail with a sharing violation.
        CloseHandle(h);
    }
    ComPtr<IStream> p = StreamFace(bound.Get());
    stat = {};
    ASSERT_EQ(S_OK, p->Stat(&stat, STATFLAG_DEFAULT));
    EXPECT_EQ(STGTY_STREAM, static_cast<STGTY>(stat.type));
    EXPECT_EQ(7u, stat.cbSize.QuadPart);
    ASSERT_NE(nullptr, stat.pwcsName);
    EXPECT_EQ(UniqueNameOf(bound.Get()), std::wstring(stat.pwcsName));
    // Stat allocates the name with the COM task allocator and leaves it to the caller to free.
    CoTaskMemFree(stat.pwcsName);
    EXPECT_EQ(written.dwLowDateTime, stat.mtime.dwLowDateTime);
    EXPECT_EQ(written.dwHighDateTime, stat.mtime.dwHighDateTime);
    EXPECT_NE(0u, stat.ctime.dwLowDateTime | stat.ctime.dwHighDateTime);
    EXPECT_EQ(static_cast<DWORD>(STGM_READWRITE | STGM_SHARE_EXCLUSIVE), stat.grfMode);

    stat = {};
    ASSERT_EQ(S_OK, p->Stat(&stat, STATFLAG_NONAME));
    EXPECT_EQ(nullptr, stat.pwcsName);
    EXPECT_EQ(7u, stat.cbSize.QuadPart);

    STATSTG garbage;
    // The structure is filled with junk so that a null name afterwards proves that the refused
    // call cleared it. A caller that frees the name after a failure would otherwise free a wild
    // pointer.
    FillMemory(&garbage, sizeof garbage, 0xCC);
    EXPECT_EQ(STG_E_INVALIDFLAG, p->Stat(&garbage, 4));
    EXPECT_EQ(nullptr, garbage.pwcsName);
    EXPECT_EQ(STG_E_INVALIDPOINTER, p->Stat(nullptr, STATFLAG_DEFAULT));
}

TEST_F(IStreamFaceTest, CopyToCopiesFromPositionInBoundedChunksAndReportsBothCounts)
{
    // The size is no round number, so the last piece of a copy is a partial one. From Position
    // 1000 there are 613417 bytes to copy: 512000 in the first call and 101417 in the second.
    const std::string bytes = PatternBytes(600 * 1024 + 17);
    for (auto& [name, s] : BothStorages(bytes, 1000)) {
        SCOPED_TRACE(name);
        ComPtr<IStream> p = StreamFace(s.Get());
        ScriptedStream target("", ULONG_MAX, S_OK);
        ULARGE_INTEGER cb = {}, cbRead = {}, cbWritten = {};
        cb.QuadPart = 500 * 1024;
        ASSERT_EQ(S_OK, p->CopyTo(&target, cb,
                                  &cbRead, &cbWritten));
        EXPECT_EQ(cb.QuadPart, cbRead.QuadPart);
        EXPECT_EQ(cb.QuadPart, cbWritten.QuadPart);
        // The strings are compared inside EXPECT_TRUE, so a mismatch does not print half a
        // megabyte of bytes.
        EXPECT_TRUE(target.Bytes() == bytes.substr(1000, 500 * 1024));
        EXPECT_GE(target.Calls(), 2) << "more than one chunk";
        EXPECT_EQ(1000 + 500 * 1024, PositionOf(s.Get()));
        // The rest, with counts left out; a count beyond the end copies to the end.
        cb.QuadPart = ~0ULL;
        ASSERT_EQ(S_OK, p->CopyTo(&target, cb,
                                  nullptr, nullptr));
        // The target appends, so after the second call it holds both copies: everything from
        // offset 1000 to the end, with no gap or repeat where they meet.
        EXPECT_TRUE(target.Bytes() == bytes.substr(1000));
        EXPECT_EQ(static_cast<LONG>(bytes.size()), PositionOf(s.Get()));
        // At the end nothing is copied.
        ASSERT_EQ(S_OK, p->CopyTo(&target, cb,
                                  &cbRead, &cbWritten));
        // Both counts still held 512000 from the first copy, so zero here shows that they were set
        // even though nothing was copied.
        EXPECT_EQ(0u, cbRead.QuadPart);
        EXPECT_EQ(0u, cbWritten.QuadPart);
        EXPECT_EQ(1u, target.RefCount()) << "no reference kept on the target";
    }
}

TEST_F(IStreamFaceTest, ATargetThatFailsStopsTheCopyWithItsCodeAndTheCountsSoFar)
{
    const std::string bytes = PatternBytes(700 * 1024);
    for (auto& [name, s] : BothStorages(bytes, 0)) {
        SCOPED_TRACE(name);
        ComPtr<IStream> p = StreamFace(s.Get());
        // The budget of 300 KiB is less than the 700 KiB of the source. The target takes its last
        // piece in part or whole and refuses the one after it.
        ScriptedStream target("", 300 * 1024, STG_E_MEDIUMFULL);
        ULARGE_INTEGER cb = {}, cbRead = {}, cbWritten = {};
        cb.QuadPart = ~0ULL;
        EXPECT_EQ(STG_E_MEDIUMFULL,
                  p->CopyTo(&target, cb, &cbRead,
                            &cbWritten));
        EXPECT_EQ(300u * 1024, cbWritten.QuadPart);
        // A piece is read from the source before it is offered to the target, so the count read
        // can be ahead of the count written by what the target did not take. Those bytes are not
        // given back: Position stays behind them.
        EXPECT_GE(cbRead.QuadPart, cbWritten.QuadPart);
        EXPECT_EQ(static_cast<LONG>(cbRead.QuadPart), PositionOf(s.Get())) << "Position moves by what was read";
        EXPECT_TRUE(target.Bytes() == bytes.substr(0, 300 * 1024));
        EXPECT_EQ(bytes, DataOf(s.Get())) << "the source is unchanged";
    }
}

// A target that calls back into the source while it takes a piece: the source grows (its buffer
// moves) and its Position is moved back; every piece the target takes holds the source's bytes
// as they were read, and the copy goes on from wherever Position then stands.
TEST_F(IStreamFaceTest, ATargetThatCallsBackIntoTheSourceNeverSeesBytesThatMovedAway)
{
    const std::string bytes = PatternBytes(600 * 1024, 3);
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<IStream> p = StreamFace(s.Get());
    WriteAll(p.Get(), bytes);
    SeekTo(p.Get(), 0);

    class CallingBack final : public StreamStub {
    public:
        explicit CallingBack(IStream* pSource) : m_pSource(pSource) {}
        STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
        {
            // The piece is taken before the source is disturbed, so it can be compared later with
            // what the source held at the time of the read.
            m_received.append(static_cast<const char*>(pv), cb);
            *pcbWritten = cb;
            // Only the first piece calls back. Later ones just collect, which keeps the expected
            // result simple: one piece, then a fresh run from the start.
            if (++m_cWrites == 1) {
                // The source grows by 2 MiB at its end (its buffer is reallocated) and is sent
                // back to the start.
                const ULONGLONG llAt = SeekPointerOf(m_pSource);
                LARGE_INTEGER end = {};
                m_pSource->Seek(end, STREAM_SEEK_END, nullptr);
                const std::string more(2 * 1024 * 1024, 'm');
                WriteAll(m_pSource, more);
                SeekTo(m_pSource, 0);
                m_llFirstPieceEnd = llAt;
            }
            return S_OK;
        }

        // A plain pointer without a reference is enough, because p is declared before the target
        // and outlives it.
        IStream* m_pSource;
        std::string m_received;
        int m_cWrites = 0;
        ULONGLONG m_llFirstPieceEnd = 0;
    } target(p.Get());

    ULARGE_INTEGER cb = {}, cbRead = {}, cbWritten = {};
    cb.QuadPart = bytes.size();
    ASSERT_EQ(S_OK, p->CopyTo(&target, cb, &cbRead, &cbWritten));
    EXPECT_EQ(bytes.size(), cbRead.QuadPart) << "the count asked bounds the copy";
    EXPECT_EQ(cbRead.QuadPart, cbWritten.QuadPart);
    // With a single write the whole copy would be over before the source was sent back, and the
    // checks below would prove nothing.
    ASSERT_GT(target.m_cWrites, 1);
    // The first piece, then the source read again from the start.
    const std::string current = AllBytesOf(p.Get());
    const size_t cbFirst = static_cast<size_t>(target.m_llFirstPieceEnd);
    EXPECT_TRUE(target.m_received.substr(0, cbFirst) == bytes.substr(0, cbFirst));
    // The total stays at 600 KiB, so what follows a first piece of cbFirst bytes is the source's
    // first 600 KiB minus cbFirst bytes, read again from offset 0.
    EXPECT_TRUE(target.m_received.substr(cbFirst) == current.substr(0, target.m_received.size() - cbFirst));
    EXPECT_EQ(bytes.size() + 2 * 1024 * 1024, current.size());
}

TEST_F(IStreamFaceTest, CopyToItselfOrToNothingIsRefusedAndChangesNothing)
{
    for (auto& [name, s] : BothStorages("0123456789", 3)) {
        SCOPED_TRACE(name);
        ComPtr<IStream> p = StreamFace(s.Get());
        ULARGE_INTEGER cb = {}, cbRead = {}, cbWritten = {};
        cb.QuadPart = 4;
        // The counts start at 99 so that zeros afterwards show that the refused copy wrote to
        // them.
        cbRead.QuadPart = cbWritten.QuadPart = 99;
        EXPECT_EQ(STG_E_INVALIDFUNCTION, p->CopyTo(p.Get(), cb, &cbRead, &cbWritten));
        EXPECT_EQ(0u, cbRead.QuadPart);
        EXPECT_EQ(0u, cbWritten.QuadPart);
        EXPECT_EQ(STG_E_INVALIDPOINTER, p->CopyTo(nullptr, cb, &cbRead, &cbWritten));
        EXPECT_EQ("0123456789", DataOf(s.Get()));
        EXPECT_EQ(3, PositionOf(s.Get()));
    }
}

// Write with a stream as its value: from the source's position, to its end or Count bytes.
TEST_F(IStreamFaceTest, WriteTakesAStreamFromItsPositionToItsEndOrForCount)
{
    for (auto& [name, s] : BothStorages("head:", 5)) {
        SCOPED_TRACE(name);
        ComPtr<IQuonStream> source = NewStream();
        WriteBytes(source.Get(), "0123456789");
        ASSERT_EQ(S_OK, source->put_Position(2));

        VARIANT value = BorrowedObject(source.Get(), VT_DISPATCH);  // as a script passes an object
        LONG cb = -1;
        // The source stands at 2 and the target at 5, the end of "head:", so a count of 3 appends
        // "234" and leaves the source at 5.
        ASSERT_EQ(S_OK, s->Write(value, 3, &cb));
        EXPECT_EQ(3, cb);
        EXPECT_EQ(5, PositionOf(source.Get())) << "the source moves by what was read";
        EXPECT_EQ("head:234", DataOf(s.Get()));

        // Count 0: until the source's end; as VT_UNKNOWN and through a script variable.
        VARIANT unknown = BorrowedObject(StreamFace(source.Get()).Get());
        VARIANT byRef;
        // The reference points at the local variable unknown, which therefore has to stay in place
        // until the Write below has returned.
        SetReference(&byRef, &unknown);
        ASSERT_EQ(S_OK, s->Write(byRef, 0, &cb));
        // The source went on from 5, so "56789" follows. The target's Position is then 5 + 3 + 5 =
        // 13.
        EXPECT_EQ(5, cb);
        EXPECT_EQ("head:23456789", DataOf(s.Get()));
        EXPECT_EQ(13, PositionOf(s.Get()));
        // At its end the source gives nothing.
        ASSERT_EQ(S_OK, s->Write(value, 0, &cb));
        EXPECT_EQ(0, cb);

        // A platform stream, from inside the data.
        ComPtr<IStream> platform = NewPlatformMemoryStream();
        WriteAll(platform.Get(), "platform");
        SeekTo(platform.Get(), 4);
        unknown = BorrowedObject(platform.Get());
        // From Position 1 the four bytes "form" replace "ead:", so "head:23456789" becomes
        // "hform23456789" with its length unchanged and Position at 5.
        ASSERT_EQ(S_OK, s->put_Position(1));
        ASSERT_EQ(S_OK, s->Write(unknown, 0, &cb));
        EXPECT_EQ(4, cb);
        EXPECT_EQ("hform23456789", DataOf(s.Get()));
        EXPECT_EQ(5, PositionOf(s.Get()));
        EXPECT_EQ(8u, SeekPointerOf(platform.Get()));
    }
}

TEST_F(IStreamFaceTest, WriteOfAStreamIntoItselfOrOfAnObjectThatIsNoStreamIsRefused)
{
    for (auto& [name, s] : BothStorages("0123456789", 4)) {
        SCOPED_TRACE(name);
        // The stream is passed once by its dual face and once by its IStream face, so a check for
        // self-copy that compared only one interface pointer would miss the other.
        for (IUnknown* pSelf : {static_cast<IUnknown*>(s.Get()), static_cast<IUnknown*>(StreamFace(s.Get()).Get())}) {
            LONG cb = -1;
            EXPECT_EQ(kBadArgument, s->Write(BorrowedObject(pSelf), 0, &cb));
            EXPECT_EQ(static_cast<DWORD>(StreamErrBadArgument), TakeThreadError().helpContext);
            EXPECT_EQ("0123456789", DataOf(s.Get()));
            EXPECT_EQ(4, PositionOf(s.Get()));
        }
        // Objects that answer neither stream interface, and null objects.
        IDispatch* pStub = NewStubObject();
        LONG cb = -1;
        EXPECT_EQ(kBadArgument, s->Write(BorrowedObject(pStub, VT_DISPATCH), 0, &cb));
        // The stub comes with a reference that belongs to this test. The borrowed value does not
        // release it, so it is given back by hand once the call is over.
        pStub->Release();
        EXPECT_EQ(kBadArgument, s->Write(BorrowedObject(nullptr, VT_DISPATCH), 0, &cb));
        EXPECT_EQ(kBadArgument, s->Write(BorrowedObject(nullptr), 0, &cb));
        EXPECT_EQ("0123456789", DataOf(s.Get()));
        EXPECT_EQ(4, PositionOf(s.Get()));
        // The refused calls leave an error object on the thread; clearing it keeps it out of the
        // next round and the next test.
        SetErrorInfo(0, nullptr);
    }
}

TEST_F(IStreamFaceTest, ASourceThatFailsStopsWriteWithItsCodeAfterTheBytesItGave)
{
    for (auto& [name, s] : BothStorages("", 0)) {
        SCOPED_TRACE(name);
        const std::string bytes = PatternBytes(400 * 1024);
        ScriptedStream source(bytes, 300 * 1024, STG_E_READFAULT);
        LONG cb = -1;
        EXPECT_EQ(STG_E_READFAULT, s->Write(BorrowedObject(&source), 0, &cb));
        // The count is filled in although the call fails, so a caller can tell how much of the
        // source arrived before the error.
        EXPECT_EQ(300 * 1024, cb);
        EXPECT_TRUE(DataOf(s.Get()) == bytes.substr(0, 300 * 1024)) << "what was copied stays";
        EXPECT_EQ(300 * 1024, PositionOf(s.Get()));
        // The source is a stack object: a reference kept by the stream would point to dead memory
        // after this round.
        EXPECT_EQ(1u, source.RefCount());
        SetErrorInfo(0, nullptr);
    }
}

// A source that fails is described by its own error object when it leaves one, and otherwise by
// one of the stream's with the system's text for the code: never by an error object left on the
// thread by an earlier call (here a refused Write), whose number would disagree with the code.
TEST_F(IStreamFaceTest, ASourceThatFailsIsDescribedByItsOwnErrorObjectOrTheStreams)
{
    // The error source expected below is the stream's ProgID, so it is registered before the first
    // failure is raised.
    RegisterStreamProgId();
    struct Case {
        const char* pszWhat;
        HRESULT hrFailure;
        const wchar_t* pwszOwnDescription;
    };
    const Case cases[] = {
        {"a code the system describes, no error object", E_FAIL, nullptr},
        {"a storage code, no error object", STG_E_READFAULT, nullptr},
        {"an error object of the source's own", STG_E_READFAULT, L"the source's own words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ComPtr<IQuonStream> s = NewStream();
        VARIANT empty;
        VariantInit(&empty);
        LONG cb = -1;
        ASSERT_EQ(kBadArgument, s->Write(empty, 0, &cb));  // its error object stays on the thread
        // Four of the six bytes are given before the failure, so the failing call is a later read
        // and not the first one, and the count must still come back as 4.
        ScriptedStream source("abcdef", 4, c.hrFailure);
        if (c.pwszOwnDescription != nullptr) source.DescribeFailuresAs(c.pwszOwnDescription);
        EXPECT_EQ(c.hrFailure, s->Write(BorrowedObject(&source), 0, &cb));
        EXPECT_EQ(4, cb);
        const ErrorObject error = TakeThreadError();
        ASSERT_EQ(S_OK, error.hrGet);
        // Finding the earlier refusal's number here would mean that its old error object was taken
        // for the source's.
        EXPECT_NE(static_cast<DWORD>(StreamErrBadArgument), error.helpContext);
        if (c.pwszOwnDescription != nullptr) {
            EXPECT_EQ(L"Scripted.Stream", error.source);
            EXPECT_EQ(c.pwszOwnDescription, error.description);
            continue;
        }
        wchar_t wszSystem[512] = {};
        // No insert arguments are passed, so inserts in the message must be ignored. The system
        // ends its texts with a line break, which the loop below strips before the comparison.
        const DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, static_cast<DWORD>(c.hrFailure), 0, wszSystem, 512, nullptr);
        std::wstring expected(wszSystem, cch);
        while (!expected.empty() && (expected.back() == L'\n' || expected.back() == L'\r')) expected.pop_back();
        EXPECT_EQ(L"Quon.QuonStream.1", error.source);
        EXPECT_EQ(expected, error.description);
        EXPECT_EQ(0u, error.helpContext);
        EXPECT_EQ(L"", error.helpFile);
    }
}

// A file shortened behind the stream leaves Position past its end: the stream still tells where
// it stands, refuses to stay there for any other seek, and reads nothing there.
TEST_F(IStreamFaceTest, AFileShortenedBehindTheStreamStillTellsItsPosition)
{
    const std::string path = ScratchPath("shortened.bin");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    WriteBytes(s.Get(), "0123456789");
    ComPtr<IStream> p = StreamFace(s.Get());
    // The file is rewritten by its path with only four bytes while the stream still stands at 10.
    MakeFile("shortened.bin", "0123");
    EXPECT_EQ(10u, SeekPointerOf(p.Get()));
    LARGE_INTEGER move = {};
    ULARGE_INTEGER at = {};
    move.QuadPart = 1;
    // One step on from 10 would be 11, past the end at 4. The refused seek still reports the
    // unchanged 10 through its last argument.
    EXPECT_EQ(STG_E_INVALIDFUNCTION, p->Seek(move, STREAM_SEEK_CUR, &at));
    EXPECT_EQ(10u, at.QuadPart);
    EXPECT_EQ("", ReadUpTo(p.Get(), 4));
    move.QuadPart = -2;
    // The end is taken from the file as it is now: 4 - 2 = 2, which brings Position back inside
    // and leaves "23" to read.
    EXPECT_EQ(S_OK, p->Seek(move, STREAM_SEEK_END, &at));
    EXPECT_EQ(2u, at.QuadPart);
    EXPECT_EQ("23", ReadUpTo(p.Get(), 4));
}

TEST_F(IStreamFaceTest, HostileArgumentsAreRefusedWithoutAChange)
{
    for (auto& [name, s] : BothStorages("0123456789", 6)) {
        SCOPED_TRACE(name);
        ComPtr<IStream> p = StreamFace(s.Get());
        ULONG cb = 99;
        EXPECT_EQ(STG_E_INVALIDPOINTER, p->Read(nullptr, 1, &cb));
        EXPECT_EQ(0u, cb);
        cb = 99;
        // The null pointer has to be found before the size is judged, because this count with a
        // real buffer gives STG_E_MEDIUMFULL, as shown below.
        EXPECT_EQ(STG_E_INVALIDPOINTER, p->Write(nullptr, ULONG_MAX, &cb));
        EXPECT_EQ(0u, cb);
        // A count that would pass the largest size is refused whole, before a byte is read.
        char b[4] = {};
        cb = 99;
        // The buffer holds four bytes, so a Write that began to copy before checking the total
        // would read far beyond it.
        EXPECT_EQ(STG_E_MEDIUMFULL, p->Write(b, ULONG_MAX, &cb));
        EXPECT_EQ(0u, cb);
        // The count alone would just fit, but Position is 6 and 6 + LONG_MAX passes the limit, so
        // the sum has to be checked and not the count.
        EXPECT_EQ(STG_E_MEDIUMFULL, p->Write(b, static_cast<ULONG>(LONG_MAX), &cb));
        // Every origin with extreme offsets.
        for (DWORD dwOrigin : {0u, 1u, 2u, 3u, 0x80000000u}) {
            // With 10 bytes and Position 6, -11 is before the start even from the end, and 11 is
            // past the end even from the start. Several others catch a cut to 32 bits: 1LL << 32
            // would become 0 and ULONG_MAX would become -1, both valid moves from 6.
            for (LONGLONG llMove : {LLONG_MIN, LLONG_MIN + 1, -static_cast<LONGLONG>(LONG_MAX) - 1, -11LL,
                                    11LL, static_cast<LONGLONG>(LONG_MAX), static_cast<LONGLONG>(ULONG_MAX),
                                    1LL << 32, LLONG_MAX}) {
                LARGE_INTEGER move = {};
                move.QuadPart = llMove;
                ULARGE_INTEGER at = {};
                EXPECT_EQ(STG_E_INVALIDFUNCTION, p->Seek(move, dwOrigin, &at)) << dwOrigin << " " << llMove;
                EXPECT_EQ(6u, at.QuadPart);
                EXPECT_EQ(STG_E_INVALIDFUNCTION, p->Seek(move, dwOrigin, nullptr));
            }
        }
        ULARGE_INTEGER size = {};
        // The first value is one above the largest size. 1ULL << 32 would become 0 if cut to 32
        // bits and would empty the stream instead of being refused.
        for (ULONGLONG cbSize : {static_cast<ULONGLONG>(LONG_MAX) + 1, 1ULL << 32, ~0ULL}) {
            size.QuadPart = cbSize;
            EXPECT_EQ(STG_E_INVALIDFUNCTION, p->SetSize(size));
        }
        EXPECT_EQ(STG_E_INVALIDPOINTER, p->Clone(nullptr));
        ULARGE_INTEGER offset = {};
        size.QuadPart = ~0ULL;
        EXPECT_EQ(STG_E_INVALIDFUNCTION, p->LockRegion(offset, size, LOCK_EXCLUSIVE));
        EXPECT_EQ(STG_E_INVALIDFUNCTION, p->UnlockRegion(offset, size, 0xFFFFFFFF));
        // Commit accepts any flags, unlike Stat, which refuses a flag it does not know.
        EXPECT_EQ(S_OK, p->Commit(0xFFFFFFFF));
        EXPECT_EQ("0123456789", DataOf(s.Get()));
        EXPECT_EQ(6, PositionOf(s.Get()));
    }
}

// A bound file deleted or held by another program between calls: every IStream call says what
// failed and changes nothing, and works again once the file is back or free.
TEST_F(IStreamFaceTest, ABoundFileDeletedOrHeldBetweenCallsFailsEachCallCleanly)
{
    const std::string path = ScratchPath("faults.bin");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    WriteBytes(s.Get(), "0123456789");
    ASSERT_EQ(S_OK, s->put_Position(4));
    ComPtr<IStream> p = StreamFace(s.Get());

    // Runs the same calls for each fault and expects the stream at Position 4 when it starts. No
    // call in it moves Position, so 4 is also what it leaves behind.
    auto every = [&p](HRESULT hrExpected) {
        char b[8];
        ULONG cb = 99;
        EXPECT_EQ(hrExpected, p->Read(b, 3, &cb));
        EXPECT_EQ(0u, cb);
        EXPECT_EQ(hrExpected, p->Write("xy", 2, &cb));
        LARGE_INTEGER move = {};
        ULARGE_INTEGER at = {};
        // A seek from the end needs the file's size and so fails with the file's fault, but it
        // still reports the old position.
        EXPECT_EQ(hrExpected, p->Seek(move, STREAM_SEEK_END, &at));
        EXPECT_EQ(4u, at.QuadPart);
        // Where the stream stands is known without the file.
        EXPECT_EQ(S_OK, p->Seek(move, STREAM_SEEK_CUR, &at));
        EXPECT_EQ(4u, at.QuadPart);
        ULARGE_INTEGER size = {};
        size.QuadPart = 2;
        EXPECT_EQ(hrExpected, p->SetSize(size));
        STATSTG stat = {};
        EXPECT_EQ(hrExpected, p->Stat(&stat, STATFLAG_DEFAULT));
        // The caller has nothing to free after a failed Stat.
        EXPECT_EQ(nullptr, stat.pwcsName);
        ComPtr<IStream> target = NewPlatformMemoryStream();
        ULARGE_INTEGER cbCopy = {};
        cbCopy.QuadPart = 4;
        EXPECT_EQ(hrExpected, p->CopyTo(target.Get(), cbCopy, nullptr, nullptr));
        EXPECT_EQ(0u, StatSizeOf(target.Get()));
    };

    ASSERT_TRUE(DeleteFileA(path.c_str()));
    every(STG_E_FILENOTFOUND);
    EXPECT_EQ(4, PositionOf(s.Get()));
    MakeFile("faults.bin", "ABCDEFGHIJ");
    // The new file has letters in place of digits, so "EFG" shows that the stream reads the file
    // now at that path, from the Position 4 it kept throughout.
    EXPECT_EQ("EFG", ReadUpTo(p.Get(), 3));

    // The read just above moved Position to 7, and the checks in the lambda count on 4.
    SeekTo(p.Get(), 4);
    {
        // The holder is limited to this block; when it goes out of scope the file is free again
        // for the reads below.
        FileHeldByAnotherProcess holder(path);
        ASSERT_TRUE(holder.IsHolding());
        every(STG_E_SHAREVIOLATION);
        EXPECT_EQ(4, PositionOf(s.Get()));
        // The dual interface agrees, with its own code.
        UniqueVariant text;
        SetText(text.Get(), L"xy");
        LONG cb = -1;
        // The same sharing fault that IStream reports as STG_E_SHAREVIOLATION comes back here as
        // the stream's own file access code.
        EXPECT_EQ(kFileAccess, s->Write(*text.Get(), 0, &cb));
        SetErrorInfo(0, nullptr);
    }
    // Neither the refused writes nor the refused SetSize to 2 touched the file: it still has its
    // ten letters.
    EXPECT_EQ("ABCDEFGHIJ", ReadWholeFile(path));
    EXPECT_EQ("EFG", ReadUpTo(p.Get(), 3));
    EXPECT_EQ(7, PositionOf(s.Get()));
}

}  // namespace
}  // namespace quon::test
