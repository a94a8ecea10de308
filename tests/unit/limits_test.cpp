// Positions, counts and sizes at the edges of the signed 32-bit range: 0, -1, 2^31-1 and -2^31,
// a write that would take the stream past 2 GiB, and files of 2 GiB and more (sparse, so that
// they take no room on disk).
#include <windows.h>
#include <winioctl.h>

#include <climits>
#include <cstring>

#include "byte_values.h"
#include "errors/stream_error.h"
#include "istream_support.h"
#include "stream_calls.h"
#include "test_support.h"

namespace quon::test {
namespace {

const HRESULT kBadArgument = StreamErrorHResult(StreamErrBadArgument);
const LONG kEdges[] = {0, -1, 1, LONG_MAX, LONG_MIN, LONG_MAX - 1, LONG_MIN + 1};

class LimitsTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        RegisterStreamProgId();
    }

    // A stream holding "0123456789", in memory or bound to a file.
    ComPtr<IQuonStream> TenBytes(bool fInFile)
    {
        ComPtr<IQuonStream> s = NewStream();
        if (fInFile) {
            EXPECT_EQ(S_OK, PutName(s.Get(), MakeFile("ten.bin", "0123456789")));
        } else {
            WriteBytes(s.Get(), "0123456789");
        }
        return s;
    }

    // A sparse file of cb bytes, all zero; an empty path when the file system cannot hold it.
    std::string MakeSparseFile(const char* pszName, LONGLONG cb)
    {
        const std::string path = ScratchPath(pszName);
        UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return std::string();
        DWORD cbReturned = 0;
        DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &cbReturned, nullptr);
        LARGE_INTEGER end;
        end.QuadPart = cb;
        if (!SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get())) {
            file.Reset();
            DeleteFileA(path.c_str());
            return std::string();
        }
        return path;
    }

    static LONGLONG FileSize(const std::string& path)
    {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
        return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
};

TEST_F(LimitsTest, PositionIsKeptWithinTheDataAtTheEdges)
{
    for (bool fInFile : {false, true}) {
        SCOPED_TRACE(fInFile ? "in a file" : "in memory");
        ComPtr<IQuonStream> s = TenBytes(fInFile);
        for (LONG requested : kEdges) {
            ASSERT_EQ(S_OK, s->put_Position(requested));
            const LONG expected = requested < 0 ? 0 : (requested > 10 ? 10 : requested);
            EXPECT_EQ(expected, PositionOf(s.Get())) << requested;
        }
    }
}

TEST_F(LimitsTest, CountsAtTheEdgesReadWhatTheyMayAndRefuseTheRest)
{
    struct Case {
        LONG count;
        HRESULT hr;
        const char* text;   // ReadString from position 2
        const char* bytes;  // ReadBytes from position 2
        LONG cbHeld;        // Read from position 2 into a held 3-byte array
    };
    // 0 asks for the whole data (what is left after the position is delivered); -1 for the
    // size of what the value held, which a new string or array does not hold; below -1 means
    // nothing; large counts are cut to the data.
    const Case cases[] = {
        {0, S_OK, "23456789", "23456789", 8},
        {-1, S_OK, "", "", 3},
        {1, S_OK, "2", "2", 1},
        {LONG_MAX, S_OK, "23456789", "23456789", 8},
        {LONG_MAX - 1, S_OK, "23456789", "23456789", 8},
        {LONG_MIN, kBadArgument, "", nullptr, -1},
        {LONG_MIN + 1, kBadArgument, "", nullptr, -1},
    };
    for (bool fInFile : {false, true}) {
        SCOPED_TRACE(fInFile ? "in a file" : "in memory");
        ComPtr<IQuonStream> s = TenBytes(fInFile);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.count);
            ASSERT_EQ(S_OK, s->put_Position(2));
            Bstr text;
            EXPECT_EQ(c.hr, s->ReadString(c.count, text.Put()));
            EXPECT_EQ(std::wstring(c.text, c.text + strlen(c.text)), text.Text());

            ASSERT_EQ(S_OK, s->put_Position(2));
            UniqueVariant bytes;
            EXPECT_EQ(c.hr, s->ReadBytes(c.count, bytes.Get()));
            if (c.bytes != nullptr) {
                EXPECT_EQ(c.bytes, ArrayBytes(V_ARRAY(bytes.Get())));
            }

            ASSERT_EQ(S_OK, s->put_Position(2));
            UniqueVariant held;
            SetBytes(held.Get(), "abc");
            LONG cb = -1;
            EXPECT_EQ(c.hr, s->Read(held.Get(), c.count, &cb));
            EXPECT_EQ(c.cbHeld, cb);
            EXPECT_EQ(c.hr == S_OK ? 2 + c.cbHeld : 2, PositionOf(s.Get()));
            EXPECT_EQ("0123456789", DataOf(s.Get()));
        }
    }
}

