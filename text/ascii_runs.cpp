// SSE2 serves both targets with one source: every x86-64 processor has it, and the 32-bit build
// compiles this file (only this one) with -msse2, as every processor a supported 32-bit Windows
// runs on has it too. 64-bit word tricks would work without it, but take several times the
// instructions per character in a 32-bit process, where a 64-bit word is two registers.
#include "text/ascii_runs.h"

#include <emmintrin.h>

namespace quon {
namespace {

constexpr int kStep = 16;

__m128i Load(const void* pv) noexcept { return _mm_loadu_si128(static_cast<const __m128i*>(pv)); }
void Store(void* pv, __m128i v) noexcept { _mm_storeu_si128(static_cast<__m128i*>(pv), v); }

// Whether the 16 UTF-16 units in a and b are all below 0x80: a unsigned saturating add of 0x7F80
// sets a unit's top bit exactly when the unit is 0x80 or more.
bool AllAscii(__m128i a, __m128i b) noexcept
{
    const __m128i sum = _mm_adds_epu16(_mm_or_si128(a, b), _mm_set1_epi16(0x7F80));
    return (_mm_movemask_epi8(sum) & 0xAAAA) == 0;
}

}  // namespace

int AsciiUnits(const wchar_t* pwch, int cch) noexcept
{
    int i = 0;
    for (; i + kStep <= cch; i += kStep) {
        if (!AllAscii(Load(pwch + i), Load(pwch + i + 8))) break;
    }
    while (i < cch && pwch[i] < 0x80) ++i;
    return i;
}

int NarrowAscii(const wchar_t* pwch, int cch, char* pch) noexcept
{
    int i = 0;
    // Two steps at a time while the text is long: one test for both.
    for (; i + 2 * kStep <= cch; i += 2 * kStep) {
        const __m128i a = Load(pwch + i);
        const __m128i b = Load(pwch + i + 8);
        const __m128i c = Load(pwch + i + 16);
        const __m128i d = Load(pwch + i + 24);
        if (!AllAscii(_mm_or_si128(a, c), _mm_or_si128(b, d))) break;
        Store(pch + i, _mm_packus_epi16(a, b));
        Store(pch + i + kStep, _mm_packus_epi16(c, d));
    }
    for (; i + kStep <= cch; i += kStep) {
        const __m128i a = Load(pwch + i);
        const __m128i b = Load(pwch + i + 8);
        if (!AllAscii(a, b)) break;
        Store(pch + i, _mm_packus_epi16(a, b));
    }
    for (; i < cch && pwch[i] < 0x80; ++i) pch[i] = static_cast<char>(pwch[i]);
    return i;
}

int AsciiBytes(const char* pch, int cb) noexcept
{
    int i = 0;
    for (; i + kStep <= cb; i += kStep) {
        if (_mm_movemask_epi8(Load(pch + i)) != 0) break;
    }
    while (i < cb && static_cast<unsigned char>(pch[i]) < 0x80) ++i;
    return i;
}

int WidenAscii(const char* pch, int cb, wchar_t* pwch) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + kStep <= cb; i += kStep) {
        const __m128i v = Load(pch + i);
        if (_mm_movemask_epi8(v) != 0) break;
        Store(pwch + i, _mm_unpacklo_epi8(v, zero));
        Store(pwch + i + 8, _mm_unpackhi_epi8(v, zero));
    }
    for (; i < cb && static_cast<unsigned char>(pch[i]) < 0x80; ++i) pwch[i] = static_cast<wchar_t>(pch[i]);
    return i;
}

int AsciiBlockUnits(const wchar_t* pwch, int iFrom, int cch) noexcept
{
    for (int i = iFrom; i + kStep <= cch; i += kStep) {
        if (AllAscii(Load(pwch + i), Load(pwch + i + 8))) return i;
    }
    return cch;
}

int AsciiBlockBytes(const char* pch, int iFrom, int cb) noexcept
{
    for (int i = iFrom; i + kStep <= cb; i += kStep) {
        if (_mm_movemask_epi8(Load(pch + i)) == 0) return i;
    }
    return cb;
}

int Utf8Units(const char* pch, int cb) noexcept
{
    const __m128i lastContinuation = _mm_set1_epi8(static_cast<char>(0xBF));
    const __m128i beforeFourByteLead = _mm_set1_epi8(static_cast<char>(0xEF));
    const __m128i zero = _mm_setzero_si128();
    long long cUnits = 0;
    int i = 0;
    while (i + kStep <= cb) {
        // Per-byte counts (each compare gives -1 where it holds), summed before they can pass 255.
        __m128i counts = zero;
        for (int cSteps = 0; cSteps < 127 && i + kStep <= cb; ++cSteps, i += kStep) {
            const __m128i v = Load(pch + i);
            // Signed, 80-BF are the lowest values and F0-FF the highest below 00.
            const __m128i starts = _mm_cmpgt_epi8(v, lastContinuation);
            const __m128i fours = _mm_and_si128(_mm_cmpgt_epi8(v, beforeFourByteLead), _mm_cmplt_epi8(v, zero));
            counts = _mm_sub_epi8(_mm_sub_epi8(counts, starts), fours);
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        cUnits += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    for (; i < cb; ++i) {
        const auto b = static_cast<unsigned char>(pch[i]);
        cUnits += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return static_cast<int>(cUnits);
}

int LineEndByte(const char* pch, int cb) noexcept
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    int i = 0;
    for (; i + kStep <= cb; i += kStep) {
        const __m128i v = Load(pch + i);
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
    while (i < cb && pch[i] != '\n' && pch[i] != '\r') ++i;
    return i;
}

}  // namespace quon
