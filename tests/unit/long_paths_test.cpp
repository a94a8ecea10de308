// Paths of MAX_PATH characters and more, absolute and relative: a stream binds, reads, writes,
// renames, unbinds and deletes such a file as any other, up to what the file system refuses.
// Files are checked from here through the wide calls in the long form.
#include "errors/stream_error.h"
#include "istream_support.h"
#include "shared/scratch_folder.h"
#include "stream_calls.h"
#include "test_support.h"

namespace quon::test {
namespace {

const HRESULT kFileAccess = StreamErrorHResult(StreamErrFileAccess);

class LongPathsTest : public QuonTest {
protected:
    std::wstring Folder() const { return WideFromAnsi(ScratchFolderPath()); }

    // Folders nested below the scratch folder, each name at most 50 characters, down to one
    // whose path is cchPath characters long (more than the first folder's); returns that path.
    std::wstring NestedFolder(const wchar_t* pwszFirst, size_t cchPath) const
    {
        std::wstring path = Folder() + L"\\" + pwszFirst;
        EXPECT_TRUE(CreateDirectoryW(LongFormOf(path).c_str(), nullptr)) << Utf8(path);
        while (path.size() < cchPath) {
            // The last name takes what is left; each before it leaves room for "\\" and one more.
            const size_t cchLeft = cchPath - path.size();
            size_t cchName = cchLeft - 1;
            if (cchName > 50) cchName = cchLeft - 51 >= 2 ? 50 : 40;
            path += L"\\" + std::wstring(cchName, static_cast<wchar_t>(L'a' + path.size() % 26));
            EXPECT_TRUE(CreateDirectoryW(LongFormOf(path).c_str(), nullptr)) << Utf8(path);
        }
        EXPECT_EQ(cchPath, path.size());
        return path;
    }
};

TEST_F(LongPathsTest, EachRuleBindsWritesRenamesUnbindsAndDeletesAFileBeyond300Characters)
{
    const std::wstring folder = NestedFolder(L"deep", 300);
    const std::wstring other = NestedFolder(L"other", 320);
    const std::wstring path = folder + L"\\data \x6570\x636E.bin";
    const std::wstring renamed = other + L"\\renamed.bin";
    for (FileModeConstants mode : {createAlways, createExisting, createOpen, createUnique}) {
        SCOPED_TRACE(mode);
        // createUnique finds its name taken and takes the next.
        if (mode == createExisting || mode == createUnique) WriteWholeFile(path, "what was there");
        const std::wstring inUse = mode == createUnique ? path + L".0" : path;
        ComPtr<IQuonStream> s = NewStream();
        WriteBytes(s.Get(), "memory ");
        ASSERT_EQ(S_OK, s->put_FileMode(mode));
        ASSERT_EQ(S_OK, PutName(s.Get(), path));
        EXPECT_EQ(path, FileNameOf(s.Get()));
        EXPECT_EQ(inUse, UniqueNameOf(s.Get()));
        EXPECT_EQ("memory ", ReadWholeFile(inUse));

        WriteBytes(s.Get(), "and file");
        EXPECT_EQ("memory and file", DataOf(s.Get()));
        EXPECT_EQ(15, SizeOf(s.Get()));

        ASSERT_EQ(S_OK, PutName(s.Get(), renamed));
        EXPECT_FALSE(FileExists(inUse));
        EXPECT_EQ("memory and file", ReadWholeFile(renamed));

        ASSERT_EQ(S_OK, PutName(s.Get(), L""));
        EXPECT_EQ("memory and file", DataOf(s.Get()));
        EXPECT_TRUE(FileExists(renamed));

        ASSERT_EQ(S_OK, s->put_FileMode(createExisting));
        ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
        ASSERT_EQ(S_OK, PutName(s.Get(), renamed));
        s.Reset();
        EXPECT_FALSE(FileExists(renamed));
        DeleteFileW(LongFormOf(path).c_str());
        EXPECT_TRUE(FilesBeneath(Folder()).empty());
    }
}

TEST_F(LongPathsTest, PositionSizeClearAndTheIStreamFaceReachALongPath)
{
    const std::wstring path = NestedFolder(L"deep", 280) + L"\\held.bin";
    WriteWholeFile(path, "0123456789");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, s->put_FileMode(createExisting));
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    EXPECT_EQ(10, SizeOf(s.Get()));
    ASSERT_EQ(S_OK, s->put_Position(4));
    ComPtr<IStream> face = StreamFace(s.Get());
    EXPECT_EQ("4567", ReadUpTo(face.Get(), 4));
    STATSTG stat = {};
    ASSERT_EQ(S_OK, face->Stat(&stat, STATFLAG_DEFAULT));
    EXPECT_EQ(10u, stat.cbSize.QuadPart);
    EXPECT_EQ(path, stat.pwcsName);
    CoTaskMemFree(stat.pwcsName);
    ASSERT_EQ(S_OK, s->Clear());
    EXPECT_EQ("", ReadWholeFile(path));
    EXPECT_EQ(0, PositionOf(s.Get()));
}

TEST_F(LongPathsTest, PathsAroundMaxPathAllBindAndRenamesAndUniqueNamesCrossIt)
{
    // MAX_PATH is 260 with the terminating null: 259 characters is the longest plain path.
    const std::wstring folder = NestedFolder(L"edge", 200) + L"\\";
    const auto pathOf = [&folder](size_t cch, wchar_t ch) {
        return folder + std::wstring(cch - folder.size(), ch);
    };
    for (size_t cch : {259u, 260u, 261u}) {
        SCOPED_TRACE(cch);
        const std::wstring path = pathOf(cch, L'v');
        ComPtr<IQuonStream> s = NewStream();
        WriteBytes(s.Get(), "long");
        ASSERT_EQ(S_OK, PutName(s.Get(), path));
        EXPECT_EQ("long", ReadWholeFile(path));
        ASSERT_EQ(S_OK, PutName(s.Get(), L""));
        EXPECT_EQ("long", DataOf(s.Get()));
        EXPECT_TRUE(DeleteFileW(LongFormOf(path).c_str()));
    }

    // A rename from 259 characters to 261, and a unique name past a taken 259-character one.
    const std::wstring path259 = pathOf(259, L'n');
    const std::wstring path261 = pathOf(261, L'n');
    ComPtr<IQuonStream> s = NewStream();
    WriteBytes(s.Get(), "limit");
    ASSERT_EQ(S_OK, PutName(s.Get(), path259));
    ASSERT_EQ(S_OK, PutName(s.Get(), path261));
    EXPECT_EQ(path261, UniqueNameOf(s.Get()));
    EXPECT_EQ("limit", ReadWholeFile(path261));
    EXPECT_FALSE(FileExists(path259));
    WriteWholeFile(path259, "taken");
    ComPtr<IQuonStream> unique = NewStream();
    WriteBytes(unique.Get(), "unique");
    ASSERT_EQ(S_OK, unique->put_FileMode(createUnique));
    ASSERT_EQ(S_OK, unique->put_DeleteOnDestroy(VARIANT_TRUE));
    ASSERT_EQ(S_OK, PutName(unique.Get(), path259));
    EXPECT_EQ(path259 + L".0", UniqueNameOf(unique.Get()));
    EXPECT_EQ("unique", ReadWholeFile(path259 + L".0"));
    unique.Reset();
    EXPECT_FALSE(FileExists(path259 + L".0"));
}

TEST_F(LongPathsTest, ARelativeNameIsResolvedIntoALongPathWhenBoundOrRenamed)
{
    const std::wstring deep = NestedFolder(L"rel", Folder().size() + 300);
    const std::wstring relative = deep.substr(Folder().size() + 1) + L"\\rel.bin";
    ASSERT_GT(relative.size(), 260u);
    const std::string elsewhere = ScratchFolderPath() + "\\elsewhere";
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
    {
        CurrentFolder current(ScratchFolderPath());
        ASSERT_TRUE(current.IsSet());
        WriteBytes(s.Get(), "relative");
        ASSERT_EQ(S_OK, PutName(s.Get(), relative));
        EXPECT_EQ(relative, FileNameOf(s.Get()));
        EXPECT_EQ(relative, UniqueNameOf(s.Get()));
    }
    EXPECT_EQ("relative", ReadWholeFile(deep + L"\\rel.bin"));
    {
        // Another current folder: the stream keeps its file, and a relative rename is resolved
        // against the folder current now.
        CurrentFolder current(elsewhere);
        ASSERT_TRUE(current.IsSet());
        WriteBytes(s.Get(), " still");
        ASSERT_EQ(S_OK, PutName(s.Get(), L"..\\" + relative + L".moved"));
    }
    EXPECT_EQ("relative still", ReadWholeFile(deep + L"\\rel.bin.moved"));
    EXPECT_FALSE(FileExists(deep + L"\\rel.bin"));
    s.Reset();
    EXPECT_TRUE(FilesBeneath(Folder()).empty()) << "deleted at destruction";
}

TEST_F(LongPathsTest, WhatTheFileSystemOrTheFileCallsRefuseStillFailsAndKeepsTheData)
{
    const std::wstring folder = NestedFolder(L"refused", 280);
    const std::wstring refused[] = {
        folder + L"\\" + std::wstring(256, L'c'),  // one name longer than the file system takes
        folder + L"\\missing\\x.bin",
        L"C:\\" + std::wstring(32767, L'x'),  // longer than any file call takes
    };
    for (const std::wstring& path : refused) {
        SCOPED_TRACE(path.size());
        for (FileModeConstants mode : {createAlways, createUnique}) {
            ComPtr<IQuonStream> s = NewStream();
            WriteBytes(s.Get(), "kept");
            ASSERT_EQ(S_OK, s->put_FileMode(mode));
            EXPECT_EQ(kFileAccess, PutName(s.Get(), path));
            EXPECT_EQ(L"", UniqueNameOf(s.Get()));
            EXPECT_EQ("kept", DataOf(s.Get()));
            EXPECT_EQ(4, PositionOf(s.Get()));
        }
        // Nor is a bound stream moved there.
        ComPtr<IQuonStream> bound = NewStream();
        ASSERT_EQ(S_OK, bound->put_DeleteOnDestroy(VARIANT_TRUE));
        ASSERT_EQ(S_OK, PutName(bound.Get(), folder + L"\\mine.bin"));
        EXPECT_EQ(kFileAccess, PutName(bound.Get(), path));
        EXPECT_EQ(folder + L"\\mine.bin", UniqueNameOf(bound.Get()));
    }
    EXPECT_TRUE(FilesBeneath(Folder()).empty());
}

}  // namespace
}  // namespace quon::test