TEST_F(LimitsTest, WriteCountsAtTheEdges)
{
    // 0 and counts above the value's bytes write all of them; negative counts are refused.
    struct Case {
        LONG count;
        HRESULT hr;
        LONG cbWritten;
    };
    const Case cases[] = {{0, S_OK, 3}, {1, S_OK, 1}, {LONG_MAX, S_OK, 3}, {LONG_MAX - 1, S_OK, 3},
                          {-1, kBadArgument, -1}, {LONG_MIN, kBadArgument, -1}};
    for (bool fInFile : {false, true}) {
        SCOPED_TRACE(fInFile ? "in a file" : "in memory");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.count);
            ComPtr<IQuonStream> s = TenBytes(fInFile);
            ASSERT_EQ(S_OK, s->put_Position(9));
            UniqueVariant value;
            SetBytes(value.Get(), "XYZ");
            LONG cb = -1;
            EXPECT_EQ(c.hr, s->Write(*value.Get(), c.count, &cb));
            EXPECT_EQ(c.cbWritten, cb);
            const std::string expected =
                c.hr == S_OK ? std::string("012345678") + std::string("XYZ").substr(0, c.cbWritten)
                             : "0123456789";
            EXPECT_EQ(expected, DataOf(s.Get()));
            EXPECT_EQ(c.hr == S_OK ? 9 + c.cbWritten : 9, PositionOf(s.Get()));
        }
    }
}

TEST_F(LimitsTest, CollectionPositionsAtTheEdges)
{
    ComPtr<IQuonStream> s = NewStream();
    ComPtr<IQuonStreams> c = NewCollection();
    ASSERT_EQ(S_OK, c->Add(s.Get()));
    ASSERT_EQ(S_OK, c->Add(s.Get()));
    for (LONG index : kEdges) {
        const HRESULT expected = index == 1 ? S_OK : kBadArgument;
        ComPtr<IQuonStream> pItem;
        EXPECT_EQ(expected, c->Item(index, &pItem)) << index;
        EXPECT_EQ(index == 1 ? s.Get() : nullptr, pItem.Get());
    }
    for (LONG index : kEdges) {
        if (index == 1) continue;
        ComPtr<IQuonStream> pItem;
        EXPECT_EQ(kBadArgument, c->Remove(index, &pItem)) << index;
    }
    LONG cMembers = 0;
    EXPECT_EQ(S_OK, c->get_Count(&cMembers));
    EXPECT_EQ(2, cMembers);

    // The enumerator's counts are unsigned: the largest asks for everything and skips to the end.
    ComPtr<IEnumVARIANT> e = NewEnumOf(c.Get());
    ASSERT_TRUE(e);
    VARIANT rg[2];
    VariantInit(&rg[0]);
    VariantInit(&rg[1]);
    ULONG cFetched = 0;
    EXPECT_EQ(S_FALSE, e->Next(ULONG_MAX, rg, &cFetched)) << "only the two left are written";
    EXPECT_EQ(2u, cFetched);
    VariantClear(&rg[0]);
    VariantClear(&rg[1]);
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_FALSE, e->Skip(ULONG_MAX));
    EXPECT_EQ(S_OK, e->Skip(0));
    EXPECT_EQ(S_FALSE, e->Next(1, rg, nullptr));
}

