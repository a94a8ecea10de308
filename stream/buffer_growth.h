#pragma once
// How the memory buffer of a stream grows: by the fewest whole 4096-byte steps that make room,
// added to the old capacity (which itself need not be a multiple of the step).
#include <climits>

namespace quon {

constexpr long kBufferGrowthStep = 4096;

// The capacity that holds cbNeeded bytes, grown from cbCapacity (unchanged when it already
// does). False when it would pass the signed 32-bit range.
constexpr bool GrownCapacity(long cbCapacity, long cbNeeded, long* pcbNew) noexcept
{
    if (cbNeeded <= cbCapacity) {
        *pcbNew = cbCapacity;
        return true;
    }
    const long long cbShortfall = static_cast<long long>(cbNeeded) - cbCapacity;
    const long long cSteps = (cbShortfall + kBufferGrowthStep - 1) / kBufferGrowthStep;
    const long long cbNew = cbCapacity + cSteps * kBufferGrowthStep;
    if (cbNew > LONG_MAX) return false;
    *pcbNew = static_cast<long>(cbNew);
    return true;
}

}  // namespace quon
