// Two streams over one file are one stream for copying: Write of one into the other is refused as
// a stream written into itself is, and IStream's CopyTo between them as a copy into itself, under
// every name of the file. And a copy to a source's end is bounded by what the source held when
// the copy began.
#include "istream_support.h"

#include <climits>

#include "errors/stream_error.h"
#include "stream_calls.h"

namespace quon::test {
namespace {

// Both refusal tests compare Write's result with this code, and also check that the thread's error
// info carries the same StreamErr value as its help context.
const HRESULT kBadArgument = StreamErrorHResult(StreamErrBadArgument);

// A source that grows at its end by cbGrowth bytes on each of its first cGrowths reads, and tells
// its size and position through Stat and Seek unless told not to.
class GrowingSource final : public StreamStub {
public:
    // With fTellsSize false both Seek and Stat fail, so a copier has no way to learn the end
    // beforehand and must read until nothing comes.
    GrowingSource(std::string bytes, size_t cbGrowth, int cGrowths, bool fTellsSize)
        : m_bytes(std::move(bytes)), m_cbGrowth(cbGrowth), m_cGrowths(cGrowths), m_fTellsSize(fTellsSize) {}

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        // m_iRead never passes m_bytes.size(), so the subtraction cannot wrap; at the end n is 0
        // and the read still succeeds.
        const size_t n = cb < m_bytes.size() - m_iRead ? cb : m_bytes.size() - m_iRead;
        CopyMemory(pv, m_bytes.data() + m_iRead, n);
        m_iRead += n;
        *pcbRead = static_cast<ULONG>(n);
        // Growth comes after the bytes are handed over, so only the next read sees it. A read of 0
        // bytes uses up a growth too. As long as growths remain, a read that empties the source
        // leaves more behind it.
        if (m_cGrowths > 0) {
            --m_cGrowths;
            m_bytes.append(m_cbGrowth, 'g');
        }
        return S_OK;
    }
    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override
    {
        // Only the question "where am I" is answered, a move of 0 from the current position; a
        // real move is refused.
        if (!m_fTellsSize || dwOrigin != STREAM_SEEK_CUR || dlibMove.QuadPart != 0) return E_NOTIMPL;
        if (plibNewPosition != nullptr) plibNewPosition->QuadPart = m_iRead;
        return S_OK;
    }
    STDMETHODIMP Stat(STATSTG* pstatstg, DWORD) override
    {
        if (!m_fTellsSize) return E_NOTIMPL;
        // Zeroing leaves pwcsName null whatever the flag asks for, so the caller has no name to
        // free.
        ZeroMemory(pstatstg, sizeof *pstatstg);
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = m_bytes.size();
        return S_OK;
    }

    // Counts the bytes already read as well; what is left to read is this less the read position.
    size_t Size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
    size_t m_iRead = 0;
    size_t m_cbGrowth;
    int m_cGrowths;
    bool m_fTellsSize;
};

// A source that answers every interface asked for with itself, the stream key's identifier too.
class AnsweringEverything final : public StreamStub {
public:
    // The identifier is ignored, so success here proves nothing about the object: the pointer is
    // an IStream even when another interface was asked for, and calling it as that other one would
    // go through the wrong method table.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        // The three bytes are given once, and only to a first read with room for all of them; any
        // later read reports the end with 0 bytes.
        const ULONG n = m_fGiven || cb < 3 ? 0 : 3;
        CopyMemory(pv, "abc", n);
        m_fGiven = true;
        *pcbRead = n;
        return S_OK;
    }

private:
    bool m_fGiven = false;
};

class OneFileTwoStreamsTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        RegisterStreamProgId();
    }

    // EXPECT is used because ASSERT returns from the function without a value, which a function
    // returning a pointer cannot do. The stream comes back even after a failed step.
    ComPtr<IQuonStream> BoundAt(const std::string& name, LONG lPosition)
    {
        ComPtr<IQuonStream> s = NewStream();
        EXPECT_EQ(S_OK, PutName(s.Get(), name));
        EXPECT_EQ(S_OK, s->put_Position(lPosition));
        return s;
    }
};

