// Binding a stream to a file by name: the creation rules, the unique-name search, the move of
// the data into the file and back, renaming, failed bindings, and Position, Size and Clear on a
// bound stream. Every case runs against real files in the scratch folder.
#include "byte_values.h"
#include "errors/stream_error.h"
#include "memory/raii.h"
#include "shared/scratch_folder.h"
#include "stream_calls.h"
#include "test_support.h"

namespace quon::test {
namespace {

constexpr HRESULT kFileAccessFailure = HRESULT(0x800A2B5E);  // StreamErrFileAccess

std::wstring Wide(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    const int cwch = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         &wide[0], static_cast<int>(wide.size()));
    wide.resize(cwch > 0 ? static_cast<size_t>(cwch) : 0);
    return wide;
}

std::string Narrow(const std::wstring& wide)
{
    std::string text;
    for (wchar_t ch : wide) text += static_cast<char>(ch);
    return text;
}

// 100 distinct-looking bytes, so that a kept file is told from a rewritten one.
std::string HundredBytes()
{
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>('A' + i % 26);
    return bytes;
}

// Writes the bytes at the stream's position.
void WriteData(IQuonStream* s, const std::string& bytes)
{
    UniqueVariant value;
    SetBytes(value.Get(), bytes);
    LONG cbWritten = -1;
    ASSERT_EQ(S_OK, s->Write(*value.Get(), 0, &cbWritten));
    ASSERT_EQ(static_cast<LONG>(bytes.size()), cbWritten);
}

// A memory stream holding bytes, its position at lPosition.
ComPtr<IQuonStream> MemoryStream(const std::string& bytes, LONG lPosition)
{
    ComPtr<IQuonStream> s = NewStream();
    WriteData(s.Get(), bytes);
    EXPECT_EQ(S_OK, s->put_Position(lPosition));
    return s;
}

void ExpectFileAccessError(HRESULT hr)
{
    EXPECT_EQ(kFileAccessFailure, hr);
    const ErrorObject error = TakeThreadError();
    ASSERT_EQ(S_OK, error.hrGet);
    EXPECT_EQ(L"Quon.QuonStream.1", error.source);
    EXPECT_EQ(DWORD(StreamErrFileAccess), error.helpContext);
    EXPECT_EQ(L"Tessivox.hlp", error.helpFile);
}

// Opens a file with no sharing for the owner's scope, as another program would.
UniqueFile HoldOpen(const std::string& path)
{
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file.IsValid()) << path;
    return file;
}

class StreamFileBindingTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        RegisterStreamProgId();
    }

    // A failed binding leaves a memory stream as it was, with empty names.
    static void ExpectUnboundWith(IQuonStream* s, const std::string& bytes, LONG lPosition)
    {
        EXPECT_EQ(L"", FileNameOf(s));
        EXPECT_EQ(L"", UniqueNameOf(s));
        EXPECT_EQ(static_cast<LONG>(bytes.size()), SizeOf(s));
        EXPECT_EQ(lPosition, PositionOf(s));
        EXPECT_EQ(bytes, DataOf(s));
    }
};

struct CreationCase {
    FileModeConstants mode;
    bool fExisting;     // a 100-byte file is there before the binding
    bool fBinds;
    const char* pszUniqueSuffix;  // what UniqueName adds to the name
    LONG cbSize;        // Size once bound
};

