// Hex text to bytes. Blocks of units are checked, and runs of digits decoded, 8 or 16 units at a
// time with SSE2 (text/unit_blocks.h); blocks with white space are decoded one unit at a time.
#include "text/byte_text.h"

#include <cstdint>

#include "text/unit_blocks.h"

namespace quon {
namespace {

constexpr unsigned kNotDigit = 0xFF;

// The value of every ASCII hex digit, kNotDigit for the other ASCII units.
struct DigitTable {
    unsigned char value[128] = {};
    constexpr DigitTable()
    {
        for (int i = 0; i < 128; ++i) value[i] = kNotDigit;
        for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(i);
        for (int i = 0; i < 6; ++i) {
            value['a' + i] = static_cast<unsigned char>(10 + i);
            value['A' + i] = static_cast<unsigned char>(10 + i);
        }
    }
};
constexpr DigitTable kDigits;

unsigned DigitValue(wchar_t ch) noexcept { return ch < 128 ? kDigits.value[ch] : kNotDigit; }

// The digits of a block.
__m128i DigitMask(__m128i units) noexcept
{
    const __m128i folded = _mm_or_si128(units, _mm_set1_epi16(0x20));  // 'A'-'F' to 'a'-'f'
    return _mm_or_si128(InRange(units, L'0', L'9'), InRange(folded, L'a', L'f'));
}

// The same, and in *pValues each digit's value.
__m128i Digits(__m128i units, __m128i* pValues) noexcept
{
    const __m128i isDecimal = InRange(units, L'0', L'9');
    const __m128i folded = _mm_or_si128(units, _mm_set1_epi16(0x20));
    const __m128i isLetter = InRange(folded, L'a', L'f');
    *pValues = _mm_or_si128(_mm_and_si128(isDecimal, _mm_sub_epi16(units, _mm_set1_epi16('0'))),
                            _mm_and_si128(isLetter, _mm_sub_epi16(folded, _mm_set1_epi16('a' - 10))));
    return _mm_or_si128(isDecimal, isLetter);
}

// Decodes 16 units that are all digits into 8 bytes; false (nothing written) when they are not.
bool DecodeSixteen(const wchar_t* pwch, BYTE* pb) noexcept
{
    __m128i first, second;
    if (!AllOnes(_mm_and_si128(Digits(LoadBlock(pwch), &first), Digits(LoadBlock(pwch + 8), &second)))) return false;
    // One byte per digit; then per pair (a 16-bit lane) the first digit's value times 16 plus
    // the second's; then one byte per pair.
    const __m128i digits = _mm_packus_epi16(first, second);
    const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(digits, _mm_set1_epi16(0x00FF)), 4),
                                       _mm_srli_epi16(digits, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pb), _mm_packus_epi16(pairs, pairs));
    return true;
}

}  // namespace

bool HexDecodedLength(const wchar_t* pwch, size_t cch, size_t* pcb) noexcept
{
    *pcb = 0;
    size_t cDigits = 0;
    size_t i = 0;
    while (i + kUnitsPerBlock <= cch) {
        // Each lane counts the digits in its place of the blocks, and is added up before it
        // could pass 16 bits.
        __m128i counts = _mm_setzero_si128();
        for (unsigned cBlocks = 0; i + kUnitsPerBlock <= cch && cBlocks < 0xFFFF; i += kUnitsPerBlock, ++cBlocks) {
            // Two blocks of digits only, the usual case, are counted at once.
            if (i + 2 * kUnitsPerBlock <= cch &&
                AllOnes(_mm_and_si128(DigitMask(LoadBlock(pwch + i)), DigitMask(LoadBlock(pwch + i + kUnitsPerBlock))))) {
                cDigits += 2 * kUnitsPerBlock;
                i += kUnitsPerBlock;
                continue;
            }
            const __m128i units = LoadBlock(pwch + i);
            const __m128i isDigit = DigitMask(units);
            if (!AllOnes(_mm_or_si128(isDigit, IsSpace(units)))) return false;
            counts = _mm_sub_epi16(counts, isDigit);
        }
        uint16_t lanes[kUnitsPerBlock];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), counts);
        for (uint16_t c : lanes) cDigits += c;
    }
    for (; i < cch; ++i) {
        if (DigitValue(pwch[i]) != kNotDigit) {
            ++cDigits;
        } else if (!IsTextSpace(pwch[i])) {
            return false;
        }
    }
    if (cDigits % 2 != 0) return false;
    *pcb = cDigits / 2;
    return true;
}

size_t DecodeHex(const wchar_t* pwch, size_t cch, BYTE* pb, size_t cb) noexcept
{
    size_t i = 0;
    size_t o = 0;
    unsigned high = kNotDigit;  // the first digit of a pair not yet complete
    while (i < cch && o < cb) {
        if (high == kNotDigit && i + 2 * kUnitsPerBlock <= cch && o + kUnitsPerBlock <= cb &&
            DecodeSixteen(pwch + i, pb + o)) {
            i += 2 * kUnitsPerBlock;
            o += kUnitsPerBlock;
            continue;
        }
        // White space in the next 16 units: those one at a time, then on to the end of a pair,
        // so that the next 16 start with a pair again.
        const size_t iEnd = cch - i > 2 * kUnitsPerBlock ? i + 2 * kUnitsPerBlock : cch;
        while ((i < iEnd || high != kNotDigit) && i < cch && o < cb) {
            const unsigned value = DigitValue(pwch[i++]);
            if (value == kNotDigit) continue;  // white space: the text was checked
            if (high == kNotDigit) {
                high = value;
            } else {
                pb[o++] = static_cast<BYTE>(high << 4 | value);
                high = kNotDigit;
            }
        }
    }
    return o;
}

}  // namespace quon
