// The byte members of IQuonStream2: SetEOS, CopyTo, SaveToFile, LoadFromFile, ReadHex, WriteHex,
// ReadBase64 and WriteBase64, in memory and bound, early bound and through IDispatch, and every
// failure with nothing changed.
#include "istream_support.h"

#include <wincrypt.h>

#include <climits>

#include "errors/stream_error.h"
#include "late_bound_test.h"
#include "memory/raii.h"
#include "stream/buffer_growth.h"
#include "stream/whole_file.h"
#include "stream_calls.h"

namespace quon::test {
namespace {

// Tests compare a returned HRESULT with these exact values, so a method that fails with a
// different error code fails the test as well.
const HRESULT kBadArgument = StreamErrorHResult(StreamErrBadArgument);
const HRESULT kFileAccess = StreamErrorHResult(StreamErrFileAccess);

// The query is checked with EXPECT because a gtest ASSERT cannot be used in a function that
// returns a value. After a failed query the result is a null pointer, and a caller that goes
// straight to a method call would dereference it.
ComPtr<IQuonStream2> Stream2(IQuonStream* s)
{
    ComPtr<IQuonStream2> s2;
    EXPECT_EQ(S_OK, s->QueryInterface(IID_PPV_ARGS(&s2)));
    return s2;
}

// What a caller can see of a stream: its bytes, Position and name.
struct Seen {
    std::string data;
    LONG position;
    std::wstring name;
    // Lets EXPECT_EQ compare a snapshot taken before a refused call with one taken after it, so
    // one check covers bytes, Position and name.
    bool operator==(const Seen& o) const { return data == o.data && position == o.position && name == o.name; }
};

// Members of a braced initialiser are evaluated from left to right, so the data is read first,
// then Position, then the name.
Seen SeenOf(IQuonStream* s)
{
    return {DataOf(s), PositionOf(s), FileNameOf(s)};
}

// gtest picks this up when a comparison of two snapshots fails. It prints the byte count in place
// of the bytes, since some streams here hold megabytes. The name is not printed either, so
// snapshots that differ in name alone, or in bytes of equal number, look the same in the message.
std::ostream& operator<<(std::ostream& os, const Seen& seen)
{
    return os << "{" << seen.data.size() << " bytes, position " << seen.position << "}";
}

// The files in a folder, by name.
std::vector<std::wstring> FilesIn(const std::string& folder)
{
    std::vector<std::wstring> names;
    // Each char becomes one wchar_t by value, with no decoding, so the folder path has to be
    // ASCII.
    const std::wstring pattern = std::wstring(folder.begin(), folder.end()) + L"\\*";
    WIN32_FIND_DATAW find = {};
    const HANDLE hFind = FindFirstFileW(pattern.c_str(), &find);
    // A folder that cannot be listed gives an empty list, the same as a folder with nothing in it.
    if (hFind == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = find.cFileName;
        // A listing with the pattern * also returns the folder itself and its parent, which are
        // not files of the test.
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(hFind, &find));
    FindClose(hFind);
    return names;
}

// Fixture for the tests below. Most of them run each case twice through Holding, once in memory
// and once bound to a scratch file, and expect the same results from both.
class ByteMembersTest : public LateBoundTest {
protected:
    // A stream holding bytes at Position lPosition: in memory, or bound to a new file.
    ComPtr<IQuonStream> Holding(const std::string& bytes, LONG lPosition, bool fBound,
                                const char* pszName = "bound.bin")
    {
        ComPtr<IQuonStream> s = NewStream();
        if (fBound) {
            // The result is not checked, since in the first case there is no such file to delete.
            DeleteFileW(Wide(ScratchPath(pszName)).c_str());  // a file of an earlier case goes
            EXPECT_EQ(S_OK, PutName(s.Get(), ScratchPath(pszName)));
        }
        // The stream is bound before it is written, so for a bound stream these bytes go to the
        // file, where tests read them back by path. Position is set last and so is lPosition
        // whatever the write did to it.
        WriteBytes(s.Get(), bytes);
        EXPECT_EQ(S_OK, s->put_Position(lPosition));
        return s;
    }