TEST_F(StreamFileBindingTest, EachCreationRuleWithAMissingAndAnExistingFile)
{
    const CreationCase cases[] = {
        {createAlways, false, true, "", 0},   {createAlways, true, true, "", 0},
        {createExisting, false, false, "", 0}, {createExisting, true, true, "", 100},
        {createUnique, false, true, "", 0},   {createUnique, true, true, ".0", 0},
        {createOpen, false, true, "", 0},     {createOpen, true, true, "", 100},
    };
    for (const CreationCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.fExisting ? " existing" : " missing"));
        const std::string path = ScratchPath("rule.bin");
        DeleteFileA(path.c_str());
        DeleteFileA((path + ".0").c_str());
        if (c.fExisting) MakeFile("rule.bin", HundredBytes());
        {
            ComPtr<IQuonStream> s = NewStream();
            ASSERT_EQ(S_OK, s->put_FileMode(c.mode));
            const HRESULT hr = PutName(s.Get(), path);
            if (!c.fBinds) {
                ExpectFileAccessError(hr);
                ExpectUnboundWith(s.Get(), "", 0);
                EXPECT_FALSE(FileExists(path));
                continue;
            }
            ASSERT_EQ(S_OK, hr);
            const std::string bound = path + c.pszUniqueSuffix;
            EXPECT_EQ(Wide(path), FileNameOf(s.Get()));
            EXPECT_EQ(Wide(bound), UniqueNameOf(s.Get()));
            EXPECT_EQ(c.cbSize, SizeOf(s.Get()));
            EXPECT_EQ(0, PositionOf(s.Get()));
            EXPECT_EQ(0, StreamObject(s.Get())->BufferCapacity()) << "a bound stream holds no buffer";
            EXPECT_EQ(c.cbSize == 100 ? HundredBytes() : std::string(), ReadWholeFile(bound));
            if (c.cbSize == 100) {
                EXPECT_EQ(HundredBytes(), DataOf(s.Get()));
            }
            EXPECT_TRUE(CanOpenExclusively(bound));
        }
        if (c.fExisting) {
            EXPECT_EQ(c.mode == createAlways ? "" : HundredBytes(), ReadWholeFile(path));
        }
        EXPECT_TRUE(CanOpenExclusively(path));
    }
}

TEST_F(StreamFileBindingTest, MemoryDataReplacesWhatTheFileHeld)
{
    for (FileModeConstants mode : {createAlways, createExisting, createUnique, createOpen}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        const std::string path = MakeFile("data.bin", HundredBytes());
        DeleteFileA((path + ".0").c_str());
        // Raw bytes, no framing: a null and a high byte go through as they are.
        const std::string bytes("h\0\xFFlo", 5);
        ComPtr<IQuonStream> s = MemoryStream(bytes, 3);
        ASSERT_EQ(S_OK, s->put_FileMode(mode));
        ASSERT_EQ(S_OK, PutName(s.Get(), path));
        const std::string bound = Narrow(UniqueNameOf(s.Get()));
        EXPECT_EQ(mode == createUnique ? path + ".0" : path, bound);
        EXPECT_EQ(bytes, ReadWholeFile(bound));
        EXPECT_EQ(bytes, DataOf(s.Get()));
        EXPECT_EQ(5, SizeOf(s.Get()));
        EXPECT_EQ(3, PositionOf(s.Get()));
        EXPECT_EQ(0, StreamObject(s.Get())->BufferCapacity());
        EXPECT_TRUE(CanOpenExclusively(bound));
        if (mode == createUnique) {
            EXPECT_EQ(HundredBytes(), ReadWholeFile(path));
        }
    }
}

TEST_F(StreamFileBindingTest, CreateExistingOnAMissingFileFailsAndKeepsTheMemoryData)
{
    const std::string path = ScratchPath("missing.bin");
    ComPtr<IQuonStream> s = MemoryStream("hello", 2);
    ASSERT_EQ(S_OK, s->put_FileMode(createExisting));
    ExpectFileAccessError(PutName(s.Get(), path));
    ExpectUnboundWith(s.Get(), "hello", 2);
    EXPECT_FALSE(FileExists(path));

    // The stream is still a working memory stream that a later binding takes along.
    ASSERT_EQ(S_OK, s->put_FileMode(createOpen));
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    EXPECT_EQ("hello", ReadWholeFile(path));
    EXPECT_TRUE(CanOpenExclusively(path));
}

