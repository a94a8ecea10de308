// Bound files that misbehave: held open by another process, shortened, replaced or deleted
// between calls, paths at the length limit, and names whose characters the ANSI code page has
// only a closest fit for. Each gives its specified result or a clear error, and the stream's data
// stays in the stream or in its file.
#include <climits>

#include "byte_values.h"
#include "module/stream_error.h"
#include "shared/scratch_folder.h"
#include "stream_calls.h"
#include "test_support.h"

namespace quon::test {
namespace {

const HRESULT kFileAccess = StreamErrorHResult(StreamErrFileAccess);

// Another process holds the file open with no sharing for the owner's scope.
class HeldByAnotherProcess {
public:
    explicit HeldByAnotherProcess(const std::string& path)
    {
        static int s_cHolders = 0;
        const std::string base = "Local\\quon-file-holder-" + std::to_string(GetCurrentProcessId()) +
                                 "-" + std::to_string(++s_cHolders);
        m_hReady = CreateEventA(nullptr, TRUE, FALSE, (base + "-ready").c_str());
        m_hRelease = CreateEventA(nullptr, TRUE, FALSE, (base + "-release").c_str());
        std::string commandLine = "\"" + WindowsPathOf(QUON_FILE_HOLDER) + "\" \"" + path + "\" " +
                                  base + "-ready " + base + "-release";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            ADD_FAILURE() << "the holder did not start: " << GetLastError();
            return;
        }
        CloseHandle(process.hThread);
        m_hProcess = process.hProcess;
        // The holder is ready, or it has ended (it could not open the file).
        const HANDLE handles[] = {m_hReady, m_hProcess};
        m_fHolding = WaitForMultipleObjects(2, handles, FALSE, 60000) == WAIT_OBJECT_0;
        EXPECT_TRUE(m_fHolding) << "the holder could not open " << path;
    }
    HeldByAnotherProcess(const HeldByAnotherProcess&) = delete;
    HeldByAnotherProcess& operator=(const HeldByAnotherProcess&) = delete;
    ~HeldByAnotherProcess() { Release(); }

    bool Holding() const { return m_fHolding; }

    // Lets go of the file and waits until the process has ended.
    void Release()
    {
        if (m_hRelease != nullptr) SetEvent(m_hRelease);
        if (m_hProcess != nullptr) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hProcess, 60000));
            DWORD dwExit = 99;
            GetExitCodeProcess(m_hProcess, &dwExit);
            EXPECT_EQ(0u, dwExit);
            CloseHandle(m_hProcess);
            m_hProcess = nullptr;
        }
        if (m_hReady != nullptr) CloseHandle(m_hReady);
        if (m_hRelease != nullptr) CloseHandle(m_hRelease);
        m_hReady = m_hRelease = nullptr;
        m_fHolding = false;
    }

private:
    HANDLE m_hReady = nullptr;
    HANDLE m_hRelease = nullptr;
    HANDLE m_hProcess = nullptr;
    bool m_fHolding = false;
};

class FileFaultsTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        RegisterStreamProgId();
    }

    static void ExpectFileAccess(HRESULT hr)
    {
        EXPECT_EQ(kFileAccess, hr);
        EXPECT_EQ(static_cast<DWORD>(StreamErrFileAccess), TakeThreadError().helpContext);
    }

    // A memory stream holding the bytes, at position lPosition.
    static ComPtr<IQuonStream> Holding(const std::string& bytes, LONG lPosition)
    {
        ComPtr<IQuonStream> s = NewStream();
        WriteBytes(s.Get(), bytes);
        EXPECT_EQ(S_OK, s->put_Position(lPosition));
        return s;
    }

    // A failed binding left the stream in memory as it was.
    static void ExpectStillInMemory(IQuonStream* s, const std::string& bytes, LONG lPosition)
    {
        EXPECT_EQ(L"", UniqueNameOf(s));
        EXPECT_EQ(lPosition, PositionOf(s));
        EXPECT_EQ(bytes, DataOf(s));
    }
};

