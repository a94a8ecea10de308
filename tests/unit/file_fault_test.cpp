// Files that change or misbehave behind the stream's back: held open by another process,
// deleted, replaced or shortened between calls, renamed onto an existing name. Each gives a
// clean result or a clear error, and the stream's bytes are never lost.
#include "test_support.h"

#include <memory>

#include "file_holder.h"
#include "errors/stream_error.h"
#include "text/ansi_text.h"
#include "memory/raii.h"
#include "shared/scratch_folder.h"
#include "stream_calls.h"

namespace quon::test {
namespace {

const HRESULT kFileAccess = StreamErrorHResult(StreamErrFileAccess);

class FileFaultTest : public QuonTest {
protected:
    // The scratch folder with its trailing backslash.
    std::string ScratchFolder() const { return ScratchFolderPath() + "\\"; }

    // A stream bound to a new file that holds the given bytes.
    ComPtr<IQuonStream> BoundStream(const std::string& path, const std::string& bytes)
    {
        ComPtr<IQuonStream> s = NewStream();
        EXPECT_EQ(S_OK, PutName(s.Get(), path));
        WriteBytes(s.Get(), bytes);
        return s;
    }

    static HRESULT TryWrite(IQuonStream* s, const std::string& bytes)
    {
        UniqueVariant value;
        V_VT(value.Get()) = VT_BSTR;
        V_BSTR(value.Get()) = AnsiToBstr(bytes.c_str());
        LONG cb = -1;
        return s->Write(*value.Get(), 0, &cb);
    }

    static HRESULT TryReadString(IQuonStream* s, std::wstring* pText)
    {
        Bstr text;
        const HRESULT hr = s->ReadString(0, text.Put());
        *pText = text.Text();
        return hr;
    }

    // A memory stream holding the bytes, at position lPosition.
    static ComPtr<IQuonStream> MemoryStream(const std::string& bytes, LONG lPosition)
    {
        ComPtr<IQuonStream> s = NewStream();
        WriteBytes(s.Get(), bytes);
        EXPECT_EQ(S_OK, s->put_Position(lPosition));
        return s;
    }

