// Text member rows: UTF-8 WriteText and ReadText of 4 KiB and 1 MiB, ASCII and mixed (a third of
// it outside ASCII), through IQuonStream2 early bound, against the limit (one
// WideCharToMultiByte / SysAllocStringLen + MultiByteToWideChar, CP_UTF8, into a ready buffer);
// ReadLine over 100,000 lines of 80 ASCII characters in memory, against allocating and converting
// 80 characters, and the same lines from a bound file (each call opens it).
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "QuonObjects.h"
#include "com/object.h"
#include "measure.h"
#include "stream/quon_stream.h"

using Microsoft::WRL::ComPtr;

namespace quon::bench {
namespace {

// The charset is set here, before a caller moves any text. The string is an in parameter, so it
// stays the caller's and is freed right after the call.
ComPtr<IQuonStream2> NewUtf8Stream()
{
    ComPtr<IQuonStream2> s;
    CreatePlainObject<QuonStream>(IID_IQuonStream2, &s);
    BSTR bstr = SysAllocString(L"utf-8");
    s->put_Charset(bstr);
    SysFreeString(bstr);
    return s;
}

void ReadWriteRows(bool fSmoke)
{
    Table table("12. text members: UTF-8 WriteText / ReadText(-1) through IQuonStream2 vs one "
                "WideCharToMultiByte / SysAllocStringLen + MultiByteToWideChar into a ready buffer (limits)");
    for (long cch : {4096L, 1024L * 1024}) {
        if (fSmoke && cch > 4096) continue;
        for (bool fMixed : {false, true}) {
            // 2000 calls of 4096 characters and 16 calls of 1 MiB characters give about 8 and 17
            // million characters per repetition.
            const long cOps = fSmoke ? 1 : (cch > 4096 ? 16 : 2000);
            const std::wstring text = SampleText(cch, fMixed);
            const int cchText = static_cast<int>(text.size());
            BSTR bstrText = SysAllocStringLen(text.data(), static_cast<UINT>(cchText));
            // One UTF-16 unit becomes at most 3 bytes of UTF-8 (a surrogate pair takes 4 for its
            // two units), so three times the length holds any text: 4096 units need at most 12,288
            // bytes.
            std::vector<char> out(static_cast<size_t>(3 * cchText));
            // Gives the byte count and fills out with the encoded text, which the read limit
            // decodes later. The explicit length keeps a terminator out of both.
            const int cb = WideCharToMultiByte(CP_UTF8, 0, text.data(), cchText, out.data(), 3 * cchText, nullptr, nullptr);
            ComPtr<IQuonStream2> s = NewUtf8Stream();
            LONG written = 0;
            s->WriteText(bstrText, 0, &written);  // the buffer is grown once, before the rows
            std::vector<Contender> writers = {
                {"product", [&] {
                     for (long i = 0; i < cOps; ++i) {
                         // Back to the start before each write, so that the calls go over the same
                         // range instead of making the stream longer.
                         s->put_Position(0);
                         s->WriteText(bstrText, 0, &written);
                     }
                 }},
                {"limit", [&] {
                     for (long i = 0; i < cOps; ++i) {
                         // Writes the same bytes into out each time, so its contents still match
                         // cb when the readers run.
                         WideCharToMultiByte(CP_UTF8, 0, text.data(), cchText, out.data(), 3 * cchText, nullptr, nullptr);
                     }
                 }},
            };
            const auto w = MeasureInterleaved(writers, fSmoke ? 1 : 7);
            std::vector<Contender> readers = {
                {"product", [&] {
                     for (long i = 0; i < cOps; ++i) {
                         // Each call reads through to the end, so the next one needs the rewind to
                         // find the text again.
                         s->put_Position(0);
                         BSTR bstr = nullptr;
                         s->ReadText(-1, &bstr);
                         SysFreeString(bstr);
                     }
                 }},
                {"limit", [&] {
                     for (long i = 0; i < cOps; ++i) {
                         // Allocates without filling in the characters, so the limit pays for one
                         // allocation and one conversion and for no extra copy. The product's side
                         // also frees its string inside the timed loop.
                         BSTR bstr = SysAllocStringLen(nullptr, static_cast<UINT>(cchText));
                         MultiByteToWideChar(CP_UTF8, 0, out.data(), cb, bstr, cchText);
                         SysFreeString(bstr);
                     }
                 }},
            };
            const auto r = MeasureInterleaved(readers, fSmoke ? 1 : 7);
            const std::string label = std::string(fMixed ? "mixed " : "ascii ") + std::to_string(cch);
            table.Row("WriteText " + label, w[0] / cOps, {{"limit", w[1] / cOps}});
            table.Row("ReadText " + label, r[0] / cOps, {{"limit", r[1] / cOps}});
            // The lambdas hold bstrText by reference, so it can be freed only after both
            // measurements.
            SysFreeString(bstrText);
        }
    }
    table.Note("goal: within x1.3 at 1 MiB and x2 at 4 KiB; ASCII at or below x1.0");
}

void LineRows(bool fSmoke)
{
    Table table("13. ReadLine over 100,000 lines of 80 ASCII characters (CR LF) vs allocating and "
                "converting 80 characters (limit), per line; and from a bound file");
    const long cLines = fSmoke ? 100 : 100000;
    std::string bytes;
    const std::string line(80, 'q');
    // Each line takes 82 bytes, 80 letters and CR LF, so the full run builds 8,200,000 bytes. The
    // limit below relies on this fixed stride.
    for (long i = 0; i < cLines; ++i) bytes += line + "\r\n";
    ComPtr<IQuonStream2> s = NewUtf8Stream();
    {
        VARIANT var;
        // The lines go in as one byte array; being ASCII, they are already valid UTF-8.
        V_VT(&var) = VT_ARRAY | VT_UI1;
        V_ARRAY(&var) = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
        void* pv = nullptr;
        SafeArrayAccessData(V_ARRAY(&var), &pv);
        CopyMemory(pv, bytes.data(), bytes.size());
        // The array must be unlocked before VariantClear, which cannot destroy it while it is
        // locked.
        SafeArrayUnaccessData(V_ARRAY(&var));
        LONG cb = 0;
        s->Write(var, 0, &cb);
        VariantClear(&var);
    }
    std::vector<Contender> contenders = {
        {"product", [&] {
             // One rewind per repetition: the loop then takes exactly cLines lines, each call
             // going on where the last one stopped.
             s->put_Position(0);
             for (long i = 0; i < cLines; ++i) {
                 BSTR bstr = nullptr;
                 s->ReadLine(&bstr);
                 SysFreeString(bstr);
             }
         }},
        {"limit", [&] {
             for (long i = 0; i < cLines; ++i) {
                 BSTR bstr = SysAllocStringLen(nullptr, 80);
                 MultiByteToWideChar(CP_UTF8, 0, bytes.data() + i * 82, 80, bstr, 80);
                 SysFreeString(bstr);
             }
         }},
    };
    const auto t = MeasureInterleaved(contenders, fSmoke ? 1 : 7);
    table.Row("ReadLine, memory", t[0] / cLines, {{"limit", t[1] / cLines}}, "per line");
    table.Note("goal: within x2 of the limit per line");

    // A bound file: each call opens and closes it. Fewer lines, the same per-line figure.
    const long cFileLines = fSmoke ? 10 : 2000;
    char szTemp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, szTemp);
    const std::string path = std::string(szTemp) + "quon-bench-lines.txt";
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD cbWritten = 0;
    // The file gets all the lines, though a repetition reads only the first cFileLines of them:
    // 2000 lines are 164,000 bytes of the 8,200,000.
    WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr);
    // The handle was opened with no sharing, so it has to be closed before the stream can open the
    // file.
    CloseHandle(hFile);
    BSTR bstrPath = SysAllocStringLen(nullptr, static_cast<UINT>(path.size()));
    // Widens byte by byte. The step through unsigned char stops sign extension where char is
    // signed: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (size_t i = 0; i < path.size(); ++i) bstrPath[i] = static_cast<wchar_t>(static_cast<unsigned char>(path[i]));
    ComPtr<IQuonStream2> f = NewUtf8Stream();
    f->put_FileName(bstrPath);
    // No DeleteFileA follows in this function; removing the file is left to the stream.
    f->put_DeleteOnDestroy(VARIANT_TRUE);
    std::vector<Contender> fileLines = {
        {"product", [&] {
             f->put_Position(0);
             for (long i = 0; i < cFileLines; ++i) {
                 BSTR bstr = nullptr;
                 f->ReadLine(&bstr);
                 SysFreeString(bstr);
             }
         }},
        {"memory", [&] {
             // The rows above left s at its end, so it is rewound here. It reads the same number
             // of lines as the file does, which leaves the file access as the difference between
             // the two.
             s->put_Position(0);
             for (long i = 0; i < cFileLines; ++i) {
                 BSTR bstr = nullptr;
                 s->ReadLine(&bstr);
                 SysFreeString(bstr);
             }
         }},
    };
    const auto b = MeasureInterleaved(fileLines, fSmoke ? 1 : 5);
    table.Row("ReadLine, bound file", b[0] / cFileLines, {{"memory", b[1] / cFileLines}}, "per line");
    SysFreeString(bstrPath);
}

}  // namespace

// Each of the two prints its own table and builds its own streams, so their order decides only the
// order of the output.
void TextMemberRows(bool fSmoke)
{
    ReadWriteRows(fSmoke);
    LineRows(fSmoke);
}

}  // namespace quon::bench