TEST_F(FileFaultsTest, FileHeldOpenByAnotherProcess)
{
    const std::string path = MakeFile("held.bin", "0123456789");
    ComPtr<IQuonStream> bound = NewStream();
    ASSERT_EQ(S_OK, PutName(bound.Get(), path));
    ASSERT_EQ(S_OK, bound->put_Position(4));
    {
        HeldByAnotherProcess holder(path);
        ASSERT_TRUE(holder.Holding());
        EXPECT_FALSE(CanOpenExclusively(path));

        // No creation rule can bind it; createUnique takes the next free name instead.
        for (FileModeConstants mode : {createAlways, createExisting, createOpen}) {
            SCOPED_TRACE(mode);
            ComPtr<IQuonStream> s = Holding("hello", 2);
            ASSERT_EQ(S_OK, s->put_FileMode(mode));
            ExpectFileAccess(PutName(s.Get(), path));
            ExpectStillInMemory(s.Get(), "hello", 2);
        }

        // The bound stream can reach nothing of its file, and says so or changes nothing.
        UniqueVariant value;
        SetText(value.Get(), L"xy");
        LONG cb = 77;
        ExpectFileAccess(bound->Write(*value.Get(), 0, &cb));
        ExpectFileAccess(bound->Read(value.Get(), 0, &cb));
        EXPECT_EQ(77, cb);
        EXPECT_EQ(0, SizeOf(bound.Get()));
        ASSERT_EQ(S_OK, bound->put_Position(1));
        EXPECT_EQ(4, PositionOf(bound.Get())) << "the file's size cannot be read";
        ExpectFileAccess(PutName(bound.Get(), ScratchPath("renamed.bin")));
        EXPECT_EQ(std::wstring(path.begin(), path.end()), UniqueNameOf(bound.Get()));
    }
    // Once the other process has let go, the file is the stream's again, untouched.
    EXPECT_EQ("0123456789", ReadWholeFile(path));
    EXPECT_EQ(10, SizeOf(bound.Get()));
    EXPECT_EQ(2, WriteBytes(bound.Get(), "XY"));
    EXPECT_EQ("0123XY6789", ReadWholeFile(path));
    EXPECT_TRUE(CanOpenExclusively(path));
}

TEST_F(FileFaultsTest, DeletionAtDestructionOfAFileHeldElsewhereLeavesIt)
{
    const std::string path = MakeFile("kept.bin", "kept");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
    HeldByAnotherProcess holder(path);
    ASSERT_TRUE(holder.Holding());
    s.Reset();
    holder.Release();
    EXPECT_EQ("kept", ReadWholeFile(path));
}

TEST_F(FileFaultsTest, FileChangedBetweenCalls)
{
    const std::string path = MakeFile("changing.bin", "0123456789");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    ASSERT_EQ(S_OK, s->put_Position(8));

    // Shortened below the position: reads find nothing there, a write fills the gap with
    // zeros, and the next position put brings the position back into the data.
    MakeFile("changing.bin", "abc");
    EXPECT_EQ(3, SizeOf(s.Get()));
    EXPECT_EQ(8, PositionOf(s.Get())) << "a shortened file is not watched";
    Bstr text;
    EXPECT_EQ(S_OK, s->ReadString(0, text.Put()));
    EXPECT_EQ(L"", text.Text());
    EXPECT_EQ(2, WriteBytes(s.Get(), "YZ"));
    EXPECT_EQ(std::string("abc\0\0\0\0\0YZ", 10), ReadWholeFile(path));
    ASSERT_EQ(S_OK, s->put_Position(LONG_MAX));
    EXPECT_EQ(10, PositionOf(s.Get()));

    // Replaced by another file under the same name: that file is the data now.
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    MakeFile("changing.bin", "replaced");
    ASSERT_EQ(S_OK, s->put_Position(0));
    EXPECT_EQ(S_OK, s->ReadString(0, text.Put()));
    EXPECT_EQ(L"replaced", text.Text());

    // Deleted: nothing can be read or written, Clear makes the file anew.
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    LONG cb = 77;
    UniqueVariant value;
    SetText(value.Get(), L"lost?");
    ExpectFileAccess(s->Write(*value.Get(), 0, &cb));
    EXPECT_FALSE(FileExists(path)) << "a write does not create the file";
    EXPECT_EQ(8, PositionOf(s.Get()));
    EXPECT_EQ(S_OK, s->Clear());
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(0, SizeOf(s.Get()));
    EXPECT_EQ(5, WriteBytes(s.Get(), "again"));
    EXPECT_EQ("again", ReadWholeFile(path));
}