TEST_F(LimitsTest, ArrayClaimingMoreThanTwoGigabytesIsRefusedUnread)
{
    // The descriptor claims 65536 x 65536 bytes over a buffer of 16; the size is refused before
    // any byte is read. The data is the test's own (static), so destroying it frees none.
    BYTE buffer[16] = {};
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAllocDescriptor(2, &psa));
    psa->cbElements = 1;
    psa->fFeatures = FADF_STATIC | FADF_FIXEDSIZE;
    psa->rgsabound[0] = {65536, 0};
    psa->rgsabound[1] = {65536, 0};
    psa->pvData = buffer;
    UniqueVariant value;
    V_VT(value.Get()) = VT_ARRAY | VT_UI1;
    V_ARRAY(value.Get()) = psa;

    ComPtr<IQuonStream> s = NewStream();
    WriteBytes(s.Get(), "abc");
    LONG cb = 77;
    EXPECT_EQ(E_OUTOFMEMORY, s->Write(*value.Get(), 0, &cb));
    EXPECT_EQ(77, cb);
    EXPECT_EQ(0u, psa->cLocks);
    EXPECT_EQ(3, PositionOf(s.Get()));
    EXPECT_EQ("abc", DataOf(s.Get()));
}

TEST_F(LimitsTest, WriteThatWouldPassTwoGigabytesChangesNothing)
{
    const std::string path = MakeSparseFile("edge.bin", LONG_MAX - 2);
    if (path.empty()) GTEST_SKIP() << "the file system cannot hold a sparse file of 2 GiB";
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    EXPECT_EQ(LONG_MAX - 2, SizeOf(s.Get()));
    ASSERT_EQ(S_OK, s->put_Position(LONG_MAX));
    ASSERT_EQ(LONG_MAX - 2, PositionOf(s.Get()));

    UniqueVariant three;
    SetBytes(three.Get(), "xyz");
    LONG cb = 77;
    EXPECT_EQ(E_OUTOFMEMORY, s->Write(*three.Get(), 0, &cb));
    EXPECT_EQ(L"Out of memory", TakeThreadError().description);
    EXPECT_EQ(77, cb);
    EXPECT_EQ(LONG_MAX - 2, PositionOf(s.Get()));
    EXPECT_EQ(LONG_MAX - 2, FileSize(path));

    // Up to the last position that the stream can count, writes go on.
    EXPECT_EQ(2, WriteBytes(s.Get(), "xyz", 2));
    EXPECT_EQ(LONG_MAX, PositionOf(s.Get()));
    EXPECT_EQ(LONG_MAX, SizeOf(s.Get()));
    EXPECT_EQ(E_OUTOFMEMORY, s->Write(*three.Get(), 1, &cb));
    EXPECT_EQ(0, WriteBytes(s.Get(), ""));
    EXPECT_EQ(LONG_MAX, FileSize(path));

    UniqueVariant byte;
    SetByte(byte.Get(), 7);
    EXPECT_EQ(S_OK, s->Read(byte.Get(), 0, &cb));
    EXPECT_EQ(0, cb);
    ASSERT_EQ(S_OK, s->put_Position(LONG_MAX - 3));
    Bstr text;
    EXPECT_EQ(S_OK, s->ReadString(0, text.Put()));
    EXPECT_EQ(std::wstring(L"\0xy", 3), text.Text());
    EXPECT_TRUE(CanOpenExclusively(path));
}

