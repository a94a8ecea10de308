// KeepOpen: a bound stream holds its file open between calls with no sharing, every member and
// the IStream face work through that one handle, and each event that must let go of the file
// (KeepOpen off, unbinding, renaming, LoadFromFile, the release, a failed file call) closes it.
// With KeepOpen off the file is opened per call as before.
#include "istream_support.h"

#include <functional>

#include "errors/stream_error.h"
#include "byte_values.h"
#include "file_holder.h"
#include "stream/quon_stream.h"
#include "shared/scratch_folder.h"
#include "stream_calls.h"
#include "text/ansi_text.h"

namespace quon::test {
namespace {

const HRESULT kFileAccess = StreamErrorHResult(StreamErrFileAccess);

ComPtr<IQuonStream2> Stream2(IQuonStream* s)
{
    ComPtr<IQuonStream2> s2;
    EXPECT_EQ(S_OK, s->QueryInterface(IID_PPV_ARGS(&s2)));
    return s2;
}

HRESULT PutKeepOpen(IQuonStream* s, VARIANT_BOOL b)
{
    return Stream2(s)->put_KeepOpen(b);
}

bool HoldsFile(IQuonStream* s)
{
    return StreamObject(s)->HoldsFile();
}

HRESULT TryWrite(IQuonStream* s, const std::string& bytes)
{
    UniqueVariant value;
    V_VT(value.Get()) = VT_BSTR;
    V_BSTR(value.Get()) = AnsiToBstr(bytes.c_str());
    LONG cb = -1;
    return s->Write(*value.Get(), 0, &cb);
}

// Starts a program of the host system (Wine starts its executables as they are): such a program
// is not bound by the share modes of the files it touches, as a program on another machine
// sharing the folder is not. Wine gives no handle to wait on for it; the caller watches for what
// the program does.
bool StartHostProgram(const std::wstring& commandLine)
{
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Waits up to ten seconds for the files to be gone.
bool FilesGone(const std::string& path1, const std::string& path2)
{
    for (int i = 0; i < 1000; ++i) {
        if (GetFileAttributesA(path1.c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetFileAttributesA(path2.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return true;
        }
        Sleep(10);
    }
    return false;
}

// The host system's name of a file, empty when there is none (not under Wine).
std::wstring HostName(const std::string& path)
{
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto pfnUnixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (pfnUnixName == nullptr) return std::wstring();
    char* pszName = pfnUnixName(AnsiToWide(path).c_str());
    if (pszName == nullptr) return std::wstring();
    std::wstring name(pszName, pszName + lstrlenA(pszName));
    HeapFree(GetProcessHeap(), 0, pszName);
    return name;
}

class KeepOpenTest : public QuonTest {
protected:
    // A stream bound to a new file holding the bytes, its file kept open.
    ComPtr<IQuonStream> KeptStream(const std::string& path, const std::string& bytes)
    {
        ComPtr<IQuonStream> s = NewStream();
        EXPECT_EQ(S_OK, PutName(s.Get(), path));
        WriteBytes(s.Get(), bytes);
        EXPECT_EQ(S_OK, PutKeepOpen(s.Get(), VARIANT_TRUE));
        EXPECT_TRUE(HoldsFile(s.Get()));
        return s;
    }
};

TEST_F(KeepOpenTest, IsOffByDefaultStoredAsGivenAndOnOnlyForTrue)
{
    const std::string path = ScratchPath("given.bin");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    ComPtr<IQuonStream2> s2 = Stream2(s.Get());
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, s2->get_KeepOpen(&b));
    EXPECT_EQ(VARIANT_FALSE, b);
    EXPECT_EQ(E_POINTER, s2->get_KeepOpen(nullptr));
    for (const VARIANT_BOOL given : {VARIANT_BOOL(1), VARIANT_BOOL(2), VARIANT_BOOL(-2)}) {
        EXPECT_EQ(S_OK, s2->put_KeepOpen(given));
        EXPECT_EQ(S_OK, s2->get_KeepOpen(&b));
        EXPECT_EQ(given, b);
        WriteBytes(s.Get(), "x");
        EXPECT_FALSE(HoldsFile(s.Get()));
        EXPECT_TRUE(CanOpenExclusively(path)) << given;
    }
    EXPECT_EQ(S_OK, s2->put_KeepOpen(VARIANT_TRUE));
    EXPECT_TRUE(HoldsFile(s.Get()));
    EXPECT_FALSE(CanOpenExclusively(path));
}

TEST_F(KeepOpenTest, HoldsTheFileAcrossEveryKindOfCall)
{
    const std::string path = ScratchPath("held.bin");
    ComPtr<IQuonStream> s = KeptStream(path, "hello");
    ComPtr<IQuonStream2> s2 = Stream2(s.Get());
    ComPtr<IStream> face = StreamFace(s.Get());
    // Each call in turn, with another open of the file failing after every one of them.
    const std::function<void()> calls[] = {
        [&] { EXPECT_EQ(5, SizeOf(s.Get())); },
        [&] { EXPECT_EQ(S_OK, s->put_Position(1)); },
        [&] {
            Bstr text;
            EXPECT_EQ(S_OK, s->ReadString(3, text.Put()));
            EXPECT_EQ(L"ell", text.Text());
        },
        [&] {
            VARIANT_BOOL bEnd = VARIANT_TRUE;
            EXPECT_EQ(S_OK, s2->get_EOS(&bEnd));
            EXPECT_EQ(VARIANT_FALSE, bEnd);
        },
        [&] { EXPECT_EQ(S_OK, TryWrite(s.Get(), "P!")); },
        [&] { EXPECT_EQ("hellP!", AllBytesOf(face.Get())); },
        [&] { WriteAll(face.Get(), "++"); },
        [&] { EXPECT_EQ(8u, StatSizeOf(face.Get())); },
        [&] {
            ULARGE_INTEGER cb = {};
            cb.QuadPart = 4;
            EXPECT_EQ(S_OK, face->SetSize(cb));
        },
        [&] { EXPECT_EQ(4, SizeOf(s.Get())); },
        [&] { EXPECT_EQ(S_OK, s->Clear()); },
        [&] { EXPECT_EQ(0, SizeOf(s.Get())); },
        [&] { WriteBytes(s.Get(), "again"); },
    };
    int iCall = 0;
    for (const auto& call : calls) {
        call();
        EXPECT_TRUE(HoldsFile(s.Get())) << iCall;
        EXPECT_FALSE(CanOpenExclusively(path)) << iCall;
        ++iCall;
    }
    EXPECT_EQ("again", DataOf(s.Get()));
    s.Reset();
    s2.Reset();
    face.Reset();
    EXPECT_EQ("again", ReadWholeFile(path));
}

TEST_F(KeepOpenTest, EachEventThatLetsGoOfTheFileClosesIt)
{
    struct Event {
        const char* pszName;
        // Does what lets go of the file; the stream is released by the case itself when that is
        // the event. Returns the path the file has afterwards.
        std::function<std::string(ComPtr<IQuonStream>&, const std::string&)> act;
        bool fFileStays;
    };
    const Event events[] = {
        {"KeepOpen False",
         [](ComPtr<IQuonStream>& s, const std::string& path) {
             EXPECT_EQ(S_OK, PutKeepOpen(s.Get(), VARIANT_FALSE));
             return path;
         },
         true},
        {"unbinding",
         [](ComPtr<IQuonStream>& s, const std::string& path) {
             EXPECT_EQ(S_OK, PutName(s.Get(), std::string()));
             EXPECT_EQ("kept bytes", DataOf(s.Get()));
             return path;
         },
         true},
        {"renaming",
         [](ComPtr<IQuonStream>& s, const std::string& path) {
             const std::string renamed = path + ".renamed";
             EXPECT_EQ(S_OK, PutName(s.Get(), renamed));
             EXPECT_FALSE(FileExists(path));
             return renamed;
         },
         true},
        {"LoadFromFile",
         [this](ComPtr<IQuonStream>& s, const std::string& path) {
             const std::string source = MakeFile("load source.bin", "kept bytes");
             UniqueBstr name(AnsiToBstr(source.c_str()));
             EXPECT_EQ(S_OK, Stream2(s.Get())->LoadFromFile(name.Get()));
             return path;
         },
         true},
        {"the release",
         [](ComPtr<IQuonStream>& s, const std::string& path) {
             s.Reset();
             return path;
         },
         true},
        {"the release with DeleteOnDestroy",
         [](ComPtr<IQuonStream>& s, const std::string& path) {
             EXPECT_EQ(S_OK, s->put_DeleteOnDestroy(VARIANT_TRUE));
             s.Reset();
             return path;
         },
         false},
    };
    int iEvent = 0;
    for (const Event& event : events) {
        SCOPED_TRACE(event.pszName);
        const std::string path = ScratchPath(("event" + std::to_string(iEvent++) + ".bin").c_str());
        TrackFile(path + ".renamed");
        ComPtr<IQuonStream> s = KeptStream(path, "kept bytes");
        const std::string after = event.act(s, path);
        if (s) {
            EXPECT_FALSE(HoldsFile(s.Get()));
        }
        if (!event.fFileStays) {
            EXPECT_FALSE(FileExists(after));
            continue;
        }
        // The file can be opened, renamed and deleted right after.
        EXPECT_TRUE(CanOpenExclusively(after));
        EXPECT_EQ("kept bytes", ReadWholeFile(after));
        const std::string moved = after + ".moved";
        EXPECT_TRUE(MoveFileA(after.c_str(), moved.c_str()));
        EXPECT_TRUE(DeleteFileA(moved.c_str()));
    }
}

TEST_F(KeepOpenTest, RenamedStreamHoldsItsNewFileFromTheNextCall)
{
    const std::string path = ScratchPath("before.bin");
    const std::string renamed = ScratchPath("after.bin");
    ComPtr<IQuonStream> s = KeptStream(path, "abc");
    ASSERT_EQ(S_OK, PutName(s.Get(), renamed));
    EXPECT_FALSE(HoldsFile(s.Get()));
    EXPECT_EQ(3, SizeOf(s.Get()));
    EXPECT_TRUE(HoldsFile(s.Get()));
    EXPECT_FALSE(CanOpenExclusively(renamed));
}

TEST_F(KeepOpenTest, SaveToFileReadsAKeptFileThroughItsHandleAndKeepsIt)
{
    const std::string path = ScratchPath("kept source.bin");
    const std::string copy = ScratchPath("saved copy.bin");
    ComPtr<IQuonStream> s = KeptStream(path, "0123456789");
    ASSERT_EQ(S_OK, s->put_Position(4));
    Bstr text;
    ASSERT_EQ(S_OK, s->ReadString(3, text.Put()));  // the handle's own pointer is now at 7
    Bstr name(WideFromAnsi(copy).c_str());
    ASSERT_EQ(S_OK, Stream2(s.Get())->SaveToFile(name.Get(), saveCreateNotExist));
    EXPECT_EQ("0123456789", ReadWholeFile(copy));
    EXPECT_TRUE(HoldsFile(s.Get()));
    EXPECT_FALSE(CanOpenExclusively(path));
    Bstr rest;
    ASSERT_EQ(S_OK, s->ReadString(0, rest.Put()));  // from Position 7, which the save left alone
    EXPECT_EQ(L"789", TextOf(rest.Get()));
}

TEST_F(KeepOpenTest, MemoryStreamKeepsTheSettingAndBindingHoldsTheFile)
{
    const std::string path = ScratchPath("bound later.bin");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutKeepOpen(s.Get(), VARIANT_TRUE));
    EXPECT_FALSE(HoldsFile(s.Get()));
    WriteBytes(s.Get(), "from memory");
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    EXPECT_TRUE(HoldsFile(s.Get()));
    EXPECT_FALSE(CanOpenExclusively(path));
    EXPECT_EQ("from memory", DataOf(s.Get()));
    VARIANT_BOOL b = VARIANT_FALSE;
    EXPECT_EQ(S_OK, Stream2(s.Get())->get_KeepOpen(&b));
    EXPECT_EQ(VARIANT_TRUE, b);
}

TEST_F(KeepOpenTest, UnbindingReadsThroughTheHeldHandleWhereverItWasLeft)
{
    const std::string path = ScratchPath("unbind.bin");
    ComPtr<IQuonStream> s = KeptStream(path, "0123456789");
    ASSERT_EQ(S_OK, s->put_Position(4));
    Bstr text;
    ASSERT_EQ(S_OK, s->ReadString(3, text.Put()));  // the handle's own pointer is now at 7
    ASSERT_EQ(S_OK, PutName(s.Get(), std::string()));
    EXPECT_EQ("0123456789", DataOf(s.Get()));
    LONG lPosition = -1;
    EXPECT_EQ(S_OK, s->get_Position(&lPosition));
    EXPECT_EQ(7, lPosition);
    EXPECT_TRUE(CanOpenExclusively(path));
}

TEST_F(KeepOpenTest, TwoStreamsCannotBothBindAKeptFile)
{
    const std::string path = ScratchPath("one holder.bin");
    ComPtr<IQuonStream> s = KeptStream(path, "mine");
    ComPtr<IQuonStream> other = NewStream();
    EXPECT_EQ(kFileAccess, PutName(other.Get(), path));
    Bstr name;
    EXPECT_EQ(S_OK, other->get_FileName(name.Put()));
    EXPECT_EQ(0u, SysStringLen(name.Get()));
    EXPECT_EQ("mine", DataOf(s.Get()));
}

TEST_F(KeepOpenTest, FileThatCannotBeHadIsOpenedAgainOnceFree)
{
    // The file is held elsewhere when KeepOpen is set: nothing is held, calls fail as without
    // KeepOpen, and the first call once the file is free opens and holds it.
    const std::string path = ScratchPath("contended.bin");
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    WriteBytes(s.Get(), "shared");
    {
        FileHeldByAnotherProcess holder(path);
        ASSERT_TRUE(holder.IsHolding());
        EXPECT_EQ(S_OK, PutKeepOpen(s.Get(), VARIANT_TRUE));
        EXPECT_FALSE(HoldsFile(s.Get()));
        EXPECT_EQ(kFileAccess, TryWrite(s.Get(), "lost"));
        EXPECT_FALSE(HoldsFile(s.Get()));
    }
    EXPECT_EQ(S_OK, TryWrite(s.Get(), "!"));
    EXPECT_TRUE(HoldsFile(s.Get()));
    EXPECT_EQ("shared!", DataOf(s.Get()));
}

TEST_F(KeepOpenTest, FailedFileCallDropsTheHandleAndTheNextOpensAgain)
{
    // A device whose every write fails for want of room: each failed write lets go of the file,
    // and the next call opens it again.
    const std::string device = "Z:\\dev\\full";
    ASSERT_FALSE(HostName(device).empty());
    ComPtr<IQuonStream> s = NewStream();
    ASSERT_EQ(S_OK, PutKeepOpen(s.Get(), VARIANT_TRUE));
    ASSERT_EQ(S_OK, PutName(s.Get(), device));
    ASSERT_TRUE(HoldsFile(s.Get()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kFileAccess, TryWrite(s.Get(), "no room")) << i;
        EXPECT_FALSE(HoldsFile(s.Get())) << i;
        EXPECT_EQ(0, SizeOf(s.Get())) << i;
        EXPECT_TRUE(HoldsFile(s.Get())) << i;
    }
    ASSERT_EQ(S_OK, PutName(s.Get(), std::string()));
    EXPECT_FALSE(HoldsFile(s.Get()));
}

TEST_F(KeepOpenTest, HeldFileThatVanishesMidLoopActsAsThePlatformsFileStream)
{
    // A program outside the share modes removes the file in the middle of a write loop. The held
    // handle goes on reaching the removed file, as the platform's file stream's does; once it is
    // let go, the stream finds no file and a binding afresh works.
    const std::string path = ScratchPath("vanishing.bin");
    const std::string peerPath = ScratchPath("vanishing peer.bin");
    const std::wstring hostPath = HostName(path);
    const std::wstring hostPeerPath = HostName(peerPath);
    ASSERT_FALSE(hostPath.empty());
    ComPtr<IQuonStream> s = KeptStream(path, "start\r\n");
    ComPtr<IStream> peer = NewPlatformFileStream(peerPath);
    WriteAll(peer.Get(), "start\r\n");
    for (int i = 0; i < 6; ++i) {
        if (i == 3) {
            ASSERT_TRUE(StartHostProgram(L"/bin/rm -f \"" + hostPath + L"\" \"" + hostPeerPath + L"\""));
            ASSERT_TRUE(FilesGone(path, peerPath));
        }
        EXPECT_EQ(S_OK, TryWrite(s.Get(), "line\r\n")) << i;
        WriteAll(peer.Get(), "line\r\n");
        EXPECT_EQ(static_cast<LONG>(StatSizeOf(peer.Get())), SizeOf(s.Get())) << i;
    }
    EXPECT_EQ(AllBytesOf(peer.Get()), DataOf(s.Get()));
    ASSERT_EQ(S_OK, PutKeepOpen(s.Get(), VARIANT_FALSE));
    EXPECT_EQ(0, SizeOf(s.Get()));
    EXPECT_EQ(kFileAccess, TryWrite(s.Get(), "gone"));
    ASSERT_EQ(S_OK, PutKeepOpen(s.Get(), VARIANT_TRUE));
    EXPECT_FALSE(HoldsFile(s.Get()));
    // Unbinding a file that has gone leaves an empty memory stream; binding again makes the file.
    ASSERT_EQ(S_OK, PutName(s.Get(), std::string()));
    WriteBytes(s.Get(), "back");
    ASSERT_EQ(S_OK, PutName(s.Get(), path));
    EXPECT_TRUE(HoldsFile(s.Get()));
    s.Reset();
    EXPECT_EQ("back", ReadWholeFile(path));
}

// The held file's size and file pointer are the storage's own to track while it holds the file:
// every call that lengthens, cuts, replaces or moves past the data is followed by Size, a read of
// the whole and a write at Position, on a kept stream and on a memory stream given the same calls.
TEST_F(KeepOpenTest, SizeAndPlaceFollowEveryChangeAsInMemory)
{
    const std::string source = MakeFile("three.bin", "abc");
    const std::string path = ScratchPath("followed.bin");
    ComPtr<IQuonStream> kept = KeptStream(path, std::string());
    ComPtr<IQuonStream> memory = NewStream();
    const auto setSize = [](IQuonStream* s, ULONGLONG cb) {
        ComPtr<IStream> face;
        ASSERT_EQ(S_OK, s->QueryInterface(IID_PPV_ARGS(&face)));
        ULARGE_INTEGER size = {};
        size.QuadPart = cb;
        EXPECT_EQ(S_OK, face->SetSize(size));
    };
    const struct {
        const char* pszName;
        std::function<void(IQuonStream*)> act;
    } steps[] = {
        {"write at the end", [](IQuonStream* s) { WriteBytes(s, "hello world"); }},
        {"write inside", [](IQuonStream* s) { s->put_Position(3); WriteBytes(s, "XY"); }},
        {"write past the end", [](IQuonStream* s) { s->put_Position(20); WriteBytes(s, "tail"); }},
        {"SetEOS", [](IQuonStream* s) { s->put_Position(8); EXPECT_EQ(S_OK, Stream2(s)->SetEOS()); }},
        {"IStream::SetSize longer", [&](IQuonStream* s) { setSize(s, 12); }},
        {"IStream::SetSize shorter", [&](IQuonStream* s) { setSize(s, 6); }},
        {"a clone's write at the end",
         [](IQuonStream* s) {
             ComPtr<IStream> face;
             ASSERT_EQ(S_OK, s->QueryInterface(IID_PPV_ARGS(&face)));
             ComPtr<IStream> clone;
             ASSERT_EQ(S_OK, face->Clone(&clone));
             LARGE_INTEGER zero = {};
             EXPECT_EQ(S_OK, clone->Seek(zero, STREAM_SEEK_END, nullptr));
             ULONG cb = 0;
             EXPECT_EQ(S_OK, clone->Write("cl", 2, &cb));
         }},
        {"a read, then a write after it",
         [](IQuonStream* s) {
             s->put_Position(1);
             UniqueVariant bytes;
             V_VT(bytes.Get()) = VT_ARRAY | VT_UI1;
             LONG cb = 0;
             EXPECT_EQ(S_OK, s->Read(bytes.Get(), 2, &cb));
             WriteBytes(s, "Z");
         }},
        {"LoadFromFile of a shorter file",
         [&](IQuonStream* s) {
             UniqueBstr name(AnsiToBstr(source.c_str()));
             EXPECT_EQ(S_OK, Stream2(s)->LoadFromFile(name.Get()));
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pszName);
        step.act(kept.Get());
        step.act(memory.Get());
        EXPECT_EQ(SizeOf(memory.Get()), SizeOf(kept.Get()));
        EXPECT_EQ(DataOf(memory.Get()), DataOf(kept.Get()));
        EXPECT_EQ(PositionOf(memory.Get()), PositionOf(kept.Get()));
        WriteBytes(kept.Get(), "+");
        WriteBytes(memory.Get(), "+");
        EXPECT_EQ(DataOf(memory.Get()), DataOf(kept.Get()));
    }
    kept.Reset();
    EXPECT_EQ(DataOf(memory.Get()), ReadWholeFile(path));
}

}  // namespace
}  // namespace quon::test