    // A binding that failed left the stream in memory as it was.
    static void ExpectStillInMemory(IQuonStream* s, const std::string& bytes, LONG lPosition)
    {
        EXPECT_EQ(L"", UniqueNameOf(s));
        EXPECT_EQ(lPosition, PositionOf(s));
        EXPECT_EQ(bytes, DataOf(s));
    }
};

TEST_F(FileFaultTest, AFileHeldByAnotherProcessCannotBeBound)
{
    const std::string path = MakeFile("held.bin", "0123456789");
    FileHeldByAnotherProcess holder(path);
    ASSERT_TRUE(holder.IsHolding());

    // Binding fails and the memory data stays.
    ComPtr<IQuonStream> memory = NewStream();
    WriteBytes(memory.Get(), "mine");
    EXPECT_EQ(kFileAccess, PutName(memory.Get(), path));
    EXPECT_EQ("mine", DataOf(memory.Get()));
    EXPECT_EQ(4, PositionOf(memory.Get()));
    EXPECT_EQ(L"", UniqueNameOf(memory.Get()));
}

// The ways a bound file can be there and yet not be had for a while.
enum class Blocker { AnotherProcess, AnotherHandle, FolderInItsPlace };

// Makes the file at path impossible to open for the owner's scope, and possible again after.
class FileBlocked {
public:
    FileBlocked(Blocker blocker, const std::string& path) : m_path(path)
    {
        switch (blocker) {
        case Blocker::AnotherProcess:
            m_holder = std::make_unique<FileHeldByAnotherProcess>(path);
            m_fBlocked = m_holder->IsHolding();
            break;
        case Blocker::AnotherHandle:
            m_held.Reset(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
            m_fBlocked = m_held.IsValid();
            break;
        case Blocker::FolderInItsPlace:
            // A folder opened as a file is access denied. The file waits under another name.
            m_fBlocked = MoveFileA(path.c_str(), (path + ".away").c_str()) &&
                         CreateDirectoryA(path.c_str(), nullptr);
            m_fFolder = true;
            break;
        }
    }
    FileBlocked(const FileBlocked&) = delete;
    FileBlocked& operator=(const FileBlocked&) = delete;
    ~FileBlocked()
    {
        if (m_fFolder) {
            RemoveDirectoryA(m_path.c_str());
            MoveFileA((m_path + ".away").c_str(), m_path.c_str());
        }
    }
    bool IsBlocked() const { return m_fBlocked; }

private:
    std::string m_path;
    std::unique_ptr<FileHeldByAnotherProcess> m_holder;
    UniqueFile m_held;
    bool m_fFolder = false;
    bool m_fBlocked = false;
};

TEST_F(FileFaultTest, ABoundFileThatIsThereButCannotBeOpenedFailsEveryCallAndChangesNothing)
{
    for (Blocker blocker : {Blocker::AnotherProcess, Blocker::AnotherHandle, Blocker::FolderInItsPlace}) {
        SCOPED_TRACE(static_cast<int>(blocker));
        const std::string path = MakeFile("held.bin", "0123456789");
        ComPtr<IQuonStream> s = NewStream();
        ASSERT_EQ(S_OK, PutName(s.Get(), path));
        ASSERT_EQ(S_OK, s->put_Position(4));
        ASSERT_EQ(S_OK, s->put_FileMode(createAlways));
        {
            FileBlocked blocked(blocker, path);
            ASSERT_TRUE(blocked.IsBlocked());
            std::wstring text = L"unchanged";
            EXPECT_EQ(kFileAccess, TryReadString(s.Get(), &text));
            EXPECT_EQ(L"", text);
            EXPECT_EQ(kFileAccess, TryWrite(s.Get(), "xy"));
            EXPECT_EQ(0, SizeOf(s.Get())) << "a file that cannot be opened reports size 0";
            // A Position that did not move would send the next Write to the wrong offset, and a
            // Clear that did not happen would leave the old tail behind a shorter Write.
            EXPECT_EQ(kFileAccess, s->put_Position(8));
            EXPECT_EQ(kFileAccess, s->Clear());
            // Unbinding would drop the data: the stream stays bound to the file, to try again.
            EXPECT_EQ(kFileAccess, PutName(s.Get(), ""));
            EXPECT_EQ(std::wstring(path.begin(), path.end()), UniqueNameOf(s.Get()));
            Bstr name;
            ASSERT_EQ(S_OK, s->get_FileName(name.Put()));
            EXPECT_EQ(std::wstring(path.begin(), path.end()), name.Text());
            FileModeConstants mode = createOpen;
            ASSERT_EQ(S_OK, s->get_FileMode(&mode));
            EXPECT_EQ(createAlways, mode);
            EXPECT_EQ(4, PositionOf(s.Get()));
            EXPECT_EQ(0, StreamObject(s.Get())->BufferCapacity()) << "still bound, no buffer";
        }
        // Free again: the stream works on, and the file was never changed.
        EXPECT_EQ("0123456789", ReadWholeFile(path));
        std::wstring text;
        EXPECT_EQ(S_OK, TryReadString(s.Get(), &text));
        EXPECT_EQ(L"456789", text);
        ASSERT_EQ(S_OK, s->put_Position(4));
        EXPECT_EQ(S_OK, PutName(s.Get(), ""));
        EXPECT_EQ("0123456789", DataOf(s.Get()));
        EXPECT_EQ(4, PositionOf(s.Get()));
        s.Reset();
        EXPECT_TRUE(CanOpenExclusively(path));
    }
}

TEST_F(FileFaultTest, ABoundFileWhoseFolderIsGoneCountsAsMissing)
{
    const std::string folder = ScratchFolder() + "gone";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string path = folder + "\\data.bin";
    ComPtr<IQuonStream> s = MemoryStream("0123456789", 3);
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    ASSERT_TRUE(RemoveDirectoryA(folder.c_str()));

    EXPECT_EQ(S_OK, s->put_Position(1));
    EXPECT_EQ(3, PositionOf(s.Get())) << "a missing file leaves the position alone";
    EXPECT_EQ(0, SizeOf(s.Get()));
    // Clear cannot leave an empty file where there is no folder.
    EXPECT_EQ(kFileAccess, s->Clear());
    EXPECT_EQ(3, PositionOf(s.Get()));
    EXPECT_FALSE(FileExists(folder));
    // Nothing is there to read: unbinding succeeds with no data.
    EXPECT_EQ(S_OK, PutName(s.Get(), ""));
    EXPECT_EQ(L"", UniqueNameOf(s.Get()));
    EXPECT_EQ(0, SizeOf(s.Get()));
    std::wstring text;
    EXPECT_EQ(StreamErrorHResult(StreamErrNoBuffer), TryReadString(s.Get(), &text));
}

TEST_F(FileFaultTest, AFileDeletedBetweenCallsFailsCleanlyUntilItIsBack)
{
    const std::string path = ScratchPath("deleted.bin");
    ComPtr<IQuonStream> s = BoundStream(path, "abcdef");
    ASSERT_TRUE(DeleteFileA(path.c_str()));

    EXPECT_EQ(kFileAccess, TryWrite(s.Get(), "gh"));
    EXPECT_EQ(6, PositionOf(s.Get()));
    std::wstring text;
    EXPECT_EQ(S_OK, s->put_Position(0));
    EXPECT_EQ(kFileAccess, TryReadString(s.Get(), &text));
    EXPECT_EQ(0, SizeOf(s.Get()));

    // Another program puts a file back under the name: the stream's next call sees it.
    MakeFile("deleted.bin", "new content");
    EXPECT_EQ(11, SizeOf(s.Get()));
    EXPECT_EQ(S_OK, s->put_Position(0));
    EXPECT_EQ(S_OK, TryReadString(s.Get(), &text));
    EXPECT_EQ(L"new content", text);
    s.Reset();
    EXPECT_TRUE(CanOpenExclusively(path));
}

TEST_F(FileFaultTest, AFileShortenedBehindTheStreamKeepsItUsable)
{
    const std::string path = ScratchPath("shortened.bin");
    ComPtr<IQuonStream> s = BoundStream(path, "0123456789");
    EXPECT_EQ(10, PositionOf(s.Get()));
    MakeFile("shortened.bin", "0123");

    // A read past the end of the shorter file delivers nothing; Position is not moved back.
    std::wstring text = L"x";
    EXPECT_EQ(S_OK, TryReadString(s.Get(), &text));
    EXPECT_EQ(L"", text);
    EXPECT_EQ(4, SizeOf(s.Get()));
    // A write there lengthens the file again; the gap reads back as zero bytes.
    EXPECT_EQ(S_OK, TryWrite(s.Get(), "AB"));
    EXPECT_EQ(std::string("0123\0\0\0\0\0\0AB", 12), ReadWholeFile(path));

    // Unbinding brings the data (and so the position) back into memory.
    MakeFile("shortened.bin", "xy");
    EXPECT_EQ(S_OK, PutName(s.Get(), ""));
    EXPECT_EQ("xy", DataOf(s.Get()));
    EXPECT_EQ(2, PositionOf(s.Get()));
    EXPECT_TRUE(FileExists(path));
}

TEST_F(FileFaultTest, ARenameOntoAnExistingNameIsRefusedAndBothFilesStay)
{
    const std::string path = ScratchPath("mine.bin");
    const std::string other = MakeFile("other.bin", "someone else's");
    ComPtr<IQuonStream> s = BoundStream(path, "my bytes");
    ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));