TEST_F(LimitsTest, FilesOfTwoGigabytesAndMoreCountAsTheLargestSize)
{
    // The low 32 bits of such a size would make it negative, or small (4 GiB + 10 would show 10
    // bytes), and an unbinding would then drop the rest. The stream sees the first 2 GiB less one
    // byte and will not take the file into memory.
    for (LONGLONG cbFile : {LONGLONG(LONG_MAX) + 1, 3LL << 30, (4LL << 30) + 10}) {
        SCOPED_TRACE(cbFile);
        const std::string path = MakeSparseFile("large.bin", cbFile);
        if (path.empty()) GTEST_SKIP() << "the file system cannot hold a sparse file of " << cbFile;
        ComPtr<IQuonStream> s = NewStream();
        ASSERT_EQ(S_OK, PutName(s.Get(), path));
        EXPECT_EQ(LONG_MAX, SizeOf(s.Get()));
        ASSERT_EQ(S_OK, s->put_Position(LONG_MAX - 4));
        EXPECT_EQ(LONG_MAX - 4, PositionOf(s.Get()));
        EXPECT_EQ(4, WriteBytes(s.Get(), "tail"));
        ASSERT_EQ(S_OK, s->put_Position(LONG_MIN));
        EXPECT_EQ(0, PositionOf(s.Get()));
        EXPECT_EQ(1, WriteBytes(s.Get(), "h"));

        ASSERT_EQ(S_OK, s->put_Position(LONG_MAX - 5));
        Bstr text;
        EXPECT_EQ(S_OK, s->ReadString(0, text.Put()));
        EXPECT_EQ(std::wstring(L"\0tail", 5), text.Text());
        EXPECT_EQ(cbFile, FileSize(path)) << "the bytes beyond 2 GiB stay";

        Bstr none;
        EXPECT_EQ(E_OUTOFMEMORY, s->put_FileName(none.Get()));
        EXPECT_EQ(L"Out of memory", TakeThreadError().description);
        EXPECT_EQ(LONG_MAX, SizeOf(s.Get())) << "still bound";
        EXPECT_FALSE(UniqueNameOf(s.Get()).empty());
        s.Reset();
        EXPECT_EQ(cbFile, FileSize(path));
        EXPECT_TRUE(CanOpenExclusively(path));
        DeleteFileA(path.c_str());
    }
}

#ifdef _WIN64
// The last 4 KiB below the largest size in memory: the capacity's last step is cut to LONG_MAX,
// so every size up to it can be had. A memory stream of 2 GiB needs the address space of a
// 64-bit process; the rounding itself is tested on both targets (GrowthAddsWholeStepsToTheOldCapacity).
TEST_F(LimitsTest, MemoryTakesEverySizeUpToTheLargest)
{
    constexpr LONG kLastWholeStep = 2147479552;  // LONG_MAX - 4095
    {
        ComPtr<IQuonStream> s = NewStream();
        ComPtr<IStream> p = StreamFace(s.Get());
        ULARGE_INTEGER size = {};
        size.QuadPart = kLastWholeStep - 2;
        ASSERT_EQ(S_OK, p->SetSize(size));
        EXPECT_EQ(kLastWholeStep, StreamObject(s.Get())->BufferCapacity());
        ASSERT_EQ(S_OK, s->put_Position(LONG_MAX));
        // Write of the dual interface across the last whole step.
        EXPECT_EQ(3, WriteBytes(s.Get(), "abc"));
        EXPECT_EQ(kLastWholeStep + 1, SizeOf(s.Get()));
        EXPECT_EQ(LONG_MAX, StreamObject(s.Get())->BufferCapacity());
        // IStream's Write up to the last byte, and not one byte more.
        const std::string rest(static_cast<size_t>(LONG_MAX - SizeOf(s.Get())), 'z');
        ULONG cb = 0;
        EXPECT_EQ(S_OK, p->Write(rest.data(), static_cast<ULONG>(rest.size()), &cb));
        EXPECT_EQ(rest.size(), cb);
        EXPECT_EQ(LONG_MAX, SizeOf(s.Get()));
        EXPECT_EQ(STG_E_MEDIUMFULL, p->Write("!", 1, &cb));
        EXPECT_EQ(0u, cb);
        ASSERT_EQ(S_OK, s->put_Position(kLastWholeStep - 4));
        Bstr text;
        ASSERT_EQ(S_OK, s->ReadString(8, text.Put()));
        EXPECT_EQ(std::wstring(L"\0\0abczz", 7), text.Text().substr(0, 7));
    }
    // SetSize straight to the sizes within the last step, from a new stream's capacity.
    for (LONG cbSize : {kLastWholeStep + 1, LONG_MAX}) {
        SCOPED_TRACE(cbSize);
        ComPtr<IQuonStream> s = NewStream();
        ComPtr<IStream> p = StreamFace(s.Get());
        ULARGE_INTEGER size = {};
        size.QuadPart = static_cast<ULONGLONG>(cbSize);
        ASSERT_EQ(S_OK, p->SetSize(size));
        EXPECT_EQ(cbSize, SizeOf(s.Get()));
        EXPECT_EQ(LONG_MAX, StreamObject(s.Get())->BufferCapacity());
    }
}
#endif

}  // namespace
}  // namespace quon::test