TEST_F(StreamFileBindingTest, UniqueNameSkipsTakenNamesAndIsDeletedAtDestruction)
{
    const std::string path = MakeFile("out.bin", "taken");
    MakeFile("out.bin.0", "taken too");
    const std::string unique = path + ".1";
    for (VARIANT_BOOL bDelete : {VARIANT_BOOL(-1), VARIANT_BOOL(1)}) {
        SCOPED_TRACE(bDelete);
        {
            ComPtr<IQuonStream> s = NewStream();
            ASSERT_EQ(S_OK, s->put_FileMode(createUnique));
            ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(bDelete));
            ASSERT_EQ(S_OK, PutName(s.Get(), path));
            EXPECT_EQ(Wide(path), FileNameOf(s.Get()));
            EXPECT_EQ(Wide(unique), UniqueNameOf(s.Get()));
            EXPECT_TRUE(FileExists(unique));
            EXPECT_EQ(0, SizeOf(s.Get()));
            EXPECT_TRUE(CanOpenExclusively(unique));
        }
        EXPECT_EQ(bDelete != -1, FileExists(unique)) << "only exactly -1 deletes";
        EXPECT_EQ("taken", ReadWholeFile(path));
        EXPECT_EQ("taken too", ReadWholeFile(path + ".0"));
        DeleteFileA(unique.c_str());
    }
}

TEST_F(StreamFileBindingTest, BindingThatCannotCreateItsFileFailsAtOnce)
{
    struct FailCase {
        const char* pszWhat;
        FileModeConstants mode;
        std::wstring name;
    };
    const FailCase cases[] = {
        // The search gives up at the first failure that another name would not cure.
        {"missing directory, unique", createUnique, Wide(ScratchPath("no-such-dir\\out.bin"))},
        {"missing directory, open", createOpen, Wide(ScratchPath("no-such-dir\\out.bin"))},
        // Characters that no file name may hold.
        {"wildcard", createOpen, Wide(ScratchPath("x")) + L"?.bin"},
        {"wildcard, unique", createUnique, Wide(ScratchPath("x")) + L"*.bin"},
        {"pipe, always", createAlways, Wide(ScratchPath("x")) + L"|.bin"},
        // No creation rule: nothing is opened or created.
        {"mode 7", static_cast<FileModeConstants>(7), Wide(ScratchPath("mode.bin"))},
        {"mode -1", static_cast<FileModeConstants>(-1), Wide(ScratchPath("mode.bin"))},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ComPtr<IQuonStream> s = MemoryStream("hello", 5);
        ASSERT_EQ(S_OK, s->put_FileMode(c.mode));
        Bstr name(c.name.c_str());
        ExpectFileAccessError(s->put_FileName(name.Get()));
        ExpectUnboundWith(s.Get(), "hello", 5);
    }
    EXPECT_FALSE(FileExists(ScratchPath("mode.bin")));
    EXPECT_FALSE(FileExists(ScratchPath("no-such-dir")));
}

TEST_F(StreamFileBindingTest, FileHeldOpenElsewhereCannotBeBound)
{
    const std::string path = MakeFile("held.bin", HundredBytes());
    for (FileModeConstants mode : {createAlways, createExisting, createUnique, createOpen}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        UniqueFile held = HoldOpen(path);
        ComPtr<IQuonStream> s = MemoryStream("hello", 1);
        ASSERT_EQ(S_OK, s->put_FileMode(mode));
        const HRESULT hr = PutName(s.Get(), path);
        if (mode == createUnique) {
            // The taken name is skipped, and the next one is free.
            EXPECT_EQ(S_OK, hr);
            EXPECT_EQ(Wide(path + ".0"), UniqueNameOf(s.Get()));
            EXPECT_EQ(S_OK, s->put_FileName(nullptr));
            DeleteFileA((path + ".0").c_str());
            continue;
        }
        ExpectFileAccessError(hr);
        ExpectUnboundWith(s.Get(), "hello", 1);
    }
    EXPECT_EQ(HundredBytes(), ReadWholeFile(path));
    EXPECT_TRUE(CanOpenExclusively(path));
}

TEST_F(StreamFileBindingTest, ReadOnlyFileLosesNoData)
{
    const std::string path = MakeFile("readonly.bin", HundredBytes());
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

    // The creation rule opens the file for reading. Windows then refuses to write into it, and
    // the binding is undone with the bytes still in memory; Wine run as root writes it. Either
    // way the bytes are in exactly one place that the stream answers for.
    ComPtr<IQuonStream> s = MemoryStream("hello", 4);
    const HRESULT hr = PutName(s.Get(), path);
    if (hr == S_OK) {
        EXPECT_EQ("hello", ReadWholeFile(path));
        EXPECT_EQ(Wide(path), UniqueNameOf(s.Get()));
        EXPECT_EQ(4, PositionOf(s.Get()));
        EXPECT_EQ("hello", DataOf(s.Get()));
    } else {
        ExpectFileAccessError(hr);
        ExpectUnboundWith(s.Get(), "hello", 4);
        EXPECT_EQ(HundredBytes(), ReadWholeFile(path)) << "a file the binding did not make stays";
    }
    s.Reset();
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(CanOpenExclusively(path));
}