TEST_F(OneFileTwoStreamsTest, EveryNameOfOneFileIsOneStreamForCopying)
{
    const std::string path = MakeFile("one.bin", "0123456789");
    const std::string link = ScratchPath("link.bin");
    // A hard link is a second directory entry for the same file, so comparing path text, however
    // normalised, could not match these two names.
    ASSERT_TRUE(CreateHardLinkA(link.c_str(), path.c_str(), nullptr));
    struct Alias {
        const char* pszWhat;
        std::string name;
    };
    const Alias aliases[] = {
        {"the same name", path},
        {"another letter case", ScratchPath("ONE.BIN")},
        {"the long form", "\\\\?\\" + path},
        {"the same path by another way", ScratchPath("x\\..\\one.bin")},
        {"a hard link", link},
    };
    for (const Alias& alias : aliases) {
        SCOPED_TRACE(alias.pszWhat);
        ComPtr<IQuonStream> s1 = BoundAt(path, 10);
        ComPtr<IQuonStream> s2 = BoundAt(alias.name, 0);
        // Count 0 asks for everything up to the source's end. When s1 at position 10 is the source
        // there is nothing left to copy, and the write must be refused all the same.
        for (LONG Count : {4, 0}) {
            SCOPED_TRACE(Count);
            for (auto [pInto, pFrom] : {std::pair(s1.Get(), s2.Get()), std::pair(s2.Get(), s1.Get())}) {
                // Starts at -1 so that the 0 expected below shows the failing call did set the
                // count.
                LONG cb = -1;
                EXPECT_EQ(kBadArgument, pInto->Write(BorrowedObject(pFrom, VT_DISPATCH), Count, &cb));
                EXPECT_EQ(static_cast<DWORD>(StreamErrBadArgument), TakeThreadError().helpContext);
                EXPECT_EQ(0, cb);
            }
        }
        ComPtr<IStream> p1 = StreamFace(s1.Get());
        ComPtr<IStream> p2 = StreamFace(s2.Get());
        // ~0 is the largest count, asking for all that the source has.
        for (ULONGLONG cbCopy : {4ULL, ~0ULL}) {
            for (auto [pFrom, pInto] : {std::pair(p2.Get(), p1.Get()), std::pair(p1.Get(), p2.Get())}) {
                ULARGE_INTEGER cb = {}, cbRead = {}, cbWritten = {};
                cb.QuadPart = cbCopy;
                cbRead.QuadPart = cbWritten.QuadPart = 99;
                EXPECT_EQ(STG_E_INVALIDFUNCTION, pFrom->CopyTo(pInto, cb, &cbRead, &cbWritten));
                EXPECT_EQ(0u, cbRead.QuadPart);
                EXPECT_EQ(0u, cbWritten.QuadPart);
            }
        }
        EXPECT_EQ("0123456789", ReadWholeFile(path)) << "nothing changed";
        EXPECT_EQ(10, PositionOf(s1.Get()));
        EXPECT_EQ(0, PositionOf(s2.Get()));
    }
    DeleteFileA(link.c_str());
}

TEST_F(OneFileTwoStreamsTest, TheEightThreeNameOfAFileIsOneStreamWithItsLongName)
{
    const std::string path = MakeFile("a long name of one file.bin", "0123456789");
    char szShort[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameA(path.c_str(), szShort, MAX_PATH), 0u);
    // A volume without short names can give the long path back, which would make this a test of
    // one name twice.
    ASSERT_NE(path, szShort);
    ComPtr<IQuonStream> s1 = BoundAt(path, 10);
    ComPtr<IQuonStream> s2 = BoundAt(szShort, 0);
    LONG cb = -1;
    EXPECT_EQ(kBadArgument, s1->Write(BorrowedObject(s2.Get(), VT_DISPATCH), 0, &cb));
    EXPECT_EQ(static_cast<DWORD>(StreamErrBadArgument), TakeThreadError().helpContext);
    ULARGE_INTEGER cbCopy = {};
    cbCopy.QuadPart = 4;
    EXPECT_EQ(STG_E_INVALIDFUNCTION, StreamFace(s2.Get())->CopyTo(StreamFace(s1.Get()).Get(), cbCopy, nullptr, nullptr));
    EXPECT_EQ("0123456789", ReadWholeFile(path));
}

