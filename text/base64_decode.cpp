// Base64 text to bytes: blocks of alphabet characters are checked 8 units at a time with SSE2
// (text/unit_blocks.h); a table gives each unit's class; groups of four alphabet characters go
// three bytes at a time, white space and the end of the text one unit at a time.
#include "text/byte_text.h"

#include <cstdint>
#include <cstring>

#include "text/unit_blocks.h"

namespace quon {
namespace {

// Classes beyond the 64 values of the alphabet.
constexpr unsigned kPadding = 64;
constexpr unsigned kSpace = 65;
constexpr unsigned kRefused = 0xFF;

// Classes by unit up to 0xFF (the units beyond are refused).
struct ClassTable {
    unsigned char value[256] = {};
    constexpr ClassTable()
    {
        for (int i = 0; i < 256; ++i) value[i] = kRefused;
        for (int i = 0; i < 26; ++i) {
            value['A' + i] = static_cast<unsigned char>(i);
            value['a' + i] = static_cast<unsigned char>(26 + i);
        }
        for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(52 + i);
        value['+'] = 62;
        value['/'] = 63;
        value['='] = kPadding;
        value[' '] = value['\t'] = value['\r'] = value['\n'] = kSpace;
    }
};
constexpr ClassTable kClasses;

unsigned ClassOf(wchar_t ch) noexcept { return ch < 256 ? kClasses.value[ch] : kRefused; }

bool AllAlphabet(const wchar_t* pwch) noexcept
{
    const __m128i units = LoadBlock(pwch);
    const __m128i letters = _mm_or_si128(InRange(units, L'A', L'Z'), InRange(units, L'a', L'z'));
    const __m128i others = _mm_or_si128(InRange(units, L'0', L'9'), _mm_or_si128(Equal(units, L'+'), Equal(units, L'/')));
    return AllOnes(_mm_or_si128(letters, others));
}

// The values of a block's alphabet characters, and all ones in *pIsAlphabet where they are.
__m128i Values(__m128i units, __m128i* pIsAlphabet) noexcept
{
    const __m128i upper = InRange(units, L'A', L'Z');
    const __m128i lower = InRange(units, L'a', L'z');
    const __m128i digit = InRange(units, L'0', L'9');
    const __m128i plus = Equal(units, L'+');
    const __m128i slash = Equal(units, L'/');
    *pIsAlphabet = _mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(digit, _mm_or_si128(plus, slash)));
    const __m128i letters = _mm_or_si128(_mm_and_si128(upper, _mm_sub_epi16(units, _mm_set1_epi16('A'))),
                                         _mm_and_si128(lower, _mm_sub_epi16(units, _mm_set1_epi16('a' - 26))));
    const __m128i others = _mm_or_si128(_mm_and_si128(digit, _mm_add_epi16(units, _mm_set1_epi16(52 - '0'))),
                                        _mm_or_si128(_mm_and_si128(plus, _mm_set1_epi16(62)), _mm_and_si128(slash, _mm_set1_epi16(63))));
    return _mm_or_si128(letters, others);
}

// Decodes 16 alphabet characters into 12 bytes, writing 13 (the last is written again by what
// follows); false (nothing written) when they are not all alphabet characters.
bool DecodeSixteen(const wchar_t* pwch, BYTE* pb) noexcept
{
    __m128i isFirst, isSecond;
    const __m128i first = Values(LoadBlock(pwch), &isFirst);
    const __m128i second = Values(LoadBlock(pwch + kUnitsPerBlock), &isSecond);
    if (!AllOnes(_mm_and_si128(isFirst, isSecond))) return false;
    // Pairs of values into 12 bits (the first times 64 plus the second), pairs of those into the
    // 24 bits of a group.
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(first, _mm_set1_epi32(0x00010040)),
                                          _mm_madd_epi16(second, _mm_set1_epi32(0x00010040)));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    uint32_t bits[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bits), groups);
    for (int k = 0; k < 4; ++k) {
        // The group's three bytes first, in the order they are written, then one beyond.
        const uint32_t word = __builtin_bswap32(bits[k] << 8);
        std::memcpy(pb + 3 * k, &word, sizeof word);
    }
    return true;
}

// Writes the cValues - 1 bytes that 2 to 4 alphabet values stand for, as far as there is room.
void PutGroup(const unsigned* pValues, int cValues, BYTE* pb, size_t& o, size_t cb) noexcept
{
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits = bits << 6 | (k < cValues ? pValues[k] : 0);
    for (int k = 0; k + 1 < cValues && o < cb; ++k) pb[o++] = static_cast<BYTE>(bits >> (16 - 8 * k));
}

}  // namespace

bool Base64DecodedLength(const wchar_t* pwch, size_t cch, size_t* pcb) noexcept
{
    *pcb = 0;
    size_t cData = 0;
    size_t cPadding = 0;
    for (size_t i = 0; i < cch;) {
        if (cPadding == 0) {
            for (; i + kUnitsPerBlock <= cch && AllAlphabet(pwch + i); i += kUnitsPerBlock) cData += kUnitsPerBlock;
        }
        // A block with something else in it, one unit at a time.
        const size_t iEnd = cch - i > kUnitsPerBlock ? i + kUnitsPerBlock : cch;
        for (; i < iEnd; ++i) {
            const unsigned value = ClassOf(pwch[i]);
            if (value < 64) {
                if (cPadding != 0) return false;  // data after padding
                ++cData;
            } else if (value == kPadding) {
                if (++cPadding > 2) return false;
            } else if (value != kSpace) {
                return false;
            }
        }
    }
    // A last group of one character holds no byte; padding fills a group of two or three
    // characters to four, exactly, and none stands after a whole group.
    const size_t cLast = cData % 4;
    if (cLast == 1) return false;
    if (cPadding != 0 && (cLast == 0 || cLast + cPadding != 4)) return false;
    *pcb = cData / 4 * 3 + (cLast != 0 ? cLast - 1 : 0);
    return true;
}

size_t DecodeBase64(const wchar_t* pwch, size_t cch, BYTE* pb, size_t cb) noexcept
{
    size_t o = 0;
    unsigned group[4];
    int cGroup = 0;  // values of a group that white space split
    for (size_t i = 0; i < cch && o < cb;) {
        if (cGroup == 0) {
            for (; i + 16 <= cch && o + 13 <= cb && DecodeSixteen(pwch + i, pb + o); i += 16, o += 12) {
            }
            for (; i + 4 <= cch && o + 3 <= cb; i += 4, o += 3) {
                if ((pwch[i] | pwch[i + 1] | pwch[i + 2] | pwch[i + 3]) >= 256) break;
                const unsigned a = kClasses.value[pwch[i]], b = kClasses.value[pwch[i + 1]];
                const unsigned c = kClasses.value[pwch[i + 2]], d = kClasses.value[pwch[i + 3]];
                if ((a | b | c | d) >= 64) break;
                const uint32_t bits = a << 18 | b << 12 | c << 6 | d;
                pb[o] = static_cast<BYTE>(bits >> 16);
                pb[o + 1] = static_cast<BYTE>(bits >> 8);
                pb[o + 2] = static_cast<BYTE>(bits);
            }
            if (i == cch || o == cb) break;
        }
        const unsigned value = ClassOf(pwch[i++]);
        if (value == kPadding) break;
        if (value >= 64) continue;  // white space: the text was checked
        group[cGroup++] = value;
        if (cGroup == 4) {
            PutGroup(group, 4, pb, o, cb);
            cGroup = 0;
        }
    }
    if (cGroup >= 2) PutGroup(group, cGroup, pb, o, cb);
    return o;
}

}  // namespace quon
