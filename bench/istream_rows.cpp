// Row 8: the stream's IStream face. Write and Read of 64 B, 4 KiB and 1 MiB per call against the
// platform's memory stream (CreateStreamOnHGlobal), and CopyTo of 64 MiB from memory into a file
// stream (SHCreateStreamOnFileEx) against the memory stream's CopyTo into the same kind of
// stream and against one WriteFile of the same bytes (the limit).
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "QuonObjects.h"
#include "measure.h"
#include "com/object.h"
#include "stream/quon_stream.h"

using Microsoft::WRL::ComPtr;

namespace quon::bench {
namespace {

// Hands out the product's stream through IID_IStream, so that the rows call it through the same
// interface as the peer and the timed lambdas can take either one.
ComPtr<IStream> NewFaceOfStream()
{
    ComPtr<IStream> pStream;
    CreatePlainObject<QuonStream>(IID_IStream, &pStream);
    return pStream;
}

ComPtr<IStream> NewPlatformMemoryStream()
{
    ComPtr<IStream> pStream;
    // A null handle makes the stream allocate its own block, and TRUE makes the final release free
    // it, so the ComPtr is the only thing to let go of.
    CreateStreamOnHGlobal(nullptr, TRUE, &pStream);
    return pStream;
}

void SeekStart(IStream* pStream)
{
    LARGE_INTEGER zero = {};
    pStream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// SetSize leaves the seek pointer where it was, so the rewind is needed as well: a write after the
// cut alone would begin at the old offset and leave a gap before it.
void Truncate(IStream* pStream)
{
    ULARGE_INTEGER zero = {};
    pStream->SetSize(zero);
    SeekStart(pStream);
}

std::string TempPath(const char* pszWhat)
{
    char szTemp[MAX_PATH];
    GetTempPathA(MAX_PATH, szTemp);
    // GetTempPathA returns a path ending in a backslash, so the name is appended directly. The
    // process id keeps two runs at the same time from sharing a file.
    return std::string(szTemp) + "quon-bench-" + std::to_string(GetCurrentProcessId()) + "-" + pszWhat;
}

void WriteAndReadRows(Table& table, bool fSmoke)
{
    for (ULONG cb : {64UL, 4096UL, 1024UL * 1024}) {
        // Small calls are repeated to give a measurable time: 2000 calls of 64 bytes move 128,000
        // bytes per repetition, 64 calls of 1 MiB move 64 MiB.
        const long cOps = fSmoke ? 2 : (cb >= 1024 * 1024 ? 64 : 2000);
        std::vector<BYTE> bytes(cb, 7);
        ComPtr<IStream> pOurs = NewFaceOfStream();
        ComPtr<IStream> pPeer = NewPlatformMemoryStream();
        // Each repetition writes the same run from the start, so that only the first one grows.
        auto writes = [&](IStream* p) {
            SeekStart(p);
            ULONG n = 0;
            for (long i = 0; i < cOps; ++i) p->Write(bytes.data(), cb, &n);
        };
        // Relies on the write rows having run first: they leave cOps * cb bytes in each stream,
        // exactly what one repetition reads after its rewind. The reads land in the buffer the
        // writes came from.
        auto reads = [&](IStream* p) {
            SeekStart(p);
            ULONG n = 0;
            for (long i = 0; i < cOps; ++i) p->Read(bytes.data(), cb, &n);
        };
        const auto w = MeasureInterleaved({{"ours", [&] { writes(pOurs.Get()); }},
                                           {"peer", [&] { writes(pPeer.Get()); }}},
                                          fSmoke ? 1 : 15);
        const auto r = MeasureInterleaved({{"ours", [&] { reads(pOurs.Get()); }},
                                           {"peer", [&] { reads(pPeer.Get()); }}},
                                          fSmoke ? 1 : 15);
        const std::string size = std::to_string(cb);
        // Results come in contender order, so index 0 is ours and 1 the peer. One repetition is
        // cOps calls, hence the division; the single seek is spread over them.
        table.Row("IStream::Write " + size, w[0] / cOps, {{"IStream", w[1] / cOps}});
        table.Row("IStream::Read  " + size, r[0] / cOps, {{"IStream", r[1] / cOps}});
    }
}

void CopyToFileRow(Table& table, bool fSmoke)
{
    const ULONG cb = fSmoke ? 256 * 1024 : 64 * 1024 * 1024;
    std::vector<BYTE> bytes(cb);
    // The cast keeps the low byte, so i = 37 gives 259 and stores 3. As 7 is odd, the pattern runs
    // through all 256 values before it repeats.
    for (ULONG i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(i * 7);
    ComPtr<IStream> pOurs = NewFaceOfStream();
    ComPtr<IStream> pPeer = NewPlatformMemoryStream();
    ULONG n = 0;
    // Both sources are filled before the timing, so their growth stays out of the copy figures.
    pOurs->Write(bytes.data(), cb, &n);
    pPeer->Write(bytes.data(), cb, &n);

    // Each contender copies into a file of its own, emptied before every repetition.
    auto openTarget = [](const std::string& path) {
        const std::wstring wide(path.begin(), path.end());
        ComPtr<IStream> pTarget;
        SHCreateStreamOnFileEx(wide.c_str(), STGM_READWRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE,
                               FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &pTarget);
        return pTarget;
    };
    const std::string oursPath = TempPath("copy-ours.bin"), peerPath = TempPath("copy-peer.bin"),
                      limitPath = TempPath("copy-limit.bin");
    // The targets are opened once, outside the timed work, so that the row measures copying and
    // not file creation.
    ComPtr<IStream> pOursTarget = openTarget(oursPath);
    ComPtr<IStream> pPeerTarget = openTarget(peerPath);
    HANDLE hLimit = CreateFileA(limitPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // CopyTo starts from the current position of both streams. Without the rewind of the source,
    // which stands at its end after the fill and after each copy, there would be nothing left to
    // copy.
    auto copy = [cb](IStream* pFrom, IStream* pTo) {
        Truncate(pTo);
        SeekStart(pFrom);
        ULARGE_INTEGER cbCopy = {}, cbRead = {}, cbWritten = {};
        cbCopy.QuadPart = cb;
        pFrom->CopyTo(pTo, cbCopy, &cbRead, &cbWritten);
    };
    const auto t = MeasureInterleaved(
        {{"ours", [&] { copy(pOurs.Get(), pOursTarget.Get()); }},
         {"peer", [&] { copy(pPeer.Get(), pPeerTarget.Get()); }},
         {"WriteFile", [&] {
              // SetEndOfFile cuts the file at the current pointer, so the pointer has to go to 0
              // first. This gives the limit the same emptying step that Truncate gives the two
              // streams.
              SetFilePointer(hLimit, 0, nullptr, FILE_BEGIN);
              SetEndOfFile(hLimit);
              DWORD cbWritten = 0;
              WriteFile(hLimit, bytes.data(), cb, &cbWritten, nullptr);
          }}},
        fSmoke ? 1 : 5);
    // One repetition is one whole copy, so the times are not divided.
    table.Row(std::string("CopyTo ") + (fSmoke ? "256 KiB" : "64 MiB") + " into a file stream",
              t[0], {{"IStream", t[1]}, {"WriteFile", t[2]}}, "per copy");
    table.Note("goals: Write and Read at or below the memory stream's at every size; CopyTo within x2 of one WriteFile");
    // The handle and both target streams must be closed before the deletion: DeleteFileA fails on
    // a file that is still open without delete sharing.
    CloseHandle(hLimit);
    pOursTarget.Reset();
    pPeerTarget.Reset();
    for (const std::string& path : {oursPath, peerPath, limitPath}) DeleteFileA(path.c_str());
}

}  // namespace

void IStreamRows(bool fSmoke)
{
    Table table("8. IStream face: memory Write/Read vs IStream on HGLOBAL (peer), per call; CopyTo memory to file vs the peer's CopyTo and one WriteFile (limit)");
    WriteAndReadRows(table, fSmoke);
    CopyToFileRow(table, fSmoke);
}

}  // namespace quon::bench