TEST_F(FileFaultsTest, PathsAtTheLengthLimit)
{
    // MAX_PATH (260) holds 259 characters and the terminating null; 261 are beyond it on
    // every system (Wine takes 260, Windows does not).
    const std::string folder = ScratchFolderPath() + "\\";
    const auto PathOfLength = [&folder](size_t cch) {
        std::string path = folder + std::string(cch - folder.size() - 4, 'n') + ".bin";
        EXPECT_EQ(cch, path.size());
        return path;
    };
    const std::string path259 = PathOfLength(259);
    const std::string path261 = PathOfLength(261);
    for (const std::string& path : {path259, path261}) TrackFile(path);

    ComPtr<IQuonStream> s = Holding("limit", 5);
    ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
    ASSERT_EQ(S_OK, PutName(s.Get(), path259));
    EXPECT_EQ("limit", ReadWholeFile(path259));
    EXPECT_EQ(std::wstring(path259.begin(), path259.end()), UniqueNameOf(s.Get()));

    // A longer name cannot be had: neither a rename to it nor a binding.
    ExpectFileAccess(PutName(s.Get(), path261));
    EXPECT_EQ(std::wstring(path259.begin(), path259.end()), UniqueNameOf(s.Get()));
    ComPtr<IQuonStream> other = Holding("other", 1);
    ExpectFileAccess(PutName(other.Get(), path261));
    ExpectStillInMemory(other.Get(), "other", 1);
    for (const std::string& path : FilesBeneath(ScratchFolderPath())) {
        EXPECT_NE(path261.size(), path.size()) << "no file of the longer name was made";
    }
    // A unique name beyond the taken 259-character one would be too long: the search stops.
    ComPtr<IQuonStream> unique = Holding("unique", 0);
    ASSERT_EQ(S_OK, unique->put_FileMode(createUnique));
    ExpectFileAccess(PutName(unique.Get(), path259));
    ExpectStillInMemory(unique.Get(), "unique", 0);

    EXPECT_EQ(5, SizeOf(s.Get()));
    s.Reset();
    EXPECT_FALSE(FileExists(path259)) << "deleted at destruction";
}

TEST_F(FileFaultsTest, NameCharactersWithOnlyAClosestFitNameNoOtherFile)
{
    // The ANSI code page has no fullwidth solidus, division slash or fullwidth reverse
    // solidus; their closest fits are path separators, which would take the name out of the
    // folder it names, onto another file.
    ASSERT_TRUE(CreateDirectoryA(ScratchPath("inner").c_str(), nullptr));
    const std::string victim = MakeFile("victim.bin", "victim");
    const std::wstring folder(ScratchFolderPath().begin(), ScratchFolderPath().end());
    for (const wchar_t* pwszSeparator : {L"\xFF0F", L"\x2215", L"\xFF3C"}) {
        const std::wstring name = folder + L"\\inner" + pwszSeparator + L".." + pwszSeparator + L"victim.bin";
        for (FileModeConstants mode : {createAlways, createOpen}) {
            SCOPED_TRACE(mode);
            ComPtr<IQuonStream> s = Holding("hello", 5);
            ASSERT_EQ(S_OK, s->put_FileMode(mode));
            Bstr bstrName(name.c_str());
            ExpectFileAccess(s->put_FileName(bstrName.Get()));
            ExpectStillInMemory(s.Get(), "hello", 5);
        }
        // A bound stream is not moved onto it either.
        ComPtr<IQuonStream> bound = NewStream();
        ASSERT_EQ(S_OK, PutName(bound.Get(), ScratchPath("mine.bin")));
        Bstr bstrName(name.c_str());
        ExpectFileAccess(bound->put_FileName(bstrName.Get()));
        EXPECT_TRUE(FileExists(ScratchPath("mine.bin")));
    }
    EXPECT_EQ("victim", ReadWholeFile(victim));
    RemoveDirectoryA(ScratchPath("inner").c_str());
}

}  // namespace
}  // namespace quon::test
