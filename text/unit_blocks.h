#pragma once
// Tests on blocks of 8 UTF-16 units with SSE2, for the decoders. Each test gives all ones in the
// units that pass it. The 32-bit build compiles the files that include this with -msse2.
#include <emmintrin.h>

namespace quon {

constexpr size_t kUnitsPerBlock = 8;

inline __m128i LoadBlock(const wchar_t* pwch) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pwch));
}

// Units from chFirst to chLast: a unit below chFirst wraps to a large value, so one unsigned test
// does.
inline __m128i InRange(__m128i units, wchar_t chFirst, wchar_t chLast) noexcept
{
    const __m128i fromFirst = _mm_sub_epi16(units, _mm_set1_epi16(static_cast<short>(chFirst)));
    return _mm_cmpeq_epi16(_mm_subs_epu16(fromFirst, _mm_set1_epi16(static_cast<short>(chLast - chFirst))),
                           _mm_setzero_si128());
}

inline __m128i Equal(__m128i units, wchar_t ch) noexcept
{
    return _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(ch)));
}

// The white space that decoding ignores (IsTextSpace).
inline __m128i IsSpace(__m128i units) noexcept
{
    return _mm_or_si128(_mm_or_si128(Equal(units, L' '), Equal(units, L'\t')),
                        _mm_or_si128(Equal(units, L'\r'), Equal(units, L'\n')));
}

inline bool AllOnes(__m128i mask) noexcept { return _mm_movemask_epi8(mask) == 0xFFFF; }

}  // namespace quon
