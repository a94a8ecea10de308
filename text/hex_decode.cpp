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
        // Runs of digits only, the usual case, two blocks at a time.
        for (; i + 2 * kUnitsPerBlock <= cch &&
               AllOnes(_mm_and_si128(DigitMask(LoadBlock(pwch + i)), DigitMask(LoadBlock(pwch + i + kUnitsPerBlock))));
             i += 2 * kUnitsPerBlock) {
            cDigits += 2 * kUnitsPerBlock;
        }
        // Blocks with white space, up to one of digits only. Each lane counts the digits in its
        // place of the blocks, and is added up before it could pass 16 bits.
        __m128i counts = _mm_setzero_si128();
        for (unsigned cBlocks = 0; i + kUnitsPerBlock <= cch && cBlocks < 0xFFFF; i += kUnitsPerBlock, ++cBlocks) {
            const __m128i units = LoadBlock(pwch + i);
            const __m128i isDigit = DigitMask(units);
            if (AllOnes(isDigit)) {
                cDigits += kUnitsPerBlock;
                i += kUnitsPerBlock;
                break;
            }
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
    unsigned bits = 0;     // the digits of the byte at o so far
    unsigned cDigits = 0;  // how many: 0 or 1
    bool fDense = true;    // whether the last block held digits only
    // Appends one digit; false once the room is full.
    const auto put = [&](unsigned value) {
        bits = bits << 4 | value;
        if (++cDigits == 2) {
            pb[o++] = static_cast<BYTE>(bits);
            cDigits = 0;
        }
        return o < cb;
    };
    while (i + kUnitsPerBlock <= cch && o < cb) {
        if (fDense && cDigits == 0) {
            for (; i + 2 * kUnitsPerBlock <= cch && o + kUnitsPerBlock <= cb && DecodeSixteen(pwch + i, pb + o);
                 i += 2 * kUnitsPerBlock, o += kUnitsPerBlock) {
            }
            if (i + kUnitsPerBlock > cch || o == cb) break;
        }
        // A block with white space (or at the end of the room): its digits in turn, found by
        // their bits in the block's mask.
        __m128i values;
        const __m128i isDigit = Digits(LoadBlock(pwch + i), &values);
        unsigned char digits[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), _mm_packus_epi16(values, values));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(isDigit, isDigit))) & 0xFF;
        fDense = mask == 0xFF;
        i += kUnitsPerBlock;
        for (; mask != 0; mask &= mask - 1) {
            if (!put(digits[__builtin_ctz(mask)])) return o;
        }
    }
    for (; i < cch && o < cb; ++i) {
        const unsigned value = DigitValue(pwch[i]);
        if (value != kNotDigit && !put(value)) break;  // else white space: the text was checked
    }
    return o;
}

}  // namespace quon