    EXPECT_EQ(kFileAccess, PutName(s.Get(), other));
    EXPECT_EQ(std::wstring(path.begin(), path.end()), UniqueNameOf(s.Get()));
    EXPECT_EQ("my bytes", ReadWholeFile(path));
    EXPECT_EQ("someone else's", ReadWholeFile(other));
    s.Reset();
    EXPECT_FALSE(FileExists(path)) << "the stream deletes its own file";
    EXPECT_EQ("someone else's", ReadWholeFile(other)) << "and never the other one";
}

TEST_F(FileFaultTest, WhileAnotherProcessHoldsTheFileNoRuleBindsItAndNoRenameMovesIt)
{
    const std::string path = MakeFile("held.bin", "0123456789");
    ComPtr<IQuonStream> bound = NewStream();
    ASSERT_EQ(S_OK, PutName(bound.Get(), path));
    {
        FileHeldByAnotherProcess holder(path);
        ASSERT_TRUE(holder.IsHolding());
        // createUnique would take the next free name instead.
        for (FileModeConstants mode : {createAlways, createExisting, createOpen}) {
            SCOPED_TRACE(mode);
            ComPtr<IQuonStream> s = MemoryStream("hello", 2);
            ASSERT_EQ(S_OK, s->put_FileMode(mode));
            EXPECT_EQ(kFileAccess, PutName(s.Get(), path));
            ExpectStillInMemory(s.Get(), "hello", 2);
        }
        EXPECT_EQ(kFileAccess, PutName(bound.Get(), ScratchPath("renamed.bin")));
        EXPECT_EQ(std::wstring(path.begin(), path.end()), UniqueNameOf(bound.Get()));
        EXPECT_FALSE(FileExists(ScratchPath("renamed.bin")));
    }
    EXPECT_EQ("0123456789", ReadWholeFile(path));
    EXPECT_EQ(10, SizeOf(bound.Get()));
}

TEST_F(FileFaultTest, DeletionAtDestructionOfAFileHeldElsewhereLeavesIt)
{
    const std::string path = MakeFile("kept.bin", "kept");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
    {
        FileHeldByAnotherProcess holder(path);
        ASSERT_TRUE(holder.IsHolding());
        s.Reset();
    }
    EXPECT_EQ("kept", ReadWholeFile(path));
}

}  // namespace
}  // namespace quon::test
