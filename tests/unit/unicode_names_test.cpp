// Names of any script: a stream bound to a file whose name the ANSI code page cannot spell
// (Greek, Cyrillic, CJK, a character beyond the BMP) behaves as one with an ASCII name, under
// every creation rule and through every operation that names the file. Each file is checked
// from here through the wide file calls, and the platform's own file stream shows which file
// such a name means.
#include <shlwapi.h>

#include "byte_values.h"
#include "errors/stream_error.h"
#include "istream_support.h"
#include "shared/scratch_folder.h"
#include "stream_calls.h"
#include "test_support.h"

namespace quon::test {
namespace {

const HRESULT kFileAccess = StreamErrorHResult(StreamErrFileAccess);

struct ScriptName {
    const char* pszScript;
    const wchar_t* pwszName;
};

// None of these has a form in code page 1252, which a fresh prefix uses.
const ScriptName kNames[] = {
    {"Greek", L"\x0394\x03B5\x03B4\x03BF\x03BC\x03AD\x03BD\x03B1.bin"},
    {"Cyrillic", L"\x0414\x0430\x043D\x043D\x044B\x0435.bin"},
    {"CJK", L"\x6570\x636E\x6587\x4EF6.bin"},
    {"emoji (a surrogate pair)", L"notes \xD83D\xDCC4.bin"},
};

std::wstring ReadStringOf(IQuonStream* s, LONG lPosition)
{
    EXPECT_EQ(S_OK, s->put_Position(lPosition));
    Bstr text;
    EXPECT_EQ(S_OK, s->ReadString(0, text.Put()));
    return text.Text();
}

class UnicodeNamesTest : public QuonTest {
protected:
    std::wstring Folder() const { return WideFromAnsi(ScratchFolderPath()); }
    std::wstring PathOf(const wchar_t* pwszName) const { return Folder() + L"\\" + pwszName; }
};

TEST_F(UnicodeNamesTest, EachRuleBindsWritesRenamesUnbindsAndDeletesTheNamedFile)
{
    // The rename target is the next script's name, so each move crosses scripts.
    constexpr size_t cNames = sizeof kNames / sizeof kNames[0];
    for (size_t i = 0; i < cNames; ++i) {
        for (FileModeConstants mode : {createAlways, createExisting, createOpen, createUnique}) {
            SCOPED_TRACE(std::string(kNames[i].pszScript) + ", mode " + std::to_string(mode));
            const std::wstring path = PathOf(kNames[i].pwszName);
            const std::wstring renamed = PathOf(kNames[(i + 1) % cNames].pwszName) + L".moved";
            if (mode == createExisting) MakeFile(kNames[i].pwszName, "what was there");
            ComPtr<IQuonStream> s = NewStream();
            WriteBytes(s.Get(), "memory ");
            ASSERT_EQ(S_OK, s->put_FileMode(mode));
            ASSERT_EQ(S_OK, PutName(s.Get(), path));
            EXPECT_EQ(path, FileNameOf(s.Get()));
            EXPECT_EQ(path, UniqueNameOf(s.Get())) << "no suffix: the name was free";
            EXPECT_EQ("memory ", ReadWholeFile(path)) << "the memory bytes replace the file's";

            WriteBytes(s.Get(), "and file");
            EXPECT_EQ(L"memory and file", ReadStringOf(s.Get(), 0));
            EXPECT_EQ(15, SizeOf(s.Get()));

            ASSERT_EQ(S_OK, PutName(s.Get(), renamed));
            EXPECT_FALSE(FileExists(path));
            EXPECT_EQ("memory and file", ReadWholeFile(renamed));
            EXPECT_EQ(renamed, UniqueNameOf(s.Get()));

            ASSERT_EQ(S_OK, PutName(s.Get(), L""));
            EXPECT_EQ("memory and file", DataOf(s.Get()));
            EXPECT_TRUE(FileExists(renamed)) << "unbinding leaves the file";

            // Bound again, to the file it left, and deleted with the stream.
            ASSERT_EQ(S_OK, s->put_FileMode(createExisting));
            ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
            ASSERT_EQ(S_OK, PutName(s.Get(), renamed));
            s.Reset();
            EXPECT_FALSE(FileExists(renamed));
            EXPECT_TRUE(FilesBeneath(Folder()).empty());
        }
    }
}

TEST_F(UnicodeNamesTest, TheUniqueNameSearchAppendsToTheNameAsGiven)
{
    const std::wstring name = L"\x6570\x636E.bin";
    MakeFile(name.c_str(), "taken");
    MakeFile((name + L".0").c_str(), "taken too");
    MakeFile(L"\x6570\x636E.bin.1x", "not a candidate");
    ComPtr<IQuonStream> s = NewStream();
    WriteBytes(s.Get(), "mine");
    ASSERT_EQ(S_OK, s->put_FileMode(createUnique));
    ASSERT_EQ(S_OK, PutName(s.Get(), PathOf(name.c_str())));
    EXPECT_EQ(PathOf(name.c_str()), FileNameOf(s.Get()));
    EXPECT_EQ(PathOf(name.c_str()) + L".1", UniqueNameOf(s.Get()));
    EXPECT_EQ("mine", ReadWholeFile(PathOf(name.c_str()) + L".1"));
    EXPECT_EQ("taken", ReadWholeFile(PathOf(name.c_str())));
    EXPECT_EQ("taken too", ReadWholeFile(PathOf(name.c_str()) + L".0"));
    EXPECT_EQ(4u, FilesBeneath(Folder()).size());
}

TEST_F(UnicodeNamesTest, TheIStreamFaceReadsWritesAndNamesTheFile)
{
    const std::wstring path = PathOf(kNames[3].pwszName);
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    ComPtr<IStream> face = StreamFace(s.Get());
    WriteAll(face.Get(), "through IStream");
    EXPECT_EQ("through IStream", ReadWholeFile(path));
    ULARGE_INTEGER size = {};
    size.QuadPart = 7;
    EXPECT_EQ(S_OK, face->SetSize(size));
    EXPECT_EQ("through", AllBytesOf(face.Get()));
    STATSTG stat = {};
    ASSERT_EQ(S_OK, face->Stat(&stat, STATFLAG_DEFAULT));
    EXPECT_EQ(path, stat.pwcsName);
    CoTaskMemFree(stat.pwcsName);
}

TEST_F(UnicodeNamesTest, PositionSizeAndClearReachTheNamedFile)
{
    const std::wstring path = MakeFile(kNames[0].pwszName, "0123456789");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, s->put_FileMode(createExisting));
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    EXPECT_EQ(10, SizeOf(s.Get())) << "an empty memory stream leaves the file's bytes";
    ASSERT_EQ(S_OK, s->put_Position(20));
    EXPECT_EQ(10, PositionOf(s.Get())) << "held to the file's size";
    ASSERT_EQ(S_OK, s->Clear());
    EXPECT_EQ(0, PositionOf(s.Get()));
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ("", ReadWholeFile(path));
}

TEST_F(UnicodeNamesTest, ANameMeansTheFileThePlatformsOwnFileStreamMakes)
{
    // Characters whose closest fits in the code page are separators or dots stay what they are:
    // part of one file's name in the folder named, never a way into another folder.
    ASSERT_TRUE(CreateDirectoryW(PathOf(L"inner").c_str(), nullptr));
    MakeFile(L"victim.bin", "victim");
    const std::wstring names[] = {
        L"inner\xFF0F..\xFF0Fvictim.bin",  // fullwidth solidus
        L"inner\x2215..\x2215victim.bin",  // division slash
        L"inner\xFF3C..\xFF3Cvictim.bin",  // fullwidth reverse solidus
        kNames[2].pwszName,
    };
    for (const std::wstring& name : names) {
        SCOPED_TRACE(Utf8(name));
        const std::wstring path = PathOf(name.c_str());
        NewPlatformFileStream(path).Reset();
        std::vector<std::wstring> platformFiles = FilesBeneath(Folder());
        ASSERT_TRUE(DeleteFileW(path.c_str())) << "the platform's stream made the file named";

        for (FileModeConstants mode : {createAlways, createOpen, createUnique}) {
            ComPtr<IQuonStream> s = NewStream();
            WriteBytes(s.Get(), "hello");
            ASSERT_EQ(S_OK, s->put_FileMode(mode));
            ASSERT_EQ(S_OK, PutName(s.Get(), path));
            EXPECT_EQ(platformFiles, FilesBeneath(Folder()));
            EXPECT_EQ("hello", ReadWholeFile(path));
            ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
        }
        // A bound stream is moved onto such a name as onto any other.
        ComPtr<IQuonStream> bound = NewStream();
        ASSERT_EQ(S_OK, PutName(bound.Get(), PathOf(L"mine.bin")));
        ASSERT_EQ(S_OK, PutName(bound.Get(), path));
        EXPECT_EQ(platformFiles, FilesBeneath(Folder()));
        ASSERT_EQ(S_OK, bound->put_DeleteOnDestroy(VARIANT_TRUE));
    }
    EXPECT_EQ("victim", ReadWholeFile(PathOf(L"victim.bin")));
    EXPECT_EQ(1u, FilesBeneath(Folder()).size());
    EXPECT_TRUE(RemoveDirectoryW(PathOf(L"inner").c_str())) << "nothing was made in it";
}

TEST_F(UnicodeNamesTest, NamesTheFileSystemRefusesStillFailAndKeepTheData)
{
    // A name is refused only for what the file system refuses, whatever its script.
    const std::wstring refused[] = {
        PathOf(L"\x6570\x636E?.bin"),
        PathOf(L"\x0414\x0430<\x043D.bin"),
        PathOf(L"missing \x6587\x4EF6\\x.bin"),
    };
    for (const std::wstring& path : refused) {
        SCOPED_TRACE(Utf8(path));
        for (FileModeConstants mode : {createAlways, createOpen, createUnique}) {
            ComPtr<IQuonStream> s = NewStream();
            WriteBytes(s.Get(), "kept");
            ASSERT_EQ(S_OK, s->put_FileMode(mode));
            EXPECT_EQ(kFileAccess, PutName(s.Get(), path));
            EXPECT_EQ(L"", FileNameOf(s.Get()));
            EXPECT_EQ(L"", UniqueNameOf(s.Get()));
            EXPECT_EQ("kept", DataOf(s.Get()));
            EXPECT_EQ(4, PositionOf(s.Get()));
        }
    }
    EXPECT_TRUE(FilesBeneath(Folder()).empty());
}

}  // namespace
}  // namespace quon::test
