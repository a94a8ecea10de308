// IStream clones: a second seek pointer over the same bytes that keeps the stream (or its outer
// object) alive, answers what the platform's clones answer, leaves the stream's Position where it
// is, reaches a kept-open file through the held handle, and counts as the stream for copies.
#include "istream_support.h"

#include "com/class_factory.h"
#include "shared/test_outer.h"
#include "errors/stream_error.h"
#include "stream/quon_stream.h"
#include "stream_calls.h"

namespace quon::test {
namespace {

// The tests take an IStream face of a QuonStream, clone it through CloneOf and then look at both
// sides: seek pointer and bytes through the clone, Position and data through the stream's own
// interface. The order of releases is part of several tests, since the stream or its face is
// dropped first to show that the clone alone keeps the bytes reachable. CloneOf records a failed
// Clone without ending the test, so it can return an empty pointer.
ComPtr<IStream> CloneOf(IStream* p)
{
    ComPtr<IStream> pClone;
    EXPECT_EQ(S_OK, p->Clone(&pClone));
    return pClone;
}

class StreamCloneTest : public QuonTest {};

TEST_F(StreamCloneTest, AnswersTheStreamInterfacesOnlyWithAnIdentityOfItsOwn)
{
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<IStream> face = StreamFace(s.Get());
    ComPtr<IStream> pClone = CloneOf(face.Get());
    ASSERT_TRUE(pClone);
    ComPtr<ISequentialStream> pSequential;
    EXPECT_EQ(S_OK, pClone.As(&pSequential));
    ComPtr<IUnknown> pIdentity;
    ASSERT_EQ(S_OK, pClone.As(&pIdentity));
    EXPECT_FALSE(IsSameObject(pIdentity.Get(), s.Get()));
    ComPtr<IStream> pBack;
    ASSERT_EQ(S_OK, pIdentity.As(&pBack));
    EXPECT_EQ(pClone.Get(), pBack.Get());
    for (const IID* piid : {&IID_IDispatch, &IID_IQuonStream, &IID_IQuonStream2, &IID_ISupportErrorInfo}) {
        // The out pointer starts as a non-null junk value, so the null check below proves that a
        // refused QueryInterface clears it.
        void* pv = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_NOINTERFACE, pClone->QueryInterface(*piid, &pv));
        EXPECT_EQ(nullptr, pv);
    }
}

TEST_F(StreamCloneTest, KeepsTheStreamAliveAndLeavesItsPositionAlone)
{
    ComPtr<IQuonStream> s = NewStream();
    WriteBytes(s.Get(), "0123456789");
    ASSERT_EQ(S_OK, s->put_Position(3));
    ComPtr<IStream> pClone = CloneOf(StreamFace(s.Get()).Get());
    // The clone starts at the stream's Position, 3. Reading four bytes takes it to 7, and the two
    // bytes written there replace "78", while Position stays at 3.
    EXPECT_EQ(3u, SeekPointerOf(pClone.Get()));
    EXPECT_EQ("3456", ReadUpTo(pClone.Get(), 4));
    WriteAll(pClone.Get(), "ab");
    EXPECT_EQ(3, PositionOf(s.Get()));
    EXPECT_EQ("0123456ab9", DataOf(s.Get()));
    s.Reset();  // the clone holds the stream
    SeekTo(pClone.Get(), 0);
    EXPECT_EQ("0123456ab9", ReadUpTo(pClone.Get(), 100));
    ComPtr<IStream> pCloneOfClone = CloneOf(pClone.Get());
    pClone.Reset();
    // The read of up to 100 bytes stopped at the end of the data, so the second clone starts at
    // 10. With pClone gone it is the last reference the test holds.
    EXPECT_EQ(10u, SeekPointerOf(pCloneOfClone.Get()));
    EXPECT_EQ(10u, StatSizeOf(pCloneOfClone.Get()));
}

TEST_F(StreamCloneTest, CloneOfAnAggregatedStreamKeepsTheOuterObjectAlive)
{
    ComPtr<IClassFactory> pFactory;
    ASSERT_EQ(S_OK, ClassFactory<QuonStream>::Create(IID_PPV_ARGS(&pFactory)));
    TestOuter outer;
    ASSERT_EQ(S_OK, outer.Aggregate(pFactory.Get()));
    {
        ComPtr<IStream> face;
        ASSERT_EQ(S_OK, outer.Inner()->QueryInterface(IID_PPV_ARGS(&face)));
        // The count already includes the reference held through face. The clone adds one, dropping
        // face brings the count back to cBefore, and dropping the clone leaves one less.
        const ULONG cBefore = outer.RefCount();
        ComPtr<IStream> pClone = CloneOf(face.Get());
        EXPECT_EQ(cBefore + 1, outer.RefCount());
        face.Reset();
        WriteAll(pClone.Get(), "through the clone");
        EXPECT_EQ(cBefore, outer.RefCount());
        pClone.Reset();
        EXPECT_EQ(cBefore - 1, outer.RefCount());
    }
}

TEST_F(StreamCloneTest, CloneOfAKeptOpenStreamUsesTheHeldHandle)
{
    const std::string path = ScratchPath("cloned.bin");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    WriteBytes(s.Get(), "bound bytes");
    ComPtr<IQuonStream2> s2;
    ASSERT_EQ(S_OK, s.As(&s2));
    ASSERT_EQ(S_OK, s2->put_KeepOpen(VARIANT_TRUE));
    ComPtr<IStream> pClone = CloneOf(StreamFace(s.Get()).Get());
    // The clone starts at 11, the end of "bound bytes", so without this seek the write would
    // append.
    SeekTo(pClone.Get(), 0);
    WriteAll(pClone.Get(), "BOUND");
    EXPECT_TRUE(StreamObject(s.Get())->HoldsFile());
    EXPECT_FALSE(CanOpenExclusively(path));
    EXPECT_EQ("BOUND bytes", DataOf(s.Get()));
    EXPECT_EQ(11, PositionOf(s.Get()));
    // With KeepOpen off the clone opens the file per call, as the stream does.
    ASSERT_EQ(S_OK, s2->put_KeepOpen(VARIANT_FALSE));
    // The clone's own seek pointer, 5 after writing "BOUND", survives the change of KeepOpen.
    EXPECT_EQ(" bytes", ReadUpTo(pClone.Get(), 100));
    EXPECT_TRUE(CanOpenExclusively(path));
    s.Reset();
    s2.Reset();
    pClone.Reset();
    EXPECT_EQ("BOUND bytes", ReadWholeFile(path));
}

TEST_F(StreamCloneTest, CopiesBetweenAStreamAndItsClonesAreCopiesIntoItself)
{
    ComPtr<IQuonStream> s = NewStream();
    WriteBytes(s.Get(), "abcdef");
    ComPtr<IStream> face = StreamFace(s.Get());
    ComPtr<IStream> pClone = CloneOf(face.Get());
    ComPtr<IStream> pOther = CloneOf(pClone.Get());
    ULARGE_INTEGER cb = {};
    // The largest count asks for all there is. The copies are refused all the same, even between
    // two clones, because both ends share the same bytes.
    cb.QuadPart = ~0ULL;
    EXPECT_EQ(STG_E_INVALIDFUNCTION, face->CopyTo(pClone.Get(), cb, nullptr, nullptr));
    EXPECT_EQ(STG_E_INVALIDFUNCTION, pClone->CopyTo(face.Get(), cb, nullptr, nullptr));
    EXPECT_EQ(STG_E_INVALIDFUNCTION, pClone->CopyTo(pOther.Get(), cb, nullptr, nullptr));
    LONG cbWritten = -1;
    EXPECT_EQ(StreamErrorHResult(StreamErrBadArgument),
              s->Write(BorrowedObject(pClone.Get()), 0, &cbWritten));
    EXPECT_EQ("abcdef", DataOf(s.Get()));
    // Into another stream the copy reads from the clone's seek pointer and moves only it.
    SeekTo(pClone.Get(), 2);
    ComPtr<IStream> pTarget = NewPlatformMemoryStream();
    // Three bytes from 2 are c, d and e, which takes the clone to 5. Position stays at 6, where
    // writing "abcdef" left it.
    cb.QuadPart = 3;
    ULARGE_INTEGER cbRead = {}, cbCopied = {};
    EXPECT_EQ(S_OK, pClone->CopyTo(pTarget.Get(), cb, &cbRead, &cbCopied));
    EXPECT_EQ(3u, cbCopied.QuadPart);
    EXPECT_EQ("cde", AllBytesOf(pTarget.Get()));
    EXPECT_EQ(5u, SeekPointerOf(pClone.Get()));
    EXPECT_EQ(6, PositionOf(s.Get()));
}

TEST_F(StreamCloneTest, StatIsTheStreamsAndSetSizeKeepsPositionWithinTheData)
{
    const std::string path = ScratchPath("stat.bin");
    ComPtr<IStream> face = NewBoundStreamFace(path);
    WriteAll(face.Get(), "0123456789");
    ComPtr<IStream> pClone = CloneOf(face.Get());
    STATSTG mine = {}, theirs = {};
    ASSERT_EQ(S_OK, face->Stat(&mine, STATFLAG_DEFAULT));
    ASSERT_EQ(S_OK, pClone->Stat(&theirs, STATFLAG_DEFAULT));
    EXPECT_EQ(mine.cbSize.QuadPart, theirs.cbSize.QuadPart);
    EXPECT_EQ(mine.grfMode, theirs.grfMode);
    ASSERT_TRUE(mine.pwcsName != nullptr && theirs.pwcsName != nullptr);
    EXPECT_EQ(std::wstring(mine.pwcsName), std::wstring(theirs.pwcsName));
    // With STATFLAG_DEFAULT the caller owns each returned name and has to free it.
    CoTaskMemFree(mine.pwcsName);
    CoTaskMemFree(theirs.pwcsName);
    ULARGE_INTEGER size = {};
    size.QuadPart = 4;
    ASSERT_EQ(S_OK, pClone->SetSize(size));
    // Both seek pointers stood at 10. Cutting the data to 4 through the clone pulls each of them
    // back to the new end.
    EXPECT_EQ(4u, SeekPointerOf(face.Get()));
    EXPECT_EQ(4u, SeekPointerOf(pClone.Get()));
    EXPECT_EQ(STG_E_INVALIDPOINTER, pClone->Clone(nullptr));
}

}  // namespace
}  // namespace quon::test