TEST_F(StreamFileBindingTest, RenameMovesTheBoundFile)
{
    // Names are compared as the file system compares them: ordinal, letter case ignored. A
    // locale's rules would count a soft hyphen as nothing and a ligature as its letters, and so
    // leave the stream reporting a name whose file it does not use.
    struct RenameCase {
        const char* pszWhat;
        const char* pszBound;
        const char* pszNewName;
        bool fSameFile;
    };
    const RenameCase cases[] = {
        {"free name", "bound.bin", "renamed.bin", false},
        {"same path", "bound.bin", "bound.bin", true},
        {"same file by another way", "bound.bin", "sub\\..\\bound.bin", true},
        // The file system decides the letter case it keeps (Wine keeps the old one); the
        // stream reports and uses the name as given.
        {"other letter case", "bound.bin", "BOUND.BIN", true},
        {"other letter case, accented", "caf\xE9.bin", "CAF\xC9.BIN", true},
        {"soft hyphen", "bound.bin", "bo\xADund.bin", false},
        {"accent", "cafe.bin", "caf\xE9.bin", false},
        {"ligature", "ae.bin", "\xE6.bin", false},
        {"sharp s", "strasse.bin", "stra\xDF" "e.bin", false},
    };
    const std::string sub = ScratchFolderPath() + "\\sub";
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string path = MakeFile(c.pszBound, HundredBytes());
        const std::string target = ScratchPath(c.pszNewName);
        ComPtr<IQuonStream> s = NewStream();
        ASSERT_EQ(S_OK, PutName(s.Get(), path));
        ASSERT_EQ(S_OK, s->put_Position(40));
        ASSERT_EQ(S_OK, s->put_FileMode(createAlways));  // plays no part in a rename

        ASSERT_EQ(S_OK, PutName(s.Get(), target));
        EXPECT_EQ(Wide(target), FileNameOf(s.Get()));
        EXPECT_EQ(Wide(target), UniqueNameOf(s.Get()));
        EXPECT_EQ(HundredBytes(), ReadWholeFile(target));
        EXPECT_EQ(100, SizeOf(s.Get()));
        EXPECT_EQ(40, PositionOf(s.Get()));
        EXPECT_EQ(c.fSameFile, FileExists(path));
        EXPECT_TRUE(CanOpenExclusively(target));
        ASSERT_EQ(S_OK, s->put_FileName(nullptr));
        DeleteFileA(target.c_str());
    }
    RemoveDirectoryA(sub.c_str());
}

