// Text rows: early-bound Write and Read of ANSI text (ASCII) through IQuonStream, against IStream
// on HGLOBAL moving the same bytes (peer) and the least work each direction costs (limits): for
// a write, memcpy of the bytes; for a read, the new string's allocation plus the copy of the
// bytes into it.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <emmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "QuonObjects.h"
#include "measure.h"
#include "com/object.h"
#include "stream/quon_stream.h"

using Microsoft::WRL::ComPtr;

namespace quon::bench {
namespace {

// The read limit's copy: ASCII bytes widened 16 at a time (no test for other characters).
__attribute__((target("sse2"))) void WidenBytes(const char* pch, long cb, wchar_t* pwch)
{
    // Interleaving a byte with zero gives a little-endian 16-bit unit: 0x61 followed by 0x00 reads
    // as 0x0061.
    const __m128i zero = _mm_setzero_si128();
    long i = 0;
    // The bound keeps each 16-byte load inside the source: 64 bytes take four rounds, and 1 byte
    // takes none and goes to the tail loop. Loads and stores are the unaligned kind because
    // neither pointer has to sit on a 16-byte boundary.
    for (; i + 16 <= cb; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i));
        // The low 8 bytes become the first 8 characters, and the next store puts the high 8 right
        // after them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pwch + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pwch + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    for (; i < cb; ++i) pwch[i] = static_cast<unsigned char>(pch[i]);
}

}  // namespace

void TextRows(bool fSmoke)
{
    Table table("1b. text: IQuonStream Write/Read of ASCII text vs IStream on HGLOBAL (peer) vs "
                "memcpy (write limit) and new string + copy (read limit), per call");
    const int cRepetitions = fSmoke ? 1 : 7;
    for (long cb : {1L, 64L, 4096L, 1024L * 1024}) {
        if (fSmoke && cb > 4096) continue;
        // Aims at 4 MiB per repetition within limits. In a full run 1 byte would give 4,194,304
        // calls and is cut to 20,000, 4096 bytes give 1024, and 1 MiB gives 4 and is raised to 16.
        long cOps = (fSmoke ? 64 * 1024 : 4 * 1024 * 1024) / cb;
        if (cOps > 20000) cOps = 20000;
        if (cOps < (fSmoke ? 1 : 16)) cOps = fSmoke ? 1 : 16;

        VARIANT text;
        V_VT(&text) = VT_BSTR;
        V_BSTR(&text) = SysAllocStringLen(nullptr, static_cast<UINT>(cb));
        std::string bytes(static_cast<size_t>(cb), ' ');
        // Builds the same letters twice, wide for the product and as bytes for the peer and the
        // limits. Both forms have cb characters.
        for (long i = 0; i < cb; ++i) {
            bytes[static_cast<size_t>(i)] = static_cast<char>('a' + i % 26);
            V_BSTR(&text)[i] = static_cast<wchar_t>('a' + i % 26);
        }
        ComPtr<IQuonStream> pQuon;
        CreatePlainObject<QuonStream>(IID_IQuonStream, &pQuon);
        ComPtr<IStream> pPeer;
        CreateStreamOnHGlobal(nullptr, TRUE, &pPeer);
        // Room for every block of a repetition, 16 MiB at the largest size. The vector zeroes it
        // here, so its pages are already touched before the memcpy limit is timed.
        std::vector<char> target(static_cast<size_t>(cb) * cOps), readBack(static_cast<size_t>(cb));
        const LARGE_INTEGER start = {};

        std::vector<Contender> writers = {
            {"product", [&] {
                 // One rewind per repetition, so the first one grows the stream and the later ones
                 // write over it; the median then leaves the growth out.
                 pQuon->put_Position(0);
                 LONG n = 0;
                 for (long i = 0; i < cOps; ++i) pQuon->Write(text, 0, &n);
             }},
            {"IStream", [&] {
                 pPeer->Seek(start, STREAM_SEEK_SET, nullptr);
                 ULONG n = 0;
                 for (long i = 0; i < cOps; ++i) pPeer->Write(bytes.data(), static_cast<ULONG>(cb), &n);
             }},
            {"memcpy", [&] {
                 // Moves through target as the streams move through their buffers, instead of
                 // hitting one cached block again and again.
                 for (long i = 0; i < cOps; ++i) std::memcpy(&target[static_cast<size_t>(i) * cb], bytes.data(), static_cast<size_t>(cb));
             }},
        };
        // Has to run before the readers: it fills both streams and also target, which the read
        // limit widens from.
        const auto w = MeasureInterleaved(writers, cRepetitions);

        std::vector<Contender> readers = {
            {"product", [&] {
                 pQuon->put_Position(0);
                 LONG n = 0;
                 for (long i = 0; i < cOps; ++i) {
                     VARIANT var;
                     V_VT(&var) = VT_BSTR;
                     // A null BSTR counts as an empty string, so there is nothing to free before
                     // the call. VariantClear frees what Read returned, inside the timing, as the
                     // limit does with its own string.
                     V_BSTR(&var) = nullptr;
                     pQuon->Read(&var, cb, &n);
                     VariantClear(&var);
                 }
             }},
            {"IStream", [&] {
                 pPeer->Seek(start, STREAM_SEEK_SET, nullptr);
                 ULONG n = 0;
                 // The peer reads into one reused buffer and allocates no string, so its time
                 // covers moving the bytes only.
                 for (long i = 0; i < cOps; ++i) pPeer->Read(readBack.data(), static_cast<ULONG>(cb), &n);
             }},
            {"string+copy", [&] {
                 for (long i = 0; i < cOps; ++i) {
                     BSTR bstr = SysAllocStringLen(nullptr, static_cast<UINT>(cb));
                     WidenBytes(&target[static_cast<size_t>(i) * cb], cb, bstr);
                     SysFreeString(bstr);
                 }
             }},
        };
        const auto r = MeasureInterleaved(readers, cRepetitions);
        table.Row("write text " + std::to_string(cb), w[0] / cOps, {{"IStream", w[1] / cOps}, {"memcpy", w[2] / cOps}});
        table.Row("read  text " + std::to_string(cb), r[0] / cOps, {{"IStream", r[1] / cOps}, {"string+copy", r[2] / cOps}});
        VariantClear(&text);
    }
}

}  // namespace quon::bench