TEST_F(OneFileTwoStreamsTest, StreamsOverOtherFilesOrInMemoryCopyAsBefore)
{
    MakeFile("a.bin", "0123456789");
    MakeFile("b.bin", "0123456789");
    ComPtr<IQuonStream> a = BoundAt(ScratchPath("a.bin"), 10);
    ComPtr<IQuonStream> b = BoundAt(ScratchPath("b.bin"), 2);
    ComPtr<IQuonStream> m = NewStream();
    WriteBytes(m.Get(), "memory");
    ASSERT_EQ(S_OK, m->put_Position(0));
    LONG cb = -1;
    // From position 2 to the end of b is 8 bytes, "23456789", put after the ten in a.
    ASSERT_EQ(S_OK, a->Write(BorrowedObject(b.Get(), VT_DISPATCH), 0, &cb));
    EXPECT_EQ(8, cb);
    ASSERT_EQ(S_OK, a->Write(BorrowedObject(m.Get(), VT_DISPATCH), 0, &cb));
    EXPECT_EQ(6, cb);
    EXPECT_EQ("012345678923456789memory", ReadWholeFile(ScratchPath("a.bin")));
    ULARGE_INTEGER cbCopy = {};
    cbCopy.QuadPart = ~0ULL;
    ASSERT_EQ(S_OK, a->put_Position(0));
    // Reading m to its end left its position at 6, so the 24 bytes of a land after "memory" and
    // make 30 in all.
    EXPECT_EQ(S_OK, StreamFace(a.Get())->CopyTo(StreamFace(m.Get()).Get(), cbCopy, nullptr, nullptr));
    EXPECT_EQ("memory012345678923456789memory", DataOf(m.Get()));
}

TEST_F(OneFileTwoStreamsTest, AnObjectThatAnswersEveryInterfaceIsNotTakenForAStream)
{
    for (bool fInFile : {false, true}) {
        SCOPED_TRACE(fInFile ? "in a file" : "in memory");
        ComPtr<IQuonStream> s = NewStream();
        if (fInFile) {
            ASSERT_EQ(S_OK, PutName(s.Get(), ScratchPath("answered.bin")));
        }
        // Made anew in each pass, since it gives its bytes only once.
        AnsweringEverything source;
        LONG cb = -1;
        ASSERT_EQ(S_OK, s->Write(BorrowedObject(&source), 0, &cb));
        EXPECT_EQ(3, cb);
        EXPECT_EQ("abc", DataOf(s.Get()));
        ULARGE_INTEGER cbCopy = {};
        cbCopy.QuadPart = 3;
        // Back to the start, so that CopyTo has three bytes to hand to the source; at the end
        // there would be nothing to write into it.
        ASSERT_EQ(S_OK, s->put_Position(0));
        EXPECT_EQ(E_NOTIMPL, StreamFace(s.Get())->CopyTo(&source, cbCopy, nullptr, nullptr))
            << "copied into as the foreign stream it is";
        // Back to the one reference it began with: each one taken through QueryInterface has been
        // released.
        EXPECT_EQ(1u, source.RefCount());
    }
}

TEST_F(OneFileTwoStreamsTest, ACopyToTheSourcesEndStopsAtWhatItHeldWhenItBegan)
{
    // 600 KiB take three reads; the source grows by 1 MiB on each of its first 50.
    const std::string bytes = PatternBytes(600 * 1024);
    // The skip of 1000 shows that the bound is counted from the source's position, not from its
    // start.
    for (LONG lSkip : {0, 1000}) {
        SCOPED_TRACE(lSkip);
        GrowingSource source(bytes, 1024 * 1024, 50, true);
        ULONG cbSkipped = 0;
        std::string skipped(static_cast<size_t>(lSkip), '\0');
        // Even the skip of 0 bytes is a read and grows the source, so it holds 614400 + 1048576 =
        // 1662976 bytes before the copy; after a skip of 1000, 1661976 of them are left.
        ASSERT_EQ(S_OK, source.Read(&skipped[0], static_cast<ULONG>(lSkip), &cbSkipped));
        const size_t cbHeld = source.Size() - cbSkipped;
        ComPtr<IQuonStream> s = NewStream();
        LONG cb = -1;
        ASSERT_EQ(S_OK, s->Write(BorrowedObject(&source), 0, &cb));
        EXPECT_EQ(static_cast<LONG>(cbHeld), cb);
        EXPECT_GT(source.Size(), cbHeld + 1024 * 1024) << "it did grow meanwhile";
        // The expected bytes are the pattern and exactly one growth of 'g', less those skipped.
        // Comparing inside EXPECT_TRUE keeps a failure from printing over a MiB of data.
        EXPECT_TRUE(DataOf(s.Get()) == (bytes + std::string(cbHeld - bytes.size() + cbSkipped, 'g')).substr(cbSkipped));
    }
    // A source that tells no size is copied until it has no more.
    GrowingSource untold(bytes, 1024, 5, false);
    ComPtr<IQuonStream> s = NewStream();
    LONG cb = -1;
    ASSERT_EQ(S_OK, s->Write(BorrowedObject(&untold), 0, &cb));
    // All five growths are copied, 614400 + 5120 = 619520 bytes, because the first empty read
    // comes only after the growths have run out.
    EXPECT_EQ(static_cast<LONG>(bytes.size() + 5 * 1024), cb);
}

}  // namespace
}  // namespace quon::test