    // Widens by value without decoding, which is right for ASCII alone. Names with other
    // characters are written as wide literals instead, as in SaveToFileTakesNamesAsFileNameDoes.
    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
};

// --- SetEOS ------------------------------------------------------------------------------------

TEST_F(ByteMembersTest, SetEOSCutsAtPositionAndKeepsPosition)
{
    for (bool fBound : {false, true}) {
        SCOPED_TRACE(fBound ? "bound" : "memory");
        // The start, the middle and the end of ten bytes: a cut at 0 empties the stream, one at 3
        // leaves "012", and one at 10 removes nothing.
        for (LONG lAt : {0L, 3L, 10L}) {
            ComPtr<IQuonStream> s = Holding("0123456789", lAt, fBound);
            EXPECT_EQ(S_OK, Stream2(s.Get())->SetEOS());
            EXPECT_EQ(lAt, PositionOf(s.Get()));
            EXPECT_EQ(std::string("0123456789").substr(0, static_cast<size_t>(lAt)), DataOf(s.Get()));
            if (fBound) {
                // The file is read while the stream is still bound to it, so the cut must have
                // reached the disk by the time SetEOS returns.
                EXPECT_EQ(std::string("0123456789").substr(0, static_cast<size_t>(lAt)),
                          ReadWholeFile(ScratchPath("bound.bin")));
            }
            // Clears the name before the next round, where Holding deletes bound.bin and binds a
            // new stream to it.
            EXPECT_EQ(S_OK, s->put_FileName(nullptr));
        }
    }
}

// Grows the buffer to at least 1 MiB, cuts the data to 10000 bytes and checks that capacity falls
// with it, to no more than one growth step above the data.
TEST_F(ByteMembersTest, SetEOSGivesBackCapacityBeyondTheNextGrowthStep)
{
    ComPtr<IQuonStream> s = NewStream();
    WriteBytes(s.Get(), std::string(1024 * 1024, 'x'));
    QuonStream* const pObject = StreamObject(s.Get());
    // Without this the upper bounds below could hold for a buffer that had never grown, and the
    // test would show nothing.
    ASSERT_LE(1024 * 1024, pObject->BufferCapacity());
    ASSERT_EQ(S_OK, s->put_Position(10000));
    ASSERT_EQ(S_OK, Stream2(s.Get())->SetEOS());
    EXPECT_EQ(10000, SizeOf(s.Get()));
    EXPECT_GE(pObject->BufferCapacity(), 10000);
    EXPECT_LE(pObject->BufferCapacity(), 10000 + kBufferGrowthStep);
    // Committed memory is checked apart from capacity, so lowering the capacity figure while
    // keeping the memory would not pass. The limit is 65536 bytes, against the 1048576 written
    // before the cut.
    EXPECT_LE(pObject->BufferCommitted(), static_cast<size_t>(64 * 1024));
    // The data before the cut is intact and the stream grows again.
    EXPECT_EQ(std::string(10000, 'x'), DataOf(s.Get()));
    // SetEOS left Position at 10000, the new end, so these four bytes are appended and the stream
    // holds 10004.
    WriteBytes(s.Get(), "tail");
    EXPECT_EQ(std::string(10000, 'x') + "tail", DataOf(s.Get()));
}

TEST_F(ByteMembersTest, SetEOSOnAFileHeldElsewhereFailsAndChangesNothing)
{
    ComPtr<IQuonStream> s = Holding("0123456789", 4, true);
    const Seen before = SeenOf(s.Get());
    {
        // Share mode 0 refuses other opens of the file while this handle lives. The open itself
        // would fail if the bound stream kept the file open for reading or writing, so the
        // assertion below also depends on the stream holding no such handle between calls.
        UniqueFile held(CreateFileW(Wide(ScratchPath("bound.bin")).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(kFileAccess, Stream2(s.Get())->SetEOS());
    }
    // Checked after the block has closed the handle, as the file cannot be opened for reading
    // while it is held.
    EXPECT_EQ(before, SeenOf(s.Get()));
    EXPECT_EQ("0123456789", ReadWholeFile(ScratchPath("bound.bin")));
}

// --- CopyTo ------------------------------------------------------------------------------------

TEST_F(ByteMembersTest, CopyToAnotherStreamAdvancesBothPositions)
{
    // The source holds ten bytes with Position at 3, so seven are left. A count of -1 means all of
    // them, and 100 is cut down to 7 without an error.
    const struct {
        LONG lCount;
        LONG lExpected;
    } counts[] = {{-1, 7}, {0, 0}, {4, 4}, {7, 7}, {100, 7}};
    for (bool fFromFile : {false, true}) {
        for (bool fToFile : {false, true}) {
            for (const auto& c : counts) {
                SCOPED_TRACE(testing::Message() << fFromFile << fToFile << " count " << c.lCount);
                ComPtr<IQuonStream> from = Holding("abc0123456", 3, fFromFile, "from.bin");
                ComPtr<IQuonStream> to = Holding("XY", 1, fToFile, "to.bin");
                // A value no case expects, so a call that leaves the count unset is noticed.
                LONG cb = -5;
                ASSERT_EQ(S_OK, Stream2(from.Get())->CopyTo(BorrowedObject(to.Get()), c.lCount, &cb));
                EXPECT_EQ(c.lExpected, cb);
                EXPECT_EQ(3 + c.lExpected, PositionOf(from.Get()));
                EXPECT_EQ(1 + c.lExpected, PositionOf(to.Get()));
                const std::string copied = std::string("0123456").substr(0, static_cast<size_t>(c.lExpected));
                // The destination "XY" is written from Position 1, over the Y. A count of 4 gives
                // "X0123", with the source then at 7 and the destination at 5; a count of 0 leaves
                // "XY".
                const std::string expected = "X" + copied + (c.lExpected == 0 ? "Y" : "");
                EXPECT_EQ(expected, DataOf(to.Get()));
                EXPECT_EQ("abc0123456", DataOf(from.Get()));
                from->put_FileName(nullptr);
                to->put_FileName(nullptr);
            }
        }
    }
}

TEST_F(ByteMembersTest, CopyToThePlatformsStreams)
{
    const std::string bytes = PatternBytes(600 * 1024);  // more than one piece of a copy
    for (bool fBound : {false, true}) {
        SCOPED_TRACE(fBound ? "bound" : "memory");
        ComPtr<IQuonStream> s = Holding(bytes, 5, fBound);
        ComPtr<IStream> memory = NewPlatformMemoryStream();
        // Leaves the seek pointer at 4, so the copy has to start there and not at the beginning.
        // With 614400 bytes and Position 5, 614395 are copied and the pointer ends at 614399.
        WriteAll(memory.Get(), "head");
        LONG cb = 0;
        ASSERT_EQ(S_OK, Stream2(s.Get())->CopyTo(BorrowedObject(memory.Get()), -1, &cb));
        EXPECT_EQ(static_cast<LONG>(bytes.size() - 5), cb);
        EXPECT_EQ("head" + bytes.substr(5), AllBytesOf(memory.Get()));
        EXPECT_EQ(4 + bytes.size() - 5, SeekPointerOf(memory.Get()));

        ComPtr<IStream> file = NewPlatformFileStream(ScratchPath("platform.bin"));
        ASSERT_EQ(S_OK, s->put_Position(0));
        ASSERT_EQ(S_OK, Stream2(s.Get())->CopyTo(BorrowedObject(file.Get()), 1000, &cb));
        EXPECT_EQ(1000, cb);
        EXPECT_EQ(1000, PositionOf(s.Get()));
        // The platform's stream is released before its file is read back, so that ReadWholeFile
        // does not meet a handle that is still open.
        file.Reset();
        EXPECT_EQ(bytes.substr(0, 1000), ReadWholeFile(ScratchPath("platform.bin")));
        s->put_FileName(nullptr);
    }
}

// A destination that takes up to cbTake bytes in all, then answers hrAfter (S_OK: it takes no
// more, a short write), with an error object of its own when told to.
class LimitedDestination final : public StreamStub {
public:
    // With hrAfter S_OK the destination reports success for a write it took only in part, and
    // fErrorObject has no effect, because Write returns before it looks at the flag.
    LimitedDestination(size_t cbTake, HRESULT hrAfter, bool fErrorObject)
        : m_cbTake(cbTake), m_hrAfter(hrAfter), m_fErrorObject(fErrorObject) {}
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        // n is at most cbRoom, so m_bytes never grows past m_cbTake and this unsigned subtraction
        // cannot wrap.
        const size_t cbRoom = m_cbTake - m_bytes.size();
        const size_t n = cb < cbRoom ? cb : cbRoom;
        m_bytes.append(static_cast<const char*>(pv), n);
        // The count is set before a failure is returned, so a failing write still tells how many
        // bytes were taken. The pointer may be null, as IStream allows.
        if (pcbWritten != nullptr) *pcbWritten = static_cast<ULONG>(n);
        if (n == cb || m_hrAfter == S_OK) return S_OK;
        // Puts a described error object on the thread, as a COM method does before it returns a
        // failure. The test then looks for this description after CopyTo has returned.
        if (m_fErrorObject) {
            ComPtr<ICreateErrorInfo> pCreate;
            ComPtr<IErrorInfo> pInfo;
            CreateErrorInfo(&pCreate);
            pCreate->SetDescription(const_cast<LPOLESTR>(L"destination's own"));
            pCreate.As(&pInfo);
            SetErrorInfo(0, pInfo.Get());
        }
        return m_hrAfter;
    }
    // Public so that a test can compare the bytes that arrived with those it meant to send.
    std::string m_bytes;

private:
    size_t m_cbTake;
    HRESULT m_hrAfter;
    bool m_fErrorObject;
};

// From Position 2 there are 307198 bytes to copy, more than any cbTake here, so the destination
// falls short in every case. Where it reports success for a short write, CopyTo has to raise
// STG_E_MEDIUMFULL itself.
TEST_F(ByteMembersTest, CopyToAFailingOrShortWritingDestinationCountsWhatArrived)
{
    const std::string bytes = PatternBytes(300 * 1024);
    const struct {
        const char* pszName;
        HRESULT hrAfter;
        bool fErrorObject;
        HRESULT hrRaised;
        const wchar_t* pszDescription;  // null: any
    } cases[] = {
        {"short write", S_OK, false, STG_E_MEDIUMFULL, nullptr},
        {"failure", STG_E_WRITEFAULT, false, STG_E_WRITEFAULT, nullptr},
        {"failure with its own error object", E_FAIL, true, E_FAIL, L"destination's own"},
    };
    for (bool fBound : {false, true}) {
        for (const auto& c : cases) {
            // Nothing taken, a stop early in the data, and a stop at 262151 bytes, which is 7 past
            // 256 KiB.
            for (size_t cbTake : {size_t(0), size_t(1000), size_t(262144 + 7)}) {
                SCOPED_TRACE(testing::Message() << c.pszName << " bound " << fBound << " take " << cbTake);
                ComPtr<IQuonStream> s = Holding(bytes, 2, fBound);
                LimitedDestination destination(cbTake, c.hrAfter, c.fErrorObject);
                // An error object left from before does not describe the failure.
                LONG cbStale = 0;
                // This call is meant to fail, and its result is ignored. It is there to leave an
                // error object on the thread before the call under test.
                Stream2(s.Get())->CopyTo(BorrowedObject(nullptr), -1, &cbStale);
                LONG cb = -1;
                EXPECT_EQ(c.hrRaised, Stream2(s.Get())->CopyTo(BorrowedObject(&destination), -1, &cb));
                const ErrorObject error = TakeThreadError();
                EXPECT_EQ(S_OK, error.hrGet);
                if (c.pszDescription != nullptr) {
                    EXPECT_EQ(c.pszDescription, error.description);
                } else {
                    // The destination set no error object in these cases, so its text must not
                    // turn up, not even from an earlier round.
                    EXPECT_NE(L"destination's own", error.description);
                }
                EXPECT_EQ(bytes.substr(2, cbTake), destination.m_bytes);
                // Position moves by what the destination took and not by what was offered: with
                // cbTake 1000 it goes from 2 to 1002, even though the call failed.
                EXPECT_EQ(static_cast<LONG>(2 + cbTake), PositionOf(s.Get()));
                EXPECT_EQ(bytes, DataOf(s.Get()));
                // The destination lives on the stack, so a reference kept past the call would
                // point to an object that is gone.
                EXPECT_EQ(1u, destination.RefCount());
                s->put_FileName(nullptr);
            }
        }
    }
}

TEST_F(ByteMembersTest, CopyToItselfOrOverTheSameFileOrBadArgumentsChangesNothing)
{
    ComPtr<IQuonStream> s = Holding("0123456789", 2, true, "same.bin");
    ComPtr<IQuonStream> alias = NewStream();
    // Windows file names ignore case, so SAME.BIN is the file the first stream is bound to, and a
    // comparison of the plain name texts would miss it.
    ASSERT_EQ(S_OK, PutName(alias.Get(), ScratchPath("SAME.BIN")));
    ASSERT_EQ(S_OK, alias->put_Position(5));
    ComPtr<IStream> face = StreamFace(s.Get());
    StreamStub noStream;  // answers IStream: as a stand-in that fails every write
    ComPtr<IQuonStreams> notAStream = NewCollection();
    // A count of 0 is a mark and not a count under test: the loop replaces the destination of such
    // a row with a text. A row that needs a real count of 0 would need another mark.
    const struct {
        const char* pszName;
        IUnknown* pDestination;
        LONG lCount;
    } cases[] = {
        {"itself", s.Get(), -1},
        {"its IStream face", face.Get(), 3},
        {"another stream over the same file", alias.Get(), -1},
        {"nothing", nullptr, -1},
        {"a text", nullptr, 0},
        {"an object that is no stream", notAStream.Get(), -1},
        {"Count -2", alias.Get(), -2},
        {"Count LONG_MIN", alias.Get(), LONG_MIN},
    };
    const Seen before = SeenOf(s.Get());
    const Seen aliasBefore = SeenOf(alias.Get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        LONG cb = -1;
        VARIANT destination = BorrowedObject(c.pDestination, VT_DISPATCH);
        UniqueVariant text;
        if (c.lCount == 0) {  // a value that is no object
            V_VT(text.Get()) = VT_BSTR;
            V_BSTR(text.Get()) = SysAllocString(L"abc");
            // A plain struct copy, so both variants hold the same string. text owns it and frees
            // it at the end of the round, and destination must not be cleared.
            destination = *text.Get();
        }
        EXPECT_EQ(kBadArgument, Stream2(s.Get())->CopyTo(destination, c.lCount, &cb));
        // A refused call sets the count to 0 instead of leaving the caller's -1.
        EXPECT_EQ(0, cb);
        EXPECT_EQ(before, SeenOf(s.Get()));
        EXPECT_EQ(aliasBefore, SeenOf(alias.Get()));
        EXPECT_EQ("0123456789", ReadWholeFile(ScratchPath("same.bin")));
    }
    // This destination alone would give kBadArgument, as the table shows, so E_POINTER means that
    // the null count pointer is reported ahead of it.
    EXPECT_EQ(E_POINTER, Stream2(s.Get())->CopyTo(BorrowedObject(alias.Get()), -1, nullptr));
}

TEST_F(ByteMembersTest, CopyToTakesAnObjectThroughLateBinding)
{
    ComPtr<IQuonStream> from = Holding("hello", 1, false);
    ComPtr<IQuonStream> to = Holding("", 0, false);
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, from.As(&pDispatch));
    DISPID dispid = 0;
    LPOLESTR pszName = const_cast<LPOLESTR>(L"CopyTo");
    ASSERT_EQ(S_OK, pDispatch->GetIDsOfNames(IID_NULL, &pszName, 1, 0, &dispid));
    // Late-bound callers may keep a DISPID once they have it, so the number is part of the
    // interface and must not change when methods are added.
    EXPECT_EQ(23, dispid);
    // A caller may pass an object as either type, so both have to be accepted and give the same
    // result.
    for (VARTYPE vt : {VARTYPE(VT_DISPATCH), VARTYPE(VT_UNKNOWN)}) {
        SCOPED_TRACE(vt);
        ASSERT_EQ(S_OK, from->put_Position(1));
        ASSERT_EQ(S_OK, to->put_Position(0));
        VARIANT arg = BorrowedObject(to.Get(), vt);
        // One positional argument and no named ones. Count is left out, and the call then copies
        // to the end: from Position 1 of "hello" that is "ello", four bytes.
        DISPPARAMS params = {&arg, nullptr, 1, 0};
        UniqueVariant result;
        ASSERT_EQ(S_OK, pDispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, result.Put(),
                                          nullptr, nullptr));
        EXPECT_EQ(VT_I4, V_VT(result.Get()));
        EXPECT_EQ(4, V_I4(result.Get()));
        EXPECT_EQ("ello", DataOf(to.Get()));
        EXPECT_EQ(5, PositionOf(from.Get()));
    }
}

// --- SaveToFile --------------------------------------------------------------------------------

TEST_F(ByteMembersTest, SaveToFileWritesEveryByteAndLeavesTheStreamAlone)
{
    const std::string bytes = PatternBytes(1536 * 1024 + 5);  // more than one piece
    for (bool fBound : {false, true}) {
        SCOPED_TRACE(fBound ? "bound" : "memory");
        ComPtr<IQuonStream> s = Holding(bytes, 7, fBound);
        const Seen before = SeenOf(s.Get());
        const std::wstring target = Wide(ScratchPath("saved.bin"));
        Bstr name(target.c_str());
        ASSERT_EQ(S_OK, Stream2(s.Get())->SaveToFile(name.Get(), saveCreateNotExist));
        EXPECT_EQ(bytes, ReadWholeFile(target));
        // Saving moves neither Position nor the name, so the stream does not become bound to the
        // file it was saved to.
        EXPECT_EQ(before, SeenOf(s.Get()));
        // The file is there now: creating it again fails, overwriting replaces it.
        WriteBytes(s.Get(), "more");
        EXPECT_EQ(kFileAccess, Stream2(s.Get())->SaveToFile(name.Get(), saveCreateNotExist));
        // The stream was changed just before, so its bytes now differ from the file's, and a
        // refused create that wrote anything would show here.
        EXPECT_EQ(bytes, ReadWholeFile(target));
        ASSERT_EQ(S_OK, Stream2(s.Get())->SaveToFile(name.Get(), saveCreateOverWrite));
        EXPECT_EQ(DataOf(s.Get()), ReadWholeFile(target));
        EXPECT_TRUE(DeleteFileW(target.c_str()));
        // Overwrite creates a file that is not there.
        ASSERT_EQ(S_OK, Stream2(s.Get())->SaveToFile(name.Get(), saveCreateOverWrite));
        EXPECT_EQ(DataOf(s.Get()), ReadWholeFile(target));
        // Removes the file so that the first save of the next round, which must create it, does
        // not find it there.
        EXPECT_TRUE(DeleteFileW(target.c_str()));
        s->put_FileName(nullptr);
    }
}

TEST_F(ByteMembersTest, SaveToFileTakesNamesAsFileNameDoes)
{
    ComPtr<IQuonStream> s = Holding("named", 0, false);
    // Unicode, relative to the current folder, and longer than MAX_PATH.
    const std::wstring unicode = Wide(ScratchFolderPath()) + L"\\\u00e9t\u00e9 \u65e5\u672c.bin";
    Bstr unicodeName(unicode.c_str());
    EXPECT_EQ(S_OK, Stream2(s.Get())->SaveToFile(unicodeName.Get(), saveCreateNotExist));
    EXPECT_EQ("named", ReadWholeFile(unicode));

    // The current folder belongs to the whole process. It is saved here and put back before the
    // result is checked, so a failing save does not leave later tests in the scratch folder.
    wchar_t wszOld[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, wszOld);
    ASSERT_TRUE(SetCurrentDirectoryW(Wide(ScratchFolderPath()).c_str()));
    Bstr relative(L"relative.bin");
    const HRESULT hrRelative = Stream2(s.Get())->SaveToFile(relative.Get(), saveCreateNotExist);
    SetCurrentDirectoryW(wszOld);
    EXPECT_EQ(S_OK, hrRelative);
    EXPECT_EQ("named", ReadWholeFile(ScratchPath("relative.bin")));

    // Three nested names of 100 characters add 303 to the path with their backslashes, which takes
    // it past MAX_PATH (260).
    std::wstring deep = Wide(ScratchFolderPath());
    for (int i = 0; i < 3; ++i) {
        deep += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + i));
        // The prefix lifts the length limit for the test's own calls. SaveToFile is given the path
        // without it and has to cope with the length by itself.
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    }
    const std::wstring longPath = deep + L"\\long.bin";
    Bstr longName(longPath.c_str());
    EXPECT_EQ(S_OK, Stream2(s.Get())->SaveToFile(longName.Get(), saveCreateOverWrite));
    EXPECT_EQ("named", ReadWholeFile(L"\\\\?\\" + longPath));
    EXPECT_TRUE(DeleteFileW((L"\\\\?\\" + longPath).c_str()));
    for (int i = 0; i < 3; ++i) {
        // Only an empty folder can be removed, so the deepest goes first. Each step then drops 101
        // characters, a backslash and one name.
        EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + deep).c_str()));
        deep.resize(deep.size() - 101);
    }
}

