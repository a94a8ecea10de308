// QuonObjects benchmarks: each row measures the product side by side with its peer (the
// platform's own equivalent) and its limit (the least work the row can cost), interleaved, and
// prints the ratios. `--smoke` runs every row once on small sizes, to keep this program working.
// `--only a,b` runs only the named sections (memory, text, growth, file, collection, names,
// dispatch, istream, bytes, charset, textmembers).
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QuonObjects.h"
#include "collection/quon_streams.h"
#include "measure.h"
#include "com/module.h"
#include "com/object.h"
#include "devsupport/build_paths.h"
#include "stream/quon_stream.h"

using Microsoft::WRL::ComPtr;

namespace quon::bench {

// Declared before the unnamed namespace opens, because inside it the function would get internal
// linkage and the call in main could not reach the definition in another source file.
void TextRows(bool fSmoke);

namespace {

using quon::test::WindowsPathOf;

// Set by main while it parses the arguments, before any row runs. It has internal linkage, so rows
// in other source files get the same choice as their fSmoke parameter.
bool g_fSmoke = false;
// How often a measurement is repeated: the row's own count normally, once in a smoke run, where
// the figures do not matter.
int Repetitions(int cNormal) { return g_fSmoke ? 1 : cNormal; }

ComPtr<IQuonStream> NewStream()
{
    ComPtr<IQuonStream> pStream;
    CreatePlainObject<QuonStream>(IID_IQuonStream, &pStream);
    return pStream;
}

// A VARIANT holding cb bytes as a byte array or as text of cb ANSI characters.
struct Value {
    // Owned by the struct: allocated once in the constructor and cleared in the destructor, so a
    // write loop can pass the same value on each call without timing an allocation.
    VARIANT var;
    Value(long cb, bool fText)
    {
        VariantInit(&var);
        if (fText) {
            V_VT(&var) = VT_BSTR;
            // With a null source the string is allocated with room for cb characters and a
            // terminator but its text is left unset; the loop fills it with a to z over and over,
            // so character 26 is 'a' again.
            V_BSTR(&var) = SysAllocStringLen(nullptr, static_cast<UINT>(cb));
            for (long i = 0; i < cb; ++i) V_BSTR(&var)[i] = static_cast<wchar_t>('a' + i % 26);
        } else {
            V_VT(&var) = VT_ARRAY | VT_UI1;
            V_ARRAY(&var) = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(cb));
            void* pv = nullptr;
            SafeArrayAccessData(V_ARRAY(&var), &pv);
            // The cast keeps the low eight bits, so the content repeats every 256 bytes: element
            // 255 is 255 and element 256 is 0.
            for (long i = 0; i < cb; ++i) static_cast<BYTE*>(pv)[i] = static_cast<BYTE>(i);
            SafeArrayUnaccessData(V_ARRAY(&var));
        }
    }
    ~Value() { VariantClear(&var); }
};

// Moves to an absolute offset; the new position is not asked for. The IStream contenders call it
// with 0 at the start of each repetition, as the product's contenders set Position to 0.
void Seek(IStream* pStream, LONGLONG offset)
{
    LARGE_INTEGER li;
    li.QuadPart = offset;
    pStream->Seek(li, STREAM_SEEK_SET, nullptr);
}

// cOps reads of cb bytes from the stream's start on, each into a new value of kind vt (a null
// string or no array), as a client reads.
void ReadFromStart(IQuonStream* pQuon, VARTYPE vt, long cb, long cOps)
{
    // Rewinding first lets every repetition read the same cb * cOps bytes, provided a write pass
    // has already put that much into the stream.
    pQuon->put_Position(0);
    LONG n = 0;
    for (long i = 0; i < cOps; ++i) {
        VARIANT var;
        VariantInit(&var);
        V_VT(&var) = vt;
        // VariantInit sets only the type, so the pointer has to be nulled as well. The string and
        // array pointers share the same place in the union, so this one assignment covers both
        // kinds.
        V_BSTR(&var) = nullptr;
        pQuon->Read(&var, cb, &n);
        // Frees what the read put there, inside the timed loop: a client that reads into a new
        // value pays for the allocation and the release on each call.
        VariantClear(&var);
    }
}

// Picks the call count so that each size moves about the same total, 4 MiB normally and 64 KiB in
// a smoke run, within bounds. Normally, 4096 bytes give 1024 calls; 64 bytes would give 65536 and
// are cut to 20000; 1 MiB would give 4 and is raised to 16, so that the time per call is still an
// average over several calls.
long OpsFor(long cb)
{
    const long cTotal = g_fSmoke ? 64 * 1024 : 4 * 1024 * 1024;
    long cOps = cTotal / cb;
    if (cOps > 20000) cOps = 20000;
    if (cOps < (g_fSmoke ? 1 : 16)) cOps = g_fSmoke ? 1 : 16;
    return cOps;
}

void MemoryRow()
{
    Table table("1. memory: IQuonStream Write/Read of byte arrays vs IStream on HGLOBAL (peer) vs memcpy (limit), per call");
    const long sizes[] = {1, 64, 4096, 1024 * 1024};
    {
        // Selects the value kind, the VARTYPE that is read back and the row label below, so these
        // three agree.
        const bool fText = false;  // the text rows: bench/text_rows.cpp
        for (long cb : sizes) {
            // A smoke run leaves out the 1 MiB size, and with it the largest buffers.
            if (g_fSmoke && cb > 4096) continue;
            const long cOps = OpsFor(cb);
            Value value(cb, fText);
            // Both streams are new for each size, so storage grown for one size does not help the
            // next.
            ComPtr<IQuonStream> pQuon = NewStream();
            ComPtr<IStream> pPeer;
            // TRUE makes the stream own its memory handle, which is freed when pPeer releases the
            // stream at the end of the round.
            CreateStreamOnHGlobal(nullptr, TRUE, &pPeer);
            // The target holds all cOps blocks rather than one, so memcpy walks through as much
            // memory as the streams do: 16 MiB for 16 calls of 1 MiB.
            std::vector<BYTE> source(static_cast<size_t>(cb), 7), target(static_cast<size_t>(cb) * cOps);
            std::vector<BYTE> readBack(static_cast<size_t>(cb));

            std::vector<Contender> writers = {
                {"product", [&] {
                     // Each repetition starts over at 0 and overwrites the same range, so the
                     // stream's length stays at cb * cOps however many repetitions run.
                     pQuon->put_Position(0);
                     LONG n = 0;
                     for (long i = 0; i < cOps; ++i) pQuon->Write(value.var, 0, &n);
                 }},
                {"IStream", [&] {
                     Seek(pPeer.Get(), 0);
                     ULONG n = 0;
                     for (long i = 0; i < cOps; ++i) pPeer->Write(source.data(), static_cast<ULONG>(cb), &n);
                 }},
                {"memcpy", [&] {
                     for (long i = 0; i < cOps; ++i) std::memcpy(&target[static_cast<size_t>(i) * cb], source.data(), static_cast<size_t>(cb));
                 }},
            };
            // Has to run before the readers are measured: it leaves cb * cOps bytes in both
            // streams and in target, which the read loops then consume from the start.
            const auto w = MeasureInterleaved(writers, Repetitions(7));

            std::vector<Contender> readers = {
                {"product", [&] { ReadFromStart(pQuon.Get(), fText ? VARTYPE(VT_BSTR) : VARTYPE(VT_ARRAY | VT_UI1), cb, cOps); }},
                {"IStream", [&] {
                     Seek(pPeer.Get(), 0);
                     ULONG n = 0;
                     for (long i = 0; i < cOps; ++i) pPeer->Read(readBack.data(), static_cast<ULONG>(cb), &n);
                 }},
                {"memcpy", [&] {
                     for (long i = 0; i < cOps; ++i) std::memcpy(readBack.data(), &target[static_cast<size_t>(i) * cb], static_cast<size_t>(cb));
                 }},
            };
            const auto r = MeasureInterleaved(readers, Repetitions(7));
            const std::string kind = fText ? "text " : "bytes ";
            // Results come in the order of the contender list, so w[0] is the product, w[1] the
            // IStream and w[2] memcpy; a contender runs cOps calls, and the division gives the
            // cost of one.
            table.Row("write " + kind + std::to_string(cb), w[0] / cOps, {{"IStream", w[1] / cOps}, {"memcpy", w[2] / cOps}});
            table.Row("read  " + kind + std::to_string(cb), r[0] / cOps, {{"IStream", r[1] / cOps}, {"memcpy", r[2] / cOps}});
        }
    }
}

void FileRow()
{
    Table table("3. file mode: bound stream (per call, and with KeepOpen) vs raw open/seek/io/close per call (limit) vs SHCreateStreamOnFileEx kept open (peer), per call");
    char szTemp[MAX_PATH];
    GetTempPathA(MAX_PATH, szTemp);
    // The process id in the name keeps two benchmark runs at the same time from using each other's
    // files.
    const std::string base = std::string(szTemp) + "quon-bench-" + std::to_string(GetCurrentProcessId());
    const std::string quonPath = base + "-quon.bin", rawPath = base + "-raw.bin", peerPath = base + "-peer.bin";
    const std::string keptPath = base + "-kept.bin";
    for (long cb : {64L, 64L * 1024}) {
        // Fewer calls for the large size keep the files small: 2000 calls of 64 bytes make 128000
        // bytes, 200 calls of 64 KiB make 12.5 MiB.
        const long cOps = g_fSmoke ? 4 : (cb == 64 ? 2000 : 200);
        Value value(cb, false);
        std::vector<BYTE> bytes(static_cast<size_t>(cb), 3);

        // A stream bound to a new file at path, deleted with the stream.
        const auto bound = [](const std::string& path) {
            ComPtr<IQuonStream> p = NewStream();
            const std::wstring wide(path.begin(), path.end());
            BSTR bstrName = SysAllocString(wide.c_str());
            p->put_FileMode(createAlways);
            p->put_FileName(bstrName);
            SysFreeString(bstrName);
            p->put_DeleteOnDestroy(VARIANT_TRUE);
            return p;
        };
        ComPtr<IQuonStream> pQuon = bound(quonPath);
        // The same stream with its file kept open between calls.
        ComPtr<IQuonStream> pKept = bound(keptPath);
        ComPtr<IQuonStream2> pKept2;
        pKept.As(&pKept2);
        // Set through a second interface of the same object, so pKept, pKept2 and pKeptStream
        // share one stream, one position and one file.
        pKept2->put_KeepOpen(VARIANT_TRUE);
        // Its IStream face reads into a ready buffer, as the peer does.
        ComPtr<IStream> pKeptStream;
        pKept.As(&pKeptStream);

        // Creates the file empty, since the raw loop opens it with OPEN_EXISTING. The handle is
        // closed at once: its share mode of 0 would make the next open fail.
        CloseHandle(CreateFileA(rawPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        const std::wstring widePeer(peerPath.begin(), peerPath.end());
        ComPtr<IStream> pPeer;
        SHCreateStreamOnFileEx(widePeer.c_str(), STGM_READWRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE, FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &pPeer);

        // The least a call without a kept handle can do: open, seek, transfer, close. The position
        // is lost with the handle, so block i is found again at i * cb; the largest offset, 199 *
        // 65536, fits the 32-bit distance.
        auto raw = [&](bool fWrite) {
            for (long i = 0; i < cOps; ++i) {
                HANDLE h = CreateFileA(rawPath.c_str(), fWrite ? GENERIC_WRITE : GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                SetFilePointer(h, i * cb, nullptr, FILE_BEGIN);
                DWORD n = 0;
                if (fWrite) WriteFile(h, bytes.data(), static_cast<DWORD>(cb), &n, nullptr);
                else ReadFile(h, bytes.data(), static_cast<DWORD>(cb), &n, nullptr);
                CloseHandle(h);
            }
        };
        // The order fixes the indexes used for the rows below: 0 product, 1 raw, 2 the peer, 3
        // KeepOpen. A new contender belongs at the end, or those indexes must change too.
        std::vector<Contender> writers = {
            {"product", [&] { pQuon->put_Position(0); LONG n = 0; for (long i = 0; i < cOps; ++i) pQuon->Write(value.var, 0, &n); }},
            {"raw", [&] { raw(true); }},
            {"SHCreateStreamOnFileEx", [&] { Seek(pPeer.Get(), 0); ULONG n = 0; for (long i = 0; i < cOps; ++i) pPeer->Write(bytes.data(), static_cast<ULONG>(cb), &n); }},
            {"KeepOpen", [&] { pKept->put_Position(0); LONG n = 0; for (long i = 0; i < cOps; ++i) pKept->Write(value.var, 0, &n); }},
        };
        const auto w = MeasureInterleaved(writers, Repetitions(5));
        // Measured after the writers, which have filled all four files up to cb * cOps; the first
        // four entries keep the writers' order, and the IStream reader is added as index 4.
        std::vector<Contender> readers = {
            {"product", [&] { ReadFromStart(pQuon.Get(), VT_ARRAY | VT_UI1, cb, cOps); }},
            {"raw", [&] { raw(false); }},
            {"SHCreateStreamOnFileEx", [&] { Seek(pPeer.Get(), 0); ULONG n = 0; for (long i = 0; i < cOps; ++i) pPeer->Read(bytes.data(), static_cast<ULONG>(cb), &n); }},
            {"KeepOpen", [&] { ReadFromStart(pKept.Get(), VT_ARRAY | VT_UI1, cb, cOps); }},
            {"KeepOpen IStream", [&] { Seek(pKeptStream.Get(), 0); ULONG n = 0; for (long i = 0; i < cOps; ++i) pKeptStream->Read(bytes.data(), static_cast<ULONG>(cb), &n); }},
        };
        const auto r = MeasureInterleaved(readers, Repetitions(5));
        table.Row("write " + std::to_string(cb), w[0] / cOps, {{"raw", w[1] / cOps}, {"SHStream", w[2] / cOps}});
        table.Row("read  " + std::to_string(cb), r[0] / cOps, {{"raw", r[1] / cOps}, {"SHStream", r[2] / cOps}});
        // The kept-open stream is compared with the peer only, since the raw loop opens and closes
        // its file on each call.
        table.Row("write " + std::to_string(cb) + " KeepOpen", w[3] / cOps, {{"SHStream", w[2] / cOps}});
        table.Row("read  " + std::to_string(cb) + " KeepOpen", r[3] / cOps, {{"SHStream", r[2] / cOps}});
        table.Row("read  " + std::to_string(cb) + " KeepOpen, IStream::Read", r[4] / cOps, {{"SHStream", r[2] / cOps}});
        // The peer holds its file open for exclusive use, so it must be released before
        // DeleteFileA can remove the file. The raw file has no handle left open by then.
        pPeer.Reset();
        DeleteFileA(rawPath.c_str());
        DeleteFileA(peerPath.c_str());
    }
}

void NamesRow()
{
    Table table("6. GetIDsOfNames for every member name: the dispatch layer vs ITypeInfo::GetIDsOfNames (peer)");
    ComPtr<ITypeLib> pTypeLib;
    const std::string tlb = WindowsPathOf(QUON_TYPELIB);
    const std::wstring wideTlb(tlb.begin(), tlb.end());
    // REGKIND_REGISTER registers the library as well as loading it, so a failure of either step
    // ends the row with a note instead of a measurement.
    if (FAILED(LoadTypeLibEx(wideTlb.c_str(), REGKIND_REGISTER, &pTypeLib))) {
        table.Note("type library could not be registered; row skipped");
        return;
    }
    ComPtr<ITypeInfo> pTypeInfo;
    pTypeLib->GetTypeInfoOfGuid(IID_IQuonStream, &pTypeInfo);
    ComPtr<IQuonStream> pStream = NewStream();
    const wchar_t* names[] = {L"FileName", L"DeleteOnDestroy", L"FileMode", L"Ref", L"Position", L"Size",
                              L"UniqueName", L"Read", L"Write", L"Clear", L"ReadString", L"ReadBytes"};
    const long cRounds = g_fSmoke ? 10 : 2000;
    // Twelve names in each round: 2000 rounds make 24000 lookups, and a smoke run's 10 rounds make
    // 120. Taking the count from the array keeps the per-name figure right when names are added.
    const long cCalls = cRounds * static_cast<long>(sizeof names / sizeof names[0]);
    std::vector<Contender> contenders = {
        {"product", [&] {
             for (long r = 0; r < cRounds; ++r)
                 for (const wchar_t* n : names) {
                     // Both GetIDsOfNames methods take an array of non-const string pointers, so
                     // the literal's const is cast away; p serves as an array of one name.
                     LPOLESTR p = const_cast<LPOLESTR>(n);
                     DISPID id;
                     pStream->GetIDsOfNames(IID_NULL, &p, 1, LOCALE_USER_DEFAULT, &id);
                 }
         }},
        {"ITypeInfo", [&] {
             for (long r = 0; r < cRounds; ++r)
                 for (const wchar_t* n : names) {
                     LPOLESTR p = const_cast<LPOLESTR>(n);
                     MEMBERID id;
                     pTypeInfo->GetIDsOfNames(&p, 1, &id);
                 }
         }},
    };
    const auto t = MeasureInterleaved(contenders, Repetitions(7));
    table.Row("GetIDsOfNames", t[0] / cCalls, {{"ITypeInfo", t[1] / cCalls}}, "per name");
}

}  // namespace

// Outside the unnamed namespace for the same reason as TextRows: the definition is in another
// source file.
void DispatchRows(bool fSmoke);  // dispatch_rows.cpp
}  // namespace quon::bench

namespace quon::bench {
void GrowthRows(bool fSmoke);
void CollectionRows(bool fSmoke);
void IStreamRows(bool fSmoke);
void ByteTextRows(bool fSmoke);
void CharsetRows(bool fSmoke);
void TextMemberRows(bool fSmoke);
void ByteMemberRows(bool fSmoke);
}  // namespace quon::bench

int main(int argc, char** argv)
{
    const char* pszOnly = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) quon::bench::g_fSmoke = true;
        // Takes the next argument as the list and steps over it. Without a following argument the
        // option is ignored and every section runs; when it is given twice, the last list counts.
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) pszOnly = argv[++i];
    }
    // Whether a section runs: every one, or those named in --only's comma-separated list.
    const auto runs = [pszOnly](const char* pszSection) {
        if (pszOnly == nullptr) return true;
        // Commas around both the list and the name make only whole names match: with "textmembers"
        // the list is ",textmembers,", which does not contain ",text,". A space after a comma
        // would keep a name from matching.
        const std::string list = std::string(",") + pszOnly + ",";
        return list.find(std::string(",") + pszSection + ",") != std::string::npos;
    };
    // Comes before any row creates a stream; when it fails, nothing is measured and the exit code
    // is 3.
    if (!quon::Module::Initialize(GetModuleHandleW(nullptr), LIBID_QuonObjects)) return 3;
    CoInitialize(nullptr);
    std::printf("QuonObjects benchmarks, %d-bit%s\n", static_cast<int>(sizeof(void*) * 8),
                quon::bench::g_fSmoke ? " (smoke run: one repetition, small sizes)" : "");
    // Read only after the argument loop, so --smoke works at any place on the command line except
    // directly after --only, where it is taken as the list.
    const bool fSmoke = quon::bench::g_fSmoke;
    if (runs("memory")) quon::bench::MemoryRow();
    if (runs("text")) quon::bench::TextRows(fSmoke);
    if (runs("growth")) quon::bench::GrowthRows(fSmoke);
    if (runs("file")) quon::bench::FileRow();
    if (runs("collection")) quon::bench::CollectionRows(fSmoke);
    if (runs("names")) quon::bench::NamesRow();
    if (runs("dispatch")) quon::bench::DispatchRows(fSmoke);
    if (runs("istream")) quon::bench::IStreamRows(fSmoke);
    if (runs("bytes")) quon::bench::ByteTextRows(fSmoke);
    if (runs("charset")) quon::bench::CharsetRows(fSmoke);
    if (runs("textmembers")) quon::bench::TextMemberRows(fSmoke);
    if (runs("members")) quon::bench::ByteMemberRows(fSmoke);
    // COM is shut down, and then the module, only after the rows have returned; the interface
    // pointers in the rows above are locals and have been released by then.
    CoUninitialize();
    quon::Module::Terminate();
    return 0;
}
