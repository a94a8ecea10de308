// Base64 text to bytes: blocks of alphabet characters are checked 8 units at a time with SSE2
// (text/unit_blocks.h); a table gives each unit's class; groups of four alphabet characters go
// three bytes at a time, white space and the end of the text one unit at a time.
#include "text/byte_text.h"

#include <cstdint>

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