TEST_F(ByteMembersTest, SaveToFileRefusesBadArgumentsAndItsOwnFile)
{
    ComPtr<IQuonStream> s = Holding("own bytes", 3, true, "own.bin");
    const std::string existing = MakeFile("existing.bin", "old");
    // The same file as own.bin in other letters, so the stream has to recognise its own file
    // regardless of case.
    Bstr own(Wide(ScratchPath("OWN.BIN")).c_str());
    Bstr other(Wide(existing).c_str());
    Bstr empty(L"");
    const struct {
        const char* pszName;
        BSTR bstrName;
        LONG lOptions;
        HRESULT hr;
    } cases[] = {
        {"its own file, overwritten", own.Get(), saveCreateOverWrite, kBadArgument},
        {"its own file, created", own.Get(), saveCreateNotExist, kBadArgument},
        {"Options 0", other.Get(), 0, kBadArgument},
        {"Options 3", other.Get(), 3, kBadArgument},
        {"Options -1", other.Get(), -1, kBadArgument},
        {"an empty name", empty.Get(), saveCreateOverWrite, kBadArgument},
        {"no name", nullptr, saveCreateOverWrite, kBadArgument},
        {"an existing file, created", other.Get(), saveCreateNotExist, kFileAccess},
    };
    const Seen before = SeenOf(s.Get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // For the stream's own file with saveCreateNotExist the answer is kBadArgument and not
        // kFileAccess, although the file exists: being its own file counts before being there
        // already.
        EXPECT_EQ(c.hr, Stream2(s.Get())->SaveToFile(c.bstrName, c.lOptions));
        EXPECT_EQ(before, SeenOf(s.Get()));
        EXPECT_EQ("own bytes", ReadWholeFile(ScratchPath("own.bin")));
        EXPECT_EQ("old", ReadWholeFile(existing));
    }
    // A folder that is not there.
    Bstr nowhere(Wide(ScratchPath("missing\\x.bin")).c_str());
    // The name is well formed and the folder is missing, so this is a file error and not a bad
    // argument.
    EXPECT_EQ(kFileAccess, Stream2(s.Get())->SaveToFile(nowhere.Get(), saveCreateOverWrite));
    EXPECT_EQ(before, SeenOf(s.Get()));
}