// A rename whose move fails fails, whatever the names look like: in a folder that tells letter
// case apart (per-folder case sensitivity, folders made from Linux) a name in another case is
// another file, and a stream switched to it would write, clear and delete that one. Only the
// identical path asks for no move.
TEST_F(StreamFileBindingTest, AMoveThatFailsFailsTheRenameAndKeepsTheBinding)
{
    const std::string path = ScratchPath("bound.bin");
    struct Case {
        const char* pszWhat;
        std::string newName;
        bool fRenamed;
    };
    const Case cases[] = {
        {"identical path", path, true},
        {"the identical path by another way", ScratchPath("sub\\..\\bound.bin"), true},
        {"other letter case", ScratchPath("BOUND.BIN"), false},
        {"long form", "\\\\?\\" + path, false},
        {"free name", ScratchPath("renamed.bin"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        MakeFile("bound.bin", HundredBytes());
        ComPtr<IQuonStream> s = NewStream();
        ASSERT_EQ(S_OK, PutName(s.Get(), path));
        ASSERT_EQ(S_OK, s->put_Position(40));
        {
            // Held with no sharing, the file cannot be moved under any name.
            UniqueFile held = HoldOpen(path);
            const HRESULT hr = PutName(s.Get(), c.newName);
            if (c.fRenamed) {
                EXPECT_EQ(S_OK, hr);
                EXPECT_EQ(Wide(c.newName), FileNameOf(s.Get()));
            } else {
                ExpectFileAccessError(hr);
                EXPECT_EQ(Wide(path), FileNameOf(s.Get()));
                EXPECT_EQ(Wide(path), UniqueNameOf(s.Get()));
            }
        }
        // The stream is still on its own file, at its position.
        EXPECT_EQ(100, SizeOf(s.Get()));
        EXPECT_EQ(40, PositionOf(s.Get()));
        WriteData(s.Get(), "xy");
        EXPECT_EQ("xy", ReadWholeFile(path).substr(40, 2));
        EXPECT_FALSE(FileExists(ScratchPath("renamed.bin")));
        ASSERT_EQ(S_OK, s->put_FileName(nullptr));
        EXPECT_TRUE(CanOpenExclusively(path));
        DeleteFileA(path.c_str());
    }
}

TEST_F(StreamFileBindingTest, RelativeNamesAreResolvedWhenBoundOrRenamed)
{
    // A host that makes another folder current later (VBA's ChDir, a server's worker) must not
    // send the stream's writes, its rename or its deletion to a file of the same name there.
    const std::string scratch = ScratchFolderPath() + "\\";
    const std::string first = scratch + "first", later = scratch + "later", renamed = scratch + "renamed";
    for (FileModeConstants mode : {createOpen, createUnique}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        for (const std::string& folder : {first, later, renamed}) {
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
        }
        // Files of the stream's names in the folder made current later; they must stay as they are.
        const std::vector<std::string> decoys = {later + "\\out.bin", later + "\\out.bin.0",
                                                 later + "\\renamed.bin"};
        for (const std::string& decoy : decoys) MakeFile(decoy.substr(scratch.size()).c_str(), "decoy");
        const std::string suffix = mode == createUnique ? ".0" : "";
        if (mode == createUnique) MakeFile("first\\out.bin", "taken");
        const std::string boundPath = first + "\\out.bin" + suffix;
        {
            ComPtr<IQuonStream> s = MemoryStream("hello", 5);
            ASSERT_EQ(S_OK, s->put_FileMode(mode));
            ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
            {
                CurrentFolder current(first);
                ASSERT_TRUE(current.IsSet());
                ASSERT_EQ(S_OK, PutName(s.Get(), "out.bin"));
            }
            EXPECT_EQ(L"out.bin", FileNameOf(s.Get())) << "the names read as given";
            EXPECT_EQ(Wide("out.bin" + suffix), UniqueNameOf(s.Get()));
            {
                CurrentFolder current(later);
                ASSERT_TRUE(current.IsSet());
                WriteData(s.Get(), "abc");
                EXPECT_EQ(8, SizeOf(s.Get()));
                ASSERT_EQ(S_OK, s->put_Position(2));
                EXPECT_EQ("helloabc", DataOf(s.Get()));
                ASSERT_EQ(S_OK, s->Clear());
                WriteData(s.Get(), "cleared");
            }
            EXPECT_EQ("cleared", ReadWholeFile(boundPath));
            {
                // A rename resolves the new name against the folder current at that moment.
                CurrentFolder current(renamed);
                ASSERT_TRUE(current.IsSet());
                ASSERT_EQ(S_OK, PutName(s.Get(), "renamed.bin"));
            }
            EXPECT_EQ(L"renamed.bin", FileNameOf(s.Get()));
            EXPECT_EQ(L"renamed.bin", UniqueNameOf(s.Get()));
            EXPECT_FALSE(FileExists(boundPath));
            EXPECT_EQ("cleared", ReadWholeFile(renamed + "\\renamed.bin"));

            CurrentFolder current(later);
            ASSERT_TRUE(current.IsSet());
            s.Reset();
        }
        EXPECT_FALSE(FileExists(renamed + "\\renamed.bin")) << "the stream's own file is deleted";
        for (const std::string& decoy : decoys) EXPECT_EQ("decoy", ReadWholeFile(decoy));
        EXPECT_EQ(decoys.size(), FilesBeneath(later).size()) << "no file appeared there";
        for (const std::string& folder : {first, later, renamed}) EXPECT_TRUE(RemoveFolder(folder));
    }
}

TEST_F(StreamFileBindingTest, RefusedRenameKeepsTheStreamOnItsFile)
{
    // Binding to another program's file, or to a name with nothing behind it, would put the
    // stream's writes and its deletion at destruction onto the wrong file.
    const std::string path = MakeFile("mine.bin", "mine");
    const std::string other = MakeFile("other.bin", "other");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
    ASSERT_EQ(S_OK, PutName(s.Get(), path));

    ExpectFileAccessError(PutName(s.Get(), other));
    ExpectFileAccessError(PutName(s.Get(), ScratchPath("no-such-dir\\mine.bin")));
    EXPECT_EQ(Wide(path), FileNameOf(s.Get()));
    EXPECT_EQ(Wide(path), UniqueNameOf(s.Get()));
    EXPECT_EQ(4, SizeOf(s.Get()));
    EXPECT_EQ("other", ReadWholeFile(other));

    s.Reset();
    EXPECT_FALSE(FileExists(path)) << "the stream's own file is the one deleted";
    EXPECT_TRUE(FileExists(other));
    EXPECT_TRUE(CanOpenExclusively(other));
}

TEST_F(StreamFileBindingTest, UnbindingTakesTheDataIntoMemoryAndLeavesTheFile)
{
    struct UnbindCase {
        const char* pszWhat;
        bool fNull;
        std::wstring name;
    };
    const UnbindCase cases[] = {
        {"empty string", false, L""},
        {"null", true, L""},
        {"null first character", false, std::wstring(L"\0x.bin", 6)},
    };
    for (const UnbindCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string path = MakeFile("unbind.bin", HundredBytes());
        {
            ComPtr<IQuonStream> s = NewStream();
            ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
            ASSERT_EQ(S_OK, PutName(s.Get(), path));
            ASSERT_EQ(S_OK, s->put_Position(60));
            Bstr name(c.name.data(), static_cast<UINT>(c.name.size()));
            ASSERT_EQ(S_OK, s->put_FileName(c.fNull ? nullptr : name.Get()));
            EXPECT_EQ(L"", FileNameOf(s.Get()));
            EXPECT_EQ(L"", UniqueNameOf(s.Get()));
            EXPECT_EQ(100, SizeOf(s.Get()));
            EXPECT_EQ(60, PositionOf(s.Get()));
            EXPECT_EQ(100, StreamObject(s.Get())->BufferCapacity()) << "exactly the file's size";
            EXPECT_TRUE(CanOpenExclusively(path));
            // The data is the stream's own now: the file no longer follows it.
            WriteData(s.Get(), "xyz");
            EXPECT_EQ(HundredBytes().substr(0, 60) + "xyz" + HundredBytes().substr(63), DataOf(s.Get()));
            EXPECT_EQ(HundredBytes(), ReadWholeFile(path));
        }
        EXPECT_TRUE(FileExists(path)) << "an unbound file is not deleted with the stream";
    }
}

TEST_F(StreamFileBindingTest, UnbindingAfterTheFileChangedBehindTheStream)
{
    struct GoneCase {
        const char* pszWhat;
        const char* pszLeft;  // what the file holds at unbinding; null: deleted
        LONG cbSize;
    };
    const GoneCase cases[] = {
        {"deleted", nullptr, 0},
        {"shortened below the position", "0123456789", 10},
    };
    for (const GoneCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string path = MakeFile("gone.bin", HundredBytes());
        ComPtr<IQuonStream> s = NewStream();
        ASSERT_EQ(S_OK, PutName(s.Get(), path));
        ASSERT_EQ(S_OK, s->put_Position(50));
        if (c.pszLeft != nullptr) {
            MakeFile("gone.bin", c.pszLeft);
        } else {
            ASSERT_TRUE(DeleteFileA(path.c_str()));
        }
        ASSERT_EQ(S_OK, s->put_FileName(nullptr));
        EXPECT_EQ(c.cbSize, SizeOf(s.Get()));
        EXPECT_EQ(c.cbSize, PositionOf(s.Get())) << "the position is brought back into the data";
        EXPECT_EQ(L"", UniqueNameOf(s.Get()));
        if (c.pszLeft == nullptr) {
            UniqueVariant value;
            SetText(value.Get(), L"");
            LONG cbRead = -1;
            EXPECT_EQ(StreamErrorHResult(StreamErrNoBuffer), s->Read(value.Get(), 0, &cbRead));
        } else {
            EXPECT_EQ(c.pszLeft, DataOf(s.Get()));
            EXPECT_TRUE(CanOpenExclusively(path));
        }
    }
}

TEST_F(StreamFileBindingTest, MemoryStreamGivenAnEmptyNameStaysAsItIs)
{
    for (bool fNull : {true, false}) {
        SCOPED_TRACE(fNull ? "null" : "empty string");
        ComPtr<IQuonStream> s = MemoryStream("hello", 2);
        const long cbCapacity = StreamObject(s.Get())->BufferCapacity();
        Bstr empty(L"");
        ASSERT_EQ(S_OK, s->put_FileName(fNull ? nullptr : empty.Get()));
        ExpectUnboundWith(s.Get(), "hello", 2);
        EXPECT_EQ(cbCapacity, StreamObject(s.Get())->BufferCapacity());
    }
}

TEST_F(StreamFileBindingTest, NameCountsUpToItsFirstNullCharacter)
{
    const std::wstring path = Wide(ScratchPath("first.bin"));
    const std::wstring withNull = path + std::wstring(L"\0second.bin", 11);
    ComPtr<IQuonStream> s = NewStream();
    Bstr name(withNull.data(), static_cast<UINT>(withNull.size()));
    ASSERT_EQ(S_OK, s->put_FileName(name.Get()));
    EXPECT_EQ(path, FileNameOf(s.Get()));
    EXPECT_EQ(path, UniqueNameOf(s.Get()));
    EXPECT_TRUE(FileExists(Narrow(path)));
    EXPECT_FALSE(FileExists(ScratchPath("second.bin")));
    EXPECT_TRUE(CanOpenExclusively(Narrow(path)));
}

TEST_F(StreamFileBindingTest, PositionSizeAndClearFollowTheBoundFile)
{
    const std::string path = MakeFile("ten.bin", "0123456789");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));

    ASSERT_EQ(S_OK, s->put_Position(100));
    EXPECT_EQ(10, PositionOf(s.Get()));
    ASSERT_EQ(S_OK, s->put_Position(-5));
    EXPECT_EQ(0, PositionOf(s.Get()));
    ASSERT_EQ(S_OK, s->put_Position(7));
    EXPECT_TRUE(CanOpenExclusively(path));

    {
        // Held open elsewhere, the file cannot be reached: Size reads 0, Position and Clear
        // fail and change nothing.
        UniqueFile held = HoldOpen(path);
        EXPECT_EQ(0, SizeOf(s.Get()));
        ExpectFileAccessError(s->put_Position(2));
        EXPECT_EQ(7, PositionOf(s.Get()));
        ExpectFileAccessError(s->Clear());
        EXPECT_EQ(7, PositionOf(s.Get()));
    }
    EXPECT_EQ("0123456789", ReadWholeFile(path));

    ASSERT_EQ(S_OK, s->put_Position(7));
    ASSERT_EQ(S_OK, s->Clear());
    EXPECT_EQ(0, PositionOf(s.Get()));
    EXPECT_EQ(0, SizeOf(s.Get()));
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ("", ReadWholeFile(path));

    MakeFile("ten.bin", "0123456789");
    ASSERT_EQ(S_OK, s->put_Position(9));
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_EQ(0, SizeOf(s.Get()));
    ASSERT_EQ(S_OK, s->put_Position(3));
    EXPECT_EQ(9, PositionOf(s.Get())) << "a missing file leaves the position alone";
    ASSERT_EQ(S_OK, s->Clear());
    EXPECT_TRUE(FileExists(path)) << "Clear makes a missing file anew";
    EXPECT_EQ(0, SizeOf(s.Get()));
    EXPECT_TRUE(CanOpenExclusively(path));
}

}  // namespace
}  // namespace quon::test