// The scratch folder holds exactly these files.
void ExpectFolderHolds(const std::string& folder, std::vector<std::wstring> names)
{
    // Both lists are sorted before they are compared, so callers can give the names in any order.
    // The whole lists must match, so a temporary file left behind fails the check as surely as a
    // missing one.
    std::vector<std::wstring> present = FilesIn(folder);
    std::sort(present.begin(), present.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, present);
}

// Switches on faults in the code that writes files, and switches them off when the scope ends,
// also when an assertion leaves the test early. The faults are set through free functions and not
// on a stream, so one left on would reach later saves.
class FileFaults {
public:
    FileFaults(long nthPieceWrite, bool fRefuseRename)
    {
        // Pieces are counted from 1, and 0 stands for no failing write, as the destructor's reset
        // and the rename case both use it.
        FailNthPieceWrite(nthPieceWrite);
        RefuseReplacingRename(fRefuseRename);
    }
    // Not copyable, because the destructor of a copy would switch the faults off while the
    // original still needs them.
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;
    ~FileFaults()
    {
        FailNthPieceWrite(0);
        RefuseReplacingRename(false);
    }
};

TEST_F(ByteMembersTest, AFailedOverwriteLeavesTheOldFileAndNothingBesideIt)
{
    const std::string bytes = PatternBytes(3 * 1024 * 1024 + 11);  // four pieces
    const std::string old = PatternBytes(5000, 7);
    const struct {
        const char* pszName;
        long nthPieceWrite;
        bool fRefuseRename;
    } faults[] = {
        {"the first piece refused", 1, false},
        {"a write failing midway", 3, false},
        {"the rename refused", 0, true},
    };
    for (bool fBound : {false, true}) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(testing::Message() << fault.pszName << (fBound ? " bound" : " memory"));
            ComPtr<IQuonStream> s = Holding(bytes, 9, fBound);
            const std::string target = MakeFile("target.bin", old);
            Bstr name(Wide(target).c_str());
            const Seen before = SeenOf(s.Get());
            {
                // The faults are set after Holding and MakeFile have written their files, so they
                // touch SaveToFile alone, and they end with this block.
                FileFaults faulty(fault.nthPieceWrite, fault.fRefuseRename);
                EXPECT_EQ(kFileAccess, Stream2(s.Get())->SaveToFile(name.Get(), saveCreateOverWrite));
            }
            EXPECT_EQ(old, ReadWholeFile(target));
            EXPECT_EQ(before, SeenOf(s.Get()));
            // With a bound stream its own file is in the folder as well. Any further name would be
            // a partly written file that the failed save left behind.
            ExpectFolderHolds(ScratchFolderPath(), fBound ? std::vector<std::wstring>{L"bound.bin", L"target.bin"}
                                                          : std::vector<std::wstring>{L"target.bin"});
            // Created afresh, a failed write leaves no file at all.
            if (!fault.fRefuseRename) {
                // The old file has to go first, or saveCreateNotExist would be refused because of
                // it and no piece would be written. The rename fault is left out of this part,
                // since there is no file to replace.
                EXPECT_TRUE(DeleteFileW(Wide(target).c_str()));
                FileFaults faulty(fault.nthPieceWrite, false);
                EXPECT_EQ(kFileAccess, Stream2(s.Get())->SaveToFile(name.Get(), saveCreateNotExist));
                EXPECT_FALSE(FileExists(target));
            }
            s->put_FileName(nullptr);
            // Not checked, because in the cases with a failing write the file is already gone.
            DeleteFileW(Wide(target).c_str());
        }
    }
}

TEST_F(ByteMembersTest, AnOverwriteThatTheSystemRefusesLeavesTheOldFile)
{
    // A file that another process holds with no sharing: the rename onto it is refused.
    ComPtr<IQuonStream> s = Holding("new bytes", 0, false);
    const std::string target = MakeFile("held.bin", "old");
    Bstr name(Wide(target).c_str());
    {
        // Sharing is decided between handles and not between processes, so a handle in this
        // process blocks the rename in the same way.
        UniqueFile held(CreateFileW(Wide(target).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(kFileAccess, Stream2(s.Get())->SaveToFile(name.Get(), saveCreateOverWrite));
    }
    EXPECT_EQ("old", ReadWholeFile(target));
    ExpectFolderHolds(ScratchFolderPath(), {L"held.bin"});
}

// --- LoadFromFile ------------------------------------------------------------------------------

TEST_F(ByteMembersTest, LoadFromFileMakesTheFilesBytesTheStreamsAtPositionZero)
{
    const std::string bytes = PatternBytes(2 * 1024 * 1024 + 3);
    const std::string source = MakeFile("source.bin", bytes);
    Bstr name(Wide(source).c_str());
    for (bool fBound : {false, true}) {
        SCOPED_TRACE(fBound ? "bound" : "memory");
        ComPtr<IQuonStream> s = Holding("previous bytes", 4, fBound);
        const std::wstring nameBefore = FileNameOf(s.Get());
        ASSERT_EQ(S_OK, Stream2(s.Get())->LoadFromFile(name.Get()));
        EXPECT_EQ(0, PositionOf(s.Get()));
        EXPECT_EQ(bytes, DataOf(s.Get()));
        // Loading takes the file's bytes and not its name: a bound stream stays bound to its own
        // file, and one in memory stays without a name.
        EXPECT_EQ(nameBefore, FileNameOf(s.Get()));
        if (fBound) {
            EXPECT_EQ(bytes, ReadWholeFile(ScratchPath("bound.bin")));
        }
        EXPECT_EQ(bytes, ReadWholeFile(source));
        // An empty file empties the stream.
        const std::string none = MakeFile("empty.bin", "");
        Bstr emptyName(Wide(none).c_str());
        // Moves Position off 0, where the first load left it, so the check below shows that
        // loading an empty file sets it back.
        ASSERT_EQ(S_OK, s->put_Position(3));
        ASSERT_EQ(S_OK, Stream2(s.Get())->LoadFromFile(emptyName.Get()));
        EXPECT_EQ("", DataOf(s.Get()));
        EXPECT_EQ(0, PositionOf(s.Get()));
        s->put_FileName(nullptr);
        ExpectFolderHolds(ScratchFolderPath(), fBound ? std::vector<std::wstring>{L"bound.bin", L"source.bin", L"empty.bin"}
                                                      : std::vector<std::wstring>{L"source.bin", L"empty.bin"});
        DeleteFileW(Wide(ScratchPath("bound.bin")).c_str());
    }
}

// Here source and destination are one file under names that differ in case. A load that emptied
// the destination before reading the source would lose the four bytes.
TEST_F(ByteMembersTest, LoadFromItsOwnFileKeepsTheBytes)
{
    ComPtr<IQuonStream> s = Holding("mine", 3, true, "own.bin");
    Bstr alias(Wide(ScratchPath("Own.Bin")).c_str());
    ASSERT_EQ(S_OK, Stream2(s.Get())->LoadFromFile(alias.Get()));
    EXPECT_EQ("mine", DataOf(s.Get()));
    EXPECT_EQ(0, PositionOf(s.Get()));
}

TEST_F(ByteMembersTest, LoadFromFileThatCannotBeHadChangesNothing)
{
    // A file of 2 GiB: sparse, so that it costs no disk.
    const std::wstring huge = Wide(ScratchPath("huge.bin"));
    {
        // This handle shares nothing, so it has to close with the block. Left open, it would make
        // the load fail for sharing, and the size would not be tested.
        UniqueFile file(CreateFileW(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER at = {};
        // 0x80000000 is 2147483648, one more than the largest LONG, so the size does not fit a
        // LONG Position. Setting the end of the file there extends it without writing any data.
        at.QuadPart = 0x80000000LL;
        ASSERT_TRUE(SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.Get()));
    }
    const std::string held = MakeFile("held.bin", "held");
    Bstr hugeName(huge.c_str());
    Bstr missing(Wide(ScratchPath("missing.bin")).c_str());
    Bstr heldName(Wide(held).c_str());
    Bstr folder(Wide(ScratchFolderPath()).c_str());
    Bstr empty(L"");
    // Kept open through both rounds, unlike the handle on the huge file, because here being held
    // is the reason the load must fail.
    UniqueFile holder(CreateFileW(Wide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    for (bool fBound : {false, true}) {
        SCOPED_TRACE(fBound ? "bound" : "memory");
        ComPtr<IQuonStream> s = Holding("kept", 2, fBound);
        const Seen before = SeenOf(s.Get());
        // Too large, missing, held elsewhere, and a folder in place of a file: each is a
        // well-formed name, so the failure is kFileAccess, while an empty or null name below is
        // kBadArgument.
        for (BSTR bstrName : {hugeName.Get(), missing.Get(), heldName.Get(), folder.Get()}) {
            SCOPED_TRACE(testing::Message() << bstrName);
            EXPECT_EQ(kFileAccess, Stream2(s.Get())->LoadFromFile(bstrName));
            EXPECT_EQ(before, SeenOf(s.Get()));
        }
        EXPECT_EQ(kBadArgument, Stream2(s.Get())->LoadFromFile(empty.Get()));
        EXPECT_EQ(kBadArgument, Stream2(s.Get())->LoadFromFile(nullptr));
        EXPECT_EQ(before, SeenOf(s.Get()));
        if (fBound) {
            EXPECT_EQ("kept", ReadWholeFile(ScratchPath("bound.bin")));
        }
        s->put_FileName(nullptr);
    }
    holder.Reset();
    EXPECT_TRUE(DeleteFileW(huge.c_str()));
}

// --- hex and Base64 ----------------------------------------------------------------------------

// The platform's own encoding of the bytes.
std::wstring Crypt32Text(const std::string& bytes, DWORD dwFlags)
{
    const auto* pb = reinterpret_cast<const BYTE*>(bytes.data());
    DWORD cch = 0;
    // Zero bytes are answered without asking the platform; the cases with a count of 0 need this.
    if (bytes.empty()) return L"";
    // With no buffer the call gives the room needed, including the terminating null.
    // CRYPT_STRING_NOCRLF keeps line breaks out, which the stream's text does not have either.
    EXPECT_TRUE(CryptBinaryToStringW(pb, static_cast<DWORD>(bytes.size()), dwFlags | CRYPT_STRING_NOCRLF,
                                     nullptr, &cch));
    std::wstring text(cch, L'\0');
    EXPECT_TRUE(CryptBinaryToStringW(pb, static_cast<DWORD>(bytes.size()), dwFlags | CRYPT_STRING_NOCRLF,
                                     &text[0], &cch));
    // The second call sets cch to the length without the terminating null, so this drops it. For
    // three bytes in Base64 the two calls give 5 and then 4.
    text.resize(cch);
    return text;
}

TEST_F(ByteMembersTest, Rfc4648VectorsBothWays)
{
    // Lengths 0 to 6 take in each remainder of a division by three at least twice, and so each
    // padding: none, two signs and one.
    const struct {
        const char* pszBytes;
        const wchar_t* pszBase64;
        const wchar_t* pszHex;
    } vectors[] = {
        {"", L"", L""},
        {"f", L"Zg==", L"66"},
        {"fo", L"Zm8=", L"666f"},
        {"foo", L"Zm9v", L"666f6f"},
        {"foob", L"Zm9vYg==", L"666f6f62"},
        {"fooba", L"Zm9vYmE=", L"666f6f6261"},
        {"foobar", L"Zm9vYmFy", L"666f6f626172"},
    };
    for (bool fBound : {false, true}) {
        for (const auto& v : vectors) {
            SCOPED_TRACE(testing::Message() << v.pszBytes << (fBound ? " bound" : " memory"));
            ComPtr<IQuonStream> s = Holding(v.pszBytes, 0, fBound);
            ComPtr<IQuonStream2> s2 = Stream2(s.Get());
            Bstr text;
            ASSERT_EQ(S_OK, s2->ReadBase64(-1, text.Put()));
            EXPECT_EQ(v.pszBase64, text.Text());
            // ReadBase64 has moved Position to the end, so without this ReadHex would find nothing
            // left to read.
            ASSERT_EQ(S_OK, s->put_Position(0));
            ASSERT_EQ(S_OK, s2->ReadHex(-1, text.Put()));
            EXPECT_EQ(v.pszHex, text.Text());
            EXPECT_EQ(SizeOf(s.Get()), PositionOf(s.Get()));

            ASSERT_EQ(S_OK, s->put_Position(0));
            // With Position at 0 this empties the stream, so that what is read at the end comes
            // from the two writes alone.
            ASSERT_EQ(S_OK, s2->SetEOS());
            LONG cb = -1;
            Bstr base64(v.pszBase64);
            ASSERT_EQ(S_OK, s2->WriteBase64(base64.Get(), &cb));
            EXPECT_EQ(static_cast<LONG>(strlen(v.pszBytes)), cb);
            Bstr hex(v.pszHex);
            // Position is at the end of the Base64 write, so the hex bytes follow it and the
            // stream holds the vector twice. For "foob" each write counts 4 and Position ends at
            // 8.
            ASSERT_EQ(S_OK, s2->WriteHex(hex.Get(), &cb));
            EXPECT_EQ(std::string(v.pszBytes) + v.pszBytes, DataOf(s.Get()));
            EXPECT_EQ(2 * cb, PositionOf(s.Get()));
            s->put_FileName(nullptr);
        }
    }
}

TEST_F(ByteMembersTest, ReadHexAndBase64AgreeWithCrypt32)
{
    const std::string bytes = PatternBytes(2 * 1024 * 1024 + 2, 3);  // several pieces of a file
    for (bool fBound : {false, true}) {
        SCOPED_TRACE(fBound ? "bound" : "memory");
        ComPtr<IQuonStream> s = Holding(bytes, 0, fBound);
        ComPtr<IQuonStream2> s2 = Stream2(s.Get());
        for (LONG lAt : {0L, 1L, 5L}) {
            // Read to the end from 0, 1 and 5, the 2097154 bytes leave 1, 0 and 2 over after
            // groups of three, so the long reads meet every padding. 786433 is 3 * 262144 + 1, a
            // long read that stops one byte into a group.
            for (LONG lCount : {-1L, 0L, 1L, 2L, 3L, 1000L, 786433L}) {
                SCOPED_TRACE(testing::Message() << "at " << lAt << " count " << lCount);
                const std::string expected = bytes.substr(static_cast<size_t>(lAt),
                                                          lCount < 0 ? std::string::npos : static_cast<size_t>(lCount));
                Bstr text;
                ASSERT_EQ(S_OK, s->put_Position(lAt));
                ASSERT_EQ(S_OK, s2->ReadBase64(lCount, text.Put()));
                // EXPECT_TRUE on a comparison keeps a failure from printing texts of millions of
                // characters, which EXPECT_EQ would do.
                EXPECT_TRUE(Crypt32Text(expected, CRYPT_STRING_BASE64) == text.Text());
                EXPECT_EQ(lAt + static_cast<LONG>(expected.size()), PositionOf(s.Get()));
                ASSERT_EQ(S_OK, s->put_Position(lAt));
                ASSERT_EQ(S_OK, s2->ReadHex(lCount, text.Put()));
                EXPECT_TRUE(Crypt32Text(expected, CRYPT_STRING_HEXRAW) == text.Text());
                EXPECT_EQ(lAt + static_cast<LONG>(expected.size()), PositionOf(s.Get()));
            }
        }
        // Written back, the text makes the same bytes.
        ASSERT_EQ(S_OK, s->put_Position(0));
        Bstr text;
        ASSERT_EQ(S_OK, s2->ReadBase64(-1, text.Put()));
        ComPtr<IQuonStream> copy = NewStream();
        LONG cb = 0;
        ASSERT_EQ(S_OK, Stream2(copy.Get())->WriteBase64(text.Get(), &cb));
        EXPECT_EQ(static_cast<LONG>(bytes.size()), cb);
        EXPECT_TRUE(bytes == DataOf(copy.Get()));
        s->put_FileName(nullptr);
    }
}

TEST_F(ByteMembersTest, WritingTextThatIsNotWellFormedWritesNothing)
{
    // An odd number of digits, a letter that is no hex digit, three digits once the space is
    // dropped, a 0x prefix, digits of another script and a dash between pairs.
    const wchar_t* const badHex[] = {L"abc", L"0g", L"12 3", L"0x12", L"\u0660\u0661", L"12-34"};
    // One padding sign where two are due, a single character that carries too few bits for a byte,
    // text after the padding, the URL alphabet's - and _, padding inside a group, one sign too
    // many, and a character outside ASCII.
    const wchar_t* const badBase64[] = {L"Zg=", L"Z", L"Zg==Zg==", L"Zm9v-_==", L"Zm=v", L"Zg===",
                                        L"Zm9v\u00e9"};
    for (bool fBound : {false, true}) {
        SCOPED_TRACE(fBound ? "bound" : "memory");
        ComPtr<IQuonStream> s = Holding("0123", 2, fBound);
        ComPtr<IQuonStream2> s2 = Stream2(s.Get());
        const Seen before = SeenOf(s.Get());
        for (const wchar_t* pszText : badHex) {
            SCOPED_TRACE(testing::Message() << "hex " << pszText);
            Bstr text(pszText);
            LONG cb = -1;
            EXPECT_EQ(kBadArgument, s2->WriteHex(text.Get(), &cb));
            EXPECT_EQ(0, cb);
            // The last fault in some of these texts comes after pairs or groups that would decode,
            // so the whole text must be checked before anything is written.
            EXPECT_EQ(before, SeenOf(s.Get()));
        }
        for (const wchar_t* pszText : badBase64) {
            SCOPED_TRACE(testing::Message() << "base64 " << pszText);
            Bstr text(pszText);
            LONG cb = -1;
            EXPECT_EQ(kBadArgument, s2->WriteBase64(text.Get(), &cb));
            EXPECT_EQ(0, cb);
            EXPECT_EQ(before, SeenOf(s.Get()));
        }
        Bstr text;
        // Of the negative counts -1 alone has a meaning, so -2 and LONG_MIN are refused and do not
        // read to the end.
        EXPECT_EQ(kBadArgument, s2->ReadHex(-2, text.Put()));
        EXPECT_EQ(kBadArgument, s2->ReadBase64(LONG_MIN, text.Put()));
        EXPECT_EQ(before, SeenOf(s.Get()));
        // White space anywhere, either case, padding or none.
        LONG cb = 0;
        // Without white space this is 414A, the bytes 0x41 and 0x4A, "AJ". They replace the "23"
        // at Position 2, where the refused calls left it.
        Bstr spaced(L" 4 1\t4A\r\n");
        ASSERT_EQ(S_OK, s2->WriteHex(spaced.Get(), &cb));
        EXPECT_EQ(2, cb);
        // Q and w stand for 16 and 48, together 010000 110000. The first eight bits are 0x43, "C",
        // and the four left over are zero and give no byte.
        Bstr unpadded(L" Q\r\nw ");
        ASSERT_EQ(S_OK, s2->WriteBase64(unpadded.Get(), &cb));
        EXPECT_EQ(1, cb);
        EXPECT_EQ("01AJC", DataOf(s.Get()));
        // Nothing written for an empty or a null text.
        ASSERT_EQ(S_OK, s2->WriteHex(nullptr, &cb));
        EXPECT_EQ(0, cb);
        EXPECT_EQ(5, PositionOf(s.Get()));
        s->put_FileName(nullptr);
    }
}

}  // namespace
}  // namespace quon::test
